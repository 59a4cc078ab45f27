// Record comparison for the 3-D fuzz targets: floats equal bit for bit or
// both NaN, rotations within rounding of their normalisation.
#pragma once

#include <cmath>
#include <cstdlib>

#include "formats/model3d/mot.h"
#include "formats/model3d/pol.h"

namespace model3d_fuzz {

using namespace model3d::parser;

// Decides whether two parsed models or two parsed motions hold the same data, as a tree of pure
// predicates. same_pol and same_motion are the entry points; they walk nested vectors through
// same_list, which takes the element test as a callable, and end in same for floats and
// same_rotation for quaternions. Comparison stops at the first difference and reports just a bool.
// Since same uses ==, zeros of opposite sign match.
inline bool same(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
template <std::size_t N>
bool same(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (std::size_t i = 0; i < N; ++i)
    if (!same(a[i], b[i])) return false;
  return true;
}
// Works per component, so a quaternion and its negation differ although they describe the same
// turn. For example 0.5 against 0.500004 passes and 0.5 against 0.50002 fails.
inline bool same_rotation(const Quat& a, const Quat& b) {
  // The same() test comes first because equal infinities or two NaNs subtract to NaN. The negated
  // <= then rejects a NaN found on one side alone.
  for (std::size_t i = 0; i < 4; ++i)
    if (!same(a[i], b[i]) && !(std::fabs(a[i] - b[i]) <= 1e-5f)) return false;
  return true;
}
template <typename T, typename Eq>
bool same_list(const std::vector<T>& a, const std::vector<T>& b, Eq&& eq) {
  // Must precede the loop, which indexes b by a's size. Two empty lists are equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!eq(a[i], b[i])) return false;
  return true;
}
// The vector's own == would call two lists holding NaN at the same place different.
inline bool same_floats(const std::vector<float>& a, const std::vector<float>& b) {
  return same_list(a, b, [](float x, float y) { return same(x, y); });
}
template <std::size_t N>
bool same_arrays(const std::vector<std::array<float, N>>& a, const std::vector<std::array<float, N>>& b) {
  return same_list(a, b, [](const auto& x, const auto& y) { return same(x, y); });
}

inline bool same_mesh(const PolMesh& a, const PolMesh& b) {
  auto vertex = [](const PolVertex& x, const PolVertex& y) {
    return same(x.position, y.position) && same_list(x.weights, y.weights, [](const PolWeight& p, const PolWeight& q) {
             return p.bone_id == q.bone_id && same(p.weight, q.weight);
           });
  };
  auto triangle = [](const PolTriangle& x, const PolTriangle& y) {
    // Normals go through same() so that matching NaNs pass; the other members use plain ==.
    return x.vertex == y.vertex && x.uv == y.uv && x.light_uv == y.light_uv && x.color == y.color &&
           x.alpha == y.alpha && x.blend_uv == y.blend_uv && x.blend_weight == y.blend_weight &&
           x.sub_material == y.sub_material && same(x.normals[0], y.normals[0]) && same(x.normals[1], y.normals[1]) &&
           same(x.normals[2], y.normals[2]);
  };
  return a.name == b.name && a.flags == b.flags && a.material == b.material &&
         same_list(a.vertices, b.vertices, vertex) && same_arrays(a.uvs, b.uvs) &&
         same_arrays(a.light_uvs, b.light_uvs) && same_arrays(a.colors, b.colors) && same_floats(a.alphas, b.alphas) &&
         same_arrays(a.blend_uvs, b.blend_uvs) && same_floats(a.blend_weights, b.blend_weights) &&
         same_list(a.triangles, b.triangles, triangle);
}

inline bool same_material(const PolMaterial& a, const PolMaterial& b, int depth = 0) {
  // The root is depth 0, so materials down to depth 3 are compared. One at depth 4 makes the whole
  // result false, even when both sides are identical, which bounds the recursion.
  if (depth > 3) return false;
  return a.name == b.name && a.textures == b.textures && same(a.uv_tiling, b.uv_tiling) && a.flags == b.flags &&
         same_list(a.sub_materials, b.sub_materials,
                   [depth](const PolMaterial& x, const PolMaterial& y) { return same_material(x, y, depth + 1); });
}

inline bool same_pol(const PolFile& a, const PolFile& b) {
  return a.version == b.version &&
         same_list(a.materials, b.materials, [](const auto& x, const auto& y) { return same_material(x, y); }) &&
         same_list(a.meshes, b.meshes,
                   [](const auto& x, const auto& y) {
                     // Equal presence is checked first, so !x means both are absent and both
                     // dereferences are reached with values present.
                     return x.has_value() == y.has_value() && (!x || same_mesh(*x, *y));
                   }) &&
         same_list(a.bones, b.bones, [](const PolBone& x, const PolBone& y) {
           return x.name == y.name && x.id == y.id && x.parent == y.parent && same(x.position, y.position) &&
                  same_rotation(x.rotation, y.rotation);
         });
}

inline bool same_motion(const CrMotion& a, const CrMotion& b) {
  // The key lists are matched by their own lengths, independently of frame_count.
  return a.name == b.name && a.frame_count == b.frame_count &&
         same_list(a.bones, b.bones, [](const CrMotionBone& x, const CrMotionBone& y) {
           return x.name == y.name && x.id == y.id && x.parent == y.parent &&
                  same_list(x.keys, y.keys, [](const CrMotionKey& p, const CrMotionKey& q) {
                    return same(p.position, q.position) && same_rotation(p.rotation, q.rotation);
                  });
         });
}

}  // namespace model3d_fuzz
