// Keys in the editor at a person's pace, with the host's timer call between them, and the line
// that goes to the processor: each key lands where the caret stands, whatever the mode history,
// and Process sends the line as the editor shows it.

#include "WindowTickSupport.h"
#include "../../editor/tests/EditorTestSupport.h"

#include "qm/platform/text.h"

using qmwindowtest::LineTyping;
using qmwindowtest::TextOf;

namespace {

namespace keys = qm::ui::keys;
using LineKeys = LineTyping;

std::u16string Then(std::u16string a, const std::u16string& b) { return a + b; }

// Change turned on and off with no edit leaves the line as it was: keys in the Before text land at
// the caret and go into the line sent, as they do without the switch.
TEST_F(LineKeys, ChangeOnAndOffLeavesTheBeforeTextAsItWas) {
  const std::u16string afterPlease = Then(std::u16string(1, keys::kHome), Repeat(keys::kRightArrow, 6));
  const struct {
    std::u16string keys;
    const char* sent;
  } cases[] = {
      {Repeat(keys::kBackspace, 2), "plea take the red one|plea take the red one"},
      {u"xy", "pleasexy take the red one|pleasexy take the red one"},
      {Repeat(keys::kForwardDelete, 2), "pleaseake the red one|pleaseake the red one"},
  };
  for (const auto& c : cases) {
    for (const bool toggled : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.sent << (toggled ? ", Change on and off" : ""));
      Transcript(kRedLine);
      if (toggled) {
        ToggleChange();
        ToggleChange();
      }
      ClickInTheLine();
      Keys(afterPlease);
      Keys(c.keys, 1);
      EXPECT_EQ(Sent(), c.sent);
      EXPECT_FALSE(Views().editorView->lineChangeEnabled()) << "no change was made";
    }
  }
}

// Delete and Backspace take the next and the previous character of the text being edited, key
// after key, at any pace: both pass over what the display shows that the text does not hold (struck
// characters in the After text, typed ones in the Before text). Where the diff display is on
// before the keys, it ends up the same at any pace too; rows with no display start in the plain
// display, which a timer call between the keys turns into the diff display at an earlier point.
TEST_F(LineKeys, DeleteAndBackspaceGoOnThroughTheLineAtAnyPace) {
  constexpr char16_t kDel = keys::kForwardDelete, kBs = keys::kBackspace;
  const std::u16string home(1, keys::kHome);
  const std::u16string beforeRed = Then(home, Repeat(keys::kRightArrow, 16));
  const auto after = [](std::string line, std::u16string place) {
    return [line, place](LineKeys& t) {
      t.Transcript(R"({"text":")" + line + "\"}");
      t.ToggleChange();  // After mode
      t.Keys(place, 1);
    };
  };
  const struct {
    std::function<void(LineKeys&)> start;
    std::u16string keys;
    const char* sent;
    const char* display;
  } cases[] = {
      {after("please take the red one", beforeRed), Repeat(kDel, 4), "please take the one|please take the red one", ""},
      {after("one one one", Then(home, Repeat(keys::kRightArrow, 4))), Repeat(kDel, 4), "one one|one one one", ""},
      // At the line's end the Deletes past the last character change nothing.
      {after("please take the red one", Then(std::u16string(1, keys::kEnd), Repeat(keys::kLeftArrow, 4))), Repeat(kDel, 6),
       "please take the red|please take the red one", ""},
      // The Backspaces after the Deletes take " " and "e" before the struck "re".
      {after("please take the red one", beforeRed), {kDel, kDel, kBs, kBs, u'X'},
       "please take thXd one|please take the red one", ""},
      {after("please take the red one", Then(beforeRed, std::u16string(1, kDel))), {kDel, kBs, kBs, u'X'},
       "please take thXd one|please take the red one", "please take th[+X][-e red][+d] one"},
      // A click right after the struck "red": the first Backspace passes over it.
      {[](LineKeys& t) { t.ChangeRedToBlue(), t.ClickAtCharacter(19), t.Tick(); }, {kBs, kBs, u'X'},
       "please take thXblue one|please take the red one", "please take th[+X][-e red][+blue] one"},
      // Only struck characters before the caret: the Backspace takes nothing.
      {after("please take the red one", Then(home, Repeat(kDel, 7))), {kBs, u'X'},
       "Xtake the red one|please take the red one", "[-please ][+X]take the red one"},
      // The mirror in the Before text: the typed "blue" after "red" is passed over.
      {[](LineKeys& t) { t.ChangeRedToBlue(), t.ToggleChange(), t.ClickAtCharacter(23), t.Tick(); }, {kBs, kBs, u'X'},
       "please take the blue one|please take the rX one", "please take the [-rX][+blue] one"},
  };
  for (const auto& c : cases) {
    for (const std::size_t perTick : {1, 0}) {
      SCOPED_TRACE(testing::Message() << c.sent << (perTick ? ", a timer call between" : ", in one timer call"));
      c.start(*this);
      Keys(c.keys, perTick);
      EXPECT_EQ(Sent(), c.sent);
      if (*c.display) {
        EXPECT_EQ(editor_test::DisplayRuns(Views().editorView->textView()->textStorage()), c.display);
      }
      if (!w.gui->IsEditingBeforeText()) ToggleChange();
    }
  }
}

// Process sends the line as shown at the click, also with keys typed since the last timer call,
// and a tag among them handled as that call would.
TEST_F(LineKeys, ProcessSendsTheLineAsShown) {
  const struct {
    std::u16string keys;
    const char *text, *language;
  } cases[] = {
      {u"xyz", "please take the red onexyz", ""},
      {u" (fr)", "please take the red one", "fr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    w.gui->ClearSelectedLanguage();
    Transcript(kRedLine);
    FocusEditor();
    Type(keys::kEnd + c.keys);
    Press(Views().processButton);  // no timer call since the keys
    EXPECT_TRUE(Logged("GUI event: process button pressed -> cached process result=-20011"));
    EXPECT_EQ(TextOf(Store(), kQMBlock_Text), c.text);
    EXPECT_EQ(TextOf(Store(), kQMBlock_GenerationLanguage), c.language);
  }
}

// A line of `units` UTF-16 units that ends "... all twelve miles, Sa.".
std::string LongLine(std::size_t units) {
  const std::string end = " all twelve miles, Sa.";
  std::string line = "I don't know, Jack. We took the road";
  while (line.size() + end.size() < units) line += line.size() % 7 == 0 ? " and" : " on";
  line.resize(units - end.size(), ' ');
  return line + end;
}

// At the editor's limit a key, a word typed over a shorter one or a paste in the Before text is
// cut to the room left, and the line keeps every character it had.
TEST_F(LineKeys, AKeyThatDoesNotFitTheBeforeTextIsCutNotTheLine) {
  const std::string full = LongLine(200), near = LongLine(198);
  const std::size_t road = full.find("road");
  const std::u16string selectRoad = Then(std::u16string(1, keys::kHome), Repeat(keys::kRightArrow, road));
  const struct {
    std::string line;
    std::function<void(LineKeys&)> edit;
    std::string sent;
  } cases[] = {
      {full, [](LineKeys& t) { t.Keys(Then(std::u16string(1, keys::kHome), u"X")); }, full},
      {full,
       [&](LineKeys& t) {
         t.Keys(selectRoad);
         for (int i = 0; i < 4; ++i) t.w.window.typeKey(std::u16string(1, keys::kRightArrow), qm::ui::kModifierShift);
         t.Keys(u"Michael", 1);
       },
       std::string(full).replace(road, 4, "Mich")},
      {near, [](LineKeys& t) { t.Keys(std::u16string(1, keys::kEnd)), t.Paste(u"!!!"), t.Tick(); }, near + "!!"},
      {full, [](LineKeys& t) { t.ClickAtTheEnd(), t.Paste(u"!"), t.Tick(); }, full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    Transcript(std::string(R"({"text":")") + c.line + "\"}");
    ClickInTheLine();
    c.edit(*this);
    EXPECT_EQ(TextOf(Store(), kQMBlock_Text), c.sent);
  }
}

}  // namespace
