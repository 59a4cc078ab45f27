// The blend-rate row of the whole-pixel blit in 16-bit AVX2 lanes.
#include "gfx/quad_rate.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace gfx::quad {

namespace {

#if defined(__x86_64__) || defined(__i386__)
#define VEXLON_RATE_X86 1

// d + floor(((s - d) X + 32768) / 65536) for 16 channels: the signed
// multiply-high reads a weight of 32768 or more as X - 65536, which the
// difference added back undoes; the low half's top bit is the carry of + 32768.
__attribute__((target("avx2"))) inline __m256i rate_lanes_blend(__m256i s, __m256i d, __m256i x) {
  const __m256i diff = _mm256_sub_epi16(s, d);
  const __m256i high = _mm256_add_epi16(_mm256_mulhi_epi16(diff, x), _mm256_and_si256(diff, _mm256_srai_epi16(x, 15)));
  const __m256i carry = _mm256_srli_epi16(_mm256_mullo_epi16(diff, x), 15);
  return _mm256_add_epi16(d, _mm256_add_epi16(high, carry));
}

// The per-alpha words are read in the order the byte unpacking leaves the
// pixels in: 0, 1, 4, 5 for the low halves of the two 128-bit lanes and
// 2, 3, 6, 7 for the high halves. Plain loads from the table beat the
// gather instructions here. Without branches: sprites mix clear, soft and
// opaque runs.
template <bool kRgbStorage>
__attribute__((target("avx2"))) int64_t rate_row_avx2(uint8_t* d, const uint8_t* s, int64_t n, const RateLanes& l) {
  const __m256i zero = _mm256_setzero_si256();
  const auto word = [&](const uint8_t* p, int k) { return static_cast<long long>(l.lanes[p[k * 4 + 3]]); };
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const uint8_t* sp = s + i * 4;
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    const __m256i x_lo = _mm256_setr_epi64x(word(sp, 0), word(sp, 1), word(sp, 4), word(sp, 5));
    const __m256i x_hi = _mm256_setr_epi64x(word(sp, 2), word(sp, 3), word(sp, 6), word(sp, 7));
    const __m256i d_lo = _mm256_unpacklo_epi8(dv, zero), d_hi = _mm256_unpackhi_epi8(dv, zero);
    __m256i lo = rate_lanes_blend(_mm256_unpacklo_epi8(sv, zero), d_lo, x_lo);
    __m256i hi = rate_lanes_blend(_mm256_unpackhi_epi8(sv, zero), d_hi, x_hi);
    // The alpha lane (words 3 and 7 of each 128-bit lane) from the word's
    // last lane: the value itself, or 255 over the destination's alpha.
    if (kRgbStorage) {
      lo = _mm256_blend_epi16(lo, _mm256_max_epi16(d_lo, x_lo), 0x88);
      hi = _mm256_blend_epi16(hi, _mm256_max_epi16(d_hi, x_hi), 0x88);
    } else {
      lo = _mm256_blend_epi16(lo, x_lo, 0x88);
      hi = _mm256_blend_epi16(hi, x_hi, 0x88);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), _mm256_packus_epi16(lo, hi));
  }
  return i;
}

// Asked once: the answer holds for the life of the process.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
#endif

}  // namespace

RateLanes rate_lanes(const BlendTables& t, bool rgb_storage) {
  RateLanes l;
  for (std::size_t a = 0; a < 256; ++a) {
    const uint64_t x = std::min<uint32_t>(t.alpha16[a], 65535);
    const uint64_t alpha = rgb_storage ? (t.alpha16[a] >= 65536 ? 255 : 0) : t.alpha8[a];
    l.lanes[a] = x | x << 16 | x << 32 | alpha << 48;
  }
  return l;
}

int64_t rate_row_wide(uint8_t* d, const uint8_t* s, int64_t n, const RateLanes& lanes, bool rgb_storage) {
#if VEXLON_RATE_X86
  if (kHasAvx2) return rgb_storage ? rate_row_avx2<true>(d, s, n, lanes) : rate_row_avx2<false>(d, s, n, lanes);
#endif
  (void)d, (void)s, (void)n, (void)lanes, (void)rgb_storage;
  return 0;
}

}  // namespace gfx::quad
