// The CPU pixel stage: bilinear texture sampling with 8-bit weights and the
// shading of one covered pixel, with a specialised path for the common lit,
// tone-mapped, alpha-tested draws of variant 2.
#include <cmath>

#include "core/numeric.h"
#include "scene3d/cpu_renderer.h"

namespace scene3d::renderer {
namespace {

// 1 / (255 x 65536): the bilinear sum of 8-bit texels and 16-bit weights to 0..1.
constexpr float kSampleScale = 5.983839e-8f;
// Only an alpha strictly below 0.75 is rejected; exactly 0.75 passes. The value compared is
// texture alpha times vertex alpha times the draw's alpha_mod, so with both others at 1 an
// alpha_mod of 0.7 makes the whole draw vanish instead of fading.
constexpr float kAlphaTestThreshold = 0.75f;
constexpr float kAlphaMapThreshold = 0.1f;

// floor(v) as an integer for |v| below 2^30, without a library call (the
// baseline instruction set has no rounding instruction); the same value as
// std::floor.
inline int32_t floor_small(float v) {
  // The cast truncates toward zero, so only negative fractions come out one too high: -0.5 becomes
  // 0, which is above -0.5, and is corrected to -1, while -2.0 stays -2.
  const auto t = static_cast<int32_t>(v);
  return static_cast<float>(t) > v ? t - 1 : t;
}

Vec3 normalise(const Vec3& v) {
  const float len2 = math::dot(v, v);
  // Written as a negated test so that a NaN length also takes this branch; a zero vector stays
  // zero instead of being divided by zero.
  if (!(len2 > 0)) return {0, 0, 0};
  const float inv = 1.0f / std::sqrt(len2);
  return {v[0] * inv, v[1] * inv, v[2] * inv};
}

// Interpolation of one or more varyings.
struct Lerp {
  // The vertices are held by reference, so a Lerp must not outlive them; both shading paths use it
  // for a single pixel. Varyings sit in one flat float array, and a vector takes three consecutive
  // indices from its first.
  const CpuVertex& v0;
  const CpuVertex& v1;
  const CpuVertex& v2;
  float b0, b1, b2;
  float at(int i) const { return v0.f[i] * b0 + v1.f[i] * b1 + v2.f[i] * b2; }
  Vec3 vec3(int i) const { return {at(i), at(i + 1), at(i + 2)}; }
};

// For power-of-two sizes the mask also handles negatives: -1 & 255 is 255. Other sizes are
// corrected by one addition or subtraction only, so i must lie within one size of the range;
// sample_texel passes -1 to size.
int32_t wrap(int32_t i, int32_t size) {
  if ((size & (size - 1)) == 0) return i & (size - 1);
  if (i < 0) return i + size;
  if (i >= size) return i - size;
  return i;
}

// Inlined into the shading paths: a call per texture read costs as much as
// the read.
[[gnu::always_inline]] inline Rgba sample_texel(const model::Texture3d* t, float u, float v) {
  // A missing texture reads as opaque white, the neutral factor, so callers can multiply by the
  // result without testing for null.
  if (!t) return {1, 1, 1, 1};
  const int32_t w = t->width, h = t->height;
  // A pixel buffer too short for its stated size is never read. It yields transparent black, which
  // the alpha test then discards when it is the diffuse texture.
  if (w < 1 || h < 1 || t->pixels.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4)
    return {0, 0, 0, 0};
  if (t->repeat) {
    // Keeps the fractional part, so -0.25 reads at 0.75. Infinity and NaN have no usable fraction,
    // and converting the result to an integer would be undefined, so they become 0.
    u = std::isfinite(u) ? u - std::floor(u) : 0.0f;
    v = std::isfinite(v) ? v - std::floor(v) : 0.0f;
  } else {
    // std::clamp already handles infinities but would let NaN through, hence the separate test.
    u = std::isnan(u) ? 0.0f : std::clamp(u, 0.0f, 1.0f);
    v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
  }
  // u and v now lie in 0..1, so x and y lie within half a texel of the
  // texture and every conversion below is in range.
  const float x = u * static_cast<float>(w) - 0.5f, y = v * static_cast<float>(h) - 0.5f;
  int32_t x0 = floor_small(x), y0 = floor_small(y);
  const float xf = static_cast<float>(x0), yf = static_cast<float>(y0);
  // The cap matters when x is a tiny negative number: its floor is -1 and x + 1 can round to 1.0,
  // giving 256 where the weight must stay within 0..255.
  const int32_t fx = std::min(static_cast<int32_t>((x - xf) * 256.0f), 255);
  const int32_t fy = std::min(static_cast<int32_t>((y - yf) * 256.0f), 255);
  int32_t x1 = x0 + 1, y1 = y0 + 1;
  // The neighbours can fall one texel outside the image. With w = 4 and u = 0, x is -0.5, so x0 is
  // -1 and x1 is 0 at equal weight: a repeating texture blends columns 3 and 0, a clamped one
  // reads column 0 twice.
  if (t->repeat) {
    x0 = wrap(x0, w);
    x1 = wrap(x1, w);
    y0 = wrap(y0, h);
    y1 = wrap(y1, h);
  } else {
    x0 = std::clamp(x0, 0, w - 1);
    x1 = std::clamp(x1, 0, w - 1);
    y0 = std::clamp(y0, 0, h - 1);
    y1 = std::clamp(y1, 0, h - 1);
  }
  const uint8_t* p = t->pixels.data();
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  const uint8_t* t00 = p + y0 * row + static_cast<std::size_t>(x0) * 4;
  const uint8_t* t10 = p + y0 * row + static_cast<std::size_t>(x1) * 4;
  const uint8_t* t01 = p + y1 * row + static_cast<std::size_t>(x0) * 4;
  const uint8_t* t11 = p + y1 * row + static_cast<std::size_t>(x1) * 4;
  // The four weights sum to exactly 65536. For fx = 64 and fy = 128 they are 24576, 8192, 24576
  // and 8192. The largest sum, 255 x 65536, fits in an int32_t.
  const int32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
  Rgba out;
  for (int c = 0; c < 4; ++c) {
    const int32_t sum = t00[c] * w00 + t10[c] * w10 + t01[c] * w01 + t11[c] * w11;
    out[c] = static_cast<float>(sum) * kSampleScale;
  }
  return out;
}

// Two nested blends give ground x u² + mid x 2ut + sky x t². A normal along hemi_light_dir gives
// pure sky; one at right angles to it, or a zero normal, gives a quarter ground, half mid and a
// quarter sky.
Vec3 hemisphere(const ShadingConstants& k, const Vec3& norm) {
  const float t = 0.5f * math::dot(norm, k.hemi_light_dir) + 0.5f;
  const float u = 1 - t;
  Vec3 out;
  for (int i = 0; i < 3; ++i) {
    const float low_mid = k.hemi_ground_color[i] * u + k.hemi_mid_color[i] * t;
    const float mid_high = k.hemi_mid_color[i] * u + k.hemi_sky_color[i] * t;
    out[i] = low_mid * u + mid_high * t;
  }
  return out;
}

void tone_map(const ShadingConstants& k, Vec3& frag) {
  for (int i = 0; i < 3; ++i)
    frag[i] = tone_curve(frag[i] * k.tonemap_param[0], k.tonemap_param, k.tonemap_param2) * k.inv_white[i];
}

// The 3 x 3 taps of the shadow map around the fragment's light-space point.
// A tap's column depends only on its x offset and its row on its y offset,
// so three of each are computed.
void shadow(const ShadingConstants& k, const CpuDrawState& s, const Lerp& l, std::span<const float> shadow_map,
            Vec3& frag) {
  // A shadow map that is absent or too small leaves the colour unshadowed, and the row pointers
  // below rely on the full size.
  if (shadow_map.size() < kShadowMapSize) return;
  const float w = l.at(CpuVertex::kShadowFragPos + 3);
  // Skips the perspective division when w is near zero or NaN.
  if (!(std::abs(w) > 1e-6f)) return;
  const float sx = l.at(CpuVertex::kShadowFragPos) / w * 0.5f + 0.5f;
  const float sy = l.at(CpuVertex::kShadowFragPos + 1) / w * 0.5f + 0.5f;
  // Capping the depth at 1 keeps a fragment beyond the light's far plane lit wherever the map
  // holds 1, because the comparison below is strict. The bias pulls the fragment toward the light.
  const float sz = std::min(1.0f, l.at(CpuVertex::kShadowFragPos + 2) / w * 0.5f + 0.5f - k.shadow_bias);
  const auto tap = [](float c, int d) {
    const float at = (c + static_cast<float>(d) / kShadowMapSide) * kShadowMapSide;
    // floor_small is only valid below 2^30, so larger values and NaN take the saturating route.
    // Points outside the map are clamped and read its border texels.
    const int32_t i = std::abs(at) < 1073741824.0f ? floor_small(at) : core::saturating_i32(std::floor(at));
    return std::clamp(i, 0, kShadowMapSide - 1);
  };
  const int32_t cols[3] = {tap(sx, -1), tap(sx, 0), tap(sx, 1)};
  int shadowed = 0;
  for (int dy = -1; dy <= 1; ++dy) {
    const float* row = shadow_map.data() + static_cast<std::size_t>(tap(sy, dy)) * kShadowMapSide;
    shadowed += (row[cols[0]] < sz) + (row[cols[1]] < sz) + (row[cols[2]] < sz);
  }
  // Each of the nine taps removes 5 percent at darkness 1, so a fully shadowed pixel keeps 0.55 of
  // its colour.
  const float brightness = 1 - 0.05f * s.shadow_darkness * static_cast<float>(shadowed);
  for (int c = 0; c < 3; ++c) frag[c] = frag[c] * brightness;
}

// The lit, tone-mapped, alpha-tested case of variant 2, shadowed or not:
// exactly the steps of the general path that its bits switch on, in the same
// order, without the tests for the stages it never runs.
std::optional<Rgba> shade_specialised(const ShadingConstants& k, const CpuDrawState& s, const Lerp& l,
                                      std::span<const float> shadow_map) {
  const Rgba texel = sample_texel(s.diffuse, l.at(CpuVertex::kTexCoord), l.at(CpuVertex::kTexCoord + 1));
  const float alpha = texel[3] * l.at(CpuVertex::kColorMod + 3) * s.alpha_mod;
  if (alpha < kAlphaTestThreshold) return std::nullopt;
  Vec3 frag = s.instance_ambient;
  Vec3 diffuse{1, 1, 1};
  if (s.diffuse_type != kDiffuseEmissive) {
    // Without the normal feature the zero vector is passed on, which hemisphere turns into its
    // midpoint blend.
    const Vec3 norm = (s.flags & kFeatureNormal) ? normalise(l.vec3(CpuVertex::kNormal)) : Vec3{};
    diffuse = hemisphere(k, norm);
  }
  const Vec3 color_mod = l.vec3(CpuVertex::kColorMod);
  for (int i = 0; i < 3; ++i) frag[i] = frag[i] + texel[i] * diffuse[i] * color_mod[i] * s.diffuse_mod[i];
  // Shadow scales the ambient share as well as the diffuse one, and the tone curve then works on
  // the darkened colour. shade_pixel_general uses the same order, so a change to either path
  // belongs in both.
  if (s.flags & kFeatureShadow) shadow(k, s, l, shadow_map, frag);
  if (s.flags & kFeatureToneMap) tone_map(k, frag);
  return Rgba{frag[0], frag[1], frag[2], alpha};
}

}  // namespace

Rgba sample(const model::Texture3d* t, float u, float v) { return sample_texel(t, u, v); }

// The three allowed bits may each be on or off; any other feature bit, alpha mode or a non-zero
// grayscale rate selects the general path. A stage added there under one of these conditions must
// also be added to shade_specialised.
bool uses_specialised_path(const CpuDrawState& s, uint32_t variant) {
  constexpr uint32_t kAllowed = kFeatureNormal | kFeatureToneMap | kFeatureShadow;
  return variant == static_cast<uint32_t>(Variant::kOrvick) && (s.flags & ~kAllowed) == 0 &&
         s.alpha_mode == kAlphaTest && s.grayscale_rate == 0;
}

std::optional<Rgba> shade_pixel_general(const ShadingConstants& k, const CpuDrawState& s, const CpuVertex& v0,
                                        const CpuVertex& v1, const CpuVertex& v2, float b0, float b1, float b2,
                                        std::span<const float> shadow_map) {
  const Lerp l{v0, v1, v2, b0, b1, b2};
  const uint32_t bits = s.flags;
  Rgba texel;
  if (bits & kFeatureEnvMap) {
    const Vec3 n = l.vec3(CpuVertex::kNormal);
    // Maps normal components from -1..1 to texture coordinates with y flipped: a normal with x = y
    // = 0 reads the centre (0.5, 0.5). This branch ignores the blend texture.
    texel = sample_texel(s.diffuse, (n[0] + 1) * 0.5f, (1 - n[1]) * 0.5f);
  } else {
    texel = sample_texel(s.diffuse, l.at(CpuVertex::kTexCoord), l.at(CpuVertex::kTexCoord + 1));
    if (bits & kFeatureBlendTexture) {
      const float bw = l.at(CpuVertex::kBlendWeight);
      const Rgba other = sample_texel(s.blend, l.at(CpuVertex::kBlendTexCoord), l.at(CpuVertex::kBlendTexCoord + 1));
      for (int c = 0; c < 4; ++c) texel[c] = texel[c] * (1 - bw) + other[c] * bw;
    }
  }
  float alpha = texel[3] * l.at(CpuVertex::kColorMod + 3) * s.alpha_mod;
  switch (s.alpha_mode) {
    case kAlphaTest:
      if (alpha < kAlphaTestThreshold) return std::nullopt;
      break;
    case kAlphaMapBlend:
      alpha = alpha * sample_texel(s.alpha, l.at(CpuVertex::kTexCoord), l.at(CpuVertex::kTexCoord + 1))[0];
      break;
    case kAlphaMapTest:
      // Here the map alone decides and alpha passes through unchanged. With no alpha map the
      // sample is 1, so nothing is discarded.
      if (sample_texel(s.alpha, l.at(CpuVertex::kTexCoord), l.at(CpuVertex::kTexCoord + 1))[0] < kAlphaMapThreshold)
        return std::nullopt;
      break;
    default: break;
  }
  Vec3 norm{};
  if (bits & kFeatureNormalMap) {
    const Rgba t = sample_texel(s.normal, l.at(CpuVertex::kTexCoord), l.at(CpuVertex::kTexCoord + 1));
    // Decodes 0..1 texels to -1..1, so (0.5, 0.5, 1) becomes (0, 0, 1). The result is not
    // renormalised, and it takes precedence over the vertex normal.
    norm = {t[0] * 2 - 1, t[1] * 2 - 1, t[2] * 2 - 1};
  } else if (bits & kFeatureNormal) {
    norm = normalise(l.vec3(CpuVertex::kNormal));
  }
  // Stays zero without the eye feature; the rim stage then sees a dot product of 0 and adds its
  // full colour.
  Vec3 view_dir{};
  if (bits & kFeatureEye) view_dir = normalise(math::sub(l.vec3(CpuVertex::kEye), l.vec3(CpuVertex::kFragPos)));
  Vec3 frag = s.instance_ambient;
  if (k.variant == 0) frag = math::add(frag, k.global_ambient);
  Vec3 diffuse{1, 1, 1};
  // Environment-mapped and emissive draws keep a diffuse factor of 1 and skip the light map too.
  if (!(bits & kFeatureEnvMap) && s.diffuse_type != kDiffuseEmissive) {
    if (k.variant == 0) {
      diffuse = {0, 0, 0};
      for (int i = 0; i < kDirLights; ++i) {
        const Vec3 ld = l.vec3(CpuVertex::kLightDir + 3 * i);
        // h is 1 when the normal points against the light direction, giving the light's diffuse
        // colour, and 0 when it points along it, giving globe_diffuse.
        const float h = -math::dot(norm, ld) * 0.5f + 0.5f;
        for (int c = 0; c < 3; ++c)
          diffuse[c] += k.dir_lights[i].globe_diffuse[c] * (1 - h) + k.dir_lights[i].diffuse[c] * h;
      }
    } else if (k.variant == 2) {
      diffuse = hemisphere(k, norm);
    }
    if (bits & kFeatureLightMap) {
      const Rgba lm = sample_texel(s.light, l.at(CpuVertex::kLightTexCoord), l.at(CpuVertex::kLightTexCoord + 1));
      for (int c = 0; c < 3; ++c) diffuse[c] = diffuse[c] * lm[c];
    }
  }
  const Vec3 color_mod = l.vec3(CpuVertex::kColorMod);
  for (int i = 0; i < 3; ++i) frag[i] = frag[i] + texel[i] * diffuse[i] * color_mod[i] * s.diffuse_mod[i];
  if (bits & kFeatureSpecular) {
    const Vec3 sd = l.vec3(CpuVertex::kSpecularDir);
    const Vec3 r = math::sub(sd, math::scale(norm, 2 * math::dot(norm, sd)));
    // The dot product is floored at 0 because pow of a negative base with a fractional exponent is
    // NaN.
    float sp = std::pow(std::max(math::dot(view_dir, r), 0.0f), s.specular_shininess);
    if (s.specular) sp = sp * sample_texel(s.specular, l.at(CpuVertex::kTexCoord), l.at(CpuVertex::kTexCoord + 1))[0];
    for (int c = 0; c < 3; ++c) frag[c] = frag[c] + s.specular_color[c] * sp;
  }
  if (bits & kFeatureRim) {
    const Vec3 n = (bits & kFeatureNormalMap) ? Vec3{0, 0, 1} : normalise(l.vec3(CpuVertex::kNormal));
    // Grows as the surface turns edge-on: with exponent 2, a dot product of 0.8 gives 0.04 and one
    // of 0 gives 1.
    const float rim = std::pow(1 - std::max(math::dot(n, view_dir), 0.0f), s.rim_exponent);
    for (int c = 0; c < 3; ++c) frag[c] = frag[c] + rim * s.rim_color[c];
  }
  if (bits & kFeatureLinearFog) {
    // Stays 0, meaning no fog, when near and far practically coincide, which avoids dividing by
    // zero. With near 10 and far 50, a distance of 20 gives 0.25.
    float f = 0;
    if (std::abs(k.fog_far - k.fog_near) > 1e-6f)
      f = std::clamp((l.at(CpuVertex::kDist) - k.fog_near) / (k.fog_far - k.fog_near), 0.0f, 1.0f);
    for (int c = 0; c < 3; ++c) frag[c] = frag[c] * (1 - f) + k.fog_color[c] * f;
  }
  if (bits & kFeatureLightScattering) {
    const Vec3 ex = l.vec3(CpuVertex::kLsEx), in = l.vec3(CpuVertex::kLsIn);
    for (int c = 0; c < 3; ++c) frag[c] = frag[c] * ex[c] + in[c];
  }
  if (bits & kFeatureShadow) shadow(k, s, l, shadow_map, frag);
  if (bits & kFeatureToneMap) tone_map(k, frag);
  if (k.variant == 2 && s.grayscale_rate != 0) {
    // The luma weights sum to 1, so a grey pixel keeps its value at any rate.
    const float g = frag[0] * 0.299f + frag[1] * 0.587f + frag[2] * 0.114f;
    for (int c = 0; c < 3; ++c) frag[c] = frag[c] * (1 - s.grayscale_rate) + g * s.grayscale_rate;
  }
  return Rgba{frag[0], frag[1], frag[2], alpha};
}

// An empty result means the pixel was discarded by an alpha test and has no colour to write.
std::optional<Rgba> shade_pixel(const ShadingConstants& k, const CpuDrawState& s, const CpuVertex& v0,
                                const CpuVertex& v1, const CpuVertex& v2, float b0, float b1, float b2,
                                std::span<const float> shadow_map) {
  if (uses_specialised_path(s, k.variant)) return shade_specialised(k, s, Lerp{v0, v1, v2, b0, b1, b2}, shadow_map);
  return shade_pixel_general(k, s, v0, v1, v2, b0, b1, b2, shadow_map);
}

}  // namespace scene3d::renderer
