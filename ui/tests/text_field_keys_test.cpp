// The edit keys of a text field being edited (Command-A, -C, -X, -V and -Z), pressed on
// the window the way a person presses them, with the general pasteboard.

#include "qm/ui/pasteboard.h"
#include "qm/ui/text_field.h"
#include "qm/ui/text_measurer.h"
#include "qm/ui/window.h"

#include <gtest/gtest.h>

using namespace qm::ui;

namespace {

struct Changes : TextFieldDelegate {
  void controlTextDidChange(TextField& f) override { seen.push_back(f.stringValue()); }
  std::vector<std::string> seen;
};

// A 200 x 60 window with two 100 x 24 fields; the first one's text starts 5 points in and 3 down
// from its top (y 34), 6 points a unit at 12 points.
struct FieldKeys : ::testing::Test {
  FieldKeys() {
    window.setContentView(std::make_shared<View>());
    window.contentView()->addSubview(field);
    window.contentView()->addSubview(second);
    field->setFont(Font::system(12));
    field->setBordered(true);
    field->setDelegate(changes);
    Pasteboard::general().clearContents();
  }
  ~FieldKeys() override { Pasteboard::general().clearContents(); }

  void clickBeforeUnit(double i) { window.click(Point{10 + 5 + 6 * i + 1, 34 - 3 - 5}); }
  void type(const std::u16string& s) {
    for (char16_t c : s) window.typeKey(std::u16string(1, c));
  }
  void command(char16_t key) { window.typeKey(std::u16string(1, key), kModifierCommand); }
  void shiftRight(int times) {
    for (int i = 0; i < times; ++i) window.typeKey(std::u16string(1, keys::kRightArrow), kModifierShift);
  }
  void putOnPasteboard(const std::u16string& text) {
    Pasteboard::general().clearContents();
    Pasteboard::general().setString(text);
  }
  std::optional<std::u16string> pasteboard() const { return Pasteboard::general().string(); }
  TextView* editor() { return window.fieldEditor(false); }

  ScopedTextMeasurer fixed{std::make_shared<FixedWidthTextMeasurer>()};
  Window window{Rect{0, 0, 200, 60}};
  std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{10, 10, 100, 24});
  std::shared_ptr<TextField> second = std::make_shared<TextField>(Rect{10, 35, 100, 24});
  std::shared_ptr<Changes> changes = std::make_shared<Changes>();
};

TEST_F(FieldKeys, SelectAllThenCopyTakesTheWholeTextAndCutTakesTheSelection) {
  field->setStringValue("Deutsch");
  clickBeforeUnit(2);
  command(u'a');
  EXPECT_EQ(editor()->selectedRange(), (Range{0, 7}));
  command(u'c');
  EXPECT_EQ(pasteboard(), std::optional<std::u16string>(u"Deutsch"));
  EXPECT_EQ(field->stringValue(), "Deutsch");
  EXPECT_TRUE(changes->seen.empty());

  clickBeforeUnit(2);
  shiftRight(3);
  command(u'x');
  EXPECT_EQ(pasteboard(), std::optional<std::u16string>(u"uts"));
  EXPECT_EQ(field->stringValue(), "Dech");
  EXPECT_EQ(changes->seen, std::vector<std::string>{"Dech"});
  EXPECT_EQ(editor()->selectedRange(), (Range{2, 0}));
}

TEST_F(FieldKeys, PasteReplacesTheSelectionOnOneLineAndUndoesAsOneStep) {
  field->setStringValue("abXYef");
  clickBeforeUnit(2);
  shiftRight(2);
  putOnPasteboard(u"new\r\nline\ntext\u2028end");
  command(u'v');
  EXPECT_EQ(field->stringValue(), "abnew line text endef");
  EXPECT_EQ(editor()->selectedRange(), (Range{19, 0}));
  EXPECT_EQ(changes->seen, std::vector<std::string>{"abnew line text endef"});
  command(u'z');
  EXPECT_EQ(field->stringValue(), "abXYef");

  // Pasted after typing, the paste is undone alone; the typing stays.
  command(u'a');
  type(u"Fr");
  putOnPasteboard(u"an");
  command(u'v');
  EXPECT_EQ(field->stringValue(), "Fran");
  command(u'z');
  EXPECT_EQ(field->stringValue(), "Fr");
}

TEST_F(FieldKeys, OnlyCommandAloneOrWithCapsLockTakesTheKeys) {
  struct Case {
    const char* name;
    uint32_t modifiers;
    bool pastes;
  };
  const Case cases[] = {
      {"Command", kModifierCommand, true},
      {"Command with Caps Lock", kModifierCommand | kModifierCapsLock, true},
      {"Command-Option", kModifierCommand | kModifierOption, false},
      {"Command-Shift", kModifierCommand | kModifierShift, false},
      {"Control (Super on the desktop)", kModifierControl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    field->setStringValue("");
    clickBeforeUnit(0);
    putOnPasteboard(u"de");
    window.typeKey(u"v", c.modifiers);
    EXPECT_EQ(field->stringValue(), c.pastes ? "de" : "");
  }
}

TEST_F(FieldKeys, OnlyTheFieldBeingEditedTakesTheKeys) {
  field->setStringValue("first");
  second->setStringValue("second");
  putOnPasteboard(u"X");
  command(u'v');  // nothing is being edited
  EXPECT_EQ(field->stringValue(), "first");
  EXPECT_EQ(second->stringValue(), "second");
  ASSERT_TRUE(window.makeFirstResponder(second.get()));  // all of it selected
  command(u'v');
  EXPECT_EQ(field->stringValue(), "first");
  EXPECT_EQ(second->stringValue(), "X");
  EXPECT_TRUE(changes->seen.empty());
}

}  // namespace
