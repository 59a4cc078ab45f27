// Parts drawn in bands of rows on the worker pool: a frame of overlapping,
// blended, turned and clipped parts comes out byte for byte as on one thread.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "gfx/context.h"
#include "gfx/pool.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/draw.h"
#include "parts/engine.h"
#include "render/frame.h"
#include "testing/cg_writers.h"

namespace parts_bands_test {

namespace {

constexpr int32_t kW = 320, kH = 240;

// The test pattern's colours; with alpha, runs of clear, opaque and soft
// pixels in turn, so every way a blend treats a pixel occurs.
std::shared_ptr<const cg::CgImage> picture(int32_t w, int32_t h, uint32_t seed, bool with_alpha) {
  std::vector<uint8_t> px = testing_support::rgba_pattern(w, h, seed, !with_alpha);
  if (with_alpha) {
    for (std::size_t p = 0; p < px.size() / 4; ++p) {
      const std::size_t run = (p / 7 + seed) % 3;
      if (run < 2) px[p * 4 + 3] = run == 0 ? 0 : 255;
    }
  }
  cg::CgImage image = testing_support::cg_image(w, h, std::move(px));
  image.has_alpha = with_alpha;
  return std::make_shared<const cg::CgImage>(std::move(image));
}

// Part 1 an opaque background; parts 10.. overlap it and one another: at
// whole pixels under a rate, magnified, turned, under each draw filter, with
// colours, inside a clip area, under an alpha clipper (part 9), and one that
// draws a cached image (drawn last); one part is hidden.
parts::PartsEngineState scene() {
  parts::PartsEngineState e = parts::new_engine(kW, kH);
  e.cg_image_table[1] = picture(kW, kH, 1, false);
  for (int32_t i = 0; i < 4; ++i) e.cg_image_table[10 + i] = picture(60 + 17 * i, 45 + 11 * i, 10 + i, true);
  e.cg_image_table[20] = picture(90, 70, 20, false);
  parts::set_cg_by_number(e, 1, 1, 0, 1, nullptr);
  std::mt19937 rng(3);
  const auto uni = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(rng() % (hi - lo)); };
  for (int32_t i = 0; i < 24; ++i) {
    const int32_t n = 10 + i;
    parts::set_cg_by_number(e, n, 10 + i % 4, 0, 1, nullptr);
    parts::set_z(e, n, 2 + i % 7);
    parts::set_pos(e, n, uni(-30, kW - 20), uni(-30, kH - 20));
    switch (i % 4) {
      case 0: parts::set_alpha(e, n, uni(60, 250)); break;
      case 1:
        parts::set_mag_x(e, n, 1.0f + 0.13f * static_cast<float>(i % 5));
        parts::set_mag_y(e, n, 0.7f + 0.21f * static_cast<float>(i % 3));
        break;
      case 2: parts::set_rotate_z(e, n, static_cast<float>(uni(5, 80))); break;
      default: parts::set_draw_filter(e, n, 1 + i / 4 % 3); break;
    }
    if (i % 5 == 0) {
      parts::set_add_color(e, n, 40, -20, 0);
      parts::set_multiply_color(e, n, 255, 200, 150);
    }
  }
  // A clip area that cuts a turned part, and a part clipped by another's alpha.
  parts::Part& clipped = *e.find(12);
  clipped.clip_enabled = 1;
  clipped.clip_area = {5, 3, 40, 50};
  parts::set_cg_by_number(e, 9, 12, 0, 1, nullptr);
  parts::set_pos(e, 9, 100, 60);
  parts::set_show(e, 9, false);
  parts::set_alpha_clipper(e, 15, 9);
  parts::set_pos(e, 15, 90, 50);
  parts::set_show(e, 33, false);
  // A cached image drawn in place of the state's texture, over every other part.
  parts::set_cg_by_number(e, 40, 20, 0, 1, nullptr);
  parts::set_pos(e, 40, 150, 100);
  parts::set_z(e, 40, 50);
  parts::set_rotate_z(e, 40, 12.5f);
  parts::PartState& s = e.find(40)->states[0];
  s.cached_image = parts::CachedImage{s.texture, {}, 0, 0, 7, -4, 90, 70};
  parts::update_matrix(e);
  return e;
}

}  // namespace

TEST(PartsBands, PooledFrameOnThreadsMatchesOneThread) {
  parts::PartsEngineState e = scene();
  const auto frame = [&](gfx::WorkerPool* pool) {
    gfx::WorkerPool own(1);
    gfx::GfxContext ctx = *gfx::new_context(kW, kH, pool ? *pool : own);
    render::FrameSources sources;
    sources.parts = render::engine_hooks(e, nullptr, &ctx.sprites, nullptr, pool);
    render::compose_frame(ctx, sources);
    return ctx.screen.pixels;
  };
  const std::vector<uint8_t> alone = frame(nullptr);
  for (const int threads : {2, 3, 8}) {
    gfx::WorkerPool pool(threads);
    EXPECT_EQ(frame(&pool), alone) << threads << " threads";
  }
  // The parts drew something: the frame is not the background alone.
  parts::PartsEngineState back_only = parts::new_engine(kW, kH);
  back_only.cg_image_table[1] = e.cg_image_table[1];
  parts::set_cg_by_number(back_only, 1, 1, 0, 1, nullptr);
  gfx::WorkerPool one(1);
  gfx::GfxContext ctx = *gfx::new_context(kW, kH, one);
  render::FrameSources sources;
  sources.parts = render::engine_hooks(back_only, nullptr, &ctx.sprites, nullptr, nullptr);
  render::compose_frame(ctx, sources);
  EXPECT_NE(ctx.screen.pixels, alone);
}

// Onto a target that keeps alpha bytes but shows none (the cached image sets
// every alpha byte after it draws), each band setting only its own rows.
TEST(PartsBands, EngineDrawnOnThreadsMatchesOneThread) {
  const parts::PartsEngineState e = scene();
  const auto draw = [&](gfx::WorkerPool* pool) {
    gfx::Texture target = gfx::texture::new_filled(kW, kH, 0x80402010u);
    target.has_alpha = false;
    parts::draw_engine(e, target, parts::DrawServices{nullptr, nullptr, pool, nullptr});
    return target.pixels;
  };
  const std::vector<uint8_t> alone = draw(nullptr);
  gfx::WorkerPool pool(3);
  EXPECT_EQ(draw(&pool), alone);
  std::size_t opaque = 0;
  for (std::size_t i = 3; i < alone.size(); i += 4) opaque += alone[i] == 255;
  EXPECT_EQ(opaque, alone.size() / 4) << "the cached image made every alpha byte 255";
}

}  // namespace parts_bands_test
