// The GD container: round trips at every level with and without the
// scramble, the damaged-container table, and zlib's own tools on our streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "core/buffer.h"
#include "core/format_constants.h"
#include "core/mt19937.h"
#include "core/zlib.h"
#include "save/gd.h"
#include "testing/temp_dir.h"

namespace gd_test {

using save::GdBlob;
using save::SaveFileError;

namespace {

std::vector<uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> out(n);
  // Mostly a few letters, so the stream compresses like real save data.
  for (auto& b : out) b = static_cast<uint8_t>('a' + rng() % 5);
  return out;
}

// The payload as the streaming readers give it: from an open file
// (read_gd_payload) and from the bytes in memory (GdStream inflated whole),
// each with decode's answer for the same bytes.
void expect_readers_agree(const std::vector<uint8_t>& file, const char* what) {
  SCOPED_TRACE(what);
  const auto whole = GdBlob::decode(file);
  testing_support::TempDir dir;
  const auto path = dir.write("f.sav", file);
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto from_file = save::read_gd_payload(fd, file.size());
  ::close(fd);
  auto opened = save::GdStream::open(file);
  ASSERT_EQ(from_file.has_value(), whole.has_value());
  if (!whole) {
    EXPECT_EQ(from_file.error().kind, whole.error().kind);
    // The opener gives decode's errors found before anything is inflated,
    // and a damaged stream fails as it is read.
    if (!opened) {
      EXPECT_EQ(opened.error().kind, whole.error().kind);
      return;
    }
    std::vector<uint8_t> out(opened->size + 1);
    auto got = opened->payload.read(out);
    EXPECT_TRUE(!got || *got != opened->size || !opened->payload.at_end());
    return;
  }
  const std::span<const uint8_t> payload = from_file->payload.span();
  EXPECT_TRUE(std::ranges::equal(payload, whole->unpacked));
  EXPECT_EQ(from_file->level, whole->level);
  EXPECT_EQ(from_file->scrambled, whole->scrambled);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->size, whole->unpacked.size());
  EXPECT_EQ(opened->level, whole->level);
  EXPECT_EQ(opened->scrambled, whole->scrambled);
  std::vector<uint8_t> out(opened->size + 1);
  auto got = opened->payload.read(out);
  ASSERT_TRUE(got.has_value());
  out.resize(*got);
  EXPECT_EQ(out, whole->unpacked);
  EXPECT_TRUE(opened->payload.at_end());
}

TEST(GdContainerTest, RoundTripsAtEveryLevelScrambledOrNot) {
  const std::vector<std::vector<uint8_t>> payloads = {{}, bytes_of("key\0x"), random_bytes(70000, 3)};
  for (uint32_t level : {1u, 6u, 9u}) {
    for (bool scrambled : {false, true}) {
      for (const auto& payload : payloads) {
        SCOPED_TRACE(testing::Message() << "level " << level << " scrambled " << scrambled << " size "
                                        << payload.size());
        GdBlob in{payload, level, scrambled};
        auto file = in.encode();
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(core::u32_at(*file, 0), GdBlob::kMagic);
        EXPECT_EQ(core::u32_at(*file, 4), payload.size());
        auto out = GdBlob::decode(*file);
        ASSERT_TRUE(out.has_value()) << out.error().message();
        EXPECT_EQ(out->unpacked, payload);
        EXPECT_EQ(out->level, level);
        EXPECT_EQ(out->scrambled, scrambled);
        expect_readers_agree(*file, "round trip");
      }
    }
  }
}

TEST(GdContainerTest, DamagedContainersGiveTheirErrors) {
  auto good = GdBlob{bytes_of("payload payload"), 1, false}.encode().value();
  auto size_plus = good;
  size_plus[4] += 1;
  auto size_minus = good;
  size_minus[4] -= 1;
  auto other_magic = good;
  other_magic[3] = 2;
  auto cut = good;
  cut.resize(good.size() - 3);
  const std::vector<uint8_t> nine(good.begin(), good.begin() + 9);
  const std::vector<uint8_t> eight(good.begin(), good.begin() + 8);
  const std::vector<uint8_t> seven(good.begin(), good.begin() + 7);
  // Refused before room for 4 GiB is taken.
  auto huge = good;
  std::fill(huge.begin() + 4, huge.begin() + 8, 0xFF);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    SaveFileError::Kind kind;
  };
  const Case cases[] = {
      {"stored size one larger", size_plus, SaveFileError::Kind::InvalidSaveFile},
      {"stored size one smaller", size_minus, SaveFileError::Kind::InvalidSaveFile},
      {"GD with other version bytes", other_magic, SaveFileError::Kind::NotSaveFile},
      {"a JSON text", bytes_of("{\"key\": \"k\"}"), SaveFileError::Kind::NotSaveFile},
      {"seven bytes", seven, SaveFileError::Kind::NotSaveFile},
      {"header only", eight, SaveFileError::Kind::InvalidSaveFile},
      {"header and one byte", nine, SaveFileError::Kind::InvalidSaveFile},
      {"stream cut short", cut, SaveFileError::Kind::InvalidSaveFile},
      {"a stored size far past what the stream can give", huge, SaveFileError::Kind::InvalidSaveFile},
  };
  for (const Case& c : cases) {
    auto r = GdBlob::decode(c.file);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    expect_readers_agree(c.file, c.what);
  }
  EXPECT_EQ(SaveFileError::not_save_file().message(), "Not a Vexlon save file");
  EXPECT_EQ(SaveFileError::invalid().message(), "Invalid save file");
}

// Streams longer than the readers' piece of input, read in pieces from a
// file or descrambled in pieces in memory, give the whole payload; so do
// bytes after the stream's end, which no reader reads.
TEST(GdContainerTest, StreamsAcrossTheReadersPiecesReadWhole) {
  std::mt19937 rng(9);
  std::vector<uint8_t> noise(std::size_t{3} << 20 | 123);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  for (bool scrambled : {false, true}) {
    auto file = GdBlob{noise, 1, scrambled}.encode().value();
    ASSERT_GT(file.size(), std::size_t{2} << 20);
    expect_readers_agree(file, scrambled ? "scrambled" : "plain");
    file.push_back(7);
    expect_readers_agree(file, "a byte after the stream");
  }
}

// A scrambled stream is the zlib stream XORed byte by byte with the low byte
// of each output of an MT19937 seeded with the container's seed, starting
// afresh for every file.
TEST(GdContainerTest, ScrambleIsTheSeededKeystream) {
  const auto payload = random_bytes(3000, 4);
  for (uint32_t level : {1u, 9u}) {
    const auto stream = core::zlib::compress(payload, static_cast<int>(level)).value();
    core::Mt19937 keys(core::format_constants::kGdSaveScrambleSeedPlaceholder);
    std::vector<uint8_t> want = {0x47, 0x44, 0x01, 0x01};
    for (int k = 0; k < 4; ++k) want.push_back(static_cast<uint8_t>(payload.size() >> (8 * k)));
    for (uint8_t c : stream) want.push_back(static_cast<uint8_t>(c ^ (keys.next_u32() & 0xFF)));
    const GdBlob blob{payload, level, true};
    EXPECT_EQ(blob.encode().value(), want) << level;
  }
}

// The level follows the stream header's FLG byte alone.
TEST(GdContainerTest, LevelComesFromTheFlagByte) {
  auto file = GdBlob{bytes_of("abc"), 1, false}.encode().value();
  for (auto [flg, level] : {std::pair<uint8_t, uint32_t>{0x01, 1}, {0x5E, 6}, {0x9C, 6}, {0xDA, 9}}) {
    // Keep the header check valid: CMF*256+FLG must be a multiple of 31; the
    // stream itself does not care which of these it carries.
    auto copy = file;
    copy[9] = flg;
    ASSERT_EQ((0x78 * 256 + flg) % 31, 0);
    auto r = GdBlob::decode(copy);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->level, level);
    expect_readers_agree(copy, "plain");
    // The same stream scrambled tells its level by the descrambled byte.
    auto scrambled = copy;
    core::mt19937::xor_keystream(std::span(scrambled).subspan(8),
                                 core::format_constants::kGdSaveScrambleSeedPlaceholder);
    EXPECT_EQ(GdBlob::decode(scrambled).value().level, level);
    expect_readers_agree(scrambled, "scrambled");
  }
}

// Python's zlib inflates what we write and writes what we inflate.
TEST(GdContainerTest, StreamsMatchPythonZlib) {
  testing_support::TempDir dir;
  const auto payload = random_bytes(5000, 9);
  auto ours = GdBlob{payload, 9, false}.encode().value();
  dir.write("ours.gd", ours);
  dir.write("payload.bin", payload);
  const std::string script =
      "import sys, zlib, struct\n"
      "d = sys.argv[1]\n"
      "ours = open(d + '/ours.gd', 'rb').read()\n"
      "payload = open(d + '/payload.bin', 'rb').read()\n"
      "assert zlib.decompress(ours[8:]) == payload\n"
      "assert struct.unpack('<I', ours[4:8])[0] == len(payload)\n"
      "theirs = b'GD\\x01\\x01' + struct.pack('<I', len(payload)) + zlib.compress(payload, 6)\n"
      "open(d + '/theirs.gd', 'wb').write(theirs)\n";
  dir.write("check.py", script);
  const std::string cmd = "python3 '" + (dir.path() / "check.py").string() + "' '" + dir.path().string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  auto theirs = GdBlob::decode(testing_support::read_file(dir.path() / "theirs.gd"));
  ASSERT_TRUE(theirs.has_value());
  EXPECT_EQ(theirs->unpacked, payload);
  EXPECT_EQ(theirs->level, 6u);
  EXPECT_FALSE(theirs->scrambled);
}

}  // namespace

}  // namespace gd_test
