// CG decoding speed: QNT beside a bare inflate of its planes, and PNG and JPEG
// through the dispatcher beside the libraries called directly.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "formats/cg/cg.h"
#include "formats/cg/qnt.h"
#include "testing/cg_writers.h"
#include "testing/jpeg_writers.h"

namespace {

constexpr int32_t kW = 1280, kH = 720;

// Built on the first call and kept for the whole process, so the QNT, PNG and JPEG inputs below
// all encode the same pixels.
const testing_support::ByteVec& picture() {
  static const testing_support::ByteVec px = testing_support::rgba_pattern(kW, kH, 42);
  return px;
}

const testing_support::ByteVec& qnt() {
  static const testing_support::ByteVec f = testing_support::qnt_file(kW, kH, picture());
  return f;
}

void BM_QntDecode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cg::decode(qnt()));
  // Items are pixels, 1280 * 720 = 921,600 per decode. The 64-bit iteration count comes first, so
  // the whole product is computed in 64 bits.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_QntDecode)->Unit(benchmark::kMillisecond);

// The floor: inflating both planes with zlib and nothing else.
void BM_QntPlanesInflateOnly(benchmark::State& state) {
  // The header is parsed once outside the loop, so the timed part holds only the two inflates.
  auto h = cg::qnt::read_header(qnt()).value();
  const std::size_t pw = kW, ph = kH;  // even sides: no padding
  std::vector<uint8_t> colour(pw * ph * 3), alpha(pw * ph);
  for (auto _ : state) {
    // uncompress reads n as the room in the buffer and overwrites it with the length produced, so
    // it is set again before each call.
    uLongf n = colour.size();
    uncompress(colour.data(), &n, qnt().data() + h.hdr_size, h.pixel_size);
    n = alpha.size();
    // The alpha stream follows the colour stream directly, so it starts pixel_size bytes after the
    // end of the header.
    uncompress(alpha.data(), &n, qnt().data() + h.hdr_size + h.pixel_size, h.alpha_size);
    benchmark::DoNotOptimize(colour.data());
    benchmark::DoNotOptimize(alpha.data());
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_QntPlanesInflateOnly)->Unit(benchmark::kMillisecond);

const testing_support::ByteVec& png() {
  static const testing_support::ByteVec f =
      cg::encode(testing_support::cg_image(kW, kH, picture()), cg::CgType::Png).value();
  return f;
}

void BM_PngDecodeDispatcher(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cg::decode(png()));
}
BENCHMARK(BM_PngDecodeDispatcher)->Unit(benchmark::kMillisecond);

void BM_PngDecodeLibpng(benchmark::State& state) {
  std::vector<uint8_t> out(std::size_t(kW) * kH * 4);
  for (auto _ : state) {
    png_image image;
    // libpng's simplified API needs the struct zeroed and its version set before the read begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png().data(), png().size());
    // Beginning the read fills in the file's own format. Replacing it before the finish makes
    // libpng convert to four bytes a pixel, which is what `out` is sized for; the row stride of 0
    // means tightly packed rows.
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PngDecodeLibpng)->Unit(benchmark::kMillisecond);

const testing_support::ByteVec& jpeg() {
  static const testing_support::ByteVec f = testing_support::convert_from_rgba(kW, kH, picture(), "jpg", "-quality 90");
  return f;
}

void BM_JpegDecodeDispatcher(benchmark::State& state) {
  if (jpeg().empty()) return state.SkipWithError("convert is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(cg::decode(jpeg()));
}
BENCHMARK(BM_JpegDecodeDispatcher)->Unit(benchmark::kMillisecond);

void BM_JpegDecodeLibjpeg(benchmark::State& state) {
  if (jpeg().empty()) return state.SkipWithError("convert is not installed");
  std::vector<uint8_t> out(std::size_t(kW) * kH * 3);
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager has to be in place before the decompressor is created, since creation can
    // already report errors through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg().data(), jpeg().size());
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header picks a default output colour space, so this must come after it and
    // before decompression starts. Three bytes a pixel match the size of `out`.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew each
      // time: scanline 2 starts at byte 2 * 1280 * 3 = 7680.
      JSAMPROW row = out.data() + std::size_t(cinfo.output_scanline) * kW * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_JpegDecodeLibjpeg)->Unit(benchmark::kMillisecond);

// A 315-byte progressive JPEG declaring 8192 x 8192 whose first scan is cut
// off: refused for what its bytes are, not after the whole frame's memory.
// The argument is the sample precision: 12 goes to the deep decoder, 8 to
// libjpeg.
void BM_CutProgressiveJpeg(benchmark::State& state) {
  // Built before the loop, so only the decode call is timed.
  const auto file = testing_support::cut_progressive_jpeg(8192, 8192, static_cast<int>(state.range(0)), 3, 315);
  for (auto _ : state) benchmark::DoNotOptimize(cg::decode(file));
}
BENCHMARK(BM_CutProgressiveJpeg)->Arg(12)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace
