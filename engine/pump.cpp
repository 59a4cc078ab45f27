// One pump: gaps, input, sound time, frame pacing and the published frame.
#include "engine/pump.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <system_error>

#include "core/log.h"
#include "engine/gate.h"
#include "gfx/texture.h"
#include "parts/input.h"
#include "render/frame.h"
#include "translation_sync/sync.h"
#include "vm/vm.h"

namespace engine {

namespace {

using std::chrono::duration_cast;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Polls closer together than this count as busy; after this many in a row
// each further poll sleeps a millisecond so a polling game leaves the host
// some CPU.
constexpr auto kFastPeek = microseconds(500);
constexpr uint32_t kFastPeeksBeforeThrottle = 65;
// Pump gaps above this are recorded; the eight longest are kept.
constexpr auto kGapReported = milliseconds(50);
constexpr std::size_t kWorstGaps = 8;
// Renders skipped in a row for want of a frame request before the pump waits.
constexpr uint32_t kMaxSkippedRenders = 4;
// A render slower than one 60 Hz frame counts as slow.
constexpr uint64_t kSlowFrameUs = 16000;
// Sound time advances by at most this much per pump, so a long stall does
// not make the mixer race through queued sound.
constexpr uint64_t kMaxAudioStepMs = 250;
// The host counts as pulling audio while its last pull is this recent.
constexpr uint64_t kHostPullFreshMs = 500;
// Key release rule: a press stays down at least this long, and a key the
// game never looked at is released after the longer time.
constexpr auto kMinPress = milliseconds(40);
constexpr auto kUnseenRelease = milliseconds(500);
// Mouse press deferral window, and how recent a pointer read must be.
constexpr auto kPressDeferral = milliseconds(250);
constexpr auto kPointerReadFresh = std::chrono::seconds(1);
// Virtual key 17 is Ctrl, the games' skip key; keys below 146 are the ones a
// back event releases (the rest are lock and browser keys the host keeps).
constexpr std::size_t kCtrlKey = 17;
constexpr std::size_t kBackReleasedKeys = 146;
// Pad stick values beyond this count as a direction.
constexpr int32_t kStickThreshold = 13501;
// The input state's key set in which the libraries' key queries mark a key
// they found down.
constexpr std::size_t kSeenDownSet = 1;
// A cursor visibility request of the scripts that is not there.
constexpr uint8_t kNoCursorRequest = 2;
// The host's text field is never laid out for text smaller than this.
constexpr int32_t kMinTextInputSize = 8;

uint64_t thread_cpu_us() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

uint64_t saturating_us(Clock::duration d) {
  const auto us = duration_cast<microseconds>(d).count();
  return us < 0 ? 0 : static_cast<uint64_t>(us);
}

// Copies `count` RGBA pixels with every alpha byte set to 255, in one pass
// (a plain copy then an alpha loop would read the frame twice).
static_assert(std::endian::native == std::endian::little, "frames are written as RGBA bytes on a little-endian host");
void copy_opaque(const uint8_t* src, uint8_t* dst, std::size_t count) {
  // Unrolled, so that the loop's few instructions a step are not what bounds
  // it, wherever in its cache line the loop happens to start.
#pragma GCC unroll 4
  for (std::size_t i = 0; i < count; ++i) {
    uint32_t px;
    std::memcpy(&px, src + i * 4, 4);
    px |= 0xFF000000u;  // alpha is the fourth byte in memory on a little-endian host
    std::memcpy(dst + i * 4, &px, 4);
  }
}

}  // namespace

EnginePump::EnginePump(Parts parts) : m_parts(std::move(parts)), m_rt(*m_parts.runtime) {
  const auto t = now();
  m_clock_start = m_last_pump_at = m_last_save_check_at = m_last_audio_step_at = m_output_window_start = t;
  m_save_signature = scan_save_folder(m_parts.save_root);
}

void EnginePump::note_gap(Clock::time_point t) {
  const auto paused_delta = std::max(m_paused_total - m_paused_total_at_last_pump, Clock::duration::zero());
  m_paused_total_at_last_pump = m_paused_total;
  const bool skip = std::exchange(m_skip_gap_once, false);
  if (skip) return;
  const auto gap = t - m_last_pump_at - paused_delta;
  if (gap <= kGapReported) return;
  const auto ms = duration_cast<milliseconds>(gap).count();
  const uint32_t gap_ms = ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
  std::lock_guard guard(m_rt.lock);
  RuntimeState& s = m_rt.state;
  s.max_pump_gap_ms = std::max(s.max_pump_gap_ms, gap_ms);
  if (gap_ms < 51) return;
  ++s.gaps_over_50ms;
  if (gap_ms >= 101) ++s.gaps_over_100ms;
  if (gap_ms >= 501) ++s.gaps_over_500ms;
  if (s.worst_gaps.size() < kWorstGaps || s.worst_gaps.back().gap_ms < gap_ms) {
    const auto up = t - m_clock_start - m_paused_total;
    const float uptime = up.count() < 0 ? 0.0f : std::chrono::duration<float>(up).count();
    s.worst_gaps.push_back(PumpGap{uptime, gap_ms, m_pump_count});
    std::stable_sort(s.worst_gaps.begin(), s.worst_gaps.end(),
                     [](const PumpGap& a, const PumpGap& b) { return a.gap_ms > b.gap_ms; });
    if (s.worst_gaps.size() > kWorstGaps) s.worst_gaps.resize(kWorstGaps);
  }
}

void EnginePump::pump(bool from_sleep) {
  ++m_pump_count;
  const Clock::time_point t = now();
  if (!from_sleep) m_fast_peeks = t - m_last_pump_at < kFastPeek ? m_fast_peeks + (m_fast_peeks < UINT32_MAX) : 0;
  note_gap(t);
  m_last_pump_at = t;

  std::optional<std::string> label;
  if (m_parts.call_trace) {
    const std::array<int32_t, 4> trace = m_parts.call_trace->fnos;
    if (trace != m_last_call_trace) {
      m_last_call_trace = trace;
      std::string text;
      for (std::size_t i = 0; i < trace.size(); ++i) {
        const int32_t f = trace[i];
        if (f < 0 || static_cast<std::size_t>(f) >= m_parts.function_names.size()) break;
        if (i > 0) text += " < ";
        text += m_parts.function_names[f];
      }
      label = std::move(text);
    }
  }

  // The runtime's queue and this one trade places, so a poll with nothing
  // queued allocates nothing (a new deque allocates even when empty).
  std::deque<InputEvent>& taken = m_taken;
  bool skip_held = false;
  bool allow_unread_skip = false;
  {
    std::unique_lock guard(m_rt.lock);
    gate(m_rt, guard, m_paused_total);
    m_rt.state.pump_count = m_pump_count;
    if (label) m_rt.state.active_label = std::move(*label);
    m_rt.state.take_input(taken);
    skip_held = m_rt.state.skip_held;
    allow_unread_skip = m_rt.state.allow_unread_skip;
  }

  // A library function that pumps (an update or a wait) holds the library
  // state's lock on this very thread; waiting for it would never end.
  core::OwnerMutex& hll_mutex = m_parts.hll->mutex();
  std::unique_lock<core::OwnerMutex> hll_guard(hll_mutex, std::defer_lock);
  if (hll_mutex.held_by_this_thread()) {
    if (!m_busy_warning_given) {
      m_busy_warning_given = true;
      core::logging::warn(
          "An HLL call pumped host events while it held the engine state; input and frames wait for the next "
          "pump.");
    }
    {
      std::lock_guard guard(m_rt.lock);
      m_rt.state.give_back_input(taken);
    }
    if (!from_sleep && m_fast_peeks >= kFastPeeksBeforeThrottle) wait_ms(1);
    return;
  }
  // Held by another thread: the host's flush (which says so in
  // host_holds_state) or a helper of the game, for a moment either way.
  hll_guard.lock();

  bool render_needed = false;
  int32_t scene_entries = 0;
  HostRequests requests;
  {
    hll::HllState& s = m_parts.hll->unlocked();
    hll::InputState& in = s.input;
    // The game read the pointer since the last pump: a mouse press may now
    // wait until it has looked at the pointer again (the deferral rule).
    if (in.update_counter != m_pointer_reads_seen) {
      m_pointer_reads_seen = in.update_counter;
      m_last_pointer_read_at = t;
    }
    if (m_mouse_queried && in.pointer_phase == 1) in.pointer_phase = 2;
    m_mouse_queried = false;
    // A poll with nothing queued, the common one, skips the search and its
    // setup (the queue's length and the entry into the unrolled loop).
    if (!taken.empty() &&
        std::any_of(taken.begin(), taken.end(), [](const InputEvent& e) { return e.kind == InputKind::Back; })) {
      m_deferred_input.clear();
      m_press_deferred_since.reset();
    }
    if (!m_deferred_input.empty() || !taken.empty()) {
      std::deque<InputEvent> events = std::exchange(m_deferred_input, {});
      for (auto& e : taken) events.push_back(std::move(e));
      taken.clear();
      apply_events(s, std::move(events), t);
    }

    for (std::size_t i = 0; i < m_pending_release.size();) {
      const std::size_t k = m_pending_release[i];
      if (should_release_key(k, in)) {
        release(in, k);
        m_pending_release.erase(m_pending_release.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (skip_held) {
      in.set_key(kCtrlKey, true);
      m_ctrl_held_for_skip = true;
    } else if (m_ctrl_held_for_skip) {
      m_ctrl_held_for_skip = false;
      if (!m_ctrl_down) in.set_key(kCtrlKey, false);
    }
    s.msg_skip.allow_unread = allow_unread_skip;
    // Window requests of the scripts: a full-screen choice settles in the
    // window state; a new title, a pointer warp and a cursor visibility go on
    // to the host, each taken once.
    if (s.pending_full_screen) s.window_full_screen = *std::exchange(s.pending_full_screen, std::nullopt);
    requests.title = std::exchange(s.pending_window_title, std::nullopt);
    if (in.cursor_request[2] == 1) {
      requests.warp = std::array<int32_t, 2>{in.cursor_request[0], in.cursor_request[1]};
      in.cursor_request[2] = 0;
    }
    if (in.pointer_request != kNoCursorRequest) {
      requests.cursor_visible = in.pointer_request != 0;
      in.pointer_request = kNoCursorRequest;
    }
    // The host shows its keyboard for the script's text input and while a
    // part text box that takes typing has the focus.
    requests.text_input = in.text_input_active || parts::input::focus_wants_text(s.parts);
    requests.text_x = in.window_values[0];
    requests.text_y = in.window_values[1];
    requests.text_size = std::max(in.text_box_font_size, kMinTextInputSize);
    std::copy(in.keys.begin(), in.keys.end(), m_key_snapshot.begin());

    audio::update_frame(s.audio);
    const uint64_t last_pull = m_rt.last_audio_pull_ms.load(std::memory_order_relaxed);
    const uint64_t since_start = saturating_us(t - m_rt.started_at) / 1000;
    const bool host_pulling =
        m_parts.host_pulls_audio && since_start - std::min(since_start, last_pull) <= kHostPullFreshMs;
    if (!host_pulling) {
      const uint64_t step = std::min<uint64_t>(saturating_us(t - m_last_audio_step_at) / 1000, kMaxAudioStepMs);
      if (step > 0) audio::advance_ms(s.audio, static_cast<uint32_t>(step));
    }
    m_last_audio_step_at = t;

    const uint64_t changes = m_rt.translation->change_counter();
    if (changes != m_translation_seen) {
      m_translation_seen = changes;
      if (s.gfx) s.gfx->scene.dirty = true;
      m_force_render = true;
    }
    if (s.gfx) {
      render_needed = s.gfx->scene.dirty || s.gfx->frame_count != m_rendered_frame_count;
      m_wait_vsync = s.gfx->wait_vsync;
      scene_entries = static_cast<int32_t>(s.gfx->scene.entries.size());
    }
    render_needed = render_needed || m_force_render;
  }
  hll_guard.unlock();

  {
    std::unique_lock guard(m_rt.lock);
    RuntimeState& rs = m_rt.state;
    pass_requests(rs, requests);
    // What the pump holds back still counts against the host's input caps.
    rs.hold_input(m_deferred_input);
    rs.scene_entities = scene_entries;
    if (render_needed) {
      for (;;) {
        gate(m_rt, guard, m_paused_total);
        if (rs.snapshot_requested) {
          m_force_render = true;
          break;
        }
        if (rs.frame_requests > 0) {
          --rs.frame_requests;
          m_skipped_renders = 0;
          render(guard);
          break;
        }
        if (!m_wait_vsync && m_skipped_renders < kMaxSkippedRenders) {
          ++m_skipped_renders;
          m_force_render = true;
          break;
        }
        m_rt.engine_wake.wait(guard);
      }
    }
  }
  if (m_rt.snapshot_wanted.load(std::memory_order_acquire)) deliver_boundary_snapshot();

  if (t - m_last_save_check_at >= std::chrono::seconds(1)) {
    m_last_save_check_at = t;
    check_save_folder();
  }
  if (!from_sleep && m_fast_peeks >= kFastPeeksBeforeThrottle) wait_ms(1);
}

void EnginePump::pass_requests(RuntimeState& rs, HostRequests& r) {
  if (r.warp) {
    rs.pointer_warp_x = (*r.warp)[0];
    rs.pointer_warp_y = (*r.warp)[1];
    ++rs.pointer_warp_seq;
  }
  if (r.cursor_visible) rs.cursor_visible = *r.cursor_visible;
  if (r.title) rs.title = std::move(*r.title);
  // The field the host lays its own text entry over: where the game's
  // entry box starts, wide enough for eight characters of its text size.
  const int64_t size = r.text_size;
  const auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  const std::array<int32_t, 4> rect{r.text_x, r.text_y, clamp32(size * 8), clamp32(size + 8)};
  if (r.text_input != m_text_input_reported || (r.text_input && rect != rs.text_input_rect)) {
    m_text_input_reported = r.text_input;
    rs.text_input_active = r.text_input;
    rs.text_input_rect = rect;
    ++rs.text_input_seq;
  }
}

void EnginePump::render(std::unique_lock<std::mutex>& guard) {
  guard.unlock();
  const auto t0 = Clock::now();
  const uint64_t cpu0 = thread_cpu_us();
  int32_t w = 0;
  int32_t h = 0;
  {
    std::lock_guard<core::OwnerMutex> hll_guard(m_parts.hll->mutex());
    hll::HllState& s = m_parts.hll->unlocked();
    if (s.gfx) {
      // What the legacy libraries showed of their main surface is the
      // picture under the scene (the frame's underlay).
      if (s.gfx->scene.dirty) render::compose_state_frame(s);
      if (m_rt.text_layout_tracking.load(std::memory_order_relaxed))
        translation_sync::publish_text_layout(s, *m_rt.text_layout);
      m_rendered_frame_count = s.gfx->frame_count;
      // While a screen transition runs, its picture is what the player sees.
      gfx::Transition& t = s.gfx->transition;
      gfx::Texture& screen = t.active && t.output ? *t.output : s.gfx->screen;
      const auto& pixels = gfx::texture::pixels_synced(screen);
      w = std::max(screen.width, 0);
      h = std::max(screen.height, 0);
      const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
      m_back_buffer.resize(bytes, 255);
      if (pixels.size() >= bytes) {
        if (screen.rgb_storage)
          std::memcpy(m_back_buffer.data(), pixels.data(), bytes);
        else
          copy_opaque(pixels.data(), m_back_buffer.data(), bytes / 4);
      }
    }
  }
  m_force_render = false;
  guard.lock();
  RuntimeState& rs = m_rt.state;
  const auto end = Clock::now();
  const uint64_t wall_us = saturating_us(end - t0);
  ++rs.frames_rendered;
  rs.render_us_total = rs.render_us_total > UINT64_MAX - wall_us ? UINT64_MAX : rs.render_us_total + wall_us;
  rs.max_render_ms =
      std::max<uint32_t>(rs.max_render_ms, static_cast<uint32_t>(std::min<uint64_t>(wall_us / 1000, UINT32_MAX)));
  if (wall_us > kSlowFrameUs) ++rs.slow_frames;
  const uint64_t cpu1 = thread_cpu_us();
  rs.render_cpu_us_total += cpu1 > cpu0 ? cpu1 - cpu0 : 0;
  rs.last_cpu_clock_us = cpu1;
  rs.script_time_us = saturating_us(now() - m_clock_start - m_paused_total);
  rs.frame.swap(m_back_buffer);
  rs.frame_width = w;
  rs.frame_height = h;
  ++rs.frames_published;
  ++rs.frames_published_2;
}

void EnginePump::apply_events(hll::HllState& s, std::deque<InputEvent> events, Clock::time_point t) {
  while (!events.empty()) {
    if (!apply_event(s, events.front(), t)) {
      m_deferred_input = std::move(events);
      return;
    }
    events.pop_front();
  }
}

bool EnginePump::apply_event(hll::HllState& s, const InputEvent& e, Clock::time_point t) {
  hll::InputState& in = s.input;
  auto move_pointer = [&](int32_t x, int32_t y) {
    if (x != in.pointer_x || y != in.pointer_y) {
      in.pointer_x = x;
      in.pointer_y = y;
      in.pointer_phase = 0;
    }
  };
  switch (e.kind) {
    case InputKind::PointerMove: move_pointer(e.x, e.y); break;
    case InputKind::MouseButton:
      move_pointer(e.x, e.y);
      if (e.pressed) {
        if (!m_press_deferred_since) m_press_deferred_since = t;
        if (m_last_pointer_read_at && t - *m_last_pointer_read_at < kPointerReadFresh && in.pointer_phase != 3 &&
            t - *m_press_deferred_since < kPressDeferral)
          return false;
        m_press_deferred_since.reset();
      }
      if (e.code >= 0 && e.code < 256) key_event(in, static_cast<std::size_t>(e.code), e.pressed, t);
      break;
    case InputKind::Key:
      if (e.code == static_cast<int32_t>(kCtrlKey)) m_ctrl_down = e.pressed;
      if (e.code >= 0 && e.code < 256) key_event(in, static_cast<std::size_t>(e.code), e.pressed, t);
      break;
    case InputKind::Wheel:
      in.wheel = (e.code > 0) - (e.code < 0);
      in.wheel_pending = true;
      in.wheel_counted = false;
      in.wheel_taken = false;
      in.wheel_hold = false;
      break;
    case InputKind::PadButton:
      key_event(in, 256 + static_cast<std::size_t>(std::clamp(e.code, 0, 31)), e.pressed, t);
      break;
    case InputKind::PadAxis: {
      const int32_t v = std::clamp(e.x, -32768, 32767);
      in.pad_active = true;
      if (e.code == 0 || e.code == 1) {
        hll::AxisRepeat& r = e.code == 0 ? in.x_repeat : in.y_repeat;
        const int8_t dir = v >= kStickThreshold ? 1 : v <= -kStickThreshold ? -1 : 0;
        in.axes[static_cast<std::size_t>(e.code)] = v;
        if (dir != r.direction) r = hll::AxisRepeat{0, dir, dir, false};
      } else if (e.code >= 2 && e.code <= 5) {
        in.axes[static_cast<std::size_t>(e.code)] = v;
      }
      break;
    }
    case InputKind::Back:
      std::fill_n(in.keys.begin(), kBackReleasedKeys, uint8_t{0});
      for (auto& set : in.key_sets) set.reset();
      // The pad's buttons go up too and a held stick reports its direction
      // again only after the repeat delay, as after the scripts' own clear.
      in.clear_pad_flags();
      in.wheel = 0;
      in.wheel_counted = in.wheel_taken = in.wheel_hold = in.wheel_pending = false;
      for (auto& k : m_keys) k.pressed_at.reset();
      m_pending_release.clear();
      m_ctrl_down = m_ctrl_held_for_skip = false;
      break;
    case InputKind::Text: in.commit_text(e.text); break;
    case InputKind::TextEditing: in.set_composition(e.text); break;
  }
  return true;
}

void EnginePump::key_event(hll::InputState& in, std::size_t k, bool pressed, Clock::time_point t) {
  if (pressed) {
    std::erase(m_pending_release, k);
    m_keys[k] = KeyPress{m_pump_count, t};
    if (k < 256) {
      in.key_sets[kSeenDownSet].reset(k);
      m_key_seen_down[k] = 0;
      in.set_key(static_cast<uint32_t>(k), true);
    } else {
      in.pad_buttons[k - 256] = 1;
    }
    return;
  }
  if (should_release_key(k, in)) {
    release(in, k);
  } else if (std::find(m_pending_release.begin(), m_pending_release.end(), k) == m_pending_release.end()) {
    m_pending_release.push_back(k);
  }
}

void EnginePump::release(hll::InputState& in, std::size_t k) {
  m_keys[k].pressed_at.reset();
  if (k < 256)
    in.set_key(static_cast<uint32_t>(k), false);
  else
    in.pad_buttons[k - 256] = 0;
}

bool EnginePump::should_release_key(std::size_t k, const hll::InputState& in) const {
  const KeyPress& p = m_keys[k];
  if (!p.pressed_at) return true;
  const auto age = now() - *p.pressed_at;
  if (p.press_pump >= m_pump_count || age < kMinPress) return false;
  if (k >= 256) return true;
  return in.key_sets[kSeenDownSet].test(k) || m_key_seen_down[k] != 0 || age >= kUnseenRelease;
}

void EnginePump::wait_ms(uint64_t ms) {
  std::unique_lock guard(m_rt.lock);
  gate(m_rt, guard, m_paused_total);
  m_rt.engine_wake.wait_for(guard, milliseconds(ms));
  gate(m_rt, guard, m_paused_total);
}

uint8_t EnginePump::dialog_request(const char* kind, const char* level, std::string title, std::string text,
                                   std::string confirm_label, std::string cancel_label) {
  std::unique_lock guard(m_rt.lock);
  gate(m_rt, guard, m_paused_total);
  RuntimeState& s = m_rt.state;
  const uint64_t token = s.next_dialog_token;
  s.next_dialog_token = token + 1 == 0 ? 1 : token + 1;
  s.dialog_answer = 2;
  s.pending_dialog = DialogRequest{
      std::move(title), std::move(text), std::move(confirm_label), std::move(cancel_label), kind, level, token};
  m_rt.host_wake.notify_all();
  const auto t0 = Clock::now();
  if (!s.stop_requested) {
    while (!s.restart_requested) {
      if (s.dialog_answer != 2 && s.dialog_answer_token == token) {
        const uint8_t answer = s.dialog_answer;
        s.dialog_answer = 2;
        s.pending_dialog.reset();
        m_paused_total += Clock::now() - t0;
        return answer;
      }
      m_rt.engine_wake.wait(guard);
      if (s.stop_requested) break;
    }
  }
  s.pending_dialog.reset();
  const bool restart = s.restart_requested && !s.stop_requested;
  guard.unlock();
  if (restart) raise_restart();
  raise_stop();
}

SaveSignature scan_save_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  SaveSignature sig;
  std::vector<std::pair<fs::path, int>> stack{{folder, 0}};
  while (!stack.empty()) {
    auto [dir, depth] = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      std::error_code e2;
      const fs::file_status st = it->symlink_status(e2);
      if (e2) continue;
      if (fs::is_directory(st)) {
        if (depth + 1 < kMaxSaveScanDepth) stack.emplace_back(it->path(), depth + 1);
      } else if (fs::is_regular_file(st)) {
        // lstat: the size and time of the entry itself, never of a link's target.
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        ++sig.file_count;
        sig.total_bytes += static_cast<uint64_t>(info.st_size);
        const __int128 ns = static_cast<__int128>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        sig.latest_mtime_ns = std::max(sig.latest_mtime_ns, ns);
      }
    }
  }
  return sig;
}

void EnginePump::check_save_folder() {
  const SaveSignature sig = scan_save_folder(m_parts.save_root);
  if (sig == m_save_signature) return;
  m_save_signature = sig;
  std::lock_guard guard(m_rt.lock);
  ++m_rt.state.save_changes;
}

std::string format_pump_gaps(const std::vector<PumpGap>& gaps) {
  std::string out;
  for (const PumpGap& g : gaps) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:.1f}s:{}ms@{}", g.uptime_s, g.gap_ms, g.pump_index);
  }
  return out;
}

}  // namespace engine
