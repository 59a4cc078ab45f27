// The entry points of blit and draw_texture: each takes a fast loop when the
// arguments fit one and the general path otherwise.
//
// Every fast loop gives exactly the bytes of the general path (tests compare
// them on random textures, and the integer blend below on every input). Two
// ways keep that true: integer loops are used only where the float result is
// provably the rounded exact value, and the float loops repeat the general
// path's operations in the same order, only without its per-pixel dispatch.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/blit_fast.h"
#include "gfx/draw.h"
#include "gfx/draw_area.h"
#include "gfx/draw_plane.h"
#include "gfx/pixel_rows.h"
#include "gfx/pixel_word.h"
#include "gfx/stretch_rows.h"
#include "gfx/stroke_draw.h"

namespace gfx::draw {

namespace {

using F = BlendFactor;
using E = BlendEquation;

float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// Half a byte step, 0.5 / 255 in single precision: the key colour's tolerance
// in the general path.
constexpr float kKeyMargin = 0.0019607844f;

bool colour_is(const BlendState& b, F src, F dst) { return b.src_rgb == src && b.dst_rgb == dst && b.eq_rgb == E::Add; }
bool alpha_is(const BlendState& b, F src, F dst) {
  return b.src_alpha == src && b.dst_alpha == dst && b.eq_alpha == E::Add;
}
// What a blend does to the destination alpha in the cases the fast loops take.
enum class AlphaRule { Keep, Replace, Other };
AlphaRule alpha_rule(const BlendState& b) {
  if (alpha_is(b, F::Zero, F::One)) return AlphaRule::Keep;
  if (alpha_is(b, F::One, F::Zero)) return AlphaRule::Replace;
  return AlphaRule::Other;
}

// The same for a source read from bytes: Sa * Da + Da * (1 - Sa), the
// source-over blend that keeps the destination's alpha, rounds back to Da's
// own byte for every pair of bytes, so it keeps the alpha as well.
AlphaRule sampled_alpha_rule(const BlendState& b) {
  if (alpha_is(b, F::DstAlpha, F::OneMinusSrcAlpha)) return AlphaRule::Keep;
  return alpha_rule(b);
}

using pixel_word::kAlphaMask;
using pixel_word::load_u32;
using pixel_word::store_u32;

struct Clip {
  int32_t x0, y0, x1, y1;
};

// The destination rectangle cut to the destination.
Clip clip_to(const Texture& dst, Rect dr) {
  return {std::max(dr.x, 0), std::max(dr.y, 0),
          static_cast<int32_t>(std::min<int64_t>(dst.width, int64_t{dr.x} + dr.w)),
          static_cast<int32_t>(std::min<int64_t>(dst.height, int64_t{dr.y} + dr.h))};
}

uint32_t bits_of(float v) { return std::bit_cast<uint32_t>(v); }

// Solid fills: the fragment is one colour, so each destination byte maps
// through a table (or becomes one value) computed by the general formula.
bool fill_fast(Texture& dst, const Clip& c, const ShaderParams& p, const BlendState& b) {
  const AlphaRule ar = alpha_rule(b);
  if (ar == AlphaRule::Other) return false;
  const Rgba s{clamp01(p.param[0]), clamp01(p.param[1]), clamp01(p.param[2]), clamp01(p.param[3])};
  const std::size_t row_bytes = static_cast<std::size_t>(c.x1 - c.x0) * 4;
  if (colour_is(b, F::One, F::Zero)) {
    const uint8_t px[4] = {to_byte(s[0]), to_byte(s[1]), to_byte(s[2]), to_byte(s[3])};
    const uint32_t packed = load_u32(px);
    if (ar == AlphaRule::Replace && c.x0 == 0 && c.y0 == 0 && c.x1 == dst.width && c.y1 == dst.height &&
        px[0] == px[1] && px[1] == px[2] && px[2] == px[3]) {
      std::memset(dst.pixels.data(), px[0], dst.pixels.size());
      return true;
    }
    // A full-width rectangle is one run of pixels.
    const bool whole_rows = c.x0 == 0 && c.x1 == dst.width;
    const int64_t run = whole_rows ? int64_t{c.x1} * (c.y1 - c.y0) : c.x1 - c.x0;
    for (int32_t y = c.y0; y < (whole_rows ? c.y0 + 1 : c.y1); ++y)
      rows::fill(dst.row(y) + static_cast<std::size_t>(c.x0) * 4, packed, run, ar == AlphaRule::Keep);
    return true;
  }
  if (colour_is(b, F::Zero, F::One)) {
    // The colour term is 0 * S + D = D, which stores each colour byte again;
    // only the alpha byte can change (the alpha clears before a turned draw).
    if (ar == AlphaRule::Keep) return true;
    // Whole pixel words, so that the loop is vectorised: a store of every
    // fourth byte alone runs at one byte a cycle, and at that pace its speed
    // depends on where the loop's few instructions happen to fall.
    const uint8_t a[4] = {0, 0, 0, to_byte(s[3])};
    const uint32_t alpha = load_u32(a), colour_mask = ~kAlphaMask;
    const std::size_t n = row_bytes / 4;
    for (int32_t y = c.y0; y < c.y1; ++y) {
      uint8_t* d = dst.row(y) + static_cast<std::size_t>(c.x0) * 4;
      for (std::size_t i = 0; i < n; ++i) store_u32(d + i * 4, (load_u32(d + i * 4) & colour_mask) | alpha);
    }
    return true;
  }
  if (colour_is(b, F::SrcAlpha, F::OneMinusSrcAlpha)) {
    const float x = s[3];
    uint8_t table[3][256];
    for (int ch = 0; ch < 3; ++ch)
      for (int v = 0; v < 256; ++v)
        table[ch][v] = to_byte(clamp01(s[static_cast<std::size_t>(ch)] * x + texture::kByteToFloat[v] * (1.0f - x)));
    const uint8_t alpha = to_byte(x);
    for (int32_t y = c.y0; y < c.y1; ++y) {
      uint8_t* d = dst.row(y) + static_cast<std::size_t>(c.x0) * 4;
      for (std::size_t i = 0; i < row_bytes; i += 4) {
        d[i] = table[0][d[i]];
        d[i + 1] = table[1][d[i + 1]];
        d[i + 2] = table[2][d[i + 2]];
        if (ar == AlphaRule::Replace) d[i + 3] = alpha;
      }
    }
    return true;
  }
  return false;
}

// Plain sampling at the source's own size with the source rectangle inside the
// source: rows are copied, masked or blended over without per-pixel sampling.
bool sample_exact_fast(Texture& dst, const Clip& c, const Texture& src, Rect dr, Rect sr, const BlendState& b) {
  if (src.is_rmap || &src == &dst) return false;
  const int64_t sx0 = int64_t{sr.x} + (c.x0 - int64_t{dr.x}), sy0 = int64_t{sr.y} + (c.y0 - int64_t{dr.y});
  const int64_t n = c.x1 - c.x0;
  if (sx0 < 0 || sy0 < 0 || sx0 + n > src.width || sy0 + (c.y1 - c.y0) > src.height) return false;
  const AlphaRule ar = sampled_alpha_rule(b);
  if (ar == AlphaRule::Other) return false;
  enum { Copy, CopyColour, Over, AddBySourceAlpha, AddByDestAlpha } op;
  if (colour_is(b, F::One, F::Zero))
    op = ar == AlphaRule::Replace ? Copy : CopyColour;
  else if (colour_is(b, F::SrcAlpha, F::OneMinusSrcAlpha))
    op = Over;
  else if (colour_is(b, F::SrcAlpha, F::One) && ar == AlphaRule::Keep)
    op = AddBySourceAlpha;
  else if (colour_is(b, F::DstAlpha, F::One) && ar == AlphaRule::Keep)
    op = AddByDestAlpha;
  else
    return false;
  // The whole rectangle in one call of its row loop: sprites' rows are short
  // enough that a call and a dispatch per row would cost a good part of them.
  uint8_t* d = dst.row(c.y0) + static_cast<std::size_t>(c.x0) * 4;
  const uint8_t* s = src.row(static_cast<int32_t>(sy0)) + static_cast<std::size_t>(sx0) * 4;
  const std::size_t ds = static_cast<std::size_t>(dst.width) * 4, ss = static_cast<std::size_t>(src.width) * 4;
  const int64_t rows = c.y1 - c.y0;
  switch (op) {
    case Copy:
      for (int64_t r = 0; r < rows; ++r)
        std::memcpy(d + static_cast<std::size_t>(r) * ds, s + static_cast<std::size_t>(r) * ss,
                    static_cast<std::size_t>(n) * 4);
      break;
    case CopyColour: rows::copy_colour_rect(d, ds, s, ss, n, rows); break;
    case Over: rows::over_rect(d, ds, s, ss, n, rows, ar == AlphaRule::Keep); break;
    case AddBySourceAlpha: rows::add_weighted_rect(d, ds, s, ss, n, rows, true); break;
    case AddByDestAlpha: rows::add_weighted_rect(d, ds, s, ss, n, rows, false); break;
  }
  return true;
}

// The key-colour copy at the source's own size: a source pixel is left out when
// each of its colour floats lies within half a byte step of the key's. Which
// bytes of a channel do so is worked out once; when each channel has exactly
// one such byte the rows compare whole colours, when some channel has none no
// pixel is left out and the rows are plain copies.
bool color_key_exact_fast(Texture& dst, const Clip& c, const Texture& src, Rect dr, Rect sr, const ShaderParams& p,
                          const BlendState& b) {
  if (src.is_rmap || &src == &dst || !colour_is(b, F::One, F::Zero)) return false;
  const AlphaRule ar = alpha_rule(b);
  if (ar == AlphaRule::Other) return false;
  const int64_t sx0 = int64_t{sr.x} + (c.x0 - int64_t{dr.x}), sy0 = int64_t{sr.y} + (c.y0 - int64_t{dr.y});
  const int64_t n = c.x1 - c.x0;
  if (sx0 < 0 || sy0 < 0 || sx0 + n > src.width || sy0 + (c.y1 - c.y0) > src.height) return false;
  uint32_t key = 0;
  bool keys_some = true;
  for (int ch = 0; ch < 3; ++ch) {
    // Only bytes within two steps of key * 255 can lie within half a step of
    // the key: every other byte is at least 1.5 steps away, far beyond the
    // float error. A key that is no number, or far outside 0..1, matches none.
    const float k = p.param[static_cast<std::size_t>(ch)];
    int matches = 0;
    if (k > -1.0f && k < 2.0f) {
      const int centre = static_cast<int>(std::floor(k * 255.0f));
      for (int v = std::max(centre - 2, 0); v <= std::min(centre + 2, 255); ++v) {
        if (!(std::fabs(texture::kByteToFloat[v] - k) < kKeyMargin)) continue;
        ++matches;
        key |= static_cast<uint32_t>(v) << (8 * ch);
      }
    }
    if (matches > 1) return false;
    keys_some = keys_some && matches == 1;
  }
  const bool keep = ar == AlphaRule::Keep;
  uint8_t* d = dst.row(c.y0) + static_cast<std::size_t>(c.x0) * 4;
  const uint8_t* s = src.row(static_cast<int32_t>(sy0)) + static_cast<std::size_t>(sx0) * 4;
  const std::size_t ds = static_cast<std::size_t>(dst.width) * 4, ss = static_cast<std::size_t>(src.width) * 4;
  const int64_t rows = c.y1 - c.y0;
  if (keys_some) {
    rows::copy_keyed_rect(d, ds, s, ss, n, rows, key, keep);
  } else if (keep) {
    rows::copy_colour_rect(d, ds, s, ss, n, rows);
  } else {
    for (int64_t r = 0; r < rows; ++r)
      std::memcpy(d + static_cast<std::size_t>(r) * ds, s + static_cast<std::size_t>(r) * ss,
                  static_cast<std::size_t>(n) * 4);
  }
  return true;
}

// Stretched plain sampling that replaces the colour: the sample positions of
// every column and row are computed once, exactly as the general path computes
// them per pixel, and the source rows are read as floats once.
bool sample_scaled_fast(Texture& dst, const Clip& c, const Texture& src, Rect dr, Rect sr, bool flip_x, bool flip_y,
                        const BlendState& b) {
  const AlphaRule ar = alpha_rule(b);
  if (ar == AlphaRule::Other || !colour_is(b, F::One, F::Zero) || &src == &dst) return false;
  std::vector<texture::BilinearAxis> xs(static_cast<std::size_t>(c.x1 - c.x0));
  for (int32_t x = c.x0; x < c.x1; ++x) {
    const float o =
        (static_cast<float>(int64_t{x} - dr.x) + 0.5f) * static_cast<float>(sr.w) / static_cast<float>(dr.w);
    const float pos = flip_x ? static_cast<float>(int64_t{sr.x} + sr.w) - o : static_cast<float>(sr.x) + o;
    xs[static_cast<std::size_t>(x - c.x0)] = texture::bilinear_axis(pos / static_cast<float>(src.width), src.width);
  }
  std::vector<texture::BilinearAxis> ys(static_cast<std::size_t>(c.y1 - c.y0));
  for (int32_t y = c.y0; y < c.y1; ++y) {
    const float o =
        (static_cast<float>(int64_t{y} - dr.y) + 0.5f) * static_cast<float>(sr.h) / static_cast<float>(dr.h);
    const float pos = flip_y ? static_cast<float>(int64_t{sr.y} + sr.h) - o : static_cast<float>(sr.y) + o;
    ys[static_cast<std::size_t>(y - c.y0)] = texture::bilinear_axis(pos / static_cast<float>(src.height), src.height);
  }
  stretch_rows::draw(dst, c.x0, c.y0, src, xs, ys, ar == AlphaRule::Replace, stretch_rows::forms().back());
  return true;
}

// The source pixels of a draw_texture: `height` rows of `width` pixels, row r
// at data + r * stride. A stride of 0 repeats one row: a plane of one colour.
struct SourceRows {
  const uint8_t* data;
  std::size_t stride;
  int32_t width, height;
  const uint8_t* row(int64_t r) const { return data + static_cast<std::size_t>(r) * stride; }
};

SourceRows rows_of(const Texture& t) { return {t.row(0), static_cast<std::size_t>(t.width) * 4, t.width, t.height}; }

// draw_texture in floats, the general path's operations per method with the
// blend factors fixed at compile time.
template <DrawMethod M, bool Sprite>
void draw_texture_loop(Texture& dst, const SourceRows& src, int32_t x, int64_t c0, int64_t c1, int32_t y, int64_t r0,
                       int64_t r1, const Rgba& m, const std::array<float, 3>& a) {
  const auto& t = texture::kByteToFloat;
  const bool keep_alpha = dst.rgb_storage;
  for (int64_t r = r0; r < r1; ++r) {
    const int64_t ty = y + r;
    if (ty < 0 || ty >= dst.height) continue;
    const uint8_t* sp = src.row(r) + static_cast<std::size_t>(c0) * 4;
    uint8_t* dp = dst.row(static_cast<int32_t>(ty)) + static_cast<std::size_t>(x + c0) * 4;
    for (int64_t c = c0; c < c1; ++c, sp += 4, dp += 4) {
      Rgba f;
      if constexpr (!Sprite) {
        f = {t[sp[0]] * m[0], t[sp[1]] * m[1], t[sp[2]] * m[2], t[sp[3]] * m[3]};
      } else {
        const float fa = t[sp[3]] * m[3];
        const float c_r = (t[sp[0]] + a[0]) * m[0], c_g = (t[sp[1]] + a[1]) * m[1], c_b = (t[sp[2]] + a[2]) * m[2];
        if constexpr (M == DrawMethod::Screen)
          f = {c_r * fa, c_g * fa, c_b * fa, 1.0f};
        else if constexpr (M == DrawMethod::Multiply)
          f = {1.0f + (c_r - 1.0f) * fa, 1.0f + (c_g - 1.0f) * fa, 1.0f + (c_b - 1.0f) * fa, 1.0f};
        else
          f = {c_r, c_g, c_b, fa};
      }
      const Rgba s{clamp01(f[0]), clamp01(f[1]), clamp01(f[2]), clamp01(f[3])};
      const Rgba d{t[dp[0]], t[dp[1]], t[dp[2]], t[dp[3]]};
      for (int ch = 0; ch < 3; ++ch) {
        float o;
        if constexpr (M == DrawMethod::Screen)
          o = s[ch] * 1.0f + d[ch] * (1.0f - s[ch]);
        else if constexpr (M == DrawMethod::Multiply)
          o = s[ch] * d[ch] + d[ch] * 0.0f;
        else if constexpr (M == DrawMethod::Additive)
          o = s[ch] * s[3] + d[ch] * 1.0f;
        else
          o = s[ch] * s[3] + d[ch] * (1.0f - s[3]);
        dp[ch] = to_byte(o);
      }
      // Only the normal method writes alpha, and never into an opaque target.
      if constexpr (M == DrawMethod::Normal) {
        if (!keep_alpha) dp[3] = to_byte(s[3] * 1.0f + d[3] * 0.0f);
      }
    }
  }
}

template <bool Sprite>
void draw_texture_dispatch(DrawMethod method, Texture& dst, const SourceRows& src, int32_t x, int64_t c0, int64_t c1,
                           int32_t y, int64_t r0, int64_t r1, const Rgba& m, const std::array<float, 3>& a) {
  switch (method) {
    case DrawMethod::Screen: return draw_texture_loop<DrawMethod::Screen, Sprite>(dst, src, x, c0, c1, y, r0, r1, m, a);
    case DrawMethod::Multiply:
      return draw_texture_loop<DrawMethod::Multiply, Sprite>(dst, src, x, c0, c1, y, r0, r1, m, a);
    case DrawMethod::Additive:
      return draw_texture_loop<DrawMethod::Additive, Sprite>(dst, src, x, c0, c1, y, r0, r1, m, a);
    default: return draw_texture_loop<DrawMethod::Normal, Sprite>(dst, src, x, c0, c1, y, r0, r1, m, a);
  }
}

}  // namespace

void blit(Texture& dst, Rect dr, const Texture* src, Rect sr, bool flip_x, bool flip_y, ShaderKind kind,
          const ShaderParams& params, const BlendState& blend_in) {
  // A source that a GL draw changed is read from its GPU copy's pixels.
  std::optional<Texture> fresh;
  if (src != nullptr && src->gpu_dirty && (fresh = texture::newer_from_gpu(*src))) src = &*fresh;
  if (sr.w == 0 || sr.h == 0 || dr.w <= 0 || dr.h <= 0 || dst.empty() || (src && src->empty()))
    return reference::blit(dst, dr, src, sr, flip_x, flip_y, kind, params, blend_in);
  const BlendState blend = area::for_target(dst, blend_in);
  const Clip c = clip_to(dst, dr);
  if (c.x0 >= c.x1 || c.y0 >= c.y1) return;
  if (!texture::begin_write(dst)) return;
  const bool exact = kind != ShaderKind::GlyphBold && !flip_x && !flip_y && dr.w == sr.w && dr.h == sr.h;
  bool done = false;
  if (kind == ShaderKind::Solid)
    done = fill_fast(dst, c, params, blend);
  else if (kind == ShaderKind::Sample && src)
    done = exact ? sample_exact_fast(dst, c, *src, dr, sr, blend)
                 : sample_scaled_fast(dst, c, *src, dr, sr, flip_x, flip_y, blend);
  else if (kind == ShaderKind::ColorKey && src && exact)
    done = color_key_exact_fast(dst, c, *src, dr, sr, params, blend);
  else if (kind == ShaderKind::Glyph && src && exact)
    done = fast::glyph_exact(dst, {c.x0, c.y0, c.x1, c.y1}, *src, dr, sr, params, blend);
  else if (kind == ShaderKind::GlyphBold && src)
    done = fast::glyph_bold(dst, {c.x0, c.y0, c.x1, c.y1}, *src, dr, sr, flip_x, flip_y, params, blend);
  if (!done && kind == ShaderKind::Sample && src)
    done = fast::sample_screen(dst, {c.x0, c.y0, c.x1, c.y1}, *src, dr, sr, exact, flip_x, flip_y, blend);
  if (done)
    dst.pixels.dirty = true;
  else
    reference::blit(dst, dr, src, sr, flip_x, flip_y, kind, params, blend_in);
}

void blit_glyph_bold(Texture& dst, Rect dr, const Texture& glyph, const ShaderParams& p, const BlendState& blend_in,
                     StrokeShelf* kept) {
  const Rect sr{0, 0, glyph.width, glyph.height};
  // What blit gives to another path than the stroke loop (or reads from a
  // GPU copy) goes to blit.
  if (!kept || glyph.gpu_dirty || &glyph == &dst || sr.w == 0 || sr.h == 0 || dr.w <= 0 || dr.h <= 0 || dst.empty() ||
      glyph.empty() || !(p.level > 0.0f))
    return blit(dst, dr, &glyph, sr, false, false, ShaderKind::GlyphBold, p, blend_in);
  const BlendState blend = area::for_target(dst, blend_in);
  const Clip c = clip_to(dst, dr);
  if (c.x0 >= c.x1 || c.y0 >= c.y1) return;
  texture::sync_from_gpu(dst);
  // The whole box is recorded, in its own coordinates: the sample positions
  // of a pixel depend only on its place in the box.
  const Rect box{0, 0, dr.w, dr.h};
  const StrokeKey key{StrokeKey::Kind::Bold, dr.w, dr.h, {bits_of(p.level), bits_of(p.param[3]), 0, 0}};
  const std::shared_ptr<const StrokeCoverage> record = kept->get(key, [&] {
    return *fast::bold_coverage({box.x, box.y, box.w, box.h}, glyph, box, sr, false, false, p);
  });
  fast::draw_coverage(dst, {c.x0, c.y0, c.x1, c.y1}, *record, dr.x, dr.y, {p.param[0], p.param[1], p.param[2]}, blend);
  dst.pixels.dirty = true;
}

namespace {

// draw_texture's pixels in target rows [row0, row1), without touching the
// target's flags: each row's bytes depend only on that row, so any cut of the
// rows gives the bytes of the whole draw.
void draw_texture_window(Texture& dst, const SourceRows& src, int32_t x, int32_t y, Rect rect, uint8_t blend_rate,
                         uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode, int32_t row0,
                         int32_t row1) {
  const area::Span span = area::sprite_span(dst, src.width, src.height, x, rect, sprite_mode);
  const int64_t c0 = span.c0, c1 = span.c1;
  const int64_t r0 = std::max({span.r0, -int64_t{y}, int64_t{row0} - y});
  const int64_t r1 = std::min({span.r1, int64_t{dst.height} - y, int64_t{row1} - y});
  if (c0 >= c1 || r0 >= r1) return;

  const bool neutral = (multiply_color & 0xFFFFFF) == 0xFFFFFF && (!sprite_mode || (add_color & 0xFFFFFF) == 0);
  const bool normal = method != DrawMethod::Screen && method != DrawMethod::Multiply && method != DrawMethod::Additive;
  if (normal && neutral && blend_rate == 255) {
    rows::over_rect(dst.row(static_cast<int32_t>(y + r0)) + static_cast<std::size_t>(x + c0) * 4,
                    static_cast<std::size_t>(dst.width) * 4, src.row(r0) + static_cast<std::size_t>(c0) * 4, src.stride,
                    c1 - c0, r1 - r0, dst.rgb_storage);
    return;
  }
  const auto [m, a] = area::sprite_colours(blend_rate, multiply_color, add_color);
  if (sprite_mode)
    draw_texture_dispatch<true>(method, dst, src, x, c0, c1, y, r0, r1, m, a);
  else
    draw_texture_dispatch<false>(method, dst, src, x, c0, c1, y, r0, r1, m, a);
}

}  // namespace

void draw_texture(Texture& dst, const Texture& src, int32_t x, int32_t y, Rect rect, uint8_t blend_rate,
                  uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode) {
  if (dst.empty() || src.empty()) return;
  if (src.gpu_dirty) {
    if (std::optional<Texture> fresh = texture::newer_from_gpu(src))
      return draw_texture(dst, *fresh, x, y, rect, blend_rate, multiply_color, add_color, method, sprite_mode);
  }
  if (!texture::begin_write(dst)) return;
  if (&src == &dst)
    return reference::draw_texture(dst, src, x, y, rect, blend_rate, multiply_color, add_color, method, sprite_mode);
  dst.pixels.dirty = true;
  draw_texture_window(dst, rows_of(src), x, y, rect, blend_rate, multiply_color, add_color, method, sprite_mode, 0,
                      dst.height);
}

void draw_texture_rows(Texture& dst, const Texture& src, int32_t x, int32_t y, Rect rect, uint8_t blend_rate,
                       uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode, int32_t row0,
                       int32_t row1) {
  if (dst.empty() || src.empty()) return;
  draw_texture_window(dst, rows_of(src), x, y, rect, blend_rate, multiply_color, add_color, method, sprite_mode, row0,
                      row1);
}

void draw_repeated_row(Texture& dst, const Texture& row, int32_t height, int32_t x, int32_t y, uint8_t blend_rate,
                       uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode, int32_t row0,
                       int32_t row1) {
  if (dst.empty() || row.empty() || height <= 0) return;
  draw_texture_window(dst, {row.row(0), 0, row.width, height}, x, y, Rect{}, blend_rate, multiply_color, add_color,
                      method, sprite_mode, row0, row1);
}

void copy(Texture& dst, int32_t dx, int32_t dy, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  blit(dst, {dx, dy, w, h}, &src, {sx, sy, w, h}, false, false, ShaderKind::Sample, {}, blend::kCopyKeepAlpha);
}

void copy_with_alpha_map(Texture& dst, int32_t dx, int32_t dy, const Texture& src, int32_t sx, int32_t sy, int32_t w,
                         int32_t h) {
  blit(dst, {dx, dy, w, h}, &src, {sx, sy, w, h}, false, false, ShaderKind::Sample, {}, blend::kReplace);
}

void copy_stretch(Texture& dst, Rect d, const Texture& src, Rect s) {
  blit(dst, d, &src, s, false, false, ShaderKind::Sample, {}, blend::kCopyKeepAlpha);
}

void fill(Texture& dst, Rect d, float r, float g, float b) {
  ShaderParams p;
  p.param = {r, g, b, 1.0f};
  blit(dst, d, nullptr, {0, 0, d.w, d.h}, false, false, ShaderKind::Solid, p, blend::kCopyKeepAlpha);
}

void fill_with_alpha(Texture& dst, Rect d, float r, float g, float b, float a) {
  ShaderParams p;
  p.param = {r, g, b, a};
  blit(dst, d, nullptr, {0, 0, d.w, d.h}, false, false, ShaderKind::Solid, p, blend::kReplace);
}

void fill_rows_with_alpha(Texture& dst, int32_t row0, int32_t row1, float r, float g, float b, float a) {
  const int32_t y0 = std::max(row0, 0), y1 = std::min(row1, dst.height);
  if (dst.empty() || y0 >= y1) return;
  ShaderParams p;
  p.param = {r, g, b, a};
  // The fill's colour comes out of the table-free branch, one packed word
  // for every pixel, as a whole-texture fill_with_alpha writes it.
  fill_fast(dst, {0, y0, dst.width, y1}, p, area::for_target(dst, blend::kReplace));
}

void fill_alpha_color(Texture& dst, Rect d, float r, float g, float b, float a) {
  ShaderParams p;
  p.param = {r, g, b, a};
  blit(dst, d, nullptr, {0, 0, d.w, d.h}, false, false, ShaderKind::Solid, p,
       blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::DstAlpha, F::OneMinusSrcAlpha));
}

}  // namespace gfx::draw
