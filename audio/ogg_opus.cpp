// Ogg Opus: our own header, gain, pre-skip and end-trim handling over the libogg
// page API and libopus.
#include <cmath>
#include <cstring>
#include <map>

#include <fmt/format.h>
#include <ogg/ogg.h>
#include <opus/opus.h>

#include "audio/decoder_detail.h"

namespace audio::decoder {
namespace {

// The longest Opus frame: 120 ms at 48 kHz.
constexpr int kMaxOpusFrame = 5760;
constexpr uint32_t kOpusRate = 48000;
// OpusHead versions 0 to 15 share one layout; 16 and above are a new format.
constexpr uint8_t kMaxOpusHeadVersion = 15;

struct OggPacket {
  Bytes data;
  uint32_t serial = 0;
  // The page's granule position as the format stores it, an unsigned 64-bit
  // count; all ones means that no packet ends on the page.
  uint64_t granule = 0;
  bool last = false;
};

// The packets of all logical streams in the order their pages come. A page that
// fails its checksum leaves a hole in its stream, which is a read error.
class OggPacketReader {
 public:
  explicit OggPacketReader(Bytes bytes) {
    ogg_sync_init(&m_sync);
    if (!bytes.empty()) {
      char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(bytes.size()));
      if (buffer) {
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&m_sync, static_cast<long>(bytes.size()));
      }
    }
  }
  ~OggPacketReader() {
    for (auto& [serial, stream] : m_streams) ogg_stream_clear(&stream);
    ogg_sync_clear(&m_sync);
  }
  OggPacketReader(const OggPacketReader&) = delete;
  OggPacketReader& operator=(const OggPacketReader&) = delete;

  // A packet, nothing at the end of the bytes, or the reader's error text.
  std::expected<std::optional<OggPacket>, std::string> next() {
    while (true) {
      if (m_current) {
        ogg_packet packet;
        int r = ogg_stream_packetout(m_current, &packet);
        if (r < 0) return std::unexpected("lost or corrupt data in the Ogg stream");
        if (r > 0)
          return OggPacket{Bytes(packet.packet, static_cast<std::size_t>(packet.bytes)), m_serial, m_granule,
                           packet.e_o_s != 0};
        m_current = nullptr;
      }
      ogg_page page;
      int r = ogg_sync_pageout(&m_sync, &page);
      if (r == 0) return std::optional<OggPacket>();
      if (r < 0) continue;  // bytes skipped on the way to the next page
      uint32_t serial = static_cast<uint32_t>(ogg_page_serialno(&page));
      auto [it, fresh] = m_streams.try_emplace(serial);
      if (fresh) ogg_stream_init(&it->second, static_cast<int>(serial));
      if (ogg_stream_pagein(&it->second, &page) != 0) return std::unexpected("malformed Ogg page");
      m_current = &it->second;
      m_serial = serial;
      m_granule = static_cast<uint64_t>(ogg_page_granulepos(&page));
    }
  }

 private:
  ogg_sync_state m_sync;
  std::map<uint32_t, ogg_stream_state> m_streams;
  ogg_stream_state* m_current = nullptr;
  uint32_t m_serial = 0;
  uint64_t m_granule = 0;
};

AudioError opus_error(std::string_view what, const char* function, int code) {
  return AudioError::decode(kOggOpusLabel, fmt::format("{}: {}: {}", what, function, opus_strerror(code)));
}

struct DecoderOwner {
  OpusDecoder* decoder = nullptr;
  ~DecoderOwner() {
    if (decoder) opus_decoder_destroy(decoder);
  }
};

uint16_t le16(Bytes b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

}  // namespace

bool is_ogg_opus(Bytes bytes) {
  if (bytes.size() < 28 || std::memcmp(bytes.data(), "OggS", 4) != 0) return false;
  std::size_t n = bytes[26];
  if (bytes.size() < 35 + n) return false;
  return std::memcmp(bytes.data() + 27 + n, "OpusHead", 8) == 0;
}

AudioResult<SoundRef> decode_ogg_opus(Bytes bytes) {
  auto fail = [](std::string message) { return std::unexpected(AudioError::decode(kOggOpusLabel, std::move(message))); };
  OggPacketReader reader(bytes);

  auto head = reader.next();
  if (!head) return fail(fmt::format("failed to read OpusHead packet: {}", head.error()));
  if (!*head) return fail("empty Ogg Opus stream");
  Bytes id = (*head)->data;
  if (id.size() < 19 || std::memcmp(id.data(), "OpusHead", 8) != 0) return fail("missing OpusHead identification header");
  uint8_t version = id[8];
  uint8_t channels = id[9];
  uint16_t pre_skip = le16(id, 10);
  uint32_t input_rate = static_cast<uint32_t>(id[12]) | (static_cast<uint32_t>(id[13]) << 8) |
                        (static_cast<uint32_t>(id[14]) << 16) | (static_cast<uint32_t>(id[15]) << 24);
  int16_t gain = static_cast<int16_t>(le16(id, 16));
  if (version > kMaxOpusHeadVersion) return fail(fmt::format("unsupported OpusHead version {}", version));
  if (channels != 1 && channels != 2) return std::unexpected(AudioError::unsupported_channels(channels));
  uint32_t serial = (*head)->serial;
  // The output gain is in 1/256 dB: 20 log10(factor) = gain / 256.
  float factor = gain == 0 ? 1.0f : std::pow(10.0f, static_cast<float>(gain) / 5120.0f);

  auto tags = reader.next();
  if (!tags) return fail(fmt::format("failed to read OpusTags packet: {}", tags.error()));
  if (!*tags) return fail("missing OpusTags header packet");
  if ((*tags)->data.size() < 8 || std::memcmp((*tags)->data.data(), "OpusTags", 8) != 0)
    return fail("invalid OpusTags header magic");

  DecoderOwner owner;
  int err = OPUS_OK;
  owner.decoder = opus_decoder_create(static_cast<opus_int32>(kOpusRate), channels, &err);
  if (err != OPUS_OK || !owner.decoder) {
    owner.decoder = nullptr;
    return std::unexpected(opus_error("failed to initialize Opus decoder", "opus_decoder_create", err));
  }

  std::vector<float> pcm(static_cast<std::size_t>(kMaxOpusFrame) * channels, 0.0f);
  detail::SampleSink sink;
  std::vector<float>& out = sink.samples();
  std::optional<std::size_t> kept;
  while (true) {
    auto packet = reader.next();
    if (!packet) return fail(fmt::format("error reading Ogg Opus packet: {}", packet.error()));
    if (!*packet) break;
    const OggPacket& p = **packet;
    if (p.serial != serial) break;
    if (!p.data.empty()) {
      int n = opus_decode_float(owner.decoder, p.data.data(), static_cast<opus_int32>(p.data.size()), pcm.data(),
                                kMaxOpusFrame, 0);
      if (n < 0) return std::unexpected(opus_error("Opus decode error", "opus_decode_float", n));
      std::size_t count = static_cast<std::size_t>(n) * channels;
      if (!sink.room_for(count)) return std::unexpected(detail::too_long(kOggOpusLabel));
      if (factor == 1.0f) {
        for (std::size_t i = 0; i < count; ++i) out.push_back(detail::clamp_sample(pcm[i]));
      } else {
        for (std::size_t i = 0; i < count; ++i) out.push_back(detail::clamp_sample(pcm[i] * factor));
      }
    }
    if (p.last) {
      if (p.granule != 0 && p.granule != UINT64_MAX) {
        // The granule counts 48 kHz frames from the stream start, pre-skip
        // included. A count too large to mean anything trims nothing.
        uint64_t frames = p.granule > pre_skip ? p.granule - pre_skip : 0;
        if (frames <= SIZE_MAX / channels) kept = static_cast<std::size_t>(frames * channels);
      }
      break;
    }
  }
  std::size_t skip = std::min<std::size_t>(static_cast<std::size_t>(pre_skip) * channels, out.size());
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(skip));
  if (kept && *kept < out.size()) out.resize(*kept);
  return SoundData::create(kOpusRate, channels, std::move(out), input_rate);
}

}  // namespace audio::decoder
