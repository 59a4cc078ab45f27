// Widget state names: the suffixes in both languages and code pages, and the
// code-page guess from a name's bytes.
#include <gtest/gtest.h>

#include "parts/widget_names.h"

namespace widget_names_test {

namespace {

using namespace parts::pactex;
using core::TextEncoding;
using core::VexlonString;

VexlonString in(std::string_view utf8, TextEncoding enc) { return VexlonString::from_str_in(utf8, enc); }

TEST(WidgetNames, Builders) {
  const VexlonString btn = VexlonString::from_raw("btn");
  // The last argument picks the words, 0 for Japanese and 1 for Chinese, while the encoding picks
  // the bytes. The two have to agree: the normal look is the same word in both languages and
  // differs only in its bytes.
  const auto ja = button_state_names(btn, TextEncoding::ShiftJis, 0);
  EXPECT_EQ(ja[0], in("btn／通常", TextEncoding::ShiftJis));
  EXPECT_EQ(ja[1], in("btn／オン", TextEncoding::ShiftJis));
  EXPECT_EQ(ja[2], in("btn／ダウン", TextEncoding::ShiftJis));
  const auto zh = button_state_names(btn, TextEncoding::Gbk, 1);
  EXPECT_EQ(zh[0], in("btn／通常", TextEncoding::Gbk));
  EXPECT_EQ(zh[1], in("btn／开", TextEncoding::Gbk));
  EXPECT_EQ(zh[2], in("btn／击倒", TextEncoding::Gbk));
  const auto check = check_box_state_names(btn, TextEncoding::Gbk, 1);
  EXPECT_EQ(check[1], in("btn／Check／通常", TextEncoding::Gbk));
  EXPECT_EQ(check[3], in("btn／无效", TextEncoding::Gbk));
  // An empty base name gives empty names, not a bare suffix, so a widget without a CG name has no
  // state names either.
  for (const auto& n : check_box_state_names(VexlonString(), TextEncoding::ShiftJis, 1)) EXPECT_TRUE(n.is_empty());
  for (const auto& n : button_state_names(VexlonString(), TextEncoding::ShiftJis, 0)) EXPECT_TRUE(n.is_empty());
}

TEST(WidgetNames, PickStateNamesByteTable) {
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    // The default is the answer whenever the bytes settle nothing: no double-byte character, a
    // single byte, or a tie between kana and hanzi.
    TextEncoding def;
    TextEncoding want;
  };
  // The two hangul rows hold the same bytes and differ only in their default. With CP949 the
  // default stands; with Shift-JIS the guess moves to GBK. The hanzi rows give GBK even against a
  // CP949 default, so CP949 is not simply kept every time.
  const Row rows[] = {
      {"two katakana and a kanji (Shift-JIS)",
       {0x83, 0x7B, 0x83, 0x5E, 0x8C, 0x88},
       TextEncoding::Gbk,
       TextEncoding::ShiftJis},
      {"hiragana", {0x82, 0xA0}, TextEncoding::Cp949, TextEncoding::ShiftJis},
      {"four level-two hanzi",
       {0xC9, 0xA1, 0xD0, 0xB0, 0xE0, 0xC0, 0xF7, 0xFE},
       TextEncoding::Cp949,
       TextEncoding::Gbk},
      {"four level-two hanzi, default Shift-JIS",
       {0xC9, 0xA1, 0xD0, 0xB0, 0xE0, 0xC0, 0xF7, 0xFE},
       TextEncoding::ShiftJis,
       TextEncoding::Gbk},
      {"hangul with default CP949", {0xB0, 0xA1, 0xC7, 0xD1}, TextEncoding::Cp949, TextEncoding::Cp949},
      {"hangul with default Shift-JIS", {0xB0, 0xA1, 0xC7, 0xD1}, TextEncoding::ShiftJis, TextEncoding::Gbk},
      {"one byte", {0x82}, TextEncoding::Cp949, TextEncoding::Cp949},
      {"ASCII", {'b', 't', 'n'}, TextEncoding::Gbk, TextEncoding::Gbk},
      {"empty", {}, TextEncoding::Utf8, TextEncoding::Utf8},
      {"a lone lead byte at the end is not examined", {'a', 0x82}, TextEncoding::Gbk, TextEncoding::Gbk},
      {"as many kana as hanzi", {0x82, 0xA0, 0xB0, 0xA1}, TextEncoding::Cp1251, TextEncoding::Cp1251},
  };
  for (const Row& r : rows) EXPECT_EQ(pick_state_names(VexlonString::from_bytes(r.bytes), r.def), r.want) << r.what;
}

}  // namespace

}  // namespace widget_names_test
