// Lightmap numbers: the reduction and numbering of all 256 masks, the Part's
// cases on small grids, and a random grid against masks the test builds
// itself from the bit tables.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "dungeon/dgn.h"

namespace lightmap_test {

namespace {

using dungeon::Dgn;
using dungeon::DgnCell;
using dungeon::dgn::lightmap_index;

// Bits 0 to 3 are edges and bits 4 to 7 corners; a corner counts only while both edges that meet
// there are open. The tests look at edge bits alone, which are never cleared, so their order does
// not matter. Example: 0xf1 loses 0x10 and 0x20 to edge bit 0 and becomes 0xc1.
uint8_t reduce(uint8_t m) {
  if (m & 0x05) m &= ~0x10;
  if (m & 0x09) m &= ~0x20;
  if (m & 0x06) m &= ~0x40;
  if (m & 0x0a) m &= ~0x80;
  return m;
}

TEST(Lightmaps, FortySevenReducedMasksNumberedOnce) {
  std::set<uint8_t> reduced;
  for (int m = 0; m < 256; ++m) reduced.insert(reduce(static_cast<uint8_t>(m)));
  EXPECT_EQ(reduced.size(), 47u);
  // A multiset, so that a number given to two masks shows up as a count of 2. Mask 0 takes -1 and
  // the other 46 masks must take 0 to 45 once each.
  std::multiset<int32_t> numbers;
  for (uint8_t m : reduced) numbers.insert(lightmap_index(m));
  EXPECT_EQ(lightmap_index(0), -1);
  EXPECT_EQ(numbers.count(-1), 1u);
  for (int32_t n = 0; n <= 45; ++n) EXPECT_EQ(numbers.count(n), 1u) << n;
  for (int m = 0; m < 256; ++m)
    EXPECT_EQ(lightmap_index(static_cast<uint8_t>(m)), lightmap_index(reduce(static_cast<uint8_t>(m)))) << m;
  // The counts above would hold for any shuffling of the numbers; these pairs tie particular masks
  // to theirs.
  const std::pair<uint8_t, int32_t> spot[] = {{0x0d, 0}, {0x0f, 14}, {0x90, 45}, {0xf0, 19}, {0x26, 39}, {0x49, 37}};
  for (auto [m, n] : spot) EXPECT_EQ(lightmap_index(m), n) << int(m);
}

TEST(Lightmaps, CasesOnSmallGrids) {
  Dgn lone(1, 1, 1);
  DgnCell& c = lone.cells[0];
  c.floor = 1;
  c.north_wall = c.south_wall = c.east_wall = c.west_wall = 1;
  c.north_door = 5;  // a door alone decides nothing for a wall
  lone.calc_lightmaps();
  EXPECT_EQ(c.lightmap_floor, 14);
  // Each wall has a floor below it and a closed side at both ends but no ceiling and no
  // neighbours, so bits 1, 2 and 3 give mask 0x0e, number 2.
  EXPECT_EQ(std::make_tuple(c.lightmap_north, c.lightmap_south, c.lightmap_east, c.lightmap_west),
            std::make_tuple(2, 2, 2, 2));
  EXPECT_EQ(c.lightmap_ceiling, -1);
  // The wall goes but a door stays on that side. The second calculation has to put -1 over the 2
  // left by the first.
  c.west_wall = -1;
  c.west_door = 3;
  lone.calc_lightmaps();
  EXPECT_EQ(c.lightmap_west, -1);
  EXPECT_EQ(c.door_stair_lightmaps[0], -1);

  // Corner bit: the north neighbour has a west wall, the west neighbour nothing.
  Dgn g(2, 1, 2);
  DgnCell& here = *g.cell_at(1, 0, 0);
  here.floor = 1;
  // North is z + 1, so this wall sets only the floor's north-west corner, mask 0x10.
  g.cell_at(1, 0, 1)->west_wall = 1;
  g.calc_lightmaps();
  EXPECT_EQ(here.lightmap_floor, 35);
  // The cell's own west wall sets edge bit 2. The mask becomes 0x14, and the edge cancels the
  // corner, leaving 0x04, number 9.
  here.west_wall = 1;
  g.calc_lightmaps();
  EXPECT_EQ(here.lightmap_floor, 9);

  // Stairs to the north close the floor's north edge only with orientation 0.
  Dgn s(1, 1, 2);
  s.cells[0].floor = 1;
  s.cells[1].stairs_texture = 4;
  s.cells[1].stairs_orientation = 0;
  s.calc_lightmaps();
  EXPECT_EQ(s.cells[0].lightmap_floor, lightmap_index(0x01));
  // Orientation 2 closes an edge only for stairs in the south neighbour, so here the mask is 0 and
  // the number -1.
  s.cells[1].stairs_orientation = 2;
  s.calc_lightmaps();
  EXPECT_EQ(s.cells[0].lightmap_floor, -1);
}

// The bit tables written out once more, over neighbours looked up by index.
struct Masks {
  int32_t floor, ceiling, north, south, east, west;
};

Masks expected_masks(const Dgn& g, int32_t x, int32_t y, int32_t z) {
  auto at = [&](int32_t dx, int32_t dy, int32_t dz) { return g.cell_at(x + dx, y + dy, z + dz); };
  const DgnCell* c = at(0, 0, 0);
  const DgnCell *n = at(0, 0, 1), *s = at(0, 0, -1), *w = at(-1, 0, 0), *e = at(1, 0, 0), *u = at(0, 1, 0),
                *d = at(0, -1, 0);
  // A wall or a door closes a side. A null neighbour, beyond the grid's border, counts as open.
  auto closed = [](const DgnCell* k, char side) {
    if (!k) return false;
    switch (side) {
      case 'n': return k->north_wall != -1 || k->north_door != -1;
      case 's': return k->south_wall != -1 || k->south_door != -1;
      case 'e': return k->east_wall != -1 || k->east_door != -1;
      default: return k->west_wall != -1 || k->west_door != -1;
    }
  };
  auto stairs = [](const DgnCell* k, int o) { return k && k->stairs_texture != -1 && k->stairs_orientation == o; };
  // The first value becomes bit 0. The comma keeps the shift in the loop body, so the bit moves on
  // for false values too; eight values fill the byte.
  auto bits = [](std::initializer_list<bool> b) {
    uint8_t m = 0, bit = 1;
    for (bool v : b) m |= v ? bit : 0, bit <<= 1;
    return m;
  };
  Masks r{-1, -1, -1, -1, -1, -1};
  // Edges run north, south, west, east, and the corners north-west, north-east, south-west,
  // south-east. A corner is closed from either of the two neighbours that share it.
  if (c->floor != -1)
    r.floor = lightmap_index(
        bits({closed(c, 'n') || stairs(n, 0), closed(c, 's') || stairs(s, 2), closed(c, 'w') || stairs(w, 1),
              closed(c, 'e') || stairs(e, 3), closed(n, 'w') || closed(w, 'n'), closed(n, 'e') || closed(e, 'n'),
              closed(s, 'w') || closed(w, 's'), closed(s, 'e') || closed(e, 's')}));
  // East and west swap places compared with the floor, in edges and corners alike, and stairs play
  // no part.
  if (c->ceiling != -1)
    r.ceiling = lightmap_index(
        bits({closed(c, 'n'), closed(c, 's'), closed(c, 'e'), closed(c, 'w'), closed(n, 'e') || closed(e, 'n'),
              closed(n, 'w') || closed(w, 'n'), closed(s, 'e') || closed(e, 's'), closed(s, 'w') || closed(w, 's')}));
  // The letters are the sides to the left and right when facing the wall from inside the cell:
  // west and east for the north wall, east and west for the south wall. The neighbour pointers
  // must follow the same order.
  auto wall = [&](char l, char rr, const DgnCell* nl, const DgnCell* nr) {
    return lightmap_index(bits({c->ceiling != -1, c->floor != -1, closed(c, l), closed(c, rr),
                                closed(u, l) || (nl && nl->ceiling != -1), closed(u, rr) || (nr && nr->ceiling != -1),
                                closed(d, l) || (nl && nl->floor != -1), closed(d, rr) || (nr && nr->floor != -1)}));
  };
  if (c->north_wall != -1) r.north = wall('w', 'e', w, e);
  if (c->south_wall != -1) r.south = wall('e', 'w', e, w);
  if (c->west_wall != -1) r.west = wall('s', 'n', s, n);
  if (c->east_wall != -1) r.east = wall('n', 's', n, s);
  return r;
}

TEST(Lightmaps, RandomGridAgainstTheBitTables) {
  // The standard fixes the output of mt19937 for a given seed, so a failing cell fails again on
  // the next run.
  std::mt19937 rng(5);
  Dgn g(9, 3, 8);
  // Gives 0 to 3 in about the stated percentage of calls and -1 otherwise; 0 is a present texture,
  // since only -1 means none.
  auto maybe = [&](int percent) {
    return static_cast<int>(rng() % 100) < percent ? static_cast<int32_t>(rng() % 4) : -1;
  };
  for (DgnCell& c : g.cells) {
    c.floor = maybe(70);
    c.ceiling = maybe(60);
    for (int32_t* f : {&c.north_wall, &c.south_wall, &c.east_wall, &c.west_wall}) *f = maybe(35);
    for (int32_t* f : {&c.north_door, &c.south_door, &c.east_door, &c.west_door}) *f = maybe(15);
    c.stairs_texture = maybe(20);
    c.stairs_orientation = static_cast<int32_t>(rng() % 4);
  }
  g.calc_lightmaps();
  for (const DgnCell& c : g.cells) {
    const Masks m = expected_masks(g, c.x, c.y, c.z);
    EXPECT_EQ(std::make_tuple(c.lightmap_floor, c.lightmap_ceiling, c.lightmap_north, c.lightmap_south, c.lightmap_east,
                              c.lightmap_west),
              std::make_tuple(m.floor, m.ceiling, m.north, m.south, m.east, m.west))
        << c.x << ", " << c.y << ", " << c.z;
  }
}

}  // namespace

}  // namespace lightmap_test
