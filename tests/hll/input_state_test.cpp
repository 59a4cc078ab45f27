// Tests for the input state: keys and text input, the pad-axis repeat over an
// injected clock, and the parts engine's snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hll/input_state.h"
#include "hll/state.h"
#include "parts/compose.h"
#include "parts/input.h"
#include "parts/messages.h"
#include "vm/vm.h"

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

// Keys and text from the host reach the focused text box of a parts engine:
// the events go into the input state, the snapshot carries the key edges and
// the typed text (backspace and return in their place) into the engine's
// input record, and the update's input pass edits the box and tells the script.
TEST(InputState, TypingReachesTheFocusedTextBox) {
  struct Row {
    const char* name;
    parts::GuiWidgetKind kind;
    const char* expected;
  };
  const Row rows[] = {
      {"a text box", parts::GuiWidgetKind::TextBox, "ac"},
      {"a multi-line box keeps return", parts::GuiWidgetKind::MultiTextBox, "ac\n"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    parts::PartsEngineState e = parts::new_engine(640, 480);
    e.controller_mode = true;
    parts::input::begin_input(e);
    parts::reset_part_state(e, 1, 0, parts::PartContentKind::Cg);
    parts::Part& p = *e.find(1);
    parts::set_content_size(p.states[0], 100, 20, p.origin_mode, 0, 0);
    p.clickable = 1;
    p.widget = parts::make_widget(r.kind);
    parts::mark_changed(e, 1);
    const parts::input::InputOptions options;
    InputState s;
    const auto update = [&] {
      hll::copy_to_parts(s.parts_input_snapshot(), e.input);
      parts::update_input(e, options, nullptr, 16);
    };
    s.pointer_x = 5;
    s.pointer_y = 5;
    s.set_key(1, true);
    update();
    s.set_key(1, false);
    update();
    ASSERT_EQ(e.input.focus_part, 1);
    EXPECT_TRUE(parts::input::focus_wants_text(e));
    parts::clear_messages(e);

    // Text arrives committed by the host; backspace and return as keys.
    s.commit_text("a");
    s.commit_text("b");
    s.set_key(8, true);
    s.set_key(8, false);
    s.commit_text("c");
    s.set_key(13, true);
    s.set_key(13, false);
    update();
    const parts::Part& after = *e.find(1);
    const core::VexlonString& text = r.kind == parts::GuiWidgetKind::TextBox
                                         ? after.widget->get<parts::GuiWidgetKind::TextBox>()->text
                                         : after.widget->get<parts::GuiWidgetKind::MultiTextBox>()->text;
    EXPECT_EQ(text.view(), r.expected);
    std::vector<std::pair<int32_t, int32_t>> keys;
    for (const parts::PartsMessage& m : e.messages.messages)
      if (m.type == 14 || m.type == 17) keys.emplace_back(m.type, m.variables.at(0).i);
    EXPECT_EQ(keys, (std::vector<std::pair<int32_t, int32_t>>{{14, 8}, {14, 13}, {17, 8}, {17, 13}}));
    EXPECT_TRUE(e.input.typed_text.empty());
    EXPECT_TRUE(s.pending_text.empty());
  }
}

TEST(InputState, KeyEdgesAndTextWaitForTheSnapshot) {
  InputState s;
  s.set_key(65, true);
  s.set_key(65, true);  // a repeat is no new edge
  s.set_key(65, false);
  s.set_key(66, false);  // up without down: no edge
  s.commit_text("\xc3\xa9x");
  hll::PartsInput in = s.parts_input_snapshot();
  EXPECT_EQ(in.keys_down, (std::vector<int32_t>{65}));
  EXPECT_EQ(in.keys_up, (std::vector<int32_t>{65}));
  EXPECT_EQ(in.text, U"\u00e9x");
  in = s.parts_input_snapshot();
  EXPECT_TRUE(in.keys_down.empty());
  EXPECT_TRUE(in.text.empty());
  // A host that floods events between snapshots is held to a bound.
  for (int i = 0; i < 10000; ++i) {
    s.set_key(70, true);
    s.set_key(70, false);
    s.commit_text("z");
  }
  in = s.parts_input_snapshot();
  EXPECT_EQ(in.keys_down.size(), InputState::kMaxPendingKeyEdges);
  EXPECT_EQ(in.text.size(), InputState::kMaxPendingText);
}

TEST(InputState, HitDebugFollowsTheRunsOptions) {
  vm::VmOptions options;
  EXPECT_FALSE(hll::state::create(options, {}, true, nullptr).value().parts.hit_debug);
  options.parts_hit_debug = true;
  EXPECT_TRUE(hll::state::create(options, {}, true, nullptr).value().parts.hit_debug);
}

TEST(InputState, ActivitySwitchesFollowTheRunsOptions) {
  vm::VmOptions options;
  EXPECT_FALSE(hll::state::create(options, {}, true, nullptr).value().activity_diagnostics.debug);
  options.parts_activity_debug = true;
  options.parts_activity_dump_all = "/tmp/acts";
  const auto with_switches = hll::state::create(options, {}, true, nullptr).value();
  EXPECT_TRUE(with_switches.activity_diagnostics.debug);
  EXPECT_EQ(with_switches.activity_diagnostics.dump_all_dir, "/tmp/acts");
  EXPECT_FALSE(with_switches.activity_diagnostics.dump_dir);
}

}  // namespace

}  // namespace input_state_test
