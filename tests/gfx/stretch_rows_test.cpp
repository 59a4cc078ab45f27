// Tests for the stretched row loop: every form against the per-pixel
// bilinear sample, on mapped and random sample positions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx/stretch_rows.h"
#include "gfx_test_util.h"

namespace stretch_rows_test {

namespace {

using gfx::Texture;
using gfx::texture::BilinearAxis;
using Axes = std::vector<BilinearAxis>;
namespace stretch_rows = gfx::stretch_rows;

std::string form_name(stretch_rows::Form f) { return f == stretch_rows::Form::Scalar ? "scalar" : "avx2"; }

// The axes of a stretch of `length` source pixels from `first` onto `count`
// destination pixels, as blit maps them; `mirror` reads the source backwards.
Axes mapped(int32_t first, int32_t length, int32_t count, int32_t size, bool mirror = false) {
  Axes out;
  for (int32_t i = 0; i < count; ++i) {
    const float o = (static_cast<float>(i) + 0.5f) * static_cast<float>(length) / static_cast<float>(count);
    const float pos = mirror ? static_cast<float>(first + length) - o : static_cast<float>(first) + o;
    out.push_back(gfx::texture::bilinear_axis(pos / static_cast<float>(size), size));
  }
  return out;
}

// Positions in any order, jumping about and reaching one pixel past either
// edge: windows fail, every group gathers, and the row cache misses often.
Axes scattered(int32_t count, int32_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Axes out;
  for (int32_t i = 0; i < count; ++i)
    out.push_back({static_cast<int32_t>(rng() % static_cast<uint32_t>(size + 1)) - 1,
                   std::uniform_real_distribution<float>(0.0f, 1.0f)(rng)});
  return out;
}

// What the loop must store: sample_bilinear_at's bytes in the block at
// (x0, y0), the alpha byte only when it is replaced, every other byte kept.
Texture expected(const Texture& start, int32_t x0, int32_t y0, const Texture& src, const Axes& xs, const Axes& ys,
                 bool replace_alpha) {
  Texture want = start;
  for (std::size_t j = 0; j < ys.size(); ++j) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      const gfx::Rgba v = gfx::texture::sample_bilinear_at(src, xs[i], ys[j]);
      uint8_t* p = want.row(y0 + static_cast<int32_t>(j)) + (x0 + i) * 4;
      for (std::size_t c = 0; c < (replace_alpha ? 4u : 3u); ++c) p[c] = gfx::draw::to_byte(v[c]);
    }
  }
  return want;
}

struct Case {
  const char* what;
  Texture src;
  Axes xs, ys;
};

// Every byte value in every channel, so the conversion to floats is checked
// for all 256 inputs in the vector part of a row and in its scalar end.
Texture every_byte() {
  Texture t = gfx::texture::new_transparent(259, 3);
  for (int32_t y = 0; y < t.height; ++y)
    for (int32_t x = 0; x < t.width; ++x)
      for (int32_t c = 0; c < 4; ++c) t.row(y)[x * 4 + c] = static_cast<uint8_t>(x * (2 * c + 1) + y * 85 + c * 60);
  return t;
}

TEST(StretchRows, EveryFormMatchesTheBilinearSample) {
  const Texture wide = gfx_test::random_texture(300, 40, 11);
  const Texture small = gfx_test::random_texture(37, 23, 12);
  const Texture bytes = every_byte();
  const Case cases[] = {
      {"enlarged twice", small, mapped(0, 37, 74, 37), mapped(0, 23, 46, 23)},
      {"enlarged from the right end of a wide source", wide, mapped(280, 20, 67, 300), mapped(30, 10, 33, 40)},
      {"reduced slightly: windows and gathers in one row", wide, mapped(3, 243, 221, 300), mapped(0, 40, 37, 40)},
      {"reduced by five", wide, mapped(0, 300, 60, 300), mapped(0, 40, 8, 40)},
      {"reduced across, enlarged down", wide, mapped(0, 300, 60, 300), mapped(5, 10, 31, 40)},
      {"mirrored", small, mapped(2, 33, 91, 37, true), mapped(1, 20, 29, 23, true)},
      {"past both edges", small, mapped(-9, 55, 83, 37), mapped(-4, 31, 40, 23)},
      {"a single source column", gfx_test::random_texture(1, 5, 13), mapped(0, 1, 19, 1), mapped(0, 5, 7, 5)},
      {"scattered positions", wide, scattered(45, 300, 14), scattered(21, 40, 15)},
      {"every byte value", bytes, mapped(0, 259, 259, 259), mapped(0, 3, 3, 3)},
      {"every byte value enlarged", bytes, mapped(0, 259, 301, 259), mapped(0, 3, 5, 3)},
      // Weights whose rounded sum passes 1 must still store 255.
      {"white", gfx::texture::new_filled(23, 9, 0xFFFFFFFFu), scattered(70, 23, 16), scattered(19, 9, 17)},
  };
  uint32_t seed = 100;
  for (const Case& k : cases) {
    // The block sits inside a larger destination, so a store past its right
    // edge or its last row would show.
    const int32_t x0 = 3, y0 = 2;
    const Texture start =
        gfx_test::random_texture(static_cast<int32_t>(k.xs.size()) + 7, static_cast<int32_t>(k.ys.size()) + 4, seed++);
    for (bool replace_alpha : {false, true}) {
      const Texture want = expected(start, x0, y0, k.src, k.xs, k.ys, replace_alpha);
      for (stretch_rows::Form form : stretch_rows::forms()) {
        Texture got = start;
        stretch_rows::draw(got, x0, y0, k.src, k.xs, k.ys, replace_alpha, form);
        ASSERT_EQ(gfx_test::first_difference(got, want), "")
            << k.what << ", " << form_name(form) << (replace_alpha ? ", alpha replaced" : ", alpha kept");
      }
    }
  }
}

}  // namespace

}  // namespace stretch_rows_test
