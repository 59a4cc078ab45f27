// Transitions stepped by the script, Effect and QuakeScreen paced by an
// injected clock, and Effect with the engine's pump running beside it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "render/frame.h"
#include "sprite_fixture.h"

namespace sprite_test {
namespace transition_test {

uint64_t frames(SpriteFixture& f) {
  return f.gfx([](gfx::GfxContext& g) { return g.frame_count; });
}
uint32_t screen_at(SpriteFixture& f, int x, int y) {
  return f.gfx([&](gfx::GfxContext& g) { return gfx::texture::get_pixel(g.screen, x, y) & 0xFFFFFF; });
}
int count(const std::vector<std::string>& events, std::string_view what) {
  return static_cast<int>(std::count(events.begin(), events.end(), what));
}

TEST(SpriteTransition, StepsThroughATransition) {
  SpriteFixture f;
  const Step steps[] = {
      {"QLIMDX", "TRANS_Begin", {I(0)}, "Int(0)"},
      {"QLIMDX", "TRANS_Begin", {I(61)}, "Int(0)"},
      {"QLIMDX", "TRANS_Begin", {}, "VM error: missing HLL argument 0"},
      {"QLIMDX", "TRANS_End", {}, "Int(1)"},
      // Without a transition an update composes the changed scene and presents it.
      {"QLIMDX", "SP_Create", {I(1), I(64), I(48), I(255), I(0), I(0), I(255)}, "Int(1)"},
      {"QLIMDX", "TRANS_Update", {cell::Float{0.5f}}, "Int(0)"},
      {"QLIMDX", "TRANS_Update", {I(1)}, "VM error: expected float HLL arg, got Int(1)"},
  };
  run_steps(f, steps);
  EXPECT_EQ(screen_at(f, 3, 3), 0x0000FFu);
  // From red to blue through number 53, which runs the default kind.
  EXPECT_EQ(show(f.call("QLIMDX", "TRANS_Begin", {I(53)})), "Int(1)");
  f.gfx([](gfx::GfxContext& g) {
    EXPECT_TRUE(g.transition.active);
    EXPECT_EQ(g.transition.kind, 51u);
  });
  EXPECT_EQ(show(f.call("QLIMDX", "SP_Create", {I(1), I(64), I(48), I(0), I(0), I(255), I(255)})), "Int(1)");
  const uint64_t before = frames(f);
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "TRANS_Update", {cell::Float{0.0f}})), "Int(1)");
  EXPECT_GT(frames(f), before);
  f.gfx([](gfx::GfxContext& g) {
    EXPECT_EQ(gfx::texture::get_pixel(g.screen, 3, 3) & 0xFFFFFF, 0xFF0000u);              // the new scene
    EXPECT_EQ(gfx::texture::get_pixel(*g.transition.output, 3, 3) & 0xFFFFFF, 0x0000FFu);  // still the old
  });
  EXPECT_EQ(show(f.call("QLIMDX", "TRANS_Update", {cell::Float{1.0f}})), "Int(1)");
  f.gfx(
      [](gfx::GfxContext& g) { EXPECT_EQ(gfx::texture::get_pixel(*g.transition.output, 3, 3) & 0xFFFFFF, 0xFF0000u); });
  const uint64_t shown = frames(f);
  EXPECT_EQ(show(f.call("QLIMDX", "TRANS_End", {})), "Int(1)");
  EXPECT_GT(frames(f), shown) << "the end presents";
  f.gfx([](gfx::GfxContext& g) {
    EXPECT_FALSE(g.transition.active);
    EXPECT_FALSE(g.transition.output);
  });
  // The numbers without a kind of their own run kind 51.
  const std::pair<int32_t, uint32_t> kinds[] = {{1, 1}, {52, 52}, {54, 51}, {55, 55}, {56, 51}, {59, 51}, {60, 60}};
  for (const auto& [number, kind] : kinds) {
    EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "TRANS_Begin", {I(number)})), "Int(1)") << number;
    EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return g.transition.kind; }), kind) << number;
  }
}

// A clock that also moves on by `late_ms` at every pump, like a slow frame.
struct LateHost : testing_support::RecordingHost {
  uint32_t late_ms = 0;
  void peek() override {
    RecordingHost::peek();
    clock_ms += late_ms;
  }
};

TEST(SpriteTransition, EffectPacesByTheClock) {
  struct Row {
    const char* what;
    int32_t number, duration;
    uint32_t late;
    std::string result;
    int peeks, sleeps;
  };
  const Row rows[] = {
      {"unknown number", 61, 500, 0, "Int(0)", 0, 0},
      {"no time", 1, 0, 0, "Int(1)", 0, 0},
      // Frames at 0, 16, 32 and 48 ms, each followed by a 16 ms sleep.
      {"on time", 1, 50, 0, "Int(1)", 4, 4},
      // A 40 ms pump skips ahead: frames at 0 and 40, no sleep.
      {"late frames", 1, 50, 40, "Int(1)", 2, 0},
      // A 10 ms pump sleeps the rest of each 16 ms.
      {"quick frames", 1, 32, 10, "Int(1)", 2, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SpriteFixture f;
    LateHost host;
    host.late_ms = r.late;
    EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(1), I(64), I(48), I(0), I(255), I(0), I(255)})), "Int(1)");
    HllContext ctx{*f.machine, host};
    std::vector<HllValue> args{I(r.number), I(r.duration)};
    const auto got = (*f.lib("QLIM2").functions.at("Effect"))(ctx, args);
    EXPECT_EQ(show(got), r.result);
    EXPECT_EQ(count(host.events, "peek"), r.peeks);
    EXPECT_EQ(static_cast<int>(host.events.size()) - r.peeks, r.sleeps);
    // A known number shows the new scene at the end; an unknown one composes nothing.
    EXPECT_EQ(screen_at(f, 1, 1), r.number == 1 ? 0x00FF00u : 0u);
    f.gfx([](gfx::GfxContext& g) { EXPECT_FALSE(g.transition.active); });
  }
  SpriteFixture f;
  EXPECT_EQ(show(f.call("QLIM2", "Effect", {I(1), I(10), cell::Float{1}})),
            "VM error: expected int HLL arg, got Float(1.0)");
}

TEST(SpriteTransition, QuakeScreenShakesWithSeededOffsets) {
  SpriteFixture f;
  // A picture with one white pixel at (20, 20) to follow.
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(1), I(1), I(1), I(255), I(255), I(255), I(255)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_SetPos", {I(1), I(20), I(20)})), "Int(1)");
  // No amplitude: 7 frames at (0, 0) and no random numbers drawn.
  EXPECT_EQ(show(f.call("QLIM2", "QuakeScreen", {I(0), I(0), I(100)})), "Void");
  EXPECT_EQ(count(f.host.events, "sleep 16"), 7);
  EXPECT_EQ(screen_at(f, 20, 20), 0xFFFFFFu);
  // One frame with amplitude 10 along x: the offset the seeded generator gives first.
  struct ShiftHost : testing_support::RecordingHost {
    SpriteFixture* f = nullptr;
    int32_t white_x = -1;
    void sleep(int32_t ms) override {
      RecordingHost::sleep(ms);
      for (int x = 0; x < 64; ++x)
        if (screen_at(*f, x, 20) == 0xFFFFFFu) white_x = x;
    }
  } host;
  host.f = &f;
  core::Mt19937 fresh(5489);
  const int32_t dx = libs::sprite::quake_offset(fresh, 10, 1.0f);
  EXPECT_GE(dx, -5);
  EXPECT_LE(dx, 4);
  // An offset is (r & 0x7FFFFFFF) mod a minus a / 2, scaled by the strength
  // and cut toward zero; no number is drawn for an amplitude below 1.
  core::Mt19937 a(5489), b(5489);
  for (const auto& [amplitude, strength] : {std::pair{100, 0.5f}, std::pair{7, 0.3f}, std::pair{1, 1.0f}}) {
    const uint32_t r = b.next_u32();
    const auto raw = static_cast<int32_t>((r & 0x7FFFFFFFu) % static_cast<uint32_t>(amplitude) -
                                          static_cast<uint32_t>(amplitude) / 2);
    EXPECT_EQ(libs::sprite::quake_offset(a, amplitude, strength), static_cast<int32_t>(raw * strength)) << amplitude;
  }
  EXPECT_EQ(libs::sprite::quake_offset(a, 0, 1.0f), 0);
  EXPECT_EQ(libs::sprite::quake_offset(a, -4, 1.0f), 0);
  EXPECT_EQ(a.next_u32(), b.next_u32());
  HllContext ctx{*f.machine, host};
  std::vector<HllValue> args{I(10), I(0), I(16), I(0)};
  EXPECT_EQ(show((*f.lib("QLIMDX").functions.at("QuakeScreen"))(ctx, args)), "Void");
  EXPECT_EQ(host.white_x, 20 + dx);
  EXPECT_EQ(count(host.events, "sleep 16"), 1);
  EXPECT_EQ(screen_at(f, 20, 20), 0xFFFFFFu);  // put back in place at the end
  // No time, no frame; 17 ms take two.
  f.host.events.clear();
  EXPECT_EQ(show(f.call("QLIM2", "QuakeScreen", {I(10), I(10), I(-5)})), "Void");
  EXPECT_EQ(count(f.host.events, "sleep 16"), 0);
  EXPECT_EQ(show(f.call("QLIM2", "QuakeScreen", {I(10), I(10), I(17)})), "Void");
  EXPECT_EQ(count(f.host.events, "sleep 16"), 2);
}

// The engine's pump composes and publishes frames from its own thread while
// Effect runs; it takes the library state lock as every pump does.
TEST(SpriteTransition, EffectWithAConcurrentPump) {
  SpriteFixture f;
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(1), I(64), I(48), I(0), I(0), I(255), I(255)})), "Int(1)");
  struct PacedHost : testing_support::RecordingHost {
    void sleep(int32_t ms) override {
      RecordingHost::sleep(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } host;
  std::atomic<bool> done{false};
  std::atomic<int> published{0};
  std::thread pump([&] {
    while (!done.load()) {
      f.state->with([&](hll::HllState& hs) {
        gfx::GfxContext& g = *hs.gfx;
        const gfx::Texture& shown = g.transition.active && g.transition.output ? *g.transition.output : g.screen;
        if (!shown.pixels.empty()) published.fetch_add(1);
        if (!g.transition.active && g.scene.dirty) render::compose_frame(g);
      });
      std::this_thread::yield();
    }
  });
  HllContext ctx{*f.machine, host};
  std::vector<HllValue> args{I(5), I(200)};
  EXPECT_EQ(show((*f.lib("QLIM2").functions.at("Effect"))(ctx, args)), "Int(1)");
  done.store(true);
  pump.join();
  EXPECT_GT(published.load(), 0);
  EXPECT_EQ(screen_at(f, 2, 2), 0xFF0000u);
}

}  // namespace transition_test
}  // namespace sprite_test
