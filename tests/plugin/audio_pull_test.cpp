// The host's audio pulls against a reference mixer built the same way:
// blocks, volume, muting, the 16-bit conversion and silence.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "audio/system.h"
#include "tests/plugin/plugin_fixture.h"

namespace audio_pull_test {

namespace {

using plugin_test::Folders;

// Eight looping voices of a loud stereo tone at the output rate.
audio::AudioSystem scene() {
  config::SoundConfig config;
  config.groups.push_back({core::VexlonString::from_raw("Master"), 100});
  audio::AudioSystem sys = audio::new_audio_system(config, 48000);
  std::vector<float> samples(2 * 4800);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.9f * std::sin(0.01f * static_cast<float>(i) + (i % 2 ? 1.0f : 0.0f));
  auto data = *audio::SoundData::create(48000, 2, std::move(samples));
  auto mixer = sys.mixer->lock();
  for (uint32_t i = 0; i < 8; ++i) {
    audio::MixerVoice& v = *mixer->voice(mixer->create_voice(data, std::nullopt));
    v.playing = true;
    v.loop_count = 0;
    v.position = i * 300;
  }
  return sys;
}

// `frames` frames of the reference, interleaved.
std::vector<float> reference(audio::AudioSystem& sys, std::size_t frames) {
  std::vector<float> out(2 * frames);
  auto mixer = sys.mixer->lock();
  mixer->fill_stereo(out);
  return out;
}

struct Rig {
  Folders folders;
  plugin_test::Handle handle = folders.create(nullptr, 48000);
  audio::AudioSystem reference_sys = scene();
  Rig() {
    std::lock_guard guard(handle->runtime->audio_lock);
    handle->runtime->audio = scene();
  }
  RuntimeHandle* get() { return handle.get(); }
  engine::Runtime& rt() { return *handle->runtime; }

  std::pair<std::vector<float>, std::vector<float>> pull_f32(int32_t frames) {
    std::vector<float> left(static_cast<std::size_t>(frames), 7.0f), right(left);
    pdvexlon_pull_audio_f32(get(), left.data(), right.data(), frames);
    return {left, right};
  }
};

TEST(AudioPull, MatchesTheMixerBitForBitAcrossBlocks) {
  Rig rig;
  const auto [left, right] = rig.pull_f32(1000);
  const auto ref = reference(rig.reference_sys, 1000);
  float peak = 0;
  for (std::size_t k = 0; k < 1000; ++k) {
    ASSERT_EQ(left[k], ref[2 * k]) << k;
    ASSERT_EQ(right[k], ref[2 * k + 1]) << k;
    peak = std::max(peak, std::fabs(ref[2 * k]));
  }
  EXPECT_GT(peak, 0.1f);
  EXPECT_EQ(rig.rt().audio_frames_pulled.load(), 1000u);
  EXPECT_GE(rig.rt().last_audio_pull_ms.load(), 1u);
  // The mixer moved on by exactly 1000 frames: the next pull continues.
  const auto [next_left, next_right] = rig.pull_f32(10);
  const auto next_ref = reference(rig.reference_sys, 10);
  for (std::size_t k = 0; k < 10; ++k) ASSERT_EQ(next_left[k], next_ref[2 * k]) << k;
}

TEST(AudioPull, VolumeMuteAndSixteenBitConversion) {
  Rig rig;
  ASSERT_EQ(pdvexlon_host_command(rig.get(), 10, 50), 0);
  const auto [half, half_right] = rig.pull_f32(300);
  auto ref = reference(rig.reference_sys, 300);
  for (std::size_t k = 0; k < 300; ++k) ASSERT_EQ(half[k], ref[2 * k] * 0.5f) << k;
  pdvexlon_host_command(rig.get(), 10, 100);

  // Muted: silence, yet the mixer advances; unmuting does not replay.
  pdvexlon_host_command(rig.get(), 8, 1);
  pdvexlon_host_command(rig.get(), 7, 0);
  const auto [muted, muted_right] = rig.pull_f32(200);
  for (float s : muted) ASSERT_EQ(s, 0.0f);
  reference(rig.reference_sys, 200);
  pdvexlon_host_command(rig.get(), 7, 1);
  std::vector<int16_t> samples(2 * 700);
  pdvexlon_pull_audio_s16(rig.get(), samples.data(), 700);
  ref = reference(rig.reference_sys, 700);
  for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ(samples[i], pdvexlon::sample_to_s16(ref[i])) << i;
  EXPECT_EQ(rig.rt().audio_frames_pulled.load(), 1200u);
}

TEST(AudioPull, SixteenBitSamplesClampAndTruncate) {
  struct Case {
    float sample;
    int16_t converted;
  };
  for (const Case c : {Case{1.5f, 32767}, Case{-1.5f, -32767}, Case{0.99999f, 32766}, Case{-0.99999f, -32766},
                       Case{1.0f, 32767}, Case{0.0f, 0}, Case{-0.00001f, 0}, Case{std::nanf(""), 0}}) {
    EXPECT_EQ(pdvexlon::sample_to_s16(c.sample), c.converted) << c.sample;
  }
}

TEST(AudioPull, PausedOrWithoutAMixerGivesSilenceAndCountsNothing) {
  Rig rig;
  pdvexlon_set_paused(rig.get(), 1);
  const auto [paused, paused_right] = rig.pull_f32(64);
  for (float s : paused) ASSERT_EQ(s, 0.0f);
  pdvexlon_set_paused(rig.get(), 0);
  {
    std::lock_guard guard(rig.rt().audio_lock);
    rig.rt().audio.reset();
  }
  std::vector<int16_t> samples(128, 5);
  pdvexlon_pull_audio_s16(rig.get(), samples.data(), 64);
  for (int16_t s : samples) ASSERT_EQ(s, 0);
  EXPECT_EQ(rig.rt().audio_frames_pulled.load(), 0u);
  EXPECT_EQ(rig.rt().last_audio_pull_ms.load(), 0u);
}

TEST(AudioPull, PoisonedMixerGivesSilenceInBothFormats) {
  Rig rig;
  // The pull before the damage plays the tone.
  const auto [before, before_right] = rig.pull_f32(64);
  EXPECT_NE(before[10], 0.0f);
  const uint64_t pulled = rig.rt().audio_frames_pulled.load();
  EXPECT_EQ(pulled, 64u);

  std::shared_ptr<audio::Locked<audio::Mixer>> mixer;
  {
    std::lock_guard guard(rig.rt().audio_lock);
    mixer = rig.rt().audio->mixer;
  }
  // An engine-side holder of the mixer that unwinds (a failed audio call).
  try {
    auto locked = mixer->lock();
    (void)locked;
    throw std::runtime_error("failed while mixing");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(mixer->lock().poisoned());

  const auto [left, right] = rig.pull_f32(700);
  for (std::size_t i = 0; i < left.size(); ++i) {
    ASSERT_EQ(left[i], 0.0f) << i;
    ASSERT_EQ(right[i], 0.0f) << i;
  }
  std::vector<int16_t> samples(2 * 700, 5);
  pdvexlon_pull_audio_s16(rig.get(), samples.data(), 700);
  for (int16_t s : samples) ASSERT_EQ(s, 0);
  EXPECT_EQ(rig.rt().audio_frames_pulled.load(), pulled) << "a silent pull counts nothing";
}

}  // namespace

}  // namespace audio_pull_test
