// Building SoundData.
#include "audio/sound_data.h"

#include <limits>

namespace audio {

AudioResult<SoundRef> SoundData::create(uint32_t sample_rate, uint16_t channels, std::vector<float> samples,
                                        uint32_t file_sample_rate) {
  if (sample_rate == 0) return std::unexpected(AudioError::invalid_sample_rate(0));
  if (channels != 1 && channels != 2) return std::unexpected(AudioError::unsupported_channels(channels));
  // Frame counts are 32-bit; a longer sound keeps its first 2^32 - 1 frames.
  uint64_t frames = samples.size() / channels;
  if (frames > std::numeric_limits<uint32_t>::max()) frames = std::numeric_limits<uint32_t>::max();
  samples.resize(frames * channels);
  samples.shrink_to_fit();
  auto data = std::shared_ptr<SoundData>(new SoundData());
  data->m_samples = std::move(samples);
  data->m_sample_rate = sample_rate;
  data->m_file_sample_rate = file_sample_rate != 0 ? file_sample_rate : sample_rate;
  data->m_frames = static_cast<uint32_t>(frames);
  data->m_channels = channels;
  return SoundRef(std::move(data));
}

}  // namespace audio
