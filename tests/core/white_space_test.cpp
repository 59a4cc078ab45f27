// Unicode White_Space in core, held to Python's Unicode database, and the
// trimming the settings texts use.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "core/utf8.h"
#include "testing/command.h"

namespace white_space_test {

namespace {

TEST(WhiteSpace, AgreesWithPythonsUnicodeDatabase) {
  // White_Space is the separators Zs, Zl and Zp with the controls U+0009 to
  // U+000D and U+0085.
  const auto python = testing_support::run_command(
      "python3 -c \"import unicodedata as u; print(' '.join(str(c) for c in range(0x110000) "
      "if u.category(chr(c)) in ('Zs','Zl','Zp') or 9 <= c <= 13 or c == 0x85))\" 2>/dev/null");
  const std::string& out = python.out;
  if (!python.ok() || out.empty()) GTEST_SKIP() << "python3 is not available";
  std::set<char32_t> want;
  std::size_t pos = 0;
  while (pos < out.size()) {
    std::size_t used = 0;
    want.insert(static_cast<char32_t>(std::stoul(out.substr(pos), &used)));
    pos += used + 1;
  }
  EXPECT_GE(want.size(), 25u);
  for (char32_t c = 0; c < 0x110000; ++c)
    ASSERT_EQ(core::utf8::is_white_space(c), want.contains(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(WhiteSpace, Trim) {
  struct Row {
    std::string in, out;
  } rows[] = {
      {"\u3000\t key \r\n", "key"},
      {"\u00A0a b\u2029", "a b"},
      {"   ", ""},
      {"", ""},
      {"\xE3\x80", "\xE3\x80"},  // a cut sequence is no white space
      {"x\u200B", "x\u200B"},    // zero-width space is not White_Space
      // Rows with one ASCII end and white space or a sequence at the other,
      // one character, and ASCII controls at the ends.
      {"a\u3000", "a"},
      {"\u3000a", "a"},
      {"a\u00A0b", "a\u00A0b"},
      {"a", "a"},
      {" ", ""},
      {"a\x0B", "a"},
      {"\x1F-\x1F", "\x1F-\x1F"},
      {"a \xE3\x80", "a \xE3\x80"},
  };
  for (const Row& r : rows) EXPECT_EQ(core::utf8::trim_white_space(r.in), r.out) << r.in;
}

}  // namespace

}  // namespace white_space_test
