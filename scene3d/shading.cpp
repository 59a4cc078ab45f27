// The shading model's per-frame constants and the shadow projection.
#include <cmath>

#include "scene3d/cpu_renderer.h"

namespace scene3d::renderer {
namespace {

using crestor::CrInstance;
using crestor::CrPlugin;
using crestor::InstanceType;

// Gives a unit vector, or the zero vector when there is no length to divide by. Writing the test
// as !(len2 > 0) also sends a NaN length down that path.
Vec3 normalised(const Vec3& v) {
  const float len2 = math::dot(v, v);
  if (!(len2 > 0)) return {0, 0, 0};
  const float inv = 1.0f / std::sqrt(len2);
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

}  // namespace

ShadingConstants shading_constants(const CrPlugin& plugin, const Mat4& view, const Mat4& projection,
                                   const Mat4& shadow_transform) {
  ShadingConstants k;
  k.view = view;
  k.projection = projection;
  k.shadow_transform = shadow_transform;
  k.variant = plugin.version;

  // Lights count whether or not they are drawn; the first three light
  // instances fill the table, the last specular-direction instance wins.
  int lights = 0;
  // Stays zero when no specular-direction instance exists, and that zero is what the branch for
  // the other variants then stores.
  Vec3 specular_candidate{};
  for (const auto& slot : plugin.instances) {
    if (!slot) continue;
    const CrInstance& in = *slot;
    // Once the table is full a further light fails this test and the next one too, so it is
    // ignored.
    if (in.type == static_cast<uint32_t>(InstanceType::kLight) && lights < kDirLights) {
      k.dir_lights[lights++] = DirLight{in.vector, in.diffuse, in.globe_diffuse};
    } else if (in.type == static_cast<uint32_t>(InstanceType::kSpecularDirection)) {
      specular_candidate = in.vector;
    }
  }

  const auto& lp = plugin.light_params;
  // The ls_* values come from the plugin's own fields here, while kOrvick reads them all from
  // light_params. The hemisphere fields are set only for kOrvick and otherwise keep their
  // defaults.
  if (plugin.version != static_cast<uint32_t>(Variant::kOrvick)) {
    k.ls_params = {plugin.ls_beta_r, plugin.ls_beta_m, plugin.ls_g, plugin.ls_distance};
    k.ls_light_dir = plugin.ls_light_dir;
    k.ls_light_color = plugin.ls_light_color;
    k.ls_sun_color = plugin.ls_sun_color;
    k.specular_light_dir = specular_candidate;
  } else {
    k.ls_params = {lp[20], lp[21], lp[22], lp[23]};
    // Directions taken from light_params have their z negated, here and for the specular light
    // below; the colours are copied unchanged.
    k.ls_light_dir = {lp[24], lp[25], -lp[26]};
    k.ls_light_color = {lp[27], lp[28], lp[29]};
    k.ls_sun_color = {lp[30], lp[31], lp[32]};
    const Vec3 l = normalised({lp[8], lp[9], -lp[10]});
    k.specular_light_dir = l;
    // The exact opposite of the specular direction, so a zero direction in lp[8] to lp[10] leaves
    // both zero.
    k.hemi_light_dir = {-l[0], -l[1], -l[2]};
    k.hemi_sky_color = {lp[11], lp[12], lp[13]};
    k.hemi_mid_color = {lp[14], lp[15], lp[16]};
    k.hemi_ground_color = {lp[17], lp[18], lp[19]};
  }
  k.tonemap_param = {lp[0], lp[1], lp[2], lp[3]};
  k.tonemap_param2 = {lp[4], lp[5], lp[6], lp[7]};
  k.camera_pos = plugin.camera.override_active ? plugin.camera.override_pos : plugin.camera.pos;
  k.global_ambient = plugin.global_ambient;
  k.shadow_bias = plugin.shadow_bias;
  k.fog_near = plugin.fog_near;
  k.fog_far = plugin.fog_far;
  k.fog_color = plugin.fog_color;
  // Reciprocal of the tone curve at tonemap_param[1]. The floor keeps a zero or negative curve
  // value from dividing by zero or flipping the sign, so the scale tops out near 1,000,000. It
  // must follow the two tonemap assignments it reads.
  const float white = 1.0f / std::max(tone_curve(k.tonemap_param[1], k.tonemap_param, k.tonemap_param2), 0.000001f);
  k.inv_white = {white, white, white};
  return k;
}

// Grows one sphere around the bounding spheres of the drawn shadow casters, then fits an
// orthographic light view to it. The sphere is built one instance at a time, so it depends on
// their order and need not be the smallest.
std::optional<Mat4> shadow_light_matrix(const CrPlugin& plugin) {
  Vec3 centre{};
  float radius = 0;
  bool any = false;
  for (const auto& slot : plugin.instances) {
    if (!slot || !slot->draw || !slot->draw_make_shadow || !slot->model) continue;
    const auto& s = slot->bounding_sphere;
    const Vec3 c{s[0], s[1], s[2]};
    const float r = s[3];
    if (!any) {
      centre = c;
      radius = r;
      any = true;
      continue;
    }
    const float d = math::distance(c, centre);
    if (d + radius <= r) {  // the new sphere holds the current one
      centre = c;
      radius = r;
    } else if (d + r <= radius) {  // held by the current sphere
      continue;
    } else {
      // Neither sphere holds the other, so d is above zero and the division is sound. With radius
      // 1 at x = 0 and a new radius 2 at x = 4, new_radius is 3.5, t is 0.375 and the centre lands
      // at 2.5, spanning exactly -1 to 6.
      const float new_radius = (radius + d + r) * 0.5f;
      const float t = (new_radius - r) / d;
      centre = math::add(c, math::scale(math::sub(centre, c), t));
      radius = new_radius;
    }
  }
  // No caster, or only casters of zero radius: there is nothing to scale by.
  if (!(radius != 0)) return std::nullopt;
  // A margin of 20 percent around the sphere.
  const float c = radius * 1.2f;
  const Vec3 v = plugin.shadow_light_vector;
  // The fractional part of |x| + 0.5, so always below 1: x = 0 gives 0.5 and x = 0.75 gives 0.25.
  const float h = std::abs(v[0]) + 0.5f - std::floor(std::abs(v[0]) + 0.5f);
  // Perpendicular to v for whatever h is, since the terms of their dot product cancel. Changing
  // one component alone breaks that.
  const Vec3 up{-v[1], v[0] - v[2] * h, h * v[1]};
  const Mat4 view = math::look_to(centre, v, up);
  Mat4 ortho = math::kIdentity;
  ortho[0] = 1.0f / c;
  ortho[5] = 1.0f / c;
  ortho[10] = -1.0f / c;
  return math::multiply(ortho, view);
}

}  // namespace scene3d::renderer
