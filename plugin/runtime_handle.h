// RuntimeHandle: what pdvexlon_create gives the host and every C entry point
// takes. It holds one reference to the engine's Runtime, the settings that
// pdvexlon_start hands to the engine thread, the host-side copy of the newest
// frame and the handle's last-error text.
//
// Locks: `lock` guards every field below it except `paused`. The order is
// always handle lock, then runtime lock; the engine thread never takes the
// handle lock, so start (waiting for the boot) and shutdown (joining the
// thread) may hold it while they wait. The audio pulls take neither lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime.h"
#include "engine/thread.h"
#include "plugin/pdvexlon.h"

struct RuntimeHandle {
  explicit RuntimeHandle(std::shared_ptr<engine::Runtime> rt) : runtime(std::move(rt)) {}

  // With `lock` held: stores `text` as the handle's last error and logs it
  // at level error.
  void fail(std::string_view text);
  // With `lock` held: takes the newest published frame, or a black frame of
  // the screen's size until the first one arrives.
  void refresh_frame();
  // Stops and joins the engine thread (once) and syncs the save folder.
  void shutdown();

  std::shared_ptr<engine::Runtime> runtime;
  std::mutex lock;
  std::string game_root;
  std::string save_root;
  std::string cache_root;
  std::optional<std::string> gothic_font;
  std::optional<std::string> mincho_font;
  std::optional<std::string> fallback_font;
  std::optional<std::string> custom_font;
  std::optional<uint32_t> sample_rate;
  float text_scale = 1.0f;
  bool proportional_text = false;
  bool force_custom_font = false;
  bool use_gl = false;  // the host asked for GL frames
  uint8_t encoding = 255;
  std::vector<uint8_t> frame;
  std::string last_error;
  std::unique_ptr<engine::EngineThread> engine_thread;
  uint64_t frame_seq = 0;
  int32_t frame_width = 0;
  int32_t frame_height = 0;
  bool started = false;
  bool shut_down = false;
  std::atomic<bool> paused{false};
};

namespace pdvexlon {
// Asks the system to write a folder's entries to storage; errors are ignored.
void sync_folder(const std::string& path);
}  // namespace pdvexlon
