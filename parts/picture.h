// The per-frame stepping of animated contents, the draw entry of a whole
// engine, and pictures of the parts (a texture, or a file).
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "gfx/texture.h"
#include "parts/draw.h"
#include "parts/engine.h"
#include "parts/flat_sound.h"

namespace parts {

// Steps the animated content of every part's current state in draw order:
// `elapsed` milliseconds, or `speed_up_elapsed` for a part with speed-up on;
// parts with update locked stay. Loop CGs, FLAT and flash players step here;
// the players hand their sounds to `sounds` (none: silent).
void step_animations(PartsEngineState& e, int32_t elapsed, int32_t speed_up_elapsed, FlatSoundPlayer* sounds = nullptr);

// Recomposes, then draws every part in draw order onto the target.
void draw(PartsEngineState& e, gfx::Texture& target, const DrawServices& services);

// The parts on opaque black at the screen's size, reduced by `reduction`
// (integer division of each side, at least 1) when it is above 1.
gfx::Texture render_image(PartsEngineState& e, int32_t reduction, const DrawServices& services);

// The picture written to `path`: QNT for a ".qnt" ending, BMP for ".bmp",
// PNG otherwise (any case), through the atomic write.
core::CoreResult<void> save_image_file(PartsEngineState& e, std::string_view path, int32_t reduction,
                                       const DrawServices& services);

}  // namespace parts
