// DrawSnow's flakes under a clock the test steps: paths made once at Start
// from the instance's generator, positions from the clock alone, the two
// drawing types, captures of the flake picture and the flake limit.
#include <cmath>

#include "core/mt19937.h"
#include "core/numeric.h"
#include "gfx/named_ops.h"
#include "graph_fixture.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace draw_snow_test {

struct SnowFixture : ClockedGraphFixture {
  SnowFixture() : ClockedGraphFixture(40, 30, std::chrono::nanoseconds(5'000'000'000)) {}
  VmResult<HllRet> snow(std::string_view name, std::vector<HllValue> args = {}) {
    return call("DrawSnow", name, std::move(args));
  }
  gfx::Texture frame(int32_t n) { return GraphFixture::frame(n, 0xFF203040); }
};

struct Flake {
  int32_t sx, sy, ex, ey, total;
  float scale;
};

// The flakes Start makes for sprite n over a W x H rectangle, drawn here
// from a generator of the same seed in the same order.
std::vector<Flake> expected_flakes(int32_t n, int32_t count, int32_t W, int32_t H, int32_t amp, int32_t time) {
  core::Mt19937 rng(static_cast<uint32_t>(n) ^ 0x534E4F57u);
  const auto below = [&](int32_t k) { return static_cast<int32_t>((rng.next_u32() & 0x7FFFFFFF) % uint32_t(k)); };
  const auto fraction = [&] { return static_cast<float>(rng.next_u32() / 4294967296.0); };
  std::vector<Flake> out;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t sx = below(W), a = below(H), b = below(amp), e = below(H);
    const int32_t total = std::max(core::saturating_i32((fraction() * 0.4f + 0.8f) * static_cast<float>(time)), 1);
    const float scale = fraction() * 0.75f + 0.25f;
    out.push_back({sx, a - H, sx + b - amp / 2, e + H, total, scale});
  }
  return out;
}

// The frame the flakes give at instance time t ms over a target, by the
// positioning rule: the flakes' clock 30 s ahead, each centred on its point.
gfx::Texture expected_frame(const std::vector<Flake>& flakes, const gfx::Texture& image, int32_t type, uint64_t t,
                            int32_t x, int32_t y, int32_t w, int32_t h) {
  gfx::Texture target = gfx::texture::new_filled(40, 30, 0xFF203040);
  const uint64_t m = t + 30000;
  for (const Flake& f : flakes) {
    const float p = static_cast<float>(m % uint64_t(f.total)) / static_cast<float>(f.total);
    const int32_t fx = f.sx + static_cast<int32_t>(static_cast<float>(f.ex - f.sx) * p);
    const int32_t fy = f.sy + static_cast<int32_t>(p * static_cast<float>(f.ey - f.sy));
    if (fx < 0 || fy < 0 || fx >= w || fy >= h) continue;
    const int32_t sw = static_cast<int32_t>(static_cast<float>(image.width) * f.scale);
    const int32_t sh = static_cast<int32_t>(static_cast<float>(image.height) * f.scale);
    if (sw <= 0 || sh <= 0) continue;
    const gfx::Rect d{fx - sw / 2 + x, fy - sh / 2 + y, sw, sh};
    if (type == 0) gfx::draw::stretch_screen(target, d, image, {0, 0, image.width, image.height});
    if (type == 1) gfx::draw::copy_stretch_blend_amap(target, d, image, {0, 0, image.width, image.height});
  }
  return target;
}

TEST(DrawSnow, FlakesFollowTheirPathsByTheClock) {
  for (int32_t type : {0, 1}) {
    SnowFixture f;
    f.make_sprite(9, 6, 4);
    ASSERT_TRUE(f.snow("Init", {I(2), I(30), I(20)}));
    EXPECT_TRUE(f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 2)->node.shown; }));
    f.with([](hll::HllState& s) {
      gfx::Sprite& sp = *gfx::scene::get_sprite(s.gfx->sprites, 2);
      sp.x = 5;
      sp.y = 3;
    });
    ASSERT_TRUE(f.snow("SetNumof", {I(2), I(60)}));
    ASSERT_TRUE(f.snow("SetMaxAmp", {I(2), I(12)}));
    ASSERT_TRUE(f.snow("SetMaxTime", {I(2), I(700)}));
    ASSERT_TRUE(f.snow("SetSurface", {I(2), I(9)}));
    ASSERT_TRUE(f.snow("SetType", {I(2), I(type)}));
    const gfx::Texture before = f.frame(2);
    EXPECT_EQ(before.pixels, gfx::texture::new_filled(40, 30, 0xFF203040).pixels) << "nothing before Start";
    ASSERT_TRUE(f.snow("Start", {I(2)}));
    const auto flakes = expected_flakes(2, 60, 30, 20, 12, 700);
    const gfx::Texture image = f.sprite_texture(9);
    for (uint64_t t : {0u, 17u, 333u, 1250u}) {
      *f.now = std::chrono::nanoseconds(5'000'000'000) + std::chrono::milliseconds(t);
      EXPECT_EQ(f.frame(2).pixels, expected_frame(flakes, image, type, t, 5, 3, 30, 20).pixels)
          << "type " << type << " at " << t;
    }
    // Another type draws nothing; back to the first, the flakes are where the clock says.
    ASSERT_TRUE(f.snow("SetType", {I(2), I(2)}));
    EXPECT_EQ(f.frame(2).pixels, before.pixels);
    ASSERT_TRUE(f.snow("SetType", {I(2), I(type)}));
    EXPECT_EQ(f.frame(2).pixels, expected_frame(flakes, image, type, 1250, 5, 3, 30, 20).pixels);
  }
}

TEST(DrawSnow, StartMakesTheFlakesOnceFromSpriteZeroByDefault) {
  SnowFixture f;
  ASSERT_TRUE(f.snow("Init", {I(5), I(100), I(100)}));
  EXPECT_EQ(f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 5)->width; }), 100);
  EXPECT_FALSE(f.has_sprite(0));
  ASSERT_TRUE(f.snow("Start", {I(5)}));
  EXPECT_TRUE(f.has_sprite(0));
  // Sprite 0 has no size, so its picture is empty and nothing is drawn.
  EXPECT_EQ(f.frame(5).pixels, gfx::texture::new_filled(40, 30, 0xFF203040).pixels);
  // Every default flake starts above the rectangle and ends below it.
  for (const Flake& fl : expected_flakes(5, 1024, 100, 100, 160, 3000)) {
    ASSERT_TRUE(fl.sy >= -100 && fl.sy < 0 && fl.ey >= 100 && fl.ey < 200);
    ASSERT_TRUE(fl.total >= 2400 && fl.total <= 3600 && fl.scale >= 0.25f && fl.scale <= 1.0f);
  }
  // After Start the count no longer changes, and a second Start keeps the flakes.
  f.make_sprite(0, 4, 4);
  ASSERT_TRUE(f.snow("SetNumof", {I(5), I(0)}));
  ASSERT_TRUE(f.snow("Start", {I(5)}));
  EXPECT_EQ(f.frame(5).pixels, gfx::texture::new_filled(40, 30, 0xFF203040).pixels);
  ASSERT_TRUE(f.snow("SetSurface", {I(5), I(0)}));
  const auto flakes = expected_flakes(5, 1024, 100, 100, 160, 3000);
  EXPECT_EQ(f.frame(5).pixels, expected_frame(flakes, f.sprite_texture(0), 0, 0, 0, 0, 100, 100).pixels);
  // A source below -1 takes the picture away.
  ASSERT_TRUE(f.snow("SetSurface", {I(5), I(-3)}));
  EXPECT_EQ(f.frame(5).pixels, gfx::texture::new_filled(40, 30, 0xFF203040).pixels);
}

TEST(DrawSnow, SettingsErrorsAndLimits) {
  SnowFixture f;
  EXPECT_EQ(show(f.snow("Init", {I(-2), I(100), I(100)})), "VM error: DrawSnow.Init: invalid sprite -2");
  EXPECT_EQ(show(f.snow("Init", {I(1), I(100)})), "VM error: missing HLL argument 2");
  EXPECT_EQ(show(f.snow("SetType", {I(1)})), "VM error: expected at least 2 HLL arguments");
  testing_support::LogCapture log;
  // A size past the image limit leaves the sprite empty.
  ASSERT_TRUE(f.snow("Init", {I(1), I(1 << 30), I(1 << 30)}));
  EXPECT_EQ(f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 1)->width; }), 0);
  ASSERT_TRUE(f.snow("Init", {I(3), I(8), I(8)}));
  ASSERT_TRUE(f.snow("SetNumof", {I(3), I(INT32_MAX)}));
  ASSERT_TRUE(f.snow("SetMaxTime", {I(3), I(0)}));
  EXPECT_EQ(log.leveled_lines(),
            (std::vector<std::string>{
                "1 [HLL:DrawSnow] WARNING: DrawSnow.Init: 1073741824 x 1073741824 is over the image size limit",
                "1 [HLL:DrawSnow] WARNING: DrawSnow.SetNumof: 2147483647 flakes asked for, 65536 kept"}));
  f.make_sprite(0, 2, 2, std::vector<uint8_t>(16, 255));
  ASSERT_TRUE(f.snow("Start", {I(3)}));
  const auto flakes = expected_flakes(3, 65536, 8, 8, 160, 1);
  for (const Flake& fl : flakes) ASSERT_EQ(fl.total, 1);
  EXPECT_EQ(f.frame(3).pixels, expected_frame(flakes, f.sprite_texture(0), 0, 0, 0, 0, 8, 8).pixels);
}

}  // namespace draw_snow_test
}  // namespace graph_lib_test
