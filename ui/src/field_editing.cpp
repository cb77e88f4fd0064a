// Editing a text field with its window's field editor (text_field.h describes the session).

#include "qm/ui/text_field.h"

#include "qm/ui/pasteboard.h"
#include "qm/ui/window.h"

#include <algorithm>

namespace qm::ui {

namespace {

// Holds the field editor over the field's text rectangle and cuts off what lies outside it.
class FieldEditorClip : public View {
 public:
  using View::View;
  // Flipped, so the editor placed inside counts y from the top of the text rectangle.
  bool isFlipped() const override { return true; }
};

// `text` on one line: every line break (CR LF counts as one) becomes a space.
std::u16string onOneLine(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // A CR that is followed by an LF is dropped, and the LF becomes the single space: "a\r\nb"
    // gives "a b".
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    const bool lineBreak = c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
    out.push_back(lineBreak ? u' ' : c);
  }
  return out;
}

}  // namespace

// Detaches the window's field editor so that it is not left holding this field as its delegate.
TextField::~TextField() { endEditingSession(); }

// editor_ is a weak reference; the result is null when no session is open or the editor no longer
// exists.
TextView* TextField::currentEditor() const { return editor_.lock().get(); }

UndoManager* TextField::undoManager() const {
  TextView* editor = currentEditor();
  return editor ? &editor->undoManager() : nullptr;
}

void TextField::replaceValue(AttributedString value) {
  value_ = std::move(value);
  if (auto editor = editor_.lock()) {
    editor->setString(value_.string());
    keepCaretInView();
  }
  setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
  // A session starts only for an editable, enabled field that has none yet; the field accepts
  // first responder either way.
  if (editable_ && isEnabled() && !currentEditor()) beginEditing();
  return true;
}

bool TextField::beginEditing() {
  Window* w = window();
  if (!w) return false;
  TextView* editor = w->fieldEditor(true);
  // Still attached to another field (one that left the window while editing): that ends first.
  if (auto* other = dynamic_cast<TextField*>(editor->delegate()); other && other != this) other->endEditingSession();
  // A strong reference is taken before the editor leaves its old superview, so it is still held
  // afterwards.
  auto shared = std::static_pointer_cast<TextView>(editor->sharedView());
  // The delegate is cleared while the editor is being reset, so none of the changes below is
  // reported to a field.
  editor->setDelegate(nullptr);
  editor->removeFromSuperview();
  editor->setEditable(true);
  editor->setFont(effectiveFont());
  editor->setTextColor(effectiveTextColor());
  editor->setInsertionPointColor(effectiveTextColor());
  editor->setString(value_.string());
  // Undo history from an earlier session is dropped, so undo cannot bring back another field's
  // text.
  editor->undoManager().removeAllActions();
  editor->setSelectedRange(Range{0, editor->string().size()});
  editorClip_ = std::make_shared<FieldEditorClip>(textRect());
  editorClip_->setClipsToBounds(true);
  editor->setFrame(Rect{0, 0, textRect().width(), textRect().height()});
  editorClip_->addSubview(shared);
  addSubview(editorClip_);
  // The session is recorded and the delegate set only once the editor is in place; the delegate
  // methods compare against currentEditor().
  editor_ = shared;
  editor->setDelegate(this);
  keepCaretInView();
  setNeedsDisplay();
  w->makeFirstResponder(editor);
  return true;
}

void TextField::endEditingSession() {
  auto editor = editor_.lock();
  // editor_ is cleared first, so delegate calls made during the removal find no current editor and
  // return early.
  editor_.reset();
  if (editor) {
    // The delegate is cleared only if it is still this field, since another field may already hold
    // the editor.
    if (editor->delegate() == this) editor->setDelegate(nullptr);
    editor->removeFromSuperview();
  }
  if (editorClip_) {
    editorClip_->removeFromSuperview();
    editorClip_.reset();
  }
  setNeedsDisplay();
}

void TextField::keepCaretInView() {
  auto editor = editor_.lock();
  if (!editor || !editorClip_) return;
  const double visible = editorClip_->bounds().width();
  // The caret rectangle at the end of the text gives the text's width; the +1 below leaves room
  // for the caret after the last character.
  const double textWidth = editor->caretRectForIndex(editor->string().size()).maxX();
  Rect f = editor->frame();
  f.size.width = std::max(visible, textWidth + 1);
  const Rect caret = editor->caretRectForIndex(editor->selectedRange().end());
  double x = f.minX();
  if (caret.minX() + x < 0)
    x = -caret.minX();
  else if (caret.maxX() + x > visible)
    x = visible - caret.maxX();
  // Visible width 100, text width 250 (frame 251), caret at 180 to 181: x becomes 100 - 181 = -81,
  // which lies within the clamp range -151 to 0.
  f.origin.x = std::clamp(x, std::min(0.0, visible - f.width()), 0.0);
  editor->setFrame(f);
}

void TextField::mouseDragged(const Event& e) {
  if (TextView* editor = currentEditor())
    editor->mouseDragged(e);
  else
    Control::mouseDragged(e);
}

void TextField::mouseUp(const Event& e) {
  if (TextView* editor = currentEditor())
    editor->mouseUp(e);
  else
    Control::mouseUp(e);
}

bool TextField::performKeyEquivalent(const Event& e) {
  TextView* editor = currentEditor();
  // Caps Lock is masked off, so Ctrl+V still pastes with Caps Lock on; any other modifier, Shift
  // included, sends the key to Control.
  const uint32_t mods = e.deviceIndependentModifiers() & ~static_cast<uint32_t>(kModifierCapsLock);
  if (!editor || !editor->isFirstResponder() || e.type != EventType::KeyDown || mods != kModifierCommand ||
      e.charactersIgnoringModifiers.size() != 1)
    return Control::performKeyEquivalent(e);
  auto keep = sharedView();  // the delegate may take the field out of its window
  switch (e.charactersIgnoringModifiers[0]) {
    case u'a': editor->selectAll(); return true;
    case u'c': editor->copy(); return true;
    case u'x': editor->cut(); return true;
    case u'v': {
      const auto& board = Pasteboard::general().string();
      // An empty pasteboard still consumes the key, so it goes no further.
      if (!board || board->empty()) return true;
      // A field that does not wrap gets every line break turned into a space.
      const std::u16string text = wraps() ? *board : onOneLine(*board);
      // Any input-method composition in progress is ended before the paste replaces the selection.
      if (editor->hasMarkedText()) editor->unmarkText();
      // One undo step of its own, not joined to the typing before it.
      editor->replaceCharactersAsTyped(editor->selectedRange(), AttributedString(text, editor->typingAttributes()));
      return true;
    }
    case u'z':
      // Only Command+Z gets here; Ctrl+Shift+Z carries Shift and is passed on to Control.
      if (editor->allowsUndo()) editor->undo();
      return true;
    default: return Control::performKeyEquivalent(e);
  }
}

// ---- the field editor's delegate ----

void TextField::textDidChange(TextView& editor) {
  if (&editor != currentEditor()) return;
  // The value is rebuilt from the editor's plain string, so any attributes value_ held before are
  // dropped.
  value_ = AttributedString(editor.string());
  keepCaretInView();
  setNeedsDisplay();
  if (auto d = delegate()) d->controlTextDidChange(*this);
}

void TextField::textViewDidChangeSelection(TextView& editor) {
  if (&editor == currentEditor()) keepCaretInView();
}

bool TextField::textViewDoCommandBySelector(TextView& editor, Selector command) {
  if (&editor != currentEditor()) return false;
  auto d = delegate();
  return d && d->controlTextViewDoCommandBySelector(*this, editor, command);
}

void TextField::textDidEndEditing(TextView& editor, TextMovement movement) {
  if (&editor != currentEditor()) return;
  auto keep = sharedView();  // the action may take the field out of its window
  switch (movement) {
    case TextMovement::Return:
      sendOwnAction();
      // Return sends the action and, if the session outlives it, selects all of the text again.
      if (TextView* still = currentEditor()) still->setSelectedRange(Range{0, still->string().size()});
      return;
    case TextMovement::Cancel:
      // Cancel leaves the session open.
      return;
    case TextMovement::Tab:
    case TextMovement::Backtab: {
      Window* w = window();
      // Tab and Backtab end the session and leave the window with no first responder.
      endEditingSession();
      if (w) w->makeFirstResponder(nullptr);
      return;
    }
    case TextMovement::Other:
      // Any other ending closes the session and leaves the window's first responder as it is.
      endEditingSession();
      return;
  }
}

}  // namespace qm::ui
