// The graph family's drawing functions called as a script calls them (frame,
// lock and source copy included) at 1280 x 720, beside pixman's bilinear
// scale and affine transform and ImageMagick's box blur on one thread; the
// copies of small rectangles out of a large source beside the rectangles
// copied alone; a blur whose radius is the width beside one of radius 8.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <wand/MagickWand.h>

#include <cmath>
#include <memory>
#include <vector>

#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/sprite.h"
#include "hll/state.h"
#include "libs/graph/graph_lib.h"
#include "testing/headless_state.h"
#include "testing/vm_harness.h"

namespace {

// Each library benchmark builds a Run and fills its sprites before the timed loop, in which
// Run::call sends the named function through the VM harness to the first registered library.
// Sprite 1 is the source and sprite 2 the destination; both live on between iterations, so a
// destination starts each pass with what the last one left. The runs to compare against do without
// Run and work on buffers from words or on textures of their own.
constexpr int32_t kW = 1280, kH = 720;

struct Run {
  // Declared first, so it is destroyed last: the context the constructor makes from it sits in the
  // state, which goes earlier.
  gfx::WorkerPool pool{1};
  hll::StateHandle state;
  std::vector<vm::HllLibrary> libs;
  std::unique_ptr<vm::Vm> machine;
  testing_support::RecordingHost host;

  Run(int32_t w = kW, int32_t h = kH) {
    state = testing_support::headless_shared(w, h);
    state->with([&](hll::HllState& s) { s.gfx.emplace(std::move(*gfx::new_context(w, h, pool))); });
    libs = libs::graph_lib::register_graph_libraries(state);
    machine = std::move(*testing_support::make_empty_vm(14));
  }
  void sprite(int32_t n, int32_t w, int32_t h) {
    state->with([&](hll::HllState& s) {
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
      sp.width = w;
      sp.height = h;
      sp.node.has_alpha = true;
      gfx::Texture t = gfx::texture::new_filled(w, h, 0);
      // The product is taken before the shift and the cast keeps the low byte: byte 1 is
      // 2654435761 >> 13 = 324027, which leaves 187. Alpha bytes are filled the same way, so the
      // sprite mixes opacities.
      for (std::size_t i = 0; i < t.pixels.size(); ++i) t.pixels[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
      sp.texture = std::move(t);
    });
  }
  void call(std::string_view name, std::vector<vm::HllValue> args) {
    auto r = testing_support::call_library(*machine, host, libs[0], name, args);
    benchmark::DoNotOptimize(r);
  }
};

vm::HllValue I(int32_t v) { return vm::cell::Int{v}; }
vm::HllValue F(float v) { return vm::cell::Float{v}; }

// Pixels with varied colours and the top byte, alpha in PIXMAN_a8b8g8r8, forced to 255: word 1
// goes from 0x9E3779B1 to 0xFF3779B1. On a little-endian machine they lie in memory as R, G, B, A,
// the order the ImageMagick import asks for.
std::vector<uint32_t> words(int32_t w, int32_t h) {
  std::vector<uint32_t> v(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint32_t>(i * 2654435761u) | 0xFF000000u;
  return v;
}

void BM_LibCopyStretch640To1280(benchmark::State& st) {
  Run r;
  r.sprite(1, 640, 360);
  r.sprite(2, kW, kH);
  for (auto _ : st) r.call("CopyStretch", {I(2), I(0), I(0), I(kW), I(kH), I(1), I(0), I(0), I(640), I(360)});
}
BENCHMARK(BM_LibCopyStretch640To1280)->Unit(benchmark::kMillisecond);

// The same stretch writing alpha too: no destination byte is read.
void BM_LibCopyStretchWithAlphaMap640To1280(benchmark::State& st) {
  Run r;
  r.sprite(1, 640, 360);
  r.sprite(2, kW, kH);
  for (auto _ : st)
    r.call("CopyStretchWithAlphaMap", {I(2), I(0), I(0), I(kW), I(kH), I(1), I(0), I(0), I(640), I(360)});
}
BENCHMARK(BM_LibCopyStretchWithAlphaMap640To1280)->Unit(benchmark::kMillisecond);

// A reduction by two: each group of destination columns reads source pixels
// too far apart for one window, so the row loop gathers them.
void BM_LibCopyReduce1280To640(benchmark::State& st) {
  Run r;
  r.sprite(1, kW, kH);
  r.sprite(2, 640, 360);
  for (auto _ : st) r.call("CopyReduce", {I(2), I(0), I(0), I(640), I(360), I(1), I(0), I(0), I(kW), I(kH)});
}
BENCHMARK(BM_LibCopyReduce1280To640)->Unit(benchmark::kMillisecond);

void BM_PixmanBilinearScale640To1280(benchmark::State& st) {
  // pixman works on these vectors in place, so they have to outlive both images.
  auto src_words = words(640, 360), dst_words = words(kW, kH);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, 640, 360, src_words.data(), 640 * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, dst_words.data(), kW * 4);
  pixman_transform_t t;
  // A pixman transform leads from destination to source, so doubling the size takes a scale of
  // 0.5: destination column 1000 reads near source column 500.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : st) pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanBilinearScale640To1280)->Unit(benchmark::kMillisecond);

void BM_LibCopyRotZoom30(benchmark::State& st) {
  Run r;
  r.sprite(1, kW, kH);
  r.sprite(2, kW, kH);
  for (auto _ : st) r.call("CopyRotZoom", {I(2), I(1), I(0), I(0), I(kW), I(kH), F(30.0f), F(1.2f)});
}
BENCHMARK(BM_LibCopyRotZoom30)->Unit(benchmark::kMillisecond);

void BM_PixmanAffine30Zoom12(benchmark::State& st) {
  auto src_words = words(kW, kH), dst_words = words(kW, kH);
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, src_words.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8b8g8r8, kW, kH, dst_words.data(), kW * 4);
  // Dividing by the zoom follows from the same direction, destination to source: a larger picture
  // takes smaller source steps, here c = 0.866 / 1.2 = 0.722 and n = 0.5 / 1.2 = 0.417.
  const double a = 30.0 * M_PI / 180.0, z = 1.2, c = std::cos(a) / z, n = std::sin(a) / z;
  const double cx = kW / 2.0, cy = kH / 2.0;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(c);
  t.matrix[0][1] = pixman_double_to_fixed(-n);
  // The translations hold the centre still. This one is 640 - 461.9 + 150 = 328.1, so the centre
  // maps to 461.9 - 150 + 328.1 = 640 again.
  t.matrix[0][2] = pixman_double_to_fixed(cx - c * cx + n * cy);
  t.matrix[1][0] = pixman_double_to_fixed(n);
  t.matrix[1][1] = pixman_double_to_fixed(c);
  t.matrix[1][2] = pixman_double_to_fixed(cy - n * cx - c * cy);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // With no repeat set, samples outside the source are transparent, and OVER leaves the
  // destination as it was there; SRC would clear it.
  for (auto _ : st) pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}
BENCHMARK(BM_PixmanAffine30Zoom12)->Unit(benchmark::kMillisecond);

void lib_blur(benchmark::State& st, std::string_view name) {
  Run r;
  r.sprite(1, kW, kH);
  r.sprite(2, kW, kH);
  const int32_t radius = static_cast<int32_t>(st.range(0));
  // Source and destination are separate sprites, so each pass blurs the same sharp pixels and not
  // the result of the pass before.
  for (auto _ : st) r.call(name, {I(2), I(0), I(0), I(1), I(0), I(0), I(kW), I(kH), I(radius)});
}
void BM_LibCopyWidthBlur(benchmark::State& st) { lib_blur(st, "CopyWidthBlur"); }
void BM_LibCopyHeightBlur(benchmark::State& st) { lib_blur(st, "CopyHeightBlur"); }
// At 1279, kW - 1, the radius reaches from one end of a row to the other; in the height blur it
// goes well past the 720 rows.
BENCHMARK(BM_LibCopyWidthBlur)->Arg(8)->Arg(100)->Arg(1279)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibCopyHeightBlur)->Arg(8)->Arg(1279)->Unit(benchmark::kMillisecond);

// ImageMagick's box blur: a normalised 17-tap rectangle kernel, on one thread.
void magick_box_blur(benchmark::State& st, const char* kernel_spec) {
  MagickWandGenesis();
  SetMagickResourceLimit(ThreadResource, 1);
  MagickWand* wand = NewMagickWand();
  auto px = words(kW, kH);
  MagickConstituteImage(wand, kW, kH, "RGBA", CharPixel, px.data());
  KernelInfo* kernel = AcquireKernelInfo(kernel_spec);
  // Normalising gives each of the 17 taps a weight of 1/17, so the blur keeps the brightness
  // instead of summing 17 pixels.
  ScaleKernelInfo(kernel, 1.0, NormalizeValue);
  for (auto _ : st) {
    // The morphology replaces the image of the wand it is given, so each pass takes a fresh clone;
    // on one wand the blurs would pile up. Cloning and destroying count in the time.
    MagickWand* copy = CloneMagickWand(wand);
    MagickMorphologyImage(copy, ConvolveMorphology, 1, kernel);
    benchmark::DoNotOptimize(copy);
    DestroyMagickWand(copy);
  }
  DestroyKernelInfo(kernel);
  DestroyMagickWand(wand);
  MagickWandTerminus();
}
void BM_MagickBoxBlurWidth8(benchmark::State& st) { magick_box_blur(st, "Rectangle:17x1"); }
void BM_MagickBoxBlurHeight8(benchmark::State& st) { magick_box_blur(st, "Rectangle:1x17"); }
BENCHMARK(BM_MagickBoxBlurWidth8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagickBoxBlurHeight8)->Unit(benchmark::kMillisecond);

// 1000 copies of 64 x 64 out of a 1920 x 1080 source, through the library
// and as the rectangles alone.
void BM_Lib1000Copies64From1080p(benchmark::State& st) {
  Run r(1920, 1080);
  r.sprite(1, 1920, 1080);
  r.sprite(2, 1920, 1080);
  // One iteration is 1000 calls, so its milliseconds read as microseconds per copy. The moduli
  // keep the rectangles inside 1920 x 1080, at most 1849 + 64 = 1913 across and 1009 + 64 = 1073
  // down, so none needs clipping.
  for (auto _ : st)
    for (int32_t i = 0; i < 1000; ++i)
      r.call("Copy",
             {I(2), I((i * 67) % 1850), I((i * 31) % 1010), I(1), I((i * 13) % 1850), I((i * 7) % 1010), I(64), I(64)});
}
BENCHMARK(BM_Lib1000Copies64From1080p)->Unit(benchmark::kMillisecond);

void BM_Plain1000Copies64From1080p(benchmark::State& st) {
  gfx::Texture src = gfx::texture::new_filled(1920, 1080, 0x80402010u);
  gfx::Texture dst = gfx::texture::new_filled(1920, 1080, 0);
  for (auto _ : st)
    for (int32_t i = 0; i < 1000; ++i)
      gfx::draw::copy(dst, (i * 67) % 1850, (i * 31) % 1010, src, (i * 13) % 1850, (i * 7) % 1010, 64, 64);
}
BENCHMARK(BM_Plain1000Copies64From1080p)->Unit(benchmark::kMillisecond);

}  // namespace
