// The host's reads of what the engine thread shares refuse a lock whose
// holder was unwound: the text-layout copy fails with -1 and the audio pull
// gives silence rather than reading a half-written layout or mixer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/system.h"
#include "engine/gate.h"
#include "tests/plugin/plugin_fixture.h"

namespace poisoned_locks_test {

namespace {

using plugin_test::Folders;

// Holds `lock` while an unwind passes, as a stop through a holder does.
template <typename Lockable>
void unwind_while_holding(Lockable& lock) {
  try {
    std::lock_guard guard(lock);
    engine::raise_stop();
  } catch (const engine::StopUnwind&) {
  }
}

TEST(PoisonedSharedState, TextLayoutCopyFails) {
  Folders f;
  auto h = f.create();
  struct {
    RuntimeHandle* runtime;
  } plugin{h.get()};
  auto* p = reinterpret_cast<PluginHandle*>(&plugin);
  translation::TextLayoutSnapshot snap;
  snap.canvas_width = snap.canvas_height = 64;
  snap.add_cluster("sprite-1", translation::TextRole::Dialogue, translation::WritingMode::Ltr, "A", 0, 0, 8, 8);
  h->runtime->text_layout->store(snap);
  char out[512];
  ASSERT_GT(pd_android_copy_text_layout_v1(p, nullptr, out, sizeof out), 0);
  unwind_while_holding(h->runtime->text_layout->mutex());
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, nullptr, out, sizeof out), -1);
  EXPECT_EQ(pd_android_copy_text_layout_v1(p, nullptr, nullptr, 0), -1);
}

TEST(PoisonedSharedState, AudioPullGivesSilence) {
  Folders f;
  auto h = f.create(nullptr, 48000);
  config::SoundConfig config;
  config.groups.push_back({core::VexlonString::from_raw("Master"), 100});
  audio::AudioSystem sys = audio::new_audio_system(config, 48000);
  std::vector<float> samples(2 * 4800);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  {
    auto mixer = sys.mixer->lock();
    audio::MixerVoice& v =
        *mixer->voice(mixer->create_voice(*audio::SoundData::create(48000, 2, std::move(samples)), std::nullopt));
    v.playing = true;
    v.loop_count = 0;
  }
  {
    std::lock_guard guard(h->runtime->audio_lock);
    h->runtime->audio = sys;
  }
  const auto loudest = [&] {
    std::vector<float> left(256, 7.0f), right(256, 7.0f);
    pdvexlon_pull_audio_f32(h.get(), left.data(), right.data(), 256);
    float m = 0;
    for (std::size_t i = 0; i < left.size(); ++i) m = std::max({m, std::fabs(left[i]), std::fabs(right[i])});
    return m;
  };
  EXPECT_GT(loudest(), 0.1f);
  try {
    auto guard = sys.mixer->lock();
    engine::raise_stop();
  } catch (const engine::StopUnwind&) {
  }
  EXPECT_EQ(loudest(), 0.0f);
}

}  // namespace

}  // namespace poisoned_locks_test
