// SoundData: the decoded PCM of one whole sound file, immutable once built and
// shared by reference (the count is atomic: the host's audio thread reads a
// sound while the engine thread may drop other references to it).
//
// A sound holds its samples in one of two forms. Most decoders give 32-bit
// floats. Integer PCM of at most 16 bits (the WAV files games ship) is held
// as 16-bit integers instead, s standing for the float s / 32768: that float
// is exactly the one the float form would hold, so every reader sees the same
// samples, at half the memory. The 16-bit form may sit inside a larger block
// it was taken from (the bytes of a whole WAV file), which it then keeps.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "audio/error.h"

namespace audio {

// The float a 16-bit sample stands for: s / 32768, exact (a power of two).
inline constexpr float kPcm16Scale = 1.0f / 32768.0f;

// Sample i of a 16-bit block in the machine's byte order.
inline float pcm16_at(const uint8_t* block, std::size_t i) {
  int16_t s;
  std::memcpy(&s, block + 2 * i, 2);
  return static_cast<float>(s) * kPcm16Scale;
}

class SoundData {
 public:
  enum class Storage : uint8_t { Float, Pcm16 };

  // The samples as floats, whichever form holds them.
  class Samples {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = float;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = float;
      iterator() = default;
      iterator(const float* floats, const uint8_t* pcm16, std::size_t at)
          : m_floats(floats), m_pcm16(pcm16), m_at(at) {}
      float operator*() const { return m_floats ? m_floats[m_at] : pcm16_at(m_pcm16, m_at); }
      iterator& operator++() {
        ++m_at;
        return *this;
      }
      iterator operator++(int) {
        iterator old = *this;
        ++m_at;
        return old;
      }
      difference_type operator-(const iterator& other) const {
        return static_cast<difference_type>(m_at) - static_cast<difference_type>(other.m_at);
      }
      bool operator==(const iterator& other) const { return m_at == other.m_at; }

     private:
      const float* m_floats = nullptr;
      const uint8_t* m_pcm16 = nullptr;
      std::size_t m_at = 0;
    };

    Samples(const float* floats, const uint8_t* pcm16, std::size_t count)
        : m_floats(floats), m_pcm16(pcm16), m_count(count) {}
    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    float operator[](std::size_t i) const { return m_floats ? m_floats[i] : pcm16_at(m_pcm16, i); }
    iterator begin() const { return {m_floats, m_pcm16, 0}; }
    iterator end() const { return {m_floats, m_pcm16, m_count}; }

   private:
    const float* m_floats;
    const uint8_t* m_pcm16;
    std::size_t m_count;
  };

  // Takes the samples over; a trailing partial frame is dropped. The rate is
  // checked before the channel count. Every sample has passed clamp_sample
  // (the decoders clamp while they append): the mixer relies on it.
  static AudioResult<std::shared_ptr<const SoundData>> create(uint32_t sample_rate, uint16_t channels,
                                                              std::vector<float> samples,
                                                              uint32_t file_sample_rate = 0);
  // Takes over a block holding `count` 16-bit little-endian samples from byte
  // `offset` on, with whatever else the block holds; the checks
  // and the partial frame as above. Bytes outside the samples stay in the
  // block: a caller that hands over a whole file keeps the memory it holds.
  static AudioResult<std::shared_ptr<const SoundData>> create_pcm16(uint32_t sample_rate, uint16_t channels,
                                                                    std::vector<uint8_t> block, std::size_t offset,
                                                                    std::size_t count);

  Samples samples() const { return {float_data(), pcm16_data(), sample_count()}; }
  Storage storage() const { return m_storage; }
  // The raw forms: the floats (null in the 16-bit form), or the 16-bit
  // samples in the machine's byte order, two bytes each (null in the float form).
  const float* float_data() const { return m_storage == Storage::Float ? m_floats.data() : nullptr; }
  const uint8_t* pcm16_data() const { return m_pcm16; }
  std::size_t sample_count() const { return std::size_t{m_frames} * m_channels; }
  // The memory the samples keep: what a run's budget counts for the sound.
  uint64_t held_bytes() const {
    return m_storage == Storage::Pcm16 ? uint64_t{m_block.capacity()} : uint64_t{m_floats.capacity()} * sizeof(float);
  }

  uint32_t sample_rate() const { return m_sample_rate; }
  // The rate the file states; differs from sample_rate only for Ogg Opus.
  uint32_t file_sample_rate() const { return m_file_sample_rate; }
  uint32_t frames() const { return m_frames; }
  uint16_t channels() const { return m_channels; }

 private:
  SoundData() = default;
  Storage m_storage = Storage::Float;
  std::vector<float> m_floats;
  std::vector<uint8_t> m_block;      // the 16-bit form's block
  const uint8_t* m_pcm16 = nullptr;  // its first sample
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
