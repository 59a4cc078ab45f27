// The parts engine's sound players: the audio-only player and the one that
// falls back to the sound archives of the asset manager.
#include <gtest/gtest.h>

#include "audio/channel_ops.h"
#include "hll/sound_players.h"
#include "testing/archive_writers.h"
#include "testing/sound_writers.h"
#include "testing/temp_dir.h"

namespace sound_players_test {

namespace {

TEST(SoundPlayers, ArchiveFallbackFindsWhatTheLoaderLacks) {
  testing_support::TempDir dir;
  auto wav = testing_support::make_ramp_wav(44100, 1, 4410);
  dir.write("GameSound.afa", testing_support::write_afa({{{'s', '1'}, wav}}));
  auto assets = assets::AssetManager::create(
      dir.path().string(), core::Bytes(reinterpret_cast<const uint8_t*>("Game.ain"), 8), core::TextEncoding::ShiftJis);
  ASSERT_TRUE(assets.has_value());
  ASSERT_TRUE(assets->exists(1, 1));

  // The audio system's own loader knows no sounds at all.
  audio::AudioSystem sound = audio::new_audio_system({});
  audio::set_sound_loader(sound, std::make_shared<testing_support::MemorySoundLoader>());
  hll::AudioSoundPlayer plain(sound);
  hll::ArchiveSoundPlayer archive(sound, *assets);
  EXPECT_FALSE(plain.sound_exists(1));
  EXPECT_TRUE(archive.sound_exists(1));
  EXPECT_FALSE(archive.sound_exists(2));

  plain.play_sound(1);
  EXPECT_EQ(sound.channels->lock()->one_shot_slots[0], -1);
  archive.play_sound(1);
  int32_t channel = sound.channels->lock()->one_shot_slots[0];
  ASSERT_GE(channel, 0);
  EXPECT_TRUE(audio::sound_is_playing(sound, channel));
  EXPECT_EQ(audio::sound_length_ms(sound, channel), 100);

  plain.play_sound_data_again(wav);
  EXPECT_GE(sound.channels->lock()->one_shot_slots[1], 0);
}

}  // namespace

}  // namespace sound_players_test
