// The help and the language chooser on a screen shorter and narrower than they are: each stands
// whole on it, and its text or list scrolls, through the window's wheel events, to its end.

#include "SettingsTestSupport.h"  // the settings helper, the chooser and the window

#include "qm/ui/scroll_view.h"
#include "qm/ui/stack_view.h"
#include "qm/ui/text_view.h"

#include <gtest/gtest.h>

using namespace qm::ui;

namespace {

bool inside(const Rect& in, const Rect& out) { return in.intersection(out) == in; }
bool shownWhole(const Rect& row, const Rect& visible) { return row.minY() >= visible.minY() && row.maxY() <= visible.maxY(); }

// Expects each part of the popover's content on the screen, then turns the wheel over `scroll`
// until it moves no more; answers the steps that moved it.
int wholeOnScreenAndScrolledToItsEnd(Window& window, const Rect& screen, const Popover& popover, ScrollView& scroll) {
  const Point o = popover.window()->frame().origin;  // the popover's place in the window
  const auto placed = [&](const View& v) { return v.convertRectToView(v.bounds(), nullptr).offsetBy(o.x, o.y); };
  for (const auto& v : popover.contentView()->subviews()) EXPECT_TRUE(inside(placed(*v), screen));
  Event wheel = Event::mouse(EventType::ScrollWheel, Point{placed(scroll).midX(), placed(scroll).midY()});
  wheel.deltaY = -3;
  int steps = -1;
  for (double last = -1; scroll.scrollFraction(true) != last && steps < 500; ++steps, window.sendEvent(wheel))
    last = scroll.scrollFraction(true);
  return steps;
}

struct Owner : QMLanguageChooserOwner {
  void SelectLanguageAlias(const std::string&, bool) override {}
};

TEST(OnAShortScreen, TheHelpAndTheChooserStandWholeTheirTextOrListScrollsToItsEndAndTheFieldTakesTyping) {
  qmsettingstest::UseTemporaryHome();  // the helper reads its defaults from there
  qm::platform::setCurrentThreadAsMain();
  // The help button near the 480 x 300 window's top right, the language chip near its bottom right,
  // on 1280 x 720 at 4x less a panel, in the window's points.
  Owner owner;
  Window window{Rect{0, 0, 480, 300}};
  const Rect screen{170, -40, 320, 170};
  window.setVisibleScreenRect(screen);
  window.setContentView(std::make_shared<View>());
  const auto help = std::make_shared<Button>(Rect{446, 60, 20, 20});
  const auto chip = std::make_shared<QMActionView>(Rect{400, 10, 58, 20});
  const auto controller = QMSettingsHelper::Create();
  const auto chooser = std::make_shared<QMLanguageChooser>();
  help->setTarget(controller);
  help->setAction("toggleTutorial:");
  chip->setTarget(chooser);
  chip->setAction("toggleLanguageChooserAction:");
  chooser->setOwner(&owner);
  window.contentView()->addSubview(help);
  window.contentView()->addSubview(chip);

  window.click(Point{456, 70});
  ASSERT_TRUE(controller->helpPopover && controller->helpPopover->isShown());
  Popover& tutorial = *controller->helpPopover;
  auto& scroll = dynamic_cast<ScrollView&>(*tutorial.contentView()->subviews().at(1));
  auto& text = dynamic_cast<TextView&>(*scroll.documentView());
  EXPECT_LE(text.frame().width(), scroll.contentSize().width + 1);  // wrapped to the width it got
  EXPECT_GT(wholeOnScreenAndScrolledToItsEnd(window, screen, tutorial, scroll), 1);
  EXPECT_TRUE(inside(text.caretRectForIndex(text.string().size()), scroll.contentView()->documentVisibleRect()));
  tutorial.close();

  window.click(Point{420, 20});
  ASSERT_TRUE(chooser->languagePopover() && chooser->languagePopover()->isShown());
  ScrollView& list = *chooser->languageResultsScrollView();
  const auto& rows = chooser->languageResultsStack()->arrangedSubviews();
  EXPECT_TRUE(shownWhole(rows.front()->frame(), list.contentView()->documentVisibleRect()));  // opened at the top
  ASSERT_GT(wholeOnScreenAndScrolledToItsEnd(window, screen, *chooser->languagePopover(), list), 1);
  EXPECT_TRUE(shownWhole(rows.back()->frame(), list.contentView()->documentVisibleRect()));
  window.typeKey(u"d");
  EXPECT_EQ(chooser->languageSearchField()->stringValue(), "d");
}

}  // namespace
