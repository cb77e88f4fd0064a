// Command-A, -C, -X and -V in the text field being edited, pressed on the window, with the general pasteboard.

#include "qm/ui/pasteboard.h"
#include "qm/ui/text_field.h"
#include "qm/ui/text_measurer.h"
#include "qm/ui/window.h"

#include <gtest/gtest.h>

using namespace qm::ui;

namespace {

struct FieldKeys : ::testing::Test {
  FieldKeys() {
    window.setContentView(std::make_shared<View>());
    window.contentView()->addSubview(field);
    window.contentView()->addSubview(second);
    pasteboard.clearContents();
  }
  ~FieldKeys() override { pasteboard.clearContents(); }
  void command(const char16_t* key) { window.typeKey(key, kModifierCommand); }

  ScopedTextMeasurer fixed{std::make_shared<FixedWidthTextMeasurer>()};
  Pasteboard& pasteboard = Pasteboard::general();
  Window window{Rect{0, 0, 200, 60}};
  std::shared_ptr<TextField> field = std::make_shared<TextField>(Rect{10, 10, 100, 24});
  std::shared_ptr<TextField> second = std::make_shared<TextField>(Rect{10, 35, 100, 24});
};

TEST_F(FieldKeys, PasteOnOneLineSelectAllCopyAndCut) {
  pasteboard.setString(u"new\r\nline\ntext\u2028end");
  window.click(Point{20, 20});  // the field is now being edited
  command(u"v");
  EXPECT_EQ(field->stringValue(), "new line text end");
  command(u"a");
  command(u"c");
  EXPECT_EQ(pasteboard.string(), std::optional<std::u16string>(u"new line text end"));
  window.typeKey(u"Fr");  // in place of the whole text
  command(u"a");
  command(u"x");
  EXPECT_EQ(pasteboard.string(), std::optional<std::u16string>(u"Fr"));
  EXPECT_EQ(field->stringValue(), "");
}

TEST_F(FieldKeys, OnlyCommandAloneTakesTheKeysAndOnlyInTheFieldBeingEdited) {
  field->setStringValue("first");
  second->setStringValue("second");
  pasteboard.setString(u"X");
  command(u"v");  // nothing is being edited
  ASSERT_TRUE(window.makeFirstResponder(second.get()));  // all of it selected
  for (uint32_t m : {kModifierCommand | kModifierOption, kModifierCommand | kModifierShift, uint32_t{kModifierControl}})
    window.typeKey(u"v", m);
  EXPECT_EQ(second->stringValue(), "second");
  window.typeKey(u"v", kModifierCommand | kModifierCapsLock);
  EXPECT_EQ(field->stringValue(), "first");
  EXPECT_EQ(second->stringValue(), "X");
}

}  // namespace
