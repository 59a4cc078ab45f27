// 2-D drawing speed beside outside references in the same run: draw::copy
// against memcpy, sprite drawing against pixman's OVER, stretching against
// pixman's bilinear scale, and the transition kernel at 1, 2 and 8 threads.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <vector>

#include "gfx/draw.h"
#include "gfx/effect.h"
#include "gfx/pool.h"

namespace {

using gfx::Texture;

// A picture of random colours; with `sprite_alpha` its alpha is what a sprite
// holds: a quarter clear, a quarter soft and half opaque, in runs of pixels.
Texture random_texture(int32_t w, int32_t h, uint32_t seed, bool sprite_alpha) {
  // A fixed seed lets an engine benchmark and its reference work on the same picture: seed 2 is
  // the sprite and seed 3 the background on both sides of the OVER comparison.
  std::mt19937 rng(seed);
  Texture t = gfx::texture::new_transparent(w, h);
  uint8_t alpha = 255;
  for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
    const uint32_t r = rng();
    t.pixels[i] = static_cast<uint8_t>(r);
    t.pixels[i + 1] = static_cast<uint8_t>(r >> 8);
    t.pixels[i + 2] = static_cast<uint8_t>(r >> 16);
    if (!sprite_alpha) continue;
    // A new alpha class is drawn every 16 pixels: k = 0 is clear, 1 soft, 2 and 3 opaque. The
    // widths used with sprite alpha, 1280 and 1920, are multiples of 16, so runs start afresh at
    // each row.
    if ((i / 4) % 16 == 0) {
      const uint32_t k = rng() % 4;
      alpha = k == 0 ? 0 : (k == 1 ? static_cast<uint8_t>(rng()) : 255);
    }
    // In a soft run each pixel draws its own alpha. Setting the low bit keeps it from being 0,
    // though 255 can still occur.
    t.pixels[i + 3] = alpha == 0 || alpha == 255 ? alpha : static_cast<uint8_t>(rng() | 1);
  }
  return t;
}

// The same picture as pixman's premultiplied a8r8g8b8 words.
std::vector<uint32_t> to_premultiplied_argb(const Texture& t) {
  std::vector<uint32_t> out(t.pixels.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = t.pixels.data() + i * 4;
    const uint32_t a = p[3];
    // Adding 127 rounds to the nearest value: 200 at alpha 128 is 25727 / 255 = 100. A component
    // of 255 gives exactly a, so no colour exceeds its alpha, as premultiplied pixels require.
    const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
    out[i] = a << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
  }
  return out;
}

// pixman uses the caller's words in place, without copying, so the vector must outlive the image
// and must not be resized meanwhile. The stride is in bytes, hence w * 4.
pixman_image_t* pixman_image(std::vector<uint32_t>& words, int w, int h) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, words.data(), w * 4);
}

void BM_CopyExact(benchmark::State& state) {
  const Texture src = random_texture(1280, 720, 1, false);
  Texture dst = gfx::texture::new_opaque(1280, 720, 0);
  for (auto _ : state) {
    gfx::draw::copy(dst, 0, 0, src, 0, 0, 1280, 720);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
  state.SetBytesProcessed(state.iterations() * 1280 * 720 * 4);
}
BENCHMARK(BM_CopyExact)->Unit(benchmark::kMicrosecond);

void BM_MemcpyReference(benchmark::State& state) {
  const Texture src = random_texture(1280, 720, 1, false);
  std::vector<uint8_t> dst(src.pixels.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.pixels.data(), dst.size());
    benchmark::DoNotOptimize(dst.data());
    // Makes the compiler treat the copied bytes as observed, so the memcpy can't be dropped as a
    // dead store.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1280 * 720 * 4);
}
BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMicrosecond);

void BM_DrawTextureNormal(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  const Texture src = random_texture(w, h, 2, true);
  // The background is not restored between rounds, so each draw lands on the previous result; the
  // sprite, and with it the mix of clear, soft and opaque pixels, stays the same.
  Texture dst = random_texture(w, h, 3, false);
  for (auto _ : state) {
    gfx::draw::draw_texture(dst, src, 0, 0, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, true);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
  // Items are pixels, so rates can be compared between the two sizes and with pixman.
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_DrawTextureNormal)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_PixmanOverReference(benchmark::State& state) {
  const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
  // The conversion to premultiplied words happens before the loop, so pixman's figure covers
  // compositing only.
  std::vector<uint32_t> src_words = to_premultiplied_argb(random_texture(w, h, 2, true));
  std::vector<uint32_t> dst_words = to_premultiplied_argb(random_texture(w, h, 3, false));
  pixman_image_t* src = pixman_image(src_words, w, h);
  pixman_image_t* dst = pixman_image(dst_words, w, h);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(dst_words.data());
  }
  // This releases pixman's image object only; the pixel words still belong to the vectors.
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * w * h);
}
BENCHMARK(BM_PixmanOverReference)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

void BM_CopyStretchBilinear(benchmark::State& state) {
  const Texture src = random_texture(640, 360, 4, false);
  Texture dst = gfx::texture::new_opaque(1280, 720, 0);
  for (auto _ : state) {
    gfx::draw::copy_stretch(dst, {0, 0, 1280, 720}, src, {0, 0, 640, 360});
    benchmark::DoNotOptimize(dst.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
BENCHMARK(BM_CopyStretchBilinear)->Unit(benchmark::kMicrosecond);

void BM_PixmanBilinearScaleReference(benchmark::State& state) {
  std::vector<uint32_t> src_words = to_premultiplied_argb(random_texture(640, 360, 4, false));
  std::vector<uint32_t> dst_words(1280 * 720);
  pixman_image_t* src = pixman_image(src_words, 640, 360);
  pixman_image_t* dst = pixman_image(dst_words, 1280, 720);
  pixman_transform_t t;
  // A pixman transform maps destination to source coordinates, so doubling the size takes a scale
  // of 0.5: destination x = 1000 reads around source x = 500.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  // Near the borders the filter reaches past the source: the first destination pixel centre, 0.5,
  // maps to 0.25, left of the first source centre. Padding repeats the edge pixel there instead of
  // blending in transparency.
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, 1280, 720);
    benchmark::DoNotOptimize(dst_words.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
BENCHMARK(BM_PixmanBilinearScaleReference)->Unit(benchmark::kMicrosecond);

// One frame of a transition over a 1280 x 720 screen at p = 0.5: kind 1 (the
// cross-fade) and kind 51 (the blurred cross-fade), on 1, 2 and 8 threads.
void BM_Transition(benchmark::State& state) {
  const auto kind = static_cast<int32_t>(state.range(0));
  // The pool is built before the loop, so starting its threads is not timed.
  gfx::WorkerPool pool(static_cast<int>(state.range(1)));
  const Texture from = random_texture(1280, 720, 5, false), to = random_texture(1280, 720, 6, false);
  Texture dst = gfx::texture::new_opaque(1280, 720, 0);
  for (auto _ : state) {
    gfx::effect::pixel_kernel(dst, from, to, kind, 0.5f, pool);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * 1280 * 720);
}
// Two kinds by three thread counts make six runs. Real time is needed because the default CPU time
// covers the calling thread only and would leave out work done by the pool's other threads.
BENCHMARK(BM_Transition)
    ->ArgsProduct({{1, 51}, {1, 2, 8}})
    ->ArgNames({"kind", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
