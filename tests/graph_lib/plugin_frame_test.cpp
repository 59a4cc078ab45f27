// One frame with every animated plug-in at a fixed clock: rain, snow and
// ripples over a dark plane and a counter on top, held to a committed picture.
#include "formats/cg/cg.h"
#include "graph_fixture.h"
#include "picture.h"
#include "testing/cg_writers.h"

namespace graph_lib_test {
namespace plugin_frame_test {

constexpr int32_t kW = 120, kH = 72;

// Digits 0 to 9 as 3 x 5 dot patterns, one row per three bits.
constexpr std::array<uint16_t, 10> kDigitDots = {0x7B6F, 0x2C97, 0x73E7, 0x73CF, 0x5BC9,
                                                 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Digit d drawn 2:1 as a 6 x 10 opaque picture, amber on transparent.
std::shared_ptr<const cg::CgImage> digit_cg(int32_t d) {
  std::vector<uint8_t> px(6 * 10 * 4, 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 6; ++x) {
      if (!(kDigitDots[static_cast<std::size_t>(d)] >> (14 - (y / 2) * 3 - x / 2) & 1)) continue;
      uint8_t* p = &px[static_cast<std::size_t>(y * 6 + x) * 4];
      p[0] = 255, p[1] = 190, p[2] = 40, p[3] = 255;
    }
  return std::make_shared<const cg::CgImage>(testing_support::cg_image(6, 10, px));
}

TEST(PluginFrame, RainSnowRipplesAndANumeralAtAFixedClock) {
  GraphFixture f(kW, kH);
  auto now = std::make_shared<std::chrono::nanoseconds>(std::chrono::seconds(100));
  f.libs = libs::graph_lib::register_graph_libraries(
      f.state, std::make_shared<const std::function<std::chrono::nanoseconds()>>([now] { return *now; }));
  const auto place = [&](int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
    f.with([&](hll::HllState& s) {
      gfx::Sprite& sp = gfx::scene::get_or_create_sprite(s.gfx->sprites, static_cast<uint32_t>(n));
      sp.x = x, sp.y = y, sp.width = w, sp.height = h;
      sp.node.shown = true;
    });
  };
  // A soft white flake, 5 x 5, its alpha falling off from the middle.
  std::vector<uint8_t> flake(5 * 5 * 4, 255);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x)
      flake[static_cast<std::size_t>(y * 5 + x) * 4 + 3] =
          static_cast<uint8_t>(255 - 50 * (std::abs(x - 2) + std::abs(y - 2)));
  f.make_sprite(20, 5, 5, flake);
  f.with([](hll::HllState& s) {
    for (int32_t d = 0; d < 10; ++d) s.parts.cg_image_table[500 + d] = digit_cg(d);
  });

  // Rain takes its colour from the sprite's picture: white, clear.
  f.make_sprite(1, kW, kH, std::vector<uint8_t>(kW * kH * 4, 255));
  place(1, 0, 0, kW, kH);
  ASSERT_TRUE(f.call("DrawRain", "Init", {I(1)}));
  ASSERT_TRUE(f.call("DrawRain", "SetNumofLine", {I(1), I(400)}));
  ASSERT_TRUE(f.call("DrawRain", "SetLength", {I(1), I(14)}));
  ASSERT_TRUE(f.call("DrawRain", "SetAngle", {I(1), F(12.0f)}));
  ASSERT_TRUE(f.call("DrawRain", "Start", {I(1)}));
  ASSERT_TRUE(f.call("DrawSnow", "Init", {I(2), I(kW), I(kH)}));
  ASSERT_TRUE(f.call("DrawSnow", "SetSurface", {I(2), I(20)}));
  ASSERT_TRUE(f.call("DrawSnow", "SetType", {I(2), I(1)}));
  ASSERT_TRUE(f.call("DrawSnow", "SetNumof", {I(2), I(48)}));
  ASSERT_TRUE(f.call("DrawSnow", "Start", {I(2)}));
  place(3, 0, 40, kW, 32);
  ASSERT_TRUE(f.call("DrawRipple", "Init", {I(3)}));
  ASSERT_TRUE(f.call("DrawRipple", "SetNumof", {I(3), I(24)}));
  ASSERT_TRUE(f.call("DrawRipple", "SetSize", {I(3), F(14.0f), F(5.0f)}));
  ASSERT_TRUE(f.call("DrawRipple", "SetTime", {I(3), I(700)}));
  ASSERT_TRUE(f.call("DrawRipple", "Start", {I(3)}));
  place(4, 78, 4, 0, 0);
  ASSERT_TRUE(f.call("DrawNumeral", "LoadCG", {I(500)}));
  ASSERT_TRUE(f.call("DrawNumeral", "Register", {I(4), I(500), I(6), B(true)}));
  ASSERT_TRUE(f.call("DrawNumeral", "SetValue", {I(4), I(-2719)}));

  // Frames every 50 ms, as a running game draws them (ripples move only
  // when drawn), up to the one held to the picture at 1234 ms.
  const auto draw_frame = [&] {
    return f.with([](hll::HllState& s) {
      gfx::Texture target = gfx::texture::new_filled(kW, kH, 0xFF402814);
      for (uint32_t n : {1u, 2u, 3u, 4u})
        gfx::scene::draw_sprite(*gfx::scene::get_sprite(s.gfx->sprites, n), target, false);
      return target;
    });
  };
  for (int k = 0; k < 24; ++k) {
    draw_frame();
    *now += std::chrono::milliseconds(50);
  }
  *now += std::chrono::milliseconds(34);
  expect_matches_picture(draw_frame(), "plugin_frame.png");
}

// Which calls refresh a bound sprite's scene entry: Init of the snow (which
// sizes and shows it), every Start, Register of a numeral; not the setters,
// not Release, not Unregister.
TEST(PluginFrame, OnlyCallsThatChangeTheSpritesLookRefreshIt) {
  GraphFixture f(16, 16);
  f.show_sprite(3, 0, 0, 8, 8);
  struct Step {
    const char* library;
    const char* name;
    std::vector<HllValue> args;
    bool refreshes;
  } steps[] = {
      {"DrawRain", "Init", {I(3)}, true},
      {"DrawRain", "SetAngle", {I(3), F(10.0f)}, false},
      {"DrawRain", "SetNumofLine", {I(3), I(10)}, false},
      {"DrawRain", "Start", {I(3)}, true},
      {"DrawRain", "Release", {I(3)}, false},
      {"DrawRain", "Start", {I(3)}, false},  // no binding any more
      {"DrawRipple", "Init", {I(4)}, true},
      {"DrawRipple", "SetTime", {I(4), I(50)}, false},
      {"DrawRipple", "Start", {I(4)}, true},
      {"DrawRipple", "Release", {I(4)}, false},
      {"DrawSnow", "Init", {I(5), I(8), I(8)}, true},
      {"DrawSnow", "SetType", {I(5), I(1)}, false},
      {"DrawSnow", "Start", {I(5)}, true},
      {"DrawNumeral", "Register", {I(2), I(1), I(3), B(true)}, true},
      {"DrawNumeral", "Unregister", {I(2)}, false},
  };
  f.with([](hll::HllState& s) {
    for (int32_t d = 0; d < 10; ++d) s.parts.cg_image_table[1 + d] = digit_cg(d);
  });
  ASSERT_EQ(show(f.call("DrawNumeral", "LoadCG", {I(1)})), "Bool(true)");
  for (Step& st : steps) {
    f.take_scene_dirty();
    ASSERT_TRUE(f.call_ref(st.library, st.name, st.args)) << st.library << "." << st.name;
    EXPECT_EQ(f.take_scene_dirty(), st.refreshes) << st.library << "." << st.name;
  }
}

}  // namespace plugin_frame_test
}  // namespace graph_lib_test
