// The movie player: opening, placeholder, the playback clock, picture pacing,
// sound through a mixer stream, ending rules and volume.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "audio/system.h"
#include "ffmpeg_fixture.h"
#include "gfx/texture.h"
#include "movie/mixer_streams.h"
#include "movie/player.h"
#include "testing/child_process.h"
#include "testing/temp_dir.h"

namespace player_test {

namespace {

using movie::MovieError;
using movie::MoviePlayer;
using namespace movie_test;

// A mixer with a fixed number of stream slots, pulled by the test (or by a
// thread of its own) the way the engine's mixer pulls its streams.
class FakeMixer : public movie::StreamMixer {
 public:
  explicit FakeMixer(int slots) : m_slots(static_cast<std::size_t>(slots)) {}

  int32_t add_stream(std::unique_ptr<movie::AudioStream> stream, int32_t volume_percent) override {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
      if (!m_slots[i].stream) {
        m_slots[i] = {std::move(stream), std::clamp(volume_percent / 100.0f, 0.0f, 1.0f)};
        return static_cast<int32_t>(i);
      }
    }
    return -1;
  }
  void set_stream_volume(int32_t slot, int32_t volume_percent) override {
    std::lock_guard lock(m_mutex);
    if (slot >= 0 && static_cast<std::size_t>(slot) < m_slots.size() && m_slots[slot].stream)
      m_slots[slot].volume = std::min(static_cast<float>(volume_percent) / 100.0f, 1.0f);
  }
  void remove_stream(int32_t slot) override {
    std::lock_guard lock(m_mutex);
    if (slot >= 0 && static_cast<std::size_t>(slot) < m_slots.size()) m_slots[slot] = {};
  }

  // One refill of every stream in use; returns the samples delivered.
  std::size_t pull() {
    std::lock_guard lock(m_mutex);
    std::size_t n = 0;
    for (Slot& s : m_slots) {
      if (!s.stream) continue;
      m_buffer.clear();
      if (!s.stream->refill(m_buffer) || m_buffer.size() < 2) {
        s = {};
        continue;
      }
      n += m_buffer.size();
    }
    return n;
  }
  bool in_use(int32_t slot) {
    std::lock_guard lock(m_mutex);
    return m_slots[slot].stream != nullptr;
  }
  float volume(int32_t slot) {
    std::lock_guard lock(m_mutex);
    return m_slots[slot].volume;
  }

 private:
  struct Slot {
    std::unique_ptr<movie::AudioStream> stream;
    float volume = 0;
  };
  std::mutex m_mutex;
  std::vector<Slot> m_slots;
  std::vector<float> m_buffer;
};

const char* kAv =
    "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.6 -c:v "
    "mpeg1video -g 6 -bf 2 -c:a mp2 -b:a 128k -ac 2 -f mpeg";

MoviePlayer open_av(std::shared_ptr<movie::StreamMixer> mixer) {
  auto p = MoviePlayer::open_file(make_stream("player_av.mpg", kAv).string(), std::move(mixer));
  EXPECT_TRUE(p) << (p ? "" : p.error().message());
  return std::move(*p);
}

TEST(MoviePlayer, OpenErrors) {
  auto missing = MoviePlayer::open_file("/nonexistent/movie.mpg", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "I/O error: No such file or directory");
  // A named pipe in the game folder answers as a missing file at once; the
  // open runs in a child whose alarm ends it should it wait for a writer.
  testing_support::TempDir dir;
  const auto fifo = dir.path() / "movie.mpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto outcome = testing_support::run_in_child(20, [&] {
    auto pipe = MoviePlayer::open_file(fifo.string(), nullptr);
    return !pipe && pipe.error().message() == "I/O error: No such file or directory" ? 0 : 1;
  });
  ASSERT_TRUE(outcome.exit_code.has_value()) << "the open waited on the pipe";
  EXPECT_EQ(*outcome.exit_code, 0);
  const std::vector<uint8_t> junk(5000, 0x55);
  auto bad = MoviePlayer::open_memory(junk, nullptr);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), MovieError::invalid_movie("not an MPEG-PS file"));
  EXPECT_EQ(bad.error().message(), "Invalid movie stream: not an MPEG-PS file");
}

TEST(MoviePlayer, PlaceholderHasEndedAndNeverDraws) {
  MoviePlayer p = MoviePlayer::new_player();
  EXPECT_TRUE(p.is_end());
  EXPECT_TRUE(p.play());
  gfx::Texture img = gfx::texture::new_filled(4, 4, 0x09090909u);
  EXPECT_TRUE(p.update_texture(img));
  EXPECT_EQ(img.pixels, std::vector<uint8_t>(64, 9));
  EXPECT_EQ(p.current_time_ms(), 0);
}

TEST(MoviePlayer, FactsFromTheHeaders) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MoviePlayer p = open_av(nullptr);
  EXPECT_EQ(p.width(), 64);
  EXPECT_EQ(p.height(), 48);
  EXPECT_DOUBLE_EQ(p.frame_rate(), 25.0);
  EXPECT_EQ(p.sample_rate(), 44100);
}

// The stepped clock: paused from the start, advanced only by offsets.
TEST(MoviePlayer, PicturesComeWhenTheyAreDueAndNoneIsSkipped) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MoviePlayer p = open_av(nullptr);
  p.set_paused(true);
  gfx::Texture img = gfx::texture::new_transparent(64, 48);
  // Before play the clock reads 0: the first picture (time 0) shows, then the
  // next one waits.
  EXPECT_TRUE(p.update_texture(img));
  ASSERT_EQ(img.pixels.size(), 64u * 48 * 4);
  const auto first = img.pixels;
  img.pixels.assign(img.pixels.size(), 0);
  EXPECT_TRUE(p.update_texture(img));
  EXPECT_EQ(img.pixels, std::vector<uint8_t>(64 * 48 * 4, 0)) << "the second picture is not due yet";
  EXPECT_EQ(p.current_time_ms(), 0);

  ASSERT_TRUE(p.play());
  EXPECT_TRUE(p.is_end() == false);
  int shown = 1;
  for (int step = 0; step < 200 && !p.is_end(); ++step) {
    p.add_time_offset(40);
    img.pixels.assign(img.pixels.size(), 0);
    p.update_texture(img);
    if (img.pixels != std::vector<uint8_t>(img.pixels.size(), 0)) ++shown;
    // The clock may run ahead of the pictures; one picture per call at most.
    p.add_time_offset(0);
  }
  EXPECT_TRUE(p.is_end());
  EXPECT_TRUE(p.video_ended());
  // 0.6 s at 25 per second is 15 pictures. Play does not rewind, and it drops
  // the picture that was pending before it (the second), so 14 are shown.
  EXPECT_EQ(shown, 14);
  (void)first;
}

TEST(MoviePlayer, StopRewindsToTheFirstPicture) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MoviePlayer p = open_av(nullptr);
  p.set_paused(true);
  gfx::Texture img = gfx::texture::new_transparent(64, 48);
  p.play();
  p.update_texture(img);
  const auto first = img.pixels;
  p.add_time_offset(200);
  for (int i = 0; i < 5; ++i) p.update_texture(img);
  EXPECT_NE(img.pixels, first);
  p.stop();
  EXPECT_EQ(p.current_time_ms(), 0);
  p.play();
  p.update_texture(img);
  EXPECT_EQ(img.pixels, first);
}

TEST(MoviePlayer, ClockSaturatesAndTextureWithoutPixelsIsRefused) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MoviePlayer p = open_av(nullptr);
  p.set_paused(true);
  p.play();
  p.add_time_offset(uint64_t{1} << 40);
  EXPECT_EQ(p.current_time_ms(), 2147483647);
  gfx::Texture empty;
  empty.height = 10;
  EXPECT_FALSE(p.update_texture(empty));
  EXPECT_TRUE(empty.pixels.empty());
}

// Pausing a running clock holds the time reached; resuming goes on from there.
TEST(MoviePlayer, PauseHoldsTheTime) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  MoviePlayer p = open_av(nullptr);
  p.play();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  p.set_paused(true);
  const int32_t held = p.current_time_ms();
  EXPECT_GE(held, 30);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(p.current_time_ms(), held);
  p.set_paused(false);
  EXPECT_GE(p.current_time_ms(), held);
}

TEST(MoviePlayer, SoundRunsThroughTheMixerAndTheMovieEndsWithIt) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  auto mixer = std::make_shared<FakeMixer>(4);
  MoviePlayer p = open_av(mixer);
  p.set_paused(true);
  ASSERT_TRUE(p.play());
  ASSERT_TRUE(mixer->in_use(0));
  EXPECT_FLOAT_EQ(mixer->volume(0), 1.0f);
  EXPECT_TRUE(p.set_volume(150));
  EXPECT_EQ(p.volume(), 100);
  EXPECT_TRUE(p.set_volume(-5));
  EXPECT_EQ(p.volume(), 0);
  EXPECT_FLOAT_EQ(mixer->volume(0), 0.0f);
  p.set_volume(40);
  EXPECT_FLOAT_EQ(mixer->volume(0), 0.4f);

  // Show every picture first: the movie still runs while its sound does.
  gfx::Texture img = gfx::texture::new_transparent(32, 24);
  for (int i = 0; i < 100; ++i) {
    p.add_time_offset(40);
    p.update_texture(img);
  }
  EXPECT_TRUE(p.video_ended());
  EXPECT_FALSE(p.is_end());
  std::size_t frames = 0;
  int pulls = 0;
  while (mixer->in_use(0) && pulls < 1000) {
    frames += mixer->pull() / 2;
    ++pulls;
    if (mixer->in_use(0)) {
      // Each refill rebases the clock on the sound handed over.
      EXPECT_EQ(p.current_time_ms(), static_cast<int32_t>((pulls - 1) * 1152 * 1000.0 / 44100));
    }
  }
  EXPECT_FALSE(mixer->in_use(0));
  EXPECT_GE(frames, static_cast<std::size_t>(0.6 * 44100));
  EXPECT_TRUE(p.is_end());
}

// The engine's mixer behind the player: the movie's sound comes out of the
// host's pull as the movie decodes it, at the player's volume, until the
// player stops. The pulls run on a thread of their own while pictures are
// drawn (run this under ThreadSanitizer too).
TEST(MoviePlayer, SoundComesOutOfTheEnginesPullOnTheAudioThread) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  // The mixer runs at 44100 Hz like the movie's sound, and its master group
  // at full volume, so a frame comes out as the stream's volume times the
  // decoded frame.
  audio::AudioSystem sound = audio::new_audio_system(config::SoundConfig{});
  ASSERT_EQ(sound.mixer->lock()->output_rate(), 44100u);
  MoviePlayer p = open_av(std::make_shared<movie::MixerStreams>(sound.mixer));
  const std::vector<float> reference = ffmpeg_pcm(fixture_dir().path() / "player_av.mpg", false);
  ASSERT_TRUE(p.play());
  ASSERT_TRUE(sound.mixer->lock()->stream_in_use(0));

  std::vector<float> heard(2 * 8192);
  std::thread host([&] {
    for (std::size_t at = 0; at < heard.size(); at += 2 * 256)
      audio::pull_stereo(*sound.mixer, std::span<float>(heard).subspan(at, 2 * 256));
  });
  gfx::Texture img = gfx::texture::new_transparent(64, 48);
  for (int i = 0; i < 20; ++i) p.update_texture(img);
  host.join();
  ASSERT_GE(reference.size(), heard.size() + 2 * 1024);
  EXPECT_GE(snr(reference.data(), heard.data(), heard.size()), 90.0);

  p.set_volume(50);
  std::vector<float> half(2 * 1024);
  audio::pull_stereo(*sound.mixer, half);
  std::vector<float> expected(reference.begin() + heard.size(), reference.begin() + heard.size() + half.size());
  for (float& x : expected) x *= 0.5f;
  EXPECT_GE(snr(expected.data(), half.data(), half.size()), 90.0);

  p.stop();
  EXPECT_FALSE(sound.mixer->lock()->stream_in_use(0));
  std::vector<float> after(2 * 256, 1.0f);
  audio::pull_stereo(*sound.mixer, after);
  EXPECT_EQ(after, std::vector<float>(after.size(), 0.0f));
}

// The front end ends with the streams it reads: with its sound disabled, when
// the pictures run out; with sound, only once the sound has run out too. A
// rewind brings the first picture back at time 0.
TEST(MoviePlayer, DecoderEndsWithTheStreamsItReads) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto bytes = read_bytes(make_stream("player_av.mpg", kAv));
  movie::mpeg1::Decoder silent(movie::mpeg1::BitBuffer::over_memory(bytes));
  ASSERT_TRUE(silent.has_headers());
  silent.set_audio_enabled(false);
  std::vector<uint8_t> first;
  int pictures = 0;
  while (auto f = silent.decode_video()) {
    if (pictures++ == 0) first = f->y.data;
  }
  EXPECT_EQ(pictures, 15);
  EXPECT_TRUE(silent.has_ended());
  EXPECT_FALSE(silent.decode_audio());
  silent.rewind();
  EXPECT_FALSE(silent.has_ended());
  auto again = silent.decode_video();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->time, 0.0);
  EXPECT_EQ(again->y.data, first);

  movie::mpeg1::Decoder both(movie::mpeg1::BitBuffer::over_memory(bytes));
  ASSERT_TRUE(both.has_headers());
  while (both.decode_video()) {
  }
  EXPECT_FALSE(both.has_ended());
  int frames = 0;
  while (both.decode_audio()) ++frames;
  EXPECT_GE(frames, 22);  // 0.6 s of 1152-sample frames at 44.1 kHz
  EXPECT_TRUE(both.has_ended());

  // With its pictures disabled, the sound alone: the same samples, the video
  // packets dropped rather than kept, and the end when the sound runs out.
  movie::mpeg1::Decoder sound_alone(movie::mpeg1::BitBuffer::over_memory(bytes));
  ASSERT_TRUE(sound_alone.has_headers());
  sound_alone.set_video_enabled(false);
  // What the header check read of the pictures stays; nothing is added.
  const std::size_t held = sound_alone.video_buffer().unread_bytes();
  movie::mpeg1::Decoder reference(movie::mpeg1::BitBuffer::over_memory(bytes));
  ASSERT_TRUE(reference.has_headers());
  int alone = 0;
  while (auto s = sound_alone.decode_audio()) {
    auto want = reference.decode_audio();
    ASSERT_TRUE(want);
    EXPECT_EQ(s->interleaved, want->interleaved) << "frame " << alone;
    EXPECT_EQ(sound_alone.video_buffer().unread_bytes(), held);
    ++alone;
  }
  EXPECT_FALSE(reference.decode_audio());
  EXPECT_EQ(alone, frames);
  EXPECT_TRUE(sound_alone.has_ended());
  EXPECT_FALSE(sound_alone.decode_video());
}

// A volume set before play is the stream's volume at play; playing an ended
// movie again restarts the clock but brings neither a picture nor sound.
TEST(MoviePlayer, VolumeBeforePlayAndPlayingAnEndedMovie) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  auto mixer = std::make_shared<FakeMixer>(2);
  MoviePlayer p = open_av(mixer);
  EXPECT_EQ(p.current_time_ms(), 0);
  EXPECT_TRUE(p.set_volume(40));
  p.set_paused(true);
  ASSERT_TRUE(p.play());
  ASSERT_TRUE(mixer->in_use(0));
  EXPECT_FLOAT_EQ(mixer->volume(0), 0.4f);
  gfx::Texture img = gfx::texture::new_transparent(64, 48);
  for (int i = 0; i < 100; ++i) {
    p.add_time_offset(40);
    p.update_texture(img);
  }
  for (int pulls = 0; mixer->in_use(0) && pulls < 1000; ++pulls) mixer->pull();
  ASSERT_TRUE(p.is_end());
  p.add_time_offset(500);
  ASSERT_TRUE(p.play());
  EXPECT_EQ(p.current_time_ms(), 0);
  img.pixels.assign(img.pixels.size(), 0);
  EXPECT_TRUE(p.update_texture(img));
  EXPECT_EQ(img.pixels, std::vector<uint8_t>(img.pixels.size(), 0));
  EXPECT_EQ(mixer->pull(), 0u);
  EXPECT_FALSE(mixer->in_use(0));
  EXPECT_TRUE(p.is_end());
}

// With every stream slot taken the movie plays silently and can still end.
TEST(MoviePlayer, FullMixerCountsTheSoundAsEnded) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  auto mixer = std::make_shared<FakeMixer>(0);
  MoviePlayer p = open_av(mixer);
  p.set_paused(true);
  ASSERT_TRUE(p.play());
  gfx::Texture img = gfx::texture::new_transparent(64, 48);
  for (int i = 0; i < 100 && !p.is_end(); ++i) {
    p.add_time_offset(40);
    p.update_texture(img);
  }
  EXPECT_TRUE(p.is_end());
}

TEST(MoviePlayer, DroppingThePlayerFreesItsStreamSlot) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  auto mixer = std::make_shared<FakeMixer>(2);
  {
    MoviePlayer p = open_av(mixer);
    p.play();
    EXPECT_TRUE(mixer->in_use(0));
    MoviePlayer moved = std::move(p);
    EXPECT_TRUE(mixer->in_use(0));
  }
  EXPECT_FALSE(mixer->in_use(0));
}

// The audio thread refills while the engine thread draws pictures: run this
// under ThreadSanitizer too.
TEST(MoviePlayer, AudioThreadAndPicturesTogether) {
  if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  auto mixer = std::make_shared<FakeMixer>(1);
  MoviePlayer p = open_av(mixer);
  p.play();
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    while (!stop.load()) {
      mixer->pull();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  gfx::Texture img = gfx::texture::new_transparent(64, 48);
  for (int i = 0; i < 400 && !p.is_end(); ++i) {
    p.update_texture(img);
    p.current_time_ms();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  audio.join();
  EXPECT_TRUE(p.is_end());
}

}  // namespace

}  // namespace player_test
