// Decoder: the MPEG-1 front end. Routes the demultiplexer's video and audio
// packets into two packet buffers, runs the video and Layer II decoders over
// them and hands out owned pictures and audio frames.
//
// Either decoder's reads pull packets on demand: a read that runs short loads
// packets until one of its own stream arrives, appending the other stream's
// packets to the other buffer on the way. Both buffers are bounded: when one
// side is not consumed, its packets stop accumulating (they are dropped) and the
// consumed side keeps running. No locking here; the movie player serialises.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "movie/mpeg1/audio_decoder.h"
#include "movie/mpeg1/bit_buffer.h"
#include "movie/mpeg1/demuxer.h"
#include "movie/mpeg1/frame.h"
#include "movie/mpeg1/video_decoder.h"

namespace movie::mpeg1 {

// One decoded audio frame, owned: interleaved stereo.
struct Samples {
  double time = 0.0;
  int count = 0;
  std::vector<float> interleaved;  // 2 x count
};

class Decoder {
 public:
  // Unread bytes one packet buffer may hold before packets of its stream that
  // arrive while the other stream is being read are dropped. Muxers interleave
  // the streams within a second or so, and a second of a 1080p movie at
  // 20 Mbit/s is 2.5 MB: 16 MiB holds six times that, so only a side that is
  // not read at all reaches it, and it still bounds what such a side keeps.
  static constexpr std::size_t kPacketBufferLimit = std::size_t{16} << 20;

  explicit Decoder(BitBuffer source, std::size_t packet_buffer_limit = kPacketBufferLimit);

  bool has_headers();
  void set_audio_enabled(bool enabled);
  // The same for the pictures: disabled, video packets are dropped and the
  // video buffer stays empty, so a reader of the sound alone does not pile
  // them up. The movie player always shows the pictures and never disables it.
  void set_video_enabled(bool enabled);
  std::optional<Frame> decode_video();
  // Into a caller's frame, reusing its planes' storage; false when none comes.
  bool decode_video_into(Frame& out);
  std::optional<Samples> decode_audio();
  // Into a caller's buffer (cleared, then filled with 2 x 1152 floats); false
  // when none comes.
  bool decode_audio_into(std::vector<float>& interleaved, double& time);
  void rewind();

  bool has_ended() const { return m_has_ended; }
  double time() const { return m_time; }
  const VideoDecoder* video() const { return m_video ? &*m_video : nullptr; }
  const AudioDecoder* audio() const { return m_audio ? &*m_audio : nullptr; }
  const Demuxer& demuxer() const { return m_demux; }
  const BitBuffer& video_buffer() const { return m_video_buffer; }
  const BitBuffer& audio_buffer() const { return m_audio_buffer; }

 private:
  class PacketLoader;
  friend class PacketLoader;

  bool init_decoders();
  void read_packets(int32_t requested);

  Demuxer m_demux;
  BitBuffer m_video_buffer;
  BitBuffer m_audio_buffer;
  std::optional<VideoDecoder> m_video;
  std::optional<AudioDecoder> m_audio;
  double m_time = 0.0;
  int32_t m_video_packet_type = 0;
  int32_t m_audio_stream_index = 0;
  int32_t m_audio_packet_type = 0;
  bool m_has_ended = false;
  bool m_has_decoders = false;
  bool m_video_enabled = true;
  bool m_audio_enabled = true;
  std::size_t m_packet_buffer_limit;
};

}  // namespace movie::mpeg1
