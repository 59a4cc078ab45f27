// The movie player: opening, the playback clock, picture updates and the
// movie's audio stream.
#include "movie/player.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/file.h"
#include "core/numeric.h"
#include "movie/mpeg1/rgba.h"

namespace movie {

using Clock = std::chrono::steady_clock;

// Adds up three parts: the base reached at the last rebase, the wall time since `start` and the
// added offset. With a base of 2.0, a start half a second ago and 100 ms of offset it answers 2.6.
// While paused `start` is empty and the wall time counts as 0. The caller holds the clock's mutex.
double MovieClock::seconds(Clock::time_point now) const {
  if (!started) return 0.0;
  if (stepped) return static_cast<double>(offset_ms) / 1000.0;
  double elapsed = 0.0;
  if (!paused && start) {
    elapsed = std::chrono::duration<double>(now - *start).count();
    if (elapsed < 0) elapsed = 0.0;
  }
  return static_cast<double>(offset_ms) / 1000.0 + (elapsed + base_seconds);
}

// Decodes the next piece of sound into the buffer and sets the clock by it. False tells the mixer
// that the stream is over. The decoder's lock is given back before the clock's is taken, so the
// two are not held together.
bool MovieAudioStream::refill(std::vector<float>& buffer) {
  double time = 0.0;
  bool got;
  {
    std::lock_guard lock(m_decoder->mutex);
    got = m_decoder->decoder.decode_audio_into(buffer, time);
  }
  std::lock_guard lock(m_clock->mutex);
  MovieClock& c = m_clock->clock;
  if (!got) {
    // The mixer takes the slot back after a false answer. Forgetting it here keeps stop_audio()
    // and set_volume() from reaching a stream that gets the same slot later.
    c.stream_slot = -1;
    c.audio_ended = true;
    return false;
  }
  if (c.stepped) return true;
  // From here the clock reads `time` and runs on from it. Time added by add_time_offset() before
  // this point is dropped with the offset, since the sound now says where the movie is.
  c.base_seconds = time;
  // While paused the start stays empty, so the clock moves to the new base and holds there.
  c.start = c.paused ? std::nullopt : std::optional(Clock::now());
  c.offset_ms = 0;
  return true;
}

MovieResult<MoviePlayer> MoviePlayer::open_file(const std::string& path, std::shared_ptr<StreamMixer> mixer) {
  // Only a regular file opens, without waiting: a named pipe in the game
  // folder answers as a missing file. The movie is then streamed from it.
  auto file = core::file::ReadFile::open(path);
  if (!file) return std::unexpected(MovieError::io(file.error().text));
  // The size is read first, because the next line moves the file away.
  const uint64_t length = file->size();
  std::FILE* f = std::move(*file).into_stdio();
  if (!f) return std::unexpected(MovieError::io(std::strerror(errno)));
  return from_source(mpeg1::BitBuffer::over_file(f, length), std::move(mixer));
}

MovieResult<MoviePlayer> MoviePlayer::open_memory(std::span<const uint8_t> bytes, std::shared_ptr<StreamMixer> mixer) {
  return from_source(mpeg1::BitBuffer::over_memory(bytes), std::move(mixer));
}

// Both openers end here. A movie may lack a picture or sound: the fields then stay 0, and a sample
// rate of 0 is what makes play() run without sound.
MovieResult<MoviePlayer> MoviePlayer::from_source(mpeg1::BitBuffer source, std::shared_ptr<StreamMixer> mixer) {
  auto decoder = std::make_shared<SharedDecoder>(std::move(source));
  if (!decoder->decoder.has_headers()) return std::unexpected(MovieError::invalid_movie("not an MPEG-PS file"));
  MoviePlayer p;
  if (const mpeg1::VideoDecoder* v = decoder->decoder.video()) {
    p.m_width = v->width();
    p.m_height = v->height();
    p.m_frame_rate = v->framerate();
  }
  if (const mpeg1::AudioDecoder* a = decoder->decoder.audio()) p.m_sample_rate = a->sample_rate();
  p.m_decoder = std::move(decoder);
  p.m_clock = std::make_shared<SharedClock>();
  p.m_mixer = std::move(mixer);
  return p;
}

// The decoder over no bytes and the fresh clock exist so that methods which lock them find
// something to lock. play(), update_texture() and is_end() test m_placeholder first and answer
// true.
MoviePlayer MoviePlayer::new_player() {
  MoviePlayer p;
  p.m_decoder = std::make_shared<SharedDecoder>(mpeg1::BitBuffer::over_memory({}));
  p.m_clock = std::make_shared<SharedClock>();
  p.m_video_ended = true;
  p.m_placeholder = true;
  return p;
}

// The player's own stream is removed before its clock and mixer are replaced; afterwards nothing
// here would know its slot. `other` is left without a clock, so its destructor finds nothing to
// stop.
MoviePlayer& MoviePlayer::operator=(MoviePlayer&& other) noexcept {
  if (this != &other) {
    stop_audio();
    m_frame = std::move(other.m_frame);
    m_pending = other.m_pending;
    m_rgba = std::move(other.m_rgba);
    m_decoder = std::move(other.m_decoder);
    m_clock = std::move(other.m_clock);
    m_mixer = std::move(other.m_mixer);
    m_frame_rate = other.m_frame_rate;
    m_width = other.m_width;
    m_height = other.m_height;
    m_sample_rate = other.m_sample_rate;
    m_volume = other.m_volume;
    m_video_ended = other.m_video_ended;
    m_placeholder = other.m_placeholder;
  }
  return *this;
}

MoviePlayer::~MoviePlayer() { stop_audio(); }

// Takes the slot out of the clock under the lock and calls the mixer after letting go. A refill
// takes the clock's lock from inside the mixer, so calling with it held could deadlock. A second
// call finds -1 and does nothing.
void MoviePlayer::stop_audio() {
  // A player that was moved from has no clock.
  if (!m_clock) return;
  int32_t slot;
  {
    std::lock_guard lock(m_clock->mutex);
    slot = m_clock->clock.stream_slot;
    m_clock->clock.stream_slot = -1;
  }
  if (slot >= 0 && m_mixer) m_mixer->remove_stream(slot);
}

// Restarts the clock at zero and puts a new stream into the mixer. The decoder keeps its position:
// going back to the beginning is the work of stop().
bool MoviePlayer::play() {
  if (m_placeholder) return true;
  stop_audio();
  m_pending = false;
  m_video_ended = false;
  const bool has_sound = m_mixer != nullptr && m_sample_rate != 0;
  {
    std::lock_guard lock(m_decoder->mutex);
    m_decoder->decoder.set_audio_enabled(has_sound);
  }
  {
    // The clock is ready before the stream is added, because the mixer may refill the stream at
    // once and set the clock from it.
    std::lock_guard lock(m_clock->mutex);
    MovieClock& c = m_clock->clock;
    c.base_seconds = 0.0;
    c.offset_ms = 0;
    c.started = true;
    // A movie without sound counts its sound as ended from the start, so is_end() waits for the
    // pictures alone.
    c.audio_ended = !has_sound;
    c.start = c.paused ? std::nullopt : std::optional(Clock::now());
  }
  if (has_sound) {
    auto stream = std::make_unique<MovieAudioStream>(m_decoder, m_clock, static_cast<uint32_t>(m_sample_rate));
    const int32_t slot = m_mixer->add_stream(std::move(stream), m_volume);
    std::lock_guard lock(m_clock->mutex);
    MovieClock& c = m_clock->clock;
    if (slot < 0) {
      // Every stream slot is taken: the movie runs silently and its sound
      // counts as ended, so the movie can still end.
      c.audio_ended = true;
    } else if (!c.audio_ended) {
      // A stream that already ended inside the mixer has given its slot back.
      c.stream_slot = slot;
    }
  }
  return true;
}

// The stream goes first, so that it does not pull sound from the decoder while that is rewound.
// `paused` is kept: a later play() then starts with a frozen clock.
void MoviePlayer::stop() {
  stop_audio();
  m_pending = false;
  m_video_ended = false;
  {
    std::lock_guard lock(m_clock->mutex);
    MovieClock& c = m_clock->clock;
    c.started = false;
    c.base_seconds = 0.0;
    c.offset_ms = 0;
    c.start.reset();
  }
  std::lock_guard lock(m_decoder->mutex);
  m_decoder->decoder.rewind();
}

// Takes the clock's mutex, which is not recursive, so a caller must not hold it already.
double MoviePlayer::clock_seconds() const {
  std::lock_guard lock(m_clock->mutex);
  return m_clock->clock.seconds(Clock::now());
}

// Works in two stages that may fall in different calls: decode a picture if none is waiting, then
// convert it once the clock reaches its time. The decoder's lock ends with the first stage, before
// the clock is read.
bool MoviePlayer::update_texture(gfx::Texture& texture) {
  if (m_placeholder) return true;
  if (texture.width < 1 || texture.height < 1) return false;
  if (!m_pending) {
    std::lock_guard lock(m_decoder->mutex);
    mpeg1::Decoder& d = m_decoder->decoder;
    if (!d.decode_video_into(m_frame)) {
      m_video_ended = true;
      return d.video() == nullptr || d.video_buffer().has_ended();
    }
    m_pending = true;
  }
  // Not due yet: a picture for 0.04 s at a clock of 0.03 s stays pending and the texture keeps its
  // old pixels.
  if (m_frame.time > clock_seconds()) return true;
  // Widened before multiplying, so a large texture does not overflow 32 bits. A 320 x 240 texture
  // takes 307200 bytes.
  const std::size_t bytes = static_cast<std::size_t>(texture.width) * static_cast<std::size_t>(texture.height) * 4;
  if (m_rgba.size() < bytes) m_rgba.resize(bytes);
  // The scratch buffer may be larger from an earlier target, so the span is cut to this texture's
  // bytes.
  const std::span<uint8_t> out(m_rgba.data(), bytes);
  mpeg1::frame_to_rgba(m_frame, static_cast<uint32_t>(texture.width), static_cast<uint32_t>(texture.height), out);
  // A texture whose bytes do not match its size keeps them; the picture is
  // consumed all the same, so the movie does not stall on it.
  (void)gfx::texture::replace_pixels(texture, out);
  m_pending = false;
  return true;
}

bool MoviePlayer::draw_to_sprite(gfx::Scene& scene, gfx::Sprite& sprite) {
  const bool updated = update_texture(gfx::scene::sprite_texture(sprite));
  if (updated) gfx::scene::update_node(scene, sprite.node, gfx::SceneKey::table_sprite(sprite.number));
  return updated;
}

int32_t MoviePlayer::current_time_ms() const {
  if (m_placeholder) return 0;
  return core::saturating_i32(clock_seconds() * 1000.0);
}

// Ended when the decoder says so, or when the sound is over, no further picture came and none is
// waiting to be shown.
bool MoviePlayer::is_end() const {
  if (m_placeholder) return true;
  {
    std::lock_guard lock(m_decoder->mutex);
    if (m_decoder->decoder.has_ended()) return true;
  }
  std::lock_guard lock(m_clock->mutex);
  return m_clock->clock.audio_ended && m_video_ended && !m_pending;
}

// The clamped value is stored even with no stream playing; the next play() hands it to the mixer.
bool MoviePlayer::set_volume(int32_t volume) {
  m_volume = std::clamp(volume, 0, 100);
  int32_t slot;
  {
    std::lock_guard lock(m_clock->mutex);
    slot = m_clock->clock.stream_slot;
  }
  if (slot >= 0 && m_mixer) m_mixer->set_stream_volume(slot, m_volume);
  return true;
}

void MoviePlayer::set_paused(bool paused) {
  std::lock_guard lock(m_clock->mutex);
  MovieClock& c = m_clock->clock;
  // Tested against the old state, so a second pause in a row does not add the time again. With a
  // base of 1.0 and a start half a second ago the base becomes 1.5.
  if (paused && !c.paused && c.start) {
    // Keep the time reached so far: pausing freezes the clock where it is.
    c.base_seconds += std::max(0.0, std::chrono::duration<double>(Clock::now() - *c.start).count());
  }
  c.paused = paused;
  if (paused)
    c.start.reset();
  else if (c.started)
    c.start = Clock::now();
}

void MoviePlayer::add_time_offset(uint64_t milliseconds) {
  std::lock_guard lock(m_clock->mutex);
  m_clock->clock.offset_ms += milliseconds;
}

void MoviePlayer::use_stepped_clock() {
  std::lock_guard lock(m_clock->mutex);
  m_clock->clock.stepped = true;
}

}  // namespace movie
