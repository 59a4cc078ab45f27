// The DGN reader against files from the fixture writer: every version and
// mode tail, visibility data, each error of the format, cuts at every field,
// hostile sizes, and the visible-cell lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>

#include <fmt/format.h>

#include "dungeon/dgn.h"
#include "testing/dungeon_writers.h"
#include "tests/dungeon/dungeon_test_util.h"

namespace dgn_test {

namespace {

using dungeon::Dgn;
using dungeon_test::error_text;
using testing_support::write_dgn;

Dgn sample_grid(uint32_t version, bool pvs) {
  Dgn g(3, 2, 2);
  g.version = version;
  dungeon_test::fill_distinct(g);
  if (pvs) {
    g.pvs.emplace();
    for (uint32_t i = 0; i < 12; ++i)
      g.pvs->push_back({{{static_cast<int32_t>(i % 11), 2}, {static_cast<int32_t>(10 - i % 11), 0}}, 2});
  }
  return g;
}

// The writer writes only what the mode and version carry, so a grid read back
// and written again must give the same bytes when the reader keeps every
// field it reads.
TEST(DgnRead, RoundTripsEveryVersionAndMode) {
  for (bool field_mode : {false, true})
    for (uint32_t version : {7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u})
      for (bool pvs : {false, true}) {
        SCOPED_TRACE(testing::Message() << "field " << field_mode << " version " << version << " pvs " << pvs);
        const Dgn g = sample_grid(version, pvs);
        const auto file = write_dgn(g, field_mode);
        auto read = dungeon::dgn::read(file.bytes, field_mode);
        ASSERT_TRUE(read) << error_text(read);
        EXPECT_EQ(write_dgn(*read, field_mode).bytes, file.bytes);
        EXPECT_EQ(read->version, version);
        EXPECT_EQ(read->pvs.has_value(), pvs);
        const dungeon::DgnCell& c = read->cells[5];
        EXPECT_EQ(c.floor, g.cells[5].floor);
        EXPECT_EQ(c.west_event, g.cells[5].west_event);
        EXPECT_EQ(std::tie(c.x, c.y, c.z), std::make_tuple(2, 1, 0));
        // Fields outside the mode's tail keep their defaults.
        const bool has_field_tail = field_mode && version >= 9;
        EXPECT_EQ(c.walked, has_field_tail ? g.cells[5].walked : 0);
        EXPECT_EQ(c.west_door_lock, has_field_tail ? g.cells[5].west_door_lock : 0);
        EXPECT_EQ(c.battle_background, field_mode ? -1 : g.cells[5].battle_background);
        const bool has_polyobj = field_mode ? version >= 11 : version == 13;
        EXPECT_EQ(c.polyobj_index, has_polyobj ? g.cells[5].polyobj_index : -1);
        EXPECT_EQ(c.roof_texture, !field_mode && version == 13 ? g.cells[5].roof_texture : -1);
        EXPECT_EQ(read->back_color_g, field_mode && version >= 10 ? 20 : 0);
        EXPECT_EQ(read->sphere_color_bottom, 5.5f);
        if (pvs) {
          EXPECT_EQ((*read->pvs)[3].nr_visible_cells, 2u);
        }
      }
}

TEST(DgnRead, EmptyGridHasNoRecordsAndAnEmptyPresentPvs) {
  Dgn g(0, 4, 4);
  g.pvs.emplace();
  const auto file = write_dgn(g, false);
  EXPECT_EQ(file.bytes[60], 0);  // the separator follows the reserved block
  auto read = dungeon::dgn::read(file.bytes, false);
  ASSERT_TRUE(read) << error_text(read);
  ASSERT_TRUE(read->pvs);
  EXPECT_TRUE(read->pvs->empty());
  EXPECT_TRUE(read->cells.empty());
}

// Cut at every byte past the magic: the error names the field the cut falls
// in, as the byte reader reports it, also where the cells no longer fit the
// bytes left and no cell is made.
TEST(DgnRead, EveryCutReportsTheFieldItFallsIn) {
  for (bool field_mode : {false, true}) {
    const Dgn g = sample_grid(13, true);
    const auto file = write_dgn(g, field_mode);
    for (std::size_t cut = 4; cut < file.bytes.size(); ++cut) {
      auto r = dungeon::dgn::read(std::span(file.bytes).first(cut), field_mode);
      ASSERT_FALSE(r) << cut;
      ASSERT_EQ(r.error().message(), "core error: " + testing_support::short_read_text(file, cut)) << "cut " << cut;
    }
  }
}

std::vector<uint8_t> patched(std::vector<uint8_t> bytes, std::size_t at, int32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
  return bytes;
}

TEST(DgnRead, EachFormatErrorHasItsText) {
  Dgn one(1, 1, 1);
  one.pvs.emplace();
  one.pvs->push_back({{{0, 1}}, 1});
  const auto file = write_dgn(one, false);
  const std::size_t separator = file.bytes.size() - 1 - 4 - 16 - 4 - 20;  // trailer 24, block 12, flag 4
  ASSERT_EQ(file.bytes[separator], 0);
  const std::size_t block = separator + 5;
  std::vector<uint8_t> bad_separator = file.bytes;
  bad_separator[separator] = 7;
  std::vector<uint8_t> huge(60, 0);
  std::copy_n("DUGN", 4, huge.begin());
  huge = patched(patched(patched(huge, 8, -1), 12, -1), 16, -1);
  std::vector<uint8_t> many = patched(patched(patched(huge, 8, 1000), 12, 1000), 16, 1000);
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;
  } rows[] = {
      {"short magic", {'D', 'U', 'G'}, "invalid DGN magic: expected DUGN"},
      {"wrong magic", {'D', 'U', 'G', 'X', 0, 0}, "invalid DGN magic: expected DUGN"},
      {"sizes past 64 bits", huge, "DGN format error: cell count overflow for 4294967295x4294967295x4294967295"},
      {"more cells than bytes", many, "core error: Unexpected EOF at offset 60 (needed 4 bytes, remaining 0)"},
      {"separator", bad_separator, "DGN format error: expected 0 separator byte after cells, got 7"},
      {"block length 3", patched(file.bytes, block, 3), "DGN format error: unexpected PVS block length 3"},
      {"block length 8", patched(file.bytes, block, 8), "DGN format error: unexpected PVS block length 8"},
      {"cell count", patched(file.bytes, block + 4, 2), "DGN format error: PVS cell count mismatch: expected 1, got 2"},
      {"negative run", patched(file.bytes, block + 8, -1), "DGN format error: negative PVS run length"},
      {"run sum", patched(file.bytes, block + 12, 3), "DGN format error: PVS run-length sum 3 != 1"},
      {"no pairs", patched(std::vector<uint8_t>(file.bytes.begin(), file.bytes.begin() + block + 8), block, 4),
       "DGN format error: PVS run-length sum 0 != 1"},
  };
  for (const Row& row : rows) EXPECT_EQ(error_text(dungeon::dgn::read(row.bytes, false)), row.text) << row.what;
}

TEST(DgnRead, StringWithoutNulReportsItsStart) {
  const auto file = write_dgn(Dgn(1, 1, 1), false);
  // Cut inside the first ignored string, "mark", which starts after 35 numbers and one i32.
  const std::size_t start = 60 + 35 * 4 + 4;
  auto r = dungeon::dgn::read(std::span(file.bytes).first(start + 2), false);
  EXPECT_EQ(error_text(r), fmt::format("core error: Unexpected EOF at offset {} (needed 1 bytes, remaining 0)", start));
  // The same with the remaining bytes present.
  std::vector<uint8_t> bytes = file.bytes;
  std::fill(bytes.begin() + static_cast<long>(start), bytes.end(), 'x');
  EXPECT_EQ(error_text(dungeon::dgn::read(bytes, false)),
            fmt::format("core error: Unexpected EOF at offset {} (needed 1 bytes, remaining 0)", start));
}

// Records laid out by hand, not by the fixture writer, so that a field order
// the writer and the reader might share is caught: each tail value is
// distinct and must land in its own field (field-mode doors come north, west,
// south, east), and the trailer's colour is read only in field mode.
TEST(DgnRead, HandLaidRecordsPutEachTailValueInItsField) {
  auto u32 = [](std::vector<uint8_t>& b, uint32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto f32 = [&](std::vector<uint8_t>& b, float f) { u32(b, std::bit_cast<uint32_t>(f)); };
  auto file = [&](bool field_mode) {
    std::vector<uint8_t> b = {'D', 'U', 'G', 'N'};
    for (uint32_t v : {13u, 1u, 1u, 1u}) u32(b, v);
    b.resize(60, 0xAB);
    for (uint32_t i = 0; i < 35; ++i) u32(b, 100 + i);
    for (int i = 0; i < 6; ++i) {
      u32(b, 7);
      if (i % 2 == 0) b.insert(b.end(), {'a', 'b'});
      b.push_back(0);
    }
    if (field_mode) {
      for (uint32_t v : {1u, 2u, 3u, 4u}) u32(b, v);
      for (float f : {10.0f, 20.0f, 30.0f, 40.0f}) f32(b, f);
      u32(b, 77);
      u32(b, 6);
    } else {
      u32(b, static_cast<uint32_t>(-7));
      u32(b, 42);
      u32(b, 5);
    }
    for (int i = 1; i <= 7; ++i) f32(b, 0.25f * static_cast<float>(i));
    if (!field_mode)
      for (int32_t v : {2, 3, -9, 4, -9}) u32(b, static_cast<uint32_t>(v));
    b.push_back(0);
    u32(b, 0);
    for (float f : {1.5f, 2.5f, 3.5f, 4.5f, 5.5f}) f32(b, f);
    u32(b, 99);
    for (uint32_t v : {11u, 12u, 13u}) u32(b, v);
    return b;
  };
  for (bool field_mode : {false, true}) {
    SCOPED_TRACE(field_mode);
    auto r = dungeon::dgn::read(file(field_mode), field_mode);
    ASSERT_TRUE(r) << error_text(r);
    const dungeon::DgnCell& c = r->cells[0];
    EXPECT_EQ(std::make_tuple(c.floor, c.lightmap_west, c.door_stair_lightmaps[6], c.enterable, c.west_event),
              std::make_tuple(100, 117, 124, 125, 134));
    EXPECT_EQ(c.polyobj_index, field_mode ? 6 : 5);
    EXPECT_EQ(std::make_tuple(c.polyobj_scale, c.polyobj_rotation_y, c.polyobj_rotation_z, c.polyobj_rotation_x,
                              c.polyobj_position_x, c.polyobj_position_z),
              std::make_tuple(0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.75f));
    EXPECT_EQ(std::make_tuple(c.north_door_lock, c.west_door_lock, c.south_door_lock, c.east_door_lock),
              field_mode ? std::make_tuple(1, 2, 3, 4) : std::make_tuple(0, 0, 0, 0));
    EXPECT_EQ(std::make_tuple(c.north_door_angle, c.west_door_angle, c.south_door_angle, c.east_door_angle),
              field_mode ? std::make_tuple(10.0f, 20.0f, 30.0f, 40.0f) : std::make_tuple(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(c.walked, field_mode ? 77 : 0);
    EXPECT_EQ(std::make_tuple(c.battle_background, c.roof_orientation, c.roof_texture, c.roof_underside_texture),
              field_mode ? std::make_tuple(-1, -1, -1, -1) : std::make_tuple(42, 2, 3, 4));
    EXPECT_EQ(std::make_tuple(r->sphere_theta[0], r->sphere_theta[2], r->sphere_color_top, r->sphere_color_bottom),
              std::make_tuple(1.5f, 3.5f, 4.5f, 5.5f));
    EXPECT_EQ(std::make_tuple(r->back_color_r, r->back_color_b),
              field_mode ? std::make_tuple(11, 13) : std::make_tuple(0, 0));
  }
}

// The visible-cell list against a sort of the test's own: the cells the runs
// take, by squared distance, then by index.
TEST(DgnVisibleCells, MatchABruteForceSortAndFillTheCache) {
  std::mt19937 rng(7);
  Dgn g(5, 3, 4);
  const int32_t count = 60;
  g.pvs.emplace();
  std::vector<std::vector<bool>> visible;
  for (int32_t i = 0; i < count; ++i) {
    dungeon::PackedPvs block;
    std::vector<bool> v(count, false);
    int32_t at = 0;
    while (at < count) {
      int32_t hidden = std::min<int32_t>(static_cast<int32_t>(rng() % 5), count - at);
      int32_t shown = std::min<int32_t>(static_cast<int32_t>(rng() % 6), count - at - hidden);
      for (int32_t k = at + hidden; k < at + hidden + shown; ++k) v[k] = true;
      block.run_lengths.push_back({hidden, shown});
      block.nr_visible_cells += shown;
      at += hidden + shown;
    }
    g.pvs->push_back(block);
    visible.push_back(v);
  }
  auto brute = [&](const Dgn& grid, int32_t x, int32_t y, int32_t z, const std::vector<bool>* only) {
    std::vector<std::pair<int64_t, uint32_t>> keyed;
    for (uint32_t i = 0; i < grid.cells.size(); ++i) {
      if (only && !(*only)[i]) continue;
      const auto& c = grid.cells[i];
      keyed.emplace_back(int64_t{c.x - x} * (c.x - x) + int64_t{c.y - y} * (c.y - y) + int64_t{c.z - z} * (c.z - z), i);
    }
    std::sort(keyed.begin(), keyed.end());
    std::vector<uint32_t> out;
    for (auto& k : keyed) out.push_back(k.second);
    return out;
  };
  for (int32_t i = 0; i < count; ++i) {
    const auto& c = g.cells[i];
    EXPECT_EQ(g.visible_cells(c.x, c.y, c.z), brute(g, c.x, c.y, c.z, &visible[i])) << i;
    ASSERT_TRUE(g.cells[i].visible_cells);
  }
  // Outside the grid: every cell, nothing cached anywhere new.
  Dgn plain(4, 1, 4);
  EXPECT_EQ(plain.visible_cells(-3, 0, 9), brute(plain, -3, 0, 9, nullptr));
  for (const auto& c : plain.cells) EXPECT_FALSE(c.visible_cells);
  // Without PVS the viewer's own cell comes first, and the list is kept even
  // when the walls change afterwards.
  auto own = plain.visible_cells(1, 0, 2);
  plain.cells[9].north_wall = 3;
  EXPECT_EQ(plain.visible_cells(1, 0, 2), own);
  ASSERT_EQ(own.size(), 16u);
  EXPECT_EQ(own[0], 9u);
  EXPECT_EQ((std::vector<uint32_t>(own.begin() + 1, own.begin() + 5)), (std::vector<uint32_t>{5, 8, 10, 13}));
  // Squared distances are 32-bit and wrap: from x = 46341 cell 0's square
  // (46341^2) passes 2^31 and sorts first, ahead of the nearer cells.
  Dgn row(3, 1, 1);
  EXPECT_EQ(row.visible_cells(46341, 0, 0), (std::vector<uint32_t>{0, 2, 1}));
}

}  // namespace

}  // namespace dgn_test
