// vmString and vmSystem: numbers as ASCII and full-width text in the three
// double-byte encodings, the leading number of a text, lengths and parts, the
// date written into an array, and the reset, exit and web requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/game_context.h"
#include "legacy_fixture.h"

namespace string_system_test {

using namespace legacy_test;

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }
cell::String S(std::string_view s) { return cell::String{-1, vs(s)}; }

std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

struct StringRun : LegacyFixture {
  void use(core::TextEncoding enc) { machine->options.context = core::GameContext::make(enc); }
  // The bytes of a string result, in hex; the call's text otherwise.
  std::string text(const std::string& name, std::vector<HllValue> args) {
    auto r = call("vmString", name, std::move(args));
    if (r && std::holds_alternative<ret::String>(*r)) return hex(std::get<ret::String>(*r).value.view());
    return show(r);
  }
};

std::string ascii(std::string_view s) { return hex(s); }

// The full-width forms are those Python's codecs give for U+FF10-U+FF19,
// U+3000 and the minus sign (U+2212 under Shift-JIS, U+FF0D under GBK and
// CP949): python3 -c "print('－１２'.encode('gbk').hex())" and so on.
TEST(LegacyString, NumbersAsAsciiAndFullWidthText) {
  StringRun f;
  const struct {
    core::TextEncoding enc;
    const char* name;
    std::vector<HllValue> args;
    std::string want;
  } rows[] = {
      {core::TextEncoding::ShiftJis, "IntToStringA", {I(INT32_MIN)}, ascii("-2147483648")},
      {core::TextEncoding::ShiftJis, "IntToStringA", {I(0)}, ascii("0")},
      {core::TextEncoding::ShiftJis, "IntToStringExA", {I(-5), I(4), I(1)}, ascii("-005")},
      {core::TextEncoding::ShiftJis, "IntToStringExA", {I(-5), I(4), I(0)}, ascii("  -5")},
      {core::TextEncoding::ShiftJis, "IntToStringExA", {I(7), I(-3), I(1)}, ascii("7")},
      {core::TextEncoding::ShiftJis, "IntToStringExA", {I(123456), I(3), I(0)}, ascii("123456")},
      {core::TextEncoding::ShiftJis, "IntToString", {I(12)}, "82508251"},
      {core::TextEncoding::ShiftJis, "IntToStringEx", {I(5), I(3), I(0)}, "814081408254"},
      {core::TextEncoding::ShiftJis, "IntToStringEx", {I(-12), I(4), I(1)}, "817c824f82508251"},
      {core::TextEncoding::Gbk, "IntToStringEx", {I(-12), I(4), I(0)}, "a1a1a3ada3b1a3b2"},
      {core::TextEncoding::Cp949, "IntToStringEx", {I(9), I(2), I(1)}, "a3b0a3b9"},
      {core::TextEncoding::Cp949, "IntToString", {I(-9)}, "a3ada3b9"},
  };
  for (const auto& r : rows) {
    f.use(r.enc);
    EXPECT_EQ(f.text(r.name, r.args), r.want) << r.name;
  }
  // Width 300: full-width text stops at 255 characters, ASCII keeps all 300;
  // a width past the formatter's reach pads to 65535.
  f.use(core::TextEncoding::ShiftJis);
  EXPECT_EQ(f.text("IntToStringEx", {I(1), I(300), I(0)}), [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "8140";
    return s;
  }());
  EXPECT_EQ(f.text("IntToStringExA", {I(1), I(300), I(0)}).size(), 600u);
  EXPECT_EQ(f.text("IntToStringExA", {I(1), I(INT32_MAX), I(1)}).size(), 2u * 65535);
}

TEST(LegacyString, LeadingNumbersLengthsAndParts) {
  StringRun f;
  const struct {
    std::string in;
    int32_t want;
  } numbers[] = {{" \t-42abc", -42}, {"+7", 7}, {"--5", 0}, {"abc", 0}, {"", 0},
                 {"2147483648", INT32_MIN}, {"\x82\x50\x82\x51", 0}, {"\r\n\f 12 3", 12}};
  for (const auto& n : numbers)
    EXPECT_EQ(f.run("vmString", "StringToInt", {S(n.in)}), "Int(" + std::to_string(n.want) + ")") << hex(n.in);
  // Two double-byte characters and a letter; a NUL ends the count of characters.
  EXPECT_EQ(f.run("vmString", "GetLength", {S("\x82\xA0\x82\xA2x")}), "Int(3)");
  EXPECT_EQ(f.run("vmString", "GetLengthA", {S("\x82\xA0\x82\xA2x")}), "Int(5)");
  EXPECT_EQ(f.run("vmString", "GetLength", {S(std::string("ab\0cd", 5))}), "Int(2)");
  const struct {
    int32_t start, count;
    std::string want;
  } parts[] = {{2, 3, "cde"}, {-4, 2, "ab"}, {1, 0, ""}, {10, 2, ""}, {4, 9, "ef"}};
  for (const auto& p : parts)
    EXPECT_EQ(f.text("GetString", {S("abcdef"), I(p.start), I(p.count)}), hex(p.want)) << p.start << "," << p.count;
  EXPECT_EQ(f.text("GetString", {S("\x82\xA0\x82\xA2x"), I(1), I(1)}), "82a2");
  EXPECT_EQ(f.run("vmString", "GetLength", {I(3)}).rfind("VM error: expected string HLL arg", 0), 0u);
}

TEST(LegacySystem, DateIntoArraysAndRunRequests) {
  StringRun f;
  const int32_t three = f.ints({-1, -1, -1}), ten = f.ints(std::vector<int32_t>(10, -1));
  EXPECT_EQ(f.run("vmSystem", "CurrentTime", {A(three)}), "Void");
  EXPECT_EQ(f.run("vmSystem", "CurrentTime", {A(ten)}), "Void");
  const auto& t = f.heap().live_page(three)->values;
  const auto& w = f.heap().live_page(ten)->values;
  EXPECT_GE(t[0], 2024);
  EXPECT_TRUE(t[1] >= 1 && t[1] <= 12 && t[2] >= 1 && t[2] <= 31);
  EXPECT_TRUE(w[3] >= 0 && w[3] < 24 && w[4] >= 0 && w[4] < 60 && w[5] >= 0 && w[5] < 61 && w[6] >= 0 && w[6] < 7);
  EXPECT_EQ((std::vector<int32_t>(w.begin() + 7, w.end())), (std::vector<int32_t>{-1, -1, -1}));
  EXPECT_EQ(f.run("vmSystem", "CurrentTime", {A(99999)}), VmError::invalid_page_index(99999).message_text());

  EXPECT_EQ(f.run("vmSystem", "OpenWeb", {S("http://example.invalid/\x82\xA0")}), "Int(1)");
  EXPECT_EQ(f.host.events.back(), "open_url http://example.invalid/\xE3\x81\x82");
  auto reset = f.call("vmSystem", "Reset");
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().message_text(), VmError::reset().message_text());
  EXPECT_EQ(f.host.events.back(), "reset");
  auto exit = f.call("vmSystem", "Shutdown");
  ASSERT_FALSE(exit);
  EXPECT_EQ(exit.error().message_text(), VmError::exit(0).message_text());
  EXPECT_EQ(f.host.events.back(), "exit 0");
}

}  // namespace string_system_test
