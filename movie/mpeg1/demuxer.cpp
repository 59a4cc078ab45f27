// The program-stream demultiplexer: pack and system headers, packet headers of
// both generations, time stamps and payload hand-out.
#include "movie/mpeg1/demuxer.h"

namespace movie::mpeg1 {

// System clock references and time stamps count a 90 kHz clock.
constexpr double kClockRate = 90000.0;

Demuxer::Demuxer(BitBuffer source) : m_source(std::move(source)) {}

// Reads 36 bits: a 33-bit clock in pieces of 3, 15 and 15 bits, each followed by a marker bit that
// is skipped unchecked. The caller must already have consumed the prefix. Pieces 0, 2 and 24464
// give 65536 + 24464 = 90000 ticks, or 1.0 second.
double Demuxer::decode_time() {
  int64_t clock = static_cast<int64_t>(m_source.read(3)) << 30;
  m_source.skip(1);
  clock |= static_cast<int64_t>(m_source.read(15)) << 15;
  m_source.skip(1);
  clock |= m_source.read(15);
  m_source.skip(1);
  return static_cast<double>(clock) / kClockRate;
}

// Can be called again after a false return. m_start_code remembers a start code already consumed
// and the two flags remember finished headers, so a retry continues where the data ran out.
bool Demuxer::has_headers() {
  if (m_has_headers) return true;
  BitBuffer& s = m_source;
  if (!m_has_pack_header) {
    if (m_start_code != kPackHeader) {
      if (!s.find_start_code(kPackHeader)) return false;
      m_start_code = kPackHeader;
    }
    if (!s.has(8)) return false;
    uint32_t first = s.peek(8);
    if ((first & 0xF0) == 0x20) {
      // The whole header is 4 + 36 + 1 + 22 + 1 = 64 bits; asking for all of it first means a
      // short source leaves nothing half read.
      if (!s.has(64)) return false;
      m_start_code = -1;
      s.skip(4);
      m_system_clock_ref = decode_time();
      s.skip(1);
      s.skip(22);
      s.skip(1);
    } else if ((first & 0xC0) == 0x40) {
      if (!s.has(80)) return false;
      // The stuffing length sits in the low three bits of the pack header's
      // tenth byte.
      const uint8_t* p = s.data() + (s.bit_index() >> 3);
      uint32_t stuffing = p[9] & 7;
      // With 3 stuffing bytes this asks for 80 + 24 = 104 bits, still before anything is skipped.
      if (!s.has(80 + 8 * stuffing)) return false;
      m_start_code = -1;
      m_second_generation = true;
      s.skip(2);
      m_system_clock_ref = decode_time();
      s.skip(9);
      s.skip(1);
      s.skip(22);
      s.skip(2);
      s.skip(5);
      s.skip(3);
      s.skip(8 * stuffing);
    } else {
      return false;
    }
    m_has_pack_header = true;
  }
  if (!m_has_system_header) {
    if (m_start_code != kSystemHeader) {
      if (!s.find_start_code(kSystemHeader)) return false;
      m_start_code = kSystemHeader;
    }
    if (!s.has(56)) return false;
    m_start_code = -1;
    s.skip(16);
    s.skip(24);
    m_audio_bound = static_cast<int32_t>(s.read(6));
    s.skip(5);
    m_video_bound = static_cast<int32_t>(s.read(5));
    m_has_system_header = true;
  }
  m_has_headers = true;
  return true;
}

std::optional<Packet> Demuxer::decode() {
  if (!m_has_headers) return std::nullopt;
  // An unfinished payload comes first: its header is already consumed, so searching for a start
  // code now would lose the packet.
  if (m_pending_length > 0) return get_packet();
  if (m_start_code != -1) return decode_packet(m_start_code);
  for (;;) {
    int32_t code = m_source.next_start_code();
    if (code == kProgramEnd) {
      // The end code ends the source even when bytes follow it.
      m_source.end_source();
      m_start_code = -1;
      return std::nullopt;
    }
    if (code == -1) return std::nullopt;
    // Other start codes, such as those of repeated pack headers, are passed over and the search
    // goes on.
    if (code == kPrivateStream1 || code == kVideoStream0 || (code >= kAudioStream0 && code <= kAudioStream3)) {
      m_start_code = code;
      return decode_packet(code);
    }
  }
}

// Parses one packet header, leaves type, time stamp and payload length in the pending fields, then
// tries to hand out the payload. A rejected header leaves the pending length at 0, so the next
// decode searches for a new start code.
std::optional<Packet> Demuxer::decode_packet(int32_t type) {
  BitBuffer& s = m_source;
  m_start_code = -1;
  uint32_t packet_length = s.read(16);
  double pts = -1.0;
  bool has_pts = false;
  uint64_t remaining = 0;
  if (m_second_generation) {
    // Three fixed bytes follow the length field and are counted in it. A length of 2000 with 5
    // further header bytes leaves 2000 - 5 - 3 = 1992 bytes of payload.
    if (packet_length < 3) return std::nullopt;
    if (s.read(2) != 2) return std::nullopt;
    s.skip(6);
    uint32_t flags = s.read(2);
    s.skip(6);
    uint32_t header_length = s.read(8);
    if (header_length + 3 > packet_length) return std::nullopt;
    remaining = packet_length - header_length - 3;
    if (!s.has(8 * header_length)) return std::nullopt;
    if (flags == 0) {
      s.skip(8 * header_length);
    } else if (flags == 2) {
      // A stamp takes five bytes, the 4-bit prefix plus 36 bits; the rest of the header is skipped
      // after it.
      if (header_length < 5 || s.read(4) != 2) return std::nullopt;
      pts = decode_time();
      has_pts = true;
      s.skip(8 * (header_length - 5));
    } else if (flags == 3) {
      if (header_length < 10 || s.read(4) != 3) return std::nullopt;
      pts = decode_time();
      has_pts = true;
      if (s.read(4) != 1) return std::nullopt;
      // The second stamp is read only to move past it.
      decode_time();
      s.skip(8 * (header_length - 10));
    } else {
      return std::nullopt;
    }
  } else {
    s.align();
    uint64_t stuffing = 0;
    while (s.has(8) && s.peek(8) == 0xFF) {
      s.skip(8);
      ++stuffing;
    }
    if (stuffing > packet_length) return std::nullopt;
    remaining = packet_length - stuffing;
    // Without the buffer-size field, these two bits are already the first half of the time-stamp
    // prefix. Either way the switch below sees its second half.
    if (s.read(2) == 1) {
      // The buffer-size field, then the first two bits of the time-stamp prefix.
      s.skip(16);
      if (remaining < 2) return std::nullopt;
      remaining -= 2;
    }
    switch (s.read(2)) {
      case 0:
        s.skip(4);
        if (remaining < 1) return std::nullopt;
        remaining -= 1;
        break;
      case 2:
        pts = decode_time();
        has_pts = true;
        if (remaining < 5) return std::nullopt;
        remaining -= 5;
        break;
      case 3:
        pts = decode_time();
        has_pts = true;
        s.skip(40);
        if (remaining < 10) return std::nullopt;
        remaining -= 10;
        break;
      default: return std::nullopt;
    }
  }
  if (has_pts) m_last_decoded_pts = pts;
  m_pending_type = type;
  m_pending_pts = has_pts ? pts : -1.0;
  m_pending_length = remaining;
  return get_packet();
}

std::optional<Packet> Demuxer::get_packet() {
  // Pending fields stay set when the payload is incomplete, so a later call can resume here.
  if (!m_source.has(m_pending_length * 8)) return std::nullopt;
  // The shift needs a byte-aligned position, which holds because the header fields add up to whole
  // bytes.
  const uint8_t* p = m_source.data() + (m_source.bit_index() >> 3);
  Packet packet;
  packet.type = m_pending_type;
  packet.pts = m_pending_pts;
  if (m_keep_all || packet.type == m_keep_first || packet.type == m_keep_second)
    packet.data.assign(p, p + m_pending_length);
  m_source.skip(m_pending_length * 8);
  m_pending_length = 0;
  return packet;
}

void Demuxer::rewind() {
  m_source.rewind();
  // A pending length belongs to the old position and would cut a false packet from the start of
  // the source.
  m_pending_length = 0;
  m_start_code = -1;
}

}  // namespace movie::mpeg1
