// Route steps: costs rise by one along a shortest route to the exit, checked
// against the test's own breadth-first distances, and the edge cases.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "dungeon/dgn.h"

namespace route_test {

namespace {

using dungeon::Dgn;

// Steps from every level-0 position to (tx, tz) over cells with a floor.
std::vector<int32_t> distances_to(const Dgn& g, int32_t tx, int32_t tz) {
  const int32_t w = static_cast<int32_t>(g.size_x), h = static_cast<int32_t>(g.size_z);
  std::vector<int32_t> d(static_cast<std::size_t>(w * h), -1);
  std::deque<std::pair<int32_t, int32_t>> q{{tx, tz}};
  d[tx + tz * w] = 0;
  while (!q.empty()) {
    auto [x, z] = q.front();
    q.pop_front();
    // Movement back from a cell needs that cell's floor (the start needs none).
    if (g.cell_at(x, 0, z)->floor < 0 && !(x == tx && z == tz)) continue;
    for (auto [nx, nz] : {std::pair{x + 1, z}, {x - 1, z}, {x, z + 1}, {x, z - 1}}) {
      if (nx < 0 || nz < 0 || nx >= w || nz >= h || d[nx + nz * w] != -1) continue;
      d[nx + nz * w] = d[x + z * w] + 1;
      q.emplace_back(nx, nz);
    }
  }
  return d;
}

TEST(RouteSteps, CostsRiseByOneAlongAShortestRoute) {
  std::mt19937 rng(3);
  for (int round = 0; round < 40; ++round) {
    Dgn g(12, 2, 10);
    for (auto& c : g.cells) c.floor = rng() % 4 == 0 ? -1 : 1;
    g.exit_x = static_cast<int32_t>(rng() % 12);
    g.exit_y = static_cast<int32_t>(rng() % 10);
    g.cell_at(g.exit_x, 0, g.exit_y)->floor = 1;
    const int32_t sx = static_cast<int32_t>(rng() % 12), sz = static_cast<int32_t>(rng() % 10);
    g.paint_step(sx, sz);
    // The test's distances run from the start, over cells with a floor.
    std::vector<int32_t> from_start(120, -1);
    {
      std::deque<std::pair<int32_t, int32_t>> q{{sx, sz}};
      from_start[sx + sz * 12] = 0;
      while (!q.empty()) {
        auto [x, z] = q.front();
        q.pop_front();
        for (auto [nx, nz] : {std::pair{x + 1, z}, {x - 1, z}, {x, z + 1}, {x, z - 1}}) {
          if (nx < 0 || nz < 0 || nx >= 12 || nz >= 10 || from_start[nx + nz * 12] != -1) continue;
          if (g.cell_at(nx, 0, nz)->floor < 0) continue;
          from_start[nx + nz * 12] = from_start[x + z * 12] + 1;
          q.emplace_back(nx, nz);
        }
      }
    }
    const int32_t length = from_start[g.exit_x + g.exit_y * 12];
    int numbered = 0;
    for (const auto& c : g.cells) {
      if (c.y != 0) {
        EXPECT_EQ(c.pathfinding_cost, -1);
        continue;
      }
      if (c.pathfinding_cost == -1) continue;
      ++numbered;
      // A numbered cell lies on a shortest route: its number is its distance
      // from the start, and the exit is the rest of the way.
      EXPECT_EQ(c.pathfinding_cost, from_start[c.x + c.z * 12]);
      const auto to_exit = distances_to(g, g.exit_x, g.exit_y);
      EXPECT_EQ(c.pathfinding_cost + to_exit[c.x + c.z * 12], length);
    }
    EXPECT_EQ(numbered, length < 0 ? 0 : length + 1) << round;
    EXPECT_EQ(g.cell_at(sx, 0, sz)->pathfinding_cost, length < 0 ? -1 : 0);
  }
}

TEST(RouteSteps, EdgeCases) {
  Dgn g(4, 2, 4);
  for (auto& c : g.cells) c.floor = 1;
  g.exit_x = 2;
  g.exit_y = 2;
  g.paint_step(2, 2);
  for (const auto& c : g.cells) EXPECT_EQ(c.pathfinding_cost, (c.x == 2 && c.z == 2 && c.y == 0) ? 0 : -1);
  // A negative start clears every number.
  g.paint_step(-1, 0);
  for (const auto& c : g.cells) EXPECT_EQ(c.pathfinding_cost, -1);
  // The start needs no floor; ties leave toward z - 1 before x - 1.
  g.cell_at(3, 0, 3)->floor = -1;
  g.exit_x = 2;
  g.exit_y = 2;
  g.paint_step(3, 3);
  EXPECT_EQ(g.cell_at(3, 0, 3)->pathfinding_cost, 0);
  EXPECT_EQ(g.cell_at(3, 0, 2)->pathfinding_cost, 1);
  EXPECT_EQ(g.cell_at(2, 0, 3)->pathfinding_cost, -1);
  EXPECT_EQ(g.cell_at(2, 0, 2)->pathfinding_cost, 2);
  // An exit walled off by missing floors is never reached.
  for (int32_t x = 0; x < 4; ++x) g.cell_at(x, 0, 1)->floor = -1;
  g.exit_y = 0;
  g.paint_step(3, 3);
  for (const auto& c : g.cells) EXPECT_EQ(c.pathfinding_cost, -1);
  Dgn flat(3, 0, 3);
  flat.paint_step(0, 0);
}

}  // namespace

}  // namespace route_test
