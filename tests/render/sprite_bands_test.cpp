// Sprites drawn in bands of rows on the worker pool: random scenes of
// pictures, planes, text layers, blend rates, colours and draw methods come
// out byte for byte as on one thread, and a plug-in still draws in its place
// in the list.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gfx/context.h"
#include "gfx/draw.h"
#include "gfx/pool.h"
#include "gfx/sprite_ops.h"
#include "render/frame.h"
#include "testing/cg_writers.h"

namespace sprite_bands_test {

namespace {

constexpr int32_t kW = 320, kH = 240;

// A plug-in that paints a rectangle of its own colour over whatever lies
// below it, and counts its draws: it must be drawn alone, in its place.
class Painter final : public gfx::SpriteDrawPlugin {
 public:
  explicit Painter(int* draws) : m_draws(draws) {}
  std::string debug() const override { return "Painter"; }
  std::string name() const override { return "Painter"; }
  bool flag(uint32_t) override { return false; }
  void draw(gfx::Texture& target, gfx::Texture*, int32_t x, int32_t y, int32_t w, int32_t h,
            gfx::GlBackend*) override {
    ++*m_draws;
    gfx::draw::fill_with_alpha(target, {x, y, w, h}, 0.2f, 0.9f, 0.4f, 0.5f);
  }

 private:
  int* m_draws;
};

gfx::Texture picture(int32_t w, int32_t h, uint32_t seed, bool with_alpha) {
  gfx::Texture t = *gfx::texture::from_rgba(w, h, testing_support::rgba_pattern(w, h, seed, !with_alpha), with_alpha);
  if (with_alpha) {
    // Runs of clear, opaque and soft pixels, so every way a blend treats a
    // pixel occurs.
    for (std::size_t p = 0; p < t.pixels.size() / 4; ++p) {
      const std::size_t run = (p / 5 + seed) % 3;
      if (run < 2) t.pixels[p * 4 + 3] = run == 0 ? 0 : 255;
    }
  } else {
    t.rgb_storage = true;
  }
  return t;
}

struct SceneSetup {
  uint32_t seed = 0;
  bool sprite_mode = true;
  bool wallpaper = false;
  bool screen_alpha = false;  // a screen whose alpha bytes the draws write
  bool plugin = false;
};

// A random scene on a context of the given pool: a backdrop, then sprites of
// every kind at random places (partly off the screen), z and sub-orders.
gfx::GfxContext build(gfx::WorkerPool& pool, const SceneSetup& setup, int* plugin_draws) {
  gfx::GfxContext ctx = *gfx::new_context(kW, kH, pool);
  gfx::set_background_color(ctx, 30, 60, 90, 200);
  if (setup.screen_alpha) ctx.screen = gfx::texture::new_filled(kW, kH, 0x10203040u);
  if (setup.wallpaper) ctx.scene.wallpaper = picture(kW - 40, kH - 30, setup.seed + 99, false);
  std::mt19937 rng(setup.seed);
  const auto uni = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % uint32_t(hi - lo)); };
  for (uint32_t n = 1; n <= 40; ++n) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(ctx.sprites, n);
    const int32_t kind = uni(0, 5);
    const int32_t w = n == 1 ? kW : uni(1, 130), h = n == 1 ? kH : uni(1, 110);
    if (kind <= 1) {
      gfx::Texture t = picture(w, h, setup.seed * 100 + n, kind == 0);
      s.width = w, s.height = h;
      s.node.shown = true;
      s.node.has_alpha = t.has_alpha;
      s.texture = std::move(t);
    } else {
      // A plane drawn from its colour, its image not made.
      const int32_t r = uni(0, 256), g = uni(0, 256), b = uni(0, 256);
      gfx::scene::create_sprite(s, ctx.scene, w, h, r, g, b, kind == 2 ? -1 : uni(0, 256));
    }
    if (n > 1) {
      s.x = uni(-60, kW);
      s.y = uni(-50, kH);
      s.draw_method = uni(0, 6);  // 4 and 5 draw as normal
      const int32_t rate = uni(0, 4);
      s.blend_rate = rate == 0 ? 0 : rate == 1 ? 255 : uni(1, 255);
      if (uni(0, 3) == 0) s.multiply_color = {uint8_t(uni(0, 256)), uint8_t(uni(0, 256)), uint8_t(uni(0, 256))};
      if (uni(0, 3) == 0) s.add_color = {uint8_t(uni(0, 256)), uint8_t(uni(0, 256)), uint8_t(uni(0, 256))};
      if (uni(0, 3) == 0) s.src_rect = {uni(-10, w), uni(-10, h), uni(0, w + 20), uni(0, h + 20)};
      if (uni(0, 4) == 0) s.text_texture = picture(w, h, setup.seed * 1000 + n, true);
      if (uni(0, 8) == 0) s.text_overlay = picture(w / 2 + 1, h / 2 + 1, setup.seed * 2000 + n, true);
    }
    s.node.z = n == 1 ? -1 : uni(0, 12);
    s.node.sub_order = uni(0, 2);
    gfx::scene::update_node(ctx.scene, s.node, gfx::SceneKey::table_sprite(static_cast<int32_t>(n)));
  }
  if (setup.plugin) {
    gfx::Sprite& p = gfx::scene::get_or_create_sprite(ctx.sprites, 100);
    p.x = 40, p.y = 30, p.width = 150, p.height = 120;
    p.node.shown = true;
    p.node.z = 6;
    p.plugin = std::make_unique<Painter>(plugin_draws);
    gfx::scene::update_node(ctx.scene, p.node, gfx::SceneKey::table_sprite(100));
  }
  return ctx;
}

struct Frame {
  std::vector<uint8_t> pixels;
  std::vector<bool> planes_used;
  bool dirty = false;
  int plugin_draws = 0;
};

Frame frame(int threads, const SceneSetup& setup) {
  gfx::WorkerPool pool(threads);
  Frame f;
  gfx::GfxContext ctx = build(pool, setup, &f.plugin_draws);
  ctx.screen.pixels.dirty = false;
  render::FrameSources sources;
  sources.sprite_mode = setup.sprite_mode;
  render::compose_frame(ctx, sources);
  f.pixels = ctx.screen.pixels.bytes();
  for (uint32_t n = 1; n <= 40; ++n) f.planes_used.push_back(gfx::scene::get_sprite(ctx.sprites, n)->plane_used);
  f.dirty = ctx.screen.pixels.dirty;
  return f;
}

}  // namespace

TEST(SpriteBands, RandomScenesOnThreadsMatchOneThread) {
  const SceneSetup setups[] = {
      {1, true, false, false, false}, {2, true, false, false, true}, {3, false, false, false, false},
      {4, true, true, false, false},  {5, true, false, true, false}, {6, false, true, true, true},
      {7, true, false, true, true},   {8, true, true, false, true},
  };
  for (const SceneSetup& setup : setups) {
    const Frame alone = frame(1, setup);
    // The scene drew something besides the clear.
    gfx::WorkerPool one(1);
    gfx::GfxContext empty = *gfx::new_context(kW, kH, one);
    EXPECT_NE(alone.pixels, empty.screen.pixels.bytes()) << "seed " << setup.seed;
    EXPECT_TRUE(alone.dirty);
    for (const int threads : {2, 3}) {
      const Frame banded = frame(threads, setup);
      EXPECT_EQ(banded.pixels, alone.pixels) << "seed " << setup.seed << ", " << threads << " threads";
      EXPECT_EQ(banded.planes_used, alone.planes_used) << "seed " << setup.seed;
      EXPECT_EQ(banded.dirty, alone.dirty);
      EXPECT_EQ(banded.plugin_draws, alone.plugin_draws);
    }
    if (setup.plugin) {
      EXPECT_EQ(alone.plugin_draws, 1);
    }
  }
}

// A scene of planes only, the screen's first use: the banded clear and the
// planes drawn from their colours give the one-thread frame, and the planes
// count as used while their images stay unmade.
TEST(SpriteBands, PlanesOnThreadsMatchOneThreadWithoutMakingImages) {
  const auto compose = [](int threads) {
    gfx::WorkerPool pool(threads);
    gfx::GfxContext ctx = *gfx::new_context(kW, kH, pool);
    for (int32_t i = 0; i < 12; ++i) {
      gfx::Sprite& s = gfx::scene::get_or_create_sprite(ctx.sprites, static_cast<uint32_t>(i));
      gfx::scene::create_sprite(s, ctx.scene, 400 - 30 * i, 300 - 20 * i, 20 * i, 255 - 20 * i, 7 * i,
                                i % 3 == 0 ? -1 : 40 + 15 * i);
      gfx::scene::set_sprite_pos(s, ctx.scene, -50 + 23 * i, -40 + 19 * i);
      gfx::scene::set_sprite_z(s, ctx.scene, i);
    }
    render::compose_frame(ctx);
    for (const auto& [n, s] : ctx.sprites) {
      EXPECT_TRUE(s.plane_used) << n;
      EXPECT_FALSE(s.texture.has_value()) << n;
    }
    return ctx.screen.pixels.bytes();
  };
  const std::vector<uint8_t> alone = compose(1);
  EXPECT_EQ(compose(2), alone);
  EXPECT_EQ(compose(3), alone);
}

}  // namespace sprite_bands_test
