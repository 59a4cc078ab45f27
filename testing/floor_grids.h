// Generated walkable floors for the floor and path tests and benchmarks: a
// grid of unit cells, two triangles per cell wound so that they face up,
// with optional holes and bumpy heights.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testing_support {

struct GridFloorMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<uint32_t, 3>> triangles;
};

struct GridFloorOptions {
  int cols = 4;
  int rows = 4;
  float hole_fraction = 0;  // share of cells left out, chosen by the seed
  float max_height = 0;     // vertex heights drawn from [0, max_height]
  uint32_t seed = 1;
  bool flip_odd_cells = false;  // wind every other cell the wrong way
};

// Cell (c, r) spans x in [c, c + 1], z in [r, r + 1]; its triangles are
// (c, r) (c, r + 1) (c + 1, r) and (c + 1, r) (c, r + 1) (c + 1, r + 1), in
// cell order row by row. Vertices are shared between cells.
GridFloorMesh make_grid_floor(const GridFloorOptions& options);

}  // namespace testing_support
