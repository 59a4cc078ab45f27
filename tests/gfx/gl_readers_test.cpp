// Readers of a texture whose GPU copy a GL draw made newer: conversion to a
// CG, clones, single pixels and the source of CPU draws all see the GPU
// copy's pixels, and leave the texture itself as it was; CPU draws into such
// a texture draw over the GPU copy's pixels.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "gfx/affine.h"
#include "gfx/draw.h"
#include "gfx/gl_backend.h"
#include "gfx/named_ops.h"
#include "gfx/quad.h"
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

// A texture of w x h whose GPU copy holds other pixels than its bytes, as a
// GL draw leaves it; `newer` gets those pixels.
gfx::Texture drawn_on_gpu(const gl::ContextHandle& ctx, int32_t w, int32_t h, uint32_t seed,
                          std::vector<uint8_t>& newer) {
  gfx::Texture t = gfx_test::random_texture(w, h, seed);
  EXPECT_TRUE(gfx::texture::upload(t, ctx));
  newer = gfx_test::random_texture(w, h, seed + 100).pixels;
  gfx::gl_backend::upload_pixels(ctx, t.gpu->texture.id(), w, h, newer.data());
  t.pixels.dirty = false;
  t.gpu_dirty = true;
  return t;
}

// The rasterisers that walk pixels themselves (deformed quads, turned and
// zoomed copies, blurs, part quads on the CPU, lines, angle fills) read a source's newer GPU copy and
// draw over a destination's newer GPU pixels: under GL each gives the bytes it
// gives on textures that hold those pixels in main memory.
TEST(GlReaders, PixelWalkingDrawsTakeTheNewerGpuCopy) {
  VEXLON_GL_CONTEXT_OR_SKIP(ctx);
  constexpr int32_t kW = 24, kH = 18;
  using Draw = std::function<void(gfx::Texture & dst, const gfx::Texture& src)>;
  const gfx::draw::Quad quad{{2, 1, 0, 1, 0, 0}, {20, 3, 0, 1, 12, 0}, {1, 15, 0, 1, 0, 10}, {22, 17, 0, 1, 12, 10}};
  const std::pair<const char*, Draw> draws[] = {
      {"draw_deformed", [&](gfx::Texture& d, const gfx::Texture& s) { gfx::draw::draw_deformed_over(d, s, quad); }},
      {"copy_rotate_zoom",
       [](gfx::Texture& d, const gfx::Texture& s) {
         gfx::draw::copy_rotate_zoom(d, s, 0, 0, 12, 10, 12, 9, 6, 5, 30, 1.5f, 1.2f, gfx::blend::kDefault);
       }},
      {"copy_width_blur",
       [](gfx::Texture& d, const gfx::Texture& s) {
         gfx::draw::copy_width_blur(d, s, {3, 2, 0, 0, 12, 10}, 2);
       }},
      {"draw_line", [](gfx::Texture& d, const gfx::Texture&) { gfx::draw::draw_line(d, 0, 0, 23, 17, 255, 0, 40); }},
      {"draw_quad_cpu",
       [](gfx::Texture& d, const gfx::Texture& s) {
         gfx::quad::Quad q;
         q.matrix = {12, 3, 0, 0, -2, 10, 0, 0, 0, 0, 1, 0, 5, 2, 0, 1};
         q.source_rect = {0, 0, 12, 10};
         q.blend_rate = 0.75f;
         gfx::quad::draw_quad_cpu(d, s, q, nullptr, std::nullopt, nullptr);
       }},
      {"fill_angle_amap",
       [](gfx::Texture& d, const gfx::Texture&) { gfx::draw::fill_angle_amap(d, 12, 9, 10, 120, 200); }},
  };
  for (const auto& [name, draw] : draws) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> newer_dst, newer_src;
    gfx::Texture dst = drawn_on_gpu(ctx, kW, kH, 1, newer_dst);
    const gfx::Texture src = drawn_on_gpu(ctx, 12, 10, 2, newer_src);
    // Copies hold no GPU copy: the same textures with the newer pixels in main memory.
    gfx::Texture cpu_dst = dst, cpu_src = src;
    cpu_dst.pixels = newer_dst;
    cpu_src.pixels = newer_src;
    cpu_dst.gpu_dirty = cpu_src.gpu_dirty = false;
    draw(cpu_dst, cpu_src);
    ASSERT_NE(cpu_dst.pixels, newer_dst) << "the draw changes the picture";
    draw(dst, src);
    EXPECT_EQ(gfx::texture::pixels_synced(dst), cpu_dst.pixels);
    EXPECT_TRUE(src.gpu_dirty) << "the source is read, not changed";
  }
}

}  // namespace

}  // namespace gl_readers_test
