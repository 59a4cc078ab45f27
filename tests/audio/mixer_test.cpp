// Mixer behaviour: fade curves, resampling, loops, fades, clamps, mute, group
// volumes, the stream refill contract and the group tree built from a configuration.
#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <random>

#include "audio/mixer.h"
#include "audio/system.h"

namespace audio {
namespace mixer_test {

// Mono data whose frame f holds f / 65536, so every output frame names the
// data frame it came from.
SoundRef index_sound(uint32_t rate, uint32_t frames) {
  std::vector<float> s(frames);
  for (uint32_t f = 0; f < frames; ++f) s[f] = static_cast<float>(f) / 65536.0f;
  return *SoundData::create(rate, 1, std::move(s));
}

SoundRef constant_sound(uint32_t rate, uint16_t channels, uint32_t frames, float left, float right) {
  std::vector<float> s;
  for (uint32_t f = 0; f < frames; ++f) {
    s.push_back(left);
    if (channels == 2) s.push_back(right);
  }
  return *SoundData::create(rate, channels, std::move(s));
}

Mixer default_mixer(uint32_t rate = 44100) {
  config::SoundConfig config;
  config.output_rate = rate;
  return mixer::from_config(config);
}

int heard_frame(float sample) { return static_cast<int>(std::lround(sample * 65536.0f)); }

MixerVoice& start(Mixer& m, VoiceHandle h) {
  MixerVoice& v = *m.voice(h);
  v.playing = true;
  return v;
}

TEST(FadeCurve, MatchesTheFormulasAtFixedPoints) {
  struct Row {
    FadeCurve curve;
    double at[5];
  };
  const float ts[5] = {0.0f, 0.25f, 0.5f, 0.75f, 0.999f};
  // Computed in double precision from the curve definitions.
  const Row rows[] = {
      {FadeCurve::Linear, {0.0, 0.25, 0.5, 0.75, 0.999}},
      {FadeCurve::Log, {0.0, 0.041097439, 0.099021026, 0.198042052, 0.986822183}},
      {FadeCurve::Quadratic, {0.0, 0.4375, 0.75, 0.9375, 0.999999}},
      {FadeCurve::Exponential, {0.0, 0.690679024, 0.909090909, 0.978158812, 0.999953376}},
      {FadeCurve::Sine, {0.0, 0.076120467, 0.292893219, 0.617316568, 0.998429204}},
      {FadeCurve::Cosine, {0.0, 0.146446609, 0.5, 0.853553391, 0.999997533}},
      {FadeCurve::Root, {0.0, 0.133974596, 0.292893219, 0.5, 0.968377223}},
  };
  for (const Row& row : rows)
    for (int i = 0; i < 5; ++i) {
      double tolerance = i == 4 ? 1e-4 : 1e-6;  // float precision near t = 1
      EXPECT_NEAR(fade_curve(row.curve, ts[i]), row.at[i], tolerance)
          << "curve " << static_cast<int>(row.curve) << " at " << ts[i];
    }
}

TEST(MixerVoice, NearestSampleResampling) {
  // 22050 Hz at 44100: every data frame is heard twice.
  Mixer m = default_mixer();
  start(m, m.create_voice(index_sound(22050, 100), std::nullopt));
  for (int f = 0; f < 20; ++f) EXPECT_EQ(heard_frame(m.next_frame().first), f / 2);

  // 48000 Hz at 44100: 44100 output frames cover 48000 data frames, so about
  // one data frame in eleven is skipped, and never two in a row.
  Mixer m2 = default_mixer();
  VoiceHandle h = m2.create_voice(index_sound(48000, 50000), std::nullopt);
  start(m2, h);
  int previous = -1, skips = 0;
  for (int f = 0; f < 44100; ++f) {
    int heard = heard_frame(m2.next_frame().first);
    ASSERT_GE(heard - previous, 1);
    ASSERT_LE(heard - previous, 2);
    skips += heard - previous - 1;
    previous = heard;
  }
  EXPECT_EQ(m2.voice(h)->position, 48000u);
  EXPECT_NEAR(skips, 48000 - 44100, 1);
}

TEST(MixerVoice, LoopCountsAndLoopEnds) {
  // Loop count 3 from 1000 on 5000 frames: 0..4999, then 1000..4999 twice.
  Mixer m = default_mixer();
  VoiceHandle h = m.create_voice(index_sound(44100, 5000), std::nullopt);
  MixerVoice& v = start(m, h);
  v.loop_count = 3;
  v.loop_start = 1000;
  v.loop_end = 0;
  std::vector<int> heard;
  for (int f = 0; f < 14000; ++f) heard.push_back(heard_frame(m.next_frame().first));
  for (int f = 0; f < 5000; ++f) ASSERT_EQ(heard[f], f);
  for (int pass = 0; pass < 2; ++pass)
    for (int f = 0; f < 4000; ++f) ASSERT_EQ(heard[5000 + pass * 4000 + f], 1000 + f);
  for (int f = 13000; f < 14000; ++f) ASSERT_EQ(heard[f], 0);
  EXPECT_FALSE(v.playing);
  EXPECT_EQ(v.position, 1000u);
  EXPECT_EQ(v.loop_count, 1u);

  // Loop count 0 never ends; a loop end above the frame count is the frame count.
  VoiceHandle endless = m.create_voice(index_sound(44100, 300), std::nullopt);
  MixerVoice& e = start(m, endless);
  e.loop_count = 0;
  e.loop_start = 100;
  e.loop_end = 5000;
  for (int f = 0; f < 300 + 200 * 10; ++f) m.next_frame();
  EXPECT_TRUE(e.playing);
  EXPECT_EQ(e.position, 100u);

  // A loop start at or past the end plays once whatever the count.
  VoiceHandle once = m.create_voice(index_sound(44100, 300), std::nullopt);
  MixerVoice& o = start(m, once);
  o.loop_count = 5;
  o.loop_start = 300;
  for (int f = 0; f < 300; ++f) m.next_frame();
  EXPECT_FALSE(o.playing);
  EXPECT_EQ(o.loop_count, 5u);
}

TEST(MixerVoice, FadeOverOneSecondWithAndWithoutStop) {
  for (bool stop_after : {true, false}) {
    Mixer m = default_mixer();
    VoiceHandle h = m.create_voice(constant_sound(44100, 1, 100000, 0.5f, 0.5f), std::nullopt);
    MixerVoice& v = start(m, h);
    v.fading = true;
    v.fade_length = 44100;
    v.fade_start = 1.0f;
    v.fade_target = 0.0f;
    v.stop_after_fade = stop_after;
    for (uint32_t f = 0; f < 44100; ++f) {
      float expected = 0.5f * std::clamp(1.0f - static_cast<float>(f) / 44100.0f, 0.0f, 1.0f);
      ASSERT_FLOAT_EQ(m.next_frame().first, expected) << f;
    }
    EXPECT_FALSE(v.fading);
    EXPECT_EQ(v.volume, 0);
    EXPECT_EQ(v.playing, !stop_after);
    EXPECT_EQ(v.position, stop_after ? 0u : 44100u);
  }
}

TEST(MixerGroups, ClampsVolumesAndMute) {
  // Two voices of 0.8 sum to 1.6 in their group, which outputs 1.0.
  Mixer m = default_mixer();
  start(m, m.create_voice(constant_sound(44100, 1, 10, 0.8f, 0.8f), std::nullopt));
  start(m, m.create_voice(constant_sound(44100, 1, 10, 0.8f, 0.8f), std::nullopt));
  EXPECT_EQ(m.next_frame().first, 1.0f);

  // Volume 0.5 with internal volume 2.0 passes the sum unchanged.
  config::SoundConfig config;
  config.groups = {{core::VexlonString::from_raw("BGM"), 50}};
  config.internal_volumes = {{0, 2.0f}};
  Mixer g = mixer::from_config(config);
  start(g, g.create_voice(constant_sound(44100, 2, 10, 0.3f, -0.25f), std::nullopt));
  auto [l, r] = g.next_frame();
  EXPECT_FLOAT_EQ(l, 0.3f);
  EXPECT_FLOAT_EQ(r, -0.25f);
}

TEST(MixerGroups, MutedParentSilencesItsSubtree) {
  config::SoundConfig config;
  for (const char* name : {"Master", "BGM", "Voice", "Hero"}) config.groups.push_back({core::VexlonString::from_raw(name), 100});
  AudioSystem audio = new_audio_system(config);
  {
    auto m = audio.mixer->lock();
    MixerVoice& v = start(*m, m->create_voice(constant_sound(44100, 1, 100, 0.5f, 0.5f), std::nullopt));
    v.group = 3;  // Hero, below Voice
  }
  EXPECT_FLOAT_EQ(audio.mixer->lock()->next_frame().first, 0.5f);
  EXPECT_TRUE(set_mixer_mute(audio, 2, true));
  EXPECT_EQ(audio.mixer->lock()->next_frame().first, 0.0f);
  EXPECT_EQ(group_volume(audio, 3), 0.0f);
  EXPECT_EQ(mixer_mute(audio, 3), false);
  // The voice goes on advancing while muted.
  EXPECT_EQ(audio.mixer->lock()->voice({0, 1})->position, 2u);
  EXPECT_TRUE(set_mixer_mute(audio, 2, false));
  EXPECT_TRUE(set_mixer_volume(audio, 2, 50));
  EXPECT_TRUE(set_mixer_volume(audio, 3, 50));
  EXPECT_FLOAT_EQ(group_volume(audio, 3), 0.25f);
  EXPECT_FLOAT_EQ(audio.mixer->lock()->next_frame().first, 0.125f);
}

TEST(MixerGroups, ScriptFunctionsClampAndCheckIndexes) {
  config::SoundConfig config;
  config.groups = {{core::VexlonString::from_raw("BGM"), 70}, {core::VexlonString::from_raw("SE"), 150}};
  AudioSystem audio = new_audio_system(config);
  EXPECT_EQ(mixer_count(audio), 2u);
  EXPECT_EQ(mixer_default_volume(audio, 1), 150);
  EXPECT_EQ(mixer_volume(audio, 1), 100);
  EXPECT_TRUE(set_mixer_volume(audio, 0, 150));
  EXPECT_EQ(mixer_volume(audio, 0), 100);
  EXPECT_TRUE(set_mixer_volume(audio, 0, -5));
  EXPECT_EQ(mixer_volume(audio, 0), 0);
  EXPECT_EQ(mixer_volume(audio, 2), std::nullopt);  // the appended Master is not configured
  EXPECT_FALSE(set_mixer_name(audio, -1, core::VexlonString::from_raw("x")));
  EXPECT_TRUE(set_mixer_name(audio, 1, core::VexlonString::from_raw("FX")));
  EXPECT_EQ(mixer_name(audio, 1)->view(), "FX");
  apply_mixer_settings(audio, std::vector<std::pair<int32_t, bool>>{{40, true}, {60, false}, {80, true}});
  EXPECT_EQ(mixer_settings(audio), (std::vector<std::pair<int32_t, bool>>{{40, true}, {60, false}}));

  AudioSystem none = new_audio_system(config::SoundConfig{});
  EXPECT_EQ(mixer_count(none), 0u);
  EXPECT_EQ(mixer_volume(none, 0), std::nullopt);
  EXPECT_FALSE(set_mixer_mute(none, 0, true));
  EXPECT_EQ(none.mixer->lock()->groups().size(), 3u);
}

TEST(MixerConfig, BuildsTheGroupTree) {
  config::SoundConfig config;
  auto s = [](const char* t) { return core::VexlonString::from_raw(t); };
  config.groups = {{s("Master"), 100}, {s("BGM"), 70}, {s("SE"), 100}, {s("Voice"), 100}, {s("Hero"), 100}, {s("Heroine"), 100}};
  Mixer m = mixer::from_config(config);
  EXPECT_EQ(m.master_index(), 0u);
  EXPECT_FLOAT_EQ(m.groups()[1].volume, 0.7f);
  EXPECT_EQ(m.groups()[0].children, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(m.groups()[3].children, (std::vector<uint32_t>{4, 5}));
  EXPECT_EQ(m.groups()[5].parent, 3u);

  config::SoundConfig plain;
  plain.default_volume = 80;
  plain.groups = {{s("BGM"), 80}, {s("SE"), 80}};
  Mixer p = mixer::from_config(plain);
  EXPECT_EQ(p.master_index(), 2u);
  EXPECT_EQ(p.groups()[2].name.view(), "Master");
  EXPECT_FLOAT_EQ(p.groups()[2].volume, 0.8f);
  EXPECT_EQ(p.configured_count(), 2u);
}

TEST(MixerConfig, OutputRateFollowsTheHost) {
  config::SoundConfig config;
  EXPECT_EQ(mixer::from_config(config).output_rate(), 44100u);
  EXPECT_EQ(mixer::from_config(config, 0).output_rate(), 48000u);
  EXPECT_EQ(mixer::from_config(config, 22050).output_rate(), 22050u);
  EXPECT_EQ(mixer::from_config(config, 1000).output_rate(), 8000u);
  EXPECT_EQ(mixer::from_config(config, 1000000).output_rate(), 192000u);
}

// A stream that records every refill and delivers the sample counts it is given.
class RecordingStream : public AudioStream {
 public:
  struct Log {
    std::vector<std::size_t> sizes_at_call;
    int calls = 0;
  };
  RecordingStream(std::vector<std::vector<float>> blocks, std::shared_ptr<Log> log, uint32_t rate)
      : m_blocks(std::move(blocks)), m_log(std::move(log)), m_rate(rate) {}
  uint32_t sample_rate() const override { return m_rate; }
  bool refill(std::vector<float>& buffer) override {
    m_log->sizes_at_call.push_back(buffer.size());
    if (m_log->calls >= static_cast<int>(m_blocks.size())) return false;
    const auto& block = m_blocks[m_log->calls++];
    buffer.insert(buffer.end(), block.begin(), block.end());
    return true;
  }

 private:
  std::vector<std::vector<float>> m_blocks;
  std::shared_ptr<Log> m_log;
  uint32_t m_rate;
};

TEST(MixerStream, RefillContract) {
  Mixer m = default_mixer();
  auto log = std::make_shared<RecordingStream::Log>();
  // Three samples make one frame (the odd one is never heard); then two frames.
  std::vector<std::vector<float>> blocks = {{0.1f, 0.2f, 0.9f}, {0.3f, 0.4f, 0.5f, 0.6f}};
  int slot = m.add_stream(std::make_unique<RecordingStream>(blocks, log, 44100), 100);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(m.next_frame(), std::make_pair(0.1f, 0.2f));
  EXPECT_EQ(m.next_frame(), std::make_pair(0.3f, 0.4f));
  EXPECT_EQ(m.next_frame(), std::make_pair(0.5f, 0.6f));
  EXPECT_TRUE(m.stream_in_use(slot));
  EXPECT_EQ(m.next_frame(), std::make_pair(0.0f, 0.0f));  // refill answers false: the slot is freed
  EXPECT_FALSE(m.stream_in_use(slot));
  EXPECT_EQ(log->sizes_at_call, (std::vector<std::size_t>{0, 0, 0}));

  // A half-rate stream is heard twice per frame; volumes clamp to 0..1.
  auto log2 = std::make_shared<RecordingStream::Log>();
  slot = m.add_stream(std::make_unique<RecordingStream>(std::vector<std::vector<float>>{{0.4f, 0.4f, 0.8f, 0.8f}}, log2, 22050), 50);
  EXPECT_FLOAT_EQ(m.next_frame().first, 0.2f);
  EXPECT_FLOAT_EQ(m.next_frame().first, 0.2f);
  EXPECT_FLOAT_EQ(m.next_frame().first, 0.4f);
  EXPECT_TRUE(m.set_stream_volume(slot, 100));
  EXPECT_FLOAT_EQ(m.next_frame().first, 0.8f);
  EXPECT_TRUE(m.remove_stream(slot));
  EXPECT_FALSE(m.remove_stream(slot));

  // With all 32 slots in use a further stream is refused.
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(m.add_stream(std::make_unique<RecordingStream>(blocks, std::make_shared<RecordingStream::Log>(), 1), 100), i);
  EXPECT_EQ(m.add_stream(std::make_unique<RecordingStream>(blocks, std::make_shared<RecordingStream::Log>(), 1), 100), -1);
}

TEST(MixerOutput, DamagedStreamSamplesAndVolumesStaySilent) {
  // A stream's samples come from a decoder the mixer does not control: NaN
  // and infinities are heard as silence, beside the samples that are fine.
  const float nan = std::nanf("");
  Mixer m = default_mixer();
  const std::vector<std::vector<float>> blocks = {{nan, INFINITY, -INFINITY, 0.5f, 0.25f, -nan, 2.0f, -0.75f}};
  m.add_stream(std::make_unique<RecordingStream>(blocks, std::make_shared<RecordingStream::Log>(), 44100), 100);
  const std::pair<float, float> want[] = {{0.0f, 0.0f}, {0.0f, 0.5f}, {0.25f, 0.0f}, {1.0f, -0.75f}};
  for (const auto& w : want) EXPECT_EQ(m.next_frame(), w);

  // A group whose volume is not a number silences its output instead of
  // passing the NaN on to the host.
  struct Row {
    const char* what;
    float volume;
    float internal;
  } rows[] = {
      {"NaN volume", nan, 1.0f}, {"infinite internal volume", 1.0f, INFINITY}, {"zero times infinity", 0.0f, INFINITY}};
  for (const Row& r : rows) {
    Mixer g = default_mixer();
    start(g, g.create_voice(constant_sound(44100, 2, 10, 0.5f, -0.5f), std::nullopt));
    g.group(g.master_index()).volume = r.volume;
    g.group(g.master_index()).internal_volume = r.internal;
    std::vector<float> out(8, 9.0f);
    g.fill_stereo(out);
    for (float v : out) EXPECT_EQ(v, 0.0f) << r.what;
  }
}

TEST(MixerOutput, FillStereoAndAdvance) {
  AudioSystem audio = new_audio_system(config::SoundConfig{});
  VoiceHandle h;
  {
    auto m = audio.mixer->lock();
    h = m->create_voice(constant_sound(44100, 2, 20000, 0.25f, -0.5f), std::nullopt);
    start(*m, h);
  }
  std::vector<float> buffer(7, 9.0f);
  audio.mixer->lock()->fill_stereo(buffer);
  EXPECT_EQ(buffer, (std::vector<float>{0.25f, -0.5f, 0.25f, -0.5f, 0.25f, -0.5f, 9.0f}));
  advance_ms(audio, 250);
  EXPECT_EQ(audio.mixer->lock()->voice(h)->position, 3u + 11025u);
  // Reverse swaps the sides of stereo data.
  audio.mixer->lock()->voice(h)->reverse = true;
  EXPECT_EQ(audio.mixer->lock()->next_frame(), std::make_pair(-0.5f, 0.25f));
}

TEST(MixerVoice, HandlesGoStaleWhenTheirSlotIsFreed) {
  Mixer m = default_mixer();
  VoiceHandle a = m.create_voice(index_sound(44100, 10), 7);
  EXPECT_EQ(a, (VoiceHandle{0, 1}));
  EXPECT_EQ(m.voice(a)->source_number, 7u);
  EXPECT_TRUE(m.free_voice(a));
  EXPECT_FALSE(m.free_voice(a));
  VoiceHandle b = m.create_voice(index_sound(44100, 10), std::nullopt);
  EXPECT_EQ(b, (VoiceHandle{0, 3}));
  EXPECT_EQ(m.voice(a), nullptr);
  EXPECT_EQ(m.voice(VoiceHandle{5, 1}), nullptr);
}

// The mixing rules transcribed literally, one frame at a time, as the
// reference the mixer's faster paths must match bit for bit.
struct ReferenceMixer {
  std::vector<MixerGroup> groups;
  std::vector<MixerVoice> voices;
  uint32_t master;
  uint32_t rate;

  static void end_fade(MixerVoice& v) {
    v.fading = false;
    v.volume = static_cast<int32_t>(std::round(v.fade_target * 100.0f));
  }

  std::pair<float, float> mix_group(uint32_t g, const std::vector<std::pair<float, float>>& acc) const {
    if (groups[g].muted) return {0.0f, 0.0f};
    auto [l, r] = acc[g];
    for (uint32_t c : groups[g].children) {
      auto [cl, cr] = mix_group(c, acc);
      l += std::clamp(cl, -1.0f, 1.0f);
      r += std::clamp(cr, -1.0f, 1.0f);
    }
    float k = groups[g].volume * groups[g].internal_volume;
    return {std::clamp(l * k, -1.0f, 1.0f), std::clamp(r * k, -1.0f, 1.0f)};
  }

  std::pair<float, float> next_frame() {
    std::vector<std::pair<float, float>> acc(groups.size(), {0.0f, 0.0f});
    for (MixerVoice& v : voices) {
      if (!v.playing || v.paused) continue;
      const uint32_t F = v.data->frames();
      const uint32_t E = (v.loop_end != 0 && v.loop_end <= F) ? v.loop_end : F;
      if (F == 0) {
        v.playing = false;
        continue;
      }
      if (v.position >= E) {
        v.position = std::min(v.loop_start, F);
        if (v.loop_start < E && v.loop_count > 1) {
          v.loop_count -= 1;
        } else if (v.loop_count == 1 || v.loop_start >= E) {
          v.playing = false;
          if (v.fading) end_fade(v);
          continue;
        }
      }
      float vol;
      if (v.fading) {
        if (v.fade_elapsed >= v.fade_length) {
          vol = v.stop_after_fade ? 0.0f : v.fade_target;
        } else {
          float t = std::min(static_cast<float>(v.fade_elapsed) / static_cast<float>(v.fade_length), 1.0f);
          vol = std::clamp(v.fade_start + (v.fade_target - v.fade_start) * fade_curve(v.fade_curve, t), 0.0f, 1.0f);
          v.volume = static_cast<int32_t>(std::floor(vol * 100.0f));
        }
      } else {
        vol = static_cast<float>(v.volume) / 100.0f;
      }
      float L = 0.0f, R = 0.0f;
      auto s = v.data->samples();
      if (v.position < F) {
        if (v.data->channels() == 1) {
          L = R = s[v.position];
        } else {
          L = s[2 * std::size_t{v.position}];
          R = s[2 * std::size_t{v.position} + 1];
          if (v.reverse) std::swap(L, R);
        }
      }
      double r = static_cast<double>(v.data->sample_rate()) / static_cast<double>(rate) + v.fraction;
      double n = std::trunc(std::clamp(r, 0.0, 4294967295.0));
      v.fraction = r - n;
      const uint32_t B = std::min(F, v.loop_start);
      for (uint32_t k = 0; k < static_cast<uint32_t>(n); ++k) {
        v.position += 1;
        if (v.position == E) {
          if (v.loop_start < E && v.loop_count >= 2) {
            v.loop_count -= 1;
            v.position = B;
          } else if (v.loop_start < E && v.loop_count == 0) {
            v.position = B;
          } else {
            v.position = B;
            v.playing = false;
            if (v.fading) end_fade(v);
            break;
          }
        }
        if (v.fading) {
          v.fade_elapsed += 1;
          if (v.fade_elapsed == v.fade_length) {
            end_fade(v);
            if (v.stop_after_fade) {
              v.position = 0;
              v.fraction = 0.0;
              v.playing = v.paused = false;
              break;
            }
          }
        }
      }
      if (v.group < groups.size()) {
        acc[v.group].first += std::clamp(vol * L, -1.0f, 1.0f);
        acc[v.group].second += std::clamp(vol * R, -1.0f, 1.0f);
      }
    }
    return mix_group(master, acc);
  }
};

// Builds the same busy scene twice: voices of several rates, loops, reverse,
// every fade curve, a muted group, so block mixing can be compared with
// mixing one frame at a time.
Mixer busy_scene() {
  config::SoundConfig config;
  auto s = [](const char* t) { return core::VexlonString::from_raw(t); };
  config.groups = {{s("Master"), 90}, {s("BGM"), 70}, {s("Voice"), 100}, {s("Hero"), 60}};
  Mixer m = mixer::from_config(config);
  m.group(3).muted = false;
  const uint32_t rates[] = {44100, 22050, 48000, 88200, 96000, 44100, 8000};
  for (uint32_t i = 0; i < 21; ++i) {
    std::vector<float> samples;
    uint16_t channels = i % 2 ? 2 : 1;
    for (uint32_t f = 0; f < 3000 + i * 17; ++f)
      for (uint16_t c = 0; c < channels; ++c) samples.push_back(std::sin(0.01f * f * (i + 1) + c) * 0.7f);
    VoiceHandle h = m.create_voice(*SoundData::create(rates[i % 7], channels, std::move(samples)), std::nullopt);
    MixerVoice& v = start(m, h);
    v.group = i % 5;  // index 4 names no group: not mixed, still stepped
    v.loop_count = i % 4;
    v.loop_start = i * 50;
    v.loop_end = i % 3 ? 0 : 2500;
    v.reverse = i % 5 == 1;
    v.volume = 40 + static_cast<int32_t>(i) * 3;
    if (i % 2 == 0) {
      v.fading = true;
      v.fade_curve = static_cast<FadeCurve>(i % kFadeCurveCount);
      v.fade_length = 500 + i * 300;
      v.fade_start = 0.9f;
      v.fade_target = 0.1f * (i % 3);
      v.stop_after_fade = i % 4 == 0;
    }
  }
  return m;
}

// Mixes `frames` frames in pulls of the given sizes (cycled) and checks every
// output bit and the voices' final state against the reference.
void expect_reference_output(Mixer& mixer, std::size_t frames, std::span<const std::size_t> pulls,
                             const std::string& scene) {
  ReferenceMixer reference{std::vector<MixerGroup>(mixer.groups().begin(), mixer.groups().end()), {},
                           mixer.master_index(), mixer.output_rate()};
  for (uint32_t i = 0; i < mixer.voice_slots(); ++i) reference.voices.push_back(*mixer.voice({i, 1}));
  std::vector<float> out(2 * frames);
  for (std::size_t at = 0, p = 0; at < frames; ++p) {
    std::size_t n = std::min(pulls[p % pulls.size()], frames - at);
    mixer.fill_stereo(std::span<float>(out).subspan(2 * at, 2 * n));
    at += n;
  }
  for (std::size_t f = 0; f < frames; ++f) {
    auto [l, r] = reference.next_frame();
    ASSERT_EQ(std::bit_cast<uint32_t>(out[2 * f]), std::bit_cast<uint32_t>(l)) << scene << " frame " << f;
    ASSERT_EQ(std::bit_cast<uint32_t>(out[2 * f + 1]), std::bit_cast<uint32_t>(r)) << scene << " frame " << f;
  }
  for (uint32_t i = 0; i < mixer.voice_slots(); ++i) {
    const MixerVoice& a = *mixer.voice({i, 1});
    const MixerVoice& b = reference.voices[i];
    EXPECT_EQ(a.position, b.position) << scene << " voice " << i;
    EXPECT_EQ(a.volume, b.volume) << scene << " voice " << i;
    EXPECT_EQ(a.playing, b.playing) << scene << " voice " << i;
    EXPECT_EQ(a.loop_count, b.loop_count) << scene << " voice " << i;
    EXPECT_EQ(a.fraction, b.fraction) << scene << " voice " << i;
    EXPECT_EQ(a.fading, b.fading) << scene << " voice " << i;
    EXPECT_EQ(a.fade_elapsed, b.fade_elapsed) << scene << " voice " << i;
  }
}

TEST(MixerOutput, MatchesTheFrameByFrameRules) {
  Mixer mixer = busy_scene();
  const std::size_t pulls[] = {700};
  expect_reference_output(mixer, 9000, pulls, "busy scene");
}

// Random voice sets: rates that resample up and down or step whole frames,
// loops that end inside a pull, fades of every curve that end or stop inside
// a pull, paused voices, voices without data frames or a group, fractions
// left over from earlier steps, muted groups and odd pull sizes. Up to
// max_voices voices: sets larger than the mixer's batch of planned voices
// are mixed in several batches. With `sixteen_bit`, every other voice holds
// its samples in the 16-bit form.
Mixer random_scene(uint32_t seed, uint32_t max_voices = 40, bool sixteen_bit = false) {
  std::mt19937 rng(seed);
  auto pick = [&](uint32_t below) { return static_cast<uint32_t>(rng() % below); };
  auto unit = [&] { return static_cast<float>(pick(1001)) / 1000.0f; };
  config::SoundConfig config;
  auto s = [](const char* t) { return core::VexlonString::from_raw(t); };
  config.groups = {{s("Master"), 90}, {s("BGM"), 70}, {s("SE"), 100}, {s("Voice"), 100}, {s("Hero"), 60}};
  const uint32_t outputs[] = {44100, 48000, 22050, 8000};
  Mixer m = mixer::from_config(config, outputs[pick(4)]);
  for (uint32_t g = 0; g < 5; ++g) {
    m.group(g).volume = unit();
    m.group(g).internal_volume = 2.0f * unit();
    m.group(g).muted = pick(8) == 0;
  }
  const uint32_t rates[] = {44100, 48000, 22050, 96000, 88200, 11025, 32000, 37800, 8000, 192000};
  const uint32_t voices = pick(max_voices);
  for (uint32_t i = 0; i < voices; ++i) {
    uint16_t channels = static_cast<uint16_t>(1 + pick(2));
    uint32_t frames = pick(10) == 0 ? 0 : 1 + pick(6000);
    std::vector<float> samples(std::size_t{frames} * channels);
    for (float& x : samples) x = 2.0f * unit() - 1.0f;
    SoundRef data;
    if (sixteen_bit && i % 2 == 1) {
      std::vector<uint8_t> block(2 * samples.size());
      for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto q = static_cast<uint16_t>(static_cast<int16_t>(std::lround(samples[k] * 32767.0f)));
        block[2 * k] = static_cast<uint8_t>(q);
        block[2 * k + 1] = static_cast<uint8_t>(q >> 8);
      }
      data = *SoundData::create_pcm16(rates[pick(10)], channels, std::move(block), 0, samples.size());
    } else {
      data = *SoundData::create(rates[pick(10)], channels, std::move(samples));
    }
    MixerVoice& v = start(m, m.create_voice(std::move(data), std::nullopt));
    v.playing = pick(10) != 0;
    v.paused = pick(10) == 0;
    v.group = pick(6);  // 5 names no group
    v.position = frames > 0 ? pick(frames + 10) : 0;
    v.loop_count = pick(4);
    v.loop_start = frames > 0 ? pick(frames + 5) : 0;
    v.loop_end = pick(3) == 0 ? 0 : 1 + pick(frames + 20);
    v.reverse = pick(3) == 0;
    v.volume = static_cast<int32_t>(pick(130));
    v.fraction = pick(3) == 0 ? static_cast<double>(unit()) * 0.999 : 0.0;
    if (pick(3) != 0) {
      v.fading = true;
      v.fade_curve = static_cast<FadeCurve>(pick(kFadeCurveCount));
      v.fade_length = pick(8000);
      v.fade_elapsed = pick(10) == 0 ? pick(v.fade_length + 2) : 0;
      v.fade_start = unit();
      v.fade_target = unit();
      v.stop_after_fade = pick(2) == 0;
    }
  }
  return m;
}

TEST(MixerOutput, RandomVoiceSetsMatchTheFrameByFrameRules) {
  const std::size_t pulls[] = {512, 1, 333, 7, 1024, 64};
  for (uint32_t seed = 1; seed <= 50; ++seed) {
    Mixer mixer = random_scene(seed, seed <= 40 ? 40 : 100);
    expect_reference_output(mixer, 12000, pulls, "seed " + std::to_string(seed));
    if (testing::Test::HasFatalFailure()) return;
  }
}

// Voices of 16-bit data take the same paths, each sample read as the float
// it stands for.
TEST(MixerOutput, SixteenBitVoicesMatchTheFrameByFrameRules) {
  const std::size_t pulls[] = {512, 1, 333, 7, 1024, 64};
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Mixer mixer = random_scene(seed, seed <= 30 ? 40 : 100, true);
    expect_reference_output(mixer, 12000, pulls, "seed " + std::to_string(seed));
    if (testing::Test::HasFatalFailure()) return;
  }
}

// 16-bit voices of every layout, at whole steps of one and two frames, at a
// step below one frame and at one above, with and without a fade, mixed in
// pulls of every length from 1 to 17 frames and with loop ends that cut
// their runs: every run length and offset around the four-frame and
// two-frame vector steps of the mixing loops, each frame as the rules mix it.
TEST(MixerOutput, SixteenBitVoicesMatchTheFrameByFrameRulesAtEveryRunLength) {
  Mixer m = default_mixer(48000);
  uint32_t i = 0;
  for (uint32_t rate : {48000u, 96000u, 44100u, 100000u})
    for (uint16_t channels : {1, 2})
      for (bool reverse : {false, true})
        for (bool fading : {false, true}) {
          const uint32_t frames = 700 + 13 * i;
          const std::size_t samples = std::size_t{frames} * channels;
          std::vector<uint8_t> block(2 * samples);
          for (std::size_t k = 0; k < samples; ++k) {
            const auto q = static_cast<uint16_t>(static_cast<int16_t>((k * 2654435761u) >> 16));
            block[2 * k] = static_cast<uint8_t>(q);
            block[2 * k + 1] = static_cast<uint8_t>(q >> 8);
          }
          MixerVoice& v = start(
              m, m.create_voice(*SoundData::create_pcm16(rate, channels, std::move(block), 0, samples), std::nullopt));
          v.reverse = reverse;
          v.loop_count = 0;
          v.loop_start = 3 + i;
          v.loop_end = frames - i;
          v.volume = 3 + static_cast<int32_t>(i);
          if (fading) {
            v.fading = true;
            v.fade_length = 5000 + 100 * i;
            v.fade_start = 0.1f;
            v.fade_target = 0.05f;
          }
          ++i;
        }
  std::vector<std::size_t> pulls;
  for (std::size_t n = 1; n <= 17; ++n) pulls.push_back(n);
  expect_reference_output(m, 8000, pulls, "pulls of 1 to 17 frames");
}

// Steps that pass the loop end, many passes of a short loop in one step
// among them: loop counts that run out inside a step, fades that end just
// before, at and just after a loop end, with and without a stop, steps of
// whole frames and with a fraction, loop ends below the data's end. Each
// step is taken at once; the voices' states and every output frame are
// those of the rules stepped one frame at a time.
TEST(MixerOutput, StepsOverManyLoopPassesMatchTheFrameByFrameRules) {
  constexpr uint32_t kOut = 8000;
  struct Voice {
    uint32_t loop_start, pass, step;
    bool fraction, short_loop_end;
    uint32_t loops;
    bool fading;
    uint32_t fade_length;
    bool stop;
  };
  std::vector<Voice> voices;
  for (uint32_t pass : {1u, 2u, 3u, 7u})
    for (uint32_t loop_start : {0u, 3u})
      for (uint32_t step : {1u, pass, pass + 1, 3 * pass + 1, 997u})
        for (bool fraction : {false, true})
          for (uint32_t loops : {0u, 1u, 2u, 3u, 6u}) {
            const bool short_end = (pass + step + loops) % 2 == 0;
            voices.push_back({loop_start, pass, step, fraction, short_end, loops, false, 0, false});
            // The first loop end comes after loop_start + pass steps, each later one a
            // pass on; a fade lasts at least one frame.
            for (uint32_t k : {0u, 2u})
              for (uint32_t d : {-1u, 0u, 1u})
                for (bool stop : {false, true})
                  voices.push_back({loop_start, pass, step, fraction, short_end, loops, true,
                                    std::max(loop_start + pass * (k + 1) + d, 1u), stop});
          }
  const std::size_t pulls[] = {64, 1, 33};
  constexpr std::size_t kPerMixer = 8;
  for (std::size_t first = 0; first < voices.size(); first += kPerMixer) {
    Mixer m = default_mixer(kOut);
    for (std::size_t i = first; i < std::min(first + kPerMixer, voices.size()); ++i) {
      const Voice& c = voices[i];
      const uint32_t end = c.loop_start + c.pass;
      const uint32_t rate = c.step * kOut + (c.fraction ? kOut / 3 : 0);
      MixerVoice& v = start(m, m.create_voice(index_sound(rate, c.short_loop_end ? end + 2 : end), std::nullopt));
      v.loop_start = c.loop_start;
      v.loop_end = c.short_loop_end ? end : 0;
      v.loop_count = c.loops;
      v.volume = 10;
      if (c.fading) {
        v.fading = true;
        v.fade_length = c.fade_length;
        v.fade_start = 1.0f;
        v.fade_target = 0.5f;
        v.stop_after_fade = c.stop;
      }
    }
    expect_reference_output(m, 200, pulls, "voices from " + std::to_string(first));
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(MixerOutput, BlockMixingEqualsFrameByFrame) {
  Mixer blocks = busy_scene();
  Mixer frames = busy_scene();
  std::vector<float> by_block(2 * 9000);
  blocks.fill_stereo(by_block);
  for (std::size_t f = 0; f < 9000; ++f) {
    auto [l, r] = frames.next_frame();
    ASSERT_EQ(by_block[2 * f], l) << f;
    ASSERT_EQ(by_block[2 * f + 1], r) << f;
  }
}

}  // namespace mixer_test
}  // namespace audio
