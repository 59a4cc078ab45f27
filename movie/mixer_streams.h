// MixerStreams: the player's stream seam over the engine's own mixer, so that
// a movie's sound plays in one of the mixer's stream slots and comes out of the
// host's pull with every other sound.
#pragma once

#include <memory>

#include "audio/locked.h"
#include "audio/mixer.h"
#include "movie/audio_stream.h"

namespace movie {

class MixerStreams final : public StreamMixer {
 public:
  explicit MixerStreams(std::shared_ptr<audio::Locked<audio::Mixer>> mixer) : m_mixer(std::move(mixer)) {}

  int32_t add_stream(std::unique_ptr<AudioStream> stream, int32_t volume_percent) override;
  void set_stream_volume(int32_t slot, int32_t volume_percent) override;
  void remove_stream(int32_t slot) override;

 private:
  std::shared_ptr<audio::Locked<audio::Mixer>> m_mixer;
};

}  // namespace movie
