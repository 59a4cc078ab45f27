// Generated grid floors.
#include "testing/floor_grids.h"

#include <random>

namespace testing_support {

GridFloorMesh make_grid_floor(const GridFloorOptions& o) {
  GridFloorMesh mesh;
  // One generator serves both heights and holes, heights first. A flat floor draws no heights, so
  // the same seed then leaves out different cells than on a bumpy one.
  std::mt19937 rng(o.seed);
  std::uniform_real_distribution<float> height(0.0f, o.max_height);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Vertices outnumber cells by one in each direction: 4 x 4 cells need 25.
  for (int r = 0; r <= o.rows; ++r) {
    for (int c = 0; c <= o.cols; ++c) {
      mesh.positions.push_back({static_cast<float>(c), o.max_height > 0 ? height(rng) : 0.0f, static_cast<float>(r)});
    }
  }
  auto at = [&](int c, int r) { return static_cast<uint32_t>(r * (o.cols + 1) + c); };
  for (int r = 0; r < o.rows; ++r) {
    for (int c = 0; c < o.cols; ++c) {
      // A hole drops only the triangles; its vertices stay, so indices don't shift.
      if (o.hole_fraction > 0 && unit(rng) < o.hole_fraction) continue;
      // With an even column count the same columns flip in every row; an odd count gives a
      // checkerboard.
      bool flip = o.flip_odd_cells && (r * o.cols + c) % 2 == 1;
      if (flip) {
        mesh.triangles.push_back({at(c, r), at(c + 1, r), at(c, r + 1)});
        mesh.triangles.push_back({at(c + 1, r), at(c + 1, r + 1), at(c, r + 1)});
      } else {
        mesh.triangles.push_back({at(c, r), at(c, r + 1), at(c + 1, r)});
        mesh.triangles.push_back({at(c + 1, r), at(c, r + 1), at(c + 1, r + 1)});
      }
    }
  }
  return mesh;
}

}  // namespace testing_support
