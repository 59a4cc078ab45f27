// Tests for draw::draw_texture: each draw method's result, the source
// rectangle rules and the fast loops against the general path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/draw_plane.h"
#include "gfx_test_util.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace draw_texture_test {

namespace {

using gfx::DrawMethod;
using gfx::Texture;
using gfx_test::stored;
namespace draw = gfx::draw;

double f(uint8_t b) { return b / 255.0; }

TEST(DrawTexture, EveryMethodOnOnePixel) {
  // Source (200, 100, 50, 128) over destination (10, 20, 240, 90), blend rate
  // 204, multiply (255, 128, 255), add (0, 30, 0), as sprites draw.
  const uint8_t s[4] = {200, 100, 50, 128}, d[4] = {10, 20, 240, 90};
  const double m[4] = {1.0, f(128), 1.0, f(204)}, a[3] = {0, f(30), 0};
  const double fa = f(s[3]) * m[3];
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = (f(s[i]) + a[i]) * m[i];
  const auto clamp = [](double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); };
  struct Row {
    DrawMethod method;
    std::vector<uint8_t> want;
  } rows[] = {
      {DrawMethod::Normal,
       {stored(clamp(c[0]) * fa + f(d[0]) * (1 - fa)), stored(clamp(c[1]) * fa + f(d[1]) * (1 - fa)),
        stored(clamp(c[2]) * fa + f(d[2]) * (1 - fa)), stored(fa)}},
      {DrawMethod::Screen,
       {stored(clamp(c[0] * fa) + f(d[0]) * (1 - clamp(c[0] * fa))),
        stored(clamp(c[1] * fa) + f(d[1]) * (1 - clamp(c[1] * fa))),
        stored(clamp(c[2] * fa) + f(d[2]) * (1 - clamp(c[2] * fa))), d[3]}},
      {DrawMethod::Multiply,
       {stored(clamp(1 + (c[0] - 1) * fa) * f(d[0])), stored(clamp(1 + (c[1] - 1) * fa) * f(d[1])),
        stored(clamp(1 + (c[2] - 1) * fa) * f(d[2])), d[3]}},
      {DrawMethod::Additive,
       {stored(clamp(c[0]) * fa + f(d[0])), stored(clamp(c[1]) * fa + f(d[1])), stored(clamp(c[2]) * fa + f(d[2])),
        d[3]}},
  };
  const Texture src = *gfx::texture::from_rgba(1, 1, {s[0], s[1], s[2], s[3]}, true);
  for (const Row& r : rows) {
    Texture dst = *gfx::texture::from_rgba(1, 1, {d[0], d[1], d[2], d[3]}, true);
    draw::draw_texture(dst, src, 0, 0, {}, 204, 0xFF80FF, 0x001E00, r.method, true);
    EXPECT_EQ(dst.pixels, r.want) << "method " << static_cast<int>(r.method);
  }
}

TEST(DrawTexture, BlendRateZeroClearsOnlyTheAlpha) {
  const Texture src = gfx_test::random_texture(3, 3, 9);
  Texture dst = gfx_test::random_texture(3, 3, 10);
  const std::vector<uint8_t> before = dst.pixels;
  draw::draw_texture(dst, src, 0, 0, {}, 0, 0xFFFFFF, 0, DrawMethod::Normal, false);
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dst.pixels[i], i % 4 == 3 ? 0 : before[i]);
}

TEST(DrawTexture, SourceRectangleOnlyInSpriteMode) {
  // An opaque 3 x 1 source 1, 2, 3 drawn at x = 1 with the rect (1, 0, 1, 1).
  const Texture src = *gfx::texture::from_rgba(3, 1, {1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255}, true);
  Texture whole = gfx::texture::new_transparent(5, 1);
  draw::draw_texture(whole, src, 1, 0, {1, 0, 1, 1}, 255, 0xFFFFFF, 0, DrawMethod::Normal, false);
  EXPECT_EQ(whole.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 0, 0, 0, 0}));
  Texture part = gfx::texture::new_transparent(5, 1);
  draw::draw_texture(part, src, 1, 0, {1, 0, 1, 1}, 255, 0xFFFFFF, 0, DrawMethod::Normal, true);
  EXPECT_EQ(part.pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Off the target: nothing drawn, but the target counts as drawn into.
  Texture off = gfx::texture::new_transparent(2, 2);
  off.pixels.dirty = false;
  draw::draw_texture(off, src, -50, INT32_MAX, {}, 255, 0xFFFFFF, 0, DrawMethod::Normal, false);
  EXPECT_EQ(off.pixels, std::vector<uint8_t>(16, 0));
  EXPECT_TRUE(off.pixels.dirty);
}

// The screen is an opaque target (rgb_storage): a sprite with clear and soft
// pixels blends its colour into it as into any target but leaves its alpha
// at 255, on the fast loops and on the general path alike.
TEST(DrawTexture, AnOpaqueTargetKeepsItsAlpha) {
  const Texture src = gfx_test::random_texture(6, 5, 21, gfx_test::AlphaMix::Sprite);
  struct Case {
    uint8_t rate;
    uint32_t mul, add;
  } cases[] = {{255, 0xFFFFFF, 0}, {128, 0xFFFFFF, 0}, {255, 0x80FF40, 0x102030}};
  for (const auto& c : cases) {
    for (int method = 0; method < 4; ++method) {
      for (const bool sprite : {false, true}) {
        for (const bool general : {false, true}) {
          Texture screen = gfx::texture::new_opaque(8, 7, 0x405060);
          Texture plain = gfx::texture::new_opaque(8, 7, 0x405060);
          plain.rgb_storage = false;
          const auto draw_on = [&](Texture& dst) {
            const auto m = static_cast<DrawMethod>(method);
            if (general)
              draw::reference::draw_texture(dst, src, 1, 1, {}, c.rate, c.mul, c.add, m, sprite);
            else
              draw::draw_texture(dst, src, 1, 1, {}, c.rate, c.mul, c.add, m, sprite);
          };
          draw_on(screen);
          draw_on(plain);
          const std::string where = "method " + std::to_string(method) + " sprite " + std::to_string(sprite) +
                                    " general " + std::to_string(general) + " rate " + std::to_string(c.rate);
          for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
            if (i % 4 == 3)
              ASSERT_EQ(screen.pixels[i], 255) << where << " pixel " << i / 4;
            else
              ASSERT_EQ(screen.pixels[i], plain.pixels[i]) << where << " byte " << i;
          }
        }
      }
    }
  }
}

// On an opaque target a sprite's four methods are the outside world's
// compositing operators: normal is source over, screen and multiply weigh the
// source colour by its alpha before they combine, additive adds the colour
// scaled by its alpha.
TEST(DrawTexture, SpriteMethodsAgreeWithImageMagickOnAnOpaqueTarget) {
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Texture back = gfx_test::random_texture(40, 30, 31, gfx_test::AlphaMix::Opaque);
  const Texture sprite = gfx_test::random_texture(24, 18, 32, gfx_test::AlphaMix::Any);
  testing_support::TempDir dir;
  const auto back_png = dir.write("back.png", testing_support::convert_from_rgba(40, 30, back.pixels, "png"));
  const auto sprite_png = dir.write("sprite.png", testing_support::convert_from_rgba(24, 18, sprite.pixels, "png"));
  struct Row {
    DrawMethod method;
    const char* compose;
  };
  for (const Row& r : {Row{DrawMethod::Normal, "over"}, Row{DrawMethod::Screen, "screen"},
                       Row{DrawMethod::Multiply, "multiply"}, Row{DrawMethod::Additive, "plus"}}) {
    Texture ours = back;
    ours.rgb_storage = true;
    draw::draw_texture(ours, sprite, 9, 7, {}, 255, 0xFFFFFF, 0, r.method, true);
    const auto out = dir.path() / (std::string(r.compose) + ".rgba");
    const std::string cmd = "convert '" + back_png.string() + "' '" + sprite_png.string() + "' -geometry +9+7 -compose " +
                            r.compose + " -composite -depth 8 rgba:'" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << r.compose;
    const auto theirs = testing_support::read_file(out);
    ASSERT_EQ(theirs.size(), ours.pixels.size()) << r.compose;
    int worst = 0;
    for (std::size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(theirs[i] - ours.pixels[i]));
    EXPECT_LE(worst, 1) << r.compose;
  }
}

// One draw of draw_texture's arguments at random: target and source sides
// 1..side, every method, a cut rectangle or none, rates and colours now and
// then, places from beyond the top left to past the bottom right.
struct RandomDraw {
  Texture dst, src;
  gfx::Rect rect;
  uint8_t rate;
  uint32_t mul, add;
  DrawMethod method;
  bool sprite;
  int x, y;
};

RandomDraw random_draw(std::mt19937& rng, int iter, int side) {
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  RandomDraw r;
  const int dw = pick(1, side), dh = pick(1, side), sw = pick(1, side), sh = pick(1, side);
  r.dst = gfx_test::random_texture(dw, dh, static_cast<uint32_t>(iter * 2));
  r.dst.rgb_storage = pick(0, 3) == 0;
  r.src = gfx_test::random_texture(sw, sh, static_cast<uint32_t>(iter * 2 + 1),
                                   pick(0, 1) ? gfx_test::AlphaMix::Sprite : gfx_test::AlphaMix::Any);
  r.method = static_cast<DrawMethod>(pick(0, 4));
  r.sprite = pick(0, 1) == 1;
  r.rect = gfx::Rect{pick(-3, sw), pick(-3, sh), pick(0, 1) ? 0 : pick(-2, side), pick(0, 1) ? 0 : pick(-2, side)};
  r.rate = static_cast<uint8_t>(pick(0, 2) == 0 ? pick(0, 255) : 255);
  r.mul = pick(0, 2) == 0 ? static_cast<uint32_t>(rng()) : 0xFFFFFFu;
  r.add = pick(0, 2) == 0 ? static_cast<uint32_t>(rng()) : 0u;
  r.x = pick(-25, dw + 2), r.y = pick(-25, dh + 2);
  return r;
}

TEST(DrawTexture, FastPathsMatchTheGeneralPath) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 3000; ++iter) {
    const RandomDraw r = random_draw(rng, iter, 20);
    const Texture& dst = r.dst;
    Texture fast = dst, ref = dst;
    fast.pixels.dirty = ref.pixels.dirty = false;
    draw::draw_texture(fast, r.src, r.x, r.y, r.rect, r.rate, r.mul, r.add, r.method, r.sprite);
    draw::reference::draw_texture(ref, r.src, r.x, r.y, r.rect, r.rate, r.mul, r.add, r.method, r.sprite);
    ASSERT_EQ(gfx_test::first_difference(fast, ref), "") << "iteration " << iter;
    ASSERT_EQ(fast.pixels.dirty, ref.pixels.dirty);
  }
}

// The same draw cut into bands of target rows at random places, each band
// drawn by draw_texture_rows: the bands together give draw_texture's bytes,
// and no band touches a row outside it or a flag of the target.
TEST(DrawTexture, RowBandsTogetherMatchTheWholeDraw) {
  std::mt19937 rng(41);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0; iter < 2000; ++iter) {
    const RandomDraw r = random_draw(rng, iter, 24);
    const Texture& dst = r.dst;
    const int dh = r.dst.height, dw = r.dst.width;
    Texture whole = dst, banded = dst;
    draw::draw_texture(whole, r.src, r.x, r.y, r.rect, r.rate, r.mul, r.add, r.method, r.sprite);
    banded.pixels.dirty = false;
    // Cuts from above the target to below it, bands of one row included.
    for (int row = pick(-4, 0); row < dh + 3;) {
      const int next = row + pick(1, 7);
      Texture before = banded;
      draw::draw_texture_rows(banded, r.src, r.x, r.y, r.rect, r.rate, r.mul, r.add, r.method, r.sprite, row, next);
      for (int k = 0; k < dh; ++k) {
        if (k >= row && k < next) continue;
        ASSERT_TRUE(std::equal(banded.row(k), banded.row(k) + dw * 4, before.row(k)))
            << "iteration " << iter << ": row " << k << " outside the band " << row << ".." << next;
      }
      row = next;
    }
    ASSERT_EQ(gfx_test::first_difference(banded, whole), "") << "iteration " << iter;
    ASSERT_FALSE(banded.pixels.dirty);
  }
}

// One row drawn repeated down `height` rows gives the bytes of draw_texture
// drawing the picture made of that row repeated, with the rect ignored as
// the plane's draw has it, in one call and in bands of rows; it writes no
// flag and no row outside the band.
TEST(DrawTexture, RepeatedRowMatchesTheWholePicture) {
  std::mt19937 rng(57);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0; iter < 2000; ++iter) {
    RandomDraw r = random_draw(rng, iter, 24);
    const int height = pick(1, 30), dh = r.dst.height;
    Texture row = gfx::texture::new_filled(r.src.width, 1, 0);
    std::copy(r.src.row(0), r.src.row(0) + r.src.width * 4, row.row(0));
    Texture picture = gfx::texture::new_filled(row.width, height, 0);
    for (int k = 0; k < height; ++k) std::copy(row.row(0), row.row(0) + row.width * 4, picture.row(k));
    Texture whole = r.dst, once = r.dst, banded = r.dst;
    draw::draw_texture(whole, picture, r.x, r.y, gfx::Rect{}, r.rate, r.mul, r.add, r.method, r.sprite);
    once.pixels.dirty = banded.pixels.dirty = false;
    draw::draw_repeated_row(once, row, height, r.x, r.y, r.rate, r.mul, r.add, r.method, r.sprite, 0, dh);
    ASSERT_EQ(gfx_test::first_difference(once, whole), "") << "iteration " << iter;
    ASSERT_FALSE(once.pixels.dirty);
    for (int band = pick(-4, 0); band < dh + 3;) {
      const int next = band + pick(1, 7);
      Texture before = banded;
      draw::draw_repeated_row(banded, row, height, r.x, r.y, r.rate, r.mul, r.add, r.method, r.sprite, band, next);
      for (int k = 0; k < dh; ++k) {
        if (k >= band && k < next) continue;
        ASSERT_TRUE(std::equal(banded.row(k), banded.row(k) + r.dst.width * 4, before.row(k)))
            << "iteration " << iter << ": row " << k << " outside the band " << band << ".." << next;
      }
      band = next;
    }
    ASSERT_EQ(gfx_test::first_difference(banded, whole), "") << "iteration " << iter;
  }
}

// A clear in bands of rows gives the bytes of the whole-texture fill, on a
// target that takes alpha and one that keeps it, and writes no flag.
TEST(DrawTexture, FillRowsMatchTheWholeFill) {
  for (const bool keeps_alpha : {false, true}) {
    for (const float alpha : {1.0f, 0.4f}) {
      Texture base = gfx_test::random_texture(37, 29, keeps_alpha ? 5u : 6u);
      base.rgb_storage = keeps_alpha;
      Texture whole = base, banded = base;
      draw::fill_with_alpha(whole, {0, 0, 37, 29}, 0.2f, 0.5f, 0.7f, alpha);
      banded.pixels.dirty = false;
      for (int row = -3; row < 32; row += 5) draw::fill_rows_with_alpha(banded, row, row + 5, 0.2f, 0.5f, 0.7f, alpha);
      EXPECT_EQ(gfx_test::first_difference(banded, whole), "") << keeps_alpha << " " << alpha;
      EXPECT_FALSE(banded.pixels.dirty);
    }
  }
}

}  // namespace

}  // namespace draw_texture_test
