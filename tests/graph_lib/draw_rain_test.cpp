// DrawRain's sprite plug-in under a clock the test steps: the streaks of a
// regeneration, the 16 ms reuse, renewal on a size change, the binding found
// only while the sprite holds this library's plug-in, and Release.
#include <cmath>
#include <set>

#include "core/mt19937.h"
#include "core/numeric.h"
#include "gfx/named_ops.h"
#include "graph_fixture.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace draw_rain_test {

struct RainFixture : ClockedGraphFixture {
  RainFixture() : ClockedGraphFixture(32, 24, std::chrono::nanoseconds(1'000'000'000)) {}
  VmResult<HllRet> rain(std::string_view name, std::vector<HllValue> args = {}) {
    return call("DrawRain", name, std::move(args));
  }
};

// The overlay one regeneration makes for sprite n at the settings given,
// following the drawing sequence: the picture (or white) cleared to alpha 0,
// then per streak x, y, length and alpha drawn in that order.
gfx::Texture expected_overlay(core::Mt19937& rng, const gfx::Texture* picture, int32_t w, int32_t h, int32_t nr_lines,
                              int32_t length, float angle) {
  gfx::Texture t = picture ? gfx::texture::clone(*picture) : gfx::texture::new_filled(w, h, 0x00FFFFFF);
  t.has_alpha = true;
  t.rgb_storage = false;
  for (std::size_t i = 3; i < t.pixels.size(); i += 4) t.pixels[i] = 0;
  const float rad = angle * 3.1415927f / 180.0f;
  const int32_t most = length >= 2 ? length : 1;
  for (int32_t k = 0; k < nr_lines / 10; ++k) {
    const auto below = [&](int32_t n) { return static_cast<int32_t>((rng.next_u32() & 0x7FFFFFFF) % uint32_t(n)); };
    const int32_t x0 = below(w), y0 = below(h);
    const float len = static_cast<float>(below(most));
    const int32_t a = static_cast<int32_t>((rng.next_u32() & 0xFF) | 0x80);
    gfx::draw::draw_line_to_amap(t, x0, y0, x0 + core::saturating_i32(len * std::sin(rad)),
                                 y0 - core::saturating_i32(len * std::cos(rad)), a);
  }
  return t;
}

gfx::Texture composed(const gfx::Texture& overlay, int32_t x, int32_t y) {
  gfx::Texture target = gfx::texture::new_filled(32, 24, 0xFF000000);
  gfx::draw::draw_texture(target, overlay, x, y, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, false);
  return target;
}

// The streaks a picture holds: pixels whose alpha is not 0.
int32_t streak_pixels(const gfx::Texture& t) {
  int32_t n = 0;
  for (std::size_t i = 3; i < t.pixels.size(); i += 4) n += t.pixels[i] != 0;
  return n;
}

TEST(DrawRain, FramesAtFixedTimesFollowTheDrawingSequence) {
  struct Row {
    const char* what;
    int32_t nr_lines, length;
    float angle;
  } rows[] = {
      {"the defaults: 100 streaks", 1000, 300, 5.0f},
      {"19 draws one streak", 19, 300, 5.0f},
      {"9 draws none", 9, 300, 5.0f},
      {"short streaks at a steep angle", 200, 6, -60.0f},
      {"a length below 2 gives single pixels", 300, 1, 5.0f},
  };
  for (const Row& r : rows) {
    RainFixture f;
    f.show_sprite(3, 4, 2, 20, 12);
    ASSERT_EQ(show(f.rain("Init", {I(3)})), "Int(1)");
    ASSERT_TRUE(f.rain("SetNumofLine", {I(3), I(r.nr_lines)}));
    ASSERT_TRUE(f.rain("SetLength", {I(3), I(r.length)}));
    ASSERT_TRUE(f.rain("SetAngle", {I(3), F(r.angle)}));
    ASSERT_TRUE(f.rain("Start", {I(3)}));
    const gfx::Texture picture = f.sprite_texture(3);
    core::Mt19937 rng(3 ^ 0x1571);
    const gfx::Texture first = expected_overlay(rng, &picture, 20, 12, r.nr_lines, r.length, r.angle);
    EXPECT_EQ(f.frame(3).pixels, composed(first, 4, 2).pixels) << r.what;
    if (r.nr_lines < 10) {
      EXPECT_EQ(streak_pixels(first), 0) << r.what;
    }
    // Within 16 ms the same overlay is drawn; at 16 ms a new one.
    f.advance_ms(15);
    EXPECT_EQ(f.frame(3).pixels, composed(first, 4, 2).pixels) << r.what;
    f.advance_ms(1);
    const gfx::Texture second = expected_overlay(rng, &picture, 20, 12, r.nr_lines, r.length, r.angle);
    EXPECT_EQ(f.frame(3).pixels, composed(second, 4, 2).pixels) << r.what;
  }
}

TEST(DrawRain, ADefaultRegenerationDrawsExactlyOneHundredStreaks) {
  // Streaks of length 0 are single pixels, so the pixels drawn are the
  // distinct places of the 100 streaks the generator's first 400 outputs give.
  RainFixture f;
  f.show_sprite(7, 0, 0, 32, 24);
  ASSERT_TRUE(f.rain("Init", {I(7)}));
  ASSERT_TRUE(f.rain("SetLength", {I(7), I(0)}));
  ASSERT_TRUE(f.rain("Start", {I(7)}));
  const gfx::Texture picture = f.sprite_texture(7);
  core::Mt19937 rng(7 ^ 0x1571);
  const gfx::Texture want = expected_overlay(rng, &picture, 32, 24, 1000, 0, 5.0f);
  EXPECT_EQ(f.frame(7).pixels, composed(want, 0, 0).pixels);
  // Counting the generator's draws: 100 streaks take 400 outputs.
  core::Mt19937 counted(7 ^ 0x1571);
  std::set<std::pair<uint32_t, uint32_t>> places;
  for (int k = 0; k < 100; ++k) {
    const uint32_t x = (counted.next_u32() & 0x7FFFFFFF) % 32, y = (counted.next_u32() & 0x7FFFFFFF) % 24;
    counted.next_u32();
    counted.next_u32();
    places.insert({x, y});
  }
  EXPECT_EQ(streak_pixels(want), static_cast<int32_t>(places.size()));
  EXPECT_GT(places.size(), 80u);
}

TEST(DrawRain, ASizeChangeRenewsTheOverlayAtOnce) {
  RainFixture f;
  f.show_sprite(2, 0, 0, 10, 10);
  ASSERT_TRUE(f.rain("Init", {I(2)}));
  ASSERT_TRUE(f.rain("Start", {I(2)}));
  core::Mt19937 rng(2 ^ 0x1571);
  gfx::Texture picture = f.sprite_texture(2);
  const gfx::Texture first = expected_overlay(rng, &picture, 10, 10, 1000, 300, 5.0f);
  EXPECT_EQ(f.frame(2).pixels, composed(first, 0, 0).pixels);
  f.make_sprite(2, 12, 6, std::vector<uint8_t>(12 * 6 * 4, 90));
  f.advance_ms(3);
  picture = f.sprite_texture(2);
  const gfx::Texture second = expected_overlay(rng, &picture, 12, 6, 1000, 300, 5.0f);
  EXPECT_EQ(f.frame(2).pixels, composed(second, 0, 0).pixels);
}

TEST(DrawRain, BeforeStartTheSpriteDrawsWithTheLookItHadAtInit) {
  RainFixture f;
  f.make_sprite(4, 8, 8);
  f.show_sprite(4, 3, 3, 8, 8);
  f.with([](hll::HllState& s) {
    gfx::Sprite& sp = *gfx::scene::get_sprite(s.gfx->sprites, 4);
    sp.blend_rate = 128;
    sp.multiply_color = {200, 100, 50};
  });
  ASSERT_TRUE(f.rain("Init", {I(4)}));
  // A change after Init is not seen until Start.
  f.with([](hll::HllState& s) { gfx::scene::get_sprite(s.gfx->sprites, 4)->blend_rate = 255; });
  gfx::Texture want = gfx::texture::new_filled(32, 24, 0xFF000000);
  gfx::draw::draw_texture(want, f.sprite_texture(4), 3, 3, {}, 128, 200 | 100 << 8 | 50 << 16, 0,
                          gfx::DrawMethod::Normal, false);
  EXPECT_EQ(f.frame(4).pixels, want.pixels);
  // Started without a picture and with no size: nothing at all.
  f.show_sprite(5, 0, 0, 0, 0);
  ASSERT_TRUE(f.rain("Init", {I(5)}));
  ASSERT_TRUE(f.rain("Start", {I(5)}));
  EXPECT_EQ(f.frame(5).pixels, gfx::texture::new_filled(32, 24, 0xFF000000).pixels);
}

// The rain and ripple plug-ins draw in the mode the parts engine's flag had
// when the sprite was bound (the parts libraries' Init sets it, the Plimsk
// sprite engine's clears it), whatever the Zorvath sprite engine did and
// whatever the flag became afterwards.
TEST(DrawRain, BoundSpritesDrawInThePartsModeTheyWereBoundIn) {
  struct Row {
    const char* library;
    bool parts_mode;
    bool zorvath_mode;
  };
  const Row rows[] = {
      {"DrawRain", true, false}, {"DrawRain", false, true}, {"DrawRipple", true, false}, {"DrawRipple", false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.library) + (r.parts_mode ? " in parts mode" : " in Zorvath mode"));
    RainFixture f;
    f.make_sprite(4, 8, 8);
    f.show_sprite(4, 3, 3, 8, 8);
    const auto set_modes = [&f](bool parts, bool zorvath) {
      f.with([&](hll::HllState& s) {
        s.gfx->parts_mode = parts;
        s.zorvath_mode = zorvath;
      });
    };
    f.with([](hll::HllState& s) {
      gfx::Sprite& sp = *gfx::scene::get_sprite(s.gfx->sprites, 4);
      sp.blend_rate = 200;
      sp.multiply_color = {200, 100, 50};
      sp.add_color = {30, 60, 90};
      sp.draw_method = 1;
    });
    set_modes(r.parts_mode, r.zorvath_mode);
    ASSERT_EQ(show(f.call(r.library, "Init", {I(4)})), "Int(1)");
    set_modes(r.zorvath_mode, r.parts_mode);
    const auto drawn_in = [&f](bool mode) {
      gfx::Texture t = gfx::texture::new_filled(32, 24, 0xFF000000);
      gfx::draw::draw_texture(t, f.sprite_texture(4), 3, 3, {}, 200, 200 | 100 << 8 | 50 << 16, 30 | 60 << 8 | 90 << 16,
                              gfx::DrawMethod::Screen, mode);
      return t.pixels;
    };
    ASSERT_NE(drawn_in(true), drawn_in(false));
    EXPECT_EQ(f.frame(4).pixels, drawn_in(r.parts_mode));
  }
}

TEST(DrawRain, InitNumbersAnotherLibrarysPluginAndRelease) {
  RainFixture f;
  testing_support::LogCapture log;
  EXPECT_EQ(show(f.rain("Init", {I(-2)})), "Int(0)");
  EXPECT_EQ(log.leveled_lines(),
            (std::vector<std::string>{"1 [HLL:DrawRain] WARNING: DrawRain.Init: invalid surface -2"}));
  EXPECT_EQ(show(f.rain("Init", {I(-1)})), "Int(1)");
  EXPECT_TRUE(f.has_sprite(-1));
  EXPECT_EQ(show(f.rain("Init")), "VM error: missing HLL argument 0");
  EXPECT_EQ(show(f.rain("SetAngle", {I(1)})), "VM error: expected at least 2 HLL arguments");
  EXPECT_EQ(show(f.rain("SetAngle", {I(1), I(2)})), "VM error: expected float HLL arg, got " + debug(I(2)));

  f.make_sprite(6, 8, 8);
  f.show_sprite(6, 0, 0, 8, 8);
  const gfx::Texture normal = f.frame(6);
  ASSERT_TRUE(f.rain("Init", {I(6)}));
  ASSERT_TRUE(f.rain("Start", {I(6)}));
  EXPECT_NE(f.frame(6).pixels, normal.pixels);
  // A second Init gives a fresh instance, not started.
  ASSERT_TRUE(f.rain("Init", {I(6)}));
  EXPECT_EQ(f.frame(6).pixels, normal.pixels);
  ASSERT_TRUE(f.rain("Start", {I(6)}));
  ASSERT_TRUE(f.rain("Release", {I(6)}));
  EXPECT_EQ(f.frame(6).pixels, normal.pixels);
  EXPECT_FALSE(f.with([](hll::HllState& s) { return bool(gfx::scene::get_sprite(s.gfx->sprites, 6)->plugin); }));
  // Another plug-in on the sprite: the functions leave it alone.
  ASSERT_TRUE(f.rain("Init", {I(6)}));
  struct Other final : gfx::SpriteDrawPlugin {
    std::string debug() const override { return "Other"; }
    std::string name() const override { return "DrawSnow"; }
    bool flag(uint32_t) override { return false; }
    void draw(gfx::Texture&, gfx::Texture*, int32_t, int32_t, int32_t, int32_t, gfx::GlBackend*) override {}
  };
  f.with([](hll::HllState& s) {
    gfx::scene::set_sprite_plugin(*gfx::scene::get_sprite(s.gfx->sprites, 6), std::make_unique<Other>());
  });
  ASSERT_TRUE(f.rain("Start", {I(6)}));
  ASSERT_TRUE(f.rain("Release", {I(6)}));
  EXPECT_EQ(f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 6)->plugin->name(); }),
            "DrawSnow");
}

// A count far past any screen's needs is cut, so one frame stays cheap.
TEST(DrawRain, HugeCountsAreCutAtTheStreakLimit) {
  RainFixture f;
  f.show_sprite(1, 0, 0, 16, 16);
  ASSERT_TRUE(f.rain("Init", {I(1)}));
  ASSERT_TRUE(f.rain("SetNumofLine", {I(1), I(INT32_MAX)}));
  ASSERT_TRUE(f.rain("SetLength", {I(1), I(INT32_MAX)}));
  ASSERT_TRUE(f.rain("SetAngle", {I(1), F(std::nanf(""))}));
  ASSERT_TRUE(f.rain("Start", {I(1)}));
  f.frame(1);
  const gfx::Texture picture = f.sprite_texture(1);
  core::Mt19937 rng(1 ^ 0x1571);
  const gfx::Texture capped = expected_overlay(rng, &picture, 16, 16, 655360, INT32_MAX, std::nanf(""));
  f.advance_ms(0);
  EXPECT_EQ(f.frame(1).pixels, composed(capped, 0, 0).pixels);
}

}  // namespace draw_rain_test
}  // namespace graph_lib_test
