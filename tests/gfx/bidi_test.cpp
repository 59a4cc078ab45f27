// Text direction, directional runs, attaching characters, break units, words
// and Arabic presentation forms of shaped text.
#include <gtest/gtest.h>

#include <algorithm>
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
// The two words differ, so a table row that holds both can show which run comes first in display
// order.
const std::string kHebB = "עולם";

// The rows fix how a tag is read: only the part before the first '-' or '_' counts, and its case
// does not matter. That part is compared whole, so "ara" does not match by its first two letters,
// and "-ar" has an empty first part and matches nothing.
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

// A right-to-left tag settles the answer at once. With any other tag, or none, the first
// alphabetic character decides. In "123 " + kHebA the digits and the space are passed over and a
// Hebrew letter is found, while in "(abc) " + kHebA the 'a' comes first and the text is left to
// right.
TEST(Direction, FirstStrongCharacterDecides) {
  struct Row {
    std::string text;
    // nullopt stands for a text without a language tag, which leaves the decision to the
    // characters alone.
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
  // The cast to uint32_t in the message below prints the code point as a hexadecimal number.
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
  // Most rows come in neighbouring pairs so that a range shifted by one is noticed: 0x036F still
  // attaches and 0x0370 no longer does. The two joiners at 0x200C and 0x200D attach although they
  // are not marks, while their neighbours 0x200B and 0x200E do not.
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

// Reduces each DirRun to a plain pair, keeping the order of the runs, so that a whole result can
// be compared with a table entry in one step.
Runs runs_of(std::string_view text, bool rtl_base, bool mirror) {
  Runs out;
  for (const sh::DirRun& r : sh::bidi_runs(text, rtl_base, mirror)) out.emplace_back(r.text, r.rtl);
  return out;
}

// Expected runs stand in display order from left to right, while the text inside each run keeps
// its logical order. For kHebA + " 42 " + kHebB in a right-to-left paragraph the number sits at
// level 2 and the rest at level 1, so the second word comes first, then "42", then the first word
// with its space.
TEST(BidiRuns, DisplayOrderTable) {
  const std::string alef = "א", bet = "ב";
  struct Row {
    const char* name;
    std::string text;
    // The paragraph direction: level 1 when true and level 0 otherwise. Neutrals that nothing else
    // claims fall back to it, which is why the same bracket or space can land in different runs.
    bool rtl_base;
    bool mirror;
    Runs expected;
  };
  // Several rows differ by a single character to pin down what a number takes along. In "42%" the
  // sign stays at the number's level, but in "42% " with a letter after the space both sign and
  // space drop to the paragraph level. A comma is kept only between two digits, as in "1,2", and
  // not in "42,".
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
      {"Latin and a number share level 2 across their space",
       alef + " abc 12 " + bet,
       true,
       false,
       {{" " + bet, true}, {"abc 12", false}, {alef + " ", true}}},
      {"a full stop after a number at the end goes to the paragraph level",
       alef + " 42.",
       true,
       false,
       {{".", true}, {"42", false}, {alef + " ", true}}},
      {"a lone number with a percent sign in a right-to-left paragraph", "42%", true, false, {{"42%", false}}},
      {"a separator between two numbers keeps their level",
       alef + " 1,2 " + bet,
       true,
       false,
       {{" " + bet, true}, {"1,2", false}, {alef + " ", true}}},
      {"a leading neutral keeps the right-to-left paragraph level", "(abc", true, false, {{"abc", false}, {"(", true}}},
      {"a trailing neutral after Hebrew in a left-to-right paragraph",
       "abc " + kHebA + "!",
       false,
       false,
       {{"abc ", false}, {kHebA, true}, {"!", false}}},
      {"Arabic-Indic digits in a left-to-right paragraph are left to right",
       "ب ١٢",
       false,
       false,
       {{"ب", true}, {" ١٢", false}}},
      {"every bracket pair is mirrored both ways",
       alef + "()<>[]{}«»‹›〈〉《》「」『』〔〕（）" + bet,
       true,
       true,
       {{alef + ")(><][}{»«›‹〉〈》《」「』『〕〔）（" + bet, true}}},
      {"brackets of a left-to-right run are not mirrored",
       "a(b) " + kHebA,
       false,
       true,
       {{"a(b) ", false}, {kHebA, true}}},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
  // tells which rule broke.
  for (const Row& r : rows) EXPECT_EQ(runs_of(r.text, r.rtl_base, r.mirror), r.expected) << r.name;
}

TEST(BidiRuns, MalformedBytesAreReplacedNotRead) {
  // A cut sequence at the end must not read past the text.
  const std::string text = kHebA + "\xD7";
  // The byte 0xD7 opens a two-byte UTF-8 sequence, so at the end of the text its second byte is
  // absent.
  const Runs runs = runs_of(text, true, false);
  // Must be an ASSERT: the next line indexes the first run, which an empty result would not have.
  ASSERT_EQ(runs.size(), 1u);
  // EF BF BD is the replacement character U+FFFD in UTF-8. It is neutral and takes the paragraph
  // level, here the same as that of the Hebrew, so it extends that run instead of starting a
  // second one.
  EXPECT_EQ(runs[0].first, kHebA + "\xEF\xBF\xBD");
}

// Units are the pieces between which a line may break, as they are shown. They need not add up to
// the input: a tab turns into a space and a zero-width space vanishes, both outside and inside a
// bracket group.
TEST(BreakUnits, Table) {
  using Units = std::vector<std::string>;
  // The names give the distance from the opener to the closer, not the length of the string: 27
  // letters put the closer 28 characters after the opener, and 28 letters put it 29 after.
  const std::string x28(27, 'x'), x29(28, 'x');
  struct Row {
    const char* name;
    std::string text;
    Units expected;
  };
  // An ASCII opener without a closer in reach is ordinary text, so "(" and its letters stay in one
  // piece. Fullwidth brackets lie in a CJK range and break on both sides, so when the closer is
  // too far away the opener, the letters and the closer become three units.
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

// Spaces belong to the word before them, and only leading spaces form a word of their own. A
// bracket group stays whole with its inner space, so "(this one), " is one word, while a comma
// ends a word even without a space after it.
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
    // Joining the words must give back the input byte for byte. This is where split_words differs
    // from break_units: U+200B comes back as a word of its own instead of being dropped.
    std::string joined;
    for (const std::string& w : words) joined += w;
    EXPECT_EQ(joined, r.text);
  }
}


// ---- the character sets as their lists read, compared over every code point ----

struct Range {
  // Both ends belong to the range, so a single character is written with first equal to last, as
  // in {0x05BF, 0x05BF}.
  char32_t first, last;
};

// A plain linear scan, so the lists need be neither sorted nor free of overlaps. An empty list
// contains nothing.
bool in_ranges(const std::vector<Range>& ranges, char32_t cp) {
  for (const Range& r : ranges)
    if (cp >= r.first && cp <= r.last) return true;
  return false;
}

// Compares three character predicates with written-out lists for every code point below 0x30000. A
// change to one of the sets has to be made in its list here as well.
TEST(Direction, CharacterSetsMatchTheirListsEverywhere) {
  const std::vector<Range> attaching{
      {0x0300, 0x036F}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5}, {0x05C7, 0x05C7},
      {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06ED}, {0x0900, 0x0903}, {0x093A, 0x094F},
      {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0981, 0x0983}, {0x09BC, 0x09BC}, {0x09BE, 0x09CD}, {0x09D7, 0x09D7},
      {0x09E2, 0x09E3}, {0x0A01, 0x0A03}, {0x0A3C, 0x0A51}, {0x0A81, 0x0A83}, {0x0ABC, 0x0ACD}, {0x0B01, 0x0B03},
      {0x0B3C, 0x0B4D}, {0x0B82, 0x0B82}, {0x0BBE, 0x0BCD}, {0x0BD7, 0x0BD7}, {0x0C00, 0x0C04}, {0x0C3E, 0x0C4D},
      {0x0C81, 0x0C83}, {0x0CBC, 0x0CCD}, {0x0D00, 0x0D03}, {0x0D3B, 0x0D4D}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
      {0x0E47, 0x0E4E}, {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x102B, 0x103E}, {0x1056, 0x1059},
      {0x105E, 0x1060}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1071, 0x1074}, {0x1082, 0x108D}, {0x108F, 0x108F},
      {0x17B4, 0x17D3}, {0x17DD, 0x17DD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200C, 0x200D}, {0xFE20, 0xFE2F}};
  // These are whole blocks, so they also take in marks and digits. U+0660 lies inside 0x0600 to
  // 0x06FF and counts as a right-to-left character here, although bidi_runs lays Arabic-Indic
  // digits out as numbers.
  const std::vector<Range> rtl{{0x0590, 0x05FF}, {0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF},
                               {0xFB1D, 0xFB4F}, {0xFB50, 0xFDFF}, {0xFE70, 0xFEFF}};
  // The right-to-left list without its two Hebrew ranges, 0x0590 to 0x05FF and 0xFB1D to 0xFB4F.
  const std::vector<Range> arabic{{0x0600, 0x06FF}, {0x0750, 0x077F}, {0x08A0, 0x08FF}, {0xFB50, 0xFDFF},
                                  {0xFE70, 0xFEFF}};
  // Shared by the three checks, so that one misplaced range does not flood the log with thousands
  // of failures. One code point can add up to three, so the count may end slightly above 20.
  int wrong = 0;
  for (char32_t cp = 0; cp < 0x30000 && wrong < 20; ++cp) {
    // The comma operator keeps the count and the failure report in one statement, so both depend
    // on the if.
    if (sh::attaches_to_previous(cp) != in_ranges(attaching, cp)) ++wrong, ADD_FAILURE() << "attaching " << std::hex << uint32_t(cp);
    if (sh::is_rtl_char(cp) != in_ranges(rtl, cp)) ++wrong, ADD_FAILURE() << "right-to-left " << std::hex << uint32_t(cp);
    if (sh::is_arabic_class(cp) != in_ranges(arabic, cp)) ++wrong, ADD_FAILURE() << "Arabic " << std::hex << uint32_t(cp);
  }
  // The first right-to-left character of each range decides a text.
  for (const Range& r : rtl)
    for (char32_t cp : {r.first, r.last}) EXPECT_TRUE(sh::text_is_rtl("12 " + core::utf8::encode(std::u32string(1, cp)), std::nullopt)) << std::hex << uint32_t(cp);
}

// Each CJK character is a unit of its own, tested by placing it between two Latin letters: inside
// a range "a", the character and "b" come apart, outside they stay together as one unit.
TEST(BreakUnits, CjkRangesAndGroupPunctuation) {
  using Units = std::vector<std::string>;
  const std::vector<Range> cjk{{0x2E80, 0x2FFF}, {0x3000, 0x30FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
                               {0xF900, 0xFAFF}, {0xFF00, 0xFFEF}, {0x20000, 0x2FA1F}};
  // Each range is probed at both ends and one step beyond them, where an off-by-one would show.
  for (const Range& r : cjk)
    for (char32_t cp : {char32_t(r.first - 1), r.first, r.last, char32_t(r.last + 1)}) {
      const std::string c = core::utf8::encode(std::u32string(1, cp));
      // The expectation is looked up rather than taken from the probe's position, because a step
      // beyond one range can land in the next: 0x2FFF + 1 is 0x3000, the start of the second
      // range.
      const Units expected = in_ranges(cjk, cp) ? Units{"a", c, "b"} : Units{"a" + c + "b"};
      EXPECT_EQ(sh::break_units("a" + c + "b"), expected) << std::hex << uint32_t(cp);
    }
  // Every listed mark after a closed group stays with it; others do not.
  for (const char* mark : {"!", ",", ".", ":", ";", "?", "\u060C", "\u061F"})
    EXPECT_EQ(sh::break_units(std::string("x(y)") + mark + mark + "z"),
              (Units{"x", std::string("(y)") + mark + mark, "z"}))
        << mark;
  // A quotation mark is not among the marks that stay with a closed group, so it opens the next
  // unit.
  EXPECT_EQ(sh::break_units("x(y)\"z"), (Units{"x", "(y)", "\"z"}));
  // A space inside a closed group does not break it, and the group ends right at its closer even
  // when a letter follows.
  EXPECT_EQ(sh::break_units("[a b]c"), (Units{"[a b]", "c"}));
  // Once closed, a fullwidth group holds together too, although its brackets would otherwise be
  // units of their own.
  EXPECT_EQ(sh::break_units("（ab）c"), (Units{"（ab）", "c"}));
  // A closer of another kind does not close.
  EXPECT_EQ(sh::break_units("(a] b"), (Units{"(a]", " ", "b"}));
}

// Lets the tables below be written in code points while the shaping functions work on UTF-8. The
// qualified core::utf8 still names the namespace, so this function does not get in its way.
std::string utf8(std::u32string_view s) { return core::utf8::encode(s); }

// A letter's form depends on whether its neighbours join towards it. In beh, lam, alef the beh
// joins forward and takes its initial form FE91, and lam with alef merges into one ligature, in
// its final form FEFC because the beh joins it from behind.
TEST(ArabicForms, ContextualFormsTable) {
  struct Row {
    const char* name;
    std::u32string text;
    // Can be shorter than the input: a lam and its alef become one character, and both zero-width
    // joiners are left out after they have influenced the neighbouring forms. Marks are kept, and
    // those between lam and alef move behind the ligature.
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
      {"a joiner before a letter joins it from behind", U"\u200D\u0628", U"\uFE90"},
      {"tatweel joins both ways", U"\u0628\u0640\u0628", U"\uFE91\u0640\uFE90"},
      {"lam alef madda", U"\u0644\u0622", U"\uFEF5"},
      {"lam alef madda after a joining letter", U"\u0628\u0644\u0622", U"\uFE91\uFEF6"},
      {"lam hamza-below alef", U"\u0644\u0625", U"\uFEF9"},
      {"lam hamza-below alef after a joining letter", U"\u0628\u0644\u0625", U"\uFE91\uFEFA"},
      {"lam hamza-above alef after a joining letter", U"\u0628\u0644\u0623", U"\uFE91\uFEF8"},
      {"a joiner between lam and alef is not transparent", U"\u0644\u200D\u0627", U"\uFEDF\uFE8E"},
      {"Arabic Supplement letters outside the table stay", U"\u0750\u0628", U"\u0750\uFE8F"},
      {"Hebrew alone is not converted", U"\u05D0\u05D1", U"\u05D0\u05D1"},
      {"a right-joining letter after a dual one takes its final form", U"\u0628\u0627", U"\uFE91\uFE8E"},
      {"a mark before the first letter does not join", U"\u064E\u0628", U"\u064E\uFE8F"},
  };
  for (const Row& r : rows) EXPECT_EQ(sh::arabic_presentation_forms(utf8(r.text)), utf8(r.expected)) << r.name;
}

// Spot checks of single entries, one for each kind of joining. Letters that do not join forward
// have no initial or medial form, so those two are optional and must be tested before use.
TEST(ArabicForms, LetterTable) {
  const auto beh = sh::arabic_letter_forms(0x0628);
  // ASSERT leaves the test here when the letter is absent, before the result is dereferenced.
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
  // This is 0x0741, which shares its low byte with the listed letter U+0641 and must not be taken
  // for it.
  EXPECT_FALSE(sh::arabic_letter_forms(0x0641 + 0x100));
  EXPECT_FALSE(sh::arabic_letter_forms('a'));
}

// For most letters the presentation forms are consecutive: isolated, final, and for dual-joining
// letters initial and medial. Each row therefore gives only the letter and its isolated form x,
// and the rest is x + 1 to x + 3. For beh, FE8F leads to FE90, FE91 and FE92.
TEST(ArabicForms, EveryLetterOfTheTable) {
  const char32_t right[][2] = {{0x0622, 0xFE81}, {0x0623, 0xFE83}, {0x0624, 0xFE85}, {0x0625, 0xFE87},
                               {0x0627, 0xFE8D}, {0x0629, 0xFE93}, {0x062F, 0xFEA9}, {0x0630, 0xFEAB},
                               {0x0631, 0xFEAD}, {0x0632, 0xFEAF}, {0x0648, 0xFEED}, {0x0698, 0xFB8A}};
  const char32_t dual[][2] = {{0x0626, 0xFE89}, {0x0628, 0xFE8F}, {0x062A, 0xFE95}, {0x062B, 0xFE99},
                              {0x062C, 0xFE9D}, {0x062D, 0xFEA1}, {0x062E, 0xFEA5}, {0x0633, 0xFEB1},
                              {0x0634, 0xFEB5}, {0x0635, 0xFEB9}, {0x0636, 0xFEBD}, {0x0637, 0xFEC1},
                              {0x0638, 0xFEC5}, {0x0639, 0xFEC9}, {0x063A, 0xFECD}, {0x0641, 0xFED1},
                              {0x0642, 0xFED5}, {0x0643, 0xFED9}, {0x0644, 0xFEDD}, {0x0645, 0xFEE1},
                              {0x0646, 0xFEE5}, {0x0647, 0xFEE9}, {0x064A, 0xFEF1}, {0x067E, 0xFB56},
                              {0x0686, 0xFB7A}, {0x06A9, 0xFB8E}, {0x06AF, 0xFB92}, {0x06CC, 0xFBFC}};
  // Collects every code point that may have an entry, for the closing check. It starts with the
  // four that do not follow the consecutive layout and are checked one by one, and the two loops
  // add the others. A failed ASSERT leaves the test, so the closing check never runs on a
  // half-filled list.
  std::vector<char32_t> listed{0x0649, 0x0621, 0x0640, 0x200D};
  for (const auto& [cp, x] : right) {
    listed.push_back(cp);
    const auto f = sh::arabic_letter_forms(cp);
    ASSERT_TRUE(f) << std::hex << uint32_t(cp);
    EXPECT_EQ(f->joining, sh::Joining::Right);
    EXPECT_EQ(f->isolated, x);
    EXPECT_EQ(f->final_form, x + 1);
    // A right-joining letter connects only to the letter before it, so neither of the
    // forward-joining forms may be set.
    EXPECT_FALSE(f->initial || f->medial) << std::hex << uint32_t(cp);
  }
  for (const auto& [cp, x] : dual) {
    listed.push_back(cp);
    const auto f = sh::arabic_letter_forms(cp);
    ASSERT_TRUE(f) << std::hex << uint32_t(cp);
    EXPECT_EQ(f->joining, sh::Joining::Dual);
    EXPECT_EQ(f->isolated, x);
    EXPECT_EQ(f->final_form, x + 1);
    EXPECT_EQ(f->initial, x + 2);
    EXPECT_EQ(f->medial, x + 3);
  }
  // Alef maksura breaks the consecutive layout: FEEF + 2 would be FEF1, which is the isolated form
  // of U+064A in the table above. Its initial and medial forms lie apart at FBE8 and FBE9.
  const auto maksura = sh::arabic_letter_forms(0x0649);
  ASSERT_TRUE(maksura);
  EXPECT_EQ(maksura->joining, sh::Joining::Dual);
  EXPECT_EQ(maksura->isolated, 0xFEEFu);
  EXPECT_EQ(maksura->final_form, 0xFEF0u);
  EXPECT_EQ(maksura->initial, 0xFBE8u);
  EXPECT_EQ(maksura->medial, 0xFBE9u);
  const auto hamza = sh::arabic_letter_forms(0x0621);
  ASSERT_TRUE(hamza);
  EXPECT_EQ(hamza->isolated, 0xFE80u);
  // Hamza joins neither way, so its final form is the same character as its isolated one.
  EXPECT_EQ(hamza->final_form, 0xFE80u);
  // Tatweel and the zero-width joiner have no shapes of their own to choose from. They have
  // entries so that the letters beside them see a dual-joining neighbour, and every form maps back
  // to the character itself.
  for (char32_t self : {char32_t(0x0640), char32_t(0x200D)}) {
    const auto f = sh::arabic_letter_forms(self);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->joining, sh::Joining::Dual);
    EXPECT_EQ(f->isolated, self);
    EXPECT_EQ(f->final_form, self);
    EXPECT_EQ(f->initial, self);
    EXPECT_EQ(f->medial, self);
  }
  // Nothing else is in the table.
  for (char32_t cp = 0; cp < 0x10000; ++cp) {
    // A new letter in the table fails here until it is also added to one of the lists above.
    if (std::find(listed.begin(), listed.end(), cp) == listed.end()) {
      EXPECT_FALSE(sh::arabic_letter_forms(cp)) << std::hex << uint32_t(cp);
    }
  }
}

}  // namespace

}  // namespace bidi_test
