/*
 * Implements a tree of views in which each view owns its subviews through shared pointers and
 * keeps a plain pointer back to its superview. Frame changes resize subviews by their autoresizing
 * masks and flag layout and display. Those flags reach the hosting window, which is found by
 * walking up to the root. Points and rects convert between views by passing through root
 * coordinates one superview link at a time, with flipped views taken into account. Hit testing and
 * key equivalents try the last subview first, and the Animator setters record the old and new
 * values with the current animation context before applying them.
 */
#include "qm/ui/view.h"

#include "qm/ui/animation.h"
#include "qm/ui/window.h"

#include <algorithm>

namespace qm::ui {

View::~View() {
  // Subviews that others still hold must not point at a dead superview.
  for (auto& child : subviews_) child->superview_ = nullptr;
}

// ---- geometry ----

void View::setFrame(const Rect& frame) {
  // The old size feeds autoresizing; moved compares the whole rect, so a change of origin alone
  // counts as moved.
  const Size old = frame_.size;
  const bool moved = !(frame_ == frame);
  frame_ = frame;
  // The layer lies in the view's own coordinates, so only its size follows the frame.
  if (layer_) layer_->frame = Rect{Point{}, frame.size};
  // Only a size change autoresizes subviews, marks layout and refreshes tracking areas.
  if (!(old == frame.size)) {
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(old);
    needsLayout_ = true;
    updateTrackingAreas();
  }
  // An identical frame only sets the flag and does not notify the window.
  if (moved)
    changedDisplay();
  else
    needsDisplay_ = true;
}

void View::setFrameOrigin(Point origin) { setFrame(Rect{origin, frame_.size}); }
void View::setFrameSize(Size size) { setFrame(Rect{frame_.origin, size}); }

void View::setBoundsOrigin(Point origin) {
  if (boundsOrigin_ == origin) return;
  boundsOrigin_ = origin;
  changedDisplay();
}

// Spreads each axis's size change evenly over the flexible parts of each child. For example, if
// the width goes from 100 to 130 (dw = 30) and the mask is MinXMargin|WidthSizable, then nx = 2
// and part = 15, so the origin moves right 15 and the width grows 15. A set MaxXMargin takes a
// share that is applied to nothing, and widths and heights never drop below 0.
void View::resizeSubviewsWithOldSize(Size oldSize) {
  const double dw = frame_.size.width - oldSize.width;
  const double dh = frame_.size.height - oldSize.height;
  for (auto& child : subviews_) {
    const unsigned m = child->autoresizingMask_;
    if (m == kViewNotSizable) continue;
    Rect f = child->frame_;
    auto share = [](bool a, bool b, bool c) { return (a ? 1 : 0) + (b ? 1 : 0) + (c ? 1 : 0); };
    const int nx = share(m & kViewMinXMargin, m & kViewWidthSizable, m & kViewMaxXMargin);
    if (nx > 0) {
      const double part = dw / nx;
      if (m & kViewMinXMargin) f.origin.x += part;
      if (m & kViewWidthSizable) f.size.width = std::max(0.0, f.size.width + part);
    }
    const int ny = share(m & kViewMinYMargin, m & kViewHeightSizable, m & kViewMaxYMargin);
    if (ny > 0) {
      // isFlipped() here is this view's, the child's superview, since the child's frame lies in
      // its coordinates.
      const double part = dh / ny;
      // In a flipped superview the top margin is the one at low y.
      const bool lowMargin = isFlipped() ? (m & kViewMaxYMargin) : (m & kViewMinYMargin);
      if (lowMargin) f.origin.y += part;
      if (m & kViewHeightSizable) f.size.height = std::max(0.0, f.size.height + part);
    }
    // This may recurse, since the child's setFrame autoresizes its own subviews.
    child->setFrame(f);
  }
}

// ---- tree ----

bool View::addSubview(const std::shared_ptr<View>& view) { return addSubview(view, WindowOrderingMode::Above, nullptr); }

bool View::addSubview(const std::shared_ptr<View>& view, WindowOrderingMode mode, const View* relativeTo) {
  // Rejects null, the view itself, and any ancestor of this view (isDescendantOf counts a view as
  // its own descendant), since any of these would form a cycle.
  if (!view || view.get() == this || isDescendantOf(view.get())) return false;
  // Keep the view alive while it is moved: its old superview may hold the only reference.
  std::shared_ptr<View> keep = view;
  // Removing first means a view already in this list is placed against the list without it, which
  // lets bringToFront re-add a subview.
  keep->removeFromSuperview();
  auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](const auto& v) { return v.get() == relativeTo; });
  size_t index;
  // A missing relativeTo, null included, puts the view at the end for Above and at the front
  // otherwise.
  if (it == subviews_.end())
    index = mode == WindowOrderingMode::Above ? subviews_.size() : 0;
  else
    index = static_cast<size_t>(it - subviews_.begin()) + (mode == WindowOrderingMode::Above ? 1 : 0);
  // Stack order between the neighbours, so that manual sublayers keep their places around it.
  const bool last = index == subviews_.size();
  // Appending takes a fresh order, while inserting takes the midpoint of its neighbours. For
  // example, neighbours at 2 and 3 give 2.5, and insertion at the front, before 2, gives 1.5.
  if (last) {
    keep->stackOrder_ = nextStackOrder();
  } else {
    const double above = subviews_[index]->stackOrder_;
    const double below = index > 0 ? subviews_[index - 1]->stackOrder_ : above - 1.0;
    keep->stackOrder_ = (above + below) / 2.0;
  }
  // The superview is set before the notifications so that window() inside them resolves through
  // the new parent.
  keep->superview_ = this;
  subviews_.insert(subviews_.begin() + static_cast<long>(index), keep);
  changedDisplay();
  keep->viewDidMoveToSuperview();
  keep->notifyMovedToWindow();
  return true;
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  // The superview may hold the last reference to this view: finish with our own fields
  // before the reference goes.
  superview_ = nullptr;
  parent->changedDisplay();
  auto& siblings = parent->subviews_;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [this](const std::shared_ptr<View>& v) { return v.get() == this; });
  if (it == siblings.end()) return;
  std::shared_ptr<View> last = std::move(*it);
  siblings.erase(it);
  // The notifications are sent only if someone else still holds the view; otherwise it is about to
  // be destroyed.
  if (last.use_count() > 1) {
    last->viewDidMoveToSuperview();
    last->notifyMovedToWindow();
  }
  last.reset();  // may destroy this view; nothing below touches it
}

// Re-adding with the defaults appends the view at the end, which is the first place hitTest looks.
void View::bringToFront() {
  View* parent = superview_;
  if (!parent) return;
  auto keep = sharedView();
  parent->addSubview(keep);
}

bool View::isDescendantOf(const View* other) const {
  if (!other) return false;
  for (const View* v = this; v; v = v->superview_) {
    if (v == other) return true;
  }
  return false;
}

View* View::rootView() {
  View* v = this;
  while (v->superview_) v = v->superview_;
  return v;
}

// Only the root's hostWindow_ counts; one set on an inner view is never read here.
Window* View::window() const {
  const View* v = this;
  while (v->superview_) v = v->superview_;
  return v->hostWindow_;
}

void View::setHostWindow(Window* window) {
  // Both the old window and the new one hear of the change, and then the whole subtree is told it
  // moved.
  if (hostWindow_) hostWindow_->noteDisplayChange();
  hostWindow_ = window;
  needsDisplay_ = true;
  if (hostWindow_) hostWindow_->noteDisplayChange();
  notifyMovedToWindow();
}

void View::notifyMovedToWindow() {
  viewDidMoveToWindow();
  updateTrackingAreas();
  // A copy is iterated because the callbacks may add or remove subviews.
  for (auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->notifyMovedToWindow();
}

// One step between a view's bounds and its superview's bounds. A frame lies in the superview's
// coordinates, so where its top is depends on whether the superview is flipped; where a point
// lies inside the view depends on whether the view is.
Point View::toSuperview(Point p) const {
  // This needs a superview, because superview_ is dereferenced. For example, with frame y = 10,
  // height 50, bounds origin 0 and point y = 5 in an unflipped view: up = 5, so y = 15 in an
  // unflipped superview or 10 + 50 - 5 = 55 in a flipped one.
  const double h = frame_.size.height;
  const double up = isFlipped() ? h - (p.y - boundsOrigin_.y) : p.y - boundsOrigin_.y;  // from the frame's bottom
  const double y = superview_->isFlipped() ? frame_.origin.y + h - up : frame_.origin.y + up;
  return Point{frame_.origin.x + (p.x - boundsOrigin_.x), y};
}

Point View::fromSuperview(Point p) const {
  // A root has no superview: its frame counts as lying in unflipped coordinates.
  const double h = frame_.size.height;
  // This is the inverse of toSuperview, and it accepts a null superview.
  const double up = superview_ && superview_->isFlipped() ? frame_.origin.y + h - p.y : p.y - frame_.origin.y;
  return Point{p.x - frame_.origin.x + boundsOrigin_.x, (isFlipped() ? h - up : up) + boundsOrigin_.y};
}

Point View::offsetInRoot(Point p) const {
  // A frame places a view in its superview; the root's own frame places it in nothing, so its
  // bounds are the root (window) coordinates.
  for (const View* v = this; v->superview_; v = v->superview_) p = v->toSuperview(p);
  return p;
}

// Applies fromSuperview from the view just below the root downward, which is the reverse of
// offsetInRoot; the root itself is not applied.
Point View::offsetFromRoot(Point p) const {
  std::vector<const View*> chain;
  for (const View* v = this; v->superview_; v = v->superview_) chain.push_back(v);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->fromSuperview(p);
  return p;
}

// A null other means root (window) coordinates.
Point View::convertPointToView(Point p, const View* other) const {
  const Point root = offsetInRoot(p);
  return other ? other->offsetFromRoot(root) : root;
}

Point View::convertPointFromView(Point p, const View* other) const {
  const Point root = other ? other->offsetInRoot(p) : p;
  return offsetFromRoot(root);
}

namespace {
// Flips can swap which corner is lower, so the rect is rebuilt from the minimums. For example,
// (0,40) and (10,10) give {0,10,10,30}.
Rect spanning(Point a, Point b) {
  return Rect{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}
}  // namespace

Rect View::convertRectToView(const Rect& r, const View* other) const {
  return spanning(convertPointToView(r.origin, other), convertPointToView({r.maxX(), r.maxY()}, other));
}

Rect View::convertRectFromView(const Rect& r, const View* other) const {
  return spanning(convertPointFromView(r.origin, other), convertPointFromView({r.maxX(), r.maxY()}, other));
}

// ---- state ----

void View::setHidden(bool hidden) {
  if (hidden_ == hidden) return;
  hidden_ = hidden;
  changedDisplay();
  // The superview only gets its flag set and is not reported to the window a second time.
  if (superview_) superview_->needsDisplay_ = true;
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void View::setAlphaValue(double alpha) {
  // The value is clamped to [0,1], so 1.5 becomes 1.0. The early return needs the layer's opacity
  // to match as well, so a layer opacity changed elsewhere is set again.
  const double clamped = std::clamp(alpha, 0.0, 1.0);
  if (clamped == alpha_ && (!layer_ || layer_->opacity == clamped)) return;
  alpha_ = clamped;
  if (layer_) layer_->opacity = alpha_;
  changedDisplay();
}

void View::setClipsToBounds(bool on) {
  if (clipsToBounds_ == on) return;
  clipsToBounds_ = on;
  changedDisplay();
}

void View::setWantsLayer(bool on) {
  if (on == (layer_ != nullptr)) return;
  // A new layer starts with the view's current size and alpha.
  if (on) {
    auto layer = std::make_shared<Layer>();
    layer->frame = Rect{Point{}, frame_.size};
    layer->opacity = alpha_;
    layer_ = std::move(layer);
  } else {
    layer_.reset();
  }
  changedDisplay();
}

void View::setLayer(std::shared_ptr<Layer> layer) {
  // Unlike setWantsLayer, only the frame is synced; the given layer keeps its own opacity.
  layer_ = std::move(layer);
  if (layer_) layer_->frame = Rect{Point{}, frame_.size};
  changedDisplay();
}

// ---- display and layout ----

void View::setNeedsDisplay(bool on) {
  // A true flag goes to the window's noteNeedsDisplay, which raises the marks that
  // displayGeneration compares, rather than to noteDisplayChange.
  needsDisplay_ = on;
  if (!on) return;
  if (Window* w = window()) w->noteNeedsDisplay();
}

void View::setNeedsLayout(bool on) {
  needsLayout_ = on;
  if (on) noteDisplayChange();
}

void View::changedDisplay() {
  needsDisplay_ = true;
  noteDisplayChange();
}

void View::noteDisplayChange() const {
  if (Window* w = window()) w->noteDisplayChange();
}

void View::layoutSubtreeIfNeeded() {
  // The flag is cleared before layout(), so a layout that asks for layout again stays marked for
  // the next pass. Parents lay out before their children.
  if (needsLayout_) {
    needsLayout_ = false;
    layout();
  }
  for (auto& child : std::vector<std::shared_ptr<View>>(subviews_)) child->layoutSubtreeIfNeeded();
}

void View::drawRect(const Rect&, GraphicsContext&) {}

// Intersects the view's bounds with each ancestor's bounds in root coordinates and returns the
// result in the view's own coordinates. The result is empty if the view or any ancestor is hidden,
// or if nothing is left.
Rect View::visibleRect() const {
  if (isHiddenOrHasHiddenAncestor()) return Rect{};
  Rect inRoot = convertRectToView(bounds(), nullptr);
  for (const View* a = superview_; a; a = a->superview_) {
    inRoot = inRoot.intersection(a->convertRectToView(a->bounds(), nullptr));
    if (inRoot.isEmpty()) return Rect{};
  }
  return convertRectFromView(inRoot, nullptr);
}

// ---- events ----

View* View::hitTest(Point pointInSuperview) {
  // The point is in the superview's coordinates, which is what the frame check needs. Hidden
  // ancestors never reach here, because recursion only goes through unhidden views.
  if (hidden_) return nullptr;
  if (!frame_.contains(pointInSuperview)) return nullptr;
  const Point local = fromSuperview(pointInSuperview);
  // Copy: a hit test may not change the tree, but keep iteration safe all the same.
  auto children = subviews_;
  // The last subview is drawn on top, so it is tried first; with no child hit, the view itself is
  // the hit.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (View* hit = (*it)->hitTest(local)) return hit;
  }
  return this;
}

Responder* View::nextResponder() const {
  // An explicitly set next responder wins, then the superview, then the host window.
  if (Responder* set = Responder::nextResponder()) return set;
  if (superview_) return superview_;
  return hostWindow_;
}

bool View::performKeyEquivalent(const Event& e) {
  auto children = subviews_;
  // Hidden subviews and their whole subtrees are skipped, and the first view that handles the
  // event stops the search.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if ((*it)->hidden_) continue;
    if ((*it)->performKeyEquivalent(e)) return true;
  }
  return false;
}

void View::addTrackingArea(std::shared_ptr<TrackingArea> area) {
  if (area) trackingAreas_.push_back(std::move(area));
}

void View::removeTrackingArea(const TrackingArea* area) {
  // Removes every entry that holds this pointer.
  trackingAreas_.erase(std::remove_if(trackingAreas_.begin(), trackingAreas_.end(),
                                      [&](const auto& a) { return a.get() == area; }),
                       trackingAreas_.end());
}

void View::addCursorRect(const Rect& rect, std::shared_ptr<Cursor> cursor) {
  // Null cursors and empty rects are dropped.
  if (cursor && !rect.isEmpty()) cursorRects_.push_back(CursorRect{rect, std::move(cursor)});
}

// ---- animation ----

void View::Animator::setFrame(const Rect& frame) {
  // Recorded before it is applied, so the old value is the current frame.
  if (AnimationContext* context = AnimationContext::current())
    context->record(view_.animations(), "frame", view_.frame(), frame);
  view_.setFrame(frame);
}

void View::Animator::setFrameOrigin(Point origin) { setFrame(Rect{origin, view_.frame().size}); }

void View::Animator::setAlphaValue(double alpha) {
  if (AnimationContext* context = AnimationContext::current())
    context->record(view_.animations(), view_.layer() ? "opacity" : "alphaValue", view_.alphaValue(), alpha);
  view_.setAlphaValue(alpha);
}

}  // namespace qm::ui
