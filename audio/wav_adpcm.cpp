// Expansion of the two ADPCM codings found in WAV files: IMA (4 bits per
// sample, a step-size index per channel) and Microsoft's (4 bits per sample,
// a two-tap predictor chosen per block). Both follow the reference decoders
// bit for bit, so a file expands to the same 16-bit values the tools that
// wrote it expect.
#include <fmt/format.h>

#include "audio/decoder_detail.h"

namespace audio::decoder::detail {
namespace {

int16_t s16_at(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

int32_t clamp16(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -32768, 32767)); }

float to_float(int32_t v) { return static_cast<float>(v) / 32768.0f; }

constexpr int32_t kImaSteps[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int32_t kImaIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
constexpr int32_t kImaMaxIndex = 88;

// The IMA header of a channel: the first sample, then the step index and a
// reserved byte. The data that follows comes in groups of 4 bytes per
// channel, 8 samples each, low nibble first.
constexpr std::size_t kImaHeaderBytes = 4;
constexpr std::size_t kImaGroupBytes = 4;

struct ImaChannel {
  int32_t sample = 0;
  int32_t index = 0;

  // The reference expansion adds the step's halves bit by bit, which rounds
  // differently from multiplying the code by the step.
  int32_t next(uint8_t code) {
    int32_t step = kImaSteps[index];
    int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    sample = clamp16(int64_t{sample} + ((code & 8) ? -diff : diff));
    index = std::clamp(index + kImaIndexMoves[code & 7], 0, kImaMaxIndex);
    return sample;
  }
};

std::expected<void, std::string> expand_ima_block(const uint8_t* block, std::size_t size, uint16_t channels,
                                                  std::vector<float>& out) {
  const std::size_t groups = (size - kImaHeaderBytes * channels) / (kImaGroupBytes * channels);
  ImaChannel state[2];
  const std::size_t base = out.size();
  out.resize(base + (1 + 8 * groups) * channels);
  for (uint16_t c = 0; c < channels; ++c) {
    const uint8_t* h = block + kImaHeaderBytes * c;
    state[c].sample = s16_at(h);
    state[c].index = h[2];
    if (state[c].index > kImaMaxIndex)
      return std::unexpected(fmt::format("IMA ADPCM step index {} is out of range", state[c].index));
    out[base + c] = to_float(state[c].sample);
  }
  const uint8_t* p = block + kImaHeaderBytes * channels;
  for (std::size_t g = 0; g < groups; ++g)
    for (uint16_t c = 0; c < channels; ++c)
      for (std::size_t k = 0; k < kImaGroupBytes; ++k, ++p) {
        std::size_t frame = 1 + 8 * g + 2 * k;
        out[base + frame * channels + c] = to_float(state[c].next(*p & 0x0F));
        out[base + (frame + 1) * channels + c] = to_float(state[c].next(*p >> 4));
      }
  return {};
}

constexpr int32_t kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
// The reference decoder never lets the step fall below 16.
constexpr int64_t kMsMinDelta = 16;
// Nor can it rise far in real data; a hostile block that keeps tripling it is
// held at the 32-bit range the reference's arithmetic has.
constexpr int64_t kMsMaxDelta = INT32_MAX;
// Per channel: the predictor number (1 byte), the step, and the two newest
// samples (2 bytes each).
constexpr std::size_t kMsHeaderBytes = 7;

struct MsChannel {
  AdpcmCoefficients coefficients;
  int64_t delta = 0;
  int32_t sample1 = 0;  // the newest
  int32_t sample2 = 0;

  int32_t next(uint8_t code) {
    int64_t predicted = (int64_t{sample1} * coefficients.first + int64_t{sample2} * coefficients.second) >> 8;
    int32_t signed_code = (code & 8) ? static_cast<int32_t>(code) - 16 : code;
    int32_t sample = clamp16(predicted + signed_code * delta);
    delta = std::clamp((kMsAdaptation[code] * delta) >> 8, kMsMinDelta, kMsMaxDelta);
    sample2 = sample1;
    sample1 = sample;
    return sample;
  }
};

std::expected<void, std::string> expand_ms_block(const uint8_t* block, std::size_t size, uint16_t channels,
                                                 std::span<const AdpcmCoefficients> coefficients,
                                                 std::vector<float>& out) {
  // Every byte after the headers holds two codes, which go to the channels in turn.
  const std::size_t codes = 2 * (size - kMsHeaderBytes * channels);
  const std::size_t frames = 2 + codes / channels;
  MsChannel state[2];
  for (uint16_t c = 0; c < channels; ++c) {
    uint8_t predictor = block[c];
    if (predictor >= coefficients.size())
      return std::unexpected(fmt::format("ADPCM predictor {} is not in the fmt chunk", predictor));
    state[c].coefficients = coefficients[predictor];
    state[c].delta = s16_at(block + channels + 2 * c);
    state[c].sample1 = s16_at(block + 3 * channels + 2 * c);
    state[c].sample2 = s16_at(block + 5 * channels + 2 * c);
  }
  const std::size_t base = out.size();
  out.resize(base + frames * channels);
  float* o = out.data() + base;
  for (uint16_t c = 0; c < channels; ++c) {
    o[c] = to_float(state[c].sample2);
    o[channels + c] = to_float(state[c].sample1);
  }
  o += 2 * channels;
  const uint8_t* p = block + kMsHeaderBytes * channels;
  for (std::size_t i = 0; i < (frames - 2) * channels; ++i) {
    uint8_t code = (i & 1) ? (p[i / 2] & 0x0F) : (p[i / 2] >> 4);
    o[i] = to_float(state[i % channels].next(code));
  }
  return {};
}

}  // namespace

std::expected<std::vector<float>, std::string> expand_adpcm(const WavHeader& h) {
  const bool ima = h.coding == WavCoding::ImaAdpcm;
  if (h.bits != 4) return std::unexpected(fmt::format("unsupported ADPCM bit depth {}", h.bits));
  const std::size_t header = (ima ? kImaHeaderBytes : kMsHeaderBytes) * h.channels;
  // A block holds its headers and at least one byte of codes per channel;
  // IMA codes come in whole groups of every channel.
  if (h.block_align < header + h.channels || (ima && (h.block_align - header) % (kImaGroupBytes * h.channels) != 0))
    return std::unexpected(fmt::format("ADPCM block size {} does not fit {} channels", h.block_align, h.channels));
  // The samples of the whole blocks and of the last, shorter one, counted
  // before anything is allocated.
  const std::size_t blocks = h.data.size() / h.block_align;
  const std::size_t rest = h.data.size() % h.block_align;
  auto frames_in = [&](std::size_t bytes) -> uint64_t {
    if (bytes < header) return 0;
    if (ima) return 1 + 8 * ((bytes - header) / (kImaGroupBytes * h.channels));
    return 2 + 2 * (bytes - header) / h.channels;
  };
  uint64_t samples = (uint64_t{blocks} * frames_in(h.block_align) + frames_in(rest)) * h.channels;
  if (samples > kMaxDecodedSamples) return std::unexpected("decoded sound is too long");
  std::vector<float> out;
  out.reserve(samples);
  for (std::size_t b = 0; b <= blocks; ++b) {
    const std::size_t size = b < blocks ? h.block_align : rest;
    if (size < header) break;
    const uint8_t* block = h.data.data() + b * h.block_align;
    auto done = ima ? expand_ima_block(block, size, h.channels, out)
                    : expand_ms_block(block, size, h.channels, h.coefficients, out);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return out;
}

}  // namespace audio::decoder::detail
