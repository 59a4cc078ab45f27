// Camera and projection operations.
#include <cmath>
#include <mutex>

#include "core/numeric.h"
#include "scene3d/camera.h"
#include "scene3d/operations.h"
#include "scene3d/ops_common.h"

namespace scene3d::crestor {

using ops::to_script;
using ops::with_plugin;

namespace {

constexpr float kDegToRad = 0.017453292f;

// The right, up and backward axes of the effective camera angles, in engine
// space, built as the view is: yaw turns the right vector R = (cy, 0, -sy)
// and the forward vector F = (sy, 0, cy); pitch then gives the up vector
// U = sp F + cp (0, 1, 0) and the forward vector F2 = cp F - sp (0, 1, 0);
// roll gives the right axis cr R + sr U and the up axis cr U - sr R. Each
// product is formed as written, so the axes agree bit for bit with the view
// matrix's up vector (camera_view_matrix).
std::array<math::Vec3, 3> camera_axes(const CrCamera& c) {
  float p, h, r;
  if (c.override_active) {
    p = c.override_pitch;
    h = c.override_yaw;
    r = c.override_roll;
  } else {
    p = c.pitch + c.quake_pitch;
    h = c.yaw + c.quake_yaw;
    r = c.roll;
  }
  p *= kDegToRad;
  h *= kDegToRad;
  r *= kDegToRad;
  const float sp = std::sin(p), cp = std::cos(p), sy = std::sin(h), cy = std::cos(h);
  const float sr = std::sin(r), cr = std::cos(r);
  const math::Vec3 right = {cy, 0, -sy};
  const math::Vec3 up = {sp * sy, cp, sp * cy};
  const math::Vec3 f2 = {cp * sy, -sp, cp * cy};
  const math::Vec3 x_axis = {cr * right[0] + sr * up[0], cr * right[1] + sr * up[1], cr * right[2] + sr * up[2]};
  const math::Vec3 y_axis = {cr * up[0] - sr * right[0], cr * up[1] - sr * right[1], cr * up[2] - sr * right[2]};
  // The third axis points backwards; its negation is the viewing direction.
  return {x_axis, y_axis, f2};
}

}  // namespace

bool set_projection(CrPlugin& plugin, float width, float height, float near, float far, float fov_degrees) {
  if (width == 0 || height == 0) return true;
  float aspect = width / height;
  float t = std::tan(fov_degrees * kDegToRad * 0.5f);
  float g = 1 / (near - far);
  // The vertical scale is one division, aspect / t, not aspect times 1 / t:
  // the two differ in the last bit for many sizes and fields of view.
  // A degenerate projection is stored as it comes out (infinities or NaNs);
  // the view tests and pixel conversions that read it reject or saturate.
  plugin.projection = {((1 / t) / aspect) * aspect, 0, 0, 0, 0, aspect / t, 0, 0, 0, 0, (near + far) * g, -1, 0, 0,
                       2 * near * far * g,          0};
  return true;
}

bool set_camera_pos(const CrPluginTable& table, uint32_t number, float x, float y, float z) {
  return with_plugin(table, number, false, [&](CrPlugin& p) {
    p.camera.pos = {x, y, -z};
    return true;
  });
}

std::optional<math::Vec3> camera_pos(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<math::Vec3>{},
                     [&](CrPlugin& p) { return std::optional(to_script(p.camera.pos)); });
}

bool set_camera_yaw(const CrPluginTable& table, uint32_t number, float degrees) {
  return with_plugin(table, number, false, [&](CrPlugin& p) { return p.camera.yaw = degrees, true; });
}
bool set_camera_pitch(const CrPluginTable& table, uint32_t number, float degrees) {
  return with_plugin(table, number, false, [&](CrPlugin& p) { return p.camera.pitch = degrees, true; });
}
bool set_camera_roll(const CrPluginTable& table, uint32_t number, float degrees) {
  return with_plugin(table, number, false, [&](CrPlugin& p) { return p.camera.roll = degrees, true; });
}
std::optional<float> camera_yaw(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<float>{}, [](CrPlugin& p) { return std::optional(p.camera.yaw); });
}
std::optional<float> camera_pitch(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<float>{}, [](CrPlugin& p) { return std::optional(p.camera.pitch); });
}
std::optional<float> camera_roll(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<float>{}, [](CrPlugin& p) { return std::optional(p.camera.roll); });
}

std::optional<math::Vec3> camera_x_vector(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<math::Vec3>{},
                     [](CrPlugin& p) { return std::optional(to_script(camera_axes(p.camera)[0])); });
}
std::optional<math::Vec3> camera_y_vector(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<math::Vec3>{},
                     [](CrPlugin& p) { return std::optional(to_script(camera_axes(p.camera)[1])); });
}
std::optional<math::Vec3> camera_z_vector(const CrPluginTable& table, uint32_t number) {
  return with_plugin(table, number, std::optional<math::Vec3>{},
                     [](CrPlugin& p) { return std::optional(to_script(math::scale(camera_axes(p.camera)[2], -1))); });
}

std::optional<std::array<int32_t, 2>> transform_pos_to_view_pos(const CrPluginTable& table, uint32_t number, float x,
                                                                float y, float z) {
  using Answer = std::optional<std::array<int32_t, 2>>;
  return with_plugin(table, number, Answer{}, [&](CrPlugin& p) -> Answer {
    math::Mat4 clip_matrix = math::multiply(p.projection, camera_view_matrix(p.camera));
    math::Vec4 clip = math::transform(clip_matrix, {x, y, -z, 1});
    if (clip[3] == 0) return std::nullopt;
    float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    const auto& r = p.renderer;
    float w = static_cast<float>(r.render_width >= 1 ? r.render_width : p.viewport[2]);
    float h = static_cast<float>(r.render_height >= 1 ? r.render_height : p.viewport[3]);
    return std::array<int32_t, 2>{core::saturating_i32(w * ((nx + 1) * 0.5f)),
                                  core::saturating_i32(h * ((1 - ny) * 0.5f))};
  });
}

}  // namespace scene3d::crestor
