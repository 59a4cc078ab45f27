// Walkable floors: flat triangles with a height plane each, the links between
// triangles that share an edge, the open boundary edges, and the queries on
// them (height under a point, constrained move, ray hit, path search and
// straightening).
//
// A floor mesh owns its three lists. A model builds its floor once at load
// and shares it; an instance copies it before a path search writes into its
// `path`; the plugin's world floor joins the placed instances' floors (see
// scene3d/world_floor.h). Floors keep the engine's stored coordinates, in
// which z is the negative of a script's z; callers negate on the way in and
// out. Every query walks the lists in order, so "the first triangle in list
// order that contains the point" is the rule wherever a point is looked up.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "scene3d/math3d.h"

namespace scene3d::collision {

using math::Vec3;

struct CrFloorTriangle {
  float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
  // y = slope_x * x + slope_z * z + height_offset; not finite for a vertical triangle.
  float slope_x = 0, slope_z = 0;
  Vec3 vertex_a{}, vertex_b{}, vertex_c{};
  Vec3 centroid{};
  float height_offset = 0;
  // Filled in the order links are found; a slot names no particular edge.
  std::array<int32_t, 3> neighbours{-1, -1, -1};
};

// An edge no other triangle of the floor shares: from vertex `edge` to vertex
// (`edge` + 1) mod 3 of its triangle.
struct CrFloorEdge {
  float ax = 0, az = 0, bx = 0, bz = 0;
  float min_x = 0, min_z = 0, max_x = 0, max_z = 0;
  uint64_t triangle = 0;
  uint64_t edge = 0;
};

struct CrFloorMesh {
  std::vector<CrFloorTriangle> triangles;
  std::vector<CrFloorEdge> edges;
  std::vector<Vec3> path;  // the last path found or straightened on this floor
};

// A model mesh as the floor builder sees it.
struct FloorSourceMesh {
  std::span<const Vec3> positions;
  std::span<const std::array<uint32_t, 3>> triangles;
};

// Links and boundary edges are only worked out up to this many triangles; a
// larger floor keeps its triangles alone, as the games' data expects.
constexpr std::size_t kMaxLinkedFloorTriangles = 65534;

// The record of one triangle: rectangle, plane, corners, centroid, no links.
CrFloorTriangle make_floor_triangle(const Vec3& a, const Vec3& b, const Vec3& c);
// One record per mesh triangle, in order; an index past the vertex list
// stands for the origin. Adds no links and no boundary edges.
void append_mesh_floor_triangles(const FloorSourceMesh& mesh, CrFloorMesh& floor);
// The triangles with their links and boundary edges.
CrFloorMesh build_floor_mesh(const FloorSourceMesh& mesh);
CrFloorMesh clone_floor(const CrFloorMesh& floor);
CrFloorEdge make_floor_edge(const CrFloorTriangle& triangle, uint64_t index, uint64_t edge);
const Vec3& triangle_vertex(const CrFloorTriangle& triangle, std::size_t k);

// Points on an edge count as inside; a vertical triangle contains none.
inline bool triangle_contains(const CrFloorTriangle& t, float x, float z) {
  // The rectangle first: it turns away nearly every triangle of a search.
  // Written so that a NaN coordinate lies outside.
  if (!(t.min_x <= x && x <= t.max_x && t.min_z <= z && z <= t.max_z)) return false;
  if (!std::isfinite(t.slope_x) || !std::isfinite(t.slope_z)) return false;
  const Vec3* corners[3] = {&t.vertex_a, &t.vertex_b, &t.vertex_c};
  for (int k = 0; k < 3; ++k) {
    const Vec3& i = *corners[k];
    const Vec3& j = *corners[(k + 1) % 3];
    if ((z - i[2]) * (j[0] - i[0]) > (x - i[0]) * (j[2] - i[2])) return false;
  }
  return true;
}
// The first triangle in list order that contains (x, z).
std::optional<std::size_t> find_triangle(const CrFloorMesh& floor, float x, float z);
std::optional<float> floor_height_at(const CrFloorMesh& floor, float x, float z);

// Moves from a point towards a target, stopping where the floor ends and
// keeping `radius` away from the boundary edges.
std::optional<std::array<float, 2>> move_on_floor(const CrFloorMesh& floor, float from_x, float from_z, float to_x,
                                                  float to_z, float radius);
// The nearest point where a ray meets a triangle, vertical ones included.
std::optional<Vec3> ray_floor_hit(const CrFloorMesh& floor, const Vec3& origin, const Vec3& direction);

// A* over the triangles from the one under `start` to the one under `goal`,
// both of whose centroids must lie in the view volume of `clip` (projection
// times view). Writes start, the centroids along the way and goal into
// `floor.path`; false and an empty path when there is no such path.
bool find_path(CrFloorMesh& floor, const Vec3& start, const Vec3& goal, const math::Mat4& clip);
// Drops path points that a straight walk clear of the boundary can skip.
bool optimize_path(CrFloorMesh& floor);

}  // namespace scene3d::collision
