#include "qm/ui/popover.h"

#include "qm/ui/application.h"
#include "qm/ui/graphics.h"
#include "qm/ui/path.h"

#include <algorithm>
#include <cmath>

namespace qm::ui {

namespace {

Color chromeColor() { return Color::deviceRGB255(32, 35, 40); }
Color rimColor() { return Color::deviceWhite(1, 0.12); }

// The arrow, drawn over the bubble's rim where it meets it, in the content's own background
// when it has one, so that bubble and arrow read as one shape; it never takes a click.
class PopoverArrowView : public View {
 public:
  using View::View;
  RectEdge edge = RectEdge::MinY;
  double tipAt = 0;  // where the tip points along its edge, in this view's coordinates
  std::weak_ptr<View> content;

  Color fillColor() const {
    auto v = content.lock();
    if (v && v->layer() && v->layer()->backgroundColor && v->layer()->backgroundColor->alpha() > 0)
      return *v->layer()->backgroundColor;
    return chromeColor();
  }

  View* hitTest(Point) override { return nullptr; }

  void drawRect(const Rect&, GraphicsContext& c) override {
    const Rect b = bounds();
    const double a = Popover::kArrowHeight, half = Popover::kArrowWidth / 2;
    Point tip, left, right, inLeft, inRight;  // base corners, then the same pushed 1 pt into the bubble
    switch (edge) {
      case RectEdge::MinY:
        tip = {tipAt, b.minY()};
        left = {tipAt - half, b.minY() + a};
        right = {tipAt + half, b.minY() + a};
        inLeft = {left.x, left.y + 1};
        inRight = {right.x, right.y + 1};
        break;
      case RectEdge::MaxY:
        tip = {tipAt, b.maxY()};
        left = {tipAt - half, b.maxY() - a};
        right = {tipAt + half, b.maxY() - a};
        inLeft = {left.x, left.y - 1};
        inRight = {right.x, right.y - 1};
        break;
      case RectEdge::MinX:
        tip = {b.minX(), tipAt};
        left = {b.minX() + a, tipAt - half};
        right = {b.minX() + a, tipAt + half};
        inLeft = {left.x + 1, left.y};
        inRight = {right.x + 1, right.y};
        break;
      case RectEdge::MaxX:
        tip = {b.maxX(), tipAt};
        left = {b.maxX() - a, tipAt - half};
        right = {b.maxX() - a, tipAt + half};
        inLeft = {left.x - 1, left.y};
        inRight = {right.x - 1, right.y};
        break;
    }
    Path fill;
    fill.moveTo(inLeft);
    fill.lineTo(left);
    fill.lineTo(tip);
    fill.lineTo(right);
    fill.lineTo(inRight);
    fill.close();
    c.fillPath(fill, fillColor());
    Path rim;
    rim.moveTo(left);
    rim.lineTo(tip);
    rim.lineTo(right);
    rim.setLineWidth(1);
    rim.setLineJoin(LineJoin::Round);
    c.strokePath(rim, rimColor());
  }
};

RectEdge opposite(RectEdge edge) {
  switch (edge) {
    case RectEdge::MinX: return RectEdge::MaxX;
    case RectEdge::MaxX: return RectEdge::MinX;
    case RectEdge::MinY: return RectEdge::MaxY;
    case RectEdge::MaxY: return RectEdge::MinY;
  }
  return edge;
}

// The room between the anchor and the screen's edge on the side where a popover whose arrow is
// on `arrowEdge` stands.
double roomBeside(const Rect& anchor, const Rect& screen, RectEdge arrowEdge) {
  switch (arrowEdge) {
    case RectEdge::MinY: return screen.maxY() - anchor.maxY();  // above the anchor
    case RectEdge::MaxY: return anchor.minY() - screen.minY();  // below it
    case RectEdge::MinX: return screen.maxX() - anchor.maxX();  // right of it
    case RectEdge::MaxX: return anchor.minX() - screen.minX();  // left of it
  }
  return 0;
}

bool alongX(RectEdge arrowEdge) { return arrowEdge == RectEdge::MinY || arrowEdge == RectEdge::MaxY; }

// The popover keeps this far from the screen's edges, so that its border shows there too.
constexpr double kScreenMargin = 4;

// One axis of the popover on the screen: where it starts and how long it is.
struct Span {
  double start, length;
};

// `length` at `start`, moved between `low` and `high` and a margin from each; one longer than
// that is shortened to it (to whole points, so that content resized to it and back comes back
// exactly).
Span fitInto(double start, double length, double low, double high) {
  const double room = high - low;
  const double m = room > 4 * kScreenMargin ? kScreenMargin : 0;
  if (length > room - 2 * m) return Span{low + m, std::max(1.0, std::floor(room - 2 * m))};
  return Span{std::clamp(start, low + m, high - m - length), length};
}

}  // namespace

// A clear window under the popover that covers its parent: it sees every press outside the
// popover, closes a transient popover, and hands each event on to the parent as if it were not
// there.
class PopoverCatcher : public Window {
 public:
  explicit PopoverCatcher(Popover* owner) : Window(Rect{}), owner_(owner) {}
  Popover* owner_;

  void sendEvent(const Event& event) override {
    auto keep = sharedObject();  // the popover may go away while the event is handed on
    Window* parent = parentWindow();
    if (!parent) return;
    Event outer = event;
    outer.locationInWindow = Point{event.locationInWindow.x + frame().minX(), event.locationInWindow.y + frame().minY()};
    const bool press = event.type == EventType::LeftMouseDown || event.type == EventType::RightMouseDown;
    if (press && owner_ && owner_->behavior() == PopoverBehavior::Transient && !owner_->pressHitsAnchor(*parent, outer.locationInWindow)) {
      owner_->close();  // takes this window out of the parent
      parent->sendEvent(outer);
      return;
    }
    setVisible(false);
    parent->sendEvent(outer);
    setVisible(true);
  }
};

// The popover's own window: Escape closes a transient popover before its views see the key.
class PopoverWindow : public Window {
 public:
  explicit PopoverWindow(Popover* owner) : Window(Rect{}), owner_(owner) {}
  Popover* owner_;

  void sendEvent(const Event& event) override {
    constexpr uint32_t kHeld = kModifierCommand | kModifierControl | kModifierOption;
    if (event.type == EventType::KeyDown && event.characters == std::u16string(1, keys::kEscape) &&
        !(event.modifierFlags & kHeld) && owner_ && owner_->behavior() == PopoverBehavior::Transient) {
      auto keep = sharedObject();
      owner_->close();
      return;
    }
    Window::sendEvent(event);
  }
};

Popover::Popover() {
  window_ = std::make_shared<PopoverWindow>(this);
  frameView_ = std::make_shared<View>();
  window_->setContentView(frameView_);
  bubble_ = std::make_shared<View>();
  bubble_->setWantsLayer(true);
  bubble_->layer()->cornerRadius = kCornerRadius;
  bubble_->layer()->masksToBounds = true;
  bubble_->layer()->backgroundColor = chromeColor();
  bubble_->layer()->borderWidth = 1;
  bubble_->layer()->borderColor = rimColor();
  bubble_->layer()->shadowOpacity = 0.45;
  bubble_->layer()->shadowRadius = 6;
  bubble_->layer()->shadowOffset = Size{0, -2};
  frameView_->addSubview(bubble_);
  frameView_->addSubview(std::make_shared<PopoverArrowView>());
  catcher_ = std::make_shared<PopoverCatcher>(this);
}

Popover::~Popover() {
  close();
  static_cast<PopoverCatcher*>(catcher_.get())->owner_ = nullptr;
  static_cast<PopoverWindow*>(window_.get())->owner_ = nullptr;
}

void Popover::setContentView(std::shared_ptr<View> view) {
  if (view == contentView_) return;
  if (contentView_ && contentView_->superview() == bubble_.get()) contentView_->removeFromSuperview();
  contentView_ = std::move(view);
  shortened_.reset();
  if (contentView_) bubble_->addSubview(contentView_);
  placeContent();
}

Size Popover::contentSize() const {
  if (contentSize_) return *contentSize_;
  if (!contentView_) return Size{};
  // A content view this popover shortened still stands for its full size.
  const Size now = contentView_->frame().size;
  return shortened_ && now == shortened_->given ? shortened_->full : now;
}

void Popover::setContentSize(Size size) {
  contentSize_ = size;
  placeContent();
}

View* Popover::positioningView() const { return isShown() ? anchor_.lock().get() : nullptr; }

bool Popover::isShown() const { return shown_ && window_->parentWindow() != nullptr; }

void Popover::placeContent() {
  const Size full = contentSize();
  double w = full.width, h = full.height;
  const double a = kArrowHeight;
  const Rect r = anchorRect_;
  arrowEdge_ = preferredArrowEdge_;
  showsArrow_ = true;
  if (screen_) {
    const double needed = (alongX(arrowEdge_) ? h : w) + a + kScreenMargin;  // clear of the far edge
    const double room = roomBeside(r, *screen_, arrowEdge_), other = roomBeside(r, *screen_, opposite(arrowEdge_));
    if (room < needed && other > room) arrowEdge_ = opposite(arrowEdge_);
    // With room on neither side it stands on the roomier one, slid onto the screen over its
    // anchor, and has no arrow to point with.
    showsArrow_ = std::max(room, other) >= needed;
  }
  const double arrow = showsArrow_ ? a : 0;
  Rect frame, bubble;
  switch (arrowEdge_) {
    case RectEdge::MinY:  // above the anchor, pointing down
      frame = Rect{r.midX() - w / 2, r.maxY(), w, h + arrow};
      break;
    case RectEdge::MaxY:  // below the anchor, pointing up
      frame = Rect{r.midX() - w / 2, r.minY() - h - arrow, w, h + arrow};
      break;
    case RectEdge::MaxX:  // left of the anchor, pointing right
      frame = Rect{r.minX() - w - arrow, r.midY() - h / 2, w + arrow, h};
      break;
    case RectEdge::MinX:  // right of the anchor, pointing left
      frame = Rect{r.maxX(), r.midY() - h / 2, w + arrow, h};
      break;
  }
  if (screen_) {
    // Along its edge it stays on the screen; one longer than the screen is shortened to it, and
    // its content with it.
    const bool aboveOrBelow = alongX(arrowEdge_);
    const Span x = fitInto(frame.minX(), w, screen_->minX(), screen_->maxX());
    const Span y = fitInto(frame.minY(), h, screen_->minY(), screen_->maxY());
    if (aboveOrBelow || !showsArrow_) {
      frame.origin.x = x.start;
      w = x.length;
    }
    if (!aboveOrBelow || !showsArrow_) {
      frame.origin.y = y.start;
      h = y.length;
    }
    frame.size = aboveOrBelow ? Size{w, h + arrow} : Size{w + arrow, h};
  }
  // The bubble leaves the arrow's depth free on the side that faces the anchor.
  bubble = Rect{arrowEdge_ == RectEdge::MinX ? arrow : 0, arrowEdge_ == RectEdge::MinY ? arrow : 0, w, h};
  // The arrow stays at the anchor, short of the bubble's rounded corners.
  const double inset = kCornerRadius + kArrowWidth / 2;
  double tip;
  if (alongX(arrowEdge_))
    tip = w < 2 * inset ? w / 2 : std::clamp(r.midX() - frame.minX(), inset, w - inset);
  else
    tip = h < 2 * inset ? h / 2 : std::clamp(r.midY() - frame.minY(), inset, h - inset);
  window_->setFrame(frame);
  bubble_->setFrame(bubble);
  for (const auto& v : frameView_->subviews())
    if (auto* arrowView = dynamic_cast<PopoverArrowView*>(v.get())) {
      arrowView->edge = arrowEdge_;
      arrowView->tipAt = tip;
      arrowView->content = contentView_;
      arrowView->setFrame(Rect{0, 0, frame.width(), frame.height()});
      arrowView->setHidden(!showsArrow_);
    }
  if (contentView_) {
    shortened_.reset();
    if (Size{w, h} != full) shortened_ = Shortened{full, Size{w, h}};
    contentView_->setFrame(Rect{0, 0, w, h});
    // Laid out for its frame now, so that events before the next drawing find it in place.
    contentView_->layoutSubtreeIfNeeded();
  }
}

void Popover::showRelativeToRect(const Rect& rect, View* positioningView, RectEdge preferredEdge) {
  if (!positioningView) return;
  Window* parent = positioningView->window();
  if (!parent || parent == window_.get()) return;  // a popover cannot stand on itself
  if (isShown() && window_->parentWindow() != parent) close();
  RectEdge edge = preferredEdge;
  if (positioningView->isFlipped()) {
    if (edge == RectEdge::MinY)
      edge = RectEdge::MaxY;
    else if (edge == RectEdge::MaxY)
      edge = RectEdge::MinY;
  }
  // The popover lies beyond that edge of the rectangle, so its arrow is on its opposite side.
  preferredArrowEdge_ = opposite(edge);
  anchorRect_ = positioningView->convertRectToView(rect, nullptr);
  anchor_ = std::dynamic_pointer_cast<View>(positioningView->sharedObject());
  screen_ = parent->visibleScreenRect();
  placeContent();
  // The catcher sees presses on the parent and on the screen around it.
  const Rect parentBounds{Point{}, parent->frame().size};
  catcher_->setFrame(screen_ ? parentBounds.unionWith(*screen_) : parentBounds);
  if (!isShown()) {
    catcher_->setVisible(true);
    parent->addChildWindow(catcher_);
    parent->addChildWindow(window_);
    shown_ = true;
  }
  window_->makeKeyWindow();
}

void Popover::close() {
  if (!shown_) return;
  shown_ = false;
  anchor_.reset();
  const bool wasKey = Application::shared().keyWindow() == window_.get();
  Window* parent = window_->parentWindow();
  if (Window* p = catcher_->parentWindow()) p->removeChildWindow(catcher_.get());
  if (parent) parent->removeChildWindow(window_.get());
  if (wasKey) {
    if (parent)
      parent->makeKeyWindow();
    else
      Application::shared().setKeyWindow(nullptr);
  }
}

bool Popover::pressHitsAnchor(Window& parent, Point locationInParent) const {
  auto anchor = anchor_.lock();
  if (!anchor || !parent.contentView()) return false;
  View* hit = parent.contentView()->hitTest(locationInParent);
  return hit && hit->isDescendantOf(anchor.get());
}

}  // namespace qm::ui
