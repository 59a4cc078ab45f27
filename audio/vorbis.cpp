// Ogg Vorbis through vorbisfile, reading from memory.
#include <cstring>

#include <fmt/format.h>
#include <vorbis/vorbisfile.h>

#include "audio/decoder_detail.h"

namespace audio::decoder {
namespace detail {
namespace {

// Decodes a whole Ogg Vorbis stream held in memory into interleaved float samples. vorbisfile
// pulls its bytes through three callbacks that share one MemoryReader and its position. The decode
// opens the stream, checks channels and rate, then reads blocks until the end and hands the
// samples to SoundData. An error at any step discards what was decoded so far.
size_t read_cb(void* ptr, size_t size, size_t count, void* source) {
  if (size == 0) return 0;
  return static_cast<MemoryReader*>(source)->read(ptr, size * count) / size;
}

int seek_cb(void* source, ogg_int64_t offset, int whence) {
  return static_cast<MemoryReader*>(source)->seek(offset, whence) < 0 ? -1 : 0;
}

long tell_cb(void* source) { return static_cast<long>(static_cast<MemoryReader*>(source)->at); }

std::string vorbis_text(int code) {
  switch (code) {
    case OV_EREAD: return "read error";
    case OV_EFAULT: return "internal decoder fault";
    case OV_EIMPL: return "unsupported feature";
    case OV_EINVAL: return "invalid argument";
    case OV_ENOTVORBIS: return "not Vorbis data";
    case OV_EBADHEADER: return "invalid Vorbis header";
    case OV_EVERSION: return "unsupported Vorbis version";
    case OV_ENOTAUDIO: return "not an audio packet";
    case OV_EBADPACKET: return "invalid packet";
    case OV_EBADLINK: return "invalid stream link";
    case OV_ENOSEEK: return "stream is not seekable";
    case OV_HOLE: return "lost or corrupt data in the Ogg stream";
    default: return fmt::format("error {}", code);
  }
}

// Calls ov_clear on every return path once `open` is set. It stays false after a failed open,
// because vorbisfile has then already cleared the struct itself.
struct FileOwner {
  OggVorbis_File file;
  bool open = false;
  ~FileOwner() {
    if (open) ov_clear(&file);
  }
};

}  // namespace

AudioResult<SoundRef> decode_vorbis_with(Bytes bytes, const char* open_label, const char* read_label) {
  // Declared before the owner so that it outlives it: vorbisfile keeps this pointer until
  // ov_clear. The null close callback leaves the reader to the stack.
  MemoryReader source{bytes};
  FileOwner owner;
  ov_callbacks callbacks{read_cb, seek_cb, nullptr, tell_cb};
  int r = ov_open_callbacks(&source, &owner.file, nullptr, 0, callbacks);
  if (r != 0) return std::unexpected(AudioError::decode(open_label, vorbis_text(r)));
  owner.open = true;
  vorbis_info* info = ov_info(&owner.file, -1);
  if (!info) return std::unexpected(AudioError::decode(open_label, "no Vorbis stream"));
  int channels = info->channels;
  if (channels != 1 && channels != 2)
    return std::unexpected(AudioError::unsupported_channels(static_cast<uint16_t>(std::clamp(channels, 0, 65535))));
  if (info->rate <= 0) return std::unexpected(AudioError::invalid_sample_rate(0));
  uint32_t rate = static_cast<uint32_t>(info->rate);

  SampleSink sink;
  ogg_int64_t total = ov_pcm_total(&owner.file, -1);
  // The total counts frames, so stereo needs twice as many samples. It is only a hint; an error
  // code or 0 skips the reservation.
  if (total > 0) sink.reserve(static_cast<uint64_t>(total) * channels);
  std::vector<float>& out = sink.samples();
  int section = 0;
  while (true) {
    float** pcm = nullptr;
    long n = ov_read_float(&owner.file, &pcm, 4096, &section);
    if (n == 0) break;
    // Even OV_HOLE, a gap that vorbisfile could read past, fails the whole decode.
    if (n < 0) return std::unexpected(AudioError::decode(read_label, vorbis_text(static_cast<int>(n))));
    vorbis_info* now = ov_info(&owner.file, section);
    // A chained stream may switch format between links. Without this check, a mono link after a
    // stereo one would make the loop below read a pcm[1] that does not exist.
    if (!now || now->channels != channels)
      return std::unexpected(AudioError::decode(read_label, "chained stream changes its channel count"));
    if (!pcm) continue;
    std::size_t count = static_cast<std::size_t>(n) * channels;
    if (!sink.room_for(count)) return std::unexpected(too_long(read_label));
    // With 10 samples held and 3 stereo frames read, count is 6 and the frames fill indexes 10 to
    // 15, left before right.
    std::size_t at = out.size();
    out.resize(at + count);
    float* dst = out.data() + at;
    if (channels == 1) {
      for (long i = 0; i < n; ++i) dst[i] = clamp_sample(pcm[0][i]);
    } else {
      for (long i = 0; i < n; ++i) {
        dst[2 * i] = clamp_sample(pcm[0][i]);
        dst[2 * i + 1] = clamp_sample(pcm[1][i]);
      }
    }
  }
  return SoundData::create(rate, static_cast<uint16_t>(channels), std::move(out));
}

}  // namespace detail

AudioResult<SoundRef> decode_ogg_vorbis(Bytes bytes) {
  return detail::decode_vorbis_with(bytes, kVorbisLabel, kVorbisLabel);
}

}  // namespace audio::decoder
