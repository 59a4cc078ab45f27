// What the decoder files share: the single-library decoders behind the probed
// path, the WAV reader and the clamped sample sink.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/decoder.h"

namespace audio::decoder::detail {

using audio::clamp_sample;

// The growing output of one decode, refusing to grow past kMaxDecodedSamples.
class SampleSink {
 public:
  std::vector<float>& samples() { return m_samples; }
  void reserve(uint64_t samples) {
    if (samples <= kMaxDecodedSamples) m_samples.reserve(samples);
  }
  bool room_for(std::size_t more) const { return m_samples.size() + more <= kMaxDecodedSamples; }

 private:
  std::vector<float> m_samples;
};

// A read cursor over the whole file, for the libraries that pull their input
// through callbacks.
struct MemoryReader {
  Bytes bytes;
  std::size_t at = 0;

  std::size_t read(void* out, std::size_t n) {
    n = std::min(n, bytes.size() - at);
    if (n > 0) std::memcpy(out, bytes.data() + at, n);
    at += n;
    return n;
  }
  // Moves as lseek does (SEEK_SET, SEEK_CUR, SEEK_END); -1 for a position
  // outside the bytes, which leaves the cursor where it was.
  int64_t seek(int64_t offset, int whence) {
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(at) : static_cast<int64_t>(bytes.size());
    int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(bytes.size())) return -1;
    at = static_cast<std::size_t>(to);
    return to;
  }
};

inline AudioError too_long(const char* label) { return AudioError::decode(label, "decoded sound is too long"); }

// How a WAV file's samples are stored.
enum class WavCoding : uint8_t { Pcm, Float, ImaAdpcm, MsAdpcm };

// The two coefficients of one Microsoft ADPCM predictor, in 1/256.
struct AdpcmCoefficients {
  int16_t first = 0;
  int16_t second = 0;
};

struct WavHeader {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits = 0;
  uint16_t block_align = 0;
  WavCoding coding = WavCoding::Pcm;
  // Microsoft ADPCM: the predictors a block header may choose from.
  std::vector<AdpcmCoefficients> coefficients;
  Bytes data;
};

// The RIFF WAVE structure up to the data chunk; errors are the reader's texts.
std::expected<WavHeader, std::string> read_wav_header(Bytes bytes);
// WAV decoding with the reader's errors reported under `label`. The plain
// reader takes PCM and float data only; the probed path also expands ADPCM.
AudioResult<SoundRef> decode_wav_with(Bytes bytes, const char* label, bool adpcm);
// The samples of an ADPCM data chunk, interleaved, each 16-bit value v as
// v / 32768; the error is the reader's text. A last block cut short yields the
// samples its bytes hold.
std::expected<std::vector<float>, std::string> expand_adpcm(const WavHeader& header);

AudioResult<SoundRef> decode_vorbis_with(Bytes bytes, const char* open_label, const char* read_label);
AudioResult<SoundRef> decode_mp3(Bytes bytes);
AudioResult<SoundRef> decode_flac(Bytes bytes);

}  // namespace audio::decoder::detail
