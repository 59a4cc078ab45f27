// The music and sound functions of the QLIM libraries against the real
// channel tables and mixer.
#include <gtest/gtest.h>

#include "audio/system.h"
#include "sprite_fixture.h"
#include "testing/sound_writers.h"

namespace sprite_test {
namespace sound_test {

// A run whose music 1 is one second of 44.1 kHz stereo and sound 1 a tenth
// of a second of mono.
struct SoundRun {
  // Built with no archives, so what the calls can prepare comes from the loader set in the
  // constructor below.
  SpriteFixture f;
  SoundRun() {
    // The first number given to add picks the kind (0 for music, 1 for sound) and the second is
    // the number that Music_Prepare or Sound_Prepare asks for.
    auto loader = std::make_shared<testing_support::MemorySoundLoader>();
    loader->add(0, 1, "bgm01", testing_support::make_ramp_wav(44100, 2, 44100));
    // 4410 frames at 44100 Hz make 100 ms, the length the sound steps expect back.
    loader->add(1, 1, "se01", testing_support::make_ramp_wav(44100, 1, 4410));
    // Six bytes end before a RIFF header is complete, so sound 2 is found but cannot be decoded,
    // and preparing it has to fail.
    loader->add(1, 2, "broken", {'R', 'I', 'F', 'F', 0, 0});
    f.state->with([&](hll::HllState& hs) { audio::set_sound_loader(hs.audio, loader); });
  }
  // Pulls `frames` stereo frames through the mixer and answers the largest sample.
  float pull(std::size_t frames) {
    // The audio system is copied out under the state lock and the lock is released before any
    // pulling starts.
    const audio::AudioSystem a = f.state->with([](hll::HllState& hs) { return hs.audio; });
    std::vector<float> out(frames * 2);
    float peak = 0;
    // The step counts floats, so a block is 512 stereo frames. It has to stay even for each block
    // to begin on a left sample. The last block may be shorter: 13742 frames are 27484 floats, or
    // 26 full blocks and one of 860.
    for (std::size_t at = 0; at < out.size(); at += 1024) {
      const std::span<float> block(out.data() + at, std::min<std::size_t>(1024, out.size() - at));
      audio::pull_stereo(*a.mixer, block);
      // The peak covers both sides and ignores sign, so 0 means that every sample pulled was
      // exactly silent.
      for (float s : block) peak = std::max(peak, std::abs(s));
    }
    return peak;
  }
};

TEST(SpriteSound, MusicChannel) {
  SoundRun r;
  // The steps share channel 3 and depend on their order. Nothing pulls the mixer here, so the
  // position moves only through the calls: a seek to 500 ms gives 500 * 44100 / 1000 = 22050
  // samples, and Music_Stop brings it back to 0. A second pause or a second unprepare answers 0
  // because there is nothing left to do.
  const Step steps[] = {
      {"QLIM2", "Music_IsExist", {I(1)}, "Int(1)"},
      {"QLIM2", "Music_IsExist", {I(2)}, "Int(0)"},
      {"QLIM2", "Music_Prepare", {I(-1), I(1)}, "Int(0)"},
      {"QLIM2", "Music_Prepare", {I(3), I(9)}, "Int(0)"},
      {"QLIM2", "Music_Prepare", {I(3), I(1)}, "Int(1)"},
      {"QLIM2", "Music_GetLoopCount", {I(3)}, "Int(0)"},  // music loops without end
      {"QLIM2", "Music_GetLength", {I(3)}, "Int(1000)"},
      {"QLIM2", "Music_GetSampleLength", {I(3)}, "Int(44100)"},
      {"QLIM2", "Music_IsPlay", {I(3)}, "Int(0)"},
      {"QLIM2", "Music_Play", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_IsPlay", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_Pause", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_Pause", {I(3)}, "Int(0)"},
      {"QLIM2", "Music_IsPause", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_IsPlay", {I(3)}, "Int(0)"},
      {"QLIM2", "Music_Restart", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_Seek", {I(3), I(500)}, "Int(1)"},
      {"QLIM2", "Music_GetSamplePos", {I(3)}, "Int(22050)"},
      {"QLIM2", "Music_GetPos", {I(3)}, "Int(500)"},
      {"QLIM2", "Music_SetLoopCount", {I(3), I(-4)}, "Int(1)"},
      {"QLIM2", "Music_SetLoopCount", {I(3), I(2)}, "Int(1)"},
      {"QLIM2", "Music_GetLoopCount", {I(3)}, "Int(2)"},
      {"QLIM2", "Music_SetLoopStartPos", {I(3), I(100)}, "Int(1)"},
      {"QLIM2", "Music_SetLoopEndPos", {I(3), I(0)}, "Int(1)"},
      {"QLIM2", "Music_Fade", {I(3), I(100), I(0), I(1)}, "Int(1)"},
      {"QLIM2", "Music_IsFade", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_StopFade", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_IsFade", {I(3)}, "Int(0)"},
      {"QLIM2", "Music_Fade", {I(3), I(100), I(0)}, "VM error: expected at least 4 HLL arguments"},
      {"QLIM2", "Music_Stop", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_GetSamplePos", {I(3)}, "Int(0)"},
      {"QLIM2", "Music_Unprepare", {I(3)}, "Int(1)"},
      {"QLIM2", "Music_Unprepare", {I(3)}, "Int(0)"},
      {"QLIM2", "Music_Play", {I(3)}, "Int(0)"},
      {"QLIM2", "Music_Play", {}, "VM error: missing HLL argument 0"},
      {"QLIMDX", "Music_Prepare", {I(1)}, "VM error: expected at least 2 HLL arguments"},
      {"QLIMDX", "Music_GetFormat", {I(1)}, "Int(0)"},
  };
  run_steps(r.f, steps);
}

TEST(SpriteSound, SoundChannelsPlayThroughTheMixer) {
  SoundRun r;
  // The failed prepare of sound 2 must leave channel 0 free, which is why the unused channel is
  // still 0 after it and becomes 1 only once sound 1 is prepared. Channel 5 is never prepared and
  // answers 0.
  const Step steps[] = {
      {"QLIMDX", "Sound_GetUnuseChannel", {}, "Int(0)"},
      {"QLIMDX", "Sound_Prepare", {I(0), I(2)}, "Int(0)"},  // cannot be decoded
      {"QLIMDX", "Sound_GetUnuseChannel", {}, "Int(0)"},
      {"QLIMDX", "Sound_Prepare", {I(0), I(1)}, "Int(1)"},
      {"QLIMDX", "Sound_GetUnuseChannel", {}, "Int(1)"},
      {"QLIMDX", "Sound_IsExist", {I(1)}, "Int(1)"},
      {"QLIMDX", "Sound_GetLength", {I(0)}, "Int(100)"},
      {"QLIMDX", "Sound_GetTimeLength", {I(0)}, "Int(100)"},
      {"QLIMDX", "Sound_GetLoopCount", {I(0)}, "Int(1)"},
      {"QLIMDX", "Sound_GetVolume", {I(0)}, "Int(100)"},
      {"QLIMDX", "Sound_ReverseLR", {I(0)}, "Int(1)"},
      {"QLIMDX", "Sound_ReverseLR", {I(5)}, "Int(0)"},
      {"QLIMDX", "Sound_GetGroupNum", {I(5)}, "Int(0)"},
      {"QLIMDX", "Sound_GetGroupNumFromDataNum", {I(9)}, "Int(0)"},
      {"QLIMDX", "Sound_Play", {I(0)}, "Int(1)"},
      {"QLIMDX", "Sound_IsPlay", {I(0)}, "Int(1)"},
      {"QLIMDX", "Sound_SetLoopCount", {I(0), I(3)}, "Int(1)"},
      {"QLIMDX", "Sound_GetLoopCount", {I(0)}, "Int(3)"},
  };
  // This leaves channel 0 playing with a loop count of 3, which the pulls below rely on.
  run_steps(r.f, steps);
  EXPECT_GT(r.pull(512), 0.0f);
  // Played to its end once (three passes of 4410 frames), the channel stops.
  r.pull(3 * 4410 + 512);
  // With the 512 frames pulled earlier, 14254 frames have gone by, more than the 13230 of three
  // passes, so the channel has stopped without a call to Sound_Stop.
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_IsPlay", {I(0)})), "Int(0)");
  EXPECT_EQ(r.pull(512), 0.0f);
  // A fade to silence that stops the channel.
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_Play", {I(0)})), "Int(1)");
  // The arguments are channel, time in ms, target volume and whether to stop at the end.
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_Fade", {I(0), I(10), I(0), I(1)})), "Int(1)");
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_IsFade", {I(0)})), "Int(1)");
  // 10 ms is 441 frames, so the fade ends within this pull. One pass of the sound lasts 4410
  // frames, so it is the fade and not the end of the sound that stops the channel.
  r.pull(2048);
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_IsFade", {I(0)})), "Int(0)");
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_IsPlay", {I(0)})), "Int(0)");
  // Stopping a channel that is prepared but already silent still answers 1.
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_Stop", {I(0)})), "Int(1)");
  EXPECT_EQ(show(r.f.call("QLIMDX", "Sound_Unprepare", {I(0)})), "Int(1)");
  EXPECT_FALSE(r.f.lib("ZorvathSpriteEngine").functions.contains("Sound_Play"));
}

// Tables grow by the channel asked for plus 256, or by 256 when every sound
// channel is used; fades of no time act at once; a fade that ends by stopping
// stops the channel when another fade or a stop of the fade cuts it short.
TEST(SpriteSound, TableGrowthAndFadesCutShort) {
  SoundRun r;
  // Reads both table sizes in one go, holding the state lock and then the channel tables' own
  // lock; first is music, second is sound.
  const auto sizes = [&] {
    return r.f.state->with([](hll::HllState& hs) {
      const auto c = hs.audio.channels->lock();
      return std::pair{c->music.entries.size(), c->sound.entries.size()};
    });
  };
  ASSERT_EQ(show(r.f.call("QLIM2", "Music_Prepare", {I(5), I(1)})), "Int(1)");
  // Channel 5 lies within the 32 entries the table already has, so it does not grow.
  EXPECT_EQ(sizes().first, 32u);
  ASSERT_EQ(show(r.f.call("QLIM2", "Music_Prepare", {I(40), I(1)})), "Int(1)");
  // Channel 40 is past the end, so the table grows to 40 + 256 = 296 entries. Channel 5 must
  // survive this, as the steps below go on using it.
  EXPECT_EQ(sizes().first, 296u);
  // Seeks are held within 0 and the 44100 samples of the music, and a volume of 150 becomes 100. A
  // fade of no time that stops the channel leaves the volume at 40 instead of taking its target of
  // 50. When a second fade replaces one that was to stop, the channel stops even though the new
  // fade does not ask for it.
  const Step steps[] = {
      {"QLIM2", "Music_Seek", {I(5), I(999999999)}, "Int(1)"},
      {"QLIM2", "Music_GetSamplePos", {I(5)}, "Int(44100)"},
      {"QLIM2", "Music_Seek", {I(5), I(-5)}, "Int(1)"},
      {"QLIM2", "Music_GetSamplePos", {I(5)}, "Int(0)"},
      {"QLIM2", "Music_Play", {I(-1)}, "Int(0)"},
      {"QLIM2", "Sound_Prepare", {I(0), I(1)}, "Int(1)"},
      {"QLIM2", "Sound_Fade", {I(0), I(0), I(150), I(0)}, "Int(1)"},
      {"QLIM2", "Sound_GetVolume", {I(0)}, "Int(100)"},
      {"QLIM2", "Sound_Fade", {I(0), I(0), I(40), I(0)}, "Int(1)"},
      {"QLIM2", "Sound_GetVolume", {I(0)}, "Int(40)"},
      {"QLIM2", "Sound_Play", {I(0)}, "Int(1)"},
      {"QLIM2", "Sound_Fade", {I(0), I(0), I(50), I(1)}, "Int(1)"},
      {"QLIM2", "Sound_IsPlay", {I(0)}, "Int(0)"},
      {"QLIM2", "Sound_GetVolume", {I(0)}, "Int(40)"},
      {"QLIM2", "Sound_Play", {I(0)}, "Int(1)"},
      {"QLIM2", "Sound_Fade", {I(0), I(1000), I(0), I(1)}, "Int(1)"},
      {"QLIM2", "Sound_Fade", {I(0), I(1000), I(100), I(0)}, "Int(1)"},
      {"QLIM2", "Sound_IsPlay", {I(0)}, "Int(0)"},
      {"QLIM2", "Music_Play", {I(5)}, "Int(1)"},
      {"QLIM2", "Music_Fade", {I(5), I(1000), I(0), I(1)}, "Int(1)"},
      {"QLIM2", "Music_StopFade", {I(5)}, "Int(1)"},
      {"QLIM2", "Music_IsPlay", {I(5)}, "Int(0)"},
      {"QLIM2", "Music_StopFade", {I(5)}, "Int(1)"},
      {"QLIM2", "Sound_StopFade", {I(9)}, "Int(0)"},
      {"QLIMDX", "Sound_GetGroupNumFromDataNum", {I(0)}, "Int(0)"},
      {"QLIM2", "Sound_IsExist", {cell::Float{1}}, "VM error: expected int HLL arg, got Float(1.0)"},
  };
  run_steps(r.f, steps);
  // Channel 0 is still prepared from the steps above, so filling 1 to 31 leaves none of the 32
  // channels unused.
  for (int32_t c = 1; c < 32; ++c) ASSERT_EQ(show(r.f.call("QLIM2", "Sound_Prepare", {I(c), I(1)})), "Int(1)");
  // The question itself grows the table when it finds no free channel, and answers the first new
  // one.
  EXPECT_EQ(show(r.f.call("QLIM2", "Sound_GetUnuseChannel")), "Int(32)");
  EXPECT_EQ(sizes().second, 288u);
  // Asking does not reserve the channel: 32 stays the answer until something is prepared on it.
  EXPECT_EQ(show(r.f.call("QLIM2", "Sound_GetUnuseChannel")), "Int(32)");
}

}  // namespace sound_test
}  // namespace sprite_test
