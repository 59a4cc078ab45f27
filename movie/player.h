// MoviePlayer: plays one MPEG-1 program-stream movie: a playback clock, the
// picture that is due brought into an RGBA image, and the sound as a stream of
// the mixer.
//
// The player has no thread of its own. Pictures advance when the caller asks for
// an update (one decoded and at most one shown per call, none ever skipped);
// sound advances when the mixer refills the movie's stream on the audio thread.
// The decoder and the clock each sit behind a mutex shared with that stream;
// the lock order is mixer, then decoder, then clock, and the player never holds
// the decoder or the clock while it calls the mixer. With sound, every refill
// rebases the clock on the time of the audio frame just handed over, unless
// the clock is stepped.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gfx/scene.h"
#include "gfx/sprite.h"
#include "gfx/texture.h"
#include "movie/audio_stream.h"
#include "movie/error.h"
#include "movie/mpeg1/decoder.h"
#include "movie/mpeg1/frame.h"

namespace movie {

struct MovieClock {
  std::optional<std::chrono::steady_clock::time_point> start;
  double base_seconds = 0.0;
  uint64_t offset_ms = 0;
  int32_t stream_slot = -1;
  bool paused = false;
  bool started = false;
  bool audio_ended = false;
  // A stepped clock reads only the time added to it: neither the wall clock
  // nor a refill of the sound moves it (a run without a host steps its movies
  // by the script's update times).
  bool stepped = false;

  double seconds(std::chrono::steady_clock::time_point now) const;
};

struct SharedDecoder {
  std::mutex mutex;
  mpeg1::Decoder decoder;
  explicit SharedDecoder(mpeg1::BitBuffer source) : decoder(std::move(source)) {}
};

struct SharedClock {
  std::mutex mutex;
  MovieClock clock;
};

// The movie's sound in a mixer stream slot.
class MovieAudioStream : public AudioStream {
 public:
  MovieAudioStream(std::shared_ptr<SharedDecoder> decoder, std::shared_ptr<SharedClock> clock, uint32_t sample_rate)
      : m_decoder(std::move(decoder)), m_clock(std::move(clock)), m_sample_rate(sample_rate) {}
  uint32_t sample_rate() const override { return m_sample_rate; }
  bool refill(std::vector<float>& buffer) override;

 private:
  std::shared_ptr<SharedDecoder> m_decoder;
  std::shared_ptr<SharedClock> m_clock;
  uint32_t m_sample_rate;
};

class MoviePlayer {
 public:
  // A host file path; the mixer may be null (the movie then plays silently).
  static MovieResult<MoviePlayer> open_file(const std::string& path, std::shared_ptr<StreamMixer> mixer);
  // The same over bytes in memory.
  static MovieResult<MoviePlayer> open_memory(std::span<const uint8_t> bytes, std::shared_ptr<StreamMixer> mixer);
  // Takes the place of a movie that does not decode: ended at once.
  static MoviePlayer new_player();

  MoviePlayer(MoviePlayer&&) noexcept = default;
  MoviePlayer& operator=(MoviePlayer&& other) noexcept;
  ~MoviePlayer();

  bool play();
  void stop();
  // Brings the due picture into the texture at the texture's size (a picture
  // of another size is scaled). False for a texture without pixels, or when no
  // picture came yet more data may still come.
  bool update_texture(gfx::Texture& texture);
  // The same into the sprite's image (made at the sprite's size on first use);
  // when that answered true the sprite's scene entry is refreshed, so the next
  // frame is composed again.
  bool draw_to_sprite(gfx::Scene& scene, gfx::Sprite& sprite);
  int32_t current_time_ms() const;
  bool is_end() const;
  bool set_volume(int32_t volume);
  void set_paused(bool paused);
  void add_time_offset(uint64_t milliseconds);
  // From now on the clock is the sum of the time added to it alone.
  void use_stepped_clock();

  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  double frame_rate() const { return m_frame_rate; }
  int32_t sample_rate() const { return m_sample_rate; }
  int32_t volume() const { return m_volume; }
  bool placeholder() const { return m_placeholder; }
  bool video_ended() const { return m_video_ended; }

 private:
  MoviePlayer() = default;
  static MovieResult<MoviePlayer> from_source(mpeg1::BitBuffer source, std::shared_ptr<StreamMixer> mixer);
  void stop_audio();
  double clock_seconds() const;

  // The last decoded picture; its planes are reused for the next. m_pending:
  // it is decoded but its time has not come.
  mpeg1::Frame m_frame;
  bool m_pending = false;
  // The conversion's scratch bytes: grows to the largest target and never
  // shrinks, so steady playback allocates nothing for it.
  std::vector<uint8_t> m_rgba;
  std::shared_ptr<SharedDecoder> m_decoder;
  std::shared_ptr<SharedClock> m_clock;
  std::shared_ptr<StreamMixer> m_mixer;
  double m_frame_rate = 0.0;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_sample_rate = 0;
  int32_t m_volume = 100;
  bool m_video_ended = false;
  bool m_placeholder = false;
};

}  // namespace movie
