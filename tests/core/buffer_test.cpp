// Byte reader, byte writer and core error texts.
#include <gtest/gtest.h>

#include "core/buffer.h"
#include "core/vexlon_string.h"

namespace buffer_test {

using core::Buffer;
using core::BufferWriter;
using core::CoreError;

namespace {

// Taking ints lets numbers such as 0xFF and characters such as 'a' share one list. Values must fit
// in a byte, since the cast drops the higher bits.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<uint8_t> v;
  for (int b : list) v.push_back(static_cast<uint8_t>(b));
  return v;
}

TEST(Buffer, ShortReadsReportAndKeepPosition) {
  std::vector<uint8_t> data(12, 0);
  struct Case {
    const char* name;
    // The reads return different result types, so each lambda reduces its result to the error, or
    // nullopt on success, and one loop can check them all.
    std::function<std::optional<CoreError>(Buffer&)> read;
    std::size_t needed;
  };
  std::vector<Case> cases = {
      {"u16", [](Buffer& b) { auto r = b.read_u16(); return r ? std::nullopt : std::optional(r.error()); }, 2},
      {"u32", [](Buffer& b) { auto r = b.read_u32(); return r ? std::nullopt : std::optional(r.error()); }, 4},
      {"i32", [](Buffer& b) { auto r = b.read_i32(); return r ? std::nullopt : std::optional(r.error()); }, 4},
      {"f32", [](Buffer& b) { auto r = b.read_f32(); return r ? std::nullopt : std::optional(r.error()); }, 4},
      {"bytes", [](Buffer& b) { auto r = b.read_bytes(5); return r ? std::nullopt : std::optional(r.error()); }, 5},
  };
  for (auto& c : cases) {
    Buffer b(data);
    // Leaves one byte of the twelve, fewer than any of the reads needs. Each must report the
    // offset where it began and leave the position there.
    b.seek(11);
    auto err = c.read(b);
    ASSERT_TRUE(err) << c.name;
    EXPECT_EQ(err->kind, CoreError::Kind::UnexpectedEof) << c.name;
    EXPECT_EQ(err->offset, 11u);
    EXPECT_EQ(err->needed, c.needed);
    EXPECT_EQ(err->remaining, 1u);
    EXPECT_EQ(b.pos(), 11u) << c.name;
  }
  Buffer b(data);
  b.seek(10);
  EXPECT_EQ(b.read_u32().error().message(), "Unexpected EOF at offset 10 (needed 4 bytes, remaining 2)");
  EXPECT_EQ(b.pos(), 10u);
}

TEST(Buffer, LittleEndianValues) {
  // The lowest byte comes first: 01 02 reads as 0x0201, and 00 00 80 3F as the float 1.0.
  auto data = bytes({0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F});
  Buffer b(data);
  EXPECT_EQ(*b.read_u16(), 0x0201);
  EXPECT_EQ(*b.read_u16(), 0x0403);
  EXPECT_EQ(*b.read_i32(), -1);
  EXPECT_EQ(*b.read_f32(), 1.0f);
  EXPECT_TRUE(b.at_end());
  EXPECT_EQ(core::u32_at(data, 0), 0x04030201u);
  // The second argument is a byte offset, not an element index: offset 2 gives the bytes 03 04.
  EXPECT_EQ(core::u16_at(data, 2), 0x0403u);
}

TEST(Buffer, PascalReads) {
  {
    // The length prefix is a signed 32-bit value, here -1. It has already been consumed when the
    // sign is refused, so the position is 4 and not 0.
    auto data = bytes({0xFF, 0xFF, 0xFF, 0xFF});
    Buffer b(data);
    auto r = b.read_pascal_bytes();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "Invalid format (buffer): negative pascal string length -1");
    EXPECT_EQ(b.pos(), 4u);
  }
  {
    // The prefix promises five bytes and two follow. The error counts from the start of the text,
    // offset 4, not from the prefix.
    auto data = bytes({0x05, 0, 0, 0, 0x61, 0x62});
    Buffer b(data);
    auto r = b.read_pascal_bytes();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), CoreError::unexpected_eof(4, 5, 2));
  }
  {
    // The string ends at the NUL, but the read still passes all three promised bytes, 4 + 3 = 7,
    // so whatever follows stays aligned.
    auto data = bytes({0x03, 0, 0, 0, 0x61, 0x00, 0x62});
    Buffer b(data);
    auto r = b.read_pascal_string();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->view(), "a");
    EXPECT_EQ(b.pos(), 7u);
  }
  {
    auto data = bytes({0x01, 0x00});
    Buffer b(data);
    EXPECT_EQ(b.read_pascal_bytes().error(), CoreError::unexpected_eof(0, 4, 2));
    EXPECT_EQ(b.pos(), 0u);
  }
}

TEST(Buffer, CStringReads) {
  {
    // Without a terminator the read fails and does not move. The error reports the one missing
    // byte with 0 remaining, although two bytes are left unread.
    auto data = bytes({0x61, 0x62});
    Buffer b(data);
    EXPECT_EQ(b.read_cstring().error(), CoreError::unexpected_eof(0, 1, 0));
    EXPECT_EQ(b.pos(), 0u);
  }
  {
    auto data = bytes({0x00});
    Buffer b(data);
    auto s = b.read_cstring();
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->is_shared_empty());
    EXPECT_EQ(b.pos(), 1u);
    EXPECT_EQ(b.read_cstring_bytes().error(), CoreError::unexpected_eof(1, 1, 0));
  }
  {
    // The terminator is consumed but not returned, so the second read starts directly at 'c'.
    auto data = bytes({'a', 'b', 0, 'c', 0});
    Buffer b(data);
    EXPECT_EQ(b.read_cstring()->view(), "ab");
    EXPECT_EQ(b.read_cstring()->view(), "c");
    EXPECT_TRUE(b.at_end());
  }
}

// A failed match still moves the position: past the compared length, or to the end when fewer
// bytes are left. A caller that wants to try another magic must seek back first, as done here
// before "AI2".
TEST(Buffer, MatchBytes) {
  auto two = bytes({'V', 'E'});
  Buffer short_buf(two);
  EXPECT_FALSE(short_buf.match_bytes("VERS"));
  EXPECT_EQ(short_buf.pos(), 2u);
  auto four = bytes({'A', 'I', '2', 0, 1});
  Buffer b(four);
  EXPECT_FALSE(b.match_bytes("VERS"));
  EXPECT_EQ(b.pos(), 4u);
  b.seek(0);
  // The explicit length keeps the NUL in the pattern; a plain literal would convert to three
  // characters.
  EXPECT_TRUE(b.match_bytes(std::string_view("AI2\0", 4)));
}

TEST(BufferWriter, GapsAndOverwrites) {
  BufferWriter w;
  w.write_bytes_at(bytes({1, 2}));
  // Position 6 lies past the two bytes written, so the next write fills the four bytes between
  // with zeros.
  w.set_pos(6);
  w.write_bytes_at(bytes({7, 8}));
  EXPECT_EQ(w.bytes(), bytes({1, 2, 0, 0, 0, 0, 7, 8}));
  EXPECT_EQ(w.pos(), 8u);
  w.set_pos(0);
  // Overwriting does not cut off what follows: the size stays 8 while the position drops to 3.
  w.write_bytes_at(bytes({9, 9, 9}));
  EXPECT_EQ(w.bytes(), bytes({9, 9, 9, 0, 0, 0, 7, 8}));
  EXPECT_EQ(w.pos(), 3u);
  w.set_pos(7);
  // Starts on the last byte and runs past the end: one byte is replaced and two are added, 7 + 3 =
  // 10.
  w.write_bytes_at(bytes({5, 5, 5}));
  EXPECT_EQ(w.size(), 10u);
  EXPECT_EQ(w.pos(), 10u);
}

TEST(CoreError, DisplayTexts) {
  struct Case {
    CoreError error;
    const char* text;
  };
  std::vector<Case> cases = {
      {CoreError::io("No such file or directory"), "I/O error: No such file or directory"},
      {CoreError::invalid_magic("VERS", bytes({0x41, 0x49, 0x32, 0x00})),
       "Invalid magic: expected \"VERS\", got [65, 73, 50, 0]"},
      {CoreError::zlib_decompress(), "Zlib decompression failed"},
      {CoreError::zlib_compress(), "Zlib compression failed"},
      {CoreError::format("ain", "bad section"), "Invalid format (ain): bad section"},
      {CoreError::ini_parse(3, "unterminated string"), "INI parse error at line 3: unterminated string"},
      {CoreError::string_index_out_of_bounds(-1, 3), "String index out of bounds: -1 (byte len 3)"},
      {CoreError::other("plain text"), "plain text"},
  };
  for (auto& c : cases) EXPECT_EQ(c.error.message(), c.text);
  // debug() names the kind and its fields, where message() gives a sentence for display.
  EXPECT_EQ(CoreError::unexpected_eof(1, 2, 3).debug(), "UnexpectedEof { offset: 1, needed: 2, remaining: 3 }");
  EXPECT_EQ(CoreError::format("buffer", "x").debug(), "Format { format: \"buffer\", message: \"x\" }");
}

}  // namespace

}  // namespace buffer_test
