// Readers of a texture whose GPU copy a GL draw made newer: conversion to a
// CG, clones, single pixels and the source of CPU draws all see the GPU
// copy's pixels, and leave the texture itself as it was.
#include <gtest/gtest.h>

#include <vector>

#include "gfx/draw.h"
#include "gfx/gl_backend.h"
#include "gfx/texture.h"
#include "gfx_test_util.h"
#include "testing/gl_skip.h"

namespace gl_readers_test {

namespace {

TEST(GlReaders, ReadersTakeTheNewerGpuCopy) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  constexpr int32_t kW = 5, kH = 4;
  gfx::Texture t = gfx_test::random_texture(kW, kH, 3);
  const std::vector<uint8_t> bytes = t.pixels;
  ASSERT_TRUE(gfx::texture::upload(t, ctx));
  // What a GL draw would leave: every pixel different, opaque.
  std::vector<uint8_t> drawn(bytes.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) drawn[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(i * 7 + 1);
  gfx::gl_backend::upload_pixels(ctx, t.gpu->texture.id(), kW, kH, drawn.data());
  t.gpu_dirty = true;

  auto image = gfx::texture::to_cg(t);
  ASSERT_TRUE(image) << image.error().message();
  EXPECT_EQ(*image->pixels, drawn);

  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * kW + static_cast<std::size_t>(x)) * 4;
      const uint32_t want = drawn[at] | drawn[at + 1] << 8 | drawn[at + 2] << 16 | uint32_t{drawn[at + 3]} << 24;
      ASSERT_EQ(gfx::texture::get_pixel(t, x, y), want) << x << "," << y;
    }
  }

  gfx::Texture cloned = gfx::texture::clone(t);
  EXPECT_EQ(cloned.pixels, drawn);
  EXPECT_FALSE(cloned.gpu_dirty);
  ASSERT_TRUE(cloned.gpu) << "a clone of a texture with a GPU copy gets one of its own";
  EXPECT_NE(cloned.gpu->texture.id(), t.gpu->texture.id());

  gfx::Texture copied = gfx::texture::new_transparent(kW, kH);
  gfx::draw::copy_with_alpha_map(copied, 0, 0, t, 0, 0, kW, kH);
  EXPECT_EQ(copied.pixels, drawn) << "a blit's source";
  gfx::Texture drawn_on = gfx::texture::new_transparent(kW, kH);
  gfx::draw::draw_texture(drawn_on, t, 0, 0, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, false);
  EXPECT_EQ(drawn_on.pixels, drawn) << "a drawn texture";

  // The readers leave the texture's own state alone.
  EXPECT_TRUE(t.gpu_dirty);
  EXPECT_EQ(t.pixels, bytes);
}

}  // namespace

}  // namespace gl_readers_test
