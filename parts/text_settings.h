// The text setters of part states and their queries, the whole-text setters
// (set_text, set_font), the drag flag and the controller reset.
//
// Every setter takes a state number 1..3 (anything else answers false before
// a part is created), makes the state a text state, stores its value and lays
// the stored text out again only when a compared setting changed or the state
// has no picture yet. Queries never create a part.
#pragma once

#include <cstdint>

#include "core/vexlon_string.h"
#include "parts/engine.h"

namespace parts {

// The font weight of a bold width: 400 unless the width is above 0 (NaN
// included), else its thousandfold cut toward zero to an unsigned 32-bit
// value (saturating at 4294967295), kept as the bits of the signed field.
int32_t weight_of_bold_width(float bold_width);
// The thousandfold of a bold width in single precision, cut toward zero to an
// unsigned 32-bit value: 0 below 1/1000 and for NaN, 4294967295 past the range.
uint32_t thousandfold_weight(float bold_width);

bool set_font_size(PartsEngineState& e, int32_t n, int32_t size, int32_t state);
bool set_font_type(PartsEngineState& e, int32_t n, int32_t face, int32_t state);
bool set_font_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b, int32_t state);
bool set_font_edge_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b, int32_t state);
bool set_font_bold_weight(PartsEngineState& e, int32_t n, float weight, int32_t state);
bool set_font_edge_weight(PartsEngineState& e, int32_t n, float edge, int32_t state);
bool set_text_char_space(PartsEngineState& e, int32_t n, int32_t space, int32_t state);
bool set_text_line_space(PartsEngineState& e, int32_t n, int32_t space, int32_t state);
bool set_text_enable_tag(PartsEngineState& e, int32_t n, bool on, int32_t state);
bool set_text_pos(PartsEngineState& e, int32_t n, int32_t pos, int32_t state);
bool set_text_x_offset(PartsEngineState& e, int32_t n, float x, int32_t state);
// The character spacing as given, and the horizontal scales of the glyphs and
// of the spaces.
bool set_text_char_space_float(PartsEngineState& e, int32_t n, float space, int32_t state);
bool set_text_scale_x(PartsEngineState& e, int32_t n, float scale, int32_t state);
bool set_text_space_scale_x(PartsEngineState& e, int32_t n, float scale, int32_t state);
struct RubyFont {
  int32_t face = 0, size = 10;
  int32_t r = 255, g = 255, b = 255;
  float bold_width = 0, edge = 0;
  int32_t edge_r = 0, edge_g = 0, edge_b = 0;
  int32_t char_spacing = 0;
};
bool set_text_ruby_font(PartsEngineState& e, int32_t n, const RubyFont& ruby, int32_t state);

// Appends to the state's text and lays out only the new piece.
bool add_text(PartsEngineState& e, int32_t n, const core::VexlonString& text, int32_t state);
// Replaces the state's text.
bool set_text(PartsEngineState& e, int32_t n, const core::VexlonString& text, int32_t state);
// Draws the text pictures that set_text and add_text left waiting. Every
// reader of part pictures (drawing, hit tests by pixel, the frame) calls it
// first, and so does whatever changes the engine's font manager.
void settle_text_pictures(PartsEngineState& e);
struct FontSettings {
  int32_t face = 0, size = 16;
  int32_t r = 255, g = 255, b = 255;
  float bold_weight = 0;
  int32_t edge_r = 0, edge_g = 0, edge_b = 0;
  float edge_weight = 0;
};
bool set_font(PartsEngineState& e, int32_t n, const FontSettings& font, int32_t state);

// The text of a text state; the empty string otherwise.
core::VexlonString text_of(const PartsEngineState& e, int32_t n, int32_t state);
const TextContent* text_content(const PartsEngineState& e, int32_t n, int32_t state);
void fix_text(PartsEngineState& e, int32_t n, bool on);
bool is_fixed_text(const PartsEngineState& e, int32_t n);

// The draggable flag (low 8 bits); nothing is recomposed.
void set_drag(PartsEngineState& e, int32_t n, int32_t flag);
// One controller, id 0, active, and the next id 1.
void reset_controllers(PartsEngineState& e);

}  // namespace parts
