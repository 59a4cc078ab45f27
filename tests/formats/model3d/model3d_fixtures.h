// Records of small valid 3-D files, as the readers produce them, shared by the
// reader tests and the fuzz seeds.
#pragma once

#include "formats/model3d/amt.h"
#include "formats/model3d/mot.h"
#include "formats/model3d/pol.h"

namespace model3d_fixtures {

using namespace model3d::parser;

inline PolMesh sample_mesh(int32_t version, std::string name, uint32_t material) {
  PolMesh m;
  m.name = std::move(name);
  m.material = material;
  m.vertices = {{{{0, 1.0f}}, position_from_file(1, 2, 3)},
                {{{0, 0.25f}, {1, 0.75f}}, position_from_file(-4, 5.5f, 0)}};
  m.uvs = {{0, 0}, {1, 0.5f}};
  m.light_uvs = {{0.25f, 0.75f}};
  if (version == 4) m.blend_uvs = {{0.5f, 0.5f}};
  m.colors = version == 1 ? std::vector<Vec3>{{0.1f, 0.2f, 0.3f}} : std::vector<Vec3>{{51 / 255.0f, 1.0f, 0.0f}};
  if (version != 1) m.alphas = {128 / 255.0f, 1.0f};
  if (version == 4) m.blend_weights = {64 / 255.0f};
  PolTriangle t;
  t.vertex = {0, 1, 0};
  t.uv = {0, 1, 1};
  t.light_uv = {0, 0, 0};
  t.color = {0, 0, 0};
  if (version != 1) t.alpha = {0, 1, 1};
  t.normals = {normal_from_file(0, 0, 1), normal_from_file(0, 1, 0), normal_from_file(1, 0, 0)};
  m.triangles = {t};
  m.flags = mesh_flags_from_name(m.name) | kMeshHasLightUv;
  return m;
}

inline PolMaterial plain_material(std::string name, std::string texture) {
  PolMaterial m;
  m.name = std::move(name);
  m.flags = (m.name.find("(sprite)") != std::string::npos ? kMaterialSprite : 0) |
            (m.name.find("(alpha)") != std::string::npos ? kMaterialAlpha : 0);
  m.textures[1] = std::move(texture);
  return m;
}

// Two materials (the first with sub-materials or a group), two meshes around
// an empty slot, two bones.
inline PolFile sample_pol(int32_t version) {
  PolFile f;
  f.version = version;
  PolMaterial body = plain_material("body(alpha)", "skin.tga");
  body.textures[6] = "mask.tga";
  if (version == 4) {
    body.uv_tiling = {2, 3};
    PolMaterial pair;
    pair.name = "pair";
    pair.sub_materials = {plain_material("x", "x.tga"), plain_material("y(sprite)", "y.tga")};
    PolMaterial layered;
    layered.name = "layered";
    layered.sub_materials = {plain_material("a", "a.tga"), pair};
    f.materials = {body, layered};
  } else {
    body.sub_materials = {plain_material("inner", "inner.tga"), plain_material("outer", "outer.tga")};
    f.materials = {body, plain_material("plain", "plain.tga")};
  }
  f.meshes = {sample_mesh(version, "arm(both)", 0), std::nullopt, sample_mesh(version, "leg(nolighting)", 1)};
  f.bones = {{rotation_from_file(1, 0, 0, 0), "root", 0, -1, position_from_file(0, 10, 0)},
             {rotation_from_file(0.5f, 0.5f, -0.5f, 0.5f), "arm", 1, 0, position_from_file(3, 0, -2)}};
  for (auto& mesh : f.meshes)
    if (mesh && f.materials[mesh->material].sub_materials.size() >= 2) mesh->triangles[0].sub_material = 1;
  return f;
}

inline CrMotion sample_motion() {
  CrMotion m;
  m.name = "walk";
  m.frame_count = 2;
  m.bones = {{"root", {{rotation_from_file(1, 0, 0, 0), position_from_file(0, 1, 2)},
                       {rotation_from_file(0, 0, 1, 0), position_from_file(0, 1, 3)}}, 0, -1},
             {"arm", {{rotation_from_file(0.5f, 0.5f, 0.5f, 0.5f), position_from_file(1, 0, 0)},
                      {rotation_from_file(1, 0, 0, 0), position_from_file(1, 0, -1)}}, 1, 0}};
  return m;
}

inline AmtFile sample_amt() {
  AmtFile a;
  a.version = 4;
  a.entries = {{"body(alpha)", {1, 2, 3, 4, 5, 6, 0x3F800000}}, {"plain", {7, 8, 9, 10, 11, 12, 13}}};
  return a;
}

}  // namespace model3d_fixtures
