// Native FLAC through libFLAC's stream decoder, reading from memory.
#include <cstring>

#include <FLAC/stream_decoder.h>

#include "audio/decoder_detail.h"

namespace audio::decoder::detail {
namespace {

// Decodes a FLAC file held in memory to interleaved float samples, with libFLAC calling back into
// one shared FlacState. decode_flac runs the metadata first, so that rate, channel count and
// length are normally known before the first frame reaches write_cb. The input callbacks all work
// on the same cursor. A callback cannot return an AudioError, so write_cb stores it in the state
// and aborts, and decode_flac reports it afterwards.
struct FlacState {
  MemoryReader input;
  uint32_t rate = 0;
  uint16_t channels = 0;
  // Frames per channel as the stream declares them; 0 means the length is unknown.
  uint64_t total_frames = 0;
  bool skip_frame = false;  // the frame about to be written failed its checksum
  std::optional<AudioError> error;
  SampleSink sink;
};

FLAC__StreamDecoderReadStatus read_cb(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data) {
  std::size_t n = static_cast<FlacState*>(data)->input.read(buffer, *bytes);
  *bytes = n;
  // A short read is normal near the end and still continues; only a read of no bytes ends the
  // stream.
  return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus seek_cb(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data) {
  auto& input = static_cast<FlacState*>(data)->input;
  // An offset equal to the size is accepted: it puts the cursor at the end, where the next read
  // reports end of stream.
  if (offset > input.bytes.size()) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  input.at = static_cast<std::size_t>(offset);
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus tell_cb(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data) {
  *offset = static_cast<FlacState*>(data)->input.at;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus length_cb(const FLAC__StreamDecoder*, FLAC__uint64* length, void* data) {
  *length = static_cast<FlacState*>(data)->input.bytes.size();
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool eof_cb(const FLAC__StreamDecoder*, void* data) {
  const auto& input = static_cast<FlacState*>(data)->input;
  return input.at >= input.bytes.size();
}

void metadata_cb(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* data) {
  auto* s = static_cast<FlacState*>(data);
  if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
  const auto& info = metadata->data.stream_info;
  s->rate = info.sample_rate;
  s->channels = static_cast<uint16_t>(info.channels);
  s->total_frames = info.total_samples;
}

FLAC__StreamDecoderWriteStatus write_cb(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* data) {
  auto* s = static_cast<FlacState*>(data);
  if (s->skip_frame) {
    // The mark covers one frame, so it is cleared here and the next good frame is kept.
    s->skip_frame = false;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }
  const auto& h = frame->header;
  // The frame header fills in what the stream information left at 0.
  if (s->rate == 0) s->rate = h.sample_rate;
  if (s->channels == 0) s->channels = static_cast<uint16_t>(h.channels);
  if (s->channels != 1 && s->channels != 2) {
    s->error = AudioError::unsupported_channels(s->channels);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // The output is interleaved with one channel count for the whole sound, so a change midway would
  // misplace all later samples.
  if (h.channels != s->channels) {
    s->error = AudioError::decode(kPacketLabel, "the channel count changes inside the stream");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // This range keeps the shift for the scale below between 0 and 31.
  if (h.bits_per_sample < 1 || h.bits_per_sample > 32) {
    s->error = AudioError::decode(kPacketLabel, "unsupported sample size");
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Samples over all channels: a stereo block of 4096 frames needs 8192. The limit is checked
  // before the output grows.
  std::size_t count = static_cast<std::size_t>(h.blocksize) * h.channels;
  if (!s->sink.room_for(count)) {
    s->error = too_long(kPacketLabel);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  std::vector<float>& out = s->sink.samples();
  std::size_t at = out.size();
  out.resize(at + count);
  float* dst = out.data() + at;
  // Full scale for the sample size maps to 1: at 16 bits the scale is 1/32768, so -32768 becomes
  // -1.0 and 16384 becomes 0.5.
  float scale = 1.0f / static_cast<float>(uint64_t{1} << (h.bits_per_sample - 1));
  if (h.channels == 1) {
    for (uint32_t i = 0; i < h.blocksize; ++i) dst[i] = clamp_sample(static_cast<float>(buffer[0][i]) * scale);
  } else {
    for (uint32_t i = 0; i < h.blocksize; ++i) {
      dst[2 * i] = clamp_sample(static_cast<float>(buffer[0][i]) * scale);
      dst[2 * i + 1] = clamp_sample(static_cast<float>(buffer[1][i]) * scale);
    }
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void error_cb(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  // A frame that fails its checksum is still written (as silence) after this
  // call; it is dropped instead. Lost sync and bad headers are skipped by the
  // decoder itself.
  if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH) static_cast<FlacState*>(data)->skip_frame = true;
}

// Deletes the decoder on every return path of decode_flac.
struct DecoderOwner {
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  ~DecoderOwner() {
    if (decoder) FLAC__stream_decoder_delete(decoder);
  }
};

}  // namespace

AudioResult<SoundRef> decode_flac(Bytes bytes) {
  DecoderOwner owner;
  if (!owner.decoder) return std::unexpected(AudioError::decode(kCodecLabel, "cannot create the FLAC decoder"));
  FlacState state;
  state.input.bytes = bytes;
  FLAC__stream_decoder_set_md5_checking(owner.decoder, false);
  auto init = FLAC__stream_decoder_init_stream(owner.decoder, read_cb, seek_cb, tell_cb, length_cb, eof_cb, write_cb,
                                               metadata_cb, error_cb, &state);
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return std::unexpected(AudioError::decode(kCodecLabel, FLAC__StreamDecoderInitStatusString[init]));
  if (!FLAC__stream_decoder_process_until_end_of_metadata(owner.decoder))
    return std::unexpected(AudioError::decode(
        kProbeLabel, FLAC__StreamDecoderStateString[FLAC__stream_decoder_get_state(owner.decoder)]));
  // Only saves reallocations: reserve ignores a declared length above the limit, and write_cb
  // still checks the real size frame by frame.
  if (state.total_frames > 0 && state.channels > 0) state.sink.reserve(state.total_frames * state.channels);
  bool ok = FLAC__stream_decoder_process_until_end_of_stream(owner.decoder);
  // Checked before the decoder state, which after an abort from write_cb would tell only that
  // decoding was aborted, not why.
  if (state.error) return std::unexpected(*state.error);
  auto decoder_state = FLAC__stream_decoder_get_state(owner.decoder);
  if (!ok && decoder_state != FLAC__STREAM_DECODER_END_OF_STREAM)
    return std::unexpected(AudioError::decode(kPacketLabel, FLAC__StreamDecoderStateString[decoder_state]));
  std::vector<float>& out = state.sink.samples();
  uint64_t total = state.total_frames;
  // Cuts samples beyond the declared length: with 1000 stereo frames declared and 2304 samples
  // decoded, 2000 remain. A shorter result stays as it is, and the division test keeps the product
  // from overflowing.
  if (total != 0 && state.channels != 0 && total <= UINT64_MAX / state.channels && total * state.channels < out.size())
    out.resize(total * state.channels);
  return SoundData::create(state.rate, state.channels, std::move(out));
}

}  // namespace audio::decoder::detail
