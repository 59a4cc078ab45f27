// The general per-pixel paths of blit and draw_texture and the blend stage.
// They are the definition the fast loops in draw.cpp are held to, so they are
// written for clarity: one pixel at a time, float colour in 0..1.
#include <algorithm>
#include <cmath>

#include "core/numeric.h"
#include "gfx/coverage_sum.h"
#include "gfx/draw.h"
#include "gfx/draw_area.h"

namespace gfx {

// Draws pixel by pixel in float colour and gives shader kinds their names. blit and draw_texture
// share one path: clip the area, read the target pixel, build a fragment from the source and the
// parameters, pass both through apply_blend and let write_pixel round the result to bytes. The
// area helpers first adjust the blend, so a target with rgb_storage gets its own alpha back.
// Pixels are written as the walk goes, so each step reads the target as the earlier steps left it.
const char* name(ShaderKind kind) {
  static constexpr const char* kNames[] = {
#define X(n) #n,
      VEXLON_SHADER_KINDS(X)
#undef X
  };
  // The table and the enum are built from the same list, so a kind's value is the index of its own
  // name; a value outside the list has no entry.
  return kNames[static_cast<int>(kind)];
}

}  // namespace gfx

namespace gfx::draw {

namespace {

// Half a byte step, 0.5 / 255 in single precision: the key kinds' tolerance.
constexpr float kKeyMargin = 0.0019607844f;
// The nearest single-precision value to one millionth: the alpha-border kinds' tolerance.
constexpr float kBorderMargin = 0.000001f;

// NaN fails the first comparison and becomes 0, so to_byte never gets an unordered value from the
// blend.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// The factor of one channel c (0..2 colour, 3 alpha). For alpha every colour
// factor reads the alpha: SrcColor acts as SrcAlpha and so on.
float factor(BlendFactor f, std::size_t c, const Rgba& s, const Rgba& d, const std::array<float, 4>& k) {
  // s and d arrive clamped from apply_blend, so their factors lie in 0..1; the constant k is used
  // exactly as the state gives it.
  switch (f) {
    case BlendFactor::Zero: return 0.0f;
    case BlendFactor::One: return 1.0f;
    case BlendFactor::SrcColor: return s[c];
    case BlendFactor::OneMinusSrcColor: return 1.0f - s[c];
    case BlendFactor::DstColor: return d[c];
    case BlendFactor::OneMinusDstColor: return 1.0f - d[c];
    case BlendFactor::SrcAlpha: return s[3];
    case BlendFactor::OneMinusSrcAlpha: return 1.0f - s[3];
    case BlendFactor::DstAlpha: return d[3];
    case BlendFactor::OneMinusDstAlpha: return 1.0f - d[3];
    case BlendFactor::ConstantColor: return k[c];
    case BlendFactor::OneMinusConstantColor: return 1.0f - k[c];
    case BlendFactor::ConstantAlpha: return k[3];
    case BlendFactor::OneMinusConstantAlpha: return 1.0f - k[3];
  }
  return 0.0f;
}

// The result may leave 0..1 and the caller clamps it: Subtract with 0.2 and 0.5 under factors of 1
// gives -0.3, stored as 0.
float equation(BlendEquation e, float s, float fs, float d, float fd) {
  switch (e) {
    case BlendEquation::Add: return s * fs + d * fd;
    case BlendEquation::Subtract: return s * fs - d * fd;
    case BlendEquation::ReverseSubtract: return d * fd - s * fs;
    case BlendEquation::Min: return std::min(s, d);
    case BlendEquation::Max: break;
  }
  return std::max(s, d);
}

Rgba read_pixel(const Texture& t, int32_t x, int32_t y) {
  const uint8_t* p = t.row(y) + static_cast<std::size_t>(x) * 4;
  return {texture::kByteToFloat[p[0]], texture::kByteToFloat[p[1]], texture::kByteToFloat[p[2]],
          texture::kByteToFloat[p[3]]};
}

// Rounding to nearest makes a read and a write of an untouched value give the same byte: 128 / 255
// * 255 + 0.5 is 128.5, cut to 128. Kept alpha relies on this.
void write_pixel(Texture& t, int32_t x, int32_t y, const Rgba& o) {
  uint8_t* p = t.row(y) + static_cast<std::size_t>(x) * 4;
  for (std::size_t c = 0; c < 4; ++c) p[c] = to_byte(o[c]);
}

int32_t clamp_to_i32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Lower edges are inside and upper edges outside, so a box from 10 to 20 takes the pixel centres
// 10.5 to 19.5, ten columns.
bool in_clip(const ShaderParams& p, float x, float y) {
  return p.clip[0] <= x && x < p.clip[2] && p.clip[1] <= y && y < p.clip[3];
}

}  // namespace

Rgba apply_blend(const Rgba& fragment, const Rgba& dest, const BlendState& b) {
  Rgba s, d, o;
  // All four channels are clamped before any is combined, because a colour channel's factor may
  // read alpha, the last one. With SrcAlpha and OneMinusSrcAlpha, white at alpha 0.5 over black
  // gives 1 * 0.5 + 0 * 0.5 = 0.5.
  for (std::size_t c = 0; c < 4; ++c) {
    s[c] = clamp01(fragment[c]);
    d[c] = clamp01(dest[c]);
  }
  for (std::size_t c = 0; c < 3; ++c)
    o[c] =
        equation(b.eq_rgb, s[c], factor(b.src_rgb, c, s, d, b.constant), d[c], factor(b.dst_rgb, c, s, d, b.constant));
  o[3] = equation(b.eq_alpha, s[3], factor(b.src_alpha, 3, s, d, b.constant), d[3],
                  factor(b.dst_alpha, 3, s, d, b.constant));
  for (float& v : o) v = clamp01(v);
  return o;
}

void reference::blit(Texture& dst, Rect dr, const Texture* src, Rect sr, bool flip_x, bool flip_y, ShaderKind kind,
                     const ShaderParams& p, const BlendState& blend_in) {
  // A negative source size passes and reads backwards from sr.x: with sr.x 10, sr.w -4 and dr.w 4
  // the first sample lies at 10 - 0.5 = 9.5.
  if (sr.w == 0 || sr.h == 0 || dr.w <= 0 || dr.h <= 0 || dst.empty()) return;
  // A source that a GL draw changed is read from its GPU copy's pixels.
  std::optional<Texture> fresh;
  // src may point into `fresh` from here on, so `fresh` has to live until the last pixel. In that
  // case src no longer equals &dst, even for a draw of a texture into itself.
  if (src != nullptr && src->gpu_dirty && (fresh = texture::newer_from_gpu(*src))) src = &*fresh;
  const BlendState blend = area::for_target(dst, blend_in);
  if (!texture::begin_write(dst)) return;
  if (src && src->empty()) return;

  // Clipping only shortens the walk. Source positions are still measured from dr.x and dr.y, so
  // with dr.x at -3 the first visible column shows the source's fourth.
  const int32_t x0 = std::max(dr.x, 0), y0 = std::max(dr.y, 0);
  const int32_t x1 = clamp_to_i32(std::min<int64_t>(dst.width, int64_t{dr.x} + dr.w));
  const int32_t y1 = clamp_to_i32(std::min<int64_t>(dst.height, int64_t{dr.y} + dr.h));
  if (x0 >= x1 || y0 >= y1) return;

  // Equal sizes without a flip read one source pixel per target pixel and skip the filter.
  // GlyphBold is kept out, so its positions come from the scaling formula at every size.
  const bool exact = kind != ShaderKind::GlyphBold && !flip_x && !flip_y && dr.w == sr.w && dr.h == sr.h;
  const bool no_source_kind = kind == ShaderKind::Solid || kind == ShaderKind::SolidWhereDestAtLeast ||
                              kind == ShaderKind::SolidWhereDestAtMost || kind == ShaderKind::DestAlphaGradient;
  const Rgba param = p.param;
  // The emboldened kind sums a wide disc row by row.
  const bool bold_exact = !(p.level > kExactStrokeRadius);
  // Filled for GlyphBold with a source and a radius above the limit, which is exactly when the
  // pixel loop dereferences it.
  std::optional<CoverageRows> bold_rows;
  if (kind == ShaderKind::GlyphBold && src && !bold_exact) bold_rows.emplace(*src);
  // A glyph drawn into itself is summed as it was before the draw.
  std::optional<Texture> bold_before;
  if (kind == ShaderKind::GlyphBold && src == &dst && bold_exact) bold_before = *src;
  const Texture* bold_src = bold_before ? &*bold_before : src;

  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const Rgba d = read_pixel(dst, x, y);
      Rgba f{};
      bool skip = false;
      if (no_source_kind) {
        switch (kind) {
          case ShaderKind::Solid: f = param; break;
          case ShaderKind::SolidWhereDestAtLeast:
            f = param;
            // Written as a negated comparison so that a NaN level skips every pixel. At level 0.5
            // an alpha byte of 128 is drawn and 127 is skipped.
            skip = !(d[3] >= p.level);
            break;
          case ShaderKind::SolidWhereDestAtMost:
            f = param;
            skip = !(d[3] <= p.level);
            break;
          // DestAlphaGradient is the one kind left here. The level is taken at the row's centre
          // within the unclipped rectangle: from 0 to 1 over four rows gives 0.125, 0.375, 0.625
          // and 0.875.
          default: {
            const float t = p.level + (p.level_end - p.level) * (static_cast<float>(int64_t{y} - dr.y) + 0.5f) /
                                          static_cast<float>(dr.h);
            f = {d[0], d[1], d[2], t};
          }
        }
      } else {
        Rgba s;
        float pos_x = 0, pos_y = 0;
        if (!src) {
          if (kind == ShaderKind::ClipBox || kind == ShaderKind::ClipBoxOpaque || kind == ShaderKind::GlyphBold)
            continue;
          s = {0, 0, 0, 1};
        } else if (exact) {
          const int64_t ix = int64_t{sr.x} + (int64_t{x} - dr.x), iy = int64_t{sr.y} + (int64_t{y} - dr.y);
          s = texture::pixel_clamped(*src, clamp_to_i32(ix), clamp_to_i32(iy));
          pos_x = static_cast<float>(ix) + 0.5f;
          pos_y = static_cast<float>(iy) + 0.5f;
        } else {
          // Pixel centres map to source positions: two source columns over four target columns
          // give 0.25, 0.75, 1.25 and 1.75. A flip measures the same offsets back from the far
          // edge.
          const float ox =
              (static_cast<float>(int64_t{x} - dr.x) + 0.5f) * static_cast<float>(sr.w) / static_cast<float>(dr.w);
          const float oy =
              (static_cast<float>(int64_t{y} - dr.y) + 0.5f) * static_cast<float>(sr.h) / static_cast<float>(dr.h);
          pos_x = flip_x ? static_cast<float>(int64_t{sr.x} + sr.w) - ox : static_cast<float>(sr.x) + ox;
          pos_y = flip_y ? static_cast<float>(int64_t{sr.y} + sr.h) - oy : static_cast<float>(sr.y) + oy;
          s = texture::sample_bilinear(*src, pos_x / static_cast<float>(src->width),
                                       pos_y / static_cast<float>(src->height));
        }
        switch (kind) {
          case ShaderKind::Sample: f = s; break;
          case ShaderKind::InvertColor: f = {1.0f - s[0], 1.0f - s[1], 1.0f - s[2], 1.0f}; break;
          case ShaderKind::ColorKey:
            // The margin is half a byte step, so neighbouring bytes, about 0.0039 apart, never
            // match each other. The source's alpha plays no part.
            skip = std::fabs(s[0] - param[0]) < kKeyMargin && std::fabs(s[1] - param[1]) < kKeyMargin &&
                   std::fabs(s[2] - param[2]) < kKeyMargin;
            f = s;
            break;
          case ShaderKind::AlphaKey:
            skip = std::fabs(s[3] - param[3]) < kKeyMargin;
            f = s;
            break;
          case ShaderKind::AlphaAtMost:
            skip = !(s[3] <= p.level + kBorderMargin);
            f = s;
            break;
          case ShaderKind::AlphaAtLeast:
            skip = !(p.level <= s[3] + kBorderMargin);
            f = s;
            break;
          case ShaderKind::Gray: {
            // The grouping of the sum is part of the result: float addition in another order can
            // change the last bit and so the stored byte.
            const float g = (s[0] * 0.299f + s[1] * 0.587f) + s[2] * 0.114f;
            f = {g, g, g, s[3]};
            break;
          }
          case ShaderKind::TintByAlpha: f = {param[0], param[1], param[2], s[3] * param[3]}; break;
          case ShaderKind::Modulate: f = {s[0] * param[0], s[1] * param[1], s[2] * param[2], s[3] * param[3]}; break;
          case ShaderKind::SoftThreshold:
            // Alpha is 1 up to the level and falls to 0 over the next 1/16: at level 0.5 a source
            // alpha of 0.53125 gives 0.5.
            f = {param[0], param[1], param[2], 1.0f - clamp01((s[3] - p.level) * 16.0f)};
            break;
          // Outside the box the fragment is transparent black and is still blended, not skipped,
          // so a blend that replaces the target clears those pixels.
          case ShaderKind::ClipBox: f = in_clip(p, pos_x, pos_y) ? s : Rgba{0, 0, 0, 0}; break;
          case ShaderKind::ClipBoxOpaque:
            f = in_clip(p, pos_x, pos_y) ? Rgba{s[0], s[1], s[2], 1.0f} : Rgba{0, 0, 0, 0};
            break;
          case ShaderKind::AlphaMask: {
            // The smallest non-zero byte is about 0.0039, so 0.001 counts every stored alpha above
            // zero as covered.
            const float m = s[3] >= 0.001f ? 1.0f : 0.0f;
            f = {m, m, m, s[3]};
            break;
          }
          case ShaderKind::Glyph:
            // Red serves as the coverage and param[3] as the cut-off below which nothing is drawn;
            // it does not scale the alpha.
            skip = s[0] < param[3];
            f = {param[0], param[1], param[2], s[0]};
            break;
          case ShaderKind::GlyphBold: {
            const float c = bold_exact ? disc_coverage_exact(*bold_src, pos_x, pos_y, p.level)
                                       : disc_coverage(*bold_rows, sample_point(pos_x, pos_y), p.level);
            // The cut-off is tested against the uncapped sum; the cap applies to the fragment's
            // alpha alone.
            skip = c < param[3];
            f = {param[0], param[1], param[2], std::min(c, 1.0f)};
            break;
          }
          default: break;
        }
      }
      if (!skip) write_pixel(dst, x, y, apply_blend(f, d, blend));
    }
  }
  // Set once the clipped area holds a pixel, even if the kind skipped all of them.
  dst.pixels.dirty = true;
}

void reference::draw_texture(Texture& dst, const Texture& src, int32_t x, int32_t y, Rect rect, uint8_t blend_rate,
                             uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode) {
  if (dst.empty() || src.empty()) return;
  const area::Span span = area::sprite_span(dst, src.width, src.height, x, rect, sprite_mode);
  // An opaque target (rgb_storage) keeps its alpha, as under blit.
  const BlendState blend = area::for_target(dst, blend::for_draw_method(method));
  const auto [m, a] = area::sprite_colours(blend_rate, multiply_color, add_color);

  for (int64_t r = span.r0; r < span.r1; ++r) {
    const int64_t ty = y + r;
    // sprite_span cuts columns to the target but not rows, so this test is what keeps ty inside
    // the target.
    if (ty < 0 || ty >= dst.height) continue;
    for (int64_t c = span.c0; c < span.c1; ++c) {
      const int32_t tx = static_cast<int32_t>(x + c);
      const Rgba s = read_pixel(src, static_cast<int32_t>(c), static_cast<int32_t>(r));
      Rgba f;
      if (!sprite_mode) {
        f = {s[0] * m[0], s[1] * m[1], s[2] * m[2], s[3] * m[3]};
      } else {
        const float fa = s[3] * m[3];
        Rgba col;
        // The add colour comes before the multiply and the sum is not clamped between: 0.8 + 0.4,
        // times 0.5, gives 0.6, where an early clamp would give 0.5.
        for (std::size_t i = 0; i < 3; ++i) col[i] = (s[i] + a[i]) * m[i];
        switch (method) {
          // The fragment's alpha is fixed at 1, so the source alpha and blend rate are worked into
          // the colour instead; at rate 0 the fragment is black.
          case DrawMethod::Screen: f = {col[0] * fa, col[1] * fa, col[2] * fa, 1.0f}; break;
          case DrawMethod::Multiply:
            // Fades towards white, the neutral value of a product, as alpha falls: a colour of 0.2
            // at alpha 0.5 gives 1 - 0.8 * 0.5 = 0.6.
            f = {1.0f + (col[0] - 1.0f) * fa, 1.0f + (col[1] - 1.0f) * fa, 1.0f + (col[2] - 1.0f) * fa, 1.0f};
            break;
          default: f = {col[0], col[1], col[2], fa}; break;
        }
      }
      write_pixel(dst, tx, static_cast<int32_t>(ty),
                  apply_blend(f, read_pixel(dst, tx, static_cast<int32_t>(ty)), blend));
    }
  }
  dst.pixels.dirty = true;
}

}  // namespace gfx::draw
