#pragma once
// A popover: a content view shown in a small bubble next to a rectangle of another view, with an
// arrow that points at that rectangle. It is shown as a child window of the anchor view's window
// (placed in that window's coordinates, so the renderer draws it above its anchor) and becomes the
// key window while shown, so that typing reaches its views; closing gives the key back.
//
// On a screen (Window::visibleScreenRect) it stands whole: on the edge it was asked for when there
// is room for it there, else on the opposite edge when that has more room, and slides along the
// edge to stay on the screen, its arrow still at the rectangle; it may reach beyond its parent
// window. Where neither side has room for it, it stands on the roomier one slid onto the screen,
// over the rectangle and without an arrow. Where the screen is shorter (or narrower) than the
// popover, the popover is shortened to it, a few points from its edges, and the content view gets
// the shorter frame (its autoresizing masks decide what gives way; a scroll view there lets the
// rest be scrolled to). On no screen it stands on the edge asked for, at its full size.
//
// A transient popover closes when a press lands outside it, also on the screen outside its parent
// window, and on Escape (the key then goes no further). The press then goes on to the view under
// it as if no popover had been there, except a press on the positioning view itself (or a view
// inside it): that one is left to the positioning view, which usually toggles the popover, so a
// click on the anchor of a shown popover closes it once instead of closing and reopening it.
// Main thread only, like every view.

#include "qm/ui/geometry.h"
#include "qm/ui/object.h"
#include "qm/ui/view.h"
#include "qm/ui/window.h"

#include <memory>
#include <optional>

namespace qm::ui {

enum class RectEdge { MinX, MinY, MaxX, MaxY };
// Application-defined popovers close only when told to; transient ones also on a press outside.
enum class PopoverBehavior { ApplicationDefined, Transient };

class Popover : public Object {
 public:
  // The arrow's depth and width at its base, in points.
  static constexpr double kArrowHeight = 9;
  static constexpr double kArrowWidth = 18;
  static constexpr double kCornerRadius = 6;

  Popover();
  ~Popover() override;

  const std::shared_ptr<View>& contentView() const { return contentView_; }
  // Takes effect at once, also while shown.
  void setContentView(std::shared_ptr<View> view);
  // The size set, or (until one is set) the content view's size: its full size while shown
  // shortened.
  Size contentSize() const;
  void setContentSize(Size size);

  PopoverBehavior behavior() const { return behavior_; }
  void setBehavior(PopoverBehavior behavior) { behavior_ = behavior; }

  // Shows the popover beside `rect` (in `positioningView`'s bounds) on `preferredEdge` of it (or
  // the opposite edge, for want of room on the screen), the arrow at the middle of that edge; the
  // edges are those of the view's own coordinates, so MaxY is the top of an unflipped view and
  // the bottom of a flipped one. Moves a shown popover.
  // Nothing happens when the view is missing, not in a window or inside this popover.
  // [main-thread]
  void showRelativeToRect(const Rect& rect, View* positioningView, RectEdge preferredEdge);
  bool isShown() const;
  // Takes the popover off screen; nothing when it is not shown. [main-thread]
  void close();

  // The child window that shows the popover (its frame in the parent window's coordinates).
  const std::shared_ptr<Window>& window() const { return window_; }
  // The positioning view while shown, else null.
  View* positioningView() const;
  // The edge the arrow sits on, seen from the popover: the side that faces the anchor.
  RectEdge arrowEdge() const { return arrowEdge_; }
  // False while it stands over its rectangle for want of room beside it.
  bool showsArrow() const { return showsArrow_; }

 private:
  friend class PopoverCatcher;
  friend class PopoverWindow;
  void placeContent();
  bool pressHitsAnchor(Window& parent, Point locationInParent) const;

  std::shared_ptr<View> contentView_;
  std::optional<Size> contentSize_;
  struct Shortened {
    Size full, given;
  };
  std::optional<Shortened> shortened_;  // the content view's full size and the shorter one it got
  PopoverBehavior behavior_ = PopoverBehavior::ApplicationDefined;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> frameView_;
  std::shared_ptr<View> bubble_;
  std::shared_ptr<Window> catcher_;
  std::weak_ptr<View> anchor_;
  Rect anchorRect_;  // in the parent window's coordinates
  std::optional<Rect> screen_;  // the parent's visible screen, in its coordinates
  RectEdge preferredArrowEdge_ = RectEdge::MinY;
  RectEdge arrowEdge_ = RectEdge::MinY;
  bool showsArrow_ = true;
  bool shown_ = false;
};

}  // namespace qm::ui
