// The CPU renderer's stages one at a time: feature bits, the vertex stage,
// texture sampling and the pixel stage, with expected values worked out from
// the shading model's formulas here rather than taken from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "scene3d/cpu_renderer.h"

namespace cpu_stages_test {

using namespace scene3d;
using namespace scene3d::renderer;

constexpr float kScale = 5.983839e-8f;  // 1 / (255 x 65536)

model::Texture3d texture(int32_t w, int32_t h, bool repeat, const std::function<std::array<uint8_t, 4>(int, int)>& f) {
  model::Texture3d t;
  t.width = w;
  t.height = h;
  t.repeat = repeat;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (uint8_t b : f(x, y)) t.pixels.push_back(b);
  return t;
}

struct BitsRow {
  const char* what;
  uint32_t variant;
  int32_t diffuse_type;
  bool specular, rim, light_tex, normal_tex, blend_tex, shadow, vertex_colored, nolighting;
  int32_t fog;
  uint32_t expected;
};

TEST(CpuFeatureBits, Table) {
  const model::Texture3d tex = texture(1, 1, false, [](int, int) { return std::array<uint8_t, 4>{1, 2, 3, 4}; });
  const BitsRow rows[] = {
      {"variant 1 lit, nothing else: no normal needed", 1, 1, false, false, false, false, false, false, false, false, 0,
       0},
      {"variant 1 vertex-coloured", 1, 1, false, false, false, false, false, false, true, false, 0, 0x1},
      {"variant 0 light map", 0, 2, false, false, true, false, false, false, false, true, 0, 0x80A},
      {"variant 1 light map: no normal needed", 1, 2, false, false, true, false, false, false, false, false, 0, 0x8},
      {"variant 2 light map", 2, 2, false, false, true, false, false, false, false, false, 0, 0x200A},
      {"variant 2 lit is tone-mapped", 2, 1, false, false, false, false, false, false, false, false, 0, 0x2002},
      {"variant 0 emissive with rim keeps a normal", 0, 0, false, true, false, false, false, false, false, true, 0,
       0x206},
      {"variant 1 has no specular", 1, 1, true, false, false, false, false, false, false, true, 0, 0},
      {"variant 2 specular", 2, 1, true, false, false, false, false, false, false, false, 0, 0x2106},
      {"environment map", 0, 3, false, false, false, false, false, false, false, true, 0, 0x1002},
      {"variant 0 linear fog", 0, 1, false, false, false, false, false, false, false, true, 1, 0x842},
      {"variant 1 ignores scattering", 1, 1, false, false, false, false, false, false, false, true, 2, 0},
      {"variant 2 scattering", 2, 1, false, false, false, false, false, false, false, false, 2, 0x2082},
      {"textures and shadow", 1, 0, false, false, false, true, true, true, false, true, 0, 0x432},
  };
  for (const BitsRow& r : rows) {
    CpuDrawState s;
    s.diffuse_type = r.diffuse_type;
    if (r.specular) s.specular_color = {0.5f, 0, 0};
    if (r.rim) s.rim_exponent = 2;
    if (r.light_tex) s.light = &tex;
    if (r.normal_tex) s.normal = &tex;
    if (r.blend_tex) s.blend = &tex;
    if (r.shadow) s.shadow_darkness = 0.5f;
    s.fog_type = r.fog;
    s.nolighting = r.nolighting;
    feature_bits(s, r.variant, r.vertex_colored);
    EXPECT_EQ(s.flags, r.expected) << r.what;
  }
}

TEST(CpuVertexStage, SkinningSkipsOutOfRangeBones) {
  std::array<BoneRows, 5> bones{};
  for (std::size_t i = 0; i < bones.size(); ++i)
    bones[i] = {1, 0, 0, static_cast<float>(i + 1), 0, 1, 0, 0, 0, 0, 1, 0};  // translate x by i + 1
  CrVertex v;
  v.position = {0, 0, 0};
  v.bone_index = {3, -1, 7, 2};
  v.bone_weight = {0.25f, 0.5f, 0.5f, 0.5f};
  const auto s = skin_matrix(math::kIdentity, {1, 0, 0, 0, 1, 0, 0, 0, 1}, bones.data(), 5, v);
  // Bones 3 and 2 only, weights as stored: x = 0.25 x 4 + 0.5 x 3, and the
  // diagonal sums the same weights (not renormalised).
  EXPECT_FLOAT_EQ(s.m[12], 0.25f * 4 + 0.5f * 3);
  EXPECT_FLOAT_EQ(s.m[0], 0.75f);
  // All indices out of range: the vertex collapses onto the world origin.
  v.bone_index = {-1, 9, 5, -3};
  const auto none = skin_matrix(math::kIdentity, {1, 0, 0, 0, 1, 0, 0, 0, 1}, bones.data(), 5, v);
  EXPECT_EQ(math::transform(none.m, {3, 4, 5, 1}), (math::Vec4{0, 0, 0, 1}));
}

TEST(CpuVertexStage, Rows) {
  ShadingConstants k;
  CrVertex v;
  v.position = {1, 2, -3};
  v.uv = {0.25f, 0.5f};
  v.normal = {0, 0, 0};
  CpuDrawState s;
  s.uv_scroll = {0.5f, 0};
  s.flags = kFeatureNormal;
  // Variant 0 ignores uv scroll.
  k.variant = 0;
  CpuVertex out = shade_vertex(k, s, v);
  EXPECT_EQ(out.f[CpuVertex::kTexCoord], 0.25f);
  EXPECT_EQ(out.f[CpuVertex::kTexCoord + 1], 0.5f);
  // A zero normal stays zero, not NaN.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(out.f[CpuVertex::kNormal + i], 0.0f);
  k.variant = 1;
  out = shade_vertex(k, s, v);
  EXPECT_EQ(out.f[CpuVertex::kTexCoord], 0.75f);
  EXPECT_EQ(out.f[CpuVertex::kDist], 3.0f);
  // Outputs whose bit is off stay 0; colour is white without vertex colour.
  EXPECT_EQ(out.f[CpuVertex::kShadowFragPos + 3], 0.0f);
  EXPECT_EQ(out.f[CpuVertex::kColorMod + 3], 1.0f);

  // Light scattering with no extinction: in-scatter 0, extinction = colour.
  k.variant = 2;
  k.ls_params = {0, 0, 0.5f, 0};
  k.ls_light_color = {0.3f, 0.6f, 0.9f};
  s.flags = kFeatureLightScattering;
  out = shade_vertex(k, s, v);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out.f[CpuVertex::kLsIn + i], 0.0f);
    EXPECT_EQ(out.f[CpuVertex::kLsEx + i], k.ls_light_color[i]);
  }
  // Distance 0 reads as 1: f_ex = exp(-3 x (beta_r + beta_m)).
  k.ls_params = {0.1f, 0.2f, 0, 0};
  out = shade_vertex(k, s, v);
  EXPECT_NEAR(out.f[CpuVertex::kLsEx], 0.3f * std::exp(-3.0f * 0.3f), 1e-6f);
}

// The in-scattered light and the extinction of the light scattering, from
// the vertex's distance and its view of the light direction.
TEST(CpuVertexStage, LightScatteringInScatterAndExtinction) {
  ShadingConstants k;
  k.variant = 0;
  k.ls_params = {0.4f, 0.2f, 0.3f, 10};
  k.camera_pos = {0, 1, 5};
  k.ls_light_dir = {1, 2, 2};
  k.ls_sun_color = {1, 0.5f, 0.25f};
  k.ls_light_color = {0.9f, 0.8f, 0.7f};
  k.view = math::kIdentity;
  k.view[14] = -4;  // view z = world z - 4
  CrVertex v;
  v.position = {1, 2, -3};
  CpuDrawState s;
  s.flags = kFeatureLightScattering;
  const CpuVertex out = shade_vertex(k, s, v);
  const float vz = -3.0f - 4;
  const float sum = 0.4f + 0.2f;
  const float fex = std::exp(vz / 10 * sum);
  math::Vec3 vd{0 - 1.0f, 1 - 2.0f, 5 + 3.0f};
  const float l = std::sqrt(vd[0] * vd[0] + vd[1] * vd[1] + vd[2] * vd[2]);
  for (auto& x : vd) x /= l;
  const float c = (vd[0] * 1 + vd[1] * 2 + vd[2] * 2) / 3;
  const float pr = 0.5890486f * (1 + c * c);
  const float g = 0.3f;
  const float pm = 0.7853982f * (1 - g) * (1 - g) / std::pow(std::max(1 + g * g - 2 * g * c, 1e-6f), 1.5f);
  const float in = (pr * 0.4f + pm * 0.2f) / sum * (1 - fex);
  EXPECT_NEAR(out.f[CpuVertex::kLsIn], in * 1, 1e-6);
  EXPECT_NEAR(out.f[CpuVertex::kLsIn + 2], in * 0.25f, 1e-6);
  EXPECT_NEAR(out.f[CpuVertex::kLsEx + 1], 0.8f * fex, 1e-6);
  EXPECT_NEAR(out.f[CpuVertex::kDist], 7.0f, 1e-6);
}

// Bone rotations turn normals by their transpose: the rows of a bone are the
// columns of its normal matrix, after the instance's own.
TEST(CpuVertexStage, SkinnedNormalsUseTheTransposedBoneRotation) {
  // A quarter turn about z, moved 5 along x.
  std::array<BoneRows, 1> bones{BoneRows{0, -1, 0, 5, 1, 0, 0, 0, 0, 0, 1, 0}};
  CrVertex v;
  v.bone_index = {0, -1, -1, -1};
  v.bone_weight = {1, 0, 0, 0};
  const Mat3 nm{2, 0, 0, 0, 1, 0, 0, 0, 1};  // doubles x
  const auto sk = skin_matrix(math::kIdentity, nm, bones.data(), 1, v);
  // The bone's rows (0, -1, 0) and (1, 0, 0) become the first two columns,
  // each then doubled in x by the instance's matrix.
  EXPECT_EQ(sk.n[0], 0.0f);
  EXPECT_EQ(sk.n[1], -1.0f);
  EXPECT_EQ(sk.n[3], 2.0f);
  EXPECT_EQ(sk.n[4], 0.0f);
  EXPECT_EQ(sk.m[12], 5.0f);
  EXPECT_EQ(sk.m[1], 1.0f) << "positions turn by the rotation itself";
}

TEST(CpuVertexStage, BoxFrustum) {
  const math::Mat4 id = math::kIdentity;
  EXPECT_FALSE(box_outside_frustum({-0.5f, -0.5f, -2}, {0.5f, 0.5f, 0}, id)) << "straddles the near plane";
  EXPECT_TRUE(box_outside_frustum({2, -0.5f, -0.5f}, {3, 0.5f, 0.5f}, id)) << "all beyond x = w";
  EXPECT_FALSE(box_outside_frustum({-3, -3, -0.5f}, {3, 3, 0.5f}, id));
}

TEST(CpuSample, EdgesAndSizes) {
  // Columns 0..3 hold red 0, 60, 120, 200; every row the same.
  const auto cols = [](int x, int) {
    const uint8_t r[] = {0, 60, 120, 200};
    return std::array<uint8_t, 4>{r[x], 0, 0, 255};
  };
  const model::Texture3d wrap = texture(4, 4, true, cols), clamp = texture(4, 4, false, cols);
  // u = 1.0 wraps to 0: x = -0.5 mixes the last and first column half and half.
  EXPECT_EQ(sample(&wrap, 1.0f, 0.5f)[0], static_cast<float>(200 * 128 * 256 + 0 * 128 * 256) * kScale);
  // Clamped: x = 3.5, both taps read the last column.
  EXPECT_EQ(sample(&clamp, 1.0f, 0.5f)[0], static_cast<float>(200 * 65536) * kScale);
  // fx = fy = 0: only the first tap counts.
  EXPECT_EQ(sample(&clamp, 0.375f, 0.375f)[0], static_cast<float>(60 * 65536) * kScale);
  const model::Texture3d one = texture(1, 1, true, [](int, int) { return std::array<uint8_t, 4>{7, 77, 177, 255}; });
  for (const auto& [u, v] : {std::pair{0.1f, 0.9f}, {-3.2f, 7.9f}, {NAN, INFINITY}}) {
    const Rgba c = sample(&one, u, v);
    EXPECT_EQ(c[1], static_cast<float>(77 * 65536) * kScale);
    EXPECT_EQ(c[3], static_cast<float>(255 * 65536) * kScale);
  }
  EXPECT_EQ(sample(nullptr, 0.3f, 0.3f), (Rgba{1, 1, 1, 1}));
  model::Texture3d empty;
  empty.width = 0;
  EXPECT_EQ(sample(&empty, 0.3f, 0.3f), (Rgba{0, 0, 0, 0}));
}

// One pixel shaded with all three vertices equal.
std::optional<Rgba> shade(const ShadingConstants& k, const CpuDrawState& s, const CpuVertex& v,
                          std::span<const float> shadow = {}) {
  return shade_pixel(k, s, v, v, v, 0.25f, 0.25f, 0.5f, shadow);
}

CpuDrawState unlit() {
  CpuDrawState s;
  s.diffuse_type = kDiffuseEmissive;
  return s;
}

CpuVertex white_vertex() {
  CpuVertex v;
  for (int i = 0; i < 4; ++i) v.f[CpuVertex::kColorMod + i] = 1;
  return v;
}

float hable(float v, float a, float b, float c, float d, float e, float f) {
  return (v * (a * v + c * b) + d * e) / (v * (a * v + b) + d * f) - e / f;
}

TEST(CpuPixelStage, Table) {
  ShadingConstants k;
  k.variant = 1;
  const CpuVertex v = white_vertex();

  CpuDrawState s = unlit();
  s.alpha_mode = kAlphaTest;
  s.alpha_mod = 0.7499f;
  EXPECT_FALSE(shade(k, s, v)) << "alpha 0.7499 is discarded";
  s.alpha_mod = 0.75f;
  ASSERT_TRUE(shade(k, s, v)) << "alpha 0.75 passes";

  // Fog with near = far leaves the colour alone.
  k.variant = 0;
  k.fog_near = k.fog_far = 5;
  k.fog_color = {1, 0, 0};
  s = unlit();
  s.diffuse_mod = {0.25f, 0.5f, 0.75f};
  s.flags = kFeatureLinearFog;
  CpuVertex far = v;
  far.f[CpuVertex::kDist] = 100;
  auto c = shade(k, s, far);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[0], 0.25f);
  EXPECT_EQ((*c)[2], 0.75f);

  // Nine occluded shadow taps at darkness 1 leave 0.55.
  k = ShadingConstants{};
  k.variant = 1;
  s = unlit();
  s.flags = kFeatureShadow;
  s.shadow_darkness = 1;
  CpuVertex sv = v;
  sv.f[CpuVertex::kShadowFragPos + 2] = 0.5f;
  sv.f[CpuVertex::kShadowFragPos + 3] = 1;
  const std::vector<float> occluded(kShadowMapSize, 0.0f), lit(kShadowMapSize, 1.0f);
  c = shade(k, s, sv, occluded);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[1], 1.0f - 0.05f * 1.0f * 9.0f);
  EXPECT_FLOAT_EQ((*c)[1], 0.55f);
  c = shade(k, s, sv, lit);
  EXPECT_EQ((*c)[1], 1.0f);
  // A stored depth equal to the biased depth does not darken.
  const std::vector<float> equal(kShadowMapSize, 0.75f);
  EXPECT_EQ((*shade(k, s, sv, equal))[1], 1.0f);

  // Tone map (variant 2): H(x exposure) / H(white) with the default curve.
  k = ShadingConstants{};
  k.variant = 2;
  k.tonemap_param = {2.0f, 4.0f, 0.22f, 0.3f};
  k.tonemap_param2 = {0.1f, 0.2f, 0.01f, 0.3f};
  const float white = 1.0f / hable(4.0f, 0.22f, 0.3f, 0.1f, 0.2f, 0.01f, 0.3f);
  k.inv_white = {white, white, white};
  s = unlit();
  s.diffuse_mod = {0.5f, 0.25f, 1.0f};
  s.flags = kFeatureToneMap;
  c = shade(k, s, v);
  ASSERT_TRUE(c);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR((*c)[i], hable(s.diffuse_mod[i] * 2.0f, 0.22f, 0.3f, 0.1f, 0.2f, 0.01f, 0.3f) * white, 1e-6f);

  // The instance ambient is added before the tone map, and a diffuse factor
  // above 1 scales the texel before it too: H((a + d) x exposure) / H(white)
  // for the white texel.
  s.instance_ambient = {0.2f, 0.1f, 0.0f};
  s.diffuse_mod = {1.5f, 0.25f, 1.0f};
  c = shade(k, s, v);
  ASSERT_TRUE(c);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR((*c)[i],
                hable((s.instance_ambient[i] + s.diffuse_mod[i]) * 2.0f, 0.22f, 0.3f, 0.1f, 0.2f, 0.01f, 0.3f) * white,
                1e-6f);
  // Without the tone map (unlit) the sum is the colour, above 1 included.
  s.flags = 0;
  c = shade(k, s, v);
  ASSERT_TRUE(c);
  EXPECT_FLOAT_EQ((*c)[0], 1.7f);
  EXPECT_FLOAT_EQ((*c)[1], 0.35f);
  s.instance_ambient = {};
  s.diffuse_mod = {0.5f, 0.25f, 1.0f};

  // Grayscale 1 gives pure luminance, even without the tone map.
  s.flags = 0;
  s.grayscale_rate = 1;
  c = shade(k, s, v);
  const float y = 0.5f * 0.299f + 0.25f * 0.587f + 1.0f * 0.114f;
  for (int i = 0; i < 3; ++i) EXPECT_NEAR((*c)[i], y, 1e-6f);

  // Alpha-map test: an empty map discards, an absent one never does.
  s = unlit();
  s.alpha_mode = kAlphaMapTest;
  EXPECT_TRUE(shade(k, s, v));
  model::Texture3d empty;
  empty.width = 0;
  s.alpha = &empty;
  EXPECT_FALSE(shade(k, s, v));
}

TEST(CpuPixelStage, VariantLighting) {
  ShadingConstants k;
  CpuVertex v = white_vertex();
  v.f[CpuVertex::kNormal + 1] = 1;  // normal (0, 1, 0)
  CpuDrawState s;
  s.flags = kFeatureNormal | kFeatureDirLights;
  // Variant 0 without lights: only ambient.
  k.variant = 0;
  k.global_ambient = {0.1f, 0.2f, 0.3f};
  auto c = shade(k, s, v);
  EXPECT_EQ((*c)[0], 0.1f);
  // One light straight down: half-Lambert h = 1 gives its diffuse colour.
  k.dir_lights[0] = {{0, -1, 0}, {0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f}};
  v.f[CpuVertex::kLightDir + 1] = -1;
  c = shade(k, s, v);
  EXPECT_FLOAT_EQ((*c)[0], 0.1f + 0.5f);
  // Variant 1 never depends on the normal.
  k.variant = 1;
  s.flags = kFeatureNormal;
  v.f[CpuVertex::kNormal + 1] = -1;
  c = shade(k, s, v);
  EXPECT_EQ((*c)[0], 1.0f);
}

// A light map multiplies the diffuse factor in every variant: with the
// factor made 1 (variant 0: one light whose two colours are white; variant 2:
// a white hemisphere), a light texel of 128 leaves 128 / 255 of the white
// texture. The draw's stages come from its feature bits, as in a frame.
TEST(CpuPixelStage, LightMapDimsTheDiffuseInEveryVariant) {
  const model::Texture3d light = texture(1, 1, true, [](int, int) {
    return std::array<uint8_t, 4>{128, 128, 128, 255};
  });
  const float expected = static_cast<float>(128 * 65536) * kScale;
  EXPECT_NEAR(expected, 0.502f, 0.0001f);
  for (uint32_t variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    ShadingConstants k;
    k.variant = variant;
    k.dir_lights[0] = {{0, -1, 0}, {1, 1, 1}, {1, 1, 1}};
    k.hemi_sky_color = k.hemi_mid_color = k.hemi_ground_color = {1, 1, 1};
    CpuVertex v = white_vertex();
    v.f[CpuVertex::kNormal + 1] = 1;
    v.f[CpuVertex::kLightDir + 1] = -1;
    CpuDrawState s;
    s.diffuse_type = kDiffuseLightMap;
    s.light = &light;
    s.nolighting = true;  // the tone map is a later step of its own
    feature_bits(s, variant, false);
    EXPECT_TRUE(s.flags & kFeatureLightMap);
    const auto c = shade(k, s, v);
    ASSERT_TRUE(c);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ((*c)[i], expected) << i;
  }
}

TEST(CpuPixelStage, SpecialisedPathMatchesGeneral) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f), pos(0, 1);
  const model::Texture3d tex = texture(8, 8, true, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 31),
                                  static_cast<uint8_t>(x * y * 4), static_cast<uint8_t>(150 + x * 13)};
  });
  ShadingConstants k;
  k.variant = 2;
  k.tonemap_param = {1.3f, 3.0f, 0.22f, 0.3f};
  k.tonemap_param2 = {0.1f, 0.2f, 0.01f, 0.3f};
  k.inv_white = {1.1f, 1.1f, 1.1f};
  k.hemi_light_dir = {0.3f, 0.8f, -0.5f};
  k.hemi_sky_color = {0.9f, 0.9f, 1.0f};
  k.hemi_mid_color = {0.5f, 0.45f, 0.4f};
  k.hemi_ground_color = {0.2f, 0.15f, 0.1f};
  std::vector<float> shadow_map(kShadowMapSize);
  for (float& d : shadow_map) d = pos(rng);
  k.shadow_bias = 0.01f;
  int specialised = 0;
  for (int i = 0; i < 2000; ++i) {
    CpuDrawState s;
    s.alpha_mode = kAlphaTest;
    s.flags = (i & 1 ? kFeatureNormal : 0u) | (i & 2 ? kFeatureToneMap : 0u) | (i & 4 ? kFeatureShadow : 0u);
    s.shadow_darkness = pos(rng);
    s.diffuse_type = i % 5 == 0 ? kDiffuseEmissive : kDiffuseNormal;
    s.diffuse = i % 7 == 0 ? nullptr : &tex;
    s.alpha_mod = pos(rng) + 0.5f;
    s.instance_ambient = {pos(rng) * 0.2f, pos(rng) * 0.2f, pos(rng) * 0.2f};
    s.diffuse_mod = {pos(rng), pos(rng), pos(rng)};
    CpuVertex v[3];
    for (auto& x : v)
      for (float& f : x.f) f = u(rng);
    const float b0 = pos(rng), b1 = pos(rng) * (1 - b0), b2 = 1 - b0 - b1;
    ASSERT_TRUE(uses_specialised_path(s, 2));
    specialised++;
    const auto a = shade_pixel(k, s, v[0], v[1], v[2], b0, b1, b2, shadow_map);
    const auto b = shade_pixel_general(k, s, v[0], v[1], v[2], b0, b1, b2, shadow_map);
    ASSERT_EQ(a.has_value(), b.has_value()) << i;
    if (!a) continue;
    for (int c = 0; c < 4; ++c) {
      ASSERT_EQ(std::bit_cast<uint32_t>((*a)[c]), std::bit_cast<uint32_t>((*b)[c])) << i;
    }
  }
  CpuDrawState other;
  other.alpha_mode = kAlphaTest;
  other.flags = kFeatureNormal | kFeatureSpecular;
  EXPECT_FALSE(uses_specialised_path(other, 2));
  other.flags = kFeatureNormal;
  EXPECT_FALSE(uses_specialised_path(other, 0));
  EXPECT_GT(specialised, 0);
}

}  // namespace cpu_stages_test

namespace cpu_stages_test {

TEST(CpuShadingConstants, LightsSpecularDirectionAndVariantTwo) {
  auto p = crestor::new_plugin(0, nullptr);
  const auto add = [&](uint32_t type, math::Vec3 v) {
    crestor::CrInstance in = crestor::init_instance(0);
    crestor::set_instance_type(in, type);
    in.vector = v;
    in.diffuse = v;
    p.instances.push_back(in);
  };
  for (int i = 1; i <= 4; ++i) add(4, {static_cast<float>(i), 0, 0});
  add(6, {0, 1, 0});
  add(6, {0, 0, 1});
  ShadingConstants k = shading_constants(p, math::kIdentity, math::kIdentity, math::kIdentity);
  EXPECT_EQ(k.dir_lights[2].dir[0], 3.0f) << "a fourth light is ignored";
  EXPECT_EQ(k.specular_light_dir, (math::Vec3{0, 0, 1})) << "the last specular direction wins";
  // Variant 2: the light comes from the light parameters; a zero direction
  // gives zero vectors.
  p.version = 2;
  p.light_params[8] = p.light_params[9] = p.light_params[10] = 0;
  k = shading_constants(p, math::kIdentity, math::kIdentity, math::kIdentity);
  EXPECT_EQ(k.specular_light_dir, (math::Vec3{0, 0, 0}));
  p.light_params[8] = 3;
  p.light_params[10] = 4;
  k = shading_constants(p, math::kIdentity, math::kIdentity, math::kIdentity);
  EXPECT_FLOAT_EQ(k.specular_light_dir[0], 0.6f);
  EXPECT_FLOAT_EQ(k.specular_light_dir[2], -0.8f);
  EXPECT_FLOAT_EQ(k.hemi_light_dir[2], 0.8f);
  EXPECT_FLOAT_EQ(k.inv_white[0], 1.0f / tone_curve(k.tonemap_param[1], k.tonemap_param, k.tonemap_param2));
}

TEST(CpuShadingConstants, ShadowSpheresMerge) {
  auto p = crestor::new_plugin(2, nullptr);
  EXPECT_FALSE(shadow_light_matrix(p)) << "no caster, no shadow";
  const auto caster = [&](std::array<float, 4> sphere) {
    crestor::CrInstance in = crestor::init_instance(2);
    in.draw = in.draw_make_shadow = true;
    in.model = std::make_shared<CrModel>();
    in.bounding_sphere = sphere;
    p.instances.push_back(in);
  };
  caster({0, 0, 0, 1});
  caster({4, 0, 0, 1});  // disjoint: radius (1 + 4 + 1) / 2 = 3, centre at x = 2
  p.shadow_light_vector = {0, -1, 0};
  const auto m = shadow_light_matrix(p);
  ASSERT_TRUE(m);
  // The merged centre maps to the middle of the map and the sphere's edge,
  // 1.2 x 3 away across the light, to its border.
  const auto c = math::transform(*m, {2, 0, 0, 1});
  EXPECT_NEAR(c[0], 0, 1e-5f);
  EXPECT_NEAR(c[1], 0, 1e-5f);
  const auto edge = math::transform(*m, {2 + 3.6f, 0, 0, 1});
  EXPECT_NEAR(std::hypot(edge[0], edge[1]), 1.0f, 1e-5f);
  // A sphere inside the current one changes nothing.
  caster({2, 0, 0, 0.5f});
  EXPECT_EQ(*shadow_light_matrix(p), *m);
}

}  // namespace cpu_stages_test
