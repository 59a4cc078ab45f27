// Fuzz target: runs arbitrary bytes through the program-stream demultiplexer and
// both decoders of the movie front end, checking what comes out: pictures have
// the sequence header's size and planes that hold it, and no more of them come
// than the input has room for picture start codes; audio frames have 1152 finite
// samples per side within the output range; times never run backwards; and the
// sound read with the pictures disabled is the sound read with them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "movie/mpeg1/decoder.h"
#include "movie/mpeg1/rgba.h"

namespace {

void check_frame(const movie::mpeg1::Frame& f, const movie::mpeg1::VideoDecoder& v) {
  if (f.width != static_cast<uint32_t>(v.width()) || f.height != static_cast<uint32_t>(v.height())) __builtin_trap();
  if (f.y.data.size() != std::size_t{f.y.width} * f.y.height || f.y.width < f.width || f.y.height < f.height)
    __builtin_trap();
  if (f.cb.data.size() != std::size_t{f.cb.width} * f.cb.height || f.cr.data.size() != f.cb.data.size())
    __builtin_trap();
}

void run(std::span<const uint8_t> bytes, bool audio_first) {
  movie::mpeg1::Decoder d(movie::mpeg1::BitBuffer::over_memory(bytes));
  d.has_headers();
  movie::mpeg1::Frame frame;
  std::vector<float> pcm;
  std::vector<uint8_t> rgba(16 * 12 * 4);
  double last_picture = -1, last_audio = -1;
  // Every picture handed out takes a picture start code of the video data, four
  // bytes each, so a decoder that hands out more than that never ends.
  const std::size_t picture_bound = bytes.size() / 4;
  std::size_t pictures = 0;
  // Each call that gives something consumes data; the bound lets an endless
  // decoder pass its picture bound, and keeps a slow input from running long.
  for (std::size_t i = 0; i < 2 * (bytes.size() + 8); ++i) {
    bool any = false;
    if (audio_first || (i & 1)) {
      double t;
      if (d.decode_audio_into(pcm, t)) {
        any = true;
        if (pcm.size() != 2304 || t < last_audio) __builtin_trap();
        for (float s : pcm)
          if (!std::isfinite(s) || std::fabs(s) > 1024.0f) __builtin_trap();
        last_audio = t;
      }
    }
    if (d.decode_video_into(frame)) {
      any = true;
      if (++pictures > picture_bound) __builtin_trap();
      check_frame(frame, *d.video());
      if (frame.time < last_picture) __builtin_trap();
      last_picture = frame.time;
      // Both conversion paths: a small resampled copy and, for small pictures,
      // the exact size.
      movie::mpeg1::frame_to_rgba(frame, 16, 12, rgba);
      if (frame.width <= 256 && frame.height <= 256) {
        std::vector<uint8_t> full(std::size_t{frame.width} * frame.height * 4);
        movie::mpeg1::frame_to_rgba(frame, frame.width, frame.height, full);
      }
    }
    if (!any && d.has_ended()) break;
    if (!any && i > 8) break;
  }
}

// With the pictures disabled the sound is the same, frame for frame, as when
// the pictures are left to pile up.
void sound_alone(std::span<const uint8_t> bytes) {
  movie::mpeg1::Decoder alone(movie::mpeg1::BitBuffer::over_memory(bytes));
  movie::mpeg1::Decoder both(movie::mpeg1::BitBuffer::over_memory(bytes));
  alone.has_headers();
  both.has_headers();
  alone.set_video_enabled(false);
  std::vector<float> a, b;
  double ta, tb;
  for (int i = 0; i < 2000; ++i) {
    const bool got_a = alone.decode_audio_into(a, ta);
    const bool got_b = both.decode_audio_into(b, tb);
    if (got_a != got_b) __builtin_trap();
    if (!got_a) break;
    if (a != b || ta != tb) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::span<const uint8_t> bytes(data, size);
  run(bytes, false);
  run(bytes, true);
  sound_alone(bytes);
  return 0;
}
