// Text direction, directional runs, attaching characters, break units, words
// and Arabic presentation forms of shaped text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/utf8.h"
#include "gfx/bidi.h"
#include "gfx/text_break.h"

namespace bidi_test {

namespace {

namespace sh = gfx::shaping;

// Two Hebrew words and Arabic letters used throughout.
const std::string kHebA = "שלום";
const std::string kHebB = "עולם";

TEST(Direction, LanguageTags) {
  struct Row {
    const char* tag;
    bool rtl;
  };
  for (const Row& r : std::vector<Row>{{"AR-eg", true},
                                       {"fa_IR", true},
                                       {"iw", true},
                                       {"he", true},
                                       {"yi-Latn", true},
                                       {"ara", false},
                                       {"en", false},
                                       {"", false},
                                       {"-ar", false}})
    EXPECT_EQ(sh::is_rtl_language(r.tag), r.rtl) << r.tag;
}

TEST(Direction, FirstStrongCharacterDecides) {
  struct Row {
    std::string text;
    std::optional<std::string_view> tag;
    bool rtl;
  };
  const std::vector<Row> rows{
      {"123 " + kHebA, std::nullopt, true},
      {"(abc) " + kHebA, std::nullopt, false},
      {"123", std::nullopt, false},
      {"", std::nullopt, false},
      {"abc", "ar", true},                                  // the tag wins
      {kHebA, "en", true},                                  // a left-to-right tag does not stop the scan
      {"\xC3\xA9t\xC3\xA9 " + kHebA, std::nullopt, false},  // é is alphabetic
      {"\xC2\xAA" + kHebA, std::nullopt, false},            // U+00AA is the first alphabetic above ASCII
      {"\xC2\xA9 " + kHebA, std::nullopt, true},            // © is not alphabetic
      {"\xFF\xFE" + kHebA, std::nullopt, true},             // malformed bytes are skipped
  };
  for (const Row& r : rows) EXPECT_EQ(sh::text_is_rtl(r.text, r.tag), r.rtl) << r.text;
}

TEST(Direction, AlphabeticTableSpotChecks) {
  struct Row {
    char32_t cp;
    bool alphabetic;
  };
  for (const Row& r : std::vector<Row>{{'A', true},
                                       {'1', false},
                                       {0xAA, true},
                                       {0x0300, false},
                                       {0x0345, true},   // a mark with Other_Alphabetic
                                       {0x0660, false},  // Arabic-Indic digit
                                       {0x2160, true},   // a letter number
                                       {0x3042, true},
                                       {0x4E00, true},
                                       {0x1F600, false},
                                       {0x10FFFF, false}})
    EXPECT_EQ(sh::is_alphabetic(r.cp), r.alphabetic) << std::hex << uint32_t(r.cp);
}

TEST(Direction, AttachingCharactersAtRangeEdges) {
  struct Row {
    char32_t cp;
    bool attaches;
  };
  for (const Row& r : std::vector<Row>{{0x02FF, false},
                                       {0x0300, true},
                                       {0x036F, true},
                                       {0x0370, false},
                                       {0x05BE, false},
                                       {0x05BF, true},
                                       {0x05C3, false},
                                       {0x064B, true},
                                       {0x0660, false},
                                       {0x0E31, true},
                                       {0x0E32, false},
                                       {0x200B, false},
                                       {0x200C, true},
                                       {0x200D, true},
                                       {0x200E, false},
                                       {0x0A50, true},
                                       {0xFE2F, true},
                                       {0xFE30, false},
                                       {'a', false}})
    EXPECT_EQ(sh::attaches_to_previous(r.cp), r.attaches) << std::hex << uint32_t(r.cp);
}

using Runs = std::vector<std::pair<std::string, bool>>;

Runs runs_of(std::string_view text, bool rtl_base, bool mirror) {
  Runs out;
  for (const sh::DirRun& r : sh::bidi_runs(text, rtl_base, mirror)) out.emplace_back(r.text, r.rtl);
  return out;
}

TEST(BidiRuns, DisplayOrderTable) {
  const std::string alef = "א", bet = "ב";
  struct Row {
    const char* name;
    std::string text;
    bool rtl_base;
    bool mirror;
    Runs expected;
  };
  const std::vector<Row> rows{
      {"empty text", "", true, false, {}},
      {"left-to-right text", "abc", false, false, {{"abc", false}}},
      {"left-to-right text in a right-to-left paragraph", "abc", true, false, {{"abc", false}}},
      {"number between Hebrew words",
       kHebA + " 42 " + kHebB,
       true,
       false,
       {{" " + kHebB, true}, {"42", false}, {kHebA + " ", true}}},
      {"percent after a number before a letter keeps the number level",
       alef + " 42%" + bet,
       true,
       false,
       {{bet, true}, {"42%", false}, {alef + " ", true}}},
      {"percent at the end keeps the number level", alef + " 42%", true, false, {{"42%", false}, {alef + " ", true}}},
      {"comma after a number goes to the paragraph level",
       alef + " 42," + bet,
       true,
       false,
       {{"," + bet, true}, {"42", false}, {alef + " ", true}}},
      {"percent and a space go to the paragraph level",
       alef + " 42% " + bet,
       true,
       false,
       {{"% " + bet, true}, {"42", false}, {alef + " ", true}}},
      {"degree sign joins the number",
       alef + " 5°" + bet,
       true,
       false,
       {{bet, true}, {"5°", false}, {alef + " ", true}}},
      {"Hebrew inside a left-to-right paragraph",
       "abc " + kHebA + " def",
       false,
       false,
       {{"abc ", false}, {kHebA, true}, {" def", false}}},
      {"digits after Hebrew in a left-to-right paragraph",
       kHebA + " 12",
       false,
       false,
       {{kHebA, true}, {" 12", false}}},
      {"leading neutrals take the paragraph level", "(" + kHebA, false, false, {{"(", false}, {kHebA, true}}},
      {"brackets are mirrored inside right-to-left runs",
       alef + "(" + bet + ")",
       true,
       true,
       {{alef + ")" + bet + "(", true}}},
      {"brackets stay without mirroring", alef + "(" + bet + ")", true, false, {{alef + "(" + bet + ")", true}}},
      {"a combining accent stays with its Hebrew letter",
       "abc " + kHebA + "\u0301",
       false,
       false,
       {{"abc ", false}, {kHebA + "\u0301", true}}},
      {"a joiner stays with its Arabic letter",
       "ab \u0628\u200D",
       false,
       false,
       {{"ab ", false}, {"\u0628\u200D", true}}},
      {"Arabic-Indic digits are numbers", "ب ١٢ ت", true, false, {{" ت", true}, {"١٢", false}, {"ب ", true}}},
  };
  for (const Row& r : rows) EXPECT_EQ(runs_of(r.text, r.rtl_base, r.mirror), r.expected) << r.name;
}

TEST(BidiRuns, MalformedBytesAreReplacedNotRead) {
  // A cut sequence at the end must not read past the text.
  const std::string text = kHebA + "\xD7";
  const Runs runs = runs_of(text, true, false);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, kHebA + "\xEF\xBF\xBD");
}

TEST(BreakUnits, Table) {
  using Units = std::vector<std::string>;
  const std::string x28(27, 'x'), x29(28, 'x');
  struct Row {
    const char* name;
    std::string text;
    Units expected;
  };
  const std::vector<Row> rows{
      {"words and a space", "hello world", {"hello", " ", "world"}},
      {"CJK singletons", "日本語", {"日", "本", "語"}},
      {"bracket group with its punctuation", "see (this one), ok", {"see", " ", "(this one),", " ", "ok"}},
      {"tab becomes a space", "a\tb", {"a", " ", "b"}},
      {"zero-width space breaks without a character", "a\u200Bb", {"a", "b"}},
      {"closer 28 characters away closes", "(" + x28 + ")z", {"(" + x28 + ")", "z"}},
      {"closer 29 characters away does not", "(" + x29 + ")", {"(" + x29 + ")"}},
      {"a far fullwidth opener is a unit of its own", "（" + x29 + "）", {"（", x29, "）"}},
      {"Arabic question mark after a group", "[a]؟ b", {"[a]؟", " ", "b"}},
      {"kana and Latin", "abcかなdef", {"abc", "か", "な", "def"}},
      {"a group shows its tab as a space and drops zero-width spaces", "(a\tb\u200Bc),", {"(a bc),"}},
  };
  for (const Row& r : rows) EXPECT_EQ(sh::break_units(r.text), r.expected) << r.name;
}

TEST(SplitWords, WordsKeepTheirSpacesAndConcatenateToTheText) {
  using Words = std::vector<std::string>;
  struct Row {
    std::string text;
    Words expected;
  };
  const std::vector<Row> rows{
      {"hello  world", {"hello  ", "world"}},
      {"a,b", {"a,", "b"}},
      {"wait... what", {"wait... ", "what"}},
      {"see (this one), ok", {"see ", "(this one), ", "ok"}},
      {"a\u200Bb", {"a", "\u200B", "b"}},
      {"日本語", {"日", "本", "語"}},
      {"  lead", {"  ", "lead"}},
  };
  for (const Row& r : rows) {
    const Words words = sh::split_words(r.text);
    EXPECT_EQ(words, r.expected) << r.text;
    std::string joined;
    for (const std::string& w : words) joined += w;
    EXPECT_EQ(joined, r.text);
  }
}

std::string utf8(std::u32string_view s) { return core::utf8::encode(s); }

TEST(ArabicForms, ContextualFormsTable) {
  struct Row {
    const char* name;
    std::u32string text;
    std::u32string expected;
  };
  const std::vector<Row> rows{
      {"lam alef ligature", U"\u0644\u0627", U"\uFEFB"},
      {"lam alef after a joining letter", U"\u0628\u0644\u0627", U"\uFE91\uFEFC"},
      {"lam hamza-above alef", U"\u0644\u0623", U"\uFEF7"},
      {"teh marbuta after a dual-joining letter", U"\u0628\u0629", U"\uFE91\uFE94"},
      {"three behs: initial, medial, final", U"\u0628\u0628\u0628", U"\uFE91\uFE92\uFE90"},
      {"a lone letter is isolated", U"\u0628", U"\uFE8F"},
      {"right-joining letter does not join forward", U"\u0627\u0628", U"\uFE8D\uFE8F"},
      {"zero-width joiner makes the letter join forward", U"\u0628\u200D", U"\uFE91"},
      {"zero-width non-joiner breaks joining", U"\u0628\u200C\u0628", U"\uFE8F\uFE8F"},
      {"a vowel mark is transparent", U"\u0628\u064E\u0628", U"\uFE91\u064E\uFE90"},
      {"marks between lam and alef stay after the ligature", U"\u0644\u064E\u0627", U"\uFEFB\u064E"},
      {"hamza joins neither way", U"\u0628\u0621\u0628", U"\uFE8F\uFE80\uFE8F"},
      {"alef maksura in the middle", U"\u0628\u0649\u0628", U"\uFE91\uFBE9\uFE90"},
      {"Latin stays", U"abc", U"abc"},
      {"Latin around Arabic", U"a\u0628\u0628b", U"a\uFE91\uFE90b"},
  };
  for (const Row& r : rows) EXPECT_EQ(sh::arabic_presentation_forms(utf8(r.text)), utf8(r.expected)) << r.name;
}

TEST(ArabicForms, LetterTable) {
  const auto beh = sh::arabic_letter_forms(0x0628);
  ASSERT_TRUE(beh);
  EXPECT_EQ(beh->joining, sh::Joining::Dual);
  EXPECT_EQ(*beh->medial, 0xFE92u);
  const auto alef = sh::arabic_letter_forms(0x0627);
  ASSERT_TRUE(alef);
  EXPECT_EQ(alef->joining, sh::Joining::Right);
  EXPECT_FALSE(alef->initial);
  EXPECT_EQ(alef->final_form, 0xFE8Eu);
  EXPECT_EQ(sh::arabic_letter_forms(0x0621)->joining, sh::Joining::None);
  EXPECT_EQ(sh::arabic_letter_forms(0x06CC)->initial, 0xFBFEu);
  EXPECT_FALSE(sh::arabic_letter_forms(0x0641 + 0x100));
  EXPECT_FALSE(sh::arabic_letter_forms('a'));
}

}  // namespace

}  // namespace bidi_test
