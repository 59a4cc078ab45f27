// The camera's view matrix, the look-along matrix and the depth-triangle fill.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "scene3d/camera.h"
#include "scene3d/depth_fill.h"

namespace view_test {

namespace {

using namespace scene3d;
using math::Mat4;
using math::Vec3;
using math::Vec4;

void expect_matrix_near(const Mat4& got, const Mat4& want) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "element " << i;
}

TEST(CameraView, ViewMatrices) {
  crestor::CrCamera still;
  expect_matrix_near(crestor::camera_view_matrix(still), math::kIdentity);

  // Turned 90 degrees: the camera looks down negative x.
  crestor::CrCamera turned;
  turned.yaw = 90;
  turned.pos = {1, 2, 3};
  Vec3 ahead = math::transform_point(crestor::camera_view_matrix(turned), {-4, 2, 3});
  EXPECT_NEAR(ahead[0], 0, 1e-5f);
  EXPECT_NEAR(ahead[1], 0, 1e-5f);
  EXPECT_NEAR(ahead[2], -5, 1e-5f);

  // Pitched up 90 degrees, looking along +y.
  crestor::CrCamera up;
  up.pitch = 90;
  Vec3 above = math::transform_point(crestor::camera_view_matrix(up), {0, 7, 0});
  EXPECT_NEAR(above[2], -7, 1e-5f);

  // Rolled 90 degrees the up vector is world -x, so world +x shows below.
  crestor::CrCamera rolled;
  rolled.roll = 90;
  Vec3 side = math::transform_point(crestor::camera_view_matrix(rolled), {1, 0, 0});
  EXPECT_NEAR(side[0], 0, 1e-5f);
  EXPECT_NEAR(side[1], -1, 1e-5f);

  // The override replaces position, angles and quake.
  crestor::CrCamera overridden = turned;
  overridden.quake_pitch = 30;
  overridden.quake_yaw = 15;
  overridden.override_active = true;
  expect_matrix_near(crestor::camera_view_matrix(overridden), math::kIdentity);
  overridden.override_pos = {1, 2, 3};
  overridden.override_yaw = 90;
  expect_matrix_near(crestor::camera_view_matrix(overridden), crestor::camera_view_matrix(turned));
  // Quake adds to the angles when there is no override.
  crestor::CrCamera shaken;
  shaken.quake_yaw = 90;
  shaken.pos = {1, 2, 3};
  expect_matrix_near(crestor::camera_view_matrix(shaken), crestor::camera_view_matrix(turned));
}

TEST(CameraView, LookToDegenerateInputsStayFinite) {
  Mat4 zero = math::look_to({1, 2, 3}, {0, 0, 0}, {0, 1, 0});
  Mat4 want = math::kIdentity;
  want[12] = -1;
  want[13] = -2;
  want[14] = -3;
  EXPECT_EQ(zero, want);

  for (Vec3 dir : {Vec3{0, 1, 0}, Vec3{0, -3, 0}, Vec3{0.6f, 0.8f, 0}}) {
    Mat4 m = math::look_to({0, 0, 0}, dir, dir);
    for (float v : m) EXPECT_TRUE(std::isfinite(v));
    // Still a rotation: the direction maps to -z.
    Vec3 ahead = math::transform_point(m, dir);
    EXPECT_NEAR(ahead[2], -math::length(dir), 1e-5f);
  }
}

struct DepthMaps {
  std::vector<float> depth = std::vector<float>(renderer::kDepthMapSize, 1.0f);
  std::vector<uint16_t> depth16 = std::vector<uint16_t>(renderer::kDepthMapSize, 0);
  float at(int row, int col) const { return depth[row * renderer::kDepthMapSide + col]; }
  uint16_t at16(int row, int col) const { return depth16[row * renderer::kDepthMapSide + col]; }
  std::size_t written() const {
    return std::count_if(depth.begin(), depth.end(), [](float d) { return d != 1.0f; });
  }
  void fill(Vec4 a, Vec4 b, Vec4 c) { renderer::fill_depth_triangle(depth, depth16, a, b, c); }
};

TEST(DepthFill, CoverageDepthAndClipping) {
  // Half the map: the lower-left triangle in clip space at depth z = 0 (0.5 stored).
  DepthMaps half;
  half.fill({-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1});
  EXPECT_EQ(half.at(10, 10), 0.5f);
  EXPECT_EQ(half.at16(10, 10), 32767);
  EXPECT_EQ(half.at(500, 500), 1.0f);
  // Pixel centres on or below the diagonal: 512 * 513 / 2.
  EXPECT_EQ(half.written(), 512u * 513 / 2);

  // The same triangle wound the other way covers the same pixels.
  DepthMaps reversed;
  reversed.fill({-1, -1, 0, 1}, {-1, 1, 0, 1}, {1, -1, 0, 1});
  EXPECT_EQ(reversed.depth, half.depth);

  // Depth grows linearly in screen space across the triangle.
  DepthMaps sloped;
  sloped.fill({-1, -1, -1, 1}, {1, -1, 1, 1}, {-1, 1, -1, 1});
  EXPECT_NEAR(sloped.at(0, 0), 0.5f / 512, 1e-6f);
  EXPECT_NEAR(sloped.at(0, 255), 255.5f / 512, 1e-6f);

  // Of two triangles over the same pixels the nearer stays, whichever comes first.
  for (bool near_first : {true, false}) {
    DepthMaps two;
    Vec4 a{-1, -1, 0, 1}, b{1, -1, 0, 1}, c{-1, 1, 0, 1};
    Vec4 an{-1, -1, -0.5f, 1}, bn{1, -1, -0.5f, 1}, cn{-1, 1, -0.5f, 1};
    if (near_first) {
      two.fill(an, bn, cn);
      two.fill(a, b, c);
    } else {
      two.fill(a, b, c);
      two.fill(an, bn, cn);
    }
    EXPECT_EQ(two.at(10, 10), 0.25f);
  }

  // Outside 0..1 after interpolation nothing is stored.
  DepthMaps beyond;
  beyond.fill({-1, -1, 1.5f, 1}, {1, -1, 1.5f, 1}, {-1, 1, 1.5f, 1});
  EXPECT_EQ(beyond.written(), 0u);

  // Degenerate: all three on one line.
  DepthMaps flat;
  flat.fill({-1, -1, 0, 1}, {0, 0, 0, 1}, {1, 1, 0, 1});
  EXPECT_EQ(flat.written(), 0u);

  // Entirely behind the near plane: nothing.
  DepthMaps behind;
  behind.fill({-1, -1, -3, 1}, {1, -1, -3, 1}, {-1, 1, -3, 1});
  EXPECT_EQ(behind.written(), 0u);

  // Crossing the near plane: clipped to the part in front, not dropped.
  DepthMaps crossing;
  crossing.fill({-1, -1, -3, 1}, {1, -1, 1, 1}, {-1, 1, 1, 1});
  EXPECT_GT(crossing.written(), 0u);
  EXPECT_LT(crossing.written(), half.written());
  EXPECT_EQ(crossing.at(5, 5), 1.0f);    // the clipped-off corner
  EXPECT_LT(crossing.at(500, 5), 1.0f);  // near the kept corner (-1, 1)
  EXPECT_GE(crossing.at(500, 5), 0.0f);

  // A corner off every finite position fills nothing, whatever the others.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  DepthMaps odd_corner;
  for (const Vec4& odd : {Vec4{inf, 0, 0, 1}, Vec4{-inf, 0.5f, 0, 1}, Vec4{0, nan, 0, 1}, Vec4{0, 0, inf, 1},
                          Vec4{inf, inf, 0, 1}, Vec4{3e38f, -3e38f, 0, 1e-5f}}) {
    odd_corner.fill({-1, -1, 0, 1}, {1, -1, 0, 1}, odd);
    odd_corner.fill(odd, {-1, 1, 0, 1}, {1, 1, 0, 1});
  }
  EXPECT_EQ(odd_corner.written(), 0u);
  EXPECT_EQ(odd_corner.depth16, std::vector<uint16_t>(renderer::kDepthMapSize, 0));

  // Maps of the wrong size are left alone.
  std::vector<float> small(16, 1.0f);
  renderer::fill_depth_triangle(small, {}, {-1, -1, 0, 1}, {1, -1, 0, 1}, {-1, 1, 0, 1});
  EXPECT_EQ(small, std::vector<float>(16, 1.0f));
}

}  // namespace

}  // namespace view_test
