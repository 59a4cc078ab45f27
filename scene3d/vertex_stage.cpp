// The CPU vertex stage: feature bits of a draw, skinning, the shaded vertex
// and the bounding-box frustum test.
#include <cmath>

#include "scene3d/cpu_renderer.h"

namespace scene3d::renderer {
namespace {

// Turns a draw's settings and its vertices into the values the CPU renderer interpolates, and
// rejects boxes that lie wholly outside the view. feature_bits must run first for a draw, since it
// stores in s.flags the bits that shade_vertex reads to decide which outputs to fill. skin_matrix
// then blends the vertex's bones into a position matrix and a normal matrix, which shade_vertex
// applies before projecting and lighting. box_outside_frustum stands apart and needs only a matrix
// to clip space.
Vec3 normalise(const Vec3& v) {
  const float len2 = math::dot(v, v);
  // Written as a negation so that a not-a-number length also gives the zero vector, as a zero
  // length does, instead of reaching the division.
  if (!(len2 > 0)) return {0, 0, 0};
  const float inv = 1.0f / std::sqrt(len2);
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

Vec3 mul3(const Mat3& n, const std::array<float, 3>& v) {
  return {n[0] * v[0] + n[3] * v[1] + n[6] * v[2], n[1] * v[0] + n[4] * v[1] + n[7] * v[2],
          n[2] * v[0] + n[5] * v[1] + n[8] * v[2]};
}

void put(CpuVertex& out, int at, const Vec3& v) {
  out.f[at] = v[0];
  out.f[at + 1] = v[1];
  out.f[at + 2] = v[2];
}

}  // namespace

// Replaces s.flags as a whole, so it has to run again after a change to any setting it reads.
void feature_bits(CpuDrawState& s, uint32_t v, bool vertex_colored) {
  uint32_t b = vertex_colored ? uint32_t{kFeatureVertexColor} : 0u;
  bool lit_extra = false;
  if (v != 1 && (s.specular_color[0] > 0 || s.specular_color[1] > 0 || s.specular_color[2] > 0)) {
    b |= kFeatureSpecular | kFeatureEye;
    lit_extra = true;
  }
  uint32_t c = b;
  if (v == 0 && s.rim_exponent > 0) {
    c |= kFeatureRim | kFeatureEye;
    lit_extra = true;
  }
  switch (s.diffuse_type) {
    case kDiffuseEmissive: break;
    case kDiffuseEnvMap: c |= kFeatureEnvMap | kFeatureNormal; break;
    default:
      // Variant 1's diffuse factor is 1 whatever the normal, but a light map
      // still multiplies it.
      if (v != 1) c |= kFeatureNormal;
      if (v == 0) c |= kFeatureDirLights;
      if (s.diffuse_type == kDiffuseLightMap && s.light) c |= kFeatureLightMap;
      break;
  }
  // Specular and rim need the normal even where the diffuse type did not ask for it: an emissive
  // draw in variant 0 with rim exponent 2 gets its normal bit only here.
  if (lit_extra) c |= kFeatureNormal;
  // The normal bit comes along because shade_vertex builds the bitangent from the normal.
  if (s.normal) c |= kFeatureNormalMap | kFeatureNormal;
  if (s.blend) c |= kFeatureBlendTexture;
  if (s.shadow_darkness > 0) c |= kFeatureShadow;
  if (s.fog_type == kFogLinear && v == 0) c |= kFeatureLinearFog;
  if (s.fog_type == kFogLightScattering && v != 1) c |= kFeatureLightScattering;
  if (v == 2 && !s.nolighting) c |= kFeatureToneMap;
  s.flags = c;
}

// Without bones the draw's own matrices pass through unchanged. Weights are used as given, not
// rescaled to sum to 1.
SkinMatrices skin_matrix(const Mat4& world, const Mat3& normal_matrix, const BoneRows* bones, uint32_t bone_count,
                         const CrVertex& vertex) {
  if (!bones) return {world, normal_matrix};
  BoneRows rows{};
  for (int i = 0; i < 4; ++i) {
    const int32_t index = vertex.bone_index[i];
    // The sign is tested before the cast, and a skipped slot's weight is not shared among the
    // others.
    if (index < 0 || static_cast<uint32_t>(index) >= bone_count) continue;
    const float w = vertex.bone_weight[i];
    const BoneRows& bone = bones[index];
    for (int k = 0; k < 12; ++k) rows[k] += w * bone[k];
  }
  // S as a column-major 4x4: row r, column c at c * 4 + r.
  Mat4 s{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) s[c * 4 + r] = rows[r * 4 + c];
  // Completes the bottom row 0 0 0 1, which keeps w at 1 and lets the blended translation in
  // column 3 take effect.
  s[15] = 1;
  SkinMatrices out;
  out.m = math::multiply(world, s);
  // N = normal_matrix x transpose(S3): element (r, c) of the transpose is S(c, r).
  Mat3 t{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t[c * 3 + r] = rows[c * 4 + r];
  Mat3 n{};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += normal_matrix[k * 3 + r] * t[c * 3 + k];
      n[c * 3 + r] = sum;
    }
  out.n = n;
  return out;
}

CpuVertex shade_vertex(const ShadingConstants& k, const CpuDrawState& s, const CrVertex& vx) {
  return shade_vertex(k, s, vx, skin_matrix(s.world, s.normal_matrix, s.bones, s.bone_count, vx));
}

CpuVertex shade_vertex(const ShadingConstants& k, const CpuDrawState& s, const CrVertex& vx, const SkinMatrices& skin) {
  const Mat4& m = skin.m;
  const Mat3& n = skin.n;
  const uint32_t bits = s.flags;
  CpuVertex out;
  const Vec4 world = math::transform(m, {vx.position[0], vx.position[1], vx.position[2], 1});
  const Vec3 world3{world[0], world[1], world[2]};
  Vec3 normal{};
  // Without the normal bit the vector stays zero, and that zero is still written to kNormal below.
  if (bits & kFeatureNormal) normal = normalise(mul3(n, vx.normal));
  const bool tbn = bits & kFeatureNormalMap;
  Vec3 tangent{}, bitangent{};
  if (tbn) {
    tangent = normalise(mul3(n, {vx.tangent[0], vx.tangent[1], vx.tangent[2]}));
    // The fourth tangent component sets the side: -1 turns the bitangent around.
    bitangent = math::scale(math::cross(normal, tangent), vx.tangent[3]);
  }
  // Rotates into tangent space when a normal map is used, otherwise leaves world space. Fragment
  // position and eye both go through it, so their difference is the view vector in that same
  // space.
  const auto to_tangent = [&](const Vec3& p) -> Vec3 {
    if (!tbn) return p;
    return {math::dot(tangent, p), math::dot(bitangent, p), math::dot(normal, p)};
  };
  const Vec4 view_pos = math::transform(k.view, world);
  const Vec4 clip = math::transform(k.projection, view_pos);
  for (int i = 0; i < 4; ++i) out.f[CpuVertex::kClip + i] = clip[i];
  const bool scroll = k.variant != 0;
  const float su = scroll ? s.uv_scroll[0] : 0.0f, sv = scroll ? s.uv_scroll[1] : 0.0f;
  // Scroll is added before tiling: u 0.25 with scroll 0.5 and tiling 2 gives 1.5. Light map
  // coordinates below take the scroll but no tiling.
  out.f[CpuVertex::kTexCoord] = (vx.uv[0] + su) * s.uv_tiling[0];
  out.f[CpuVertex::kTexCoord + 1] = (vx.uv[1] + sv) * s.uv_tiling[1];
  if (bits & kFeatureLightMap) {
    out.f[CpuVertex::kLightTexCoord] = vx.light_uv[0] + su;
    out.f[CpuVertex::kLightTexCoord + 1] = vx.light_uv[1] + sv;
  }
  for (int i = 0; i < 4; ++i) out.f[CpuVertex::kColorMod + i] = (bits & kFeatureVertexColor) ? vx.color[i] : 1.0f;
  if (bits & kFeatureBlendTexture) {
    out.f[CpuVertex::kBlendWeight] = vx.blend_weight;
    out.f[CpuVertex::kBlendTexCoord] = (vx.blend_uv[0] + su) * s.uv_tiling[2];
    out.f[CpuVertex::kBlendTexCoord + 1] = (vx.blend_uv[1] + sv) * s.uv_tiling[3];
  }
  // View space looks down negative z, so a point at z = -5 gets distance 5.
  out.f[CpuVertex::kDist] = -view_pos[2];
  if (bits & kFeatureShadow) {
    const Vec4 sp = math::transform(k.shadow_transform, world);
    for (int i = 0; i < 4; ++i) out.f[CpuVertex::kShadowFragPos + i] = sp[i];
  }
  if (bits & kFeatureEye) {
    put(out, CpuVertex::kFragPos, to_tangent(world3));
    put(out, CpuVertex::kEye, to_tangent(k.camera_pos));
  }
  if (bits & kFeatureSpecular) put(out, CpuVertex::kSpecularDir, to_tangent(k.specular_light_dir));
  if (bits & kFeatureDirLights)
    for (int i = 0; i < kDirLights; ++i) put(out, CpuVertex::kLightDir + 3 * i, to_tangent(k.dir_lights[i].dir));
  put(out, CpuVertex::kNormal, normal);
  if (bits & kFeatureLightScattering) {
    const float beta_r = k.ls_params[0], beta_m = k.ls_params[1], g = k.ls_params[2];
    // A zero distance scale becomes 1, as it divides the exponent below.
    const float d = k.ls_params[3] == 0 ? 1.0f : k.ls_params[3];
    const float sum = beta_r + beta_m;
    // The share of light that survives the distance: z = -10, d = 100 and sum = 2 give exp(-0.2),
    // about 0.82.
    const float f_ex = std::exp(view_pos[2] / d * sum);
    Vec3 ls_in{};
    // The sum is a divisor here. When it is zero f_ex is 1 and no light is scattered in.
    if (sum != 0) {
      const Vec3 view_dir = normalise(math::sub(k.camera_pos, world3));
      const float cos_theta = math::dot(view_dir, normalise(k.ls_light_dir));
      const float phase_r = 0.5890486f * (1 + cos_theta * cos_theta);
      // With g = 1 and cos_theta = 1 the expression is 0; the floor keeps the division by its
      // power finite.
      const float base = std::max(1 + g * g - 2 * g * cos_theta, 1e-6f);
      const float phase_m = 0.7853982f * (1 - g) * (1 - g) / std::pow(base, 1.5f);
      ls_in = math::scale(k.ls_sun_color, (phase_r * beta_r + phase_m * beta_m) / sum * (1 - f_ex));
    }
    put(out, CpuVertex::kLsIn, ls_in);
    put(out, CpuVertex::kLsEx, math::scale(k.ls_light_color, f_ex));
  }
  return out;
}

// A false result does not prove the box visible: its corners may lie beyond different planes with
// none shared by all eight.
bool box_outside_frustum(const Vec3& mn, const Vec3& mx, const Mat4& m) {
  // One counter per plane: the box is outside when all eight corners lie
  // beyond the same plane.
  int beyond[6] = {};
  for (int i = 0; i < 8; ++i) {
    // The three low bits of i pick the corner: i = 5 takes the maximum x, minimum y and maximum z.
    const Vec4 p = math::transform(m, {(i & 1) ? mx[0] : mn[0], (i & 2) ? mx[1] : mn[1], (i & 4) ? mx[2] : mn[2], 1});
    // Comparing against w avoids a division, so a corner with zero or negative w needs no special
    // case. A corner exactly on a plane does not count as beyond it.
    beyond[0] += p[2] > p[3];
    beyond[1] += p[2] < -p[3];
    beyond[2] += p[0] > p[3];
    beyond[3] += p[0] < -p[3];
    beyond[4] += p[1] > p[3];
    beyond[5] += p[1] < -p[3];
  }
  for (int b : beyond)
    if (b == 8) return true;
  return false;
}

}  // namespace scene3d::renderer
