// The Scheme reader and printer: tokens, atoms, escapes, floats and reader errors.
#include <gtest/gtest.h>

#include <sstream>

#include "core/utf8.h"
#include "debugger/scheme.h"
#include "testing/command.h"

namespace scheme_reader_test {

namespace {

using namespace debugger::scm;

// Reads the text and prints every datum in write form, one per line; or the error text.
std::string round_trip(std::string_view text, bool write_form = true) {
  auto data = parse_program(text);
  if (!data) return "error: " + data.error().text;
  std::string out;
  for (const ScmValue& v : *data) out += format_value(v, write_form) + "\n";
  return out;
}

struct Case {
  const char* text;
  const char* printed;
};

TEST(SchemeReader, ReadsAndPrintsData) {
  const Case cases[] = {
      {"", ""},
      {"  ; only a comment\n\t ", ""},
      {"(1 . 2)", "(1 . 2)\n"},
      {"(. 5)", "5\n"},
      {"(1 2 . (3 4))", "(1 2 3 4)\n"},
      {"#()", "#()\n"},
      {"#(1 (2) \"x\")", "#(1 (2) \"x\")\n"},
      {"'a", "(quote a)\n"},
      {"#x1F 0x1f #x-10", "31\n31\n-16\n"},
      {"#X1F 0X1F #x 0x", "#X1F\n0X1F\n#x\n0x\n"},
      {"12345678901234567890", "12345678901234567000\n"},
      {"-9223372036854775808", "-9223372036854775808\n"},
      {"nan NaN -inf Infinity", "NaN\nNaN\n-inf\ninf\n"},
      {"2.0 -0.0 .5 5. 1.25 1e21 1.5e-7 0.1", "2\n-0\n0.5\n5\n1.25\n1000000000000000000000\n0.00000015\n0.1\n"},
      {"#t#f #true1 #T #true #false", "#t#f\n#true1\n#T\n#t\n#f\n"},
      {"+ - ... 1+ #\\a 1/2", "+\n-\n...\n1+\n#\\a\n1/2\n"},
      {"abc;comment\n def", "abc\ndef\n"},
      {"\"a\\qb\" \"\\a\\0\"", "\"aqb\"\n\"a0\"\n"},
      {"\"line\nfeed\" \"tab\\there\"", "\"line\\nfeed\"\n\"tab\\there\"\n"},
      {"\"quote\\\" back\\\\slash\"", "\"quote\\\" back\\\\slash\"\n"},
      {"\"caf\xC3\xA9 \xE2\x80\xA8 e\xCC\x81\"", "\"caf\xC3\xA9 \\u{2028} e\\u{301}\"\n"},
      {"\"\x01\"", "\"\\u{1}\"\n"},
      // Extending characters outside the mark categories: a half-width
      // voiced sound mark (a letter modifier) and a Tamil vowel sign (a
      // spacing mark); the half-width katakana before the mark is kept.
      {"\"\xEF\xBD\xB6\xEF\xBE\x9E \xE0\xAE\x95\xE0\xAE\xBE\"", "\"\xEF\xBD\xB6\\u{ff9e} \xE0\xAE\x95\\u{bbe}\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.text), c.printed) << c.text;
}

// Every character that perl's Unicode tables call grapheme-extending (marks
// and the few extending characters of other categories) is spelled as a
// code in the write form.
TEST(SchemeReader, WriteFormEscapesEveryGraphemeExtendingCharacterPerlKnows) {
  const auto listed = testing_support::run_command(
      "perl -e 'for my $c (0..0x10FFFF) { next if $c >= 0xD800 && $c <= 0xDFFF; "
      "printf(\"%x\\n\", $c) if chr($c) =~ /\\p{Grapheme_Extend}/ }' 2>/dev/null");
  if (!listed.ok() || listed.out.empty()) GTEST_SKIP() << "perl is not installed";
  std::size_t checked = 0;
  std::vector<std::string> unescaped;
  std::istringstream lines(listed.out);
  for (std::string hex; std::getline(lines, hex);) {
    std::string text;
    core::utf8::append(text, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
    if (format_value(ScmValue::string(text), true) != "\"\\u{" + hex + "}\"") unescaped.push_back(hex);
    ++checked;
  }
  EXPECT_GT(checked, 1000u);
  EXPECT_EQ(unescaped, std::vector<std::string>{});
}

TEST(SchemeReader, DisplayFormShowsStringsBare) { EXPECT_EQ(round_trip("(\"a\" \"b\nc\")", false), "(a b\nc)\n"); }

TEST(SchemeReader, RejectsFaultyTextWhole) {
  const Case cases[] = {
      {"\"abc", "unterminated string literal in Scheme"},
      {"(1 2) (3 \"open", "unterminated string literal in Scheme"},
      {"(1 .", "unexpected EOF in Scheme expression"},
      {"(1 . 2", "expected ')' after dotted tail in Scheme expression"},
      {"(1 . 2 3)", "expected ')' after dotted tail"},
      {"(1 . 2 . 3)", "expected ')' after dotted tail"},
      {"#(1 . 2)", "unexpected ')' or '.' in Scheme"},
      {"#(1 2", "unclosed '#(' in Scheme expression"},
      {"(1 (2)", "unclosed '(' in Scheme expression"},
      {"'", "unexpected EOF in Scheme expression"},
      {")", "unexpected ')' or '.' in Scheme"},
  };
  for (const Case& c : cases) EXPECT_EQ(round_trip(c.text), std::string("error: ") + c.printed) << c.text;
}

TEST(SchemeReader, DeepNestingIsAnErrorNotACrash) {
  std::string deep(100000, '(');
  EXPECT_EQ(round_trip(deep), "error: Scheme data nested too deeply");
}

TEST(SchemeReader, EquivalenceRules) {
  auto one = [](std::string_view t) { return (*parse_program(t))[0]; };
  EXPECT_TRUE(eqv(one("\"ab\""), one("\"ab\"")));
  EXPECT_FALSE(eqv(one("2"), one("2.0")));
  EXPECT_TRUE(eqv(one("0.0"), one("-0.0")));
  EXPECT_FALSE(eqv(one("nan"), one("nan")));
  EXPECT_FALSE(eqv(one("(1)"), one("(1)")));
  EXPECT_TRUE(equal(one("#(1 (2))"), one("#(1 (2))")));
  EXPECT_TRUE(equal(one("#()"), one("#()")));
  EXPECT_FALSE(equal(one("(1 2)"), one("(1 2 3)")));
  EXPECT_FALSE(equal(one("(1 . 2)"), one("(1 . 3)")));
}

TEST(SchemeReader, LongAndDeepListsPrintAndReleaseWithoutRecursion) {
  // A cdr chain and a car chain far longer than any stack could recurse over.
  ScmValue long_list = Nil{};
  ScmValue deep = Nil{};
  for (int i = 0; i < 200000; ++i) {
    long_list = ScmValue::cons(ScmValue::integer(1), std::move(long_list));
    deep = ScmValue::cons(std::move(deep), Nil{});
  }
  EXPECT_EQ(format_value(long_list, true).size(), 2u * 200000 + 1);
  EXPECT_EQ(format_value(deep, true).size(), 2u * 200000 + 2);
  EXPECT_TRUE(equal(deep, deep));
}

}  // namespace

}  // namespace scheme_reader_test
