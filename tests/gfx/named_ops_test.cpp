// The named pixel operations against their blend formulas, lines against a
// plain Bresenham walk, the blurs and the angular alpha fill.
#include "gfx/named_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gfx_test_util.h"

namespace named_ops_test {

namespace {

using gfx::Rect;
using gfx::Texture;
using gfx_test::stored;
namespace draw = gfx::draw;

// One source pixel S over one destination pixel D, as fractions.
constexpr uint8_t kS[4] = {200, 100, 50, 128};
// Both pixels are partly transparent with unequal channels, so formulas that mix up a channel, a
// factor or the two alphas mostly give different bytes. With alphas 128 and 200, the maximum, the
// minimum, the sum and the difference all differ.
constexpr uint8_t kD[4] = {60, 120, 180, 200};
double s(int c) { return kS[c] / 255.0; }
double d(int c) { return kD[c] / 255.0; }

// Packs red into the low byte and alpha into the high one, so kS becomes 0x803264C8. The cast on
// p[3] matters: a uint8_t promotes to int, and an alpha of 128 or more shifted by 24 would run
// into the sign bit.
Texture pixel(const uint8_t (&p)[4]) {
  return gfx::texture::new_filled(1, 1, p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
}

using Expect = std::function<double(int channel)>;  // expected fraction of a channel
using Op = std::function<void(Texture& dst, const Texture& src)>;

// One case of the table: op runs on a fresh destination, and expect gives what each channel should
// then hold as a fraction of 255, written from s() and d() rather than from the code under test.
struct Row {
  const char* name;
  Op op;
  Expect expect;
};

// The fields are the destination corner, the source corner and the size, so this area is the
// single pixel at the origin of both textures.
constexpr draw::CopyArea kOne{0, 0, 0, 0, 1, 1};
// For operations that leave the destination's alpha alone. The colour argument is worked out
// before the call even for channel 3, where it is thrown away, so callers that index a three-entry
// table must guard that index themselves.
double keep_alpha(int c, double colour) { return c == 3 ? d(3) : colour; }

// Runs each operation on one pixel and compares all four channels, including those the operation
// should leave as they were. Some formulas go past 1, such as add_da_daxsa's alpha of 128 + 200 =
// 328, so the comparison relies on stored() to bring the result back into a byte.
TEST(NamedOps, CopyAndStretchFormsFollowTheirBlendFormulas) {
  // The operations take their strengths as 0 to 255, and the formulas need the same numbers as
  // fractions: 64 is about 0.251 and 128 about 0.502.
  const double k64 = 64 / 255.0, b128 = 128 / 255.0;
  const std::vector<Row> rows = {
      {"copy_amap", [](Texture& t, const Texture& u) { draw::copy_amap(t, u, kOne); },
       [](int c) { return c == 3 ? s(3) : d(c); }},
      {"copy_amap_max", [](Texture& t, const Texture& u) { draw::copy_amap_max(t, u, kOne); },
       [](int c) { return c == 3 ? std::max(s(3), d(3)) : d(c); }},
      {"copy_amap_min", [](Texture& t, const Texture& u) { draw::copy_amap_min(t, u, kOne); },
       [](int c) { return c == 3 ? std::min(s(3), d(3)) : d(c); }},
      {"add_da_daxsa", [](Texture& t, const Texture& u) { draw::add_da_daxsa(t, u, kOne); },
       [](int c) { return c == 3 ? s(3) + d(3) : d(c); }},
      {"screen_da_daxsa adds like add_da_daxsa",
       [](Texture& t, const Texture& u) { draw::screen_da_daxsa(t, u, kOne); },
       [](int c) { return c == 3 ? s(3) + d(3) : d(c); }},
      {"sub_da_daxsa", [](Texture& t, const Texture& u) { draw::sub_da_daxsa(t, u, kOne); },
       [](int c) { return c == 3 ? d(3) - s(3) : d(c); }},
      {"blend_da_daxsa", [](Texture& t, const Texture& u) { draw::blend_da_daxsa(t, u, kOne); },
       [](int c) { return c == 3 ? d(3) * s(3) : d(c); }},
      {"blend_amap", [](Texture& t, const Texture& u) { draw::blend_amap(t, u, kOne); },
       [](int c) { return c == 3 ? d(3) : s(c) * s(3) + d(c) * (1 - s(3)); }},
      {"blend_amap_src_only", [](Texture& t, const Texture& u) { draw::blend_amap_src_only(t, u, kOne); },
       [](int c) { return keep_alpha(c, d(c) + s(c) * s(3)); }},
      {"blend_add_satur", [](Texture& t, const Texture& u) { draw::blend_add_satur(t, u, kOne); },
       [](int c) { return keep_alpha(c, d(c) + s(c) * d(3)); }},
      {"satur_dp_dpxsa ignores the source colour", [](Texture& t, const Texture& u) { draw::satur_dp_dpxsa(t, u, kOne); },
       [](int c) { return keep_alpha(c, d(c) + s(3)); }},
      {"blend_screen", [](Texture& t, const Texture& u) { draw::blend_screen(t, u, kOne); },
       [](int c) { return keep_alpha(c, s(c) + d(c) * (1 - s(c))); }},
      {"blend_multiply", [](Texture& t, const Texture& u) { draw::blend_multiply(t, u, kOne); },
       [](int c) { return keep_alpha(c, d(c) * s(c)); }},
      {"blend 64", [](Texture& t, const Texture& u) { draw::blend(t, u, kOne, 64); },
       [=](int c) { return keep_alpha(c, s(c) * k64 + d(c) * (1 - k64)); }},
      {"copy_bright 128", [](Texture& t, const Texture& u) { draw::copy_bright(t, u, kOne, 128); },
       [=](int c) { return keep_alpha(c, s(c) * b128); }},
      {"blend_src_bright 64 128", [](Texture& t, const Texture& u) { draw::blend_src_bright(t, u, kOne, 64, 128); },
       [=](int c) { return keep_alpha(c, s(c) * k64 * b128 + d(c) * (1 - k64)); }},
      {"copy_color_reverse", [](Texture& t, const Texture& u) { draw::copy_color_reverse(t, u, kOne); },
       [](int c) { return keep_alpha(c, 1 - s(c)); }},
      {"copy_grayscale_with_alpha_map",
       [](Texture& t, const Texture& u) { draw::copy_grayscale_with_alpha_map(t, u, kOne); },
       [](int c) { return c == 3 ? s(3) : s(0) * 0.299 + s(1) * 0.587 + s(2) * 0.114; }},
      {"blend_amap_alpha 128", [](Texture& t, const Texture& u) { draw::blend_amap_alpha(t, u, kOne, 128); },
       [=](int c) { return c == 3 ? d(3) : s(c) * s(3) * b128 + d(c) * (1 - s(3) * b128); }},
      {"blend_amap_bright 128", [](Texture& t, const Texture& u) { draw::blend_amap_bright(t, u, kOne, 128); },
       [=](int c) { return c == 3 ? d(3) : s(c) * b128 * s(3) + d(c) * (1 - s(3)); }},
      {"blend_screen_alpha 64", [](Texture& t, const Texture& u) { draw::blend_screen_alpha(t, u, kOne, 64); },
       [=](int c) { return keep_alpha(c, s(c) * k64 + d(c) * (1 - s(c) * k64)); }},
      {"blend_amap_color 255 0 64",
       [](Texture& t, const Texture& u) { draw::blend_amap_color(t, u, kOne, 255, 0, 64); },
       [=](int c) {
         // The test c < 3 keeps channel 3 from reading past the end of col; keep_alpha drops the 0
         // that takes its place. For red this gives 1 * 128/255 + 60/255 * 127/255, a byte of
         // about 158.
         const double col[3] = {1, 0, k64};
         return keep_alpha(c, c < 3 ? col[c] * s(3) + d(c) * (1 - s(3)) : 0);
       }},
      {"sprite_copy_amap skips the equal alpha",
       [](Texture& t, const Texture& u) { draw::sprite_copy_amap(t, u, kOne, 128); }, [](int c) { return d(c); }},
      {"sprite_copy_amap copies another alpha",
       [](Texture& t, const Texture& u) { draw::sprite_copy_amap(t, u, kOne, 127); },
       [](int c) { return c == 3 ? s(3) : d(c); }},
      {"copy_use_amap_under below border",
       [](Texture& t, const Texture& u) { draw::copy_use_amap_under(t, u, kOne, 200); },
       [](int c) { return keep_alpha(c, s(c)); }},
      {"copy_use_amap_under above border",
       [](Texture& t, const Texture& u) { draw::copy_use_amap_under(t, u, kOne, 100); }, [](int c) { return d(c); }},
      {"copy_use_amap_border", [](Texture& t, const Texture& u) { draw::copy_use_amap_border(t, u, kOne, 128); },
       [](int c) { return keep_alpha(c, s(c)); }},
      {"copy_sprite with another key", [](Texture& t, const Texture& u) { draw::copy_sprite(t, u, kOne, 0xFF00FF); },
       [](int c) { return keep_alpha(c, s(c)); }},
      {"copy_sprite skips the key colour",
       [](Texture& t, const Texture& u) { draw::copy_sprite(t, u, kOne, 200 | 100 << 8 | 50 << 16); },
       [](int c) { return d(c); }},
      {"copy_stretch_with_alpha_map",
       [](Texture& t, const Texture& u) { draw::copy_stretch_with_alpha_map(t, {0, 0, 1, 1}, u, {0, 0, 1, 1}); },
       [](int c) { return s(c); }},
      {"copy_stretch_blend 64",
       [](Texture& t, const Texture& u) { draw::copy_stretch_blend(t, {0, 0, 1, 1}, u, {0, 0, 1, 1}, 64); },
       [=](int c) { return keep_alpha(c, s(c) * k64 + d(c) * (1 - k64)); }},
      {"stretch_over", [](Texture& t, const Texture& u) { draw::stretch_over(t, {0, 0, 1, 1}, u, {0, 0, 1, 1}); },
       [](int c) { return c == 3 ? s(3) + d(3) * (1 - s(3)) : s(c) * s(3) + d(c) * (1 - s(3)); }},
      {"fill_screen", [](Texture& t, const Texture&) { draw::fill_screen(t, {0, 0, 1, 1}, 255, 0, 64); },
       [=](int c) {
         // Screening moves a channel towards white and cannot pass 1: blue gives 64 + 180 *
         // 191/255, about 199, and red, filled with 255, ends at 255 whatever was there.
         const double col[3] = {1, 0, k64};
         return keep_alpha(c, c < 3 ? col[c] + d(c) * (1 - col[c]) : 0);
       }},
      {"fill_multiply", [](Texture& t, const Texture&) { draw::fill_multiply(t, {0, 0, 1, 1}, 128, 300, -4); },
       [=](int c) {
         // The arguments 300 and -4 lie outside a byte, and the table expects them to act as 255
         // and 0: green keeps its 120 and blue becomes 0, while red falls from 60 to about 30.
         const double col[3] = {b128, 1, 0};
         return keep_alpha(c, c < 3 ? col[c] * d(c) : 0);
       }},
      {"fill_amap", [](Texture& t, const Texture&) { draw::fill_amap(t, {0, 0, 1, 1}, 64); },
       [=](int c) { return c == 3 ? k64 : d(c); }},
      {"fill_amap_over_border reached",
       [](Texture& t, const Texture&) { draw::fill_amap_over_border(t, {0, 0, 1, 1}, 64, 200); },
       [=](int c) { return c == 3 ? k64 : d(c); }},
      {"fill_amap_under_border not reached",
       [](Texture& t, const Texture&) { draw::fill_amap_under_border(t, {0, 0, 1, 1}, 64, 199); },
       [](int c) { return d(c); }},
      {"bright_dest_only 128", [](Texture& t, const Texture&) { draw::bright_dest_only(t, {0, 0, 1, 1}, 128); },
       [=](int c) { return keep_alpha(c, d(c) * b128); }},
  };
  const Texture src = pixel(kS);
  for (const Row& row : rows) {
    // The destination is made again for each row because the operations write into it; the source
    // is shared and passed as const.
    Texture dst = pixel(kD);
    // Cleared so that the flag seen afterwards comes from the operation. The flag is expected even
    // from rows that change no byte, such as sprite_copy_amap on an equal alpha, so it means that
    // an operation ran over the pixel, not that the pixel differs.
    dst.pixels.dirty = false;
    row.op(dst, src);
    EXPECT_TRUE(dst.pixels.dirty) << row.name;
    for (int c = 0; c < 4; ++c) {
      // The blend stage works in floats; a byte may round the other way.
      EXPECT_NEAR(dst.pixels[c], stored(row.expect(c)), 1) << row.name << " channel " << c;
    }
  }
}

TEST(NamedOps, MirroredCopiesReverseTheirAxis) {
  // The sides differ, 4 by 3, so a copy that mirrors with the wrong side's length reads the wrong
  // pixels.
  const Texture src = gfx_test::random_texture(4, 3, 7);
  Texture lr = gfx::texture::new_transparent(4, 3), ud = gfx::texture::new_transparent(4, 3);
  draw::copy_reverse_lr_with_amap(lr, src, {0, 0, 0, 0, 4, 3});
  draw::copy_reverse_ud(ud, src, {0, 0, 0, 0, 4, 3});
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      // Column 0 must hold source column 3. All 32 bits are compared because this form carries
      // alpha along; the vertical form below does not, so its colour is masked out and its alpha
      // is checked against the 0 it started with.
      EXPECT_EQ(gfx::texture::get_pixel(lr, x, y), gfx::texture::get_pixel(src, 3 - x, y)) << x << "," << y;
      EXPECT_EQ(gfx::texture::get_pixel(ud, x, y) & 0xFFFFFF, gfx::texture::get_pixel(src, x, 2 - y) & 0xFFFFFF);
      EXPECT_EQ(ud.row(y)[x * 4 + 3], 0);  // alpha kept
    }
  }
}

// The walk exactly as the line is defined, one step at a time.
std::vector<std::pair<int64_t, int64_t>> reference_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t w,
                                                        int64_t h) {
  std::vector<std::pair<int64_t, int64_t>> out;
  // A step of -1 is also chosen when the two ends share a coordinate, which does no harm. On a
  // vertical line ex is 0 and err stays at -ey, so e2 = -2 * ey never reaches -ey and x does not
  // move; a horizontal line holds y in the same way.
  const int64_t ex = std::abs(x1 - x0), sx = x1 > x0 ? 1 : -1, ey = std::abs(y1 - y0), sy = y1 > y0 ? 1 : -1;
  int64_t err = ex - ey;
  for (;;) {
    // Clipping is done pixel by pixel while the walk goes on outside, so the visible pixels are
    // those of the whole line and not of a shortened one with another slope. Plotting before the
    // end test includes the last pixel, and lets a line whose ends coincide give one point.
    if (x0 >= 0 && x0 < w && y0 >= 0 && y0 < h) out.emplace_back(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    // Taken once, before either axis moves, because both tests must see the same error. From (0,
    // 0) to (3, 1) err starts at 2 and e2 at 4: x steps and y does not. Worked out again after the
    // x step it would be 2, and y would climb one pixel too early.
    const int64_t e2 = 2 * err;
    if (e2 >= -ey) {
      err -= ey;
      x0 += sx;
    }
    if (e2 <= ex) {
      err += ex;
      y0 += sy;
    }
  }
  return out;
}

// Takes alpha other than 0 as the mark of a drawn pixel, so it suits textures that start
// transparent and lines that write alpha.
std::vector<std::pair<int64_t, int64_t>> drawn(const Texture& t) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x)
      if (t.row(y)[x * 4 + 3] != 0) out.emplace_back(x, y);
  return out;
}

// Sorting comes first because std::unique removes only neighbouring duplicates. The comparison is
// thus between sets of pixels: the order of drawing does not count.
std::vector<std::pair<int64_t, int64_t>> sorted(std::vector<std::pair<int64_t, int64_t>> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

TEST(NamedOps, LinesMatchTheStepwiseWalkInEveryOctantAndClipped) {
  std::mt19937 rng(3);
  for (int i = 0; i < 3000; ++i) {
    // Ends inside, near and beyond the texture; every octant occurs.
    const int32_t spread = i < 2000 ? 60 : 100000;
    // The texture is 32 by 24, so the first 2000 lines, within 60 of the origin, often cross it,
    // while the last 1000 reach up to 100000 away and test clipping of long lines. The reference
    // takes one step per pixel of the longer axis, up to 200000 here.
    std::uniform_int_distribution<int32_t> coord(-spread, spread);
    const int32_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
    Texture t = gfx::texture::new_transparent(32, 24);
    draw::draw_line_to_amap(t, x0, y0, x1, y1, 255);
    ASSERT_EQ(sorted(drawn(t)), sorted(reference_line(x0, y0, x1, y1, 32, 24)))
        << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1 << ")";
  }
}

TEST(NamedOps, LinePlotsTheDocumentedPixelsAndTouchesOnlyColour) {
  Texture t = gfx::texture::new_filled(4, 2, 0x11000000u);
  // The colour 300, 7, -1 must be stored as 255, 7, 0, which with red in the low byte and the
  // alpha of 0x11 kept reads 0x110007FF. The walk plots (0, 0), (1, 0), (2, 1) and (3, 1),
  // climbing halfway.
  draw::draw_line(t, 0, 0, 3, 1, 300, 7, -1);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const bool on = (y == 0 && x < 2) || (y == 1 && x >= 2);
      EXPECT_EQ(gfx::texture::get_pixel(t, x, y), on ? 0x110007FFu : 0x11000000u) << x << "," << y;
    }
  }
}

TEST(NamedOps, LinesFromTheEndsOfTheCoordinateRangeDrawOnlyTheirVisiblePart) {
  Texture t = gfx::texture::new_transparent(16, 16);
  // The difference between the ends is 2^32 - 1, too large for int32_t, so the arithmetic inside
  // needs a wider type. The expected pixels are written out because stepping through the whole
  // range, as reference_line does, would take over four billion steps.
  draw::draw_line_to_amap(t, INT32_MIN, 3, INT32_MAX, 3, 255);
  draw::draw_line_to_amap(t, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 255);
  draw::draw_line_to_amap(t, INT32_MAX, INT32_MIN, INT32_MAX - 5, INT32_MAX, 255);  // never inside
  // The row and the diagonal share the pixel (3, 3), so the set holds 31 entries rather than 32.
  std::set<std::pair<int64_t, int64_t>> expected;
  for (int64_t i = 0; i < 16; ++i) {
    expected.emplace(i, 3);
    expected.emplace(i, i);
  }
  const auto got = drawn(t);
  EXPECT_EQ(std::set(got.begin(), got.end()), expected);
  Texture empty;
  draw::draw_line(empty, 0, 0, 5, 5, 1, 2, 3);  // no pixels: nothing happens
}

TEST(NamedOps, WidthBlurSumsQuantisedShiftedCopies) {
  // One white pixel spreads to 2r + 1 pixels of k = 1/5 each.
  Texture src = gfx::texture::new_opaque(9, 1, 0);
  // Red of the pixel in column 4. The destination starts white, so the zeros expected outside
  // columns 2 to 6 also show that the first pass replaces the old colour instead of adding to it.
  src.pixels[4 * 4] = 255;
  Texture dst = gfx::texture::new_opaque(9, 1, 0x00FFFFFF);
  draw::copy_width_blur(dst, src, {0, 0, 0, 0, 9, 1}, 2);
  for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(dst.pixels[x * 4], x >= 2 && x <= 6 ? stored(0.2) : 0) << x;
  // A white row: inside, three copies of 85 make 255; the edges miss one copy.
  Texture white = gfx::texture::new_opaque(5, 1, 0xFFFFFF);
  Texture out = gfx::texture::new_opaque(5, 1, 0);
  draw::copy_width_blur(out, white, {0, 0, 0, 0, 5, 1}, 1);
  // A third of 255 is 85. Column 0 gets its own copy and the one shifted from column 1, making
  // 170; column 2 gets both neighbours as well, making 255.
  const uint8_t third = stored(1.0 / 3);
  EXPECT_EQ(out.pixels[0], 2 * third);
  EXPECT_EQ(out.pixels[2 * 4], 3 * third);
  // Radius 0 copies; a radius past the width adds only overlapping shifts.
  const Texture rnd = gfx_test::random_texture(6, 4, 11);
  Texture a = gfx::texture::new_transparent(6, 4), b = gfx::texture::new_transparent(6, 4);
  draw::copy_height_blur(a, rnd, {0, 0, 0, 0, 6, 4}, 0);
  draw::copy(b, 0, 0, rnd, 0, 0, 6, 4);
  EXPECT_EQ(gfx_test::first_difference(a, b), "");
  // With radius 4 column 0 collects five copies of 1/9. Each is stored as 28 before the next is
  // added, so the sum is 140, where adding first and rounding once would give 142.
  Texture wide = gfx::texture::new_opaque(5, 1, 0), wider = gfx::texture::new_opaque(5, 1, 0);
  draw::copy_width_blur(wide, white, {0, 0, 0, 0, 5, 1}, 4);
  draw::copy_width_blur(wider, white, {0, 0, 0, 0, 5, 1}, 1000000);
  EXPECT_EQ(wide.pixels[0], 5 * stored(1.0 / 9));
  // k = 1 / 2000001 stores as 0; the passes stop at the width, not the radius.
  EXPECT_EQ(wider.pixels[0], 0);
}

// The blur as its sequence of blits, pass by pass.
void blit_sequence_blur(Texture& dst, const Texture& src, draw::CopyArea a, int32_t r, bool horizontal,
                        bool alpha_only) {
  using F = gfx::BlendFactor;
  // A negative radius counts as 0, which makes k equal to 1 and the blur a plain copy. The sum is
  // formed in 64 bits so that doubling a large radius cannot overflow.
  const float k = 1.0f / static_cast<float>(2 * static_cast<int64_t>(std::max(r, 0)) + 1);
  // The first pass drops the old value of the blurred channels through a destination factor of
  // Zero, and the later ones add to it through One. In both states the other channels have the
  // factors Zero and One, which keep them unchanged.
  gfx::BlendState first = alpha_only ? gfx::blend::make(F::Zero, F::One, F::ConstantColor, F::Zero)
                                     : gfx::blend::make(F::ConstantColor, F::Zero, F::Zero, F::One);
  gfx::BlendState add = alpha_only ? gfx::blend::make(F::Zero, F::One, F::ConstantColor, F::One)
                                   : gfx::blend::make(F::ConstantColor, F::One, F::Zero, F::One);
  first.constant = add.constant = {k, k, k, k};
  const auto pass = [&](Rect d, Rect s, const gfx::BlendState& b) {
    draw::blit(dst, d, &src, s, false, false, gfx::ShaderKind::Sample, {}, b);
  };
  const int32_t w = a.w, h = a.h;
  pass({a.dx, a.dy, w, h}, {a.sx, a.sy, w, h}, first);
  // Ends at the radius or when the shifted strip would be empty, whichever comes first. An area 5
  // wide therefore has shifts 1 to 4 at most, and a radius of 0 or less has none.
  for (int32_t i = 1; i <= r && (horizontal ? w : h) - i > 0; ++i) {
    if (horizontal) {
      // Each shift makes two passes over a strip narrowed by i, so no tap comes from beyond the
      // area's own source rectangle. For w = 5 and i = 1, columns 0 to 3 add source columns 1 to
      // 4, then columns 1 to 4 add source columns 0 to 3.
      pass({a.dx, a.dy, w - i, h}, {a.sx + i, a.sy, w - i, h}, add);
      pass({a.dx + i, a.dy, w - i, h}, {a.sx, a.sy, w - i, h}, add);
    } else {
      pass({a.dx, a.dy, w, h - i}, {a.sx, a.sy + i, w, h - i}, add);
      pass({a.dx, a.dy + i, w, h - i}, {a.sx, a.sy, w, h - i}, add);
    }
  }
}

TEST(NamedOps, BlurGivesTheBytesOfItsBlitSequence) {
  using Blur = void (*)(Texture&, const Texture&, draw::CopyArea, int32_t);
  struct Form {
    Blur blur;
    bool horizontal, alpha_only;
  };
  const Form forms[] = {{draw::copy_width_blur, true, false},
                        {draw::copy_height_blur, false, false},
                        {draw::copy_amap_width_blur, true, true},
                        {draw::copy_amap_height_blur, false, true}};
  // Areas inside both textures, areas whose destination is cut and whose
  // source reads repeat the edges, and one beside the destination.
  const draw::CopyArea areas[] = {
      {0, 0, 0, 0, 29, 23}, {-5, 3, 4, -6, 40, 30}, {10, -4, -9, 12, 25, 19}, {29, 0, 0, 0, 5, 5}};
  for (const Form& f : forms) {
    // The radii cover a negative one, small ones and two that are no smaller than the longest
    // side, 40. From there on only k changes: at 300 it is 1/601, so a full byte adds about 0.42
    // per pass and the result hangs on rounding.
    for (int32_t r : {-3, 1, 8, 40, 300}) {
      for (bool rgb : {false, true}) {
        for (const draw::CopyArea& area : areas) {
          const Texture src = gfx_test::random_texture(29, 23, static_cast<uint32_t>(r * 7 + rgb));
          Texture got = gfx_test::random_texture(29, 23, 99);
          // Set before cloning so that both blurs start from the same texture. The dirty flags are
          // cleared after it, so the comparison below sees what each blur marked.
          got.rgb_storage = rgb;
          Texture want = gfx::texture::clone(got);
          got.pixels.dirty = want.pixels.dirty = false;
          f.blur(got, src, area, r);
          blit_sequence_blur(want, src, area, r, f.horizontal, f.alpha_only);
          ASSERT_EQ(gfx_test::first_difference(got, want), "")
              << "radius " << r << (f.horizontal ? " width" : " height") << (f.alpha_only ? " amap" : "") << " rgb "
              << rgb << " area " << area.dx << "," << area.dy;
          // Every pass that reaches a pixel marks the target, even one that
          // keeps all its bytes (an alpha blur into an opaque target).
          ASSERT_EQ(got.pixels.dirty, want.pixels.dirty)
              << "radius " << r << (f.horizontal ? " width" : " height") << (f.alpha_only ? " amap" : "") << " rgb "
              << rgb << " area " << area.dx << "," << area.dy;
        }
      }
    }
  }
}

// The adding passes' tables take the summed or the skipped form for every
// radius games use and far beyond, so the cost never follows the radius.
TEST(NamedOps, BlurOfAHugeRadiusOnAHugeAreaEndsAndMatchesItsTaps) {
  Texture src = gfx_test::random_texture(40, 3, 5);
  Texture got = gfx::texture::new_transparent(40, 3);
  draw::copy_width_blur(got, src, {0, 0, 0, 0, 40, 3}, 1279);
  Texture want = gfx::texture::new_transparent(40, 3);
  // The shifts stop at 39, so the reference needs 79 blits for a radius of 1279. Each adds at most
  // 255/2559, about a tenth of a byte step.
  blit_sequence_blur(want, src, {0, 0, 0, 0, 40, 3}, 1279, true, false);
  EXPECT_EQ(gfx_test::first_difference(got, want), "");
  // 2^31 sizes and radii: only the destination's pixels are worked out.
  Texture big = gfx_test::random_texture(16, 8, 6);
  // The area runs from -2^30 to 2^30 - 1 vertically and so spans the whole target. The next call's
  // area ends at column -1 and reaches no pixel, and the last one reads and writes the same
  // texture from a source far to the left.
  draw::copy_height_blur(big, src, {-5, INT32_MIN / 2, 3, 1, INT32_MAX, INT32_MAX}, INT32_MAX);
  draw::copy_amap_width_blur(big, src, {INT32_MIN, 0, INT32_MAX, 0, INT32_MAX, INT32_MAX}, 200);
  draw::copy_width_blur(big, big, {0, 0, INT32_MIN, 0, INT32_MAX, 8}, 2);
  // The bytes are not compared here: the point is that the three calls return and leave the buffer
  // at its 512 bytes.
  EXPECT_EQ(big.pixels.size(), 16u * 8u * 4u);
}

TEST(NamedOps, AlphaBlurKeepsColour) {
  // The source colour is black, so a colour leaking into the destination would show against
  // 0x336699. Its one opaque pixel, in row 2, spreads a third of its alpha to rows 1 to 3.
  Texture src = gfx::texture::new_filled(1, 5, 0);
  src.pixels[2 * 4 + 3] = 255;
  Texture dst = gfx::texture::new_filled(1, 5, 0x00336699u);
  draw::copy_amap_height_blur(dst, src, {0, 0, 0, 0, 1, 5}, 1);
  for (int32_t y = 0; y < 5; ++y) {
    EXPECT_EQ(gfx::texture::get_pixel(dst, 0, y) & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(dst.pixels[y * 4 + 3], y >= 1 && y <= 3 ? stored(1.0 / 3) : 0) << y;
  }
}

TEST(NamedOps, AngleFillCoversItsSector) {
  Texture t = gfx::texture::new_transparent(4, 4);
  draw::fill_angle_amap(t, 2, 2, 0, 90, 200);  // y grows downwards: the lower right quarter
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(t.row(y)[x * 4 + 3], x >= 2 && y >= 2 ? 200 : 0) << x << "," << y;
  Texture all = gfx::texture::new_transparent(5, 3);
  // The second angle is a sweep and not an end: pixel (2, 1), whose centre lies about 18 degrees
  // round from the point (1, 1), must be filled although the fill starts at 45. The value 999 is
  // expected to be stored as 255.
  draw::fill_angle_amap(all, 1, 1, 45, 360, 999);
  for (std::size_t i = 3; i < all.pixels.size(); i += 4) EXPECT_EQ(all.pixels[i], 255);
  Texture none = gfx::texture::new_transparent(4, 4);
  draw::fill_angle_amap(none, 2, 2, 0, 0, 255);  // no centre lies on the angle 0 exactly
  EXPECT_TRUE(drawn(none).empty());
}

}  // namespace

}  // namespace named_ops_test
