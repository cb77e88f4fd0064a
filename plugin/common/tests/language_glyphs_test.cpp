// The fonts installed here cover every script the window may show: each language of the chooser
// in its own name, and a line of each script a transcript may hold, laid out by the editor's text
// layout (Pango on the installed fonts), find a glyph for every character. Text that would show
// as empty boxes fails, naming the language or the script.

#include "QMLanguages.h"

#include "qm/ui/attributed_string.h"
#include "qm/ui/text_measurer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace {

qm::ui::AttributedString Shown(const std::string& text, double pointSize) {
  qm::ui::TextAttributes attributes;
  attributes.font = qm::ui::Font::system(pointSize);
  return qm::ui::AttributedString(text, attributes);
}

class LanguageGlyphs : public ::testing::Test {
 protected:
  std::size_t Missing(const std::string& text, double pointSize) const {
    return layout_->unknownGlyphCount(Shown(text, pointSize));
  }
  const std::shared_ptr<const qm::ui::TextMeasurer> layout_ = qm::ui::makePangoTextMeasurer();
};

// Each row as the chooser shows it, "日本語 (JA)", in the row's font.
TEST_F(LanguageGlyphs, EveryLanguageOfTheChooserShowsInItsOwnName) {
  const auto& entries = QMFishLanguageCanonicalEntries();
  ASSERT_GT(entries.size(), 150u);
  std::string boxes;
  for (const QMFishLanguageEntry& entry : entries) {
    std::string code = entry.code;
    for (char& c : code) c = char(std::toupper(static_cast<unsigned char>(c)));
    const std::string row = entry.display + " (" + code + ")";
    if (const std::size_t missing = Missing(row, 12); missing > 0) {
      boxes += "\n  " + row + " " + entry.aliases[0] + ": " + std::to_string(missing) + " glyph(s) missing";
    }
  }
  EXPECT_TRUE(boxes.empty()) << "languages shown with empty boxes:" << boxes;
}

// A line of each script in the editor's font, and a character no font has, counted as one box.
TEST_F(LanguageGlyphs, ALineOfEachScriptShowsInTheEditor) {
  struct Sample {
    const char* script;
    const char* line;
  };
  const Sample samples[] = {
      {"Japanese", "こんにちは、世界。カタカナと漢字"},
      {"Chinese (simplified)", "你好，世界。我们走吧。"},
      {"Chinese (traditional)", "繁體中文，請問這裡是哪裡？"},
      {"Korean", "안녕하세요, 세계. 한국어"},
      {"Hindi (Devanagari)", "नमस्ते दुनिया, आप कैसे हैं?"},
      {"Bengali", "হ্যালো বিশ্ব, আপনি কেমন আছেন?"},
      {"Tamil", "வணக்கம் உலகம்"},
      {"Telugu", "హలో ప్రపంచం"},
      {"Thai", "สวัสดีชาวโลก"},
      {"Amharic (Ethiopic)", "ሰላም ዓለም"},
      {"Khmer", "សួស្តីពិភពលោក"},
      {"Burmese (Myanmar)", "မင်္ဂလာပါ ကမ္ဘာလောက"},
      {"Sinhala", "ආයුබෝවන් ලෝකය"},
      {"Gujarati", "નમસ્તે દુનિયા"},
      {"Punjabi (Gurmukhi)", "ਸਤ ਸ੍ਰੀ ਅਕਾਲ ਦੁਨੀਆ"},
      {"Malayalam", "നമസ്കാരം ലോകം"},
      {"Arabic", "مرحبا بالعالم"},
      {"Hebrew", "שלום עולם"},
      {"Greek", "Γειά σου Κόσμε"},
      {"Cyrillic", "Привет, мир. Здравствуйте"},
      {"Georgian", "გამარჯობა მსოფლიო"},
      {"Armenian", "Բարեւ աշխարհ"},
      {"Lao", "ສະບາຍດີ ໂລກ"},
      {"Tibetan", "བཀྲ་ཤིས་བདེ་ལེགས།"},
      {"Kannada", "ನಮಸ್ಕಾರ ಜಗತ್ತು"},
      {"Oriya", "ନମସ୍କାର ବିଶ୍ୱ"},
      {"emoji", "👋 😀 🎬 🎙️ 👍🏽 👨‍👩‍👧 🇯🇵"},
  };
  for (const Sample& sample : samples) {
    EXPECT_EQ(Missing(sample.line, 13), 0u) << sample.script << ": " << sample.line;
  }
#if !defined(__SANITIZE_THREAD__)
  // U+0378, a code point with no character: the count sees a box where there is one. (Not under
  // the thread sanitizer: for a character no face has, Pango sorts every installed face on a
  // thread of its own and hands the result back through GLib's futex locks, which the sanitizer
  // cannot see, so it reports Pango's own handover as a race.)
  EXPECT_EQ(Missing("a\xCD\xB8" "b", 13), 1u);
#endif
}

}  // namespace
