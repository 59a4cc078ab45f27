// Script image containers: plain, "AI2" + zlib and scrambled, their errors,
// and loading from a file.
#include <gtest/gtest.h>

#include <cstring>

#include "script/ain.h"
#include "core/zlib.h"
#include "testing/ain_writer.h"
#include "testing/temp_dir.h"

namespace ain_container_test {

namespace {

using core::CoreError;
using testing_support::Container;

// Keeps NUL bytes inside a view, but a bare literal becomes a view only up to its first NUL. Input
// with zeros needs an explicit length, as in the seven-byte case.
std::vector<uint8_t> bytes_of(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Builds the 16-byte header: magic, a zero word, uncompressed length, compressed length. The
// parameters are unsigned so that a case can store any bit pattern, such as 0xFFFFFFFF, which the
// reader sees as -1.
std::vector<uint8_t> ai2_header(uint32_t out_len, uint32_t in_len) {
  core::BufferWriter w;
  w.write_bytes_at("AI2\0", 4);
  w.write_u32(0);
  w.write_u32(out_len);
  w.write_u32(in_len);
  return w.take();
}

// Two tagged sections, 16 bytes in total: version 4 and main function 3. Later tests look for
// exactly these two numbers after unwrapping.
std::vector<uint8_t> minimal_plain() {
  core::BufferWriter w;
  w.write_bytes_at("VERS", 4);
  w.write_u32(4);
  w.write_bytes_at("MAIN", 4);
  w.write_i32(3);
  return w.take();
}

TEST(AinContainer, Errors) {
  auto compressed = core::zlib::compress(minimal_plain(), 6).value();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    CoreError error;
  };
  std::vector<Case> cases;
  // The three numbers are offset, bytes needed and bytes present: 8 are wanted at offset 0 and 7
  // are there.
  cases.push_back({"seven bytes", bytes_of(std::string_view("VERS\4\0\0", 7)), CoreError::unexpected_eof(0, 8, 7)});
  cases.push_back(
      {"short AI2 header", bytes_of(std::string("AI2\0\0\0\0\0\0\0\0\0", 12)), CoreError::unexpected_eof(12, 4, 0)});
  // 0x80000000 as a signed 32-bit number is -2147483648. No stream follows the header, yet the
  // sign error is expected, so the signs must be checked before the promised 5 bytes are looked
  // for.
  cases.push_back({"negative uncompressed length", ai2_header(0x80000000u, 5),
                   CoreError::format("ain", "negative AI2 lengths: out=-2147483648, in=5")});
  cases.push_back({"negative compressed length", ai2_header(5, 0xFFFFFFFFu),
                   CoreError::format("ain", "negative AI2 lengths: out=5, in=-1")});
  {
    auto f = ai2_header(16, 10);
    f.insert(f.end(), 4, 0);
    cases.push_back({"compressed length past the end", f, CoreError::unexpected_eof(16, 10, 4)});
  }
  {
    auto f = ai2_header(16, 4);
    // A zlib stream names its method in the low four bits of the first byte, and that must be 8;
    // here it is 1.
    f.insert(f.end(), {1, 2, 3, 4});
    cases.push_back({"broken stream", f, CoreError::zlib_decompress()});
  }
  {
    // The stream inflates to 16 bytes while the header claims 17. A mismatch counts as a failed
    // decompression, not as a shorter image.
    auto f = ai2_header(static_cast<uint32_t>(minimal_plain().size() + 1), static_cast<uint32_t>(compressed.size()));
    f.insert(f.end(), compressed.begin(), compressed.end());
    cases.push_back({"wrong uncompressed length", f, CoreError::zlib_decompress()});
  }
  {
    // A length no stream of this size can hold is refused before allocating.
    auto f = ai2_header(0x0FFFFFFFu, static_cast<uint32_t>(compressed.size()));
    f.insert(f.end(), compressed.begin(), compressed.end());
    // 0x0FFFFFFF is 268435455, one less than the image maximum of 268435456, so the refusal has to
    // come from the size of the stream.
    cases.push_back({"uncompressed length beyond the cap", f, CoreError::zlib_decompress()});
  }
  {
    // Beyond the cap, but also beyond what so short a stream can hold: the
    // stream cannot give that many bytes, as it cannot below the cap.
    auto f = ai2_header(0x7FFFFFFFu, static_cast<uint32_t>(compressed.size()));
    f.insert(f.end(), compressed.begin(), compressed.end());
    // 2147483647 is over the image maximum too, but the zlib error is expected, which fixes the
    // order: stream limit first, image maximum second.
    cases.push_back({"uncompressed length beyond the cap and the stream", f, CoreError::zlib_decompress()});
  }
  {
    // 600 MB of inflated image from 600 KB of stream: within what DEFLATE can
    // hold, beyond what an image may be.
    auto f = ai2_header(600u << 20, 600u << 10);
    // The ratio is 1024, just under DEFLATE's limit of about 1032. The added zeros are no valid
    // zlib stream, so the size error appears only if the maximum is checked before inflating.
    f.resize(f.size() + (600u << 10));
    cases.push_back({"inflated image beyond the cap", f,
                     CoreError::format("ain", "AI2 image too large: 629145600 bytes (max 268435456)")});
  }
  {
    auto f = bytes_of("NOTANAIN");
    cases.push_back({"no known magic", f, CoreError::invalid_magic("AI2\\0 or VERS", f)});
  }
  for (const Case& c : cases) {
    auto r = script::Ain::create(c.file);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error().message();
    EXPECT_EQ(r.error().kind, c.error.kind) << c.name;
  }
}

TEST(AinContainer, InvalidMagicQuotesTheFirstEightBytes) {
  auto file = bytes_of("XYZW1234extra bytes");
  auto r = script::ain::unwrap_container(file);
  ASSERT_FALSE(r);
  EXPECT_EQ(std::string(r.error().context), "AI2\\0 or VERS");
  // The backslash and the 0 are two ordinary characters, so the text has 13 and is not cut short
  // by a NUL.
  EXPECT_EQ(std::strlen(r.error().context), 13u);
  EXPECT_EQ(r.error().actual, bytes_of("XYZW1234"));
}

TEST(AinContainer, AllThreeFormsGiveTheSamePlainImage) {
  auto plain = minimal_plain();
  for (Container c : {Container::Plain, Container::Compressed, Container::Scrambled}) {
    auto file = testing_support::wrap_container(plain, c);
    auto unwrapped = script::ain::unwrap_container(file);
    ASSERT_TRUE(unwrapped) << unwrapped.error().message();
    EXPECT_EQ(*unwrapped, plain);
    auto ain = script::Ain::create(file);
    ASSERT_TRUE(ain) << ain.error().message();
    EXPECT_EQ(ain->version, 4);
    EXPECT_EQ(ain->main_function, 3);
  }
}

TEST(AinContainer, BytesAfterTheCompressedStreamAreIgnored) {
  auto file = testing_support::wrap_container(minimal_plain(), Container::Compressed);
  file.insert(file.end(), {0xDE, 0xAD});
  auto ain = script::Ain::create(file);
  ASSERT_TRUE(ain) << ain.error().message();
  EXPECT_EQ(ain->main_function, 3);
}

TEST(AinContainer, ScrambledHeaderTestIgnoresByteFourButNotBytesFiveToSeven) {
  // Byte 4 (the version's low byte) is not tested; bytes 5-7 must unscramble
  // to zero, so a version of 0x109 is refused.
  core::BufferWriter w;
  w.write_bytes_at("VERS", 4);
  w.write_u32(0x00000009);
  w.write_bytes_at("MAIN", 4);
  w.write_i32(0);
  auto ok = testing_support::wrap_container(w.bytes(), Container::Scrambled);
  EXPECT_TRUE(script::ain::unwrap_container(ok));

  core::BufferWriter bad;
  bad.write_bytes_at("VERS", 4);
  // Stored low byte first, 0x109 is 09 01 00 00, so byte 5 is 1, while version 9 above leaves
  // bytes 5 to 7 zero.
  bad.write_u32(0x00000109);
  bad.write_bytes_at("MAIN", 4);
  auto refused = testing_support::wrap_container(bad.bytes(), Container::Scrambled);
  auto r = script::ain::unwrap_container(refused);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::InvalidMagic);
}

TEST(AinLoad, ReadsAFileAndSetsThePath) {
  testing_support::TempDir dir;
  auto file = testing_support::wrap_container(minimal_plain(), Container::Compressed);
  std::string path = dir.write("game.ain", file).string();
  auto ain = script::Ain::create_from_file(path);
  ASSERT_TRUE(ain) << ain.error().message();
  EXPECT_EQ(ain->path, path);
  // An image made from memory keeps an empty path, even with the same bytes.
  EXPECT_EQ(script::Ain::create(file)->path, "");

  auto missing = script::Ain::create_from_file((dir.path() / "none.ain").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreError::Kind::Io);
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory");
}

}  // namespace

}  // namespace ain_container_test
