// The legacy main surface and the screen: the surface 0x100000 that stands
// for what the player sees, made at the screen's size on the first use of a
// legacy surface. Once a library has shown it, frames draw it under the
// scene; until then a frame gives the finished screen back to it. Every
// routine runs under the library state's lock.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/cg/cg_image.h"

namespace hll {
struct HllState;
}

namespace hll::vm_legacy_hll {

// Makes the legacy table ready with its main surface at the screen's size and
// copies the screen into it; nothing when the table is ready already.
void prepare_main_surface(HllState& hs);
// Copies the screen's colour into the marked main surface (which keeps its
// alpha); nothing without one.
void capture_screen(HllState& hs);
// Copies the marked legacy main surface onto the screen, or without one the
// drawing library's own main surface (entry 0); nothing without either. What
// it shows is marked as shown (the table's main_shown).
void present_main_surface(HllState& hs);
// CG number n in the in-memory table the sprite libraries and the parts
// engine share (the screen's parts engine holds it); null when it has none.
const cg::CgImage* memory_cg(const HllState& hs, int32_t n);
// CG number n: from the in-memory table, else from the game's CG archives;
// none when neither has it or it does not decode.
std::optional<cg::CgImage> load_cg(const HllState& hs, int32_t n);

}  // namespace hll::vm_legacy_hll
