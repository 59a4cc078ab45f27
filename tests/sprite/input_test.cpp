// Keys, pointer, wheel, pad and Sleep of the sprite family, over an input
// state the tests fill the way the engine pump does.
#include <gtest/gtest.h>

#include "sprite_fixture.h"

namespace sprite_test {
namespace input_test {

constexpr const char* kZ = "ZorvathSpriteEngine";
using namespace std::chrono_literals;

struct InputFixture : SpriteFixture {
  template <typename Fn>
  decltype(auto) input(Fn&& fn) {
    return state->with([&](hll::HllState& hs) { return fn(hs.input); });
  }
  std::size_t peeks() const {
    return static_cast<std::size_t>(std::count(host.events.begin(), host.events.end(), "peek"));
  }
};

TEST(SpriteInput, KeyQueriesReadTheTableThenTheHost) {
  InputFixture f;
  f.input([](hll::InputState& in) {
    in.keys[17] = 1;
    in.keys[30] = 1;
    in.keys[200] = 1;  // beyond the keys the queries read
  });
  struct Row {
    const char* lib;
    const char* fn;
    int32_t key;
    const char* result;
  };
  // The host holds key 1 down and no other.
  f.host.keys_down = {1};
  const Row before[] = {
      {"QLIM2", "Key_IsDown", 30, "Int(1)"},  {"QLIM2", "Key_IsDown", 200, "Int(0)"},
      {"QLIM2", "Key_IsDown", 1, "Int(1)"},   {"QLIM2", "Key_IsDown", 2, "Int(0)"},
      {kZ, "KEY_GetState", 17, "Bool(true)"}, {kZ, "KEY_GetState", 31, "Bool(false)"},
      {kZ, "Key_IsDown", -1, "Int(0)"},
  };
  for (const Row& r : before) EXPECT_EQ(show(f.call(r.lib, r.fn, {I(r.key)})), r.result) << r.fn << " " << r.key;
  // Key_IsDown pumps first; KEY_GetState does not.
  EXPECT_EQ(f.peeks(), 5u);
  f.input([](hll::InputState& in) {
    EXPECT_TRUE(in.key_sets[0].test(30) && in.key_sets[0].test(17) && in.key_sets[0].test(2));
    EXPECT_FALSE(in.key_sets[0].test(200));
    EXPECT_TRUE(in.key_sets[1].test(30));
    EXPECT_FALSE(in.key_sets[1].test(2));
  });

  EXPECT_EQ(show(f.call("QLIM2", "Key_ClearFlagNoCtrl")), "Void");
  EXPECT_EQ(show(f.call("QLIM2", "Key_IsDown", {I(17)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "Key_IsDown", {I(30)})), "Int(0)");
  EXPECT_EQ(show(f.call(kZ, "Key_ClearFlag")), "Int(1)");
  EXPECT_EQ(show(f.call(kZ, "Key_IsDown", {I(17)})), "Int(0)");
  EXPECT_EQ(f.input([](hll::InputState& in) { return in.keys[200]; }), 1);
}

TEST(SpriteInput, PointerPositionWarpAndPhase) {
  InputFixture f;
  std::vector<HllValue> pos{cell::RefInt{}, cell::RefInt{}};
  f.input([](hll::InputState& in) { in.pointer_phase = 0; });
  EXPECT_EQ(show(f.call("QLIM2", "Mouse_SetPos", {I(100), I(50)})), "Int(1)");
  EXPECT_EQ(f.input([](hll::InputState& in) { return in.cursor_request; }), (std::array<int32_t, 3>{100, 50, 1}));
  EXPECT_EQ(show(f.call_ref(kZ, "Mouse_GetPos", pos)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(pos[0]).value, 100);
  EXPECT_EQ(std::get<cell::RefInt>(pos[1]).value, 50);
  // A read moves the phase from moved to read, a button query on to button
  // read, and the next read to polling.
  EXPECT_EQ(f.input([](hll::InputState& in) { return in.pointer_phase; }), 1);
  ASSERT_TRUE(f.call("QLIM2", "Key_IsDown", {I(4)}));
  EXPECT_EQ(f.input([](hll::InputState& in) { return in.pointer_phase; }), 2);
  ASSERT_TRUE(f.call_ref(kZ, "Mouse_GetPos", pos));
  EXPECT_EQ(f.input([](hll::InputState& in) {
    return std::pair{in.pointer_phase, in.update_counter};
  }),
            (std::pair<uint8_t, uint64_t>{3, 2}));
  // Outside the screen, or not known to be inside, the answer is 0.
  for (const std::optional<bool> inside : {std::optional<bool>(false), std::optional<bool>()}) {
    f.input([&](hll::InputState& in) { in.pointer_inside = inside; });
    EXPECT_EQ(show(f.call_ref("QLIM2", "Mouse_GetPos", pos)), "Int(0)");
    EXPECT_EQ(show(f.call("QLIM2", "Mouse_SetPos", {I(1), I(2)})), "Int(0)");
  }
  // The reference kinds are checked when the answers are written.
  EXPECT_EQ(show(f.call(kZ, "Mouse_GetPos", {I(3), I(4)})), "VM error: expected ref int HLL arg, got Int(3)");
  EXPECT_EQ(f.input([](hll::InputState& in) { return in.update_counter; }), 5u);
}

TEST(SpriteInput, WheelEventSurvivesOneClear) {
  InputFixture f;
  const auto wheel = [&] {
    std::vector<HllValue> refs{cell::RefInt{}, cell::RefInt{}};
    EXPECT_EQ(show(f.call_ref("QLIM2", "Mouse_GetWheel", refs)), "Void");
    return std::pair{std::get<cell::RefInt>(refs[0]).value, std::get<cell::RefInt>(refs[1]).value};
  };
  const auto event = [&](int32_t direction) {
    f.input([&](hll::InputState& in) {
      in.wheel = direction;
      in.wheel_pending = true;
      in.wheel_hold = in.wheel_taken = false;
    });
  };
  event(-1);
  EXPECT_EQ(wheel(), (std::pair{0, 1}));
  EXPECT_EQ(wheel(), (std::pair{0, 1}));
  ASSERT_TRUE(f.call(kZ, "Mouse_ClearWheel"));
  EXPECT_EQ(wheel(), (std::pair{0, 0}));

  event(1);
  ASSERT_TRUE(f.call(kZ, "Mouse_ClearWheel"));
  EXPECT_TRUE(f.input([](hll::InputState& in) { return in.wheel_hold; }));
  EXPECT_EQ(wheel(), (std::pair{1, 0}));
  ASSERT_TRUE(f.call(kZ, "Mouse_ClearWheel"));
  EXPECT_EQ(wheel(), (std::pair{0, 0}));
  EXPECT_FALSE(f.input([](hll::InputState& in) { return in.wheel_hold; }));
}

TEST(SpriteInput, PadButtonsAndStickRepeat) {
  InputFixture f;
  f.input([](hll::InputState& in) {
    in.pad_buttons[0] = 1;
    // The pump's record of a stick pushed to the negative x side.
    in.axes[0] = -20000;
    in.x_repeat = hll::AxisRepeat{0, -1, -1, false};
  });
  struct Row {
    int32_t pad, key;
    const char* result;
  };
  const Row rows[] = {{3, 5, "Int(1)"},   {0, 6, "Int(0)"}, {0, 20, "Int(0)"}, {0, 0, "Int(0)"},
                      {0, 256, "Int(0)"}, {0, 1, "Int(1)"}, {0, 2, "Int(0)"}};
  for (const Row& r : rows)
    EXPECT_EQ(show(f.call("QLIM2", "Joypad_IsKeyDown", {I(r.pad), I(r.key)})), r.result) << r.pad << " " << r.key;
  // A clear drops the direction until the first repeat, then every 50 ms.
  const auto pass = [&](std::chrono::milliseconds d) { f.input([&](hll::InputState& in) { in.clock -= d; }); };
  EXPECT_EQ(show(f.call("QLIMDX", "Joypad_ClearKeyDownFlag", {I(0)})), "Void");
  EXPECT_EQ(show(f.call("QLIM2", "Joypad_IsKeyDown", {I(0), I(5)})), "Int(0)");
  EXPECT_EQ(show(f.call("QLIM2", "Joypad_IsKeyDown", {I(0), I(1)})), "Int(0)");
  pass(301ms);
  EXPECT_EQ(show(f.call("QLIM2", "Joypad_IsKeyDown", {I(0), I(1)})), "Int(1)");
  ASSERT_TRUE(f.call("QLIM2", "Joypad_ClearKeyDownFlag", {I(0)}));
  pass(20ms);
  EXPECT_EQ(show(f.call("QLIM2", "Joypad_IsKeyDown", {I(0), I(1)})), "Int(0)");
  pass(31ms);
  EXPECT_EQ(show(f.call("QLIM2", "Joypad_IsKeyDown", {I(0), I(1)})), "Int(1)");
}

TEST(SpriteInput, AnalogAndDigitalSticks) {
  InputFixture f;
  struct Row {
    uint32_t pad;
    int32_t kind, x, y;
    bool connected;
    const char* result;
    float angle, power;
  };
  const Row rows[] = {
      {0, 0, 32767, 0, true, "Bool(true)", 90.0f, 1.0f},   {0, 0, 0, 32767, true, "Bool(true)", 180.0f, 1.0f},
      {0, 0, -32767, 0, true, "Bool(true)", 270.0f, 1.0f}, {0, 0, 0, -32767, true, "Bool(true)", 360.0f, 1.0f},
      {0, 0, -32768, 0, true, "Bool(true)", 270.0f, 1.0f}, {0, 0, 13000, 13000, true, "Bool(true)", 0.0f, 0.0f},
      {0, 1, 32767, 0, true, "Bool(true)", 315.0f, 1.0f},  {0, 2, 32767, 0, true, "Bool(false)", 0.0f, 0.0f},
      {4, 0, 32767, 0, true, "Bool(false)", 0.0f, 0.0f},   {0, 0, 32767, 0, false, "Bool(false)", 0.0f, 0.0f},
  };
  for (const Row& r : rows) {
    f.input([&](hll::InputState& in) {
      in.axes = {r.x, r.y, 0, 0, 0, 0};
      in.pad_active = r.connected;
    });
    std::vector<HllValue> args{I(static_cast<int32_t>(r.pad)), I(r.kind), cell::RefFloat{}, cell::RefFloat{}};
    EXPECT_EQ(show(f.call_ref("QLIM2", "Joypad_GetAnalogStickStatus", args)), r.result);
    EXPECT_FLOAT_EQ(std::get<cell::RefFloat>(args[2]).value, r.angle) << r.x << "," << r.y << " kind " << r.kind;
    EXPECT_FLOAT_EQ(std::get<cell::RefFloat>(args[3]).value, r.power) << r.x << "," << r.y << " kind " << r.kind;
  }
  EXPECT_EQ(show(f.call("QLIM2", "Joypad_GetAnalogStickStatus", {I(0), I(0), I(1), I(2)})),
            "VM error: expected ref float HLL arg, got Int(1)");

  std::vector<HllValue> dirs{I(0),
                             I(0),
                             cell::RefBool{-1, 0, true},
                             cell::RefBool{-1, 0, true},
                             cell::RefBool{-1, 0, true},
                             cell::RefBool{-1, 0, true}};
  EXPECT_EQ(show(f.call_ref("QLIMDX", "Joypad_GetDigitalStickStatus", dirs)), "Bool(true)");
  for (std::size_t i = 2; i < 6; ++i) EXPECT_FALSE(std::get<cell::RefBool>(dirs[i]).value) << i;
  EXPECT_EQ(show(f.call("QLIMDX", "Joypad_GetDigitalStickStatus", {I(0), I(0), I(9)})),
            "VM error: expected ref bool HLL arg, got Int(9)");
}

// The stick's angle is worked out in single precision with the float value
// of 180 / pi, so that angles agree to the last bit: the two rows are points
// where the nearest float to the true constant gives another angle.
TEST(SpriteInput, AnalogAngleInSinglePrecision) {
  InputFixture f;
  struct Row {
    int32_t x, y;
    float angle;
  };
  const Row rows[] = {{14000, -30469, 0x1.8ad92p+4f}, {14000, 6275, 0x1.c89206p+6f}, {20000, 15000, 0x1.fb7ac6p+6f}};
  for (const Row& r : rows) {
    f.input([&](hll::InputState& in) {
      in.axes = {r.x, r.y, 0, 0, 0, 0};
      in.pad_active = true;
    });
    std::vector<HllValue> args{I(0), I(0), cell::RefFloat{}, cell::RefFloat{}};
    EXPECT_EQ(show(f.call_ref("QLIM2", "Joypad_GetAnalogStickStatus", args)), "Bool(true)");
    EXPECT_EQ(std::get<cell::RefFloat>(args[2]).value, r.angle) << r.x << "," << r.y;
  }
}

// A short argument list names the first argument missing, by value or by
// reference; what was written before it stays written.
TEST(SpriteInput, ShortListsNameTheMissingArgument) {
  InputFixture f;
  const Step steps[] = {
      {"QLIM2", "Mouse_SetPos", {I(1)}, "VM error: missing HLL argument 1"},
      {"QLIM2", "Joypad_IsKeyDown", {I(0)}, "VM error: missing HLL argument 1"},
      {"QLIMDX", "Joypad_IsKeyDown", {}, "VM error: missing HLL argument 0"},
      {"QLIM2", "Joypad_GetAnalogStickStatus", {I(0)}, "VM error: missing HLL argument 1"},
      {"QLIM2", "Joypad_GetAnalogStickStatus", {I(0), I(0)}, "VM error: missing mutable HLL argument 2"},
      {kZ, "Key_IsDown", {}, "VM error: missing HLL argument 0"},
  };
  run_steps(f, steps);
  std::vector<HllValue> three{I(0), I(0), cell::RefFloat{-1, 0, 5.0f}};
  EXPECT_EQ(show(f.call_ref("QLIM2", "Joypad_GetAnalogStickStatus", three)),
            "VM error: missing mutable HLL argument 3");
  EXPECT_EQ(std::get<cell::RefFloat>(three[2]).value, 0.0f) << "the angle is written first";
}

// Consecutive Sleep calls are kept 12 ms apart on the host's clock.
TEST(SpriteInput, SleepPacesFrames) {
  InputFixture f;
  struct Row {
    uint32_t advance;
    const char* slept;  // the host's last event after the call
  };
  // The time kept is the one before the sleep: calls 5 ms apart sleep 7.
  const Row rows[] = {{0, "sleep 12"}, {0, "none"}, {5, "sleep 7"}, {40, "none"}, {11, "sleep 1"}, {12, "none"}};
  for (const Row& r : rows) {
    f.host.clock_ms += r.advance;
    f.host.events.clear();
    EXPECT_EQ(show(f.call(kZ, "Sleep")), "Void");
    EXPECT_EQ(f.host.events.empty() ? "none" : f.host.events.back(), r.slept) << r.advance;
  }
  // A clock that runs back never makes a long sleep.
  f.host.clock_ms -= 1000;
  f.host.events.clear();
  ASSERT_TRUE(f.call(kZ, "Sleep"));
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"sleep 12"}));
}

}  // namespace input_test
}  // namespace sprite_test
