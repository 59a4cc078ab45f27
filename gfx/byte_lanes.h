// 16-bit lane helpers shared by the vector blend rows.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

namespace gfx::quad {

// div255(x) = ((x + 128) * 257) >> 16 in every lane, exact for x up to
// 65025 (a product of two bytes): the high half of one unsigned multiply.
__attribute__((target("avx2"))) inline __m256i div255_lanes(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

}  // namespace gfx::quad
#endif
