// Small 3-D scenes built in memory for the renderer's tests, the golden
// picture tool and the benchmark: a textured sphere (optionally skinned over
// two bones), lights, billboards, back CGs and a perspective camera.
#pragma once

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "scene3d/motion.h"
#include "scene3d/plugin.h"

namespace scene_fixtures {

using namespace scene3d;
using namespace scene3d::crestor;

// A column-major perspective projection looking down negative z.
inline math::Mat4 perspective(float fov_y_degrees, float aspect, float near_z, float far_z) {
  const float f = 1.0f / std::tan(fov_y_degrees * std::numbers::pi_v<float> / 360.0f);
  math::Mat4 m{};
  m[0] = f / aspect;
  m[5] = f;
  m[10] = (far_z + near_z) / (near_z - far_z);
  m[11] = -1;
  m[14] = 2 * far_z * near_z / (near_z - far_z);
  return m;
}

// A checker of two colours, `cells` squares a side, `side` pixels a side.
inline std::shared_ptr<const model::Texture3d> checker(int32_t side, int32_t cells, std::array<uint8_t, 4> a,
                                                       std::array<uint8_t, 4> b, bool repeat = true) {
  model::Texture3d t;
  t.width = t.height = side;
  t.repeat = repeat;
  t.pixels.resize(static_cast<std::size_t>(side) * side * 4);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      const bool odd = ((x * cells / side) + (y * cells / side)) % 2;
      const auto& c = odd ? b : a;
      for (int i = 0; i < 4; ++i) t.pixels[(static_cast<std::size_t>(y) * side + x) * 4 + i] = c[i];
    }
  t.has_alpha = a[3] != 255 || b[3] != 255;
  return std::make_shared<const model::Texture3d>(std::move(t));
}

// A UV sphere of radius 1 as an unindexed triangle list: 2 x rings x
// segments triangles. Vertices below y = 0 follow bone 0, above it bone 1,
// blended across the middle.
inline CrMesh sphere_mesh(int rings, int segments) {
  CrMesh mesh;
  mesh.name = "sphere";
  const auto vertex = [&](int r, int s) {
    const float theta = std::numbers::pi_v<float> * static_cast<float>(r) / static_cast<float>(rings);
    const float phi = 2 * std::numbers::pi_v<float> * static_cast<float>(s) / static_cast<float>(segments);
    CrVertex v;
    v.normal = {std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)};
    v.position = v.normal;
    v.uv = {static_cast<float>(s) / static_cast<float>(segments), static_cast<float>(r) / static_cast<float>(rings)};
    const float up = std::clamp(v.position[1] * 0.5f + 0.5f, 0.0f, 1.0f);
    v.bone_index = {0, 1, -1, -1};
    v.bone_weight = {1 - up, up, 0, 0};
    v.tangent = {-std::sin(phi), 0, std::cos(phi), 1};
    return v;
  };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < segments; ++s) {
      const CrVertex a = vertex(r, s), b = vertex(r + 1, s), c = vertex(r, s + 1), d = vertex(r + 1, s + 1);
      // Counter-clockwise seen from outside, for a camera looking down -z.
      for (const CrVertex& v : {a, c, b, b, c, d}) mesh.vertices.push_back(v);
    }
  mesh.bbox_min = {-1, -1, -1};
  mesh.bbox_max = {1, 1, 1};
  return mesh;
}

// A flat square in the x-z plane at y = 0, two triangles, facing up.
inline CrMesh floor_mesh(float half) {
  CrMesh mesh;
  mesh.name = "floor";
  const auto v = [&](float x, float z, float u, float w) {
    CrVertex out;
    out.position = {x, 0, z};
    out.normal = {0, 1, 0};
    out.uv = {u, w};
    return out;
  };
  const CrVertex a = v(-half, -half, 0, 0), b = v(-half, half, 0, 4), c = v(half, -half, 4, 0), d = v(half, half, 4, 4);
  for (const CrVertex& x : {a, b, c, c, b, d}) mesh.vertices.push_back(x);
  mesh.bbox_min = {-half, 0, -half};
  mesh.bbox_max = {half, 0, half};
  return mesh;
}

struct ModelOptions {
  int rings = 8, segments = 16;
  std::array<uint8_t, 4> colour_a{230, 80, 60, 255}, colour_b{250, 230, 200, 255};
  bool skinned = false;
  float shininess = 0, specular_level = 0;
  float rim_exponent = 0;
  std::array<float, 3> rim_color{};
  uint32_t mesh_flags = 0;
  bool alpha = false;
};

inline std::shared_ptr<const CrModel> sphere_model(const ModelOptions& o = {}) {
  auto model = std::make_shared<CrModel>();
  model->name = "sphere";
  CrMaterial material;
  material.textures.push_back(checker(64, 8, o.colour_a, o.colour_b));
  material.shininess = o.shininess;
  material.specular_level = o.specular_level;
  material.rim_exponent = o.rim_exponent;
  material.rim_color = o.rim_color;
  material.alpha = o.alpha;
  model->materials.push_back(std::move(material));
  CrMesh mesh = sphere_mesh(o.rings, o.segments);
  mesh.flags = o.mesh_flags;
  mesh.alpha = o.alpha;
  model->meshes.push_back(std::move(mesh));
  model->bbox_min = {-1, -1, -1};
  model->bbox_max = {1, 1, 1};
  model->has_alpha = o.alpha;
  if (o.skinned) {
    model->bones.resize(2);
    model->bones[1].parent = 0;
  }
  return model;
}

inline std::shared_ptr<const CrModel> floor_model(float half) {
  auto model = std::make_shared<CrModel>();
  model->name = "floor";
  CrMaterial material;
  material.textures.push_back(checker(32, 2, {90, 160, 90, 255}, {60, 120, 60, 255}));
  model->materials.push_back(std::move(material));
  model->meshes.push_back(floor_mesh(half));
  model->bbox_min = {-half, 0, -half};
  model->bbox_max = {half, 0, half};
  return model;
}

// Bone rows of an affine transform: a turn about z by `degrees` about the
// point (0, pivot, 0), for the upper bone of the skinned sphere.
inline std::array<float, 12> bend_rows(float degrees, float pivot) {
  const float a = degrees * std::numbers::pi_v<float> / 180.0f;
  const float c = std::cos(a), s = std::sin(a);
  // p' = R (p - (0, pivot, 0)) + (0, pivot, 0)
  return {c, -s, 0, s * pivot, s, c, 0, pivot - c * pivot, 0, 0, 1, 0};
}
inline std::array<float, 12> identity_rows() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; }

inline CrPlugin plugin(uint32_t variant, int32_t width, int32_t height) {
  CrPlugin p = new_plugin(variant, nullptr);
  p.projection = perspective(45, static_cast<float>(width) / static_cast<float>(height), 0.5f, 50);
  p.camera.pos = {0, 1.5f, 6};
  p.camera.pitch = -12;
  p.renderer.target = gfx::texture::new_filled(width, height, 0xFF000000u);
  p.renderer.render_width = width;
  p.renderer.render_height = height;
  p.global_ambient = {0.15f, 0.15f, 0.18f};
  return p;
}

inline CrInstance& add_instance(CrPlugin& p, uint32_t type) {
  CrInstance in = init_instance(p.version);
  set_instance_type(in, type);
  for (auto& slot : p.instances)
    if (!slot) return slot.emplace(std::move(in));
  p.instances.push_back(std::move(in));
  return *p.instances.back();
}

inline void add_light(CrPlugin& p, math::Vec3 dir, math::Vec3 diffuse, math::Vec3 globe) {
  CrInstance& l = add_instance(p, static_cast<uint32_t>(InstanceType::kLight));
  l.vector = dir;
  l.diffuse = diffuse;
  l.globe_diffuse = globe;
}

// A skinned motion stand-in: the renderer only asks that one is set.
inline SharedMotion still_motion() { return std::make_shared<const model3d::parser::CrMotion>(); }

inline CrInstance& add_model(CrPlugin& p, std::shared_ptr<const CrModel> model, math::Vec3 pos, float yaw = 0,
                             float scale = 1) {
  const bool skinned = !model->bones.empty();
  CrInstance& in = add_instance(p, static_cast<uint32_t>(skinned ? InstanceType::kSkinnedModel : InstanceType::kModel));
  in.model = std::move(model);
  in.draw = true;
  in.pos = pos;
  in.yaw = yaw;
  in.scale = {scale, scale, scale};
  in.transform_dirty = true;
  if (skinned) {
    in.motion.motion = still_motion();
    in.bone_matrices = {identity_rows(), bend_rows(25, 0)};
  }
  compute_world_matrix(in);
  // Skinned instances get their sphere from the motion update; a still pose
  // keeps the model's.
  if (in.bounding_sphere[3] == 0) in.bounding_sphere = {pos[0], pos[1], pos[2], 1.8f * scale};
  return in;
}

inline void enable(CrPlugin& p, RenderMode mode) { p.render_modes[static_cast<std::size_t>(mode)] = 1; }

// The scene of the pictures and the benchmark: a floor, `count` spheres in a
// row and one light (variant 0) or the default hemisphere (variant 2).
inline CrPlugin lit_scene(uint32_t variant, int32_t width, int32_t height, int count, const ModelOptions& o,
                          bool shadows) {
  CrPlugin p = plugin(variant, width, height);
  if (variant == 0) add_light(p, {-0.4f, -0.8f, -0.45f}, {1.0f, 0.95f, 0.9f}, {0.2f, 0.2f, 0.3f});
  p.shadow_light_vector = {-0.3f, -1, -0.2f};
  p.shadow_bias = 0.03f;
  if (shadows) enable(p, RenderMode::kShadow);
  CrInstance& floor = add_model(p, floor_model(4), {0, -1, 0});
  floor.draw_shadow = true;
  for (int i = 0; i < count; ++i) {
    const float x = count == 1 ? 0.0f : -2.4f + 4.8f * static_cast<float>(i) / static_cast<float>(count - 1);
    CrInstance& s = add_model(p, sphere_model(o), {x, 0, -static_cast<float>(i % 2)}, 20.0f * static_cast<float>(i),
                              count > 3 ? 0.6f : 1.0f);
    s.draw_make_shadow = true;
    s.draw_shadow = true;
    compute_world_matrix(s);
  }
  return p;
}

}  // namespace scene_fixtures
