// The JSON reader and the compact writer in core: float text (held to
// numpy's float32 repr), f32 numbers read from their text, string escapes,
// and the reader's rules with their error texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/short_quote.h"
#include "testing/command.h"

namespace json_test {

namespace {

using namespace core;
namespace jr = core::json_read;

std::string float_text(float v) {
  std::string out;
  json_write::append_float(v, out);
  return out;
}

std::span<const uint8_t> bytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

float read_f32(std::string_view text) {
  auto j = jr::parse(bytes(text), jr::DeepValues::Fail, jr::Numbers::Float32);
  EXPECT_TRUE(j.has_value()) << text;
  auto f = jr::float32(*j);
  EXPECT_TRUE(f.has_value()) << text;
  return *f;
}

TEST(JsonWrite, FloatTextTable) {
  struct Row {
    float value;
    const char* text;
  };
  const Row rows[] = {
      {1.0f, "1.0"},
      {0.5f, "0.5"},
      {16.0f, "16.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {-2.25f, "-2.25"},
      {123456.79f, "123456.79"},
      {16777216.0f, "16777216.0"},
      // Plain notation while the decimal exponent lies in -6..12.
      {1e12f, "1000000000000.0"},
      {1e-6f, "0.000001"},
      {1.5e-6f, "0.0000015"},
      {1e13f, "1e13"},
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {3.4028235e38f, "3.4028235e38"},
      {1e-45f, "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Row& r : rows) EXPECT_EQ(float_text(r.value), r.text) << r.text;
}

TEST(JsonWrite, FloatTextReadsBackToTheSameBits) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (!std::isfinite(v)) continue;
    const std::string t = float_text(v);
    ASSERT_EQ(std::bit_cast<uint32_t>(read_f32(t)), std::bit_cast<uint32_t>(v)) << t;
  }
}

// The digits are the shortest that read back: the same digits numpy's
// float32 repr prints (its notation differs, so only digits and exponent
// are compared).
TEST(JsonWrite, FloatDigitsMatchNumpyFloat32Repr) {
  std::mt19937 rng(11);
  std::vector<float> values;
  while (values.size() < 2000) {
    const float v = std::bit_cast<float>(static_cast<uint32_t>(rng()));
    if (std::isfinite(v)) values.push_back(v);
  }
  std::string script =
      "import numpy, struct, sys\nfor w in sys.stdin.read().split():\n"
      "    print(repr(numpy.float32(struct.unpack('<f', struct.pack('<I', int(w)))[0])))\n";
  FILE* f = std::fopen("json_test_numpy.py", "w");
  ASSERT_TRUE(f);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* in = std::fopen("json_test_numpy.in", "w");
  for (float v : values) std::fprintf(in, "%u\n", std::bit_cast<uint32_t>(v));
  std::fclose(in);
  const auto python = testing_support::run_command(
      "$(test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3) json_test_numpy.py < json_test_numpy.in "
      "2>/dev/null");
  std::vector<std::string> lines;
  std::istringstream text(python.out);
  for (std::string s; std::getline(text, s);) {
    if (!s.empty() && s.back() == '\r') s.pop_back();
    lines.push_back(s);
  }
  std::remove("json_test_numpy.py");
  std::remove("json_test_numpy.in");
  if (!python.ok() || lines.size() != values.size()) GTEST_SKIP() << "python3 with numpy is not available";
  // Both texts as (digits without leading or trailing zeros, exponent of the
  // first digit).
  const auto normal = [](std::string t) {
    if (!t.empty() && t[0] == '-') t.erase(0, 1);
    int exp10 = 0;
    if (auto e = t.find_first_of("eE"); e != std::string::npos) {
      exp10 = std::stoi(t.substr(e + 1));
      t.resize(e);
    }
    auto dot = t.find('.');
    std::string whole = dot == std::string::npos ? t : t.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : t.substr(dot + 1);
    std::string digits = whole + frac;
    int point = static_cast<int>(whole.size());
    std::size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) return std::pair<std::string, int>("0", 0);
    digits.erase(0, lead);
    point -= static_cast<int>(lead);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return std::pair<std::string, int>(digits, point - 1 + exp10);
  };
  for (std::size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(normal(float_text(values[i])), normal(lines[i])) << float_text(values[i]) << " vs " << lines[i];
}

TEST(JsonRead, Float32NumbersRoundOnceFromTheirText) {
  // Just above the midpoint between 1 and the next float: through a double
  // it lands on the midpoint and rounds to even (1.0); from the text it
  // rounds up.
  EXPECT_EQ(read_f32("1.0000000596046447753906251"), std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(read_f32("16"), 16.0f);
  EXPECT_EQ(read_f32("1e2"), 100.0f);
  // Beyond the f32 range: the infinities and signed zeros. (Numbers beyond
  // a double's range the parser refuses outright.)
  EXPECT_EQ(read_f32("1e39"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(read_f32("-1e39"), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(std::bit_cast<uint32_t>(read_f32("-1e-50")), std::bit_cast<uint32_t>(-0.0f));
  EXPECT_TRUE(std::isnan(read_f32("null")));
  // Without the option the number is the nearest double.
  auto j = jr::parse(bytes("0.1"), jr::DeepValues::Fail);
  EXPECT_EQ(j->get<double>(), 0.1);
}

TEST(JsonWrite, StringEscapes) {
  std::string out;
  json_write::append_string(std::string_view("a\"b\\c\b\f\n\r\t\x01\x1f\x7f\xe3\x81\x82", 16), out);
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xe3\x81\x82\"");
}

// A writer that counts a text before it writes it counts the bytes the text
// takes once written, for every kind of byte the escapes tell apart.
TEST(JsonWrite, StringSizeIsWhatTheStringTakesWritten) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  const std::string texts[] = {"",        "plain", "\"\\", std::string("\0\b\f\n\r\t\x01\x1f", 8), "\xe3\x81\x82\x7f",
                               every_byte};
  for (const std::string& t : texts) {
    std::string out;
    json_write::append_string(t, out);
    EXPECT_EQ(json_write::string_size(t), out.size()) << out;
  }
}

TEST(JsonRead, RulesAndTheirErrors) {
  struct Row {
    const char* what;
    const char* text;
    const char* error;  // nullptr: reads
  };
  static constexpr const char* kNames[] = {"a", "b"};
  const auto read_ab = [](const jr::json& j) -> jr::Read<int32_t> {
    const jr::Fields f = TRY(jr::Fields::of(j, kNames, "struct Ab"));
    const int32_t a = TRY((jr::field_int<int32_t, jr::Fractions::AreTypes>(f, 0)));
    if (const jr::json* b = f.present(1)) TRY(jr::boolean(*b));
    return a;
  };
  const Row rows[] = {
      {"object", R"({"a":1,"b":true})", nullptr},
      {"array form", "[1,false]", nullptr},
      {"unknown keys are skipped", R"({"z":[{"q":1}],"a":1,"b":true})", nullptr},
      {"missing field", R"({"b":true})", "missing field `a`"},
      {"duplicate field", R"({"a":1,"a":2,"b":true})", "duplicate field `a`"},
      {"1.0 is no integer", R"({"a":1.0,"b":true})", "invalid type: floating point `1`, expected i32"},
      {"above the range", R"({"a":2147483648,"b":true})", "invalid value: 2147483648, expected i32"},
      {"below the range", R"({"a":-2147483649,"b":true})", "invalid value: -2147483649, expected i32"},
      {"1 is no boolean", R"({"a":1,"b":1})", "invalid type: integer `1`, expected a boolean"},
      {"short array", "[]", "invalid length 0, expected struct Ab with 2 elements"},
      {"long array", "[1,true,3]", "trailing characters"},
      {"wrong type", R"("x")", "invalid type: string \"x\", expected struct Ab"},
      {"white space between tokens", " {\"a\" : 1 ,\n\t\"b\":true}\r\n", nullptr},
      {"text after the document", R"({"a":1,"b":true} x)", "trailing characters"},
      {"a second document", R"({"a":1,"b":true}{})", "trailing characters"},
      {"comma before ]", "[1,false,]", "trailing comma"},
      {"comma before }", R"({"a":1,"b":true,})", "trailing comma"},
      {"end after [", "[", "EOF while parsing a list"},
      {"end after an element", "[1", "EOF while parsing a list"},
      {"end after a comma", "[1,", "EOF while parsing a value"},
      {"end after {", "{", "EOF while parsing an object"},
      {"end after a key", R"({"a")", "EOF while parsing an object"},
      {"end after a colon", R"({"a":)", "EOF while parsing a value"},
      {"end after a member", R"({"a":1)", "EOF while parsing an object"},
      {"end after a member's comma", R"({"a":1,)", "EOF while parsing a value"},
      {"end in a string", R"({"a)", "EOF while parsing a string"},
      {"empty text", "", "EOF while parsing a value"},
  };
  for (const Row& r : rows) {
    auto j = jr::parse(bytes(r.text), jr::DeepValues::Fail, jr::Numbers::Float32);
    jr::Read<int32_t> got = j ? read_ab(*j) : jr::Read<int32_t>(std::unexpected(j.error()));
    if (!r.error) {
      EXPECT_TRUE(got.has_value()) << r.what << ": " << got.error();
    } else {
      ASSERT_FALSE(got.has_value()) << r.what;
      EXPECT_EQ(got.error(), r.error) << r.what;
    }
  }
}

// A value of the document that an error quotes, a long text or key among
// them, is quoted by its short start and the mark.
TEST(JsonRead, ErrorsQuoteTheStartOfALongValue) {
  const std::string x(4096, 'x');
  const std::string start = std::string(core::kQuotedBytes, 'x');
  const std::string left = "... (3840 more bytes)";
  static constexpr const char* kNames[] = {"a", "b"};
  struct Row {
    const char* what;
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"a long text where a record stands", "\"" + x + "\"",
       "invalid type: string \"" + start + "\"" + left + ", expected struct Ab"},
      {"a long text where an integer stands", R"({"a":")" + x + R"(","b":true})",
       "invalid value: \"" + start + "\"" + left + ", expected an integer in range"},
      {"a long key given twice", R"({")" + x + R"(":1,")" + x + R"(":2})", "duplicate field `" + start + left + "`"},
  };
  for (const Row& r : rows) {
    const auto read_a = [&](const jr::json& j) -> jr::Read<int32_t> {
      const jr::Fields f = TRY(jr::Fields::of(j, kNames, "struct Ab"));
      return jr::field_int<int32_t>(f, 0);
    };
    auto j = jr::parse(bytes(r.text), jr::DeepValues::Fail);
    jr::Read<int32_t> got = j ? read_a(*j) : jr::Read<int32_t>(std::unexpected(j.error()));
    ASSERT_FALSE(got.has_value()) << r.what;
    EXPECT_EQ(got.error(), r.error) << r.what;
  }
  static constexpr const char* kVariants[] = {"One", "Two"};
  EXPECT_EQ(jr::unknown_variant(x, kVariants), "unknown variant `" + start + left + "`, expected one of `One`, `Two`");
}

TEST(JsonRead, NestingStopsAtTheHundredAndTwentyEighthLevel) {
  const auto nest = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(jr::parse(bytes(nest(127)), jr::DeepValues::Fail).has_value());
  auto deep = jr::parse(bytes(nest(128)), jr::DeepValues::Fail);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "recursion limit exceeded");
  // Discarding: what lies past the limit, scalars and keys included, goes and
  // the rest of the text still reads.
  const std::string deep_member = R"({"keep":1,"deep":)" + std::string(130, '[') + R"({"k":[1,"x",null]})" +
                                  std::string(130, ']') + R"(,"after":2})";
  auto kept = jr::parse(bytes(deep_member), jr::DeepValues::Discard);
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ((*kept)["after"], 2);
  EXPECT_TRUE(jr::holds_discarded(*kept));
  // A very deep text ends at once, without native recursion.
  EXPECT_FALSE(jr::parse(bytes(nest(200000)), jr::DeepValues::Fail).has_value());
}

// Only white space may follow the value. The parser underneath takes a zero
// byte for the end of the text, so a text with a zero byte anywhere is refused
// whole: after the value (with or without more bytes behind it), between
// tokens, inside a string, or before anything.
TEST(JsonRead, ZeroBytesAreRefusedWherever) {
  const std::string_view nul("\0", 1);
  const std::string texts[] = {
      std::string(R"({"a":1})") + std::string(nul) + "x",         std::string(R"({"a":1})") + std::string(nul),
      std::string(R"({"a":1})") + " \n" + std::string(nul) + " ", std::string(R"([1,)") + std::string(nul) + "2]",
      std::string(R"(["a)") + std::string(nul) + "b\"]",          std::string(nul) + R"({"a":1})",
  };
  for (const std::string& t : texts)
    for (auto deep : {jr::DeepValues::Fail, jr::DeepValues::Discard}) {
      auto j = jr::parse(bytes(t), deep);
      EXPECT_FALSE(j.has_value()) << testing::PrintToString(t) << " read as " << j->dump();
    }
  // The settings files and debugger messages read by the parser's own rules
  // refuse them the same way.
  for (const std::string& t : texts) EXPECT_TRUE(jr::parse_plain(t).is_discarded()) << testing::PrintToString(t);
  EXPECT_TRUE(jr::parse(bytes(" {\"a\":\"\\u0000\"} \t\r\n"), jr::DeepValues::Fail).has_value());
  EXPECT_EQ(jr::parse_plain(" {\"a\":\"\\u0000\"} \t\r\n"), (jr::json{{"a", std::string(nul)}}));
}

}  // namespace

}  // namespace json_test
