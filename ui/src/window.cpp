/*
 * Runs a window: a content view sized to fill it, child windows that point back at their parent, a
 * weakly held first responder and a lazily made field editor. Display bookkeeping uses two
 * counters that climb the parent chain. displayChanges_ counts structural changes and marks_
 * counts views flagged for display. displayGeneration redraws marked views into a digest so that a
 * redraw that changes nothing does not raise the generation. Events enter through sendEvent: mouse
 * events go to a child window under the pointer or to the view hit, and drags and releases follow
 * whichever view or child got the press. Key events go to a key child, then to key equivalents,
 * then to the first responder.
 */
#include "qm/ui/window.h"

#include "qm/ui/application.h"
#include "qm/ui/graphics.h"
#include "qm/ui/image.h"
#include "qm/ui/text_view.h"

#include "layer_digest.h"

#include <algorithm>
#include <functional>

namespace qm::ui {

Window::Window(const Rect& frame) : frame_(frame) {}

Window::~Window() {
  // Detaches the content view, orphans the child windows and clears the application's key window
  // if it is this one.
  if (contentView_) contentView_->setHostWindow(nullptr);
  for (auto& child : children_) child->parent_ = nullptr;
  if (Application::shared().keyWindow() == this) Application::shared().setKeyWindow(nullptr);
}

void Window::setFrame(const Rect& frame) {
  if (!(frame_ == frame)) noteDisplayChange();
  frame_ = frame;
  // The content view always sits at (0,0) with the window's size.
  if (contentView_) contentView_->setFrame(Rect{0, 0, frame.width(), frame.height()});
}

void Window::setContentView(std::shared_ptr<View> view) {
  // The old content view is detached before the new one is attached and told of this window.
  if (contentView_) contentView_->setHostWindow(nullptr);
  contentView_ = std::move(view);
  if (contentView_) {
    contentView_->setFrame(Rect{0, 0, frame_.width(), frame_.height()});
    contentView_->setHostWindow(this);
  }
  noteDisplayChange();
}

// ---- first responder ----

Responder* Window::firstResponder() const {
  // With no first responder, or an expired one, the window itself answers.
  if (auto r = firstResponder_.lock()) return r.get();
  return const_cast<Window*>(this);
}

void Window::clearFirstResponder() {
  firstResponder_.reset();
  // responderChanges_ lets makeFirstResponder see first-responder changes made while it runs.
  ++responderChanges_;
  noteDisplayChange();  // views draw a caret or a selection while they are first responder
}

// If the current responder refuses to resign, the result is false and nothing changes. Otherwise
// the current one is cleared, and a null responder or the window itself ends there with true. If
// the target declines, the result is false and no first responder is left. A nested
// makeFirstResponder inside becomeFirstResponder has its result kept. Otherwise the responder is
// stored weakly, so it must be reachable through sharedObject().
bool Window::makeFirstResponder(Responder* responder) {
  Responder* current = firstResponder();
  if (responder == current) return true;
  if (current != this && !current->resignFirstResponder()) return false;
  clearFirstResponder();
  if (!responder || responder == this) return true;
  const std::uint64_t before = responderChanges_;
  if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) return false;
  if (responderChanges_ != before) return true;  // handed on while becoming first responder
  auto shared = std::dynamic_pointer_cast<Responder>(responder->sharedObject());
  if (!shared) return false;  // only responders held by a shared pointer can be first responder
  firstResponder_ = shared;
  ++responderChanges_;
  noteDisplayChange();
  return true;
}

void Window::endEditingFor(Object* object) {
  Responder* current = firstResponder();
  if (current == this) return;
  // A null object, or the first responder itself, ends editing unconditionally. Otherwise editing
  // ends only when the first responder is a view inside the object's view subtree.
  if (object && object != current) {
    auto* view = dynamic_cast<View*>(current);
    auto* owner = dynamic_cast<View*>(object);
    if (!view || !owner || !view->isDescendantOf(owner)) return;
  }
  current->endEditing();
  // The field editor has nothing left to edit: it stops being first responder.
  if (current == fieldEditor_.get() && firstResponder() == current) clearFirstResponder();
}

TextView* Window::fieldEditor(bool create) {
  // One editor per window, made on first request; with create false and none made, this returns
  // null.
  if (!fieldEditor_ && create) {
    fieldEditor_ = std::make_shared<TextView>();
    fieldEditor_->setFieldEditor(true);
    fieldEditor_->setRichText(false);
    fieldEditor_->setDrawsBackground(false);
    fieldEditor_->setLineFragmentPadding(0);
    fieldEditor_->setVerticallyResizable(false);
    fieldEditor_->setHorizontallyResizable(true);
    // One line, however long: the field scrolls the editor sideways instead.
    fieldEditor_->setWidthTracksTextView(false);
    fieldEditor_->setContainerWidth(100000);
  }
  return fieldEditor_.get();
}

// ---- cursor ----

void Window::invalidateCursorRectsForView(View* view) {
  // Rebuilds the view's cursor rects and at once recomputes the cursor from the last mouse
  // location.
  if (!view) return;
  view->discardCursorRects();
  view->resetCursorRects();
  updateCursor();
}

std::shared_ptr<Cursor> Window::currentCursor() const { return Application::shared().currentCursor(); }

namespace {

// Visits views in preorder, and a hidden view prunes its whole subtree.
void forEachVisibleView(View& view, const std::function<void(View&)>& visit) {
  if (view.isHidden()) return;
  visit(view);
  for (auto& child : std::vector<std::shared_ptr<View>>(view.subviews())) forEachVisibleView(*child, visit);
}

}  // namespace

void Window::updateCursor() {
  if (!contentView_) return;
  std::shared_ptr<Cursor> cursor;
  // The last match in preorder wins, so deeper and later views override earlier ones. Each cursor
  // rect is clipped to its view's visible rect, and with no match the cursor is left as it was.
  forEachVisibleView(*contentView_, [&](View& v) {
    if (v.cursorRects().empty()) return;
    const Point p = v.convertPointFromView(mouseLocation_, nullptr);
    const Rect visible = v.visibleRect();
    for (const auto& cr : v.cursorRects())
      if (cr.rect.intersection(visible).contains(p)) cursor = cr.cursor;  // deeper views win
  });
  if (cursor) cursor->set();
}

// ---- screen ----

std::optional<Rect> Window::visibleScreenRect() const {
  // A rect set on this window wins; a root without one gives nullopt. Otherwise the parent's rect
  // is shifted into this window's coordinates. For example, a parent rect of {0,0,800,600} and a
  // child origin of (100,50) give {-100,-50,800,600}.
  if (screenRect_ || !parent_) return screenRect_;
  const std::optional<Rect> outer = parent_->visibleScreenRect();
  if (!outer) return std::nullopt;
  return outer->offsetBy(-frame_.minX(), -frame_.minY());
}

void Window::setVisibleScreenRect(std::optional<Rect> rect) {
  if (screenRect_ == rect) return;
  screenRect_ = rect;
  noteDisplayChange();
}

// ---- child windows ----

void Window::addChildWindow(const std::shared_ptr<Window>& child) {
  if (!child || child.get() == this) return;
  // Removing first prevents duplicates, so adding a child again moves it to the end, where childAt
  // looks first.
  removeChildWindow(child.get());
  child->parent_ = this;
  children_.push_back(child);
  noteDisplayChange();
}

void Window::removeChildWindow(const Window* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& w) { return w.get() == child; });
  if (it == children_.end()) return;
  (*it)->parent_ = nullptr;
  (*it)->key_ = false;
  children_.erase(it);
  noteDisplayChange();
}

void Window::setVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  noteDisplayChange();
}

// Clears key on the whole family from the top window down, then marks this window key and redraws
// from the top.
void Window::makeKeyWindow() {
  // One key window in a family: the top-level window or one of its children.
  Window* top = this;
  while (top->parent_) top = top->parent_;
  std::function<void(Window&)> clear = [&](Window& w) {
    w.key_ = false;
    for (auto& c : w.children_) clear(*c);
  };
  clear(*top);
  key_ = true;
  Application::shared().setKeyWindow(this);
  top->noteDisplayChange();
}

// ---- display ----

namespace {

// Takes in what a view draws, as a digest of every operation and the texts drawn. Images are
// taken in by what they are: a drawn image by what it draws (a new image object that draws the
// same is the same), a file by its path, a bitmap by its pixels.
class DigestContext : public GraphicsContext {
 public:
  std::uint64_t digest() const { return digest_.value(); }
  std::vector<AttributedString>& texts() { return texts_; }

  void clip(const Path& path) override { op(0).add(path); }
  void fillPath(const Path& path, const Color& color, CompositeOp o) override {
    op(1).add(path).add(color).add(static_cast<int>(o));
  }
  void strokePath(const Path& path, const Color& color) override { op(2).add(path).add(color); }
  void drawLinearGradient(const Gradient& gradient, const Path& path, double angleDegrees) override {
    add(op(3), gradient).add(path).add(angleDegrees);
  }
  void drawLinearGradient(const Gradient& gradient, const Path& path, Point start, Point end) override {
    add(op(4), gradient).add(path).add(start).add(end);
  }
  void drawImage(const Image& image, const Rect& dest, CompositeOp o, double fraction) override {
    op(5).add(dest).add(static_cast<int>(o)).add(fraction);
    takeImage(image, dest);
  }
  void drawTemplateImage(const Image& image, const Rect& dest, const Color& tint, double fraction) override {
    op(6).add(dest).add(tint).add(fraction);
    takeImage(image, dest);
  }
  void drawText(const AttributedString& text, const Rect& rect) override {
    op(7).add(rect);
    // Texts are kept whole rather than folded into the digest, and sameTexts compares them
    // afterwards.
    texts_.push_back(text);
  }
  void drawShadow(const Path& shape, const Color& color, double blurRadius, Size offset, double strokeWidth) override {
    op(8).add(shape).add(color).add(blurRadius).add(offset).add(strokeWidth);
  }
  void beginTransparencyGroup(double alpha) override { op(9).add(alpha); }
  void endTransparencyGroup() override { op(10); }

 protected:
  // No extra work is done here, because each operation reads the transform through ctm() at the
  // time it is drawn.
  void onSave() override {}
  void onRestore() override {}
  void onConcat(const AffineTransform&) override {}

 private:
  // Each operation is prefixed by its kind number, the current transform and the flipped state, so
  // the same drawing at a different place or orientation gives a different digest.
  Digest& op(int kind) { return digest_.add(kind).add(ctm()).add(isFlipped()); }
  static Digest& add(Digest& d, const Gradient& g) {
    d.add(std::uint64_t{g.colors.size()});
    for (const Color& c : g.colors) d.add(c);
    d.add(std::uint64_t{g.locations.size()});
    for (double l : g.locations) d.add(l);
    return d;
  }
  void takeImage(const Image& image, const Rect& dest) {
    digest_.add(static_cast<int>(image.kind())).add(image.size()).add(image.isTemplate());
    switch (image.kind()) {
      case Image::Kind::Handler:
        // A handler image may draw further images, and depth_ stops that nesting at 8 levels. save
        // and restore keep the handler's state changes from leaking into later operations.
        if (image.handler() && depth_ < 8) {
          ++depth_;
          save();
          image.handler()(*this, dest);
          restore();
          --depth_;
        }
        break;
      case Image::Kind::PNGFile:
        digest_.add(std::string_view(image.filePath()));
        break;
      case Image::Kind::Bitmap:
        if (const Bitmap* b = image.bitmap())
          digest_.add(b->width).add(b->height).add(std::string_view(reinterpret_cast<const char*>(b->pixels.data()),
                                                                     b->pixels.size() * sizeof(b->pixels[0])));
        break;
    }
  }

  Digest digest_;
  std::vector<AttributedString> texts_;
  int depth_ = 0;
};

// Texts are equal when they have the same count, strings, and pairwise run lengths and attributes.
bool sameTexts(const std::vector<AttributedString>& a, const std::vector<AttributedString>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const AttributedString& x, const AttributedString& y) {
    return x.string() == y.string() &&
           std::equal(x.runs().begin(), x.runs().end(), y.runs().begin(), y.runs().end(),
                      [](const auto& r, const auto& q) { return r.length == q.length && r.attributes == q.attributes; });
  });
}

void addViewLayers(Digest& d, const View& view) {
  // View and layer addresses go in as well, so swapping in a different layer changes the digest
  // even with the same contents. Hidden views are included.
  if (const Layer* layer = view.layer()) d.add(&view).add(layer).add(layer->digest());
  for (const auto& child : view.subviews()) addViewLayers(d, *child);
}

}  // namespace

std::uint64_t Window::layerDigest() const {
  Digest d;
  if (contentView_) addViewLayers(d, *contentView_);
  // Each child window's own digest is folded in with its address, recursively.
  for (const auto& child : children_) d.add(child.get()).add(child->layerDigest());
  return d.value();
}

// Redraws every marked, visible view into a DigestContext. If the digest and texts match what was
// last drawn, the mark is dropped. Otherwise the new content is stored and reported as a change;
// the first drawing, with nothing stored, always counts as one. Hidden subtrees are skipped whole.
bool Window::markedViewsChanged() {
  bool changed = false;
  std::function<void(View&)> compare = [&](View& v) {
    if (v.isHidden()) return;  // showing it again is a change of its own
    if (v.needsDisplay_) {
      DigestContext c;
      c.setFlipped(v.isFlipped());
      v.drawRect(v.bounds(), c);
      if (v.drawn_ && v.drawn_->digest == c.digest() && sameTexts(v.drawn_->texts, c.texts())) {
        v.needsDisplay_ = false;  // the screen shows it as it is
      } else {
        v.drawn_ = View::DrawnContent{c.digest(), std::move(c.texts())};
        changed = true;
      }
    }
    for (const auto& child : std::vector<std::shared_ptr<View>>(v.subviews())) compare(*child);
  };
  if (contentView_) compare(*contentView_);
  for (auto& child : children_)
    if (child->markedViewsChanged()) changed = true;
  return changed;
}

// Raises the generation at most twice per call. The costly redraw comparison runs only when marks_
// has moved since the last comparison.
std::uint64_t Window::displayGeneration() {
  const std::uint64_t digest = layerDigest();
  if (digest != layerDigest_) {
    layerDigest_ = digest;
    ++displayChanges_;
  }
  if (marks_ != marksCompared_) {
    marksCompared_ = marks_;
    if (markedViewsChanged()) ++displayChanges_;
  }
  return displayChanges_;
}

void Window::noteDisplayChange() {
  // The walk climbs to the parents, so a top window's generation reflects every child.
  for (Window* w = this; w; w = w->parent_) ++w->displayChanges_;
}

void Window::noteNeedsDisplay() {
  for (Window* w = this; w; w = w->parent_) ++w->marks_;
}

void Window::didDisplay() {
  // Clears the flag on every view, hidden ones included, and then recurses into the child windows.
  std::function<void(View&)> clear = [&](View& v) {
    v.needsDisplay_ = false;
    for (const auto& child : v.subviews()) clear(*child);
  };
  if (contentView_) clear(*contentView_);
  for (auto& child : children_) child->didDisplay();
}

Window* Window::childAt(Point location) {
  // The last-added visible child is tried first, with the location in this window's coordinates.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if ((*it)->visible_ && (*it)->frame_.contains(location)) return it->get();
  return nullptr;
}

// ---- events ----

void Window::sendEvent(const Event& event) {
  Application::EventScope scope(event);
  if (event.isMouse())
    dispatchMouse(event);
  else if (event.isKey())
    dispatchKey(event);
  else if (event.type == EventType::FlagsChanged)
    firstResponder()->flagsChanged(event);
}

void Window::sendToChild(Window& child, const Event& event) {
  Event inner = event;
  // Shifts the location into the child's coordinates. For example, (150,80) with a child at origin
  // (100,50) becomes (50,30).
  inner.locationInWindow = Point{event.locationInWindow.x - child.frame_.minX(), event.locationInWindow.y - child.frame_.minY()};
  child.sendEvent(inner);
}

void Window::dispatchMouse(const Event& event) {
  mouseLocation_ = event.locationInWindow;
  const bool press = event.type == EventType::LeftMouseDown || event.type == EventType::RightMouseDown;
  // A press over a child window (a popover) goes to it, and so do the drags and the release.
  if (press || event.type == EventType::MouseMoved || event.type == EventType::ScrollWheel) {
    // A press over a child window drops any view tracking here and remembers the child.
    if (Window* child = childAt(event.locationInWindow)) {
      if (press) {
        mouseDownView_.reset();
        childTracking_ = child;
      }
      sendToChild(*child, event);
      return;
    }
  }
  // Left drags and left releases follow the child that got the press, even once the pointer leaves
  // it. The release ends the tracking, and the event is dropped if the child has since been
  // removed.
  if ((event.type == EventType::LeftMouseDragged || event.type == EventType::LeftMouseUp) && childTracking_) {
    Window* child = childTracking_;
    if (event.type == EventType::LeftMouseUp) childTracking_ = nullptr;
    if (std::find_if(children_.begin(), children_.end(), [&](const auto& w) { return w.get() == child; }) != children_.end())
      sendToChild(*child, event);
    return;
  }
  if (!contentView_) return;
  switch (event.type) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown: {
      // A press in the content view ends any child tracking.
      childTracking_ = nullptr;
      View* hit = contentView_->hitTest(event.locationInWindow);
      if (!hit) return;
      // The hit view is held alive while its own handler runs, and it is kept weakly for the drags
      // and release that follow.
      auto keep = hit->sharedView();
      mouseDownView_ = keep;
      if (event.type == EventType::LeftMouseDown)
        hit->mouseDown(event);
      else
        hit->rightMouseDown(event);
      return;
    }
    case EventType::LeftMouseDragged:
    case EventType::LeftMouseUp:
    case EventType::RightMouseUp: {
      auto target = mouseDownView_.lock();
      // The target is forgotten on release before its handler runs, and a view that no longer
      // exists simply gets nothing.
      if (event.type != EventType::LeftMouseDragged) mouseDownView_.reset();
      if (!target) return;
      if (event.type == EventType::LeftMouseDragged)
        target->mouseDragged(event);
      else
        target->mouseUp(event);
      // Tracking is refreshed after drags but not after the release.
      if (event.type == EventType::LeftMouseDragged) updateTracking(event);
      return;
    }
    case EventType::MouseMoved:
      updateTracking(event);
      return;
    case EventType::ScrollWheel:
      if (View* hit = contentView_->hitTest(event.locationInWindow)) hit->scrollWheel(event);
      return;
    default:
      return;
  }
}

// Reached only from dispatchMouse after the content view check, since contentView_ is
// dereferenced. Gathers every tracking area with a live owner on the visible views and marks
// whether the pointer is inside it. kTrackInVisibleRect uses the whole visible rect; other areas
// use their own rect clipped to it. The results are compared with inside_ from the previous call.
void Window::updateTracking(const Event& event) {
  updateCursor();
  struct Hit {
    std::shared_ptr<TrackingArea> area;
    std::shared_ptr<Responder> owner;
    bool inside;
  };
  std::vector<Hit> hits;
  forEachVisibleView(*contentView_, [&](View& v) {
    for (const auto& area : v.trackingAreas()) {
      auto owner = area->owner();
      if (!owner) continue;
      const Point p = v.convertPointFromView(event.locationInWindow, nullptr);
      const Rect r = (area->options() & kTrackInVisibleRect) ? v.visibleRect() : area->rect().intersection(v.visibleRect());
      hits.push_back(Hit{area, owner, r.contains(p)});
    }
  });
  auto wasInside = [&](const TrackingArea* a) {
    return std::any_of(inside_.begin(), inside_.end(), [&](const auto& w) { return w.lock().get() == a; });
  };
  std::vector<std::weak_ptr<TrackingArea>> now;
  for (auto& h : hits) {
    Event e = event;
    e.trackingArea = h.area;
    const bool before = wasInside(h.area.get());
    const unsigned o = h.area->options();
    if (h.inside) now.push_back(h.area);
    // Entering sends entered and then cursor update, and leaving sends exited, each only if its
    // option is set.
    if (h.inside && !before) {
      if (o & kTrackMouseEnteredAndExited) {
        e.type = EventType::MouseEntered;
        h.owner->mouseEntered(e);
      }
      if (o & kTrackCursorUpdate) {
        e.type = EventType::CursorUpdate;
        h.owner->cursorUpdate(e);
      }
    } else if (!h.inside && before) {
      if (o & kTrackMouseEnteredAndExited) {
        e.type = EventType::MouseExited;
        h.owner->mouseExited(e);
      }
    }
    // Moved events reach an owner only for true mouse moves, not drags, and only while the pointer
    // is inside.
    if (h.inside && (o & kTrackMouseMoved) && event.type == EventType::MouseMoved) {
      e.type = EventType::MouseMoved;
      h.owner->mouseMoved(e);
    }
  }
  // inside_ is replaced whole, so an area whose view is now hidden leaves the set without an
  // exited event.
  inside_ = std::move(now);
}

void Window::dispatchKey(const Event& event) {
  // The first visible key child takes the event and dispatches it on through its own children.
  for (auto& child : children_)
    if (child->visible_ && child->key_) {
      child->sendEvent(event);
      return;
    }
  if (event.type == EventType::KeyDown) {
    // Key equivalents are offered only on KeyDown, to the content view tree before the first
    // responder.
    if (contentView_ && contentView_->performKeyEquivalent(event)) return;
    firstResponder()->keyDown(event);
  } else {
    firstResponder()->keyUp(event);
  }
}

void Window::click(Point location, uint32_t modifiers) {
  // A press and release at the same location, sent one after the other.
  sendEvent(Event::mouse(EventType::LeftMouseDown, location, modifiers));
  sendEvent(Event::mouse(EventType::LeftMouseUp, location, modifiers));
}

void Window::typeKey(const std::u16string& characters, uint32_t modifiers, uint16_t keyCode,
                     const std::u16string& charactersIgnoringModifiers) {
  sendEvent(Event::keyDown(characters, modifiers, keyCode, charactersIgnoringModifiers));
}

std::string Window::toolTipAtMouse() const {
  if (!contentView_) return {};
  // Starts from the view under the last mouse location and climbs toward the root, returning the
  // first non-empty tooltip.
  for (View* v = contentView_->hitTest(mouseLocation_); v; v = v->superview())
    if (!v->toolTip().empty()) return v->toolTip();
  return {};
}

}  // namespace qm::ui
