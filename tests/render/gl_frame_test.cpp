// Frames of parts composed with the run's GL back end against the same frames
// on the CPU: parts placed whole-pixel and magnified, translucent and with
// each draw filter, among sprites; the screen read back once a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "gfx/gl_backend.h"
#include "gfx/quad.h"
#include "hll/state.h"
#include "parts/cg_content.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "render/frame.h"
#include "testing/gl_compare.h"
#include "testing/gl_skip.h"
#include "testing/headless_state.h"
#include "tests/render/cg_game.h"

namespace gl_frame_test {

using core::VexlonString;
using testing_support::ByteVec;

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }

ByteVec pattern(int w, int h, int seed, bool soft_alpha) {
  ByteVec px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(seed * 37 + x * 9);
      p[1] = static_cast<uint8_t>(seed * 11 + y * 13);
      p[2] = static_cast<uint8_t>((x ^ y) * 5 + seed);
      p[3] = soft_alpha ? static_cast<uint8_t>(64 + ((x + y) * 8) % 192) : 255;
    }
  return px;
}

struct Game : render_test::CgGame {
  Game()
      : CgGame({
            {"bg", 128, 96, pattern(128, 96, 1, false)},
            {"a", 20, 16, pattern(20, 16, 2, true)},
            {"b", 16, 16, pattern(16, 16, 3, true)},
        }) {}
};

struct Part {
  int32_t number;
  const char* cg;
  int32_t x, y, w, h;  // where it lands on the screen
  float mag;
  int32_t alpha, filter;
};

// The parts of the scene: whole-pixel, magnified (the affine path), each filter.
const Part kParts[] = {
    {1, "bg", 0, 0, 128, 96, 1.0f, 230, 0}, {2, "a", 6, 8, 20, 16, 1.0f, 255, 0},
    {3, "a", 30, 6, 40, 32, 2.0f, 200, 0},  {4, "b", 74, 10, 16, 16, 1.0f, 255, 1},
    {5, "b", 8, 44, 32, 32, 2.0f, 255, 2},  {6, "b", 44, 44, 24, 24, 1.5f, 180, 3},
    {7, "a", 80, 50, 20, 16, 1.0f, 0, 0},
};

struct Screen {
  gfx::WorkerPool pool{1};
  hll::HllState hs = testing_support::headless_state(128, 96);
  explicit Screen(const assets::AssetManager* a) {
    hs.gfx.emplace(std::move(*gfx::new_context(128, 96, pool)));
    hs.parts = parts::new_engine(128, 96);
    gfx::set_background_color(*hs.gfx, 20, 30, 40, 255);
    parts::PartsEngineState& e = hs.parts;
    int32_t z = 1;
    for (const Part& p : kParts) {
      EXPECT_TRUE(parts::set_cg(e, p.number, str(p.cg), 0, 1, a));
      parts::set_pos(e, p.number, p.x, p.y);
      parts::set_mag_x(e, p.number, p.mag);
      parts::set_mag_y(e, p.number, p.mag);
      parts::set_alpha(e, p.number, p.alpha);
      parts::set_draw_filter(e, p.number, p.filter);
      parts::set_z(e, p.number, z++);
    }
    parts::set_add_color(e, 2, 30, -20, 0);
    parts::set_multiply_color(e, 3, 230, 255, 200);
    parts::update_matrix(e);
  }
};

// The set of part rectangles that hold a pixel: edges between them are left
// out of the strict comparison.
int64_t region(int32_t x, int32_t y) {
  int64_t bits = 0;
  for (const Part& p : kParts)
    if (x >= p.x && y >= p.y && x < p.x + p.w && y < p.y + p.h) bits |= int64_t{1} << p.number;
  return bits;
}

TEST(GlFrame, PartsDrawnWithGlMatchTheCpuFrame) {
  Game game;
  ASSERT_TRUE(game.assets);
  Screen cpu(&*game.assets);
  Screen gpu(&*game.assets);
  auto ctx = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(ctx);
  auto backend = gfx::gl_backend::create(*ctx);
  ASSERT_TRUE(backend) << backend.error().message();
  backend->software_rasteriser = false;  // the GL way, also on llvmpipe
  gpu.hs.gfx->gl = std::make_shared<gfx::GlBackend>(std::move(*backend));

  for (int frame = 0; frame < 2; ++frame) {
    render::compose_state_frame(cpu.hs);
    render::compose_state_frame(gpu.hs);
    // The frame's bytes are read back: nothing newer is left on the GPU.
    EXPECT_FALSE(gpu.hs.gfx->screen.gpu_dirty);
    ASSERT_TRUE(gpu.hs.gfx->screen.gpu) << "the screen was drawn with GL";
    const auto d =
        testing_support::compare_pictures(cpu.hs.gfx->screen.pixels, gpu.hs.gfx->screen.pixels, 128, 96, region, 3);
    EXPECT_LE(d.max_interior, 2) << "frame " << frame << ": " << d.describe();
    EXPECT_GE(d.psnr, 40.0) << "frame " << frame << ": " << d.describe();
    // Move a part for the second frame.
    parts::set_pos(cpu.hs.parts, 2, 7, 8);
    parts::set_pos(gpu.hs.parts, 2, 7, 8);
    parts::update_matrix(cpu.hs.parts);
    parts::update_matrix(gpu.hs.parts);
  }
  ASSERT_TRUE(gpu.hs.gfx->gl->parts_program);
  EXPECT_EQ(gpu.hs.gfx->gl->program_failures, 0);
  // The screen's copy and one copy of each part's picture remain in the
  // context, beside the unit quad and the program; nothing made for a single
  // draw is left.
  const int64_t copies = 1 + static_cast<int64_t>(std::size(kParts));
  EXPECT_EQ((*ctx)->live_names(gl::NameKind::Texture), copies);
  EXPECT_EQ((*ctx)->live_names(gl::NameKind::Framebuffer), copies);

  // Dropping the back end, the screen and the parts leaves no name alive; a
  // released context with a screen still holding its copy makes no GL call
  // on teardown.
  gpu.hs.gfx->gl.reset();
  gpu.hs.gfx->screen.gpu.reset();
  gpu.hs.parts = parts::new_engine(128, 96);
  EXPECT_EQ((*ctx)->live_names(), 0);
}

// A picture goes to the GPU once: a frame that only moves a part sends no
// picture again, only the screen, which the CPU clears each frame. A picture
// changed where it lies is sent again, whether the change came through a
// drawing routine (a gauge's new rate) or straight into its bytes, and the
// frame follows it as the CPU's does.
TEST(GlFrame, PicturesAreSentOnceAndChangedPicturesMatchTheCpu) {
  Game game;
  ASSERT_TRUE(game.assets);
  Screen cpu(&*game.assets);
  Screen gpu(&*game.assets);
  auto ctx = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(ctx);
  auto backend = gfx::gl_backend::create(*ctx);
  ASSERT_TRUE(backend) << backend.error().message();
  backend->software_rasteriser = false;  // the GL way, also on llvmpipe
  gpu.hs.gfx->gl = std::make_shared<gfx::GlBackend>(std::move(*backend));
  // A gauge of "a" half full, over the other parts.
  for (Screen* s : {&cpu, &gpu}) {
    parts::PartsEngineState& e = s->hs.parts;
    ASSERT_TRUE(parts::set_gauge_cg(e, 8, str("a"), -1, false, 1, &*game.assets));
    ASSERT_TRUE(parts::set_gauge_rate(e, 8, 1, 1, 2, false));
    parts::set_pos(e, 8, 100, 76);
    parts::set_z(e, 8, 100);
    parts::update_matrix(e);
  }
  const uint64_t screen_bytes = 128 * 96 * 4;
  const uint64_t gauge_bytes = 20 * 16 * 4;
  const struct {
    const char* change;
    uint64_t sent;  // the bytes this frame sends to the GPU
  } frames[] = {
      {"the first frame", 0},
      {"a part moved", screen_bytes},
      {"the gauge full", screen_bytes + gauge_bytes},
      {"a row of the picture of part 2 written", screen_bytes + 20 * 16 * 4},
      {"nothing", screen_bytes},
  };
  for (std::size_t k = 0; k < std::size(frames); ++k) {
    for (Screen* s : {&cpu, &gpu}) {
      parts::PartsEngineState& e = s->hs.parts;
      if (k == 1) parts::set_pos(e, 2, 9, 9);
      if (k == 2) ASSERT_TRUE(parts::set_gauge_rate(e, 8, 1, 1, 1, false));
      if (k == 3) {
        // Into the bytes, as a routine that forgets to mark the texture would.
        gfx::Texture& picture = e.find(2)->states[0].texture;
        std::memset(picture.row(5), 0xC0, static_cast<std::size_t>(picture.width) * 4);
      }
      parts::update_matrix(e);
    }
    const uint64_t before = (*ctx)->pixel_bytes_sent();
    render::compose_state_frame(cpu.hs);
    render::compose_state_frame(gpu.hs);
    if (k > 0) EXPECT_EQ((*ctx)->pixel_bytes_sent() - before, frames[k].sent) << frames[k].change;
    const auto d =
        testing_support::compare_pictures(cpu.hs.gfx->screen.pixels, gpu.hs.gfx->screen.pixels, 128, 96, region, 3);
    EXPECT_LE(d.max_interior, 2) << frames[k].change << ": " << d.describe();
    EXPECT_GE(d.psnr, 40.0) << frames[k].change << ": " << d.describe();
  }
  EXPECT_EQ(gpu.hs.gfx->gl->program_failures, 0);
}

// On a GL that draws on the processor the parts are drawn as without GL: the
// frames are the CPU's to the byte, and neither the screen nor a picture is
// sent to the GL context. On a GPU the quads draw with GL.
TEST(GlFrame, OnAGlThatDrawsOnTheProcessorPartFramesAreTheCpusAndMatchTheCpu) {
  Game game;
  ASSERT_TRUE(game.assets);
  Screen cpu(&*game.assets);
  Screen gpu(&*game.assets);
  auto ctx = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(ctx);
  auto backend = gfx::gl_backend::create(*ctx);
  ASSERT_TRUE(backend) << backend.error().message();
  EXPECT_EQ(gfx::quad::draws_quads(&*backend), !gfx::gl_backend::is_software_rasteriser((*ctx)->renderer_name()));
  EXPECT_FALSE(gfx::quad::draws_quads(nullptr));
  backend->software_rasteriser = true;  // so on a GPU as well
  EXPECT_FALSE(gfx::quad::draws_quads(&*backend));
  gpu.hs.gfx->gl = std::make_shared<gfx::GlBackend>(std::move(*backend));
  const uint64_t sent = (*ctx)->pixel_bytes_sent();
  for (int frame = 0; frame < 2; ++frame) {
    render::compose_state_frame(cpu.hs);
    render::compose_state_frame(gpu.hs);
    EXPECT_TRUE(cpu.hs.gfx->screen.pixels == gpu.hs.gfx->screen.pixels) << "frame " << frame;
    for (Screen* s : {&cpu, &gpu}) {
      parts::set_pos(s->hs.parts, 2, 7 + frame, 8);
      parts::update_matrix(s->hs.parts);
    }
  }
  EXPECT_FALSE(gpu.hs.gfx->screen.gpu);
  EXPECT_FALSE(gpu.hs.gfx->gl->parts_program);
  EXPECT_EQ((*ctx)->pixel_bytes_sent(), sent);
}

TEST(GlFrame, AContextReleasedUnderTheRunLeavesItsFramesToTheCpu) {
  Game game;
  ASSERT_TRUE(game.assets);
  Screen cpu(&*game.assets);
  Screen gpu(&*game.assets);
  auto ctx = gl::Context::create();
  VEXLON_SKIP_WITHOUT_GL(ctx);
  auto backend = gfx::gl_backend::create(*ctx);
  ASSERT_TRUE(backend);
  backend->software_rasteriser = false;  // the GL way, also on llvmpipe
  gpu.hs.gfx->gl = std::make_shared<gfx::GlBackend>(std::move(*backend));
  render::compose_state_frame(gpu.hs);
  (*ctx)->release();
  render::compose_state_frame(cpu.hs);
  render::compose_state_frame(gpu.hs);
  // The colour is the CPU frame's to the byte (the screen's alpha bytes are
  // kept by the CPU blits, so those the GL frame wrote stay).
  const auto d = testing_support::compare_pictures(
      cpu.hs.gfx->screen.pixels, gpu.hs.gfx->screen.pixels, 128, 96, [](int32_t, int32_t) { return 0; }, 3);
  EXPECT_EQ(d.max_interior, 0) << d.describe();
  EXPECT_FALSE(gpu.hs.gfx->screen.gpu);
}

}  // namespace gl_frame_test
