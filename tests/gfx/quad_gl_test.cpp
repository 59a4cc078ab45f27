// Part quads drawn with the parts program on Mesa's software rasteriser
// against the CPU quad: every row of the blend table, the half-open source
// rectangle, clippers and clip rectangles, and the fall-backs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gfx/affine.h"
#include "gfx/quad.h"
#include "gfx/quad_gl.h"
#include "gfx_test_util.h"
#include "gl/functions.h"
#include "testing/gl_compare.h"
#include "testing/gl_skip.h"
#include "testing/log_capture.h"

namespace quad_gl_test {

using gfx::Mat4;
using gfx::Texture;
using gfx::quad::Quad;
using gfx::quad::QuadBlend;

struct Gl {
  gl::ContextHandle ctx;
  std::optional<gfx::GlBackend> backend;
  explicit operator bool() const { return backend.has_value(); }
};

Gl make_gl(const gl::ContextHandle& ctx) {
  Gl g;
  g.ctx = ctx;
  auto b = gfx::gl_backend::create(g.ctx);
  EXPECT_TRUE(b) << (b ? "" : b.error().message());
  if (b) g.backend = std::move(*b);
  // The GL way, also on a GL that draws on the processor, where the door
  // would leave the quads to the CPU.
  if (g.backend) g.backend->software_rasteriser = false;
  return g;
}

// The unit square rotated by `degrees` and scaled to w x h, its origin at (x, y).
Mat4 placement(float x, float y, float w, float h, float degrees) {
  const float a = degrees * 0.017453292f, c = std::cos(a), s = std::sin(a);
  return {c * w, s * w, 0, 0, -s * h, c * h, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
}

// Which pixels a quad's source rectangle covers: 1 inside, 0 outside.
std::function<int64_t(int32_t, int32_t)> quad_region(const Quad& q, const Texture& source) {
  const auto n = gfx::quad::invert_placement(q.matrix);
  return [q, n, w = float(source.width), h = float(source.height)](int32_t x, int32_t y) -> int64_t {
    if (!n) return 0;
    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
    const auto& m = *n;
    const float qd = m[2] * px + m[5] * py + m[8];
    const float u = (m[0] * px + m[3] * py + m[6]) / qd, v = (m[1] * px + m[4] * py + m[7]) / qd;
    const auto& r = q.source_rect;
    return u >= float(r[0]) / w && v >= float(r[1]) / h && u < float(r[0] + r[2]) / w && v < float(r[1] + r[3]) / h;
  };
}

struct Pair {
  Texture cpu, gpu;
};

// The same quad onto two copies of the target, one on each path.
Pair draw_both(Gl& g, const Texture& target, const Texture& source, const Quad& q,
               const gfx::quad::PartClipper* clipper = nullptr,
               const std::optional<gfx::quad::PixelRect>& clip = std::nullopt) {
  Pair p{gfx::texture::clone(target), gfx::texture::clone(target)};
  gfx::quad::draw_quad_gl(p.cpu, source, q, clipper, clip, nullptr, nullptr);
  gfx::quad::draw_quad_gl(p.gpu, source, q, clipper, clip, nullptr, &*g.backend);
  gfx::texture::sync_from_gpu(p.gpu);
  return p;
}

TEST(QuadGl, EveryRowOfTheBlendTableMatchesTheCpu) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  Gl g = make_gl(ctx);
  ASSERT_TRUE(g);
  const Texture target = gfx_test::random_texture(96, 72, 3, gfx_test::AlphaMix::Any);
  const Texture source = gfx_test::random_texture(16, 12, 4, gfx_test::AlphaMix::Sprite);
  struct Row {
    const char* name;
    QuadBlend blend;
  };
  const Row rows[] = {
      {"filter 0 (normal)", QuadBlend::filter(0)},     {"filter 1 (add)", QuadBlend::filter(1)},
      {"filter 2 (multiply)", QuadBlend::filter(2)},   {"filter 3 (screen)", QuadBlend::filter(3)},
      {"filter 9 (normal)", QuadBlend::filter(9)},     {"mode 0 (normal)", QuadBlend::blend_mode(0)},
      {"mode 2 (layer)", QuadBlend::blend_mode(2)},    {"mode 3 (multiply)", QuadBlend::blend_mode(3)},
      {"mode 4 (screen)", QuadBlend::blend_mode(4)},   {"mode 5 (lighten)", QuadBlend::blend_mode(5)},
      {"mode 6 (darken)", QuadBlend::blend_mode(6)},   {"mode 8 (add)", QuadBlend::blend_mode(8)},
      {"mode 9 (subtract)", QuadBlend::blend_mode(9)}, {"mode 11 (alpha)", QuadBlend::blend_mode(11)},
      {"mode 12 (erase)", QuadBlend::blend_mode(12)},
  };
  const struct {
    const char* name;
    Mat4 matrix;
  } placements[] = {
      {"whole-pixel", placement(20, 10, 16, 12, 0)},
      {"rotated and magnified", placement(40, 6, 40, 30, 25)},
  };
  for (const auto& pl : placements) {
    for (const Row& row : rows) {
      Quad q;
      q.matrix = pl.matrix;
      q.source_rect = {0, 0, 16, 12};
      q.blend = row.blend;
      q.blend_rate = 0.8f;
      q.add = {0.05f, -0.1f, 0.0f};
      q.multiply = {0.9f, 1.0f, 0.8f};
      const Pair p = draw_both(g, target, source, q);
      // The float reference of the CPU path too: GL keeps within the same bound of it.
      Texture general = gfx::texture::clone(target);
      gfx::quad::draw_quad_general(general, source, q, nullptr, std::nullopt);
      const auto dg = testing_support::compare_pictures(general.pixels, p.gpu.pixels, 96, 72, quad_region(q, source));
      EXPECT_LE(dg.max_interior, 2) << pl.name << ", " << row.name << " against the float path: " << dg.describe();
      const auto d = testing_support::compare_pictures(p.cpu.pixels, p.gpu.pixels, 96, 72, quad_region(q, source));
      EXPECT_LE(d.max_interior, 2) << pl.name << ", " << row.name << ": " << d.describe();
      EXPECT_GE(d.psnr, 40.0) << pl.name << ", " << row.name << ": " << d.describe();
    }
  }
}

TEST(QuadGl, SourceRectangleIsHalfOpenAndClipsMatch) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  Gl g = make_gl(ctx);
  ASSERT_TRUE(g);
  const Texture target = gfx::texture::new_filled(48, 40, 0xFF404040u);
  Texture source = gfx::texture::new_filled(8, 8, 0xFF0000FFu);
  Quad q;
  q.matrix = placement(8, 8, 32, 32, 0);  // four target pixels a texel
  q.source_rect = {2, 2, 4, 4};           // texels 2..5 drawn, 6 not
  {
    const Pair p = draw_both(g, target, source, q);
    EXPECT_EQ(gfx::texture::get_pixel(p.gpu, 8 + 4 * 2 + 1, 8 + 4 * 2 + 1), 0xFF0000FFu);
    EXPECT_EQ(gfx::texture::get_pixel(p.gpu, 8 + 4 * 6 + 1, 8 + 4 * 6 + 1), 0xFF404040u);
    EXPECT_EQ(gfx::texture::get_pixel(p.gpu, 8 + 4 * 2 - 1, 8 + 4 * 2 + 1), 0xFF404040u);
    const auto d = testing_support::compare_pictures(p.cpu.pixels, p.gpu.pixels, 48, 40, quad_region(q, source));
    EXPECT_EQ(d.max_interior, 0) << d.describe();
  }
  {
    // A clip rectangle cuts the quad on both paths alike.
    const gfx::quad::PixelRect clip{12, 14, 30, 20};
    const Pair p = draw_both(g, target, source, q, nullptr, clip);
    EXPECT_EQ(gfx::texture::get_pixel(p.gpu, 29, 19), 0xFF0000FFu);
    EXPECT_EQ(gfx::texture::get_pixel(p.gpu, 30, 19), 0xFF404040u);
    EXPECT_EQ(gfx::texture::get_pixel(p.gpu, 20, 20), 0xFF404040u);
    EXPECT_EQ(p.cpu.pixels, p.gpu.pixels);
  }
  {
    // An alpha clipper (transformed, with soft alpha) masks on both paths alike.
    const Texture mask = gfx_test::random_texture(6, 6, 9, gfx_test::AlphaMix::Any);
    gfx::quad::PartClipper clipper;
    clipper.matrix = placement(10, 12, 24, 18, 0);
    clipper.inverse = {1.0f / 24, 0, 0, 0, 0, 1.0f / 18, 0, 0, 0, 0, 1, 0, -10.0f / 24, -12.0f / 18, 0, 1};
    clipper.texture = &mask;
    clipper.kind = gfx::quad::ClipperKind::Transformed;
    Quad whole = q;
    whole.source_rect = {0, 0, 8, 8};
    const Pair p = draw_both(g, target, source, whole, &clipper);
    // Regions: the clipper's cells (bilinear mask) inside the quad; edges of both left out.
    auto region = [&](int32_t x, int32_t y) -> int64_t {
      const bool in_quad = x >= 8 && x < 40 && y >= 8 && y < 40;
      const bool in_clip = x >= 10 && x < 34 && y >= 12 && y < 30;
      return in_quad * 2 + in_clip;
    };
    const auto d = testing_support::compare_pictures(p.cpu.pixels, p.gpu.pixels, 48, 40, region);
    EXPECT_LE(d.max_interior, 2) << d.describe();
    EXPECT_GE(d.psnr, 40.0) << d.describe();
  }
}

TEST(QuadGl, WithoutAProgramEveryQuadIsTheCpuQuadAndTheFailureIsLoggedOnce) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  Gl g = make_gl(ctx);
  ASSERT_TRUE(g);
  g.backend->break_shaders = true;
  testing_support::LogCapture log;
  const Texture target = gfx_test::random_texture(40, 30, 5, gfx_test::AlphaMix::Any);
  const Texture source = gfx_test::random_texture(9, 7, 6, gfx_test::AlphaMix::Sprite);
  for (int i = 0; i < 3; ++i) {
    Quad q;
    q.matrix = placement(3.0f + float(i), 4, 20, 14, 10.0f * float(i));
    q.source_rect = {0, 0, 9, 7};
    q.blend = QuadBlend::blend_mode(static_cast<uint8_t>(3 + i));
    const Pair p = draw_both(g, target, source, q);
    EXPECT_EQ(p.cpu.pixels, p.gpu.pixels) << i;
    EXPECT_FALSE(p.gpu.gpu);
  }
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("GL program build failed, drawing on the CPU: parts.v.glsl compile error: ", 0), 0u)
      << lines[0];
  EXPECT_EQ(g.backend->program_failures, 3);
  EXPECT_FALSE(g.backend->parts_program);
}

TEST(QuadGl, OversizeTargetsAndEmptyRectanglesTakeTheCpuWayOrNothing) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  Gl g = make_gl(ctx);
  ASSERT_TRUE(g);
  // Wider than the context's largest texture (made by hand: the image limit
  // of the constructors may lie below it).
  Texture target;
  target.width = g.ctx->max_texture_size() + 1;
  target.height = 2;
  target.pixels.assign(static_cast<std::size_t>(target.width) * 2 * 4, 0);
  const Texture source = gfx::texture::new_filled(2, 2, 0xFFFFFFFFu);
  Quad q;
  q.matrix = placement(0, 0, 2, 2, 0);
  q.source_rect = {0, 0, 2, 2};
  gfx::quad::draw_quad_gl(target, source, q, nullptr, std::nullopt, nullptr, &*g.backend);
  EXPECT_FALSE(target.gpu);
  EXPECT_EQ(gfx::texture::get_pixel(target, 1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(gfx::texture::get_pixel(target, 2, 1), 0u);

  Texture small = gfx::texture::new_filled(4, 4, 0xFF000000u);
  q.source_rect = {0, 0, 0, 2};
  gfx::quad::draw_quad_gl(small, source, q, nullptr, std::nullopt, nullptr, &*g.backend);
  EXPECT_FALSE(small.gpu);
  EXPECT_EQ(gfx::texture::get_pixel(small, 0, 0), 0xFF000000u);
  // The program was made once and the temporary source textures are gone.
  ASSERT_TRUE(g.backend->parts_program);
  EXPECT_EQ(g.ctx->live_names(gl::NameKind::Texture), 0);
}

// Erase clears colour and alpha where the source is opaque and keeps the
// target where it is clear; multiply darkens by the source colour where it is
// opaque and keeps the target where it is clear. Exact on the CPU, within one
// on GL.
TEST(QuadGl, EraseAndMultiplyMatchTheCpuAndTheirFormulas) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  Gl g = make_gl(ctx);
  ASSERT_TRUE(g);
  // Left half opaque, right half clear.
  const auto halves = [](uint32_t rgb) {
    Texture t = gfx::texture::new_transparent(8, 8);
    t.has_alpha = true;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) {
        uint8_t* p = t.row(y) + x * 4;
        for (int c = 0; c < 3; ++c) p[c] = x < 4 ? static_cast<uint8_t>(rgb >> (8 * c)) : static_cast<uint8_t>(90 + c);
        p[3] = x < 4 ? 255 : 0;
      }
    return t;
  };
  const Texture white = halves(0xFFFFFF), colour = halves(0x4080C0);
  const Texture base = gfx_test::random_texture(24, 24, 12, gfx_test::AlphaMix::Any);
  for (bool on_gl : {false, true}) {
    const int tol = on_gl ? 1 : 0;
    Quad q;
    q.matrix = placement(4, 4, 8, 8, 0);
    q.source_rect = {0, 0, 8, 8};
    q.blend = QuadBlend::blend_mode(12);
    Texture t = gfx::texture::clone(base);
    gfx::quad::draw_quad_gl(t, white, q, nullptr, std::nullopt, nullptr, on_gl ? &*g.backend : nullptr);
    gfx::texture::sync_from_gpu(t);
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(t.row(6)[5 * 4 + c], 0, tol) << "erased where opaque, gl " << on_gl;
      EXPECT_NEAR(t.row(6)[10 * 4 + c], base.row(6)[10 * 4 + c], tol) << "kept where clear, gl " << on_gl;
    }
    q.blend = QuadBlend::filter(2);
    Texture m = gfx::texture::clone(base);
    gfx::quad::draw_quad_gl(m, colour, q, nullptr, std::nullopt, nullptr, on_gl ? &*g.backend : nullptr);
    gfx::texture::sync_from_gpu(m);
    const uint32_t mul[3] = {0xC0, 0x80, 0x40};
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(m.row(6)[5 * 4 + c], gfx::quad::div255(base.row(6)[5 * 4 + c] * mul[c]), tol) << "gl " << on_gl;
      EXPECT_NEAR(m.row(6)[10 * 4 + c], base.row(6)[10 * 4 + c], tol) << "gl " << on_gl;
    }
  }
}

}  // namespace quad_gl_test
