// The two routines every 2-D pixel operation ends in (draw::blit and
// draw::draw_texture), the software blend stage, and the few named copies and
// fills the engine's own code uses.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/blend.h"
#include "gfx/stroke_coverage.h"
#include "gfx/texture.h"

namespace gfx {

// The fragment kinds of draw::blit, in their fixed order. F is the fragment a
// destination pixel receives from the source sample S, the destination pixel D
// and the parameters; a skipped pixel keeps its bytes.
#define VEXLON_SHADER_KINDS(X) \
  X(Sample)                    \
  X(InvertColor)               \
  X(ColorKey)                  \
  X(AlphaKey)                  \
  X(AlphaAtMost)               \
  X(AlphaAtLeast)              \
  X(Gray)                      \
  X(TintByAlpha)               \
  X(Modulate)                  \
  X(SoftThreshold)             \
  X(Solid)                     \
  X(SolidWhereDestAtLeast)     \
  X(SolidWhereDestAtMost)      \
  X(DestAlphaGradient)         \
  X(ClipBox)                   \
  X(ClipBoxOpaque)             \
  X(AlphaMask)                 \
  X(Glyph)                     \
  X(GlyphBold)

enum class ShaderKind : uint8_t {
#define X(name) name,
  VEXLON_SHADER_KINDS(X)
#undef X
};
constexpr int kShaderKindCount = 19;
const char* name(ShaderKind kind);

// The parameters of one blit; callers zero what they do not set.
struct ShaderParams {
  std::array<float, 4> param{0, 0, 0, 0};  // a colour (r, g, b, a) or per-kind values
  std::array<float, 4> clip{0, 0, 0, 0};   // x0, y0, x1, y1 in source pixels (ClipBox kinds)
  float level = 0;                         // threshold, border or radius
  float level_end = 0;                     // second value of a gradient
};

// Sizes of a rectangle: x, y, width, height.
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
};

namespace draw {

// Draws the destination rectangle `d` from the source rectangle `s` (stretched
// bilinearly when the sizes differ or a flip is set) through `kind`, blending
// by `blend`. Clips to the destination and marks it dirty when any pixel was
// reached; never fails. When the destination has rgb_storage its alpha bytes
// never change. Kinds Solid to DestAlphaGradient read no source; without a
// source the others read opaque black, and ClipBox, ClipBoxOpaque and
// GlyphBold draw nothing.
void blit(Texture& dst, Rect d, const Texture* src, Rect s, bool flip_x, bool flip_y, ShaderKind kind,
          const ShaderParams& params, const BlendState& blend);

// blit of the whole glyph into `d` through ShaderKind::GlyphBold. With
// `kept`, the shelf of strokes of a glyph image that does not change, the
// stroke is recorded over the whole box once and laid from the shelf from
// then on: the same bytes and flags as blit, for the price of a copy.
void blit_glyph_bold(Texture& dst, Rect d, const Texture& glyph, const ShaderParams& p, const BlendState& blend,
                     StrokeShelf* kept);

// The blend stage: fragment and destination clamped into 0..1, combined by the
// state's factors and equations (Min and Max ignore the factors), clamped.
Rgba apply_blend(const Rgba& fragment, const Rgba& dest, const BlendState& blend);

// A float channel as the stored byte: floor(clamp(v, 0, 1) * 255 + 0.5).
inline uint8_t to_byte(float v) {
  const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
  return static_cast<uint8_t>(static_cast<int32_t>(c * 255.0f + 0.5f));
}

// Draws a sprite's image with its top-left corner at (x, y). The colours are
// packed R | G << 8 | B << 16; the multiply colour's alpha is the blend rate.
// With sprite_mode a rect with a non-zero size picks the part of the source
// drawn (each pixel at its own offset from (x, y)) and the add colour applies;
// without it the whole source is drawn and the rect is ignored. When the
// destination has rgb_storage (the screen) its alpha bytes never change.
// Marks the destination dirty whenever both textures hold pixels.
void draw_texture(Texture& dst, const Texture& src, int32_t x, int32_t y, Rect rect, uint8_t blend_rate,
                  uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode);

// The same draw cut to target rows [row0, row1), for one draw split into row
// bands on several threads: only those rows' bytes are read and written, and
// neither texture's flags (the caller syncs the target from its GPU copy
// before and marks it drawn after). The source must hold no newer GPU pixels
// and must not be the target; the bands together give draw_texture's bytes.
void draw_texture_rows(Texture& dst, const Texture& src, int32_t x, int32_t y, Rect rect, uint8_t blend_rate,
                       uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode, int32_t row0,
                       int32_t row1);

// Named settings of blit used inside the engine (screen copies, stretches,
// fills). Colours are floats in 0..1.
void copy(Texture& dst, int32_t dx, int32_t dy, const Texture& src, int32_t sx, int32_t sy, int32_t w, int32_t h);
void copy_with_alpha_map(Texture& dst, int32_t dx, int32_t dy, const Texture& src, int32_t sx, int32_t sy, int32_t w,
                         int32_t h);
void copy_stretch(Texture& dst, Rect d, const Texture& src, Rect s);
void fill(Texture& dst, Rect d, float r, float g, float b);
void fill_with_alpha(Texture& dst, Rect d, float r, float g, float b, float a);
// fill_with_alpha of the whole texture in rows [row0, row1) only, writing no
// flag: a whole-screen clear split into row bands.
void fill_rows_with_alpha(Texture& dst, int32_t row0, int32_t row1, float r, float g, float b, float a);
void fill_alpha_color(Texture& dst, Rect d, float r, float g, float b, float a);

// The general per-pixel paths, exactly as the routines are defined. The
// entry points above take faster loops where those give the same bytes;
// tests hold every fast path to these.
namespace reference {
void blit(Texture& dst, Rect d, const Texture* src, Rect s, bool flip_x, bool flip_y, ShaderKind kind,
          const ShaderParams& params, const BlendState& blend);
void draw_texture(Texture& dst, const Texture& src, int32_t x, int32_t y, Rect rect, uint8_t blend_rate,
                  uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode);
}  // namespace reference

}  // namespace draw
}  // namespace gfx
