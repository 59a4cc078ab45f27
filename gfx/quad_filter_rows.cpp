// The add, multiply and screen rows of the whole-pixel blits. The vector
// form works in 16-bit lanes, one per channel: every product of two bytes is
// at most 65025, and div255(x) = ((x + 128) * 257) >> 16 for every such x,
// which is the high half of one unsigned 16-bit multiply.
#include "gfx/quad_filter_rows.h"

#include "gfx/quad_blit.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "gfx/byte_lanes.h"
#define VEXLON_FILTER_X86 1
#endif

namespace gfx::quad {

namespace {

#if VEXLON_FILTER_X86

#define VEXLON_FILTER_AVX2 __attribute__((target("avx2")))

// Two pixels of each 128-bit half, widened to 16 bits: s colour and alpha, d.
// Returns the new colour lanes (the alpha lanes are dropped by the caller).
template <uint32_t kFilter>
VEXLON_FILTER_AVX2 inline __m256i filter_half(__m256i s, __m256i d) {
  // The alpha lane of each pixel spread over its four lanes.
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m256i t = div255_lanes(_mm256_mullo_epi16(s, a));  // div255(c * e)
  if constexpr (kFilter == 1) {
    return _mm256_add_epi16(d, t);  // saturated by the pack
  } else if constexpr (kFilter == 2) {
    const __m256i k = _mm256_sub_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(255)), a);
    return div255_lanes(_mm256_mullo_epi16(k, d));
  } else {
    const __m256i k = _mm256_sub_epi16(_mm256_set1_epi16(255), t);
    return _mm256_add_epi16(t, div255_lanes(_mm256_mullo_epi16(d, k)));
  }
}

template <uint32_t kFilter>
VEXLON_FILTER_AVX2 int64_t filter_row_avx2_as(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i amask = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    const __m256i lo = filter_half<kFilter>(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = filter_half<kFilter>(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    // The pack undoes the unpack's order within each half and saturates at 255.
    const __m256i colour = _mm256_packus_epi16(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                        _mm256_or_si256(_mm256_andnot_si256(amask, colour), _mm256_and_si256(dv, amask)));
  }
  return i;
}

// Asked once: the answer holds for the life of the process.
const bool kFilterAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

#endif

}  // namespace

int64_t filter_row_vector(uint8_t* d, const uint8_t* s, int64_t n, uint32_t filter) {
#if VEXLON_FILTER_X86
  if (kFilterAvx2) {
    switch (filter) {
      case 1: return filter_row_avx2_as<1>(d, s, n);
      case 2: return filter_row_avx2_as<2>(d, s, n);
      case 3: return filter_row_avx2_as<3>(d, s, n);
      default: return 0;
    }
  }
#endif
  (void)d, (void)s, (void)n, (void)filter;
  return 0;
}

void filter_row(uint8_t* d, const uint8_t* s, int64_t n, uint32_t filter) {
  if (filter < 1 || filter > 3) return;
  for (int64_t i = filter_row_vector(d, s, n, filter); i < n; ++i) {
    const uint8_t* sp = s + i * 4;
    if (sp[3] != 0) blend_bytes(d + i * 4, sp[0], sp[1], sp[2], sp[3], filter, false);
  }
}

}  // namespace gfx::quad
