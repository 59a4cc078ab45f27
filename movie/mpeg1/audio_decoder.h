// AudioDecoder: MPEG-1 audio Layer II, one frame of 1152 stereo float samples
// per call, read from the audio packet buffer.
//
// The first accepted header fixes bit rate, sampling frequency and mode for the
// decoder's life. Dequantisation is integer; matrixing and windowing are 32-bit
// float over a ring of matrixed values (V) that is never shifted. A frame header
// that does not sync or does not match is passed over and the search goes on at
// the next sync, so one damaged frame costs that frame only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "movie/mpeg1/bit_buffer.h"

namespace movie::mpeg1 {

struct QuantClass {
  uint16_t levels = 0;
  uint8_t bits = 0;
  bool grouped = false;
  uint64_t reciprocal = 0;  // requantize_reciprocal(levels)
};

class AudioDecoder {
 public:
  static constexpr int kFrameSamples = 1152;

  struct Output {
    double time = 0.0;
    int count = kFrameSamples;
    std::array<float, 2 * kFrameSamples> interleaved{};
  };

  AudioDecoder();

  // The next frame, or null at the end of the data.
  const Output* decode(BitBuffer& buffer, Loader* loader);
  bool has_header(BitBuffer& buffer, Loader* loader);
  void rewind();

  // 44100, 48000 or 32000; 0 before a header was accepted.
  int32_t sample_rate() const;
  int32_t mode() const { return static_cast<int32_t>(m_mode); }

 private:
  uint64_t decode_header();
  void read_allocation_and_scales(int sblimit, int table);
  // The three codes of one subband and channel; untouched without allocation.
  // Both run for every sample triple: they are kept inline in the decoder's
  // one file.
  [[gnu::always_inline]] inline void read_codes(int channel, int subband, std::array<int32_t, 3>& codes);
  [[gnu::always_inline]] inline void dequantize(int channel, int subband, int part,
                                                const std::array<int32_t, 3>& codes);
  uint32_t read(unsigned n) { return m_buf->read(n, m_loader); }

  BitBuffer* m_buf = nullptr;
  Loader* m_loader = nullptr;

  double m_time = 0.0;
  uint64_t m_samples_decoded = 0;
  uint32_t m_samplerate_index = 3;
  uint32_t m_bitrate_index = 0;
  uint32_t m_version = 0;
  uint32_t m_layer = 0;
  uint32_t m_mode = 0;
  uint32_t m_bound = 0;
  uint64_t m_next_frame_data_size = 0;
  bool m_has_header = false;

  std::array<std::array<const QuantClass*, 32>, 2> m_allocation{};
  std::array<std::array<uint8_t, 32>, 2> m_scale_factor_info{};
  std::array<std::array<std::array<int32_t, 3>, 32>, 2> m_scale_factor{};
  // 2^24 times the scale factor of each part, for the allocated subbands.
  std::array<std::array<std::array<int64_t, 3>, 32>, 2> m_factor{};
  // By channel, sample position and subband: a position's 32 samples lie
  // side by side for the matrixing.
  std::array<std::array<std::array<int32_t, 32>, 3>, 2> m_sample{};

  uint32_t m_v_pos = 0;
  std::array<float, 1024> m_d{};
  std::array<std::array<float, 1024>, 2> m_v{};
  Output m_output;
};

}  // namespace movie::mpeg1
