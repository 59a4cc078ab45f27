// The ini reader: source text to entries, or the error with its line.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/ini.h"
#include "testing/sanitizers.h"

namespace ini_test {

using config::IniEntry;
using config::IniValue;
using core::VexlonString;

namespace {

// These builders nest, so an expected value reads much like the ini text it stands for: L({I(1),
// N(), S("x")}) is a list whose middle element was not set.
IniValue I(int32_t v) { return IniValue::of_int(v); }
IniValue F(float v) { return IniValue::of_float(v); }
IniValue B(bool v) { return IniValue::of_bool(v); }
// The bytes are taken as they stand. The case with the bytes 82 A0 83 40 therefore expects the
// reader to keep a text's bytes without converting them.
IniValue S(std::string_view v) { return IniValue::of_string(VexlonString::from_raw(v)); }
IniValue L(std::vector<IniValue> v) { return IniValue::of_list(std::move(v)); }
IniValue N() { return IniValue::null(); }
IniEntry E(std::string_view key, IniValue v) { return {VexlonString::from_raw(key), std::move(v)}; }
IniValue Form(std::vector<IniEntry> v) { return IniValue::of_formation(std::move(v)); }

std::string show(const std::vector<IniEntry>& entries) {
  std::string out;
  // Keys are decoded with the reader's own text encoding so that a failure prints legibly. Only
  // the messages use this text; the comparison itself is between entries.
  for (const IniEntry& e : entries)
    out += e.key.to_utf8_in(config::ini::kTextEncoding) + " = " + e.value.debug() + "\n";
  return out;
}

TEST(Ini, ParsesToEntries) {
  struct Case {
    // A std::string carries its length, which the two cases with an embedded NUL need. As a C
    // string the 9-byte source would end after its opening quote and read as an unterminated text.
    std::string source;
    std::vector<IniEntry> expected;
  };
  // A point makes a float only with digits on both sides: "1." gives 1 and ".5" gives 5. An index
  // past the end fills the gap with nulls, so A[2] = 5 gives {null, null, 5}, and A[0] = 7 then
  // writes into that same list. An indexed line leaves an existing plain value alone, while
  // repeating a plain key adds a second entry. A Formation has its own scope: L[1] inside it
  // starts a new list and does not touch the outer L.
  const std::vector<Case> cases = {
      {"", {}},
      {"; only a comment\n// and another\n", {}},
      {"\xEF\xBB\xBF", {}},
      {"\xEF\xBB\xBF"
       "A = 1",
       {E("A", I(1))}},
      {"CodeName = \"game.ain\"\nViewWidth = 1024", {E("CodeName", S("game.ain")), E("ViewWidth", I(1024))}},
      {"A = 1.5", {E("A", F(1.5f))}},
      {"A = -0.25", {E("A", F(-0.25f))}},
      {"A = 1.", {E("A", I(1))}},
      {"A = .5", {E("A", I(5))}},
      {"A = 007", {E("A", I(7))}},
      {"A = -2147483648", {E("A", I(INT32_MIN))}},
      {"A = 2147483647", {E("A", I(INT32_MAX))}},
      {"_Name = 1", {E("Name", I(1))}},
      {"A = true B = false", {E("A", B(true)), E("B", B(false))}},
      {"Key-with_parts9 = 1", {E("Key-with_parts9", I(1))}},
      {"A = {}", {E("A", L({}))}},
      {"A = {1, 2,}", {E("A", L({I(1), I(2)}))}},
      {"A = 1, 2, 3", {E("A", L({I(1), I(2), I(3)}))}},
      {"A = 1, {2, 3}", {E("A", L({I(1), L({I(2), I(3)})}))}},
      {"V = {\"BGM\", 70}, \"SE\"", {E("V", L({L({S("BGM"), I(70)}), S("SE")}))}},
      {"A[2] = 5", {E("A", L({N(), N(), I(5)}))}},
      {"A[2] = 5\nA[0] = 7", {E("A", L({I(7), N(), I(5)}))}},
      {"A = {1}\nA[3] = 4", {E("A", L({I(1), N(), N(), I(4)}))}},
      {"A = 1\nA[1] = 2", {E("A", I(1))}},
      {"A = 1\nA = 2", {E("A", I(1)), E("A", I(2))}},
      {std::string("A = \"\0cd\"", 9), {E("A", S(""))}},
      {std::string("A = \"ab\0cd\"", 11), {E("A", S("ab"))}},
      {"A = \"\x82\xA0\x83\x40\"", {E("A", S("\x82\xA0\x83\x40"))}},
      {"a # ( ' + = 3", {E("a", I(3))}},
      {"A / = 3", {E("A", I(3))}},
      {"Formation \"Pos\" { X = 1 Y = 2 }", {E("Pos", Form({E("X", I(1)), E("Y", I(2))}))}},
      {"L = {1}\nFormation \"F\" { L[1] = 2 }\n", {E("L", L({I(1)})), E("F", Form({E("L", L({N(), I(2)}))}))}},
      {"Formation \"Outer\" { Formation \"Inner\" { Z = 0 } }", {E("Outer", Form({E("Inner", Form({E("Z", I(0))}))}))}},
  };
  for (const Case& c : cases) {
    auto got = config::ini::parse(c.source);
    // Streamed operands are evaluated only when the assertion fails, so error() is not asked of a
    // successful result. ASSERT ends the test here because the next check dereferences got.
    ASSERT_TRUE(got) << c.source << " -> " << got.error().message();
    EXPECT_EQ(*got, c.expected) << c.source << "\n got:\n" << show(*got) << " expected:\n" << show(c.expected);
  }
}

TEST(Ini, ReportsErrorsWithTheirLine) {
  struct Case {
    std::string source;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"A = \"open\nB = 1", "INI parse error at line 1: Unterminated string literal"},
      {"\n\nA = \"open", "INI parse error at line 3: Unterminated string literal at EOF"},
      {"A = -", "INI parse error at line 1: Invalid integer literal '-'"},
      {"A = 2147483648", "INI parse error at line 1: Invalid integer literal '2147483648'"},
      {"A = -2147483649", "INI parse error at line 1: Invalid integer literal '-2147483649'"},
      {"A = abc", "INI parse error at line 1: Unexpected token in value: Ident(VexlonString(abc))"},
      {"A = True", "INI parse error at line 1: Unexpected token in value: Ident(VexlonString(True))"},
      {"A = ,", "INI parse error at line 1: Unexpected token in value: Comma"},
      {"A = 1,", "INI parse error at line 1: Unexpected EOF"},
      {"A = 1,\nB = 2", "INI parse error at line 2: Unexpected token in value: Ident(VexlonString(B))"},
      {"A = {1 2}", "INI parse error at line 1: Expected '}', got Integer(2)"},
      {"A = {1, {2}, 1.5 \"s\"}", "INI parse error at line 1: Expected '}', got String(VexlonString(s))"},
      {"A =\n", "INI parse error at line 1: Unexpected EOF"},
      {"\nA\n=", "INI parse error at line 3: Unexpected EOF"},
      {"= 1", "INI parse error at line 1: Expected identifier or Formation, got Eq"},
      {"A = 1\n\n5 = 1", "INI parse error at line 3: Expected identifier or Formation, got Integer(5)"},
      {"A 1", "INI parse error at line 1: Expected '=', got Integer(1)"},
      {"A\n2.5", "INI parse error at line 2: Expected '=', got Float(2.5)"},
      {"A[x] = 1", "INI parse error at line 1: Expected integer list index"},
      {"A[-1] = 1", "INI parse error at line 1: Negative list index -1"},
      {"A[1 = 1", "INI parse error at line 1: Expected ']', got Eq"},
      {"A[99999999] = 1", "INI parse error at line 1: List index 99999999 too large"},
      // All lists of a file together hold a number of elements in proportion to its size.
      {"A[65535] = 1", "INI parse error at line 1: Too many list elements (this file may make at most 4288)"},
      {"A[4000] = 1\nB[4000] = 1", "INI parse error at line 2: Too many list elements (this file may make at most 4464)"},
      {"Formation X", "INI parse error at line 1: Expected string after Formation"},
      {"Formation \"X\" = 1", "INI parse error at line 1: Expected '{' in Formation, got Eq"},
      {"Formation \"X\" { A = 1", "INI parse error at line 1: Unexpected EOF"},
      {"Formation", "INI parse error at line 1: Unexpected EOF"},
      {"A = 1 = 2", "INI parse error at line 1: Expected identifier or Formation, got Eq"},
      // The whole file is tokenised first: a lexical error on line 9 wins over
      // a syntax error on line 2.
      {"A = 1\n= 2\n\n\n\n\n\n\nB = \"open", "INI parse error at line 9: Unterminated string literal at EOF"},
      {std::string(100, '{'), "INI parse error at line 1: Expected identifier or Formation, got LBrace"},
      {"A = " + std::string(100, '{'), "INI parse error at line 1: Nesting too deep"},
  };
  for (const Case& c : cases) {
    auto got = config::ini::parse(c.source);
    ASSERT_FALSE(got) << c.source;
    EXPECT_EQ(got.error().kind, core::CoreError::Kind::IniParse);
    EXPECT_EQ(got.error().message(), c.expected) << c.source;
  }
}

// A small file of indexed lines, each asking for the largest list, fails once
// its element budget is spent instead of building a list per line.
TEST(Ini, IndexedLinesCannotMakeListsOutOfProportion) {
  std::string source;
  // Each line has a new key, so no line can reuse an earlier list. Without a shared budget the 400
  // lines would ask for 400 * 65536, about 26 million elements, from some 6 KB of text.
  for (int i = 0; i < 400; ++i) source += "K" + std::to_string(i) + "[65535] = 1\n";
  // ru_maxrss is a high-water mark, in KiB on Linux, so the difference between the two readings is
  // how far parsing raised the peak, even if the memory has been released since.
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto got = config::ini::parse(source);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), fmt::format("INI parse error at line 2: Too many list elements (this file may make at "
                                               "most {})",
                                               4096 + 16 * source.size()));
  // One list of 65,536 values is a few megabytes; the memory check is left to
  // plain builds, as sanitizers inflate the resident size.
#if !VEXLON_ASAN
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024);
#endif
}

// The resident size of this process in KiB, with its high-water mark moved down
// to it where the system allows, so that getrusage afterwards reports the peak
// of what follows.
long resident_kib_resetting_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    // Writing 5 to this file asks Linux to reset the peak resident size. stdio holds the text back
    // until fclose, so the file has to be closed before the sizes are read below.
    std::fputs("5", f);
    std::fclose(f);
  }
  // Stays 0 when the status file cannot be opened or has no matching line; the maximum at the end
  // then falls back to the getrusage figure.
  long kib = 0;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    std::fclose(f);
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // Without the reset the peak so far stands in: the growth can then only be
  // underestimated.
  return std::max(kib, static_cast<long>(u.ru_maxrss));
}

// Large files of ordinary lines (numbers, texts, short lists, blocks, an
// indexed line now and then), and one long list, take a small multiple of
// their size while they are read and once they are held.
TEST(Ini, LargeFilesTakeASmallMultipleOfTheirSize) {
  // Twice starts as a list, gets a second entry with a plain 5 at i == 1000, and is indexed on the
  // very last line. The result {0, 7} shows that the index still finds the first entry across
  // megabytes of text and past a later entry of the same key.
  std::string ordinary = "Twice = {0}\n";
  for (int i = 0; ordinary.size() < (4u << 20); ++i) {
    if (i == 1000) ordinary += "Twice = 5\n";
    switch (i % 8) {
      case 0: ordinary += fmt::format("ViewWidth{} = 1024\n", i); break;
      case 1: ordinary += fmt::format("GameName{} = \"A title of the game\"\n", i); break;
      case 2:
        // Doubled braces are fmt's escape for a single one. The line comes out as three braced
        // pairs joined by commas, which reads as a list of three lists.
        ordinary += fmt::format("VolumeValancer{} = {{\"BGM\", 70}}, {{\"SE\", 80}}, {{\"Voice\", 90}}\n", i);
        break;
      case 3: ordinary += fmt::format("Rate{} = 0.75\nEnabled{} = true\n", i, i); break;
      case 4: ordinary += fmt::format("Table{} = 1, 2, 3, 4, 5, 6, 7, 8\n", i); break;
      case 5: ordinary += fmt::format("Formation \"Pos{}\" {{ X = 10 Y = 20 }}\n", i); break;
      case 6: ordinary += fmt::format("Slot{}[2] = {}\n; a comment between the lines\n", i, i); break;
      // Uses i - 1 to name the slot that case 6 has just made. Slot6 first becomes {null, null, 6}
      // and then, at i == 7, {"first", null, 6}.
      case 7: ordinary += fmt::format("Slot{}[0] = \"first\"\n", i - 1); break;
    }
  }
  ordinary += "Twice[1] = 7\n";
  std::string long_list = "Table = {0";
  // Adds 499999 elements to the leading 0. Each costs only three bytes of text, so the factor of
  // ten checked below leaves about 30 bytes of memory per element, which makes this the tight
  // case.
  for (int i = 1; i < 500000; ++i) long_list += ", 1";
  long_list += "}\n";

  for (const std::string* source : {&ordinary, &long_list}) {
    // Taken after both sources are built, so their own memory is not counted as growth. With
    // sanitizers the only use of the value is compiled out, hence the attribute.
    [[maybe_unused]] const long before = resident_kib_resetting_peak();
    auto got = config::ini::parse(*source);
    // Read straight after parsing, while the result is still held and before the checks allocate
    // anything, so the peak covers both the reading and the finished entries.
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    ASSERT_TRUE(got) << got.error().message();
    if (source == &ordinary) {
      const IniEntry* slot = config::ini::find(*got, "Slot6");
      ASSERT_NE(slot, nullptr);
      EXPECT_EQ(slot->value, L({S("first"), N(), I(6)})) << "the indexed lines reach the list made by the first one";
      EXPECT_EQ(config::ini::find(*got, "Twice")->value, L({I(0), I(7)})) << "an indexed line reaches the first entry";
    } else {
      ASSERT_EQ(got->size(), 1u);
      EXPECT_EQ((*got)[0].value.list().size(), 500000u);
    }
    // Sanitizers inflate the resident size, so only plain builds check it.
#if !VEXLON_ASAN
    const double factor = static_cast<double>(after.ru_maxrss - before) * 1024.0 / static_cast<double>(source->size());
    // For the source of about 4 MiB this allows the peak to grow by about 40 MiB.
    EXPECT_LT(factor, 10.0) << "peak growth of " << factor << " times the file's size of " << source->size();
#endif
  }
}

TEST(Ini, FloatTextsAndLookups) {
  using config::ini::plain_float_text;
  // The text is the short decimal form without an exponent, not the exact binary value: 3e20f has
  // no exact float, yet it prints as a 3 followed by zeros.
  EXPECT_EQ(plain_float_text(0.005f), "0.005");
  EXPECT_EQ(plain_float_text(2.0f), "2");
  EXPECT_EQ(plain_float_text(1e-10f), "0.0000000001");
  EXPECT_EQ(plain_float_text(3e20f), "300000000000000000000");
  EXPECT_EQ(plain_float_text(-1.25e-7f), "-0.000000125");
  EXPECT_EQ(plain_float_text(INFINITY), "inf");
  EXPECT_EQ(plain_float_text(NAN), "NaN");

  auto entries = config::ini::parse("A = 1\nA = 2\nb = 3");
  ASSERT_TRUE(entries);
  ASSERT_NE(config::ini::find(*entries, "A"), nullptr);
  EXPECT_EQ(config::ini::find(*entries, "A")->value, I(1));
  EXPECT_EQ(config::ini::find(*entries, "B"), nullptr) << "keys compare case-sensitively";

  // The typed lookups take the first entry of the wanted kind, not the first of the name. For W,
  // find_int passes over the text "800" and returns 1024, and the later 640 is not reached.
  auto boot = config::ini::parse("Name = 1\nName = \"\"\nName = \"Title\"\nW = \"800\"\nW = 1024\nW = 640");
  ASSERT_TRUE(boot);
  ASSERT_NE(config::ini::find_text(*boot, "Name"), nullptr);
  EXPECT_EQ(config::ini::find_text(*boot, "Name")->view(), "Title") << "other kinds and empty texts are passed over";
  EXPECT_EQ(config::ini::find_text(*boot, "name"), nullptr);
  EXPECT_EQ(config::ini::find_int(*boot, "W"), 1024);
  EXPECT_EQ(config::ini::find_int(*boot, "Name"), 1);
  EXPECT_EQ(config::ini::find_int(*boot, "H"), std::nullopt);

  // A float out of range is not an error, unlike an integer: too large a number becomes infinity
  // and too small a one becomes zero.
  auto big = config::ini::parse(
      "A = 99999999999999999999999999999999999999999999.5\nB = 0.0000000000000000000000000000000000000000000000001");
  ASSERT_TRUE(big);
  EXPECT_TRUE(std::isinf((*big)[0].value.real));
  EXPECT_EQ((*big)[1].value.real, 0.0f);
}

}  // namespace

}  // namespace ini_test
