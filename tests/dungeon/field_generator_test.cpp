// The random field generator: its parameter checks and attempt bound, facts
// the test derives from the generator's own rules, golden digests of fixed
// seeds, and properties over many seeds and sizes.
#include <gtest/gtest.h>

#include <deque>

#include <fmt/format.h>
#include <set>

#include "core/mt19937.h"
#include "dungeon/dsd.h"
#include "dungeon/generator.h"
#include "tests/dungeon/dungeon_test_util.h"

namespace field_generator_test {

namespace {

using dungeon::Dgn;
using dungeon::generator::FieldTrace;
using dungeon::generator::generate_field;
using dungeon_test::error_text;

struct Field {
  dungeon::DungeonResult<Dgn> grid;
  std::vector<uint8_t> flags;
  FieldTrace trace;
};

Field make(int32_t w, int32_t h, uint32_t seed, int32_t floor = 1, int32_t budget = 40, int32_t locks = 30) {
  Field f{Dgn(), std::vector<uint8_t>(static_cast<std::size_t>(w) * h, 0), {}};
  f.grid = generate_field(floor, budget, 1, 1, w, h, locks, seed, f.flags, &f.trace);
  return f;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes, uint64_t h = 0xcbf29ce484222325ull) {
  for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
  return h;
}

TEST(FieldGenerator, ParameterChecksInTheirOrder) {
  std::vector<uint8_t> flags(200 * 200, 0);
  struct Row {
    int32_t floor, wall, floor_method, w, h;
    std::size_t flag_bytes;
    std::string text;
  } rows[] = {
      {1, 1, 1, 6, 9, 100, "DrawFieldGenerator format error: field size 6x9 too small (minimum 7x7)"},
      {0, 2, 2, 6, 9, 100, "DrawFieldGenerator format error: field size 6x9 too small (minimum 7x7)"},
      {1, 1, 1, 129, 8, 5000, "DrawFieldGenerator format error: field size 129x8 too large (maximum 128x128)"},
      {0, 1, 1, 9, 9, 81,
       "DrawFieldGenerator format error: floor 0 out of range (expected 1..=2 for 3-level DrawField)"},
      {3, 1, 1, 9, 9, 81,
       "DrawFieldGenerator format error: floor 3 out of range (expected 1..=2 for 3-level DrawField)"},
      {1, 1, 1, 7, 7, 48, "DrawFieldGenerator format error: cell_flags buffer too small: expected 49, got 48"},
      {1, 2, 2, 9, 9, 81, "DrawFieldGenerator format error: unsupported wall arrangement method: 2"},
      {1, 1, 3, 9, 9, 81, "DrawFieldGenerator format error: unsupported floor arrangement method: 3"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(error_text(generate_field(row.floor, 40, row.wall, row.floor_method, row.w, row.h, 0, 1,
                                        std::span(flags).first(row.flag_bytes))),
              row.text);
}

// A 7 x 7 field can never be accepted: the bound ends it, and the caller's
// flags come back as they were.
TEST(FieldGenerator, HopelessSizeEndsAtTheAttemptBoundWithFlagsUntouched) {
  std::vector<uint8_t> flags(49);
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<uint8_t>(i * 5);
  const auto before = flags;
  EXPECT_EQ(error_text(generate_field(1, 40, 1, 1, 7, 7, 0, 3, flags)),
            "DrawFieldGenerator format error: no acceptable field after 2000 attempts");
  EXPECT_EQ(flags, before);
}

// Every room budget answers from its first attempts: a budget whose room
// limit leaves nothing beside the start room is refused before any attempt,
// and one so large that adding to it would wrap still asks for the usual
// number of rooms.
TEST(FieldGenerator, RoomBudgetsAnswerAtOnce) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const std::string refused = "DrawFieldGenerator format error: room budget {} leaves no room to carve (minimum -3)";
  struct Row {
    int32_t budget;
    bool accepted;
    int32_t rooms_at_least;  // when accepted
  } rows[] = {
      {kMin, false, 0}, {-5, false, 0},         {-4, false, 0},         {-3, true, 2},    {0, true, 5},
      {40, true, 35},   {2147483643, true, 35}, {2147483644, true, 35}, {kMax, true, 35},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "budget " << row.budget);
    Field f = make(128, 128, 11, 1, row.budget);
    if (!row.accepted) {
      EXPECT_EQ(error_text(f.grid), fmt::format(fmt::runtime(refused), row.budget));
      EXPECT_EQ(f.trace.attempts, 0);
      EXPECT_EQ(f.flags, std::vector<uint8_t>(f.flags.size(), 0));
      continue;
    }
    ASSERT_TRUE(f.grid) << error_text(f.grid);
    EXPECT_GE(f.trace.rooms, row.rooms_at_least);
    EXPECT_LE(f.trace.attempts, 3);
  }
}

TEST(FieldGenerator, RoomLimitAndAttemptBound) {
  using dungeon::generator::field_attempt_bound;
  using dungeon::generator::field_room_limit;
  EXPECT_EQ(field_room_limit(40), 45);
  EXPECT_EQ(field_room_limit(-4), 1);
  EXPECT_EQ(field_room_limit(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min() + 5);
  EXPECT_EQ(field_room_limit(2147483642), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(field_room_limit(2147483643), std::numeric_limits<int32_t>::max());
  // Small fields keep the attempt bound; the largest get fewer attempts, so
  // that no hopeless field costs more than the bound's share of cells.
  EXPECT_EQ(field_attempt_bound(7, 7), dungeon::generator::kMaxFieldAttempts);
  EXPECT_LT(field_attempt_bound(128, 128), 100);
}

// On the first attempt the start room's centre comes from the first two
// draws of the stream seeded with the seed made odd.
TEST(FieldGenerator, StartRoomComesFromTheFirstTwoDraws) {
  int checked = 0;
  for (uint32_t seed = 1; seed < 80 && checked < 10; ++seed) {
    const int32_t w = 40, h = 33;
    Field f = make(w, h, seed);
    ASSERT_TRUE(f.grid) << error_text(f.grid);
    if (f.trace.attempts != 1) continue;
    ++checked;
    core::Mt19937 rng(seed | 1);
    const int32_t x0 = 3 + static_cast<int32_t>(rng.next_u32() % (w - 6));
    const int32_t z0 = 3 + static_cast<int32_t>(rng.next_u32() % (h - 6));
    const dungeon::DgnCell& start = *f.grid->cell_at(x0, 1, z0);
    EXPECT_EQ(start.floor, 3) << seed;
    EXPECT_EQ(start.stairs_texture, 1) << seed;
    // The start position is the cell beside it the stairs face away from.
    const int32_t dx[] = {0, 1, 0, -1}, dz[] = {-1, 0, 1, 0};
    EXPECT_EQ(f.grid->start_x, x0 + dx[start.stairs_orientation]) << seed;
    EXPECT_EQ(f.grid->start_y, z0 + dz[start.stairs_orientation]) << seed;
    for (int32_t z = z0 - 1; z <= z0 + 1; ++z)
      for (int32_t x = x0 - 1; x <= x0 + 1; ++x) EXPECT_EQ(f.flags[x + z * w] & 0x38, 0x38) << seed;
  }
  EXPECT_EQ(checked, 10);
}

TEST(FieldGenerator, ExitHoleAndItsStairsBelow) {
  for (int32_t floor : {1, 2}) {
    Field f = make(32, 32, 77, floor);
    ASSERT_TRUE(f.grid) << error_text(f.grid);
    const Dgn& g = *f.grid;
    const auto& hole = *g.cell_at(g.exit_x, floor, g.exit_y);
    EXPECT_EQ(hole.floor, -1);
    const auto& stairs = *g.cell_at(g.exit_x, floor - 1, g.exit_y);
    EXPECT_EQ(stairs.stairs_texture, 1);
    EXPECT_EQ(std::make_tuple(stairs.north_wall, stairs.south_wall, stairs.east_wall, stairs.west_wall),
              std::make_tuple(2, 2, 2, 2));
    EXPECT_EQ((f.flags[g.exit_x + g.exit_y * 32] & 0x07), 0);
    // Only the stairs cell and the faces toward it change on the level below;
    // a play level of 2 leaves level 0 at its defaults.
    const int32_t below_level = floor - 1;
    for (const auto& c : g.cells) {
      if (c.y != floor && c.y != below_level) {
        EXPECT_EQ(std::make_tuple(c.floor, c.north_wall, c.stairs_texture), std::make_tuple(-1, -1, -1));
      }
      if (c.y == below_level && (c.x != g.exit_x || c.z != g.exit_y)) {
        EXPECT_EQ(std::make_tuple(c.floor, c.stairs_texture), std::make_tuple(-1, -1));
        const int32_t dx = c.x - g.exit_x, dz = c.z - g.exit_y;
        if (std::abs(dx) + std::abs(dz) != 1) {
          EXPECT_EQ(std::make_tuple(c.north_wall, c.south_wall, c.east_wall, c.west_wall),
                    std::make_tuple(-1, -1, -1, -1));
        }
      }
    }
  }
}

TEST(FieldGenerator, SeedsDifferingInTheLowBitGiveTheSameField) {
  Field a = make(32, 30, 4), b = make(32, 30, 5);
  ASSERT_TRUE(a.grid && b.grid);
  EXPECT_EQ(dungeon::field::write_dsd_cells(*a.grid), dungeon::field::write_dsd_cells(*b.grid));
  EXPECT_EQ(a.flags, b.flags);
}

// Tracked digests of grid and flags: any change to a draw, a scan order or a
// range formula changes them. (No outside program makes these fields.)
TEST(FieldGenerator, GoldenDigests) {
  struct Row {
    int32_t w, h, floor, budget, locks;
    uint32_t seed;
    uint64_t digest;
    int32_t attempts;
  } rows[] = {
#include "tests/dungeon/field_digests.inc"
  };
  for (const Row& row : rows) {
    Field f = make(row.w, row.h, row.seed, row.floor, row.budget, row.locks);
    ASSERT_TRUE(f.grid) << error_text(f.grid);
    const uint64_t digest = fnv1a(f.flags, fnv1a(dungeon::field::write_dsd_cells(*f.grid)));
    EXPECT_EQ(digest, row.digest) << row.w << "x" << row.h << " seed " << row.seed << fmt::format(" {:#x}", digest);
    EXPECT_EQ(f.trace.attempts, row.attempts) << row.seed;
  }
}

// Breadth-first over open play cells, through sides walled on neither face.
std::vector<bool> reachable(const Dgn& g, int32_t floor, int32_t x, int32_t z) {
  const int32_t w = static_cast<int32_t>(g.size_x), h = static_cast<int32_t>(g.size_z);
  std::vector<bool> seen(static_cast<std::size_t>(w * h), false);
  std::deque<std::pair<int32_t, int32_t>> queue{{x, z}};
  seen[x + z * w] = true;
  while (!queue.empty()) {
    auto [cx, cz] = queue.front();
    queue.pop_front();
    const auto& c = *g.cell_at(cx, floor, cz);
    const struct {
      int32_t dx, dz, own, other;
    } steps[] = {{0, 1, c.north_wall, 0}, {0, -1, c.south_wall, 1}, {1, 0, c.east_wall, 2}, {-1, 0, c.west_wall, 3}};
    for (const auto& s : steps) {
      const dungeon::DgnCell* n = g.cell_at(cx + s.dx, floor, cz + s.dz);
      if (!n || n->floor == -1 || s.own != -1 || seen[(cx + s.dx) + (cz + s.dz) * w]) continue;
      const int32_t back[] = {n->south_wall, n->north_wall, n->west_wall, n->east_wall};
      if (back[s.other] != -1) continue;
      seen[(cx + s.dx) + (cz + s.dz) * w] = true;
      queue.emplace_back(cx + s.dx, cz + s.dz);
    }
  }
  return seen;
}

TEST(FieldGenerator, PropertiesOverManySeedsAndSizes) {
  int fields = 0;
  int refused = 0, fewer_than_the_limit = 0;
  int later_attempts = 0, left_behind = 0;  // fields accepted after a rejection; those with its bits on rock
  for (int32_t w : {27, 41, 50})
    for (int32_t h : {29, 47})
      for (uint32_t seed = 1; seed <= 25; ++seed) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " seed " << seed);
        Field f = make(w, h, seed * 2654435761u, 1, 40, static_cast<int32_t>(seed % 3) * 20);
        if (!f.grid) {
          EXPECT_EQ(error_text(f.grid),
                    fmt::format("DrawFieldGenerator format error: no acceptable field after {} attempts",
                                dungeon::generator::field_attempt_bound(w, h)));
          ++refused;
          continue;
        }
        ++fields;
        // Accepted with 35 rooms, not the room limit of 45.
        ASSERT_GE(f.trace.rooms, 35);
        fewer_than_the_limit += f.trace.rooms < 45;
        if (seed % 8 == 0) {
          Field again = make(w, h, seed * 2654435761u, 1, 40, static_cast<int32_t>(seed % 3) * 20);
          ASSERT_TRUE(again.grid);
          ASSERT_EQ(dungeon::field::write_dsd_cells(*f.grid), dungeon::field::write_dsd_cells(*again.grid));
          ASSERT_EQ(f.flags, again.flags);
        }
        // Carved rectangles lie inside the interior and share no cell, except
        // cells a winding-walls room gave back to the rock before.
        const auto& rects = f.trace.carved;
        const std::set<std::pair<int32_t, int32_t>> freed(f.trace.freed.begin(), f.trace.freed.end());
        std::vector<int> owner(static_cast<std::size_t>(w * h), -1);
        for (std::size_t i = 0; i < rects.size(); ++i) {
          const auto& a = rects[i];
          ASSERT_TRUE(a.x_lo >= 1 && a.z_lo >= 1 && a.x_hi <= w - 2 && a.z_hi <= h - 2);
          for (int32_t z = a.z_lo; z <= a.z_hi; ++z)
            for (int32_t x = a.x_lo; x <= a.x_hi; ++x) {
              int& o = owner[x + z * w];
              ASSERT_TRUE(o == -1 || freed.count({x, z}))
                  << "rooms " << o << " and " << i << " share " << x << ", " << z;
              o = static_cast<int>(i);
            }
        }
        // Every floor cell is reachable from the start position. (A carved room
        // can vanish whole: once its arms are pruned, its one-cell-wide stem
        // is a tail like any other; the cells around the exit that get floor
        // 3 are rock dressed as floor, walled off.)
        const Dgn& g = *f.grid;
        const auto seen = reachable(g, 1, g.start_x, g.start_y);
        bool marked_rock = false;
        for (int32_t z = 0; z < h; ++z)
          for (int32_t x = 0; x < w; ++x) {
            const int32_t floor = g.cell_at(x, 1, z)->floor;
            // Rock keeps none of the low bits. An attempt leaves no other
            // bit on its own rock either (the exit hole may keep a
            // room-centre mark), so a bit on rock is one a rejected attempt
            // left: those stay.
            if (floor == -1) {
              ASSERT_EQ(f.flags[x + z * w] & 0x07, 0) << x << ", " << z;
            }
            if (floor == -1 && (x != g.exit_x || z != g.exit_y) && f.flags[x + z * w] != 0) {
              ASSERT_GT(f.trace.attempts, 1) << x << ", " << z;
              marked_rock = true;
            }
            if (floor == -1 || floor == 3) continue;
            ASSERT_TRUE(seen[x + z * w]) << "cell " << x << ", " << z;
          }
        later_attempts += f.trace.attempts > 1;
        left_behind += marked_rock;
      }
  // Sizes a game asks for are accepted within the bound.
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(fields, 150);
  EXPECT_GT(fewer_than_the_limit, 0);
  EXPECT_GT(later_attempts, 0);
  EXPECT_GT(left_behind, 0);
}

}  // namespace

}  // namespace field_generator_test
