// Scalar, SSE2 and AVX2 forms of the row loops. The vector forms compute the
// same integers as the scalar ones: x = d * 255 + (s - d) * a taken modulo
// 2^16 (its true value lies in 0..65025, so the wrap is exact), then
// round(x / 255) = ((x + 128) * 257) >> 16 for every such x.
#include "gfx/pixel_rows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Undefined on other targets, where the #if tests below read it as 0 and just the scalar loops are
// built. The SSE2 functions carry no target attribute, so an x86 build must itself enable SSE2.
// The AVX2 and AVX-512 functions do carry one, and need a run-time check before they are called.
#define VEXLON_X86 1
#endif

namespace gfx::rows {

namespace {

// Where source-over takes the alpha byte from.
enum class AlphaWrite : uint8_t { Source, Keep, KeepUnlessOpaque };

// One body serves the three alpha rules. kAlpha is a compile-time constant, so the test on it
// costs nothing per pixel. The SSE2 and AVX2 templates below must follow the same rules, because a
// single row may be finished by two or three of them.
template <AlphaWrite kAlpha>
int64_t over_scalar_as(uint8_t* d, const uint8_t* s, int64_t n) {
  for (int64_t i = 0; i < n; ++i, d += 4, s += 4) {
    // Read before the colour loop and used as the weight: 0 leaves the destination colour exactly
    // as it was, 255 gives exactly the source colour.
    const uint32_t a = s[3];
    // Adding 127 rounds to nearest, and a tie cannot occur because 255 is odd. With s = 200, d =
    // 100, a = 128 the sum is 25600 + 12700 = 38300, and 38427 / 255 gives 150.
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + d[c] * (255 - a) + 127) / 255);
    // Under Source even a clear pixel writes its alpha, so a = 0 leaves the colour but sets the
    // destination alpha to 0. Under KeepUnlessOpaque a = 128 over a destination alpha of 40 leaves
    // 40, while a = 255 sets 255.
    if (kAlpha == AlphaWrite::Source || (kAlpha == AlphaWrite::KeepUnlessOpaque && a == 255))
      d[3] = static_cast<uint8_t>(a);
  }
  // The row loops report how many pixels they handled from the start of the row. The scalar ones
  // finish the row, so this is n; the vector ones stop at a whole block and leave the rest to
  // their caller.
  return n;
}

// Turns the run-time flag into a template choice once per row, outside the pixel loop.
int64_t over_scalar(uint8_t* d, const uint8_t* s, int64_t n, bool keep_alpha) {
  return keep_alpha ? over_scalar_as<AlphaWrite::Keep>(d, s, n) : over_scalar_as<AlphaWrite::Source>(d, s, n);
}

int64_t over_opaque_scalar(uint8_t* d, const uint8_t* s, int64_t n) {
  return over_scalar_as<AlphaWrite::KeepUnlessOpaque>(d, s, n);
}

int64_t copy_colour_scalar(uint8_t* d, const uint8_t* s, int64_t n) {
  for (int64_t i = 0; i < n; ++i, d += 4, s += 4) {
    // The destination alpha must be saved first, because the four-byte copy overwrites it.
    const uint8_t a = d[3];
    std::memcpy(d, s, 4);
    d[3] = a;
  }
  return n;
}


template <bool kBySource>
int64_t add_weighted_scalar_as(uint8_t* d, const uint8_t* s, int64_t n) {
  for (int64_t i = 0; i < n; ++i, d += 4, s += 4) {
    // The destination alpha can serve as the weight throughout the pixel, since the loop below
    // writes bytes 0 to 2 and leaves d[3] alone.
    const uint32_t a = kBySource ? s[3] : d[3];
    for (int c = 0; c < 3; ++c) {
      // The weighted source is rounded before the sum, as the vector forms do, and the sum is then
      // capped. With d = 200 and s = 100, a = 128 adds 50 and gives 250, while a = 255 makes 300,
      // stored as 255.
      const uint32_t v = d[c] + (s[c] * a + 127) / 255;
      d[c] = static_cast<uint8_t>(v < 255 ? v : 255);
    }
  }
  return n;
}

int64_t add_weighted_scalar(uint8_t* d, const uint8_t* s, int64_t n, bool by_source_alpha) {
  return by_source_alpha ? add_weighted_scalar_as<true>(d, s, n) : add_weighted_scalar_as<false>(d, s, n);
}

int64_t copy_keyed_scalar(uint8_t* d, const uint8_t* s, int64_t n, uint32_t key, bool keep_alpha) {
  for (int64_t i = 0; i < n; ++i, d += 4, s += 4) {
    // The key holds byte 0 in its low bits, so a pixel with bytes 10, 20, 30 (hex) matches
    // 0x302010. Alpha takes no part in the match, and a key with anything in its top byte matches
    // no pixel.
    if ((s[0] | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16) == key) continue;
    d[0] = s[0], d[1] = s[1], d[2] = s[2];
    if (!keep_alpha) d[3] = s[3];
  }
  return n;
}

int64_t fill_scalar(uint8_t* d, uint32_t rgba, int64_t n, bool keep_alpha) {
  // Shifts, not a memory copy of the word, fix the byte order on any machine: 0x80FF0010 becomes
  // 10, 00, FF, 80 (hex), with alpha last.
  const uint8_t px[4] = {static_cast<uint8_t>(rgba), static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba >> 16),
                         static_cast<uint8_t>(rgba >> 24)};
  // Copying three bytes instead of four is what leaves the destination's alpha untouched.
  for (int64_t i = 0; i < n; ++i, d += 4) std::memcpy(d, px, keep_alpha ? 3 : 4);
  return n;
}

#if VEXLON_X86

// x86 is little-endian: the alpha byte is the top byte of each 32-bit word.
constexpr int32_t kAlphaWord = static_cast<int32_t>(0xFF000000u);

__m128i over_half_sse2(__m128i s, __m128i d) {
  // The input is two pixels widened to 16-bit channels. The constant 0xFF picks word 3, the alpha,
  // for all four words of a pixel, so each channel is multiplied by its own pixel's alpha.
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xFF), 0xFF);
  // (d << 8) - d is d * 255, at most 65025, which still fits an unsigned word.
  __m128i x = _mm_sub_epi16(_mm_slli_epi16(d, 8), d);
  // s - d may be negative, and the wrap cancels out. For s = 50, d = 200, a = 100, the product
  // -15000 is held as 50536; added to 51000 it makes 101536, which wraps to 36000, the same as 50
  // * 100 + 200 * 155.
  x = _mm_add_epi16(x, _mm_mullo_epi16(_mm_sub_epi16(s, d), a));
  // The high half of an unsigned multiply is the shift by 16. The largest x plus 128 is 65153, so
  // the addition cannot wrap; a signed multiply here would misread values above 32767.
  return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// Without branches, as the AVX2 form below explains.
template <AlphaWrite kAlpha>
int64_t over_sse2_as(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m128i zero = _mm_setzero_si128(), amask = _mm_set1_epi32(kAlphaWord);
  int64_t i = 0;
  // Handles whole blocks of four and never touches bytes past the row. With n below 4 it does
  // nothing and returns 0. Loads and stores are the unaligned kind, so a row may start at any
  // pixel.
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
    __m128i alpha = _mm_and_si128(kAlpha == AlphaWrite::Source ? sv : dv, amask);
    // An opaque source byte is 0xFF, so the bytes where it equals 0xFF are
    // exactly those to set.
    if (kAlpha == AlphaWrite::KeepUnlessOpaque)
      alpha = _mm_or_si128(alpha, _mm_and_si128(_mm_cmpeq_epi8(sv, _mm_set1_epi8(-1)), amask));
    // Interleaving with zero widens bytes to words: this half holds pixels 0 and 1, the next one 2
    // and 3.
    const __m128i lo = over_half_sse2(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
    const __m128i hi = over_half_sse2(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
    // Packing the halves restores the order 0 to 3. The values are already within 0..255, so its
    // saturation changes nothing.
    const __m128i colour = _mm_packus_epi16(lo, hi);
    // The blend also ran on the alpha channel. That result is meaningless here, so it is masked
    // out and replaced by the alpha chosen above.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4), _mm_or_si128(_mm_andnot_si128(amask, colour), alpha));
  }
  return i;
}

int64_t over_sse2(uint8_t* d, const uint8_t* s, int64_t n, bool keep_alpha) {
  return keep_alpha ? over_sse2_as<AlphaWrite::Keep>(d, s, n) : over_sse2_as<AlphaWrite::Source>(d, s, n);
}

int64_t over_opaque_sse2(uint8_t* d, const uint8_t* s, int64_t n) {
  return over_sse2_as<AlphaWrite::KeepUnlessOpaque>(d, s, n);
}

int64_t copy_colour_sse2(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m128i amask = _mm_set1_epi32(kAlphaWord);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
    // Colour bytes come from the source and the alpha bytes are written back as loaded, so this
    // form reads the destination as well.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4),
                     _mm_or_si128(_mm_andnot_si128(amask, sv), _mm_and_si128(dv, amask)));
  }
  return i;
}

// round(s * a / 255) of four 16-bit channels, a broadcast from each pixel's
// alpha word of `alpha_of`.
__m128i weighted_half_sse2(__m128i s, __m128i alpha_of) {
  const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(alpha_of, 0xFF), 0xFF);
  // The product is at most 65025, so its low 16 bits are the whole of it when read as unsigned.
  // For s = 100, a = 128: (12800 + 128) * 257 >> 16 = 50, as in the scalar form.
  return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(s, a), _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

template <bool kBySource>
int64_t add_weighted_sse2_as(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m128i zero = _mm_setzero_si128(), amask = _mm_set1_epi32(kAlphaWord);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
    const __m128i av = kBySource ? sv : dv;
    const __m128i lo = weighted_half_sse2(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(av, zero));
    const __m128i hi = weighted_half_sse2(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(av, zero));
    // The saturating byte add is the cap at 255. It adds into the alpha bytes too, which is why
    // the store below takes them from dv again.
    const __m128i sum = _mm_adds_epu8(dv, _mm_packus_epi16(lo, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4),
                     _mm_or_si128(_mm_andnot_si128(amask, sum), _mm_and_si128(dv, amask)));
  }
  return i;
}

int64_t add_weighted_sse2(uint8_t* d, const uint8_t* s, int64_t n, bool by_source_alpha) {
  return by_source_alpha ? add_weighted_sse2_as<true>(d, s, n) : add_weighted_sse2_as<false>(d, s, n);
}

int64_t copy_keyed_sse2(uint8_t* d, const uint8_t* s, int64_t n, uint32_t key, bool keep_alpha) {
  const __m128i amask = _mm_set1_epi32(kAlphaWord), kv = _mm_set1_epi32(static_cast<int32_t>(key));
  // Marks the bytes that may come from the source. With keep_alpha the alpha byte is left out, so
  // the final select takes it from the destination even where the key does not match.
  const __m128i from_source = keep_alpha ? _mm_set1_epi32(0x00FFFFFF) : _mm_set1_epi32(-1);
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i * 4));
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i * 4));
    // Bytes taken from the source: none of a keyed pixel.
    const __m128i take = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_andnot_si128(amask, sv), kv), from_source);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i * 4),
                     _mm_or_si128(_mm_and_si128(take, sv), _mm_andnot_si128(take, dv)));
  }
  return i;
}

int64_t fill_sse2(uint8_t* d, uint32_t rgba, int64_t n, bool keep_alpha) {
  // With a zero mask nothing of the destination survives the merge below and the full rgba word is
  // stored, so one loop serves both settings.
  const __m128i amask = _mm_set1_epi32(keep_alpha ? kAlphaWord : 0);
  // The fill's own alpha must be cleared when the destination's is kept, or the OR below would mix
  // the two.
  const __m128i colour = _mm_andnot_si128(amask, _mm_set1_epi32(static_cast<int32_t>(rgba)));
  int64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m128i* p = reinterpret_cast<__m128i*>(d + i * 4);
    _mm_storeu_si128(p, _mm_or_si128(colour, _mm_and_si128(_mm_loadu_si128(p), amask)));
  }
  return i;
}

// The same arithmetic as over_half_sse2 on twice the pixels. The shuffles work within each 128-bit
// lane, so the alpha still spreads over its own pixel alone.
__attribute__((target("avx2"))) __m256i over_half_avx2(__m256i s, __m256i d) {
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
  __m256i x = _mm256_sub_epi16(_mm256_slli_epi16(d, 8), d);
  x = _mm256_add_epi16(x, _mm256_mullo_epi16(_mm256_sub_epi16(s, d), a));
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

// Without branches: sprites mix clear, soft and opaque runs, and mispredicted
// tests cost more than computing every pixel.
template <AlphaWrite kAlpha>
__attribute__((target("avx2"))) int64_t over_avx2_as(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m256i zero = _mm256_setzero_si256(), amask = _mm256_set1_epi32(kAlphaWord);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    __m256i alpha = _mm256_and_si256(kAlpha == AlphaWrite::Source ? sv : dv, amask);
    if (kAlpha == AlphaWrite::KeepUnlessOpaque)
      alpha = _mm256_or_si256(alpha, _mm256_and_si256(_mm256_cmpeq_epi8(sv, _mm256_set1_epi8(-1)), amask));
    // Here the low half holds pixels 0, 1, 4, 5 and the high half 2, 3, 6, 7, because the unpack
    // works lane by lane.
    const __m256i lo = over_half_avx2(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero));
    const __m256i hi = over_half_avx2(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero));
    const __m256i colour = _mm256_packus_epi16(lo, hi);  // unpack and pack stay within lanes: pixel order kept
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                        _mm256_or_si256(_mm256_andnot_si256(amask, colour), alpha));
  }
  return i;
}

__attribute__((target("avx2"))) int64_t over_avx2(uint8_t* d, const uint8_t* s, int64_t n, bool keep_alpha) {
  return keep_alpha ? over_avx2_as<AlphaWrite::Keep>(d, s, n) : over_avx2_as<AlphaWrite::Source>(d, s, n);
}

__attribute__((target("avx2"))) int64_t over_opaque_avx2(uint8_t* d, const uint8_t* s, int64_t n) {
  return over_avx2_as<AlphaWrite::KeepUnlessOpaque>(d, s, n);
}

__attribute__((target("avx2"))) int64_t copy_colour_avx2(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m256i amask = _mm256_set1_epi32(kAlphaWord);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                        _mm256_or_si256(_mm256_andnot_si256(amask, sv), _mm256_and_si256(dv, amask)));
  }
  return i;
}

__attribute__((target("avx2"))) __m256i weighted_half_avx2(__m256i s, __m256i alpha_of) {
  const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(alpha_of, 0xFF), 0xFF);
  return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(s, a), _mm256_set1_epi16(128)),
                            _mm256_set1_epi16(257));
}

template <bool kBySource>
__attribute__((target("avx2"))) int64_t add_weighted_avx2_as(uint8_t* d, const uint8_t* s, int64_t n) {
  const __m256i zero = _mm256_setzero_si256(), amask = _mm256_set1_epi32(kAlphaWord);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    if (kBySource) {
      // Eight opaque source pixels add their colour as it is: round(s * 255
      // / 255) is s. Added light is mostly opaque, so the test pays for itself.
      const int opaque = _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(sv, _mm256_set1_epi32(0x00FFFFFF)),
                                                                _mm256_set1_epi8(-1)));
      // All 32 mask bits set means eight alphas of 255, since the colour bytes were forced to 0xFF
      // beforehand. One softer pixel sends the whole block through the weighted path.
      if (opaque == -1) {
        // Clearing the source alpha makes the add contribute 0 there, so the destination alpha
        // stays without a separate merge.
        const __m256i sum = _mm256_adds_epu8(dv, _mm256_andnot_si256(amask, sv));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), sum);
        continue;
      }
    }
    const __m256i av = kBySource ? sv : dv;
    const __m256i lo = weighted_half_avx2(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(av, zero));
    const __m256i hi = weighted_half_avx2(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(av, zero));
    const __m256i sum = _mm256_adds_epu8(dv, _mm256_packus_epi16(lo, hi));  // lanes kept, as in over_avx2_as
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                        _mm256_or_si256(_mm256_andnot_si256(amask, sum), _mm256_and_si256(dv, amask)));
  }
  return i;
}

__attribute__((target("avx2"))) int64_t add_weighted_avx2(uint8_t* d, const uint8_t* s, int64_t n,
                                                          bool by_source_alpha) {
  return by_source_alpha ? add_weighted_avx2_as<true>(d, s, n) : add_weighted_avx2_as<false>(d, s, n);
}

__attribute__((target("avx2"))) int64_t copy_keyed_avx2(uint8_t* d, const uint8_t* s, int64_t n, uint32_t key,
                                                       bool keep_alpha) {
  const __m256i amask = _mm256_set1_epi32(kAlphaWord), kv = _mm256_set1_epi32(static_cast<int32_t>(key));
  const __m256i from_source = keep_alpha ? _mm256_set1_epi32(0x00FFFFFF) : _mm256_set1_epi32(-1);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i * 4));
    const __m256i take =
        _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_andnot_si256(amask, sv), kv), from_source);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4),
                        _mm256_or_si256(_mm256_and_si256(take, sv), _mm256_andnot_si256(take, dv)));
  }
  return i;
}

__attribute__((target("avx2"))) int64_t fill_avx2(uint8_t* d, uint32_t rgba, int64_t n, bool keep_alpha) {
  const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>(rgba));
  int64_t i = 0;
  if (!keep_alpha) {
    // When alpha is overwritten too, the destination need not be read.
    for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i * 4), colour);
    return i;
  }
  const __m256i amask = _mm256_set1_epi32(kAlphaWord);
  const __m256i rgb = _mm256_andnot_si256(amask, colour);
  for (; i + 8 <= n; i += 8) {
    __m256i* p = reinterpret_cast<__m256i*>(d + i * 4);
    _mm256_storeu_si256(p, _mm256_or_si256(rgb, _mm256_and_si256(_mm256_loadu_si256(p), amask)));
  }
  return i;
}

// The rows of a rectangle, each in the wide loop, the narrow one and the
// per-pixel one, all inlined here: the same bytes as over() row by row.
template <AlphaWrite kAlpha>
__attribute__((target("avx2"))) void over_rect_avx2_as(uint8_t* d, std::size_t dstride, const uint8_t* s,
                                                       std::size_t sstride, int64_t n, int64_t rows) {
  for (int64_t r = 0; r < rows; ++r, d += dstride, s += sstride) {
    int64_t done = over_avx2_as<kAlpha>(d, s, n);
    // Each loop starts where the one before stopped. A row of 15 pixels splits into 8, 4 and 3, so
    // at most three pixels reach the scalar loop.
    done += over_sse2_as<kAlpha>(d + done * 4, s + done * 4, n - done);
    over_scalar_as<kAlpha>(d + done * 4, s + done * 4, n - done);
  }
}

__attribute__((target("avx2"))) void copy_colour_rect_avx2(uint8_t* d, std::size_t dstride, const uint8_t* s,
                                                           std::size_t sstride, int64_t n, int64_t rows) {
  for (int64_t r = 0; r < rows; ++r, d += dstride, s += sstride) {
    int64_t done = copy_colour_avx2(d, s, n);
    done += copy_colour_sse2(d + done * 4, s + done * 4, n - done);
    copy_colour_scalar(d + done * 4, s + done * 4, n - done);
  }
}

template <bool kBySource>
__attribute__((target("avx2"))) void add_weighted_rect_avx2(uint8_t* d, std::size_t dstride, const uint8_t* s,
                                                            std::size_t sstride, int64_t n, int64_t rows) {
  for (int64_t r = 0; r < rows; ++r, d += dstride, s += sstride) {
    // No narrow step here: up to seven pixels of each row go straight to the scalar loop.
    const int64_t done = add_weighted_avx2_as<kBySource>(d, s, n);
    add_weighted_scalar_as<kBySource>(d + done * 4, s + done * 4, n - done);
  }
}

__attribute__((target("avx2"))) void copy_keyed_rect_avx2(uint8_t* d, std::size_t dstride, const uint8_t* s,
                                                          std::size_t sstride, int64_t n, int64_t rows, uint32_t key,
                                                          bool keep_alpha) {
  for (int64_t r = 0; r < rows; ++r, d += dstride, s += sstride) {
    const int64_t done = copy_keyed_avx2(d, s, n, key, keep_alpha);
    copy_keyed_scalar(d + done * 4, s + done * 4, n - done, key, keep_alpha);
  }
}

// Counts opaque pixels from the start in whole blocks of eight, so the result can fall short of
// the true run; opaque_run completes it.
__attribute__((target("avx2"))) int64_t opaque_run_avx2(const uint8_t* s, int64_t n) {
  const __m256i amask = _mm256_set1_epi32(kAlphaWord);
  int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * 4)), amask);
    // A block with any softer pixel ends the count before that block, even if its first pixels are
    // opaque.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(a, amask)) != -1) break;
  }
  return i;
}

// With byte-masked stores the destination's alpha bytes are simply not
// written, so the copy reads only the source, like a plain memcpy.
__attribute__((target("avx512f,avx512bw"))) int64_t copy_colour_avx512(uint8_t* d, const uint8_t* s, int64_t n) {
  const __mmask64 colour_bytes = 0x7777777777777777ull;  // bytes 0-2 of every 4
  int64_t i = 0;
  // Mask bit k governs byte k, so the clear fourth bit of every group protects the alpha. Up to 15
  // pixels remain for the caller.
  for (; i + 16 <= n; i += 16) _mm512_mask_storeu_epi8(d + i * 4, colour_bytes, _mm512_loadu_si512(s + i * 4));
  return i;
}

// Asked once: the answer holds for the life of the process and for every game in it.
const bool kHasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
// Both features are needed: the masked store of single bytes belongs to AVX512BW, not to the base
// set. These flags are set during static initialisation; code that runs earlier reads them as
// false and takes narrower loops with the same result.
const bool kHasAvx512 =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"));

#endif

// The entries are positional. The over and add_weighted loops share one signature, as do
// copy_colour and over_opaque, so the compiler would not notice if two of them changed places.
constexpr RowForm kScalar{"scalar",          over_scalar,       copy_colour_scalar, over_opaque_scalar,
                          add_weighted_scalar, copy_keyed_scalar, fill_scalar};
#if VEXLON_X86
constexpr RowForm kSse2{"sse2",          over_sse2,       copy_colour_sse2, over_opaque_sse2,
                        add_weighted_sse2, copy_keyed_sse2, fill_sse2};
constexpr RowForm kAvx2{"avx2",          over_avx2,       copy_colour_avx2, over_opaque_avx2,
                        add_weighted_avx2, copy_keyed_avx2, fill_avx2};
// The 512-bit form adds only the masked copy; its other loops are the AVX2 ones.
constexpr RowForm kAvx512{"avx512",          over_avx2,         copy_colour_avx512, over_opaque_avx2,
                          add_weighted_avx2, copy_keyed_avx2,   fill_avx2};
// Each list starts with the scalar form and extends the narrower list by one, so index 0 can serve
// as the reference for the rest.
const RowForm kWithAvx512[] = {kScalar, kSse2, kAvx2, kAvx512};
const RowForm kWithAvx2[] = {kScalar, kSse2, kAvx2};
const RowForm kWithoutAvx2[] = {kScalar, kSse2};
#else
const RowForm kOnlyScalar[] = {kScalar};
#endif

}  // namespace

// Lists the forms this processor can run. The span views a static array, so it stays valid after
// the call. A loop called through a form may stop short of n, and its caller must finish the row.
std::span<const RowForm> forms() {
#if VEXLON_X86
  if (kHasAvx2 && kHasAvx512) return kWithAvx512;
  if (kHasAvx2) return kWithAvx2;
  return kWithoutAvx2;
#else
  return kOnlyScalar;
#endif
}

// Source and destination rows may be the same memory, but must not partly overlap: a wide step
// loads four or eight pixels before it stores any, so a shifted overlap could give bytes that
// depend on the processor.
void over(uint8_t* dst, const uint8_t* src, int64_t pixels, bool keep_alpha) {
  int64_t done = 0;
#if VEXLON_X86
  // Short rows (a tile of 12 pixels) leave a tail of four or more pixels
  // after the wide loop: the narrow one takes it before the per-pixel loop.
  if (kHasAvx2) done = over_avx2(dst, src, pixels, keep_alpha);
  // Without AVX2 done is still 0, and this loop takes the row from its start.
  done += over_sse2(dst + done * 4, src + done * 4, pixels - done, keep_alpha);
#endif
  // Ends the row on every processor; with no pixels left it does nothing.
  over_scalar(dst + done * 4, src + done * 4, pixels - done, keep_alpha);
}

void over_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride, int64_t pixels,
               int64_t rows, bool keep_alpha) {
#if VEXLON_X86
  if (kHasAvx2) {
    // The alpha rule is settled once for the whole rectangle, so the row loop holds no test of it.
    // Strides are in bytes, widths in pixels.
    if (keep_alpha)
      over_rect_avx2_as<AlphaWrite::Keep>(dst, dst_stride, src, src_stride, pixels, rows);
    else
      over_rect_avx2_as<AlphaWrite::Source>(dst, dst_stride, src, src_stride, pixels, rows);
    return;
  }
#endif
  for (int64_t r = 0; r < rows; ++r)
    over(dst + static_cast<std::size_t>(r) * dst_stride, src + static_cast<std::size_t>(r) * src_stride, pixels,
         keep_alpha);
}

void copy_colour_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride,
                      int64_t pixels, int64_t rows) {
#if VEXLON_X86
  // With AVX-512 the rows go one at a time through copy_colour instead, which picks the masked
  // copy.
  if (kHasAvx2 && !kHasAvx512) return copy_colour_rect_avx2(dst, dst_stride, src, src_stride, pixels, rows);
#endif
  for (int64_t r = 0; r < rows; ++r)
    copy_colour(dst + static_cast<std::size_t>(r) * dst_stride, src + static_cast<std::size_t>(r) * src_stride, pixels);
}

void add_weighted_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride,
                       int64_t pixels, int64_t rows, bool by_source_alpha) {
#if VEXLON_X86
  if (kHasAvx2) {
    if (by_source_alpha) return add_weighted_rect_avx2<true>(dst, dst_stride, src, src_stride, pixels, rows);
    return add_weighted_rect_avx2<false>(dst, dst_stride, src, src_stride, pixels, rows);
  }
#endif
  for (int64_t r = 0; r < rows; ++r)
    add_weighted(dst + static_cast<std::size_t>(r) * dst_stride, src + static_cast<std::size_t>(r) * src_stride,
                 pixels, by_source_alpha);
}

void copy_keyed_rect(uint8_t* dst, std::size_t dst_stride, const uint8_t* src, std::size_t src_stride,
                     int64_t pixels, int64_t rows, uint32_t key, bool keep_alpha) {
#if VEXLON_X86
  if (kHasAvx2) return copy_keyed_rect_avx2(dst, dst_stride, src, src_stride, pixels, rows, key, keep_alpha);
#endif
  for (int64_t r = 0; r < rows; ++r)
    copy_keyed(dst + static_cast<std::size_t>(r) * dst_stride, src + static_cast<std::size_t>(r) * src_stride, pixels,
               key, keep_alpha);
}

void over_keep_unless_opaque(uint8_t* dst, const uint8_t* src, int64_t pixels) {
  int64_t done = 0;
#if VEXLON_X86
  // Just one vector width runs here, so after AVX2 up to seven pixels are left for the scalar
  // loop.
  done = kHasAvx2 ? over_opaque_avx2(dst, src, pixels) : over_opaque_sse2(dst, src, pixels);
#endif
  over_opaque_scalar(dst + done * 4, src + done * 4, pixels - done);
}

void copy_colour(uint8_t* dst, const uint8_t* src, int64_t pixels) {
  int64_t done = 0;
#if VEXLON_X86
  // The widest form comes first, since a processor with AVX-512 would also pass the AVX2 test.
  done = kHasAvx512 ? copy_colour_avx512(dst, src, pixels)
         : kHasAvx2 ? copy_colour_avx2(dst, src, pixels)
                    : copy_colour_sse2(dst, src, pixels);
#endif
  copy_colour_scalar(dst + done * 4, src + done * 4, pixels - done);
}

void add_weighted(uint8_t* dst, const uint8_t* src, int64_t pixels, bool by_source_alpha) {
  int64_t done = 0;
#if VEXLON_X86
  done = kHasAvx2 ? add_weighted_avx2(dst, src, pixels, by_source_alpha)
                  : add_weighted_sse2(dst, src, pixels, by_source_alpha);
#endif
  add_weighted_scalar(dst + done * 4, src + done * 4, pixels - done, by_source_alpha);
}

void copy_keyed(uint8_t* dst, const uint8_t* src, int64_t pixels, uint32_t key, bool keep_alpha) {
  int64_t done = 0;
#if VEXLON_X86
  done = kHasAvx2 ? copy_keyed_avx2(dst, src, pixels, key, keep_alpha)
                  : copy_keyed_sse2(dst, src, pixels, key, keep_alpha);
#endif
  copy_keyed_scalar(dst + done * 4, src + done * 4, pixels - done, key, keep_alpha);
}

// Length of the run of alpha 255 from the first pixel; 0 if that pixel is softer or the row is
// empty. If pixel 10 of 20 is the first soft one, the wide loop returns 8 and the pixel loop
// extends it to 10.
int64_t opaque_run(const uint8_t* src, int64_t pixels) {
  int64_t i = 0;
#if VEXLON_X86
  if (kHasAvx2) i = opaque_run_avx2(src, pixels);
#endif
  while (i < pixels && src[i * 4 + 3] == 255) ++i;
  return i;
}

void fill(uint8_t* dst, uint32_t rgba, int64_t pixels, bool keep_alpha) {
  int64_t done = 0;
#if VEXLON_X86
  // Both forms honour keep_alpha themselves, so the tail below must be given the same flag to
  // match them.
  done = kHasAvx2 ? fill_avx2(dst, rgba, pixels, keep_alpha) : fill_sse2(dst, rgba, pixels, keep_alpha);
#endif
  fill_scalar(dst + done * 4, rgba, pixels - done, keep_alpha);
}

}  // namespace gfx::rows
