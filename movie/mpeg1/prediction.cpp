// Motion-compensated block copies: whole, half-sample interpolated in either
// direction or both, written or averaged into the destination.
#include "movie/mpeg1/prediction.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace movie::mpeg1 {

namespace {

// Mode and averaging are template parameters, so the choice is made at compile time and not per
// sample. Modes 1 and 3 also read the row below the block, modes 2 and 3 the column to its right.
template <int kMode, bool kAverage>
inline void copy_block(const uint8_t* s, uint8_t* d, std::size_t dw, int size) {
  for (int r = 0; r < size; ++r) {
    for (int c = 0; c < size; ++c) {
      int p;
      if constexpr (kMode == 0) {
        p = s[c];
      } else if constexpr (kMode == 1) {  // odd v
        // Halves round up: 10 and 13 give 24 >> 1 = 12.
        p = (s[c] + s[c + dw] + 1) >> 1;
      } else if constexpr (kMode == 2) {  // odd h
        p = (s[c] + s[c + 1] + 1) >> 1;
      } else {
        // Adding 2 rounds to nearest: 1, 2, 3 and 4 give 12 >> 2 = 3.
        p = (s[c] + s[c + 1] + s[c + dw] + s[c + dw + 1] + 2) >> 2;
      }
      if constexpr (kAverage)
        d[c] = static_cast<uint8_t>((d[c] + p + 1) >> 1);
      else
        d[c] = static_cast<uint8_t>(p);
    }
    s += dw;
    d += dw;
  }
}

#if defined(__SSE2__)
// The same block copies sixteen or eight samples a row at a time. The unsigned
// byte average is (a + b + 1) >> 1, which is the half-sample interpolation
// and the averaging of two predictions; the four-sample interpolation is summed
// in 16-bit lanes. Every load reads only samples the plain loop reads.
template <int kSize>
inline __m128i load_row(const uint8_t* p) {
  // The eight-sample form loads only eight bytes, as a full register would read past the block.
  // Neither form needs alignment.
  if constexpr (kSize == 16)
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  else
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int kSize>
inline void store_row(uint8_t* p, __m128i v) {
  // Storing just eight bytes leaves the samples to the right of a small block untouched.
  if constexpr (kSize == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Averaging two byte averages would round twice: for 0, 0, 0 and 1 it gives 1, while the defined
// result is 3 >> 2 = 0. The sum is at most 4 x 255 + 2 = 1022, which fits a 16-bit lane.
inline __m128i quad_average(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  auto half = [&](auto unpack) {
    __m128i sum = _mm_add_epi16(unpack(a, zero), unpack(b, zero));
    sum = _mm_add_epi16(sum, _mm_add_epi16(unpack(c, zero), unpack(d, zero)));
    return _mm_srli_epi16(_mm_add_epi16(sum, two), 2);
  };
  // Low half first restores the sample order, and since 1022 >> 2 is 255 the pack never has to
  // saturate.
  return _mm_packus_epi16(half([](__m128i x, __m128i z) { return _mm_unpacklo_epi8(x, z); }),
                          half([](__m128i x, __m128i z) { return _mm_unpackhi_epi8(x, z); }));
}

template <int kMode, bool kAverage, int kSize>
inline void copy_block_rows(const uint8_t* s, uint8_t* d, std::size_t dw) {
  for (int r = 0; r < kSize; ++r) {
    __m128i p;
    if constexpr (kMode == 0) {
      p = load_row<kSize>(s);
    } else if constexpr (kMode == 1) {
      p = _mm_avg_epu8(load_row<kSize>(s), load_row<kSize>(s + dw));
    } else if constexpr (kMode == 2) {
      p = _mm_avg_epu8(load_row<kSize>(s), load_row<kSize>(s + 1));
    } else {
      p = quad_average(load_row<kSize>(s), load_row<kSize>(s + 1), load_row<kSize>(s + dw),
                       load_row<kSize>(s + dw + 1));
    }
    // The prediction is rounded before it is averaged with the destination, the same two steps as
    // in the plain loop.
    if constexpr (kAverage) p = _mm_avg_epu8(load_row<kSize>(d), p);
    store_row<kSize>(d, p);
    s += dw;
    d += dw;
  }
}

// Turns the run-time size into a template argument; sizes other than 16 and 8 use the plain loop.
template <int kMode, bool kAverage>
inline void copy_block_fast(const uint8_t* s, uint8_t* d, std::size_t dw, int size) {
  if (size == 16)
    copy_block_rows<kMode, kAverage, 16>(s, d, dw);
  else if (size == 8)
    copy_block_rows<kMode, kAverage, 8>(s, d, dw);
  else
    copy_block<kMode, kAverage>(s, d, dw, size);
}
#endif

// Turns the run-time mode into a template argument. Without SSE2, kFast has no effect and both
// settings run the plain loop. The default label takes mode 3 and would take any other value as
// well.
template <bool kFast, bool kAverage>
inline void copy_block_mode(int mode, const uint8_t* s, uint8_t* d, std::size_t dw, int size) {
#if defined(__SSE2__)
  if constexpr (kFast) {
    switch (mode) {
      case 0: copy_block_fast<0, kAverage>(s, d, dw, size); return;
      case 1: copy_block_fast<1, kAverage>(s, d, dw, size); return;
      case 2: copy_block_fast<2, kAverage>(s, d, dw, size); return;
      default: copy_block_fast<3, kAverage>(s, d, dw, size); return;
    }
  }
#endif
  switch (mode) {
    case 0: copy_block<0, kAverage>(s, d, dw, size); break;
    case 1: copy_block<1, kAverage>(s, d, dw, size); break;
    case 2: copy_block<2, kAverage>(s, d, dw, size); break;
    default: copy_block<3, kAverage>(s, d, dw, size); break;
  }
}

}  // namespace

// The average flag is resolved once per block, outside the sample loops.
void predict_block(const uint8_t* s, uint8_t* d, std::size_t dw, int size, int mode, bool average) {
  if (average)
    copy_block_mode<true, true>(mode, s, d, dw, size);
  else
    copy_block_mode<true, false>(mode, s, d, dw, size);
}

// Gives the same samples as predict_block when source and destination do not overlap, because both
// use the same rounding.
void predict_block_plain(const uint8_t* s, uint8_t* d, std::size_t dw, int size, int mode, bool average) {
  if (average)
    copy_block_mode<false, true>(mode, s, d, dw, size);
  else
    copy_block_mode<false, false>(mode, s, d, dw, size);
}

}  // namespace movie::mpeg1
