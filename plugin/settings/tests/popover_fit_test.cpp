// The help and the language chooser on screens shorter (or narrower) than they are: each stands
// whole on the screen, its fixed parts whole at its top, and its text or list scrolls, through
// the window's scroll-wheel events, to its last line.

#include "SettingsTestSupport.h"

#include "QMControls.h"
#include "QMLanguageChooser.h"
#include "QMSettingsHelper.h"

#include "qm/ui/application.h"
#include "qm/ui/button.h"
#include "qm/ui/popover.h"
#include "qm/ui/render.h"
#include "qm/ui/scroll_view.h"
#include "qm/ui/stack_view.h"
#include "qm/ui/text_field.h"
#include "qm/ui/text_view.h"
#include "qm/ui/window.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qm::ui;

namespace {

// A screen in the 480 x 300 window's points (e.g. 683 x 384 for 1366 x 768 at 2x, less a panel).
struct Screen {
  const char* name;
  Rect rect;
};

bool inside(const Rect& inner, const Rect& outer) {
  return inner.minX() >= outer.minX() && inner.maxX() <= outer.maxX() && inner.minY() >= outer.minY() &&
         inner.maxY() <= outer.maxY();
}

// Seen whole in a scrolled view that is narrower than its rows: top to bottom.
bool shownWhole(const Rect& row, const Rect& visible) { return row.minY() >= visible.minY() && row.maxY() <= visible.maxY(); }

// A view's rectangle in the popover's parent window.
Rect inParent(const Popover& popover, const View& view, const Rect& r) {
  const Rect inPopover = view.convertRectToView(r, nullptr);
  const Point o = popover.window()->frame().origin;
  return Rect{inPopover.minX() + o.x, inPopover.minY() + o.y, inPopover.width(), inPopover.height()};
}

// Turns the wheel over the scroll view's middle, towards the end (or the start), until the view
// moves no more; answers the steps that moved it.
int scrollAllTheWay(Window& window, const Popover& popover, ScrollView& scroll, bool toEnd = true) {
  const Rect r = inParent(popover, scroll, scroll.bounds());
  int steps = 0;
  for (double last = -1; scroll.scrollFraction(true) != last && steps < 500; ++steps) {
    last = scroll.scrollFraction(true);
    Event wheel = Event::mouse(EventType::ScrollWheel, Point{r.midX(), r.midY()});
    wheel.deltaY = toEnd ? -3 : 3;
    window.sendEvent(wheel);
  }
  return steps - 1;
}

// What every shortened popover must keep: whole on the screen, its content filling the bubble,
// the scroll view inside the content, and the part the scroll view shows on the screen.
void ExpectWholeOnScreen(const Popover& popover, const ScrollView& scroll, const Rect& screen) {
  ASSERT_TRUE(popover.isShown());
  EXPECT_TRUE(inside(popover.window()->frame(), screen));
  const View& content = *popover.contentView();
  EXPECT_TRUE(inside(scroll.frame(), content.bounds()));
  EXPECT_GT(scroll.contentSize().height, 40) << "room left for a few lines";
  EXPECT_TRUE(inside(inParent(popover, *scroll.contentView(), scroll.contentView()->bounds()), screen));
}

// A picture of the popover at 2x beside the build, to look at.
void WritePicture(const Popover& popover, const std::string& name) {
  const std::filesystem::path out = std::filesystem::path(QM_BINARY_DIR) / "test-output";
  std::filesystem::create_directories(out);
  std::string error;
  const Bitmap b = render::renderWindow(*popover.window(), 2.0, Color::deviceRGB255(14, 16, 18));
  EXPECT_TRUE(render::writePNG(b, (out / (name + ".png")).string(), &error)) << error;
}

const Screen kShortScreens[] = {
    {"1366 x 768 at 2x, window in the middle", Rect{-100, -100, 683, 360}},
    {"1366 x 768 at 2x, window at the top", Rect{-100, -50, 683, 360}},
    {"1280 x 720 at 2x, window at the bottom", Rect{-100, 0, 640, 340}},
    {"1280 x 720 at 4x", Rect{170, -40, 320, 170}},
};

// The help button near the window's top right, sending its action to the settings controller.
struct HelpOnAShortScreen : ::testing::Test {
  HelpOnAShortScreen() {
    qmsettingstest::UseTemporaryHome();
    qm::platform::setCurrentThreadAsMain();
    window.setContentView(std::make_shared<View>());
    help->setTarget(controller);
    help->setAction("toggleTutorial:");
    window.contentView()->addSubview(help);
    window.makeKeyWindow();
  }
  ~HelpOnAShortScreen() override {
    if (controller->helpPopover) controller->helpPopover->close();
    Application::shared().setKeyWindow(nullptr);
  }

  Window window{Rect{0, 0, 480, 300}};
  std::shared_ptr<Button> help = std::make_shared<Button>(Rect{446, 60, 20, 20});
  std::shared_ptr<QMSettingsHelper> controller = QMSettingsHelper::Create();
};

TEST_F(HelpOnAShortScreen, StandsWholeOnItAndItsLastLineScrollsIntoView) {
  for (const Screen& s : kShortScreens) {
    SCOPED_TRACE(s.name);
    window.setVisibleScreenRect(s.rect);
    window.click(Point{456, 70});
    const std::shared_ptr<Popover> popover = controller->helpPopover;
    ASSERT_TRUE(popover && popover->isShown());
    auto* scroll = dynamic_cast<ScrollView*>(popover->contentView()->subviews().at(1).get());
    auto* text = dynamic_cast<TextView*>(scroll->documentView());
    ASSERT_TRUE(text);
    ExpectWholeOnScreen(*popover, *scroll, s.rect);
    // The title stays whole at the top, above the text.
    const View& title = *popover->contentView()->subviews().at(0);
    EXPECT_TRUE(inside(title.frame(), popover->contentView()->bounds()));
    EXPECT_GE(title.frame().minY(), scroll->frame().maxY());
    if (popover->showsArrow()) {
      EXPECT_EQ(popover->arrowEdge(), RectEdge::MaxX);
    }

    // The text wraps to the width it got, and its first and last lines can be seen in turn.
    EXPECT_LE(text->frame().width(), scroll->contentSize().width + 1);
    scrollAllTheWay(window, *popover, *scroll, false);  // it keeps its place from the last time
    EXPECT_EQ(scroll->scrollFraction(true), 0);
    EXPECT_TRUE(inside(text->caretRectForIndex(0), scroll->contentView()->documentVisibleRect()));
    EXPECT_GT(scrollAllTheWay(window, *popover, *scroll), 1);
    EXPECT_EQ(scroll->scrollFraction(true), 1);
    const Rect lastLine = text->caretRectForIndex(text->string().size());
    const Rect visible = scroll->contentView()->documentVisibleRect();
    EXPECT_TRUE(inside(lastLine, visible)) << "last line at " << lastLine.minY() << ".." << lastLine.maxY()
                                           << ", visible " << visible.minY() << ".." << visible.maxY();
    if (&s == &kShortScreens[3]) WritePicture(*popover, "qm-settings-help-popover-short-screen");

    // Slid over its button where there is no room beside it; Escape closes it either way.
    window.typeKey(std::u16string(1, keys::kEscape));
    EXPECT_FALSE(popover->isShown());
  }
  // On a tall screen it is whole at its full size again.
  window.setVisibleScreenRect(Rect{-1000, -1000, 2500, 2500});
  window.click(Point{456, 70});
  ASSERT_TRUE(controller->helpPopover->isShown());
  EXPECT_EQ(controller->helpPopover->contentView()->frame().size, (Size{390, 430}));
  EXPECT_EQ(controller->helpPopover->contentView()->subviews().at(1)->frame(), (Rect{16, 16, 358, 368}));
}

// The language chooser's chip near the window's bottom right, as the editor lays it out.
struct ChooserOnAShortScreen : ::testing::Test {
  struct Owner : QMLanguageChooserOwner {
    void SelectLanguageAlias(const std::string&, bool) override {}
  };
  ChooserOnAShortScreen() {
    qm::platform::setCurrentThreadAsMain();
    window.setContentView(std::make_shared<View>());
    window.contentView()->addSubview(chip);
    chip->setTarget(chooser);
    chip->setAction("toggleLanguageChooserAction:");
    chooser->setOwner(&owner);
    window.makeKeyWindow();
  }
  ~ChooserOnAShortScreen() override {
    chooser->closeLanguageChooser();
    Application::shared().setKeyWindow(nullptr);
  }

  Window window{Rect{0, 0, 480, 300}};
  std::shared_ptr<QMActionView> chip = std::make_shared<QMActionView>(Rect{400, 10, 58, 20});
  std::shared_ptr<QMLanguageChooser> chooser = std::make_shared<QMLanguageChooser>();
  Owner owner;
};

TEST_F(ChooserOnAShortScreen, ItsSearchFieldIsOnTheScreenAndItsListScrollsToTheLastRow) {
  for (const Screen& s : kShortScreens) {
    SCOPED_TRACE(s.name);
    window.setVisibleScreenRect(s.rect);
    window.click(Point{420, 20});
    Popover* popover = chooser->languagePopover();
    ASSERT_TRUE(popover && popover->isShown());
    ScrollView& scroll = *chooser->languageResultsScrollView();
    ExpectWholeOnScreen(*popover, scroll, s.rect);
    // The label and the field stay whole above the list, on the screen.
    TextField& field = *chooser->languageSearchField();
    EXPECT_TRUE(inside(inParent(*popover, field, field.bounds()), s.rect));
    EXPECT_GE(field.frame().minY(), scroll.frame().maxY());
    for (const auto& v : popover->contentView()->subviews())
      EXPECT_TRUE(inside(v->frame(), popover->contentView()->bounds()));

    // The list starts at its top and scrolls to its last row.
    const auto& rows = chooser->languageResultsStack()->arrangedSubviews();
    ASSERT_GT(rows.size(), 10u);
    const Rect visibleFirst = scroll.contentView()->documentVisibleRect();
    EXPECT_TRUE(shownWhole(rows.front()->frame(), visibleFirst));
    EXPECT_GT(scrollAllTheWay(window, *popover, scroll), 1);
    const Rect visibleLast = scroll.contentView()->documentVisibleRect();
    EXPECT_TRUE(shownWhole(rows.back()->frame(), visibleLast));
    if (&s == &kShortScreens[3]) WritePicture(*popover, "qm-language-chooser-short-screen");

    window.typeKey(u"d");  // typing reaches the field
    EXPECT_EQ(field.stringValue(), "d");
    window.typeKey(std::u16string(1, keys::kEscape));
    EXPECT_FALSE(popover->isShown());
  }
}

}  // namespace
