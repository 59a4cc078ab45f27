// The input pass: which part lies under the pointer, hover and pressed looks,
// presses and clicks, widget reactions to wheel, pointer and typing, drag and
// drop, and the messages that tell the script.
//
// Everything the pass keeps between frames lives in the engine's input record
// (`PartsInputState`) and in the parts' hover flags and state indexes. The
// draw order may hold numbers whose part has left the map: every walk looks
// each number up and passes over those.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "parts/engine.h"
#include "parts/motion.h"

namespace parts::input {

// The message types the pass queues.
enum class MessageType : int32_t {
  CursorEnter = 1,
  CursorMove = 2,
  CursorLeave = 3,
  Wheel = 4,
  Click = 5,
  CursorRest = 6,
  DragBegin = 7,
  DragMove = 8,
  DragEnd = 9,
  DropEnter = 10,
  DropOver = 11,
  Drop = 12,
  DropLeave = 13,
  KeyDown = 14,
  KeyHeld = 15,
  KeyUp = 17,
  Scroll = 20,
};

// The run's facts the pass reads besides the engine.
struct InputOptions {
  bool version8 = false;   // scripts that get the global pointer messages
  bool version14 = false;  // scripts whose parts with alpha 0 take no input
  // When set, the press-edge hit dump and the eligibility lines are appended here.
  std::string* hit_debug = nullptr;
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
};

struct DragMove {
  int32_t part = 0, x = 0, y = 0;
  bool operator==(const DragMove&) const = default;
};

struct InputOutcome {
  std::vector<int32_t> touched;  // in the order they changed; may repeat
  std::optional<DragMove> drag_move;
  bool changed = false;
};

// Whether (x, y) lies on the part as state `state_index` (0..2) shows it.
bool hit_test(const Part& part, const PartsEngineState& e, int state_index, int32_t x, int32_t y);

InputOutcome process_input(PartsEngineState& e, const InputOptions& options, MotionSoundPlayer* sounds,
                           int32_t elapsed);

// The spans in which input produces messages.
void begin_input(PartsEngineState& e);
void end_input(PartsEngineState& e);

// Whether the focus part is an enabled, writable text box: while it is, the
// host is asked to show its keyboard.
bool focus_wants_text(const PartsEngineState& e);

// IsCursorIn: false for a state number outside 1..3 and for unknown parts.
bool is_cursor_in(PartsEngineState& e, int32_t n, int32_t state, int32_t x, int32_t y);

}  // namespace parts::input

namespace parts {

// The input half of the per-frame update: reports scrollbar positions the
// script changed, then (unless input is off) composes, runs the input pass
// and applies its outcome: the drag move, the touched widgets (queued for a
// refresh; radio members stay exclusive) and a second composition.
void update_input(PartsEngineState& e, const input::InputOptions& options, MotionSoundPlayer* sounds, int32_t elapsed);

}  // namespace parts
