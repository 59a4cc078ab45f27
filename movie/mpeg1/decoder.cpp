// The MPEG-1 decoder front end: packet routing, header probe, hand-out and
// rewind.
#include "movie/mpeg1/decoder.h"

namespace movie::mpeg1 {

// Adapter that the video and audio decoders call when a read of their packet buffer runs short. It
// ignores the buffer passed in, because read_packets chooses the target by packet type. It holds
// only a reference to the Decoder and is built on the stack for a single call.
class Decoder::PacketLoader : public Loader {
 public:
  PacketLoader(Decoder& decoder, int32_t requested) : m_decoder(decoder), m_requested(requested) {}
  void load(BitBuffer&) override { m_decoder.read_packets(m_requested); }

 private:
  Decoder& m_decoder;
  int32_t m_requested;
};

Decoder::Decoder(BitBuffer source, std::size_t packet_buffer_limit)
    : m_demux(std::move(source)),
      m_video_buffer(BitBuffer::ring()),
      m_audio_buffer(BitBuffer::ring()),
      m_packet_buffer_limit(packet_buffer_limit) {
  // The result can be ignored: init_decoders asks again on later calls until the headers are
  // found.
  m_demux.has_headers();
  init_decoders();
}

bool Decoder::init_decoders() {
  // Repeating the emplace calls below would destroy running decoders together with their state.
  if (m_has_decoders) return true;
  if (!m_demux.has_headers()) return false;
  if (m_demux.video_bound() > 0) {
    // The decoder is created even when its stream is disabled, so enabling it later only has to
    // set the packet type.
    if (m_video_enabled) m_video_packet_type = kVideoStream0;
    m_video.emplace();
  }
  if (m_demux.audio_bound() > 0) {
    if (m_audio_enabled) m_audio_packet_type = kAudioStream0 + m_audio_stream_index;
    m_audio.emplace();
  }
  m_has_decoders = true;
  return true;
}

void Decoder::read_packets(int32_t requested) {
  // Packets of neither type are dropped below: their payloads need no copy.
  m_demux.keep_payloads_of(m_video_packet_type, m_audio_packet_type);
  for (;;) {
    std::optional<Packet> packet = m_demux.decode();
    // No packet can also mean a malformed header or a payload that is not complete yet, hence the
    // separate test for the source's end after the loop.
    if (!packet) break;
    BitBuffer* target = nullptr;
    if (packet->type == m_video_packet_type)
      target = &m_video_buffer;
    else if (packet->type == m_audio_packet_type)
      target = &m_audio_buffer;
    // The limit is compared before the write, so a buffer holding exactly the limit still takes
    // one more packet and may exceed it by that packet's size.
    if (target && target->unread_bytes() <= m_packet_buffer_limit) target->write(packet->data);
    if (packet->type == requested) return;
  }
  if (m_demux.source_ended()) {
    // Both buffers are told, whichever stream was requested, because the end test of each decode
    // method also asks the other stream's buffer.
    m_video_buffer.signal_end();
    m_audio_buffer.signal_end();
  }
}

bool Decoder::has_headers() {
  if (!m_demux.has_headers() || !init_decoders()) return false;
  if (m_video) {
    // Probing one stream may pull in packets of the other; they are kept in its own buffer for the
    // later decode.
    PacketLoader loader(*this, m_video_packet_type);
    if (!m_video->decode_sequence_header(m_video_buffer, &loader)) return false;
  }
  if (m_audio) {
    PacketLoader loader(*this, m_audio_packet_type);
    if (!m_audio->has_header(m_audio_buffer, &loader)) return false;
  }
  return true;
}

void Decoder::set_audio_enabled(bool enabled) {
  // Set before init_decoders runs, since that reads the flag. If the headers are not there yet the
  // type stays 0, which matches no packet, and a later init_decoders fills it in.
  m_audio_enabled = enabled;
  if (!enabled)
    m_audio_packet_type = 0;
  else
    m_audio_packet_type = init_decoders() && m_audio ? kAudioStream0 + m_audio_stream_index : 0;
}

void Decoder::set_video_enabled(bool enabled) {
  m_video_enabled = enabled;
  if (!enabled)
    m_video_packet_type = 0;
  else
    m_video_packet_type = init_decoders() && m_video ? kVideoStream0 : 0;
}

bool Decoder::decode_video_into(Frame& out) {
  if (!init_decoders() || m_video_packet_type == 0 || !m_video) return false;
  PacketLoader loader(*this, m_video_packet_type);
  const Frame* frame = m_video->decode(m_video_buffer, &loader);
  if (!frame) {
    // The whole movie has ended only when the other stream is finished too: disabled, absent, or
    // with its buffer drained.
    if (m_demux.source_ended() && (m_audio_packet_type == 0 || !m_audio || m_audio_buffer.has_ended()))
      m_has_ended = true;
    return false;
  }
  out.time = frame->time;
  out.width = frame->width;
  out.height = frame->height;
  out.y.width = frame->y.width;
  out.y.height = frame->y.height;
  out.y.data.assign(frame->y.data.begin(), frame->y.data.end());
  out.cr.width = frame->cr.width;
  out.cr.height = frame->cr.height;
  out.cr.data.assign(frame->cr.data.begin(), frame->cr.data.end());
  out.cb.width = frame->cb.width;
  out.cb.height = frame->cb.height;
  out.cb.data.assign(frame->cb.data.begin(), frame->cb.data.end());
  m_time = frame->time;
  return true;
}

std::optional<Frame> Decoder::decode_video() {
  Frame out;
  if (!decode_video_into(out)) return std::nullopt;
  return out;
}

bool Decoder::decode_audio_into(std::vector<float>& interleaved, double& time) {
  if (!init_decoders() || m_audio_packet_type == 0 || !m_audio) return false;
  PacketLoader loader(*this, m_audio_packet_type);
  const AudioDecoder::Output* frame = m_audio->decode(m_audio_buffer, &loader);
  if (!frame) {
    if (m_demux.source_ended() && (m_video_packet_type == 0 || !m_video || m_video_buffer.has_ended()))
      m_has_ended = true;
    return false;
  }
  // Two floats per sample position: a count of 1152 copies 2304 floats.
  interleaved.assign(frame->interleaved.begin(), frame->interleaved.begin() + 2 * frame->count);
  time = frame->time;
  m_time = frame->time;
  return true;
}

std::optional<Samples> Decoder::decode_audio() {
  Samples s;
  if (!decode_audio_into(s.interleaved, s.time)) return std::nullopt;
  s.count = static_cast<int>(s.interleaved.size() / 2);
  return s;
}

void Decoder::rewind() {
  if (m_video) {
    m_video_buffer.rewind();
    m_video->rewind();
  }
  if (m_audio) {
    m_audio_buffer.rewind();
    m_audio->rewind();
  }
  // The demuxer goes back together with the buffers and decoders, so no packet from the old
  // position precedes the restarted stream. Headers, decoders and the enabled flags are kept.
  m_demux.rewind();
  m_time = 0.0;
  m_has_ended = false;
}

}  // namespace movie::mpeg1
