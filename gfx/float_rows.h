// Loops that sample a texture bilinearly many times along rows: the rows are
// turned into floats once (each byte c as c / 255, by the shared table) and
// the four channels of a pixel are combined side by side. Every operation is
// the one the per-pixel sample does, in the same order, so the results are
// the same floats.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/texture.h"

namespace gfx::float_rows {

#if defined(__SSE2__)
using Vec4 = __m128;
inline Vec4 load(const float* p) { return _mm_loadu_ps(p); }
inline Vec4 splat(float v) { return _mm_set1_ps(v); }
// +, - and * are the compilers' own lane-wise operations on this vector type.
// The stored bytes of four channels: floor(clamp(v, 0, 1) * 255 + 0.5) each.
inline uint32_t to_bytes(Vec4 v) {
  const __m128 c = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128i i = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  const __m128i w = _mm_packs_epi32(i, i);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(w, w)));
}
#else
struct Vec4 {
  std::array<float, 4> v;
};
inline Vec4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
inline Vec4 splat(float x) { return {{x, x, x, x}}; }
#define VEXLON_VEC4_OP(op)                                                             \
  inline Vec4 operator op(Vec4 a, Vec4 b) {                                            \
    return {{a.v[0] op b.v[0], a.v[1] op b.v[1], a.v[2] op b.v[2], a.v[3] op b.v[3]}}; \
  }
VEXLON_VEC4_OP(+)
VEXLON_VEC4_OP(-)
VEXLON_VEC4_OP(*)
#undef VEXLON_VEC4_OP
inline uint32_t to_bytes(Vec4 x) {
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) {
    const float v = x.v[c], k = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    out |= static_cast<uint32_t>(static_cast<int32_t>(k * 255.0f + 0.5f)) << (8 * c);
  }
  return out;
}
#endif

// The float form of a texture's rows, two kept at a time: sampling down a
// picture reads each row for one or two output rows in turn.
class RowCache {
 public:
  explicit RowCache(const Texture& t) : m_t(t) {
    for (auto& b : m_buf) b.resize(static_cast<std::size_t>(t.width) * 4);
  }
  // Row y, which must lie inside the texture.
  const float* row(int32_t y) {
    for (int k = 0; k < 2; ++k) {
      if (m_index[k] == y) {
        m_last = k;
        return m_buf[k].data();
      }
    }
    const int k = 1 - m_last;
    const uint8_t* src = m_t.row(y);
    float* dst = m_buf[k].data();
    for (std::size_t i = 0; i < m_buf[k].size(); ++i) dst[i] = texture::kByteToFloat[src[i]];
    m_index[k] = y;
    m_last = k;
    return dst;
  }

 private:
  const Texture& m_t;
  std::array<std::vector<float>, 2> m_buf;
  std::array<int32_t, 2> m_index{-1, -1};
  int m_last = 0;
};

// A column of a bilinear sample: the clamped pixel offsets (in floats) of its
// two pixels and the weights, computed once per column.
struct Column {
  std::size_t c0 = 0, c1 = 0;
  float f = 0;
};
inline Column column(texture::BilinearAxis a, int32_t width) {
  return {static_cast<std::size_t>(std::clamp(a.i0, 0, width - 1)) * 4,
          static_cast<std::size_t>(std::clamp(a.i0 + 1, 0, width - 1)) * 4, a.f};
}

// One output row's view of the source: its two rows and their axis.
struct RowPair {
  const float* r0;
  const float* r1;
  float fy;
};
inline RowPair row_pair(RowCache& cache, texture::BilinearAxis a, int32_t height) {
  const int32_t y0 = std::clamp(a.i0, 0, height - 1), y1 = std::clamp(a.i0 + 1, 0, height - 1);
  const float* r0 = cache.row(y0);
  const float* r1 = cache.row(y1);
  return {r0, r1, a.f};
}

// The bilinear sample of texture::sample_bilinear_at, four channels at once.
inline Vec4 sample(const RowPair& r, const Column& c) {
  const float w00 = (1.0f - c.f) * (1.0f - r.fy), w10 = c.f * (1.0f - r.fy), w01 = (1.0f - c.f) * r.fy,
              w11 = c.f * r.fy;
  return ((load(r.r0 + c.c0) * splat(w00) + load(r.r0 + c.c1) * splat(w10)) + load(r.r1 + c.c0) * splat(w01)) +
         load(r.r1 + c.c1) * splat(w11);
}

}  // namespace gfx::float_rows
