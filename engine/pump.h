// EnginePump: the engine thread's side of the meeting with the host, one per
// game run. The virtual machine and the native libraries reach it through
// VmHost: once per poll (peek) and after every step of a sleep. One pump
// measures how regularly it is called, moves queued host input into the
// library state, keeps sound time moving, and when the host asked for a frame
// and the screen may have changed, composes one and publishes it into the
// runtime. With no frame request outstanding it skips at most four renders in
// a row and then waits for the host, so the game never runs far ahead of the
// display.
//
// Every wait passes the gate (gate.h): that is where a host stop or restart
// unwinds the engine thread and a pause blocks it. The pump is used only on
// the engine thread; it holds the runtime lock and the library state's lock
// never at the same time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime.h"
#include "vm/host.h"

namespace vm {
class Vm;
struct CallContext;
}  // namespace vm

namespace engine {

struct SaveSignature {
  uint64_t file_count = 0;
  uint64_t total_bytes = 0;
  __int128 latest_mtime_ns = 0;
  bool operator==(const SaveSignature&) const = default;
};

// Walks the folder and its subfolders without following links, at most
// kMaxSaveScanDepth folders deep; unreadable entries count for nothing.
SaveSignature scan_save_folder(const std::filesystem::path& folder);
// Save folders hold a few levels of slots; deeper trees are not the game's.
inline constexpr int kMaxSaveScanDepth = 16;

// "{uptime:.1}s:{gap}ms@{pump}" per entry, joined by one space.
std::string format_pump_gaps(const std::vector<PumpGap>& gaps);

// Where the script's output and messages go besides the log: the desktop
// runner prints them; a plug-in host has none.
class ScriptConsole {
 public:
  virtual ~ScriptConsole() = default;
  virtual void output(std::string_view text) = 0;
  virtual void message(std::string_view text) = 0;
};

// The pump's clock, injectable so that tests can step time.
using NowFn = Clock::time_point (*)(void* context);

struct KeyPress {
  uint64_t press_pump = 0;
  std::optional<Clock::time_point> pressed_at;
};

class EnginePump : public vm::VmHost {
 public:
  struct Parts {
    std::shared_ptr<Runtime> runtime;
    hll::StateHandle hll;
    std::shared_ptr<const vm::CallContext> call_trace;
    std::vector<std::string> function_names;
    std::vector<std::string> messages;
    std::filesystem::path save_root;
    bool host_pulls_audio = false;
    ScriptConsole* console = nullptr;
    // The machine, for snapshots taken at host-call boundaries; may be null.
    const vm::Vm* machine = nullptr;
    NowFn now = nullptr;
    void* now_context = nullptr;
  };
  explicit EnginePump(Parts parts);

  // One pump; `from_sleep` is false for a poll.
  void pump(bool from_sleep);
  bool should_release_key(std::size_t k, const hll::InputState& input) const;
  void check_save_folder();
  // Waits at most `ms` on the runtime's engine_wake, passing the gate before
  // and after.
  void wait_ms(uint64_t ms);
  // Asks the host a question and waits for the answer (0 or 1).
  uint8_t dialog_request(const char* kind, const char* level, std::string title, std::string text,
                         std::string confirm_label, std::string cancel_label);
  // Saves the message-skip table and checks the save folder.
  void on_game_exit();

  // VmHost
  void output(std::string_view text) override;
  void message_hook(int32_t number, std::string_view text) override;
  void message_box(std::string_view text) override;
  int32_t confirm(std::string_view text) override;
  bool error_dialog(std::string_view text) override;
  void open_url(std::string_view text) override;
  void peek() override;
  void sleep(int32_t ms) override;
  uint32_t time_ms() override;
  bool key_state(int32_t key) override;
  void reset() override;
  void exit(int32_t code) override;
  void after_resume_save(std::string_view key, std::string_view host_path) override;
  void after_resume_load(std::string_view key, std::string_view host_path) override;
  void check_stop() override;
  bool wants_snapshot() override;
  void deliver_snapshot(std::string snapshot) override;

  // Read by tests.
  uint64_t pump_count() const { return m_pump_count; }
  Clock::duration paused_total() const { return m_paused_total; }
  bool force_render() const { return m_force_render; }

  // Keys: 256 virtual keys, then 32 pad buttons.
  static constexpr std::size_t kKeyCount = 256 + 32;

 private:
  Clock::time_point now() const { return m_parts.now ? m_parts.now(m_parts.now_context) : Clock::now(); }
  void note_gap(Clock::time_point now);
  void apply_events(hll::HllState& s, std::deque<InputEvent> events, Clock::time_point now);
  // Applies one event; false when a mouse press is held back.
  bool apply_event(hll::HllState& s, const InputEvent& e, Clock::time_point now);
  void key_event(hll::InputState& in, std::size_t k, bool pressed, Clock::time_point now);
  void release(hll::InputState& in, std::size_t k);
  // What one pump takes from the library state for the host.
  struct HostRequests {
    std::optional<std::string> title;
    std::optional<std::array<int32_t, 2>> warp;
    std::optional<bool> cursor_visible;
    bool text_input = false;
    int32_t text_x = 0;
    int32_t text_y = 0;
    int32_t text_size = 0;
  };
  // Under the runtime lock: the taken requests into the runtime.
  void pass_requests(RuntimeState& rs, HostRequests& requests);
  void render(std::unique_lock<std::mutex>& guard);
  void deliver_boundary_snapshot();
  // Runs one step on the library state under its lock, taking the lock only
  // when this thread does not hold it already.
  void with_state(const std::function<void(hll::HllState&)>& step);
  void store_snapshot(std::string text);

  Parts m_parts;
  Runtime& m_rt;
  std::deque<InputEvent> m_deferred_input;
  // The input taken from the runtime by the current pump; empty between pumps.
  std::deque<InputEvent> m_taken;
  Clock::time_point m_clock_start;
  Clock::duration m_paused_total{};
  Clock::time_point m_last_pump_at;
  Clock::duration m_paused_total_at_last_pump{};
  Clock::time_point m_last_save_check_at;
  SaveSignature m_save_signature;
  Clock::time_point m_last_audio_step_at;
  Clock::time_point m_output_window_start;
  std::optional<Clock::time_point> m_press_deferred_since;
  std::optional<Clock::time_point> m_last_pointer_read_at;
  std::array<uint8_t, 256> m_key_snapshot{};
  std::array<uint8_t, 256> m_key_seen_down{};
  std::array<KeyPress, kKeyCount> m_keys{};
  std::vector<std::size_t> m_pending_release;
  std::vector<uint8_t> m_back_buffer;
  std::array<int32_t, 4> m_last_call_trace{-1, -1, -1, -1};
  uint64_t m_pump_count = 0;
  uint64_t m_pointer_reads_seen = 0;
  uint64_t m_message_pump_count = 0;
  uint64_t m_translation_seen = 0;
  uint64_t m_rendered_frame_count = ~uint64_t{0};
  uint32_t m_fast_peeks = 0;
  uint32_t m_skipped_renders = 0;
  uint32_t m_output_lines = 0;
  bool m_skip_gap_once = true;
  bool m_mouse_queried = false;
  bool m_ctrl_down = false;
  bool m_ctrl_held_for_skip = false;
  bool m_busy_warning_given = false;
  bool m_force_render = true;
  bool m_text_input_reported = false;
  bool m_wait_vsync = false;
};

}  // namespace engine
