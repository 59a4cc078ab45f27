// Records of small valid 3-D files, as the readers produce them, shared by the
// reader tests and the fuzz seeds.
#pragma once

#include "formats/model3d/amt.h"
#include "formats/model3d/effect_3de.h"
#include "formats/model3d/effect_pae.h"
#include "formats/model3d/mot.h"
#include "formats/model3d/pol.h"

namespace model3d_fixtures {

using namespace model3d::parser;

// Builds the mesh exactly as the reader would return it, because tests compare whole records for
// equality. A list that a version's file does not carry must stay empty: alphas start with version
// 2, blend uvs and blend weights exist in version 4 alone.
inline PolMesh sample_mesh(int32_t version, std::string name, uint32_t material) {
  PolMesh m;
  m.name = std::move(name);
  m.material = material;
  // Positions go through position_from_file, so they carry the reader's scaling and mirrored z:
  // file (1, 2, 3) becomes (0.0254, 0.0508, -0.0762).
  m.vertices = {{{{0, 1.0f}}, position_from_file(1, 2, 3)},
                {{{0, 0.25f}, {1, 0.75f}}, position_from_file(-4, 5.5f, 0)}};
  m.uvs = {{0, 0}, {1, 0.5f}};
  m.light_uvs = {{0.25f, 0.75f}};
  if (version == 4) m.blend_uvs = {{0.5f, 0.5f}};
  // From version 2 on a colour channel is one byte, so the values must be whole 255ths to read
  // back equal: 51 / 255 survives, while 0.1 would need 25.5. Version 1 has no such limit.
  m.colors = version == 1 ? std::vector<Vec3>{{0.1f, 0.2f, 0.3f}} : std::vector<Vec3>{{51 / 255.0f, 1.0f, 0.0f}};
  if (version != 1) m.alphas = {128 / 255.0f, 1.0f};
  if (version == 4) m.blend_weights = {64 / 255.0f};
  PolTriangle t;
  // Every corner index has to stay inside its list: two vertices and two uvs allow 0 and 1, the
  // single light uv and colour allow only 0.
  t.vertex = {0, 1, 0};
  t.uv = {0, 1, 1};
  t.light_uv = {0, 0, 0};
  t.color = {0, 0, 0};
  if (version != 1) t.alpha = {0, 1, 1};
  t.normals = {normal_from_file(0, 0, 1), normal_from_file(0, 1, 0), normal_from_file(1, 0, 0)};
  m.triangles = {t};
  // The reader derives these flags from the name's markers and from the presence of light uvs, so
  // they are computed here in the same way.
  m.flags = mesh_flags_from_name(m.name) | kMeshHasLightUv;
  return m;
}

inline PolMaterial plain_material(std::string name, std::string texture) {
  PolMaterial m;
  m.name = std::move(name);
  // The marker search is case-sensitive and both may apply; "y(sprite)" gets only the sprite flag.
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
    // Set for version 4 alone, where the tiling is read from the two parameters of the type 1
    // texture.
    body.uv_tiling = {2, 3};
    PolMaterial pair;
    pair.name = "pair";
    pair.sub_materials = {plain_material("x", "x.tga"), plain_material("y(sprite)", "y.tga")};
    PolMaterial layered;
    layered.name = "layered";
    // The deepest nesting the reader takes: a group inside a group. The inner one must have
    // exactly two members, and a further level is refused.
    layered.sub_materials = {plain_material("a", "a.tga"), pair};
    f.materials = {body, layered};
  } else {
    body.sub_materials = {plain_material("inner", "inner.tga"), plain_material("outer", "outer.tga")};
    f.materials = {body, plain_material("plain", "plain.tga")};
  }
  f.meshes = {sample_mesh(version, "arm(both)", 0), std::nullopt, sample_mesh(version, "leg(nolighting)", 1)};
  // Rotations are given w first and have length 1, so normalising changes no digits: (0.5, 0.5,
  // -0.5, 0.5) becomes (-0.5, 0.5, 0.5, 0.5).
  f.bones = {{rotation_from_file(1, 0, 0, 0), "root", 0, -1, position_from_file(0, 10, 0)},
             {rotation_from_file(0.5f, 0.5f, -0.5f, 0.5f), "arm", 1, 0, position_from_file(3, 0, -2)}};
  // Runs after materials and meshes are set, since it looks up one through the other. In version 4
  // the leg's "layered" has two sub-materials, in versions 1 and 2 the arm's "body" does; the
  // other mesh keeps its default.
  for (auto& mesh : f.meshes)
    if (mesh && f.materials[mesh->material].sub_materials.size() >= 2) mesh->triangles[0].sub_material = 1;
  return f;
}

inline CrMotion sample_motion() {
  CrMotion m;
  m.name = "walk";
  // Must equal the length of each bone's key list, because the file has one frame count for all
  // bones.
  m.frame_count = 2;
  m.bones = {{"root",
              {{rotation_from_file(1, 0, 0, 0), position_from_file(0, 1, 2)},
               {rotation_from_file(0, 0, 1, 0), position_from_file(0, 1, 3)}},
              0,
              -1},
             {"arm",
              {{rotation_from_file(0.5f, 0.5f, 0.5f, 0.5f), position_from_file(1, 0, 0)},
               {rotation_from_file(1, 0, 0, 0), position_from_file(1, 0, -1)}},
              1,
              0}};
  return m;
}

inline AmtFile sample_amt() {
  AmtFile a;
  a.version = 4;
  // Version 4 takes seven values per entry. The AMT tests also count on the name lengths and on
  // "plain" being last.
  a.entries = {{"body(alpha)", {1, 2, 3, 4, 5, 6, 0x3F800000}}, {"plain", {7, 8, 9, 10, 11, 12, 13}}};
  return a;
}

inline model3d::s3de::S3deObject full_3de_object() {
  model3d::s3de::S3deObject o;
  o.name = "spark";
  o.damage_list = {1, -2};
  o.position_keys = {{1, 0, 1, 2, -3, 0, 0}, {2, 10, -1, 0.5f, 4, 0.25f, 0.75f}};
  o.size_keys = {{0, 0, 1}, {1, 5, 2}};
  o.alpha_keys = {{2, 3, 0.5f}};
  o.rotation_keys = {{1, 0, 10, 20, 30}};
  o.mul_color_keys = {{0, 4, 1, 0.5f, 0}};
  o.add_color_keys = {{2, 8, 0, 0, 1}};
  o.texture_name = "fire";
  o.polygon_name = "shard";
  // The two halves of each pair differ, so a reader that swaps them cannot give this record back.
  o.begin_size = {1, 0.5f};
  o.end_size = {2, 0};
  o.offset_z = {-3, 1};
  o.speed = {2.5f, 0.5f};
  o.end_rot_y = {90, 10};
  o.revolution_angle_z = {5, 6};
  o.revolution_distance_x = {1, 2};
  o.alpha_fade_out_frame = {12, 3};
  o.move_type = 1;
  o.blend_type = 1;
  o.kind = 1;
  o.create_pos_type = 2;
  o.emitter_link_type = 3;
  o.posture_type = 3;
  o.dir_type = 5;
  o.create_distance = 0.125f;
  o.count = 40;
  o.direction = {0.5f, 1, -2};
  o.direction_angle = 45;
  o.mass = 1.5f;
  o.air_resistance = 0.01f;
  o.child_frame = 30;
  o.texture_anime_frame = 2;
  o.soft_fog_edge = true;
  o.free_fall = true;
  return o;
}

inline model3d::particle::ParticleObject full_pae_object() {
  namespace particle = model3d::particle;
  particle::ParticleObject o;
  o.name = "flame";
  o.type = 2;
  o.particle_count = 12;
  o.pos[0] = particle::ParticlePos{particle::ParticlePosUnit{particle::PosUnitKind::Bone, 1, "hand", {1, 2, -3}, 0}};
  o.pos[1] = particle::ParticlePos{particle::ParticlePosUnit{particle::PosUnitKind::RandomDirection, 0, "", {}, 4}};
  o.begin_frame = 2;
  o.end_frame = 30;
  o.stop_frame = 25;
  o.move_type = 2;
  o.move_curve = 0.5f;
  o.curve_length = {1, 2, -3};
  o.dir_type = true;
  o.up_vec_type = 1;
  o.size = {1, 3};
  o.size2 = {1, 0.5f};
  o.size_x_type = {0, 1};
  o.rotation_end = {0, 90, 0};
  o.revolution_distance_begin = {1, 0, 0};
  o.offset_y = -0.5f;
  o.textures = {"a", "b"};
  o.texture_anime_time = 4;
  o.blend_type = 1;
  o.alpha_fade_out_time = 7;
  o.frame_reference_type = 1;
  o.frame_reference_param = 3;
  o.child_frame = 6;
  o.child_end_slope = 0.25f;
  o.damage = {10};
  o.polygon_name = "shard";
  return o;
}

}  // namespace model3d_fixtures
