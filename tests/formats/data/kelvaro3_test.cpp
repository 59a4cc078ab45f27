// Kelvaro3 map files: sections and blobs round trip, header, section, table and
// blob damage, and truncation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "formats/data/kelvaro3.h"
#include "testing/kelvaro3_writer.h"
#include "tests/formats/data/data_test_util.h"

namespace kelvaro3_test {

namespace {

using namespace data::kelvaro3;
using testing_support::Kelvaro3Spec;
using ByteVec = std::vector<uint8_t>;

// Writes a map file from sample(), then reads its three sections with load_section and its per-map
// blobs with load_map_blob. blob_of folds the blob result into one string so that tables of cases
// can compare it. The damage test finds its targets by following offsets with field and overwrites
// them with put32, so it depends on the layout that the writer produces. The truncation test
// accepts a failure but not a partial or different result.
ByteVec text(std::string_view s) { return {s.begin(), s.end()}; }

// Grows the buffer with zeros when the word lies past its end, which lets the same helper patch a
// field or append a table.
void put32(ByteVec& b, std::size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(b.data() + at, &v, 4);
}

uint32_t field(const ByteVec& b, std::size_t at) { return core::u32_at(b, at); }

Kelvaro3Spec sample() {
  // The length 26 given below counts the 25 characters written in the literal and its closing NUL.
  // The unpacked sizes 25 and 27 in the damage test are one off from it.
  Kelvaro3Spec s;
  // The stated count need not match the records (two here).
  s.sections[0] = {text(std::string_view("\1\0\0\0town\0\2\0\0\0\3\0\0\0\4\0\0\0bgm\0", 26)), 99};
  s.sections[1] = {text("object records"), 1};
  s.sections[2] = {ByteVec(56, 0xAB), 1};
  // Map 5 is listed twice with different texts to show that the first entry wins. Map -1 has an
  // entry whose blob is empty, which is not the same as having no entry.
  s.tables[0] = {{5, text("first five")}, {7, text("seven")}, {5, text("second five")}, {-1, {}}};
  s.tables[1] = {{5, text("five sound")}};
  return s;
}

// Gives the blob's text, "none" when the table has no entry for the map, or "error: " and the
// message. An empty blob gives an empty string, so the sample texts must not look like the other
// two outcomes.
std::string blob_of(Bytes file, Kelvaro3Table t, int32_t map) {
  auto r = load_map_blob(file, t, map);
  if (!r) return "error: " + r.error().message();
  if (!*r) return "none";
  return {(*r)->begin(), (*r)->end()};
}

TEST(Kelvaro3, SectionsAndBlobsRoundTrip) {
  const Kelvaro3Spec s = sample();
  const ByteVec file = testing_support::kelvaro3_file(s);
  for (auto kind : {Kelvaro3Section::MapInfo, Kelvaro3Section::ObjectInfo, Kelvaro3Section::BillboardInfo}) {
    auto t = load_section(file, kind);
    ASSERT_TRUE(t) << t.error().message();
    // The stated count is compared too, so the 99 must come back unchanged although it does not
    // match the records.
    EXPECT_EQ(*t, s.sections[static_cast<std::size_t>(kind)]);
  }
  struct Case {
    Kelvaro3Table table;
    int32_t map;
    std::string want;
  };
  const Case cases[] = {
      {Kelvaro3Table::MapData, 5, "first five"},  // the first of two entries
      {Kelvaro3Table::MapData, 7, "seven"},
      {Kelvaro3Table::MapData, -1, ""},
      {Kelvaro3Table::MapData, 6, "none"},
      {Kelvaro3Table::MapSound, 5, "five sound"},
      {Kelvaro3Table::MapSound, 7, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(blob_of(file, c.table, c.map), c.want) << c.map;
}

TEST(Kelvaro3, DamagedFilesFail) {
  const ByteVec good = testing_support::kelvaro3_file(sample());
  // The header is 28 bytes: words 8, 12 and 16 locate the sections, 20 and 24 the two tables.
  const uint32_t map_info = field(good, 8), map_data = field(good, 20);
  // A table is a count followed by 12-byte entries of map, blob size and blob offset, so the first
  // entry starts 4 bytes in and its offset word is 8 further on.
  const uint32_t first_entry = map_data + 4, blob = field(good, first_entry + 8);
  auto patched = [&](std::size_t at, uint32_t v) {
    ByteVec b = good;
    put32(b, at, v);
    return b;
  };
  // A table appended at the end: one entry for map 1 using the first blob, then
  // an entry that stops 4 bytes in.
  ByteVec short_table = good;
  // Taken before the buffer grows, since the later put32 calls extend it.
  const uint32_t table_at = static_cast<uint32_t>(short_table.size());
  put32(short_table, 24, table_at);
  // The count claims three entries, though the file ends inside the second.
  put32(short_table, table_at, 3);
  put32(short_table, table_at + 4, 1);
  put32(short_table, table_at + 8, field(good, first_entry + 4));
  put32(short_table, table_at + 12, blob);
  put32(short_table, table_at + 16, 2);
  struct Case {
    const char* what;
    ByteVec file;
    bool header_ok, section_ok;
    std::string map5;  // blob of map 5 in map data
  };
  const std::string fail = "fail";
  // The header check covers length, magic and version, so bad offsets pass it and fail where they
  // are used. A damaged section leaves the blobs readable, and a damaged table leaves the sections
  // readable. Offsets near 2^32 would wrap in 32-bit sums: 0xFFFFFFFC + 8 is 4, which looks like a
  // valid position. A blob size includes its leading 4-byte unpacked size, hence the failure at 3.
  // "first five" is 10 bytes, so 11 is one too many.
  const Case cases[] = {
      {"27 bytes", ByteVec(good.begin(), good.begin() + 27), false, false, fail},
      {"wrong magic", patched(0, 0x4D33564C), false, false, fail},
      {"version 101", patched(4, 101), false, false, fail},
      {"section offset beyond the file", patched(8, uint32_t(good.size()) - 7), true, false, "first five"},
      {"section offset near 2^32", patched(8, 0xFFFFFFFC), true, false, "first five"},
      {"packed length 3", patched(map_info + 4, 3), true, false, "first five"},
      {"packed length beyond the file", patched(map_info + 4, 0xFFFFFFFF), true, false, "first five"},
      {"unpacked size one more", patched(map_info + 8, 27), true, false, "first five"},
      {"unpacked size one less", patched(map_info + 8, 25), true, false, "first five"},
      {"table offset beyond the file", patched(20, uint32_t(good.size()) - 3), true, true, fail},
      {"entry count 0", patched(map_data, 0), true, true, "none"},
      {"entry count -1", patched(map_data, 0xFFFFFFFF), true, true, "none"},
      {"entry count past the file end", patched(map_data, 0x7FFFFFFF), true, true, "first five"},
      {"blob size 3", patched(first_entry + 4, 3), true, true, fail},
      {"blob size beyond the file", patched(first_entry + 4, 0xFFFFFFF0), true, true, fail},
      {"blob offset near 2^32", patched(first_entry + 8, 0xFFFFFFF8), true, true, fail},
      {"blob unpacked size one more", patched(blob, 11), true, true, fail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bool(check_header(c.file)), c.header_ok) << c.what;
    EXPECT_EQ(bool(load_section(c.file, Kelvaro3Section::MapInfo)), c.section_ok) << c.what;
    const std::string got = blob_of(c.file, Kelvaro3Table::MapData, 5);
    // Reduces the various error texts to "fail"; two exact messages are checked after the loop.
    EXPECT_EQ(got.starts_with("error") ? fail : got, c.map5) << c.what;
  }
  // The walk fails only when it reaches the short entry.
  EXPECT_EQ(blob_of(short_table, Kelvaro3Table::MapSound, 1), "first five");
  EXPECT_EQ(blob_of(short_table, Kelvaro3Table::MapSound, 9),
            "error: Invalid format (kelvaro3): table entry 1 beyond the file");
  EXPECT_EQ(blob_of(patched(first_entry + 4, 3), Kelvaro3Table::MapData, 5),
            "error: Invalid format (kelvaro3): blob size 3 below 4");
}

// A file cut anywhere loads each part whole or not at all.
TEST(Kelvaro3, TruncatedFileLoadsWholePartsOrFails) {
  const Kelvaro3Spec s = sample();
  const ByteVec good = testing_support::kelvaro3_file(s);
  for (std::size_t n = 0; n < good.size(); ++n) {
    // A view of the first n bytes, so the offsets stored in the header may now point past its end.
    const Bytes cut = Bytes(good).first(n);
    for (std::size_t k = 0; k < 3; ++k) {
      auto t = load_section(cut, static_cast<Kelvaro3Section>(k));
      if (t) {
        EXPECT_EQ(*t, s.sections[k]) << n;
      }
    }
    for (int32_t map : {5, 7}) {
      const std::string got = blob_of(cut, Kelvaro3Table::MapData, map);
      // "none" is compared as well: a cut must not make an existing map look absent.
      if (!got.starts_with("error")) {
        EXPECT_EQ(got, blob_of(good, Kelvaro3Table::MapData, map)) << n;
      }
    }
  }
  // The last blob is the map sound blob: it needs the very last byte.
  EXPECT_TRUE(blob_of(Bytes(good).first(good.size() - 1), Kelvaro3Table::MapSound, 5).starts_with("error"));
}

}  // namespace

}  // namespace kelvaro3_test
