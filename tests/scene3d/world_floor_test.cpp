// The world floor: instance floors placed in the world, stitched along
// touching boundary edges, and kept while nothing moves.
#include <gtest/gtest.h>

#include "scene3d/world_floor.h"
#include "testing/floor_grids.h"

namespace world_floor_test {

namespace {

using namespace scene3d::collision;
using scene3d::math::Mat4;
using scene3d::math::Vec3;

Mat4 placed(float sx, float tx, float tz) {
  Mat4 m = scene3d::math::kIdentity;
  m[0] = sx;
  m[12] = tx;
  m[14] = tz;
  return m;
}

const Mat4 kSeeAll = [] {
  Mat4 m{};
  m[0] = m[5] = m[10] = 1e-3f;
  m[15] = 1;
  return m;
}();

CrFloorMesh square_floor(int cols = 2, int rows = 2) {
  auto mesh = testing_support::make_grid_floor({.cols = cols, .rows = rows});
  return build_floor_mesh({mesh.positions, mesh.triangles});
}

bool linked(const CrFloorMesh& floor, std::size_t a, std::size_t b) {
  const auto& n = floor.triangles[a].neighbours;
  return std::find(n.begin(), n.end(), static_cast<int32_t>(b)) != n.end();
}

TEST(WorldFloor, InstancesEdgeToEdgeBecomeOneArea) {
  auto model = square_floor();  // [0, 2] x [0, 2], 8 triangles, 8 boundary edges
  struct Case {
    const char* what;
    Mat4 second;
    float goal_x;
  };
  const Case cases[] = {
      {"side by side", placed(1, 2, 0), 3.5f},
      {"a fraction of a millimetre apart", placed(1, 2.0002f, 0.0001f), 3.5f},
      {"mirrored on the other side", placed(-1, 0, 0), -1.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorldFloor world;
    FloorPlacement placements[] = {{&model, &model, scene3d::math::kIdentity}, {&model, &model, c.second}};
    CrFloorMesh floor = build_world_floor(world, placements);
    ASSERT_EQ(floor.triangles.size(), 16u);
    // Two squares' worth of boundary less the two shared edges on each side.
    EXPECT_EQ(floor.edges.size(), 12u);
    EXPECT_TRUE(floor_height_at(floor, c.goal_x, 1.5f).has_value()) << "the placed copy stands the right way up";
    ASSERT_TRUE(find_path(floor, {0.5f, 0, 1.5f}, {c.goal_x, 0, 1.5f}, kSeeAll));
    for (const auto& e : floor.edges) {
      EXPECT_FALSE(std::abs(e.ax - (c.goal_x < 0 ? 0.0f : 2.0f)) < 0.01f &&
                   std::abs(e.bx - (c.goal_x < 0 ? 0.0f : 2.0f)) < 0.01f)
          << "the shared side is still a boundary";
    }
  }

  // A gap of a centimetre is not closed.
  WorldFloor world;
  FloorPlacement apart[] = {{&model, &model, scene3d::math::kIdentity}, {&model, &model, placed(1, 2.01f, 0)}};
  CrFloorMesh floor = build_world_floor(world, apart);
  EXPECT_EQ(floor.edges.size(), 16u);
  EXPECT_FALSE(find_path(floor, {0.5f, 0, 1.5f}, {3.5f, 0, 1.5f}, kSeeAll));
}

TEST(WorldFloor, StitchingKeepsListsOfEqualEdges) {
  // Three single-triangle instances: the first two lie on top of each other,
  // so the open-edge map holds both under one key; the third, mirrored onto
  // the far side of their edge, takes the later one.
  std::vector<Vec3> p = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
  std::vector<std::array<uint32_t, 3>> t = {{0, 1, 2}};
  auto model = build_floor_mesh({p, t});
  WorldFloor world;
  FloorPlacement placements[] = {{&model, &model, scene3d::math::kIdentity},
                                 {&model, &model, scene3d::math::kIdentity},
                                 {&model, &model, placed(-1, 0, 0)}};
  const auto& floor = build_world_floor(world, placements);
  EXPECT_TRUE(linked(floor, 1, 2));
  EXPECT_TRUE(linked(floor, 2, 1));
  EXPECT_FALSE(linked(floor, 0, 2));
  // Every other edge stays open: three per triangle less the one pair.
  EXPECT_EQ(floor.edges.size(), 7u);
  // Triangle 0 keeps all three of its edges open, the shared one included.
  std::size_t zero_edges =
      std::count_if(floor.edges.begin(), floor.edges.end(), [](const CrFloorEdge& e) { return e.triangle == 0; });
  EXPECT_EQ(zero_edges, 3u);
}

TEST(WorldFloor, UnchangedPlacementsKeepFloorAndPath) {
  auto model = square_floor(3, 3);
  auto other = square_floor(1, 1);
  WorldFloor world;
  std::vector<FloorPlacement> placements = {{&model, &model, placed(1, 5, 5)}, {&other, &other, placed(1, 8, 5)}};
  CrFloorMesh& floor = const_cast<CrFloorMesh&>(build_world_floor(world, placements));
  ASSERT_TRUE(find_path(floor, {5.5f, 0, 5.5f}, {7.5f, 0, 7.5f}, kSeeAll));
  auto path = floor.path;
  EXPECT_EQ(&build_world_floor(world, placements), &floor);
  EXPECT_EQ(floor.path, path);

  struct Change {
    const char* what;
    std::vector<FloorPlacement> placements;
  };
  const Change changes[] = {
      {"moved", {{&model, &model, placed(1, 5, 5.5f)}, {&other, &other, placed(1, 8, 5)}}},
      {"another model", {{&model, &model, placed(1, 5, 5)}, {&model, &model, placed(1, 8, 5)}}},
      {"one fewer", {{&model, &model, placed(1, 5, 5)}}},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(find_path(floor, {5.5f, 0, 5.5f}, {6.5f, 0, 6.5f}, kSeeAll));
    EXPECT_TRUE(build_world_floor(world, c.placements).path.empty());
    build_world_floor(world, placements);  // back to the first scene
  }
}

}  // namespace

}  // namespace world_floor_test
