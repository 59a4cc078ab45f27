// Submission of meshes and quads, trivial rejection, near-plane clipping,
// triangle set-up with binning into bands, and the band rasteriser.
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/numeric.h"
#include "scene3d/cpu_renderer.h"

namespace scene3d::renderer {
namespace {

// Below these the w of a vertex, the area of a triangle and the perspective
// sum of a pixel are taken as zero: the triangle or pixel is left out rather
// than divided by.
constexpr float kMinW = 1e-6f;
constexpr float kMinArea = 1e-8f;
constexpr float kMinClipDelta = 1e-8f;
constexpr float kMinPerspective = 1e-12f;
constexpr float kMinStep = 1e-12f;
constexpr float kSpanSlack = 1e-6f;
constexpr float kByteScale = 0.003921569f;  // 1 / 255
// A clipped triangle has at most one more corner than it had.
constexpr int kMaxClipped = 4;

bool trivially_rejected(const Vec4& a, const Vec4& b, const Vec4& c) {
  const auto all = [&](auto beyond) { return beyond(a) && beyond(b) && beyond(c); };
  return all([](const Vec4& p) { return p[2] + p[3] < 0; }) || all([](const Vec4& p) { return p[2] > p[3]; }) ||
         all([](const Vec4& p) { return p[0] < -p[3]; }) || all([](const Vec4& p) { return p[0] > p[3]; }) ||
         all([](const Vec4& p) { return p[1] < -p[3]; }) || all([](const Vec4& p) { return p[1] > p[3]; });
}

bool in_front(const Vec4& p) { return p[2] + p[3] >= 0; }

int32_t floor_i(float v) { return core::saturating_i32(std::floor(v)); }
int32_t ceil_i(float v) { return core::saturating_i32(std::ceil(v)); }

// The screen form of a triangle, or none when it is dropped: a vertex at
// w = 0, a corner off every finite position, too small an area, the wrong
// facing, or a box outside the target. `sign` is -1 for triangles drawn
// front-facing (culled when facing away, if asked), +1 for outline triangles.
struct Projected {
  std::array<float, 3> x, y, z, inv_w;
  float inv_area, step0, step1;
  int32_t x_min, x_max, y_min, y_max;
};

std::optional<Projected> project(const CpuFrameLists& lists, const Vec4* p, int facing) {
  Projected t;
  for (int i = 0; i < 3; ++i)
    if (!(std::abs(p[i][3]) >= kMinW)) return std::nullopt;
  const float fw = static_cast<float>(lists.width), fh = static_cast<float>(lists.height);
  for (int i = 0; i < 3; ++i) {
    const float w = p[i][3];
    t.x[i] = (p[i][0] / w + 1) * 0.5f * fw;
    t.y[i] = (p[i][1] / w + 1) * 0.5f * fh;
    t.z[i] = (p[i][2] / w + 1) * 0.5f;
    t.inv_w[i] = 1.0f / w;
    // A corner that is not a finite point can cover no pixel centre: its
    // weights are NaN everywhere. Leaving it out spares the box walk.
    if (!std::isfinite(t.x[i]) || !std::isfinite(t.y[i]) || !std::isfinite(t.z[i])) return std::nullopt;
  }
  const float area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
  if (facing < 0) {
    if (!(area < -kMinArea)) return std::nullopt;
  } else if (facing > 0) {
    if (!(area > kMinArea)) return std::nullopt;
  } else if (!(std::abs(area) >= kMinArea)) {
    return std::nullopt;
  }
  t.inv_area = 1.0f / area;
  t.step0 = (t.y[1] - t.y[2]) / area;
  t.step1 = (t.y[2] - t.y[0]) / area;
  t.x_min = std::max(floor_i(std::min({t.x[0], t.x[1], t.x[2]})), 0);
  t.x_max = std::min(ceil_i(std::max({t.x[0], t.x[1], t.x[2]})), lists.width - 1);
  t.y_min = std::max(floor_i(std::min({t.y[0], t.y[1], t.y[2]})), 0);
  t.y_max = std::min(ceil_i(std::max({t.y[0], t.y[1], t.y[2]})), lists.height - 1);
  if (t.x_max < t.x_min || t.y_max < t.y_min) return std::nullopt;
  return t;
}

void bin(std::vector<std::vector<uint32_t>>& bands, const CpuFrameLists& lists, int32_t y_min, int32_t y_max,
         uint32_t index) {
  const int32_t last = std::min(static_cast<int32_t>(lists.band_count) - 1, y_max / lists.rows_per_band);
  for (int32_t b = y_min / lists.rows_per_band; b <= last; ++b) bands[static_cast<std::size_t>(b)].push_back(index);
}

void record(CpuFrameLists& lists, const Projected& t, uint32_t draw_state, uint32_t a, uint32_t b, uint32_t c) {
  ScreenTriangle s;
  s.draw_state = draw_state;
  s.vertex_index = {a, b, c};
  s.x = t.x;
  s.y = t.y;
  s.z = t.z;
  s.inv_w = t.inv_w;
  s.inv_area = t.inv_area;
  s.step0 = t.step0;
  s.step1 = t.step1;
  s.x_min = t.x_min;
  s.x_max = t.x_max;
  s.y_min = t.y_min;
  s.y_max = t.y_max;
  const auto index = static_cast<uint32_t>(lists.triangles.size());
  lists.triangles.push_back(s);
  bin(lists.triangle_bands, lists, t.y_min, t.y_max, index);
}

float clip_t(float da, float db) {
  if (std::abs(da - db) <= kMinClipDelta) return 0;
  return std::clamp(da / (da - db), 0.0f, 1.0f);
}

// Clips three shaded vertices at the near plane, appends the polygon and fans it.
void clip_and_fan(CpuFrameLists& lists, uint32_t draw_state, bool cull, const CpuVertex& v0, const CpuVertex& v1,
                  const CpuVertex& v2) {
  const CpuVertex* in[3] = {&v0, &v1, &v2};
  std::array<CpuVertex, kMaxClipped> out;
  int count = 0;
  const auto emit = [&](const CpuVertex& v) {
    if (count < kMaxClipped) out[count++] = v;
  };
  for (int e = 0; e < 3; ++e) {
    const CpuVertex& a = *in[(e + 2) % 3];
    const CpuVertex& b = *in[e];
    const float da = a.f[2] + a.f[3], db = b.f[2] + b.f[3];
    if ((da >= 0) != (db >= 0)) emit(lerp_vertex(a, b, clip_t(da, db)));
    if (db >= 0) emit(b);
  }
  if (count < 3) return;
  const auto first = static_cast<uint32_t>(lists.vertices.size());
  for (int i = 0; i < count; ++i) lists.vertices.push_back(out[i]);
  for (int i = 2; i < count; ++i) {
    const uint32_t a = first, b = first + i - 1, c = first + i;
    setup_screen_triangle(lists, draw_state, cull, a, b, c, lists.vertices[a].clip(), lists.vertices[b].clip(),
                          lists.vertices[c].clip());
  }
}

bool vertex_colored(const CrMesh& mesh) {
  for (const CrVertex& v : mesh.vertices)
    for (float c : v.color)
      if (c != 1.0f) return true;
  return false;
}

// The barycentric span of one row: the pixels k in [first, last] that can be
// inside, with a pixel of slack on each side; false when none can.
bool row_span(float l0, float l1, float s0, float s1, int32_t f, int32_t& first, int32_t& last) {
  float lo = 0, hi = static_cast<float>(f);
  const auto limit = [&](float l, float s) {
    if (s > kMinStep) {
      const float m = -l / s;
      if (m > lo) lo = m;
    } else if (s < -kMinStep) {
      const float m = -l / s;
      if (m < hi) hi = m;
    } else if (l < -kSpanSlack) {
      return false;
    }
    return true;
  };
  if (!limit(l0, s0) || !limit(l1, s1)) return false;
  const float s = s0 + s1;
  const float l2 = 1 - l0 - l1;
  const float m = l2 / s;
  if (s < -kMinStep) {
    if (m > lo) lo = m;
  } else if (s > kMinStep) {
    if (m < hi) hi = m;
  } else if (l2 < -kSpanSlack) {
    return false;
  }
  if (lo > hi + 1) return false;
  first = std::clamp(floor_i(lo) - 1, 0, f);
  last = std::clamp(ceil_i(hi) + 1, 0, f);
  return true;
}

#if defined(__SSE2__)
// Four pixels of a row at once for the common draws of variant 2: lit or
// not, tone-mapped or not, shadowed or not, alpha-tested or blended, with or
// without grayscale, and no other stage (the pixel stage's specialised case
// and the blended meshes beside it). Every lane does exactly the float
// operations of the one-pixel path in the same order (SSE arithmetic is the
// same IEEE arithmetic), so the bytes do not change; only the walk, the depth
// test and the blend are fused with the shading, and the per-draw tests are
// made once per triangle.
namespace four {

using F4 = __m128;
using I4 = __m128i;

// 1 / (255 x 65536), as in the pixel stage.
constexpr float kSampleScale = 5.983839e-8f;
constexpr float kAlphaTestThreshold = 0.75f;
// Below 2^23 a float may have a fraction; from there on it is a whole number.
constexpr float kWholeFrom = 8388608.0f;

inline F4 splat(float v) { return _mm_set1_ps(v); }
inline F4 select(F4 m, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline I4 select(I4 m, I4 a, I4 b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
inline F4 add(F4 a, F4 b) { return _mm_add_ps(a, b); }
inline F4 sub(F4 a, F4 b) { return _mm_sub_ps(a, b); }
inline F4 mul(F4 a, F4 b) { return _mm_mul_ps(a, b); }
inline bool none(F4 m) { return _mm_movemask_ps(m) == 0; }
inline F4 abs(F4 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }
// floor(v) as an integer for |v| below 2^31, as the pixel stage's floor_small.
inline I4 floor_small(F4 v) {
  const I4 t = _mm_cvttps_epi32(v);
  return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), v)));
}
inline I4 clamp_i(I4 v, int32_t lo, int32_t hi) {
  const I4 l = _mm_set1_epi32(lo), h = _mm_set1_epi32(hi);
  v = select(_mm_cmplt_epi32(v, l), l, v);
  return select(_mm_cmpgt_epi32(v, h), h, v);
}
// std::clamp(v, 0, 1) with NaN taken as 0, lane by lane.
inline F4 clamp_unit_or_zero(F4 v) {
  const F4 zero = _mm_setzero_ps(), one = splat(1);
  const F4 c = select(_mm_cmplt_ps(v, zero), zero, select(_mm_cmplt_ps(one, v), one, v));
  return select(_mm_cmpunord_ps(v, v), zero, c);
}
// The rasteriser's byte: clamp(c, 0, 1) x 255 + 0.5, truncated; NaN gives 0.
inline I4 to_byte(F4 c) {
  c = _mm_min_ps(_mm_max_ps(c, _mm_setzero_ps()), splat(1));
  return _mm_cvttps_epi32(add(mul(c, splat(255.0f)), splat(0.5f)));
}

struct Rgba4 {
  F4 r, g, b, a;
};

// One texture of a draw as four lanes sample it (the pixel stage's bilinear
// with 8-bit weights). The four-texel sums are whole numbers below 2^24, so
// they are exact in float as in integers.
class Sampler {
 public:
  explicit Sampler(const model::Texture3d* t) {
    if (!t) return;
    m_w = t->width;
    m_h = t->height;
    if (m_w < 1 || m_h < 1 || t->pixels.size() < static_cast<std::size_t>(m_w) * static_cast<std::size_t>(m_h) * 4) {
      m_kind = Kind::kEmpty;
      return;
    }
    m_kind = Kind::kPixels;
    m_pixels = t->pixels.data();
    m_repeat = t->repeat;
  }

  Rgba4 sample(F4 u, F4 v) const {
    if (m_kind == Kind::kAbsent) return {splat(1), splat(1), splat(1), splat(1)};
    if (m_kind == Kind::kEmpty) return {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    if (m_repeat) {
      u = fraction(u);
      v = fraction(v);
    } else {
      u = clamp_unit_or_zero(u);
      v = clamp_unit_or_zero(v);
    }
    const F4 x = sub(mul(u, splat(static_cast<float>(m_w))), splat(0.5f));
    const F4 y = sub(mul(v, splat(static_cast<float>(m_h))), splat(0.5f));
    I4 x0 = floor_small(x), y0 = floor_small(y);
    const I4 max_weight = _mm_set1_epi32(255);
    I4 fx = _mm_cvttps_epi32(mul(sub(x, _mm_cvtepi32_ps(x0)), splat(256.0f)));
    I4 fy = _mm_cvttps_epi32(mul(sub(y, _mm_cvtepi32_ps(y0)), splat(256.0f)));
    fx = select(_mm_cmpgt_epi32(fx, max_weight), max_weight, fx);
    fy = select(_mm_cmpgt_epi32(fy, max_weight), max_weight, fy);
    const I4 one = _mm_set1_epi32(1);
    I4 x1 = _mm_add_epi32(x0, one), y1 = _mm_add_epi32(y0, one);
    if (m_repeat) {
      x0 = wrap(x0, m_w);
      x1 = wrap(x1, m_w);
      y0 = wrap(y0, m_h);
      y1 = wrap(y1, m_h);
    } else {
      x0 = clamp_i(x0, 0, m_w - 1);
      x1 = clamp_i(x1, 0, m_w - 1);
      y0 = clamp_i(y0, 0, m_h - 1);
      y1 = clamp_i(y1, 0, m_h - 1);
    }
    alignas(16) int32_t ix0[4], ix1[4], iy0[4], iy1[4];
    _mm_store_si128(reinterpret_cast<I4*>(ix0), x0);
    _mm_store_si128(reinterpret_cast<I4*>(ix1), x1);
    _mm_store_si128(reinterpret_cast<I4*>(iy0), y0);
    _mm_store_si128(reinterpret_cast<I4*>(iy1), y1);
    alignas(16) uint32_t t00[4], t10[4], t01[4], t11[4];
    const std::size_t row = static_cast<std::size_t>(m_w);
    for (int i = 0; i < 4; ++i) {
      const std::size_t r0 = static_cast<std::size_t>(iy0[i]) * row, r1 = static_cast<std::size_t>(iy1[i]) * row;
      std::memcpy(&t00[i], m_pixels + (r0 + static_cast<std::size_t>(ix0[i])) * 4, 4);
      std::memcpy(&t10[i], m_pixels + (r0 + static_cast<std::size_t>(ix1[i])) * 4, 4);
      std::memcpy(&t01[i], m_pixels + (r1 + static_cast<std::size_t>(ix0[i])) * 4, 4);
      std::memcpy(&t11[i], m_pixels + (r1 + static_cast<std::size_t>(ix1[i])) * 4, 4);
    }
    const I4 c00 = _mm_load_si128(reinterpret_cast<const I4*>(t00));
    const I4 c10 = _mm_load_si128(reinterpret_cast<const I4*>(t10));
    const I4 c01 = _mm_load_si128(reinterpret_cast<const I4*>(t01));
    const I4 c11 = _mm_load_si128(reinterpret_cast<const I4*>(t11));
    const F4 ffx = _mm_cvtepi32_ps(fx), ffy = _mm_cvtepi32_ps(fy);
    const F4 gx = sub(splat(256.0f), ffx), gy = sub(splat(256.0f), ffy);
    const F4 w00 = mul(gx, gy), w10 = mul(ffx, gy), w01 = mul(gx, ffy), w11 = mul(ffx, ffy);
    const auto channel = [&](int shift) {
      const I4 mask = _mm_set1_epi32(0xFF);
      const auto byte = [&](I4 c) { return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(c, shift), mask)); };
      const F4 sum = add(add(add(mul(byte(c00), w00), mul(byte(c10), w10)), mul(byte(c01), w01)), mul(byte(c11), w11));
      return mul(sum, splat(kSampleScale));
    };
    return {channel(0), channel(8), channel(16), channel(24)};
  }

 private:
  enum class Kind { kAbsent, kEmpty, kPixels };

  // u - floor(u), and 0 for a coordinate that is not finite.
  static F4 fraction(F4 u) {
    const F4 whole = _mm_cmpge_ps(abs(u), splat(kWholeFrom));
    const F4 floor = select(whole, u, _mm_cvtepi32_ps(floor_small(select(whole, _mm_setzero_ps(), u))));
    const I4 exponent = _mm_set1_epi32(0x7F800000);
    const I4 bits = _mm_and_si128(_mm_castps_si128(u), exponent);
    const F4 finite = _mm_castsi128_ps(_mm_xor_si128(_mm_cmpeq_epi32(bits, exponent), _mm_set1_epi32(-1)));
    return _mm_and_ps(finite, sub(u, floor));
  }
  // Into 0..size-1: a mask for a power of two, else one size added or taken.
  static I4 wrap(I4 i, int32_t size) {
    if ((size & (size - 1)) == 0) return _mm_and_si128(i, _mm_set1_epi32(size - 1));
    const I4 n = _mm_set1_epi32(size);
    i = select(_mm_cmplt_epi32(i, _mm_setzero_si128()), _mm_add_epi32(i, n), i);
    return select(_mm_cmpgt_epi32(i, _mm_sub_epi32(n, _mm_set1_epi32(1))), _mm_sub_epi32(i, n), i);
  }

  Kind m_kind = Kind::kAbsent;
  const uint8_t* m_pixels = nullptr;
  int32_t m_w = 0, m_h = 0;
  bool m_repeat = false;
};

// A varying of the three vertices, interpolated as the pixel stage does:
// v0 x b0 + v1 x b1 + v2 x b2.
struct Varying {
  F4 v0, v1, v2;
  Varying() = default;
  Varying(const CpuVertex& a, const CpuVertex& b, const CpuVertex& c, int i)
      : v0(splat(a.f[i])), v1(splat(b.f[i])), v2(splat(c.f[i])) {}
  F4 at(F4 b0, F4 b1, F4 b2) const { return add(add(mul(v0, b0), mul(v1, b1)), mul(v2, b2)); }
};

// One triangle of a draw the four-wide path takes, with everything that is the same
// for all its pixels.
class Triangle {
 public:
  Triangle(const ShadingConstants& k, const CpuDrawState& s, const ScreenTriangle& t, const CpuVertex& v0,
           const CpuVertex& v1, const CpuVertex& v2, std::span<const float> shadow_map)
      : m_diffuse(s.diffuse) {
    m_step0 = splat(t.step0);
    m_step1 = splat(t.step1);
    for (int i = 0; i < 3; ++i) {
      m_z[i] = splat(t.z[i]);
      m_inv_w[i] = splat(t.inv_w[i]);
    }
    m_u = Varying(v0, v1, v2, CpuVertex::kTexCoord);
    m_v = Varying(v0, v1, v2, CpuVertex::kTexCoord + 1);
    for (int i = 0; i < 4; ++i) m_color_mod[i] = Varying(v0, v1, v2, CpuVertex::kColorMod + i);
    for (int i = 0; i < 3; ++i) m_normal[i] = Varying(v0, v1, v2, CpuVertex::kNormal + i);
    for (int i = 0; i < 4; ++i) m_shadow_pos[i] = Varying(v0, v1, v2, CpuVertex::kShadowFragPos + i);
    m_equal_passes = s.depth_equal_passes;
    m_depth_write = s.depth_write;
    m_additive = s.additive;
    m_lit = s.diffuse_type != kDiffuseEmissive;
    m_normalise = (s.flags & kFeatureNormal) != 0;
    m_shadow = (s.flags & kFeatureShadow) && shadow_map.size() >= kShadowMapSize;
    m_tone = (s.flags & kFeatureToneMap) != 0;
    m_alpha_test = s.alpha_mode == kAlphaTest;
    m_gray = s.grayscale_rate != 0;
    m_gray_rate = splat(s.grayscale_rate);
    m_gray_keep = splat(1 - s.grayscale_rate);
    m_shadow_map = shadow_map.data();
    m_alpha_mod = splat(s.alpha_mod);
    for (int i = 0; i < 3; ++i) {
      m_ambient[i] = splat(s.instance_ambient[i]);
      m_diffuse_mod[i] = splat(s.diffuse_mod[i]);
      m_hemi_dir[i] = splat(k.hemi_light_dir[i]);
      m_ground[i] = splat(k.hemi_ground_color[i]);
      m_mid[i] = splat(k.hemi_mid_color[i]);
      m_sky[i] = splat(k.hemi_sky_color[i]);
      m_inv_white[i] = splat(k.inv_white[i]);
    }
    m_bias = splat(k.shadow_bias);
    m_darkness = 0.05f * s.shadow_darkness;
    // The tone curve's constant products, as tone_curve forms them.
    const float a = k.tonemap_param[2], b = k.tonemap_param[3], c = k.tonemap_param2[0], d = k.tonemap_param2[1];
    const float e = k.tonemap_param2[2];
    const float f = k.tonemap_param2[3] > 0.000001f ? k.tonemap_param2[3] : 0.000001f;
    m_exposure = splat(k.tonemap_param[0]);
    m_tone_a = splat(a);
    m_tone_b = splat(b);
    m_tone_cb = splat(c * b);
    m_tone_de = splat(d * e);
    m_tone_df = splat(d * f);
    m_tone_ef = splat(e / f);
  }

  // Pixels k0..k1 of a row whose first pixel centre (k = 0) has the weights
  // l0 and l1; `depth` and `color` point at pixel k = 0 of the row.
  void row(float l0, float l1, int32_t k0, int32_t k1, float* depth, uint8_t* color) const {
    const F4 lane = _mm_set_ps(3, 2, 1, 0);
    const F4 zero = _mm_setzero_ps(), one = splat(1);
    for (int32_t k = k0; k <= k1; k += 4) {
      const int32_t n = std::min(4, k1 - k + 1);
      const F4 fk = add(splat(static_cast<float>(k)), lane);
      const F4 w0 = add(splat(l0), mul(m_step0, fk));
      const F4 w1 = add(splat(l1), mul(m_step1, fk));
      const F4 w2 = sub(sub(one, w0), w1);
      F4 m = _mm_and_ps(_mm_cmplt_ps(lane, splat(static_cast<float>(n))),
                        _mm_and_ps(_mm_cmpge_ps(w0, zero), _mm_and_ps(_mm_cmpge_ps(w1, zero), _mm_cmpge_ps(w2, zero))));
      if (none(m)) continue;
      const F4 z = add(add(mul(m_z[0], w0), mul(m_z[1], w1)), mul(m_z[2], w2));
      m = _mm_and_ps(m, _mm_and_ps(_mm_cmpge_ps(z, zero), _mm_cmple_ps(z, one)));
      float* const d = depth + k;
      alignas(16) float stored_lanes[4] = {1, 1, 1, 1};
      F4 stored;
      if (n == 4) {
        stored = _mm_loadu_ps(d);
      } else {
        for (int i = 0; i < n; ++i) stored_lanes[i] = d[i];
        stored = _mm_load_ps(stored_lanes);
      }
      F4 pass = _mm_cmplt_ps(z, stored);
      if (m_equal_passes) pass = _mm_or_ps(pass, _mm_cmpeq_ps(z, stored));
      m = _mm_and_ps(m, pass);
      if (none(m)) continue;
      const F4 q0 = mul(w0, m_inv_w[0]), q1 = mul(w1, m_inv_w[1]), q2 = mul(w2, m_inv_w[2]);
      const F4 q = add(add(q0, q1), q2);
      m = _mm_and_ps(m, _mm_cmpge_ps(abs(q), splat(kMinPerspective)));
      if (none(m)) continue;
      const F4 r = _mm_div_ps(one, q);
      const F4 b0 = mul(q0, r), b1 = mul(q1, r);
      const F4 b2 = sub(sub(one, b0), b1);
      F4 alpha;
      F4 frag[3];
      if (!shade(b0, b1, b2, m, alpha, frag)) continue;
      if (m_depth_write) {
        const F4 out = select(m, z, stored);
        if (n == 4) {
          _mm_storeu_ps(d, out);
        } else {
          _mm_store_ps(stored_lanes, out);
          for (int i = 0; i < n; ++i) d[i] = stored_lanes[i];
        }
      }
      write(color + static_cast<std::size_t>(k) * 4, n, m, frag, alpha);
    }
  }

 private:
  // The pixel stage's steps of these draws for the lanes of m; false when the
  // alpha test leaves none.
  bool shade(F4 b0, F4 b1, F4 b2, F4& m, F4& alpha, F4 (&frag)[3]) const {
    const Rgba4 texel = m_diffuse.sample(m_u.at(b0, b1, b2), m_v.at(b0, b1, b2));
    alpha = mul(mul(texel.a, m_color_mod[3].at(b0, b1, b2)), m_alpha_mod);
    if (m_alpha_test) {
      m = _mm_andnot_ps(_mm_cmplt_ps(alpha, splat(kAlphaTestThreshold)), m);
      if (none(m)) return false;
    }
    F4 light[3] = {splat(1), splat(1), splat(1)};
    if (m_lit) {
      F4 norm[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
      if (m_normalise) {
        F4 n[3];
        for (int i = 0; i < 3; ++i) n[i] = m_normal[i].at(b0, b1, b2);
        const F4 len2 = add(add(mul(n[0], n[0]), mul(n[1], n[1])), mul(n[2], n[2]));
        const F4 positive = _mm_cmpgt_ps(len2, _mm_setzero_ps());
        const F4 inv = _mm_div_ps(splat(1), _mm_sqrt_ps(len2));
        for (int i = 0; i < 3; ++i) norm[i] = _mm_and_ps(positive, mul(n[i], inv));
      }
      const F4 dot = add(add(mul(norm[0], m_hemi_dir[0]), mul(norm[1], m_hemi_dir[1])), mul(norm[2], m_hemi_dir[2]));
      const F4 t = add(mul(splat(0.5f), dot), splat(0.5f));
      const F4 u = sub(splat(1), t);
      for (int i = 0; i < 3; ++i) {
        const F4 low_mid = add(mul(m_ground[i], u), mul(m_mid[i], t));
        const F4 mid_high = add(mul(m_mid[i], u), mul(m_sky[i], t));
        light[i] = add(mul(low_mid, u), mul(mid_high, t));
      }
    }
    const F4 tex[3] = {texel.r, texel.g, texel.b};
    for (int i = 0; i < 3; ++i)
      frag[i] = add(m_ambient[i], mul(mul(mul(tex[i], light[i]), m_color_mod[i].at(b0, b1, b2)), m_diffuse_mod[i]));
    if (m_shadow) shadow(b0, b1, b2, m, frag);
    if (m_tone) {
      for (int i = 0; i < 3; ++i) {
        const F4 v = mul(frag[i], m_exposure);
        const F4 av = mul(m_tone_a, v);
        const F4 num = add(mul(v, add(av, m_tone_cb)), m_tone_de);
        const F4 den = add(mul(v, add(av, m_tone_b)), m_tone_df);
        frag[i] = mul(sub(_mm_div_ps(num, den), m_tone_ef), m_inv_white[i]);
      }
    }
    if (m_gray) {
      const F4 g = add(add(mul(frag[0], splat(0.299f)), mul(frag[1], splat(0.587f))), mul(frag[2], splat(0.114f)));
      for (F4& c : frag) c = add(mul(c, m_gray_keep), mul(g, m_gray_rate));
    }
    return true;
  }

  // The 3 x 3 shadow taps, the same columns and rows as the pixel stage.
  void shadow(F4 b0, F4 b1, F4 b2, F4 m, F4 (&frag)[3]) const {
    const F4 w = m_shadow_pos[3].at(b0, b1, b2);
    const F4 usable = _mm_and_ps(m, _mm_cmpgt_ps(abs(w), splat(1e-6f)));
    const int lanes = _mm_movemask_ps(usable);
    if (lanes == 0) return;
    const F4 half = splat(0.5f);
    const F4 sx = add(mul(_mm_div_ps(m_shadow_pos[0].at(b0, b1, b2), w), half), half);
    const F4 sy = add(mul(_mm_div_ps(m_shadow_pos[1].at(b0, b1, b2), w), half), half);
    const F4 sz =
        _mm_min_ps(sub(add(mul(_mm_div_ps(m_shadow_pos[2].at(b0, b1, b2), w), half), half), m_bias), splat(1));
    const auto taps = [](F4 c, int d, int32_t* out) {
      const F4 side = splat(static_cast<float>(kShadowMapSide));
      F4 at = mul(add(c, splat(static_cast<float>(d) / kShadowMapSide)), side);
      // A NaN tap reads 0 and one far outside reads the edge, as the
      // saturating floor and the clamp give.
      at = select(_mm_cmpunord_ps(at, at), _mm_setzero_ps(), at);
      at = _mm_min_ps(_mm_max_ps(at, splat(-1)), side);
      _mm_store_si128(reinterpret_cast<I4*>(out), clamp_i(floor_small(at), 0, kShadowMapSide - 1));
    };
    alignas(16) int32_t cols[3][4], rows[3][4];
    alignas(16) float z[4], factor[4];
    for (int d = -1; d <= 1; ++d) {
      taps(sx, d, cols[d + 1]);
      taps(sy, d, rows[d + 1]);
    }
    _mm_store_ps(z, sz);
    for (int i = 0; i < 4; ++i) {
      factor[i] = 1;
      if (!(lanes & (1 << i))) continue;
      int shadowed = 0;
      const int32_t c0 = cols[0][i], c1 = cols[1][i], c2 = cols[2][i];
      // Three neighbouring columns (away from the edges) are one load of
      // four values per row; the fourth, past them, is left out.
      const bool together = c1 == c0 + 1 && c2 == c0 + 2 && c0 + 3 < kShadowMapSide;
      const F4 limit = splat(z[i]);
      for (int dy = 0; dy < 3; ++dy) {
        const float* row = m_shadow_map + static_cast<std::size_t>(rows[dy][i]) * kShadowMapSide;
        if (together) {
          shadowed += __builtin_popcount(_mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(row + c0), limit)) & 7);
        } else {
          shadowed += (row[c0] < z[i]) + (row[c1] < z[i]) + (row[c2] < z[i]);
        }
      }
      factor[i] = 1 - m_darkness * static_cast<float>(shadowed);
    }
    const F4 brightness = _mm_load_ps(factor);
    for (F4& c : frag) c = select(usable, mul(c, brightness), c);
  }

  // The rasteriser's write of the lanes of m: opaque colour over the three
  // colour bytes, or the blend; the alpha byte is kept.
  void write(uint8_t* px, int32_t n, F4 m, const F4 (&frag)[3], F4 alpha) const {
    const F4 opaque = m_additive ? _mm_setzero_ps() : _mm_cmpge_ps(alpha, splat(1));
    I4 bytes[3];
    if (_mm_movemask_ps(_mm_and_ps(m, opaque)) == _mm_movemask_ps(m)) {
      for (int i = 0; i < 3; ++i) bytes[i] = to_byte(frag[i]);
    } else {
      alignas(16) uint32_t old_lanes[4] = {};
      for (int i = 0; i < n; ++i) std::memcpy(&old_lanes[i], px + i * 4, 4);
      const I4 old = _mm_load_si128(reinterpret_cast<const I4*>(old_lanes));
      const F4 zero = _mm_setzero_ps(), one = splat(1);
      const F4 a = _mm_min_ps(_mm_max_ps(alpha, zero), one);
      for (int i = 0; i < 3; ++i) {
        const F4 src = mul(_mm_min_ps(_mm_max_ps(frag[i], zero), one), a);
        const F4 dst =
            mul(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(old, 8 * i), _mm_set1_epi32(0xFF))), splat(kByteScale));
        const F4 out = m_additive ? _mm_min_ps(add(src, dst), one) : add(src, mul(dst, sub(one, a)));
        bytes[i] = select(_mm_castps_si128(opaque), to_byte(frag[i]), to_byte(out));
      }
    }
    const I4 rgb = _mm_or_si128(bytes[0], _mm_or_si128(_mm_slli_epi32(bytes[1], 8), _mm_slli_epi32(bytes[2], 16)));
    alignas(16) uint32_t out[4];
    _mm_store_si128(reinterpret_cast<I4*>(out), rgb);
    const int lanes = _mm_movemask_ps(m);
    for (int i = 0; i < n; ++i) {
      if (!(lanes & (1 << i))) continue;
      std::memcpy(px + i * 4, &out[i], 3);
    }
  }

  Sampler m_diffuse;
  F4 m_step0, m_step1, m_z[3], m_inv_w[3];
  Varying m_u, m_v, m_color_mod[4], m_normal[3], m_shadow_pos[4];
  F4 m_alpha_mod, m_ambient[3], m_diffuse_mod[3];
  F4 m_hemi_dir[3], m_ground[3], m_mid[3], m_sky[3];
  F4 m_bias;
  float m_darkness = 0;
  const float* m_shadow_map = nullptr;
  F4 m_exposure, m_tone_a, m_tone_b, m_tone_cb, m_tone_de, m_tone_df, m_tone_ef, m_inv_white[3];
  bool m_equal_passes = false, m_depth_write = true, m_additive = false;
  F4 m_gray_rate, m_gray_keep;
  bool m_lit = true, m_normalise = true, m_shadow = false, m_tone = false, m_alpha_test = true, m_gray = false;
};

// The draws the four-wide path computes exactly.
bool fits(const CpuDrawState& s, uint32_t variant) {
  constexpr uint32_t kAllowed = kFeatureNormal | kFeatureToneMap | kFeatureShadow;
  return variant == static_cast<uint32_t>(Variant::kOrvick) && (s.flags & ~kAllowed) == 0 &&
         (s.alpha_mode == kAlphaTest || s.alpha_mode == kAlphaBlend);
}

}  // namespace four
#endif

}  // namespace

uint8_t to_byte(float c) {
  if (!(c > 0)) c = 0;
  if (c > 1) c = 1;
  return static_cast<uint8_t>(c * 255.0f + 0.5f);
}

CpuVertex lerp_vertex(const CpuVertex& a, const CpuVertex& b, float t) {
  CpuVertex out;
  for (int i = 0; i < CpuVertex::kCount; ++i) out.f[i] = a.f[i] * (1 - t) + b.f[i] * t;
  return out;
}

void prepare_bands(CpuFrameLists& lists, int32_t width, int32_t height, int32_t workers) {
  lists.width = width;
  lists.height = height;
  const int32_t t = height / 24;
  int32_t n = t >= 2 ? t : 1;
  n = std::max(1, std::min(n, workers));
  lists.rows_per_band = std::max(1, (height + n - 1) / n);
  lists.band_count = static_cast<uint32_t>(std::max((height + lists.rows_per_band - 1) / lists.rows_per_band, 1));
  lists.triangle_bands.resize(lists.band_count);
  lists.outline_bands.resize(lists.band_count);
  for (auto& b : lists.triangle_bands) b.clear();
  for (auto& b : lists.outline_bands) b.clear();
}

void setup_screen_triangle(CpuFrameLists& lists, uint32_t draw_state, bool cull, uint32_t a, uint32_t b, uint32_t c,
                           const Vec4& p0, const Vec4& p1, const Vec4& p2) {
  const Vec4 p[3] = {p0, p1, p2};
  if (const auto t = project(lists, p, cull ? -1 : 0)) record(lists, *t, draw_state, a, b, c);
}

void submit_indexed_triangle(CpuFrameLists& lists, uint32_t draw_state, bool cull, uint32_t a, uint32_t b, uint32_t c) {
  const Vec4 pa = lists.vertices[a].clip(), pb = lists.vertices[b].clip(), pc = lists.vertices[c].clip();
  if (trivially_rejected(pa, pb, pc)) return;
  if (in_front(pa) && in_front(pb) && in_front(pc)) {
    setup_screen_triangle(lists, draw_state, cull, a, b, c, pa, pb, pc);
    return;
  }
  // Copies: the clipped polygon is appended to the same list.
  const CpuVertex va = lists.vertices[a], vb = lists.vertices[b], vc = lists.vertices[c];
  clip_and_fan(lists, draw_state, cull, va, vb, vc);
}

void submit_mesh(CpuFrameLists& lists, const ShadingConstants& k, const CpuDrawState& given, const CrMesh& mesh) {
  if (mesh.vertices.empty()) return;
  const Mat4 mvp = math::multiply(lists.view_proj, given.world);
  if (!given.bones && box_outside_frustum(mesh.bbox_min, mesh.bbox_max, mvp)) return;
  CpuDrawState state = given;
  feature_bits(state, k.variant, vertex_colored(mesh));
  const bool cull = state.cull;
  const auto count = static_cast<uint32_t>(mesh.vertices.size());

  if (!mesh.indices.empty()) {
    const auto first = static_cast<uint32_t>(lists.vertices.size());
    for (const CrVertex& v : mesh.vertices) lists.vertices.push_back(shade_vertex(k, state, v));
    const auto d = static_cast<uint32_t>(lists.draw_states.size());
    lists.draw_states.push_back(state);
    for (std::size_t i = 0; i + 3 <= mesh.indices.size(); i += 3) {
      const uint32_t a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
      if (a >= count || b >= count || c >= count) continue;
      submit_indexed_triangle(lists, d, cull, first + a, first + b, first + c);
    }
    return;
  }

  // Without an index list vertices are shaded only for triangles that
  // survive, and the draw state is kept only when something was appended.
  const auto d = static_cast<uint32_t>(lists.draw_states.size());
  const std::size_t before = lists.vertices.size();
  // The skinning matrices of a triangle's corners serve both its rejection
  // test and, when it survives, its vertex shading.
  SkinMatrices skin[3];
  for (uint32_t i = 0; i + 3 <= count; i += 3) {
    Vec4 p[3];
    for (int j = 0; j < 3; ++j) {
      const CrVertex& v = mesh.vertices[i + j];
      const Vec4 pos{v.position[0], v.position[1], v.position[2], 1};
      if (state.bones) {
        skin[j] = skin_matrix(state.world, state.normal_matrix, state.bones, state.bone_count, v);
        p[j] = math::transform(lists.view_proj, math::transform(skin[j].m, pos));
      } else {
        p[j] = math::transform(mvp, pos);
      }
    }
    const auto shade = [&](int j) {
      return state.bones ? shade_vertex(k, state, mesh.vertices[i + j], skin[j])
                         : shade_vertex(k, state, mesh.vertices[i + j]);
    };
    if (trivially_rejected(p[0], p[1], p[2])) continue;
    if (in_front(p[0]) && in_front(p[1]) && in_front(p[2])) {
      const auto t = project(lists, p, cull ? -1 : 0);
      if (!t) continue;
      const auto first = static_cast<uint32_t>(lists.vertices.size());
      for (int j = 0; j < 3; ++j) lists.vertices.push_back(shade(j));
      record(lists, *t, d, first, first + 1, first + 2);
    } else {
      clip_and_fan(lists, d, cull, shade(0), shade(1), shade(2));
    }
  }
  if (lists.vertices.size() > before) lists.draw_states.push_back(state);
}

void submit_quad(CpuFrameLists& lists, const ShadingConstants& k, const CpuDrawState& given,
                 const std::array<CrVertex, 4>& quad) {
  CpuDrawState state = given;
  feature_bits(state, k.variant, false);
  const auto e = static_cast<uint32_t>(lists.vertices.size());
  for (const CrVertex& v : quad) lists.vertices.push_back(shade_vertex(k, state, v));
  const auto d = static_cast<uint32_t>(lists.draw_states.size());
  lists.draw_states.push_back(state);
  submit_indexed_triangle(lists, d, state.cull, e, e + 1, e + 2);
  submit_indexed_triangle(lists, d, state.cull, e + 2, e + 1, e + 3);
}

void setup_outline_triangle(CpuFrameLists& lists, const Vec4& p0, const Vec4& p1, const Vec4& p2, uint32_t color) {
  if (trivially_rejected(p0, p1, p2)) return;
  std::array<Vec4, kMaxClipped> poly;
  int count = 0;
  if (in_front(p0) && in_front(p1) && in_front(p2)) {
    poly = {p0, p1, p2, Vec4{}};
    count = 3;
  } else {
    const Vec4* in[3] = {&p0, &p1, &p2};
    for (int e = 0; e < 3; ++e) {
      const Vec4& a = *in[(e + 2) % 3];
      const Vec4& b = *in[e];
      const float da = a[2] + a[3], db = b[2] + b[3];
      if ((da >= 0) != (db >= 0) && count < kMaxClipped) {
        const float t = clip_t(da, db);
        Vec4 m;
        for (int i = 0; i < 4; ++i) m[i] = a[i] * (1 - t) + b[i] * t;
        poly[count++] = m;
      }
      if (db >= 0 && count < kMaxClipped) poly[count++] = b;
    }
    if (count < 3) return;
  }
  for (int f = 0; f < count - 2; ++f) {
    const Vec4 p[3] = {poly[0], poly[f + 1], poly[f + 2]};
    const auto t = project(lists, p, +1);
    if (!t) continue;
    OutlineTriangle o;
    o.x = t->x;
    o.y = t->y;
    o.z = t->z;
    o.inv_area = t->inv_area;
    o.step0 = t->step0;
    o.step1 = t->step1;
    o.x_min = t->x_min;
    o.x_max = t->x_max;
    o.y_min = t->y_min;
    o.y_max = t->y_max;
    o.r = static_cast<uint8_t>(color & 0xFF);
    o.g = static_cast<uint8_t>((color >> 8) & 0xFF);
    o.b = static_cast<uint8_t>((color >> 16) & 0xFF);
    const auto index = static_cast<uint32_t>(lists.outline_triangles.size());
    lists.outline_triangles.push_back(o);
    bin(lists.outline_bands, lists, t->y_min, t->y_max, index);
  }
}

void raster_band(const FrameShared& shared, const BandJob& job) {
  const CpuFrameLists& lists = *shared.lists;
  const ShadingConstants& k = *shared.constants;
  if (job.index >= lists.triangle_bands.size()) return;
  const std::size_t stride = static_cast<std::size_t>(job.width);

  // Walks the rows of one triangle inside the band; `row` gets the buffer
  // offset of the row's pixel x_min, the weights there and the span.
  const auto rows = [&](const auto& t, auto&& row) {
    const int32_t first_row = std::max(t.y_min, job.first_row);
    const int32_t last_row = std::min(t.y_max, job.end_row - 1);
    const int32_t f = t.x_max - t.x_min;
    const float px = static_cast<float>(t.x_min) + 0.5f;
    for (int32_t j = first_row; j <= last_row; ++j) {
      const float py = static_cast<float>(j) + 0.5f;
      const float l0 = ((t.x[1] - px) * (t.y[2] - py) - (t.y[1] - py) * (t.x[2] - px)) * t.inv_area;
      const float l1 = ((t.y[0] - py) * (t.x[2] - px) - (t.y[2] - py) * (t.x[0] - px)) * t.inv_area;
      int32_t k0 = 0, k1 = 0;
      if (!row_span(l0, l1, t.step0, t.step1, f, k0, k1)) continue;
      row(static_cast<std::size_t>(j - job.first_row) * stride + static_cast<std::size_t>(t.x_min), l0, l1, k0, k1);
    }
  };
  // Walks the covered pixels of one triangle's rows inside the band; `pixel`
  // gets the pixel's buffer offset, its depth and the three weights.
  const auto walk = [&](const auto& t, auto&& pixel) {
    rows(t, [&](std::size_t row_offset, float l0, float l1, int32_t k0, int32_t k1) {
      for (int32_t kk = k0; kk <= k1; ++kk) {
        const float fk = static_cast<float>(kk);
        const float w0 = l0 + t.step0 * fk;
        const float w1 = l1 + t.step1 * fk;
        const float w2 = 1 - w0 - w1;
        if (!(w0 >= 0 && w1 >= 0 && w2 >= 0)) continue;
        const float z = t.z[0] * w0 + t.z[1] * w1 + t.z[2] * w2;
        if (!(z >= 0 && z <= 1)) continue;
        pixel(row_offset + static_cast<std::size_t>(kk), z, w0, w1, w2);
      }
    });
  };

  for (uint32_t index : lists.triangle_bands[job.index]) {
    const ScreenTriangle& t = lists.triangles[index];
    const CpuDrawState& s = lists.draw_states[t.draw_state];
    const CpuVertex& v0 = lists.vertices[t.vertex_index[0]];
    const CpuVertex& v1 = lists.vertices[t.vertex_index[1]];
    const CpuVertex& v2 = lists.vertices[t.vertex_index[2]];
    const bool specialised = uses_specialised_path(s, k.variant);
#if defined(__SSE2__)
    if (!shared.one_pixel_path && four::fits(s, k.variant)) {
      const four::Triangle four_wide(k, s, t, v0, v1, v2, shared.shadow_map);
      rows(t, [&](std::size_t row_offset, float l0, float l1, int32_t k0, int32_t k1) {
        four_wide.row(l0, l1, k0, k1, job.depth.data() + row_offset, job.color.data() + row_offset * 4);
      });
      continue;
    }
#endif
    walk(t, [&](std::size_t at, float z, float w0, float w1, float w2) {
      float& stored = job.depth[at];
      if (!(z < stored || (z == stored && s.depth_equal_passes))) return;
      const float q0 = w0 * t.inv_w[0], q1 = w1 * t.inv_w[1], q2 = w2 * t.inv_w[2];
      const float q = q0 + q1 + q2;
      if (!(std::abs(q) >= kMinPerspective)) return;
      const float r = 1.0f / q;
      const float b0 = q0 * r, b1 = q1 * r, b2 = 1 - b0 - b1;
      const auto color = specialised ? shade_pixel(k, s, v0, v1, v2, b0, b1, b2, shared.shadow_map)
                                     : shade_pixel_general(k, s, v0, v1, v2, b0, b1, b2, shared.shadow_map);
      if (!color) return;
      if (s.depth_write) stored = z;
      uint8_t* px = job.color.data() + at * 4;
      const Rgba& c = *color;
      if (c[3] >= 1 && !s.additive) {
        for (int i = 0; i < 3; ++i) px[i] = to_byte(c[i]);
        return;
      }
      float a = c[3];
      if (!(a > 0)) a = 0;
      if (a > 1) a = 1;
      for (int i = 0; i < 3; ++i) {
        float ch = c[i];
        if (!(ch > 0)) ch = 0;
        if (ch > 1) ch = 1;
        const float src = ch * a;
        const float dst = static_cast<float>(px[i]) * kByteScale;
        const float out = s.additive ? std::min(src + dst, 1.0f) : src + dst * (1 - a);
        px[i] = to_byte(out);
      }
    });
  }
  if (job.index >= lists.outline_bands.size()) return;
  for (uint32_t index : lists.outline_bands[job.index]) {
    const OutlineTriangle& t = lists.outline_triangles[index];
    walk(t, [&](std::size_t at, float z, float, float, float) {
      float& stored = job.depth[at];
      if (!(z < stored)) return;
      stored = z;
      uint8_t* px = job.color.data() + at * 4;
      px[0] = t.r;
      px[1] = t.g;
      px[2] = t.b;
    });
  }
}

}  // namespace scene3d::renderer
