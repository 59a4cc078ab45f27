// The maze dungeon of a map number: facts the test derives from the
// generator's rules, and tracked digests of fixed numbers.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dungeon/dsd.h"
#include "dungeon/generator.h"

namespace maze_test {

namespace {

using dungeon::Dgn;
using dungeon::generator::generate_maze_dungeon;

// A 64-bit FNV-1a hash over the serialised cells and then the start and exit positions. Each step
// depends on the ones before, so a changed, moved or missing byte gives another digest.
uint64_t digest(const Dgn& g) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (uint8_t b : dungeon::field::write_dsd_cells(g)) h = (h ^ b) * 0x100000001b3ull;
  // The four numbers go in low byte first by shifting, not by reading their memory, so the digest
  // is the same on hosts of either byte order.
  for (int32_t v : {g.start_x, g.start_y, g.exit_x, g.exit_y})
    for (int k = 0; k < 4; ++k) h = (h ^ static_cast<uint8_t>(v >> (8 * k))) * 0x100000001b3ull;
  return h;
}

TEST(MazeDungeon, PropertiesOverMapNumbers) {
  for (int32_t num = -40; num < 400; ++num) {
    SCOPED_TRACE(num);
    const Dgn g = generate_maze_dungeon(num);
    ASSERT_EQ(std::make_tuple(g.size_x, g.size_y, g.size_z), std::make_tuple(18u, 1u, 18u));
    int exits = 0, events = 0;
    for (const auto& c : g.cells) {
      // Column 0 and row 0 must be solid rock, floor -1.
      if (c.x == 0 || c.z == 0) {
        ASSERT_EQ(c.floor, -1);
      }
      // Rock must be closed to the player; the wall and event checks below apply to open cells
      // alone.
      if (c.floor == -1) {
        ASSERT_EQ(c.enterable, 0);
        continue;
      }
      ASSERT_TRUE(c.floor >= 0 && c.floor <= 2 && c.ceiling >= 0 && c.ceiling <= 2);
      ASSERT_EQ(c.enterable, 1);
      for (int32_t w : {c.north_wall, c.south_wall, c.east_wall, c.west_wall})
        ASSERT_TRUE(w >= -1 && w <= 7 && w != 3) << w;
      // A wall stands exactly where the neighbour is rock or past the board.
      const dungeon::DgnCell* n = g.cell_at(c.x, 0, c.z + 1);
      // At z = 17 the neighbour would be at z = 18, outside the board, so n is read up to z = 16.
      if (c.z < 17) {
        ASSERT_EQ(c.north_wall != -1, n->floor == -1);
      }
      exits += c.floor_event == 17;
      events += c.floor_event == 11;
    }
    ASSERT_EQ(exits, 1);
    ASSERT_EQ(events, 1);
    // The exit's and start's y is the board's z, hence its place as the third argument of cell_at.
    EXPECT_EQ(g.cell_at(g.exit_x, 0, g.exit_y)->floor_event, 17);
    EXPECT_NE(g.cell_at(g.start_x, 0, g.start_y)->floor, -1);
    EXPECT_EQ(g.cell_at(g.start_x, 0, g.start_y)->floor_event, 0);
    // Generating the same number again must give the same dungeon, so nothing may carry over
    // between calls.
    if (num % 50 == 0) {
      EXPECT_EQ(digest(generate_maze_dungeon(num)), digest(g));
    }
  }
}

TEST(MazeDungeon, LightmapsAreComputed) {
  Dgn g = generate_maze_dungeon(5);
  // The copy shows that the generator had already computed the floor lightmaps: running the
  // calculation again must change none of them.
  const Dgn before = g;
  g.calc_lightmaps();
  for (std::size_t i = 0; i < g.cells.size(); ++i) EXPECT_EQ(g.cells[i].lightmap_floor, before.cells[i].lightmap_floor);
  int lit = 0;
  for (const auto& c : g.cells) lit += c.lightmap_floor != -1;
  EXPECT_GT(lit, 0);
}

TEST(MazeDungeon, GoldenDigests) {
  const std::pair<int32_t, uint64_t> rows[] = {
#include "tests/dungeon/maze_digests.inc"
  };
  for (auto [num, expected] : rows) {
    const uint64_t d = digest(generate_maze_dungeon(num));
    EXPECT_EQ(d, expected) << num << fmt::format(" {:#x}", d);
  }
}

}  // namespace

}  // namespace maze_test
