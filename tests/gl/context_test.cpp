// The engine's own GL context on Mesa's software rasteriser: creation, names
// deleted in their context, the early release, and the refusal without EGL.
#include "gl/context.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "gl/functions.h"
#include "testing/command.h"
#include "testing/gl_skip.h"

namespace context_test {

TEST(GlContext, OffersGles3AndDeletesNamesInTheirContext) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  EXPECT_TRUE(ctx->alive());
  EXPECT_EQ(ctx->version().rfind("OpenGL ES 3", 0), 0u) << ctx->version();
  EXPECT_GE(ctx->max_texture_size(), 2048);
  const gl::Functions& f = ctx->fn();

  uint32_t texture_id = 0;
  {
    auto tex = gl::make_name(ctx, gl::NameKind::Texture);
    ASSERT_TRUE(tex) << tex.error().message;
    auto program = gl::make_name(ctx, gl::NameKind::Program);
    ASSERT_TRUE(program) << program.error().message;
    auto shader = gl::make_shader(ctx, GL_VERTEX_SHADER);
    ASSERT_TRUE(shader) << shader.error().message;
    texture_id = tex->id();
    f.BindTexture(GL_TEXTURE_2D, texture_id);
    f.BindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(f.IsTexture(texture_id), GL_TRUE);
    EXPECT_EQ(ctx->live_names(), 3);
    EXPECT_EQ(ctx->live_names(gl::NameKind::Shader), 1);
    // A moved name is owned once.
    gl::Name moved = std::move(*tex);
    EXPECT_EQ(moved.id(), texture_id);
    EXPECT_EQ(ctx->live_names(gl::NameKind::Texture), 1);
  }
  EXPECT_EQ(ctx->live_names(), 0);
  EXPECT_EQ(f.IsTexture(texture_id), GL_FALSE);
  EXPECT_EQ(f.GetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlContext, NamesHeldPastAReleaseAreDroppedWithoutTheContext) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  auto buffer = gl::make_name(ctx, gl::NameKind::Buffer);
  ASSERT_TRUE(buffer);
  ctx->release();
  EXPECT_FALSE(ctx->alive());
  EXPECT_FALSE(ctx->make_current());
  EXPECT_EQ(ctx->live_names(), 0);
  // Dropping after the release reaches no GL entry point (the context is gone).
  buffer->reset();
  EXPECT_FALSE(*buffer);
  auto after = gl::make_name(ctx, gl::NameKind::Texture);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().message, "the GL context is not available");
  ctx->release();  // a second release does nothing
}

TEST(GlContext, TwoContextsLiveSideBySide) {
  VEXLON_GL_CONTEXT_OR_SKIP(a);
  VEXLON_GL_CONTEXT_OR_SKIP(b);
  auto ta = gl::make_name(a, gl::NameKind::Texture);
  auto tb = gl::make_name(b, gl::NameKind::Texture);
  ASSERT_TRUE(ta && tb);
  b->release();
  // The first context still works after the second one ended.
  ASSERT_TRUE(a->make_current());
  EXPECT_EQ(a->fn().IsTexture(ta->id()), GL_FALSE);  // a name not yet bound is no texture object
  a->fn().BindTexture(GL_TEXTURE_2D, ta->id());
  EXPECT_EQ(a->fn().IsTexture(ta->id()), GL_TRUE);
  EXPECT_EQ(a->live_names(), 1);
}

// Run in a child process whose EGL loader finds no vendor library.
TEST(GlContextRefusal, DISABLED_Child) {
  auto ctx = gl::Context::create();
  std::printf("refused=%d text=%s\n", ctx ? 0 : 1, ctx ? "" : ctx.error().message.c_str());
}

TEST(GlContextRefusal, WithoutAnEglVendorCreationFailsWithItsText) {
  const std::string out = testing_support::run_own_test(
                              "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent/vendor.json ASAN_OPTIONS=detect_leaks=0",
                              "GlContextRefusal.DISABLED_Child")
                              .out;
  EXPECT_NE(out.find("refused=1 text=no EGL display: EGL error 0x"), std::string::npos) << out;
}

}  // namespace context_test
