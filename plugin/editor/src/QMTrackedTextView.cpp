/*
 * Builds the repair paintbrush cursor once per process and gives the text view its overrides.
 * Command combinations reach the editing actions only while this view is first responder. Paste
 * inserts the pasteboard's plain string. Clicks, arrows, Home, End and paste call the
 * caret-placement handler before the inherited handling runs. A forward Delete raises
 * deletingForward_ only for the inherited keyDown call. The cursor rect, a tracking area rebuilt
 * on each updateTrackingAreas, and the three mouse events show the brush whenever repairCursorOn
 * finds both of the owner's flags true.
 */
#include "QMTrackedTextView.h"

#include "QMWindowLook.h"

#include "qm/ui/graphics.h"
#include "qm/ui/pasteboard.h"
#include "qm/ui/window.h"

using qm::ui::Event;

namespace {

std::shared_ptr<qm::ui::Cursor> BuildRepairSelectionCursor() {
  using namespace qm::ui;
  std::shared_ptr<Image> symbol = Image::systemSymbol("paintbrush", "Repair selection");
  // The filled symbol is tried only when the plain one is missing; with neither, the crosshair
  // stands in and no image is drawn.
  if (!symbol) symbol = Image::systemSymbol("paintbrush.fill", "Repair selection");
  if (!symbol) return Cursor::crosshair();
  // The sized configuration replaces the symbol only when it can be made; otherwise the
  // unconfigured symbol is drawn.
  if (auto configured = symbol->withSymbolConfiguration(SymbolConfiguration{14, FontWeight::Semibold})) symbol = configured;
  auto image = Image::withHandler(Size{28, 24}, [symbol](GraphicsContext& c, const Rect&) {
    // The stroke runs at x = 3.5, the same x as the hot spot, so the click point lies on the blue
    // line.
    Path stroke = Path::line(Point{3.5, -4.5}, Point{3.5, 15.5});
    stroke.setLineWidth(1.8);
    stroke.setLineCap(LineCap::Round);
    c.strokePath(stroke, Color::deviceRGB(0.26, 0.78, 1.0, 1.0));
    const Rect brush{9, -2.5, 14, 14};
    c.drawImage(*symbol, brush, CompositeOp::SourceOver, 1.0);
    // Source-atop paints only where the symbol is: it tints the symbol orange.
    c.fillRect(brush, QMRepairHighlightOrange().withAlpha(0.96), CompositeOp::SourceAtop);
    return true;
  });
  image->setTemplate(false);
  return std::make_shared<Cursor>(image, Point{3.5, 18});
}

}  // namespace

std::shared_ptr<qm::ui::Cursor> QMRepairSelectionCursor() {
  // A function-local static: built on the first call, with initialisation made thread-safe by C++,
  // and every later call returns the same cursor.
  static const std::shared_ptr<qm::ui::Cursor> cursor = BuildRepairSelectionCursor();
  return cursor;
}

QMTrackedTextView::~QMTrackedTextView() {
  // Removes the area that updateTrackingAreas added, so none is left after the view goes.
  if (repairTrackingArea_) removeTrackingArea(repairTrackingArea_.get());
}

bool QMTrackedTextView::performKeyEquivalent(const Event& e) {
  const uint32_t mods = e.deviceIndependentModifiers();
  // Exact matches only: adding Option or Control falls through to the inherited handling.
  // Command-Shift-z arrives as "Z", which maps to redo.
  const bool commandOnly = mods == qm::ui::kModifierCommand || mods == (qm::ui::kModifierCommand | qm::ui::kModifierShift);
  // Only the text being edited takes the combinations: another field that has the keyboard
  // keeps its own copy and paste.
  if (e.type != qm::ui::EventType::KeyDown || !commandOnly || e.charactersIgnoringModifiers.size() != 1 ||
      !isFirstResponder())
    return qm::ui::TextView::performKeyEquivalent(e);
  switch (e.charactersIgnoringModifiers[0]) {
    case u'Z': redo(); return true;
    case u'a': selectAll(); return true;
    case u'c': copy(); return true;
    case u'v': paste(); return true;
    case u'x': cut(); return true;
    case u'z': undo(); return true;
    default: return qm::ui::TextView::performKeyEquivalent(e);
  }
}

void QMTrackedTextView::willPlaceCaret() const {
  if (caretPlacementHandler_) caretPlacementHandler_();
}

void QMTrackedTextView::paste() {
  willPlaceCaret();
  const auto& text = qm::ui::Pasteboard::general().string();
  if (!text) {
    qm::ui::TextView::paste();
    return;
  }
  // Any composition in progress is committed before the paste is inserted.
  if (hasMarkedText()) unmarkText();
  // Goes through the normal insertion path, so the delegate's shouldChange rules (limit, tracked
  // changes) apply to pasted text.
  insertText(*text);
}

void QMTrackedTextView::mouseDown(const Event& e) {
  if (isSelectable()) willPlaceCaret();
  qm::ui::TextView::mouseDown(e);
}

void QMTrackedTextView::keyDown(const Event& e) {
  namespace keys = qm::ui::keys;
  // Falls back to the event's characters when the modifier-free ones are empty.
  const std::u16string& pressed = e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers;
  if (isSelectable() && !pressed.empty()) {
    switch (pressed[0]) {
      case keys::kLeftArrow:
      case keys::kRightArrow:
      case keys::kUpArrow:
      case keys::kDownArrow:
      case keys::kHome:
      case keys::kEnd: willPlaceCaret(); break;
      case keys::kForwardDelete: {
        deletingForward_ = true;
        // The destructor clears the flag however the inherited call exits, so the flag is true
        // only while that call runs. The early return keeps the key from being handled twice.
        struct Reset {
          bool& flag;
          ~Reset() { flag = false; }
        } reset{deletingForward_};
        qm::ui::TextView::keyDown(e);
        return;
      }
      default: break;
    }
  }
  qm::ui::TextView::keyDown(e);
}

bool QMTrackedTextView::repairCursorOn() const {
  // The owner is asked for the flags only if it answers the selector; a missing value counts as
  // false.
  if (!owner_ || !owner_->respondsToSelector("repairSelectionMode")) return false;
  return owner_->valueForKeyAs<bool>("repairSelectionMode").value_or(false) &&
         owner_->valueForKeyAs<bool>("repairCursorEnabled").value_or(false);
}

void QMTrackedTextView::resetCursorRects() {
  qm::ui::TextView::resetCursorRects();
  if (repairCursorOn()) addCursorRect(visibleRect(), QMRepairSelectionCursor());
}

void QMTrackedTextView::updateTrackingAreas() {
  qm::ui::TextView::updateTrackingAreas();
  // Drops the previous area before making a new one, so repeated updates never stack areas.
  if (repairTrackingArea_) removeTrackingArea(repairTrackingArea_.get());
  repairTrackingArea_.reset();
  auto self = std::dynamic_pointer_cast<qm::ui::Responder>(sharedObject());
  if (!self) return;  // not yet held: the area follows once the view joins a window
  repairTrackingArea_ = std::make_shared<qm::ui::TrackingArea>(
      qm::ui::Rect{},
      qm::ui::kTrackMouseEnteredAndExited | qm::ui::kTrackMouseMoved | qm::ui::kTrackCursorUpdate |
          qm::ui::kTrackActiveInKeyWindow | qm::ui::kTrackInVisibleRect,
      self);
  addTrackingArea(repairTrackingArea_);
}

void QMTrackedTextView::mouseEntered(const Event& e) {
  // Sets the brush instead of the inherited handling, which could put the text cursor back.
  if (repairCursorOn()) return QMRepairSelectionCursor()->set();
  qm::ui::TextView::mouseEntered(e);
}

void QMTrackedTextView::mouseMoved(const Event& e) {
  if (repairCursorOn()) return QMRepairSelectionCursor()->set();
  qm::ui::TextView::mouseMoved(e);
}

void QMTrackedTextView::cursorUpdate(const Event& e) {
  if (repairCursorOn()) return QMRepairSelectionCursor()->set();
  qm::ui::TextView::cursorUpdate(e);
}
