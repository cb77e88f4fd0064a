// The desktop window's loop on a clock of the test's own, without a display: the picture is drawn
// once and then only when something in it changed; the ticks run regardless. Also the choice of
// the scale from what the desktop says.

#include "desktop_loop.h"
#include "desktop_session.h"

#include "qm/ui/button.h"
#include "qm/ui/popover.h"
#include "qm/ui/text_measurer.h"
#include "qm/ui/text_view.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace qm::ui;
using namespace qm::ui::desktop;

namespace {

constexpr double kTick = 0.030;

SDL_Event windowEvent(SDL_WindowEventID id) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = static_cast<Uint8>(id);
  return e;
}

SDL_Event mouse(Uint32 type, int x, int y) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = x;
    e.motion.y = y;
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = 1;
  }
  return e;
}

// A 200 x 100 window with a layer-backed panel (and a shape sublayer), a button, a text view
// that is first responder, and a popover anchor; a strip below. `run` drives the loop for a
// number of ticks on a clock that moves only when the loop waits; `at` runs a step (as if an
// event or a tick had done it) just before a given tick.
struct Loop : ::testing::Test {
  Loop() : window(Rect{0, 0, 200, 100}) {
    root->addSubview(panel);
    panel->setWantsLayer(true);
    panel->layer()->backgroundColor = Color::deviceRGB(0, 0, 1);
    shape->path = Path::rect(Rect{2, 2, 10, 10});
    panel->layer()->addSublayer(shape);
    root->addSubview(button);
    button->setTitle("Go");
    root->addSubview(text);
    text->setString(u"hello");
    root->addSubview(anchor);
    window.setContentView(root);
    window.makeFirstResponder(text.get());
    content->setWantsLayer(true);
    popover.setContentView(content);
    popover.setBehavior(PopoverBehavior::Transient);
    options.buttons.push_back({"LOAD", {}, [] {}});
    session = std::make_unique<DesktopSession>(window, options, 1.0);
  }
  ~Loop() override { popover.close(); }

  void at(int tick, std::function<void()> step) { steps[tick] = std::move(step); }

  bool run(int tickCount) {
    DesktopLoopHooks hooks;
    hooks.now = [this] { return clock; };
    hooks.waitForEvents = [this](double seconds) {
      clock += seconds;
      if (auto it = steps.find(ticks + 1); it != steps.end() && seconds > 0) it->second();
    };
    hooks.tick = [this, tickCount] {
      ++ticks;
      if (everyTick) everyTick();
      return ticks < tickCount;
    };
    hooks.pictureGeneration = [this] { return session->pictureGeneration(); };
    hooks.draw = [this] {
      ++draws;
      picture = session->render();
      return drawWorks;
    };
    hooks.closeRequested = [this] { return session->closeRequested(); };
    return runDesktopLoop(hooks, kTick);
  }
  // The picture's pixel at a window point (scale 1, window at the surface's top left).
  uint32_t pixelAt(Point p) const {
    const auto& l = session->layout();
    return picture.at(l.left + static_cast<int>(p.x), l.top + static_cast<int>(100 - p.y));
  }

  ScopedTextMeasurer measurer{std::make_shared<FixedWidthTextMeasurer>()};
  Window window;
  std::shared_ptr<View> root = std::make_shared<View>(Rect{0, 0, 200, 100});
  std::shared_ptr<View> panel = std::make_shared<View>(Rect{0, 0, 40, 40});
  std::shared_ptr<ShapeLayer> shape = std::make_shared<ShapeLayer>();
  std::shared_ptr<Button> button = std::make_shared<Button>(Rect{50, 10, 60, 24});
  std::shared_ptr<TextView> text = std::make_shared<TextView>(Rect{50, 50, 100, 30});
  std::shared_ptr<View> anchor = std::make_shared<View>(Rect{170, 70, 20, 20});
  std::shared_ptr<View> content = std::make_shared<View>(Rect{0, 0, 60, 50});
  Popover popover;
  DesktopWindowOptions options;
  std::unique_ptr<DesktopSession> session;
  std::map<int, std::function<void()>> steps;
  std::function<void()> everyTick;
  double clock = 1000;
  int ticks = 0;
  int draws = 0;
  bool drawWorks = true;
  Bitmap picture;
};

TEST_F(Loop, AtRestTheFirstPictureIsTheOnlyOneAndEveryTickRuns) {
  // Mouse moves over parts that track nothing change nothing either.
  at(40, [this] { session->handle(mouse(SDL_MOUSEMOTION, 10, 90)); });
  at(41, [this] { session->handle(mouse(SDL_MOUSEMOTION, 190, 10)); });
  EXPECT_TRUE(run(300));
  EXPECT_EQ(ticks, 300);
  EXPECT_EQ(draws, 1);
  EXPECT_NEAR(clock, 1000 + 300 * kTick, 1e-6);
}

struct ChangeCase {
  const char* name;
  std::function<void(Loop&)> change;
};

TEST_F(Loop, EachChangeToThePictureDrawsItOnce) {
  const ChangeCase cases[] = {
      {"layer colour assigned", [](Loop& t) { t.panel->layer()->backgroundColor = Color::deviceRGB(1, 0, 0); }},
      {"sublayer path assigned", [](Loop& t) { t.shape->path = Path::rect(Rect{4, 4, 20, 20}); }},
      {"sublayer hidden", [](Loop& t) { t.shape->hidden = true; }},
      {"sublayer added", [](Loop& t) { t.panel->layer()->addSublayer(std::make_shared<Layer>()); }},
      {"view moved", [](Loop& t) { t.panel->setFrameOrigin(Point{5, 5}); }},
      {"view hidden", [](Loop& t) { t.anchor->setHidden(true); }},
      {"view faded", [](Loop& t) { t.text->setAlphaValue(0.5); }},
      {"view scrolled", [](Loop& t) { t.root->setBoundsOrigin(Point{0, 3}); }},
      {"subview added", [](Loop& t) { t.panel->addSubview(std::make_shared<View>(Rect{1, 1, 2, 2})); }},
      {"button title", [](Loop& t) { t.button->setTitle("Stop"); }},
      {"text typed", [](Loop& t) { t.text->insertText(u"!"); }},
      {"text storage edited", [](Loop& t) { t.text->textStorage().replaceCharacters(Range{0, 1}, u"J"); }},
      {"caret moved", [](Loop& t) { t.text->setSelectedRange(Range{1, 0}); }},
      {"first responder left", [](Loop& t) { t.window.makeFirstResponder(nullptr); }},
      {"window resized", [](Loop& t) { t.window.setFrame(Rect{0, 0, 220, 100}); }},
      {"expose", [](Loop& t) { t.session->handle(windowEvent(SDL_WINDOWEVENT_EXPOSED)); }},
      {"strip changed", [](Loop& t) { t.session->stripWindow().contentView()->layer()->opacity = 0.5; }},
      {"subview removed", [](Loop& t) { t.button->removeFromSuperview(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Loop& t = *this;
    t.draws = t.ticks = 0;
    t.steps.clear();
    t.at(10, [&t, &c] { c.change(t); });
    EXPECT_TRUE(t.run(40));
    EXPECT_EQ(t.draws, 2);  // the first picture, then the change once
    EXPECT_EQ(t.ticks, 40);
  }
}

TEST_F(Loop, TheNewPictureShowsALayerChange) {
  at(5, [this] { panel->layer()->backgroundColor = Color::deviceRGB(1, 0, 0); });
  run(3);
  const uint32_t before = pixelAt(Point{30, 30});
  run(10);
  EXPECT_NE(pixelAt(Point{30, 30}), before);
  EXPECT_EQ(pixelAt(Point{30, 30}) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Loop, APopoverDrawsWhenItOpensAndWhenItCloses) {
  at(5, [this] { popover.showRelativeToRect(anchor->bounds(), anchor.get(), RectEdge::MaxY); });
  at(20, [this] { popover.close(); });
  run(40);
  EXPECT_EQ(draws, 3);
  EXPECT_FALSE(popover.isShown());
}

TEST_F(Loop, APressOnAButtonDrawsAndTheReleaseDrawsAgain) {
  const auto& l = session->layout();
  const int x = l.left + 80, y = l.top + 100 - 20;
  at(5, [&] { session->handle(mouse(SDL_MOUSEBUTTONDOWN, x, y)); });
  at(10, [&] { session->handle(mouse(SDL_MOUSEBUTTONUP, x, y)); });
  run(30);
  EXPECT_EQ(draws, 3);
}

TEST_F(Loop, ATickThatChangesThePictureDrawsEachTimeAndOneThatDoesNotNever) {
  int n = 0;
  everyTick = [&] { panel->layer()->cornerRadius = ++n; };
  run(20);
  EXPECT_EQ(draws, 20);  // the first picture and one after each of the 19 ticks that went on
  draws = ticks = 0;
  everyTick = [&] { panel->layer()->cornerRadius = n; };  // the same value again and again
  run(20);
  EXPECT_EQ(draws, 1);
}

TEST_F(Loop, ACloseEndsTheLoop) {
  at(7, [this] { session->handle(windowEvent(SDL_WINDOWEVENT_CLOSE)); });
  EXPECT_TRUE(run(100));
  EXPECT_EQ(ticks, 6);
}

TEST_F(Loop, AFailedDrawEndsTheLoopWithFalse) {
  drawWorks = false;
  EXPECT_FALSE(run(100));
  EXPECT_EQ(ticks, 0);
}

TEST_F(Loop, DrawingClearsTheViewsNeedsDisplay) {
  button->setTitle("Again");
  ASSERT_TRUE(button->needsDisplay());
  run(1);
  EXPECT_FALSE(button->needsDisplay());
  EXPECT_FALSE(root->needsDisplay());
}

struct ScaleCase {
  const char* name;
  ScaleSources sources;
  double scale;
  bool noted;
};

TEST(DesktopScale, ComesFromTheOverrideTheDesktopOrTheScreen) {
  const auto src = [](std::optional<std::string> override, std::optional<std::string> xft, double dpi,
                      double outputScale = 0) { return ScaleSources{override, xft, dpi, outputScale}; };
  const ScaleCase cases[] = {
      {"nothing known", src({}, {}, 0), 1, false},
      {"screen 96 dpi", src({}, {}, 96), 1, false},
      {"screen 192 dpi", src({}, {}, 192), 2, false},
      {"screen 144 dpi", src({}, {}, 144), 1.5, false},
      {"screen 130 dpi rounds to the half", src({}, {}, 130), 1.5, false},
      {"screen 72 dpi is no less than 1", src({}, {}, 72), 1, false},
      {"screen 600 dpi is no more than 4", src({}, {}, 600), 4, false},
      {"Xft.dpi before the screen", src({}, "192", 96), 2, false},
      {"Xft.dpi with a fraction", src({}, "144.0", 96), 1.5, false},
      {"Xft.dpi unreadable: the screen", src({}, "lots", 96), 1, false},
      {"Xft.dpi zero: the screen", src({}, "0", 192), 2, false},
      {"override before everything", src("3", "96", 96), 3, false},
      {"override in halves", src("1.5", {}, 192), 1.5, false},
      {"override not a half", src("1.3", {}, 192), 2, true},
      {"override too large", src("5", {}, 96), 1, true},
      {"override too small", src("0.5", {}, 96), 1, true},
      {"override not a number", src("big", "192", 96), 2, true},
      {"override with trailing text", src("2x", {}, 96), 1, true},
      {"override empty: not set", src("", {}, 192), 2, false},
      {"Wayland: the output's scale before Xft.dpi and the screen", src({}, "96", 96, 2), 2, false},
      {"Wayland: an unscaled output", src({}, "192", 192, 1), 1, false},
      {"Wayland: a 3x output", src({}, {}, 0, 3), 3, false},
      {"Wayland: a fractional scale in halves", src({}, {}, 0, 1.25), 1.5, false},
      {"Wayland: no more than 4", src({}, {}, 0, 6), 4, false},
      {"Wayland with an override", src("1.5", {}, 192, 2), 1.5, false},
      {"Wayland with an ignored override", src("7", {}, 96, 2), 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScaleChoice choice = chooseScale(c.sources);
    EXPECT_EQ(choice.scale, c.scale);
    EXPECT_EQ(!choice.note.empty(), c.noted) << choice.note;
    if (c.noted) {
      EXPECT_NE(choice.note.find("QM_WINDOW_SCALE"), std::string::npos);
    }
  }
}

}  // namespace
