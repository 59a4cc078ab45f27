// Music, sound and sound-engine channels over a loader of in-memory files:
// prepare and table growth, table parameters, one-shots, play control, fades,
// sound-effect replay rules and numbered names; and over a game folder's
// archives, the one decoded copy that channels holding one sound share and
// the run's budget it counts in.
#include <gtest/gtest.h>

#include "assets/asset_manager.h"
#include "audio/channel_ops.h"
#include "audio/engine_channels.h"
#include "testing/game_folder_writer.h"
#include "testing/log_capture.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace audio {
namespace channels_test {

using testing_support::make_ramp_wav;

core::VexlonString str(const char* s) { return core::VexlonString::from_raw(s); }

AudioSystem rig(const config::SoundConfig& config = {}) {
  AudioSystem audio = new_audio_system(config);
  auto loader = std::make_shared<testing_support::MemorySoundLoader>();
  loader->add(0, 1, "bgm01", make_ramp_wav(44100, 2, 44100));
  loader->add(0, 2, "bgm02", make_ramp_wav(22050, 2, 22050));
  loader->add(1, 1, "se01", make_ramp_wav(44100, 1, 44100));
  loader->add(1, 2, "se02", make_ramp_wav(44100, 1, 441));
  loader->add(1, 3, "broken", {'R', 'I', 'F', 'F', 0, 0});
  loader->add(1, 7, "00007", make_ramp_wav(8000, 1, 800));
  loader->add(2, 4, "voice04", make_ramp_wav(44100, 1, 4410));
  set_sound_loader(audio, loader);
  return audio;
}

std::size_t table_size(const AudioSystem& a, TableId t) { return a.channels->lock()->table(t).entries.size(); }
MixerVoice voice_of(const AudioSystem& a, TableId t, int32_t ch) {
  auto channels = a.channels->lock();
  auto mixer = a.mixer->lock();
  return *mixer->voice(**channels->table(t).entry(ch));
}

TEST(Channels, PrepareGrowsTablesAndReplacesVoices) {
  AudioSystem a = rig();
  EXPECT_TRUE(sound_prepare(a, 40, 1));
  EXPECT_EQ(table_size(a, TableId::Sound), 296u);
  EXPECT_FALSE(sound_is_playing(a, 39));
  EXPECT_TRUE(sound_play(a, 40));
  // A missing or undecodable file stops the old sound and empties the channel.
  EXPECT_FALSE(sound_prepare(a, 40, 99));
  EXPECT_FALSE(sound_is_playing(a, 40));
  EXPECT_FALSE(sound_unprepare(a, 40));
  EXPECT_TRUE(sound_prepare(a, 40, 1));
  // The new voice is made before the old one is freed: it takes another slot.
  const VoiceHandle old_voice = **a.channels->lock()->sound.entry(40);
  EXPECT_TRUE(sound_prepare(a, 40, 2));
  EXPECT_NE((**a.channels->lock()->sound.entry(40)).index, old_voice.index);
  EXPECT_EQ(a.mixer->lock()->voice(old_voice), nullptr);
  EXPECT_FALSE(sound_prepare(a, 40, 3));
  EXPECT_EQ(a.mixer->lock()->voice({0, 1}), nullptr);
  // Negative and huge channel numbers answer false and grow nothing.
  EXPECT_FALSE(sound_prepare(a, -1, 1));
  EXPECT_FALSE(sound_prepare(a, kMaxChannelNumber + 1, 1));
  EXPECT_FALSE(engine_prepare(a, 0x7FFFFFF0, str("se01"), false));
  EXPECT_FALSE(se_set_params(a, 0x7FFFFFF0, 0, true));
  EXPECT_EQ(table_size(a, TableId::Sound), 296u);
}

TEST(Channels, TableParametersApply) {
  AudioSystem a = rig();
  // No .bgi record: music loops forever; no .wai entry: a sound plays once in group 1.
  EXPECT_TRUE(music_prepare(a, 0, 1));
  EXPECT_EQ(music_loop_count(a, 0), 0u);
  EXPECT_TRUE(sound_prepare(a, 0, 1));
  EXPECT_EQ(sound_loop_count(a, 0), 1u);
  EXPECT_EQ(voice_of(a, TableId::Sound, 0).group, 1u);
  {
    auto channels = a.channels->lock();
    channels->metadata.bgi = meta::read_bgi(testing_support::make_bgi("2,3,1000,0,-1\n1,0,0,0,1,150"));
    const uint32_t groups[] = {0, 2};
    channels->metadata.wai = meta::read_wai(testing_support::make_wai(3, groups))->entries;
  }
  EXPECT_TRUE(music_prepare(a, 1, 2));  // form B file: music 2's line has only 5 numbers, so no record
  EXPECT_EQ(music_loop_count(a, 1), 0u);
  EXPECT_TRUE(music_prepare(a, 2, 1));
  MixerVoice m = voice_of(a, TableId::Music, 2);
  EXPECT_EQ(m.group, 1u);
  EXPECT_EQ(m.volume, 100);
  EXPECT_EQ(m.loop_end, 44100u);  // a loop end of 0 means the frame count
  EXPECT_TRUE(sound_prepare(a, 1, 2));
  EXPECT_EQ(voice_of(a, TableId::Sound, 1).group, 2u);
  EXPECT_EQ(sound_group_number(a, 1), 2);
  EXPECT_EQ(group_of_sound_number(a, 0), 0);
  EXPECT_EQ(group_of_sound_number(a, 3), 0);

  // Loop points are counted at the file's rate and rescaled to the data's.
  Mixer mixer = mixer::from_config({});
  auto data = *SoundData::create(48000, 1, std::vector<float>(96000), 44100);
  MixerVoice& v = *mixer.voice(mixer.create_voice(data, std::nullopt));
  apply_sound_params(mixer, v, SoundParams{SoundParams::kLoopPoints, 0, 0, 44100, -3, 0});
  EXPECT_EQ(v.loop_start, 48000u);
  EXPECT_EQ(v.loop_end, 96000u);
}

TEST(Channels, OneShots) {
  AudioSystem a = rig();
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(play_sound_once(a, 2));
  EXPECT_FALSE(play_sound_once(a, 2));
  EXPECT_FALSE(play_sound_once(a, 99));
  advance_ms(a, 20);  // 441 frames: every one-shot ends
  EXPECT_FALSE(play_sound_once(a, 2));
  update_frame(a);
  EXPECT_TRUE(play_sound_once(a, 1));
  int32_t channel = a.channels->lock()->one_shot_slots[0];
  // A paused one-shot is released by the next tick; unprepare then still
  // reports the entry as it was (emptied by the tick, so false here).
  a.mixer->lock()->voice(**a.channels->lock()->sound.entry(channel))->paused = true;
  update_frame(a);
  EXPECT_EQ(a.channels->lock()->one_shot_slots[0], -1);
  EXPECT_FALSE(sound_is_playing(a, channel));

  // From bytes without a number: group 0 and no group from the index.
  auto bytes = make_ramp_wav(44100, 1, 44100);
  EXPECT_TRUE(play_sound_bytes_once(a, bytes, std::nullopt));
  int32_t from_bytes = a.channels->lock()->one_shot_slots[0];
  EXPECT_EQ(sound_group_number(a, from_bytes), 0);
  EXPECT_EQ(voice_of(a, TableId::Sound, from_bytes).group, 0u);
}

TEST(Channels, StopOneShotsExceptGroup) {
  AudioSystem a = rig();
  {
    const uint32_t groups[] = {4, 5};
    a.channels->lock()->metadata.wai = meta::read_wai(testing_support::make_wai(4, groups))->entries;
  }
  ASSERT_TRUE(play_sound_once(a, 1));  // group 4
  ASSERT_TRUE(play_sound_once(a, 2));  // group 5
  auto bytes = make_ramp_wav(44100, 1, 44100);
  ASSERT_TRUE(play_sound_bytes_once(a, bytes, std::nullopt));  // group 0
  stop_one_shots_except_group(a, 5);
  auto slots = a.channels->lock()->one_shot_slots;
  EXPECT_EQ(slots[0], -1);
  EXPECT_GE(slots[1], 0);
  EXPECT_EQ(slots[2], -1);
}

TEST(Channels, FreeChannelSearchAndUnprepare) {
  AudioSystem a = rig();
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(sound_prepare(a, i, 1));
  EXPECT_EQ(free_sound_channel(a), 32);
  EXPECT_EQ(table_size(a, TableId::Sound), 288u);
  EXPECT_EQ(free_music_channel(a), 0);
  // An entry whose voice was freed elsewhere still counts as in use.
  a.mixer->lock()->free_voice(**a.channels->lock()->sound.entry(3));
  EXPECT_FALSE(sound_play(a, 3));
  EXPECT_TRUE(sound_unprepare(a, 3));
  EXPECT_FALSE(sound_unprepare(a, 3));
}

TEST(Channels, PlayControlPositionsAndLoops) {
  AudioSystem a = rig();
  ASSERT_TRUE(music_prepare(a, 0, 1));
  EXPECT_FALSE(music_pause(a, 0));
  EXPECT_TRUE(music_stop(a, 0));
  EXPECT_TRUE(music_play(a, 0));
  EXPECT_FALSE(music_restart(a, 0));
  advance_ms(a, 500);
  EXPECT_EQ(music_position_ms(a, 0), 500);
  EXPECT_TRUE(music_pause(a, 0));
  EXPECT_TRUE(music_is_paused(a, 0));
  EXPECT_FALSE(music_is_playing(a, 0));
  EXPECT_TRUE(music_play(a, 0));  // resumes where it paused
  EXPECT_EQ(music_sample_position(a, 0), 22050u);
  EXPECT_TRUE(music_seek(a, 0, 1500));
  EXPECT_EQ(music_sample_position(a, 0), 44100u);  // past the end: the frame count
  EXPECT_TRUE(music_seek(a, 0, -4));
  EXPECT_EQ(music_sample_position(a, 0), 0u);
  EXPECT_TRUE(music_seek(a, 0, 250));
  EXPECT_EQ(music_sample_position(a, 0), 11025u);
  // 97392 ms x 44100 Hz passes 2^32: the product is taken in 64 bits.
  EXPECT_TRUE(music_seek(a, 0, 97392));
  EXPECT_EQ(music_sample_position(a, 0), 44100u);
  EXPECT_TRUE(music_seek(a, 0, 250));
  EXPECT_EQ(music_length_ms(a, 0), 1000);
  EXPECT_EQ(music_sample_length(a, 0), 44100u);
  EXPECT_TRUE(music_set_loop_end(a, 0, 0));
  EXPECT_EQ(voice_of(a, TableId::Music, 0).loop_end, 44100u);
  EXPECT_TRUE(music_set_loop_end(a, 0, 44101));
  EXPECT_EQ(voice_of(a, TableId::Music, 0).loop_end, 44100u);
  EXPECT_TRUE(music_set_loop_end(a, 0, 300));
  EXPECT_EQ(voice_of(a, TableId::Music, 0).loop_end, 300u);
  EXPECT_TRUE(music_set_loop_start(a, 0, -5));
  EXPECT_EQ(voice_of(a, TableId::Music, 0).loop_start, 0u);
  EXPECT_TRUE(music_set_loop_count(a, 0, -3));
  EXPECT_EQ(music_loop_count(a, 0), 0u);
  EXPECT_TRUE(music_stop(a, 0));
  EXPECT_EQ(music_sample_position(a, 0), 0u);
  // A stop on a voice neither playing nor paused changes nothing.
  EXPECT_TRUE(music_seek(a, 0, 500));
  EXPECT_TRUE(music_stop(a, 0));
  EXPECT_EQ(music_sample_position(a, 0), 22050u);

  ASSERT_TRUE(sound_prepare(a, 0, 1));
  EXPECT_TRUE(sound_set_reverse_lr(a, 0));
  EXPECT_TRUE(sound_set_reverse_lr(a, 0));
  EXPECT_FALSE(voice_of(a, TableId::Sound, 0).reverse);
  EXPECT_EQ(sound_length_ms(a, 5), 0);
  EXPECT_EQ(sound_data_length_ms(a, 7), 100);
  EXPECT_EQ(sound_data_length_ms(a, 3), 0);
  EXPECT_TRUE(sound_data_exists(a, 7));
  EXPECT_FALSE(music_data_exists(a, 7));
}

TEST(Channels, Fades) {
  AudioSystem a = rig();
  ASSERT_TRUE(music_prepare(a, 0, 2));  // 22050 Hz
  ASSERT_TRUE(music_play(a, 0));
  EXPECT_TRUE(music_fade(a, 0, 0, 150, false));
  EXPECT_EQ(voice_of(a, TableId::Music, 0).volume, 100);
  EXPECT_TRUE(music_fade(a, 0, 1000, 40, false));
  MixerVoice v = voice_of(a, TableId::Music, 0);
  EXPECT_EQ(v.fade_length, 22050u);
  EXPECT_FLOAT_EQ(v.fade_target, 0.4f);
  EXPECT_TRUE(music_is_fading(a, 0));
  // Stop-fade during a fade to 0.5 with stop set: volume 50, stopped at 0.
  EXPECT_TRUE(music_fade(a, 0, 1000, 50, true));
  advance_ms(a, 100);
  EXPECT_TRUE(music_stop_fade(a, 0));
  v = voice_of(a, TableId::Music, 0);
  EXPECT_EQ(v.volume, 50);
  EXPECT_FALSE(v.playing);
  EXPECT_EQ(v.position, 0u);
  EXPECT_TRUE(music_stop_fade(a, 0));  // true when not fading too
  // Time 0 with stop stops the voice and keeps its volume.
  ASSERT_TRUE(music_play(a, 0));
  EXPECT_TRUE(music_fade(a, 0, 0, 10, true));
  v = voice_of(a, TableId::Music, 0);
  EXPECT_FALSE(v.playing);
  EXPECT_EQ(v.volume, 50);
  // A fade replacing a fade-out-and-stop first stops the voice.
  ASSERT_TRUE(music_play(a, 0));
  EXPECT_TRUE(music_fade(a, 0, 500, 0, true));
  advance_ms(a, 10);
  EXPECT_TRUE(music_fade(a, 0, 500, 100, false));
  EXPECT_FALSE(music_is_playing(a, 0));

  // 1 ms at 500 Hz is still one frame.
  auto tiny = std::make_shared<testing_support::MemorySoundLoader>();
  tiny->add(1, 1, "t", make_ramp_wav(500, 1, 500));
  set_sound_loader(a, tiny);
  ASSERT_TRUE(sound_prepare(a, 0, 1));
  EXPECT_TRUE(sound_fade(a, 0, 1, 0, false));
  EXPECT_EQ(voice_of(a, TableId::Sound, 0).fade_length, 1u);
  // The length is taken in 64 bits: the longest time at 500 Hz.
  EXPECT_TRUE(sound_fade(a, 0, 2147483647, 0, false));
  EXPECT_EQ(voice_of(a, TableId::Sound, 0).fade_length, 1073741823u);
}

TEST(EngineChannels, PrepareFadeAndNames) {
  AudioSystem a = rig();
  EXPECT_TRUE(engine_prepare(a, 0, str("se01"), true));
  MixerVoice v = voice_of(a, TableId::Engine, 0);
  EXPECT_EQ(v.loop_count, 0u);
  EXPECT_EQ(v.group, 1u);
  EXPECT_FALSE(engine_prepare(a, 0, str("missing"), false));
  EXPECT_TRUE(engine_id_exists(a, 0));
  EXPECT_EQ(engine_length_ms(a, 0), 1000);
  EXPECT_TRUE(engine_prepare(a, 300, str("voice04"), false));  // kind 2 is searched after kind 1
  EXPECT_EQ(table_size(a, TableId::Engine), 556u);
  EXPECT_EQ(voice_of(a, TableId::Engine, 300).group, 2u);

  EXPECT_TRUE(engine_fade(a, 0, 100, false, 9, 0.994f));
  v = voice_of(a, TableId::Engine, 0);
  EXPECT_FLOAT_EQ(v.fade_target, 0.99f);
  EXPECT_EQ(v.fade_curve, FadeCurve::Linear);
  EXPECT_TRUE(engine_fade(a, 0, 100, false, 3, 0.995f));
  v = voice_of(a, TableId::Engine, 0);
  EXPECT_FLOAT_EQ(v.fade_target, 1.0f);
  EXPECT_EQ(v.fade_curve, FadeCurve::Exponential);
  EXPECT_TRUE(engine_unprepare(a, 0));
  EXPECT_FALSE(engine_id_exists(a, 0));

  EXPECT_EQ(five_digit_name(12), "00012");
  EXPECT_EQ(five_digit_name(-3), "-0003");
  EXPECT_EQ(five_digit_name(123456), "123456");
  EXPECT_TRUE(sound_data_exists_named(a, 7));
  EXPECT_FALSE(music_data_exists_named(a, 7));
  EXPECT_TRUE(sound_prepare_named(a, 2, 7));
  EXPECT_EQ(sound_length_ms(a, 2), 100);
  ASSERT_TRUE(sound_prepare(a, 3, 1));
  EXPECT_FALSE(sound_prepare_named(a, 3, 8));  // missing: the channel stays as it was
  EXPECT_EQ(sound_length_ms(a, 3), 1000);
  EXPECT_TRUE(sound_file_exists(a, str("voice04")));
  EXPECT_EQ(sound_file_length_ms(a, str("se02")), 10);
  EXPECT_EQ(sound_file_group(a, str("se02")), 2);
}

TEST(EngineChannels, SoundEffectReplayRules) {
  AudioSystem a = rig();
  EXPECT_TRUE(se_set_params(a, 5, 200, true));
  EXPECT_TRUE(se_play(a, 5, str("se01")));
  advance_ms(a, 150);
  EXPECT_FALSE(se_play(a, 5, str("se01")));  // the first is at 150 ms, below 200
  advance_ms(a, 100);
  EXPECT_TRUE(se_play(a, 5, str("se01")));
  EXPECT_EQ(a.channels->lock()->se[5]->instances.size(), 2u);

  EXPECT_TRUE(se_set_params(a, 6, 0, false));
  EXPECT_TRUE(se_play(a, 6, str("se01")));
  EXPECT_TRUE(se_play(a, 6, str("se01")));
  EXPECT_EQ(a.channels->lock()->se[6]->instances.size(), 1u);

  EXPECT_FALSE(se_id_exists(a, 7));
  EXPECT_TRUE(se_play(a, 7, str("se02")));
  EXPECT_TRUE(se_id_exists(a, 7));
  EXPECT_TRUE(se_is_playing(a, 7));
  advance_ms(a, 20);
  EXPECT_FALSE(se_is_playing(a, 7));  // ended, before any tick

  EXPECT_TRUE(se_stop(a, 5));
  EXPECT_FALSE(se_is_playing(a, 5));
  EXPECT_TRUE(se_id_exists(a, 5));
  EXPECT_EQ(a.channels->lock()->se[5]->min_interval_ms, 200);
  EXPECT_FALSE(se_stop(a, 8));
  EXPECT_FALSE(se_play(a, -1, str("se01")));
  EXPECT_FALSE(se_play(a, 9, str("missing")));
  EXPECT_TRUE(se_id_exists(a, 9));  // the entry is made before the file is looked for

  release_all(a);
  EXPECT_FALSE(se_id_exists(a, 5));
  EXPECT_FALSE(se_is_playing(a, 6));
}

TEST(EngineChannels, TimeMapsAreLookedForOnce) {
  AudioSystem a = rig();
  auto loader = std::make_shared<testing_support::MemorySoundLoader>();
  loader->add(1, 1, "timemap_sound", {1});
  loader->add(2, 1, "timemap_voice", {2});
  // Each map is looked for under its own kind only.
  loader->add(2, 2, "timemap_sound", {3});
  loader->add(1, 3, "timemap_voice", {3});
  loader->add(1, 2, "015_hit", make_ramp_wav(44100, 1, 1000));
  set_sound_loader(a, loader);
  int parses = 0;
  SoundInfoParser parse = [&](std::span<const uint8_t> bytes) -> std::optional<std::vector<meta::SoundInfoRow>> {
    ++parses;
    EXPECT_NE(bytes[0], 3) << "a map found under the other kind";
    if (bytes[0] == 1) return std::vector<meta::SoundInfoRow>{{str("015_hit"), 1, 100, 800}};
    return std::vector<meta::SoundInfoRow>{{str("015_hit"), 4, 0, 0}, {str("15_x"), 1, 0, 0}};
  };
  load_time_maps(a, parse);
  load_time_maps(a, parse);
  EXPECT_EQ(parses, 2);
  EXPECT_EQ(sound_file_group(a, str("015_hit")), 1);  // the sound map's record wins
  EXPECT_EQ(sound_file_name(a, 15)->view(), "015_hit");
  EXPECT_EQ(sound_file_group(a, str("other")), 2);
  EXPECT_TRUE(engine_prepare(a, 1, str("015_hit"), false));
  MixerVoice v = voice_of(a, TableId::Engine, 1);
  EXPECT_EQ(v.group, 1u);
  EXPECT_EQ(v.loop_start, 100u);
  EXPECT_EQ(v.loop_end, 800u);
  EXPECT_EQ(v.loop_count, 1u);
  // A record sets no loop count: music keeps looping without end.
  EXPECT_TRUE(engine_prepare(a, 2, str("015_hit"), true));
  EXPECT_EQ(voice_of(a, TableId::Engine, 2).loop_count, 0u);
  EXPECT_EQ(voice_of(a, TableId::Engine, 2).loop_start, 100u);

  AudioSystem none = new_audio_system({});
  load_time_maps(none, parse);
  EXPECT_TRUE(none.channels->lock()->time_maps_loaded);
}

// A game folder whose sound archive holds se01 (1 s mono, 88200 bytes
// decoded: 16-bit WAV data stays 16-bit) and se02 (441 frames mono, 882
// bytes) and whose music archive holds one second of stereo (176400 bytes)
// and 441 frames of it (1764 bytes), loaded as a game start loads them.
struct ArchiveGame {
  static constexpr uint64_t kSe01Bytes = 44100 * 2;
  static constexpr uint64_t kSe02Bytes = 441 * 2;
  static constexpr uint64_t kBgmBytes = 44100 * 2 * 2;
  static constexpr uint64_t kBgm02Bytes = 441 * 2 * 2;

  testing_support::TempDir dir;
  std::optional<assets::AssetManager> assets;
  AudioSystem audio = new_audio_system({});

  ArchiveGame() {
    auto entry = [](const char* name, std::vector<uint8_t> data) {
      testing_support::AfaEntrySpec e;
      e.name = testing_support::bytes_of(name);
      e.data = std::move(data);
      return e;
    };
    testing_support::GameFolderSpec spec;
    spec.files = {{"GameWA.afa", testing_support::write_afa({entry("se01.wav", make_ramp_wav(44100, 1, 44100)),
                                                             entry("se02.wav", make_ramp_wav(44100, 1, 441))})},
                  {"GameBA.afa", testing_support::write_afa({entry("bgm01.wav", make_ramp_wav(44100, 2, 44100)),
                                                             entry("bgm02.wav", make_ramp_wav(44100, 2, 441))})}};
    testing_support::write_game_folder(dir.path(), spec);
    auto made = assets::AssetManager::create(dir.path().string(), testing_support::bytes_of("Game.ain"),
                                             core::TextEncoding::ShiftJis);
    EXPECT_TRUE(made);
    assets.emplace(std::move(*made));
    load_sound_tables(audio, *assets);
  }
  uint64_t in_use() const { return assets->image_budget()->in_use(); }
  const SoundData* data_of(TableId t, int32_t ch) const { return voice_of(audio, t, ch).data.get(); }
};

TEST(SharedSounds, ChannelsHoldingOneSoundShareOneDecodedCopyCountedOnce) {
  ArchiveGame g;
  AudioSystem& a = g.audio;
  for (int32_t ch = 0; ch < 6; ++ch) ASSERT_TRUE(sound_prepare(a, ch, 1));
  const SoundData* se01 = g.data_of(TableId::Sound, 0);
  for (int32_t ch = 1; ch < 6; ++ch) EXPECT_EQ(g.data_of(TableId::Sound, ch), se01) << "channel " << ch;
  EXPECT_EQ(g.in_use(), ArchiveGame::kSe01Bytes);
  // The same member found by name, a one-shot of it and a length query of
  // it take the held copy too.
  ASSERT_TRUE(engine_prepare(a, 0, str("se01.wav"), false));
  EXPECT_EQ(g.data_of(TableId::Engine, 0), se01);
  ASSERT_TRUE(play_sound_once(a, 1));
  const int32_t one_shot = a.channels->lock()->one_shot_slots[0];
  EXPECT_EQ(g.data_of(TableId::Sound, one_shot), se01);
  EXPECT_EQ(sound_data_length_ms(a, 1), 1000);
  EXPECT_EQ(g.in_use(), ArchiveGame::kSe01Bytes);
  // Preparing a channel again with the sound it holds keeps the one copy.
  ASSERT_TRUE(sound_prepare(a, 2, 1));
  EXPECT_EQ(g.data_of(TableId::Sound, 2), se01);
  // Another member is another sound.
  ASSERT_TRUE(sound_prepare(a, 6, 2));
  EXPECT_NE(g.data_of(TableId::Sound, 6), se01);
  EXPECT_EQ(g.in_use(), ArchiveGame::kSe01Bytes + ArchiveGame::kSe02Bytes);
  // The bytes come back with the last holder.
  for (int32_t ch = 0; ch < 6; ++ch) sound_unprepare(a, ch);
  EXPECT_EQ(g.in_use(), ArchiveGame::kSe01Bytes + ArchiveGame::kSe02Bytes);
  release_all(a);
  EXPECT_EQ(g.in_use(), 0u);

  // Bytes handed over without their owner are decoded for each channel,
  // and counted for each.
  const std::vector<uint8_t> bytes = make_ramp_wav(44100, 1, 441);
  ASSERT_TRUE(sound_prepare_bytes(a, 0, -1, bytes, std::nullopt));
  ASSERT_TRUE(sound_prepare_bytes(a, 1, -1, bytes, std::nullopt));
  EXPECT_NE(g.data_of(TableId::Sound, 0), g.data_of(TableId::Sound, 1));
  EXPECT_EQ(g.in_use(), 2 * ArchiveGame::kSe02Bytes);
  release_all(a);
  EXPECT_EQ(g.in_use(), 0u);
}

// Past the run's budget a prepare fails as for a sound that cannot be read:
// the channel's old sound ends, the channel is empty, and a warning says why.
TEST(SharedSounds, APreparePastTheBudgetFailsWithAWarning) {
  ArchiveGame g;
  AudioSystem& a = g.audio;
  g.assets->image_budget()->set_limit(ArchiveGame::kSe01Bytes + ArchiveGame::kBgmBytes - 1);
  ASSERT_TRUE(sound_prepare(a, 0, 1));
  ASSERT_TRUE(sound_prepare(a, 1, 1));
  ASSERT_TRUE(music_prepare(a, 0, 2));
  ASSERT_TRUE(music_play(a, 0));
  EXPECT_EQ(g.in_use(), ArchiveGame::kSe01Bytes + ArchiveGame::kBgm02Bytes);
  testing_support::LogCapture log;
  EXPECT_FALSE(music_prepare(a, 0, 1));
  EXPECT_FALSE(music_is_playing(a, 0));
  EXPECT_FALSE(music_unprepare(a, 0));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"music 1 of 176400 bytes is refused: the images, text pictures and "
                                                  "sounds held at once would pass 264599 bytes"}));
  EXPECT_EQ(g.in_use(), ArchiveGame::kSe01Bytes);
  // With the sounds let go, the music fits.
  release_all(a);
  EXPECT_TRUE(music_prepare(a, 0, 1));
  EXPECT_EQ(g.in_use(), ArchiveGame::kBgmBytes);
}

}  // namespace channels_test
}  // namespace audio
