// The host's reads of the engine: the frame held by the handle, the status
// record, and the audio pulls made for the host's audio thread.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "plugin/android_plugin.h"
#include "plugin/c_layer.h"
#include "plugin/runtime_handle.h"

namespace pdvexlon {

namespace {

// One pull mixes at most this many frames per step into a buffer on the
// stack, so a pull of any length allocates nothing.
constexpr std::size_t kPullBlock = audio::Mixer::kPullBlock;

const uint8_t* frame_pixels(RuntimeHandle& h, int32_t* width, int32_t* height, int32_t* stride) {
  std::lock_guard guard(h.lock);
  const bool empty = h.frame_width <= 0 || h.frame_height <= 0 || h.frame.empty();
  if (width) *width = empty ? 0 : h.frame_width;
  if (height) *height = empty ? 0 : h.frame_height;
  if (stride) *stride = empty ? 0 : h.frame_width * 4;
  return empty ? nullptr : h.frame.data();
}

void get_status(RuntimeHandle& h, CStatusRecord& r) {
  int32_t width = 0;
  int32_t height = 0;
  {
    std::lock_guard guard(h.lock);
    width = h.frame_width;
    height = h.frame_height;
  }
  engine::Runtime& rt = *h.runtime;
  std::lock_guard guard(rt.lock);
  const engine::RuntimeState& s = rt.state;
  r.width = width > 0 ? width : s.frame_width;
  r.height = height > 0 ? height : s.frame_height;
  r.running = s.status.code == engine::StatusCode::Booting || s.status.code == engine::StatusCode::Running;
  r.paused = s.paused;
  r.frames_published = s.frames_published;
  r.frames_published_2 = s.frames_published_2;
  r.pump_count = s.pump_count;
  r.save_changes = s.save_changes;
  r.pointer_warp_x = s.pointer_warp_x;
  r.pointer_warp_y = s.pointer_warp_y;
  r.pointer_warp_seq = s.pointer_warp_seq;
  r.cursor_visible = s.cursor_visible;
  r.skip_held = s.skip_held;
  r.allow_unread_skip = s.allow_unread_skip;
  r.text_input_active = s.text_input_active;
  r.text_input_seq = s.text_input_seq;
  std::copy(s.text_input_rect.begin(), s.text_input_rect.end(), r.text_input_rect);
  r.dialog_token = s.pending_dialog ? s.pending_dialog->token : 0;
  r.warning_count = rt.log.warnings();
  r.error_count = rt.log.errors();
  fit_text(s.title, r.title, sizeof r.title);
}

// Mixes `frames` frames block by block under the mixer lock the caller
// holds and hands each block, interleaved, to `write(block, offset, count)`.
template <typename Write>
void mix_locked(engine::Runtime& rt, audio::Mixer& mixer, int32_t frames, bool muted, Write& write) {
  const float volume = rt.output_volume.load(std::memory_order_relaxed);
  const bool scale = std::fabs(volume - 1.0f) > FLT_EPSILON;
  float block[kPullBlock * 2];
  const std::size_t total = static_cast<std::size_t>(frames);
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(kPullBlock, total - done);
    std::fill_n(block, n * 2, 0.0f);
    mixer.fill_stereo(std::span<float>(block, n * 2));
    if (muted)
      std::fill_n(block, n * 2, 0.0f);
    else if (scale)
      for (std::size_t i = 0; i < n * 2; ++i) block[i] *= volume;
    write(block, done, n);
    done += n;
  }
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(engine::Clock::now() - rt.started_at);
  rt.last_audio_pull_ms.store(std::max<uint64_t>(1, static_cast<uint64_t>(since.count())), std::memory_order_relaxed);
  rt.audio_frames_pulled.fetch_add(total, std::memory_order_relaxed);
}

// Mixes `frames` frames block by block and hands each block, interleaved, to
// `write(block, offset, count)`; silence through `silence()` when the engine
// is paused or offers no mixer. Takes only the audio slot and mixer locks.
template <typename Write, typename Silence>
void pull_audio(engine::Runtime& rt, int32_t frames, Write&& write, Silence&& silence) {
  if (rt.audio_paused.load(std::memory_order_relaxed)) return silence();
  const bool muted = rt.audio_muted.load(std::memory_order_relaxed);
  std::shared_ptr<audio::Locked<audio::Mixer>> mixer;
  {
    std::lock_guard guard(rt.audio_lock);
    if (rt.audio) mixer = rt.audio->mixer;
  }
  if (!mixer) return silence();
  {
    auto locked = mixer->lock();
    // A mixer left by a holder that was unwinding may be half changed: it is
    // not played, and the pull counts nothing, as when there is no mixer.
    if (!locked.poisoned()) return mix_locked(rt, *locked, frames, muted, write);
  }
  silence();
}

}  // namespace

int32_t copy_frame(RuntimeHandle& h, uint8_t* destination, size_t capacity, int32_t* width, int32_t* height) {
  std::lock_guard guard(h.lock);
  const std::size_t bytes =
      static_cast<std::size_t>(std::max(h.frame_width, 0)) * static_cast<std::size_t>(std::max(h.frame_height, 0)) * 4;
  // The handle's rows have no padding: the stride is the row.
  const uint8_t* pixels = h.frame.empty() || h.frame.size() < bytes ? nullptr : h.frame.data();
  return android_plugin::copy_frame(pixels, h.frame_width, h.frame_height, h.frame_width * 4, destination, capacity,
                                    width, height);
}

int16_t sample_to_s16(float s) {
  // A NaN (damaged sound data) plays as silence rather than an undefined cast.
  const float clamped = s >= 1.0f ? 1.0f : s <= -1.0f ? -1.0f : s == s ? s : 0.0f;
  return static_cast<int16_t>(clamped * 32767.0f);
}

}  // namespace pdvexlon

using namespace pdvexlon;

extern "C" const uint8_t* pdvexlon_frame_pixels(RuntimeHandle* handle, int32_t* width, int32_t* height,
                                                int32_t* stride) {
  if (handle == nullptr) return nullptr;
  return guarded<const uint8_t*>(nullptr, [&] { return frame_pixels(*handle, width, height, stride); });
}

extern "C" void pdvexlon_get_status(RuntimeHandle* handle, CStatusRecord* record) {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  if (handle == nullptr) return;
  guarded_void([&] { get_status(*handle, *record); });
}

extern "C" void pdvexlon_pull_audio_f32(RuntimeHandle* handle, float* left, float* right, int32_t frames) {
  if (left == nullptr || right == nullptr || frames < 1) return;
  const auto silence = [&] {
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
  };
  if (handle == nullptr) return silence();
  guarded_void([&] {
    pull_audio(
        *handle->runtime, frames,
        [&](const float* block, std::size_t offset, std::size_t n) {
          for (std::size_t k = 0; k < n; ++k) {
            left[offset + k] = block[2 * k];
            right[offset + k] = block[2 * k + 1];
          }
        },
        silence);
  });
}

extern "C" void pdvexlon_pull_audio_s16(RuntimeHandle* handle, int16_t* samples, int32_t frames) {
  if (samples == nullptr || frames < 1) return;
  const auto silence = [&] { std::fill_n(samples, static_cast<std::size_t>(frames) * 2, int16_t{0}); };
  if (handle == nullptr) return silence();
  guarded_void([&] {
    pull_audio(
        *handle->runtime, frames,
        [&](const float* block, std::size_t offset, std::size_t n) {
          for (std::size_t i = 0; i < n * 2; ++i) samples[offset * 2 + i] = sample_to_s16(block[i]);
        },
        silence);
  });
}
