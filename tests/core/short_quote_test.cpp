// The short start of a long value quoted in a message: where UTF-8 and the
// game encodings are cut, and the mark that follows the cut.
#include "core/short_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/vexlon_string.h"

namespace short_quote_test {

namespace {

using core::TextEncoding;

std::string times(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ShortQuote, TheMarkCountsTheBytesLeftOut) {
  EXPECT_EQ(core::cut_mark(1), "... (1 more byte)");
  EXPECT_EQ(core::cut_mark(67108608), "... (67108608 more bytes)");
}

// UTF-8 text is kept whole up to the bound and cut before a character past it.
TEST(ShortQuote, Utf8TextIsCutBeforeACharacter) {
  const std::size_t limit = core::kQuotedBytes;
  struct Row {
    const char* what;
    std::string text;
    std::string quoted;
  };
  const Row rows[] = {
      {"a short text", "short", "short"},
      {"a text at the bound", std::string(limit, 'a'), std::string(limit, 'a')},
      {"one byte past it", std::string(limit + 1, 'a'), std::string(limit, 'a') + "... (1 more byte)"},
      {"a few KiB", std::string(4096, 'x'), std::string(limit, 'x') + "... (3840 more bytes)"},
      // U+3042 takes three bytes, the bound falls after its first.
      {"a character across the bound", std::string(limit - 1, 'a') + "\u3042",
       std::string(limit - 1, 'a') + "... (3 more bytes)"},
      // No UTF-8 at all: the cut steps back over three continuations at most.
      {"continuation bytes only", std::string(300, '\x80'), std::string(limit - 3, '\x80') + "... (47 more bytes)"},
  };
  for (const Row& r : rows) EXPECT_EQ(core::short_quote(r.text), r.quoted) << r.what;
}

// Game text is decoded only as far as its start, cut between two characters
// of its own encoding, and the mark counts the game bytes left out.
TEST(ShortQuote, GameTextIsCutBetweenCharactersOfItsEncoding) {
  const std::string a = "\u3042";  // three bytes decoded
  struct Row {
    const char* what;
    TextEncoding enc;
    std::string bytes;
    std::string quoted;
  };
  const Row rows[] = {
      {"a short Shift-JIS text", TextEncoding::ShiftJis, "\x82\xa0\x82\xa2", "\u3042\u3044"},
      // 85 characters take 255 bytes decoded; 170 of the 400 game bytes.
      {"Shift-JIS pairs", TextEncoding::ShiftJis, times("\x82\xa0", 200), times(a, 85) + "... (230 more bytes)"},
      // One byte before them: every pair still stays whole.
      {"Shift-JIS pairs after one byte", TextEncoding::ShiftJis, "a" + times("\x82\xa0", 200),
       "a" + times(a, 85) + "... (230 more bytes)"},
      // A half-width kana is one game byte from 0x80 that starts no pair.
      {"a half-width kana before pairs", TextEncoding::ShiftJis, "\xb1" + times("\x82\xa0", 200),
       "\uff71" + times(a, 84) + "... (232 more bytes)"},
      {"GBK pairs", TextEncoding::Gbk, times("\xd6\xd0", 200), times("\u4e2d", 85) + "... (230 more bytes)"},
      {"UTF-8 game text", TextEncoding::Utf8, times("\xc3\xa9", 200), times("\u00e9", 128) + "... (144 more bytes)"},
      // The text ends at its first NUL, as its decoded form does.
      {"a NUL before a long tail", TextEncoding::ShiftJis, std::string("abc\0", 4) + std::string(1000, 'x'), "abc"},
  };
  for (const Row& r : rows) {
    const auto bytes = core::VexlonString::from_bytes(std::vector<uint8_t>(r.bytes.begin(), r.bytes.end()));
    EXPECT_EQ(core::short_quote(bytes, r.enc), r.quoted) << r.what;
    EXPECT_LE(core::short_quote(bytes, r.enc).size(), core::kQuotedBytes + core::cut_mark(r.bytes.size()).size())
        << r.what;
  }
}

}  // namespace

}  // namespace short_quote_test
