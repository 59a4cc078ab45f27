// MAD animations: header fields and flags, frame records and their faults.
#include <gtest/gtest.h>

#include <string>

#include "formats/data/mad.h"
#include "testing/mad_writer.h"

namespace mad_test {

namespace {

using namespace data::mad;
using testing_support::mad_file;
using ByteVec = std::vector<uint8_t>;

ByteVec text(std::string_view s) { return {s.begin(), s.end()}; }

// A file with no frames is the 48-byte header alone, so cutting one byte leaves the 47 named in
// the EOF message.
TEST(Mad, HeaderFieldsAndFlags) {
  const MadHeader h{640, 480, 1200, 0, 3, 1, 1};
  auto got = read_header(mad_file(h, {}));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, h);
  EXPECT_TRUE(got->loops() && got->keeps_last_frame());
  // Both flags count as set at exactly 1. A plain test for nonzero would wrongly accept 2 and -1.
  for (int32_t flag : {0, 2, -1}) {
    auto other = read_header(mad_file(MadHeader{1, 1, 1, 0, 0, flag, flag}, {}));
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->loops() || other->keeps_last_frame()) << flag;
  }
  ByteVec short_file = mad_file(h, {});
  short_file.pop_back();
  ByteVec bad_magic = mad_file(h, {});
  // One wrong byte in the magic must stop both the quick check and the full header read.
  bad_magic[3] = 1;
  EXPECT_EQ(read_header(short_file).error().message(), "Unexpected EOF at offset 0 (needed 48 bytes, remaining 47)");
  EXPECT_FALSE(read_header(bad_magic));
  EXPECT_FALSE(matches(bad_magic));
}

TEST(Mad, FrameRecords) {
  const ByteVec a = text("first image"), b = text("2nd");
  // Folds each outcome into one string. Every frame is followed by "|", so one empty frame gives
  // "|" while no frame at all gives "". A fault gives its kind and the zero-based record index.
  auto frames_of = [](const ByteVec& file) -> std::string {
    auto h = read_header(file);
    if (!h) return "not mad";
    auto r = frame_records(file, *h);
    if (!r)
      return (r.error().fault == MadFrameFault::ImageSize ? "size " : "data ") + std::to_string(r.error().index);
    std::string out;
    for (auto f : *r) out += std::string(f.begin(), f.end()) + "|";
    return out;
  };
  ByteVec trailing = mad_file({1, 1, 1, 2, 0, 0, 0}, {a, b});
  trailing.push_back(0x77);
  ByteVec short_data = mad_file({1, 1, 1, 2, 0, 0, 0}, {a, b});
  // The second record still declares 3 bytes but holds 2, so the fault is in the data of record 1.
  short_data.pop_back();
  ByteVec short_size = mad_file({1, 1, 1, 2, 0, 0, 0}, {a});
  // A record starts with a four-byte size. Three bytes of it make a size fault, not a data fault.
  short_size.insert(short_size.end(), {1, 0, 0});
  struct Case {
    const char* what;
    ByteVec file;
    std::string want;
  };
  // A count of zero or below is an empty animation, not an error. With 0x7FFFFFFF declared and one
  // record present, the walk must stop at index 1.
  const Case cases[] = {
      {"two frames", mad_file({1, 1, 1, 2, 0, 0, 0}, {a, b}), "first image|2nd|"},
      {"count 0 reads no frame", mad_file({1, 1, 1, 0, 0, 0, 0}, {a}), ""},
      {"count -3 reads no frame", mad_file({1, 1, 1, -3, 0, 0, 0}, {}), ""},
      {"bytes after the last frame ignored", trailing, "first image|2nd|"},
      {"an empty frame", mad_file({1, 1, 1, 1, 0, 0, 0}, {{}}), "|"},
      {"count 2, one record", mad_file({1, 1, 1, 2, 0, 0, 0}, {a}), "size 1"},
      {"count 2, three bytes of a size", short_size, "size 1"},
      {"count 2, last record short", short_data, "data 1"},
      {"count far beyond the file", mad_file({1, 1, 1, 0x7FFFFFFF, 0, 0, 0}, {a}), "size 1"},
      {"size near 2^32", [] {
         ByteVec f = mad_file({1, 1, 1, 1, 0, 0, 0}, {});
         // The size field ends at offset 52. In 32-bit arithmetic 52 + 0xFFFFFFFF wraps to 51,
         // which would look as if it fitted in this 53-byte file.
         f.insert(f.end(), {0xFF, 0xFF, 0xFF, 0xFF, 1});
         return f;
       }(), "data 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(frames_of(c.file), c.want) << c.what;
}

}  // namespace

}  // namespace mad_test
