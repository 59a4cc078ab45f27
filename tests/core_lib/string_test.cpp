// The String library: every text operation as rows of a table (call, result
// or exact error), Split's arrays on the heap, and in-place edits.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <optional>
#include <random>

#include <fmt/format.h>

#include "core/encoding.h"
#include "lib_fixture.h"
#include "libs/core/string_lib.h"

namespace core_lib_test {
namespace string_test {

cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }
cell::RefString R(std::string_view s) { return cell::RefString{-1, core::VexlonString::from_raw(s)}; }
cell::Int I(int32_t v) { return cell::Int{v}; }

// A string result as its raw bytes between single quotes, else the debug form
// or the error text.
std::string res(const VmResult<HllRet>& r) {
  if (r)
    if (auto* s = std::get_if<ret::String>(&*r)) return "'" + std::string(s->value.view()) + "'";
  return show(r);
}

struct Row {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

void run_rows(LibFixture& f, std::span<const Row> rows) {
  for (const Row& row : rows) EXPECT_EQ(res(f.call(row.fn, row.args)), row.result) << row.fn << " " << debug(row.args);
}

// An edit of a reference text: the call on it and the text it leaves.
struct Edit {
  const char* fn;
  std::string text;
  std::vector<HllValue> rest;
  std::string after;
};
void run_edits(LibFixture& f, std::span<const Edit> edits) {
  for (const Edit& e : edits) {
    std::vector<HllValue> args{R(e.text)};
    args.insert(args.end(), e.rest.begin(), e.rest.end());
    ASSERT_TRUE(f.call_ref(e.fn, args).has_value()) << e.fn;
    EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), e.after)
        << e.fn << " " << e.text << " " << debug(e.rest);
  }
}

class StringLib : public ::testing::Test {
 protected:
  LibFixture f{libs::core_lib::register_string_library()};  // a Shift-JIS game
};

// Two double-byte Shift-JIS characters (hiragana a, i) and an ASCII letter.
const std::string kSjis = "\x82\xA0\x82\xA2z";

TEST_F(StringLib, MeasuringSearchingAndExtracting) {
  const Row rows[] = {
      {"Length", {S(kSjis)}, "Int(3)"},
      {"LengthByte", {S(kSjis)}, "Int(5)"},
      {"LengthSJIS", {S(kSjis)}, "Int(5)"},
      {"Empty", {S("")}, "Bool(true)"},
      {"Empty", {S("a")}, "Bool(false)"},
      {"Find", {S("abcabc"), S("c")}, "Int(2)"},
      {"Find", {S(kSjis), S("z")}, "Int(2)"},
      // Past a long ASCII run, a match inside a double-byte character is skipped.
      {"Find", {S("0123456789\x82Zq Z"), S("Z")}, "Int(13)"},
      {"Find", {S("0123456789abcdef\x82\xA0Z"), S("Z")}, "Int(17)"},
      // Past runs of ASCII walked many bytes at a time.
      {"Find", {S(std::string(40, 'a') + "\x82\xA0Z"), S("Z")}, "Int(41)"},
      {"Find", {S(std::string(35, 'a') + "\x82Zq Z"), S("Z")}, "Int(38)"},
      {"Find", {S(""), S("")}, "Int(-1)"},
      {"Find", {S("ab"), S("")}, "Int(0)"},
      {"Find", {S("ab"), S("x")}, "Int(-1)"},
      {"FindLast", {S("abcabc"), S("c")}, "Int(5)"},
      {"FindLast", {S(""), S("")}, "Int(0)"},
      {"FindLast", {S("abc"), S("")}, "Int(3)"},
      {"FindLast", {S(kSjis + kSjis), S("\x82\xA2")}, "Int(4)"},
      {"StartsWith", {S("abc"), S("ab")}, "Bool(true)"},
      {"StartsWith", {S(""), S("")}, "Bool(true)"},
      {"StartsWith", {S("abc"), S("b")}, "Bool(false)"},
      {"EndsWith", {S("abc"), S("")}, "Bool(true)"},
      {"EndsWith", {S("abc"), S("bc")}, "Bool(true)"},
      // A suffix may match the trailing byte of a double-byte character.
      {"EndsWith", {S("\x82\x61"), S("a")}, "Bool(true)"},
      {"Contains", {S(""), S("")}, "Bool(false)"},
      {"Contains", {S("a"), S("")}, "Bool(true)"},
      {"Contains", {S("abc"), S("bc")}, "Bool(true)"},
      // Contains looks at character starts only.
      {"Contains", {S("\x82\x61"), S("a")}, "Bool(false)"},
      {"GetPart", {S("abcdef"), I(2)}, "'cdef'"},
      {"GetPart", {S("abcdef"), I(2), I(-1)}, "''"},
      {"GetPart", {S("abcdef"), I(2), I(-3)}, "'cdef'"},
      {"GetPart", {S("abcdef"), I(0), I(-1)}, "'abcdef'"},
      {"GetPart", {S("abc"), I(5), I(1)}, "''"},
      {"GetPart", {S("abcdef"), I(-2), I(2)}, "'ab'"},
      {"GetPart", {S(kSjis), I(1), I(1)}, "'\x82\xA2'"},
  };
  run_rows(f, rows);
}

TEST_F(StringLib, ConversionsAndCaseFolding) {
  const Row rows[] = {
      {"StringToInt", {S("  -42abc")}, "Int(-42)"},
      {"Int", {S("\x82\x50\x82\x51")}, "Int(12)"},  // full-width 1, 2
      {"ToInt", {S("x")}, "Int(0)"},
      {"IntToString", {I(-17)}, "'-17'"},
      {"StringToFloat", {S(" 1.5e3xyz")}, "Float(1500.0)"},
      {"StringToFloat", {S(".5")}, "Float(0.5)"},
      {"StringToFloat", {S("5.")}, "Float(5.0)"},
      {"StringToFloat", {S("1e")}, "Float(1.0)"},
      {"StringToFloat", {S("1e+")}, "Float(1.0)"},
      {"StringToFloat", {S("-")}, "Float(0.0)"},
      {"StringToFloat", {S(".")}, "Float(0.0)"},
      {"StringToFloat", {S("abc")}, "Float(0.0)"},
      {"Float", {S("\x81\x40-2.25")}, "Float(-2.25)"},  // behind an ideographic space
      {"ToFloat", {S("+1e39")}, "Float(inf)"},
      {"ToFloat", {S("-1e-50")}, "Float(-0.0)"},
      {"ToFloat", {S("1e-400")}, "Float(0.0)"},
      {"ToFloat", {S("123456789e999")}, "Float(inf)"},
      // Past the double range the first significant digit decides, wherever it stands.
      {"ToFloat", {S("0.5e400")}, "Float(inf)"},
      {"ToFloat", {S("-0.001e500")}, "Float(-inf)"},
      {"ToFloat", {S("00012e99999999999999999999")}, "Float(inf)"},
      {"ToFloat", {S("100e-500")}, "Float(0.0)"},
      {"ToFloat", {S("0.0e99999")}, "Float(0.0)"},
      {"FloatToString", {cell::Float{1.5f}}, "'1.500000'"},
      {"ToUpper", {S("ab\x82\x61z")}, "'AB\x82\x61Z'"},
      // A final double-byte character whose second byte is a capital stays.
      {"ToLower", {S("AB\x82\x41")}, "'ab\x82\x41'"},
      {"TransLower", {S("XyZ")}, "'xyz'"},
      {"TransUpper", {S("xYz")}, "'XYZ'"},
      {"Trim", {S("  a b \t")}, "'a b'"},
      {"Trim", {S("xxaxx"), S("x")}, "'a'"},
      {"TrimStart", {S("xxaxx"), S("x")}, "'axx'"},
      {"TrimEnd", {S("xxaxx"), S("x")}, "'xxa'"},
      {"Trim", {S("xxaxx"), S("")}, "'xxaxx'"},
      {"Trim",
       {S("\x82\xA0"
          "a\x82\xA0"),
        S("\x82\xA0")},
       "'a'"},
      {"Replace", {S("a-b-c"), S("-"), S("+-")}, "'a+-b+-c'"},
      {"Replace", {S("aaa"), S("aa"), S("b")}, "'ba'"},
      {"Replace", {S("abc"), S(""), S("x")}, "'abc'"},
      {"PadLeft", {S("7"), I(3), I(48)}, "'007'"},
      {"PadRight", {S("ab"), I(1)}, "'ab'"},
      {"PadRight", {S("ab"), I(4)}, "'ab  '"},
      {"PadLeft", {S("7"), I(-5)}, "'7'"},
      // A double-byte pad character can pass the width by one byte.
      {"PadLeft",
       {S("ab"), I(5), I(0xA082)},
       "'\x82\xA0\x82\xA0"
       "ab'"},
      {"PadLeft", {S("ab"), I(5), I(0x100)}, "'ab'"},
  };
  run_rows(f, rows);
}

TEST_F(StringLib, TextsThatDidNotDecodeComeBackWithQuestionMarks) {
  // A lone lead byte at the end does not decode: the decoding functions turn
  // it into '?', the byte functions keep it.
  const Row rows[] = {
      {"Replace", {S("a\x82"), S("x"), S("y")}, "'a?'"},
      {"Trim", {S(" a\x82")}, "'a?'"},
      {"ToUpper", {S("a\x82")}, "'A\x82'"},
  };
  run_rows(f, rows);
}

TEST_F(StringLib, ArgumentErrors) {
  const Row rows[] = {
      {"ToInt", {}, "VM error: ToInt: expected at least 1 arguments, got 0"},
      {"ToFloat", {}, "VM error: String.ToFloat: expected at least 1 arguments, got 0"},
      {"StringToFloat", {}, "VM error: StringToFloat: expected at least 1 arguments, got 0"},
      {"IntToString", {}, "VM error: String.IntToString: expected at least 1 arguments, got 0"},
      {"EndsWith", {S("a")}, "VM error: EndsWith: expected at least 2 arguments, got 1"},
      {"Insert", {R("a"), I(1)}, "VM error: String.Insert: expected at least 3 arguments, got 2"},
      {"PadRight", {S("a")}, "VM error: PadRight: expected at least 2 arguments, got 1"},
      {"TrimStart", {}, "VM error: TrimStart: expected at least 1 arguments, got 0"},
      {"TransUpper", {}, "VM error: TransUpper: expected at least 1 arguments, got 0"},
      {"Split", {S("a"), S(",")}, "VM error: Invalid String.Split arguments"},
      {"Split", {S("a"), S(","), I(0), I(0)}, "VM error: Invalid String.Split arguments"},
      {"Length", {I(3)}, "VM error: expected string HLL arg, got Int(3)"},
      {"PushBack", {S("a"), I(65)}, "VM error: expected ref string HLL arg, got String { slot: -1, value: \"a\" }"},
      // GetPart reads its numbers before the text.
      {"GetPart", {I(1), S("x")}, "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {"FloatToString", {I(1)}, "VM error: expected float HLL arg, got Int(1)"},
  };
  run_rows(f, rows);
}

TEST_F(StringLib, EditsInPlace) {
  const Edit edits[] = {
      {"Erase", "abcdef", {I(1), I(2)}, "adef"},
      {"Erase", "abc", {I(-3)}, "bc"},
      {"Erase", "abc", {I(3)}, "abc"},
      {"Erase", "abc", {I(1), I(0)}, "abc"},
      {"Erase", "abc", {I(1), I(INT32_MAX)}, "a"},
      {"Erase", kSjis, {I(0)}, "\x82\xA2z"},
      {"Insert", "abc", {I(10), S("X")}, "abcX"},
      {"Insert", "abc", {I(-1), S("X")}, "Xabc"},
      {"Insert", "abc", {I(3), S("X")}, "abcX"},
      {"Insert", kSjis, {I(1), S("X")}, "\x82\xA0X\x82\xA2z"},
      {"PushBack", "a", {I(0x42)}, "aB"},
      {"PushBack", "a", {I(0xA082)}, "a\x82\xA0"},
      // Bits 8 to 15 go in only behind a lead byte.
      {"PushBack", "a", {I(0x4142)}, "aB"},
      {"PopBack", kSjis, {}, "\x82\xA0\x82\xA2"},
      {"PopBack", "\x82\xA0", {}, ""},
  };
  run_edits(f, edits);
  // A failed argument leaves the text as it was.
  std::vector<HllValue> args{R("abc"), cell::Float{1}};
  EXPECT_FALSE(f.call_ref("Erase", args).has_value());
  EXPECT_EQ(std::get<cell::RefString>(args[0]).value.view(), "abc");
}

TEST_F(StringLib, SplitBuildsANewStringArray) {
  struct Case {
    std::string text, delimiters;
    int32_t flags;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a,,b", ",", 0, {"a", "b"}},
      {"a,,b", ",", 2, {"a", "", "b"}},
      {"a,,b", ",", 1, {"a", ",", ",", "b"}},
      {"a,,b", ",", 3, {"a", ",", "", ",", "b"}},
      {"", ",", 2, {""}},
      {"", ",", 0, {}},
      {"a,b", "", 0, {"a,b"}},
      {"a,b;c", ",;", 0, {"a", "b", "c"}},
      {",a,", ",", 2, {"", "a", ""}},
      // Delimiters are whole characters: the second byte of a double-byte
      // character is no comma even when it has the comma's value.
      {"\x82\x2C"
       ",x",
       ",",
       0,
       {"\x82\x2C", "x"}},
      {"a\x82\xA0"
       "b",
       "\x82\xA0",
       1,
       {"a", "\x82\xA0", "b"}},
  };
  for (const Case& c : cases) {
    auto r = f.call("Split", {S(c.text), S(c.delimiters), I(c.flags)});
    ASSERT_TRUE(r.has_value()) << show(r);
    const int32_t slot = std::get<ret::Raw>(*r).value;
    EXPECT_EQ(f.texts(slot), c.parts) << c.text << " / " << c.delimiters << " / " << c.flags;
    EXPECT_EQ(f.refs(slot), 1);
    const Page* page = f.heap().live_page(slot);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->index, static_cast<int32_t>(script::AinDataType::ArrayString));
  }
  // PushBack can put a NUL into a text. From there on the text is one
  // character, so no delimiter is found past it; the part ends at the NUL.
  core::VexlonString with_nul = core::VexlonString::from_raw("a,b");
  for (const char c : std::string_view("\0c,d", 4))
    with_nul.push_char_in(static_cast<uint8_t>(c), core::TextEncoding::ShiftJis);
  ASSERT_EQ(with_nul.size(), 7u);
  auto r = f.call("Split", {cell::String{-1, with_nul}, S(","), I(0)});
  ASSERT_TRUE(r.has_value()) << show(r);
  EXPECT_EQ(f.texts(std::get<ret::Raw>(*r).value), (std::vector<std::string>{"a", "b"}));
}

TEST_F(StringLib, PaddingIsCappedAtAMebibyte) {
  auto r = f.call("PadLeft", {S("x"), I(INT32_MAX)});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::get<ret::String>(*r).value.size(), libs::core_lib::kMaxBuiltText);
}

TEST_F(StringLib, CaseFoldingInOtherEncodings) {
  f.use_game(core::TextEncoding::Utf8);  // every byte of a multi-byte character stays
  EXPECT_EQ(res(f.call("ToUpper", {S("a\xC3\xA9z")})), "'A\xC3\xA9Z'");
  f.use_game(core::TextEncoding::Cp1251);  // single bytes only, ASCII letters only
  EXPECT_EQ(res(f.call("ToUpper", {S("a\xE0z")})), "'A\xE0Z'");
}

// Every name's minimum argument count and the name that leads its message.
TEST_F(StringLib, EveryNameNamesItselfWhenArgumentsAreShort) {
  struct Min {
    const char* fn;
    const char* label;
    int n;
  };
  const Min mins[] = {
      {"Int", "Int", 1},
      {"ToInt", "ToInt", 1},
      {"StringToInt", "StringToInt", 1},
      {"IntToString", "String.IntToString", 1},
      {"Float", "Float", 1},
      {"StringToFloat", "StringToFloat", 1},
      {"ToFloat", "String.ToFloat", 1},
      {"FloatToString", "String.FloatToString", 1},
      {"Length", "String.Length", 1},
      {"LengthByte", "LengthByte", 1},
      {"LengthSJIS", "LengthSJIS", 1},
      {"Empty", "String.Empty", 1},
      {"PopBack", "String.PopBack", 1},
      {"ToLower", "ToLower", 1},
      {"ToUpper", "ToUpper", 1},
      {"TransLower", "TransLower", 1},
      {"TransUpper", "TransUpper", 1},
      {"Trim", "Trim", 1},
      {"TrimStart", "TrimStart", 1},
      {"TrimEnd", "TrimEnd", 1},
      {"StartsWith", "StartsWith", 2},
      {"EndsWith", "EndsWith", 2},
      {"Contains", "Contains", 2},
      {"Find", "String.Find", 2},
      {"GetPart", "String.GetPart", 2},
      {"PushBack", "String.PushBack", 2},
      {"Erase", "String.Erase", 2},
      {"FindLast", "String.FindLast", 2},
      {"PadLeft", "PadLeft", 2},
      {"PadRight", "PadRight", 2},
      {"Insert", "String.Insert", 3},
      {"Replace", "String.Replace", 3},
  };
  for (const Min& m : mins) {
    for (int given = 0; given < m.n; ++given) {
      std::vector<HllValue> args(static_cast<std::size_t>(given), R("a"));
      EXPECT_EQ(res(f.call(m.fn, args)),
                fmt::format("VM error: {}: expected at least {} arguments, got {}", m.label, m.n, given))
          << m.fn;
    }
  }
  EXPECT_EQ(res(f.call("Split", {})), "VM error: Invalid String.Split arguments");
  EXPECT_EQ(f.lib.functions.size(), 39u);
}

// Limits and forms of the Part's rules beyond its listed examples.
TEST_F(StringLib, RulesAtTheirEdges) {
  const Row rows[] = {
      // A negative length is kept unless it reaches past the start (never
      // below 0); a negative start counts as 0.
      {"GetPart", {S("abc"), I(-2), I(-1)}, "'abc'"},
      {"GetPart", {S("abcdef"), I(2), I(-2)}, "''"},
      {"GetPart", {S("abcdef"), I(-5), I(0)}, "''"},
      {"GetPart", {S("abc"), I(1), I(INT32_MAX)}, "'bc'"},
      {"GetPart", {S("abcdef"), I(1), I(2), I(9)}, "'bc'"},  // extra arguments are ignored
      // Only the low 16 bits of the pad code are used; the width counts bytes.
      {"PadLeft", {S("7"), I(3), I(0x10030)}, "'007'"},
      {"PadRight", {S("\x82\xA0"), I(4)}, "'\x82\xA0  '"},
      {"PadLeft", {S("abc"), I(3), I(48)}, "'abc'"},
      {"PadLeft", {S(""), I(2)}, "'  '"},
      // The default set is TAB to CR and space only.
      {"Trim", {S("\v\fa\r\n")}, "'a'"},
      {"Trim",
       {S("\x81\x40"
          "a\x81\x40")},
       "'\x81\x40"
       "a\x81\x40'"},
      {"TrimEnd", {S(" a ")}, "' a'"},
      {"TrimStart", {S(" a ")}, "'a '"},
      {"Trim", {S("abcba"), S("ab")}, "'c'"},
      // 32-bit wrap-around and a plus sign.
      {"StringToInt", {S("4294967297")}, "Int(1)"},
      {"StringToInt", {S("+12")}, "Int(12)"},
      {"StringToInt", {S("\x81\x7C\x82\x52")}, "Int(-3)"},  // full-width minus and 3
      {"IntToString", {I(INT32_MIN)}, "'-2147483648'"},
      {"IntToString", {cell::Bool{true}}, "'1'"},
      {"StringToFloat", {S("+.5")}, "Float(0.5)"},
      {"StringToFloat", {S("1.5E-1")}, "Float(0.15)"},
      {"StringToFloat", {S("2e+2x")}, "Float(200.0)"},
      {"StringToFloat", {S("0x10")}, "Float(0.0)"},
      {"StringToFloat", {S("\t\n 7")}, "Float(7.0)"},
      {"StringToFloat", {S("-.e1")}, "Float(0.0)"},
      {"StringToFloat", {S("16777217")}, "Float(16777216.0)"},
      {"FloatToString", {cell::Float{-0.0f}}, "'-0.000000'"},
      {"FloatToString", {cell::Raw{0x3FC00000}}, "'1.500000'"},
      {"FloatToString", {cell::Float{1e10f}}, "'10000000000.000000'"},
      {"StartsWith", {S("ab"), S("abc")}, "Bool(false)"},
      {"EndsWith", {S("bc"), S("abc")}, "Bool(false)"},
      {"Replace", {S("\x82\xA0z\x82\xA0"), S("\x82\xA0"), S("-")}, "'-z-'"},
      {"Replace", {S("abab"), S("ab"), S("")}, "''"},
      {"FindLast", {S("aaa"), S("aa")}, "Int(1)"},
      {"Find", {S("aaa"), S("aa")}, "Int(0)"},
      {"Length", {S("")}, "Int(0)"},
      // Arguments are read in order, the numbers of these before the text.
      {"PushBack", {S("a"), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Erase", {S("a"), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Erase", {R("a"), I(0), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Insert", {S("a"), cell::Float{1}, S("x")}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Insert", {R("a"), I(0), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"Split", {S("a"), S(","), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Split", {S("a"), I(1), I(0)}, "VM error: expected string HLL arg, got Int(1)"},
      {"PadLeft", {S("a"), cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Trim", {S("a"), I(1)}, "VM error: expected string HLL arg, got Int(1)"},
  };
  run_rows(f, rows);
}

TEST_F(StringLib, EraseAndInsertAtTheEdges) {
  const Edit edits[] = {
      // An index below 0 removes the first character each time.
      {"Erase", "abc", {I(-1), I(2)}, "c"},
      {"Erase", "abc", {I(2), I(5)}, "ab"},
      {"Erase", "abc", {I(0), I(-4)}, "abc"},
      {"Erase", "\x82\xA0\x82\xA2z", {I(1), I(2)}, "\x82\xA0"},
      {"Insert", "", {I(0), S("X")}, "X"},
      {"Insert", "abc", {I(0), S("")}, "abc"},
      {"Insert", "\x82\xA0\x82\xA2", {I(2), S("\x82\xA4")}, "\x82\xA0\x82\xA2\x82\xA4"},
      {"PushBack", "", {I(0x41)}, "A"},
      {"PopBack", "", {}, ""},
      {"PopBack", "ab", {}, "a"},
  };
  run_edits(f, edits);
}

// The float prefix is rounded once, from the decimal digits to the nearest
// single-precision value (a tie to the even one); blanks are the Unicode
// White_Space characters. Bit patterns from Python's struct module.
TEST(StringFloatPrefix, CorrectRoundingAndUnicodeBlanks) {
  struct Case {
    const char* text;
    std::optional<uint32_t> bits;
  };
  const Case cases[] = {
      // Just above the midpoint between 1 and the next float: a parse through
      // double lands on the midpoint and rounds down.
      {"1.0000000596046447753906250001", 0x3F800001},
      {"1.000000059604644775390625", 0x3F800000},   // the midpoint: to even
      {"1.0000001788139343261718750", 0x3F800002},  // midpoint of 1+u and 1+2u: to even
      {"3.4028235677973366e38", 0x7F7FFFFF},
      {"3.4028235677973367e38", 0x7F800000},
      {"1e-45", 0x00000001},
      {"7e-46", 0x00000000},
      {"7.1e-46", 0x00000001},
      {"1e0000000000000000000001", 0x41200000},
      {"0000000000000000000000001.5", 0x3FC00000},
      {"123456789012345678901234567890", 0x6FC77488},
      {"0.000000000000000000000000000000000000000000001", 0x00000001},
      {"-0", 0x80000000},
      {"\xC2\xA0"
       "5",
       0x40A00000},  // U+00A0 no-break space
      {"\xE2\x80\x83"
       "5",
       0x40A00000},  // U+2003 em space
      {"\xE3\x80\x80"
       "-5",
       0xC0A00000},  // U+3000 ideographic space
      {"\xC2\x85"
       "5",
       0x40A00000},  // U+0085 next line
      {"\xE2\x80\x8B"
       "5",
       std::nullopt},  // U+200B is no White_Space
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"e5", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<float> v = libs::core_lib::parse_float_prefix(c.text);
    ASSERT_EQ(v.has_value(), c.bits.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(std::bit_cast<uint32_t>(*v), *c.bits) << c.text;
    }
  }
}

// Folding of full-width digits, signs and spaces in each double-byte game
// encoding before the digits are read.
TEST(StringToInt, FullWidthFormsOfTheGamesEncoding) {
  struct Case {
    core::TextEncoding encoding;
    std::string text;
    const char* result;
  };
  const Case cases[] = {
      {core::TextEncoding::ShiftJis,
       "\x81\x40"
       "5",
       "Int(5)"},  // ideographic space
      {core::TextEncoding::ShiftJis, "\x81\x40\x81\x7C\x82\x58", "Int(-9)"},
      {core::TextEncoding::ShiftJis, "\x82\x50\x81\x44\x82\x55", "Int(1)"},  // stops at the full stop
      {core::TextEncoding::Gbk, "\xA3\xB1\xA3\xB2", "Int(12)"},
      {core::TextEncoding::Gbk, "\xA1\xA1\xA3\xAD\xA3\xB7", "Int(-7)"},
      {core::TextEncoding::Cp949, "\xA3\xB3\xA3\xB4", "Int(34)"},
      {core::TextEncoding::Cp1251, "  -8", "Int(-8)"},
      {core::TextEncoding::ShiftJis, "2147483648", "Int(-2147483648)"},
      {core::TextEncoding::ShiftJis, "-", "Int(0)"},
  };
  for (const Case& c : cases) {
    LibFixture f(libs::core_lib::register_string_library());
    f.use_game(c.encoding);
    EXPECT_EQ(show(f.call("StringToInt", {S(c.text)})), c.result) << c.text << " " << static_cast<int>(c.encoding);
  }
}

// Split at characters whose length cannot be determined: a final lone lead
// byte is one character, as a delimiter and in the text.
TEST_F(StringLib, SplitAtAFinalLoneLeadByte) {
  struct Case {
    std::string text, delimiters;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"a\x82", "\x82", {"a"}},
      {"a,\x82", ",", {"a", "\x82"}},
      {"\x82\xA0,\x82", ",\x82", {"\x82\xA0"}},
      {"a;b", ";\x82", {"a", "b"}},
  };
  for (const Case& c : cases) {
    auto r = f.call("Split", {S(c.text), S(c.delimiters), I(0)});
    ASSERT_TRUE(r.has_value()) << show(r);
    EXPECT_EQ(f.texts(std::get<ret::Raw>(*r).value), c.parts) << c.text << " / " << c.delimiters;
  }
}

// Seeded random decimal texts, long mantissas and exponents near both ends of
// the float range, against the C library's strtof (correctly rounded too).
TEST(StringFloatPrefix, RandomDecimalsAgreeWithStrtof) {
  std::mt19937 rng(99);
  auto digits = [&](std::size_t n) {
    std::string d;
    for (std::size_t i = 0; i < n; ++i) d += static_cast<char>('0' + rng() % 10);
    return d;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string text = (rng() % 4 == 0) ? "-" : "";
    text += digits(1 + rng() % 12);
    if (rng() & 1) text += "." + digits(rng() % 30);
    if (rng() % 3 != 0) text += fmt::format("e{}", static_cast<int>(rng() % 100) - 55);
    const std::optional<float> ours = libs::core_lib::parse_float_prefix(text);
    ASSERT_TRUE(ours.has_value()) << text;
    const float c = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<uint32_t>(*ours), std::bit_cast<uint32_t>(c)) << text;
  }
}

// In GBK and CP949 a trail byte may be an ASCII letter: it is neither folded
// nor found where a character starts, and a character counts once.
TEST_F(StringLib, DoubleByteTrailLettersInGbkAndCp949) {
  for (core::TextEncoding e : {core::TextEncoding::Gbk, core::TextEncoding::Cp949}) {
    f.use_game(e);
    const Row rows[] = {
        {"ToUpper",
         {S("\x81\x61"
            "b")},
         "'\x81\x61"
         "B'"},
        {"ToLower", {S("A\x81\x41")}, "'a\x81\x41'"},
        {"Length",
         {S("\x81\x61"
            "b")},
         "Int(2)"},
        {"Find",
         {S("\x81\x61"
            "a"),
          S("a")},
         "Int(1)"},
        {"Contains", {S("\x81\x61"), S("a")}, "Bool(false)"},
        {"GetPart",
         {S("\x81\x61"
            "bc"),
          I(1), I(1)},
         "'b'"},
    };
    run_rows(f, rows);
  }
}

}  // namespace string_test
}  // namespace core_lib_test
