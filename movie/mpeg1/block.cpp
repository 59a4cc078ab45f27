// The integer inverse DCT and block placement.
#include "movie/mpeg1/block.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace movie::mpeg1 {

const std::array<int32_t, 64> kPremultiplier = {
    32, 44, 42, 38, 32, 25, 17, 9,  44, 62, 58, 52, 44, 35, 24, 12,  //
    42, 58, 55, 49, 42, 33, 23, 12, 38, 52, 49, 44, 38, 30, 20, 10,  //
    32, 44, 42, 38, 32, 25, 17, 9,  25, 35, 33, 30, 25, 20, 14, 7,   //
    17, 24, 23, 20, 17, 14, 9,  5,  9,  12, 12, 10, 9,  7,  5,  2,
};

namespace {

inline uint8_t clamp_pixel(int32_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); }

// One 1-D pass over eight values `step` apart. The arithmetic wraps like the
// 32-bit integers it is defined on (the build wraps signed overflow).
template <bool kRowPass>
inline void idct_pass(int32_t* p, int step) {
  const int32_t in0 = p[0], in1 = p[step], in2 = p[2 * step], in3 = p[3 * step];
  const int32_t in4 = p[4 * step], in5 = p[5 * step], in6 = p[6 * step], in7 = p[7 * step];
  const int32_t b1 = in4;
  const int32_t b3 = in2 + in6;
  const int32_t b4 = in5 - in3;
  const int32_t t1 = in1 + in7;
  const int32_t t2 = in3 + in5;
  const int32_t b6 = in1 - in7;
  const int32_t b7 = t1 + t2;
  const int32_t m0 = in0;
  const int32_t e4 = ((b6 * 473 - b4 * 196 + 128) >> 8) - b7;
  const int32_t e0 = e4 - (((t1 - t2) * 362 + 128) >> 8);
  const int32_t e1 = m0 - b1;
  const int32_t e2 = (((in2 - in6) * 362 + 128) >> 8) - b3;
  const int32_t e3 = m0 + b1;
  const int32_t y3 = e1 + e2;
  const int32_t y4 = e3 + b3;
  const int32_t y5 = e1 - e2;
  const int32_t y6 = e3 - b3;
  const int32_t y7 = -e0 - ((b4 * 473 + b6 * 196 + 128) >> 8);
  int32_t o[8] = {b7 + y4, e4 + y3, y5 - e0, y6 - y7, y6 + y7, e0 + y5, y3 - e4, y4 - b7};
  for (int k = 0; k < 8; ++k) p[k * step] = kRowPass ? (o[k] + 128) >> 8 : o[k];
}

#if defined(__x86_64__)
// The same passes on eight columns (then eight rows) at once, one per 32-bit
// lane: the lanes never mix, and every operation wraps like the scalar one.
#define VEXLON_AVX2 __attribute__((target("avx2")))
const bool kHasAvx2 = __builtin_cpu_supports("avx2");

VEXLON_AVX2 inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
VEXLON_AVX2 inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }
VEXLON_AVX2 inline __m256i mul(__m256i a, int32_t k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }
VEXLON_AVX2 inline __m256i round8(__m256i a) {
  return _mm256_srai_epi32(_mm256_add_epi32(a, _mm256_set1_epi32(128)), 8);
}

VEXLON_AVX2 inline void idct_lanes(__m256i* v, bool row_pass) {
  const __m256i in0 = v[0], in1 = v[1], in2 = v[2], in3 = v[3], in4 = v[4], in5 = v[5], in6 = v[6], in7 = v[7];
  const __m256i b1 = in4;
  const __m256i b3 = add(in2, in6);
  const __m256i b4 = sub(in5, in3);
  const __m256i t1 = add(in1, in7);
  const __m256i t2 = add(in3, in5);
  const __m256i b6 = sub(in1, in7);
  const __m256i b7 = add(t1, t2);
  const __m256i m0 = in0;
  const __m256i e4 = sub(round8(sub(mul(b6, 473), mul(b4, 196))), b7);
  const __m256i e0 = sub(e4, round8(mul(sub(t1, t2), 362)));
  const __m256i e1 = sub(m0, b1);
  const __m256i e2 = sub(round8(mul(sub(in2, in6), 362)), b3);
  const __m256i e3 = add(m0, b1);
  const __m256i y3 = add(e1, e2);
  const __m256i y4 = add(e3, b3);
  const __m256i y5 = sub(e1, e2);
  const __m256i y6 = sub(e3, b3);
  const __m256i y7 = sub(sub(_mm256_setzero_si256(), e0), round8(add(mul(b4, 473), mul(b6, 196))));
  v[0] = add(b7, y4);
  v[1] = add(e4, y3);
  v[2] = sub(y5, e0);
  v[3] = sub(y6, y7);
  v[4] = add(y6, y7);
  v[5] = add(e0, y5);
  v[6] = sub(y3, e4);
  v[7] = sub(y4, b7);
  if (row_pass)
    for (int k = 0; k < 8; ++k) v[k] = round8(v[k]);
}

VEXLON_AVX2 inline void transpose8(__m256i* v) {
  const __m256i a0 = _mm256_unpacklo_epi32(v[0], v[1]), a1 = _mm256_unpackhi_epi32(v[0], v[1]);
  const __m256i a2 = _mm256_unpacklo_epi32(v[2], v[3]), a3 = _mm256_unpackhi_epi32(v[2], v[3]);
  const __m256i a4 = _mm256_unpacklo_epi32(v[4], v[5]), a5 = _mm256_unpackhi_epi32(v[4], v[5]);
  const __m256i a6 = _mm256_unpacklo_epi32(v[6], v[7]), a7 = _mm256_unpackhi_epi32(v[6], v[7]);
  const __m256i b0 = _mm256_unpacklo_epi64(a0, a2), b1 = _mm256_unpackhi_epi64(a0, a2);
  const __m256i b2 = _mm256_unpacklo_epi64(a1, a3), b3 = _mm256_unpackhi_epi64(a1, a3);
  const __m256i b4 = _mm256_unpacklo_epi64(a4, a6), b5 = _mm256_unpackhi_epi64(a4, a6);
  const __m256i b6 = _mm256_unpacklo_epi64(a5, a7), b7 = _mm256_unpackhi_epi64(a5, a7);
  v[0] = _mm256_permute2x128_si256(b0, b4, 0x20);
  v[1] = _mm256_permute2x128_si256(b1, b5, 0x20);
  v[2] = _mm256_permute2x128_si256(b2, b6, 0x20);
  v[3] = _mm256_permute2x128_si256(b3, b7, 0x20);
  v[4] = _mm256_permute2x128_si256(b0, b4, 0x31);
  v[5] = _mm256_permute2x128_si256(b1, b5, 0x31);
  v[6] = _mm256_permute2x128_si256(b2, b6, 0x31);
  v[7] = _mm256_permute2x128_si256(b3, b7, 0x31);
}

// Shortcuts for blocks whose coefficients all lie in the first row or all in
// the first column, which give the transform's own values: a pass over eight
// inputs of which only in0 = m is not zero gives m at all eight outputs (every
// other term is 0, and each rounded product is (0 + 128) >> 8 = 0). So with only
// the first row coded, the column pass copies that row down and every row of
// the row pass is the first; with only the first column, the column pass leaves
// one column and each row's outputs are all (its first value + 128) >> 8.
VEXLON_AVX2 void idct_avx2(int32_t* block) {
  __m256i v[8];
  for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 8 * k));
  const __m256i below = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(v[1], v[2]), _mm256_or_si256(v[3], v[4])),
                                        _mm256_or_si256(_mm256_or_si256(v[5], v[6]), v[7]));
  if (_mm256_testz_si256(below, below)) {
    idct_pass<true>(block, 1);
    const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    for (int k = 1; k < 8; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * k), row);
    return;
  }
  const __m256i others = _mm256_set_epi32(-1, -1, -1, -1, -1, -1, -1, 0);
  const __m256i any = _mm256_or_si256(below, v[0]);
  if (_mm256_testz_si256(any, others)) {
    idct_pass<false>(block, 8);
    for (int k = 0; k < 8; ++k)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * k), _mm256_set1_epi32((block[8 * k] + 128) >> 8));
    return;
  }
  idct_lanes(v, false);
  transpose8(v);
  idct_lanes(v, true);
  transpose8(v);
  for (int k = 0; k < 8; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * k), v[k]);
}
#endif

}  // namespace

void idct_plain(int32_t* block) {
  for (int c = 0; c < 8; ++c) idct_pass<false>(block + c, 8);
  for (int r = 0; r < 8; ++r) idct_pass<true>(block + 8 * r, 1);
}

void idct(int32_t* block) {
#if defined(__x86_64__)
  if (kHasAvx2) {
    idct_avx2(block);
    return;
  }
#endif
  idct_plain(block);
}

void reconstruct_block(int32_t* block, int count, bool intra, int index, int row, int column, PlaneView y, PlaneView cb,
                       PlaneView cr) {
  PlaneView plane;
  std::size_t first;
  if (index < 4) {
    plane = y;
    first = 16 * (static_cast<std::size_t>(row) * plane.stride + static_cast<std::size_t>(column)) +
            (index >= 2 ? 8 * static_cast<std::size_t>(plane.stride) : 0) + ((index & 1) ? 8 : 0);
  } else {
    plane = index == 4 ? cb : cr;
    first = 8 * static_cast<std::size_t>(row) * plane.stride + 8 * static_cast<std::size_t>(column);
  }
  const std::size_t stride = plane.stride;
  if (first + 7 * stride + 7 >= plane.size) {
    std::memset(block, 0, 64 * sizeof(int32_t));
    return;
  }
  uint8_t* d = plane.data + first;
  if (count == 1) {
    if (intra) {
      const uint8_t v = clamp_pixel((block[0] + 128) >> 8);
      for (int r = 0; r < 8; ++r) std::memset(d + r * stride, v, 8);
    } else {
      const int32_t delta = (block[0] + 128) >> 8;
#if defined(__SSE2__)
      // In 16-bit lanes: the delta is cut to -256..255 first, which changes no
      // clamped sum of a pixel (0..255) and the delta (a wider delta already
      // reaches 0 or 255 from every pixel), and the pack clamps.
      const __m128i zero = _mm_setzero_si128();
      const __m128i add = _mm_set1_epi16(static_cast<int16_t>(delta < -256 ? -256 : delta > 255 ? 255 : delta));
      for (int r = 0; r < 8; ++r) {
        uint8_t* out = d + r * stride;
        const __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero);
        const __m128i sum = _mm_add_epi16(px, add);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(sum, sum));
      }
#else
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) d[r * stride + c] = clamp_pixel(d[r * stride + c] + delta);
#endif
    }
    block[0] = 0;
    return;
  }
  idct(block);
#if defined(__SSE2__)
  // A row at a time: the values saturate to 16 bits, the sum with the
  // prediction saturates to 16 bits and the pack clamps to 0..255, which is the
  // clamp of the exact sum for every 32-bit value (anything saturated lies
  // beyond 0..255 already, and stays on the same side).
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < 8; ++r) {
    const __m128i* row = reinterpret_cast<const __m128i*>(block + 8 * r);
    __m128i v = _mm_packs_epi32(_mm_loadu_si128(row), _mm_loadu_si128(row + 1));
    uint8_t* out = d + r * stride;
    if (!intra) v = _mm_adds_epi16(v, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)), zero));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  }
#else
  if (intra) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) d[r * stride + c] = clamp_pixel(block[8 * r + c]);
  } else {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) d[r * stride + c] = clamp_pixel(d[r * stride + c] + block[8 * r + c]);
  }
#endif
  std::memset(block, 0, 64 * sizeof(int32_t));
}

}  // namespace movie::mpeg1
