// Demuxer: finds the pack and system headers of an MPEG-1 program stream and
// cuts it into packets with their presentation time stamps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "movie/mpeg1/bit_buffer.h"

namespace movie::mpeg1 {

// Start codes of the systems layer (the byte after 00 00 01).
enum StartCode : int32_t {
  kPictureStart = 0x00,
  kSliceFirst = 0x01,
  kSliceLast = 0xAF,
  kUserData = 0xB2,
  kSequenceHeader = 0xB3,
  kExtension = 0xB5,
  kProgramEnd = 0xB9,
  kPackHeader = 0xBA,
  kSystemHeader = 0xBB,
  kPrivateStream1 = 0xBD,
  kAudioStream0 = 0xC0,
  kAudioStream3 = 0xC3,
  kVideoStream0 = 0xE0,
};

struct Packet {
  int32_t type = 0;   // the stream's start code byte
  double pts = -1.0;  // seconds; -1 when the header carries none
  std::vector<uint8_t> data;
};

class Demuxer {
 public:
  explicit Demuxer(BitBuffer source);

  bool has_headers();
  std::optional<Packet> decode();

  // From now on only packets of these two types carry their payload; the
  // others come out with empty data, their bytes passed over without a copy
  // (a reader that drops them needs only the type). Until it is called, every
  // packet carries its payload.
  void keep_payloads_of(int32_t first, int32_t second) {
    m_keep_all = false;
    m_keep_first = first;
    m_keep_second = second;
  }

  BitBuffer& source() { return m_source; }
  bool source_ended() const { return m_source.has_ended(); }
  // Back to the start of the source; the headers found stay valid.
  void rewind();

  int32_t audio_bound() const { return m_audio_bound; }
  int32_t video_bound() const { return m_video_bound; }
  double system_clock_ref() const { return m_system_clock_ref; }
  double last_decoded_pts() const { return m_last_decoded_pts; }
  bool second_generation() const { return m_second_generation; }

 private:
  double decode_time();
  std::optional<Packet> decode_packet(int32_t type);
  std::optional<Packet> get_packet();

  BitBuffer m_source;
  int32_t m_start_code = -1;
  bool m_has_pack_header = false;
  bool m_has_system_header = false;
  bool m_has_headers = false;
  bool m_second_generation = false;
  double m_system_clock_ref = 0.0;
  int32_t m_audio_bound = 0;
  int32_t m_video_bound = 0;
  double m_last_decoded_pts = 0.0;
  int32_t m_pending_type = 0;
  double m_pending_pts = -1.0;
  uint64_t m_pending_length = 0;
  bool m_keep_all = true;
  int32_t m_keep_first = 0;
  int32_t m_keep_second = 0;
};

}  // namespace movie::mpeg1
