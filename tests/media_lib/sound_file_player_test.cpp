// SoundFilePlayer over files of a game folder made here (by the WAV writer,
// sox and ffmpeg) and the real mixer: decoder choice by signature, the one
// current channel, and the answers without a loaded file.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <bit>
#include <cmath>
#include <cstring>

#include "core/image_budget.h"
#include "media_fixture.h"
#include "testing/allocation_peak.h"
#include "testing/temp_dir.h"

namespace media_lib_test {
namespace sound_file_player_test {

constexpr const char* kLib = "SoundFilePlayer";

HllValue i(int32_t v) { return cell::Int{v}; }
HllValue s(const char* v) { return cell::String{-1, str(v)}; }

class SoundFilePlayerTest : public ToolFolderTest {
 protected:
  static void SetUpTestSuite() {
    run("true");
    dir->write("bgm.wav", testing_support::make_ramp_wav(44100, 2, 22050));  // 500 ms
    dir->write("empty.wav", testing_support::make_ramp_wav(44100, 2, 0));
    run("sox -n -r 44100 -c 2 -b 16 src.wav synth 1 sine 440 vol 0.5");
    run("ffmpeg -v error -y -i src.wav -c:a libvorbis vorbis.ogg && cp vorbis.ogg looks_like.mp3");
    run("ffmpeg -v error -y -i src.wav -c:a libmp3lame -b:a 128k real.mp3");
    run("ffmpeg -v error -y -i src.wav -c:a libopus opus.ogg && cp opus.ogg opus_named.mp3 && cp real.mp3 noext");
    run("sox src.wav short.flac trim 0 0.25");
    const uint8_t damaged[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'j', 'u', 'n', 'k'};
    dir->write("damaged.wav", damaged);
    dir->write("text.txt", std::string_view("not a sound"));
  }
};

TEST_F(SoundFilePlayerTest, LoadsEachKindBySignature) {
  struct Case {
    const char* file;
    const char* loaded;
    int32_t duration_ms;  // -1: only checked to be positive
  };
  const Case cases[] = {
      {"bgm.wav", "Bool(true)", 500},
      {"BGM.WAV", "Bool(true)", 500},  // matched case-insensitively
      {"vorbis.ogg", "Bool(true)", 1000},
      {"looks_like.mp3", "Bool(true)", 1000},  // Ogg data behind an mp3 name
      {"opus.ogg", "Bool(true)", 1000},
      {"real.mp3", "Bool(true)", -1},
      {"short.flac", "Bool(true)", 250},
      {"opus_named.mp3", "Bool(true)", 1000},  // Opus by its first page, whatever the name
      {"noext", "Bool(true)", -1},             // no extension: the decoders probe without a hint
      {"damaged.wav", "Bool(false)", 0},
      {"text.txt", "Bool(false)", 0},
      {"missing.wav", "Bool(false)", 0},
      {"../outside.wav", "Bool(false)", 0},
  };
  for (const Case& c : cases) {
    MediaFixture f(dir->path().string());
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, "Load", {s(c.file)})), c.loaded) << c.file;
    const std::string duration = show(f.call(kLib, "GetDuration", {}));
    if (c.duration_ms >= 0)
      EXPECT_EQ(duration, "Int(" + std::to_string(c.duration_ms) + ")") << c.file;
    else
      EXPECT_NE(duration, "Int(0)") << c.file;
    const bool failed = std::string(c.loaded) == "Bool(false)";
    ASSERT_EQ(log.lines().size(), failed ? 1u : 0u) << c.file;
    if (failed) {
      EXPECT_EQ(log.lines().front().rfind("[HLL:SoundFilePlayer] WARNING: Cannot load ", 0), 0u);
    }
  }
}

TEST_F(SoundFilePlayerTest, OneCurrentChannel) {
  MediaFixture f(dir->path().string());
  // Nothing loaded: every function answers at once.
  const std::pair<const char*, std::vector<HllValue>> idle[] = {
      {"Play", {i(1)}},       {"Stop", {}},   {"BeginFadeVolume", {i(0), i(1000)}},
      {"StopFadeVolume", {}}, {"IsPlay", {}}, {"IsFadeVolume", {}},
  };
  for (const auto& [fn, args] : idle) EXPECT_EQ(show(f.call(kLib, fn, args)), "Bool(false)") << fn;
  EXPECT_EQ(show(f.call(kLib, "GetPosition", {})), "Int(0)");
  EXPECT_EQ(show(f.call(kLib, "Release", {})), "Void");
  EXPECT_EQ(show(f.call(kLib, "Play", {})), "missing HLL argument 0");
  EXPECT_EQ(show(f.call(kLib, "BeginFadeVolume", {i(0)})), "expected at least 2 HLL arguments");

  auto music_in_use = [&] {
    auto ch = f.audio().channels->lock();
    int n = 0;
    for (const auto& e : ch->music.entries) n += e.has_value();
    return n;
  };
  ASSERT_EQ(show(f.call(kLib, "Load", {s("bgm.wav")})), "Bool(true)");
  ASSERT_EQ(show(f.call(kLib, "Load", {s("bgm.wav")})), "Bool(true)");
  EXPECT_EQ(music_in_use(), 1);
  EXPECT_EQ(show(f.call(kLib, "Play", {i(1)})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "IsPlay", {})), "Bool(true)");
  audio::advance_ms(f.audio(), 200);
  EXPECT_EQ(show(f.call(kLib, "GetPosition", {})), "Int(200)");
  // Volume first, time second; the fade does not stop the music.
  EXPECT_EQ(show(f.call(kLib, "BeginFadeVolume", {i(0), i(100)})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "IsFadeVolume", {})), "Bool(true)");
  audio::advance_ms(f.audio(), 150);
  EXPECT_EQ(show(f.call(kLib, "IsFadeVolume", {})), "Bool(false)");
  EXPECT_EQ(show(f.call(kLib, "IsPlay", {})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "Stop", {})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "GetPosition", {})), "Int(0)");
  // A failed load after a good one leaves nothing loaded and no channel held.
  EXPECT_EQ(show(f.call(kLib, "Load", {s("missing.wav")})), "Bool(false)");
  EXPECT_EQ(show(f.call(kLib, "IsPlay", {})), "Bool(false)");
  EXPECT_EQ(music_in_use(), 0);
  ASSERT_EQ(show(f.call(kLib, "Load", {s("bgm.wav")})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "Release", {})), "Void");
  EXPECT_EQ(music_in_use(), 0);
  EXPECT_EQ(show(f.call(kLib, "GetDuration", {})), "Int(0)");
}

// What a failed load says, which channel a load takes when others are in
// use, and the fades and loops it passes on.
TEST_F(SoundFilePlayerTest, LoadFailuresChannelsAndFades) {
  MediaFixture f(dir->path().string());
  EXPECT_EQ(show(f.call(kLib, "Load", {})), "missing HLL argument 0");
  EXPECT_TRUE(show(f.call(kLib, "Load", {i(1)})).starts_with("expected string HLL arg, got "));
  for (const char* file : {"empty.wav", "missing.wav"}) {
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, "Load", {s(file)})), "Bool(false)") << file;
    EXPECT_EQ(log.leveled_lines(),
              std::vector<std::string>{"1 [HLL:SoundFilePlayer] WARNING: Cannot load " + (dir->path() / file).string()})
        << "a sound without samples fails as a missing file does";
  }
  // A name of any length: the warning quotes its host path whole up to the
  // longest path a host takes, and the count of the bytes left out.
  {
    const std::string name(8000, 'p');
    const std::string path = (dir->path() / name).string();
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, "Load", {s(name.c_str())})), "Bool(false)");
    EXPECT_EQ(log.leveled_lines(),
              std::vector<std::string>{"1 [HLL:SoundFilePlayer] WARNING: Cannot load " + path.substr(0, 4095) +
                                       "... (" + std::to_string(path.size() - 4095) + " more bytes)"});
  }
  // Music channel 0 is in use elsewhere: the player takes channel 1.
  ASSERT_EQ(show(f.call("DaskelSoundEngine", "Music_Prepare", {i(0), i(1)})), "Int(1)");
  ASSERT_EQ(show(f.call(kLib, "Load", {s("bgm.wav")})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "Play", {i(3)})), "Bool(true)");
  EXPECT_TRUE(audio::music_is_playing(f.audio(), 1));
  EXPECT_FALSE(audio::music_is_playing(f.audio(), 0));
  EXPECT_EQ(audio::music_loop_count(f.audio(), 1), 3u);
  EXPECT_TRUE(show(f.call(kLib, "Play", {s("x")})).starts_with("expected int HLL arg, got "));
  // Full volume at once: no fade is left running.
  EXPECT_EQ(show(f.call(kLib, "BeginFadeVolume", {i(100), i(0)})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "IsFadeVolume", {})), "Bool(false)");
  EXPECT_EQ(show(f.call(kLib, "StopFadeVolume", {})), "Bool(true)");
  // A new build of the family over the same state has nothing loaded.
  auto again = libs::media_lib::register_media_libraries(f.state);
  std::vector<HllValue> none;
  EXPECT_EQ(show(testing_support::call_library(*f.machine, f.host, testing_support::library_named(again, kLib),
                                               "GetDuration", none)),
            "Int(0)");
  EXPECT_EQ(show(f.call(kLib, "Release", {})), "Void");
  EXPECT_FALSE(audio::music_is_playing(f.audio(), 1));

  // The decoded file counts in the run's budget while it is loaded; past the
  // budget the load fails as for a file that cannot be read. A 16-bit file
  // is held as it was read: its 88,200 bytes of samples and its header.
  constexpr uint64_t kDecoded = 44 + 22050 * 2 * 2;
  auto budget = core::ImageBudget::create(kDecoded - 1);
  audio::set_sound_budget(f.audio(), budget);
  const std::string bgm = (dir->path() / "bgm.wav").string();
  {
    LogCapture log;
    EXPECT_EQ(show(f.call(kLib, "Load", {s("bgm.wav")})), "Bool(false)");
    EXPECT_EQ(log.leveled_lines(),
              (std::vector<std::string>{"1 " + bgm +
                                            " of 88244 bytes is refused: the images, text pictures and sounds held "
                                            "at once would pass 88243 bytes",
                                        "1 [HLL:SoundFilePlayer] WARNING: Cannot load " + bgm}));
  }
  budget->set_limit(kDecoded);
  ASSERT_EQ(show(f.call(kLib, "Load", {s("bgm.wav")})), "Bool(true)");
  EXPECT_EQ(budget->in_use(), kDecoded);
  EXPECT_EQ(show(f.call(kLib, "Release", {})), "Void");
  EXPECT_EQ(budget->in_use(), 0u);
}

// A 16-bit WAV file is held once, as it was read: the load takes no more
// than the file beside what it held before, the budget counts the file's
// size, and the music plays sox's samples of it bit for bit.
TEST_F(SoundFilePlayerTest, ASixteenBitWavIsHeldOnceAndPlaysItsSamples) {
  run("sox -n -r 44100 -c 2 -b 16 tone.wav synth 2 sine 330 pinknoise vol 0.4 && sox tone.wav -t f32 tone.f32");
  const uint64_t file_bytes = std::filesystem::file_size(dir->path() / "tone.wav");
  const std::vector<uint8_t> raw = testing_support::read_file(dir->path() / "tone.f32");
  std::vector<float> want(raw.size() / 4);
  std::memcpy(want.data(), raw.data(), want.size() * 4);
  ASSERT_EQ(want.size(), 2u * 88200u);

  MediaFixture f(dir->path().string());
  auto budget = core::ImageBudget::create(uint64_t{64} << 20);
  audio::set_sound_budget(f.audio(), budget);
  std::string loaded;
  const int64_t peak =
      testing_support::AllocationPeak::of([&] { loaded = show(f.call(kLib, "Load", {s("tone.wav")})); });
  ASSERT_EQ(loaded, "Bool(true)");
  EXPECT_EQ(budget->in_use(), file_bytes) << "the samples are held once, in the file's own bytes";
  if (testing_support::AllocationPeak::kAvailable)
    EXPECT_LE(peak, static_cast<int64_t>(file_bytes + file_bytes / 16)) << "the load holds the file once";

  // Every group at full volume, so the mixer's output is the file's samples.
  {
    auto mixer = f.audio().mixer->lock();
    for (uint32_t g = 0; g < mixer->groups().size(); ++g) {
      mixer->group(g).volume = 1.0f;
      mixer->group(g).internal_volume = 1.0f;
    }
  }
  ASSERT_EQ(show(f.call(kLib, "Play", {i(1)})), "Bool(true)");
  std::vector<float> out(want.size() + 2 * 100);
  f.audio().mixer->lock()->fill_stereo(out);
  for (std::size_t k = 0; k < want.size(); ++k)
    ASSERT_EQ(std::bit_cast<uint32_t>(out[k]), std::bit_cast<uint32_t>(want[k])) << "sample " << k;
  for (std::size_t k = want.size(); k < out.size(); ++k) ASSERT_EQ(out[k], 0.0f) << "after the end, sample " << k;
}

// A WAV file may state any rate up to 2^32 - 1 Hz, which moves a voice on by
// some 97,000 frames of a three-frame loop at every frame of 44.1 kHz
// output. Looped forever, it plays as the rules step it, and thirty seconds
// of the host's pulls take a moment: each step moves through its loop passes
// at once, not a frame at a time.
TEST_F(SoundFilePlayerTest, AWavOfTheLargestRateLoopsAsTheRulesStepIt) {
  const int32_t samples[] = {-30000, 12345, 30000};
  dir->write("fast.wav", testing_support::make_wav(UINT32_MAX, 1, 16, samples));
  MediaFixture f(dir->path().string());
  ASSERT_EQ(show(f.call(kLib, "Load", {s("fast.wav")})), "Bool(true)");
  uint32_t output_rate = 0;
  {
    auto mixer = f.audio().mixer->lock();
    output_rate = mixer->output_rate();
    for (uint32_t g = 0; g < mixer->groups().size(); ++g) {
      mixer->group(g).volume = 1.0f;
      mixer->group(g).internal_volume = 1.0f;
    }
  }
  ASSERT_EQ(show(f.call(kLib, "Play", {i(0)})), "Bool(true)");
  // The frame each output frame hears: the data rate over the output rate,
  // its fraction carried, the position taken round the loop.
  const double step = static_cast<double>(UINT32_MAX) / static_cast<double>(output_rate);
  double fraction = 0.0;
  uint64_t position = 0;
  std::vector<float> block(2 * 512);
  const uint64_t frames = uint64_t{30} * output_rate;
  for (uint64_t done = 0; done < frames; done += 512) {
    f.audio().mixer->lock()->fill_stereo(block);
    for (std::size_t k = 0; k < 512; ++k) {
      const float want = static_cast<float>(samples[position]) / 32768.0f;
      ASSERT_EQ(block[2 * k], want) << "frame " << done + k;
      ASSERT_EQ(block[2 * k + 1], want) << "frame " << done + k;
      const double r = step + fraction;
      const double whole = std::trunc(r);
      fraction = r - whole;
      position = (position + static_cast<uint64_t>(whole)) % 3;
    }
  }
  EXPECT_EQ(show(f.call(kLib, "IsPlay", {})), "Bool(true)");
}

// A sound file past 256 MiB is read and played: a long track as an
// uncompressed file is that large (24 minutes of 48 kHz 16-bit stereo). The
// file here is half a second of sound behind a padding chunk of 269 MB, kept
// sparse on disk, so the read is of the real size and the decode is short.
TEST_F(SoundFilePlayerTest, FilePastTwoHundredFiftySixMebibytesPlays) {
  const std::vector<uint8_t> wav = testing_support::make_ramp_wav(44100, 2, 22050);
  constexpr uint32_t kPadding = 269'000'000;
  const std::filesystem::path path = dir->path() / "long.wav";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(wav.data()), 36);  // RIFF header and fmt chunk
    const uint8_t pad[8] = {
        'j', 'u', 'n', 'k', kPadding & 0xFF, (kPadding >> 8) & 0xFF, (kPadding >> 16) & 0xFF, kPadding >> 24};
    out.write(reinterpret_cast<const char*>(pad), 8);
    out.seekp(kPadding, std::ios::cur);
    out.write(reinterpret_cast<const char*>(wav.data() + 36), static_cast<std::streamsize>(wav.size() - 36));
  }
  ASSERT_GT(std::filesystem::file_size(path), uint64_t{256} << 20);
  MediaFixture f(dir->path().string());
  LogCapture log;
  EXPECT_EQ(show(f.call(kLib, "Load", {s("long.wav")})), "Bool(true)");
  EXPECT_EQ(show(f.call(kLib, "GetDuration", {})), "Int(500)");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(show(f.call(kLib, "Release", {})), "Void");
  std::filesystem::remove(path);
}

}  // namespace sound_file_player_test
}  // namespace media_lib_test
