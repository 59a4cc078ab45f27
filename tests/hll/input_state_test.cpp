// Tests for the input state: keys and text input, the pad-axis repeat over an
// injected clock, and the parts engine's snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hll/input_state.h"

namespace input_state_test {

namespace {

using hll::InputState;

TEST(InputState, KeysAndTextInput) {
  InputState s;
  s.set_key(256, true);
  s.set_key(65, true);
  EXPECT_EQ(s.keys[65], 1);
  s.set_key(65, false);
  EXPECT_EQ(s.keys[65], 0);

  s.commit_text("ab");  // text input not active: nothing happens
  EXPECT_EQ(s.text.view(), "");
  s.text_input_active = true;
  s.set_composition("x");
  EXPECT_TRUE(s.composing);
  s.set_key(8, true);  // composing: Backspace leaves the committed text alone
  s.commit_text("abc");
  EXPECT_EQ(s.text.view(), "abc");
  EXPECT_FALSE(s.composing);
  EXPECT_EQ(s.composition, "");
  s.set_key(8, false);
  s.set_key(8, true);
  EXPECT_EQ(s.text.view(), "ab");
  s.set_composition("");
  EXPECT_FALSE(s.composing);
  s.commit_text(std::string("d\0e", 3));  // only the bytes before a zero byte
  EXPECT_EQ(s.text.view(), "abd");
}

TEST(InputState, AxisDirectionThresholds) {
  const std::pair<int32_t, int8_t> cases[] = {{-13500, 0},  {-13501, -1}, {13500, 0}, {13501, 1},
                                              {-40000, -1}, {40000, 1},   {0, 0}};
  for (const auto& [value, dir] : cases) {
    InputState s;
    s.axis_event(0, value);
    EXPECT_EQ(s.x_repeat.direction, dir) << value;
    EXPECT_TRUE(s.pad_active);
    EXPECT_GE(s.axes[0], -32768);
    EXPECT_LE(s.axes[0], 32767);
  }
}

TEST(InputState, HeldStickRepeatsAfter300ThenEvery50Ms) {
  InputState s;
  s.axis_event(0, -20000);
  // Each step: the time of the poll, and its answer for code 1 (X negative);
  // "clear" clears the flags at that time.
  struct Step {
    uint64_t t;
    bool clear;
    bool expected;
  };
  const Step steps[] = {
      {0, false, true},   {0, false, true},    {10, true, false},  {11, false, false},  {309, false, false},
      {310, false, true}, {310, false, true},  {320, true, false}, {369, false, false}, {370, false, true},
      {380, true, false}, {429, false, false}, {430, false, true},
  };
  for (const Step& st : steps) {
    if (st.clear) {
      EXPECT_EQ(s.clear_pad_flags_at(st.t), st.t);
      continue;
    }
    EXPECT_EQ(s.pad_key_down_at(1, st.t), st.expected) << st.t;
    EXPECT_FALSE(s.pad_key_down_at(2, st.t)) << st.t;
  }
  // Releasing the stick stops the repeat at once.
  s.clear_pad_flags_at(500);
  s.axis_event(0, 0);
  EXPECT_FALSE(s.pad_key_down_at(1, 10000));
}

TEST(InputState, PadCodesAndDisarmedDeadline) {
  InputState s;
  s.pad_buttons[0] = 1;
  s.pad_buttons[14] = 1;
  EXPECT_TRUE(s.pad_key_down_at(5, 0));
  EXPECT_TRUE(s.pad_key_down_at(19, 0));
  EXPECT_FALSE(s.pad_key_down_at(20, 0));
  EXPECT_FALSE(s.pad_key_down_at(0, 0));
  // Direction set but never cleared into a deadline: the deadline 0 never fires.
  s.y_repeat.direction = 1;
  EXPECT_FALSE(s.pad_key_down_at(4, UINT64_MAX));
  s.clear_pad_flags_at(7);
  EXPECT_EQ(s.pad_buttons[0], 0);
}

TEST(InputState, PartsSnapshot) {
  InputState s;
  s.keys[1] = 1;
  s.keys[70] = 1;
  s.wheel = -1;
  s.pointer_x = 12;
  s.pointer_y = 34;
  s.pointer_phase = 0;
  hll::PartsInput in = s.parts_input_snapshot();
  EXPECT_TRUE(in.keys.test(70));
  EXPECT_TRUE(in.left_button);
  EXPECT_FALSE(in.right_button);
  EXPECT_TRUE(in.wheel_down);
  EXPECT_FALSE(in.wheel_up);
  EXPECT_EQ(in.x, 12);
  EXPECT_EQ(in.y, 34);
  EXPECT_TRUE(s.key_sets[1].test(70));
  EXPECT_EQ(s.pointer_phase, 1);
  EXPECT_EQ(s.update_counter, 1u);
  s.parts_input_snapshot();
  EXPECT_EQ(s.pointer_phase, 3);

  // Wheel hold keeps a taken wheel from being reported again.
  s.wheel_hold = true;
  EXPECT_TRUE(s.wheel_taken);
  EXPECT_FALSE(s.parts_input_snapshot().wheel_down);
  s.report_keys = false;
  s.report_mouse = false;
  in = s.parts_input_snapshot();
  EXPECT_FALSE(in.keys.any());
  EXPECT_FALSE(in.left_button);
  EXPECT_EQ(s.update_counter, 3u);
}

}  // namespace

}  // namespace input_state_test
