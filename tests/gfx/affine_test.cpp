// Rotated, zoomed and perspective drawing against a per-pixel reference and
// known pictures; the triangle fill rule on shared edges.
#include "gfx/affine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "gfx_test_util.h"

namespace affine_test {

namespace {

using gfx::Mat4;
using gfx::Texture;
using gfx::Vertex;
namespace draw = gfx::draw;
namespace mat4 = gfx::mat4;

// The inverse mapping solved at every destination pixel, with no bounding box.
void reference_affine(Texture& dst, const Texture& src, const Mat4& model, const Mat4& view, float lo_x, float lo_y,
                      float hi_x, float hi_y, bool opaque, const gfx::BlendState& blend) {
  const Mat4 p = mat4::multiply(view, model);
  for (int32_t r = 0; r < dst.height; ++r) {
    for (int32_t c = 0; c < dst.width; ++c) {
      const float x = (static_cast<float>(c) + 0.5f) / static_cast<float>(dst.width) * 2.0f - 1.0f;
      const float y = (static_cast<float>(r) + 0.5f) / static_cast<float>(dst.height) * 2.0f - 1.0f;
      const float a00 = p[0] - x * p[3], a01 = p[4] - x * p[7], b0 = x * p[15] - p[12];
      const float a10 = p[1] - y * p[3], a11 = p[5] - y * p[7], b1 = y * p[15] - p[13];
      const float det = a11 * a00 - a10 * a01;
      if (std::fabs(det) < 1e-8f) continue;
      const float u = (b0 * a11 - a01 * b1) / det, v = (a00 * b1 - b0 * a10) / det;
      if (u < 0 || u > 1 || v < 0 || v > 1 || !(p[3] * u + p[7] * v + p[15] > 0)) continue;
      const float sx = u * static_cast<float>(src.width), sy = v * static_cast<float>(src.height);
      gfx::Rgba f{0, 0, 0, 0};
      if (lo_x <= sx && sx < hi_x && lo_y <= sy && sy < hi_y) {
        f = gfx::texture::sample_bilinear(src, u, v);
        if (opaque) f[3] = 1;
      }
      uint8_t* px = dst.row(r) + c * 4;
      const gfx::Rgba d{px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f, px[3] / 255.0f};
      const gfx::Rgba out = draw::apply_blend(f, d, blend);
      for (int i = 0; i < 4; ++i) px[i] = draw::to_byte(out[i]);
    }
  }
}

TEST(Affine, RotateZoomMatchesThePerPixelSolve) {
  const Texture src = gfx_test::random_texture(23, 17, 5, gfx_test::AlphaMix::Sprite);
  const gfx::BlendState over = gfx::blend::make(gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha,
                                                gfx::BlendFactor::One, gfx::BlendFactor::Zero);
  for (float angle : {0.0f, 30.0f, 45.0f, 90.0f, 200.0f, -73.5f}) {
    for (float zoom : {0.5f, 1.0f, 1.7f}) {
      Texture got = gfx_test::random_texture(40, 32, 9);
      Texture want = gfx::texture::clone(got);
      draw::copy_rotate_zoom(got, src, 3, 2, 15, 12, 20.5f, 14.0f, 11.0f, 8.0f, angle, zoom, zoom * 0.8f, over);
      Mat4 m = mat4::multiply(mat4::translate(20.5f, 14.0f), mat4::scale(zoom, zoom * 0.8f));
      m = mat4::multiply(m, mat4::rotate_z(angle * -0.017453292f));
      m = mat4::multiply(m, mat4::translate(-11.0f, -8.0f));
      m = mat4::multiply(m, mat4::scale(23, 17));
      reference_affine(want, src, m, mat4::pixel_view(40, 32), 3, 2, 18, 14, false, over);
      ASSERT_EQ(gfx_test::first_difference(got, want), "") << "angle " << angle << " zoom " << zoom;
    }
  }
}

std::string form_name(gfx::draw::AffineForm f) { return f == gfx::draw::AffineForm::Scalar ? "scalar" : "avx2"; }

// Random transforms, clip boxes, kinds and blends, affine and projective, on
// sizes that are no multiple of the vector width: every row form must give
// the per-pixel solve's bytes exactly.
TEST(Affine, EveryFormMatchesThePerPixelSolveOnRandomTransforms) {
  using F = gfx::BlendFactor;
  const gfx::BlendState blends[] = {gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero),
                                    gfx::blend::make(F::One, F::Zero, F::One, F::Zero),
                                    gfx::blend::make(F::Zero, F::One, F::One, F::Zero),
                                    gfx::blend::make(F::One, F::One, F::Zero, F::One)};
  std::mt19937 rng(77);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int trial = 0; trial < 120; ++trial) {
    const int32_t sw = 1 + static_cast<int32_t>(rng() % 29), sh = 1 + static_cast<int32_t>(rng() % 23);
    const int32_t dw = 1 + static_cast<int32_t>(rng() % 45), dh = 1 + static_cast<int32_t>(rng() % 31);
    const Texture src = gfx_test::random_texture(sw, sh, rng(), gfx_test::AlphaMix::Sprite);
    const float angle = unit(rng) * 720.0f - 360.0f;
    const float zx = (unit(rng) * 2.4f + 0.1f) * (rng() % 5 == 0 ? -1.0f : 1.0f);
    const float zy = (unit(rng) * 2.4f + 0.1f) * (rng() % 7 == 0 ? -1.0f : 1.0f);
    Mat4 m = mat4::multiply(mat4::translate(unit(rng) * dw, unit(rng) * dh), mat4::scale(zx, zy));
    m = mat4::multiply(m, mat4::rotate_z(angle * -0.017453292f));
    m = mat4::multiply(m, mat4::translate(-unit(rng) * sw, -unit(rng) * sh));
    m = mat4::multiply(m, mat4::scale(static_cast<float>(sw), static_cast<float>(sh)));
    if (trial % 3 == 0) {
      // A projective row: w varies across the square and may reach zero.
      m[3] = (unit(rng) - 0.5f) * 2.5f;
      m[7] = (unit(rng) - 0.5f) * 2.5f;
    }
    const float lo_x = unit(rng) * sw * 0.5f - 1, lo_y = unit(rng) * sh * 0.5f - 1;
    const float hi_x = lo_x + unit(rng) * sw + 1, hi_y = lo_y + unit(rng) * sh + 1;
    const bool opaque = rng() % 2 == 0;
    const gfx::BlendState& blend = blends[rng() % 4];
    const Texture start = gfx_test::random_texture(dw, dh, rng());
    Texture want = gfx::texture::clone(start);
    reference_affine(want, src, m, mat4::pixel_view(dw, dh), lo_x, lo_y, hi_x, hi_y, opaque, blend);
    for (gfx::draw::AffineForm form : draw::affine_forms()) {
      Texture got = gfx::texture::clone(start);
      draw::blit_affine(got, src, m, mat4::pixel_view(dw, dh), {lo_x, lo_y}, {hi_x, hi_y},
                        opaque ? gfx::ShaderKind::ClipBoxOpaque : gfx::ShaderKind::ClipBox, blend, form);
      ASSERT_EQ(gfx_test::first_difference(got, want), "") << form_name(form) << " trial " << trial;
    }
  }
  // Screen-like sizes: enough samples that a float operation done in another
  // order (a last-bit difference) shows up as a changed byte somewhere.
  const Texture src = gfx_test::random_texture(300, 170, 5, gfx_test::AlphaMix::Sprite);
  for (float angle : {30.0f, 137.5f}) {
    for (const gfx::BlendState& blend : blends) {
      Mat4 m = mat4::multiply(mat4::translate(160, 90), mat4::scale(1.2f, 1.2f));
      m = mat4::multiply(m, mat4::rotate_z(angle * -0.017453292f));
      m = mat4::multiply(m, mat4::translate(-150, -85));
      m = mat4::multiply(m, mat4::scale(300, 170));
      const Texture start = gfx_test::random_texture(320, 180, 6);
      Texture want = gfx::texture::clone(start);
      reference_affine(want, src, m, mat4::pixel_view(320, 180), 0, 0, 300, 170, false, blend);
      for (gfx::draw::AffineForm form : draw::affine_forms()) {
        Texture got = gfx::texture::clone(start);
        draw::blit_affine(got, src, m, mat4::pixel_view(320, 180), {0, 0}, {300, 170}, gfx::ShaderKind::ClipBox, blend,
                          form);
        ASSERT_EQ(gfx_test::first_difference(got, want), "") << form_name(form) << " angle " << angle;
      }
    }
  }
}

TEST(Affine, CopyRotZoomAtRestReproducesTheRectangleCentred) {
  const Texture src = gfx_test::random_texture(12, 10, 3);
  Texture dst = gfx_test::random_texture(8, 6, 4, gfx_test::AlphaMix::Opaque);
  const Texture before = gfx::texture::clone(dst);
  draw::copy_rot_zoom(dst, src, 2, 2, 4, 4, 0, 1);
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 1 && y < 5;
      const uint32_t want = in ? (gfx::texture::get_pixel(src, x, y + 1) | 0xFF000000u)
                               : (gfx::texture::get_pixel(before, x, y) & 0xFFFFFFu);
      EXPECT_EQ(gfx::texture::get_pixel(dst, x, y), want) << x << "," << y;
    }
  }
  Texture cleared = gfx_test::random_texture(5, 5, 8, gfx_test::AlphaMix::Opaque);
  const Texture keep = gfx::texture::clone(cleared);
  draw::copy_rot_zoom2_bilinear(cleared, src, 2, 2, 1, 1, 30, 0);  // zoom 0: only the alpha clear
  for (std::size_t i = 0; i < keep.pixels.size(); ++i) EXPECT_EQ(cleared.pixels[i], i % 4 == 3 ? 0 : keep.pixels[i]);
}

// Every channel within one of the source pixel at the same offset from the destination's centre.
void expect_centred(const Texture& dst, const Texture& tex, const char* what) {
  const int32_t ox = (dst.width - tex.width) / 2, oy = (dst.height - tex.height) / 2;
  for (int32_t y = 0; y < dst.height; ++y) {
    for (int32_t x = 0; x < dst.width; ++x) {
      const bool in = x >= ox && x < ox + tex.width && y >= oy && y < oy + tex.height;
      const uint8_t* p = dst.row(y) + x * 4;
      if (!in) {
        EXPECT_EQ(p[3], 0) << what << " " << x << "," << y;
        continue;
      }
      const uint32_t s = gfx::texture::get_pixel(tex, x - ox, y - oy);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], (s >> (8 * c)) & 0xFF, 1) << what << " " << x << "," << y;
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(Affine, PerspectiveTurnsShowFrontAtRestAndBackHalfWayUnmirrored) {
  const Texture front = gfx_test::random_texture(8, 6, 21, gfx_test::AlphaMix::Opaque);
  const Texture back = gfx_test::random_texture(8, 6, 22, gfx_test::AlphaMix::Opaque);
  struct Case {
    const char* what;
    bool about_x;
    float angle;
    const Texture* shown;
  };
  for (const Case& c : {Case{"y 0", false, 0, &front}, Case{"y 180", false, 180, &back}, Case{"x 0", true, 0, &front},
                        Case{"x 180", true, 180, &back}, Case{"y 360", false, 360, &front}}) {
    Texture dst = gfx::texture::new_filled(16, 12, 0xFF000000u);
    if (c.about_x)
      draw::copy_rotate_x(dst, front, back, 0, 0, 8, 6, c.angle, 1);
    else
      draw::copy_rotate_y(dst, front, back, 0, 0, 8, 6, c.angle, 1);
    expect_centred(dst, *c.shown, c.what);
  }
  // Edge-on at 90 degrees: nothing but the alpha clear.
  Texture dst = gfx::texture::new_filled(16, 12, 0xFF123456u);
  draw::copy_rotate_y(dst, front, back, 0, 0, 8, 6, 90, 1);
  for (int32_t i = 0; i < 16 * 12; ++i) EXPECT_EQ(gfx::texture::get_pixel(dst, i % 16, i / 16), 0x123456u);
}

// The perspective turns as their geometry reads: the chosen texture's unit
// square scaled to its size (mirrored for the back), turned about the axis
// and seen from the distance that gives the field of view, so that a model
// point (X, Y, Z) lands on (W / 2 + X d / (d - Z), H / 2 + Y d / (d - Z)).
// Drawn by the per-pixel solve with that model and view, every byte agrees,
// at every angle, zoom and clip box.
TEST(Affine, PerspectiveTurnsLandWhereTheirProjectionPutsThem) {
  const int32_t W = 40, H = 30;
  const Texture front = gfx_test::random_texture(24, 18, 21, gfx_test::AlphaMix::Sprite);
  const Texture back = gfx_test::random_texture(20, 16, 22, gfx_test::AlphaMix::Sprite);
  const gfx::BlendState over = gfx::blend::make(gfx::BlendFactor::SrcAlpha, gfx::BlendFactor::OneMinusSrcAlpha,
                                                gfx::BlendFactor::One, gfx::BlendFactor::Zero);
  for (const bool about_x : {true, false}) {
    for (const float angle : {0.0f, 25.0f, 70.0f, 135.0f, 200.0f, 300.0f, -40.0f, 450.0f}) {
      for (const float zoom : {1.0f, 0.6f}) {
        for (const bool opaque : {true, false}) {
          float a = std::fmod(about_x ? 360.0f - angle : angle, 360.0f);
          if (a < 0) a += 360.0f;
          const bool use_back = 90.0f < a && a <= 270.0f;
          const Texture& t = use_back ? back : front;
          const float tw = static_cast<float>(t.width), th = static_cast<float>(t.height);
          // The tangent of half the field of view: 22.5 degrees about x, 45 about y.
          const float d = (static_cast<float>(H) / 2.0f) / (about_x ? 0.19891237f : 0.41421357f);
          const float rad = (about_x ? a : angle) * 0.017453292f;
          Mat4 turn = mat4::identity();
          if (about_x) {
            turn[5] = std::cos(rad), turn[6] = std::sin(rad), turn[9] = -std::sin(rad), turn[10] = std::cos(rad);
          } else {
            turn[0] = std::cos(rad), turn[2] = -std::sin(rad), turn[8] = std::sin(rad), turn[10] = std::cos(rad);
          }
          const float mirror = use_back ? -1.0f : 1.0f;
          const Mat4 size =
              about_x ? mat4::scale(tw * zoom, mirror * th * zoom, 1) : mat4::scale(mirror * tw * zoom, th * zoom, 1);
          const Mat4 model = mat4::multiply(turn, mat4::multiply(size, mat4::translate(-0.5f, -0.5f, 0)));
          Mat4 view{};
          view[0] = 2.0f * d / static_cast<float>(W);
          view[5] = 2.0f * d / static_cast<float>(H);
          view[11] = -1.0f;
          view[15] = d;
          const Texture start = gfx_test::random_texture(W, H, 23);
          Texture want = start;
          draw::clear_alpha(want);
          reference_affine(want, t, model, view, 2, 1, 17, 13, opaque, over);
          Texture got = start;
          const gfx::ShaderKind kind = opaque ? gfx::ShaderKind::ClipBoxOpaque : gfx::ShaderKind::ClipBox;
          if (about_x)
            draw::rotate_x_perspective(got, front, back, 2, 1, 15, 12, angle, zoom, kind);
          else
            draw::rotate_y_perspective(got, front, back, 2, 1, 15, 12, angle, zoom, kind);
          EXPECT_EQ(gfx_test::first_difference(got, want), "")
              << (about_x ? "x " : "y ") << angle << " zoom " << zoom << (opaque ? " opaque" : "");
        }
      }
    }
  }
}

// One draw adds 1 to the red byte of every pixel it reaches.
const gfx::BlendState kCount =
    gfx::blend::make(gfx::BlendFactor::One, gfx::BlendFactor::One, gfx::BlendFactor::Zero, gfx::BlendFactor::One);

Vertex at(float x, float y) { return {x, y, 0, 1, 0.5f, 0.5f}; }

TEST(Affine, TrianglesSharingEdgesDrawEachPixelOnce) {
  const Texture one = gfx::texture::new_filled(1, 1, 0x00000001u);
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> quarter(4, 60);
  for (int trial = 0; trial < 200; ++trial) {
    // A fan about an interior point covers the 16 x 16 square exactly; points
    // on the quarter-pixel grid put many centres exactly on the shared edges.
    const float px = static_cast<float>(quarter(rng)) / 4, py = static_cast<float>(quarter(rng)) / 4;
    const Vertex corners[4] = {at(0, 0), at(16, 0), at(16, 16), at(0, 16)};
    Texture dst = gfx::texture::new_opaque(16, 16, 0);
    for (int i = 0; i < 4; ++i) draw::raster_triangle(dst, one, at(px, py), corners[i], corners[(i + 1) % 4], kCount);
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x)
        ASSERT_EQ(dst.row(y)[x * 4], 1) << "centre (" << px << ", " << py << ") pixel " << x << "," << y;
  }
  // A quad whose diagonal runs through pixel centres.
  Texture dst = gfx::texture::new_opaque(8, 8, 0);
  gfx::draw::Quad q{at(0, 0), at(8, 0), at(0, 8), at(8, 8)};
  draw::draw_deformed(dst, one, q, kCount);
  for (std::size_t i = 0; i < dst.pixels.size(); i += 4) ASSERT_EQ(dst.pixels[i], 1) << i / 4;
  // A vertex at w = 0 draws nothing.
  Texture none = gfx::texture::new_opaque(8, 8, 0);
  Vertex zero = at(8, 8);
  zero.w = 0;
  draw::raster_triangle(none, one, at(0, 0), at(8, 0), zero, kCount);
  for (std::size_t i = 0; i < none.pixels.size(); i += 4) ASSERT_EQ(none.pixels[i], 0);
}

TEST(Affine, DeformedQuadMapsSourcePixelsPerspectiveCorrectly) {
  const Texture src = gfx_test::random_texture(8, 8, 31, gfx_test::AlphaMix::Opaque);
  // The identity quad (u, v in source pixels) copies the source.
  Texture dst = gfx::texture::new_opaque(8, 8, 0);
  gfx::draw::Quad q{{0, 0, 0, 1, 0, 0}, {8, 0, 0, 1, 8, 0}, {0, 8, 0, 1, 0, 8}, {8, 8, 0, 1, 8, 8}};
  draw::draw_deformed_bilinear(dst, src, q);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(dst.row(y)[x * 4 + c], src.row(y)[x * 4 + c], 1) << x << "," << y;
  // The same quad with every vertex scaled by w = 2 lands on the same pixels.
  Texture dst2 = gfx::texture::new_opaque(8, 8, 0);
  for (Vertex* v : {&q.a, &q.b, &q.c, &q.d}) {
    v->x *= 2;
    v->y *= 2;
    v->w = 2;
  }
  draw::draw_deformed_bilinear(dst2, src, q);
  EXPECT_EQ(gfx_test::first_difference(dst, dst2), "");
}

}  // namespace

}  // namespace affine_test
