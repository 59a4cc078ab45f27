// Fast loops of draw::blit for glyph coverage and screen-blended stretches.
//
// The glyph loop replaces the colour with the clamped parameter colour's
// bytes (One * S + Zero * D is S for every S and D in 0..1) or blends it in
// floats in the general path's order. Each alpha rule picks a byte: the
// stored form of a byte's float (c / 255) is that byte again and the floats
// rise with the bytes, so the maximum of two such floats is stored as the
// larger byte. Tests check both facts on all 256 bytes and the whole loop
// against the general path.
//
// The screen loop is in floats: it does the general path's sampling and blend
// operations in the same order, with the sample positions of a column worked
// out once per blit and those of a row once per row.
#include "gfx/blit_fast.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx::draw::fast {

namespace {

using F = BlendFactor;
using E = BlendEquation;

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

struct GlyphInk {
  float rgb[3];         // the clamped colour
  uint8_t rgb_byte[3];  // ... as stored
  int32_t least_drawn;  // the smallest coverage byte drawn (256: none)
};

template <GlyphColour C, GlyphAlpha A>
void glyph_rows(Texture& dst, const Area& a, const Texture& src, int64_t sx0, int64_t sy0, const GlyphInk& ink_in) {
  if (a.y0 >= a.y1) return;
  const auto& k = texture::kByteToFloat;
  const std::size_t n = static_cast<std::size_t>(a.x1 - a.x0);
  // The ink held here, where the byte stores cannot reach it, and the target
  // taken for writing once.
  const GlyphInk ink = ink_in;
  uint8_t* const first_row = dst.row(a.y0) + static_cast<std::size_t>(a.x0) * 4;
  const std::size_t stride = static_cast<std::size_t>(dst.width) * 4;
  for (int32_t y = a.y0; y < a.y1; ++y) {
    const uint8_t* s = src.row(static_cast<int32_t>(sy0 + (y - a.y0))) + static_cast<std::size_t>(sx0) * 4;
    uint8_t* d = first_row + static_cast<std::size_t>(y - a.y0) * stride;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Four pixels a step on x86 (little-endian: red is a lane's low byte,
    // alpha its high byte), the same bytes as the loop below.
    if constexpr (C == GlyphColour::Replace) {
      const __m128i low = _mm_set1_epi32(0xFF);
      const __m128i least = _mm_set1_epi32(ink.least_drawn - 1);
      uint32_t colour;
      const uint8_t c4[4] = {ink.rgb_byte[0], ink.rgb_byte[1], ink.rgb_byte[2], 0};
      std::memcpy(&colour, c4, 4);
      const __m128i rgb = _mm_set1_epi32(static_cast<int32_t>(colour));
      for (; i + 4 <= n; i += 4, s += 16, d += 16) {
        const __m128i cov = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), low);
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i drawn = _mm_cmpgt_epi32(cov, least);
        __m128i alpha;
        if constexpr (A == GlyphAlpha::Replace) alpha = _mm_slli_epi32(cov, 24);
        if constexpr (A == GlyphAlpha::Max) alpha = _mm_slli_epi32(_mm_max_epi16(cov, _mm_srli_epi32(old, 24)), 24);
        if constexpr (A == GlyphAlpha::Keep) alpha = _mm_slli_epi32(_mm_srli_epi32(old, 24), 24);
        const __m128i px = _mm_or_si128(rgb, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_and_si128(drawn, px), _mm_andnot_si128(drawn, old)));
      }
    }
#endif
    // One pixel as the general path leaves it: coverage under the least
    // drawn leaves it alone.
    const auto draw_one = [&](const uint8_t* sp, uint8_t* dp) {
      const uint8_t v = sp[0];
      if (v < ink.least_drawn) return;
      // Full coverage laid over is the colour itself too: the colour times
      // 1, plus the destination times 0.
      if (C == GlyphColour::Replace || v == 255) {
        dp[0] = ink.rgb_byte[0];
        dp[1] = ink.rgb_byte[1];
        dp[2] = ink.rgb_byte[2];
      } else {
        const float cov = k[v];
        for (int c = 0; c < 3; ++c) dp[c] = to_byte(clamp01(ink.rgb[c] * cov + k[dp[c]] * (1.0f - cov)));
      }
      if constexpr (A == GlyphAlpha::Replace) dp[3] = v;
      if constexpr (A == GlyphAlpha::Max) dp[3] = std::max(dp[3], v);
    };
#if defined(__SSE2__)
    // Laid over, four pixels a step are passed by when none is drawn (most
    // of a glyph's box is empty); a step with any drawn goes pixel by pixel.
    if constexpr (C == GlyphColour::Over) {
      const __m128i low = _mm_set1_epi32(0xFF);
      const __m128i least = _mm_set1_epi32(ink.least_drawn - 1);
      for (; i + 4 <= n; i += 4, s += 16, d += 16) {
        const __m128i cov = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), low);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(cov, least)) == 0) continue;
        for (int j = 0; j < 4; ++j) draw_one(s + j * 4, d + j * 4);
      }
    }
#endif
    for (; i < n; ++i, s += 4, d += 4) draw_one(s, d);
  }
}

template <GlyphColour C>
void glyph_rows(GlyphAlpha rule, Texture& dst, const Area& a, const Texture& src, int64_t sx0, int64_t sy0,
                const GlyphInk& ink) {
  switch (rule) {
    case GlyphAlpha::Keep: return glyph_rows<C, GlyphAlpha::Keep>(dst, a, src, sx0, sy0, ink);
    case GlyphAlpha::Replace: return glyph_rows<C, GlyphAlpha::Replace>(dst, a, src, sx0, sy0, ink);
    case GlyphAlpha::Max: return glyph_rows<C, GlyphAlpha::Max>(dst, a, src, sx0, sy0, ink);
  }
}

}  // namespace

std::optional<GlyphRule> glyph_rule(const BlendState& b) {
  if (b.eq_rgb != E::Add) return std::nullopt;
  GlyphRule r{};
  if (b.src_rgb == F::One && b.dst_rgb == F::Zero)
    r.colour = GlyphColour::Replace;
  else if (b.src_rgb == F::SrcAlpha && b.dst_rgb == F::OneMinusSrcAlpha)
    r.colour = GlyphColour::Over;
  else
    return std::nullopt;
  if (b.eq_alpha == E::Max)
    r.alpha = GlyphAlpha::Max;
  else if (b.eq_alpha == E::Add && b.src_alpha == F::Zero && b.dst_alpha == F::One)
    r.alpha = GlyphAlpha::Keep;
  else if (b.eq_alpha == E::Add && b.src_alpha == F::One && b.dst_alpha == F::Zero)
    r.alpha = GlyphAlpha::Replace;
  else
    return std::nullopt;
  return r;
}

bool glyph_exact(Texture& dst, const Area& a, const Texture& src, Rect dr, Rect sr, const ShaderParams& p,
                 const BlendState& b) {
  const std::optional<GlyphRule> blend_rule = glyph_rule(b);
  if (&src == &dst || !blend_rule) return false;
  const GlyphColour colour = blend_rule->colour;
  const GlyphAlpha rule = blend_rule->alpha;
  // Only a source rectangle inside the source: the general path clamps reads
  // outside it onto the edge, which this loop does not repeat.
  const int64_t sx0 = int64_t{sr.x} + (int64_t{a.x0} - dr.x), sy0 = int64_t{sr.y} + (int64_t{a.y0} - dr.y);
  if (sx0 < 0 || sy0 < 0 || sx0 + (a.x1 - a.x0) > src.width || sy0 + (a.y1 - a.y0) > src.height) return false;

  GlyphInk ink;
  for (std::size_t c = 0; c < 3; ++c) {
    ink.rgb[c] = clamp01(p.param[c]);
    ink.rgb_byte[c] = to_byte(ink.rgb[c]);
  }
  // Coverage under the threshold leaves the pixel alone. The general path's
  // comparison holds for the bytes below some byte and for none from it on,
  // as the floats rise with the bytes.
  ink.least_drawn = 0;
  while (ink.least_drawn < 256 && texture::kByteToFloat[static_cast<std::size_t>(ink.least_drawn)] < p.param[3])
    ++ink.least_drawn;
  if (colour == GlyphColour::Replace)
    glyph_rows<GlyphColour::Replace>(rule, dst, a, src, sx0, sy0, ink);
  else
    glyph_rows<GlyphColour::Over>(rule, dst, a, src, sx0, sy0, ink);
  return true;
}

namespace {

// One axis of the bilinear samples along a row or down a column: the two
// clamped pixel indices and the weight of the second, as
// texture::sample_bilinear_at reads them.
struct Tap {
  int32_t i0, i1;
  float f;
};

Tap tap(float pos, int32_t size) {
  const texture::BilinearAxis ax = texture::bilinear_axis(pos / static_cast<float>(size), size);
  return {std::clamp(ax.i0, 0, size - 1), std::clamp(ax.i0 + 1, 0, size - 1), ax.f};
}

// A whole pixel read at index i, clamped into the texture: weight 1 on one
// pixel gives its floats unchanged (p * 1 + q * 0 is p).
Tap whole_tap(int64_t i, int32_t size) {
  const int32_t c = static_cast<int32_t>(std::clamp<int64_t>(i, 0, size - 1));
  return {c, c, 0.0f};
}

}  // namespace

bool sample_screen(Texture& dst, const Area& a, const Texture& src, Rect dr, Rect sr, bool exact, bool flip_x,
                   bool flip_y, const BlendState& b) {
  if (&src == &dst) return false;
  if (b.src_rgb != F::One || b.dst_rgb != F::OneMinusSrcColor || b.eq_rgb != E::Add) return false;
  if (b.src_alpha != F::Zero || b.dst_alpha != F::One || b.eq_alpha != E::Add) return false;

  // Positions exactly as the general path computes them for each pixel. At
  // the source's own size it reads whole pixels, which are a tap of weight 0.
  std::vector<Tap> cols(static_cast<std::size_t>(a.x1 - a.x0));
  for (int32_t x = a.x0; x < a.x1; ++x) {
    if (exact) {
      cols[static_cast<std::size_t>(x - a.x0)] = whole_tap(int64_t{sr.x} + (int64_t{x} - dr.x), src.width);
      continue;
    }
    const float o =
        (static_cast<float>(int64_t{x} - dr.x) + 0.5f) * static_cast<float>(sr.w) / static_cast<float>(dr.w);
    const float pos = flip_x ? static_cast<float>(int64_t{sr.x} + sr.w) - o : static_cast<float>(sr.x) + o;
    cols[static_cast<std::size_t>(x - a.x0)] = tap(pos, src.width);
  }
  const auto& k = texture::kByteToFloat;
  for (int32_t y = a.y0; y < a.y1; ++y) {
    Tap ty;
    if (exact) {
      ty = whole_tap(int64_t{sr.y} + (int64_t{y} - dr.y), src.height);
    } else {
      const float o =
          (static_cast<float>(int64_t{y} - dr.y) + 0.5f) * static_cast<float>(sr.h) / static_cast<float>(dr.h);
      ty = tap(flip_y ? static_cast<float>(int64_t{sr.y} + sr.h) - o : static_cast<float>(sr.y) + o, src.height);
    }
    const uint8_t* r0 = src.row(ty.i0);
    const uint8_t* r1 = src.row(ty.i1);
    uint8_t* d = dst.row(y) + static_cast<std::size_t>(a.x0) * 4;
    for (const Tap& tx : cols) {
      const float w00 = (1.0f - tx.f) * (1.0f - ty.f), w10 = tx.f * (1.0f - ty.f), w01 = (1.0f - tx.f) * ty.f,
                  w11 = tx.f * ty.f;
      const uint8_t* p00 = r0 + static_cast<std::size_t>(tx.i0) * 4;
      const uint8_t* p10 = r0 + static_cast<std::size_t>(tx.i1) * 4;
      const uint8_t* p01 = r1 + static_cast<std::size_t>(tx.i0) * 4;
      const uint8_t* p11 = r1 + static_cast<std::size_t>(tx.i1) * 4;
      // The alpha byte stays: Zero * S + One * D stores D's own byte.
      for (std::size_t c = 0; c < 3; ++c) {
        const float s = clamp01(((k[p00[c]] * w00 + k[p10[c]] * w10) + k[p01[c]] * w01) + k[p11[c]] * w11);
        const float dc = k[d[c]];
        d[c] = to_byte(s * 1.0f + dc * (1.0f - s));
      }
      d += 4;
    }
  }
  return true;
}

}  // namespace gfx::draw::fast
