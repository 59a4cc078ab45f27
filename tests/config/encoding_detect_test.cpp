// Encoding detection: the byte counters at their range boundaries, the three
// decision rules over real text from Python's codecs, and the host setting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/encoding_detect.h"
#include "core/vexlon_string.h"

namespace encoding_detect_test {

using core::TextEncoding;
using config::TextStats;

namespace {

// "こんにちは、カタカナの世界です。" encoded by Python's shift_jis codec.
const std::string kJapanese =
    "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81"
    "A\x83J\x83^\x83J\x83i\x82\xCC\x90\xA2\x8A"
    "E\x82\xC5\x82\xB7\x81"
    "B";
// "你好世界，这是一个测试。" encoded by Python's gbk codec.
const std::string kChinese =
    "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7\xA3\xAC\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xB2\xE2\xCA\xD4\xA1\xA3";
// "안녕하세요 세계, 시험입니다." encoded by Python's cp949 codec.
const std::string kKorean =
    "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4 \xBC\xBC\xB0\xE8, \xBD\xC3\xC7\xE8\xC0\xD4\xB4\xCF\xB4\xD9.";
// "Привет, мир! Это проверка." encoded by Python's cp1251 codec.
const std::string kRussian = "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0! \xDD\xF2\xEE \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0.";
// "日本語のタイトル" encoded by Python's utf-8 codec.
const std::string kJapaneseUtf8 =
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x82\xBF\xE3\x82\xA4\xE3\x83\x88\xE3\x83\xAB";

// The span borrows the string's storage and copies nothing, so the string has to outlive its use.
// A temporary works as an argument because it lives until the full expression with the call has
// ended.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Starts from a fresh TextStats because text_stats adds to the counters it is given. The result
// therefore describes this one string alone.
TextStats stats_of(const std::string& s) {
  TextStats st;
  config::detect::text_stats(bytes_of(s), st);
  return st;
}

// Each row checks one counter for one byte string, so the same bytes may come back in several
// rows. C9 A1 F7 FE, for example, holds two level-2 pairs but one C9 pair, since the second pair's
// lead is F7.
TEST(EncodingDetect, CountersAtTheirBoundaries) {
  struct Case {
    std::string bytes;
    // A pointer to member lets one table cover counters of different names. The other counters of
    // the row go unchecked.
    uint64_t TextStats::*counter;
    uint64_t expected;
  };
  // The kana trail range after lead 82 runs from 9F to F1, so the rows try both ends and their
  // outer neighbours 9E and F2. B0 B0 A1 counts one GB pair, not two: B0 B0 is taken together and
  // A1 is left alone. The rows are built from C strings, so a zero byte would cut one short.
  const std::vector<Case> cases = {
      {"\x82\x9F", &TextStats::sjis_kana_pairs, 1},
      {"\x82\x9E", &TextStats::sjis_kana_pairs, 0},
      {"\x82\xF1", &TextStats::sjis_kana_pairs, 1},
      {"\x82\xF2", &TextStats::sjis_kana_pairs, 0},
      {"\x83\x40\x83\x96", &TextStats::sjis_kana_pairs, 2},
      {"\x83\x97", &TextStats::sjis_kana_pairs, 0},
      {"\x82", &TextStats::sjis_kana_pairs, 0},
      // A lead byte consumes its trail even when the pair does not count.
      {"\x81\x82\x9F", &TextStats::sjis_kana_pairs, 0},
      {"\xB0\xA1\xC8\xFE", &TextStats::gb_level1_pairs, 2},
      {"\xAF\xA1", &TextStats::gb_level1_pairs, 0},
      {"\xB0\xA0", &TextStats::gb_level1_pairs, 0},
      {"\xC9\xA1\xF7\xFE", &TextStats::gb_level2_pairs, 2},
      {"\xC9\xA1\xF7\xFE", &TextStats::lead_c9_pairs, 1},
      {"\xF8\xA1", &TextStats::gb_level2_pairs, 0},
      {"\xB0\xB0\xA1", &TextStats::gb_level1_pairs, 1},
      {"abc", &TextStats::high_byte_strings, 0},
      {"a\xC3\xA9", &TextStats::valid_utf8_strings, 1},
      {"\xC0\x80", &TextStats::valid_utf8_strings, 0},
      {"\xED\xA0\x80", &TextStats::valid_utf8_strings, 0},
      {"\xE3\x81", &TextStats::valid_utf8_strings, 0},
      {"\xD0\x80\xE3\x80\x80\xEF\xBF\xAF\xEA\xB0\x80", &TextStats::utf8_script_chars, 4},
      {"\xE2\x80\x94\xEF\xBF\xB0", &TextStats::utf8_script_chars, 0},
      {"\xA8\xB8\xC0\xFF", &TextStats::cyrillic_letters, 4},
      {"\xA8\xB8\xC0\xFF", &TextStats::cyrillic_lowercase, 2},
      {"\xA8\xB8\xC0\xFF\xC1", &TextStats::cyrillic_vowels, 4},
      {"\xEF\xF0\xFF", &TextStats::cyrillic_high_lowercase, 2},
      {"\x85\x93\x94\x96\x97\xAB\xB9\xBB", &TextStats::non_letter_high_bytes, 0},
      {"\x80\xBF\xA9", &TextStats::non_letter_high_bytes, 3},
      {"\xC0\x85\xC0", &TextStats::odd_letter_runs, 1},
      {"\xC0\xC0", &TextStats::odd_letter_runs, 0},
      {"\xC0\x80\xC0", &TextStats::odd_letter_runs, 0},
      {"\xC0 a \xC0\xC0\xC0", &TextStats::odd_letter_runs, 2},
      {"\xC0 \xC0 \xC0", &TextStats::spaced_letter_pairs, 2},
      {" \xC0", &TextStats::spaced_letter_pairs, 0},
      {"\xC0 ", &TextStats::spaced_letter_pairs, 0},
      {"\xC0 a", &TextStats::spaced_letter_pairs, 0},
  };
  for (const Case& c : cases) {
    TextStats st = stats_of(c.bytes);
    // PrintToString escapes unprintable bytes, so a failed row can be recognised by its input.
    EXPECT_EQ(st.*c.counter, c.expected) << testing::PrintToString(c.bytes);
  }
  // Both calls below share one object, unlike the rows above, so the second call's counts must be
  // added to those of the first.
  TextStats two;
  config::detect::text_stats(bytes_of(kJapanese), two);
  config::detect::text_stats(bytes_of(kJapanese), two);
  EXPECT_EQ(two.sjis_kana_pairs, 2 * stats_of(kJapanese).sjis_kana_pairs) << "records accumulate";
  // An empty string must leave the whole object equal to a new one, the counters of strings as
  // well as those of pairs.
  EXPECT_EQ(stats_of(""), TextStats{});
}

// The name rule takes a fallback encoding and the save rule does not. Rows that repeat a text with
// another fallback may therefore differ in by_name but must agree in by_save.
TEST(EncodingDetect, NameAndSaveRules) {
  struct Case {
    std::string text;
    TextEncoding fallback;
    TextEncoding by_name;
    TextEncoding by_save;
  };
  using E = TextEncoding;
  // The Korean sample shows the split: its twelve pairs are all level-1, so by name it is GBK
  // unless the fallback is CP949, while the save rule calls it CP949 in both rows. Text without
  // high bytes gives the fallback by name and Shift-JIS on save.
  const std::vector<Case> cases = {
      {"", E::Gbk, E::Gbk, E::ShiftJis},
      {"Plain ASCII title", E::Cp949, E::Cp949, E::ShiftJis},
      {kJapanese, E::Gbk, E::ShiftJis, E::ShiftJis},
      {kChinese, E::ShiftJis, E::Gbk, E::Gbk},
      {kChinese, E::Cp949, E::Gbk, E::Gbk},
      {kKorean, E::ShiftJis, E::Gbk, E::Cp949},
      {kKorean, E::Cp949, E::Cp949, E::Cp949},
      {kRussian, E::ShiftJis, E::Cp1251, E::Cp1251},
      {kJapaneseUtf8, E::Gbk, E::Utf8, E::Utf8},
      {"Title \xE4\xB8\x80", E::Cp949, E::Utf8, E::Utf8},
      // Only the lowest GB rows: GBK by name unless the default is CP949; a
      // save text with no level-2 pairs reads as CP949.
      {"\xB0\xA1\xB7\xA7\xB3\xA5", E::ShiftJis, E::Gbk, E::Cp949},
      {"\xB0\xA1\xB7\xA7\xB3\xA5", E::Cp949, E::Cp949, E::Cp949},
      // Equal kana and GB pairs: the default decides by name, Shift-JIS on save.
      {"\x82\xA0\xB0\xA1", E::Cp949, E::Cp949, E::ShiftJis},
      // Level-2 pairs only: save text is GBK (no level-1 pairs).
      {"\xD2\xBB\xD5\xE2", E::Cp949, E::Gbk, E::Gbk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(config::detect::guess_name_encoding(bytes_of(c.text), c.fallback), c.by_name)
        << testing::PrintToString(c.text);
    EXPECT_EQ(config::detect::guess_save_encoding(bytes_of(c.text)), c.by_save) << testing::PrintToString(c.text);
  }
  // Together with the separate first string these hold two level-1 pairs, B0 A1 and B1 A1, and one
  // level-2 pair, C9 A1.
  std::vector<core::VexlonString> parts = {core::VexlonString::from_raw("\xB0\xA1"),
                                           core::VexlonString::from_raw("\xC9\xA1")};
  auto first = core::VexlonString::from_raw("\xB1\xA1");
  EXPECT_EQ(config::detect::guess_save_encoding_many(&first, parts), E::Gbk) << "a C9 lead keeps it GBK";
  // The first string is passed by pointer so that it can be absent. With no text at all the answer
  // is Shift-JIS, as for an empty save text.
  EXPECT_EQ(config::detect::guess_save_encoding_many(nullptr, {}), E::ShiftJis);
}

std::vector<core::VexlonString> repeated(const std::string& text, std::size_t count) {
  return std::vector<core::VexlonString>(count, core::VexlonString::from_raw(text));
}

// The rule takes two lists, messages first and strings second, and returns a byte: an encoding's
// number or kEncodingUndecided. Each copy of 82 A0 adds exactly one kana pair, which makes the
// counts easy to set.
TEST(EncodingDetect, ImageRule) {
  using config::detect::guess_image_encoding;
  const uint8_t undecided = config::kEncodingUndecided;
  const auto code = [](TextEncoding e) { return static_cast<uint8_t>(e); };
  // Nineteen kana pairs in all are too few to decide; twenty decide.
  EXPECT_EQ(guess_image_encoding(repeated("\x82\xA0", 19), {}), undecided);
  EXPECT_EQ(guess_image_encoding(repeated("\x82\xA0", 20), {}), code(TextEncoding::ShiftJis));
  // A hundred ASCII strings still decide nothing: the amount of text does not matter when it holds
  // no high bytes.
  EXPECT_EQ(guess_image_encoding(repeated("Hello", 50), repeated("World", 50)), undecided);
  // The Japanese sample holds twelve kana pairs, so ten copies give 120, well above the twenty
  // needed.
  EXPECT_EQ(guess_image_encoding(repeated(kJapanese, 10), {}), code(TextEncoding::ShiftJis));
  EXPECT_EQ(guess_image_encoding(repeated(kChinese, 10), {}), code(TextEncoding::Gbk));
  EXPECT_EQ(guess_image_encoding(repeated(kKorean, 10), {}), code(TextEncoding::Cp949));
  EXPECT_EQ(guess_image_encoding(repeated(kRussian, 10), {}), code(TextEncoding::Cp1251));
  EXPECT_EQ(guess_image_encoding(repeated(kJapaneseUtf8, 10), {}), code(TextEncoding::Utf8));

  // Only the first 20000 messages are read: five thousand CP949-looking
  // messages after them change nothing.
  auto messages = repeated("\x82\xA0", 20000);
  // If the tail were read, its 5000 x 12 = 60000 level-1 pairs against 20000 kana pairs would turn
  // the answer to CP949.
  auto tail = repeated(kKorean, 5000);
  messages.insert(messages.end(), tail.begin(), tail.end());
  EXPECT_EQ(guess_image_encoding(messages, {}), code(TextEncoding::ShiftJis));

  // Strings count only while the messages score below 200.
  EXPECT_EQ(guess_image_encoding(repeated("\x82\xA0", 10), repeated(kKorean, 10)), code(TextEncoding::Cp949));
  // With ten messages the strings still count, and their 120 level-1 pairs outweigh ten kana
  // pairs. Here 200 messages reach the limit by themselves, so the 12000 pairs in the strings are
  // left out.
  EXPECT_EQ(guess_image_encoding(repeated("\x82\xA0", 200), repeated(kKorean, 1000)), code(TextEncoding::ShiftJis));
}

// Sets the counters directly, so each limit can be met exactly without finding a text for it. The
// steps build on one another's values, so their order matters.
TEST(EncodingDetect, RuleThresholds) {
  using config::detect::image_rule;
  const auto code = [](TextEncoding e) { return static_cast<uint8_t>(e); };
  TextStats st;
  st.sjis_kana_pairs = 40;
  st.gb_level1_pairs = 10;
  EXPECT_EQ(image_rule(st), code(TextEncoding::ShiftJis)) << "4 x gb = kana";
  // 4 x 11 = 44 exceeds the 40 kana pairs, which ends the Shift-JIS answer and leaves the choice
  // between the two GB-range encodings.
  st.gb_level1_pairs = 11;
  EXPECT_EQ(image_rule(st), code(TextEncoding::Cp949)) << "no level-2 or C9 pairs";
  st.gb_level2_pairs = 2;  // 5 x 2 < 13
  EXPECT_EQ(image_rule(st), code(TextEncoding::Cp949));
  st.lead_c9_pairs = 1;  // 13 < 50
  EXPECT_EQ(image_rule(st), code(TextEncoding::Gbk));
  // Cleared so that the share of level-2 pairs alone decides the next step.
  st.lead_c9_pairs = 0;
  st.gb_level2_pairs = 3;  // 5 x 3 >= 14
  EXPECT_EQ(image_rule(st), code(TextEncoding::Gbk));
  st = {};
  // 95 valid strings out of 100 are enough for UTF-8 and 94 are not; likewise 16 script characters
  // pass and 15 fail.
  st.high_byte_strings = 100;
  st.valid_utf8_strings = 95;
  st.utf8_script_chars = 16;
  EXPECT_EQ(image_rule(st), code(TextEncoding::Utf8));
  st.valid_utf8_strings = 94;
  // Fixes just the refusal of UTF-8; which other answer comes back is left open.
  EXPECT_NE(image_rule(st), code(TextEncoding::Utf8));
  st.valid_utf8_strings = 95;
  st.utf8_script_chars = 15;
  EXPECT_NE(image_rule(st), code(TextEncoding::Utf8));
  // Products beyond 64 bits still compare as larger.
  st = {};
  // Four times this count is 2^65 - 4. Wrapped to 64 bits it would become 2^64 - 4, just below the
  // kana count of 2^64 - 1, and the answer would change to Shift-JIS.
  st.gb_level1_pairs = UINT64_MAX / 2;
  st.sjis_kana_pairs = UINT64_MAX;
  EXPECT_EQ(image_rule(st), code(TextEncoding::Cp949));
}

TEST(EncodingDetect, HostSetting) {
  using config::parse_encoding_setting;
  // Letter case and the blanks and tabs around the word do not matter, and an empty setting means
  // the same as automatic.
  EXPECT_EQ(parse_encoding_setting("  Automatic \t"), config::kEncodingUndecided);
  EXPECT_EQ(parse_encoding_setting("AUTO"), config::kEncodingUndecided);
  EXPECT_EQ(parse_encoding_setting(""), config::kEncodingUndecided);
  // The plain numbers here and below are encoding codes, the same kind of byte that the image rule
  // returns.
  EXPECT_EQ(parse_encoding_setting("SJIS"), 0);
  EXPECT_EQ(parse_encoding_setting(" utf-8 "), 4);
  EXPECT_EQ(parse_encoding_setting("CP949"), 2);
  auto bad = parse_encoding_setting(" latin1");
  ASSERT_FALSE(bad);
  // The message quotes the setting as it was given, with its leading blank, not the trimmed form.
  EXPECT_EQ(bad.error(), "Unknown text encoding \" latin1\" (expected sjis, gbk, cp949, cp1251, or utf8)");
}

}  // namespace

}  // namespace encoding_detect_test
