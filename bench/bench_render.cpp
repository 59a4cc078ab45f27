// Composing a 1280x720 frame (an opaque full-screen picture under 30 sprites
// with alpha) against pixman compositing the same layers with OVER.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

#include "gfx/context.h"
#include "render/frame.h"

namespace {

constexpr int32_t kW = 1280, kH = 720;
constexpr int kSprites = 30;
constexpr int32_t kSpriteSize = 160;

struct Layer {
  gfx::Texture image;
  int32_t x = 0, y = 0;
};

// The backdrop and the sprites with their places, the same for both sides.
std::vector<Layer> layers() {
  std::mt19937 rng(7);
  std::vector<Layer> out;
  Layer back{gfx::texture::new_opaque(kW, kH, 0), 0, 0};
  for (auto& b : back.image.pixels) b = static_cast<uint8_t>(rng());
  for (std::size_t i = 3; i < back.image.pixels.size(); i += 4) back.image.pixels[i] = 255;
  out.push_back(std::move(back));
  for (int i = 0; i < kSprites; ++i) {
    Layer s{gfx::texture::new_transparent(kSpriteSize, kSpriteSize), static_cast<int32_t>(rng() % (kW - 80)),
            static_cast<int32_t>(rng() % (kH - 80))};
    s.image.has_alpha = true;
    // Mostly opaque or empty with soft edges, as sprites are.
    for (std::size_t p = 0; p < s.image.pixels.size(); p += 4) {
      const uint32_t r = rng();
      for (int c = 0; c < 3; ++c) s.image.pixels[p + c] = static_cast<uint8_t>(r >> (8 * c));
      const uint32_t k = (r >> 24) % 4;
      s.image.pixels[p + 3] = k == 0 ? 0 : (k == 1 ? static_cast<uint8_t>(r >> 16) : 255);
    }
    out.push_back(std::move(s));
  }
  return out;
}

void compose(benchmark::State& st, int threads) {
  gfx::WorkerPool pool(threads);
  gfx::GfxContext ctx = *gfx::new_context(kW, kH, pool);
  std::vector<Layer> ls = layers();
  for (std::size_t i = 0; i < ls.size(); ++i) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(ctx.sprites, static_cast<uint32_t>(i));
    s.x = ls[i].x;
    s.y = ls[i].y;
    s.width = ls[i].image.width;
    s.height = ls[i].image.height;
    s.node.z = static_cast<int32_t>(i);
    s.node.shown = true;
    s.node.has_alpha = ls[i].image.has_alpha;
    s.texture = std::move(ls[i].image);
    gfx::scene::update_node(ctx.scene, s.node, gfx::SceneKey::table_sprite(static_cast<int32_t>(i)));
  }
  for (auto _ : st) {
    render::compose_frame(ctx);
    benchmark::DoNotOptimize(ctx.screen.pixels.data());
  }
}

void BM_ComposeFrame(benchmark::State& st) { compose(st, static_cast<int>(st.range(0))); }
BENCHMARK(BM_ComposeFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// pixman: premultiplied ARGB words, the screen filled, the backdrop copied
// with SRC and every sprite composited with OVER.
void BM_PixmanOver(benchmark::State& st) {
  std::vector<Layer> ls = layers();
  std::vector<std::vector<uint32_t>> words(ls.size());
  std::vector<pixman_image_t*> images;
  for (std::size_t i = 0; i < ls.size(); ++i) {
    const gfx::Texture& t = ls[i].image;
    words[i].resize(static_cast<std::size_t>(t.width) * t.height);
    for (std::size_t p = 0; p < words[i].size(); ++p) {
      const uint8_t* px = t.pixels.data() + p * 4;
      const uint32_t a = px[3];
      const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
      words[i][p] = a << 24 | pm(px[0]) << 16 | pm(px[1]) << 8 | pm(px[2]);
    }
    images.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, t.width, t.height, words[i].data(), t.width * 4));
  }
  std::vector<uint32_t> screen_words(static_cast<std::size_t>(kW) * kH);
  pixman_image_t* screen = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, screen_words.data(), kW * 4);
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  pixman_image_t* fill = pixman_image_create_solid_fill(&black);
  for (auto _ : st) {
    pixman_image_composite32(PIXMAN_OP_SRC, fill, nullptr, screen, 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_composite32(PIXMAN_OP_SRC, images[0], nullptr, screen, 0, 0, 0, 0, 0, 0, kW, kH);
    for (std::size_t i = 1; i < images.size(); ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, images[i], nullptr, screen, 0, 0, 0, 0, ls[i].x, ls[i].y, kSpriteSize,
                               kSpriteSize);
    benchmark::DoNotOptimize(screen_words.data());
  }
  for (pixman_image_t* i : images) pixman_image_unref(i);
  pixman_image_unref(fill);
  pixman_image_unref(screen);
}
BENCHMARK(BM_PixmanOver)->Unit(benchmark::kMillisecond);

}  // namespace
