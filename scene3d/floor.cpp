// Floor mesh records, their build from a model mesh, and the point queries.
#include "scene3d/floor.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace scene3d::collision {

CrFloorTriangle make_floor_triangle(const Vec3& a, const Vec3& b, const Vec3& c) {
  CrFloorTriangle t;
  t.min_x = std::min({a[0], b[0], c[0]});
  t.max_x = std::max({a[0], b[0], c[0]});
  t.min_z = std::min({a[2], b[2], c[2]});
  t.max_z = std::max({a[2], b[2], c[2]});
  Vec3 n = math::cross(math::sub(b, a), math::sub(c, a));
  // A zero n.y leaves the slopes infinite or not a number: such a triangle
  // holds no point but still takes part in ray tests and links.
  t.slope_x = -n[0] / n[1];
  t.slope_z = -n[2] / n[1];
  t.height_offset = math::dot(n, a) / n[1];
  t.vertex_a = a;
  t.vertex_b = b;
  t.vertex_c = c;
  for (int i = 0; i < 3; ++i) t.centroid[i] = (a[i] + b[i] + c[i]) / 3.0f;
  return t;
}

void append_mesh_floor_triangles(const FloorSourceMesh& mesh, CrFloorMesh& floor) {
  floor.triangles.reserve(floor.triangles.size() + mesh.triangles.size());
  auto at = [&](uint32_t i) { return i < mesh.positions.size() ? mesh.positions[i] : Vec3{0, 0, 0}; };
  for (const auto& tri : mesh.triangles) {
    floor.triangles.push_back(make_floor_triangle(at(tri[0]), at(tri[1]), at(tri[2])));
  }
}

const Vec3& triangle_vertex(const CrFloorTriangle& triangle, std::size_t k) {
  return k == 0 ? triangle.vertex_a : k == 1 ? triangle.vertex_b : triangle.vertex_c;
}

CrFloorEdge make_floor_edge(const CrFloorTriangle& triangle, uint64_t index, uint64_t edge) {
  const Vec3& a = triangle_vertex(triangle, edge);
  const Vec3& b = triangle_vertex(triangle, (edge + 1) % 3);
  CrFloorEdge e;
  e.ax = a[0];
  e.az = a[2];
  e.bx = b[0];
  e.bz = b[2];
  e.min_x = std::min(a[0], b[0]);
  e.max_x = std::max(a[0], b[0]);
  e.min_z = std::min(a[2], b[2]);
  e.max_z = std::max(a[2], b[2]);
  e.triangle = index;
  e.edge = edge;
  return e;
}

namespace {

void link(std::vector<CrFloorTriangle>& triangles, std::size_t from, std::size_t to) {
  for (auto& slot : triangles[from].neighbours) {
    if (slot == -1) {
      slot = static_cast<int32_t>(to);
      return;
    }
  }
}

}  // namespace

CrFloorMesh build_floor_mesh(const FloorSourceMesh& mesh) {
  CrFloorMesh floor;
  append_mesh_floor_triangles(mesh, floor);
  if (mesh.positions.empty() || mesh.triangles.size() > kMaxLinkedFloorTriangles) return floor;

  // Open directed edges by vertex indices. Only an edge running the other way
  // closes one, so triangles must share a winding to be linked; an equal
  // directed edge seen again replaces the earlier one.
  std::map<std::pair<uint32_t, uint32_t>, std::pair<std::size_t, uint64_t>> open;
  for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& idx = mesh.triangles[t];
    for (uint64_t k = 0; k < 3; ++k) {
      uint32_t a = idx[k], b = idx[(k + 1) % 3];
      auto reversed = open.find({b, a});
      if (reversed != open.end()) {
        std::size_t other = reversed->second.first;
        open.erase(reversed);
        link(floor.triangles, t, other);
        link(floor.triangles, other, t);
      } else {
        open.insert_or_assign(std::pair{a, b}, std::pair{t, k});
      }
    }
  }
  floor.edges.reserve(open.size());
  for (const auto& [key, value] : open) {
    floor.edges.push_back(make_floor_edge(floor.triangles[value.first], value.first, value.second));
  }
  return floor;
}

CrFloorMesh clone_floor(const CrFloorMesh& floor) { return floor; }

std::optional<std::size_t> find_triangle(const CrFloorMesh& floor, float x, float z) {
  for (std::size_t i = 0; i < floor.triangles.size(); ++i) {
    if (triangle_contains(floor.triangles[i], x, z)) return i;
  }
  return std::nullopt;
}

std::optional<float> floor_height_at(const CrFloorMesh& floor, float x, float z) {
  auto i = find_triangle(floor, x, z);
  if (!i) return std::nullopt;
  const auto& t = floor.triangles[*i];
  return t.slope_x * x + t.slope_z * z + t.height_offset;
}

namespace {

// Halving a finite f32 distance reaches zero after at most 277 steps (from
// the largest float down past the smallest subnormal); the cap sits above
// that so a radius of 0 still runs the bisection to its end, and an infinite
// distance (from coordinates near the float limit) cannot loop forever.
constexpr int kMaxMoveBisections = 300;

bool on_floor(const CrFloorMesh& floor, float x, float z) { return find_triangle(floor, x, z).has_value(); }

}  // namespace

std::optional<std::array<float, 2>> move_on_floor(const CrFloorMesh& floor, float from_x, float from_z, float to_x,
                                                  float to_z, float radius) {
  // A target that is not a finite point would keep the halving going without
  // end (its distance never shrinks), so it finds nothing. A start or radius
  // that is not finite still goes through the steps: a target on the floor is
  // reached from anywhere, and a radius that is not a number halves nothing
  // and pushes off no edge.
  if (!std::isfinite(to_x) || !std::isfinite(to_z)) return std::nullopt;
  // Below 0 the halving would not end either; such a body is a point.
  if (radius < 0) radius = 0;
  float cx, cz;
  if (on_floor(floor, to_x, to_z)) {
    cx = to_x;
    cz = to_z;
  } else {
    if (!on_floor(floor, from_x, from_z)) return std::nullopt;
    float sx = from_x, sz = from_z, tx = to_x, tz = to_z;
    float d = std::hypot(tx - sx, tz - sz);
    for (int step = 0; step < kMaxMoveBisections && d > radius; ++step) {
      float mx = (sx + tx) * 0.5f, mz = (sz + tz) * 0.5f;
      if (on_floor(floor, mx, mz)) {
        sx = mx;
        sz = mz;
      } else {
        tx = mx;
        tz = mz;
      }
      d *= 0.5f;
    }
    cx = sx;
    cz = sz;
  }

  for (const auto& e : floor.edges) {
    if (e.max_x < cx - radius || e.min_x > cx + radius || e.max_z < cz - radius || e.min_z > cz + radius) continue;
    float ex = e.bx - e.ax, ez = e.bz - e.az;
    float len2 = ex * ex + ez * ez;
    float s = len2 > 0 ? ((cx - e.ax) * ex + (cz - e.az) * ez) / len2 : 0.0f;
    s = std::clamp(s, 0.0f, 1.0f);
    float px = e.ax + s * ex, pz = e.az + s * ez;
    float dx = cx - px, dz = cz - pz;
    float dist2 = dx * dx + dz * dz;
    if (dist2 < radius * radius) {
      float dist = std::sqrt(dist2);
      if (dist == 0.0f) {
        cx = px;
        cz = pz;
      } else {
        cx = px + radius * dx / dist;
        cz = pz + radius * dz / dist;
      }
    }
  }
  return std::array<float, 2>{cx, cz};
}

std::optional<Vec3> ray_floor_hit(const CrFloorMesh& floor, const Vec3& origin, const Vec3& direction) {
  float best = 3.4028235e38f;
  bool hit = false;
  for (const auto& t : floor.triangles) {
    Vec3 e1 = math::sub(t.vertex_b, t.vertex_a);
    Vec3 e2 = math::sub(t.vertex_c, t.vertex_a);
    Vec3 p = math::cross(direction, e2);
    float det = math::dot(e1, p);
    if (std::fabs(det) < 1e-6f) continue;
    Vec3 s = math::sub(origin, t.vertex_a);
    float u = math::dot(s, p) / det;
    if (u < 0.0f || u > 1.0f) continue;
    Vec3 q = math::cross(s, e1);
    float v = math::dot(direction, q) / det;
    if (v < 0.0f || u + v > 1.0f) continue;
    float dist = math::dot(e2, q) / det;
    if (dist > 1e-6f && dist < best) {
      best = dist;
      hit = true;
    }
  }
  if (!hit) return std::nullopt;
  return math::add(origin, math::scale(direction, best));
}

}  // namespace scene3d::collision
