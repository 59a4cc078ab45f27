// The player's stream operations, each under the mixer's lock.
#include "movie/mixer_streams.h"

namespace movie {

int32_t MixerStreams::add_stream(std::unique_ptr<AudioStream> stream, int32_t volume_percent) {
  return m_mixer->lock()->add_stream(std::move(stream), volume_percent);
}

void MixerStreams::set_stream_volume(int32_t slot, int32_t volume_percent) {
  m_mixer->lock()->set_stream_volume(slot, volume_percent);
}

void MixerStreams::remove_stream(int32_t slot) { m_mixer->lock()->remove_stream(slot); }

}  // namespace movie
