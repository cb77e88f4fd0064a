#pragma once
// The pasteboard: the general pasteboard of the process holds at most one item in two flavours,
// a plain string and rich (attributed) text. Writing starts with clearContents; a copy from a
// text view writes both flavours, and a reader takes the flavour it can use. The change count
// grows with every clear. Main thread only.
//
// While a desktop window runs, the plain string lives on the desktop's clipboard (a
// SystemClipboard it plugs in), so text copied in other programs pastes here and text copied
// here pastes there; rich text stays in the process and counts only while the clipboard still
// holds the string written with it. Text that another program puts on the clipboard is a change
// like a clear: it drops the rich text and adds to the change count. Without a clipboard (tests,
// snapshots) the pasteboard is the process's own.

#include "qm/ui/attributed_string.h"

#include <memory>
#include <optional>
#include <string>

namespace qm::ui {

// The desktop's clipboard, text only.
class SystemClipboard {
 public:
  virtual ~SystemClipboard() = default;
  // None when it holds no text.
  virtual std::optional<std::u16string> text() = 0;
  // The empty text empties it.
  virtual void setText(const std::u16string& text) = 0;
};

class Pasteboard {
 public:
  static Pasteboard& general();

  void clearContents();
  void setString(const std::u16string& text);
  void setRichText(const AttributedString& text) { rich_ = text; }
  // None when the flavour is not on the pasteboard.
  const std::optional<std::u16string>& string() const;
  const std::optional<AttributedString>& richText() const;
  long changeCount() const;

  // Puts the plain string on `clipboard` from now on (what it holds is what pastes); null takes
  // it back into the process, which keeps the text the clipboard held last.
  void setSystemClipboard(std::shared_ptr<SystemClipboard> clipboard);

 private:
  Pasteboard() = default;
  // Takes in what another program put on the clipboard since the last look.
  void follow() const;

  std::shared_ptr<SystemClipboard> clipboard_;
  mutable std::optional<std::u16string> string_;
  mutable std::optional<AttributedString> rich_;
  mutable long changeCount_ = 0;
};

}  // namespace qm::ui
