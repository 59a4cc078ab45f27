// What the engine-image bodies of the PartsEngine library offer beside them:
// the back scene, the reduced screenshot and thumbnails, and the checks
// before Load hands a title's field layer to the rebuild.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "gfx/texture.h"
#include "hll/field_restore.h"
#include "hll/state.h"
#include "libs/parts/parts_lib.h"

namespace libs::parts_lib {

// A 32-bit member of the struct a heap slot holds, by name.
vm::VmResult<int32_t> struct_int_member(const vm::Vm& machine, int32_t slot, std::string_view member);
// After a successful image load: the request for the field-layer rebuild when
// the run, the caller and the script's objects ask for one, none otherwise.
// Takes the state's lock for its last check only.
vm::VmResult<std::optional<hll::FieldRestoreRequest>> field_restore_request(const vm::Vm& machine,
                                                                            const hll::StateHandle& state);

// The back scene: dropped with its scene entry; replaced only by an image
// that loads whole (the old one stays otherwise).
void drop_back_scene(hll::HllState& hs);
bool load_back_scene(hll::HllState& hs, std::span<const int32_t> words);

// SaveThumbnail's picture size for an asked width on a screen.
std::pair<int32_t, int32_t> thumbnail_size(int32_t screen_w, int32_t screen_h, int32_t width);
// The sizes a screen of w x h goes through on its way to tw x th: halvings
// while both halves stay above the target, then the target.
std::vector<std::pair<int32_t, int32_t>> thumbnail_steps(int32_t w, int32_t h, int32_t tw, int32_t th);
// The screen reduced to exactly tw x th on opaque black, alpha 255 throughout.
gfx::Texture reduced_screenshot(const gfx::Texture& screen, int32_t tw, int32_t th);
// Writes the reduced screen as QNT at the name inside the save folder; false,
// without a word, when it cannot be written.
bool save_thumbnail(hll::HllState& hs, PartsLibState& ls, const vm::Vm& machine, const core::VexlonString& name,
                    int32_t width, int32_t height);
// Composes a frame and writes it reduced by the divisor (below 2 counts as
// 1), each side at least 1, as save_thumbnail does.
bool save_reduced_screenshot(hll::HllState& hs, PartsLibState& ls, const vm::Vm& machine,
                             const core::VexlonString& name, int32_t divisor);

}  // namespace libs::parts_lib
