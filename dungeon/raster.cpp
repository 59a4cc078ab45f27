// The CPU rasteriser: set-up, per-pixel fill, sky rows and banded filling.
#include "dungeon/raster.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/numeric.h"
#include "gfx/pool.h"

// On x86-64 the pixel loops are built a second time for processors with
// AVX2: the same operations (no fused multiply-adds) in the three-operand
// encoding, which spares the register copies the two-operand one needs.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VEXLON_RASTER_AVX2 1
#define VEXLON_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define VEXLON_ALWAYS_INLINE inline
#endif

namespace dungeon {

namespace math {

Mat4 identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row)
      r[c * 4 + row] = a[0 * 4 + row] * b[c * 4 + 0] + a[1 * 4 + row] * b[c * 4 + 1] + a[2 * 4 + row] * b[c * 4 + 2] +
                       a[3 * 4 + row] * b[c * 4 + 3];
  return r;
}

std::array<float, 4> transform(const Mat4& m, float x, float y, float z, float w) {
  std::array<float, 4> r{};
  for (int row = 0; row < 4; ++row) r[row] = m[row] * x + m[4 + row] * y + m[8 + row] * z + m[12 + row] * w;
  return r;
}

Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

Mat4 rotation_y(float radians) {
  const float s = std::sin(radians);
  const float c = std::cos(radians);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 from_columns(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> t) {
  return {a[0], a[1], a[2], 0, b[0], b[1], b[2], 0, c[0], c[1], c[2], 0, t[0], t[1], t[2], 1};
}

Mat4 inverse(const Mat4& m, float& det) {
  // Cofactor expansion over 2x2 minors.
  const float a0 = m[0] * m[5] - m[1] * m[4];
  const float a1 = m[0] * m[6] - m[2] * m[4];
  const float a2 = m[0] * m[7] - m[3] * m[4];
  const float a3 = m[1] * m[6] - m[2] * m[5];
  const float a4 = m[1] * m[7] - m[3] * m[5];
  const float a5 = m[2] * m[7] - m[3] * m[6];
  const float b0 = m[8] * m[13] - m[9] * m[12];
  const float b1 = m[8] * m[14] - m[10] * m[12];
  const float b2 = m[8] * m[15] - m[11] * m[12];
  const float b3 = m[9] * m[14] - m[10] * m[13];
  const float b4 = m[9] * m[15] - m[11] * m[13];
  const float b5 = m[10] * m[15] - m[11] * m[14];
  det = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
  if (!(std::fabs(det) > 1e-12f)) return Mat4{};
  const float inv = 1.0f / det;
  Mat4 r{};
  r[0] = (m[5] * b5 - m[6] * b4 + m[7] * b3) * inv;
  r[1] = (-m[1] * b5 + m[2] * b4 - m[3] * b3) * inv;
  r[2] = (m[13] * a5 - m[14] * a4 + m[15] * a3) * inv;
  r[3] = (-m[9] * a5 + m[10] * a4 - m[11] * a3) * inv;
  r[4] = (-m[4] * b5 + m[6] * b2 - m[7] * b1) * inv;
  r[5] = (m[0] * b5 - m[2] * b2 + m[3] * b1) * inv;
  r[6] = (-m[12] * a5 + m[14] * a2 - m[15] * a1) * inv;
  r[7] = (m[8] * a5 - m[10] * a2 + m[11] * a1) * inv;
  r[8] = (m[4] * b4 - m[5] * b2 + m[7] * b0) * inv;
  r[9] = (-m[0] * b4 + m[1] * b2 - m[3] * b0) * inv;
  r[10] = (m[12] * a4 - m[13] * a2 + m[15] * a0) * inv;
  r[11] = (-m[8] * a4 + m[9] * a2 - m[11] * a0) * inv;
  r[12] = (-m[4] * b3 + m[5] * b1 - m[6] * b0) * inv;
  r[13] = (m[0] * b3 - m[1] * b1 + m[2] * b0) * inv;
  r[14] = (-m[12] * a3 + m[13] * a1 - m[14] * a0) * inv;
  r[15] = (m[8] * a3 - m[9] * a1 + m[10] * a0) * inv;
  return r;
}

}  // namespace math

namespace renderer {

namespace {

// x, y, z, w of the clip position, u, v and the eye distance.
using ClipVertex = std::array<float, 7>;
// Three planes each add at most one vertex to a triangle: six at most.
constexpr std::size_t kMaxClipVertices = 8;

struct ClipPolygon {
  std::array<ClipVertex, kMaxClipVertices> v{};
  std::size_t n = 0;
};

template <typename Dist>
void clip_plane(const ClipPolygon& in, ClipPolygon& out, Dist d) {
  out.n = 0;
  for (std::size_t i = 0; i < in.n; ++i) {
    const ClipVertex& cur = in.v[i];
    const ClipVertex& prev = in.v[i == 0 ? in.n - 1 : i - 1];
    const float dc = d(cur);
    const float dp = d(prev);
    const auto cross = [&] {
      float t = std::fabs(dp - dc) <= 1e-12f ? 0.0f : dp / (dp - dc);
      t = std::clamp(t, 0.0f, 1.0f);
      ClipVertex nv{};
      for (std::size_t k = 0; k < 7; ++k) nv[k] = t * cur[k] + (1.0f - t) * prev[k];
      out.v[out.n++] = nv;
    };
    if (dc >= 0) {
      if (dp < 0) cross();
      out.v[out.n++] = cur;
    } else if (dp >= 0) {
      cross();
    }
  }
}

uint32_t clamp_index(float v, std::size_t limit) {
  // Saturating conversion; the bound is the target's size.
  const int64_t i = core::saturating_i64(v);
  return static_cast<uint32_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(limit)));
}

}  // namespace

void draw_geometry(RasterContext& rc, const Geometry& geometry, const gfx::Texture& texture,
                   const gfx::Texture* lightmap, const Mat4& local) {
  const Mat4 mv = math::mat4_mul(rc.view, local);
  const std::vector<DungeonVertex>& v = geometry.vertices;
  if (v.size() < 3) return;
  if (geometry.mode == GeometryMode::Triangles) {
    for (std::size_t i = 0; i + 2 < v.size(); i += 3)
      raster_triangle(rc, v[i], v[i + 1], v[i + 2], mv, texture, lightmap);
    return;
  }
  for (std::size_t i = 0; i + 2 < v.size(); ++i) {
    if (i % 2 == 0)
      raster_triangle(rc, v[i], v[i + 1], v[i + 2], mv, texture, lightmap);
    else
      raster_triangle(rc, v[i + 1], v[i], v[i + 2], mv, texture, lightmap);
  }
}

void raster_triangle(RasterContext& rc, const DungeonVertex& a, const DungeonVertex& b, const DungeonVertex& c,
                     const Mat4& mv, const gfx::Texture& texture, const gfx::Texture* lightmap) {
  ClipPolygon p0;
  for (const DungeonVertex* dv : {&a, &b, &c}) {
    const std::array<float, 4> e = math::transform(mv, dv->x, dv->y, dv->z, 1.0f);
    const std::array<float, 4> clip = math::transform(rc.proj, e[0], e[1], e[2], e[3]);
    // A vertex that is not a number or infinite has no place on screen.
    for (float f : clip)
      if (!std::isfinite(f)) return;
    p0.v[p0.n++] = {clip[0],
                    clip[1],
                    clip[2],
                    clip[3],
                    dv->u * rc.uv_scale[0] + rc.uv_offset[0],
                    dv->v * rc.uv_scale[1] + rc.uv_offset[1],
                    std::fabs(e[2])};
  }
  ClipPolygon p1, p2;
  clip_plane(p0, p1, [](const ClipVertex& v) { return v[2] + v[3]; });
  if (p1.n < 3) return;
  clip_plane(p1, p2, [](const ClipVertex& v) { return v[3] - v[2]; });
  if (p2.n < 3) return;
  clip_plane(p2, p1, [](const ClipVertex& v) { return v[3] - 0.0001f; });
  if (p1.n < 3) return;

  const float width = static_cast<float>(rc.width);
  const float height = static_cast<float>(rc.height);
  struct Win {
    float sx, sy, wz, iw, u, v, dist;
  };
  std::array<Win, kMaxClipVertices> win{};
  for (std::size_t i = 0; i < p1.n; ++i) {
    const ClipVertex& v = p1.v[i];
    const float iw = 1.0f / v[3];
    win[i] = {(v[0] * iw + 1.0f) * 0.5f * width,
              (v[1] * iw + 1.0f) * 0.5f * height,
              (v[2] * iw + 1.0f) * 0.5f,
              iw,
              v[4],
              v[5],
              v[6]};
  }
  for (std::size_t i = 1; i + 1 < p1.n; ++i) {
    const Win& w0 = win[0];
    const Win& w1 = win[i];
    const Win& w2 = win[i + 1];
    const float area = (w1.sx - w0.sx) * (w2.sy - w0.sy) - (w2.sx - w0.sx) * (w1.sy - w0.sy);
    bool drawn = false;
    switch (rc.cull) {
      case CullMode::Back: drawn = area > 1e-7f; break;
      case CullMode::Front: drawn = area < -1e-7f; break;
      case CullMode::None: drawn = std::fabs(area) > 1e-7f; break;
    }
    if (!drawn) continue;
    SetupTriangle t;
    t.sx = {w0.sx, w1.sx, w2.sx};
    t.sy = {w0.sy, w1.sy, w2.sy};
    t.wz = {w0.wz, w1.wz, w2.wz};
    t.iw = {w0.iw, w1.iw, w2.iw};
    t.u = {w0.u, w1.u, w2.u};
    t.v = {w0.v, w1.v, w2.v};
    t.dist = {w0.dist, w1.dist, w2.dist};
    t.area = area;
    t.x_min = clamp_index(std::floor(std::min({w0.sx, w1.sx, w2.sx})), rc.width);
    t.x_max = clamp_index(std::ceil(std::max({w0.sx, w1.sx, w2.sx})), rc.width);
    t.y_min = clamp_index(std::floor(std::min({w0.sy, w1.sy, w2.sy})), rc.height);
    t.y_max = clamp_index(std::ceil(std::max({w0.sy, w1.sy, w2.sy})), rc.height);
    if (t.x_min >= t.x_max || t.y_min >= t.y_max) continue;
    t.texture = &texture;
    t.lightmap = lightmap;
    t.texels = texture.empty() ? nullptr : rc.texels;
    t.alpha_mod = rc.alpha_mod;
    t.use_fog = rc.use_fog;
    t.blend = rc.blend;
    t.decal = rc.decal;
    if (rc.record)
      rc.record->triangles.push_back(t);
    else
      fill_triangle(rc.path, t, rc.pixels, rc.depth, rc.width, 0, static_cast<uint32_t>(rc.height));
  }
}

namespace {

// Narrows the columns [xa, xb) of a row to those whose centres can pass the
// three edge tests, so large triangles do not test their whole bounding box.
// The edge values are linear along the row; the span is solved in double and
// widened by the worst rounding of the f32 formulas plus two pixels, and
// every pixel inside still takes the exact test, so the bytes are those of
// the full box. False when no pixel of the row can pass.
bool row_span(const SetupTriangle& t, float py, uint32_t& xa, uint32_t& xb) {
  const double sx0 = t.sx[0], sx1 = t.sx[1], sx2 = t.sx[2];
  const double sy0 = t.sy[0], sy1 = t.sy[1], sy2 = t.sy[2];
  const double y = py, area = t.area;
  const double sign = area > 0 ? 1.0 : -1.0;
  const double tolerance = 1e-6 * std::fabs(area);
  double c[3], k[3];
  c[0] = sx1 * (sy2 - y) - (sy1 - y) * sx2;
  k[0] = sy1 - sy2;
  c[1] = sx2 * (sy0 - y) - sx0 * (sy2 - y);
  k[1] = sy2 - sy0;
  c[2] = area - c[0] - c[1];
  k[2] = -k[0] - k[1];
  double m = static_cast<double>(xb) + y;
  for (int i = 0; i < 3; ++i) m = std::max({m, std::fabs(t.sx[i]) + static_cast<double>(xb), std::fabs(t.sy[i]) + y});
  // Rounding of the f32 products, differences and division, generously bounded.
  const double err = 64.0 * 1.1920929e-7 * (m * m + std::fabs(area));
  double lo = xa, hi = xb;
  for (int i = 0; i < 3; ++i) {
    const double ci = sign * c[i] + tolerance;
    const double ki = sign * k[i];
    if (std::fabs(ki) * (hi - lo + 4.0) <= err) {
      // Nearly constant along the row: only a clear failure removes it.
      if (ci + std::fabs(ki) * (std::fabs(lo) + std::fabs(hi) + 1.0) < -err) return false;
      continue;
    }
    const double edge = -ci / ki - 0.5;
    const double margin = 2.0 + err / std::fabs(ki);
    if (ki > 0)
      lo = std::max(lo, std::floor(edge - margin));
    else
      hi = std::min(hi, std::floor(edge + margin) + 1.0);
    if (!(lo < hi)) return false;
  }
  xa = static_cast<uint32_t>(lo);
  xb = static_cast<uint32_t>(hi);
  return true;
}

}  // namespace

namespace {

// Lightmap, fog or alpha test and the write of one pixel with its texel;
// dist is the eye distance, needed only with fog.
inline void write_pixel(const SetupTriangle& t, uint8_t* out, float& depth_slot, const gfx::Rgba& texel, float light,
                        float dist, float z) {
  float r, g, b;
  if (t.use_fog) {
    const float f = std::clamp((kFogMaxDist - dist) / kFogMaxDist, 0.3f, 1.0f);
    r = texel[0] * light * f;
    g = texel[1] * light * f;
    b = texel[2] * light * f;
  } else {
    if (texel[3] < 0.01f) return;
    r = texel[0] * light;
    g = texel[1] * light;
    b = texel[2] * light;
  }
  const float alpha = texel[3] * t.alpha_mod;
  depth_slot = z;
  if (!t.blend) {
#if defined(__SSE2__)
    store_unit_bytes(_mm_set_ps(alpha, b, g, r), out);
#else
    out[0] = unit_to_byte(r);
    out[1] = unit_to_byte(g);
    out[2] = unit_to_byte(b);
    out[3] = unit_to_byte(alpha);
#endif
    return;
  }
  const float a = std::clamp(alpha, 0.0f, 1.0f);
  const std::array<float, 4> s{std::clamp(r, 0.0f, 1.0f), std::clamp(g, 0.0f, 1.0f), std::clamp(b, 0.0f, 1.0f), a};
  for (std::size_t k = 0; k < 4; ++k) {
    const float d = gfx::texture::kByteToFloat[out[k]];
    out[k] = unit_to_byte(d * (1.0f - a) + s[k] * a);
  }
}

// The shading and write of one pixel that passed the edge and depth tests.
inline void shade_pixel(const SetupTriangle& t, uint8_t* out, float& depth_slot, float b0, float b1, float b2,
                        float z) {
  const float q = b0 * t.iw[0] + b1 * t.iw[1] + b2 * t.iw[2];
  if (std::fabs(q) <= 1e-12f) return;
  const float u = (b0 * t.u[0] * t.iw[0] + b1 * t.u[1] * t.iw[1] + b2 * t.u[2] * t.iw[2]) / q;
  const float v = (b0 * t.v[0] * t.iw[0] + b1 * t.v[1] * t.iw[1] + b2 * t.v[2] * t.iw[2]) / q;
  const gfx::Rgba texel = sample(*t.texture, u, v);
  const float light = t.lightmap ? sample_alpha(*t.lightmap, u, v) : 1.0f;
  // The eye distance matters only to the fog.
  const float dist =
      t.use_fog ? (b0 * t.dist[0] * t.iw[0] + b1 * t.dist[1] * t.iw[1] + b2 * t.dist[2] * t.iw[2]) / q : 0.0f;
  write_pixel(t, out, depth_slot, texel, light, dist, z);
}

#if defined(__SSE2__)
// a in the lanes of mask, b elsewhere.
inline __m128 select4(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// std::clamp(v, lo, hi) lane by lane: a NaN stays a NaN as it does there.
inline __m128 clamp4(__m128 v, __m128 lo, __m128 hi) {
  return select4(_mm_cmplt_ps(v, lo), lo, select4(_mm_cmplt_ps(hi, v), hi, v));
}

// The four channels of four pixels (one pixel a 32-bit lane) as floats, each byte / 255.
inline void channels_of(__m128i px, __m128 out[4]) {
  const __m128i low = _mm_set1_epi32(0xff);
  const __m128 scale = _mm_set1_ps(255.0f);
  out[0] = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(px, low)), scale);
  out[1] = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 8), low)), scale);
  out[2] = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(px, 16), low)), scale);
  out[3] = _mm_div_ps(_mm_cvtepi32_ps(_mm_srli_epi32(px, 24)), scale);
}

// unit_to_byte of four pixels' channels, one pixel a 32-bit lane (r in the low byte).
inline __m128i pixels_of(__m128 r, __m128 g, __m128 b, __m128 a) {
  return _mm_or_si128(_mm_or_si128(unit_ints(r), _mm_slli_epi32(unit_ints(g), 8)),
                      _mm_or_si128(_mm_slli_epi32(unit_ints(b), 16), _mm_slli_epi32(unit_ints(a), 24)));
}

// The offsets (texel index x 4: the same in bytes and in floats) of the four
// corners of four bilinear samples.
struct Corners4 {
  alignas(16) int32_t o00[4], o10[4], o01[4], o11[4];
};
// Textures up to 32767 texels a side (every image is far smaller) take the
// row products from pmaddwd; a larger one multiplies lane by lane.
constexpr int32_t kMaddSide = 32767;
inline void corners4(const Axis4& ax, const Axis4& ay, int32_t width, int32_t height, Corners4& c) {
  if (width <= kMaddSide && height <= kMaddSide) {
    const __m128i w = _mm_set1_epi32(width);
    const __m128i r0 = _mm_madd_epi16(ay.i0, w), r1 = _mm_madd_epi16(ay.i1, w);
    _mm_store_si128(reinterpret_cast<__m128i*>(c.o00), _mm_slli_epi32(_mm_add_epi32(r0, ax.i0), 2));
    _mm_store_si128(reinterpret_cast<__m128i*>(c.o10), _mm_slli_epi32(_mm_add_epi32(r0, ax.i1), 2));
    _mm_store_si128(reinterpret_cast<__m128i*>(c.o01), _mm_slli_epi32(_mm_add_epi32(r1, ax.i0), 2));
    _mm_store_si128(reinterpret_cast<__m128i*>(c.o11), _mm_slli_epi32(_mm_add_epi32(r1, ax.i1), 2));
    return;
  }
  alignas(16) int32_t x0[4], x1[4], y0[4], y1[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(x0), ax.i0);
  _mm_store_si128(reinterpret_cast<__m128i*>(x1), ax.i1);
  _mm_store_si128(reinterpret_cast<__m128i*>(y0), ay.i0);
  _mm_store_si128(reinterpret_cast<__m128i*>(y1), ay.i1);
  for (int k = 0; k < 4; ++k) {
    c.o00[k] = (y0[k] * width + x0[k]) * 4;
    c.o10[k] = (y0[k] * width + x1[k]) * 4;
    c.o01[k] = (y1[k] * width + x0[k]) * 4;
    c.o11[k] = (y1[k] * width + x1[k]) * 4;
  }
}

// What four-pixel shading takes from a triangle, made once per triangle and band.
struct ShadeFour {
  __m128 iw0, iw1, iw2;
  __m128 u0, u1, u2, v0, v1, v2, d0, d1, d2;
  __m128 alpha_mod;
  AxisSize4 tex_x, tex_y, light_x, light_y;
  bool has_light = false;  // a lightmap with pixels

  explicit ShadeFour(const SetupTriangle& t)
      : iw0(_mm_set1_ps(t.iw[0])),
        iw1(_mm_set1_ps(t.iw[1])),
        iw2(_mm_set1_ps(t.iw[2])),
        u0(_mm_set1_ps(t.u[0])),
        u1(_mm_set1_ps(t.u[1])),
        u2(_mm_set1_ps(t.u[2])),
        v0(_mm_set1_ps(t.v[0])),
        v1(_mm_set1_ps(t.v[1])),
        v2(_mm_set1_ps(t.v[2])),
        d0(_mm_set1_ps(t.dist[0])),
        d1(_mm_set1_ps(t.dist[1])),
        d2(_mm_set1_ps(t.dist[2])),
        alpha_mod(_mm_set1_ps(t.alpha_mod)),
        tex_x(axis_size4(t.texture->width)),
        tex_y(axis_size4(t.texture->height)),
        light_x(axis_size4(t.lightmap ? t.lightmap->width : 1)),
        light_y(axis_size4(t.lightmap ? t.lightmap->height : 1)),
        has_light(t.lightmap && !t.lightmap->empty()) {}
};

// shade_pixel for the lanes of live among four pixels of a row, from the
// float texels or the bytes of a texture with pixels. Every step is the
// scalar one lane by lane (the same IEEE operations in the same order); the
// pixels stay four to a register from the texel sums to the stores, and the
// lanes that do not pass keep their bytes and depth.
template <bool kFloatTexels>
VEXLON_ALWAYS_INLINE void shade_four(const SetupTriangle& t, const ShadeFour& k4, uint8_t* out, float* depth_slots,
                                     __m128 live, __m128 b0, __m128 b1, __m128 b2, __m128 z) {
  const __m128 iw0 = k4.iw0, iw1 = k4.iw1, iw2 = k4.iw2;
  const __m128 q = _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, iw0), _mm_mul_ps(b1, iw1)), _mm_mul_ps(b2, iw2));
  const auto attribute = [&](__m128 a0, __m128 a1, __m128 a2) {
    return _mm_div_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(b0, a0), iw0), _mm_mul_ps(_mm_mul_ps(b1, a1), iw1)),
                                 _mm_mul_ps(_mm_mul_ps(b2, a2), iw2)),
                      q);
  };
  // A vanishing perspective term skips the pixel (a NaN one does not).
  const __m128 abs_q = _mm_and_ps(q, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)));
  live = _mm_and_ps(live, _mm_cmpnle_ps(abs_q, _mm_set1_ps(1e-12f)));
  const __m128 u = attribute(k4.u0, k4.u1, k4.u2), v = attribute(k4.v0, k4.v1, k4.v2);
  const gfx::Texture& tex = *t.texture;
  // Every lane's texel positions are clamped into the texture, so all four
  // are sampled whether they pass or not.
  const Axis4 ax = axis4(u, k4.tex_x), ay = axis4(v, k4.tex_y);
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 gx = _mm_sub_ps(one, ax.f), gy = _mm_sub_ps(one, ay.f);
  const __m128 w00 = _mm_mul_ps(gx, gy), w10 = _mm_mul_ps(ax.f, gy), w01 = _mm_mul_ps(gx, ay.f),
               w11 = _mm_mul_ps(ax.f, ay.f);
  Corners4 at;
  corners4(ax, ay, tex.width, tex.height, at);
  // Texel at an offset (the same in bytes and in floats): the float copy,
  // or the bytes each / 255 as the sampler converts them.
  const auto texel = [&](std::size_t o) {
    if constexpr (kFloatTexels) {
      return _mm_loadu_ps(t.texels + o);
    } else {
      int32_t word;
      std::memcpy(&word, tex.pixels.data() + o, 4);
      const __m128i wide =
          _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128()), _mm_setzero_si128());
      return _mm_div_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(255.0f));
    }
  };
  // Lane k's bilinear sum, its four channels side by side.
  __m128 c[4];
  const auto lane = [&]<int k>() {
    constexpr int s = k * 0x55;  // lane k in every lane
    const auto at_ = [](int32_t o) { return static_cast<std::size_t>(static_cast<uint32_t>(o)); };
    c[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(texel(at_(at.o00[k])), _mm_shuffle_ps(w00, w00, s)),
                                            _mm_mul_ps(texel(at_(at.o10[k])), _mm_shuffle_ps(w10, w10, s))),
                                 _mm_mul_ps(texel(at_(at.o01[k])), _mm_shuffle_ps(w01, w01, s))),
                      _mm_mul_ps(texel(at_(at.o11[k])), _mm_shuffle_ps(w11, w11, s)));
  };
  lane.template operator()<0>();
  lane.template operator()<1>();
  lane.template operator()<2>();
  lane.template operator()<3>();
  // From here on one register per channel, a pixel a lane.
  _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
  // The lightmap's alpha (sample_alpha), an empty lightmap giving 0.
  __m128 light = one;
  if (k4.has_light) {
    const gfx::Texture& lm = *t.lightmap;
    const Axis4 lx = axis4(u, k4.light_x), ly = axis4(v, k4.light_y);
    Corners4 lc;
    corners4(lx, ly, lm.width, lm.height, lc);
    alignas(16) float a00[4], a10[4], a01[4], a11[4];
    const auto& byte = gfx::texture::kByteToFloat;
    const uint8_t* alphas = lm.pixels.data() + 3;
    for (int k = 0; k < 4; ++k) {
      a00[k] = byte[alphas[static_cast<uint32_t>(lc.o00[k])]];
      a10[k] = byte[alphas[static_cast<uint32_t>(lc.o10[k])]];
      a01[k] = byte[alphas[static_cast<uint32_t>(lc.o01[k])]];
      a11[k] = byte[alphas[static_cast<uint32_t>(lc.o11[k])]];
    }
    const __m128 lgx = _mm_sub_ps(one, lx.f), lgy = _mm_sub_ps(one, ly.f);
    light = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_load_ps(a00), _mm_mul_ps(lgx, lgy)),
                                             _mm_mul_ps(_mm_load_ps(a10), _mm_mul_ps(lx.f, lgy))),
                                  _mm_mul_ps(_mm_load_ps(a01), _mm_mul_ps(lgx, ly.f))),
                       _mm_mul_ps(_mm_load_ps(a11), _mm_mul_ps(lx.f, ly.f)));
  } else if (t.lightmap) {
    light = zero;
  }
  __m128 r = _mm_mul_ps(c[0], light), g = _mm_mul_ps(c[1], light), b = _mm_mul_ps(c[2], light);
  if (t.use_fog) {
    const __m128 max_dist = _mm_set1_ps(kFogMaxDist);
    const __m128 f =
        clamp4(_mm_div_ps(_mm_sub_ps(max_dist, attribute(k4.d0, k4.d1, k4.d2)), max_dist), _mm_set1_ps(0.3f), one);
    r = _mm_mul_ps(r, f);
    g = _mm_mul_ps(g, f);
    b = _mm_mul_ps(b, f);
  } else {
    // The alpha test.
    live = _mm_and_ps(live, _mm_cmpnlt_ps(c[3], _mm_set1_ps(0.01f)));
  }
  if (_mm_movemask_ps(live) == 0) return;
  const __m128 alpha = _mm_mul_ps(c[3], k4.alpha_mod);
  __m128i* slots = reinterpret_cast<__m128i*>(out);
  const __m128i stored = _mm_loadu_si128(slots);
  __m128i written;
  if (!t.blend) {
    written = pixels_of(r, g, b, alpha);
  } else {
    const __m128 a = clamp4(alpha, zero, one), keep = _mm_sub_ps(one, a);
    __m128 d[4];
    channels_of(stored, d);
    written = pixels_of(_mm_add_ps(_mm_mul_ps(d[0], keep), _mm_mul_ps(clamp4(r, zero, one), a)),
                        _mm_add_ps(_mm_mul_ps(d[1], keep), _mm_mul_ps(clamp4(g, zero, one), a)),
                        _mm_add_ps(_mm_mul_ps(d[2], keep), _mm_mul_ps(clamp4(b, zero, one), a)),
                        _mm_add_ps(_mm_mul_ps(d[3], keep), _mm_mul_ps(a, a)));
  }
  const __m128i m = _mm_castps_si128(live);
  _mm_storeu_si128(slots, _mm_or_si128(_mm_and_si128(m, written), _mm_andnot_si128(m, stored)));
  _mm_storeu_ps(depth_slots, select4(live, z, _mm_loadu_ps(depth_slots)));
}
#endif

}  // namespace

namespace {

VEXLON_ALWAYS_INLINE void fill_triangle_rows(const SetupTriangle& t, std::span<uint8_t> pixels, std::span<float> depth,
                                             std::size_t width, uint32_t row_first, uint32_t row_last) {
  const uint32_t y0 = std::max(t.y_min, row_first);
  const uint32_t y1 = std::min(t.y_max, row_last);
  const float bias = t.decal ? kDecalBias : 0.0f;
#if defined(__SSE2__)
  const ShadeFour k4(t);
#endif
  for (uint32_t y = y0; y < y1; ++y) {
    const float py = static_cast<float>(y) + 0.5f;
    uint32_t xa = t.x_min, xb = t.x_max;
    if (!row_span(t, py, xa, xb)) continue;
    const std::size_t row = static_cast<std::size_t>(y) * width;
    uint32_t x = xa;
#if defined(__SSE2__)
    // Four pixels at a time up to the depth test: the same IEEE operations
    // lane by lane, so the same values as the loop below.
    {
      const __m128 sx0 = _mm_set1_ps(t.sx[0]), sx1 = _mm_set1_ps(t.sx[1]), sx2 = _mm_set1_ps(t.sx[2]);
      const __m128 dy0 = _mm_set1_ps(t.sy[0] - py), dy1 = _mm_set1_ps(t.sy[1] - py), dy2 = _mm_set1_ps(t.sy[2] - py);
      const __m128 area = _mm_set1_ps(t.area), limit = _mm_set1_ps(-1e-6f), one = _mm_set1_ps(1.0f);
      const __m128 zero = _mm_setzero_ps();
      const __m128 wz0 = _mm_set1_ps(t.wz[0]), wz1 = _mm_set1_ps(t.wz[1]), wz2 = _mm_set1_ps(t.wz[2]);
      const __m128 vbias = _mm_set1_ps(bias), half = _mm_set1_ps(0.5f);
      // The pixel centres x + 0.5: halves below 2^22 are exact, so stepping
      // by 4 gives the values the conversion would.
      __m128 next_px = _mm_add_ps(
          _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(x)), _mm_set_epi32(3, 2, 1, 0))), half);
      const __m128 four = _mm_set1_ps(4.0f);
      for (; x + 4 <= xb; x += 4) {
        const __m128 px = next_px;
        next_px = _mm_add_ps(next_px, four);
        const __m128 b0 =
            _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(sx1, px), dy2), _mm_mul_ps(dy1, _mm_sub_ps(sx2, px))), area);
        const __m128 b1 =
            _mm_div_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(sx2, px), dy0), _mm_mul_ps(_mm_sub_ps(sx0, px), dy2)), area);
        const __m128 b2 = _mm_sub_ps(_mm_sub_ps(one, b0), b1);
        const __m128 inside =
            _mm_and_ps(_mm_and_ps(_mm_cmpnlt_ps(b0, limit), _mm_cmpnlt_ps(b1, limit)), _mm_cmpnlt_ps(b2, limit));
        if (_mm_movemask_ps(inside) == 0) continue;
        __m128 z =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b0, wz0), _mm_mul_ps(b1, wz1)), _mm_mul_ps(b2, wz2)), vbias);
        const __m128 below = _mm_cmplt_ps(z, zero);
        z = _mm_andnot_ps(below, z);
        const __m128 above = _mm_cmplt_ps(one, z);
        z = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, z));
        const __m128 stored = _mm_loadu_ps(depth.data() + row + x);
        const __m128 nearer = t.decal ? _mm_cmple_ps(z, stored) : _mm_cmplt_ps(z, stored);
        const __m128 pass = _mm_and_ps(inside, nearer);
        const int mask = _mm_movemask_ps(pass);
        if (mask == 0) continue;
        if (t.texels) {
          shade_four<true>(t, k4, pixels.data() + (row + x) * 4, depth.data() + row + x, pass, b0, b1, b2, z);
          continue;
        }
        if (!t.texture->empty()) {
          shade_four<false>(t, k4, pixels.data() + (row + x) * 4, depth.data() + row + x, pass, b0, b1, b2, z);
          continue;
        }
        alignas(16) float vb0[4], vb1[4], vb2[4], vz[4];
        _mm_store_ps(vb0, b0);
        _mm_store_ps(vb1, b1);
        _mm_store_ps(vb2, b2);
        _mm_store_ps(vz, z);
        for (int k = 0; k < 4; ++k) {
          if (!(mask & (1 << k))) continue;
          const std::size_t i = row + x + static_cast<std::size_t>(k);
          shade_pixel(t, pixels.data() + i * 4, depth[i], vb0[k], vb1[k], vb2[k], vz[k]);
        }
      }
    }
#endif
    for (; x < xb; ++x) {
      const float px = static_cast<float>(x) + 0.5f;
      const float b0 = ((t.sx[1] - px) * (t.sy[2] - py) - (t.sy[1] - py) * (t.sx[2] - px)) / t.area;
      if (b0 < -1e-6f) continue;
      const float b1 = ((t.sx[2] - px) * (t.sy[0] - py) - (t.sx[0] - px) * (t.sy[2] - py)) / t.area;
      if (b1 < -1e-6f) continue;
      const float b2 = 1.0f - b0 - b1;
      if (b2 < -1e-6f) continue;
      float z = b0 * t.wz[0] + b1 * t.wz[1] + b2 * t.wz[2] + bias;
      z = std::clamp(z, 0.0f, 1.0f);
      const std::size_t i = row + x;
      if (!(t.decal ? z <= depth[i] : z < depth[i])) continue;
      shade_pixel(t, pixels.data() + i * 4, depth[i], b0, b1, b2, z);
    }
  }
}

// One sky pixel from its view direction: the face the direction meets, the
// bilinear texel there, or opaque black without a face.
VEXLON_ALWAYS_INLINE void sky_pixel(const RecordedFrame& frame, uint8_t* out, float dx, float dy, float dz) {
  const float ax = std::fabs(dx), ay = std::fabs(dy), az = std::fabs(dz);
  int face;
  float sc, tc, m;
  if (ax >= ay && ax >= az) {
    if (dx > 0) {
      face = 3, sc = dz, tc = -dy;
    } else {
      face = 1, sc = -dz, tc = -dy;
    }
    m = ax;
  } else if (ay >= ax && ay >= az) {
    if (dy > 0) {
      face = 5, sc = dx, tc = -dz;
    } else {
      face = 4, sc = dx, tc = dz;
    }
    m = ay;
  } else {
    if (dz < 0) {
      face = 0, sc = dx, tc = -dy;
    } else {
      face = 2, sc = -dx, tc = -dy;
    }
    m = az;
  }
  const gfx::Texture* tex = (*frame.sky_faces)[static_cast<std::size_t>(face)];
#if defined(__SSE2__)
  const float* texels = frame.sky_texels[static_cast<std::size_t>(face)];
  if (m > 1e-12f && tex && texels && !tex->empty()) {
    const float u = (sc / m + 1.0f) / 2.0f, v = (tc / m + 1.0f) / 2.0f;
    const detail::Axis a = detail::axis(v, tex->height);
    const std::size_t stride = static_cast<std::size_t>(tex->width) * 4;
    store_unit_bytes(sample_in_float_rows(texels + static_cast<std::size_t>(a.i0) * stride,
                                          texels + static_cast<std::size_t>(a.i1) * stride, tex->width, a.f, u),
                     out);
    return;
  }
#endif
  gfx::Rgba c{0, 0, 0, 1};
  if (m > 1e-12f && tex) c = sample(*tex, (sc / m + 1.0f) / 2.0f, (tc / m + 1.0f) / 2.0f);
  for (std::size_t k = 0; k < 4; ++k) out[k] = unit_to_byte(c[k]);
}

VEXLON_ALWAYS_INLINE void sky_rows(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<const float> depth,
                                   std::size_t width, std::size_t height, uint32_t row_first, uint32_t row_last) {
  if (!frame.sky_faces || width == 0 || height == 0) return;
  const Mat4& inv = frame.sky_inverse;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // The device x of each column, the same on every row.
  std::vector<float> columns(width);
  for (uint32_t x = 0; x < width; ++x) columns[x] = (static_cast<float>(x) + 0.5f) / w * 2.0f - 1.0f;
  for (uint32_t y = row_first; y < row_last; ++y) {
    const float ny = (static_cast<float>(y) + 0.5f) / h * 2.0f - 1.0f;
    const std::size_t row = static_cast<std::size_t>(y) * width;
    uint32_t x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, a pixel a lane: math::transform(inv, nx, ny, 1, 1)
    // row by row (a product by 1 is exact), the divisions, the choice of face
    // and the face coordinates are the scalar steps lane by lane. Four pixels
    // on one face with a float copy are sampled side by side; any other four
    // go pixel by pixel.
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), half = _mm_set1_ps(0.5f);
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
    // Row r of the sum: inv[r] times the device x, then inv[4 + r] * ny,
    // inv[8 + r] and inv[12 + r], left to right.
    struct Terms {
      __m128 x, y, z, w;
    };
    const auto part = [&](int r) {
      return Terms{_mm_set1_ps(inv[r]), _mm_set1_ps(inv[4 + r] * ny), _mm_set1_ps(inv[8 + r]),
                   _mm_set1_ps(inv[12 + r])};
    };
    const Terms rx = part(0), ry = part(1), rz = part(2), rw = part(3);
    const auto dot = [](const Terms& m, __m128 nx) {
      return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m.x, nx), m.y), m.z), m.w);
    };
    for (; x + 4 <= width; x += 4) {
      const std::size_t i = row + x;
      // A NaN depth counts as far too.
      const __m128 far = _mm_cmpnlt_ps(_mm_loadu_ps(depth.data() + i), one);
      const int far_mask = _mm_movemask_ps(far);
      if (far_mask == 0) continue;
      const __m128 nx = _mm_loadu_ps(columns.data() + x);
      const __m128 p3 = dot(rw, nx);
      const __m128 pw = select4(_mm_cmple_ps(_mm_andnot_ps(sign, p3), _mm_set1_ps(1e-12f)), one, p3);
      const __m128 dx = _mm_div_ps(dot(rx, nx), pw), dy = _mm_div_ps(dot(ry, nx), pw), dz = _mm_div_ps(dot(rz, nx), pw);
      const __m128 ax = _mm_andnot_ps(sign, dx), ay = _mm_andnot_ps(sign, dy), az = _mm_andnot_ps(sign, dz);
      const __m128 on_x = _mm_and_ps(_mm_cmpge_ps(ax, ay), _mm_cmpge_ps(ax, az));
      const __m128 on_y = _mm_andnot_ps(on_x, _mm_and_ps(_mm_cmpge_ps(ay, ax), _mm_cmpge_ps(ay, az)));
      const __m128 on_z = _mm_andnot_ps(_mm_or_ps(on_x, on_y), _mm_castsi128_ps(_mm_set1_epi32(-1)));
      const __m128 dx_pos = _mm_cmpgt_ps(dx, zero), dy_pos = _mm_cmpgt_ps(dy, zero), dz_neg = _mm_cmplt_ps(dz, zero);
      // Faces by lane: x 3 or 1, y 5 or 4, z 0 or 2.
      const __m128i face = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_castps_si128(_mm_and_ps(on_x, dx_pos)), _mm_set1_epi32(3)),
                       _mm_and_si128(_mm_castps_si128(_mm_andnot_ps(dx_pos, on_x)), _mm_set1_epi32(1))),
          _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_castps_si128(_mm_and_ps(on_y, dy_pos)), _mm_set1_epi32(5)),
                                    _mm_and_si128(_mm_castps_si128(_mm_andnot_ps(dy_pos, on_y)), _mm_set1_epi32(4))),
                       _mm_and_si128(_mm_castps_si128(_mm_andnot_ps(dz_neg, on_z)), _mm_set1_epi32(2))));
      const int32_t face0 = _mm_cvtsi128_si32(face);
      const bool one_face = _mm_movemask_epi8(_mm_cmpeq_epi32(face, _mm_shuffle_epi32(face, 0))) == 0xffff;
      const gfx::Texture* tex = (*frame.sky_faces)[static_cast<std::size_t>(face0)];
      const float* texels = frame.sky_texels[static_cast<std::size_t>(face0)];
      const __m128 m = select4(on_x, ax, select4(on_y, ay, az));
      const int far_valid = _mm_movemask_ps(_mm_and_ps(far, _mm_cmpgt_ps(m, _mm_set1_ps(1e-12f))));
      if (!one_face || !tex || !texels || tex->empty() || far_valid != far_mask) {
        alignas(16) float vx[4], vy[4], vz[4];
        _mm_store_ps(vx, dx);
        _mm_store_ps(vy, dy);
        _mm_store_ps(vz, dz);
        for (int k = 0; k < 4; ++k)
          if (far_mask & (1 << k))
            sky_pixel(frame, pixels.data() + (i + static_cast<std::size_t>(k)) * 4, vx[k], vy[k], vz[k]);
        continue;
      }
      const __m128 sc = select4(on_x, select4(dx_pos, dz, _mm_xor_ps(dz, sign)),
                                select4(on_y, dx, select4(dz_neg, dx, _mm_xor_ps(dx, sign))));
      const __m128 tc = select4(on_y, select4(dy_pos, _mm_xor_ps(dz, sign), dz), _mm_xor_ps(dy, sign));
      // Halving is exact, as a product by 0.5 or a quotient by 2.
      const __m128 u = _mm_mul_ps(_mm_add_ps(_mm_div_ps(sc, m), one), half);
      const __m128 v = _mm_mul_ps(_mm_add_ps(_mm_div_ps(tc, m), one), half);
      const Axis4 au = axis4(u, tex->width), av = axis4(v, tex->height);
      const __m128 gx = _mm_sub_ps(one, au.f), gy = _mm_sub_ps(one, av.f);
      const __m128 w00 = _mm_mul_ps(gx, gy), w10 = _mm_mul_ps(au.f, gy), w01 = _mm_mul_ps(gx, av.f),
                   w11 = _mm_mul_ps(au.f, av.f);
      alignas(16) int32_t x0[4], x1[4], y0[4], y1[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(x0), au.i0);
      _mm_store_si128(reinterpret_cast<__m128i*>(x1), au.i1);
      _mm_store_si128(reinterpret_cast<__m128i*>(y0), av.i0);
      _mm_store_si128(reinterpret_cast<__m128i*>(y1), av.i1);
      const std::size_t stride = static_cast<std::size_t>(tex->width) * 4;
      __m128 c[4];
      const auto lane = [&]<int k>() {
        constexpr int s = k * 0x55;  // lane k in every lane
        const float* r0 = texels + static_cast<std::size_t>(y0[k]) * stride;
        const float* r1 = texels + static_cast<std::size_t>(y1[k]) * stride;
        const std::size_t i0 = static_cast<std::size_t>(x0[k]) * 4, i1 = static_cast<std::size_t>(x1[k]) * 4;
        c[k] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(r0 + i0), _mm_shuffle_ps(w00, w00, s)),
                                                _mm_mul_ps(_mm_loadu_ps(r0 + i1), _mm_shuffle_ps(w10, w10, s))),
                                     _mm_mul_ps(_mm_loadu_ps(r1 + i0), _mm_shuffle_ps(w01, w01, s))),
                          _mm_mul_ps(_mm_loadu_ps(r1 + i1), _mm_shuffle_ps(w11, w11, s)));
      };
      lane.template operator()<0>();
      lane.template operator()<1>();
      lane.template operator()<2>();
      lane.template operator()<3>();
      __m128i* slots = reinterpret_cast<__m128i*>(pixels.data() + i * 4);
      const __m128i written = _mm_packus_epi16(_mm_packs_epi32(unit_ints(c[0]), unit_ints(c[1])),
                                               _mm_packs_epi32(unit_ints(c[2]), unit_ints(c[3])));
      const __m128i keep = _mm_castps_si128(far);
      _mm_storeu_si128(slots,
                       _mm_or_si128(_mm_and_si128(keep, written), _mm_andnot_si128(keep, _mm_loadu_si128(slots))));
    }
#endif
    for (; x < width; ++x) {
      const std::size_t i = row + x;
      // A NaN depth counts as far too.
      if (depth[i] < 1.0f) continue;
      const std::array<float, 4> p = math::transform(inv, columns[x], ny, 1.0f, 1.0f);
      const float pw = std::fabs(p[3]) <= 1e-12f ? 1.0f : p[3];
      sky_pixel(frame, pixels.data() + i * 4, p[0] / pw, p[1] / pw, p[2] / pw);
    }
  }
}

#if VEXLON_RASTER_AVX2
__attribute__((target("avx2"))) void fill_triangle_avx2(const SetupTriangle& t, std::span<uint8_t> pixels,
                                                        std::span<float> depth, std::size_t width, uint32_t row_first,
                                                        uint32_t row_last) {
  fill_triangle_rows(t, pixels, depth, width, row_first, row_last);
}
__attribute__((target("avx2"))) void sky_rows_avx2(const RecordedFrame& frame, std::span<uint8_t> pixels,
                                                   std::span<const float> depth, std::size_t width, std::size_t height,
                                                   uint32_t row_first, uint32_t row_last) {
  sky_rows(frame, pixels, depth, width, height, row_first, row_last);
}
bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

}  // namespace

void fill_triangle(PixelPath path, const SetupTriangle& t, std::span<uint8_t> pixels, std::span<float> depth,
                   std::size_t width, uint32_t row_first, uint32_t row_last) {
#if VEXLON_RASTER_AVX2
  if (path == PixelPath::Best && has_avx2()) return fill_triangle_avx2(t, pixels, depth, width, row_first, row_last);
#endif
  fill_triangle_rows(t, pixels, depth, width, row_first, row_last);
}

void fill_sky_rows(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<const float> depth,
                   std::size_t width, std::size_t height, uint32_t row_first, uint32_t row_last) {
#if VEXLON_RASTER_AVX2
  if (frame.path == PixelPath::Best && has_avx2())
    return sky_rows_avx2(frame, pixels, depth, width, height, row_first, row_last);
#endif
  sky_rows(frame, pixels, depth, width, height, row_first, row_last);
}

void for_bands(gfx::WorkerPool* pool, std::size_t rows, const std::function<void(uint32_t, uint32_t)>& fn) {
  if (rows == 0) return;
  if (!pool || pool->threads() <= 1) {
    fn(0, static_cast<uint32_t>(rows));
    return;
  }
  // The pool hands out ranges of rows (a few at least each); every range is a
  // band that walks all records, so any split gives the same bytes.
  pool->for_rows(static_cast<int32_t>(rows),
                 [&](int32_t first, int32_t last) { fn(static_cast<uint32_t>(first), static_cast<uint32_t>(last)); });
}

void fill_recorded_rows(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<float> depth,
                        std::size_t width, std::size_t height, uint32_t r0, uint32_t r1) {
  const std::size_t n = frame.triangles.size();
  for (std::size_t k = 0; k <= n; ++k) {
    if (k == frame.sky_at) fill_sky_rows(frame, pixels, depth, width, height, r0, r1);
    if (k == n) break;
    const SetupTriangle& t = frame.triangles[k];
    if (t.y_max <= r0 || t.y_min >= r1) continue;
    fill_triangle(frame.path, t, pixels, depth, width, r0, r1);
  }
}

void fill_recorded(const RecordedFrame& frame, std::span<uint8_t> pixels, std::span<float> depth, std::size_t width,
                   std::size_t height, gfx::WorkerPool* pool) {
  for_bands(pool, height,
            [&](uint32_t r0, uint32_t r1) { fill_recorded_rows(frame, pixels, depth, width, height, r0, r1); });
}

}  // namespace renderer
}  // namespace dungeon
