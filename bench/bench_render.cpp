// Composing a 1280x720 frame (an opaque full-screen picture under 30 sprites
// with alpha) against pixman compositing the same layers with OVER; the same
// screen of 30 planes made by create_sprite; and the first frame of three
// 8192x8192 planes on a 160x120 screen, whose cost must follow the screen's
// pixels rather than the planes'.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <sys/resource.h>

#include <random>
#include <vector>

#include "gfx/context.h"
#include "gfx/sprite_ops.h"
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

// 30 planes of 160x160 in one colour each, as a script's SP_Create makes
// them, over a full-screen plane; every frame draws them again.
void BM_ComposePlanes(benchmark::State& st) {
  gfx::WorkerPool pool(1);
  gfx::GfxContext ctx = *gfx::new_context(kW, kH, pool);
  std::mt19937 rng(7);
  for (int i = 0; i <= kSprites; ++i) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(ctx.sprites, static_cast<uint32_t>(i));
    const bool back = i == 0;
    const auto c = [&] { return static_cast<int32_t>(rng() % 256); };
    gfx::scene::create_sprite(s, ctx.scene, back ? kW : kSpriteSize, back ? kH : kSpriteSize, c(), c(), c(),
                              back ? 255 : 160);
    gfx::scene::set_sprite_pos(s, ctx.scene, back ? 0 : static_cast<int32_t>(rng() % (kW - 80)),
                               back ? 0 : static_cast<int32_t>(rng() % (kH - 80)));
    gfx::scene::set_sprite_z(s, ctx.scene, i);
  }
  // Argument 0: the images made before the first frame, as drawing used to
  // make them; 1: drawn from their colours.
  if (st.range(0) == 0)
    for (auto& [n, s] : ctx.sprites) gfx::scene::sprite_texture(s);
  for (auto _ : st) {
    render::compose_frame(ctx);
    benchmark::DoNotOptimize(ctx.screen.pixels.data());
  }
}
BENCHMARK(BM_ComposePlanes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The first frame after a script made three 8192x8192 planes on a 160x120
// screen: each iteration makes the planes again (no pixels) and composes.
// Argument 0 makes their images first, as that frame used to; 1 composes
// them as they are. The peak resident size of the process is reported as a
// counter (run one argument alone for a figure of its own).
void BM_HugePlanesFirstFrame(benchmark::State& st) {
  gfx::WorkerPool pool(1);
  gfx::GfxContext ctx = *gfx::new_context(160, 120, pool);
  for (auto _ : st) {
    for (int32_t i = 0; i < 3; ++i) {
      gfx::Sprite& s = gfx::scene::get_or_create_sprite(ctx.sprites, static_cast<uint32_t>(i));
      gfx::scene::create_sprite(s, ctx.scene, 8192, 8192, 40 * i, 90, 200 - 40 * i, i == 0 ? 255 : 128);
      gfx::scene::set_sprite_pos(s, ctx.scene, -4000 + 4030 * i, -4000 + 4030 * i);
      gfx::scene::set_sprite_z(s, ctx.scene, i);
      if (st.range(0) == 0) gfx::scene::sprite_texture(s);
    }
    render::compose_frame(ctx);
    benchmark::DoNotOptimize(ctx.screen.pixels.data());
  }
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  st.counters["peak_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_HugePlanesFirstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
