// Matrixing and requantisation of the Layer II decoder, in vector lanes.
#include "movie/mpeg1/synthesis.h"

#include <cmath>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace movie::mpeg1 {
namespace {

// The coefficients by subband, each row the 64 outputs of one subband sample,
// so that a vector of outputs takes one row segment.
//
// The outputs mirror each other: coefficient (16 + m, k) is the negative of
// (16 - m, k) for m = 1..16, and (48 + m, k) equals (48 - m, k) for m = 1..15.
// Where the rounded table keeps both relations exactly (it does with a
// correctly rounding cosine; another library's is checked when the table is
// built), only outputs 0..16 and 33..48 are summed: a sum of negated products
// in the same order is the negated sum, so output 16 + m is 0.0 - output 16 - m
// (+0.0 where that is zero, as the sum itself would be: sums from +0.0 never
// give -0.0), and output 48 + m is output 48 - m.
constexpr int kHalfOutputs = 40;  // outputs 0..15, 33..48, 16, and padding to a multiple of 8
struct Columns {
  alignas(32) float n[32][64];
  alignas(32) float half[32][kHalfOutputs];
  bool mirrored = false;
};
const Columns& columns() {
  static const Columns c = [] {
    Columns out;
    for (int i = 0; i < 64; ++i)
      for (int k = 0; k < 32; ++k)
        out.n[k][i] = static_cast<float>(std::cos((16 + i) * (2 * k + 1) * std::numbers::pi / 64.0));
    bool mirrored = true;
    for (int k = 0; k < 32; ++k) {
      for (int m = 1; m <= 16; ++m) mirrored = mirrored && out.n[k][16 + m] == -out.n[k][16 - m];
      for (int m = 1; m <= 15; ++m) mirrored = mirrored && out.n[k][48 + m] == out.n[k][48 - m];
      for (int j = 0; j < kHalfOutputs; ++j) {
        const int i = j < 16 ? j : j < 32 ? j + 17 : j == 32 ? 16 : -1;
        out.half[k][j] = i < 0 ? 0.0f : out.n[k][i];
      }
    }
    out.mirrored = mirrored;
    return out;
  }();
  return c;
}

// Outputs kBlock at a time, each one's sum over k in order: the lanes hold
// different outputs, never parts of one sum, so the additions are those of the
// plain loop.
//
// Terms of a zero sample are left out, which keeps every bit: a coefficient
// times a zero is a zero (the coefficients are finite), a sum that starts from
// +0.0 is never -0.0 (a rounded sum is -0.0 only when both terms are), and
// adding a zero of either sign to a sum that is not -0.0 leaves it as it was.
// Most subbands of a frame are silent or not coded at all.
template <int kOutputs, int kBlock>
__attribute__((always_inline)) inline void matrix_blocks(const float (*n)[kOutputs], const float* s, float* v) {
  int coded[32];
  int count = 0;
  for (int k = 0; k < 32; ++k)
    if (s[k] != 0.0f) coded[count++] = k;
  for (int base = 0; base < kOutputs; base += kBlock) {
    float acc[kBlock] = {};
    for (int c = 0; c < count; ++c) {
      const int k = coded[c];
      const float sk = s[k];
      const float* row = n[k] + base;
      for (int j = 0; j < kBlock; ++j) acc[j] += row[j] * sk;
    }
    for (int j = 0; j < kBlock; ++j) v[base + j] = acc[j];
  }
}

// The 64 outputs from the 33 summed ones.
__attribute__((always_inline)) inline void unmirror(const float* h, float* v) {
  for (int i = 0; i < 16; ++i) v[i] = h[i];
  v[16] = h[32];
  for (int i = 33; i <= 48; ++i) v[i] = h[i - 17];
  for (int m = 1; m <= 16; ++m) v[16 + m] = 0.0f - v[16 - m];
  for (int m = 1; m <= 15; ++m) v[48 + m] = v[48 - m];
}

template <int kBlock>
__attribute__((always_inline)) inline void matrix_lanes(const Columns& c, const float* s, float* v) {
  if (!c.mirrored) {
    matrix_blocks<64, kBlock>(c.n, s, v);
    return;
  }
  alignas(32) float h[kHalfOutputs];
  matrix_blocks<kHalfOutputs, kHalfOutputs>(c.half, s, h);
  unmirror(h, v);
}

__attribute__((always_inline)) inline void window_lanes(const float* d, const float* v, uint32_t v_pos, float* u) {
  const uint32_t p = 512 - v_pos / 2;
  const uint32_t q = (v_pos / 2) % 64;
  float acc[32] = {};
  for (int t = 0; t < 8; ++t) {
    const float* d0 = d + p + 64 * t;
    const float* v0 = v + q + 128 * t;
    const float* d1 = d0 + 32;
    const float* v1 = v + 96 - q + 128 * t;
    for (int j = 0; j < 32; ++j) {
      acc[j] += d0[j] * v0[j];
      acc[j] += d1[j] * v1[j];
    }
  }
  for (int j = 0; j < 32; ++j) u[j] = acc[j];
}

#if defined(__x86_64__)
const bool kHasAvx2 = __builtin_cpu_supports("avx2");
// The mirrored form written out in five 8-lane sums, so that the sums stay in
// registers over a run of coded subbands whose length is known only at run
// time; each lane's product and sum are those of the plain loop.
__attribute__((target("avx2"))) void matrix_avx2(const Columns& c, const float* s, float* v) {
  if (!c.mirrored) {
    matrix_lanes<32>(c, s, v);
    return;
  }
  __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
  for (int k = 0; k < 32; ++k) {
    if (s[k] == 0.0f) continue;  // exact, as in matrix_blocks
    const __m256 sk = _mm256_set1_ps(s[k]);
    const float* row = c.half[k];
    a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_load_ps(row), sk));
    a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_load_ps(row + 8), sk));
    a2 = _mm256_add_ps(a2, _mm256_mul_ps(_mm256_load_ps(row + 16), sk));
    a3 = _mm256_add_ps(a3, _mm256_mul_ps(_mm256_load_ps(row + 24), sk));
    a4 = _mm256_add_ps(a4, _mm256_mul_ps(_mm256_load_ps(row + 32), sk));
  }
  alignas(32) float h[kHalfOutputs];
  _mm256_store_ps(h, a0);
  _mm256_store_ps(h + 8, a1);
  _mm256_store_ps(h + 16, a2);
  _mm256_store_ps(h + 24, a3);
  _mm256_store_ps(h + 32, a4);
  unmirror(h, v);
}
// The same in 4-lane sums for processors without AVX2.
void matrix_sse2(const Columns& c, const float* s, float* v) {
  if (!c.mirrored) {
    matrix_lanes<16>(c, s, v);
    return;
  }
  __m128 a[kHalfOutputs / 4];
  for (__m128& x : a) x = _mm_setzero_ps();
  for (int k = 0; k < 32; ++k) {
    if (s[k] == 0.0f) continue;  // exact, as in matrix_blocks
    const __m128 sk = _mm_set1_ps(s[k]);
    const float* row = c.half[k];
    for (int j = 0; j < kHalfOutputs / 4; ++j) a[j] = _mm_add_ps(a[j], _mm_mul_ps(_mm_load_ps(row + 4 * j), sk));
  }
  alignas(32) float h[kHalfOutputs];
  for (int j = 0; j < kHalfOutputs / 4; ++j) _mm_store_ps(h + 4 * j, a[j]);
  unmirror(h, v);
}
__attribute__((target("avx2"))) void window_avx2(const float* d, const float* v, uint32_t v_pos, float* u) {
  window_lanes(d, v, v_pos, u);
}
#endif

}  // namespace

float matrix_coefficient(int i, int k) { return columns().n[k][i]; }

void interleave_scaled(const float* left, const float* right, float factor, float* out) {
#if defined(__x86_64__)
  const __m128 f = _mm_set1_ps(factor);
  for (int j = 0; j < 32; j += 4) {
    const __m128 l = _mm_mul_ps(_mm_loadu_ps(left + j), f);
    const __m128 r = _mm_mul_ps(_mm_loadu_ps(right + j), f);
    _mm_storeu_ps(out + 2 * j, _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(out + 2 * j + 4, _mm_unpackhi_ps(l, r));
  }
#else
  for (int j = 0; j < 32; ++j) {
    out[2 * j] = left[j] * factor;
    out[2 * j + 1] = right[j] * factor;
  }
#endif
}

void matrix_subbands(const float* s, float* v) {
  const Columns& c = columns();
#if defined(__x86_64__)
  if (kHasAvx2) {
    matrix_avx2(c, s, v);
    return;
  }
  matrix_sse2(c, s, v);
#else
  matrix_lanes<16>(c, s, v);
#endif
}

void matrix_subbands_narrow(const float* s, float* v) {
#if defined(__x86_64__)
  matrix_sse2(columns(), s, v);
#else
  matrix_lanes<16>(columns(), s, v);
#endif
}

void window_block(const float* d, const float* v, uint32_t v_pos, float* u) {
#if defined(__x86_64__)
  if (kHasAvx2) {
    window_avx2(d, v, v_pos, u);
    return;
  }
#endif
  window_lanes(d, v, v_pos, u);
}

}  // namespace movie::mpeg1
