// JPEG: decoding through libjpeg into RGB, grey and CMYK converted.
#include "core/cg/jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "core/numeric.h"
#include "core/try.h"

namespace core::codecs {

namespace {

// libjpeg's default error handler exits the process. This one records the
// message and longjmps back into jpeg_decode_c, the only function that calls
// into libjpeg; it holds no object with a destructor and allocates with malloc.
struct JpegErr {
  // This has to stay the first member: libjpeg only knows the jpeg_error_mgr, and jpeg_on_error
  // casts that pointer back to the whole JpegErr.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, while cinfo is still alive; the text lies in JpegRun
// and so outlives the decompressor.
void jpeg_on_error(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegErr*>(cinfo->err);
  err->mgr.format_message(cinfo, err->text);
  longjmp(err->jump, 1);
}

// Replaces libjpeg's default, which prints to stderr. Warnings about damaged data are dropped and
// decoding goes on.
void jpeg_on_message(j_common_ptr) {}

enum JpegOutcome { kJpegOk = 0, kJpegError, kJpegNoInfo, kJpegTooLarge };

// Callers start it zeroed, so samples is null until jpeg_decode_c allocates it and can be freed
// after any failure.
struct JpegRun {
  const uint8_t* data;
  std::size_t size;
  int header_only;
  JpegErr err;
  JDIMENSION width, height;
  int components;    // of the output: 1 grey, 3 RGB, 4 CMYK
  uint8_t* samples;  // malloc'd, width * height * components
};

int jpeg_decode_c(JpegRun* run) {
  jpeg_decompress_struct cinfo;
  // Zeroed so that jpeg_destroy_decompress finds a null memory manager and does nothing if
  // creation itself fails.
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&run->err.mgr);
  run->err.mgr.error_exit = jpeg_on_error;
  run->err.mgr.output_message = jpeg_on_message;
  run->err.text[0] = 0;
  // Must come before the first call that can raise an error. The sample buffer is held in run, not
  // in a local, so run_jpeg can still free it after the jump.
  if (setjmp(run->err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return kJpegError;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, run->data, static_cast<unsigned long>(run->size));
  // With FALSE, a stream holding only tables comes back as a return value instead of raising an
  // error.
  if (jpeg_read_header(&cinfo, FALSE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return kJpegNoInfo;
  }
  run->width = cinfo.image_width;
  run->height = cinfo.image_height;
  // Checked before the decompressor starts and before the sample buffer is sized from these
  // dimensions.
  if (!image_size_ok(run->width, run->height)) {
    jpeg_destroy_decompress(&cinfo);
    return kJpegTooLarge;
  }
  if (run->header_only) {
    jpeg_destroy_decompress(&cinfo);
    return kJpegOk;
  }
  // libjpeg turns YCCK into CMYK but not into RGB, so four-channel images leave here as CMYK and
  // decode_jpeg_rgb finishes the conversion.
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; break;
    default: cinfo.out_color_space = JCS_RGB; break;
  }
  jpeg_start_decompress(&cinfo);
  run->components = cinfo.output_components;
  const std::size_t stride = std::size_t{cinfo.output_width} * cinfo.output_components;
  // The extra byte keeps the request above zero. A 2 x 3 RGB image has a stride of 6 and asks for
  // 19 bytes.
  run->samples = static_cast<uint8_t*>(std::malloc(stride * cinfo.output_height + 1));
  if (!run->samples) {
    std::snprintf(run->err.text, sizeof run->err.text, "out of memory");
    jpeg_destroy_decompress(&cinfo);
    return kJpegError;
  }
  // jpeg_read_scanlines advances output_scanline itself, which both moves the row pointer and ends
  // the loop.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = run->samples + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return kJpegOk;
}

// On success the result points at the caller's own run, and the caller must free run.samples; on
// failure they are already freed.
CoreResult<JpegRun*> run_jpeg(JpegRun& run, Bytes b, bool header_only, const char* no_info) {
  run.data = b.data();
  run.size = b.size();
  run.header_only = header_only;
  int rc = jpeg_decode_c(&run);
  if (rc == kJpegOk) return &run;
  std::free(run.samples);
  run.samples = nullptr;
  if (rc == kJpegNoInfo) return std::unexpected(CoreError::format("JPEG", no_info));
  if (rc == kJpegTooLarge) {
    TRY(cg::check_image_size("JPEG", run.width, run.height));
  }
  return std::unexpected(CoreError::format("JPEG", run.err.text));
}

}  // namespace

bool is_jpeg(Bytes b) { return b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8; }

CoreResult<RgbImage> decode_jpeg_rgb(Bytes b) {
  JpegRun run{};
  TRY(run_jpeg(run, b, false, "missing JPEG info"));
  // Takes ownership before the output vector is allocated, so the samples are freed even if that
  // allocation throws.
  std::unique_ptr<uint8_t, decltype(&std::free)> keep(run.samples, &std::free);
  const std::size_t n = std::size_t{run.width} * run.height;
  RgbImage out{static_cast<int32_t>(run.width), static_cast<int32_t>(run.height), std::vector<uint8_t>(n * 3)};
  const uint8_t* s = run.samples;
  uint8_t* d = out.rgb.data();
  switch (run.components) {
    case 1:
      for (std::size_t i = 0; i < n; ++i) d[i * 3] = d[i * 3 + 1] = d[i * 3 + 2] = s[i];
      break;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        // Here 255 means no ink, so each colour is scaled by K: a sample of 200 with K 128 gives
        // 200 * 128 / 255 = 100.
        unsigned k = s[i * 4 + 3];
        for (int c = 0; c < 3; ++c) d[i * 3 + c] = static_cast<uint8_t>(s[i * 4 + c] * k / 255);
      }
      break;
    default: std::memcpy(d, s, n * 3); break;
  }
  return out;
}

CoreResult<CgImage> decode_jpeg(Bytes b) {
  RgbImage rgb = TRY(decode_jpeg_rgb(b));
  const std::size_t n = std::size_t(rgb.width) * std::size_t(rgb.height);
  std::vector<uint8_t> rgba(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    std::memcpy(&rgba[i * 4], &rgb.rgb[i * 3], 3);
    rgba[i * 4 + 3] = 255;
  }
  // The metrics describe packed 24-bit RGB, so a width of 10 gives 30 bytes a row, although the
  // buffer handed over has four bytes a pixel.
  CgMetrics m{0, 0, rgb.width, rgb.height, 24, rgb.width * 3, 1, true, false};
  return CgImage::from(m, std::move(rgba), CgType::Jpeg);
}

CoreResult<CgMetrics> read_jpeg_info(Bytes b) {
  // A header-only run never allocates samples, so nothing has to be freed here.
  JpegRun run{};
  TRY(run_jpeg(run, b, true, "missing JPEG header info"));
  int32_t w = static_cast<int32_t>(run.width), h = static_cast<int32_t>(run.height);
  return CgMetrics{0, 0, w, h, 24, w * 3, 1, true, false};
}

}  // namespace core::codecs
