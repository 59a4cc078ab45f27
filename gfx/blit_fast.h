// Fast loops of draw::blit for the two settings text and sprite effects draw
// most: a glyph's coverage written in one colour at the glyph's own size, and
// a picture drawn (usually stretched) onto the target with the screen blend. Each returns
// false when its arguments are not ones it gives the general path's bytes
// for; the caller then takes the general path.
#pragma once

#include <cstdint>
#include <optional>

#include "gfx/blend.h"
#include "gfx/draw.h"
#include "gfx/texture.h"

namespace gfx::draw::fast {

// The destination pixels a blit reaches: columns [x0, x1), rows [y0, y1),
// already cut to the destination and not empty.
struct Area {
  int32_t x0, y0, x1, y1;
};

// What the glyph loops do to the colour: replace it (One, Zero) or blend the
// colour over it by the coverage (SrcAlpha, OneMinusSrcAlpha), in floats;
// and to the alpha: keep it (Zero, One), replace it by the coverage (One,
// Zero), or raise it to the coverage (equation Max, which the factors do
// not enter). None for a blend that does anything else.
enum class GlyphColour { Replace, Over };
enum class GlyphAlpha { Keep, Replace, Max };
struct GlyphRule {
  GlyphColour colour;
  GlyphAlpha alpha;
};
std::optional<GlyphRule> glyph_rule(const BlendState& blend);

// ShaderKind::Glyph from the source's red byte at its own size (no flip,
// source and destination rectangles of one size) with the colour replaced
// (factors One and Zero) or blended by the coverage (SrcAlpha and
// OneMinusSrcAlpha), and the alpha replaced, kept, or raised to the coverage
// (equation Max, which the factors do not enter). `blend` is the
// state after the target's own rule (area::for_target).
bool glyph_exact(Texture& dst, const Area& a, const Texture& src, Rect dr, Rect sr, const ShaderParams& p,
                 const BlendState& blend);

// ShaderKind::Sample under the screen blend (colour factors One and
// OneMinusSrcColor) with the destination alpha kept: whole pixels when
// `exact` (the general path's test: same sizes, no flip), else stretched or
// flipped bilinearly.
bool sample_screen(Texture& dst, const Area& a, const Texture& src, Rect dr, Rect sr, bool exact, bool flip_x,
                   bool flip_y, const BlendState& blend);

}  // namespace gfx::draw::fast
