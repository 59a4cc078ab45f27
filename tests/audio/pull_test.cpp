// The host's pull: it allocates nothing, and it runs on its own thread while
// the engine thread prepares, plays, fades and frees voices.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio/channel_ops.h"
#include "audio/engine_channels.h"
#include "core/image_budget.h"
#include "testing/sanitizers.h"
#include "testing/sound_writers.h"

namespace {

// Allocation counting for the thread that asks for it.
thread_local bool t_counting = false;
std::atomic<int> g_allocations{0};

}  // namespace

// ThreadSanitizer's runtime owns the allocation functions, and that build runs
// only the threaded test here.
#if !VEXLON_TSAN_BUILD
void* operator new(std::size_t size) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace audio {
namespace pull_test {

class LoopingStream : public AudioStream {
 public:
  uint32_t sample_rate() const override { return 32000; }
  bool refill(std::vector<float>& buffer) override {
    for (int i = 0; i < 1024; ++i) buffer.push_back(static_cast<float>(i % 100) / 200.0f);
    return true;
  }
};

AudioSystem busy_system(std::shared_ptr<core::ImageBudget> budget = nullptr) {
  config::SoundConfig config;
  for (const char* name : {"Master", "BGM", "SE", "Voice", "Hero"})
    config.groups.push_back({core::VexlonString::from_raw(name), 80});
  AudioSystem audio = new_audio_system(config, 48000);
  auto loader = std::make_shared<testing_support::MemorySoundLoader>();
  loader->add(0, 1, "bgm", testing_support::make_ramp_wav(44100, 2, 30000));
  loader->add(1, 1, "se", testing_support::make_ramp_wav(22050, 1, 3000));
  set_sound_loader(audio, loader);
  set_sound_budget(audio, std::move(budget));
  for (int ch = 0; ch < 8; ++ch) {
    EXPECT_TRUE(music_prepare(audio, ch, 1));
    EXPECT_TRUE(music_play(audio, ch));
    EXPECT_TRUE(music_fade(audio, ch, 300 + ch * 100, ch * 10, ch % 2 == 0));
    EXPECT_TRUE(sound_prepare(audio, ch, 1));
    EXPECT_TRUE(sound_set_loop_count(audio, ch, 0));
    EXPECT_TRUE(sound_play(audio, ch));
  }
  audio.mixer->lock()->add_stream(std::make_unique<LoopingStream>(), 70);
  return audio;
}

TEST(HostPull, AllocatesNothing) {
  AudioSystem audio = busy_system();
  std::vector<float> block(2 * 4096);
  pull_stereo(*audio.mixer, block);  // warm up
  g_allocations = 0;
  t_counting = true;
  for (int i = 0; i < 20; ++i) pull_stereo(*audio.mixer, block);
  t_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  bool heard = false;
  for (float s : block) heard |= s != 0.0f;
  EXPECT_TRUE(heard);
}

// The host's audio thread: it pulls a block, waits as a device playing it
// would, and pulls again until it is stopped.
class HostThread {
 public:
  explicit HostThread(Locked<Mixer>& mixer)
      : m_thread([this, &mixer] {
          std::vector<float> block(2 * 256);
          while (!m_done.load()) {
            pull_stereo(mixer, block);
            m_pulls.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~HostThread() { stop(0); }
  // Stops once the host has pulled `at_least` blocks; the blocks it pulled.
  int stop(int at_least = 10) {
    while (m_thread.joinable() && m_pulls.load() < at_least) std::this_thread::yield();
    m_done = true;
    if (m_thread.joinable()) m_thread.join();
    return m_pulls.load();
  }

 private:
  std::atomic<bool> m_done{false};
  std::atomic<int> m_pulls{0};
  std::thread m_thread;
};

TEST(HostPull, RunsBesideTheEngineThread) {
  AudioSystem audio = busy_system();
  HostThread host(*audio.mixer);
  auto bytes = testing_support::make_ramp_wav(44100, 1, 2000);
  for (int i = 0; i < 300; ++i) {
    int ch = i % 12;
    sound_prepare(audio, ch, 1);
    sound_play(audio, ch);
    music_fade(audio, ch % 8, 50, i % 100, i % 3 == 0);
    music_seek(audio, ch % 8, i);
    play_sound_bytes_once(audio, bytes, std::nullopt);
    se_play(audio, i % 4, core::VexlonString::from_raw("se"));
    set_mixer_volume(audio, i % 5, i % 101);
    set_mixer_mute(audio, 3, i % 2 == 0);
    if (i % 7 == 0) sound_unprepare(audio, ch);
    if (i % 50 == 0) release_all(audio);
    update_frame(audio);
    advance_ms(audio, 1);
  }
  EXPECT_GE(host.stop(), 10);
}

// Channels that share one decoded sound let it go on the engine thread while
// the host's pull reads it: the copy is freed, and its bytes come back to the
// budget, only with the last holder.
TEST(HostPull, SharedSoundsComeAndGoBesideTheEngineThread) {
  auto budget = core::ImageBudget::create();
  AudioSystem audio = busy_system(budget);
  HostThread host(*audio.mixer);
  // "bgm" (30000 stereo frames) and "se" (3000 mono frames), once each, as
  // 16-bit samples.
  constexpr uint64_t kBytes = 30000 * 2 * 2 + 3000 * 2;
  uint64_t most = 0;
  for (int i = 0; i < 300; ++i) {
    const int ch = 8 + i % 6;
    sound_prepare(audio, ch, 1);
    sound_play(audio, ch);
    most = std::max(most, budget->in_use());
    if (i % 5 == 0) sound_unprepare(audio, 8 + (i / 5) % 6);
    if (i % 40 == 0) release_all(audio);
    advance_ms(audio, 1);
  }
  release_all(audio);
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_GE(host.stop(), 10);
  EXPECT_EQ(most, kBytes) << "every channel holds the one copy of its sound";
}

}  // namespace pull_test
}  // namespace audio
