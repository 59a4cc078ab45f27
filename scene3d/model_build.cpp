// Building a drawable model from a parsed POL file: bones, flattened
// materials with their textures, skinned triangle lists, floor and bounds.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>

#include "scene3d/model.h"

namespace scene3d::model {

using model3d::parser::PolBone;
using model3d::parser::PolFile;
using model3d::parser::PolMaterial;
using model3d::parser::PolMesh;

// Null stands for both a missing archive entry and an image that does not decode. build_material
// relies on that: a null colour map ends the material early, a null frame ends the animation, and
// a null optional map is left off.
SharedTexture load_texture(const archive::Archive& archive, std::string_view model_name, std::string_view file_name) {
  auto entry = archive_lookup(archive, model_name, file_name, "");
  if (!entry) return nullptr;
  auto image = decode_archive_image(entry->bytes());
  if (!image) return nullptr;
  return std::make_shared<const Texture3d>(texture_from_image(*image, true));
}

namespace {

// Builds R(rotation) * T(position), so a point is moved first and turned afterwards.
// compute_bone_matrices multiplies this matrix in to the right of the animated pose, so changing
// the order here would misplace skinned vertices.
math::Mat4 bone_matrix(const PolBone& bone) {
  auto q = bone.rotation;
  float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The negated test also catches a NaN length, which fails any comparison. Zero, infinite and NaN
  // lengths all give the identity rotation.
  if (!(len > 0) || !std::isfinite(len))
    q = {0, 0, 0, 1};
  else
    for (float& v : q) v /= len;
  float x = q[0], y = q[1], z = q[2], w = q[3];
  math::Mat4 m = math::kIdentity;
  m[0] = 1 - 2 * (y * y + z * z);
  m[1] = 2 * (x * y + z * w);
  m[2] = 2 * (x * z - y * w);
  m[4] = 2 * (x * y - z * w);
  m[5] = 1 - 2 * (x * x + z * z);
  m[6] = 2 * (y * z + x * w);
  m[8] = 2 * (x * z + y * w);
  m[9] = 2 * (y * z - x * w);
  m[10] = 1 - 2 * (x * x + y * y);
  const auto& p = bone.position;
  // The translation column is R * p, not p itself. For a quarter turn about z and p = (1, 0, 0),
  // column 0 of R is (0, 1, 0), so m[12..14] becomes (0, 1, 0).
  for (int r = 0; r < 3; ++r) m[12 + r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2];
  return m;
}

const PolBone* find_bone(const PolFile& pol, int32_t id) {
  for (const auto& b : pol.bones) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

}  // namespace

// Keeps parents ahead of their children in `bones`, which lets compute_bone_matrices finish a
// skeleton in one forward pass. A failing call leaves `bones` and bone_ids as they were, because
// the walk upwards ends before anything is pushed.
std::optional<uint64_t> build_bone(const PolFile& pol, const PolBone& bone, std::vector<CrBone>& bones,
                                   std::map<int32_t, uint64_t>& bone_ids) {
  if (auto known = bone_ids.find(bone.id); known != bone_ids.end()) return known->second;
  // Walk up to the first parent already built, then build downwards. The
  // file controls the chain, so this is a loop, and a chain that reaches an
  // id already on it is a cycle, which fails like a missing parent.
  std::vector<const PolBone*> chain = {&bone};
  std::set<int32_t> on_chain = {bone.id};
  for (const PolBone* cur = &bone; cur->parent >= 0 && !bone_ids.contains(cur->parent);) {
    const PolBone* parent = find_bone(pol, cur->parent);
    if (!parent || on_chain.contains(parent->id)) return std::nullopt;
    on_chain.insert(parent->id);
    chain.push_back(parent);
    cur = parent;
  }
  // Going backwards handles the topmost ancestor first, so bone_ids.at finds each parent. If a
  // file lists bone 5 (parent 2) before root 2, the chain is {5, 2}: bone 2 gets index 0, and bone
  // 5 gets index 1 with parent 0.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const PolBone& b = **it;
    CrBone out;
    out.parent = b.parent < 0 ? -1 : static_cast<int32_t>(bone_ids.at(b.parent));
    out.index = bones.size();
    out.name = b.name;
    out.matrix = bone_matrix(b);
    bone_ids[b.id] = out.index;
    bones.push_back(std::move(out));
  }
  // The requested bone started the chain, so it was pushed last and holds the final index.
  return bones.size() - 1;
}

namespace {

// The AMT words hold floats; this smallest normal half-float step and all
// below it count as no rim light.
constexpr float kMinRimExponent = 6.103516e-5f;

// Takes the first entry whose name equals the material's; without one the CrMaterial defaults
// stay. Each group of values is read after a length check, so a short entry fills in what it can.
void apply_amt(const PolMaterial& material, const model3d::parser::AmtFile& amt, CrMaterial& out) {
  auto entry =
      std::find_if(amt.entries.begin(), amt.entries.end(), [&](const auto& e) { return e.name == material.name; });
  if (entry == amt.entries.end()) return;
  const auto& v = entry->values;
  auto f = [&](std::size_t i) { return std::bit_cast<float>(v[i]); };
  std::size_t n = v.size();
  if (n > 2) {
    out.specular_level = f(0);
    out.shininess = f(2);
  }
  if (amt.version >= 4 && n > 6) out.shadow_darkness = f(6);
  // Version 4 entries give the shadow darkness but no rim values, lower versions the reverse, and
  // higher versions both.
  if (amt.version != 4 && n > 10) {
    float rim = f(7);
    out.rim_exponent = rim < kMinRimExponent ? 0.0f : rim;
    out.rim_color = {f(8), f(9), f(10)};
  }
}

}  // namespace

// A material with no colour map, or one that does not load, comes back with just its tiling and
// flags: no other maps, no AMT values, and alpha false.
CrMaterial build_material(const PolMaterial& material, const model3d::parser::AmtFile* amt,
                          const archive::Archive& archive, std::string_view model_name, int32_t variant) {
  CrMaterial out;
  out.uv_tiling = material.uv_tiling;
  out.flags = material.flags;
  const auto& names = material.textures;
  if (!names[kColorMap]) return out;
  auto color = load_texture(archive, model_name, *names[kColorMap]);
  if (!color) return out;
  out.textures.push_back(color);
  const std::string& color_name = *names[kColorMap];
  // The frame number goes in brackets before the extension: body.bmp is followed by body[1].bmp,
  // body[2].bmp and so on. A name without a dot gets no frames.
  if (auto dot = color_name.rfind('.'); dot != std::string::npos) {
    std::string_view stem = std::string_view(color_name).substr(0, dot);
    std::string_view ext = std::string_view(color_name).substr(dot + 1);
    // Frames are numbered from 1 and end at the first gap; each one read is
    // a texture the archive really holds, so the archive bounds the count.
    for (uint64_t n = 1;; ++n) {
      std::string frame = std::string(stem) + "[" + std::to_string(n) + "]." + std::string(ext);
      auto texture = load_texture(archive, model_name, frame);
      if (!texture) break;
      out.textures.push_back(std::move(texture));
    }
  }
  auto optional_map = [&](std::size_t type) -> SharedTexture {
    return names[type] ? load_texture(archive, model_name, *names[type]) : nullptr;
  };
  out.specular_map = optional_map(kSpecularMap);
  // An alpha slot that names the colour map again adds nothing when that image already carries
  // alpha. The material still counts as transparent through color->has_alpha.
  if (!(color->has_alpha && names[kAlphaMap] && *names[kAlphaMap] == color_name))
    out.alpha_map = optional_map(kAlphaMap);
  out.light_map = optional_map(kLightMap);
  out.normal_map = optional_map(kNormalMap);

  bool transparent = color->has_alpha || out.alpha_map != nullptr;
  // Both branches need transparency in the textures, but the flags work in opposite directions: a
  // non-zero variant blends if kMaterialAlpha is set, variant 0 blends unless kMaterialSprite is
  // set.
  if (variant != 0) {
    out.alpha = transparent && (out.flags & model3d::parser::kMaterialAlpha) != 0;
  } else {
    out.alpha = transparent && (out.flags & model3d::parser::kMaterialSprite) == 0;
  }
  if (amt) apply_amt(material, *amt, out);
  return out;
}

namespace {

using model3d::parser::Vec2;
using model3d::parser::Vec3;

template <class T>
T at_or(const std::vector<T>& list, uint32_t index, T fallback) {
  return index < list.size() ? list[index] : fallback;
}

// A zero, infinite or NaN length gives the zero vector instead of a division by it.
Vec3 normalise_or_zero(const Vec3& v) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len == 0 || !std::isfinite(len)) return {0, 0, 0};
  return {v[0] / len, v[1] / len, v[2] / len};
}

void fill_bones(model3d::parser::PolVertex& vertex, const std::map<int32_t, uint64_t>& bone_ids, CrVertex& out) {
  auto& w = vertex.weights;
  std::stable_sort(w.begin(), w.end(), [](const auto& a, const auto& b) { return a.weight > b.weight; });
  std::size_t used = std::min<std::size_t>(w.size(), 4);
  float sum = 0;
  for (std::size_t i = 0; i < used; ++i) sum += w[i].weight;
  if (sum > 0) {
    for (std::size_t i = 0; i < used; ++i) w[i].weight /= sum;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (i < used) {
      // A weight for an unknown bone keeps its share but points to index -1. Unused slots also get
      // -1, with weight 0.
      auto id = bone_ids.find(static_cast<int32_t>(w[i].bone_id));
      out.bone_index[i] = id == bone_ids.end() ? -1 : static_cast<int32_t>(id->second);
      out.bone_weight[i] = w[i].weight;
    } else {
      out.bone_index[i] = -1;
      out.bone_weight[i] = 0;
    }
  }
}

}  // namespace

// Collects the triangles of one sub-material and writes a separate vertex for each corner, since
// uvs, normals and colours are given per corner. material_index must lie inside `materials`,
// because at() throws otherwise.
std::optional<CrMesh> build_mesh(PolMesh& mesh, uint32_t sub_material, uint64_t material_index,
                                 const std::vector<CrMaterial>& materials, const std::map<int32_t, uint64_t>& bone_ids,
                                 bool has_bones, int32_t variant) {
  const CrMaterial& material = materials.at(material_index);
  CrMesh out;
  bool light_uvs = !mesh.light_uvs.empty() && material.light_map;
  bool colours = !mesh.colors.empty() || !mesh.alphas.empty();
  bool blend = !mesh.blend_weights.empty() && material.blend_texture;
  for (const auto& tri : mesh.triangles) {
    if (tri.sub_material != sub_material) continue;
    std::array<Vec3, 3> pos;
    std::array<Vec2, 3> uv;
    for (int c = 0; c < 3; ++c) {
      // A vertex number past the list puts the corner at the origin instead of dropping the
      // triangle, so the output stays at three vertices per triangle.
      pos[c] = tri.vertex[c] < mesh.vertices.size() ? mesh.vertices[tri.vertex[c]].position : Vec3{};
      uv[c] = at_or(mesh.uvs, tri.uv[c], Vec2{});
    }
    Vec3 t{}, s{};
    // Finds the directions in which u and v grow across the triangle. Edges (1, 0, 0) and (0, 1,
    // 0) with uvs (0, 0), (1, 0), (0, 1) give r = 1, t = (1, 0, 0) and s = (0, 1, 0).
    if (material.normal_map) {
      Vec3 e1 = math::sub(pos[1], pos[0]), e2 = math::sub(pos[2], pos[0]);
      float du1 = uv[1][0] - uv[0][0], dv1 = uv[1][1] - uv[0][1];
      float du2 = uv[2][0] - uv[0][0], dv2 = uv[2][1] - uv[0][1];
      float r = 1.0f / (du1 * dv2 - du2 * dv1);
      // Uvs that enclose no area make the divisor zero; a factor of 1 stops the infinity from
      // spreading into t and s.
      if (!std::isfinite(r)) r = 1.0f;
      t = math::scale(math::sub(math::scale(e1, dv2), math::scale(e2, dv1)), r);
      s = math::scale(math::sub(math::scale(e2, du1), math::scale(e1, du2)), r);
    }
    for (int c = 0; c < 3; ++c) {
      CrVertex v;
      v.position = pos[c];
      v.normal = tri.normals[c];
      v.uv = uv[c];
      if (light_uvs) v.light_uv = at_or(mesh.light_uvs, tri.light_uv[c], Vec2{});
      if (colours) {
        // Colours and alphas have separate indices and either list may be empty: a corner without
        // a valid colour stays white, one without a valid alpha stays opaque.
        if (tri.color[c] < mesh.colors.size()) {
          const auto& rgb = mesh.colors[tri.color[c]];
          v.color = {rgb[0], rgb[1], rgb[2], 1};
        }
        if (tri.alpha[c] < mesh.alphas.size()) v.color[3] = mesh.alphas[tri.alpha[c]];
      }
      if (has_bones) {
        if (tri.vertex[c] < mesh.vertices.size()) {
          fill_bones(mesh.vertices[tri.vertex[c]], bone_ids, v);
        } else {
          v.bone_index = {-1, -1, -1, -1};
          v.bone_weight = {0, 0, 0, 0};
        }
      } else {
        v.bone_index = {0, 0, 0, 0};
        v.bone_weight = {0, 0, 0, 0};
      }
      if (blend) {
        v.blend_weight = at_or(mesh.blend_weights, tri.blend_weight[c], 0.0f);
        v.blend_uv = mesh.blend_uvs.empty() ? uv[c] : at_or(mesh.blend_uvs, tri.blend_uv[c], uv[c]);
      }
      if (material.normal_map) {
        const Vec3& n = v.normal;
        // Takes out the part of t that runs along the normal. The handedness records mirrored uvs:
        // if the second uv in the example above were (-1, 0), t would be (-1, 0, 0) and s still
        // (0, 1, 0), so a normal of (0, 0, 1) gives -1.
        Vec3 xyz = normalise_or_zero(math::sub(t, math::scale(n, math::dot(n, t))));
        float hand = math::dot(math::cross(n, t), s) < 0 ? -1.0f : 1.0f;
        v.tangent = {xyz[0], xyz[1], xyz[2], hand};
      }
      out.vertices.push_back(v);
    }
  }
  if (out.vertices.empty()) return std::nullopt;

  out.bbox_min = out.bbox_max = out.vertices.front().position;
  for (const auto& v : out.vertices) {
    for (int i = 0; i < 3; ++i) {
      out.bbox_min[i] = std::min(out.bbox_min[i], v.position[i]);
      out.bbox_max[i] = std::max(out.bbox_max[i], v.position[i]);
    }
  }
  if (!std::isfinite(out.bbox_min[0])) out.bbox_min = out.bbox_max = {0, 0, 0};

  out.name = mesh.name;
  out.material = material_index;
  out.uv_scroll = mesh.uv_scroll;
  out.flags = mesh.flags;
  for (int i = 0; i < 3; ++i) out.edge_color[i] = mesh.edge_color[i] / 255.0f;
  out.edge_size = mesh.edge_size == 0 ? kDefaultEdgeSize : mesh.edge_size;
  out.specular_color = mesh.specular_color;
  out.specular_power = mesh.specular_power;
  using model3d::parser::kMeshAdditive;
  using model3d::parser::kMeshAlpha;
  using model3d::parser::kMeshSprite;
  // With a non-zero variant the mesh flags alone can put a mesh in the blended pass. With variant
  // 0 the material must be blended, and kMeshSprite takes the mesh out again.
  if (variant != 0) {
    out.alpha = material.alpha || (mesh.flags & (kMeshAlpha | kMeshAdditive)) != 0;
  } else {
    out.alpha = material.alpha && (mesh.flags & kMeshSprite) == 0;
  }
  return out;
}

namespace {

constexpr std::string_view kFloorMeshName = "collision";

// Clears both lists before filling them, so a caller can pass the same pair for one mesh after
// another.
collision::FloorSourceMesh floor_source(const PolMesh& mesh, std::vector<Vec3>& positions,
                                        std::vector<std::array<uint32_t, 3>>& triangles) {
  positions.clear();
  triangles.clear();
  for (const auto& v : mesh.vertices) positions.push_back(v.position);
  for (const auto& t : mesh.triangles) triangles.push_back(t.vertex);
  return {positions, triangles};
}

}  // namespace

// The order of the stages matters: build_mesh looks up bone_ids and reads the maps and alpha of
// finished materials, so bones and materials come before meshes.
std::shared_ptr<CrModel> build_model(PolFile& pol, const model3d::parser::AmtFile* amt, const archive::Archive& archive,
                                     std::string_view name, int32_t variant) {
  auto model = std::make_shared<CrModel>();
  model->name = name;
  if (pol.bones.size() > kMaxBones) return nullptr;
  for (const auto& bone : pol.bones) {
    auto index = build_bone(pol, bone, model->bones, model->bone_ids);
    if (!index) return nullptr;
    model->bone_slots.push_back(*index);
  }
  // Two bones with one id resolve to a single built bone, which leaves `bones` shorter than the
  // file's list, and the model is refused. Past this point bone_slots names each built bone
  // exactly once, which load_motion needs to reorder tracks.
  if (model->bones.size() != pol.bones.size()) return nullptr;

  // Index of each file material's first entry in the flattened list. Materials with 0, 3 and 0
  // sub-materials give {0, 1, 4} and five entries in all.
  std::vector<uint64_t> first_flat;
  for (const auto& m : pol.materials) {
    first_flat.push_back(model->materials.size());
    if (m.sub_materials.empty()) {
      model->materials.push_back(build_material(m, amt, archive, name, variant));
      continue;
    }
    for (const auto& sub : m.sub_materials) {
      // A sub-material that itself has two or more children is a blend: the first child supplies
      // the material proper, the second its colour map and tiling as the blend layer.
      const PolMaterial& base = sub.sub_materials.size() >= 2 ? sub.sub_materials[0] : sub;
      CrMaterial built = build_material(base, amt, archive, name, variant);
      if (sub.sub_materials.size() >= 2) {
        const PolMaterial& second = sub.sub_materials[1];
        if (second.textures[kColorMap]) {
          built.blend_texture = load_texture(archive, name, *second.textures[kColorMap]);
          built.blend_uv_tiling = second.uv_tiling;
        }
      }
      model->materials.push_back(std::move(built));
    }
  }
  // A mesh whose material number names no material (a file with meshes but
  // no materials at all, or a number past the list) draws with a plain
  // default material added once at the end.
  std::optional<uint64_t> default_material;
  auto fallback = [&] {
    if (!default_material) {
      default_material = model->materials.size();
      model->materials.push_back(CrMaterial{});
    }
    return *default_material;
  };

  bool has_bones = !model->bones.empty();
  bool any_vertex = false;
  for (auto& slot : pol.meshes) {
    if (!slot) continue;
    PolMesh& mesh = *slot;
    // The model's box also covers the floor mesh, which is skipped after this loop, and vertices
    // that no triangle uses.
    for (const auto& v : mesh.vertices) {
      if (!any_vertex) {
        model->bbox_min = model->bbox_max = v.position;
        any_vertex = true;
      }
      for (int i = 0; i < 3; ++i) {
        model->bbox_min[i] = std::min(model->bbox_min[i], v.position[i]);
        model->bbox_max[i] = std::max(model->bbox_max[i], v.position[i]);
      }
    }
    if (mesh.name == kFloorMeshName) continue;
    std::size_t subs = 0;
    uint64_t k;
    if (mesh.material < pol.materials.size()) {
      k = first_flat[mesh.material];
      subs = pol.materials[mesh.material].sub_materials.size();
    } else {
      k = fallback();
    }
    // A material with sub-materials is tried once for each of them, and build_mesh answers none
    // for those without triangles. A plain material gets a single pass as sub-material 0.
    for (uint32_t j = 0; j < std::max<std::size_t>(subs, 1); ++j) {
      auto built = build_mesh(mesh, j, k + (subs > 0 ? j : 0), model->materials, model->bone_ids, has_bones, variant);
      if (built) model->meshes.push_back(std::move(*built));
    }
  }

  std::vector<Vec3> positions;
  std::vector<std::array<uint32_t, 3>> triangles;
  // The first mesh with the floor name supplies the whole floor. Meshes flagged for height
  // detection count just when there is no such mesh, and their triangles are then gathered into
  // one floor.
  auto floor_mesh =
      std::find_if(pol.meshes.begin(), pol.meshes.end(), [](const auto& m) { return m && m->name == kFloorMeshName; });
  if (floor_mesh != pol.meshes.end()) {
    model->collision = collision::build_floor_mesh(floor_source(**floor_mesh, positions, triangles));
  } else {
    for (const auto& m : pol.meshes) {
      if (!m || !(m->flags & model3d::parser::kMeshHeightDetection)) continue;
      if (!model->collision) model->collision.emplace();
      collision::append_mesh_floor_triangles(floor_source(*m, positions, triangles), *model->collision);
    }
  }
  model->has_alpha = std::any_of(model->meshes.begin(), model->meshes.end(), [](const CrMesh& m) { return m.alpha; });
  return model;
}

}  // namespace scene3d::model
