// The life of a handle after create: start, poll, pause, host commands,
// flush, shutdown and free.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "engine/machine_options.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"
#include "vm/vm.h"

using engine::StatusCode;

namespace pdvexlon {

void sync_folder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

namespace {

std::optional<std::string> environment(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

enum class HostCommand : int32_t {
  DropCaches = 0,
  SkipHold = 1,
  AllowUnreadSkip = 2,
  Restart = 4,
  Focus = 7,
  MuteOnUnfocus = 8,
  OutputVolume = 10,
};

engine::EngineConfig engine_config(const RuntimeHandle& h) {
  engine::EngineConfig c;
  c.game_root = h.game_root;
  c.save_root = h.save_root;
  c.cache_root = h.cache_root;
  c.gothic_font = h.gothic_font;
  c.mincho_font = h.mincho_font;
  c.fallback_font = h.fallback_font;
  c.custom_font = h.custom_font;
  c.sample_rate = h.sample_rate;
  c.text_scale = h.text_scale;
  c.proportional_text = h.proportional_text;
  c.force_custom_font = h.force_custom_font;
  c.encoding = h.encoding;
  c.use_gl = h.use_gl;
  // The diagnostic switches, read from the process environment once per run
  // as the desktop runner reads them.
  c.adjust_options = [](vm::VmOptions& o) { engine::apply_diagnostic_switches(environment, o); };
  return c;
}

// A stop reaches the engine thread at its next wait, which a script, a
// library call and a frame all come to within moments. A thread that does not
// end in this time is stuck where no wait comes (a system call that never
// returns): the host is not held longer than this.
constexpr auto kEngineStopWait = std::chrono::seconds(3);

// A write under way when the thread is left behind is let finish for this
// long (a whole file with its sync); one that takes longer is stuck in the
// system, and its rename and every step after it are refused.
constexpr auto kWriteStepWait = std::chrono::milliseconds(500);

constexpr std::string_view kStoppedText = "The runtime has been stopped.";

void join_engine(RuntimeHandle& h) {
  if (!h.engine_thread) return;
  h.engine_thread->join();
  h.engine_thread.reset();
}

// With the stop requested: joins the engine thread once it has ended, or
// leaves it behind after kEngineStopWait. A thread left behind keeps its own
// reference to the runtime, so nothing it uses is freed under it; the host's
// log function, whose data the host frees with its handle, is detached
// first, and the thread ends on its own at its next wait.
void finish_engine(RuntimeHandle& h) {
  if (!h.engine_thread) return;
  if (h.runtime->wait_finished(kEngineStopWait)) {
    join_engine(h);
    return;
  }
  h.runtime->log.log(1, fmt::format("The engine thread did not stop within {} s; it is left to end on its own.",
                                    kEngineStopWait.count()));
  // The host may hand the run's folders to another run as soon as this
  // returns: the thread left behind writes nothing more.
  (void)h.runtime->writes->close(kWriteStepWait);
  h.runtime->log.detach_host();
  h.engine_thread->detach();
  h.engine_thread.reset();
}

bool stop_requested(engine::Runtime& rt) {
  std::lock_guard guard(rt.lock);
  return rt.state.stop_requested;
}

int32_t start(RuntimeHandle& h) {
  std::lock_guard guard(h.lock);
  if (h.started) {
    h.fail("The runtime has already started.");
    return -1;
  }
  if (h.shut_down) {
    h.fail("The runtime has already shut down.");
    return -1;
  }
  // The host's stop came first: a game booted now would run with no pump
  // to serve it.
  if (stop_requested(*h.runtime)) {
    h.fail(kStoppedText);
    return -1;
  }
  auto thread = std::make_unique<engine::EngineThread>();
  if (!thread->start(h.runtime, engine_config(h))) {
    h.fail(fmt::format("Cannot start the engine thread: {}", std::strerror(thread->start_error())));
    return -1;
  }
  h.engine_thread = std::move(thread);
  const engine::EngineStatus status = h.runtime->wait_started();
  if (status.code == StatusCode::Booting) {
    // Stopped while the game booted: the thread stays with the handle, whose
    // shutdown ends it.
    h.fail(kStoppedText);
    return -1;
  }
  if (status.code == StatusCode::BootFailed || status.code == StatusCode::Faulted) {
    join_engine(h);
    // The engine thread has logged the message already.
    h.last_error = to_c_string(status.message);
    h.shut_down = true;
    return -1;
  }
  h.started = true;
  h.refresh_frame();
  return 0;
}

int32_t poll(RuntimeHandle& h) {
  std::lock_guard guard(h.lock);
  if (!h.started || h.shut_down) return 0;
  engine::Runtime& rt = *h.runtime;
  engine::EngineStatus status;
  {
    std::lock_guard rt_guard(rt.lock);
    if (!rt.state.paused) {
      // One frame at most is owed to the host: a request is not counted up.
      rt.state.frame_requests = 1;
      rt.engine_wake.notify_all();
    }
    status.code = rt.state.status.code;
    if (status.code == StatusCode::BootFailed || status.code == StatusCode::Faulted)
      status.message = rt.state.status.message;
  }
  h.refresh_frame();
  if (status.code == StatusCode::Booting || status.code == StatusCode::Running) return 1;
  join_engine(h);
  if (status.code == StatusCode::Exited) return 0;
  h.last_error = to_c_string(status.message);
  return -1;
}

void drop_caches(engine::Runtime& rt) {
  hll::StateHandle state;
  {
    std::lock_guard guard(rt.hll_lock);
    state = rt.hll;
  }
  if (!state) return;
  std::lock_guard lock(state->mutex());
  // A state left by an unwinding library call may be half changed: its
  // caches are left alone rather than walked.
  if (state->mutex().poisoned()) return;
  hll::HllState& s = state->unlocked();
  // The character loader's folder settings stay; only its kept files go.
  hll::ChrCache emptied;
  emptied.dir = std::move(s.chr_cache.dir);
  emptied.root = std::move(s.chr_cache.root);
  s.chr_cache = std::move(emptied);
  if (s.assets) s.assets->clear_cg_cache();
  if (s.gfx) gfx::font::clear_glyph_caches(s.gfx->fonts);
  gfx::font::clear_glyph_caches(s.parts.fonts);
}

void update_audio_muted(engine::Runtime& rt) {
  rt.audio_muted.store(rt.state.mute_on_unfocus && !rt.state.focused, std::memory_order_relaxed);
}

int32_t host_command(RuntimeHandle& h, int32_t command, int32_t value) {
  engine::Runtime& rt = *h.runtime;
  switch (static_cast<HostCommand>(command)) {
    case HostCommand::DropCaches: drop_caches(rt); return 0;
    case HostCommand::SkipHold: {
      std::lock_guard guard(rt.lock);
      rt.state.skip_held = value < 0 ? !rt.state.skip_held : value != 0;
      return 0;
    }
    case HostCommand::AllowUnreadSkip: {
      std::lock_guard guard(rt.lock);
      rt.state.allow_unread_skip = value != 0;
      return 0;
    }
    case HostCommand::Restart: {
      {
        std::lock_guard guard(rt.lock);
        if (rt.state.status.code != StatusCode::Running) return -1;
        rt.state.restart_requested = true;
        rt.state.paused = false;
        h.paused.store(false, std::memory_order_relaxed);
        rt.audio_paused.store(false, std::memory_order_relaxed);
        rt.update_control_flag();
      }
      rt.engine_wake.notify_all();
      return 0;
    }
    case HostCommand::Focus: {
      std::lock_guard guard(rt.lock);
      rt.state.focused = value != 0;
      update_audio_muted(rt);
      return 0;
    }
    case HostCommand::MuteOnUnfocus: {
      std::lock_guard guard(rt.lock);
      rt.state.mute_on_unfocus = value != 0;
      update_audio_muted(rt);
      return 0;
    }
    case HostCommand::OutputVolume:
      rt.output_volume.store(static_cast<float>(std::clamp(value, 0, 100)) / 100.0f, std::memory_order_relaxed);
      return 0;
  }
  return -1;
}

int32_t flush(RuntimeHandle& h) {
  engine::Runtime& rt = *h.runtime;
  hll::StateHandle state;
  {
    std::lock_guard guard(rt.hll_lock);
    state = rt.hll;
  }
  if (state) {
    // The pump waits for the library state instead of deferring its work
    // while the host holds it.
    rt.host_holds_state.store(true, std::memory_order_relaxed);
    {
      std::lock_guard lock(state->mutex());
      state->unlocked().msg_skip.save(hll::MsgSkipState::Clock::now());
    }
    rt.host_holds_state.store(false, std::memory_order_relaxed);
  }
  std::string save_root;
  {
    std::lock_guard guard(h.lock);
    save_root = h.save_root;
  }
  sync_folder(save_root);
  return 0;
}

}  // namespace
}  // namespace pdvexlon

void RuntimeHandle::fail(std::string_view text) {
  last_error = pdvexlon::to_c_string(text);
  runtime->log.log(2, last_error);
}

void RuntimeHandle::refresh_frame() {
  engine::Runtime& rt = *runtime;
  std::lock_guard guard(rt.lock);
  const engine::RuntimeState& s = rt.state;
  if (s.frames_published != frame_seq && !s.frame.empty()) {
    frame.assign(s.frame.begin(), s.frame.end());
    frame_seq = s.frames_published;
    frame_width = s.frame_width;
    frame_height = s.frame_height;
  } else if (frame.empty() && s.frame_width > 0 && s.frame_height > 0) {
    // From the moment the engine knows its screen the host has a picture:
    // black until the first frame.
    frame_width = s.frame_width;
    frame_height = s.frame_height;
    const std::size_t pixels = static_cast<std::size_t>(frame_width) * static_cast<std::size_t>(frame_height);
    frame.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      frame[i * 4 + 0] = 0;
      frame[i * 4 + 1] = 0;
      frame[i * 4 + 2] = 0;
      frame[i * 4 + 3] = 255;
    }
  }
}

void RuntimeHandle::shutdown() {
  // The stop is asked for before the handle lock is taken: a start that holds
  // the lock while it waits for the boot gives up at once, so a boot stuck in
  // a slow read cannot hold this call.
  runtime->audio_paused.store(true, std::memory_order_relaxed);
  runtime->request_stop();
  std::lock_guard guard(lock);
  if (shut_down) return;
  pdvexlon::finish_engine(*this);
  pdvexlon::sync_folder(save_root);
  shut_down = true;
}

using namespace pdvexlon;

extern "C" int32_t pdvexlon_start(RuntimeHandle* handle) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return start(*handle); });
}

extern "C" int32_t pdvexlon_poll(RuntimeHandle* handle) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return poll(*handle); });
}

extern "C" void pdvexlon_set_paused(RuntimeHandle* handle, int32_t paused) {
  if (handle == nullptr) return;
  guarded_void([&] {
    const bool on = paused != 0;
    handle->paused.store(on, std::memory_order_relaxed);
    handle->runtime->audio_paused.store(on, std::memory_order_relaxed);
    handle->runtime->set_paused(on);
  });
}

extern "C" int32_t pdvexlon_host_command(RuntimeHandle* handle, int32_t command, int32_t value) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return host_command(*handle, command, value); });
}

extern "C" int32_t pdvexlon_flush(RuntimeHandle* handle) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] { return flush(*handle); });
}

extern "C" int32_t pdvexlon_shutdown(RuntimeHandle* handle) {
  if (handle == nullptr) return -1;
  return guarded(-1, [&] {
    handle->shutdown();
    return 0;
  });
}

extern "C" void pdvexlon_free(RuntimeHandle* handle) {
  if (handle == nullptr) return;
  guarded_void([&] { handle->shutdown(); });
  guarded_void([&] { delete handle; });
}
