// The RIFF WAVE reader: integer PCM of 1 to 32 bits, 32-bit float data and,
// for the probed path, IMA and Microsoft ADPCM.
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "audio/decoder_detail.h"

namespace audio::decoder {
namespace detail {
namespace {

uint16_t u16_at(Bytes b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t u32_at(Bytes b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
bool tag_at(Bytes b, std::size_t at, const char* tag) { return std::memcmp(b.data() + at, tag, 4) == 0; }

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagMsAdpcm = 2;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagExtensible = 0xFFFE;

}  // namespace

std::expected<WavHeader, std::string> read_wav_header(Bytes bytes) {
  if (bytes.size() < 12 || !tag_at(bytes, 0, "RIFF")) return std::unexpected("no RIFF tag");
  if (!tag_at(bytes, 8, "WAVE")) return std::unexpected("no WAVE tag");
  WavHeader header;
  bool have_format = false;
  std::size_t at = 12;
  // The RIFF size field is often wrong in the wild; the chunk walk trusts only
  // the chunk headers and the real end of the bytes.
  while (true) {
    if (bytes.size() - at < 8) return std::unexpected(have_format ? "no data chunk" : "no fmt chunk");
    uint32_t size = u32_at(bytes, at + 4);
    std::size_t body = at + 8;
    if (tag_at(bytes, at, "fmt ")) {
      if (size < 16 || bytes.size() - body < size) return std::unexpected("fmt chunk is too short");
      uint16_t tag = u16_at(bytes, body);
      header.channels = u16_at(bytes, body + 2);
      header.sample_rate = u32_at(bytes, body + 4);
      header.block_align = u16_at(bytes, body + 12);
      header.bits = u16_at(bytes, body + 14);
      if (tag == kTagExtensible) {
        if (size < 40) return std::unexpected("extensible fmt chunk is too short");
        tag = u16_at(bytes, body + 24);  // the first two bytes of the sub-format GUID
      }
      if (tag == kTagPcm) {
        header.coding = WavCoding::Pcm;
      } else if (tag == kTagFloat) {
        header.coding = WavCoding::Float;
        if (header.bits != 32) return std::unexpected(fmt::format("unsupported float WAV bit depth {}", header.bits));
      } else if (tag == kTagImaAdpcm) {
        header.coding = WavCoding::ImaAdpcm;
      } else if (tag == kTagMsAdpcm) {
        header.coding = WavCoding::MsAdpcm;
        // After the common 16 bytes: the extra size, the samples per block,
        // the predictor count and the predictors.
        uint16_t count = size >= 22 ? u16_at(bytes, body + 20) : 0;
        if (count == 0 || size < 22 + 4u * count) return std::unexpected("ADPCM fmt chunk lacks its predictors");
        for (uint16_t i = 0; i < count; ++i)
          header.coefficients.push_back({static_cast<int16_t>(u16_at(bytes, body + 22 + 4 * i)),
                                         static_cast<int16_t>(u16_at(bytes, body + 24 + 4 * i))});
      } else {
        return std::unexpected(fmt::format("unsupported WAV format tag {:#06x}", tag));
      }
      if (header.channels == 0) return std::unexpected("fmt chunk states no channels");
      if (header.block_align == 0) return std::unexpected("fmt chunk states a block size of 0");
      have_format = true;
    } else if (tag_at(bytes, at, "data")) {
      if (!have_format) return std::unexpected("data chunk before the fmt chunk");
      if (bytes.size() - body < size)
        return std::unexpected(
            fmt::format("data chunk is shorter than stated ({} of {} bytes)", bytes.size() - body, size));
      header.data = bytes.subspan(body, size);
      return header;
    }
    std::size_t next = static_cast<std::size_t>(size) + (size & 1);
    if (bytes.size() - body < next) return std::unexpected(have_format ? "no data chunk" : "no fmt chunk");
    at = body + next;
  }
}

namespace {

// What every WAV decode checks once the header is read, in this order; the
// error, or nothing when the samples can be read.
std::optional<AudioError> check_samples(const WavHeader& h, const char* label, bool adpcm) {
  const bool is_adpcm = h.coding == WavCoding::ImaAdpcm || h.coding == WavCoding::MsAdpcm;
  if (is_adpcm && !adpcm)
    return AudioError::decode(label, fmt::format("unsupported WAV format tag {:#06x}",
                                                 h.coding == WavCoding::ImaAdpcm ? kTagImaAdpcm : kTagMsAdpcm));
  if (h.channels >= 3) return AudioError::unsupported_channels(h.channels);
  if (h.sample_rate == 0) return AudioError::invalid_sample_rate(0);
  if (is_adpcm) return std::nullopt;
  if (h.coding != WavCoding::Float && (h.bits < 1 || h.bits > 32))
    return AudioError::decode(label, fmt::format("unsupported WAV bit depth {}", h.bits));
  const std::size_t width = (h.bits + 7u) / 8u;
  if (h.block_align < width * h.channels) return AudioError::decode(label, "block size is too small for the samples");
  // A data chunk that ends inside a frame keeps its whole frames: the samples
  // of the last, partial one could not play as a frame anyway.
  if (h.data.size() / h.block_align * h.channels > kMaxDecodedSamples) return too_long(label);
  return std::nullopt;
}

// Integer samples of at most 16 bits are held in the 16-bit form: each is
// exactly representable there.
bool held_as_pcm16(const WavHeader& h) { return h.coding == WavCoding::Pcm && h.bits <= 16; }

// The 16-bit form of the frames at `src` (block_align bytes apart) written to
// `dst`, two little-endian bytes a sample. A sample of b bits, v / 2^(b - 1)
// as a float, is v * 2^(16 - b) here. For 16-bit containers dst may be src
// itself: each sample is read before it is written, and no sample is written
// past where a later one is read.
void write_pcm16(const WavHeader& h, const uint8_t* src, uint8_t* dst) {
  const std::size_t frames = h.data.size() / h.block_align;
  const std::size_t width = (h.bits + 7u) / 8u;
  const int shift = static_cast<int>(width * 8) - h.bits;  // narrower samples sit in the high bits
  const int32_t up = int32_t{1} << (16 - h.bits);
  if (width == 2 && shift == 0 && h.block_align == 2u * h.channels) {
    // Already the 16-bit form.
    if (dst != src && frames > 0) std::memmove(dst, src, frames * h.block_align);
    return;
  }
  for (std::size_t f = 0; f < frames; ++f, src += h.block_align)
    for (uint16_t c = 0; c < h.channels; ++c) {
      const uint8_t* s = src + c * width;
      int32_t v;
      if (width == 1)
        v = (static_cast<int32_t>(s[0]) - 128) >> shift;  // 8-bit data is unsigned
      else
        v = static_cast<int16_t>(s[0] | (s[1] << 8)) >> shift;
      const auto x = static_cast<uint16_t>(static_cast<int16_t>(v * up));
      *dst++ = static_cast<uint8_t>(x);
      *dst++ = static_cast<uint8_t>(x >> 8);
    }
}

}  // namespace

AudioResult<SoundRef> decode_wav_with(Bytes bytes, const char* label, bool adpcm) {
  auto header = read_wav_header(bytes);
  if (!header) return std::unexpected(AudioError::decode(label, std::move(header.error())));
  const WavHeader& h = *header;
  if (std::optional<AudioError> refused = check_samples(h, label, adpcm)) return std::unexpected(std::move(*refused));
  if (h.coding == WavCoding::ImaAdpcm || h.coding == WavCoding::MsAdpcm) {
    auto samples = expand_adpcm(h);
    if (!samples) return std::unexpected(AudioError::decode(label, std::move(samples.error())));
    return SoundData::create(h.sample_rate, h.channels, std::move(*samples));
  }
  const std::size_t frames = h.data.size() / h.block_align;
  if (held_as_pcm16(h)) {
    std::vector<uint8_t> block(2 * frames * h.channels);
    write_pcm16(h, h.data.data(), block.data());
    return SoundData::create_pcm16(h.sample_rate, h.channels, std::move(block), 0, frames * h.channels);
  }
  const std::size_t width = (h.bits + 7u) / 8u;
  std::vector<float> out(frames * h.channels);
  float* dst = out.data();
  const uint8_t* src = h.data.data();
  if (h.coding == WavCoding::Float) {
    for (std::size_t f = 0; f < frames; ++f, src += h.block_align)
      for (uint16_t c = 0; c < h.channels; ++c) {
        float v;
        std::memcpy(&v, src + c * 4, 4);
        *dst++ = clamp_sample(v);
      }
  } else {
    // 17 to 32 bits; samples narrower than their bytes sit in the high bits.
    int shift = static_cast<int>(width * 8) - h.bits;
    float scale = static_cast<float>(uint64_t{1} << (h.bits - 1));
    for (std::size_t f = 0; f < frames; ++f, src += h.block_align)
      for (uint16_t c = 0; c < h.channels; ++c) {
        const uint8_t* s = src + c * width;
        uint32_t raw = 0;
        for (std::size_t i = 0; i < width; ++i) raw |= static_cast<uint32_t>(s[i]) << (8 * i);
        raw <<= 32 - width * 8;  // sign bit to the top, then back down arithmetically
        const int32_t v = static_cast<int32_t>(raw) >> (32 - width * 8 + shift);
        *dst++ = clamp_sample(static_cast<float>(v) / scale);
      }
  }
  return SoundData::create(h.sample_rate, h.channels, std::move(out));
}

}  // namespace detail

AudioResult<SoundRef> decode_wav(Bytes bytes) { return detail::decode_wav_with(bytes, kWavLabel, false); }

AudioResult<SoundRef> decode_wav_file(std::vector<uint8_t>& file) {
  using namespace detail;
  auto header = read_wav_header(file);
  if (!header) return std::unexpected(AudioError::decode(kWavLabel, std::move(header.error())));
  const WavHeader& h = *header;
  if (std::optional<AudioError> refused = check_samples(h, kWavLabel, false))
    return std::unexpected(std::move(*refused));
  // Only 16-bit containers convert where they lie; 8-bit samples grow, the
  // float form is wider, and a sound without samples keeps nothing. The
  // file's other bytes stay with the samples, so a file that is mostly
  // something else (a large chunk of its own beside a short sound) gives its
  // samples a block of their own instead.
  const std::size_t frames = h.data.size() / h.block_align;
  const std::size_t sample_bytes = 2 * frames * h.channels;
  if (!held_as_pcm16(h) || h.bits <= 8 || frames == 0 || file.capacity() - sample_bytes > sample_bytes / 8)
    return decode_wav_with(file, kWavLabel, false);
  const std::size_t offset = static_cast<std::size_t>(h.data.data() - file.data());
  write_pcm16(h, file.data() + offset, file.data() + offset);
  return SoundData::create_pcm16(h.sample_rate, h.channels, std::move(file), offset, frames * h.channels);
}

}  // namespace audio::decoder
