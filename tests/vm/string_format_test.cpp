// Script string formatting: which "%" conversion a value fills, the items of
// a conversion, the number forms, and the texts left as they were.
#include <bit>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "vm/format.h"
#include "vm/heap.h"

namespace string_format_test {

using vm::FormatKind;

namespace {

// The formatted text, with "|consumed" when the value's string slot was used,
// or "error: " and the error's text.
std::string formatted(vm::Heap& heap, const std::string& text, int32_t value, FormatKind kind,
                      core::TextEncoding enc = core::TextEncoding::ShiftJis) {
  auto r = vm::format::format_value(core::VexlonString::from_raw(text), value, kind, heap, enc);
  if (!r) return "error: " + r.error().message_text();
  std::string out(r->text.view());
  if (r->consumed) out += "|consumed";
  return out;
}

int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

// The float rows agree with Python's printf-style formatting of the same
// single-precision values: exact binary values, ties to even.
TEST(StringFormatTest, Conversions) {
  struct Case {
    const char* text;
    int32_t value;
    FormatKind kind;
    std::string expect;
  };
  const Case cases[] = {
      {"%5d", 42, FormatKind::Int, "   42"},
      {"%05d", -42, FormatKind::Int, "-0042"},
      {"%5d", -42, FormatKind::Int, "  -42"},
      {"%d/%d", 42, FormatKind::Int, "42/%d"},
      {"%012d", INT32_MIN, FormatKind::Int, "-02147483648"},
      {"%0005d", 7, FormatKind::Int, "00007"},
      {"%d", -7, FormatKind::LongInt, "-7"},
      {"%d", 1, FormatKind::Bool, "1"},
      // Precision is read and has no effect on integers.
      {"%.d", 7, FormatKind::Int, "7"},
      {"%0.3d", 7, FormatKind::Int, "7"},
      // Flags the conversion does not know end it: the text stays.
      {"%-5d", 42, FormatKind::Int, "%-5d"},
      {"%+d", 42, FormatKind::Int, "%+d"},
      {"%.2f", bits(2.675f), FormatKind::Float, "2.67"},
      {"%.0f", bits(2.5f), FormatKind::Float, "2"},
      {"%.0f", bits(1.5f), FormatKind::Float, "2"},
      {"%.2f", bits(0.125f), FormatKind::Float, "0.12"},
      {"%.20f", bits(0.1f), FormatKind::Float, "0.10000000149011611938"},
      {"%f", bits(3e38f), FormatKind::Float, "300000000549775575777803994281145270272.000000"},
      {"%.1f", bits(-0.0f), FormatKind::Float, "-0.0"},
      {"%08.3f", bits(-3.14159f), FormatKind::Float, "-003.142"},
      {"%8.3f", bits(3.14159f), FormatKind::Float, "   3.142"},
      {"%f", bits(3.14159f), FormatKind::Float, "3.141590"},
      {"%5.f", bits(3.7f), FormatKind::Float, "    4"},
      // A later precision replaces an earlier one.
      {"%.5.1f", bits(3.14159f), FormatKind::Float, "3.1"},
      {"%f", bits(std::numeric_limits<float>::quiet_NaN()), FormatKind::Float, "NaN"},
      {"%f", bits(-std::numeric_limits<float>::infinity()), FormatKind::Float, "-inf"},
      // Full width: two bytes a character, and "F" after a float.
      {"%D", 12, FormatKind::Int, "\x82\x50\x82\x51"},
      {"%3D", 7, FormatKind::LongInt, "\x81\x40\x81\x40\x82\x56"},
      {"%03D", 7, FormatKind::Bool, "\x82\x4f\x82\x4f\x82\x56"},
      {"%.1F", bits(-1.5f), FormatKind::Float,
       "\x81\x7c\x82\x50\x81\x44\x82\x54"
       "F"},
      {"%b", 1, FormatKind::Bool, "true"},
      {"%b", 0, FormatKind::Int, "false"},
      {"%5b", -3, FormatKind::LongInt, "true"},
      // A character code: its second byte only after a lead byte.
      {"x%5cy", 0x41, FormatKind::Int, "xAy"},
      {"%c", 0xA082, FormatKind::Int, "\x82\xa0"},
      {"%c", 0x82A0, FormatKind::Int, "\xa0"},
      // A conversion that does not suit the kind is passed over.
      {"%s", 42, FormatKind::Int, "%s"},
      {"%f", 42, FormatKind::Int, "%f"},
      {"%d", 42, FormatKind::Other, "%d"},
      {"%d", bits(1.0f), FormatKind::Float, "%d"},
      {"%d", 5, FormatKind::String, "%d"},
      {"%x%d", 7, FormatKind::Int, "%x7"},
      // A doubled "%" is no escape; a "%" at the end, or with only items after it, is text.
      {"%%d", 7, FormatKind::Int, "%7"},
      {"%d%%", 7, FormatKind::Int, "7%%"},
      {"%5%d", 7, FormatKind::Int, "%57"},
      {"100%", 42, FormatKind::Int, "100%"},
      {"%5", 42, FormatKind::Int, "%5"},
      {"%.", 42, FormatKind::Int, "%."},
      {"%s", 5, FormatKind::String, "error: invalid string index: 5"},
      // Widths and precisions beyond what the number forms take are refused.
      {"%65536d", 7, FormatKind::Int, "error: VM error: format width or precision too large: 65536"},
      {"%99999999999999999999999d", 7, FormatKind::Int,
       "error: VM error: format width or precision too large: 18446744073709551615"},
      {"%.65536f", bits(1.0f), FormatKind::Float, "error: VM error: format width or precision too large: 65536"},
  };
  vm::Heap heap(nullptr);
  for (const auto& c : cases) EXPECT_EQ(formatted(heap, c.text, c.value, c.kind), c.expect) << c.text;
  EXPECT_EQ(formatted(heap, "%65535d", 7, FormatKind::Int).size(), 65535u);
  EXPECT_EQ(formatted(heap, "%D", -5, FormatKind::Int, core::TextEncoding::Gbk), "\xa3\xad\xa3\xb5");
}

TEST(StringFormatTest, StringsPadByBytesAndAreConsumed) {
  vm::Heap heap(nullptr);
  const int32_t s = vm::heap::alloc_string(heap, core::VexlonString::from_raw("abc"));
  const int32_t kana = vm::heap::alloc_string(heap, core::VexlonString::from_raw("\x82\xa0"));
  EXPECT_EQ(formatted(heap, "[%5s]", s, FormatKind::String), "[  abc]|consumed");
  EXPECT_EQ(formatted(heap, "[%05.1s]", s, FormatKind::String), "[  abc]|consumed");
  EXPECT_EQ(formatted(heap, "[%2s]", s, FormatKind::String), "[abc]|consumed");
  EXPECT_EQ(formatted(heap, "[%3s]", kana, FormatKind::String), "[ \x82\xa0]|consumed");
  EXPECT_EQ(formatted(heap, "%d %s", s, FormatKind::String), "%d abc|consumed");
  EXPECT_EQ(formatted(heap, "[%s]", -1, FormatKind::String), "error: invalid string index: -1");
  // Nothing to fill: the same shared text comes back.
  const auto text = core::VexlonString::from_raw("no conversion %q here");
  auto r = vm::format::format_value(text, 1, FormatKind::Int, heap, core::TextEncoding::ShiftJis);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->text.bytes().data(), text.bytes().data());
  EXPECT_FALSE(r->consumed);
}

}  // namespace

}  // namespace string_format_test
