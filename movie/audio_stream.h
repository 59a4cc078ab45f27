// The seam between a movie's sound and the mixer: the mixer's pulled stream,
// and the few stream operations the player needs of the mixer.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/mixer.h"

namespace movie {

// A continuous sound source in a mixer stream slot.
using AudioStream = audio::AudioStream;

// The mixer's stream slots as the player uses them. Each call takes the mixer's
// lock itself; the player never holds its own locks while it calls in.
// Volumes are percents, as the mixer keeps them.
class StreamMixer {
 public:
  virtual ~StreamMixer() = default;
  // The first free slot gets the stream at volume clamp(percent / 100, 0, 1);
  // -1 when every slot is taken (the stream is released then).
  virtual int32_t add_stream(std::unique_ptr<AudioStream> stream, int32_t volume_percent) = 0;
  // The slot's volume becomes min(percent / 100, 1), the percent already
  // clamped to 0..100 by the caller. Ignored for a slot that is free or does
  // not exist.
  virtual void set_stream_volume(int32_t slot, int32_t volume_percent) = 0;
  virtual void remove_stream(int32_t slot) = 0;
};

}  // namespace movie
