// JPEG: decoding through libjpeg into RGB, grey and CMYK converted; frames of
// more than 8 bits a sample and lossless frames through the deep decoder.
#include "formats/cg/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/numeric.h"
#include "core/try.h"
#include "formats/cg/jpeg_deep.h"

namespace cg {

namespace {

// libjpeg's default error handler exits the process. This one records the
// message and longjmps back into jpeg_read_header_c or jpeg_read_pixels_c, the
// only functions that call into libjpeg and can fail; neither holds an object
// with a destructor across the jump.
struct JpegErr {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void jpeg_on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  err->mgr.format_message(cinfo, err->text);
  longjmp(err->jump, 1);
}

void jpeg_on_message(j_common_ptr) {}

enum JpegOutcome { kJpegOk = 0, kJpegError, kJpegNoInfo };

// One decompression in two steps, so that the caller can size its own output
// between them. Each step sets its own jump target and holds no object with a
// destructor; the state lives in this plain struct in the caller's frame.
struct JpegRun {
  jpeg_decompress_struct cinfo;
  JpegErr err;
  bool live = false;  // cinfo was created and not yet destroyed
};

int jpeg_read_header_c(JpegRun* run, const uint8_t* data, std::size_t size) {
  std::memset(&run->cinfo, 0, sizeof run->cinfo);
  run->cinfo.err = jpeg_std_error(&run->err.mgr);
  run->err.mgr.error_exit = jpeg_on_error;
  run->err.mgr.output_message = jpeg_on_message;
  run->err.text[0] = 0;
  if (setjmp(run->err.jump)) {
    jpeg_destroy_decompress(&run->cinfo);
    run->live = false;
    return kJpegError;
  }
  jpeg_create_decompress(&run->cinfo);
  run->live = true;
  jpeg_mem_src(&run->cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&run->cinfo, FALSE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&run->cinfo);
    run->live = false;
    return kJpegNoInfo;
  }
  return kJpegOk;
}

// Decodes every scanline into `out` (width * height * components of the chosen
// output space) and releases the decompressor, on success and on error alike.
int jpeg_read_pixels_c(JpegRun* run, J_COLOR_SPACE space, uint8_t* out) {
  if (setjmp(run->err.jump)) {
    jpeg_destroy_decompress(&run->cinfo);
    run->live = false;
    return kJpegError;
  }
  run->cinfo.out_color_space = space;
  jpeg_start_decompress(&run->cinfo);
  const std::size_t stride = std::size_t{run->cinfo.output_width} * run->cinfo.output_components;
  while (run->cinfo.output_scanline < run->cinfo.output_height) {
    JSAMPROW row = out + stride * run->cinfo.output_scanline;
    jpeg_read_scanlines(&run->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&run->cinfo);
  jpeg_destroy_decompress(&run->cinfo);
  run->live = false;
  return kJpegOk;
}

struct JpegRunGuard {
  JpegRun& run;
  ~JpegRunGuard() {
    if (run.live) jpeg_destroy_decompress(&run.cinfo);
  }
};

// Both decoders size their memory by the frame before its data runs out (a
// progressive frame's coefficients, the picture), so a few hundred bytes that
// declare 8192 x 8192 would cost most of a gigabyte and a second. No decoder
// is run over Huffman-coded data with fewer bits than the frame has blocks:
// every complete frame holds many times that, and a cut one is refused for
// what its bytes are. Arithmetic coding can take less than a bit a block, so
// such a frame is left to its decoder.
core::CoreResult<void> check_coded_size(core::Bytes b, const JpegFrame& frame) {
  if (frame.arithmetic()) return {};
  const uint64_t held = frame.scan_data == 0 ? 0 : b.size() - frame.scan_data;
  if (held < (frame.least_coded_bits() + 7) / 8)
    return std::unexpected(core::CoreError::format("JPEG", "JPEG scan data cannot fill its frame"));
  return {};
}

// libjpeg's header and, when pixels are to follow, the frame held to the image
// limits and to its coded data (`frame`: the marker scan's view of the file).
core::CoreResult<void> read_header(JpegRun& run, core::Bytes b, const char* no_info,
                                   const std::optional<JpegFrame>& frame, bool for_pixels = true) {
  int rc = jpeg_read_header_c(&run, b.data(), b.size());
  if (rc == kJpegNoInfo) return std::unexpected(core::CoreError::format("JPEG", no_info));
  if (rc != kJpegOk) return std::unexpected(core::CoreError::format("JPEG", run.err.text));
  if (!for_pixels) return {};
  TRY(cg::check_image_size("JPEG", run.cinfo.image_width, run.cinfo.image_height));
  if (frame) TRY(check_coded_size(b, *frame));
  return {};
}

enum class Source { Grey, Cmyk, Colour };

Source source_of(const JpegRun& run) {
  switch (run.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: return Source::Grey;
    case JCS_CMYK:
    case JCS_YCCK: return Source::Cmyk;
    default: return Source::Colour;
  }
}

// Pixels as `channels` (3 or 4) bytes each: grey replicated, CMYK multiplied
// by K, colour straight from the decoder; a fourth channel is 255.
core::CoreResult<std::vector<uint8_t>> decode_pixels(JpegRun& run, int channels) {
  const std::size_t n = std::size_t{run.cinfo.image_width} * run.cinfo.image_height;
  const Source source = source_of(run);
  if (source == Source::Colour) {
    std::vector<uint8_t> out(n * channels);
    if (jpeg_read_pixels_c(&run, channels == 4 ? JCS_EXT_RGBA : JCS_RGB, out.data()) != kJpegOk)
      return std::unexpected(core::CoreError::format("JPEG", run.err.text));
    return out;
  }
  const int in_channels = source == Source::Grey ? 1 : 4;
  std::vector<uint8_t> raw(n * in_channels);
  if (jpeg_read_pixels_c(&run, source == Source::Grey ? JCS_GRAYSCALE : JCS_CMYK, raw.data()) != kJpegOk)
    return std::unexpected(core::CoreError::format("JPEG", run.err.text));
  std::vector<uint8_t> out(n * channels, 255);
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t* d = &out[i * channels];
    if (source == Source::Grey) {
      d[0] = d[1] = d[2] = raw[i];
    } else {
      const unsigned k = raw[i * 4 + 3];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(raw[i * 4 + c] * k / 255);
    }
  }
  return out;
}

// Whether the frame is one that only the deep decoder reads. A frame without
// pixels stays with libjpeg, which names that fault before it looks at the
// sample depth.
bool is_deep(const std::optional<JpegFrame>& frame) {
  return frame && frame->needs_deep_decoder() && frame->width != 0 && frame->height != 0 && frame->components != 0;
}

// A deep frame's pixels, its header's facts held to the image limits and to
// its coded data first.
core::CoreResult<std::vector<uint8_t>> decode_deep(core::Bytes b, const JpegFrame& frame, int channels) {
  TRY(cg::check_image_size("JPEG", frame.width, frame.height));
  TRY(check_coded_size(b, frame));
  return decode_deep_jpeg(b, frame, channels);
}

CgMetrics jpeg_metrics(int32_t w, int32_t h) { return CgMetrics{0, 0, w, h, 24, w * 3, 1, true, false}; }

}  // namespace

bool is_jpeg(core::Bytes b) { return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8; }

core::CoreResult<RgbImage> decode_jpeg_rgb(core::Bytes b) {
  const std::optional<JpegFrame> frame = scan_jpeg_frame(b);
  if (is_deep(frame)) {
    RgbImage out{static_cast<int32_t>(frame->width), static_cast<int32_t>(frame->height), {}};
    out.rgb = TRY(decode_deep(b, *frame, 3));
    return out;
  }
  JpegRun run;
  JpegRunGuard guard{run};
  TRY(read_header(run, b, "missing JPEG info", frame));
  RgbImage out{static_cast<int32_t>(run.cinfo.image_width), static_cast<int32_t>(run.cinfo.image_height), {}};
  out.rgb = TRY(decode_pixels(run, 3));
  return out;
}

core::CoreResult<CgImage> decode_jpeg(core::Bytes b) {
  const std::optional<JpegFrame> frame = scan_jpeg_frame(b);
  if (is_deep(frame)) {
    const int32_t w = static_cast<int32_t>(frame->width), h = static_cast<int32_t>(frame->height);
    std::vector<uint8_t> rgba = TRY(decode_deep(b, *frame, 4));
    return CgImage::from(jpeg_metrics(w, h), std::move(rgba), CgType::Jpeg);
  }
  JpegRun run;
  JpegRunGuard guard{run};
  TRY(read_header(run, b, "missing JPEG info", frame));
  const int32_t w = static_cast<int32_t>(run.cinfo.image_width), h = static_cast<int32_t>(run.cinfo.image_height);
  std::vector<uint8_t> rgba = TRY(decode_pixels(run, 4));
  return CgImage::from(jpeg_metrics(w, h), std::move(rgba), CgType::Jpeg);
}

core::CoreResult<CgMetrics> read_jpeg_info(core::Bytes b) {
  // libjpeg refuses a deep frame's header; the frame header itself has the facts.
  const std::optional<JpegFrame> frame = scan_jpeg_frame(b);
  if (is_deep(frame)) return jpeg_metrics(static_cast<int32_t>(frame->width), static_cast<int32_t>(frame->height));
  JpegRun run;
  JpegRunGuard guard{run};
  TRY(read_header(run, b, "missing JPEG header info", frame, false));
  const int32_t w = static_cast<int32_t>(run.cinfo.image_width), h = static_cast<int32_t>(run.cinfo.image_height);
  return jpeg_metrics(w, h);
}

}  // namespace cg
