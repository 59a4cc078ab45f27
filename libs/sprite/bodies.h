// The sprite family's function bodies by name: each group of functions adds
// its own from its file, and the records take from them what their lists
// name. The groups build on the family state alone; the records above them
// (sprite_lib.h) put them together.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "hll/registry.h"
#include "libs/sprite/qlim_state.h"

namespace libs::sprite {

using Bodies = hll::registry::Bodies;

// CG lookups of the sprite libraries: the in-memory tables of the screen's
// parts engine first, then the game's archives.
std::optional<cg::CgImage> cg_by_number(const hll::HllState& hs, int32_t cg);
// The image and its asset number (the table's entries have none: 0).
std::optional<std::pair<cg::CgImage, int32_t>> cg_by_name(const hll::HllState& hs, const core::VexlonString& name);
std::optional<assets::CgHeader> cg_header_by_number(const hll::HllState& hs, int32_t cg);
std::optional<assets::CgHeader> cg_header_by_name(const hll::HllState& hs, const core::VexlonString& name);
bool cg_exists_by_number(const hll::HllState& hs, int32_t cg);
bool cg_exists_by_name(const hll::HllState& hs, const core::VexlonString& name);
// The table half alone, for the multi-sprites' view update.
hll::CgInMemory cg_in_memory(const hll::HllState& hs);
// Puts CG `cg` (1-based) into sprite n: false (sprite still made) when no CG
// archive holds it; false without creating for n below -1.
bool set_sprite_cg_by_number(hll::HllState& hs, QlimState& qs, int32_t n, int32_t cg);
bool set_sprite_cg_2x_by_number(hll::HllState& hs, QlimState& qs, int32_t n, int32_t cg);

// The members of a text-metrics structure that SP_TextDraw reads, and the
// style they give (colour, size, weight, face taken unsigned, edges and edge
// colour; the other fields at their defaults). `m` holds at least that many.
inline constexpr std::size_t kTextMetricsMembers = 13;
gfx::font::TextStyle text_style_from_metrics(std::span<const int32_t> m);
// The font manager of the screen, set to draw in the game's encoding.
gfx::font::FontManager& fonts_of(hll::HllState& hs);
// SP_SetTextSprite: sprite n becomes the first character of the text in the
// text-sprite style, at least `min_width` pixels wide. With `shows` a sprite
// the script hid is shown again (ZorvathSpriteEngine's text sprites are shown
// planes); without, its hidden mark stays.
vm::HllFunction text_sprite_body(const Handles& h, int32_t min_width, bool shows = false);

// `qlim`: the version of the QLIM libraries, else that of ZorvathSpriteEngine.
void add_sprite_table_bodies(Bodies& b, const Handles& h, bool qlim);
void add_system_bodies(Bodies& b, const Handles& h);
void add_wallpaper_bodies(Bodies& b, const Handles& h);
void add_text_pen_bodies(Bodies& b, const Handles& h);
void add_number_text_bodies(Bodies& b);
void add_text_sprite_bodies(Bodies& b, const Handles& h);
// `qlim`: the draw-method numbering of the QLIM libraries, else Zorvath's and
// the Zorvath-only colour, area, transform and suspend functions.
void add_draw_bodies(Bodies& b, const Handles& h, bool qlim);
void add_cg_query_bodies(Bodies& b, const Handles& h, bool qlim);
void add_pixel_bodies(Bodies& b, const Handles& h);
// SP_SaveCG. The QLIM libraries make the target's folders before they look
// at the sprite and keep them; PlimskSpriteEngine takes the folders it made
// away again when the save fails, so a failed call changes nothing.
enum class SaveCgFolders : uint8_t { Kept, UndoneOnFailure };
vm::HllFunction save_cg_body(const Handles& h, SaveCgFolders folders);
void add_transition_bodies(Bodies& b, const Handles& h);
void add_sound_bodies(Bodies& b, const Handles& h);
// Keys, pointer, wheel, pad and Sleep.
void add_input_bodies(Bodies& b, const Handles& h);
// ZorvathSpriteEngine's character-sprite functions.
void add_char_sprite_bodies(Bodies& b, const Handles& h);
// One QuakeScreen offset along an axis of `amplitude` at strength f (1 at the
// start, falling towards 0); draws a random number only for an amplitude of 1 or more.
int32_t quake_offset(core::Mt19937& rng, int32_t amplitude, float f);
// The companions' own bodies.
Bodies cg_manager_bodies(const Handles& h);
Bodies chr_loader_bodies(const Handles& h);
Bodies main_surface_bodies(const Handles& h);

}  // namespace libs::sprite
