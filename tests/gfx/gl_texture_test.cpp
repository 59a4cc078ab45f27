// The GPU copy of a texture on Mesa's software rasteriser: upload, read-back,
// specifying the image again, copies that never share GL objects, the size
// limit, and the blend stage set from a BlendState.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gfx/draw.h"

#include "gfx/gl_backend.h"
#include "gfx/texture.h"
#include "gfx_test_util.h"
#include "gl/functions.h"
#include "testing/gl_skip.h"

namespace gl_texture_test {

// A vertex shader that puts the unit quad over the whole target.
const std::string kUnitQuadVertex =
    "#version 300 es\nlayout(location = 0) in vec4 p;\nvoid main() { gl_Position = vec4(p.xy * 2.0 - 1.0, 0.0, 1.0); "
    "}\n";

TEST(GlTexture, UploadReadBackAndRespecify) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  gfx::Texture t = gfx_test::random_texture(7, 5, 11);
  const std::vector<uint8_t> original = t.pixels;
  ASSERT_TRUE(t.pixels.dirty);
  auto id = gfx::texture::ensure_gpu(t, ctx);
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_NE(*id, 0u);
  EXPECT_FALSE(t.pixels.dirty);
  EXPECT_FALSE(t.gpu_dirty);
  ASSERT_TRUE(t.gpu);
  EXPECT_TRUE(t.gpu->framebuffer);

  // The GPU copy holds the bytes: clear the main-memory copy, then read back.
  std::fill(t.pixels.begin(), t.pixels.end(), 0);
  t.gpu_dirty = true;
  EXPECT_EQ(gfx::texture::pixels_synced(t), original);
  EXPECT_FALSE(t.gpu_dirty);

  // Dirty bytes are specified again by the next ensure_gpu, under the same name.
  gfx::texture::pixels_mut(t)[0] = 0x5A;
  EXPECT_TRUE(t.pixels.dirty);
  auto again = gfx::texture::ensure_gpu(t, ctx);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *id);
  t.pixels[0] = 0;
  t.gpu_dirty = true;
  EXPECT_EQ(gfx::texture::pixels_synced(t)[0], 0x5A);

  // replace_pixels specifies the image at once.
  std::vector<uint8_t> other(original.size(), 0x21);
  ASSERT_TRUE(gfx::texture::replace_pixels(t, other));
  EXPECT_FALSE(t.pixels.dirty);
  std::fill(t.pixels.begin(), t.pixels.end(), 0);
  t.gpu_dirty = true;
  EXPECT_EQ(gfx::texture::pixels_synced(t), other);
}

TEST(GlTexture, CopiesStartWithoutAGpuCopyAndEmptyTexturesHaveNoFramebuffer) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  gfx::Texture t = gfx::texture::new_filled(4, 4, 0xFF102030u);
  ASSERT_TRUE(gfx::texture::upload(t, ctx));
  gfx::Texture copy = t;
  EXPECT_FALSE(copy.gpu);
  // A clone gets a GPU copy of its own, with names of its own.
  gfx::Texture cloned = gfx::texture::clone(t);
  ASSERT_TRUE(cloned.gpu);
  EXPECT_NE(cloned.gpu->texture.id(), t.gpu->texture.id());
  EXPECT_FALSE(cloned.gpu_dirty);
  gfx::Texture moved = std::move(t);
  EXPECT_TRUE(moved.gpu);
  EXPECT_EQ(ctx->live_names(), 4);  // the texture and its framebuffer, and the clone's two

  gfx::Texture empty;
  ASSERT_TRUE(gfx::texture::upload(empty, ctx));
  ASSERT_TRUE(empty.gpu);
  EXPECT_TRUE(empty.gpu->texture);
  EXPECT_FALSE(empty.gpu->framebuffer);
  empty.gpu_dirty = true;
  gfx::texture::sync_from_gpu(empty);  // nothing to read
  EXPECT_FALSE(empty.gpu_dirty);
}

// A texture GL draws from keeps its GPU copy: its pixels are sent once, and
// again after any write, marked dirty or not; reads send nothing. Such a
// copy is not handed on to a clone, one asked for (ensure_gpu) is.
TEST(GlTexture, ACopyToDrawFromIsSentOnceAndAgainAfterAWrite) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  gfx::Texture t = gfx_test::random_texture(7, 5, 3);
  const uint64_t bytes = 7 * 5 * 4;
  uint64_t sent = ctx->pixel_bytes_sent();
  const auto sent_since = [&] {
    const uint64_t now = ctx->pixel_bytes_sent(), d = now - sent;
    sent = now;
    return d;
  };
  const gfx::Texture& source = t;
  auto id = gfx::texture::source_on_gpu(source, ctx);
  ASSERT_TRUE(id) << id.error().message();
  ASSERT_TRUE(t.gpu);
  EXPECT_TRUE(t.gpu->drawn_from_only);
  EXPECT_EQ(sent_since(), bytes);
  EXPECT_EQ(gfx::texture::source_on_gpu(source, ctx).value_or(0), *id);
  (void)source.row(2);
  (void)source.pixels.bytes();
  EXPECT_EQ(sent_since(), 0u) << "an unchanged picture is not sent again";

  const struct {
    const char* write;
    void (*apply)(gfx::Texture&);
  } writes[] = {
      {"through pixels_mut", [](gfx::Texture& x) { gfx::texture::pixels_mut(x)[1] = 0x11; }},
      {"into a row, without marking", [](gfx::Texture& x) { x.row(4)[0] = 0x22; }},
      {"by a draw",
       [](gfx::Texture& x) {
         gfx::draw::fill(x, {1, 1, 2, 2}, 0.5f, 0.25f, 1.0f);
       }},
  };
  for (const auto& w : writes) {
    w.apply(t);
    const std::vector<uint8_t> want = t.pixels;
    EXPECT_EQ(gfx::texture::source_on_gpu(source, ctx).value_or(0), *id) << w.write;
    EXPECT_EQ(sent_since(), bytes) << w.write;
    // The copy holds the written bytes: the main-memory copy is cleared and read back.
    std::fill(t.pixels.begin(), t.pixels.end(), 0);
    t.gpu_dirty = true;
    EXPECT_EQ(gfx::texture::pixels_synced(t), want) << w.write;
    EXPECT_EQ(gfx::texture::source_on_gpu(source, ctx).value_or(0), *id) << w.write;
    EXPECT_EQ(sent_since(), 0u) << w.write << ": the bytes read back are the copy's";
  }

  EXPECT_FALSE(gfx::texture::clone(t).gpu) << "a copy to draw from stays with its texture";
  ASSERT_TRUE(gfx::texture::ensure_gpu(t, ctx));
  EXPECT_FALSE(t.gpu->drawn_from_only);
  EXPECT_TRUE(gfx::texture::clone(t).gpu);

  // A picture past the largest GL texture has no copy: its draws take the CPU way.
  gfx::Texture wide = gfx::texture::new_filled(ctx->max_texture_size() + 1, 1, 0xFF000000u);
  const gfx::Texture& wide_source = wide;
  auto refused = gfx::texture::source_on_gpu(wide_source, ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, gfx::GfxError::Kind::Gl);
  EXPECT_FALSE(wide.gpu);
}

TEST(GlTexture, OversizeTexturesAndReleasedContextsAreRefusedOrDropped) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  const int32_t max = ctx->max_texture_size();
  auto big = gfx::gl_backend::create_texture(ctx, max + 1, 1, nullptr);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, gfx::GfxError::Kind::Gl);
  EXPECT_EQ(big.error().message(),
            fmt::format("OpenGL error: {}x1 is larger than the largest GL texture ({})", max + 1, max));

  gfx::Texture t = gfx::texture::new_filled(3, 2, 0xFF0000FFu);
  ASSERT_TRUE(gfx::texture::upload(t, ctx));
  const std::vector<uint8_t> bytes = t.pixels;
  ctx->release();
  // A newer copy in a released context cannot be read: the bytes stand and the copy goes.
  t.gpu_dirty = true;
  EXPECT_EQ(gfx::texture::pixels_synced(t), bytes);
  EXPECT_FALSE(t.gpu);
  auto refused = gfx::texture::ensure_gpu(t, ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "OpenGL error: the GL context is not available");
}

TEST(GlTexture, BlendStateAndUnitQuad) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  auto backend = gfx::gl_backend::create(ctx);
  ASSERT_TRUE(backend) << backend.error().message();
  const gl::Functions& f = ctx->fn();
  gfx::BlendState s = gfx::blend::make(gfx::BlendFactor::DstColor, gfx::BlendFactor::OneMinusConstantAlpha,
                                       gfx::BlendFactor::Zero, gfx::BlendFactor::OneMinusDstAlpha);
  s.eq_rgb = gfx::BlendEquation::ReverseSubtract;
  s.eq_alpha = gfx::BlendEquation::Max;
  s.constant = {0.25f, 0.5f, 0.75f, 1.0f};
  gfx::gl_backend::set_blend(*backend, s);
  auto get = [&](GLenum what) {
    GLint v = 0;
    f.GetIntegerv(what, &v);
    return static_cast<uint32_t>(v);
  };
  EXPECT_EQ(f.IsEnabled(GL_BLEND), GL_TRUE);
  EXPECT_EQ(get(GL_BLEND_SRC_RGB), 0x0306u);
  EXPECT_EQ(get(GL_BLEND_DST_RGB), 0x8004u);
  EXPECT_EQ(get(GL_BLEND_SRC_ALPHA), 0x0000u);
  EXPECT_EQ(get(GL_BLEND_DST_ALPHA), 0x0305u);
  EXPECT_EQ(get(GL_BLEND_EQUATION_RGB), 0x800Bu);
  EXPECT_EQ(get(GL_BLEND_EQUATION_ALPHA), 0x8008u);
  GLfloat color[4] = {};
  f.GetFloatv(GL_BLEND_COLOR, color);
  EXPECT_EQ(color[2], 0.75f);
  gfx::gl_backend::reset_blend(*backend);
  EXPECT_EQ(get(GL_BLEND_SRC_RGB), static_cast<uint32_t>(GL_SRC_ALPHA));
  EXPECT_EQ(get(GL_BLEND_DST_RGB), static_cast<uint32_t>(GL_ONE_MINUS_SRC_ALPHA));
  EXPECT_EQ(get(GL_BLEND_SRC_ALPHA), static_cast<uint32_t>(GL_ONE));
  EXPECT_EQ(get(GL_BLEND_DST_ALPHA), static_cast<uint32_t>(GL_ZERO));
  EXPECT_EQ(get(GL_BLEND_EQUATION_ALPHA), static_cast<uint32_t>(GL_FUNC_ADD));

  // The unit quad covers a whole target: a program writing a constant colour fills every pixel.
  const std::string fs =
      "#version 300 es\nprecision mediump float;\nout vec4 o;\nvoid main() { o = vec4(1.0, 0.0, 1.0, 1.0); }\n";
  auto program = gfx::gl_backend::link_program(*backend, "fill", kUnitQuadVertex, fs);
  ASSERT_TRUE(program) << program.error();
  gfx::Texture target = gfx::texture::new_transparent(5, 3);
  ASSERT_TRUE(gfx::texture::upload(target, ctx));
  f.BindFramebuffer(GL_FRAMEBUFFER, target.gpu->framebuffer.id());
  f.Viewport(0, 0, 5, 3);
  f.Disable(GL_BLEND);
  f.UseProgram(program->id());
  gfx::gl_backend::draw_unit_quad(*backend);
  f.UseProgram(0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  target.gpu_dirty = true;
  const auto& px = gfx::texture::pixels_synced(target);
  for (std::size_t i = 0; i < px.size(); i += 4)
    ASSERT_EQ(std::vector<uint8_t>(px.begin() + i, px.begin() + i + 4), (std::vector<uint8_t>{255, 0, 255, 255}));

  // A shader that does not compile names its stage and carries GL's log.
  auto bad = gfx::gl_backend::link_program(*backend, "fill", kUnitQuadVertex, fs + "oops");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("fill.f.glsl compile error: ", 0), 0u) << bad.error();
  EXPECT_GT(bad.error().size(), std::string("fill.f.glsl compile error: ").size());
}

// GL's blend stage on llvmpipe is the outside reference of the CPU's: each
// blend state (alpha factors and equation drawn at random beside the colour
// ones) blends one fragment over sixteen destination pixels in a row of its
// own, and the bytes agree with apply_blend's within GL's 8-bit rounding
// (llvmpipe blends in 8-bit fixed point, so about one byte in eight is one off).
TEST(GlTexture, BlendStageOfEveryFactorAndEquationMatchesTheCpu) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  auto backend = gfx::gl_backend::create(ctx);
  ASSERT_TRUE(backend) << backend.error().message();
  const gl::Functions& f = ctx->fn();
  const std::string fs =
      "#version 300 es\nprecision highp float;\nuniform vec4 c;\nout vec4 o;\nvoid main() { o = c; }\n";
  auto program = gfx::gl_backend::link_program(*backend, "blend", kUnitQuadVertex, fs);
  ASSERT_TRUE(program) << program.error();
  const GLint colour = f.GetUniformLocation(program->id(), "c");

  // Under Add every source factor with three destination factors and every
  // destination factor with three source factors, drawn at random; random
  // pairs under the two subtractions; and the two equations that ignore the
  // factors.
  std::mt19937 rng(62);
  struct Combo {
    int src, dst, eq;
  };
  std::vector<Combo> combos;
  constexpr int kFactors = gfx::kBlendFactorCount;
  for (int factor = 0; factor < kFactors; ++factor)
    for (int k = 0; k < 3; ++k) {
      combos.push_back({factor, static_cast<int>(rng() % kFactors), 0});
      combos.push_back({static_cast<int>(rng() % kFactors), factor, 0});
    }
  for (int eq = 1; eq < gfx::kBlendEquationCount; ++eq)
    for (int k = 0; k < (eq < 3 ? 16 : 4); ++k)
      combos.push_back({static_cast<int>(rng() % kFactors), static_cast<int>(rng() % kFactors), eq});
  constexpr int32_t kColumns = 16;
  const auto kRows = static_cast<int32_t>(combos.size());
  gfx::Texture target = gfx_test::random_texture(kColumns, kRows, 61);
  const gfx::Texture before = target;
  ASSERT_TRUE(gfx::texture::upload(target, ctx));
  auto unit = [&] { return static_cast<float>(rng() % 256) / 255.0f; };
  std::vector<gfx::BlendState> states;
  std::vector<gfx::Rgba> fragments;
  f.BindFramebuffer(GL_FRAMEBUFFER, target.gpu->framebuffer.id());
  f.UseProgram(program->id());
  for (int32_t row = 0; row < kRows; ++row) {
    gfx::BlendState b;
    const Combo& k = combos[static_cast<std::size_t>(row)];
    b.src_rgb = static_cast<gfx::BlendFactor>(k.src);
    b.dst_rgb = static_cast<gfx::BlendFactor>(k.dst);
    b.eq_rgb = static_cast<gfx::BlendEquation>(k.eq);
    b.src_alpha = static_cast<gfx::BlendFactor>(rng() % kFactors);
    b.dst_alpha = static_cast<gfx::BlendFactor>(rng() % kFactors);
    b.eq_alpha = static_cast<gfx::BlendEquation>(rng() % gfx::kBlendEquationCount);
    b.constant = {unit(), unit(), unit(), unit()};
    const gfx::Rgba s{unit(), unit(), unit(), unit()};
    states.push_back(b);
    fragments.push_back(s);
    f.Viewport(0, row, kColumns, 1);
    gfx::gl_backend::set_blend(*backend, b);
    f.Uniform4f(colour, s[0], s[1], s[2], s[3]);
    gfx::gl_backend::draw_unit_quad(*backend);
  }
  f.UseProgram(0);
  f.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gfx::gl_backend::reset_blend(*backend);
  target.gpu_dirty = true;
  const std::vector<uint8_t>& got = gfx::texture::pixels_synced(target);

  for (int32_t row = 0; row < kRows; ++row) {
    for (int32_t x = 0; x < kColumns; ++x) {
      const std::size_t i = (static_cast<std::size_t>(row) * kColumns + static_cast<std::size_t>(x)) * 4;
      gfx::Rgba d;
      for (int c = 0; c < 4; ++c) d[c] = gfx::texture::kByteToFloat[before.pixels[i + c]];
      const gfx::BlendState& b = states[static_cast<std::size_t>(row)];
      const gfx::Rgba o = gfx::draw::apply_blend(fragments[static_cast<std::size_t>(row)], d, b);
      for (int c = 0; c < 4; ++c) {
        const int want = gfx::draw::to_byte(o[c]), have = got[i + c];
        ASSERT_LE(std::abs(want - have), 1)
            << gfx::name(b.src_rgb) << "/" << gfx::name(b.dst_rgb) << " " << gfx::name(b.eq_rgb) << ", alpha "
            << gfx::name(b.src_alpha) << "/" << gfx::name(b.dst_alpha) << " " << gfx::name(b.eq_alpha) << ", column "
            << x << " channel " << c;
      }
    }
  }
}

}  // namespace gl_texture_test
