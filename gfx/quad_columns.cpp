// The column-buffer bilinear sampler of rows with fixed source rows, in AVX2.
#include "gfx/quad_columns.h"

#include <algorithm>
#include <cstddef>

#include "gfx/quad_kernel.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace gfx::quad {

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define VEXLON_COLUMNS_X86 1

// Columns of one call: the span of its pixels' first texels at the largest
// step, plus the second texel of the last.
constexpr int32_t kMaxColumns = kColumnSamplePixels * static_cast<int32_t>(kColumnSampleMaxStep / 65536) + 2;
// Positions this far out are left to the caller: far enough that no step of
// at most kColumnSampleMaxStep over kColumnSamplePixels pixels can wrap.
constexpr int64_t kMaxStart = int64_t{1} << 40;
constexpr uint16_t kColumnBias = 32768;

// One pixel by the rule, with clamped texel addresses.
void sample_clamped(uint8_t* out, const uint8_t* r0, const uint8_t* r1, uint32_t fy, int32_t w, int64_t p) {
  const SampleAxis ax = sample_axis(p, w);
  const uint8_t* p00 = r0 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p10 = r0 + static_cast<std::size_t>(ax.i1) * 4;
  const uint8_t* p01 = r1 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p11 = r1 + static_cast<std::size_t>(ax.i1) * 4;
  for (int c = 0; c < 4; ++c) {
    const uint32_t v0 = (256 - fy) * p00[c] + fy * p01[c], v1 = (256 - fy) * p10[c] + fy * p11[c];
    out[c] = static_cast<uint8_t>(((256 - ax.f) * v0 + ax.f * v1 + 32768) >> 16);
  }
}

// One pixel from the column buffer: the columns at k and k + 1.
void sample_columns(uint8_t* out, const uint16_t* columns, int64_t k, uint32_t f) {
  const uint16_t* a = columns + k * 4;
  for (int c = 0; c < 4; ++c) {
    const uint32_t v0 = a[c] ^ kColumnBias, v1 = a[c + 4] ^ kColumnBias;
    out[c] = static_cast<uint8_t>(((256 - f) * v0 + f * v1 + 32768) >> 16);
  }
}

// Two pixels' bilinear channels as 32-bit lanes, from their column pairs at
// a and b.
__attribute__((target("avx2"))) inline __m256i column_pair(const uint16_t* a, const uint16_t* b, __m256i weights,
                                                           __m256i spread, __m256i round) {
  const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m256i v = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(va), vb, 1), spread);
  return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(v, weights), round), 16);
}

__attribute__((target("avx2"))) void sample_fixed_rows_avx2(const uint8_t* r0, const uint8_t* r1, uint32_t fy,
                                                            int32_t w, int64_t sx, int64_t step, int32_t n,
                                                            uint8_t* out) {
  // The pixels whose first texel index lies in [-1, w): a run, as the
  // positions are linear in the pixel. The others are sampled one by one.
  const int64_t lo = -65536, hi = int64_t{w} * 65536;
  const auto at = [&](int32_t k) { return sx + k * step; };
  const auto in = [&](int32_t k) { return at(k) >= lo && at(k) < hi; };
  int32_t first = 0, last = n;
  for (; first < n && !in(first); ++first) sample_clamped(out + first * 4, r0, r1, fy, w, at(first));
  for (; last > first && !in(last - 1); --last) sample_clamped(out + (last - 1) * 4, r0, r1, fy, w, at(last - 1));
  if (first >= last) return;

  // The columns [c0, c1] those pixels read, the ones outside the texture
  // holding its edge column.
  const int64_t ka = at(first) >> 16, kb = at(last - 1) >> 16;
  const int64_t c0 = std::min(ka, kb), c1 = std::max(ka, kb) + 1;
  alignas(32) uint16_t columns[(kMaxColumns + 1) * 4];
  const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi16(static_cast<int16_t>(kColumnBias));
  const __m256i w0 = _mm256_set1_epi16(static_cast<int16_t>(256 - fy)),
                w1 = _mm256_set1_epi16(static_cast<int16_t>(fy));
  int64_t c = c0;
  const auto column = [&](int64_t at_column) {
    const std::size_t i = static_cast<std::size_t>(std::clamp<int64_t>(at_column, 0, w - 1)) * 4;
    uint16_t* v = columns + (at_column - c0) * 4;
    for (int ch = 0; ch < 4; ++ch)
      v[ch] = static_cast<uint16_t>(((256 - fy) * r0[i + ch] + fy * r1[i + ch]) ^ kColumnBias);
  };
  for (; c <= c1 && c < 0; ++c) column(c);
  for (; c + 8 <= std::min<int64_t>(c1 + 1, w); c += 8) {
    // Quadwords reordered 0, 2, 1, 3 so that unpacking within the 128-bit
    // lanes gives texels c..c+3 and c+4..c+7 in order.
    const __m256i a0 = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r0 + c * 4)), 0xD8);
    const __m256i a1 = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(r1 + c * 4)), 0xD8);
    const __m256i v_lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(a0, zero), w0),
                                          _mm256_mullo_epi16(_mm256_unpacklo_epi8(a1, zero), w1));
    const __m256i v_hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(a0, zero), w0),
                                          _mm256_mullo_epi16(_mm256_unpackhi_epi8(a1, zero), w1));
    uint16_t* v = columns + (c - c0) * 4;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), _mm256_xor_si256(v_lo, bias));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 16), _mm256_xor_si256(v_hi, bias));
  }
  for (; c <= c1; ++c) column(c);

  // Eight pixels at a time: each pair of pixels' two columns side by side,
  // spread channel by channel next to each other, weighted (256 - fx, fx)
  // by one multiply-add. Offset columns add 256 * 32768 less, given back
  // with the rounding.
  const __m256i spread = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                          11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i round = _mm256_set1_epi32(256 * 32768 + 32768);
  const __m256i byte = _mm256_set1_epi32(255), full = _mm256_set1_epi32(256);
  const __m256i pair0 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), pair1 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m256i pair2 = _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), pair3 = _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Only bits 8..15 of a position give its weight, so 32-bit lanes that wrap
  // serve.
  const auto step32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(step)));
  const auto low32 = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
  __m256i pos =
      _mm256_add_epi32(_mm256_set1_epi32(low32(at(first))),
                       _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step32)));
  const __m256i pos_step = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(step32) * 8u));
  const auto pair_at = [&](int64_t q) { return columns + ((q >> 16) - c0) * 4; };
  int32_t k = first;
  int64_t p = at(first);
  for (; k + 8 <= last; k += 8, p += 8 * step) {
    const __m256i f = _mm256_and_si256(_mm256_srli_epi32(pos, 8), byte);
    const __m256i weights = _mm256_or_si256(_mm256_sub_epi32(full, f), _mm256_slli_epi32(f, 16));
    pos = _mm256_add_epi32(pos, pos_step);
    const __m256i q0 =
        column_pair(pair_at(p), pair_at(p + step), _mm256_permutevar8x32_epi32(weights, pair0), spread, round);
    const __m256i q1 = column_pair(pair_at(p + 2 * step), pair_at(p + 3 * step),
                                   _mm256_permutevar8x32_epi32(weights, pair1), spread, round);
    const __m256i q2 = column_pair(pair_at(p + 4 * step), pair_at(p + 5 * step),
                                   _mm256_permutevar8x32_epi32(weights, pair2), spread, round);
    const __m256i q3 = column_pair(pair_at(p + 6 * step), pair_at(p + 7 * step),
                                   _mm256_permutevar8x32_epi32(weights, pair3), spread, round);
    // Packing within lanes leaves the pixels as 0, 2, 4, 6 | 1, 3, 5, 7.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q0, q1), _mm256_packus_epi32(q2, q3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * 4), _mm256_permutevar8x32_epi32(bytes, order));
  }
  for (; k < last; ++k, p += step)
    sample_columns(out + k * 4, columns, (p >> 16) - c0, static_cast<uint32_t>((p >> 8) & 255));
}

// Asked once: the answer holds for the life of the process.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace

bool sample_fixed_rows(const uint8_t* r0, const uint8_t* r1, uint32_t fy, int32_t w, int64_t sx, int64_t step,
                       int32_t n, uint8_t* out) {
#if VEXLON_COLUMNS_X86
  if (!kHasAvx2 || w < 1 || n < 1 || n > kColumnSamplePixels || step > kColumnSampleMaxStep ||
      step < -kColumnSampleMaxStep || sx > kMaxStart || sx < -kMaxStart)
    return false;
  sample_fixed_rows_avx2(r0, r1, fy, w, sx, step, n, out);
  return true;
#else
  (void)r0, (void)r1, (void)fy, (void)w, (void)sx, (void)step, (void)n, (void)out;
  return false;
#endif
}

}  // namespace gfx::quad
