// Fast loops of the glyph strokes: the emboldened glyph (ShaderKind::GlyphBold)
// and the edge of four widths. Each builds the glyph's row totals and the map
// of its settled points (gfx/stroke_bounds.h) once, writes the settled pixels
// as coverage 0 or 1 and adds up the sum only on the rim between them, with
// the general path's own sums; so the bytes are the general path's, while the
// work per pixel no longer grows with the radius.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/blit_fast.h"
#include "gfx/coverage_sum.h"
#include "gfx/draw.h"
#include "gfx/texture.h"

namespace gfx::draw::fast {

// ShaderKind::GlyphBold with a source, any blend. `blend` is the state after
// the target's own rule (area::for_target).
bool glyph_bold(Texture& dst, const Area& a, const Texture& src, Rect dr, Rect sr, bool flip_x, bool flip_y,
                const ShaderParams& p, const BlendState& blend);

// The pixels of draw_glyph_edge: the glyph's box at column k and row y, bw
// columns wide (already known to be more than 0), cut to the area `a`; the
// colour's floats; `blend` after the target's rule.
void glyph_edge(Texture& dst, const Area& a, const Texture& glyph, int32_t k, int32_t y, int32_t bw,
                const std::array<float, 3>& colour, const BlendState& blend, float e_left, float e_up, float e_right,
                float e_down);

}  // namespace gfx::draw::fast
