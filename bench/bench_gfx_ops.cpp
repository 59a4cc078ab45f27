// Benchmarks of the named operations: rotate-and-zoom against pixman's affine
// bilinear transform, the radius-8 blur against a plain separable box blur,
// and lines whose ends lie ever further outside the texture.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gfx/affine.h"
#include "gfx/named_ops.h"
#include "gfx/texture.h"

namespace {

using gfx::Texture;

constexpr int kW = 1280, kH = 720;

// Each pixel takes three generator draws for its first three bytes and keeps the fourth as the
// opaque fill left it. A fixed seed makes every run work on the same pixels.
Texture random_opaque(int w, int h, uint32_t seed) {
  std::mt19937 rng(seed);
  Texture t = gfx::texture::new_filled(w, h, 0xFF000000u);
  for (std::size_t i = 0; i < t.pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) t.pixels[i + c] = static_cast<uint8_t>(rng());
  return t;
}

const gfx::BlendState kOver = gfx::blend::make(gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha,
                                               gfx::BlendFactor::One, gfx::BlendFactor::Zero);

void BM_CopyRotateZoom30(benchmark::State& state) {
  const Texture src = random_opaque(kW, kH, 1);
  Texture dst = gfx::texture::new_filled(kW, kH, 0xFF000000u);
  // The destination isn't refilled between iterations, so each pass after the first blends over
  // the previous result.
  for (auto _ : state) {
    gfx::draw::copy_rotate_zoom(dst, src, 0, 0, kW, kH, kW / 2.0f, kH / 2.0f, kW / 2.0f, kH / 2.0f, 30, 1.2f, 1.2f,
                                kOver);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
  // Counts the whole 1280 x 720 destination as items, as the pixman case does, so the two rates
  // compare directly.
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_CopyRotateZoom30)->Unit(benchmark::kMillisecond);

void BM_PixmanAffineBilinear30(benchmark::State& state) {
  std::vector<uint32_t> src_words(static_cast<std::size_t>(kW) * kH), dst_words(src_words.size(), 0xFF000000u);
  std::mt19937 rng(1);
  // One draw per pixel here against three in random_opaque, so seed 1 doesn't give the same
  // picture in both cases.
  for (auto& w : src_words) w = rng() | 0xFF000000u;
  // The image uses the vector's memory without owning it, so the vectors must outlive both images.
  // The stride is in bytes: 1280 * 4 = 5120.
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src_words.data(), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst_words.data(), kW * 4);
  // Destination to source: about the centre, turned back by 30 degrees and shrunk by 1 / 1.2.
  const double a = 30.0 * M_PI / 180.0, s = 1 / 1.2;
  const double c = std::cos(a) * s, n = std::sin(a) * s, cx = kW / 2.0, cy = kH / 2.0;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = pixman_double_to_fixed(c);
  t.matrix[0][1] = pixman_double_to_fixed(-n);
  // The translation keeps the centre fixed. With c about 0.7217 and n about 0.4167 it is 640 -
  // 461.88 + 150 = 328.12, and destination (640, 360) maps back to x = 461.88 - 150 + 328.12 =
  // 640.
  t.matrix[0][2] = pixman_double_to_fixed(cx - c * cx + n * cy);
  t.matrix[1][0] = pixman_double_to_fixed(n);
  t.matrix[1][1] = pixman_double_to_fixed(c);
  t.matrix[1][2] = pixman_double_to_fixed(cy - n * cx - c * cy);
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst_words.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_PixmanAffineBilinear30)->Unit(benchmark::kMillisecond);

void BM_BlurRadius8(benchmark::State& state) {
  const Texture src = random_opaque(kW, kH, 2);
  Texture mid = gfx::texture::new_filled(kW, kH, 0xFF000000u), dst = mid;
  for (auto _ : state) {
    gfx::draw::copy_width_blur(mid, src, {0, 0, 0, 0, kW, kH}, 8);
    // Reads what the width pass has just written to mid, so the two calls can't be swapped.
    gfx::draw::copy_height_blur(dst, mid, {0, 0, 0, 0, kW, kH}, 8);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}
BENCHMARK(BM_BlurRadius8)->Unit(benchmark::kMillisecond);

// A plain separable box blur with running sums, the outside yardstick.
void BM_PlainSeparableBoxBlur8(benchmark::State& state) {
  const Texture src = random_opaque(kW, kH, 2);
  std::vector<uint8_t> mid(src.pixels.size()), out(src.pixels.size());
  constexpr int r = 8;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      const uint8_t* in = src.pixels.data() + static_cast<std::size_t>(y) * kW * 4;
      uint8_t* o = mid.data() + static_cast<std::size_t>(y) * kW * 4;
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        // Starts r early so that the window is already filled when x reaches 0: by then samples 0
        // to 8 have been added.
        for (int x = -r; x < kW + r; ++x) {
          if (x + r < kW && x + r >= 0) sum += in[(x + r) * 4 + c];
          // The divisor stays 17 at the borders, where samples outside count as zero: a row of 255
          // gives 9 * 255 / 17 = 135 at x = 0.
          if (x >= 0 && x < kW) o[x * 4 + c] = static_cast<uint8_t>(sum / (2 * r + 1));
          // Must follow the store: the window for x = 20 spans 12 to 28, and sample 12 leaves only
          // afterwards.
          if (x - r >= 0 && x - r < kW) sum -= in[(x - r) * 4 + c];
        }
      }
    }
    for (int x = 0; x < kW; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int y = -r; y < kH + r; ++y) {
          if (y + r < kH && y + r >= 0) sum += mid[(static_cast<std::size_t>(y + r) * kW + x) * 4 + c];
          if (y >= 0 && y < kH) out[(static_cast<std::size_t>(y) * kW + x) * 4 + c] = static_cast<uint8_t>(sum / (2 * r + 1));
          if (y - r >= 0 && y - r < kH) sum -= mid[(static_cast<std::size_t>(y - r) * kW + x) * 4 + c];
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_PlainSeparableBoxBlur8)->Unit(benchmark::kMillisecond);

// A line across the texture whose ends lie `range(0)` pixels outside it.
void BM_DrawLineFarOutside(benchmark::State& state) {
  Texture dst = gfx::texture::new_filled(kW, kH, 0xFF000000u);
  const int32_t far = static_cast<int32_t>(state.range(0));
  for (auto _ : state) {
    // The midpoint is (640, 360) for every distance, so the line always crosses the texture. At
    // 1000000000 the ends, and their x difference of 2000001280, still fit in 32 bits.
    gfx::draw::draw_line(dst, -far, -far / 3, kW + far, kH + far / 3, 255, 0, 0);
    benchmark::DoNotOptimize(dst.pixels.data());
  }
}
BENCHMARK(BM_DrawLineFarOutside)->Arg(0)->Arg(10000)->Arg(10000000)->Arg(1000000000)->Unit(benchmark::kMicrosecond);

}  // namespace
