// Tests for quad drawing: the blend selection, the covered bounds, the path
// each quad takes, the blend modes of the general path, agreement between
// the general path and the fixed-point ones, the blend stage and sampler
// the general path is built from, the general path written out from its
// steps, what each fast path is handed, and the four filters beside pixman.
#include <gtest/gtest.h>
#include <pixman.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/cg/cg_image.h"
#include "gfx/draw.h"
#include "gfx/quad.h"
#include "gfx/quad_bands.h"
#include "gfx/quad_general_rows.h"
#include "gfx_test_util.h"

namespace quad_test {

namespace {

using gfx::Rgba;
using gfx::Texture;
using gfx::quad::PixelRect;
using gfx::quad::Quad;
using gfx::quad::QuadBlend;
using gfx::quad::QuadPath;
using namespace gfx::quad;

gfx::Mat4 placement(float x, float y, float angle_deg, float sx, float sy) {
  using namespace gfx::mat4;
  return multiply(multiply(translate(x, y), rotate_z(angle_deg * 0.017453292f)), scale(sx, sy));
}

Quad quad_of(const Texture& src, gfx::Mat4 m) {
  Quad q;
  q.matrix = m;
  q.source_rect = {0, 0, src.width, src.height};
  return q;
}

gfx::Mat4 inverse4(const gfx::Mat4& m) {
  const auto e = *gfx::quad::invert_placement(m);
  return {e[0], e[1], 0, e[2], e[3], e[4], 0, e[5], 0, 0, 1, 0, e[6], e[7], 0, e[8]};
}

TEST(Quad, BlendSelection) {
  using F = gfx::BlendFactor;
  using E = gfx::BlendEquation;
  struct Row {
    QuadBlend blend;
    F sc, dc, sa, da;
    E eq;
    uint32_t filter;
    bool shortcuts, filter_mode, fast;
  };
  const auto mode = QuadBlend::blend_mode;
  const auto filter = QuadBlend::filter;
  const Row rows[] = {
      {mode(3), F::DstColor, F::Zero, F::Zero, F::One, E::Add, 2, false, true, true},
      {mode(4), F::One, F::OneMinusSrcColor, F::Zero, F::One, E::Add, 3, false, true, true},
      {mode(5), F::One, F::One, F::Zero, F::One, E::Max, 0, false, false, false},
      {mode(6), F::One, F::One, F::Zero, F::One, E::Min, 0, false, false, false},
      {mode(8), F::SrcAlpha, F::One, F::Zero, F::One, E::Add, 1, false, true, true},
      {mode(9), F::SrcAlpha, F::One, F::Zero, F::One, E::ReverseSubtract, 0, false, false, false},
      {mode(12), F::Zero, F::OneMinusSrcAlpha, F::Zero, F::OneMinusSrcAlpha, E::Add, 0, false, false, false},
      {mode(0), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, true, false, true},
      {mode(2), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, true, false, true},
      {mode(7), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, false, false, false},
      {mode(11), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, false, false, false},
      {mode(15), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, false, false, false},
      {mode(255), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, false, false, false},
      {mode(10), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, false, false, false},
      {mode(13), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, false, false, false},
      {mode(14), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, false, false, false},
      {filter(1), F::SrcAlpha, F::One, F::Zero, F::One, E::Add, 1, false, true, true},
      {filter(2), F::DstColor, F::Zero, F::Zero, F::One, E::Add, 2, false, true, true},
      {filter(3), F::One, F::OneMinusSrcColor, F::Zero, F::One, E::Add, 3, false, true, true},
      {filter(4), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, true, false, true},
      {filter(0xFFFFFFFFu), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero, E::Add, 0, true, false, true},
  };
  for (const Row& r : rows) {
    const gfx::quad::CpuBlend b = gfx::quad::select_blend(r.blend);
    const std::string what =
        std::string(r.blend.form == QuadBlend::Form::Filter ? "filter " : "mode ") + std::to_string(r.blend.value);
    EXPECT_EQ(b.state.src_rgb, r.sc) << what;
    EXPECT_EQ(b.state.dst_rgb, r.dc) << what;
    EXPECT_EQ(b.state.src_alpha, r.sa) << what;
    EXPECT_EQ(b.state.dst_alpha, r.da) << what;
    EXPECT_EQ(b.state.eq_rgb, r.eq) << what;
    EXPECT_EQ(b.state.eq_alpha, E::Add) << what;
    EXPECT_EQ(b.draw_filter, r.filter) << what;
    EXPECT_EQ(b.src_over_shortcuts, r.shortcuts) << what;
    EXPECT_EQ(b.filter_mode, r.filter_mode) << what;
    EXPECT_EQ(b.fast_eligible, r.fast) << what;
  }
}

TEST(Quad, BoundsAndWholePixelOffsets) {
  EXPECT_EQ(gfx::quad::screen_bounds(placement(10.5f, -3.2f, 0, 20, 10), 100, 100), (PixelRect{10, 0, 31, 7}));
  EXPECT_FALSE(gfx::quad::screen_bounds(placement(200, 0, 0, 20, 10), 100, 100));
  gfx::Mat4 nan = placement(0, 0, 0, 20, 10);
  nan[12] = NAN;
  nan[0] = NAN;
  EXPECT_FALSE(gfx::quad::screen_bounds(nan, 100, 100));
  // Corners at w = 0 are left out: here only two remain, on one column.
  gfx::Mat4 flat = placement(0, 0, 0, 20, 10);
  flat[15] = 0;
  flat[3] = 1;
  EXPECT_FALSE(gfx::quad::screen_bounds(flat, 100, 100));

  struct Row {
    float x, y, sx;
    std::optional<std::pair<int32_t, int32_t>> want;
  };
  const Row rows[] = {
      {10.0004f, 5, 16, std::pair{10, 5}}, {10.002f, 5, 16, std::nullopt}, {-3.9996f, -2, 16, std::pair{-4, -2}},
      {10, 5, 16.0005f, std::pair{10, 5}}, {10, 5, 16.01f, std::nullopt},  {2e7f, 0, 16, std::nullopt},
      {NAN, 0, 16, std::nullopt}};
  for (const Row& r : rows)
    EXPECT_EQ(gfx::quad::whole_pixel_offset(placement(r.x, r.y, 0, r.sx, 8), 16, 8), r.want) << r.x;
  EXPECT_FALSE(gfx::quad::whole_pixel_offset(placement(10, 5, 1, 16, 8), 16, 8));
  EXPECT_FALSE(gfx::quad::invert_placement(placement(10, 5, 0, 1e-5f, 1e-5f)));
  // Bounds of extreme elements of a 20 x 10 placement at (5.5, 3.25): huge
  // values are cut to the target; an infinite scale gives inf and NaN (inf x 0)
  // corners, so no finite minimum and no bounds; corners at w = 0 are left out.
  struct Extreme {
    const char* what;
    int index;
    float value;
    std::optional<PixelRect> want;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Extreme extremes[] = {
      {"plain", 0, 20, PixelRect{5, 3, 26, 14}},          {"huge scale", 0, 1e20f, PixelRect{5, 3, 100, 14}},
      {"huge negative offset", 12, -1e20f, std::nullopt}, {"infinite scale", 0, inf, std::nullopt},
      {"minus infinite scale", 0, -inf, std::nullopt},    {"w = 0 at u = 1", 3, -1.0f, PixelRect{5, 3, 6, 14}},
  };
  for (const Extreme& e : extremes) {
    gfx::Mat4 m = {20, 0, 0, 0, 0, 10, 0, 0, 0, 0, 1, 0, 5.5f, 3.25f, 0, 1};
    m[static_cast<std::size_t>(e.index)] = e.value;
    EXPECT_EQ(gfx::quad::screen_bounds(m, 100, 80), e.want) << e.what;
  }
  // Each element on both sides of its tolerance.
  struct Element {
    int index;
    float value;
    bool whole;
  };
  const Element elements[] = {
      {1, 0.00009f, true},    {1, 0.00011f, false},     {4, -0.00009f, true}, {4, 0.00011f, false},
      {3, 9e-7f, true},       {3, 1.1e-6f, false},      {7, 9e-7f, true},     {7, -1.1e-6f, false},
      {15, 1.0000009f, true}, {15, 1.0000021f, false},  {0, 16.0009f, true},  {0, 16.0011f, false},
      {5, 7.9991f, true},     {5, 7.9989f, false},      {13, 5.0009f, true},  {13, 5.0011f, false},
      {12, 9999999.0f, true}, {12, 10000000.0f, false},
  };
  for (const Element& e : elements) {
    gfx::Mat4 m = placement(10, 5, 0, 16, 8);
    m[static_cast<std::size_t>(e.index)] = e.value;
    EXPECT_EQ(gfx::quad::whole_pixel_offset(m, 16, 8).has_value(), e.whole) << e.index << " " << e.value;
  }
  // |det| against 1e-8: 2e-8 inverts, 5e-9 does not.
  EXPECT_TRUE(gfx::quad::invert_placement(placement(0, 0, 0, 2e-4f, 1e-4f)));
  EXPECT_FALSE(gfx::quad::invert_placement(placement(0, 0, 0, 0.5e-4f, 1e-4f)));
  // The inverse of a perspective placement takes its points back.
  gfx::Mat4 p = placement(12, 7, 20, 30, 25);
  p[3] = 0.003f, p[7] = -0.002f, p[15] = 1.1f;
  const auto n = *gfx::quad::invert_placement(p);
  for (float u : {0.1f, 0.7f})
    for (float v : {0.2f, 0.9f}) {
      const float w = p[3] * u + p[7] * v + p[15];
      const float x = (p[0] * u + p[4] * v + p[12]) / w, y = (p[1] * u + p[5] * v + p[13]) / w;
      const float q = n[2] * x + n[5] * y + n[8];
      EXPECT_NEAR((n[0] * x + n[3] * y + n[6]) / q, u, 1e-4);
      EXPECT_NEAR((n[1] * x + n[4] * y + n[7]) / q, v, 1e-4);
    }
}

TEST(Quad, PathChoice) {
  Texture src = gfx_test::random_texture(16, 8, 1, gfx_test::AlphaMix::Sprite);
  const Texture clip_tex = gfx_test::random_texture(20, 20, 2, gfx_test::AlphaMix::Sprite);
  gfx::quad::PartClipper offset_clip;
  offset_clip.texture = &clip_tex;
  offset_clip.matrix = placement(5, 5, 0, 20, 20);
  offset_clip.inverse = inverse4(offset_clip.matrix);
  offset_clip.kind = gfx::quad::ClipperKind::Offset;
  offset_clip.offset_x = 5, offset_clip.offset_y = 5;
  gfx::quad::PartClipper turned_clip = offset_clip;
  turned_clip.matrix = placement(5, 5, 30, 20, 20);
  turned_clip.inverse = inverse4(turned_clip.matrix);
  turned_clip.kind = gfx::quad::ClipperKind::Transformed;

  struct Row {
    const char* what;
    gfx::Mat4 m;
    QuadBlend blend;
    float rate;
    bool rgb;
    const gfx::quad::PartClipper* clipper;
    QuadPath want;
  };
  gfx::Mat4 perspective = placement(10, 5, 0, 16, 8);
  perspective[3] = 0.001f;
  const Row rows[] = {
      {"offset 10.0004", placement(10.0004f, 5, 0, 16, 8), QuadBlend::filter(0), 1, false, nullptr, QuadPath::Blit},
      {"offset 10.002", placement(10.002f, 5, 0, 16, 8), QuadBlend::filter(0), 1, false, nullptr, QuadPath::Affine},
      {"rotated", placement(10, 5, 12, 16, 8), QuadBlend::filter(3), 1, false, nullptr, QuadPath::Affine},
      {"perspective", perspective, QuadBlend::filter(0), 1, false, nullptr, QuadPath::General},
      {"lighten", placement(10, 5, 0, 16, 8), QuadBlend::blend_mode(5), 1, false, nullptr, QuadPath::General},
      {"alpha mode", placement(10, 5, 0, 16, 8), QuadBlend::blend_mode(11), 1, false, nullptr, QuadPath::General},
      {"hard light", placement(10, 5, 0, 16, 8), QuadBlend::blend_mode(14), 1, false, nullptr, QuadPath::General},
      {"layer mode", placement(10, 5, 0, 16, 8), QuadBlend::blend_mode(2), 1, false, nullptr, QuadPath::Blit},
      {"add at rate 0", placement(10, 5, 0, 16, 8), QuadBlend::filter(1), 0, false, nullptr, QuadPath::None},
      {"over at rate 0", placement(10, 5, 0, 16, 8), QuadBlend::filter(0), 0, false, nullptr, QuadPath::Blit},
      {"over at rate 0, rgb", placement(10, 5, 0, 16, 8), QuadBlend::filter(0), 0, true, nullptr, QuadPath::None},
      {"lighten at rate 0", placement(10, 5, 0, 16, 8), QuadBlend::blend_mode(5), 0, true, nullptr, QuadPath::General},
      {"tiny determinant", placement(10, 5, 0, 1e-5f, 1e-5f), QuadBlend::filter(0), 1, false, nullptr, QuadPath::None},
      {"offset clipper", placement(10, 5, 0, 16, 8), QuadBlend::filter(0), 1, false, &offset_clip,
       QuadPath::MaskedBlit},
      {"turned clipper", placement(10, 5, 0, 16, 8), QuadBlend::filter(0), 1, false, &turned_clip, QuadPath::Affine},
      {"off the target", placement(500, 5, 0, 16, 8), QuadBlend::filter(0), 1, false, nullptr, QuadPath::None},
  };
  for (const Row& r : rows) {
    Texture t = gfx_test::random_texture(64, 48, 3);
    t.rgb_storage = r.rgb;
    t.pixels.dirty = false;
    Quad q = quad_of(src, r.m);
    q.blend = r.blend;
    q.blend_rate = r.rate;
    EXPECT_EQ(gfx::quad::draw_quad_cpu(t, src, q, r.clipper, std::nullopt, nullptr), r.want) << r.what;
    EXPECT_EQ(t.pixels.dirty, r.want != QuadPath::None) << r.what;
  }
  // A clip rectangle that leaves nothing.
  Texture t = gfx_test::random_texture(64, 48, 3);
  EXPECT_EQ(gfx::quad::draw_quad_cpu(t, src, quad_of(src, placement(10, 5, 0, 16, 8)), nullptr,
                                     PixelRect{30, 0, 40, 48}, nullptr),
            QuadPath::None);
}

TEST(Quad, OpaqueAxisAlignedClipperBecomesARectangle) {
  const Texture src = gfx_test::random_texture(16, 16, 4, gfx_test::AlphaMix::Opaque);
  Texture clip_tex = gfx_test::random_texture(6, 5, 5, gfx_test::AlphaMix::Opaque);
  clip_tex.has_alpha = false;
  gfx::quad::PartClipper c;
  c.texture = &clip_tex;
  c.matrix = placement(7.5f, 3.5f, 0, 6, 5);
  c.inverse = inverse4(c.matrix);
  const Texture base = gfx_test::random_texture(32, 32, 6);
  Texture t = base;
  EXPECT_EQ(gfx::quad::draw_quad_cpu(t, src, quad_of(src, placement(2, 1, 0, 16, 16)), &c, std::nullopt, nullptr),
            QuadPath::Blit);
  for (int32_t y = 0; y < 32; ++y) {
    for (int32_t x = 0; x < 32; ++x) {
      const bool inside = x >= 7 && x < 13 && y >= 3 && y < 8;  // pixel centres inside [7.5, 13.5) x [3.5, 8.5)
      const uint8_t* want = inside ? src.row(y - 1) + (x - 2) * 4 : base.row(y) + x * 4;
      ASSERT_TRUE(std::equal(want, want + 4, t.row(y) + x * 4)) << x << "," << y;
    }
  }
  // A vanishing x scale: every column or none, by where the offset lies.
  c.inverse = {0, 0, 0, 0, 0, 0.2f, 0, 0, 0, 0, 1, 0, 0.5f, -0.5f, 0, 1};
  c.matrix = placement(0, 0, 0, 32, 32);
  Texture all = base;
  gfx::quad::draw_quad_cpu(all, src, quad_of(src, placement(2, 1, 0, 16, 16)), &c, std::nullopt, nullptr);
  EXPECT_NE(all.pixels, base.pixels);
  c.inverse[12] = 1.5f;
  Texture none = base;
  EXPECT_EQ(gfx::quad::draw_quad_cpu(none, src, quad_of(src, placement(2, 1, 0, 16, 16)), &c, std::nullopt, nullptr),
            QuadPath::None);
}

Texture solid(int32_t w, int32_t h, std::array<uint8_t, 4> px) {
  Texture t = gfx::texture::new_transparent(w, h);
  for (std::size_t i = 0; i < t.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 4; ++c) t.pixels[i + c] = px[c];
  return t;
}

TEST(Quad, BlendModesOfTheGeneralPath) {
  // Opaque left half, clear right half.
  Texture src = solid(4, 2, {200, 50, 100, 255});
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 2; x < 4; ++x) src.row(y)[x * 4 + 3] = 0;
  const auto draw = [&](QuadBlend blend) {
    Texture t = solid(4, 2, {40, 120, 220, 255});
    Quad q = quad_of(src, placement(0, 0, 0, 4, 2));
    q.blend = blend;
    gfx::quad::draw_quad_gl(t, src, q, nullptr, std::nullopt, nullptr);
    return t;
  };
  const auto px = [](const Texture& t, int32_t x) {
    const uint8_t* p = t.row(0) + x * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  // Invert where opaque, whatever the source colour; untouched where clear.
  const Texture inverted = draw(QuadBlend::blend_mode(10));
  EXPECT_EQ(px(inverted, 0), (std::vector<int>{215, 135, 35, 255}));
  EXPECT_EQ(px(inverted, 3), (std::vector<int>{40, 120, 220, 255}));
  // Lighten raises to the source colour even where its alpha is 0.
  const Texture lighter = draw(QuadBlend::blend_mode(5));
  EXPECT_EQ(px(lighter, 0), (std::vector<int>{200, 120, 220, 255}));
  EXPECT_EQ(px(lighter, 3), (std::vector<int>{200, 120, 220, 255}));
  // Erase: an opaque source leaves colour and alpha 0.
  const Texture white = solid(2, 2, {255, 255, 255, 255});
  Texture erased = solid(2, 2, {40, 120, 220, 255});
  Quad eq = quad_of(white, placement(0, 0, 0, 2, 2));
  eq.blend = QuadBlend::blend_mode(12);
  gfx::quad::draw_quad_gl(erased, white, eq, nullptr, std::nullopt, nullptr);
  EXPECT_EQ(erased.pixels, std::vector<uint8_t>(16, 0));
  // Filter 2 darkens by the colour where opaque, nothing where clear.
  const Texture darker = draw(QuadBlend::filter(2));
  EXPECT_EQ(px(darker, 0), (std::vector<int>{31, 24, 86, 255}));
  EXPECT_EQ(px(darker, 3), (std::vector<int>{40, 120, 220, 255}));
  // Difference, overlay and hard light keep the target alpha.
  for (uint8_t m : {7, 13, 14}) EXPECT_EQ(px(draw(QuadBlend::blend_mode(m)), 0)[3], 255) << int{m};
  EXPECT_EQ(px(draw(QuadBlend::blend_mode(7)), 0), (std::vector<int>{160, 70, 120, 255}));
  // A source rectangle of width 0 draws nothing.
  Texture t = solid(4, 2, {1, 2, 3, 4});
  Quad zero = quad_of(src, placement(0, 0, 0, 4, 2));
  zero.source_rect[2] = 0;
  gfx::quad::draw_quad_gl(t, src, zero, nullptr, std::nullopt, nullptr);
  EXPECT_EQ(t.pixels, solid(4, 2, {1, 2, 3, 4}).pixels);
}

TEST(Quad, AlphaUnderClearPixelsByPathAndTarget) {
  // Left half clear, right half at alpha 128.
  Texture src = solid(4, 1, {90, 90, 90, 0});
  for (int32_t x = 2; x < 4; ++x) src.row(0)[x * 4 + 3] = 128;
  for (bool rgb : {false, true}) {
    Texture fixed = solid(4, 1, {10, 20, 30, 255});
    fixed.rgb_storage = rgb;
    Texture general = fixed;
    const Quad q = quad_of(src, placement(0, 0, 0, 4, 1));
    ASSERT_EQ(gfx::quad::draw_quad_cpu(fixed, src, q, nullptr, std::nullopt, nullptr), QuadPath::Blit);
    gfx::quad::draw_quad_general(general, src, q, nullptr, std::nullopt);
    // The integer paths keep the alpha of a texture that stands for an
    // image without alpha; elsewhere they write the effective alpha.
    EXPECT_EQ(fixed.row(0)[3], rgb ? 255 : 0);
    EXPECT_EQ(fixed.row(0)[11], rgb ? 255 : 128);
    // The general path writes it on every target.
    EXPECT_EQ(general.row(0)[3], 0);
    EXPECT_EQ(general.row(0)[11], 128);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(general.row(0)[c], fixed.row(0)[c]);
  }
}

TEST(Quad, TextureWithoutAlphaGivesTheSameBytesOnEveryPath) {
  cg::CgImage image;
  image.width = 9, image.height = 7, image.has_alpha = false;
  std::vector<uint8_t> bytes = gfx_test::random_texture(9, 7, 31).pixels;  // alpha bytes anything
  bytes.resize(bytes.size() - 12);                                         // and three pixels short
  image.pixels = std::make_shared<const std::vector<uint8_t>>(bytes);
  const Texture src = gfx::texture::from_cg(image);
  const Texture base = gfx_test::random_texture(20, 20, 32);
  const gfx::Mat4 m = placement(4, 6, 0, 9, 7);
  Texture blit = base, kernel = base, general = base;
  ASSERT_EQ(gfx::quad::draw_quad_cpu(blit, src, quad_of(src, m), nullptr, std::nullopt, nullptr), QuadPath::Blit);
  gfx::quad::AffineDraw d;
  d.source = &src;
  d.n = *gfx::quad::invert_placement(m);
  d.dest = {4, 6, 13, 13};
  d.uv = {0, 0, 1, 1};
  gfx::quad::draw_affine(kernel, d, nullptr, nullptr);
  gfx::quad::draw_quad_general(general, src, quad_of(src, m), nullptr, std::nullopt);
  EXPECT_EQ(gfx_test::first_difference(kernel, blit), "");
  EXPECT_EQ(gfx_test::first_difference(general, blit), "");
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(blit.row(y + 6)[(x + 4) * 4 + 3], 255);
}

TEST(Quad, BlitAndKernelAgreeAtIdentity) {
  const Texture src = gfx_test::random_texture(23, 17, 41, gfx_test::AlphaMix::Sprite);
  const gfx::Mat4 m = placement(5, 3, 0, 23, 17);
  int worst_rate = 0;
  for (uint32_t filter : {0u, 1u, 2u, 3u}) {
    for (float rate : {1.0f, 0.7f}) {
      for (bool colours : {false, true}) {
        for (bool rgb : {false, true}) {
          Texture base = gfx_test::random_texture(40, 30, 42);
          base.rgb_storage = rgb;
          Quad q = quad_of(src, m);
          q.blend = QuadBlend::filter(filter), q.blend_rate = rate;
          if (colours) q.add = {0.1f, 0, -0.2f}, q.multiply = {1, 0.6f, 1.2f};
          Texture blit = base, kernel = base;
          ASSERT_EQ(gfx::quad::draw_quad_cpu(blit, src, q, nullptr, std::nullopt, nullptr), QuadPath::Blit);
          gfx::quad::AffineDraw d;
          d.source = &src;
          d.n = *gfx::quad::invert_placement(m);
          d.dest = {5, 3, 28, 20};
          d.uv = {0, 0, 1, 1};
          d.paint.add = q.add, d.paint.multiply = q.multiply, d.paint.blend_rate = rate, d.paint.draw_filter = filter;
          d.paint.colour_identity = !colours;
          gfx::quad::draw_affine(kernel, d, nullptr, nullptr);
          // Source-over at a rate other than 1 without colours weighs in 16
          // bits in the blit and in 8 bits in the kernel: the two roundings
          // may part by one.
          if (filter == 0 && rate != 1.0f && !colours) {
            for (std::size_t i = 0; i < blit.pixels.size(); ++i)
              worst_rate = std::max(worst_rate, std::abs(blit.pixels[i] - kernel.pixels[i]));
          } else {
            EXPECT_EQ(gfx_test::first_difference(kernel, blit), "")
                << "filter " << filter << " rate " << rate << " colours " << colours << " rgb " << rgb;
          }
        }
      }
    }
  }
  EXPECT_LE(worst_rate, 1);
}

// The general path works in floats, the others in fixed point with 8-bit
// tables: on a magnified quad under the additive filter three roundings (the
// bilinear weights, the alpha product, the sum) can part them by 3.
TEST(Quad, GeneralPathStaysWithinThreeOfTheFixedPointPaths) {
  std::mt19937 rng(77);
  const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  int worst = 0;
  int by_path[5] = {0, 0, 0, 0, 0};
  for (int round = 0; round < 120; ++round) {
    const int32_t w = 8 + static_cast<int32_t>(rng() % 24), h = 8 + static_cast<int32_t>(rng() % 24);
    const Texture src = gfx_test::random_texture(w, h, rng(), gfx_test::AlphaMix::Sprite);
    Texture base = gfx_test::random_texture(64, 64, rng(), gfx_test::AlphaMix::Opaque);
    base.rgb_storage = rng() % 2 == 0;
    gfx::Mat4 m;
    // The draws are made one statement at a time: the order in which a
    // compiler evaluates arguments is its own, and the cases must not depend
    // on it.
    switch (round % 3) {
      case 0: {
        const float x = std::round(uni(-5, 50));
        const float y = std::round(uni(-5, 50));
        m = placement(x, y, 0, static_cast<float>(w), static_cast<float>(h));
        break;
      }
      case 1: {
        const float x = uni(-5, 50);
        const float y = uni(-5, 50);
        const float sx = w * uni(1.3f, 2.0f);
        const float sy = h * uni(1.3f, 2.0f);
        m = placement(x, y, 0, sx, sy);
        break;
      }
      default: {
        const float x = uni(0, 50);
        const float y = uni(0, 50);
        const float angle = uni(5, 40);
        const float sx = w * uni(0.8f, 1.5f);
        const float sy = h * uni(0.8f, 1.5f);
        m = placement(x, y, angle, sx, sy);
        break;
      }
    }
    Quad q = quad_of(src, m);
    q.blend = QuadBlend::filter(rng() % 4);
    q.blend_rate = round % 4 == 0 ? uni(0.2f, 1.0f) : 1.0f;
    if (round % 5 == 0) {
      q.add = {uni(-0.2f, 0.2f), 0, 0};
      q.multiply = {1, uni(0.5f, 1), 1};
    }
    Texture fixed = base, general = base;
    const QuadPath path = gfx::quad::draw_quad_cpu(fixed, src, q, nullptr, std::nullopt, nullptr);
    gfx::quad::draw_quad_general(general, src, q, nullptr, std::nullopt);
    ++by_path[static_cast<int>(path)];
    for (std::size_t i = 0; i < fixed.pixels.size(); ++i) {
      // The general path writes alpha on every target; the others keep it
      // on a target with rgb_storage.
      if (base.rgb_storage && i % 4 == 3) continue;
      const int diff = std::abs(fixed.pixels[i] - general.pixels[i]);
      worst = std::max(worst, diff);
      ASSERT_LE(diff, 3) << "round " << round << " path " << static_cast<int>(path) << " byte " << i;
    }
  }
  EXPECT_GT(by_path[static_cast<int>(QuadPath::Blit)], 0);
  EXPECT_GT(by_path[static_cast<int>(QuadPath::Affine)], 0);
  std::cout << "largest difference between the general and the fixed-point paths: " << worst << "\n";
  RecordProperty("largest_difference", worst);
}

TEST(Quad, NanInMatrixRateOrColourDrawsNothingOrClamps) {
  const Texture src = gfx_test::random_texture(8, 8, 51, gfx_test::AlphaMix::Sprite);
  const Texture base = gfx_test::random_texture(32, 32, 52);
  gfx::Mat4 nan_matrix = placement(4, 4, 10, 8, 8);
  nan_matrix[5] = NAN;
  Texture t = base;
  EXPECT_EQ(gfx::quad::draw_quad_cpu(t, src, quad_of(src, nan_matrix), nullptr, std::nullopt, nullptr), QuadPath::None);
  EXPECT_EQ(t.pixels, base.pixels);
  for (const gfx::Mat4& m : {placement(4, 4, 0, 8, 8), placement(4.5f, 4, 0, 8, 8), placement(4, 4, 20, 9, 8)}) {
    // A NaN rate counts as 0.
    Quad nan_rate = quad_of(src, m), zero_rate = quad_of(src, m);
    nan_rate.blend_rate = NAN, zero_rate.blend_rate = 0;
    Texture a = base, b = base;
    gfx::quad::draw_quad_cpu(a, src, nan_rate, nullptr, std::nullopt, nullptr);
    gfx::quad::draw_quad_cpu(b, src, zero_rate, nullptr, std::nullopt, nullptr);
    EXPECT_EQ(gfx_test::first_difference(a, b), "");
    // A NaN colour channel counts as 0 on every path.
    Quad nan_colour = quad_of(src, m), zero_colour = quad_of(src, m);
    nan_colour.multiply = {NAN, 1, 1}, zero_colour.multiply = {0, 1, 1};
    Texture c = base, d = base;
    gfx::quad::draw_quad_cpu(c, src, nan_colour, nullptr, std::nullopt, nullptr);
    gfx::quad::draw_quad_cpu(d, src, zero_colour, nullptr, std::nullopt, nullptr);
    EXPECT_EQ(gfx_test::first_difference(c, d), "");
  }
}

// The blend stage and the sampler the general path is built from.
TEST(Quad, BlendStageAndSamplerCases) {
  using F = gfx::BlendFactor;
  const auto near = [](const Rgba& a, const Rgba& b) {
    for (std::size_t c = 0; c < 4; ++c)
      if (std::fabs(a[c] - b[c]) > 1e-6f) return false;
    return true;
  };
  EXPECT_TRUE(near(gfx::draw::apply_blend({1, 0, 0, 0.5f}, {0, 0, 1, 1}, gfx::blend::kDefault), {0.5f, 0, 0.5f, 0.5f}));
  const gfx::BlendState replace = gfx::blend::make(F::One, F::Zero, F::One, F::Zero);
  EXPECT_TRUE(
      near(gfx::draw::apply_blend({0.3f, 1.5f, -0.2f, 0.7f}, {0.9f, 0.1f, 0.4f, 0.2f}, replace), {0.3f, 1, 0, 0.7f}));
  gfx::BlendState max = gfx::blend::make(F::One, F::One, F::Zero, F::One);
  max.eq_rgb = gfx::BlendEquation::Max;
  EXPECT_TRUE(
      near(gfx::draw::apply_blend({0.8f, 0.1f, 0.5f, 0}, {0.2f, 0.6f, 0.5f, 0.3f}, max), {0.8f, 0.6f, 0.5f, 0.3f}));

  const Texture row = *gfx::texture::from_rgba(3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 255, 255, 255, 255}, true);
  EXPECT_EQ(gfx::texture::sample_bilinear(row, 0, 0.5f), gfx::texture::pixel_clamped(row, 0, 0));
  EXPECT_EQ(gfx::texture::sample_bilinear(row, 1, 0.5f), gfx::texture::pixel_clamped(row, 2, 0));
  EXPECT_EQ(gfx::texture::sample_bilinear(row, NAN, 0.5f), gfx::texture::pixel_clamped(row, 0, 0));
  const Texture one = solid(1, 1, {10, 20, 30, 40});
  for (float u : {-1.0f, 0.0f, 0.3f, 1.0f, 7.0f})
    EXPECT_TRUE(near(gfx::texture::sample_bilinear(one, u, u), gfx::texture::pixel_clamped(one, 0, 0))) << u;
  EXPECT_EQ(gfx::texture::pixel_clamped(row, -5, 9), gfx::texture::pixel_clamped(row, 0, 0));
  EXPECT_EQ(gfx::texture::pixel_clamped(row, 99, -9), gfx::texture::pixel_clamped(row, 2, 0));
  // Weights and order of the sum: t11 ax ay + (t01 (1 - ax) ay + (t10 (1 - ay) ax + t00 (1 - ax)(1 - ay))).
  const Texture sq =
      *gfx::texture::from_rgba(2, 2, {0, 10, 200, 255, 255, 30, 0, 100, 7, 250, 60, 0, 128, 0, 99, 50}, true);
  const float u = 0.61f, v = 0.37f;
  const float fx = 2 * u - 0.5f, fy = 2 * v - 0.5f;
  const float ax = fx - std::floor(fx), ay = fy - std::floor(fy);
  const Rgba got = gfx::texture::sample_bilinear(sq, u, v);
  for (std::size_t c = 0; c < 4; ++c) {
    const auto t = [&](int32_t x, int32_t y) { return gfx::texture::pixel_clamped(sq, x, y)[c]; };
    const float want = t(1, 1) * (ax * ay) +
                       (t(0, 1) * ((1 - ax) * ay) + (t(1, 0) * ((1 - ay) * ax) + t(0, 0) * ((1 - ax) * (1 - ay))));
    EXPECT_EQ(got[c], want) << c;
  }
}

// ---- The general path written out from its steps, pixel by pixel. ----

float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
uint8_t out_byte(float v) { return static_cast<uint8_t>(std::round(clamp01(v) * 255.0f)); }

Rgba ref_texel(const Texture& t, int32_t x, int32_t y) {
  x = std::clamp(x, 0, t.width - 1), y = std::clamp(y, 0, t.height - 1);
  const uint8_t* p = t.pixels.data() + (static_cast<std::size_t>(y) * t.width + x) * 4;
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}
Rgba ref_sample(const Texture& t, float u, float v) {
  if (t.width <= 0 || t.height <= 0) return {0, 0, 0, 0};
  const float fx = static_cast<float>(t.width) * clamp01(u) - 0.5f;
  const int32_t ix = static_cast<int32_t>(std::floor(fx));
  const float ax = fx - static_cast<float>(ix);
  const float fy = static_cast<float>(t.height) * clamp01(v) - 0.5f;
  const int32_t iy = static_cast<int32_t>(std::floor(fy));
  const float ay = fy - static_cast<float>(iy);
  const Rgba t00 = ref_texel(t, ix, iy), t10 = ref_texel(t, ix + 1, iy), t01 = ref_texel(t, ix, iy + 1),
             t11 = ref_texel(t, ix + 1, iy + 1);
  Rgba r{};
  for (int c = 0; c < 4; ++c)
    r[c] =
        t11[c] * (ax * ay) + (t01[c] * ((1 - ax) * ay) + (t10[c] * ((1 - ay) * ax) + t00[c] * ((1 - ax) * (1 - ay))));
  return r;
}

void ref_columns(int32_t& a0, int32_t& a1, float e_scale, float e_off) {
  const float s = 0.5f * e_scale + e_off;
  if (std::fabs(e_scale) < 1e-12f) {
    if (!(0 <= s && s < 1)) a1 = a0;
    return;
  }
  const float b0 = -s / e_scale, b1 = (1 - s) / e_scale;
  if (!std::isfinite(b0) || !std::isfinite(b1)) {
    a1 = a0;
    return;
  }
  int32_t first = -1, last = -1;
  for (int32_t x = a0; x < a1; ++x) {
    const float cu = e_scale * static_cast<float>(x) + s;
    if (0 <= cu && cu < 1) {
      if (first < 0) first = x;
      last = x;
    }
  }
  if (first < 0)
    a1 = a0;
  else
    a0 = first, a1 = last + 1;
}

bool ref_general(Texture& target, const Texture& src, const Quad& q, const PartClipper* clipper,
                 std::optional<PixelRect> clip) {
  const auto inv = invert_placement(q.matrix);
  if (!inv) return false;
  const auto& n = *inv;
  auto b = screen_bounds(q.matrix, target.width, target.height);
  if (!b) return false;
  int32_t x0 = b->x0, y0 = b->y0, x1 = b->x1, y1 = b->y1;
  if (clip) {
    x0 = std::max(x0, clip->x0), y0 = std::max(y0, clip->y0), x1 = std::min(x1, clip->x1), y1 = std::min(y1, clip->y1);
    if (y1 <= y0 || x1 <= x0) return false;
  }
  if (clipper) {
    const auto cb = screen_bounds(clipper->matrix, target.width, target.height);
    if (!cb) return false;
    x0 = std::max(x0, cb->x0), y0 = std::max(y0, cb->y0), x1 = std::min(x1, cb->x1), y1 = std::min(y1, cb->y1);
    if (y1 <= y0 || x1 <= x0) return false;
    const auto& e = clipper->inverse;
    if (!clipper->texture->has_alpha && std::fabs(e[1]) < 1e-6f && std::fabs(e[4]) < 1e-6f && std::fabs(e[3]) < 1e-6f &&
        std::fabs(e[7]) < 1e-6f && std::fabs(e[15] - 1) < 1e-6f) {
      ref_columns(x0, x1, e[0], e[12]);
      ref_columns(y0, y1, e[5], e[13]);
      if (x1 <= x0 || y1 <= y0) return false;
      clipper = nullptr;
    }
  }
  const CpuBlend bl = select_blend(q.blend);
  const float W = static_cast<float>(src.width), H = static_cast<float>(src.height);
  const int32_t sx0 = std::max(q.source_rect[0], 0), sy0 = std::max(q.source_rect[1], 0);
  const int32_t sx1 = std::min(src.width, q.source_rect[0] + q.source_rect[2]);
  const int32_t sy1 = std::min(src.height, q.source_rect[1] + q.source_rect[3]);
  const auto whole = whole_pixel_offset(q.matrix, src.width, src.height);
  const bool ci = is_colour_identity(q.add, q.multiply);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      Rgba t;
      int32_t sx = 0, sy = 0;
      if (whole) {
        sx = x - whole->first, sy = y - whole->second;
        if (!(sx0 <= sx && sx < sx1 && sy0 <= sy && sy < sy1)) continue;
        t = ref_texel(src, sx, sy);
      } else {
        const float qq = n[2] * px + n[5] * py + n[8];
        if (std::fabs(qq) < 1e-6f) continue;
        const float u = (n[0] * px + n[3] * py + n[6]) / qq, v = (n[1] * px + n[4] * py + n[7]) / qq;
        if (u < 0 || v < 0 || u >= 1 || v >= 1) continue;
        if (u < sx0 / W || v < sy0 / H || u >= sx1 / W || v >= sy1 / H) continue;
        t = ref_sample(src, u, v);
      }
      float k = 1;
      if (clipper) {
        const auto& e = clipper->inverse;
        const float cu = e[0] * px + e[4] * py + e[12], cv = e[1] * px + e[5] * py + e[13];
        if (cu < 0 || cv < 0 || cu >= 1 || cv >= 1) continue;
        k = ref_sample(*clipper->texture, cu, cv)[3];
      }
      Rgba s{};
      for (int c = 0; c < 3; ++c) s[c] = clamp01((t[c] + q.add[c]) * q.multiply[c]);
      s[3] = clamp01((t[3] * q.blend_rate) * k);
      uint8_t* dp = target.row(y) + x * 4;
      if (bl.src_over_shortcuts) {
        if (s[3] == 0) {
          dp[3] = 0;
          continue;
        }
        if (s[3] == 1 && ci && whole) {
          std::memcpy(dp, src.row(sy) + sx * 4, 4);
          continue;
        }
      }
      const Rgba d{dp[0] / 255.0f, dp[1] / 255.0f, dp[2] / 255.0f, dp[3] / 255.0f};
      const uint32_t mode = q.blend.value;
      if (q.blend.form == QuadBlend::Form::BlendMode && (mode == 7 || mode == 10 || mode == 13 || mode == 14)) {
        for (int c = 0; c < 3; ++c) {
          float f = 0;
          if (mode == 7) f = std::fabs(s[c] - d[c]);
          if (mode == 10) f = 1 - d[c];
          if (mode == 13) f = d[c] < 0.5f ? 2 * s[c] * d[c] : 1 - 2 * (1 - s[c]) * (1 - d[c]);
          if (mode == 14) f = s[c] < 0.5f ? 2 * s[c] * d[c] : 1 - 2 * (1 - s[c]) * (1 - d[c]);
          dp[c] = out_byte(f * s[3] + d[c] * (1 - s[3]));
        }
        dp[3] = out_byte(d[3]);
        continue;
      }
      if (bl.draw_filter == 2)
        s = {1 + (s[0] - 1) * s[3], 1 + (s[1] - 1) * s[3], 1 + (s[2] - 1) * s[3], 1};
      else if (bl.draw_filter == 3)
        s = {s[0] * s[3], s[1] * s[3], s[2] * s[3], 1};
      const Rgba out = gfx::draw::apply_blend(s, d, bl.state);
      for (int c = 0; c < 4; ++c) dp[c] = out_byte(out[c]);
    }
  return true;
}

// Every blend, placement (whole-pixel, affine, perspective), source
// rectangle, clip rectangle and clipper (with alpha, opaque and folded into
// a rectangle) against the steps of the general path, to the byte.
TEST(Quad, GeneralPathFollowsItsStepsToTheByte) {
  std::mt19937 rng(33);
  std::uniform_real_distribution<float> ang(-180, 180), sc(0.4f, 2.5f), pos(-5, 30), persp(-0.004f, 0.004f);
  Texture clip_alpha = gfx_test::random_texture(8, 6, 4, gfx_test::AlphaMix::Sprite);
  Texture clip_opaque = gfx_test::random_texture(8, 6, 5, gfx_test::AlphaMix::Opaque);
  clip_opaque.has_alpha = false;
  int bad = 0;
  for (int n = 0; n < 400; ++n) {
    Texture src = gfx_test::random_texture(2 + static_cast<int32_t>(rng() % 8), 2 + static_cast<int32_t>(rng() % 8),
                                           static_cast<uint32_t>(n + 5000), gfx_test::AlphaMix::Sprite);
    Quad q;
    const bool whole = n % 5 == 0;
    q.matrix = whole ? placement(float(rng() % 20), float(rng() % 20), 0, float(src.width), float(src.height))
                     : placement(pos(rng), pos(rng), ang(rng), sc(rng) * src.width, sc(rng) * src.height);
    if (n % 2 == 1) q.matrix[3] = persp(rng), q.matrix[7] = persp(rng);
    q.source_rect = {static_cast<int32_t>(rng() % 3) - 1, static_cast<int32_t>(rng() % 3) - 1, src.width,
                     src.height - static_cast<int32_t>(rng() % 2)};
    q.blend_rate = n % 3 == 0 ? 0.55f : 1.0f;
    if (n % 4 == 0) q.add = {0.1f, -0.3f, 0.0f}, q.multiply = {0.9f, 1.2f, 1};
    q.blend =
        n % 2 ? QuadBlend::filter(static_cast<uint32_t>(n % 5)) : QuadBlend::blend_mode(static_cast<uint8_t>(n % 15));
    PartClipper clip;
    const PartClipper* cp = nullptr;
    if (n % 3 == 1) {
      clip.texture = n % 6 == 1 ? &clip_alpha : &clip_opaque;
      clip.matrix = n % 12 == 1 ? placement(pos(rng), pos(rng), ang(rng), 20, 15)
                                : placement(pos(rng), pos(rng), 0, 10 + float(rng() % 20), 8 + float(rng() % 20));
      clip.inverse = inverse4(clip.matrix);
      clip.kind = ClipperKind::Transformed;
      cp = &clip;
    }
    std::optional<PixelRect> rect;
    if (n % 7 == 2) rect = PixelRect{3, 2, 25, 21};
    Texture dst = gfx_test::random_texture(32, 28, static_cast<uint32_t>(n + 9000));
    Texture want = dst;
    const auto path = draw_quad_general(dst, src, q, cp, rect);
    const bool drew = ref_general(want, src, q, cp, rect);
    EXPECT_EQ(path != QuadPath::None, drew) << n;
    const std::string diff = gfx_test::first_difference(dst, want);
    if (!diff.empty() && bad++ < 10) ADD_FAILURE() << "quad " << n << ": " << diff;
  }
}

// Every blend, in both forms, on random pixels: a whole-pixel quad drawn the
// way draw_quad_cpu chooses gives the bytes of the general path (a target
// that keeps alpha, rate 1, no colours: where the fixed-point paths are meant
// to agree with it), and the general path those of its steps. The modes that
// select filter 0 (normal, layer) take its path and give its bytes on every
// placement, at a rate below 1 and with an add colour.
TEST(Quad, EveryBlendAgreesWithTheGeneralPathAndPlainModesWithFilterZero) {
  std::vector<QuadBlend> blends;
  for (uint32_t m = 0; m <= 255; ++m) blends.push_back(QuadBlend::blend_mode(static_cast<uint8_t>(m)));
  for (uint32_t f : {0u, 1u, 2u, 3u, 4u, 0xFFFFFFFFu}) blends.push_back(QuadBlend::filter(f));
  gfx::Mat4 perspective = placement(3.5f, 2.25f, 15, 30, 22);
  perspective[3] = 0.002f, perspective[7] = -0.003f;
  const gfx::Mat4 placements[] = {placement(4, 3, 0, 29, 23), placement(1.5f, -2.25f, 0, 37, 30),
                                  placement(20, -4, 33, 29, 23), perspective};
  int bad = 0;
  for (const QuadBlend& b : blends) {
    const std::string what =
        std::string(b.form == QuadBlend::Form::Filter ? "filter " : "mode ") + std::to_string(b.value);
    const uint32_t seed = b.value * 2 + (b.form == QuadBlend::Form::Filter ? 1 : 0);
    const Texture src = gfx_test::random_texture(29, 23, 100 + seed, gfx_test::AlphaMix::Sprite);
    const Texture base = gfx_test::random_texture(40, 32, 400 + seed);
    Quad q = quad_of(src, placements[0]);
    q.blend = b;
    Texture chosen = base, general = base, steps = base;
    draw_quad_cpu(chosen, src, q, nullptr, std::nullopt, nullptr);
    draw_quad_general(general, src, q, nullptr, std::nullopt);
    ref_general(steps, src, q, nullptr, std::nullopt);
    const CpuBlend bl = select_blend(b);
    // The multiply and screen blits read 8-bit tables that round once more
    // than the float stage: they may part by one, the others not at all.
    const int slack = bl.draw_filter >= 2 ? 1 : 0;
    int worst = 0;
    for (std::size_t i = 0; i < chosen.pixels.size(); ++i)
      worst = std::max({worst, std::abs(chosen.pixels[i] - general.pixels[i])});
    EXPECT_LE(worst, slack) << what;
    const std::string diff = gfx_test::first_difference(general, steps);
    if (!diff.empty() && bad++ < 10) ADD_FAILURE() << what << " against the steps: " << diff;
    // Written out rather than read from the selection: the blends that are
    // filter 0 itself.
    const uint32_t v = b.value;
    const bool over = b.form == QuadBlend::Form::Filter ? (v == 0 || v > 3) : v <= 2;
    if (!over) continue;
    for (const gfx::Mat4& m : placements) {
      Quad qm = quad_of(src, m), plain = qm;
      qm.blend = b, qm.blend_rate = plain.blend_rate = 0.8f;
      qm.add = plain.add = {0.05f, 0, 0};
      Texture mine = base, want = base;
      EXPECT_EQ(draw_quad_cpu(mine, src, qm, nullptr, std::nullopt, nullptr),
                draw_quad_cpu(want, src, plain, nullptr, std::nullopt, nullptr))
          << what;
      const std::string diff = gfx_test::first_difference(mine, want);
      if (!diff.empty() && bad++ < 10) ADD_FAILURE() << what << " against filter 0: " << diff;
    }
  }
}

// Whole-pixel quads wide enough for the row loops, with every blend, rate
// and colour and both kinds of target: the general path (and draw_quad_cpu
// where it takes it) against the steps, to the byte. The widths put runs
// of every length modulo eight beside the loops' whole steps, and the cut
// source rectangle starts a run part-way into a row; clear and opaque rows
// meet the loops' steps for eight pixels without alpha or all opaque.
TEST(Quad, WholePixelRunsGiveTheStepsBytesForEveryBlend) {
  std::vector<QuadBlend> blends;
  for (uint32_t m = 0; m <= 255; ++m) blends.push_back(QuadBlend::blend_mode(static_cast<uint8_t>(m)));
  for (uint32_t f : {0u, 1u, 2u, 3u, 4u}) blends.push_back(QuadBlend::filter(f));
  struct Paint {
    float rate;
    std::array<float, 3> add, mul;
  };
  const Paint paints[] = {{1.0f, {0, 0, 0}, {1, 1, 1}},
                          {0.55f, {0, 0, 0}, {1, 1, 1}},
                          {1.3f, {0, 0, 0}, {1, 1, 1}},
                          {0.0f, {0, 0, 0}, {1, 1, 1}},
                          {1.0f, {0.1f, -0.3f, 0}, {0.9f, 1.2f, 1}},
                          {0.7f, {-0.0f, 0.2f, 0.5f}, {1, 1, 0.4f}}};
  int bad = 0;
  uint32_t seed = 0;
  for (const QuadBlend& b : blends) {
    const std::string what =
        std::string(b.form == QuadBlend::Form::Filter ? "filter " : "mode ") + std::to_string(b.value);
    for (const Paint& pt : paints) {
      for (const int32_t w : {8, 21, 38}) {
        ++seed;
        Texture src = gfx_test::random_texture(w, 3, 300 + seed, gfx_test::AlphaMix::Sprite);
        // One row clear and one opaque, as sprites have them in runs.
        for (int32_t x = 0; x < w; ++x) {
          src.row(static_cast<int32_t>(seed % 3))[x * 4 + 3] = 0;
          src.row(static_cast<int32_t>((seed + 1) % 3))[x * 4 + 3] = 255;
        }
        Texture base = gfx_test::random_texture(48, 6, 600 + seed);
        base.rgb_storage = seed % 2 == 0;
        Quad q = quad_of(src, placement(seed % 5 == 0 ? -3.0f : 2.0f, 1, 0, float(w), 3));
        if (seed % 3 == 0) q.source_rect = {3, 0, w - 4, 3};
        q.blend = b, q.blend_rate = pt.rate, q.add = pt.add, q.multiply = pt.mul;
        Texture general = base, steps = base;
        draw_quad_general(general, src, q, nullptr, std::nullopt);
        ref_general(steps, src, q, nullptr, std::nullopt);
        const std::string diff = gfx_test::first_difference(general, steps);
        if (!diff.empty() && bad++ < 10) ADD_FAILURE() << what << " rate " << pt.rate << " width " << w << ": " << diff;
        if (select_blend(b).fast_eligible) continue;
        Texture chosen = base;
        draw_quad_cpu(chosen, src, q, nullptr, std::nullopt, nullptr);
        const std::string diff_cpu = gfx_test::first_difference(chosen, steps);
        if (!diff_cpu.empty() && bad++ < 10)
          ADD_FAILURE() << what << " rate " << pt.rate << " width " << w << " drawn: " << diff_cpu;
      }
    }
  }
}

// Every (source byte, alpha) pair once: the source byte runs along x (the
// same in all three channels), the alpha down y.
Texture every_source_and_alpha() {
  Texture src = gfx::texture::new_transparent(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* s = src.row(y) + x * 4;
      s[0] = s[1] = s[2] = static_cast<uint8_t>(x);
      s[3] = static_cast<uint8_t>(y);
    }
  }
  return src;
}

// Target d of 86: each channel meets its own third of the target bytes, so
// the 86 targets together meet every byte; odd ones keep their alpha.
Texture third_of_every_target(int d) {
  Texture base = gfx::texture::new_transparent(256, 256);
  std::vector<uint8_t>& px = base.pixels.mut();
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<uint8_t>(d), px[i + 1] = static_cast<uint8_t>(d + 86);
    px[i + 2] = static_cast<uint8_t>(std::min(d + 172, 255)), px[i + 3] = static_cast<uint8_t>(d * 3);
  }
  base.rgb_storage = d % 2 == 1;
  return base;
}

// Blend mode 11 at rate 1 without colours goes through the integer
// source-over row: every (source, alpha, target) triple against the float
// steps written out for this quad, on a target that keeps alpha and on one
// that does not (the float stage writes the source alpha on both). The
// steps themselves are held to ref_general by the tests above.
TEST(Quad, PlainAlphaModeRunIsExactOnEveryInput) {
  const Texture src = every_source_and_alpha();
  Quad q = quad_of(src, placement(0, 0, 0, 256, 256));
  q.blend = QuadBlend::blend_mode(11);
  for (int d = 0; d < 86; ++d) {
    const Texture base = third_of_every_target(d);
    Texture got = base, want = base;
    draw_quad_cpu(got, src, q, nullptr, std::nullopt, nullptr);
    // The steps for this quad: the texel as it is, blended over in floats.
    const uint8_t* const sp0 = src.pixels.data();
    uint8_t* const dp0 = want.pixels.data();
    for (std::size_t i = 0, n = want.pixels.size(); i < n; i += 4) {
      const uint8_t* sp = sp0 + i;
      uint8_t* dp = dp0 + i;
      const float a = sp[3] / 255.0f;
      for (int c = 0; c < 3; ++c) dp[c] = out_byte(sp[c] / 255.0f * a + dp[c] / 255.0f * (1 - a));
      dp[3] = out_byte(a);
    }
    ASSERT_EQ(gfx_test::first_difference(got, want), "") << "target " << d;
  }
}

// Difference, overlay and hard light of a texel as it is (no colours, rate
// 1) on every (source, alpha, target) triple and both target kinds, against
// the float steps; the difference row's scalar form on its own as well.
TEST(Quad, MixingModeRunsAreExactOnEveryInput) {
  const Texture src = every_source_and_alpha();
  for (const uint32_t mode : {7u, 13u, 14u}) {
    Quad q = quad_of(src, placement(0, 0, 0, 256, 256));
    q.blend = QuadBlend::blend_mode(mode);
    for (int d = 0; d < 86; ++d) {
      const Texture base = third_of_every_target(d);
      Texture got = base, want = base;
      draw_quad_cpu(got, src, q, nullptr, std::nullopt, nullptr);
      const uint8_t* const sp0 = src.pixels.data();
      uint8_t* const dp0 = want.pixels.data();
      for (std::size_t i = 0, n = want.pixels.size(); i < n; i += 4) {
        const uint8_t* sp = sp0 + i;
        uint8_t* dp = dp0 + i;
        const float a = sp[3] / 255.0f;
        for (int c = 0; c < 3; ++c) {
          const float sc = sp[c] / 255.0f, dc = dp[c] / 255.0f;
          float f = std::fabs(sc - dc);
          if (mode == 13) f = dc < 0.5f ? 2 * sc * dc : 1 - 2 * (1 - sc) * (1 - dc);
          if (mode == 14) f = sc < 0.5f ? 2 * sc * dc : 1 - 2 * (1 - sc) * (1 - dc);
          dp[c] = out_byte(f * a + dc * (1 - a));
        }
      }
      ASSERT_EQ(gfx_test::first_difference(got, want), "") << "mode " << mode << " target " << d;
      if (mode == 7) {
        Texture alone = base;
        uint8_t* const ap0 = alone.pixels.data();
        for (std::size_t i = 0, n = alone.pixels.size(); i < n; i += 4) gfx::quad::difference_row(ap0 + i, sp0 + i, 1);
        ASSERT_EQ(gfx_test::first_difference(alone, want), "") << "scalar, target " << d;
      }
    }
  }
}

// The whole-number lane of overlay and hard light on every (source, target,
// alpha) triple: the float steps' byte, or a stand-aside where it is too near
// a half to tell, which must stay rare.
TEST(Quad, OverlayLanesGiveTheStepsBytesOrStandAside) {
  for (const auto kind : {gfx::quad::RowBlend::Overlay, gfx::quad::RowBlend::HardLight}) {
    int64_t aside = 0;
    int bad = 0;
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        for (int a = 0; a < 256; ++a) {
          const int32_t got =
              gfx::quad::overlay_lane(kind, static_cast<uint8_t>(s), static_cast<uint8_t>(d), static_cast<uint8_t>(a));
          if (got < 0) {
            ++aside;
            continue;
          }
          const float sc = s / 255.0f, dc = d / 255.0f, af = a / 255.0f;
          const bool dark = (kind == gfx::quad::RowBlend::Overlay ? dc : sc) < 0.5f;
          const float f = dark ? 2 * sc * dc : 1 - 2 * (1 - sc) * (1 - dc);
          const uint8_t want = out_byte(f * af + dc * (1 - af));
          if (got != want && bad++ < 5) ADD_FAILURE() << s << " " << d << " " << a << ": " << got << " " << +want;
        }
      }
    }
    // About one triple in seven thousand stands aside; a wider stand-aside
    // would only cost speed, a far wider one means the lane has gone wrong.
    EXPECT_LT(aside, 16777216 / 1000);
  }
}

// The float facts the vector run rests on: for every byte i, i / 255 from
// one multiply and a step of the bits gives the byte table's float, which
// rounds back to the byte; and its rounding to a byte without a compare.
TEST(Quad, ByteFloatsOfTheVectorRunHoldForEveryByte) {
  const float below = std::bit_cast<float>(std::bit_cast<uint32_t>(1.0f / 255.0f) - 1);
  for (uint32_t i = 0; i < 256; ++i) {
    const float f = static_cast<float>(i) * below;
    const float got = std::bit_cast<float>(std::bit_cast<uint32_t>(f) + (i != 0 ? 1 : 0));
    EXPECT_EQ(got, gfx::texture::kByteToFloat[i]) << i;
    EXPECT_EQ(got, static_cast<float>(i) / 255.0f) << i;
    EXPECT_EQ(out_byte(got), i) << i;
  }
  // trunc(k + (0.5 - 2^-25)) rounds halves away from zero on [0, 255]: the
  // floats around every integer and every half, where it could go wrong.
  const float just_below_half = 0.5f - 0x1p-25f;
  int bad = 0;
  for (int32_t n = 0; n <= 510; ++n) {
    const float centre = static_cast<float>(n) * 0.5f;
    const uint32_t bits = std::bit_cast<uint32_t>(centre);
    for (int32_t step = -300; step <= 300; ++step) {
      if (n == 0 && step < 0) continue;
      const float k = std::bit_cast<float>(bits + static_cast<uint32_t>(step));
      if (k > 255.0f) continue;
      const int32_t t = static_cast<int32_t>(k);
      const int32_t want = t + (k - static_cast<float>(t) >= 0.5f ? 1 : 0);
      if (static_cast<int32_t>(k + just_below_half) != want && bad++ < 5) ADD_FAILURE() << k;
    }
  }
}

// draw_quad_cpu's choice and what it hands each fast path: the covered
// rectangle cut by the clip and the clipper, the source rectangle cut to the
// texture (normalised and clamped for the row kernel), the paint.
TEST(Quad, FastPathsGetTheRectanglesAndPaintOfTheQuad) {
  std::mt19937 rng(44);
  std::uniform_real_distribution<float> ang(-180, 180), sc(0.4f, 2.5f), pos(-5, 30);
  Texture clip_tex = gfx_test::random_texture(9, 8, 6, gfx_test::AlphaMix::Sprite);
  int bad = 0;
  for (int n = 0; n < 300; ++n) {
    Texture src = gfx_test::random_texture(2 + static_cast<int32_t>(rng() % 8), 2 + static_cast<int32_t>(rng() % 8),
                                           static_cast<uint32_t>(n + 700), gfx_test::AlphaMix::Sprite);
    src.has_alpha = n % 4 != 0;
    if (!src.has_alpha)
      for (std::size_t i = 3; i < src.pixels.size(); i += 4) src.pixels[i] = 255;
    Quad q;
    const bool whole = n % 2 == 0;
    q.matrix = whole ? placement(float(rng() % 30) - 4, float(rng() % 30) - 4, 0, float(src.width), float(src.height))
                     : placement(pos(rng), pos(rng), ang(rng), sc(rng) * src.width, sc(rng) * src.height);
    q.source_rect = {static_cast<int32_t>(rng() % 3) - 1, static_cast<int32_t>(rng() % 3) - 1, src.width,
                     src.height + static_cast<int32_t>(rng() % 3) - 1};
    q.blend_rate = n % 3 == 0 ? 0.55f : 1.0f;
    if (n % 5 == 0) q.add = {0.1f, -0.3f, 0.0f}, q.multiply = {0.9f, 1.2f, 1};
    q.blend =
        n % 2 ? QuadBlend::filter(static_cast<uint32_t>(n % 5)) : QuadBlend::blend_mode(static_cast<uint8_t>(n % 5));
    if (n % 10 == 4) q.blend = QuadBlend::blend_mode(8);
    PartClipper clip;
    const PartClipper* cp = nullptr;
    if (n % 3 == 1) {
      clip.texture = &clip_tex;
      const int32_t ox = static_cast<int32_t>(rng() % 20), oy = static_cast<int32_t>(rng() % 20);
      clip.matrix =
          n % 6 == 1 ? placement(pos(rng), pos(rng), ang(rng), 20, 15) : placement(float(ox), float(oy), 0, 9, 8);
      clip.inverse = inverse4(clip.matrix);
      clip.kind = n % 6 == 1 ? ClipperKind::Transformed : ClipperKind::Offset;
      clip.offset_x = ox, clip.offset_y = oy;
      cp = &clip;
    }
    std::optional<PixelRect> rect;
    if (n % 7 == 2) rect = PixelRect{3, 2, 25, 21};
    Texture dst = gfx_test::random_texture(32, 28, static_cast<uint32_t>(n + 9000));
    dst.rgb_storage = n % 9 == 5;
    Texture want = dst;
    dst.pixels.dirty = false;
    const auto path = draw_quad_cpu(dst, src, q, cp, rect, nullptr);

    // Expected, step by step.
    const CpuBlend bl = select_blend(q.blend);
    ASSERT_TRUE(bl.fast_eligible);
    const auto inv = invert_placement(q.matrix);
    ASSERT_TRUE(inv);
    const auto qb = screen_bounds(q.matrix, 32, 28);
    auto b = qb ? *qb : PixelRect{};
    if (rect)
      b = {std::max(b.x0, rect->x0), std::max(b.y0, rect->y0), std::min(b.x1, rect->x1), std::min(b.y1, rect->y1)};
    if (cp) {
      const auto cbo = screen_bounds(cp->matrix, 32, 28);
      const PixelRect cb = cbo ? *cbo : PixelRect{};
      b = {std::max(b.x0, cb.x0), std::max(b.y0, cb.y0), std::min(b.x1, cb.x1), std::min(b.y1, cb.y1)};
    }
    QuadPath expect = QuadPath::None;
    const int32_t sx0 = std::max(q.source_rect[0], 0), sy0 = std::max(q.source_rect[1], 0);
    const int32_t sx1 = std::min(src.width, q.source_rect[0] + q.source_rect[2]);
    const int32_t sy1 = std::min(src.height, q.source_rect[1] + q.source_rect[3]);
    QuadPaint paint;
    paint.add = q.add, paint.multiply = q.multiply, paint.blend_rate = q.blend_rate, paint.draw_filter = bl.draw_filter;
    paint.colour_identity = is_colour_identity(q.add, q.multiply);
    const bool zero_rate = q.blend_rate <= 0 && (bl.filter_mode || dst.rgb_storage);
    const auto wp = whole_pixel_offset(q.matrix, src.width, src.height);
    if (b.empty() || zero_rate) {
    } else if (wp && !cp) {
      expect = QuadPath::Blit;
      blit_translated(want, src, wp->first, wp->second, b, {sx0, sy0, sx1, sy1}, paint);
    } else if (wp && cp->kind == ClipperKind::Offset) {
      expect = QuadPath::MaskedBlit;
      blit_translated_masked(want, src, wp->first, wp->second, b, {sx0, sy0, sx1, sy1}, paint, *cp->texture,
                             cp->offset_x, cp->offset_y);
    } else {
      expect = QuadPath::Affine;
      AffineDraw d;
      d.source = &src;
      d.n = *inv;
      d.dest = b;
      const float W = float(src.width), H = float(src.height);
      d.uv = {std::max(sx0 / W, 0.0f), std::max(sy0 / H, 0.0f), std::min(sx1 / W, 1.0f), std::min(sy1 / H, 1.0f)};
      d.paint = paint;
      draw_affine(want, d, cp, nullptr);
    }
    EXPECT_EQ(path, expect) << n;
    EXPECT_EQ(dst.pixels.dirty, expect != QuadPath::None) << n;
    const std::string diff = gfx_test::first_difference(dst, want);
    if (!diff.empty() && bad++ < 10) ADD_FAILURE() << "quad " << n << ": " << diff;
  }
}

// The four draw filters beside pixman's OVER, ADD, MULTIPLY and SCREEN (on
// premultiplied pixels, bilinear with edge padding) over an opaque target.
std::vector<uint32_t> premultiplied(const Texture& t) {
  std::vector<uint32_t> w(t.pixels.size() / 4);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const uint8_t* p = t.pixels.data() + i * 4;
    const uint32_t a = p[3];
    const auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
    w[i] = a << 24 | pm(p[0]) << 16 | pm(p[1]) << 8 | pm(p[2]);
  }
  return w;
}

TEST(Quad, FiltersAgreeWithPixman) {
  // Bilinear sampling here mixes straight colours, pixman's premultiplied
  // ones: they agree where the four texels share one alpha, so the turned
  // placements sample an opaque picture (the rate still makes it translucent).
  const Texture sprite = gfx_test::random_texture(24, 18, 61, gfx_test::AlphaMix::Sprite);
  const Texture opaque = gfx_test::random_texture(24, 18, 63, gfx_test::AlphaMix::Opaque);
  const Texture base = gfx_test::random_texture(64, 56, 62, gfx_test::AlphaMix::Opaque);
  const pixman_op_t ops[4] = {PIXMAN_OP_OVER, PIXMAN_OP_ADD, PIXMAN_OP_MULTIPLY, PIXMAN_OP_SCREEN};
  const struct {
    const char* name;
    gfx::Mat4 m;
  } placements[] = {{"whole-pixel", placement(9, 7, 0, 24, 18)},
                    {"rotated and magnified", placement(30, 2, 31, 40, 33)},
                    {"minified", placement(5.25f, 30.5f, -8, 17, 13)}};
  for (const auto& pl : placements)
    for (uint32_t f = 0; f < 4; ++f)
      for (float rate : {1.0f, 0.6f}) {
        const Texture& src = pl.m[1] == 0 && pl.m[4] == 0 ? sprite : opaque;
        Texture ours = gfx::texture::clone(base);
        ours.rgb_storage = true;
        Quad q;
        q.matrix = pl.m;
        q.source_rect = {0, 0, src.width, src.height};
        q.blend = QuadBlend::filter(f);
        q.blend_rate = rate;
        draw_quad_cpu(ours, src, q, nullptr, std::nullopt, nullptr);

        std::vector<uint32_t> sw = premultiplied(src), dw = premultiplied(base);
        pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, src.width, src.height, sw.data(), src.width * 4);
        pixman_image_t* pd =
            pixman_image_create_bits(PIXMAN_a8r8g8b8, base.width, base.height, dw.data(), base.width * 4);
        pixman_f_transform fwd;
        const auto& m = pl.m;
        fwd.m[0][0] = m[0] / src.width, fwd.m[0][1] = m[4] / src.height, fwd.m[0][2] = m[12];
        fwd.m[1][0] = m[1] / src.width, fwd.m[1][1] = m[5] / src.height, fwd.m[1][2] = m[13];
        fwd.m[2][0] = 0, fwd.m[2][1] = 0, fwd.m[2][2] = 1;
        pixman_f_transform inv;
        ASSERT_TRUE(pixman_f_transform_invert(&inv, &fwd));
        pixman_transform_t t;
        pixman_transform_from_pixman_f_transform(&t, &inv);
        pixman_image_set_transform(ps, &t);
        pixman_image_set_filter(ps, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        pixman_image_set_repeat(ps, PIXMAN_REPEAT_PAD);
        pixman_image_t* mask = nullptr;
        if (rate < 1) {
          const pixman_color_t c{0, 0, 0, static_cast<uint16_t>(std::lround(rate * 65535.0f))};
          mask = pixman_image_create_solid_fill(&c);
        }
        // Only where the pixel centre maps into the source (the quad itself).
        const auto n = *invert_placement(pl.m);
        std::vector<uint32_t> before = dw;
        pixman_image_composite32(ops[f], ps, mask, pd, 0, 0, 0, 0, 0, 0, base.width, base.height);
        int worst = 0, inside = 0;
        for (int32_t y = 0; y < base.height; ++y)
          for (int32_t x = 0; x < base.width; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float u = n[0] * px + n[3] * py + n[6], v = n[1] * px + n[4] * py + n[7];
            const uint32_t pw = dw[static_cast<std::size_t>(y) * base.width + x];
            const uint8_t* o = ours.row(y) + x * 4;
            const int pc[3] = {int(pw >> 16 & 255), int(pw >> 8 & 255), int(pw & 255)};
            if (!(u >= 0 && v >= 0 && u < 1 && v < 1)) {
              const uint8_t* b = base.row(y) + x * 4;
              EXPECT_EQ(std::memcmp(o, b, 4), 0) << "outside the quad at " << x << "," << y;
              continue;
            }
            ++inside;
            for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(o[c]) - pc[c]));
          }
        pixman_image_unref(ps);
        pixman_image_unref(pd);
        if (mask) pixman_image_unref(mask);
        EXPECT_GT(inside, 100) << pl.name;
        EXPECT_LE(worst, 2) << pl.name << " filter " << f << " rate " << rate;
      }
}

}  // namespace

}  // namespace quad_test
