// vmGraph: copies that read the source as it stood, presenting after work on
// the main surface, fills that drop a text record, key colours, float source
// rectangles, and EffectCopy stepped on the recording host's clock.
#include "gfx/draw.h"
#include "legacy_fixture.h"

namespace legacy_test {
namespace graph_test {

constexpr int32_t kMain = 0x100000;

struct GraphRun : LegacyFixture {
  GraphRun() : LegacyFixture(16, 8) { run("vmSurface", "New"); }
  std::vector<uint8_t> px(int32_t n) {
    return with([n](hll::HllState& hs) { return hs.surfaces.legacy().get(n)->texture.pixels; });
  }
  std::vector<uint8_t> screen() {
    return with([](hll::HllState& hs) { return hs.gfx->screen.pixels; });
  }
  uint32_t at(const std::vector<uint8_t>& p, int32_t w, int32_t x, int32_t y) {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
    return p[i] | p[i + 1] << 8 | p[i + 2] << 16 | uint32_t{p[i + 3]} << 24;
  }
};

TEST(LegacyGraph, OverlappingCopyOnTheMainSurfaceShowsAtOnce) {
  GraphRun f;
  // Columns 0..15 of the main surface get distinct reds.
  f.with([](hll::HllState& hs) {
    auto& t = hs.surfaces.legacy().get(kMain)->texture;
    for (int32_t x = 0; x < 16; ++x) gfx::draw::fill(t, {x, 0, 1, 8}, static_cast<float>(x * 16) / 255.0f, 0, 0);
  });
  EXPECT_EQ(f.run("vmGraph", "Copy", {I(kMain), I(0), I(0), I(kMain), I(2), I(0), I(10), I(8)}), "Void");
  const auto main = f.px(kMain);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(main[static_cast<std::size_t>(x) * 4], (x + 2) * 16) << x;
  EXPECT_EQ(f.screen(), main);
  // A missing source: nothing drawn, nothing presented.
  f.with([](hll::HllState& hs) { gfx::draw::fill(hs.gfx->screen, {0, 0, 16, 8}, 0, 0, 1); });
  EXPECT_EQ(f.run("vmGraph", "Copy", {I(kMain), I(0), I(0), I(kMain + 9), I(0), I(0), I(4), I(4)}), "Void");
  EXPECT_EQ(f.screen()[2], 255);
  // A missing destination 0x100000 still presents (the fallback, none here).
  EXPECT_EQ(f.run("vmGraph", "GetMainSurface"), "Int(1048576)");
  EXPECT_EQ(f.run("vmGraph", "Copy", {I(kMain), I(0), I(0), cell::Float{1}}),
            "VM error: expected int HLL arg, got Float(1.0)");
}

TEST(LegacyGraph, FillsAndTheTextRecord) {
  GraphRun f;
  f.run("vmSurface", "Create", {I(10), I(6), I(0)});
  const int32_t s = kMain + 1;
  auto with_text = [&] { f.with([&](hll::HllState& hs) { hs.surfaces.legacy().get(s)->text.emplace(); }); };
  auto has_text = [&] {
    return f.with([&](hll::HllState& hs) { return hs.surfaces.legacy().get(s)->text.has_value(); });
  };
  struct Case {
    const char* fn;
    std::vector<int32_t> args;
    bool keeps;
  };
  const Case cases[] = {
      {"Fill", {0, 0, 10, 6, 0, 0, 0, 0}, false},     {"Fill", {1, 0, 10, 6, 0, 0, 0, 0}, true},
      {"Fill", {0, 0, 10, 6, 0, 0, 0, 1}, true},      {"Fill", {-5, -5, 20, 16, 0, 0, 0, 0}, false},
      {"FillPixelMap", {0, 0, 10, 6, 0, 0, 0}, true}, {"FillAlphaMap", {0, 0, 10, 6, 0}, false},
      {"FillAlphaMap", {0, 0, 5, 6, 0}, true},        {"FillAlphaColor", {0, 0, 10, 6, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    with_text();
    std::vector<HllValue> args{I(s)};
    for (int32_t v : c.args) args.push_back(I(v));
    EXPECT_EQ(f.run("vmGraph", c.fn, args), "Void") << c.fn;
    EXPECT_EQ(has_text(), c.keeps) << c.fn << " " << c.args[0];
  }
  f.run("vmGraph", "Fill", {I(s), I(0), I(0), I(2), I(1), I(300), I(-4), I(128), I(255)});
  EXPECT_EQ(f.at(f.px(s), 10, 0, 0), 0xff8000ffu);
}

TEST(LegacyGraph, KeyColourAndStretchRectangles) {
  GraphRun f;
  f.run("vmSurface", "Create", {I(4), I(1), I(0)});  // kMain + 1: the source
  f.run("vmSurface", "Create", {I(4), I(1), I(0)});  // kMain + 2: the target
  const int32_t src = kMain + 1, dst = kMain + 2;
  f.with([&](hll::HllState& hs) {
    auto& t = hs.surfaces.legacy().get(src)->texture;
    gfx::draw::fill_with_alpha(t, {0, 0, 2, 1}, 1, 0, 128.0f / 255.0f, 1);
    gfx::draw::fill_with_alpha(t, {2, 0, 2, 1}, 0, 1, 0, 1);
  });
  // r 300, g -4, b 128: the key (255, 0, 128) leaves the first two pixels out.
  f.run("vmGraph", "CopySprite", {I(dst), I(0), I(0), I(src), I(0), I(0), I(4), I(1), I(300), I(-4), I(128)});
  const auto p = f.px(dst);
  EXPECT_EQ(f.at(p, 4, 0, 0), 0u);
  EXPECT_EQ(f.at(p, 4, 2, 0) & 0xffffffu, 0x00ff00u);
  // Float source positions truncate; a NaN width copies nothing.
  f.run("vmGraph", "Fill", {I(dst), I(0), I(0), I(4), I(1), I(0), I(0), I(0), I(0)});
  EXPECT_EQ(
      f.run("vmGraph", "CopyStretch", {I(dst), I(0), I(0), I(1), I(1), I(src), cell::Float{2.9f}, I(0), I(1), I(1)}),
      "Void");
  EXPECT_EQ(f.at(f.px(dst), 4, 0, 0) & 0xffffffu, 0x00ff00u);
  f.run("vmGraph", "Fill", {I(dst), I(0), I(0), I(4), I(1), I(0), I(0), I(0), I(0)});
  f.run("vmGraph", "CopyStretch",
        {I(dst), I(0), I(0), I(1), I(1), I(src), I(0), I(0), cell::Float{std::nanf("")}, I(1)});
  EXPECT_EQ(f.at(f.px(dst), 4, 0, 0), 0u);
  EXPECT_EQ(f.run("vmGraph", "CopyStretch", {I(dst), cell::Float{1}, I(0), I(1), I(1), I(src), I(0), I(0), I(1), I(1)}),
            "VM error: expected int HLL arg, got Float(1.0)");
}

TEST(LegacyGraph, EffectCopyStepsOnTheHostClock) {
  GraphRun f;
  f.run("vmSurface", "Create", {I(4), I(4), I(0)});
  f.with([](hll::HllState& hs) {
    gfx::draw::fill_with_alpha(hs.surfaces.legacy().get(kMain + 1)->texture, {0, 0, 4, 4}, 0, 1, 0, 1);
  });
  EXPECT_EQ(f.run("vmGraph", "EffectCopy", {I(0), I(0), I(kMain + 1), I(0), I(0), I(4), I(4), I(61), I(100)}),
            "Int(0)");
  const uint64_t frames0 = f.with([](hll::HllState& hs) { return hs.gfx->frame_count; });
  EXPECT_EQ(f.run("vmGraph", "EffectCopy", {I(2), I(2), I(kMain + 1), I(0), I(0), I(4), I(4), I(3), I(100)}), "Int(1)");
  std::vector<std::string> sleeps;
  for (const std::string& e : f.host.events)
    if (e.starts_with("sleep")) sleeps.push_back(e);
  EXPECT_EQ(sleeps.size(), 7u);  // steps at 0, 16, ..., 96 ms
  f.with([&](hll::HllState& hs) {
    EXPECT_EQ(hs.gfx->frame_count, frames0 + 8);  // seven steps and the last
    EXPECT_FALSE(hs.gfx->transition.active);
    EXPECT_EQ(hs.gfx->screen.pixels[(2 * 16 + 2) * 4 + 1], 255);
    EXPECT_EQ(hs.surfaces.legacy_main()->texture.pixels[(2 * 16 + 2) * 4 + 1], 255);
  });
  // Duration 0: the end step alone.
  EXPECT_EQ(f.run("vmGraph", "EffectCopy", {I(0), I(0), I(kMain + 1), I(0), I(0), I(4), I(4), I(3), I(0)}), "Int(1)");
  EXPECT_EQ(f.run("vmGraph", "Update"), "Void");
}

}  // namespace graph_test
}  // namespace legacy_test
