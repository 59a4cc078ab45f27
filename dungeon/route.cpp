// Route steps: a breadth-first walk on level 0 from a start to the exit whose
// cells are numbered with their step in `pathfinding_cost`.
#include <deque>
#include <vector>

#include "dungeon/dgn.h"

namespace dungeon {

void Dgn::paint_step(int32_t x, int32_t z) {
  for (DgnCell& c : cells) c.pathfinding_cost = -1;
  if (x < 0 || z < 0 || size_y == 0 || static_cast<uint32_t>(x) >= size_x || static_cast<uint32_t>(z) >= size_z) return;
  const int64_t sx = size_x, sz = size_z;
  auto slot = [&](int64_t px, int64_t pz) { return static_cast<std::size_t>(px * sz + pz); };
  std::vector<int32_t> distance(static_cast<std::size_t>(sx * sz), 0);
  std::vector<std::pair<int32_t, int32_t>> parent(distance.size(), {-1, -1});
  std::deque<std::pair<int32_t, int32_t>> queue;
  distance[slot(x, z)] = 1;
  queue.emplace_back(x, z);
  while (!queue.empty()) {
    auto [px, pz] = queue.front();
    queue.pop_front();
    if (px == exit_x && pz == exit_y) {
      // Walk back from the exit; the start is the only position without a parent.
      int32_t cx = px, cz = pz;
      for (;;) {
        cells[*cell_index(cx, 0, cz)].pathfinding_cost = distance[slot(cx, cz)] - 1;
        if (cx == x && cz == z) return;
        auto [nx, nz] = parent[slot(cx, cz)];
        cx = nx;
        cz = nz;
      }
    }
    const std::pair<int32_t, int32_t> next[] = {{px, pz - 1}, {px, pz + 1}, {px - 1, pz}, {px + 1, pz}};
    for (auto [nx, nz] : next) {
      if (nx < 0 || nz < 0 || nx >= sx || nz >= sz) continue;
      if (distance[slot(nx, nz)] != 0) continue;
      if (cells[*cell_index(nx, 0, nz)].floor < 0) continue;
      distance[slot(nx, nz)] = distance[slot(px, pz)] + 1;
      parent[slot(nx, nz)] = {px, pz};
      queue.emplace_back(nx, nz);
    }
  }
}

}  // namespace dungeon
