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
  for (int32_t m : {0, -3, 7 * 8, 7 * 8 + 6, 7 * 8 + 7, 7 * 8 + 1, 7 * 8 + 2, 9 * 8 + 1, 8 * 8 + 5})
    EXPECT_EQ(f.run("vmSound", "LoadMemory", {I(3), I(m)}), "Int(0)") << m;
}

}  // namespace music_sound_test
