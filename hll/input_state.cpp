// Key, text, pad-axis repeat and snapshot rules of the input state.
#include "hll/input_state.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/encoding.h"
#include "core/utf8.h"
#include "parts/engine.h"

namespace hll {

InputState InputState::create(std::string game_name, Clock::time_point clock, int32_t width, int32_t height) {
  InputState s;
  s.game_name = std::move(game_name);
  s.clock = clock;
  s.screen_width = width;
  s.screen_height = height;
  return s;
}

// A start point still in the future gives 0; converted to unsigned, the negative span would become
// a huge time.
uint64_t InputState::now_ms() const {
  const auto elapsed = Clock::now() - clock;
  if (elapsed.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

namespace {
constexpr uint32_t kBackspaceKey = 8;
constexpr uint32_t kReturnKey = 13;
}  // namespace

// Edges and pending text arise only when the state changes, so repeated down events of a held key
// add none. A full queue drops the edge, but the key table is still updated.
void InputState::set_key(uint32_t code, bool down) {
  if (code >= 256) return;
  const bool was_down = keys[code] != 0;
  if (down != was_down) {
    std::vector<int32_t>& edges = down ? pending_keys_down : pending_keys_up;
    if (edges.size() < kMaxPendingKeyEdges) edges.push_back(static_cast<int32_t>(code));
    if (down && pending_text.size() < kMaxPendingText) {
      if (code == kBackspaceKey) pending_text.push_back(U'\b');
      if (code == kReturnKey) pending_text.push_back(U'\n');
    }
  }
  keys[code] = down ? 1 : 0;
  // Outside the change test on purpose of repetition: each down event of a held backspace erases
  // one more character, except during a composition.
  if (down && code == 8 && text_input_active && !composing) text.pop_back_in(encoding);
}

// The text goes two ways: as code points to the next parts snapshot in any case, and in the game's
// encoding to the text box only while text input is active.
void InputState::commit_text(std::string_view utf8) {
  for (char32_t c : core::utf8::decode(utf8)) {
    if (pending_text.size() >= kMaxPendingText) break;
    pending_text.push_back(c);
  }
  if (!text_input_active) return;
  std::vector<uint8_t> bytes = core::encoding::encode(utf8, encoding);
  // Bytes from the first 0 on are cut off; without a 0, find gives the end and everything is
  // stored.
  const auto zero = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  text.push_bytes(std::span<const uint8_t>(bytes.data(), static_cast<std::size_t>(zero - bytes.begin())));
  composing = false;
  composition.clear();
}

void InputState::set_composition(std::string_view utf8) {
  if (!text_input_active) return;
  composing = !utf8.empty();
  composition = std::string(utf8);
}

void InputState::axis_event(int32_t axis, int32_t value) {
  if (axis < 0 || axis >= 6) return;
  if (axis < 2) {
    // Values from -13500 to 13500 count as centred; -13501 gives -1 and 13501 gives 1.
    const int8_t dir = value < -13500 ? -1 : value >= 13501 ? 1 : 0;
    AxisRepeat& r = axis == 0 ? x_repeat : y_repeat;
    // A new direction shows as a key at once and drops the waiting repeat. Events that keep the
    // direction leave the timer alone, so small stick movements do not restart it.
    if (dir != r.direction) {
      r.deadline = 0;
      r.direction = dir;
      r.current = dir;
      r.repeating = false;
    }
  }
  axes[static_cast<std::size_t>(axis)] = std::clamp(value, -32768, 32767);
  pad_active = true;
}

bool InputState::pad_key_down_at(uint8_t code, uint64_t now) {
  if (code >= 5 && code <= 19) return pad_buttons[code - 5] != 0;
  if (code < 1 || code > 4) return false;
  AxisRepeat& r = code <= 2 ? x_repeat : y_repeat;
  const int8_t wanted = (code == 1 || code == 3) ? -1 : 1;
  if (r.current == wanted) return true;
  // Unsigned: a disarmed deadline of 0 wraps to the largest value and never fires.
  if (r.deadline - 1 < now) {
    r.repeating = true;
    r.deadline = 0;
    r.current = r.direction;
    return r.current == wanted;
  }
  return false;
}

uint64_t InputState::clear_pad_flags_at(uint64_t now) {
  pad_buttons.fill(0);
  for (AxisRepeat* r : {&x_repeat, &y_repeat}) {
    // An axis already cleared is skipped, so clearing every frame does not push its deadline back.
    // Held at 1000, the first clearing arms 1300; once that has fired, a clearing at 1310 arms
    // 1360.
    if (r->current == 0) continue;
    r->current = 0;
    r->deadline = now + (r->repeating ? kNextRepeatMs : kFirstRepeatMs);
  }
  return now;
}

PartsInput InputState::parts_input_snapshot() {
  PartsInput in;
  // With wheel_hold set, a turn already taken is not reported again; without it, each snapshot
  // reports the wheel for as long as its value is not 0.
  if (!(wheel_hold && wheel_taken)) {
    wheel_taken = wheel != 0;
    in.wheel_up = wheel > 0;
    in.wheel_down = wheel < 0;
  }
  if (report_keys) {
    for (std::size_t k = 0; k < 256; ++k) {
      if (!keys[k]) continue;
      in.keys.set(k);
      key_sets[1].set(k);
    }
  }
  if (report_mouse) {
    in.mouse_reported = true;
    in.left_button = keys[1] != 0;
    in.right_button = keys[2] != 0;
    if (in.left_button) key_sets[1].set(1);
    if (in.right_button) key_sets[1].set(2);
    pointer_phase = pointer_phase == 0 ? 1 : 3;
    ++update_counter;
  }
  in.x = pointer_x;
  in.y = pointer_y;
  // The exchange empties the queues, so an edge reaches one snapshot only. This happens even with
  // report_keys off.
  in.keys_down = std::exchange(pending_keys_down, {});
  in.keys_up = std::exchange(pending_keys_up, {});
  in.text = std::exchange(pending_text, {});
  return in;
}

// The pointer phase: 0 moved, 1 position read, 2 button read, 3 polling.
namespace {
enum PointerPhase : uint8_t { kMoved = 0, kPositionRead = 1, kButtonRead = 2, kPolling = 3 };
}  // namespace

bool InputState::query_key(uint32_t code) {
  if (code > kLastQueriedKey) return false;
  const bool down = keys[code] != 0;
  key_sets[0].set(code);
  if (down) key_sets[1].set(code);
  // A button query counts only straight after a pointer read. The path to kPolling is therefore
  // read, button query, read.
  if ((code == 1 || code == 2 || code == 4) && pointer_phase == kPositionRead) pointer_phase = kButtonRead;
  return down;
}

void InputState::note_pointer_read() {
  ++update_counter;
  if (pointer_phase == kMoved)
    pointer_phase = kPositionRead;
  else if (pointer_phase == kButtonRead)
    pointer_phase = kPolling;
}

void InputState::warp_pointer(int32_t x, int32_t y) {
  pointer_x = x;
  pointer_y = y;
  cursor_request = {x, y, 1};
}

void InputState::clear_queried_keys(std::optional<uint32_t> keep) {
  // An empty keep equals no key, so all entries are cleared. No up edges are queued, and a further
  // down event of a key still held counts as a new press.
  for (uint32_t k = 0; k <= kLastQueriedKey; ++k)
    if (k != keep) keys[k] = 0;
}

void copy_to_parts(PartsInput in, parts::PartsInputState& out) {
  out.cursor_x = in.x;
  out.cursor_y = in.y;
  out.left = in.left_button;
  out.right = in.right_button;
  out.pressed_keys.clear();
  for (std::size_t k = 0; k < in.keys.size(); ++k)
    if (in.keys.test(k)) out.pressed_keys.push_back(static_cast<int32_t>(k));
  // Wheel steps add up over several snapshots, stopping at the largest value, while the other
  // fields are replaced each time.
  if (in.wheel_up && out.wheel_forward < std::numeric_limits<int32_t>::max()) ++out.wheel_forward;
  if (in.wheel_down && out.wheel_backward < std::numeric_limits<int32_t>::max()) ++out.wheel_backward;
  out.keys_down = std::move(in.keys_down);
  out.keys_up = std::move(in.keys_up);
  out.typed_text = std::move(in.text);
}

}  // namespace hll
