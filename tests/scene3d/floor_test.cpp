// Floor meshes: the triangle records, links and boundary edges of the build,
// the point rule, heights, the constrained move and ray hits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "scene3d/floor.h"
#include "testing/floor_grids.h"

namespace floor_test {

namespace {

using namespace scene3d::collision;
using scene3d::math::Vec3;
using testing_support::GridFloorOptions;
using testing_support::make_grid_floor;

CrFloorMesh grid_floor(const GridFloorOptions& o) {
  auto mesh = make_grid_floor(o);
  return build_floor_mesh({mesh.positions, mesh.triangles});
}

CrFloorMesh one_face(Vec3 a, Vec3 b, Vec3 c) {
  std::vector<Vec3> p = {a, b, c};
  std::vector<std::array<uint32_t, 3>> t = {{0, 1, 2}};
  return build_floor_mesh({p, t});
}

TEST(FloorRecords, PlaneRectangleCentroidAndWinding) {
  auto flat = one_face({0, 2, 0}, {0, 2, 3}, {3, 2, 0});
  const auto& t = flat.triangles[0];
  EXPECT_EQ(t.slope_x, 0.0f);
  EXPECT_EQ(t.slope_z, 0.0f);
  EXPECT_EQ(t.height_offset, 2.0f);
  EXPECT_EQ(floor_height_at(flat, 1, 1), 2.0f);
  // A point that is not a number lies on no triangle.
  const float nan = std::nanf("");
  EXPECT_FALSE(floor_height_at(flat, nan, 1).has_value());
  EXPECT_FALSE(floor_height_at(flat, 1, nan).has_value());
  EXPECT_EQ(t.neighbours, (std::array<int32_t, 3>{-1, -1, -1}));
  // The three boundary edges in key order of their vertex indices: 0->1, 1->2, 2->0.
  ASSERT_EQ(flat.edges.size(), 3u);
  EXPECT_EQ(flat.edges[2].edge, 2u);
  EXPECT_EQ(flat.edges[2].ax, 3.0f);  // edge 2 runs from the third corner to the first
  EXPECT_EQ(flat.edges[2].bz, 0.0f);
  EXPECT_EQ(flat.edges[1].max_z, 3.0f);

  auto up = one_face({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  auto down = one_face({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
  EXPECT_EQ(up.triangles[0].centroid, down.triangles[0].centroid);
  EXPECT_EQ(up.triangles[0].max_x, down.triangles[0].max_x);
  EXPECT_TRUE(triangle_contains(up.triangles[0], 0.25f, 0.25f));
  EXPECT_FALSE(triangle_contains(down.triangles[0], 0.25f, 0.25f));

  // A sloped face: the plane passes through all three corners.
  auto slope = one_face({0, 1, 0}, {0, 3, 2}, {4, 5, 0});
  EXPECT_FLOAT_EQ(*floor_height_at(slope, 0.5f, 0.5f), 1 + 0.5f + 0.5f);

  auto vertical = one_face({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
  EXPECT_FALSE(std::isfinite(vertical.triangles[0].slope_x));
  EXPECT_FALSE(floor_height_at(vertical, 0.1f, 0.0f).has_value());
}

TEST(FloorRecords, IndexPastTheVerticesIsTheOriginAndCloneIsDeep) {
  std::vector<Vec3> p = {{5, 0, 5}, {5, 0, 6}};
  std::vector<std::array<uint32_t, 3>> t = {{0, 1, 2}};
  auto floor = build_floor_mesh({p, t});
  EXPECT_EQ(floor.triangles[0].vertex_c, (Vec3{0, 0, 0}));

  floor.path = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}, {5, 5, 5}};
  auto copy = clone_floor(floor);
  ASSERT_EQ(copy.path.size(), 5u);
  copy.path.pop_back();
  copy.triangles[0].neighbours[0] = 7;
  EXPECT_EQ(floor.path.size(), 5u);
  EXPECT_EQ(floor.triangles[0].neighbours[0], -1);
}

// Directed edges whose reverse is not in the mesh, counted independently.
std::size_t open_edges(const testing_support::GridFloorMesh& mesh) {
  std::multiset<std::pair<uint32_t, uint32_t>> directed;
  for (const auto& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) directed.insert({t[k], t[(k + 1) % 3]});
  }
  std::size_t open = 0;
  for (const auto& [a, b] : directed) open += directed.count({b, a}) == 0;
  return open;
}

TEST(FloorBuild, LinksAndBoundaryOnGridsStripsAndMixedWinding) {
  struct Case {
    const char* what;
    GridFloorOptions options;
  };
  const Case cases[] = {
      {"a 5 x 4 grid", {.cols = 5, .rows = 4}},
      {"a strip with holes", {.cols = 30, .rows = 1, .hole_fraction = 0.3f, .seed = 7}},
      {"a bumpy grid with holes", {.cols = 12, .rows = 9, .hole_fraction = 0.2f, .max_height = 2, .seed = 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto mesh = make_grid_floor(c.options);
    auto floor = build_floor_mesh({mesh.positions, mesh.triangles});
    EXPECT_EQ(floor.edges.size(), open_edges(mesh));
    // Links are symmetric, and a triangle has as many links as shared edges.
    std::size_t link_ends = 0;
    for (std::size_t i = 0; i < floor.triangles.size(); ++i) {
      for (int32_t n : floor.triangles[i].neighbours) {
        if (n < 0) continue;
        ++link_ends;
        const auto& back = floor.triangles[n].neighbours;
        EXPECT_NE(std::find(back.begin(), back.end(), static_cast<int32_t>(i)), back.end());
      }
    }
    EXPECT_EQ(link_ends + floor.edges.size(), 3 * floor.triangles.size());
    // Boundary edges come in ascending order of their vertex-index pairs.
    std::vector<std::pair<uint32_t, uint32_t>> keys;
    for (const auto& e : floor.edges) {
      const auto& t = mesh.triangles[e.triangle];
      keys.push_back({t[e.edge], t[(e.edge + 1) % 3]});
    }
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  }

  // Cells wound the wrong way hold no point and link to nothing.
  auto mixed = make_grid_floor({.cols = 4, .rows = 1, .flip_odd_cells = true});
  auto floor = build_floor_mesh({mixed.positions, mixed.triangles});
  EXPECT_TRUE(find_triangle(floor, 0.5f, 0.5f).has_value());
  EXPECT_FALSE(find_triangle(floor, 1.5f, 0.5f).has_value());
  EXPECT_FALSE(floor_height_at(floor, 3.2f, 0.1f).has_value());
  for (std::size_t i = 0; i < floor.triangles.size(); ++i) {
    for (int32_t n : floor.triangles[i].neighbours) {
      if (n >= 0) {
        EXPECT_EQ(i / 2, static_cast<std::size_t>(n) / 2) << "a link crosses into another cell";
      }
    }
  }
}

TEST(FloorBuild, NonManifoldEdgesOverwriteEqualDirectedEdges) {
  std::vector<Vec3> p = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {1, 0, 1}};
  // Triangles 0 and 1 both run 0->1; the later one replaces the first in the
  // open-edge map, so triangle 2 (1->0) links with triangle 1, and triangle
  // 0's edge is neither linked nor a boundary edge.
  std::vector<std::array<uint32_t, 3>> t = {{0, 1, 2}, {0, 1, 4}, {1, 0, 3}};
  auto floor = build_floor_mesh({p, t});
  EXPECT_EQ(floor.triangles[0].neighbours[0], -1);
  EXPECT_EQ(floor.triangles[1].neighbours[0], 2);
  EXPECT_EQ(floor.triangles[2].neighbours[0], 1);
  EXPECT_EQ(floor.edges.size(), 6u);
  for (const auto& e : floor.edges) EXPECT_FALSE(e.triangle == 0 && e.edge == 0);
}

TEST(FloorBuild, LinkingStopsAboveTheTriangleLimit) {
  // One strip of cells with 65,534 triangles, then the same with one more
  // (a last lone triangle): the larger floor keeps only its records.
  auto mesh = make_grid_floor({.cols = 32767, .rows = 1});
  ASSERT_EQ(mesh.triangles.size(), 65534u);
  auto linked = build_floor_mesh({mesh.positions, mesh.triangles});
  EXPECT_EQ(linked.edges.size(), 2u * 32767 + 2);
  EXPECT_NE(linked.triangles[0].neighbours[0], -1);

  mesh.triangles.push_back({0, 1, 2});
  auto unlinked = build_floor_mesh({mesh.positions, mesh.triangles});
  EXPECT_TRUE(unlinked.edges.empty());
  for (const auto& t : unlinked.triangles) ASSERT_EQ(t.neighbours, (std::array<int32_t, 3>{-1, -1, -1}));

  // A mesh without vertices gets no links either.
  std::vector<std::array<uint32_t, 3>> tris = {{0, 1, 2}, {2, 1, 0}};
  auto no_vertices = build_floor_mesh({{}, tris});
  EXPECT_EQ(no_vertices.triangles.size(), 2u);
  EXPECT_TRUE(no_vertices.edges.empty());
  EXPECT_EQ(no_vertices.triangles[0].neighbours[0], -1);
}

TEST(FloorQueries, FirstTriangleInListOrderWins) {
  auto floor = grid_floor({.cols = 2, .rows = 1});
  // (0.5, 0.5) lies on the diagonal shared by the two triangles of cell 0.
  EXPECT_EQ(find_triangle(floor, 0.5f, 0.5f), 0u);
  EXPECT_EQ(find_triangle(floor, 1.0f, 0.5f), 1u);  // shared by triangles 1 and 2
  EXPECT_EQ(find_triangle(floor, 0.9f, 0.9f), 1u);
  EXPECT_FALSE(find_triangle(floor, 2.01f, 0.5f).has_value());

  // Of two overlapping faces the earlier one gives the height, not the higher.
  std::vector<Vec3> p = {{0, 1, 0}, {0, 1, 4}, {4, 1, 0}, {0, 3, 0}, {0, 3, 4}, {4, 3, 0}};
  std::vector<std::array<uint32_t, 3>> t = {{0, 1, 2}, {3, 4, 5}};
  auto stacked = build_floor_mesh({p, t});
  EXPECT_EQ(floor_height_at(stacked, 1, 1), 1.0f);
}

TEST(FloorQueries, ConstrainedMove) {
  auto floor = grid_floor({.cols = 4, .rows = 4});  // [0, 4] x [0, 4]
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float fx, fz, tx, tz, radius;
    std::optional<std::array<float, 2>> want;
    float tolerance;
  };
  const Case cases[] = {
      {"target on the floor, away from the edge", 1, 1, 2, 2.5f, 0.2f, {{2, 2.5f}}, 0},
      {"target near the edge is pushed back in", 2, 2, 3.95f, 2, 0.2f, {{3.8f, 2}}, 1e-5f},
      {"target off the floor stops radius short of the edge", 2, 2, 10.5f, 2, 0.01f, {{3.99f, 2}}, 1e-4f},
      {"target off within radius of the start stays at the start", 3.7f, 2, 4.1f, 2, 0.5f, {{3.5f, 2}}, 1e-5f},
      {"start and target both off the floor", -1, -1, 9, 9, 0.1f, std::nullopt, 0},
      {"radius 0 bisects to the edge", 2, 2, 10, 2, 0, {{4, 2}}, 1e-5f},
      {"negative radius counts as 0", 2, 2, 10, 2, -3, {{4, 2}}, 1e-5f},
      {"an overflowing distance still ends", 2, 2, 3.4e38f, -3.4e38f, 0.5f, {{2, 2}}, 4},
      {"a start that is not a number reaches a target on the floor", nan, 2, 3, 2, 0.1f, {{3, 2}}, 0},
      {"an infinite start reaches a target on the floor", -inf, 2, 3, 2, 0.1f, {{3, 2}}, 0},
      {"a start that is not a number, the target off the floor", nan, 2, 10, 2, 0.1f, std::nullopt, 0},
      {"a target that is not a number", 2, 2, 3, nan, 0.1f, std::nullopt, 0},
      {"infinite target", 2, 2, inf, 2, 0.1f, std::nullopt, 0},
      {"a radius that is not a number pushes off no edge", 2, 2, 3.95f, 2, nan, {{3.95f, 2}}, 0},
      {"a radius that is not a number halves nothing", 2, 2, 10, 2, nan, {{2, 2}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = move_on_floor(floor, c.fx, c.fz, c.tx, c.tz, c.radius);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    EXPECT_NEAR((*got)[0], (*c.want)[0], c.tolerance);
    EXPECT_NEAR((*got)[1], (*c.want)[1], c.tolerance);
  }
}

TEST(FloorQueries, RayHits) {
  std::vector<Vec3> p = {{0, 1, 0}, {0, 1, 4}, {4, 1, 0}, {0, 3, 0}, {0, 3, 4},
                         {4, 3, 0}, {5, 0, 0}, {5, 4, 0}, {5, 0, 4}};
  // Two stacked floors and a wall at x = 5.
  std::vector<std::array<uint32_t, 3>> t = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
  auto floor = build_floor_mesh({p, t});
  struct Case {
    const char* what;
    Vec3 origin, direction;
    std::optional<Vec3> want;
  };
  const Case cases[] = {
      {"down from above hits the upper floor", {1, 10, 1}, {0, -1, 0}, Vec3{1, 3, 1}},
      {"down from between hits the lower floor", {1, 2, 1}, {0, -1, 0}, Vec3{1, 1, 1}},
      {"up from below hits the lower floor first", {1, -5, 1}, {0, 1, 0}, Vec3{1, 1, 1}},
      {"pointing away", {1, 10, 1}, {0, 1, 0}, std::nullopt},
      {"sideways into the wall", {0, 0.5f, 1}, {2, 0, 0}, Vec3{5, 0.5f, 1}},
      {"parallel to the floors", {-1, 1, 1}, {0, 0, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = ray_floor_hit(floor, c.origin, c.direction);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) continue;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*got)[i], (*c.want)[i], 1e-5f);
  }
}

}  // namespace

}  // namespace floor_test
