// Drawing a plane of one colour without making its image: one row of the
// colour, drawn repeated down the plane's rows in one call.
#pragma once

#include <cstdint>

#include "gfx/draw.h"

namespace gfx::draw {

// draw_texture_rows of a picture `height` rows high each of whose rows is the
// one row of `row`, with the rect ignored: the same bytes as drawing that
// picture. Like draw_texture_rows it writes no flag of either texture (the
// caller syncs the target from its GPU copy before and marks it drawn).
void draw_repeated_row(Texture& dst, const Texture& row, int32_t height, int32_t x, int32_t y, uint8_t blend_rate,
                       uint32_t multiply_color, uint32_t add_color, DrawMethod method, bool sprite_mode, int32_t row0,
                       int32_t row1);

}  // namespace gfx::draw
