// Composition of one part with its parent, the origin-position modes, and the
// setters and getters of a part's own parameters and flags.
#pragma once

#include <array>
#include <cstdint>

#include "parts/engine.h"

namespace parts {

// Nearest integer, halves away from zero, saturating, NaN 0: every float to
// int conversion of placement.
int32_t round_i32(float v);

PartParams compose(const PartParams& parent, const PartParams& own, int32_t screen_width, int32_t screen_height);
// The content offset of an origin mode for a content of w x h; a mode outside
// 1..9 acts as 1. Offsets are negated as 32-bit values that wrap. Inline with
// apply_origin_mode: arranging a box applies the mode to every state of
// every child.
inline std::pair<int32_t, int32_t> origin_offset(int32_t mode, int32_t w, int32_t h) {
  // Mode 1, the one nearly every part has, names the top-left corner too.
  if (mode <= 1 || mode > 9) return {0, 0};
  const auto neg = [](int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); };
  // Modes run left to right, then top to bottom: 1 top-left ... 9 bottom-right.
  const int32_t column = (mode - 1) % 3, row = (mode - 1) / 3;
  return {column == 0 ? 0 : neg(column == 1 ? w / 2 : w), row == 0 ? 0 : neg(row == 1 ? h / 2 : h)};
}
// A state with a surface area: the offset of the area's size, less the area's
// corner, and the drawn rectangle clipped to the content.
void apply_origin_mode_in_area(PartState& state, int32_t mode, int32_t x, int32_t y);
inline void apply_origin_mode(PartState& state, int32_t mode, int32_t x, int32_t y) {
  if (state.surface_area.width != 0 || state.surface_area.height != 0) {
    apply_origin_mode_in_area(state, mode, x, y);
    return;
  }
  const auto [ox, oy] = origin_offset(mode, state.content_width, state.content_height);
  const auto add = [](int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  };
  state.origin_x = ox;
  state.origin_y = oy;
  state.draw_rect = {add(x, ox), add(y, oy), state.content_width, state.content_height};
}
void set_content_size(PartState& state, int32_t width, int32_t height, int32_t mode, int32_t x, int32_t y);
using Matrix3 = std::array<std::array<float, 3>, 3>;
Matrix3 invert_matrix3(const Matrix3& m);

// Position.
void set_pos(PartsEngineState& e, int32_t n, int32_t x, int32_t y);
void set_pos_float(PartsEngineState& e, int32_t n, float x, float y);
void set_pos_rate(PartsEngineState& e, int32_t n, float rx, float ry);
int32_t get_x(PartsEngineState& e, int32_t n);
int32_t get_y(PartsEngineState& e, int32_t n);
int32_t get_z(PartsEngineState& e, int32_t n);

// Recomposing setters.
void set_z(PartsEngineState& e, int32_t n, int32_t z);
void set_show(PartsEngineState& e, int32_t n, bool show);
void set_alpha(PartsEngineState& e, int32_t n, int32_t alpha);
void set_add_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b);
std::array<int32_t, 3> get_add_color(PartsEngineState& e, int32_t n);
void set_multiply_color(PartsEngineState& e, int32_t n, int32_t r, int32_t g, int32_t b);
std::array<int32_t, 3> get_multiply_color(PartsEngineState& e, int32_t n);
void set_mag_x(PartsEngineState& e, int32_t n, float v);
void set_mag_y(PartsEngineState& e, int32_t n, float v);
float get_mag_x(PartsEngineState& e, int32_t n);
float get_mag_y(PartsEngineState& e, int32_t n);
void set_rotate_x(PartsEngineState& e, int32_t n, float v);
void set_rotate_y(PartsEngineState& e, int32_t n, float v);
void set_rotate_z(PartsEngineState& e, int32_t n, float v);
float get_rotate_x(PartsEngineState& e, int32_t n);
float get_rotate_y(PartsEngineState& e, int32_t n);
float get_rotate_z(PartsEngineState& e, int32_t n);
void set_sub_color_mode(PartsEngineState& e, int32_t n, bool on);
bool is_sub_color_mode(const PartsEngineState& e, int32_t n);
void set_alpha_clipper(PartsEngineState& e, int32_t n, int32_t clipper);
int32_t get_alpha_clipper(PartsEngineState& e, int32_t n);
void set_origin_pos_mode(PartsEngineState& e, int32_t n, int32_t mode);
int32_t get_origin_pos_mode(PartsEngineState& e, int32_t n);
void set_vibration_pos(PartsEngineState& e, int32_t n, float x, float y);
void set_reverse_lr(PartsEngineState& e, int32_t n, bool on);
void set_reverse_tb(PartsEngineState& e, int32_t n, bool on);
int32_t get_alpha(PartsEngineState& e, int32_t n);
bool is_show(PartsEngineState& e, int32_t n);

// Plain setters and getters.
void set_clickable(PartsEngineState& e, int32_t n, bool v);
bool is_clickable(PartsEngineState& e, int32_t n);
void set_pass_cursor(PartsEngineState& e, int32_t n, bool v);
bool is_pass_cursor(PartsEngineState& e, int32_t n);
void set_pixel_decide(PartsEngineState& e, int32_t n, bool v);
bool is_pixel_decide(PartsEngineState& e, int32_t n);
void set_wheelable(PartsEngineState& e, int32_t n, bool v);
void set_lock_update(PartsEngineState& e, int32_t n, bool v);
bool is_lock_update(const PartsEngineState& e, int32_t n);
void set_draw_filter(PartsEngineState& e, int32_t n, int32_t v);
int32_t get_draw_filter(PartsEngineState& e, int32_t n);
void set_group_number(PartsEngineState& e, int32_t n, int32_t v);
void set_delegate_index(PartsEngineState& e, int32_t n, int32_t v);
void set_want_save_back_scene(PartsEngineState& e, int32_t n, bool v);
bool is_want_save_back_scene(PartsEngineState& e, int32_t n);
void set_message_window_show_link(PartsEngineState& e, int32_t n, bool v);
bool get_message_window_show_link(PartsEngineState& e, int32_t n);
void set_message_window_effect_link(PartsEngineState& e, int32_t n, bool v);
bool is_message_window_effect_link(PartsEngineState& e, int32_t n);
void set_anchor(PartsEngineState& e, int32_t n, int32_t top, int32_t bottom, int32_t left, int32_t right);
bool set_input_state(PartsEngineState& e, int32_t n, int32_t state);
int32_t get_input_state(PartsEngineState& e, int32_t n);
// `sound_exists` (may be null) answers whether a sound number exists.
bool set_click_sound_number(PartsEngineState& e, int32_t n, int32_t sound, bool (*sound_exists)(int32_t));
bool set_on_cursor_sound_number(PartsEngineState& e, int32_t n, int32_t sound, bool (*sound_exists)(int32_t));
void set_enable_input_process(PartsEngineState& e, int32_t n, bool on);
void set_on_cursor_show_link(PartsEngineState& e, int32_t n, int32_t link);
int32_t get_on_cursor_show_link(PartsEngineState& e, int32_t n);
void set_group_decide_click(PartsEngineState& e, int32_t group, bool v);
void set_group_decide_on_cursor(PartsEngineState& e, int32_t group, bool v);

// Surface areas and where a state is drawn.
bool set_surface_area_rect(PartsEngineState& e, int32_t n, int32_t x, int32_t y, int32_t width, int32_t height,
                           int32_t state);
Rect get_surface_area(const PartsEngineState& e, int32_t n, int32_t state);
int32_t get_upper_left_x(PartsEngineState& e, int32_t n, int32_t state);
int32_t get_upper_left_y(PartsEngineState& e, int32_t n, int32_t state);
float get_absolute_x(const PartsEngineState& e, int32_t n);
float get_absolute_y(const PartsEngineState& e, int32_t n);
int32_t get_absolute_z(const PartsEngineState& e, int32_t n);
// The largest composed Z of the part and its descendants, passing over
// listed numbers without a part (the numbered operations use it).
int32_t get_absolute_max_z(const PartsEngineState& e, int32_t n);
// The same as GetComponentAbsoluteMaxPosZ answers it: a listed number
// without a part counts as Z 0, so a subtree wholly below 0 that lists one
// answers 0.
int32_t absolute_max_z(const PartsEngineState& e, int32_t n);

// Clears every reference the input record holds to part n.
void clear_input_refs(PartsInputState& input, int32_t n);
// Clears every part reference of the input record.
void clear_all_input_refs(PartsInputState& input);

}  // namespace parts
