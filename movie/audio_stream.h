// The seam between a movie's sound and the mixer: a pulled stream, and the few
// stream operations the player needs of the mixer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace movie {

// A continuous sound source in a mixer stream slot.
class AudioStream {
 public:
  virtual ~AudioStream() = default;
  // Hz of the frames the stream delivers.
  virtual uint32_t sample_rate() const = 0;
  // Called with the slot's buffer emptied, under the mixer's lock: appends the
  // next interleaved stereo frames (left, right, ...). False: the stream has
  // ended and the mixer frees its slot.
  virtual bool refill(std::vector<float>& buffer) = 0;
};

// The mixer's stream slots as the player uses them. Each call takes the mixer's
// lock itself; the player never holds its own locks while it calls in.
class StreamMixer {
 public:
  virtual ~StreamMixer() = default;
  // The first free slot gets the stream at volume clamp(percent / 100, 0, 1);
  // -1 when every slot is taken (the stream is released then).
  virtual int32_t add_stream(std::unique_ptr<AudioStream> stream, int32_t volume_percent) = 0;
  // Ignored for a slot that is free or does not exist.
  virtual void set_stream_volume(int32_t slot, float volume) = 0;
  virtual void remove_stream(int32_t slot) = 0;
};

}  // namespace movie
