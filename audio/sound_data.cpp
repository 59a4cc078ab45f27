// Building SoundData.
#include "audio/sound_data.h"

#include <bit>
#include <limits>

namespace audio {

namespace {

// The frames of `samples` samples: 32-bit, so a longer sound keeps its first
// 2^32 - 1 frames.
uint32_t frames_of(std::size_t samples, uint16_t channels) {
  const uint64_t frames = samples / channels;
  return static_cast<uint32_t>(std::min<uint64_t>(frames, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

AudioResult<SoundRef> SoundData::create(uint32_t sample_rate, uint16_t channels, std::vector<float> samples,
                                        uint32_t file_sample_rate) {
  if (sample_rate == 0) return std::unexpected(AudioError::invalid_sample_rate(0));
  if (channels != 1 && channels != 2) return std::unexpected(AudioError::unsupported_channels(channels));
  const uint32_t frames = frames_of(samples.size(), channels);
  samples.resize(std::size_t{frames} * channels);
  samples.shrink_to_fit();
  auto data = std::shared_ptr<SoundData>(new SoundData());
  data->m_floats = std::move(samples);
  data->m_sample_rate = sample_rate;
  data->m_file_sample_rate = file_sample_rate != 0 ? file_sample_rate : sample_rate;
  data->m_frames = frames;
  data->m_channels = channels;
  return SoundRef(std::move(data));
}

AudioResult<SoundRef> SoundData::create_pcm16(uint32_t sample_rate, uint16_t channels, std::vector<uint8_t> block,
                                              std::size_t offset, std::size_t count) {
  if (sample_rate == 0) return std::unexpected(AudioError::invalid_sample_rate(0));
  if (channels != 1 && channels != 2) return std::unexpected(AudioError::unsupported_channels(channels));
  // A caller's fault, never a file's: the samples must lie in the block.
  offset = std::min(offset, block.size());
  count = std::min(count, (block.size() - offset) / 2);
  const uint32_t frames = frames_of(count, channels);
  count = std::size_t{frames} * channels;
  uint8_t* first = block.data() + offset;
  if constexpr (std::endian::native == std::endian::big)
    for (std::size_t i = 0; i < count; ++i) std::swap(first[2 * i], first[2 * i + 1]);
  auto data = std::shared_ptr<SoundData>(new SoundData());
  // Moving a vector keeps its buffer, so the first sample stays where it is.
  data->m_storage = Storage::Pcm16;
  data->m_block = std::move(block);
  data->m_pcm16 = data->m_block.data() + offset;
  data->m_sample_rate = sample_rate;
  data->m_file_sample_rate = sample_rate;
  data->m_frames = frames;
  data->m_channels = channels;
  return SoundRef(std::move(data));
}

}  // namespace audio
