// The map-loader libraries' map files: loading, unscrambling and every query,
// with offsets that point inside and outside the file.
#include <gtest/gtest.h>

#include "dungeon/map_file.h"
#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "testing/cg_writers.h"
#include "testing/dungeon_writers.h"
#include "tests/dungeon/dungeon_test_util.h"

namespace map_file_test {

namespace {

using dungeon::LegacyMap;
using dungeon::MapLoaderMap;
using dungeon_test::error_text;

// Callers pass an unscrambled layout and give the result to load. The vector is taken by value, so
// the caller's copy stays plain and can be patched for the next case.
std::vector<uint8_t> plain_of(std::vector<uint8_t> scrambled) {
  return testing_support::scramble_map_file(std::move(scrambled));
}
// Writes the low byte first: 0x80000000 becomes 0, 0, 0, 0x80. The four bytes must already exist,
// as nothing here grows the vector.
void put_word(std::vector<uint8_t>& plain, std::size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) plain[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

TEST(MapLoaderMap, QueriesReadTheUnscrambledFile) {
  testing_support::MapLoaderFixture f;
  // The grid is 20 wide and 9 high, so index 179 is 8 * 20 + 19, the last cell (19, 8). Any
  // nonzero byte, such as the 5 below, counts as a move.
  f.move_grid[179] = 1;
  f.move_grid[0] = 5;
  // Cell (3, 4) appears twice; the lookup must return the first record, 70, and not 72.
  f.figures = {{3, 4, 70}, {-1, 2, 71}, {3, 4, 72}};
  f.level = 0xFFFFFFFE;
  f.turn = 12;
  f.map_image = testing_support::qnt_file(2, 2, testing_support::rgba_pattern(2, 2, 1));
  MapLoaderMap map;
  const auto file = testing_support::write_map_loader_file(f);
  // Makes sure the fixture is really scrambled: the level word at byte 40 must not show its plain
  // bytes, or the queries below would prove nothing about unscrambling.
  ASSERT_NE(std::vector<uint8_t>(file.begin() + 40, file.begin() + 44), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  ASSERT_TRUE(map.load(file));
  EXPECT_EQ(map.level(), -2);
  EXPECT_EQ(map.turn(), 12);
  EXPECT_TRUE(map.is_move(19, 8));
  EXPECT_TRUE(map.is_move(0, 0));
  EXPECT_FALSE(map.is_move(1, 0));
  EXPECT_FALSE(map.is_move(20, 0));
  EXPECT_FALSE(map.is_move(0, 9));
  EXPECT_FALSE(map.is_move(-1, 0));
  EXPECT_EQ(map.figure(3, 4), 70);
  EXPECT_EQ(map.figure(-1, 2), 71);
  EXPECT_EQ(map.figure(4, 3), 0);
  gfx::Scene scene;
  gfx::Sprite sprite;
  EXPECT_TRUE(map.load_cg(sprite, scene));
  EXPECT_EQ(sprite.width, 2);
  EXPECT_FALSE(map.load_unit_back_cg(sprite, scene));  // size 0
  map.clear();
  EXPECT_EQ(map.level(), -1);
  EXPECT_EQ(map.turn(), -1);
  EXPECT_FALSE(map.is_move(0, 0));
  EXPECT_EQ(map.figure(3, 4), 0);
  EXPECT_FALSE(map.load_cg(sprite, scene));
}

TEST(MapLoaderMap, SizesMagicAndOffsetsOutside) {
  MapLoaderMap map;
  // The filler makes each table offset 0xEEEEEEEE, far outside the 48 bytes. Such a file still
  // loads, and the queries that need a table answer false or 0.
  std::vector<uint8_t> plain(48, 0xEE);
  // Four characters are copied, so the terminating zero is part of the magic.
  std::copy_n("MAP", 4, plain.begin());
  put_word(plain, 40, 3);
  put_word(plain, 44, 4);
  ASSERT_TRUE(map.load(plain_of(plain)));
  EXPECT_EQ(map.level(), 3);
  EXPECT_EQ(map.turn(), 4);
  EXPECT_FALSE(map.is_move(0, 0));
  EXPECT_EQ(map.figure(0, 0), 0);
  gfx::Scene scene;
  gfx::Sprite sprite;
  EXPECT_FALSE(map.load_cg(sprite, scene));
  // A figure table whose size runs past the end stops at the last whole record.
  put_word(plain, 32, 36);
  // The table starts inside the header, on its own size word, and its claimed end lies far past
  // byte 48.
  put_word(plain, 36, 0xFFFFFFF0);
  ASSERT_TRUE(map.load(plain_of(plain)));
  EXPECT_EQ(map.figure(3, 4), 0);
  // Offsets whose sums pass 2^32 stay outside instead of wrapping to the
  // magic at the start of the buffer.
  put_word(plain, 24, 0xFFFFFFF0);
  put_word(plain, 32, 0xFFFFFFF8);
  put_word(plain, 36, 100);
  ASSERT_TRUE(map.load(plain_of(plain)));
  // Index 16 added to 0xFFFFFFF0 is exactly 2^32. Cut to 32 bits it would land on byte 0, the
  // nonzero 'M', and the answer would be true.
  EXPECT_FALSE(map.is_move(16, 0));
  EXPECT_EQ(map.figure(0, 0), 0);
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
  } rows[] = {{"47 bytes", std::vector<uint8_t>(plain.begin(), plain.end() - 1)}, {"lower-case magic", {}}};
  rows[1].bytes = plain;
  rows[1].bytes[1] = 'a';
  for (const Row& row : rows) {
    // A good map is loaded before each bad one, so the check after it shows that a failed load
    // also drops the earlier map.
    ASSERT_TRUE(map.load(plain_of(plain)));
    EXPECT_EQ(error_text(map.load(row.bytes)), "invalid MapLoader magic: expected MAP\\0") << row.what;
    EXPECT_FALSE(map.loaded()) << row.what;
  }
}

TEST(LegacyMap, QueriesReadTheUnscrambledFile) {
  testing_support::LegacyMapFixture f;
  f.width = 3;
  f.height = 2;
  f.base_cgs = {100, 200};
  f.move_grid = {1, 2, 3, 4, 5, 255};
  f.figures = {{0, 1, 500}, {2, 0, 501}};
  f.info = {11, 22, 33, 44};
  f.id = 9;
  LegacyMap map;
  ASSERT_TRUE(map.load(testing_support::write_legacy_map_file(f)));
  EXPECT_EQ(std::make_tuple(map.width(), map.height(), map.id()), std::make_tuple(3, 2, 9));
  EXPECT_EQ(map.base_cg_count(), 2);
  EXPECT_EQ(map.base_cg(1), 200);
  EXPECT_EQ(map.base_cg(2), -1);
  EXPECT_EQ(map.base_cg(-1), -1);
  // The grid byte itself comes back, unsigned: 1 * 3 + 2 is index 5, which holds 255.
  EXPECT_EQ(map.is_move(2, 1), 255);
  EXPECT_EQ(map.is_move(1, 0), 2);
  // Without a check on x, column 3 would read index 3, the 4 that belongs to cell (0, 1).
  EXPECT_EQ(map.is_move(3, 0), 0);
  EXPECT_EQ(map.is_move(0, -1), 0);
  EXPECT_EQ(map.figure(0, 1), 500);
  EXPECT_EQ(map.figure(2, 0), 501);
  // 256 has a zero low byte, so a coordinate cut to eight bits would wrongly match the record at
  // (0, 1).
  EXPECT_EQ(map.figure(256, 1), 0);
  EXPECT_EQ(map.info_word(LegacyMap::kItemCount), 11);
  EXPECT_EQ(map.info_word(LegacyMap::kGoldCount), 22);
  EXPECT_EQ(map.info_word(LegacyMap::kTurnCount), 33);
  EXPECT_EQ(map.info_word(LegacyMap::kLevel), 44);
  // After clearing, sizes, id, counts and words answer -1, while the two cell queries answer 0.
  dungeon::clear_map(map);
  EXPECT_EQ(std::make_tuple(map.width(), map.height(), map.id(), map.base_cg_count(), map.base_cg(0), map.is_move(0, 0),
                            map.figure(0, 1), map.info_word(0)),
            std::make_tuple(-1, -1, -1, -1, -1, 0, 0, -1));
}

TEST(LegacyMap, HeaderOnlyFilesAndOffsetsOutside) {
  std::vector<uint8_t> plain(32, 0);
  std::copy_n("Map", 4, plain.begin());
  put_word(plain, 4, 10);
  put_word(plain, 8, 10);
  // Three short of 2^32, so that adding 4 in 32 bits would wrap to 1, back inside the file.
  for (std::size_t at : {12, 16, 20, 24}) put_word(plain, at, 0xFFFFFFFD);
  put_word(plain, 28, 5);
  LegacyMap map;
  ASSERT_TRUE(map.load(plain_of(plain)));
  EXPECT_EQ(std::make_tuple(map.width(), map.height(), map.id()), std::make_tuple(10, 10, 5));
  EXPECT_EQ(map.base_cg_count(), -1);
  EXPECT_EQ(map.base_cg(0), -1);
  EXPECT_EQ(map.is_move(9, 9), 0);
  EXPECT_EQ(map.figure(0, 0), 0);
  EXPECT_EQ(map.info_word(0), -1);
  // A width past 2^31 is a large count, not a negative one.
  put_word(plain, 4, 0x80000000u);
  // The move grid now starts right after the 32-byte header, at the single byte appended below.
  // Read as signed, the width would be negative and cell (0, 0) would fall outside.
  put_word(plain, 16, 32);
  plain.push_back(9);
  ASSERT_TRUE(map.load(plain_of(plain)));
  EXPECT_EQ(map.is_move(0, 0), 9);
  plain.pop_back();
  // A figure count larger than the file reads only the records that are there.
  put_word(plain, 20, 28);
  // The word at 28 is now the count of the figure table that starts there; the file ends right
  // behind it, so there is no record to read.
  put_word(plain, 28, 0x7FFFFFFF);
  ASSERT_TRUE(map.load(plain_of(plain)));
  EXPECT_EQ(map.figure(0, 0), 0);
  EXPECT_EQ(error_text(map.load(std::vector<uint8_t>(plain.begin(), plain.end() - 1))),
            "invalid vmMapLoader magic: expected Map\\0");
  EXPECT_FALSE(map.loaded());
}

}  // namespace

}  // namespace map_file_test
