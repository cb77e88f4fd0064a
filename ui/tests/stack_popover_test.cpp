// Stack views and popovers, through clicks and keys on a window and what the renderer draws.

#include "qm/ui/application.h"
#include "qm/ui/control.h"
#include "qm/ui/popover.h"
#include "qm/ui/render.h"
#include "qm/ui/stack_view.h"
#include "qm/ui/text_field.h"
#include "qm/ui/window.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qm::ui;

namespace {

struct Row : View {
  using View::View;
  void mouseDown(const Event&) override { ++clicks; }
  void keyDown(const Event& e) override { typed += e.characters; }
  bool acceptsFirstResponder() const override { return true; }
  int clicks = 0;
  std::u16string typed;
};

std::shared_ptr<Row> row(double w, double h) { return std::make_shared<Row>(Rect{0, 0, w, h}); }

std::vector<double> bottoms(StackView& s) {
  std::vector<double> out;
  for (const auto& v : s.arrangedSubviews()) out.push_back(v->frame().minY());
  return out;
}

}  // namespace

TEST(StackView, StacksTopDownAtTheLeadingEdgeAndFollowsItsList) {
  Window window(Rect{0, 0, 240, 120});
  window.setContentView(std::make_shared<View>());
  auto stack = std::make_shared<StackView>(Rect{20, 10, 200, 100});
  EXPECT_EQ(stack->spacing(), 8);
  stack->setSpacing(2);
  window.contentView()->addSubview(stack);
  auto a = row(212, 18), b = row(220, 24), c = row(100, 24);
  for (auto& r : {a, b, c}) stack->addArrangedSubview(r);
  EXPECT_EQ(bottoms(*stack), (std::vector<double>{82, 56, 30}));
  EXPECT_EQ(c->frame().minX(), 0);
  window.click(Point{30, 10 + 60});
  EXPECT_EQ(b->clicks, 1);

  stack->setFrameSize(Size{200, 150});  // laid out again from the new top
  EXPECT_EQ(bottoms(*stack), (std::vector<double>{132, 106, 80}));
  // Out of the arrangement, a stays a subview; out of the stack, b leaves the arrangement too.
  stack->removeArrangedSubview(a.get());
  EXPECT_EQ(a->superview(), stack.get());
  b->removeFromSuperview();
  stack->layout();
  EXPECT_EQ(bottoms(*stack), (std::vector<double>{126}));
  // An arranged view added again moves to the bottom, once.
  stack->addArrangedSubview(a);
  stack->addArrangedSubview(c);
  EXPECT_EQ(bottoms(*stack), (std::vector<double>{132, 106}));
  EXPECT_EQ(stack->arrangedSubviews().back(), c);
}

namespace {

// A 480 x 300 window with a chip (holding a chevron) near its bottom and a popover of 264 x 246
// whose content holds a field.
struct PopoverPage : ::testing::Test {
  PopoverPage() : window(Rect{0, 0, 480, 300}) {
    window.setContentView(std::make_shared<View>());
    window.contentView()->addSubview(below);
    anchor->addSubview(std::make_shared<Row>(Rect{45, 3, 10, 10}));
    window.contentView()->addSubview(anchor);
    content->setWantsLayer(true);
    content->layer()->backgroundColor = Color::deviceRGB255(23, 27, 30);
    field->setFrameOrigin(Point{16, 184});
    content->addSubview(field);
    popover.setContentView(content);
    popover.setBehavior(PopoverBehavior::Transient);
    window.makeKeyWindow();
  }
  ~PopoverPage() override { Application::shared().setKeyWindow(nullptr); }
  void show() { popover.showRelativeToRect(anchor->bounds(), anchor.get(), RectEdge::MaxY); }

  Window window;
  std::shared_ptr<Row> below = row(480, 300), anchor = std::make_shared<Row>(Rect{300, 10, 60, 16}), field = row(230, 24);
  std::shared_ptr<View> content = std::make_shared<View>(Rect{0, 0, 264, 246});
  Popover popover;
  // The field's middle once shown above the chip: x 198 + 16 + 10, y 26 + arrow + 184 + 10.
  const Point inField{224, 26 + Popover::kArrowHeight + 194};
};

}  // namespace

TEST_F(PopoverPage, ShowsAboveItsAnchorAsTheKeyChildWindow) {
  show();
  ASSERT_TRUE(popover.isShown());
  EXPECT_EQ(window.childWindows().back(), popover.window());
  EXPECT_EQ(popover.window()->frame(), (Rect{330 - 132, 26, 264, 246 + Popover::kArrowHeight}));
  EXPECT_EQ(popover.arrowEdge(), RectEdge::MinY);
  ASSERT_TRUE(popover.window()->makeFirstResponder(field.get()));
  window.typeKey(u"d");
  EXPECT_EQ(field->typed, u"d");
  popover.close();
  EXPECT_TRUE(window.childWindows().empty());
  EXPECT_EQ(Application::shared().keyWindow(), &window);
  // Below the rectangle of a flipped view (a control) is its MaxY edge.
  auto control = std::make_shared<Control>(Rect{40, 200, 100, 40});
  window.contentView()->addSubview(control);
  popover.setContentSize(Size{100, 50});
  popover.showRelativeToRect(control->bounds(), control.get(), RectEdge::MaxY);
  EXPECT_EQ(popover.window()->frame(), (Rect{40, 200 - 50 - Popover::kArrowHeight, 100, 50 + Popover::kArrowHeight}));
}

TEST_F(PopoverPage, ATransientPopoverClosesOnAPressOutsideThatGoesThrough) {
  show();
  window.click(inField);
  EXPECT_EQ(field->clicks, 1);
  window.click(Point{310, 18});  // the chip: left to its own action
  window.click(Point{349, 17});  // the chevron inside it
  EXPECT_EQ(anchor->clicks, 1);
  EXPECT_TRUE(popover.isShown());
  window.click(Point{50, 50});
  EXPECT_FALSE(popover.isShown());
  EXPECT_EQ(below->clicks, 1);

  popover.setBehavior(PopoverBehavior::ApplicationDefined);
  show();
  window.click(Point{50, 50});
  EXPECT_TRUE(popover.isShown());
  EXPECT_EQ(below->clicks, 2);
}

TEST_F(PopoverPage, TheRendererDrawsItAboveTheWindowsViews) {
  below->setWantsLayer(true);
  below->layer()->backgroundColor = Color::white();
  show();
  const Bitmap b = render::renderWindow(window, 1.0);
  // Rows count from the top: the content's middle, the arrow, a point beside the popover.
  EXPECT_EQ(b.at(330, 300 - 158), 0xFF171B1Eu);
  EXPECT_EQ(b.at(330, 300 - 29), 0xFF171B1Eu);
  EXPECT_EQ(b.at(100, 150), 0xFFFFFFFFu);
  const std::filesystem::path out = std::filesystem::path(QM_BINARY_DIR) / "test-output";
  std::filesystem::create_directories(out);
  EXPECT_TRUE(render::writePNG(render::renderWindow(window, 2.0), (out / "ui-popover-above-anchor.png").string()));
  popover.close();
  EXPECT_EQ(render::renderWindow(window, 1.0).at(330, 300 - 158), 0xFFFFFFFFu);
}

TEST_F(PopoverPage, EscapeClosesATransientPopoverAndNoOtherKind) {
  struct Case {
    const char* name;
    PopoverBehavior behavior;
    uint32_t modifiers;
    bool closes;
  };
  const Case cases[] = {
      {"transient", PopoverBehavior::Transient, 0, true},
      {"transient, Shift held", PopoverBehavior::Transient, kModifierShift, true},
      {"transient, Command held", PopoverBehavior::Transient, kModifierCommand, false},
      {"application-defined", PopoverBehavior::ApplicationDefined, 0, false},
  };
  const std::u16string escape(1, keys::kEscape);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field->typed.clear();
    popover.setBehavior(c.behavior);
    show();
    ASSERT_TRUE(popover.window()->makeFirstResponder(field.get()));
    window.sendEvent(Event::keyDown(escape, c.modifiers));
    EXPECT_EQ(popover.isShown(), !c.closes);
    EXPECT_EQ(field->typed, c.closes ? u"" : escape) << "a key that closes goes no further";
    if (c.closes) {
      EXPECT_EQ(Application::shared().keyWindow(), &window);
    }
    popover.close();
  }
}

namespace {

// Where a popover stands on a screen: the window is 480 x 300, the popover 264 x 246; the screen
// is given in the window's coordinates.
struct PlacementCase {
  const char* name;
  Rect anchor;
  RectEdge preferred;
  Rect screen;
  RectEdge arrow;  // the edge it ends up on, seen from the popover
  Rect frame;
  bool showsArrow = true;
};

}  // namespace

TEST_F(PopoverPage, OnAScreenItStandsWholeOnItsEdgeOrTheOppositeOneAndSlidesAlongIt) {
  const double a = Popover::kArrowHeight;
  const PlacementCase cases[] = {
      {"room above", Rect{300, 10, 60, 16}, RectEdge::MaxY, Rect{-500, -500, 2000, 2000}, RectEdge::MinY,
       Rect{198, 26, 264, 246 + a}},
      {"no room above: below", Rect{300, 10, 60, 16}, RectEdge::MaxY, Rect{-500, -500, 2000, 700}, RectEdge::MaxY,
       Rect{198, 10 - 246 - a, 264, 246 + a}},
      {"room on neither side: slid down over the anchor, clear of the top", Rect{300, 10, 60, 16}, RectEdge::MaxY,
       Rect{-500, -50, 2000, 300}, RectEdge::MinY, Rect{198, 0, 264, 246}, false},
      {"taller than the screen: shortened to it", Rect{300, 10, 60, 16}, RectEdge::MaxY, Rect{-500, -50, 2000, 200},
       RectEdge::MinY, Rect{198, -46, 264, 192}, false},
      {"taller than the screen beside its anchor: shortened, the arrow kept", Rect{419, 200, 18, 18}, RectEdge::MaxX,
       Rect{-500, 100, 1000, 200}, RectEdge::MaxX, Rect{419 - 264 - a, 104, 264 + a, 192}},
      {"wider than the screen: narrowed", Rect{150, 10, 60, 16}, RectEdge::MaxY, Rect{100, -500, 200, 1500},
       RectEdge::MinY, Rect{104, 26, 192, 246 + a}},
      {"slides left, clear of the screen's right edge", Rect{300, 10, 60, 16}, RectEdge::MaxY,
       Rect{0, -500, 400, 1500}, RectEdge::MinY, Rect{132, 26, 264, 246 + a}},
      {"no room right: left, slid down from the top", Rect{419, 280, 18, 18}, RectEdge::MaxX,
       Rect{-500, -500, 1000, 820}, RectEdge::MaxX, Rect{419 - 264 - a, 320 - 4 - 246, 264 + a, 246}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    anchor->setFrame(c.anchor);
    window.setVisibleScreenRect(c.screen);
    popover.showRelativeToRect(anchor->bounds(), anchor.get(), c.preferred);
    ASSERT_TRUE(popover.isShown());
    EXPECT_EQ(popover.arrowEdge(), c.arrow);
    EXPECT_EQ(popover.showsArrow(), c.showsArrow);
    const Rect f = popover.window()->frame();
    EXPECT_EQ(f, c.frame);  // each expected frame lies inside its screen
    // The content fills the bubble, shortened with it; the set size stays.
    const double arrowDepth = c.showsArrow ? a : 0;
    const bool aboveOrBelow = c.arrow == RectEdge::MinY || c.arrow == RectEdge::MaxY;
    EXPECT_EQ(content->frame().size, aboveOrBelow ? (Size{f.width(), f.height() - arrowDepth})
                                                  : (Size{f.width() - arrowDepth, f.height()}));
    EXPECT_EQ(popover.contentSize(), (Size{264, 246}));
    popover.close();
  }
}

// Shortened beside its anchor on a 200 pt tall screen: the arrow still points at the anchor's
// middle, and a field pinned to the content's top stays whole and takes clicks.
TEST_F(PopoverPage, ShortenedToTheScreenItsContentFollowsAndItsArrowStaysAtTheAnchor) {
  below->setWantsLayer(true);
  below->layer()->backgroundColor = Color::white();
  field->setAutoresizingMask(kViewMinYMargin);
  anchor->setFrame(Rect{419, 200, 18, 18});
  window.setVisibleScreenRect(Rect{-500, 100, 1000, 200});
  popover.showRelativeToRect(anchor->bounds(), anchor.get(), RectEdge::MaxX);
  ASSERT_EQ(popover.window()->frame(), (Rect{146, 104, 264 + Popover::kArrowHeight, 192}));
  // Rows count from the top at scale 1: the arrow (x 410 to 419) at the anchor's middle (y 209).
  const Bitmap b = render::renderWindow(window, 1.0);
  EXPECT_EQ(b.at(415, 300 - 209), 0xFF171B1Eu);
  EXPECT_NE(b.at(415, 300 - 150), 0xFF171B1Eu);
  // The field's middle: 54 pt lower in the content than before.
  window.click(Point{146 + 16 + 115, 104 + 184 - 54 + 12});
  EXPECT_EQ(field->clicks, 1);
}

TEST_F(PopoverPage, ItsArrowStaysAtTheAnchorWhenItSlidesAndPressesOnTheScreenCloseIt) {
  below->setWantsLayer(true);
  below->layer()->backgroundColor = Color::white();
  window.setVisibleScreenRect(Rect{0, -500, 400, 1500});
  show();
  ASSERT_EQ(popover.window()->frame().minX(), 132);
  // Rows count from the top at scale 1: the arrow lies between y 26 and 35, its tip over the
  // anchor's middle (x 330), and no longer at the bubble's middle (x 264).
  const Bitmap b = render::renderWindow(window, 1.0);
  EXPECT_EQ(b.at(330, 300 - 29), 0xFF171B1Eu);
  EXPECT_NE(b.at(264, 300 - 29), 0xFF171B1Eu);

  // A press on the screen beside the window (the window is 480 wide) is outside the popover.
  window.click(Point{450, 320});
  EXPECT_FALSE(popover.isShown());
  EXPECT_EQ(below->clicks, 0);
}
