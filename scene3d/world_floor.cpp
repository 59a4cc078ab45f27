// Joining instance floors into the world floor and stitching their edges.
#include "scene3d/world_floor.h"

#include <cmath>
#include <map>
#include <utility>

#include "core/numeric.h"

namespace scene3d::collision {
namespace {

bool key_matches(const WorldFloor& world, std::span<const FloorPlacement> placements) {
  if (world.key.size() != placements.size()) return false;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (world.key[i].model != placements[i].model) return false;
    for (std::size_t k = 0; k < 16; ++k) {
      if (!(world.key[i].world[k] == placements[i].world[k])) return false;
    }
  }
  return true;
}

// Points closer than a millimetre meet: coordinates are kept in thousandths,
// rounded half away from zero, saturated to 64 bits (not-a-number as 0).
using Quantised = std::array<int64_t, 3>;

Quantised quantise(const Vec3& p) {
  Quantised q{};
  for (int i = 0; i < 3; ++i) q[i] = core::saturating_i64(std::round(static_cast<double>(p[i]) * 1000.0));
  return q;
}

void link_first_free(CrFloorTriangle& triangle, int32_t other) {
  for (auto& slot : triangle.neighbours) {
    if (slot == -1) {
      slot = other;
      return;
    }
  }
}

}  // namespace

const CrFloorMesh& build_world_floor(WorldFloor& world, std::span<const FloorPlacement> placements) {
  if (key_matches(world, placements)) return world.floor;

  world.key.clear();
  CrFloorMesh out;
  std::vector<float> determinants;
  std::vector<std::size_t> offsets;
  for (const auto& p : placements) {
    world.key.push_back({p.model, p.world});
    float d = math::determinant(p.world);
    determinants.push_back(d);
    std::size_t base = out.triangles.size();
    offsets.push_back(base);
    for (const auto& t : p.floor->triangles) {
      Vec3 a = math::transform_point(p.world, t.vertex_a);
      Vec3 b = math::transform_point(p.world, t.vertex_b);
      Vec3 c = math::transform_point(p.world, t.vertex_c);
      // A mirroring placement flips the winding; swapping two corners keeps
      // the triangle standing the right way up.
      CrFloorTriangle w = d < 0 ? make_floor_triangle(a, c, b) : make_floor_triangle(a, b, c);
      for (std::size_t k = 0; k < 3; ++k) {
        w.neighbours[k] = t.neighbours[k] < 0 ? t.neighbours[k] : t.neighbours[k] + static_cast<int32_t>(base);
      }
      out.triangles.push_back(w);
    }
  }

  // Open world edges by quantised (start, end); an edge of a later instance
  // running the other way closes the most recent match of an earlier one.
  std::map<std::pair<Quantised, Quantised>, std::vector<std::pair<uint64_t, uint64_t>>> open;
  struct Pending {
    Quantised a, b;
    uint64_t triangle, edge;
  };
  for (std::size_t i = 0; i < placements.size(); ++i) {
    std::vector<Pending> pending;
    for (const auto& e : placements[i].floor->edges) {
      uint64_t g = determinants[i] < 0 ? 2 - e.edge : e.edge;
      uint64_t t = e.triangle + offsets[i];
      Quantised a = quantise(triangle_vertex(out.triangles[t], g));
      Quantised b = quantise(triangle_vertex(out.triangles[t], (g + 1) % 3));
      auto reversed = open.find({b, a});
      if (reversed != open.end() && !reversed->second.empty()) {
        uint64_t other = reversed->second.back().first;
        reversed->second.pop_back();
        link_first_free(out.triangles[other], static_cast<int32_t>(t));
        link_first_free(out.triangles[t], static_cast<int32_t>(other));
      } else {
        pending.push_back({a, b, t, g});
      }
    }
    for (const auto& p : pending) open[{p.a, p.b}].push_back({p.triangle, p.edge});
  }
  for (const auto& [key, list] : open) {
    for (const auto& [t, g] : list) out.edges.push_back(make_floor_edge(out.triangles[t], t, g));
  }
  world.floor = std::move(out);
  return world.floor;
}

}  // namespace scene3d::collision
