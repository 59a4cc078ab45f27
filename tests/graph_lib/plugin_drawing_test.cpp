// DrawEffect's transitions between sprites and the screen, FillAngle's
// sector of alpha, and DrawSimpleText's alpha-map text with the shared
// settings borrowed.
#include <cmath>

#include "gfx/font.h"
#include "gfx/named_ops.h"
#include "gfx/transition.h"
#include "graph_fixture.h"

namespace graph_lib_test {
namespace plugin_drawing_test {

// The screen and the sprites share this size, 128 pixels or 512 bytes. Begin accepts a request
// only when its width and height match it, so the defaults of begin_args have to follow these two.
constexpr int32_t kW = 16, kH = 8;

// Builds Begin's twelve arguments in their order: destination, first source and second source,
// each followed by its x and y, then width, height and the transition's number. Only the first
// source's x can be moved; the other offsets stay 0.
std::vector<HllValue> begin_args(int32_t dest, int32_t from, int32_t to, int32_t effect, int32_t w = kW, int32_t h = kH,
                                 int32_t from_x = 0) {
  return {I(dest), I(0), I(0), I(from), I(from_x), I(0), I(to), I(0), I(0), I(w), I(h), I(effect)};
}

// Sprites 1 and 2 with different pictures; the screen a third.
struct EffectFixture : GraphFixture {
  EffectFixture() : GraphFixture(kW, kH) {
    make_sprite(1, kW, kH);
    std::vector<uint8_t> other(static_cast<std::size_t>(kW * kH * 4));
    // The product passes 255 at i = 20, where the cast keeps the low byte: 255 - 260 becomes 251.
    // As 13 is odd, 256 bytes in a row are all different, so a shifted or swapped source shows up
    // in the comparison.
    for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(255 - i * 13);
    make_sprite(2, kW, kH, other);
  }
  // The frame the transition gives at `progress`, drawn here straight onto a copy of `dest`.
  gfx::Texture expected(uint32_t effect, int32_t dest, int32_t from, int32_t to, float progress) {
    // Works on a copy, so the stored sprite stays untouched. It reads the sprites as they are at
    // the call, so take the expected frame before Draw wherever the destination's earlier pixels
    // matter.
    gfx::Texture d = sprite_texture(dest);
    gfx::effect::run_numbered_effect(effect, d, sprite_texture(from), sprite_texture(to), progress, pool);
    return d;
  }
};

TEST(DrawEffect, BeginTakesOnlyWholeScreenRequests) {
  EffectFixture f;
  struct Row {
    const char* what;
    std::vector<HllValue> args;
    bool accepted;
  } rows[] = {
      {"the whole screen", begin_args(-1, 1, 2, 5), true},
      {"one column narrower", begin_args(-1, 1, 2, 5, kW - 1), false},
      {"one row lower", begin_args(-1, 1, 2, 5, kW, kH - 1), false},
      {"a source moved", begin_args(-1, 1, 2, 5, kW, kH, 1), false},
  };
  // The accepted row has to come first. The three refusals after it then show that a refused Begin
  // does not clear the active transition, which the Draw below still needs.
  for (Row& r : rows)
    EXPECT_EQ(show(f.call("DrawEffect", "Begin", r.args)), r.accepted ? "Bool(true)" : "Bool(false)") << r.what;
  // The refused requests left the first one active: a frame is drawn from it.
  ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(5), I(20)}));
  // Draw was given time 5 of total 20, hence progress 5 / 20 = 0.25.
  EXPECT_EQ(f.sprite_texture(-1).pixels, f.expected(5, -1, 1, 2, 0.25f).pixels);
  // Arguments count from 0, so a list of eleven lacks number 11. Draw reports the number it needs
  // instead of an index.
  EXPECT_EQ(show(f.call("DrawEffect", "Begin", std::vector<HllValue>(11, I(0)))), "VM error: missing HLL argument 11");
  EXPECT_EQ(show(f.call("DrawEffect", "Draw", {I(1)})), "VM error: expected at least 2 HLL arguments");
}

TEST(DrawEffect, ProgressFollowsTimeOverTotal) {
  struct Row {
    int32_t time, total;
    // A total of 0 or less counts as finished and gives 1, which also avoids a division by zero.
    // Otherwise time / total is held to 0 to 1: 30 / 20 gives 1, -3 / 20 gives 0 and 7 / 10 gives
    // 0.7.
    float progress;
  } rows[] = {{10, 0, 1.0f}, {10, -5, 1.0f}, {30, 20, 1.0f}, {-3, 20, 0.0f}, {5, 20, 0.25f}, {7, 10, 0.7f}};
  for (const Row& r : rows) {
    // Each row needs its own fixture, because a transition stays active after Draw and sprite 3
    // has been drawn over.
    EffectFixture f;
    ASSERT_EQ(show(f.call("DrawEffect", "Begin", begin_args(3, 1, 2, 1))), "Bool(true)");
    // Sprite 3 is made only after Begin has accepted it as destination, so the number is looked up
    // at Draw and not before.
    f.make_sprite(3, kW, kH, std::vector<uint8_t>(kW * kH * 4, 9));
    const gfx::Texture want = f.expected(1, 3, 1, 2, r.progress);
    // Clears the mark that the set-up may have left, so the true read after Draw can only come
    // from Draw itself.
    f.take_scene_dirty();
    ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(r.time), I(r.total)}));
    EXPECT_EQ(f.sprite_texture(3).pixels, want.pixels) << r.time << "/" << r.total;
    EXPECT_TRUE(f.take_scene_dirty());
  }
}

TEST(DrawEffect, NumbersWithoutATransitionDrawTheDefaultOne) {
  // Zero, negative and too large numbers are all accepted by Begin and drawn as transition 51.
  for (int32_t number : {0, 53, 99, -4}) {
    EffectFixture f;
    ASSERT_EQ(show(f.call("DrawEffect", "Begin", begin_args(-1, 1, 2, number))), "Bool(true)");
    const gfx::Texture want = f.expected(51, -1, 1, 2, 0.5f);
    ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(1), I(2)}));
    EXPECT_EQ(f.sprite_texture(-1).pixels, want.pixels) << number;
  }
}

TEST(DrawEffect, NothingIsDrawnWithoutAnActiveTransitionOrWithAMissingSprite) {
  EffectFixture f;
  const gfx::Texture before = f.sprite_texture(-1);
  // This checks only that the call succeeds: a Draw with no active transition is no VM error, it
  // just leaves the pixels alone.
  ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(1), I(2)}));
  EXPECT_EQ(f.sprite_texture(-1).pixels, before.pixels);
  // Sprite 7 does not exist, yet Begin answers true. The absence matters only to Draw, which must
  // neither draw nor create the sprite.
  ASSERT_EQ(show(f.call("DrawEffect", "Begin", begin_args(-1, 1, 7, 5))), "Bool(true)");
  ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(1), I(2)}));
  EXPECT_EQ(f.sprite_texture(-1).pixels, before.pixels);
  EXPECT_FALSE(f.has_sprite(7));
  // Another Begin replaces the settings; End stops the drawing.
  ASSERT_EQ(show(f.call("DrawEffect", "Begin", begin_args(-1, 2, 1, 3))), "Bool(true)");
  ASSERT_TRUE(f.call("DrawEffect", "End"));
  ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(1), I(2)}));
  EXPECT_EQ(f.sprite_texture(-1).pixels, before.pixels);
  // An absent destination is not made; Begin looks at none of its numbers.
  ASSERT_EQ(show(f.call("DrawEffect", "Begin", begin_args(9, 1, 2, 1))), "Bool(true)");
  ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(1), I(2)}));
  EXPECT_FALSE(f.has_sprite(9));
  ASSERT_EQ(show(f.call("DrawEffect", "Begin", begin_args(-7, -9, 33, 999))), "Bool(true)");
  EXPECT_FALSE(f.has_sprite(33));
  // A source that is also the destination is read as it was.
  ASSERT_EQ(show(f.call("DrawEffect", "Begin", begin_args(1, 1, 2, 1))), "Bool(true)");
  // The helper gives the transition separate copies of sprite 1 as destination and as source. Draw
  // matches it only if it reads the source before writing over it.
  const gfx::Texture want = f.expected(1, 1, 1, 2, 0.5f);
  ASSERT_TRUE(f.call("DrawEffect", "Draw", {I(1), I(2)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, want.pixels);
}

// The alpha the sector fill gives pixel (i, j), computed here in doubles
// from the angle of the pixel's centre in the unit square.
bool in_sector(int32_t w, int32_t h, int32_t cx, int32_t cy, double start, double span, int32_t i, int32_t j) {
  // Each axis is divided by its own size, so angles are those of the unit square and not of
  // pixels. The 0.5 takes the pixel's centre. As y grows downwards, positive angles turn from
  // right towards the bottom.
  const double dx = (i + 0.5) / w - static_cast<double>(cx) / w;
  const double dy = (j + 0.5) / h - static_cast<double>(cy) / h;
  // fmod keeps the sign of its first operand, so a negative result needs a full turn added. With
  // start 200, a pixel at angle 0 gives -200 and then 160, which lies outside a span of 100.
  double r = std::fmod(std::atan2(dy, dx) - start * M_PI / 180, 2 * M_PI);
  if (r < 0) r += 2 * M_PI;
  // As r lies from 0 up to a full turn, a negative span holds no pixel and a span of 360 or more
  // holds every one.
  return span * M_PI / 180 >= r;
}

TEST(FillAngle, SetsTheSectorsAlphaAndLeavesTheRest) {
  struct Row {
    const char* what;
    int32_t w, h, cx, cy, start, span, alpha;
    // The alpha argument held to a byte: 300 is written as 255 and -4 as 0.
    uint8_t written;
  } rows[] = {
      {"the lower-right quarter", 100, 100, 50, 50, 0, 90, 255, 255},
      {"more than a turn covers all", 20, 10, 3, 4, 0, 400, 77, 77},
      {"a negative span covers none", 20, 10, 10, 5, 0, -1, 200, 200},
      {"45 degrees in the unit square of a 200 x 100 texture", 200, 100, 100, 50, 0, 45, 300, 255},
      {"a start angle, alpha below 0", 40, 30, 20, 15, 200, 100, -4, 0},
  };
  for (const Row& r : rows) {
    GraphFixture f(8, 8);
    // The fill of 100 equals no row's written alpha, so a pixel left alone can be told from one
    // that was set.
    f.make_sprite(4, r.w, r.h, std::vector<uint8_t>(static_cast<std::size_t>(r.w * r.h * 4), 100));
    EXPECT_EQ(show(f.call("FillAngle", "FillAngleAMAP", {I(4), I(r.cx), I(r.cy), I(r.start), I(r.span), I(r.alpha)})),
              "Bool(true)");
    const gfx::Texture t = f.sprite_texture(4);
    int32_t set = 0;
    for (int32_t j = 0; j < r.h; ++j)
      for (int32_t i = 0; i < r.w; ++i) {
        const std::size_t at = (static_cast<std::size_t>(j) * r.w + i) * 4;
        const bool inside = in_sector(r.w, r.h, r.cx, r.cy, r.start, r.span, i, j);
        set += inside;
        ASSERT_EQ(t.pixels[at + 3], inside ? r.written : 100) << r.what << " at " << i << "," << j;
        ASSERT_EQ(t.pixels[at], 100) << r.what;
      }
    // These fixed counts check in_sector itself, which would otherwise be the only judge. Here
    // columns and rows 50 to 99 are inside, 2500 pixels, and no pixel centre lies on an axis.
    if (r.span == 90) {
      EXPECT_EQ(set, 50 * 50) << r.what;
    }
    if (r.span == 400) {
      EXPECT_EQ(set, r.w * r.h) << r.what;
    }
    if (r.span == -1) {
      EXPECT_EQ(set, 0) << r.what;
    }
  }
  // The 200 x 100 sector reaches the lower-right corner, not 45 degrees in pixels.
  GraphFixture f(8, 8);
  f.make_sprite(4, 200, 100, std::vector<uint8_t>(200 * 100 * 4, 0));
  ASSERT_TRUE(f.call("FillAngle", "FillAngleAMAP", {I(4), I(100), I(50), I(0), I(45), I(255)}));
  // Offsets of 0.4975 and 0.485 give about 44.3 degrees, just inside the span of 45.
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(4), 199, 98) >> 24, 255u);
  // Offsets of 0.2525 and 0.495 give about 63 degrees, outside. Measured in pixels, 50.5 and 49.5,
  // it would be about 44.4 degrees and wrongly inside.
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(4), 150, 99) >> 24, 0u);
}

TEST(FillAngle, MissingSpritesAndBadNumbersDrawNothing) {
  GraphFixture f(8, 8);
  EXPECT_EQ(show(f.call("FillAngle", "FillAngleAMAP", {I(6), I(0), I(0), I(0), I(360), I(9)})), "Bool(false)");
  EXPECT_FALSE(f.has_sprite(6));
  EXPECT_EQ(show(f.call("FillAngle", "FillAngleAMAP", {I(-2), I(0), I(0), I(0), I(360), I(9)})), "Bool(false)");
  // Number -1 is the screen, whereas -2 names nothing. A span of 400 covers all pixels from any
  // centre, so the far corner must change too.
  EXPECT_EQ(show(f.call("FillAngle", "FillAngleAMAP", {I(-1), I(0), I(0), I(0), I(400), I(9)})), "Bool(true)");
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(-1), 7, 7) >> 24, 9u);
  EXPECT_EQ(show(f.call("FillAngle", "FillAngleAMAP", {I(-1), I(0), I(0), I(0), I(400)})), "VM error: missing HLL arg");
}

TEST(DrawSimpleText, DrawsWithItsOwnSizeWeightAndPitchAndGivesTheSettingsBack) {
  GraphFixture f(64, 32);
  f.use_fonts();
  // Size 11 and space -2 differ from the 18 and 3 used below, so settings that were not given back
  // would show.
  ASSERT_TRUE(f.vade("SetFontSize", {I(11)}));
  ASSERT_TRUE(f.vade("SetFontSpace", {I(-2)}));
  const auto settings = [&] {
    return f.with([](hll::HllState& s) {
      const auto& m = s.gfx->fonts;
      return std::array<int32_t, 3>{m.draw_size, m.draw_weight, m.draw_space};
    });
  };
  const auto before = settings();
  struct Row {
    // Weights up to 1 draw at 400 and those from 2 up at 700, however far out of range they are.
    int32_t weight, drawn_weight;
  } rows[] = {{1, 400}, {-5, 400}, {2, 700}, {900, 700}};
  for (const Row& r : rows) {
    ASSERT_TRUE(f.call("DrawSimpleText", "SetSize", {I(18)}));
    ASSERT_TRUE(f.call("DrawSimpleText", "SetWeight", {I(r.weight)}));
    ASSERT_TRUE(f.call("DrawSimpleText", "SetPitch", {I(3)}));
    f.make_sprite(5, 64, 32, std::vector<uint8_t>(64 * 32 * 4, 50));
    EXPECT_EQ(show(f.call("DrawSimpleText", "DrawToAlphaMap", {I(5), I(2), I(4), S("Ab")})), "Bool(true)");
    EXPECT_EQ(settings(), before);
    // The same text drawn here with the settings the library should lend.
    gfx::Texture want = gfx::texture::new_filled(64, 32, 0x32323232);
    // The expected texture starts like sprite 5: 0x32 is the 50 its bytes were filled with, and it
    // is marked as having alpha before the text goes in.
    want.has_alpha = true;
    f.with([&](hll::HllState& s) {
      auto& m = s.gfx->fonts;
      m.draw_size = 18;
      m.draw_weight = r.drawn_weight;
      m.draw_space = 3;
      gfx::font::draw_text_to_amap(m, want, 2, 4, core::VexlonString::from_raw("Ab").bytes());
      // This lambda writes to the shared settings directly, so it must put them back by hand, or
      // the next row's comparison with `before` would fail.
      m.draw_size = before[0];
      m.draw_weight = before[1];
      m.draw_space = before[2];
    });
    EXPECT_EQ(f.sprite_texture(5).pixels, want.pixels) << r.weight;
  }
  // The library's own values outlive the draws; only the shared ones are restored.
  EXPECT_EQ(show(f.call("DrawSimpleText", "GetSize")), "Int(18)");
  EXPECT_EQ(show(f.call("DrawSimpleText", "GetPitch")), "Int(3)");
  EXPECT_EQ(show(f.call("DrawSimpleText", "DrawToAlphaMap", {I(-2), I(0), I(0), S("A")})), "Bool(false)");
  EXPECT_EQ(show(f.call("DrawSimpleText", "DrawToAlphaMap", {I(-1), I(0), I(0), S("A")})), "Bool(true)");
  EXPECT_EQ(show(f.call("DrawSimpleText", "DrawToAlphaMap", {I(-1), I(0), I(0)})),
            "VM error: expected at least 4 HLL arguments");
  EXPECT_EQ(show(f.call("DrawSimpleText", "SetSize")), "VM error: missing HLL argument 0");
  EXPECT_EQ(show(f.call("DrawSimpleText", "SetSize", {S("x")})),
            "VM error: expected int HLL arg, got " + debug(S("x")));
}

}  // namespace plugin_drawing_test
}  // namespace graph_lib_test
