// Builds MPEG-1 program streams byte by byte for the movie tests: pack and
// system headers of both generations, packets with stuffing and time stamps.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace movie_test {

class PsWriter {
 public:
  std::vector<uint8_t> bytes;

  void start_code(uint8_t code) { bytes.insert(bytes.end(), {0x00, 0x00, 0x01, code}); }

  // A time stamp: the 4-bit prefix, then 33 bits in three parts with markers.
  void time_stamp(uint8_t prefix, uint64_t t) {
    bytes.push_back(static_cast<uint8_t>((prefix << 4) | (((t >> 30) & 7) << 1) | 1));
    bytes.push_back(static_cast<uint8_t>(t >> 22));
    bytes.push_back(static_cast<uint8_t>(((t >> 15) & 0x7F) << 1 | 1));
    bytes.push_back(static_cast<uint8_t>(t >> 7));
    bytes.push_back(static_cast<uint8_t>((t & 0x7F) << 1 | 1));
  }

  // ISO/IEC 11172-1 pack header: '0010', SCR, mux rate.
  void pack_header(uint64_t scr = 0) {
    start_code(0xBA);
    time_stamp(0x2, scr);
    bytes.insert(bytes.end(), {0x80, 0x01, 0x01});  // marker, mux rate, marker
  }

  // ISO/IEC 13818-1 pack header: '01', SCR with its extension, mux rate and
  // `stuffing` stuffing bytes.
  void pack_header_2(uint64_t scr, uint8_t stuffing) {
    start_code(0xBA);
    Bits b;
    b.put(1, 2);
    b.put(scr >> 30, 3);
    b.put(1, 1);
    b.put(scr >> 15, 15);
    b.put(1, 1);
    b.put(scr, 15);
    b.put(1, 1);
    b.put(0, 9);  // clock extension
    b.put(1, 1);
    b.put(0x1234, 22);  // mux rate
    b.put(3, 2);
    b.put(0x1F, 5);
    b.put(stuffing, 3);
    bytes.insert(bytes.end(), b.out.begin(), b.out.end());
    for (int i = 0; i < stuffing; ++i) bytes.push_back(0xFF);
  }

  // Most significant bit first.
  struct Bits {
    std::vector<uint8_t> out;
    int used = 8;
    void put(uint64_t v, int n) {
      for (int i = n - 1; i >= 0; --i) {
        if (used == 8) {
          out.push_back(0);
          used = 0;
        }
        out.back() |= static_cast<uint8_t>(((v >> i) & 1) << (7 - used));
        ++used;
      }
    }
  };

  void system_header(uint8_t audio_bound, uint8_t video_bound) {
    start_code(0xBB);
    bytes.insert(bytes.end(), {0x00, 0x06, 0x80, 0x01, 0x01});
    bytes.push_back(static_cast<uint8_t>(audio_bound << 2));
    bytes.push_back(static_cast<uint8_t>(0x20 | video_bound));
    bytes.push_back(0xFF);
  }

  // An ISO/IEC 11172-1 packet: `stuffing` 0xFF bytes, optionally the
  // buffer-size field, then no time stamp, a PTS, or a PTS and a DTS.
  void packet(uint8_t stream, std::span<const uint8_t> payload, int stuffing = 0, bool buffer_size = false,
              int64_t pts = -1, int64_t dts = -1) {
    start_code(stream);
    std::vector<uint8_t> h(static_cast<std::size_t>(stuffing), 0xFF);
    if (buffer_size) h.insert(h.end(), {0x60, 0x2E});
    PsWriter t;
    if (pts >= 0 && dts >= 0) {
      t.time_stamp(0x3, static_cast<uint64_t>(pts));
      t.time_stamp(0x1, static_cast<uint64_t>(dts));
    } else if (pts >= 0) {
      t.time_stamp(0x2, static_cast<uint64_t>(pts));
    } else {
      t.bytes.push_back(0x0F);
    }
    h.insert(h.end(), t.bytes.begin(), t.bytes.end());
    const std::size_t length = h.size() + payload.size();
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.insert(bytes.end(), h.begin(), h.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }

  // An ISO/IEC 13818-1 packet with an optional PTS.
  void packet_2(uint8_t stream, std::span<const uint8_t> payload, int64_t pts = -1) {
    start_code(stream);
    PsWriter t;
    if (pts >= 0) t.time_stamp(0x2, static_cast<uint64_t>(pts));
    const std::size_t length = 3 + t.bytes.size() + payload.size();
    bytes.push_back(static_cast<uint8_t>(length >> 8));
    bytes.push_back(static_cast<uint8_t>(length));
    bytes.push_back(0x80);
    bytes.push_back(pts >= 0 ? 0x80 : 0x00);
    bytes.push_back(static_cast<uint8_t>(t.bytes.size()));
    bytes.insert(bytes.end(), t.bytes.begin(), t.bytes.end());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
  }

  // Wraps an elementary stream into packets of at most `chunk` bytes.
  void elementary(uint8_t stream, std::span<const uint8_t> es, std::size_t chunk = 2000) {
    for (std::size_t at = 0; at < es.size(); at += chunk) {
      const std::size_t n = std::min(chunk, es.size() - at);
      packet(stream, es.subspan(at, n));
    }
  }
};

}  // namespace movie_test
