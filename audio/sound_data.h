// SoundData: the decoded PCM of one whole sound file, immutable once built and
// shared by reference (the count is atomic: the host's audio thread reads a
// sound while the engine thread may drop other references to it).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "audio/error.h"

namespace audio {

class SoundData {
 public:
  // Takes the samples over; a trailing partial frame is dropped. The rate is
  // checked before the channel count. Every sample has passed clamp_sample
  // (the decoders clamp while they append): the mixer relies on it.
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

// A sample as every decoded sound holds it: within [-1, 1]. NaN and the
// infinities are no level a real sound has, only damaged data, and they are
// silence: passed on, a NaN would reach the host's output, and an infinity
// would play at full scale.
inline float clamp_sample(float v) { return std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

}  // namespace audio
