// Fast loops of the glyph strokes: the emboldened glyph (ShaderKind::GlyphBold)
// and the edge of four widths. Each builds the glyph's row totals and the map
// of its settled points (gfx/stroke_bounds.h) once, records the settled pixels
// as coverage 0 or 1 and adds up the sum only on the rim between them, with
// the general path's own sums; so the bytes are the general path's, while the
// work per pixel no longer grows with the radius. The record
// (gfx/stroke_coverage.h) can be laid again wherever the same box lands.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "gfx/blit_fast.h"
#include "gfx/coverage_sum.h"
#include "gfx/draw.h"
#include "gfx/stroke_coverage.h"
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

// What the two draw over the area `a` (of a destination with the box where
// the call places it), recorded with the area's top-left pixel as the
// record's (0, 0). Only the area's pixels are summed, and only the glyph is
// read. A bold stroke without a radius (of 0 or less, or not a number) has no
// record: the general path draws it.
std::optional<StrokeCoverage> bold_coverage(const Area& a, const Texture& src, Rect dr, Rect sr, bool flip_x,
                                            bool flip_y, const ShaderParams& p);
StrokeCoverage edge_coverage(const Area& a, const Texture& glyph, int32_t k, int32_t y, int32_t bw, float e_left,
                             float e_up, float e_right, float e_down);

// Lays a record on the destination with its pixel (0, 0) at (x, y), drawing
// only the pixels inside the area `a` (within the destination), in the
// colour's floats; `blend` after the target's rule.
void draw_coverage(Texture& dst, const Area& a, const StrokeCoverage& c, int64_t x, int64_t y,
                   const std::array<float, 3>& colour, const BlendState& blend);

}  // namespace gfx::draw::fast
