// Runtime: the one object that the host side and a game's engine thread
// share. The host feeds it input, requests, dialog answers and settings and
// reads frames, status, log lines and snapshots from it; the engine thread
// boots the game and, through its pump, moves input in and frames out.
//
// Locks: `lock` guards `state` and is the only lock the engine thread waits
// on (`engine_wake`; the host side waits on `host_wake`). The audio and
// library-state slots have a lock each, taken only to swap or copy the slot.
// The engine thread never holds `lock` and the library state's lock at once.
// Flags that are polled without the lock (by the virtual machine every few
// thousand instructions, or by the host's audio thread) are atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/system.h"
#include "core/file.h"
#include "core/poison_mutex.h"
#include "engine/log_ring.h"
#include "engine/translation_port.h"
#include "gfx/font_defaults.h"
#include "hll/state.h"
#include "translation/text_layout.h"

namespace engine {

using Clock = std::chrono::steady_clock;

enum class InputKind : uint8_t {
  PointerMove = 0,
  MouseButton = 1,
  Key = 2,
  Wheel = 3,
  PadButton = 4,
  PadAxis = 5,
  Back = 6,
  Text = 7,
  TextEditing = 8,
};

// One queued host input. `code` is the virtual key, pad button, axis or wheel
// delta; `x`, `y` the pointer position (or `x` the axis value).
struct InputEvent {
  InputKind kind = InputKind::Key;
  int32_t code = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool pressed = false;
  std::string text;

  static InputEvent pointer(int32_t x, int32_t y) { return {InputKind::PointerMove, 0, x, y, false, {}}; }
  static InputEvent mouse(int32_t vk, bool pressed, int32_t x, int32_t y) {
    return {InputKind::MouseButton, vk, x, y, pressed, {}};
  }
  static InputEvent key(int32_t vk, bool pressed) { return {InputKind::Key, vk, 0, 0, pressed, {}}; }
  static InputEvent wheel(int32_t delta) { return {InputKind::Wheel, delta, 0, 0, false, {}}; }
  static InputEvent pad_button(int32_t button, bool pressed) {
    return {InputKind::PadButton, button, 0, 0, pressed, {}};
  }
  static InputEvent pad_axis(int32_t axis, int32_t value) { return {InputKind::PadAxis, axis, value, 0, false, {}}; }
  static InputEvent back() { return {InputKind::Back, 0, 0, 0, false, {}}; }
  static InputEvent committed(std::string t) { return {InputKind::Text, 0, 0, 0, false, std::move(t)}; }
  static InputEvent composing(std::string t) { return {InputKind::TextEditing, 0, 0, 0, false, std::move(t)}; }
};

struct DialogRequest {
  std::string title;
  std::string text;
  std::string confirm_label;
  std::string cancel_label;      // empty: one button
  const char* kind = "message";  // "message" or "confirm"
  const char* level = "info";    // "info" or "error"
  uint64_t token = 0;
};

enum class StatusCode : uint8_t { Booting = 0, Running = 1, BootFailed = 2, Exited = 3, Faulted = 4 };

struct EngineStatus {
  StatusCode code = StatusCode::Booting;
  std::string message;     // BootFailed, Faulted
  uint32_t exit_code = 0;  // Exited
};

struct PumpGap {
  float uptime_s = 0;
  uint32_t gap_ms = 0;
  uint64_t pump_index = 0;
};

// Everything under the runtime lock.
struct RuntimeState {
  // The host may queue this many inputs ahead of the game; more are dropped,
  // so a stalled game cannot make the host grow memory without bound.
  static constexpr std::size_t kMaxInput = 4096;
  // The texts of those inputs are bounded as well: one committed or composed
  // text holds at most 64 KiB (pages of typed text, far beyond what a text
  // field of a game takes), and all texts waiting for the game at most
  // 16 MiB, so a host that queues large texts ahead of a stalled game keeps
  // its memory.
  static constexpr std::size_t kMaxInputTextBytes = 64u << 10;
  static constexpr std::size_t kMaxQueuedTextBytes = 16u << 20;
  // Waiting web addresses and their length: the host hands each over in a
  // 2048-byte record with its NUL.
  static constexpr std::size_t kMaxUrls = 32;
  static constexpr std::size_t kMaxUrlBytes = 2048;

  std::deque<InputEvent> input_queue;
  // The text bytes of `input_queue`, and the inputs the pump has taken but
  // not applied yet (a mouse press waits for the game to look at the
  // pointer) with their text bytes: all of them count against the caps.
  std::size_t queued_text_bytes = 0;
  std::size_t held_inputs = 0;
  std::size_t held_text_bytes = 0;
  std::deque<std::string> open_url_queue;
  std::vector<uint8_t> frame;
  std::string title;
  std::string encoding_name;
  std::string game_name;
  std::string active_label;
  std::string last_message;
  uint32_t ain_version = 0;
  int32_t scene_entities = 0;
  uint32_t screen_width = 0;
  uint32_t screen_height = 0;
  bool uses_3d = false;
  bool gl_renderer = false;  // the run draws with GL (its state says "gl", else "software")
  std::vector<PumpGap> worst_gaps;
  uint64_t gaps_over_50ms = 0;
  uint64_t gaps_over_100ms = 0;
  uint64_t gaps_over_500ms = 0;
  uint64_t frames_rendered = 0;
  uint64_t slow_frames = 0;
  uint64_t render_us_total = 0;
  uint64_t render_cpu_us_total = 0;
  uint64_t last_cpu_clock_us = 0;
  uint64_t script_time_us = 0;
  uint32_t max_pump_gap_ms = 0;
  uint32_t max_render_ms = 0;
  std::string message_block;
  uint64_t message_blocks = 0;
  std::vector<std::string> mounted_archives;
  std::optional<DialogRequest> pending_dialog;
  EngineStatus status;
  uint64_t dialog_answer_token = 0;
  uint8_t dialog_answer = 2;                  // 0 or 1 the answer, 2 none waiting
  std::optional<std::string> snapshot;        // JSON text
  std::optional<std::string> fault_snapshot;  // JSON text
  uint64_t frames_published = 0;
  uint64_t frames_published_2 = 0;
  uint64_t pump_count = 0;
  uint64_t save_changes = 0;
  uint64_t pointer_warp_seq = 0;
  uint64_t text_input_seq = 0;
  uint64_t next_dialog_token = 1;
  uint64_t snapshot_request_seq = 0;
  uint64_t snapshot_delivered_seq = 0;
  uint32_t frame_requests = 1;
  int32_t frame_width = 0;
  int32_t frame_height = 0;
  std::array<int32_t, 4> text_input_rect{};
  int32_t pointer_warp_x = 0;
  int32_t pointer_warp_y = 0;
  bool stop_requested = false;
  bool restart_requested = false;
  bool paused = false;
  bool cursor_visible = true;
  bool skip_held = false;
  bool allow_unread_skip = false;
  bool text_input_active = false;
  bool focused = true;
  bool mute_on_unfocus = false;
  bool snapshot_requested = false;

  // Queues `event` unless the count or the text caps above refuse it.
  bool push_input(InputEvent event);
  // The pump's side of the queue: takes everything queued into `into`
  // (which must be empty); gives taken inputs back to the front of the
  // queue; reports the inputs it still holds back; forgets all of it.
  void take_input(std::deque<InputEvent>& into);
  void give_back_input(std::deque<InputEvent>& taken);
  void hold_input(const std::deque<InputEvent>& held);
  void clear_input();
};

class Runtime {
 public:
  static std::shared_ptr<Runtime> create(bool allow_unread_skip, bool mute_on_unfocus, HostLogFn host_log = nullptr,
                                         void* host_log_data = nullptr,
                                         std::shared_ptr<TranslationPort> translation = nullptr);
  Runtime(bool allow_unread_skip, bool mute_on_unfocus, HostLogFn host_log, void* host_log_data,
          std::shared_ptr<TranslationPort> translation);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // --- Host side: every request takes the lock, changes the state and wakes
  // the engine thread.
  // False when the queue refused the event (see RuntimeState's caps).
  bool push_input(InputEvent event);
  // Asks the engine thread to end its run at its next wait (a pause and a
  // pending dialog are dropped) and wakes both sides: a host waiting for the
  // boot gives up waiting.
  void request_stop();
  void request_restart();
  void set_paused(bool paused);
  void request_frame();
  void set_skip_held(bool held);
  // Answers the pending dialog when `token` is its token; false otherwise.
  bool answer_dialog(uint64_t token, bool confirmed, bool cancelled);
  // Asks the game for a state snapshot and waits at most `timeout` for it;
  // answers the newest snapshot (fresh or not).
  std::optional<std::string> request_snapshot(std::chrono::milliseconds timeout);
  // Waits until the status leaves Booting, or a stop is requested (a boot
  // stuck in a slow read would otherwise hold the host); answers the status,
  // which is still Booting in the second case.
  EngineStatus wait_started();
  // Waits until the engine thread has ended the game (status Exited,
  // BootFailed or Faulted after Running), or `timeout` passes.
  std::optional<EngineStatus> wait_finished(std::chrono::milliseconds timeout);

  // --- Engine side.
  // Before a restarted or switched-to game: no restart, dialog or input of the old run.
  void reset_requests();
  // Recomputes `control_pending` from the request flags; the lock is held.
  void update_control_flag();

  const Clock::time_point started_at;
  const std::shared_ptr<TranslationPort> translation;
  // The on-screen text layout the pump publishes after every render; its
  // tracking flag is written by the host without the lock.
  const std::shared_ptr<translation::TextLayoutSlot> text_layout = std::make_shared<translation::TextLayoutSlot>();
  std::atomic<bool> text_layout_tracking{true};

  std::mutex lock;
  RuntimeState state;
  LogRing log;
  // The runs' one write gate: the engine thread binds it to itself, and a
  // host that leaves the thread behind closes it, so nothing of this runtime
  // is written after the host has let its folders go.
  const std::shared_ptr<core::file::WriteGate> writes = std::make_shared<core::file::WriteGate>();

  // The host's folder of font files and the default faces found there: every
  // run of this runtime builds its font managers from it. Each runtime has
  // its own, so two games in one process never see each other's fonts.
  gfx::font::FontsRoot fonts_root;

  std::mutex audio_lock;
  std::optional<audio::AudioSystem> audio;
  // The library-state slot; the engine-state request skips a poisoned one.
  core::PoisonMutex hll_lock;
  hll::StateHandle hll;

  std::atomic<uint64_t> last_audio_pull_ms{0};
  std::atomic<uint64_t> audio_frames_pulled{0};
  std::condition_variable engine_wake;
  std::condition_variable host_wake;
  std::atomic<float> output_volume{1.0f};
  std::atomic<bool> host_holds_state{false};
  std::atomic<bool> audio_paused{false};
  std::atomic<bool> audio_muted{false};
  std::atomic<bool> snapshot_wanted{false};
  std::atomic<bool> output_silenced{false};
  std::atomic<bool> lifecycle_silenced{false};
  std::atomic<bool> stopped{false};
  // Set while a stop, restart or pause waits: the virtual machine's periodic
  // check then passes the gate, so a script that never waits still obeys.
  std::atomic<bool> control_pending{false};
};

const char* status_name(StatusCode code);

}  // namespace engine
