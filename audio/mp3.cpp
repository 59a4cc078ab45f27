// MPEG audio through libmpg123 in gapless mode, decoded to floats from memory.
#include <cstring>
#include <mutex>

#include <mpg123.h>

#include "audio/decoder_detail.h"

namespace audio::decoder::detail {
namespace {

// The source pointer is the one given to mpg123_open_handle, so it must be a MemoryReader that
// lives through the whole decode.
ssize_t read_cb(void* source, void* buffer, size_t size) {
  return static_cast<ssize_t>(static_cast<MemoryReader*>(source)->read(buffer, size));
}

off_t seek_cb(void* source, off_t offset, int whence) {
  return static_cast<off_t>(static_cast<MemoryReader*>(source)->seek(offset, whence));
}

// Frees the handle on whichever return decode_mp3 takes, error returns included.
struct HandleOwner {
  mpg123_handle* handle = nullptr;
  ~HandleOwner() {
    if (handle) {
      mpg123_close(handle);
      mpg123_delete(handle);
    }
  }
};

}  // namespace

AudioResult<SoundRef> decode_mp3(Bytes bytes) {
  static std::once_flag init_once;  // library set-up only, no game state
  std::call_once(init_once, [] { mpg123_init(); });
  HandleOwner owner;
  int err = MPG123_OK;
  owner.handle = mpg123_new(nullptr, &err);
  if (!owner.handle) return std::unexpected(AudioError::decode(kCodecLabel, mpg123_plain_strerror(err)));
  mpg123_handle* mh = owner.handle;
  mpg123_param(mh, MPG123_FLAGS, MPG123_GAPLESS | MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
  // Clears the accepted formats; the loop then allows float output alone, at each rate the library
  // knows. The division by sizeof(float) and the memcpy below depend on that.
  mpg123_format_none(mh);
  const long* rates = nullptr;
  std::size_t rate_count = 0;
  mpg123_rates(&rates, &rate_count);
  for (std::size_t i = 0; i < rate_count; ++i)
    mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
  MemoryReader source{bytes};
  // The third callback, for cleanup, is null because the reader is a local that needs no release
  // by the library.
  if (mpg123_replace_reader_handle(mh, read_cb, seek_cb, nullptr) != MPG123_OK ||
      mpg123_open_handle(mh, &source) != MPG123_OK)
    return std::unexpected(AudioError::decode(kProbeLabel, mpg123_strerror(mh)));

  uint32_t rate = 0;
  uint16_t channels = 0;
  SampleSink sink;
  std::vector<float>& out = sink.samples();
  while (true) {
    off_t frame_number = 0;
    unsigned char* audio = nullptr;
    size_t size = 0;
    int r = mpg123_decode_frame(mh, &frame_number, &audio, &size);
    // The whole file is already in memory, so a call for more input means the end just as DONE
    // does.
    if (r == MPG123_DONE || r == MPG123_NEED_MORE) break;
    if (r == MPG123_NEW_FORMAT) {
      long new_rate = 0;
      int new_channels = 0, encoding = 0;
      mpg123_getformat(mh, &new_rate, &new_channels, &encoding);
      // The first format report fixes rate and channels. If none arrives, rate stays 0 and
      // SoundData::create answers with an invalid sample rate error.
      if (rate == 0) rate = static_cast<uint32_t>(new_rate);
      if (channels == 0) channels = static_cast<uint16_t>(new_channels);
      if (channels != 1 && channels != 2) return std::unexpected(AudioError::unsupported_channels(channels));
      if (static_cast<uint16_t>(new_channels) != channels)
        return std::unexpected(AudioError::decode(kPacketLabel, "the channel count changes inside the stream"));
      if (size == 0) continue;
    } else if (r != MPG123_OK) {
      return std::unexpected(AudioError::decode(kPacketLabel, mpg123_strerror(mh)));
    }
    // Counts floats over all channels, not frames: 1152 stereo frames are 9216 bytes, so 2304
    // floats.
    std::size_t count = size / sizeof(float);
    // A frame that gapless trimming cut away entirely decodes to nothing, and
    // the output may still be empty (its buffer null): nothing to copy.
    if (count == 0) continue;
    if (!sink.room_for(count)) return std::unexpected(too_long(kPacketLabel));
    std::size_t at = out.size();
    out.resize(at + count);
    // The address is taken after the resize, which may have moved the buffer.
    std::memcpy(out.data() + at, audio, count * sizeof(float));
    // Clamps just the samples appended now; the earlier ones were clamped in their own pass.
    for (std::size_t i = at; i < out.size(); ++i) out[i] = clamp_sample(out[i]);
  }
  return SoundData::create(rate, channels, std::move(out));
}

}  // namespace audio::decoder::detail
