#include "qm/ui/pasteboard.h"

namespace qm::ui {

Pasteboard& Pasteboard::general() {
  static auto* board = new Pasteboard;
  return *board;
}

void Pasteboard::clearContents() {
  ++changeCount_;
  string_.reset();
  rich_.reset();
  if (clipboard_) clipboard_->setText(u"");
}

void Pasteboard::setString(const std::u16string& text) {
  string_ = text;
  if (clipboard_) clipboard_->setText(text);
}

void Pasteboard::follow() const {
  if (!clipboard_) return;
  std::optional<std::u16string> now = clipboard_->text();
  // The clipboard cannot hold the empty string: none and empty are one there.
  const bool none = !now || now->empty();
  if (none ? !string_ || string_->empty() : string_ == now) return;
  string_ = none ? std::nullopt : std::move(now);
  rich_.reset();
  ++changeCount_;
}

const std::optional<std::u16string>& Pasteboard::string() const {
  follow();
  return string_;
}

const std::optional<AttributedString>& Pasteboard::richText() const {
  follow();
  return rich_;
}

long Pasteboard::changeCount() const {
  follow();
  return changeCount_;
}

void Pasteboard::setSystemClipboard(std::shared_ptr<SystemClipboard> clipboard) {
  follow();
  clipboard_ = std::move(clipboard);
  follow();  // what the clipboard holds now, not what the process held, is what pastes
}

}  // namespace qm::ui
