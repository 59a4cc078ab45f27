// vmGraph: copies that read the source as it stood, presenting after work on
// the main surface, fills that drop a text record, key colours, float source
// rectangles, and EffectCopy stepped on the recording host's clock; the timed
// effects of vmGraph and vmSprite pumping the host once a step.
#include "gfx/draw.h"
#include "gfx/sprite.h"
#include "gfx/sprite_ops.h"
#include "legacy_fixture.h"
#include "render/frame.h"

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

// A stretch samples the whole source picture: at the rectangle's edge the
// bilinear sample reads the picture's real neighbours, clamped only at the
// picture's own edges, also when the surface stretches onto itself.
TEST(LegacyGraph, StretchSamplesTheWholeSourcePicture) {
  constexpr uint32_t kRed = 0xff0000ffu, kBlue = 0xffff0000u;
  struct Case {
    const char* what;
    bool onto_itself;
    std::array<int32_t, 4> from;
    std::vector<uint32_t> pixels;
  };
  const Case cases[] = {
      {"the red half stretched takes in the blue beside it", false, {0, 0, 2, 1}, {kRed, kRed, kRed, 0xff4000bfu}},
      {"the same onto itself reads the pixels as they were", true, {0, 0, 2, 1}, {kRed, kRed, kRed, 0xff4000bfu}},
      {"the blue half stretched takes in the red beside it", false, {2, 0, 2, 1}, {0xffbf0040u, kBlue, kBlue, kBlue}},
      {"a rectangle past the picture reads its edges", false, {2, 0, 4, 1}, {kBlue, kBlue, kBlue, kBlue}},
      {"a huge rectangle reads nothing outside", false, {-2147483647 - 1, -5, 2147483647, 9}, {kRed, kRed, kRed, kRed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphRun f;
    f.run("vmSurface", "Create", {I(4), I(1), I(0)});  // kMain + 1: the source
    f.run("vmSurface", "Create", {I(4), I(1), I(0)});  // kMain + 2: the target
    const int32_t src = kMain + 1, dst = c.onto_itself ? src : kMain + 2;
    f.with([&](hll::HllState& hs) {
      // The stretch keeps the target's alpha: an opaque target.
      gfx::draw::fill_with_alpha(hs.surfaces.legacy().get(kMain + 2)->texture, {0, 0, 4, 1}, 0, 0, 0, 1);
      auto& t = hs.surfaces.legacy().get(src)->texture;
      gfx::draw::fill_with_alpha(t, {0, 0, 2, 1}, 1, 0, 0, 1);
      gfx::draw::fill_with_alpha(t, {2, 0, 2, 1}, 0, 0, 1, 1);
    });
    EXPECT_EQ(f.run("vmGraph", "CopyStretch",
                    {I(dst), I(0), I(0), I(4), I(1), I(src), I(c.from[0]), I(c.from[1]), I(c.from[2]), I(c.from[3])}),
              "Void");
    const auto p = f.px(dst);
    std::vector<uint32_t> got;
    for (int32_t x = 0; x < 4; ++x) got.push_back(f.at(p, 4, x, 0));
    EXPECT_EQ(got, c.pixels);
  }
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

// A main surface the game drew and showed is the picture under the scene in
// the frames that follow, and stays the game's: a table sprite over it does
// not wipe it or get baked into it. Once the legacy sprites compose the
// screen, the main surface is their picture again and frames take it from
// the scene alone.
TEST(LegacyGraph, AShownMainSurfaceIsWhatFramesShowUnderTheScene) {
  GraphRun f;
  const auto frame = [&f] {
    return f.with([](hll::HllState& hs) {
      render::compose_state_frame(hs);  // as the pump renders a frame
      return hs.gfx->screen.pixels;
    });
  };
  const auto main_surface = [&f] {
    return f.with([](hll::HllState& hs) { return hs.surfaces.legacy_main()->texture.pixels; });
  };
  f.run("vmGraph", "Fill", {I(kMain), I(0), I(0), I(16), I(8), I(255), I(0), I(0), I(255)});
  // A blue 2 x 2 table sprite at (4, 2) makes the scene change.
  f.with([](hll::HllState& hs) {
    gfx::Sprite& s = gfx::scene::get_or_create_sprite(hs.gfx->sprites, 7);
    gfx::scene::create_sprite(s, hs.gfx->scene, 2, 2, 0, 0, 255, 255);
    gfx::scene::set_sprite_pos(s, hs.gfx->scene, 4, 2);
    gfx::scene::set_sprite_show(s, hs.gfx->scene, true);
  });
  std::vector<uint8_t> shown = frame();
  EXPECT_EQ(f.at(shown, 16, 0, 0), 0xff0000ffu);  // the game's red
  EXPECT_EQ(f.at(shown, 16, 4, 2), 0xffff0000u);  // the sprite's blue
  // The sprite moves: the next frame shows red where it was, and the main
  // surface is still the red the game drew.
  f.with([](hll::HllState& hs) { gfx::scene::set_sprite_pos(hs.gfx->sprites.at(7), hs.gfx->scene, 10, 2); });
  shown = frame();
  EXPECT_EQ(f.at(shown, 16, 4, 2), 0xff0000ffu);
  EXPECT_EQ(f.at(shown, 16, 10, 2), 0xffff0000u);
  const std::vector<uint8_t> main = main_surface();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(f.at(main, 16, x, y), 0xff0000ffu) << x << "," << y;
  // The legacy sprites compose the screen: from then on frames are the scene
  // on the background, and the main surface follows them.
  f.run("vmSprite", "AddRect", {I(0), I(0), I(1), I(1)});
  f.run("vmSprite", "Draw", {I(0)});
  f.with([](hll::HllState& hs) { gfx::scene::set_sprite_pos(hs.gfx->sprites.at(7), hs.gfx->scene, 4, 2); });
  shown = frame();
  EXPECT_EQ(f.at(shown, 16, 10, 2), 0xff000000u);  // the background where the sprite was
  EXPECT_EQ(f.at(shown, 16, 4, 2), 0xffff0000u);
  EXPECT_EQ(main_surface(), shown);
}

// The timed effects end every step with one pump of the host, a sleep when
// time is left in the step and a peek when the screen is so slow that there
// is none: a stop the host asks for is seen after the step in which it came,
// and a long effect on a slow screen does not run to its end unstoppable.
TEST(LegacyGraph, TimedEffectsPumpOnceAStepAndStopOnASlowScreen) {
  struct StopRequested {};
  struct Row {
    const char* what;
    std::string library, function;
    std::vector<HllValue> args;
    uint64_t frames_before;  // frames drawn before the first step
  };
  const Row rows[] = {
      {"EffectCopy", "vmGraph", "EffectCopy", {I(0), I(0), I(kMain + 1), I(0), I(0), I(4), I(4), I(3), I(4000)}, 0},
      {"a transition", "vmSprite", "DrawEffect", {I(3), I(4000)}, 1},
      {"the turning effect", "vmSprite", "DrawEffect", {I(22), I(4000)}, 1},
  };
  for (const Row& row : rows) {
    for (const uint32_t per_read : {0u, 40u}) {
      SCOPED_TRACE(::testing::Message() << row.what << ", " << per_read << " ms a clock reading");
      GraphRun f;
      f.run("vmSurface", "Create", {I(4), I(4), I(0)});
      f.run("vmSprite", "AddRect", {I(0), I(0), I(4), I(4)});
      f.host.clock_per_read = per_read;
      int pumps = 0;
      f.host.on_pump = [&pumps] {
        if (++pumps == 3) throw StopRequested{};
      };
      const auto frames = [&f] { return f.with([](hll::HllState& hs) { return hs.gfx->frame_count; }); };
      const uint64_t frames0 = frames();
      f.host.events.clear();
      EXPECT_THROW(f.call(row.library, row.function, row.args), StopRequested);
      EXPECT_EQ(pumps, 3);
      // Three steps drawn, each followed by its one pump, and nothing after the stop.
      EXPECT_EQ(frames() - frames0, row.frames_before + 3);
      const std::string pump = per_read == 0 ? "sleep" : "peek";
      for (const std::string& e : f.host.events) EXPECT_TRUE(e.starts_with(pump)) << e;
    }
  }
}

}  // namespace graph_test
}  // namespace legacy_test
