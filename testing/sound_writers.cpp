// Fixture writers for sound tests.
#include "testing/sound_writers.h"

#include <cstring>

#include "core/format_constants.h"

namespace testing_support {
namespace {

// Low byte first, as RIFF wants: 0x1234 is stored as 34 12. Bits above the lowest 16 are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// Copies exactly four bytes, so a three-letter literal such as "XI2" brings its terminating zero
// along as the fourth.
void tag(std::vector<uint8_t>& out, const char* t) { out.insert(out.end(), t, t + 4); }

std::vector<uint8_t> wav(uint32_t rate, uint16_t channels, uint16_t bits, uint16_t format, std::vector<uint8_t> data) {
  std::vector<uint8_t> out;
  tag(out, "RIFF");
  // The RIFF size leaves out the first eight bytes, the tag and the size itself: the header is 44
  // bytes, so 36 of it count, plus the data.
  put32(out, static_cast<uint32_t>(36 + data.size()));
  tag(out, "WAVE");
  tag(out, "fmt ");
  put32(out, 16);
  put16(out, format);
  put16(out, channels);
  put32(out, rate);
  // Bytes per frame over all channels: 16-bit stereo gives 2 * 2 = 4, and at 44100 Hz the byte
  // rate below becomes 176400.
  uint16_t block = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  put32(out, rate * block);
  put16(out, block);
  put16(out, bits);
  tag(out, "data");
  put32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace

// Samples are interleaved by channel and cut to their low bytes, not scaled or clamped, so the
// caller passes values that fit. At 16 bits, -2 is stored as FE FF.
std::vector<uint8_t> make_wav(uint32_t rate, uint16_t channels, uint16_t bits, std::span<const int32_t> samples) {
  std::vector<uint8_t> data;
  std::size_t width = (bits + 7u) / 8u;
  for (int32_t s : samples) {
    uint32_t v = static_cast<uint32_t>(s);
    for (std::size_t i = 0; i < width; ++i) data.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return wav(rate, channels, bits, 1, std::move(data));
}

// Format 3 is IEEE float. The floats are copied in the host's byte order, which matches the file's
// on a little-endian host.
std::vector<uint8_t> make_float_wav(uint32_t rate, uint16_t channels, std::span<const float> samples) {
  std::vector<uint8_t> data(samples.size() * 4);
  std::memcpy(data.data(), samples.data(), data.size());
  return wav(rate, channels, 32, 3, std::move(data));
}

// Values climb by 7 a frame, with channels 1000 apart: frame 0 of a stereo file holds -10000 and
// -9000. The remainder keeps them within -10000 to 9999, so they fit 16 bits.
std::vector<uint8_t> make_ramp_wav(uint32_t rate, uint16_t channels, uint32_t frames) {
  std::vector<int32_t> samples;
  for (uint32_t f = 0; f < frames; ++f)
    for (uint16_t c = 0; c < channels; ++c) samples.push_back(static_cast<int32_t>((f * 7 + c * 1000) % 20000) - 10000);
  return make_wav(rate, channels, 16, samples);
}

std::vector<uint8_t> make_wai(uint32_t version, std::span<const uint32_t> groups) {
  std::vector<uint8_t> out;
  tag(out, "XI2");
  out[3] = 0;
  put32(out, 0);
  put32(out, static_cast<uint32_t>(groups.size() + 1));
  put32(out, version);
  // Fills the rest of the header with zeros, to 36 bytes for version 3 and 40 for the other.
  // Entries follow directly, three words each, or four in version 4.
  out.resize(version == 3 ? 36 : 40, 0);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    put32(out, static_cast<uint32_t>(i * 10));
    put32(out, 0);
    put32(out, groups[i]);
    if (version == 4) put32(out, 0);
  }
  // Takes effect when there are no groups: one version 3 entry already reaches 36 + 12 = 48 bytes.
  if (out.size() < 48) out.resize(48, 0);
  return out;
}

// Each byte is XORed with the same constant, so applying the operation again restores the text.
std::vector<uint8_t> make_bgi(std::string_view text) {
  std::vector<uint8_t> out;
  for (char c : text) out.push_back(static_cast<uint8_t>(c) ^ core::format_constants::kBgiByteScramblePlaceholder);
  return out;
}

// The bytes sit behind a shared pointer, which the opened SoundFile is given along with a view of
// them. Adding a number or name twice keeps both entries, and lookups find the earlier one.
void MemorySoundLoader::add(uint8_t kind, int32_t number, std::string name, std::vector<uint8_t> bytes) {
  m_files[kind].push_back({number, std::move(name), std::make_shared<std::vector<uint8_t>>(std::move(bytes))});
}

bool MemorySoundLoader::exists(uint8_t kind, int32_t number) const { return open(kind, number).has_value(); }

bool MemorySoundLoader::exists_named(uint8_t kind, core::Bytes name) const {
  return open_named(kind, name).has_value();
}

std::optional<assets::SoundFile> MemorySoundLoader::open(uint8_t kind, int32_t number) const {
  auto it = m_files.find(kind);
  if (it == m_files.end()) return std::nullopt;
  for (const File& f : it->second)
    if (f.number == number)
      return assets::SoundFile{{f.bytes, {f.bytes->data(), f.bytes->size()}}, static_cast<uint32_t>(number)};
  return std::nullopt;
}

// Names are compared byte for byte, so case matters. The result carries the number the file was
// added under.
std::optional<assets::SoundFile> MemorySoundLoader::open_named(uint8_t kind, core::Bytes name) const {
  auto it = m_files.find(kind);
  if (it == m_files.end()) return std::nullopt;
  std::string_view wanted(reinterpret_cast<const char*>(name.data()), name.size());
  for (const File& f : it->second)
    if (f.name == wanted)
      return assets::SoundFile{{f.bytes, {f.bytes->data(), f.bytes->size()}}, static_cast<uint32_t>(f.number)};
  return std::nullopt;
}

}  // namespace testing_support
