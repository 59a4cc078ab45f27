// DSD cell streams written and read back, their errors and size limits, and
// the zero-run packing of script array images.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "dungeon/dsd.h"
#include "tests/dungeon/dungeon_test_util.h"

namespace dsd_test {

namespace {

using dungeon::Dgn;
using dungeon_test::error_text;
namespace field = dungeon::field;

// Each call builds its own Buffer, so reading starts at offset 0 and the offsets in error texts
// count from the first byte of the stream.
dungeon::DungeonResult<Dgn> read_stream(const std::vector<uint8_t>& bytes, uint32_t sx, uint32_t sy, uint32_t sz) {
  core::Buffer b(bytes);
  return field::read_dsd_cells(b, sx, sy, sz);
}

TEST(DsdCells, RoundTripKeepsThePayloadFieldsInXzyOrder) {
  Dgn g(4, 2, 3);
  dungeon_test::fill_distinct(g);
  const auto stream = field::write_dsd_cells(g);
  // 4 x 2 x 3 = 24 cells, and since no record covers more than one of them, the fixed record size
  // gives the whole length.
  ASSERT_EQ(stream.size(), 24 * field::kDsdRecordBytes);  // all cells differ
  auto r = read_stream(stream, 4, 2, 3);
  ASSERT_TRUE(r) << error_text(r);
  // Writing the grid just read compares the carried fields at once. A field the writer replaced by
  // a constant would still pass here, so the loop below also checks cells against the source grid.
  EXPECT_EQ(field::write_dsd_cells(*r), stream);
  for (std::size_t i = 0; i < g.cells.size(); ++i) {
    const auto& a = g.cells[i];
    const auto& b = r->cells[i];
    EXPECT_EQ(std::tie(a.floor, a.lightmap_west, a.walked, a.north_door_lock, a.east_door_lock),
              std::tie(b.floor, b.lightmap_west, b.walked, b.north_door_lock, b.east_door_lock));
    EXPECT_EQ(a.west_door_angle, b.west_door_angle);
    // Coordinates have no place in the payload. They agree because both grids have the same size,
    // which makes this a check on cell placement.
    EXPECT_EQ(std::tie(a.x, a.y, a.z), std::tie(b.x, b.y, b.z));
    // Fields the payload does not carry keep their defaults.
    EXPECT_EQ(b.floor_event, 0);
    EXPECT_EQ(b.door_stair_lightmaps[0], -1);
  }
  // The stream runs x, then z, then y: after four cells in x comes (0, 0, 1),
  // and after the twelve cells of level 0 comes (0, 1, 0).
  EXPECT_EQ(stream[4 * field::kDsdRecordBytes + 1], static_cast<uint8_t>(g.cell_at(0, 0, 1)->floor));
  // The + 1 skips the record's run byte. The byte after it is the low byte of floor, the first
  // payload field, hence the cast.
  EXPECT_EQ(stream[12 * field::kDsdRecordBytes + 1], static_cast<uint8_t>(g.cell_at(0, 1, 0)->floor));
}

TEST(DsdCells, PayloadBytesSitAtTheirOffsets) {
  Dgn g(1, 1, 1);
  dungeon::DgnCell& c = g.cells[0];
  // The list follows payload order, so field number i holds i + 1 and sits at offset 4 * i: floor
  // is 1 at offset 0, lightmap_west is 18 at offset 68.
  int32_t v = 1;
  for (int32_t* f :
       {&c.floor, &c.ceiling, &c.north_wall, &c.south_wall, &c.east_wall, &c.west_wall, &c.north_door, &c.south_door,
        &c.east_door, &c.west_door, &c.stairs_texture, &c.stairs_orientation, &c.lightmap_floor, &c.lightmap_ceiling,
        &c.lightmap_north, &c.lightmap_south, &c.lightmap_east, &c.lightmap_west})
    *f = v++;
  // Doors are stored north, west, south, east, unlike the north, south, east, west order of the
  // walls. The values 31 to 34 and the four angles are set in that stored order.
  c.north_door_lock = 31;
  c.west_door_lock = 32;
  c.south_door_lock = 33;
  c.east_door_lock = 34;
  c.north_door_angle = 1.5f;
  c.west_door_angle = 2.5f;
  c.south_door_angle = 3.5f;
  c.east_door_angle = 4.5f;
  c.walked = 3;
  c.enterable = 77;  // not carried
  const auto s = field::write_dsd_cells(g);
  ASSERT_EQ(s.size(), 129u);
  EXPECT_EQ(s[0], 0);
  // Offsets count from the start of the payload, one byte into the record, so the words are not
  // aligned and have to be copied out with memcpy.
  const auto word = [&](std::size_t at) {
    int32_t w;
    std::memcpy(&w, &s[1 + at], 4);
    return w;
  };
  const auto real = [&](std::size_t at) {
    float f;
    std::memcpy(&f, &s[1 + at], 4);
    return f;
  };
  for (int32_t i = 0; i < 18; ++i) EXPECT_EQ(word(4 * i), i + 1) << i;
  // The five words at 72, 76, 80, 84 and 88, between the last lightmap and the first lock, are
  // written as -1. None of the values set above lands there.
  for (std::size_t at = 72; at < 92; at += 4) EXPECT_EQ(word(at), -1) << at;
  EXPECT_EQ((std::array<int32_t, 4>{word(92), word(96), word(100), word(104)}),
            (std::array<int32_t, 4>{31, 32, 33, 34}));
  EXPECT_EQ((std::array<float, 4>{real(108), real(112), real(116), real(120)}),
            (std::array<float, 4>{1.5f, 2.5f, 3.5f, 4.5f}));
  // This word ends at byte 128 of the payload, so the checks now cover all of it and the 77 in
  // enterable cannot have been written anywhere.
  EXPECT_EQ(word(124), 3);
}

TEST(DsdCells, EqualNeighboursShareRecordsOfAtMost256) {
  struct Row {
    uint32_t sx, sy, sz;
    // A run byte holds the number of cells minus one. 300 equal cells split into 256 + 44, giving
    // 255 and 43; 257 leave a single cell over, giving 255 and 0. A grid without cells writes no
    // record.
    std::vector<uint8_t> runs;
  } rows[] = {{3, 1, 1, {2}}, {300, 1, 1, {255, 43}}, {256, 1, 1, {255}}, {257, 1, 1, {255, 0}}, {0, 5, 5, {}}};
  for (const Row& row : rows) {
    const auto stream = field::write_dsd_cells(Dgn(row.sx, row.sy, row.sz));
    std::vector<uint8_t> runs;
    for (std::size_t at = 0; at < stream.size(); at += field::kDsdRecordBytes) runs.push_back(stream[at]);
    EXPECT_EQ(runs, row.runs) << row.sx;
    EXPECT_EQ(stream.size(), row.runs.size() * field::kDsdRecordBytes);
    auto back = read_stream(stream, row.sx, row.sy, row.sz);
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_EQ(back->cells.size(), static_cast<std::size_t>(row.sx) * row.sy * row.sz);
  }
}

TEST(DsdCells, ErrorsAndHostileSizes) {
  const auto three = field::write_dsd_cells(Dgn(3, 1, 1));  // one record, run byte 2
  // 100 bytes are the run byte and 99 of the 128 payload bytes, which is where the offset 1 and
  // the 99 remaining in the expected text come from.
  std::vector<uint8_t> cut(three.begin(), three.begin() + 100);
  std::vector<uint8_t> two_records = three;
  two_records.insert(two_records.end(), three.begin(), three.end());
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t sx, sy, sz;
    std::string text;
  } rows[] = {
      {"beyond the grid", three, 2, 1, 1, "DSD format error: DSD cell count exceeded expected 2"},
      {"zero-cell grid", three, 0, 1, 1, "DSD format error: DSD cell count exceeded expected 0"},
      {"ends early", three, 4, 1, 1, "DSD format error: expected 4 DSD cells, got 3"},
      {"payload cut", cut, 3, 1, 1, "core error: Unexpected EOF at offset 1 (needed 128 bytes, remaining 99)"},
      {"more than the stream covers", three, 257, 1, 1, "DSD format error: expected 257 DSD cells, got 3"},
      {"empty stream", {}, 1, 1, 1, "DSD format error: expected 1 DSD cells, got 0"},
      {"beyond the grid, then cut",
       [&] {
         // The first record already brings 3 cells to a grid of 2. That error has to win over the
         // end of data in the cut second record.
         std::vector<uint8_t> b = three;
         b.insert(b.end(), cut.begin(), cut.end());
         return b;
       }(),
       2, 1, 1, "DSD format error: DSD cell count exceeded expected 2"},
      {"script size past the cap", two_records, 513, 512, 1,
       "DSD format error: DSD grid 513x512x1 exceeds 262144 cells"},
      {"sizes past 64 bits", three, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu,
       "DSD format error: DSD grid 4294967295x4294967295x4294967295 exceeds 262144 cells"},
  };
  // Comparing whole messages also fixes which check answers first. 513 x 512 = 262656 cells is
  // over the cap of 262144, so the size is reported rather than the shortage of cells.
  for (const Row& row : rows)
    EXPECT_EQ(error_text(read_stream(row.bytes, row.sx, row.sy, row.sz)), row.text) << row.what;
  // No cells and no bytes is a valid pair, while the zero-cell row above fails because its stream
  // holds a record.
  EXPECT_TRUE(read_stream({}, 0, 0, 0));
  // The reader accepts equal cells split over two records, 3 + 3 = 6, although the writer would
  // put them in one.
  EXPECT_TRUE(read_stream(two_records, 6, 1, 1));
}

TEST(ZeroRuns, PackAndUnpackCases) {
  struct Row {
    // A nonzero byte stands for itself; a zero is followed by its run length, 1 to 255. 300 zeros
    // become runs of 255 and 45, and a lone zero grows to two bytes.
    std::vector<uint8_t> plain, packed;
  } rows[] = {
      {{1, 0, 0, 0, 2}, {1, 0, 3, 2}},
      {std::vector<uint8_t>(300, 0), {0, 255, 0, 45}},
      {{}, {}},
      {{0, 0, 0, 7}, {0, 3, 7}},
      {{0}, {0, 1}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(field::pack_zero_runs(row.plain), row.packed);
    EXPECT_EQ(field::unpack_zero_runs(row.packed, row.plain.size()), row.plain);
  }
  // The inputs end after a zero without its length, or give a length of 0. The limit of 1000 is
  // far above their size, so only their form can make them fail.
  for (std::vector<uint8_t> bad : {std::vector<uint8_t>{5, 0}, {0, 0}, {0}, {3, 0, 0, 4}})
    EXPECT_FALSE(field::unpack_zero_runs(bad, 1000));
}

// The unpacker stops at the size its caller expects, whether the excess is a
// plain byte or a zero run that would cross it.
TEST(ZeroRuns, UnpackingStopsAtTheExpectedSize) {
  struct Row {
    std::vector<uint8_t> packed;
    std::size_t max_size;
    bool unpacks;
  } rows[] = {
      {{1, 2, 3}, 3, true},
      {{1, 2, 3}, 2, false},
      {{0, 255}, 255, true},
      {{0, 255}, 254, false},
      {{0, 255, 0, 255}, 509, false},
      {{0, 255, 0, 255}, 510, true},
      {{0, 200, 9}, 200, false},
      {{}, 0, true},
      {{7}, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.packed.size() << " packed bytes, at most " << row.max_size);
    const auto plain = field::unpack_zero_runs(row.packed, row.max_size);
    EXPECT_EQ(plain.has_value(), row.unpacks);
    if (plain) {
      // Each row that unpacks has its exact unpacked length as the limit, such as 255 + 255 = 510,
      // so equality can be tested.
      EXPECT_EQ(plain->size(), row.max_size);
    }
  }
}

TEST(ZeroRuns, PackingThenUnpackingGivesTheBytesBack) {
  // The fixed seed and the plain remainders give the same 200 arrays on every run.
  std::mt19937 rng(11);
  for (int n = 0; n < 200; ++n) {
    std::vector<uint8_t> bytes(rng() % 700);
    // Mostly zeros with long runs, so runs cross the 255 limit.
    for (auto& b : bytes) b = rng() % 8 == 0 ? static_cast<uint8_t>(rng()) : 0;
    // With the original length as the limit, one byte too many yields an empty optional, which
    // never equals the array.
    EXPECT_EQ(field::unpack_zero_runs(field::pack_zero_runs(bytes), bytes.size()), bytes);
  }
}

}  // namespace

}  // namespace dsd_test
