// C layer speed: the host's audio pull of 512 frames with 32 voices playing
// (beside the mixer's own fill of the same frames, and with the allocations
// a pull makes counted by the replaced operator new below), and the frame
// refresh and pixel hand-out of a 1280x720 frame beside one memcpy of it.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/system.h"
#include "plugin/pdvexlon.h"
#include "plugin/runtime_handle.h"
#include "testing/temp_dir.h"

namespace {
std::atomic<uint64_t> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int32_t kFrames = 512;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;

// 32 looping stereo voices of 44100 Hz data mixed to 48000, as a busy scene plays.
audio::AudioSystem busy_scene() {
  config::SoundConfig config;
  for (const char* name : {"Master", "BGM", "SE", "Voice", "Hero"})
    config.groups.push_back({core::VexlonString::from_raw(name), 90});
  audio::AudioSystem sys = audio::new_audio_system(config, 48000);
  std::vector<float> samples(2 * 441000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * std::sin(0.001f * static_cast<float>(i));
  auto data = *audio::SoundData::create(44100, 2, std::move(samples));
  auto mixer = sys.mixer->lock();
  for (uint32_t i = 0; i < 32; ++i) {
    audio::MixerVoice& v = *mixer->voice(mixer->create_voice(data, std::nullopt));
    v.playing = true;
    v.loop_count = 0;
    v.group = i % 5;
    v.position = i * 1000;
  }
  return sys;
}

struct HandleRig {
  testing_support::TempDir dir;
  RuntimeHandle* handle = nullptr;
  HandleRig() {
    const std::string game = (dir.path() / "game").string();
    const std::string save = (dir.path() / "save").string();
    const std::string cache = (dir.path() / "cache").string();
    std::filesystem::create_directories(game);
    RuntimeConfig c{};
    c.game_root = game.c_str();
    c.save_root = save.c_str();
    c.cache_root = cache.c_str();
    c.sample_rate = 48000;
    handle = pdvexlon_create(&c, nullptr, nullptr);
  }
  ~HandleRig() { pdvexlon_free(handle); }
};

void BM_PullAudioF32_512Frames32Voices(benchmark::State& state) {
  HandleRig rig;
  {
    std::lock_guard guard(rig.handle->runtime->audio_lock);
    rig.handle->runtime->audio = busy_scene();
  }
  std::vector<float> left(kFrames), right(kFrames);
  pdvexlon_pull_audio_f32(rig.handle, left.data(), right.data(), kFrames);
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    pdvexlon_pull_audio_f32(rig.handle, left.data(), right.data(), kFrames);
    benchmark::DoNotOptimize(left.data());
  }
  state.counters["allocs_per_call"] =
      benchmark::Counter(static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_PullAudioF32_512Frames32Voices)->Unit(benchmark::kMicrosecond);

// The same mix without the C layer: what the pull adds is the difference.
void BM_MixerFillStereo_512Frames32Voices(benchmark::State& state) {
  audio::AudioSystem sys = busy_scene();
  std::vector<float> out(2 * kFrames);
  for (auto _ : state) {
    sys.mixer->lock()->fill_stereo(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_MixerFillStereo_512Frames32Voices)->Unit(benchmark::kMicrosecond);

void BM_RefreshFrameAndPixels_1280x720(benchmark::State& state) {
  HandleRig rig;
  engine::Runtime& rt = *rig.handle->runtime;
  {
    std::lock_guard guard(rt.lock);
    rt.state.frame.assign(static_cast<std::size_t>(kWidth) * kHeight * 4, 0x7F);
    rt.state.frame_width = kWidth;
    rt.state.frame_height = kHeight;
  }
  for (auto _ : state) {
    {
      std::lock_guard guard(rt.lock);
      ++rt.state.frames_published;  // a new frame every time: the copy is never skipped
    }
    {
      std::lock_guard guard(rig.handle->lock);
      rig.handle->refresh_frame();
    }
    int32_t w, h, stride;
    benchmark::DoNotOptimize(pdvexlon_frame_pixels(rig.handle, &w, &h, &stride));
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_RefreshFrameAndPixels_1280x720)->Unit(benchmark::kMicrosecond);

void BM_Memcpy_1280x720(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(kWidth) * kHeight * 4;
  std::vector<uint8_t> from(bytes, 0x7F), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy_1280x720)->Unit(benchmark::kMicrosecond);

}  // namespace
