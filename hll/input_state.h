// InputState: where host input arrives for the scripts (keys, pad buttons and
// axes with their key repeat, pointer, wheel, text input), read by the input
// libraries and by the parts engine's update.
#pragma once

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/vexlon_string.h"

namespace parts {
struct PartsInputState;
}

namespace hll {

// The repeat of one pad axis reported as a pair of keys.
struct AxisRepeat {
  uint64_t deadline = 0;  // milliseconds of the input clock; 0 = disarmed
  int8_t direction = 0;
  int8_t current = 0;
  bool repeating = false;
};

// What the parts engine receives for one update.
struct PartsInput {
  std::bitset<256> keys;
  bool wheel_up = false;
  bool wheel_down = false;
  bool left_button = false;
  bool right_button = false;
  bool mouse_reported = false;
  int32_t x = 0;
  int32_t y = 0;
  // The key edges since the previous snapshot, in arrival order (a press and
  // release between two snapshots gives both), and the text committed since
  // then with backspace and return as U+0008 and U+000A where they arrived.
  std::vector<int32_t> keys_down;
  std::vector<int32_t> keys_up;
  std::u32string text;
};

struct InputState {
  using Clock = std::chrono::steady_clock;

  // The first pad repeat comes this long after the first clearing, the next
  // ones this often while the stick is held.
  static constexpr uint64_t kFirstRepeatMs = 300;
  static constexpr uint64_t kNextRepeatMs = 50;

  std::string game_name;
  std::string spare_text;
  std::string composition;
  Clock::time_point clock = Clock::now();
  std::array<uint8_t, 256> keys{};
  std::array<uint8_t, 32> pad_buttons{};
  std::array<int32_t, 2> window_values{};
  std::array<uint8_t, 5> window_flags{0, 0, 1, 1, 1};
  AxisRepeat x_repeat;
  AxisRepeat y_repeat;
  std::array<int32_t, 6> axes{};
  bool pad_active = false;
  core::VexlonString text;
  std::array<std::bitset<256>, 3> key_sets;
  uint64_t update_counter = 0;
  std::array<int32_t, 3> cursor_request{};
  int32_t pointer_x = 0;
  int32_t pointer_y = 0;
  int32_t wheel = 0;
  int32_t screen_width = 1;
  int32_t screen_height = 1;
  int32_t text_box_font_size = 16;
  int32_t text_box_font_weight = 400;
  uint8_t pointer_shown = 1;
  bool report_mouse = true;
  bool report_keys = true;
  bool full_screen = false;
  bool text_input_active = false;
  bool composing = false;
  uint8_t input_string_flag = 1;
  uint8_t screen_mode = 2;
  uint8_t pointer_request = 2;
  uint8_t pointer_phase = 3;
  bool wheel_counted = false;
  bool wheel_taken = false;
  bool wheel_hold = false;
  // Set by a wheel event until a script reads or clears the wheel.
  bool wheel_pending = false;
  // Whether the pointer is over the screen; no input event changes it yet.
  std::optional<bool> pointer_inside = true;
  // The game's encoding: typed text is stored in it and erased by its characters.
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
  // Key edges and typed text waiting for the next parts snapshot. A host that
  // sends events while no snapshot is taken fills them only up to these
  // limits (far more than a frame of typing), so nothing grows without bound.
  static constexpr std::size_t kMaxPendingKeyEdges = 256;
  static constexpr std::size_t kMaxPendingText = 4096;
  std::vector<int32_t> pending_keys_down;
  std::vector<int32_t> pending_keys_up;
  std::u32string pending_text;

  static InputState create(std::string game_name, Clock::time_point clock, int32_t width, int32_t height);

  // Milliseconds of the input clock.
  uint64_t now_ms() const;

  void set_key(uint32_t code, bool down);
  void commit_text(std::string_view utf8);
  void set_composition(std::string_view utf8);
  // An axis event from the host.
  void axis_event(int32_t axis, int32_t value);
  // Query codes: 1 X negative, 2 X positive, 3 Y negative, 4 Y positive, 5-19
  // pad buttons 0-14.
  bool pad_key_down(uint8_t code) { return pad_key_down_at(code, now_ms()); }
  bool pad_key_down_at(uint8_t code, uint64_t now);
  // Clears the pad buttons and arms the repeat of held axes; answers now.
  uint64_t clear_pad_flags() { return clear_pad_flags_at(now_ms()); }
  uint64_t clear_pad_flags_at(uint64_t now);
  PartsInput parts_input_snapshot();

  // The key queries of the scripts look at the key table up to this code.
  static constexpr uint32_t kLastQueriedKey = 145;
  // A script's query of key `code`: noted as queried (and seen down), and a
  // mouse button asked after a pointer read moves the pointer phase on. True
  // when the key table holds the key down.
  bool query_key(uint32_t code);
  // A script's read of the pointer: counted, and the pointer phase moves on.
  void note_pointer_read();
  // Moves the pointer and asks the host to move its own there.
  void warp_pointer(int32_t x, int32_t y);
  // Key-table entries 0 to kLastQueriedKey go up, all but `keep` when given.
  void clear_queried_keys(std::optional<uint32_t> keep = std::nullopt);
};

// Copies one snapshot into the parts engine's input record: the pointer, the
// keys held (virtual keys 1 and 2 are the buttons), one wheel step forward or
// backward, and the key edges and typed text, which the input pass consumes.
void copy_to_parts(PartsInput in, parts::PartsInputState& out);

}  // namespace hll
