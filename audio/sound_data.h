// SoundData: the decoded PCM of one whole sound file, immutable once built and
// shared by reference (the count is atomic: the host's audio thread reads a
// sound while the engine thread may drop other references to it).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/error.h"

namespace audio {

class SoundData {
 public:
  // Takes the samples over; a trailing partial frame is dropped. The rate is
  // checked before the channel count.
  static AudioResult<std::shared_ptr<const SoundData>> create(uint32_t sample_rate, uint16_t channels,
                                                              std::vector<float> samples,
                                                              uint32_t file_sample_rate = 0);

  std::span<const float> samples() const { return m_samples; }
  uint32_t sample_rate() const { return m_sample_rate; }
  // The rate the file states; differs from sample_rate only for Ogg Opus.
  uint32_t file_sample_rate() const { return m_file_sample_rate; }
  uint32_t frames() const { return m_frames; }
  uint16_t channels() const { return m_channels; }

 private:
  SoundData() = default;
  std::vector<float> m_samples;
  uint32_t m_sample_rate = 0;
  uint32_t m_file_sample_rate = 0;
  uint32_t m_frames = 0;
  uint16_t m_channels = 1;
};

using SoundRef = std::shared_ptr<const SoundData>;

}  // namespace audio
