// MOT motions with their ".txa" frame lists and AMT material parameters.
#include <gtest/gtest.h>

#include "formats/model3d/amt.h"
#include "formats/model3d/mot.h"
#include "testing/model3d_writers.h"
#include "tests/formats/model3d/model3d_fixtures.h"

namespace motion_material_test {

namespace {

using namespace model3d::parser;
using Kind = model3d::ReadError::Kind;
using testing_support::ByteVec;

constexpr auto kUtf8 = core::TextEncoding::Utf8;

TEST(Mot, FileReadsBackAsItsRecord) {
  const CrMotion rec = model3d_fixtures::sample_motion();
  auto got = read_mot(testing_support::write_mot(rec), "walk", kUtf8);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, rec);
  // Texture frames and material programs come from texts of their own, so reading the MOT alone
  // must leave both unset.
  EXPECT_TRUE(got->texture_frames.empty());
  EXPECT_FALSE(got->mpr);
}

TEST(Mot, EveryTruncationIsRefused) {
  // Down to the sixteen trailing bytes of the last key.
  const ByteVec file = testing_support::write_mot(model3d_fixtures::sample_motion());
  // Stops one byte short of the full size, as the whole file is valid. A cut at 0 tests the empty
  // input.
  for (std::size_t n = 0; n < file.size(); ++n)
    ASSERT_FALSE(read_mot(ByteVec(file.begin(), file.begin() + n), "walk", kUtf8)) << "cut at " << n;
}

TEST(Mot, EdgeCases) {
  CrMotion empty;
  empty.name = "idle";
  empty.frame_count = 0;
  // With no frames the bones still keep their names and numbers; only their keys are missing.
  empty.bones = {{"root", {}, 0, -1}, {"arm", {}, 1, 0}};
  auto got = read_mot(testing_support::write_mot(empty), "idle", kUtf8);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, empty) << "frame count 0 gives empty key lists";

  CrMotion zero = model3d_fixtures::sample_motion();
  // A rotation of length zero cannot be normalised, so the reader puts the identity in its place.
  // The record therefore does not read back equal, and only this one key is checked.
  zero.bones[0].keys[0].rotation = {0, 0, 0, 0};
  ByteVec file = testing_support::write_mot(zero);
  auto identity = read_mot(file, "walk", kUtf8);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->bones[0].keys[0].rotation, (Quat{0, 0, 0, 1}));
}

TEST(Mot, HostileHeadersAreRefused) {
  // The four magic bytes are the three letters and the literal's closing zero. The 200 zero bytes
  // behind the header keep small counts plausible, so that a row fails for the reason it names.
  auto header = [](const char* magic, int32_t version, uint32_t frames, uint32_t bones) {
    core::BufferWriter w;
    w.write_bytes_at(magic, 4);
    w.write_i32(version);
    w.write_u32(frames);
    w.write_u32(bones);
    w.write_bytes_at(ByteVec(200, 0).data(), 200);
    return w.take();
  };
  // The largest counts multiply to 1 modulo 2^32, so the check on frames times bones has to be
  // made in a wider type. The row with 0 frames shows that bones are limited on their own too:
  // 1000 of them cannot fit in 200 bytes.
  struct Row {
    const char* what;
    ByteVec file;
    Kind kind;
  } rows[] = {
      {"magic", header("MOX", 0, 1, 1), Kind::BadMagic},
      {"version", header("MOT", 1, 1, 1), Kind::BadVersion},
      {"frame count top bit", header("MOT", 0, 0x80000000u, 1), Kind::TopBitSet},
      {"bone count top bit", header("MOT", 0, 1, 0x80000000u), Kind::TopBitSet},
      // Frames x bones is checked before any track is reserved.
      {"frames times bones past the data", header("MOT", 0, 0x7FFFFFFF, 0x7FFFFFFF), Kind::CountTooLarge},
      {"bones past the data", header("MOT", 0, 0, 1000), Kind::CountTooLarge},
  };
  for (const Row& row : rows) {
    auto got = read_mot(row.file, "m", kUtf8);
    ASSERT_FALSE(got) << row.what;
    EXPECT_EQ(got.error().kind, row.kind) << row.what;
  }
}

TEST(Txa, DigitRunsAreFrameNumbers) {
  // Everything but a digit only separates numbers, the minus sign included, so "-3" gives 3 and
  // "x4" gives 4.
  struct Row {
    std::string text;
    std::vector<int32_t> frames;
  } rows[] = {
      {"10,-3;7", {10, 3, 7}},
      {"no digits here", {}},
      {"", {}},
      {"1\n2\r\n 30 x4", {1, 2, 30, 4}},
      // Wraps modulo 2^32 like a 32-bit accumulator.
      {"4294967297", {1}},
      {"2147483648", {INT32_MIN}},
  };
  for (const Row& row : rows) {
    CrMotion m;
    // The old entry must be gone afterwards, even for a text without digits: parsing replaces the
    // list and does not append to it.
    m.texture_frames = {99};
    parse_txa(std::span(reinterpret_cast<const uint8_t*>(row.text.data()), row.text.size()), m);
    EXPECT_EQ(m.texture_frames, row.frames) << row.text;
  }
}

TEST(Amt, FileReadsBackAsItsRecord) {
  const AmtFile rec = model3d_fixtures::sample_amt();
  const ByteVec file = testing_support::write_amt(rec);
  // 12 header bytes, the two names with their zeros and 2 x 7 values.
  EXPECT_EQ(file.size(), 12u + 12 + 6 + 56);
  auto got = read_amt(file, kUtf8);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, rec);
  for (std::size_t n = 0; n < file.size(); ++n)
    ASSERT_FALSE(read_amt(ByteVec(file.begin(), file.begin() + n), kUtf8)) << "cut at " << n;
}

TEST(Amt, ValuesPerVersionAndRefusals) {
  // Values per entry for versions 1 to 6, indexed by version minus one; version 4 gives the seven
  // that sample_amt uses.
  const uint32_t per_version[] = {3, 5, 6, 7, 11, 15};
  for (uint32_t v = 1; v <= 6; ++v) {
    AmtFile a;
    a.version = v;
    // The parentheses matter: they make a list of that many copies of v, such as six 3s for
    // version 3, where braces would make a list of two numbers.
    a.entries = {{"m", std::vector<uint32_t>(per_version[v - 1], v)}};
    auto got = read_amt(testing_support::write_amt(a), kUtf8);
    ASSERT_TRUE(got) << v;
    EXPECT_EQ(*got, a);
  }
  AmtFile seven;
  seven.version = 7;
  auto got = read_amt(testing_support::write_amt(seven), kUtf8);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::BadVersion);

  AmtFile one = model3d_fixtures::sample_amt();
  ByteVec claims_two_has_one = testing_support::write_amt(one);
  // "plain" and its zero take 6 bytes and its seven values 28. The header still claims two
  // entries.
  claims_two_has_one.resize(claims_two_has_one.size() - 6 - 28);  // drop the second entry
  auto short_file = read_amt(claims_two_has_one, kUtf8);
  ASSERT_FALSE(short_file);
  // The second entry's smallest size no longer fits behind the first.
  EXPECT_EQ(short_file.error().kind, Kind::CountTooLarge);

  ByteVec huge = testing_support::write_amt(one);
  // Bytes 8 to 11 are the entry count, lowest byte first, so these four make 0x7FFFFFFF: the
  // largest count without the top bit, refused for its size.
  huge[8] = 0xFF;
  huge[9] = 0xFF;
  huge[10] = 0xFF;
  huge[11] = 0x7F;
  auto refused = read_amt(huge, kUtf8);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::CountTooLarge);
  // The count is now 0x80FFFFFF, and the top bit is reported in preference to the size.
  huge[11] = 0x80;
  EXPECT_EQ(read_amt(huge, kUtf8).error().kind, Kind::TopBitSet);
}

}  // namespace

}  // namespace motion_material_test
