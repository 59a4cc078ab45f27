// The runtime's host-side requests and the engine side's reset.
#include "engine/runtime.h"

#include <algorithm>
#include <iterator>

namespace engine {

// Turns host calls into changes of the shared state and lets the host wait for the engine's
// answers. Requests set their fields under `lock`, recompute `control_pending` where a stop,
// restart or pause changes, and notify once the lock is released, so a woken thread need not block
// on it. Input moves from the queue to the pump's hands and back while its count and text bytes
// stay charged to the same caps.
std::shared_ptr<Runtime> Runtime::create(bool allow_unread_skip, bool mute_on_unfocus, HostLogFn host_log,
                                         void* host_log_data, std::shared_ptr<TranslationPort> translation) {
  return std::make_shared<Runtime>(allow_unread_skip, mute_on_unfocus, host_log, host_log_data, std::move(translation));
}

Runtime::Runtime(bool allow_unread_skip, bool mute_on_unfocus, HostLogFn host_log, void* host_log_data,
                 std::shared_ptr<TranslationPort> port)
    : started_at(Clock::now()),
      translation(port ? std::move(port) : std::make_shared<TranslationPort>()),
      log(host_log, host_log_data) {
  state.allow_unread_skip = allow_unread_skip;
  state.mute_on_unfocus = mute_on_unfocus;
}

// Must follow every change to one of these three flags, under the same lock, or pollers act on a
// stale value.
void Runtime::update_control_flag() {
  control_pending.store(state.stop_requested || state.restart_requested || state.paused, std::memory_order_release);
}

namespace {

std::size_t text_bytes(const std::deque<InputEvent>& events) {
  std::size_t n = 0;
  for (const InputEvent& e : events) n += e.text.size();
  return n;
}

}  // namespace

bool RuntimeState::push_input(InputEvent event) {
  // Measured first, because the event is moved into the queue before its bytes are added.
  const std::size_t text = event.text.size();
  if (text > kMaxInputTextBytes) return false;
  // Held inputs use up room too: 4090 queued and 6 held make 4096, so the next event is refused.
  if (input_queue.size() + held_inputs >= kMaxInput) return false;
  if (queued_text_bytes + held_text_bytes + text > kMaxQueuedTextBytes) return false;
  input_queue.push_back(std::move(event));
  queued_text_bytes += text;
  return true;
}

void RuntimeState::take_input(std::deque<InputEvent>& into) {
  // Anything left in `into` would be swapped into the queue without its text being counted.
  into.swap(input_queue);
  held_inputs += into.size();
  held_text_bytes += queued_text_bytes;
  queued_text_bytes = 0;
}

void RuntimeState::give_back_input(std::deque<InputEvent>& taken) {
  const std::size_t text = text_bytes(taken);
  // The clamp keeps these unsigned counts from wrapping below zero when more comes back than is on
  // record.
  held_inputs -= std::min(held_inputs, taken.size());
  held_text_bytes -= std::min(held_text_bytes, text);
  queued_text_bytes += text;
  // Taken inputs are older than what was queued meanwhile, so they go in front to keep the order.
  input_queue.insert(input_queue.begin(), std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
  taken.clear();
}

void RuntimeState::hold_input(const std::deque<InputEvent>& held) {
  // Replaces the counts instead of adding, so inputs applied since `take_input` free their room.
  held_inputs = held.size();
  held_text_bytes = text_bytes(held);
}

void RuntimeState::clear_input() {
  input_queue.clear();
  queued_text_bytes = 0;
  held_inputs = 0;
  held_text_bytes = 0;
}

bool Runtime::push_input(InputEvent event) {
  std::lock_guard guard(lock);
  return state.push_input(std::move(event));
}

void Runtime::request_stop() {
  {
    std::lock_guard guard(lock);
    state.stop_requested = true;
    state.paused = false;
    state.pending_dialog.reset();
    update_control_flag();
  }
  engine_wake.notify_all();
  host_wake.notify_all();
}

void Runtime::request_restart() {
  {
    std::lock_guard guard(lock);
    state.restart_requested = true;
    update_control_flag();
  }
  engine_wake.notify_all();
}

void Runtime::set_paused(bool paused) {
  {
    std::lock_guard guard(lock);
    state.paused = paused;
    update_control_flag();
  }
  engine_wake.notify_all();
}

void Runtime::request_frame() {
  {
    std::lock_guard guard(lock);
    // Stops at the maximum, since wrapping to 0 would lose all outstanding requests.
    state.frame_requests += state.frame_requests < UINT32_MAX ? 1 : 0;
  }
  engine_wake.notify_all();
}

void Runtime::set_skip_held(bool held) {
  std::lock_guard guard(lock);
  state.skip_held = held;
}

bool Runtime::answer_dialog(uint64_t token, bool confirmed, bool cancelled) {
  {
    std::lock_guard guard(lock);
    // A late answer to an earlier dialog, or a second one to the same dialog, changes nothing.
    if (!state.pending_dialog || state.pending_dialog->token != token) return false;
    state.pending_dialog.reset();
    state.dialog_answer_token = token;
    // Cancel wins: confirmed and cancelled together give 0.
    state.dialog_answer = confirmed && !cancelled ? 1 : 0;
  }
  engine_wake.notify_all();
  return true;
}

std::optional<std::string> Runtime::request_snapshot(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock);
  const bool running = state.status.code == StatusCode::Running;
  if (running) {
    const uint64_t seq = ++state.snapshot_request_seq;
    state.snapshot_requested = true;
    snapshot_wanted.store(true, std::memory_order_release);
    engine_wake.notify_all();
    // The wait releases the lock so the engine can deliver. With requests 5 and 6 waiting,
    // delivery of 6 satisfies both; after a timeout the older snapshot, if any, is returned.
    host_wake.wait_for(guard, timeout,
                       [&] { return state.snapshot_delivered_seq >= seq || state.status.code != StatusCode::Running; });
  }
  return state.snapshot;
}

EngineStatus Runtime::wait_started() {
  std::unique_lock guard(lock);
  host_wake.wait(guard, [&] { return state.status.code != StatusCode::Booting || state.stop_requested; });
  return state.status;
}

std::optional<EngineStatus> Runtime::wait_finished(std::chrono::milliseconds timeout) {
  std::unique_lock guard(lock);
  if (!host_wake.wait_for(guard, timeout, [&] { return stopped.load(std::memory_order_acquire); })) return std::nullopt;
  return state.status;
}

// Leaves `stop_requested` and `paused` alone, so either one survives the change of game and keeps
// `control_pending` set.
void Runtime::reset_requests() {
  std::lock_guard guard(lock);
  state.restart_requested = false;
  state.pending_dialog.reset();
  state.dialog_answer = 2;
  state.clear_input();
  state.skip_held = false;
  update_control_flag();
}

const char* status_name(StatusCode code) {
  switch (code) {
    case StatusCode::Booting: return "booting";
    case StatusCode::Running: return "running";
    case StatusCode::BootFailed: return "boot_failed";
    case StatusCode::Exited: return "exited";
    case StatusCode::Faulted: return "faulted";
  }
  // Reached only by a value outside the enumeration.
  return "unknown";
}

}  // namespace engine
