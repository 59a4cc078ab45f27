// The vector form of the general path's run: eight pixels in the lanes of
// each 256-bit register, one register per channel.
#include "gfx/quad_general_rows.h"

#include <bit>
#include <cmath>

#include "gfx/pixel_rows.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "gfx/byte_lanes.h"
#define VEXLON_RUN_X86 1
#endif

namespace gfx::quad {

namespace {

// How near a half overlay_lane's quotient may come before it gives way to
// the float steps. The quotient strays from the true one by under 3.1e-5
// (two roundings of a value below 256), and the float steps round to the
// other side only where the true quotient lies within 2.4e-5 of a half (the
// tests check every input), so 1e-4 leaves a wide margin.
constexpr float kLightNearHalf = 1e-4f;

#if VEXLON_RUN_X86

#define VEXLON_RUN_AVX2 __attribute__((target("avx2")))

// One below the float nearest 1 / 255. For a byte i, i / 255 is never a
// float's half-way point and lies above the 24-bit truncation of its binary
// expansion by more than half a unit; i times this constant rounds to one
// unit below the float nearest i / 255 for every i from 1 to 255 (and to 0
// for 0), so adding one unit to the bits of a non-zero product gives the
// byte table's float without a division. The tests check all 256.
constexpr float kBelowInverse255 = std::bit_cast<float>(std::bit_cast<uint32_t>(1.0f / 255.0f) - 1);

// Lanes holding 0..255 as the byte table's floats: i / 255.
VEXLON_RUN_AVX2 inline __m256 unit(__m256i bytes) {
  const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(bytes), _mm256_set1_ps(kBelowInverse255));
  const __m256i up = _mm256_min_epu32(bytes, _mm256_set1_epi32(1));
  return _mm256_castsi256_ps(_mm256_add_epi32(_mm256_castps_si256(f), up));
}

// clamp(v, 0, 1), NaN giving 0: maxps gives its second operand when the
// first is NaN, as the scalar clamp's maxss does.
VEXLON_RUN_AVX2 inline __m256 clamp01(__m256 v) {
  return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
}

// Just below one half: for every float k in [0, 255], trunc(k + kJustBelowHalf)
// is round(k) with halves away from zero (as k - trunc(k) >= 0.5 decides it
// in the scalar path). A plain + 0.5 would round 0.5 - 2^-25 up to 1; every
// float of the range was checked once, and the tests check the ulps around
// each integer and half.
constexpr float kJustBelowHalf = 0.5f - 0x1p-25f;

// round(clamp(v, 0, 1) * 255), halves away from zero. kNonNegative where v
// cannot be below 0 (a -0 rounds to 0 like 0), so only the top needs a clamp.
template <bool kNonNegative = false>
VEXLON_RUN_AVX2 inline __m256i to_byte(__m256 v) {
  const __m256 c = kNonNegative ? _mm256_min_ps(v, _mm256_set1_ps(1.0f)) : clamp01(v);
  const __m256 k = _mm256_mul_ps(c, _mm256_set1_ps(255.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(k, _mm256_set1_ps(kJustBelowHalf)));
}

// Byte c of each pixel, alone in its 32-bit lane.
VEXLON_RUN_AVX2 inline __m256i channel(__m256i px, int c) {
  const char z = -1, b0 = static_cast<char>(c), b1 = static_cast<char>(c + 4), b2 = static_cast<char>(c + 8),
             b3 = static_cast<char>(c + 12);
  return _mm256_shuffle_epi8(px, _mm256_setr_epi8(b0, z, z, z, b1, z, z, z, b2, z, z, z, b3, z, z, z, b0, z, z, z, b1,
                                                  z, z, z, b2, z, z, z, b3, z, z, z));
}

// The kinds whose colour is f * a + d * (1 - a) for some f: where a is 1 the
// sum is f itself to the bit (f * 1 is f and d * 0 adds nothing), so eight
// opaque pixels need neither product.
template <RowBlend K>
constexpr bool kMixes = K == RowBlend::Over || K == RowBlend::Difference || K == RowBlend::Invert ||
                        K == RowBlend::Overlay || K == RowBlend::HardLight;

// One colour channel of kind K: source s (clamped), target d, source alpha a
// and 1 - a, in the scalar blend's order of operations; kOpaque where every
// a is 1 (kinds that mix only).
template <RowBlend K, bool kOpaque>
VEXLON_RUN_AVX2 inline __m256 blend_channel(__m256 sc, __m256 dc, __m256 a, __m256 na) {
  const __m256 one = _mm256_set1_ps(1.0f);
  if constexpr (K == RowBlend::Difference || K == RowBlend::Invert || K == RowBlend::Overlay ||
                K == RowBlend::HardLight) {
    __m256 g;
    if constexpr (K == RowBlend::Difference) {
      g = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(sc, dc));
    } else if constexpr (K == RowBlend::Invert) {
      g = _mm256_sub_ps(one, dc);
    } else {
      // 2 (1 - s) is 2 - 2 s to the bit (doubling is exact), so 2 s serves both sides.
      const __m256 two = _mm256_set1_ps(2.0f);
      const __m256 twice = _mm256_mul_ps(two, sc);
      const __m256 dark = _mm256_mul_ps(twice, dc);
      const __m256 light = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(two, twice), _mm256_sub_ps(one, dc)));
      const __m256 pick = _mm256_cmp_ps(K == RowBlend::Overlay ? dc : sc, _mm256_set1_ps(0.5f), _CMP_LT_OQ);
      g = _mm256_blendv_ps(light, dark, pick);
    }
    if constexpr (kOpaque) return g;
    return _mm256_add_ps(_mm256_mul_ps(g, a), _mm256_mul_ps(dc, na));
  } else if constexpr (K == RowBlend::Over) {
    if constexpr (kOpaque) return sc;
    return _mm256_add_ps(_mm256_mul_ps(sc, a), _mm256_mul_ps(dc, na));
  } else if constexpr (K == RowBlend::Add) {
    return _mm256_add_ps(_mm256_mul_ps(sc, a), dc);
  } else if constexpr (K == RowBlend::Multiply) {
    return _mm256_mul_ps(_mm256_add_ps(one, _mm256_mul_ps(_mm256_sub_ps(sc, one), a)), dc);
  } else if constexpr (K == RowBlend::Screen) {
    const __m256 t = _mm256_mul_ps(sc, a);
    return _mm256_add_ps(t, _mm256_mul_ps(dc, _mm256_sub_ps(one, t)));
  } else if constexpr (K == RowBlend::Lighten) {
    return _mm256_max_ps(sc, dc);
  } else if constexpr (K == RowBlend::Darken) {
    return _mm256_min_ps(sc, dc);
  } else if constexpr (K == RowBlend::Subtract) {
    return _mm256_sub_ps(dc, _mm256_mul_ps(sc, a));
  } else {
    return _mm256_mul_ps(dc, na);  // Erase
  }
}

template <RowBlend K, bool kIdentity, bool kRateOne>
VEXLON_RUN_AVX2 int64_t run_avx2(uint8_t* d, const uint8_t* s, int64_t n, const RunPaint& p) {
  const __m256 rate = _mm256_set1_ps(p.blend_rate), one = _mm256_set1_ps(1.0f);
  const __m256 add[3] = {_mm256_set1_ps(p.add[0]), _mm256_set1_ps(p.add[1]), _mm256_set1_ps(p.add[2])};
  const __m256 mul[3] = {_mm256_set1_ps(p.multiply[0]), _mm256_set1_ps(p.multiply[1]), _mm256_set1_ps(p.multiply[2])};
  const __m256i alpha_byte = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  // Only source-over under colours that change nothing copies an opaque
  // texel, alpha byte included.
  const bool copies = K == RowBlend::Over && kIdentity && p.shortcuts;
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    // At rate 1 the product and the clamp give the texel's alpha as it is.
    __m256 a = unit(_mm256_srli_epi32(sv, 24));
    if constexpr (!kRateOne) a = clamp01(_mm256_mul_ps(a, rate));
    // Where no pixel of the eight has any alpha, every kind but lighten and
    // darken gives the target's colour back to the bit (s * 0 + d * 1), and
    // source-over clears the alpha byte.
    if constexpr (K != RowBlend::Lighten && K != RowBlend::Darken) {
      if (_mm256_movemask_ps(_mm256_cmp_ps(a, _mm256_setzero_ps(), _CMP_EQ_OQ)) == 0xFF) {
        if constexpr (K == RowBlend::Over)
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), _mm256_andnot_si256(alpha_byte, dv));
        continue;
      }
    }
    const __m256 na = _mm256_sub_ps(one, a);
    const auto colour = [&]<bool kOpaque>() VEXLON_RUN_AVX2 {
      __m256i bytes = _mm256_setzero_si256();
      for (int c = 0; c < 3; ++c) {
        __m256 sc = unit(channel(sv, c));
        if constexpr (!kIdentity) sc = clamp01(_mm256_mul_ps(_mm256_add_ps(sc, add[c]), mul[c]));
        const __m256 dc = unit(channel(dv, c));
        // Every kind but subtract adds and multiplies values of [0, 1] (and
        // 1 minus them) only, or picks one of them: its colour is not negative.
        const __m256i byte = to_byte<K != RowBlend::Subtract>(blend_channel<K, kOpaque>(sc, dc, a, na));
        bytes = _mm256_or_si256(bytes, _mm256_slli_epi32(byte, 8 * c));
      }
      return bytes;
    };
    __m256i out;
    if (kMixes<K> && _mm256_movemask_ps(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)) == 0xFF) {
      out = colour.template operator()<kMixes<K>>();
    } else {
      out = colour.template operator()<false>();
    }
    // The alpha byte: the source's alpha under source-over, what erase
    // leaves of the target's, else the target's own (a byte's float rounds
    // back to that byte).
    __m256i alpha;
    if constexpr (K == RowBlend::Over) {
      alpha = _mm256_slli_epi32(to_byte(a), 24);
      if (copies) alpha = _mm256_blendv_epi8(alpha, sv, _mm256_castps_si256(_mm256_cmp_ps(a, one, _CMP_EQ_OQ)));
    } else if constexpr (K == RowBlend::Erase) {
      alpha = _mm256_slli_epi32(to_byte(_mm256_mul_ps(unit(_mm256_srli_epi32(dv, 24)), na)), 24);
    } else {
      alpha = dv;
    }
    out = _mm256_or_si256(out, _mm256_and_si256(alpha, alpha_byte));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), out);
  }
  return i;
}

template <RowBlend K>
int64_t run_kind(uint8_t* d, const uint8_t* s, int64_t n, const RunPaint& p) {
  if (p.blend_rate == 1.0f)
    return p.colour_identity ? run_avx2<K, true, true>(d, s, n, p) : run_avx2<K, false, true>(d, s, n, p);
  return p.colour_identity ? run_avx2<K, true, false>(d, s, n, p) : run_avx2<K, false, false>(d, s, n, p);
}

// Difference of the texel bytes as they are, on whole bytes: with s, d and a
// the bytes, the float steps' colour is round((|s - d| a + d (255 - a)) / 255).
// The sum is at most 65025 and a whole number, so its quotient is never
// within 1 / 510 of a half, far beyond the float steps' few units of error;
// the tests check every (s, d, a). The alpha byte stays the target's.
// Two pixels of each 128-bit half, widened to 16 bits.
VEXLON_RUN_AVX2 inline __m256i difference_half(__m256i s, __m256i d) {
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
  const __m256i apart = _mm256_sub_epi16(_mm256_max_epu16(s, d), _mm256_min_epu16(s, d));
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(apart, a),
                                       _mm256_mullo_epi16(d, _mm256_sub_epi16(_mm256_set1_epi16(255), a)));
  return div255_lanes(sum);
}

VEXLON_RUN_AVX2 int64_t difference_row_avx2(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i alpha_byte = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    const __m256i lo = difference_half(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = difference_half(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    const __m256i colour = _mm256_packus_epi16(lo, hi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                        _mm256_or_si256(_mm256_andnot_si256(alpha_byte, colour), _mm256_and_si256(dv, alpha_byte)));
  }
  return i;
}

// Overlay and hard light of four opaque texels as they are (two pixels of
// each 128-bit half, widened to 16 bits), onto the target's colour. With the
// source alpha at 1 the float steps' colour is f itself, and 255 f is
// g / 255 for the whole number g of overlay_lane; with t = 2 s - 255 and m the
// target byte on the dark side and 255 less it on the light side, g / 255 is
// d + m t / 255. m |t| is at most 65025, and a whole number over 255 is never
// within 1 / 510 of a half, far beyond the float steps' error, so the byte is
// d plus or minus div255(m |t|) (the tests check every input). The alpha
// lanes carry nothing of use.
template <RowBlend K>
VEXLON_RUN_AVX2 inline __m256i light_opaque_half(__m256i s, __m256i d) {
  const __m256i c255 = _mm256_set1_epi16(255);
  const __m256i t = _mm256_sub_epi16(_mm256_add_epi16(s, s), c255);
  const __m256i nd = _mm256_sub_epi16(c255, d);
  // Overlay's dark side is d < 128, where d is the smaller of d and 255 - d;
  // hard light's is s < 128, where t is negative.
  const __m256i m =
      K == RowBlend::Overlay ? _mm256_min_epi16(d, nd) : _mm256_blendv_epi8(nd, d, _mm256_srai_epi16(t, 15));
  const __m256i r = div255_lanes(_mm256_mullo_epi16(m, _mm256_abs_epi16(t)));
  return _mm256_add_epi16(d, _mm256_sign_epi16(r, t));
}

// Overlay and hard light of texels as they are, eight pixels at a time:
// opaque blocks on whole bytes (light_opaque_half), others in whole-number
// floats (see overlay_lane for why it is exact); a block where some lane lies
// too near a half goes through the float steps instead.
template <RowBlend K>
VEXLON_RUN_AVX2 int64_t light_row_avx2(uint8_t* d, const uint8_t* s, int64_t n, const RunPaint& p) {
  const __m256i alpha_byte = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i c255 = _mm256_set1_epi32(255);
  const __m256 inverse = _mm256_set1_ps(1.0f / 65025.0f), edge = _mm256_set1_ps(0.5f - kLightNearHalf);
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    const __m256i alpha = _mm256_srli_epi32(sv, 24);
    // Eight clear pixels keep the target as it is.
    if (_mm256_testz_si256(alpha, alpha)) continue;
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, _mm256_set1_epi32(255))) == -1) {
      const __m256i zero = _mm256_setzero_si256();
      const __m256i lo = light_opaque_half<K>(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
      const __m256i hi = light_opaque_half<K>(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                          _mm256_blendv_epi8(_mm256_packus_epi16(lo, hi), dv, alpha_byte));
      continue;
    }
    const __m256 a = _mm256_cvtepi32_ps(alpha);
    __m256 near = _mm256_setzero_ps();
    __m256i bytes = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
      const __m256i sc = channel(sv, c), dc = channel(dv, c);
      const __m256i t = _mm256_sub_epi32(_mm256_add_epi32(sc, sc), c255);
      const __m256i nd = _mm256_sub_epi32(c255, dc);
      // The dark side as in light_opaque_half; blendv reads t's sign bit.
      const __m256i m = K == RowBlend::Overlay
                            ? _mm256_min_epi32(dc, nd)
                            : _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(nd), _mm256_castsi256_ps(dc),
                                                                   _mm256_castsi256_ps(t)));
      const __m256 whole = _mm256_mul_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(m), _mm256_cvtepi32_ps(t)), a);
      const __m256 q = _mm256_mul_ps(whole, inverse);
      const __m256 r = _mm256_round_ps(q, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
      near = _mm256_or_ps(near, _mm256_cmp_ps(_mm256_and_ps(_mm256_sub_ps(q, r), magnitude), edge, _CMP_GT_OQ));
      bytes = _mm256_or_si256(bytes, _mm256_slli_epi32(_mm256_add_epi32(dc, _mm256_cvttps_epi32(r)), 8 * c));
    }
    if (!_mm256_testz_ps(near, near)) {
      run_avx2<K, true, true>(d + i * 4, s + i * 4, 8, p);
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                        _mm256_or_si256(bytes, _mm256_and_si256(dv, alpha_byte)));
  }
  return i;
}

// Asked once: the answer holds for the life of the process.
const bool kRunAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));

#endif

// The scalar form of the difference row, pixel by pixel.
void difference_row_scalar(uint8_t* d, const uint8_t* s, int64_t n) {
  for (int64_t i = 0; i < n; ++i, d += 4, s += 4) {
    const int32_t a = s[3];
    for (int c = 0; c < 3; ++c) {
      const int32_t apart = s[c] > d[c] ? s[c] - d[c] : d[c] - s[c];
      const int32_t sum = apart * a + d[c] * (255 - a);
      d[c] = static_cast<uint8_t>((sum + 128 + ((sum + 128) >> 8)) >> 8);
    }
  }
}

}  // namespace

int64_t difference_row(uint8_t* d, const uint8_t* s, int64_t n) {
  int64_t done = 0;
#if VEXLON_RUN_X86
  if (kRunAvx2) done = difference_row_avx2(d, s, n);
#endif
  difference_row_scalar(d + done * 4, s + done * 4, n - done);
  return n;
}

int32_t overlay_lane(RowBlend kind, uint8_t s, uint8_t d, uint8_t a) {
  // The steps' colour times 255 is g a / 65025 + d (255 - a) / 255 with g
  // twice s d or 65025 less twice (255 - s)(255 - d), by which side of a half
  // the target (overlay) or the source (hard light) lies. Written out, that is
  // d + m t a / 65025 with t = 2 s - 255 and m the target byte on the dark side,
  // 255 less it on the light side. m t a is a whole number of at most 255^3,
  // below 2^24, so the floats hold it exactly; only the quotient rounds, twice
  // (the inverse and the product). A whole number over 65025 is never a half,
  // so away from a half the float steps' byte is d plus the quotient's nearest
  // whole number.
  const int32_t t = 2 * s - 255;
  const bool dark = kind == RowBlend::Overlay ? d < 128 : t < 0;
  const int32_t m = dark ? d : 255 - d;
  const float q = static_cast<float>(m) * static_cast<float>(t) * static_cast<float>(a) * (1.0f / 65025.0f);
  const float r = std::nearbyint(q);
  if (std::fabs(q - r) > 0.5f - kLightNearHalf) return -1;
  return d + static_cast<int32_t>(r);
}

int64_t blend_run_vector(RowBlend kind, uint8_t* d, const uint8_t* s, int64_t n, const RunPaint& p) {
#if VEXLON_RUN_X86
  if (kRunAvx2) {
    switch (kind) {
      case RowBlend::Over: return run_kind<RowBlend::Over>(d, s, n, p);
      case RowBlend::Add: return run_kind<RowBlend::Add>(d, s, n, p);
      case RowBlend::Multiply: return run_kind<RowBlend::Multiply>(d, s, n, p);
      case RowBlend::Screen: return run_kind<RowBlend::Screen>(d, s, n, p);
      case RowBlend::Lighten: return run_kind<RowBlend::Lighten>(d, s, n, p);
      case RowBlend::Darken: return run_kind<RowBlend::Darken>(d, s, n, p);
      case RowBlend::Subtract: return run_kind<RowBlend::Subtract>(d, s, n, p);
      case RowBlend::Erase: return run_kind<RowBlend::Erase>(d, s, n, p);
      case RowBlend::Difference: return run_kind<RowBlend::Difference>(d, s, n, p);
      case RowBlend::Invert: return run_kind<RowBlend::Invert>(d, s, n, p);
      case RowBlend::Overlay: return run_kind<RowBlend::Overlay>(d, s, n, p);
      case RowBlend::HardLight: return run_kind<RowBlend::HardLight>(d, s, n, p);
    }
  }
#endif
  (void)kind, (void)d, (void)s, (void)n, (void)p;
  return 0;
}

int64_t blend_run(RowBlend kind, uint8_t* d, const uint8_t* s, int64_t n, const RunPaint& p) {
  // Source-over of the texel bytes as they are: the integer row gives the
  // float steps' bytes on every input (the tests check all of them), the
  // alpha byte being the source's as the float stage writes it on every
  // target. The shortcuts change nothing here: an opaque texel's bytes are
  // what the blend gives, and a clear one leaves the colour as it was.
  if (kind == RowBlend::Over && p.colour_identity && p.blend_rate == 1.0f) {
    rows::over(d, s, n, false);
    return n;
  }
  if (p.colour_identity && p.blend_rate == 1.0f) {
    if (kind == RowBlend::Difference) return difference_row(d, s, n);
#if VEXLON_RUN_X86
    if (kRunAvx2 && kind == RowBlend::Overlay) return light_row_avx2<RowBlend::Overlay>(d, s, n, p);
    if (kRunAvx2 && kind == RowBlend::HardLight) return light_row_avx2<RowBlend::HardLight>(d, s, n, p);
#endif
  }
  return blend_run_vector(kind, d, s, n, p);
}

}  // namespace gfx::quad
