// Numerals: numeral fonts built from CGs or a text font, the drawing of a
// number into a state's texture, and the numeral setters of part states.
//
// A font is found again when it is set with the same arguments (the same
// kind, CGs, widths, pattern, or text style, full pitch and text scale), so a
// script that sets its font every frame does not grow the table; otherwise a
// new one is appended, and a state names its font by index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "assets/asset_manager.h"
#include "core/vexlon_string.h"
#include "gfx/font.h"
#include "parts/asset_source.h"
#include "parts/engine.h"

namespace parts {

// Builds the twelve cells by the font's kind; a cell the source lacks stays
// a 1 x 1 transparent placeholder.
void build_numeral_font(NumeralFont& font, const PartsAssetSource& source, gfx::font::FontManager& fonts);
// What a font's cell pictures hold, as the run's native-table budget counts
// them beside the font's place in the table.
uint64_t cell_bytes(const NumeralFont& font);
// Holds in the engine's numeral-font lease (made in its budget when it has
// none) what the font table holds now: a table put in place whole, such as
// one read from an engine image. The setters that add a font answer false,
// adding none, when the budget has no room for it.
void count_numeral_fonts(PartsEngineState& e);
// Draws the numeral into the state; false when its font index lies beyond
// the table (the state is then left alone).
bool render_numeral(const NumeralContent& numeral, PartState& state, const std::vector<NumeralFont>& fonts,
                    int32_t origin_mode, int32_t x, int32_t y);

// Setters of a state's numeral (the state becomes a numeral first); each
// redraws and answers the redraw's result, false for a state outside 1..3.
bool set_numeral_number(PartsEngineState& e, int32_t n, int32_t number, int32_t state);
bool set_numeral_length(PartsEngineState& e, int32_t n, int32_t length, int32_t state);
bool set_numeral_space(PartsEngineState& e, int32_t n, int32_t space, int32_t state);
bool set_numeral_show_comma(PartsEngineState& e, int32_t n, bool on, int32_t state);
bool set_numeral_show_padding(PartsEngineState& e, int32_t n, bool on, int32_t state);
bool set_numeral_full_pitch(PartsEngineState& e, int32_t n, bool on, int32_t state);
bool set_numeral_show_type(PartsEngineState& e, int32_t n, int32_t type, int32_t state);

// Fonts: a text style (kind 3), a CG name pattern (kind 2), consecutive CG
// numbers (kind 0), or one CG cut by twelve widths (kind 1).
bool set_numeral_font(PartsEngineState& e, int32_t n, const gfx::font::TextStyle& style, bool full_pitch,
                      int32_t state);
bool set_numeral_cg(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t state,
                    const assets::AssetManager* assets);
// The script functions' form: each cell's CG number looked up by its name
// first, kept in the font and its saved image.
bool set_numeral_cg_numbered(PartsEngineState& e, int32_t n, const core::VexlonString& pattern, int32_t state,
                             const assets::AssetManager* assets);
bool set_numeral_cg_by_number(PartsEngineState& e, int32_t n, int32_t first, int32_t state,
                              const assets::AssetManager* assets);
bool set_numeral_linked_cg_width_list(PartsEngineState& e, int32_t n, const std::optional<core::VexlonString>& name,
                                      int32_t cg_number, const std::array<int32_t, kNumeralCells>& widths,
                                      int32_t state, const assets::AssetManager* assets);

// Queries; neither creates the part.
const NumeralContent* numeral_state(const PartsEngineState& e, int32_t n, int32_t state);
const NumeralFont* numeral_font_of(const PartsEngineState& e, int32_t n, int32_t state);

}  // namespace parts
