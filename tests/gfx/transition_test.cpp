// The transition's life and the composed effect kinds at their ends and middle.
#include "gfx/transition.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gfx/draw.h"
#include "gfx_test_util.h"

namespace transition_test {

namespace {

using gfx::Texture;
namespace effect = gfx::effect;

// Both sides are even, so the halves used below are whole numbers: a 4-column strip, and (4, 3) as
// the middle pixel.
constexpr int32_t kW = 8, kH = 6;

struct Pictures {
  Texture from = gfx_test::random_texture(kW, kH, 41, gfx_test::AlphaMix::Opaque);
  Texture to = gfx_test::random_texture(kW, kH, 42, gfx_test::AlphaMix::Opaque);
};

// The mask drops the alpha byte. Red is the lowest byte, so channel c sits at bit 8 * c, which the
// loops below rely on. Alpha needs checks of its own.
uint32_t rgb(const Texture& t, int32_t x, int32_t y) { return gfx::texture::get_pixel(t, x, y) & 0xFFFFFFu; }

// Every pixel's colour within one of the given picture's (0 = black, 1 = white, else a texture).
::testing::AssertionResult colours_are(const Texture& got, const std::function<uint32_t(int32_t, int32_t)>& want) {
  for (int32_t y = 0; y < got.height; ++y) {
    for (int32_t x = 0; x < got.width; ++x) {
      const uint32_t g = rgb(got, x, y), w = want(x, y);
      for (int c = 0; c < 3; ++c) {
        // Both bytes become signed before the subtraction: 16 against 17 gives -1 and passes,
        // where unsigned arithmetic would wrap to a huge value and fail.
        const int d = static_cast<int>((g >> (8 * c)) & 0xFF) - static_cast<int>((w >> (8 * c)) & 0xFF);
        if (d > 1 || d < -1) {
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex << g << " vs " << w;
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Each row names a kind, a progress and a function giving the wanted colour of any pixel. The
// functions hold references to pics, which therefore has to outlive the rows.
TEST(ScreenTransition, ComposedKindsAtTheirEndsAndMiddle) {
  const Pictures pics;
  const auto old_pic = [&](int32_t x, int32_t y) { return rgb(pics.from, x, y); };
  const auto new_pic = [&](int32_t x, int32_t y) { return rgb(pics.to, x, y); };
  const auto black = [](int32_t, int32_t) { return 0u; };
  const auto white = [](int32_t, int32_t) { return 0xFFFFFFu; };
  const auto scaled = [&](const Texture& t, double c) {
    // The factor is captured by value because it ends with the call to scaled, while t refers to a
    // texture in pics that lives on. For a channel of 200 and a factor of 127 / 255, stored()
    // receives about 0.3906, which is 99.6 out of 255.
    return [&t, c](int32_t x, int32_t y) {
      uint32_t out = 0;
      for (int i = 0; i < 3; ++i)
        out |= uint32_t{gfx_test::stored(((rgb(t, x, y) >> (8 * i)) & 0xFF) / 255.0 * c)} << (8 * i);
      return out;
    };
  };
  // Half old, half new: the new picture pushed in from one side, squeezed into its half.
  const auto half = [&](bool new_left) {
    return [&, new_left](int32_t x, int32_t y) -> uint32_t {
      // Comparing the two bools picks the side: with new_left true, column 2 reads the new picture
      // and column 6 the old one; with false they swap.
      const Texture& t = (x < kW / 2) == new_left ? pics.to : pics.from;
      Texture strip = gfx::texture::new_opaque(kW / 2, kH, 0);
      // All 8 columns are squeezed into 4, and x % 4 then finds the place within the half, so
      // column 6 reads strip column 2. The strip is rebuilt for each pixel asked for, which is
      // affordable only at this size.
      gfx::draw::copy_stretch(strip, {0, 0, kW / 2, kH}, t, {0, 0, kW, kH});
      return rgb(strip, x % (kW / 2), y);
    };
  };
  struct Row {
    uint32_t kind;
    float p;
    std::function<uint32_t(int32_t, int32_t)> want;
  };
  const std::vector<Row> rows = {
      {2, 0, old_pic},         {2, 0.5f, scaled(pics.from, 127 / 255.0)},
      {2, 1, black},           {3, 0, black},
      {3, 1, new_pic},         {4, 0, old_pic},
      {4, 1, white},           {5, 0, white},
      {5, 1, new_pic},         {20, 0, old_pic},
      {20, 1, black},          {22, 0, old_pic},
      {22, 1, black},          {21, 0, old_pic},
      {21, 1, new_pic},        {23, 0, old_pic},
      {23, 1, new_pic},        {25, 0, old_pic},
      {25, 1, new_pic},        {26, 0, old_pic},
      {26, 1, new_pic},        {28, 0, old_pic},
      {28, 1, new_pic},        {29, 0, old_pic},
      {29, 1, new_pic},        {27, 1, new_pic},
      {43, 0, old_pic},        {43, 0.5f, half(true)},
      {43, 1, new_pic},        {44, 0, old_pic},
      {44, 0.5f, half(false)}, {44, 1, new_pic},
      {48, 0, old_pic},        {48, 1, new_pic},
      {33, 0, black},          {33, 1, new_pic},
      {32, 0, old_pic},        {32, 1, black},
  };
  gfx::WorkerPool pool(2);
  for (const Row& row : rows) {
    // A fresh mid-grey target for each row keeps one effect's result from passing as the next
    // one's. Grey 128 is also far outside the tolerance of black and white, so pixels left
    // unwritten show up there.
    Texture dst = gfx::texture::new_filled(kW, kH, 0xFF808080u);
    effect::run_effect(row.kind, dst, pics.from, pics.to, row.p, pool);
    EXPECT_TRUE(colours_are(dst, row.want)) << "kind " << row.kind << " at " << row.p;
  }
}

TEST(ScreenTransition, SpinsClearAlphaAndTheTubeShrinksToALine) {
  const Pictures pics;
  gfx::WorkerPool pool(1);
  Texture spun = gfx::texture::new_filled(kW, kH, 0xFF808080u);
  effect::run_effect(20, spun, pics.from, pics.to, 1, pool);
  // The target began with alpha 255, so zero in all 192 bytes means the spin cleared alpha as well
  // as colour, which a comparison through rgb() could not tell.
  for (std::size_t i = 0; i < spun.pixels.size(); ++i) EXPECT_EQ(spun.pixels[i], 0) << i;
  // Half way the old picture is a turned half-size square in the middle with alpha 255 there.
  effect::run_effect(22, spun, pics.from, pics.to, 0.5f, pool);
  // The target is still all zero from the spin above, so the 255 found in the middle was written
  // by this second call.
  EXPECT_EQ(spun.row(0)[3], 0);
  EXPECT_EQ(spun.row(kH / 2)[(kW / 2) * 4 + 3], 255);
  // At x = 0.75: a line of width W / 2 from column W / 4 in row H / 2, on black.
  const Texture wide = gfx_test::random_texture(16, 10, 5, gfx_test::AlphaMix::Opaque);
  Texture tube = gfx::texture::new_opaque(16, 10, 0xFFFFFF);
  effect::tv_switch(tube, wide, 0.75f);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // For 16 x 10 this is columns 4 to 11 of row 5. Pixels on the line are left out of the loop
      // because their colours come from the random picture.
      const bool line = y == 5 && x >= 4 && x < 12;
      if (!line) {
        EXPECT_EQ(rgb(tube, x, y), 0u) << x << "," << y;
      }
    }
  // The two pixels are ORed so that a single black one from the random picture does not fail the
  // check.
  EXPECT_NE(rgb(tube, 4, 5) | rgb(tube, 8, 5), 0u);
  // Half way through the squeeze: rows H / 4 to 3H / 4 hold the picture.
  effect::tv_switch(tube, wide, 0.25f);
  EXPECT_EQ(rgb(tube, 3, 1), 0u);
  EXPECT_EQ(rgb(tube, 3, 9), 0u);
}

// These kinds must give the same picture as a direct call to pixel_kernel with the same number and
// progress, including one as large as 999.
TEST(ScreenTransition, OtherKindsGoToTheKernel) {
  const Pictures pics;
  gfx::WorkerPool pool(2);
  for (uint32_t kind : {1u, 34u, 51u, 60u, 999u}) {
    // Both targets start out identical, so a pixel that neither call writes cannot count as a
    // difference.
    Texture got = gfx::texture::new_filled(kW, kH, 0), want = gfx::texture::new_filled(kW, kH, 0);
    effect::run_effect(kind, got, pics.from, pics.to, 0.3f, pool);
    effect::pixel_kernel(want, pics.from, pics.to, static_cast<int32_t>(kind), 0.3f, pool);
    EXPECT_EQ(gfx_test::first_difference(got, want), "") << kind;
  }
}

// One Transition goes from idle through begin, update and end back to idle, and the update before
// the first begin is refused just like the one after the end.
TEST(ScreenTransition, LifeOfATransition) {
  const Pictures pics;
  gfx::WorkerPool pool(1);
  gfx::Transition t;
  EXPECT_FALSE(effect::update_transition(t, pics.to, 0.5f, pool));
  ASSERT_TRUE(effect::begin_transition(t, 53, pics.from));
  // The stored kind can differ from the number passed in: 53 is kept as 51.
  EXPECT_EQ(t.kind, 51u);
  EXPECT_TRUE(t.active);
  EXPECT_FALSE(effect::begin_transition(t, 61, pics.to));
  EXPECT_FALSE(effect::begin_transition(t, 0, pics.to));
  EXPECT_EQ(t.kind, 51u);
  EXPECT_EQ(gfx_test::first_difference(*t.from, pics.from), "");  // untouched by the refused begins
  // A begin is accepted while another transition is active, so the refusals of 61 and 0 above are
  // due to the numbers and not to the running transition.
  ASSERT_TRUE(effect::begin_transition(t, 2, pics.from));
  EXPECT_TRUE(effect::update_transition(t, pics.to, 0.0f, pool));
  EXPECT_TRUE(colours_are(*t.output, [&](int32_t x, int32_t y) { return rgb(pics.from, x, y); }));
  EXPECT_TRUE(effect::end_transition(t));
  EXPECT_FALSE(t.active);
  EXPECT_EQ(t.kind, 0u);
  // Ending lets go of both held pictures, so output must not be dereferenced after this point.
  EXPECT_FALSE(t.from.has_value());
  EXPECT_FALSE(t.output.has_value());
  EXPECT_FALSE(effect::update_transition(t, pics.to, 0.5f, pool));
  // An empty picture draws nothing.
  Texture dst = gfx::texture::new_filled(kW, kH, 0x01020304u), empty;
  effect::run_numbered_effect(2, dst, empty, pics.to, 0.5f, pool);
  // Kind 2 would otherwise have drawn a darkened old picture here; with an empty one the target
  // keeps its earlier pixels.
  EXPECT_EQ(gfx::texture::get_pixel(dst, 0, 0), 0x01020304u);
}

}  // namespace

}  // namespace transition_test
