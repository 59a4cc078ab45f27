// DrawRipple under a clock the test steps: the outline against the full
// midpoint walk (also for radii far past the layer), frames at fixed times
// against the drawing sequence, the mask, the period and the capped count.
#include <cmath>

#include "core/mt19937.h"
#include "core/numeric.h"
#include "gfx/named_ops.h"
#include "graph_fixture.h"
#include "libs/graph/ellipse_outline.h"
#include "testing/log_capture.h"

namespace graph_lib_test {
namespace draw_ripple_test {

struct RippleFixture : ClockedGraphFixture {
  RippleFixture() : ClockedGraphFixture(32, 24, std::chrono::nanoseconds(5'000'000'000)) {}
  VmResult<HllRet> ripple(std::string_view name, std::vector<HllValue> args = {}) {
    return call("DrawRipple", name, std::move(args));
  }
};

// The midpoint walk exactly as the drawing sequence states it, every step
// taken, in integers wide enough for any 32-bit radius.
void full_walk(gfx::Texture& layer, int32_t cx, int32_t cy, int64_t a, int64_t b) {
  using i128 = __int128;
  const auto put = [&](int64_t col, int64_t row) {
    const uint32_t px = static_cast<uint32_t>(col), py = static_cast<uint32_t>(row);
    if (px >= uint32_t(layer.width) || py >= uint32_t(layer.height)) return;
    for (int k = 0; k < 4; ++k) layer.pixels[(std::size_t{py} * uint32_t(layer.width) + px) * 4 + k] = 255;
  };
  const auto four = [&](i128 x, i128 y) {
    put(cx + int64_t(x), cy + int64_t(y));
    put(cx - int64_t(x), cy + int64_t(y));
    put(cx + int64_t(x), cy - int64_t(y));
    put(cx - int64_t(x), cy - int64_t(y));
  };
  const i128 a2 = i128{a} * a, b2 = i128{b} * b;
  i128 x = 0, y = b, dx = 0, dy = 2 * a2 * b;
  i128 d1 = static_cast<i128>(double(b2) - double(a2) * double(b) + 0.25 * double(a2));
  do {
    four(x, y);
    if (d1 < 0) {
      ++x;
      dx += 2 * b2;
      d1 += dx + b2;
    } else {
      ++x;
      --y;
      dx += 2 * b2;
      dy -= 2 * a2;
      d1 += dx - dy + b2;
    }
  } while (dx < dy);
  if (y > 0) {
    i128 d2 = static_cast<i128>(double(b2) * (double(x) + 0.5) * (double(x) + 0.5) +
                                double(a2) * (double(y) - 1) * (double(y) - 1) - double(a2) * double(b2));
    do {
      four(x, y);
      if (d2 <= 0) {
        ++x;
        dx += 2 * b2;
        d2 += dx;
      }
      dy -= 2 * a2;
      d2 += a2 - dy;
      --y;
    } while (y > 0);
  }
  put(cx + a, cy);
  put(cx - a, cy);
}

std::vector<std::pair<int, int>> lit(const gfx::Texture& t) {
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < t.height; ++y)
    for (int x = 0; x < t.width; ++x)
      if (t.pixels[(std::size_t(y) * t.width + x) * 4 + 3]) out.push_back({x, y});
  return out;
}

TEST(DrawRipple, TheBoundedOutlinePlotsThePixelsOfTheFullWalk) {
  {
    // Radius 1: the four neighbours and nothing else.
    gfx::Texture t = gfx::texture::new_filled(5, 5, 0);
    libs::graph_lib::plot_ellipse_outline(t, 2, 2, 1, 1);
    EXPECT_EQ(lit(t), (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {3, 2}, {2, 3}}));
    EXPECT_EQ(t.pixels[(1 * 5 + 2) * 4], 255);
  }
  struct Row {
    const char* what;
    int32_t w, h, cx, cy, rx, ry;
  } rows[] = {
      {"small, inside", 40, 30, 20, 15, 6, 3},
      {"tall", 40, 30, 20, 15, 2, 13},
      {"clipped at the corner", 40, 30, 1, 2, 17, 9},
      {"centre outside the layer", 40, 30, -30, 45, 50, 40},
      {"a layer inside the ellipse", 40, 30, 20, 15, 300, 200},
      {"flat and wide, crossing the layer", 64, 16, -90000, 8, 200000, 7},
      {"narrow and high, crossing the layer", 16, 64, 8, 90000, 5, 199999},
      {"large both ways, edge through the layer", 48, 48, 24 - 150000, 24, 150000, 120000},
      {"centre near the 32-bit edge", 32, 32, 2147483000, 10, 900, 12},
  };
  for (const Row& r : rows) {
    gfx::Texture got = gfx::texture::new_filled(r.w, r.h, 0);
    gfx::Texture want = gfx::texture::new_filled(r.w, r.h, 0);
    libs::graph_lib::plot_ellipse_outline(got, r.cx, r.cy, r.rx, r.ry);
    full_walk(want, r.cx, r.cy, r.rx, r.ry);
    EXPECT_EQ(got.pixels, want.pixels) << r.what;
  }
  // Every small ellipse, centred and off the layer's corner.
  for (int32_t rx = 1; rx <= 40; ++rx)
    for (int32_t ry = 1; ry <= 40; ++ry)
      for (auto [cx, cy] : {std::pair{12, 10}, std::pair{-7, 3}}) {
        gfx::Texture got = gfx::texture::new_filled(24, 20, 0);
        gfx::Texture want = gfx::texture::new_filled(24, 20, 0);
        libs::graph_lib::plot_ellipse_outline(got, cx, cy, rx, ry);
        full_walk(want, cx, cy, rx, ry);
        ASSERT_EQ(got.pixels, want.pixels) << rx << " x " << ry << " at " << cx << ", " << cy;
      }
}

// The walk would take billions of steps; bounded by the layer it takes a
// few thousand, and the outline's only pixels in a small layer beside the
// centre are its two horizontal ends' rows and columns that pass through.
TEST(DrawRipple, HugeRadiiDrawInBoundedTime) {
  gfx::Texture far = gfx::texture::new_filled(64, 64, 0);
  libs::graph_lib::plot_ellipse_outline(far, 32, 32, 1'000'000'000, 1'000'000'000);
  libs::graph_lib::plot_ellipse_outline(far, 32, 32, INT32_MAX, INT32_MAX);
  EXPECT_TRUE(lit(far).empty());
  // One pixel high and 2^31 wide: near its centre the outline is the rows
  // just above and below it.
  gfx::Texture flat = gfx::texture::new_filled(64, 64, 0);
  libs::graph_lib::plot_ellipse_outline(flat, 32, 32, INT32_MAX, 1);
  const auto rows = lit(flat);
  EXPECT_EQ(rows.size(), 128u);
  for (auto [x, y] : rows) EXPECT_TRUE(y == 31 || y == 33) << x << ", " << y;
  // The right end of a huge circle is one column through the whole layer.
  gfx::Texture edge = gfx::texture::new_filled(64, 64, 0);
  libs::graph_lib::plot_ellipse_outline(edge, 32 - 1'000'000'000, 32, 1'000'000'000, 1'000'000'000);
  const auto pts = lit(edge);
  EXPECT_EQ(pts.size(), 64u);
  for (auto [x, y] : pts) EXPECT_EQ(x, 32) << y;
}

// The ripples a Start makes and the layer one regeneration draws, following
// the drawing sequence.
struct Model {
  struct R {
    float x, y;
    int64_t offset;
  };
  core::Mt19937 rng;
  std::vector<R> ripples;
  float width = 6, height = 3;
  int32_t time = 100;

  static int32_t below(core::Mt19937& g, int32_t n) { return int32_t((g.next_u32() & 0x7FFFFFFF) % uint32_t(n)); }
  Model(int32_t sprite, int32_t count, int32_t w, int32_t h, int64_t now) : rng(uint32_t(sprite) ^ 0x52495050u) {
    for (int32_t k = 0; k < count; ++k) {
      const int32_t x = below(rng, w), y = below(rng, h), phase = below(rng, std::max(time, 1));
      ripples.push_back({float(x), float(y), now - phase});
    }
  }
  gfx::Texture layer(int64_t t, int32_t w, int32_t h) {
    gfx::Texture out = gfx::texture::new_filled(w, h, 0);
    const float m = float(std::max(time, 1));
    for (R& r : ripples) {
      const float o = float(t - r.offset) / m;
      if (o >= 1) {
        r.x = float(below(rng, w));
        r.y = float(below(rng, h));
        r.offset += core::saturating_i64(std::floor(o) * m);
      } else if (o > 0) {
        const int32_t rx = core::saturating_i32(width * o), ry = core::saturating_i32(height * o);
        if (rx > 0 && ry > 0) full_walk(out, core::saturating_i32(r.x), core::saturating_i32(r.y), rx, ry);
      }
    }
    return out;
  }
};

gfx::Texture composed(const gfx::Texture& overlay, int32_t x, int32_t y) {
  gfx::Texture target = gfx::texture::new_filled(32, 24, 0xFF000000);
  gfx::draw::draw_texture(target, overlay, x, y, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, false);
  return target;
}

TEST(DrawRipple, FramesAtFixedTimesFollowTheDrawingSequence) {
  RippleFixture f;
  f.show_sprite(3, 4, 2, 24, 18);
  ASSERT_EQ(show(f.ripple("Init", {I(3)})), "Int(1)");
  ASSERT_TRUE(f.ripple("SetNumof", {I(3), I(40)}));
  // No clip picture: sprite 0 is not there, so Start captures nothing.
  f.advance_ms(250);
  ASSERT_TRUE(f.ripple("Start", {I(3)}));
  Model model(3, 40, 24, 18, 250);
  gfx::Texture first = model.layer(250, 24, 18);
  EXPECT_EQ(f.frame(3).pixels, composed(first, 4, 2).pixels);
  EXPECT_GT(lit(first).size(), 20u);
  // Within 16 ms the same picture; then the ripples grow and finished ones move.
  f.advance_ms(15);
  EXPECT_EQ(f.frame(3).pixels, composed(first, 4, 2).pixels);
  int64_t clock = 265;
  for (int64_t t : {266, 330, 1234}) {
    f.advance_ms(t - clock);
    clock = t;
    const gfx::Texture next = model.layer(t, 24, 18);
    EXPECT_EQ(f.frame(3).pixels, composed(next, 4, 2).pixels) << t;
  }
  // A later Start changes nothing; a new size and period take effect at once.
  ASSERT_TRUE(f.ripple("Start", {I(3)}));
  ASSERT_TRUE(f.ripple("SetSize", {I(3), F(11.0f), F(7.5f)}));
  ASSERT_TRUE(f.ripple("SetTime", {I(3), I(340)}));
  model.width = 11.0f;
  model.height = 7.5f;
  model.time = 340;
  f.advance_ms(100);
  EXPECT_EQ(f.frame(3).pixels, composed(model.layer(1334, 24, 18), 4, 2).pixels);
}

TEST(DrawRipple, PeriodSizeAndCountEdges) {
  // A period of 0 is stored as 1: every ripple ends its period at each
  // regeneration and moves instead of being drawn.
  {
    RippleFixture f;
    f.show_sprite(1, 0, 0, 32, 24);
    ASSERT_TRUE(f.ripple("Init", {I(1)}));
    ASSERT_TRUE(f.ripple("SetTime", {I(1), I(0)}));
    ASSERT_TRUE(f.ripple("Start", {I(1)}));
    f.advance_ms(20);
    EXPECT_EQ(f.frame(1).pixels, composed(gfx::texture::new_filled(32, 24, 0), 0, 0).pixels);
  }
  // Size 0 draws nothing while the overlay keeps being made; so do NaN and
  // negative sizes.
  for (float size : {0.0f, -4.0f, std::nanf("")}) {
    RippleFixture f;
    f.show_sprite(1, 0, 0, 32, 24);
    ASSERT_TRUE(f.ripple("Init", {I(1)}));
    ASSERT_TRUE(f.ripple("Start", {I(1)}));
    ASSERT_TRUE(f.ripple("SetSize", {I(1), F(size), F(size)}));
    for (int k = 0; k < 3; ++k) {
      f.advance_ms(40);
      EXPECT_EQ(f.frame(1).pixels, composed(gfx::texture::new_filled(32, 24, 0), 0, 0).pixels) << size;
    }
  }
  // Count: at most 65536, with one warning; after Start it changes nothing.
  RippleFixture f;
  f.show_sprite(2, 0, 0, 8, 8);
  ASSERT_TRUE(f.ripple("Init", {I(2)}));
  testing_support::LogCapture log;
  ASSERT_TRUE(f.ripple("SetNumof", {I(2), I(INT32_MAX)}));
  EXPECT_EQ(log.leveled_lines(),
            (std::vector<std::string>{
                "1 [HLL:DrawRipple] WARNING: DrawRipple.SetNumof: 2147483647 ripples asked for, 65536 kept"}));
  ASSERT_TRUE(f.ripple("SetSize", {I(2), F(1e30f), F(std::numeric_limits<float>::infinity())}));
  ASSERT_TRUE(f.ripple("Start", {I(2)}));
  ASSERT_TRUE(f.ripple("SetNumof", {I(2), I(3)}));
  const std::string dbg =
      f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 2)->plugin->debug(); });
  EXPECT_NE(dbg.find("nr_ripples: 65536, ripples: 65536"), std::string::npos) << dbg;
  // Huge radii over 65536 ripples still make a frame.
  f.advance_ms(50);
  f.frame(2);
}

TEST(DrawRipple, TheMaskMultipliesOnlyItsOwnRectangle) {
  RippleFixture f;
  // A 10 x 24 mask: alpha 0 in its left half, 255 in its right half.
  std::vector<uint8_t> bytes(10 * 24 * 4, 255);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 5; ++x) bytes[(y * 10 + x) * 4 + 3] = 0;
  f.make_sprite(5, 10, 24, bytes);
  f.show_sprite(3, 0, 0, 32, 24);
  ASSERT_TRUE(f.ripple("Init", {I(3)}));
  ASSERT_TRUE(f.ripple("SetClipAMap", {I(3), I(5)}));
  ASSERT_TRUE(f.ripple("SetNumof", {I(3), I(200)}));
  ASSERT_TRUE(f.ripple("Start", {I(3)}));
  Model model(3, 200, 32, 24, 0);
  gfx::Texture want = model.layer(0, 32, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 5; ++x) want.pixels[(y * 32 + x) * 4 + 3] = 0;
  EXPECT_EQ(f.frame(3).pixels, composed(want, 0, 0).pixels);
  const auto shown = lit(want);
  EXPECT_FALSE(shown.empty());
  for (auto [x, y] : shown) EXPECT_GE(x, 5) << y;

  // SetClipAMap of an absent sprite makes it; Start with an absent clip
  // sprite keeps the mask it has; a number below -1 removes it.
  RippleFixture g;
  g.show_sprite(1, 0, 0, 32, 24);
  ASSERT_TRUE(g.ripple("Init", {I(1)}));
  EXPECT_FALSE(g.has_sprite(7));
  ASSERT_TRUE(g.ripple("SetClipAMap", {I(1), I(7)}));
  EXPECT_TRUE(g.has_sprite(7));
  ASSERT_TRUE(g.ripple("SetClipAMap", {I(1), I(-5)}));
  ASSERT_TRUE(g.ripple("Start", {I(1)}));
  EXPECT_NE(g.with([](hll::HllState& s) {
               return gfx::scene::get_sprite(s.gfx->sprites, 1)->plugin->debug();
             }).find("clip: false"),
            std::string::npos);
}

TEST(DrawRipple, InitArgumentsSpeedAndRelease) {
  RippleFixture f;
  testing_support::LogCapture log;
  EXPECT_EQ(show(f.ripple("Init", {I(-2)})), "Int(0)");
  EXPECT_EQ(log.leveled_lines(),
            (std::vector<std::string>{"1 [HLL:DrawRipple] WARNING: DrawRipple.Init: invalid surface -2"}));
  EXPECT_EQ(show(f.ripple("Init")), "VM error: missing HLL argument 0");
  EXPECT_EQ(show(f.ripple("SetSize", {I(1), F(2)})), "VM error: expected at least 3 HLL arguments");
  EXPECT_EQ(show(f.ripple("SetTime", {I(1)})), "VM error: expected at least 2 HLL arguments");
  EXPECT_EQ(show(f.ripple("SetSize", {I(1), I(2), F(2)})), "VM error: expected float HLL arg, got " + debug(I(2)));
  EXPECT_FALSE(f.lib("DrawRipple").functions.at("SetSpeed"));

  f.make_sprite(6, 8, 8);
  f.show_sprite(6, 0, 0, 8, 8);
  const gfx::Texture normal = f.frame(6);
  ASSERT_TRUE(f.ripple("Init", {I(6)}));
  EXPECT_EQ(f.frame(6).pixels, normal.pixels);  // before Start: the sprite's own picture
  ASSERT_TRUE(f.ripple("Start", {I(6)}));
  EXPECT_NE(f.frame(6).pixels, normal.pixels);
  ASSERT_TRUE(f.ripple("Release", {I(6)}));
  EXPECT_EQ(f.frame(6).pixels, normal.pixels);
  EXPECT_FALSE(f.with([](hll::HllState& s) { return bool(gfx::scene::get_sprite(s.gfx->sprites, 6)->plugin); }));
}

}  // namespace draw_ripple_test
}  // namespace graph_lib_test
