// The desktop window's loop on a clock of the test's own, without a display: the picture is drawn
// once and then only when something in it changed; the ticks run regardless. Also the choice of
// the scale from what the desktop says.

#include "desktop_loop.h"
#include "desktop_session.h"

#include "qm/ui/button.h"
#include "qm/ui/popover.h"
#include "qm/ui/text_measurer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace qm::ui;
using namespace qm::ui::desktop;

namespace {

// A 200 x 100 window with a layer-backed panel, a button and a popover anchor; a strip below.
// `run` drives the loop for a number of ticks on a clock that moves only when the loop waits;
// `at` runs a step (as if an event or a tick had done it) just before a given tick.
struct Loop : ::testing::Test {
  Loop() : window(Rect{0, 0, 200, 100}) {
    root->addSubview(panel);
    panel->setWantsLayer(true);
    root->addSubview(button);
    root->addSubview(anchor);
    window.setContentView(root);
    button->setTitle("Go");  // marked in the window, so the first picture keeps what it draws
    popover.setContentView(std::make_shared<View>(Rect{0, 0, 60, 50}));
    options.buttons.push_back({"LOAD", {}, [] {}});
    session = std::make_unique<DesktopSession>(window, options, 1.0);
  }
  ~Loop() override { popover.close(); }

  void at(int tick, std::function<void()> step) { steps[tick] = std::move(step); }
  bool run(int tickCount) {
    draws = ticks = 0;
    DesktopLoopHooks hooks;
    hooks.now = [this] { return clock; };
    hooks.waitForEvents = [this](double seconds) {
      clock += seconds;
      if (auto it = steps.find(ticks + 1); it != steps.end() && seconds > 0) it->second();
    };
    hooks.tick = [this, tickCount] {
      if (everyTick) everyTick();
      return ++ticks < tickCount;
    };
    hooks.pictureGeneration = [this] { return session->pictureGeneration(); };
    hooks.draw = [this] {
      ++draws;
      session->render();
      return true;
    };
    hooks.closeRequested = [this] { return session->closeRequested(); };
    return runDesktopLoop(hooks, 0.030);
  }

  ScopedTextMeasurer measurer{std::make_shared<FixedWidthTextMeasurer>()};
  Window window;
  std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 200, 100});
  std::shared_ptr<View> panel = std::make_shared<View>(Rect{0, 0, 40, 40});
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect{50, 10, 60, 24});
  std::shared_ptr<View> anchor = std::make_shared<View>(Rect{170, 70, 20, 20});
  Popover popover;
  DesktopWindowOptions options;
  std::unique_ptr<DesktopSession> session;
  std::map<int, std::function<void()>> steps;
  std::function<void()> everyTick;
  double clock = 1000;
  int ticks = 0, draws = 0;
};

TEST_F(Loop, AtRestTheFirstPictureIsTheOnlyOneEvenWithViewsMarkedEveryTick) {
  everyTick = [this] { button->setNeedsDisplay(); };  // as the plug-in re-marks its buttons
  EXPECT_TRUE(run(300));
  EXPECT_EQ(ticks, 300);
  EXPECT_EQ(draws, 1);
}

TEST_F(Loop, EachChangeToThePictureDrawsItOnce) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"layer colour assigned", [this] { panel->layer()->backgroundColor = Color::deviceRGB(1, 0, 0); }},
      {"view moved", [this] { panel->setFrameOrigin(Point{5, 5}); }},
      {"button title", [this] { button->setTitle("Stop"); }},
      {"strip changed", [this] { session->stripWindow().contentView()->layer()->opacity = 0.5; }},
  };
  for (const auto& [name, change] : cases) {
    SCOPED_TRACE(name);
    at(10, change);
    run(40);
    EXPECT_EQ(draws, 2);  // the first picture, then the change once
    EXPECT_EQ(ticks, 40);
  }
}

TEST_F(Loop, APopoverDrawsWhenItOpensAndWhenItCloses) {
  at(5, [this] { popover.showRelativeToRect(anchor->bounds(), anchor.get(), RectEdge::MaxY); });
  at(20, [this] { popover.close(); });
  run(40);
  EXPECT_EQ(draws, 3);
}

TEST(DesktopScale, ComesFromTheOverrideTheDesktopOrTheScreen) {
  const struct {
    const char* name;
    ScaleSources sources;
    double scale;
    bool noted;
  } cases[] = {
      {"nothing known", {{}, {}, 0, 0}, 1, false},
      {"screen 192 dpi", {{}, {}, 192, 0}, 2, false},
      {"Xft.dpi before the screen", {{}, "192", 96, 0}, 2, false},
      {"override before everything", {"1.5", "96", 192, 2}, 1.5, false},
      {"override not a number", {"big", "192", 96, 0}, 2, true},
      {"override too large", {"5", {}, 96, 0}, 1, true},
      {"Wayland: the output's scale before Xft.dpi and the screen", {{}, "96", 96, 2}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScaleChoice choice = chooseScale(c.sources);
    EXPECT_EQ(choice.scale, c.scale);
    EXPECT_EQ(choice.note.find("QM_WINDOW_SCALE") != std::string::npos, c.noted) << choice.note;
  }
}

}  // namespace
