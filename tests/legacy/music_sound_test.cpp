// vmMusic and vmSound against the real mixer with writer-made sounds: the
// prepared-number cache, stop and play, fades, ring rotation, the channel
// ranges of IsPlay and Unload, and sounds taken from a character file.
#include <gtest/gtest.h>

#include "audio/channel_ops.h"
#include "legacy_fixture.h"
#include "testing/char_file_writer.h"
#include "testing/sound_writers.h"

namespace music_sound_test {

using namespace legacy_test;

constexpr uint8_t kMusic = 0, kSound = 1;

struct AudioFixture : LegacyFixture {
  std::shared_ptr<testing_support::MemorySoundLoader> loader = std::make_shared<testing_support::MemorySoundLoader>();
  testing_support::TempDir dir;

  AudioFixture() {
    // One second of music, and tenth-of-a-second sounds 1 to 3.
    loader->add(kMusic, 5, "bgm5", testing_support::make_ramp_wav(44100, 2, 44100));
    loader->add(kMusic, 6, "bgm6", testing_support::make_ramp_wav(44100, 2, 44100));
    for (int32_t n = 1; n <= 3; ++n) loader->add(kSound, n, "se", testing_support::make_ramp_wav(44100, 1, 4410));
    use_loader(loader);
  }
  void use_loader(std::shared_ptr<const assets::SoundLoader> l) {
    with([&](hll::HllState& hs) { audio::set_sound_loader(hs.audio, std::move(l)); });
  }
  const audio::AudioSystem& au() {
    return with([](hll::HllState& hs) -> const audio::AudioSystem& { return hs.audio; });
  }
  void advance(uint32_t ms) { audio::advance_ms(au(), ms); }
  bool sound_playing(int32_t ch) { return audio::sound_is_playing(au(), ch); }
};

TEST(LegacyMusic, PrepareIsCachedPerChannel) {
  AudioFixture f;
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(0), I(5)}), "Int(0)");  // before Init
  f.run("vmMusic", "Init", {I(4)});
  for (int32_t ch : {4, -1}) EXPECT_EQ(f.run("vmMusic", "Prepare", {I(ch), I(5)}), "Int(0)") << ch;
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(2), I(0)}), "Int(1)");  // every channel records 0 after Init
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(2)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Play", {I(2)}), "Int(0)");  // nothing was loaded

  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  // From here the loader has no music: a second load would fail, so a 1
  // shows that the channel's music was kept.
  f.use_loader(std::make_shared<testing_support::MemorySoundLoader>());
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Play", {I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(1)");
  f.advance(300);
  const int32_t at = audio::music_position_ms(f.au(), 1);
  EXPECT_GE(at, 250);
  EXPECT_EQ(f.run("vmMusic", "Play", {I(1)}), "Int(1)");  // plays on where it is
  EXPECT_GE(audio::music_position_ms(f.au(), 1), at);
  EXPECT_EQ(f.run("vmMusic", "Stop", {I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Play", {I(1)}), "Int(1)");
  EXPECT_LT(audio::music_position_ms(f.au(), 1), 50);  // from the beginning

  // A failed load records nothing: the next Prepare with that number tries again.
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(3), I(6)}), "Int(0)");
  f.use_loader(f.loader);
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(3), I(6)}), "Int(1)");

  // Fades: a time of 0 with stop ends the voice at once; a timed fade with
  // stop ends it after its time; an empty channel answers 0.
  EXPECT_EQ(f.run("vmMusic", "Fade", {I(1), I(0), I(0), I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(0)");
  f.run("vmMusic", "Play", {I(3)});
  EXPECT_EQ(f.run("vmMusic", "Fade", {I(3), I(100), I(0), I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(3)}), "Int(1)");
  f.advance(200);
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(3)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Fade", {I(0), I(100), I(0), I(1)}), "Int(0)");

  // Init with no channels makes every Prepare fail; the argument kinds are checked.
  f.run("vmMusic", "Init", {I(-3)});
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(0), I(5)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Init", {}), "VM error: missing HLL argument 0");
}

TEST(LegacySound, PlayRestartsRingsRotateAndRangesAreTested) {
  AudioFixture f;
  for (int32_t ch = 10; ch <= 13; ++ch) EXPECT_EQ(f.run("vmSound", "Load", {I(ch), I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmSound", "Load", {I(20), I(9)}), "Int(0)");
  EXPECT_EQ(f.run("vmSound", "Play", {I(20), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmSound", "Play", {I(10), cell::Float{1.5f}}).rfind("VM error: expected int HLL arg", 0), 0u);
  EXPECT_FALSE(f.sound_playing(10));

  EXPECT_EQ(f.run("vmSound", "Play", {I(10), I(0)}), "Int(1)");
  f.advance(50);
  EXPECT_GE(audio::sound_position_ms(f.au(), 10), 40);
  EXPECT_EQ(f.run("vmSound", "Play", {I(10), I(0)}), "Int(1)");
  EXPECT_LT(audio::sound_position_ms(f.au(), 10), 10);  // from the beginning again
  f.advance(200);                                       // every sound has ended

  // The ring: 10, 11, 12, 10; a ring of 0 or less plays the channel itself
  // and leaves the counter (4 next); another ring takes from the same
  // counter (5 % 2), so the next ring of 3 goes on at 6 % 3.
  const struct {
    int32_t ring, want;
  } plays[] = {{3, 10}, {3, 11}, {3, 12}, {3, 10}, {0, 10}, {-2, 10}, {3, 11}, {2, 11}, {3, 10}};
  for (const auto& p : plays) {
    EXPECT_EQ(f.run("vmSound", "RingPlay", {I(10), I(p.ring)}), "Int(1)");
    for (int32_t ch = 10; ch <= 12; ++ch) EXPECT_EQ(f.sound_playing(ch), ch == p.want) << p.ring << " " << ch;
    audio::sound_stop(f.au(), p.want);
  }

  // IsPlay over a range: only the third channel plays.
  f.run("vmSound", "Play", {I(12), I(0)});
  EXPECT_EQ(f.run("vmSound", "IsPlay", {I(10), I(3)}), "Int(1)");
  EXPECT_EQ(f.run("vmSound", "IsPlay", {I(10), I(2)}), "Int(0)");
  EXPECT_EQ(f.run("vmSound", "IsPlay", {I(12), I(0)}), "Int(0)");
  f.run("vmSound", "Unload", {I(11), I(2)});
  EXPECT_EQ(f.run("vmSound", "IsPlay", {I(10), I(3)}), "Int(0)");
  EXPECT_EQ(f.run("vmSound", "Play", {I(12), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmSound", "Play", {I(13), I(0)}), "Int(1)");
  f.run("vmSound", "Unload", {I(13), I(0)});
  EXPECT_EQ(f.run("vmSound", "Play", {I(13), I(0)}), "Int(1)");
  // Counts far past the last channel, from below channel 0, end at once.
  EXPECT_EQ(f.run("vmSound", "IsPlay", {I(-5), I(INT32_MAX)}), "Int(1)");
  EXPECT_EQ(f.run("vmSound", "IsPlay", {I(INT32_MIN), I(INT32_MAX)}), "Int(0)");
  f.run("vmSound", "Unload", {I(-5), I(INT32_MAX)});
  EXPECT_EQ(f.run("vmSound", "IsPlay", {I(0), I(INT32_MAX)}), "Int(0)");
}

TEST(LegacyMusic, InitTakesAnyChannelCount) {
  AudioFixture f;
  // A count near 2^31 is only a bound: every channel below it records 0.
  f.run("vmMusic", "Init", {I(INT32_MAX)});
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(INT32_MAX - 1), I(0)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(INT32_MAX), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  // Init forgets what the channels held: with no music left to load, the
  // same Prepare now fails.
  f.run("vmMusic", "Init", {I(4)});
  f.use_loader(std::make_shared<testing_support::MemorySoundLoader>());
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(0)");
}

TEST(LegacySound, LoadMemoryPlaysACharacterFilesSound) {
  AudioFixture f;
  testing_support::ChrFileSpec chr;
  chr.id = 7;
  chr.entries[4] = testing_support::make_ramp_wav(22050, 1, 2205);
  chr.entries[0] = {1, 2, 3};  // no sound
  f.dir.write("Chr/7.chr", testing_support::write_chr_file(chr));
  f.dir.write("Chr/9.chr", std::vector<uint8_t>{'N', 'O', 'T', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  f.with([&](hll::HllState& hs) { hs.chr_cache.init("Chr", f.dir.path()); });
  EXPECT_EQ(f.run("vmSound", "LoadMemory", {I(2), I(7 * 8 + 5)}), "Int(1)");
  EXPECT_EQ(audio::sound_length_ms(f.au(), 2), 100);
  // No archive number: the voice stays in the mixer's first group, as any
  // sound made from bytes without a number does.
  EXPECT_EQ(audio::channel::group(f.au(), audio::TableId::Sound, 2), 0u);
  EXPECT_EQ(f.run("vmSound", "Play", {I(2), I(0)}), "Int(1)");
  for (int32_t m : {0, -3, 7 * 8, 7 * 8 + 6, 7 * 8 + 7, 7 * 8 + 1, 7 * 8 + 2, 9 * 8 + 1, 8 * 8 + 5, INT32_MAX,
                    INT32_MAX - 2, INT32_MIN, INT32_MIN + 5})
    EXPECT_EQ(f.run("vmSound", "LoadMemory", {I(3), I(m)}), "Int(0)") << m;
}

TEST(LegacyMusic, PrepareKeepsOneNumberPerChannelAndInitTouchesNoVoice) {
  AudioFixture f;
  // Both arguments are read before the channel count is looked at.
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(0)}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(0), cell::Float{1}}).rfind("VM error: expected int HLL arg, got", 0), 0u);
  f.run("vmMusic", "Init", {I(4)});
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(6)}), "Int(1)");
  for (int32_t n : {-1, 0x7fffffff}) EXPECT_EQ(f.run("vmMusic", "Prepare", {I(3), I(n)}), "Int(0)") << n;
  // With nothing left to load, only the number a channel holds answers 1:
  // the one it held before, the same number on another channel and a
  // channel never prepared since Init all try to load.
  f.use_loader(std::make_shared<testing_support::MemorySoundLoader>());
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(6)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(2), I(6)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(0), I(5)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(0)");

  // Init forgets the numbers but leaves a playing voice alone.
  f.use_loader(f.loader);
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Play", {I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Init", {I(1)}), "Void");
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(0)");  // past the new count
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(1)");
}

TEST(LegacyMusic, AFailedLoadForgetsTheMusicItsChannelHeld) {
  AudioFixture f;
  f.run("vmMusic", "Init", {I(2)});
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Play", {I(1)}), "Int(1)");
  // A load that fails ends the channel's music and leaves it empty.
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(7)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmMusic", "Play", {I(1)}), "Int(0)");
  // So preparing the music it held before loads it again, and it plays.
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Play", {I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(1)");
}

TEST(LegacyMusic, ChannelCallsAnswerZeroForChannelsThatHoldNothing) {
  AudioFixture f;
  f.run("vmMusic", "Init", {I(2)});
  EXPECT_EQ(f.run("vmMusic", "Prepare", {I(1), I(5)}), "Int(1)");
  for (int32_t ch : {-1, 0, 2, 31, 32, 65537, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(f.run("vmMusic", "Play", {I(ch)}), "Int(0)") << ch;
    EXPECT_EQ(f.run("vmMusic", "Stop", {I(ch)}), "Int(0)") << ch;
    EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(ch)}), "Int(0)") << ch;
    EXPECT_EQ(f.run("vmMusic", "Fade", {I(ch), I(0), I(50), I(0)}), "Int(0)") << ch;
  }
  EXPECT_EQ(f.run("vmMusic", "Stop", {I(1)}), "Int(1)");  // prepared, never played
}

TEST(LegacyMusic, FadeSetsClampsOrRampsTheVolume) {
  AudioFixture f;
  f.run("vmMusic", "Init", {I(2)});
  f.run("vmMusic", "Prepare", {I(1), I(5)});
  f.run("vmMusic", "Play", {I(1)});
  auto volume = [&] { return audio::channel::volume(f.au(), audio::TableId::Music, 1); };
  EXPECT_EQ(volume(), 100);
  // A time of 0 or less without stop sets the volume at once, clamped to
  // 0 to 100, and the music plays on.
  const struct { int32_t time, volume, want; } sets[] = {{0, 150, 100}, {-5, -20, 0}, {0, 40, 40}};
  for (const auto& r : sets) {
    EXPECT_EQ(f.run("vmMusic", "Fade", {I(1), I(r.time), I(r.volume), I(0)}), "Int(1)");
    EXPECT_EQ(volume(), r.want) << r.time << " " << r.volume;
    EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(1)");
  }
  // A timed fade without stop runs from the current volume to the target
  // and keeps playing; the longest time counts its frames without wrapping.
  EXPECT_EQ(f.run("vmMusic", "Fade", {I(1), I(400), I(100), I(0)}), "Int(1)");
  f.advance(200);
  EXPECT_NEAR(volume(), 70, 1);
  f.advance(250);
  EXPECT_EQ(volume(), 100);
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(1)");
  EXPECT_EQ(f.run("vmMusic", "Fade", {I(1), I(INT32_MAX), I(0), I(1)}), "Int(1)");
  f.advance(100);
  EXPECT_GE(volume(), 99);
  EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(1)");
  // Any stop argument other than 0 stops.
  for (int32_t stop : {-1, 2}) {
    f.run("vmMusic", "Play", {I(1)});
    EXPECT_EQ(f.run("vmMusic", "Fade", {I(1), I(0), I(50), I(stop)}), "Int(1)");
    EXPECT_EQ(f.run("vmMusic", "IsPlay", {I(1)}), "Int(0)") << stop;
  }
  EXPECT_EQ(f.run("vmMusic", "Fade", {I(1), I(0), I(50)}), "VM error: missing HLL argument 3");
}

TEST(LegacySound, ArgumentsAreReadBeforeAnyChannelChanges) {
  AudioFixture f;
  for (int32_t ch = 0; ch <= 3; ++ch) EXPECT_EQ(f.run("vmSound", "Load", {I(ch), I(1)}), "Int(1)");
  for (int32_t n : {0, -1, 4, INT32_MIN}) EXPECT_EQ(f.run("vmSound", "Load", {I(5), I(n)}), "Int(0)") << n;
  EXPECT_EQ(f.run("vmSound", "Load", {I(-1), I(1)}), "Int(0)");
  EXPECT_EQ(f.run("vmSound", "Play", {I(0), I(0)}), "Int(1)");
  f.advance(50);
  // A call refused for its arguments neither restarts nor unloads the sound.
  const struct {
    const char* name;
    std::vector<HllValue> args;
    const char* error;
  } refused[] = {
      {"Play", {I(0)}, "VM error: missing HLL argument 1"},
      {"Play", {I(0), cell::Float{2}}, "VM error: expected int HLL arg, got"},
      {"Play", {I(0), cell::String{-1, core::VexlonString::from_raw("a")}}, "VM error: expected int HLL arg, got"},
      {"RingPlay", {I(0)}, "VM error: missing HLL argument 1"},
      {"Unload", {I(0)}, "VM error: missing HLL argument 1"},
      {"Load", {I(0)}, "VM error: missing HLL argument 1"},
      {"LoadMemory", {I(0)}, "VM error: missing HLL argument 1"},
      {"IsPlay", {I(0)}, "VM error: missing HLL argument 1"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(f.run("vmSound", r.name, r.args).rfind(r.error, 0), 0u) << r.name;
    EXPECT_TRUE(f.sound_playing(0)) << r.name;
    EXPECT_GE(audio::sound_position_ms(f.au(), 0), 40) << r.name;
  }
  // Any integer-like second argument plays.
  for (const HllValue& v :
       {HllValue{cell::LongInt{5}}, HllValue{cell::Bool{true}}, HllValue{cell::FuncType{3}}, HllValue{cell::Raw{7}}})
    EXPECT_EQ(f.run("vmSound", "Play", {I(1), v}), "Int(1)");
  // The no-op names take any arguments and say nothing.
  testing_support::LogCapture log;
  for (const char* n : {"Init", "SetType"}) EXPECT_EQ(f.run("vmSound", n, {I(1), I(2)}), "Void") << n;
  EXPECT_EQ(log.take(), std::vector<std::string>{});
}

TEST(LegacySound, RingPlayAnswersThePlayAndWrapsTheChannel) {
  AudioFixture f;
  for (int32_t ch = 0; ch <= 3; ++ch) f.run("vmSound", "Load", {I(ch), I(1)});
  // Each row is one call in order; the counter k advances on every ring
  // above 0 and the answer is that of the channel played (4 and 7 hold
  // nothing, nor do negative channels or the one past INT32_MAX).
  const struct {
    int32_t channel, ring;
    const char* result;
  } calls[] = {
      {2, 3, "Int(1)"},           // k 0: 2
      {2, 3, "Int(1)"},           // k 1: 3
      {2, 3, "Int(0)"},           // k 2: 4
      {INT32_MAX, 4, "Int(0)"},   // k 3: INT32_MAX + 3 wraps below 0
      {-1, 5, "Int(1)"},          // k 4: 3
      {-4, 1, "Int(0)"},          // k 5: -4
      {-4, INT32_MAX, "Int(1)"},  // k 6: 2
      {-7, -1, "Int(0)"},         // the channel itself, k stays 7
      {3, 0, "Int(1)"},           // the channel itself
      {0, 8, "Int(0)"},           // k 7: 7
      {0, 8, "Int(1)"},           // k 8: 0
  };
  for (const auto& c : calls)
    EXPECT_EQ(f.run("vmSound", "RingPlay", {I(c.channel), I(c.ring)}), c.result) << c.channel << " " << c.ring;
}

TEST(LegacySound, RangesStartBelowZeroAndEndPastTheLastChannel) {
  AudioFixture f;
  f.run("vmSound", "Load", {I(0), I(1)});
  f.run("vmSound", "Play", {I(0), I(0)});
  const struct {
    int32_t channel, count;
    const char* result;
  } ranges[] = {{-2, 3, "Int(1)"},
                {-2, 2, "Int(0)"},
                {0, -1, "Int(0)"},
                {INT32_MAX, 2, "Int(0)"},
                {INT32_MAX, INT32_MAX, "Int(0)"}};
  for (const auto& r : ranges)
    EXPECT_EQ(f.run("vmSound", "IsPlay", {I(r.channel), I(r.count)}), r.result) << r.channel << " " << r.count;
  for (const auto& r : {std::pair{INT32_MAX, INT32_MAX}, std::pair{0, -3}, std::pair{-1, 1}}) {
    EXPECT_EQ(f.run("vmSound", "Unload", {I(r.first), I(r.second)}), "Void");
    EXPECT_TRUE(f.sound_playing(0)) << r.first << " " << r.second;
  }
  f.run("vmSound", "Unload", {I(-1), I(2)});
  EXPECT_FALSE(f.sound_playing(0));
  EXPECT_EQ(f.run("vmSound", "Play", {I(0), I(0)}), "Int(0)");
  EXPECT_EQ(f.run("vmSound", "Load", {I(0), I(2)}), "Int(1)");  // an unloaded channel loads again
  EXPECT_EQ(f.run("vmSound", "Play", {I(0), I(0)}), "Int(1)");
}

}  // namespace music_sound_test
