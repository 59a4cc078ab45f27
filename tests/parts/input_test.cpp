// The input pass: frames of pointer, wheel and keys in, messages, part states
// and sounds out.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/input.h"
#include "parts/messages.h"
#include "testing/log_capture.h"

namespace input_test {

using namespace parts;

namespace {

// Keeps the sound numbers in playing order, so a test can check how often a sound was played as
// well as which one.
struct RecordingPlayer : MotionSoundPlayer {
  std::vector<int32_t> played;
  void play_sound(int32_t number) override { played.push_back(number); }
};

// GoogleTest builds a new fixture object for each test, so engine, sounds and options start afresh
// and nothing carries over between tests.
class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    e.controller_mode = true;
    // This opens one input span. A test that calls end_input once therefore closes input, and one
    // that calls begin_input again is at depth 2.
    input::begin_input(e);
  }

  // Part n at (x, y): a w x h CG in state 0, something in states 1 and 2,
  // clickable and taking the cursor.
  Part& button(int32_t n, int32_t x, int32_t y, int32_t w = 20, int32_t h = 20) {
    // The look follows the input: state 0 at rest, 1 under the cursor, 2 while pressed. Each gets
    // content, so that a change of state has something to show.
    for (int i = 0; i < 3; ++i) {
      reset_part_state(e, n, i, PartContentKind::Cg);
      Part& p = *e.find(n);
      p.states[i].content_width = w;
      p.states[i].content_height = h;
    }
    set_pos(e, n, x, y);
    Part& p = *e.find(n);
    // Needs the origin mode and position of the part, so it comes after set_pos.
    set_content_size(p.states[0], w, h, p.origin_mode, p.own.x, p.own.y);
    p.clickable = 1;
    p.pass_cursor = 0;
    mark_changed(e, n);
    update_matrix(e);
    return *e.find(n);
  }

  // Runs one pass of 16 time units. The left argument is the level of the button, not an edge: a
  // press is a true after a false, and a click needs a later call with false. The wheel counts are
  // overwritten on each call, while the right button and the keys keep what a test put there.
  input::InputOutcome frame(int32_t x, int32_t y, bool left = false, int32_t forward = 0, int32_t backward = 0) {
    e.input.cursor_x = x;
    e.input.cursor_y = y;
    e.input.left = left;
    e.input.wheel_forward = forward;
    e.input.wheel_backward = backward;
    // Brings placement up to date first, so that changes made between frames, such as set_z, count
    // in this pass.
    update_matrix(e);
    return input::process_input(e, options, &sounds, 16);
  }

  // The queued messages as "type@part:variables", emptying the queue.
  std::vector<std::string> take() {
    // Four variables give "8@1:5,5,105,5" and none gives "7@1:". Part 0 stands for messages that
    // belong to no part.
    std::vector<std::string> out;
    for (const PartsMessage& m : e.messages.messages) {
      std::string vars;
      for (const MessageVariable& v : m.variables) vars += fmt::format("{}{}", vars.empty() ? "" : ",", v.i);
      out.push_back(fmt::format("{}@{}:{}", m.type, m.part, vars));
    }
    // Emptying the queue makes the next call return just what came after this one; tests also call
    // take() merely to discard earlier messages.
    clear_messages(e);
    return out;
  }

  using Msgs = std::vector<std::string>;
  PartsEngineState e = new_engine(640, 480);
  RecordingPlayer sounds;
  input::InputOptions options;
};

TEST_F(Input, HoverEnterRestAndLeave) {
  button(1, 0, 0).on_cursor_sound = 7;
  frame(10, 10);
  // Entering sends 1, resting 6 with the time rested so far, and moving 2. The time is reported
  // before the pass adds its own 16, so the first report is 0 and the second 16.
  EXPECT_EQ(take(), (Msgs{"1@1:10,10", "6@1:10,10,0", "2@1:10,10"}));
  EXPECT_EQ(e.find(1)->current_state, 1u);
  EXPECT_EQ(e.input.active_part, 1);
  frame(10, 10);
  EXPECT_EQ(take(), (Msgs{"6@1:10,10,16"})) << "still: no move message, time grows";
  frame(100, 100);
  EXPECT_EQ(take(), (Msgs{"3@1:100,100"}));
  EXPECT_EQ(e.find(1)->current_state, 0u);
  EXPECT_EQ(e.find(1)->hover, 0);
  // One entry after three frames: the sound belongs to entering the part, not to staying on it or
  // leaving it.
  EXPECT_EQ(sounds.played, (std::vector<int32_t>{7}));
}

TEST_F(Input, PassCursorOverlap) {
  button(1, 0, 0);
  button(2, 0, 0);
  // The higher z puts part 2 in front of part 1, which lies at the same place.
  set_z(e, 2, 5);
  frame(5, 5);
  EXPECT_EQ(e.find(2)->hover, 1);
  EXPECT_EQ(e.find(1)->hover, 0) << "the front part takes the cursor";
  take();
  // A front part that passes the cursor lets the part behind hover too, but it still takes the
  // press for itself.
  e.find(2)->pass_cursor = 1;
  frame(5, 5, true);
  EXPECT_EQ(e.find(1)->hover, 1);
  const Msgs m = take();
  EXPECT_NE(std::ranges::find(m, "14@2:1"), m.end());
  EXPECT_EQ(std::ranges::find(m, "14@1:1"), m.end()) << "only the front part takes the press";
  EXPECT_EQ(e.find(2)->current_state, 2u);
  EXPECT_EQ(e.find(1)->current_state, 1u) << "the back part shows its on-cursor look";
}

TEST_F(Input, PressHoldRelease) {
  button(1, 0, 0).click_sound = 3;
  frame(5, 5);
  take();
  frame(5, 5, true);
  // Message 14 is the press, 15 the hold on each later frame, and 17 the release, each with button
  // number 1. The rest time runs on through the press: 16, 32, 48.
  EXPECT_EQ(take(), (Msgs{"6@1:5,5,16", "14@1:1"}));
  EXPECT_EQ(e.find(1)->current_state, 2u);
  EXPECT_EQ(e.input.focus_part, 1);
  frame(5, 5, true);
  EXPECT_EQ(take(), (Msgs{"6@1:5,5,32", "15@1:1"}));
  frame(5, 5, false);
  // On release over the pressed part the click, message 5 with position and button, comes before
  // the release message 17.
  EXPECT_EQ(take(), (Msgs{"6@1:5,5,48", "5@1:5,5,1", "17@1:1"}));
  EXPECT_EQ(e.find(1)->current_state, 1u);
  EXPECT_EQ(e.input.click_part, 1);
  EXPECT_EQ(e.input.pressed_part, 0);
  // Checked after the whole press and release, so this fixes that the sound plays once, not on
  // which edge.
  EXPECT_EQ(sounds.played, (std::vector<int32_t>{3}));
  frame(5, 5);
  EXPECT_EQ(e.input.click_part, 0) << "the next pass clears the click while input is open";
}

TEST_F(Input, PressMoveOffRelease) {
  button(1, 0, 0);
  // The part is entered and pressed in the same frame; no earlier hover frame is needed.
  frame(5, 5, true);
  take();
  frame(50, 50, true);
  EXPECT_EQ(take(), (Msgs{"3@1:50,50"}));
  EXPECT_EQ(e.find(1)->current_state, 0u);
  // Letting go away from the pressed part sends it neither click nor release, yet the press itself
  // must end, or pressed_part would outlive the button.
  frame(50, 50, false);
  EXPECT_EQ(take(), Msgs{});
  EXPECT_EQ(e.input.pressed_part, 0);
  EXPECT_EQ(e.input.click_part, 0);
}

// A part released in the middle of a press leaves nothing of it behind: the
// part made again under its number is a new part, and the button let go over
// it is no click, no drop and no focus of the old one.
TEST_F(Input, PartMadeAgainInheritsNoPress) {
  button(1, 0, 0).draggable = 1;
  button(2, 100, 0);
  frame(5, 5, true);
  frame(105, 5, true);  // dragging 1 over 2
  take();
  // Confirms that a drag over part 2 is under way; without it the checks below would prove
  // nothing.
  ASSERT_EQ(e.input.drop_target, 2);
  release_part(e, 1);
  // The new part 1 is put over part 2 and in front of it, right under the cursor. A press
  // remembered by number alone would now look like a click on it.
  button(1, 100, 0);
  set_z(e, 1, 5);
  // The press, focus and drag are gone before any further frame runs, so releasing the part is
  // what clears them.
  EXPECT_FALSE(e.input.drag_source);
  EXPECT_FALSE(e.input.drop_target);
  EXPECT_EQ(e.input.pressed_part, 0);
  EXPECT_EQ(e.input.focus_part, 0);
  frame(105, 5, false);
  // Compares the message type and not the whole list, because the new part may properly get hover
  // messages of its own.
  for (const std::string& m : take()) {
    EXPECT_NE(m.substr(0, 4), "5@1:") << "a click of the old press";
    EXPECT_NE(m.substr(0, 2), "9@") << "the end of the old drag";
    EXPECT_NE(m.substr(0, 3), "12@") << "a drop of the old drag";
  }
  EXPECT_EQ(e.input.click_part, 0);
}

TEST_F(Input, ClickMissPlaysItsSound) {
  button(1, 0, 0);
  e.input.click_miss_sound = 9;
  frame(100, 100, true);
  frame(100, 100, false);
  // Press and release on empty ground together play the miss sound once.
  EXPECT_EQ(sounds.played, (std::vector<int32_t>{9}));
  frame(5, 5, true);
  frame(5, 5, false);
  EXPECT_EQ(sounds.played, (std::vector<int32_t>{9})) << "a click on a part is no miss";
}

TEST_F(Input, Groups) {
  button(1, 0, 0).group_number = 3;
  // With the cursor switched off for group 3 the part does not hover, and so the press finds
  // nothing either.
  set_group_decide_on_cursor(e, 3, false);
  frame(5, 5, true);
  EXPECT_EQ(e.find(1)->hover, 0);
  EXPECT_EQ(take(), Msgs{});
  // The button has to go up before the flags change, so that the next frame with it down is a new
  // press.
  frame(5, 5, false);
  set_group_decide_on_cursor(e, 3, true);
  set_group_decide_click(e, 3, false);
  frame(6, 6, true);
  EXPECT_EQ(take(), (Msgs{"1@1:6,6", "6@1:6,6,0", "2@1:6,6"})) << "hover messages, no press";
  EXPECT_EQ(e.input.pressed_part, 0);
  EXPECT_EQ(e.find(1)->current_state, 1u);
}

TEST_F(Input, InactiveController) {
  Part& p = button(1, 0, 0);
  frame(5, 5);
  ASSERT_EQ(e.find(1)->current_state, 1u);
  // The part now belongs to controller 2 while controller 1 is active. Its hover and look are
  // dropped on the next pass, but no leave message 3 is sent.
  p.controller_index = 2;
  e.controllers_in_use = true;
  e.active_controller = 1;
  take();
  frame(5, 5);
  EXPECT_EQ(e.find(1)->hover, 0);
  EXPECT_EQ(e.find(1)->current_state, 0u);
  EXPECT_EQ(take(), Msgs{});
  e.active_controller = kSystemController;
  frame(5, 5);
  EXPECT_EQ(e.find(1)->hover, 1) << "with no active controller every part takes input";
}

TEST_F(Input, BeganFalseOnlyTracksHover) {
  button(1, 0, 0);
  // Closes the one span opened by SetUp. Hover and active part are still tracked, while the part
  // gets no messages and keeps its look.
  input::end_input(e);
  ASSERT_FALSE(e.input.began);
  frame(5, 5, false, 2, 0);
  EXPECT_EQ(e.find(1)->hover, 1);
  EXPECT_EQ(e.input.active_part, 1);
  EXPECT_EQ(e.find(1)->current_state, 0u);
  EXPECT_EQ(take(), (Msgs{"4@0:2,0"})) << "only the global wheel message";
}

TEST_F(Input, Version14AlphaZeroTakesNoInput) {
  button(1, 0, 0);
  set_alpha(e, 1, 0);
  // Alpha 0 shuts a part out of input only under this option; without it the invisible part still
  // hovers.
  options.version14 = true;
  frame(5, 5);
  EXPECT_EQ(e.find(1)->hover, 0);
  options.version14 = false;
  frame(5, 5);
  EXPECT_EQ(e.find(1)->hover, 1);
}

TEST_F(Input, WheelOverScrollbar) {
  button(1, 0, 0, 16, 120);
  gui_api::ensure_scrollbar(e, 1, true, 0);
  frame(5, 50);
  take();
  frame(5, 50, false, 0, 1);
  // Message 20 carries the new position and the total of 100. The wheel message goes first to the
  // part under the cursor, then to part 0.
  EXPECT_EQ(take(), (Msgs{"6@1:5,50,16", "20@1:20,100", "4@1:0,1", "4@0:0,1"}));
  EXPECT_EQ(e.find(1)->widget->scrollbar()->notified_scroll_pos, 20);
  ScrollbarWidget& s = *e.find(1)->widget->scrollbar();
  s.move_size_by_wheel = 0;
  // Three steps of 1 from 78 would give 81, but the position ends at total minus view, 100 - 20 =
  // 80.
  s.scroll_pos = 78;
  const input::InputOutcome out = frame(5, 50, false, 0, 3);
  EXPECT_EQ(s.scroll_pos, 80) << "a wheel step of 0 is 1, clamped to the range";
  EXPECT_EQ(out.touched, (std::vector<int32_t>{1}));
  EXPECT_EQ(take(), (Msgs{"6@1:5,50,32", "20@1:80,100", "4@1:0,3", "4@0:0,3"}));
  frame(5, 50, false, 2, 2);
  EXPECT_EQ(take(), (Msgs{"6@1:5,50,48", "4@1:2,2", "4@0:2,2"})) << "equal counts change nothing";
}

TEST_F(Input, ScrollbarPressAndThumbDrag) {
  button(1, 0, 0, 16, 120);
  ScrollbarWidget& s = *gui_api::ensure_scrollbar(e, 1, true, 0);
  frame(5, 5, true);  // the up button at 0: no change
  EXPECT_EQ(take(), (Msgs{"1@1:5,5", "6@1:5,5,0", "2@1:5,5", "14@1:1"}));
  frame(5, 5, false);
  EXPECT_EQ(s.scroll_pos, 0) << "the click on the pressed scrollbar does nothing more";
  take();
  // The down button takes the last 16 of 120 pixels, from y 104 on, so 110 is on it. One press
  // moves the position by 10.
  frame(5, 110, true);  // the down button
  EXPECT_EQ(s.scroll_pos, 10);
  frame(5, 110, false);
  take();
  // The thumb (16 + round(10 / 80 x 71) = 25, 17 long): grab at 30, drag to 65.
  frame(5, 30, true);
  EXPECT_TRUE(e.input.thumb_grab);
  // The offset, 30 - 25 = 5, is where on the thumb it was grabbed. It is subtracted while dragging
  // so that the thumb does not jump to the cursor.
  EXPECT_EQ(e.input.thumb_offset, 5);
  frame(5, 65, true);
  EXPECT_EQ(s.scroll_pos, 50) << "(65 - 5 - 16) / 71 x 80 = 49.6";
  frame(5, 65, false);
  EXPECT_FALSE(e.input.thumb_grab);
}

TEST_F(Input, DragAndDrop) {
  button(1, 0, 0).draggable = 1;
  button(2, 100, 0);
  frame(5, 5);
  frame(5, 5, true);
  take();
  input::InputOutcome out = frame(5, 5, true);
  EXPECT_FALSE(out.drag_move) << "no movement, no drag";
  take();
  out = frame(105, 5, true);
  ASSERT_TRUE(out.drag_move);
  // The move is given as part number and distance since the last frame: 105 - 5 = 100 across, 0
  // down.
  EXPECT_EQ(*out.drag_move, (input::DragMove{1, 100, 0}));
  Msgs m = take();
  // Only the tail is compared, since hover messages come earlier in the queue. Message 7 starts
  // the drag, 8 gives the press point and the cursor, and 10 tells part 2 that part 1 has come
  // over it.
  const Msgs drag(m.end() - 3, m.end());
  EXPECT_EQ(drag, (Msgs{"7@1:", "8@1:5,5,105,5", "10@2:1"}));
  frame(106, 5, true);
  m = take();
  EXPECT_EQ(Msgs(m.end() - 2, m.end()), (Msgs{"8@1:5,5,106,5", "11@2:1,106,5"}));
  frame(106, 5, false);
  m = take();
  // On release the source gets 9 first, then the target gets the drop, 12, and after it the leave
  // message, 13.
  EXPECT_EQ(Msgs(m.end() - 3, m.end()), (Msgs{"9@1:", "12@2:1,106,5", "13@2:1"}));
  EXPECT_FALSE(e.input.drag_source);
  EXPECT_FALSE(e.input.drop_target);
}

TEST_F(Input, NumbersWithoutPartsArePassedOver) {
  button(1, 0, 0).draggable = 1;
  button(2, 100, 0);
  frame(5, 5, true);
  // Numbers left in the draw order after their parts went away.
  e.parts.erase(2);
  e.draw_order.push_back(2);
  e.draw_order.push_front(77);
  const input::InputOutcome out = frame(105, 5, true);
  EXPECT_TRUE(out.drag_move);
  frame(105, 5, false);
  // Getting here is the result: both passes ran over numbers that find no part.
  SUCCEED();
}

TEST_F(Input, TypingIntoTextBoxes) {
  Part& p = button(1, 0, 0);
  p.widget = make_widget(GuiWidgetKind::TextBox);
  // The click gives the box the focus, which decides where the typed text goes.
  frame(5, 5, true);
  frame(5, 5, false);
  take();
  e.input.keys_down = {65, 66};
  e.input.keys_up = {65};
  // The b is removed by the backspace, c follows the a, and the line feed is dropped, which leaves
  // "ac".
  e.input.typed_text = U"ab\bc\n";
  const input::InputOutcome out = frame(5, 5);
  EXPECT_EQ(e.find(1)->widget->get<GuiWidgetKind::TextBox>()->text.view(), "ac");
  EXPECT_EQ(out.touched, (std::vector<int32_t>{1}));
  const Msgs m = take();
  // Keys use the same message types as buttons, 14 for down and 17 for up, with the key number as
  // the variable.
  EXPECT_EQ(Msgs(m.end() - 3, m.end()), (Msgs{"14@1:65", "14@1:66", "17@1:65"}));
  // The pass uses up the typed text; left in place it would be typed again on the next frame.
  EXPECT_TRUE(e.input.typed_text.empty());

  struct Row {
    const char* name;
    GuiWidgetKind kind;
    int32_t max_length;
    bool selected_all;
    std::u32string typed;
    const char* expected;
  };
  const Row rows[] = {
      {"max length 1 drops the b", GuiWidgetKind::TextBox, 1, false, U"ab\bc", "c"},
      {"line feed is dropped in a text box", GuiWidgetKind::TextBox, 0, false, U"a\nb", "oldab"},
      {"line feed is kept in a multi-line box", GuiWidgetKind::MultiTextBox, 0, false, U"a\nb",
       "old"
       "a\nb"},
      {"selected text is replaced", GuiWidgetKind::TextBox, 0, true, U"x", "x"},
      {"control characters are dropped", GuiWidgetKind::TextBox, 0, false,
       U"\x01\x7f\x9f"
       "z",
       "oldz"},
      {"backspace past the start", GuiWidgetKind::TextBox, 0, false, U"\b\b\b\b\b", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    GuiWidget w = make_widget(r.kind);
    if (auto* t = w.get<GuiWidgetKind::TextBox>()) {
      // Text boxes start with "old", or "gone" when selected, so that a leftover shows in the
      // result. The row with length 1 starts empty: a fits, b is dropped, the backspace removes a,
      // and c fits again.
      t->text = core::VexlonString::from_raw(r.kind == GuiWidgetKind::TextBox && r.selected_all ? "gone" : "old");
      t->max_length = r.max_length;
      t->selected_all = r.selected_all;
      if (r.max_length == 1) t->text = core::VexlonString::empty();
    }
    if (auto* t = w.get<GuiWidgetKind::MultiTextBox>()) {
      t->text = core::VexlonString::from_raw("old");
      t->max_length = r.max_length;
    }
    // The part gets a copy of w, so the outcome has to be read back from the part and not from w.
    // The focus from the click above still holds.
    e.find(1)->widget = w;
    e.input.typed_text = r.typed;
    frame(5, 5);
    const GuiWidget& after = *e.find(1)->widget;
    const core::VexlonString& text = after.get<GuiWidgetKind::TextBox>()
                                         ? after.get<GuiWidgetKind::TextBox>()->text
                                         : after.get<GuiWidgetKind::MultiTextBox>()->text;
    EXPECT_EQ(text.view(), r.expected);
  }
  e.find(1)->widget = make_widget(GuiWidgetKind::TextBox);
  e.find(1)->widget->get<GuiWidgetKind::TextBox>()->read_only = true;
  e.input.typed_text = U"q";
  frame(5, 5);
  EXPECT_TRUE(e.find(1)->widget->get<GuiWidgetKind::TextBox>()->text.is_empty()) << "read-only boxes take no typing";
}

TEST_F(Input, ListBoxHoverClickAndWheel) {
  Part& p = button(1, 0, 0, 160, 60);
  p.widget = make_widget(GuiWidgetKind::ListBox);
  ListBoxWidget& l = *p.widget->get<GuiWidgetKind::ListBox>();
  l.items.resize(5);
  l.height = 60;
  frame(5, 1);
  EXPECT_EQ(l.on_cursor_index, 0) << "inside the top margin the index truncates to 0";
  frame(5, 45);
  // Rows are 20 high, so y 45 falls into the third row, index 2, with or without the small top
  // margin.
  EXPECT_EQ(l.on_cursor_index, 2);
  frame(5, 45, true);
  frame(5, 45, false);
  EXPECT_EQ(l.select_index, 2);
  // Five single steps ask for more than there is to scroll: 5 rows of 20 make 100, and 60 of them
  // are in view.
  for (int i = 0; i < 5; ++i) frame(5, 45, false, 0, 1);
  EXPECT_EQ(l.scroll_pos, 40) << "the wheel stops at 5 x 20 - 60";
  frame(500, 45);
  EXPECT_EQ(l.on_cursor_index, -1);
}

TEST_F(Input, HitDebugLinesOnThePressEdge) {
  button(1, 0, 0).group_number = 2;
  // The front part passes the cursor, so the part behind is examined as well and both appear,
  // front to back.
  button(2, 0, 0).pass_cursor = 1;
  set_z(e, 2, 3);
  std::string out;
  options.hit_debug = &out;
  frame(5, 5);
  EXPECT_EQ(out, "") << "only a press edge writes";
  frame(5, 5, true);
  // The text is compared exactly, so any change to a field or its order shows here. Part 1 reads
  // consumed=true because part 2 in front has already taken the press.
  EXPECT_EQ(out,
            "HIT 2 ctrl=0 grp=-1 input=true click=true pass=true dg=-1 z=3 parent=-1 type=Cg wh=20x20 pos=Point { x: "
            "0, y: 0 } alpha=255 pixel_a=-1 pd=false\n"
            "HIT 1 ctrl=0 grp=2 input=true click=true pass=false dg=-1 z=1 parent=-1 type=Cg wh=20x20 pos=Point { x: "
            "0, y: 0 } alpha=255 pixel_a=-1 pd=false\n"
            "HIT end active_ctrl=0 multi=false began=true\n"
            "HIT eligible 2 true consumed=false emit=true\n"
            "HIT eligible 1 true consumed=true emit=true\n");
}

TEST_F(Input, EngineHitDebugGoesToTheLog) {
  button(1, 0, 0);
  // This flag sends the lines to the log when update_input runs, one entry for each line and
  // without line feeds; no string is set in the options.
  e.hit_debug = true;
  testing_support::LogCapture log;
  e.input.cursor_x = e.input.cursor_y = 5;
  update_input(e, options, &sounds, 16);
  EXPECT_TRUE(log.take().empty()) << "only a press edge writes";
  e.input.left = true;
  update_input(e, options, &sounds, 16);
  EXPECT_EQ(log.take(), (std::vector<std::string>{
                            "HIT 1 ctrl=0 grp=-1 input=true click=true pass=false dg=-1 z=1 parent=-1 type=Cg wh=20x20 "
                            "pos=Point { x: 0, y: 0 } alpha=255 pixel_a=-1 pd=false",
                            "HIT end active_ctrl=0 multi=false began=true",
                            "HIT eligible 1 true consumed=false emit=true",
                        }));
}

TEST_F(Input, BeginAndEndNest) {
  button(1, 0, 0);
  // SetUp already opened a span, so this second one is nested inside it.
  input::begin_input(e);
  EXPECT_EQ(e.input.begin_depth, 2);
  e.input.click_part = 1;
  e.input.prev_global_left = true;
  input::end_input(e);
  EXPECT_TRUE(e.input.began);
  // Closing an inner span clears the click although input stays open.
  EXPECT_EQ(e.input.click_part, 0);
  EXPECT_TRUE(e.input.prev_global_left) << "kept while an outer span is open";
  input::end_input(e);
  EXPECT_FALSE(e.input.began);
  EXPECT_FALSE(e.input.prev_global_left);
  // One call too many leaves the depth at 0. If it went negative, the next begin_input would not
  // open input.
  input::end_input(e);
  EXPECT_EQ(e.input.begin_depth, 0);
}

TEST_F(Input, UpdateReportsScrollbarsAndKeepsRadiosExclusive) {
  button(1, 0, 0);
  button(2, 50, 0);
  gui_api::add_radio_member(e, 10, 1);
  gui_api::add_radio_member(e, 10, 2);
  gui_api::set_check_box_checked(e, 1, true);
  gui_api::set_check_box_checked(e, 2, false);
  gui_api::ensure_scrollbar(e, 20, true, 30);
  // Drops the refreshes queued while setting up, so that the list at the end holds those of the
  // clicks alone.
  e.deferred_refreshes.clear();
  e.input.cursor_x = 300;
  take();
  update_input(e, options, &sounds, 16);
  // A scrollbar that no input touched still reports its starting position of 30 on the first
  // update.
  EXPECT_EQ(take(), (Msgs{"20@20:30,100"}));
  update_input(e, options, &sounds, 16);
  EXPECT_EQ(take(), Msgs{}) << "reported once";

  e.input.cursor_x = 55;
  e.input.cursor_y = 5;
  e.input.left = true;
  update_input(e, options, &sounds, 16);
  e.input.left = false;
  update_input(e, options, &sounds, 16);
  EXPECT_TRUE(gui_api::is_check_box_checked(e, 2));
  EXPECT_FALSE(gui_api::is_check_box_checked(e, 1));
  e.input.left = true;
  update_input(e, options, &sounds, 16);
  e.input.left = false;
  update_input(e, options, &sounds, 16);
  EXPECT_TRUE(gui_api::is_check_box_checked(e, 2)) << "clicking a checked radio member leaves it checked";
  // The first click refreshes part 2, which was checked, then part 1, which lost its check. The
  // second click changed nothing and added nothing.
  EXPECT_EQ(e.deferred_refreshes, (std::vector<int32_t>{2, 1}));
}

TEST_F(Input, GlobalButtonMessagesForVersion8Scripts) {
  options.version8 = true;
  // Uses up the first move message, so that the next frame holds the press alone.
  frame(300, 300);
  take();
  frame(300, 300, true);
  EXPECT_EQ(take(), (Msgs{"14@0:1"}));
  frame(300, 300, true);
  EXPECT_EQ(take(), (Msgs{"15@0:1"}));
  frame(300, 300, false);
  EXPECT_EQ(take(), (Msgs{"5@0:300,300,1", "17@0:1"}));
  // Button 2 and key 4 are set by hand, and the pass is called directly because frame() has no
  // arguments for them.
  e.input.right = true;
  e.input.pressed_keys = {4};
  e.input.cursor_x = 301;
  input::process_input(e, options, &sounds, 16);
  EXPECT_EQ(take(), (Msgs{"2@0:301,300", "14@0:2", "14@0:4"}));
  // While input is closed the flags stay as they were.
  input::end_input(e);
  // Right was down and is now up, which would be a release if input were open. Neither a message
  // nor an update of the flag may follow.
  e.input.prev_global_right = true;
  e.input.right = false;
  e.input.pressed_keys = {};
  input::process_input(e, options, &sounds, 16);
  EXPECT_TRUE(take().empty());
  EXPECT_TRUE(e.input.prev_global_right);
}

TEST_F(Input, DropTargetsIgnoreInputFlagsAndPassTheCursorToTheRearmost) {
  button(1, 0, 0);  // not draggable
  button(2, 100, 0);
  frame(5, 5);
  frame(5, 5, true);
  take();
  auto out = frame(105, 5, true);
  EXPECT_FALSE(out.drag_move);
  // Without a draggable source there must be no drag start, no drag move and no target entered.
  for (const std::string& m : take()) EXPECT_TRUE(m[0] != '7' && m[0] != '8' && m.substr(0, 2) != "10") << m;
  frame(105, 5, false);
  take();
  // A draggable source; targets: 2 (input off) and 3 behind 4 (pass cursor).
  e.find(1)->draggable = 1;
  e.find(2)->input_enabled = 0;
  button(3, 200, 0);
  button(4, 200, 0).pass_cursor = 1;
  // Part 4 lies in front of part 3 but passes the cursor, so the search for a target has to go on
  // to the solid part behind it.
  set_z(e, 4, 9);
  frame(5, 5);
  frame(5, 5, true);
  take();
  frame(105, 5, true);
  Msgs m = take();
  EXPECT_EQ(m.back(), "10@2:1") << "an input-disabled part is a target";
  frame(205, 5, true);
  m = take();
  // The old target is left before the new one is entered, so a script never sees two targets at
  // once.
  EXPECT_EQ(Msgs(m.end() - 3, m.end()), (Msgs{"8@1:5,5,205,5", "13@2:1", "10@3:1"})) << "the solid part behind";
  e.find(3)->pass_cursor = 1;
  frame(206, 5, true);
  m = take();
  EXPECT_EQ(m.back(), "11@3:1,206,5") << "all pass the cursor: the rearmost";
  // Over empty ground the target is left and cleared, while the drag itself goes on.
  frame(500, 400, true);
  m = take();
  EXPECT_EQ(m.back(), "13@3:1");
  EXPECT_FALSE(e.input.drop_target);
  // A drag that began keeps finding targets after its source stops being
  // draggable, but moves nothing and tells the source nothing more.
  e.find(1)->draggable = 0;
  const input::InputOutcome still = frame(105, 5, true);
  EXPECT_FALSE(still.drag_move);
  m = take();
  EXPECT_EQ(m.back(), "10@2:1");
  EXPECT_EQ(std::ranges::count_if(m, [](const std::string& x) { return x.starts_with("8@"); }), 0);
  frame(105, 5, false);
  m = take();
  EXPECT_EQ(Msgs(m.end() - 2, m.end()), (Msgs{"12@2:1,105,5", "13@2:1"})) << "no 9 for a source no longer draggable";
  EXPECT_EQ(std::ranges::count(m, "9@1:"), 0);
}

TEST_F(Input, ClicksToggleCheckAndComboBoxesAndTheWheelScrollsMultiLineBoxes) {
  Part& p = button(1, 0, 0);
  p.widget = make_widget(GuiWidgetKind::CheckBox);
  frame(5, 5, true);
  frame(5, 5, false);
  EXPECT_TRUE(e.find(1)->widget->get<GuiWidgetKind::CheckBox>()->checked);
  // Swapping the widget on the same part reuses its place and focus for the next kind of control.
  e.find(1)->widget = make_widget(GuiWidgetKind::ComboBox);
  frame(5, 5, true);
  const auto out = frame(5, 5, false);
  EXPECT_TRUE(e.find(1)->widget->get<GuiWidgetKind::ComboBox>()->open);
  EXPECT_EQ(out.touched, std::vector<int32_t>{1});
  e.find(1)->widget = make_widget(GuiWidgetKind::MultiTextBox);
  auto& mt = *e.find(1)->widget->get<GuiWidgetKind::MultiTextBox>();
  mt.ts.size = 16;
  mt.ts.bold_width = 0.5f;
  mt.line_space = 2;
  frame(5, 5, false, 0, 2);
  // The bold width 0.5 rounds up to 1 and counts on both sides: 16 + 2 = 18, plus line space 2
  // makes 20 a step and 40 for two.
  EXPECT_EQ(mt.scroll_y, 2 * (16 + 2 + 2)) << "ceil(ceil(0.5) x 2 + 16) + 2 per step";
  // Nine steps back from 40 would give 40 - 180 = -140; the position stops at 0.
  frame(5, 5, false, 9, 0);
  EXPECT_EQ(mt.scroll_y, 0);
  e.find(1)->widget = make_widget(GuiWidgetKind::CheckBox);
  e.find(1)->widget->get<GuiWidgetKind::CheckBox>()->enable = false;
  frame(5, 5, true);
  frame(5, 5, false);
  // A disabled check box ignores the same press and release that checked the first one.
  EXPECT_FALSE(e.find(1)->widget->get<GuiWidgetKind::CheckBox>()->checked);
}

TEST_F(Input, ASliderCentresItsThumbAndAScrollbarPages) {
  button(1, 0, 0, 16, 120);
  ScrollbarWidget& s = *gui_api::ensure_scrollbar(e, 1, true, 0);
  s.up_size = s.down_size = 0;
  s.slider = true;
  // track 120, thumb 120 x 20 / 100 = 24; press at 60: from thumb start 48.
  frame(5, 60, true);
  // A press off the thumb centres it on the cursor: 60 - 12 = 48 is its start, and 120 - 24 = 96
  // is its travel. The press also grabs it, with half its length as the offset.
  EXPECT_EQ(s.scroll_pos, 40) << "48 / 96 x 80";
  EXPECT_TRUE(e.input.thumb_grab);
  EXPECT_EQ(e.input.thumb_offset, 12);
  frame(5, 60, false);
  s.slider = false;
  s.up_size = s.down_size = 16;
  s.scroll_pos = 0;
  // With the buttons back and the position at 0, the thumb covers y 16 to 32 and the down button
  // starts at 104. So 100 is on the track below the thumb, which moves by a page and grabs
  // nothing.
  frame(5, 100, true);
  EXPECT_EQ(s.scroll_pos, 20) << "pages by view_size";
  EXPECT_FALSE(e.input.thumb_grab);
}

TEST_F(Input, EnteringAStateRestartsItsAnimationWhenAsked) {
  Part& p = button(1, 0, 0);
  reset_part_state(e, 1, 1, PartContentKind::Animation);
  LoopCgContent& a = *e.find(1)->states[1].as<LoopCgContent>();
  // Values other than 0 make a restart visible.
  a.frame = 3;
  a.accumulated = 40;
  // There is one flag for each state; the middle one asks for a restart when state 1 is entered.
  p.reset_timer_by_input_status = {0, 1, 0};
  frame(5, 5);
  EXPECT_EQ(e.find(1)->current_state, 1u);
  EXPECT_EQ(a.frame, 0u);
  EXPECT_EQ(a.accumulated, 0);
  a.frame = 2;
  frame(5, 5);
  EXPECT_EQ(a.frame, 2u) << "no change of state, no restart";
  // Negative elapsed counts as 0 for the rest time.
  take();
  e.input.cursor_x = 5;
  // This pass reports 32, the sum of the two earlier frames, because its own time is added after
  // the report. Whether -50 was counted shows only in the next pass.
  input::process_input(e, options, &sounds, -50);
  EXPECT_EQ(take(), (Msgs{"6@1:5,5,32"}));
  input::process_input(e, options, &sounds, 0);
  EXPECT_EQ(take(), (Msgs{"6@1:5,5,32"})) << "a negative time added nothing";
  // Lock input state: nothing changes the look.
  e.find(1)->lock_input_state = 1;
  // The cursor leaves the part, which would normally bring back state 0; the lock holds state 1.
  frame(300, 300);
  EXPECT_EQ(e.find(1)->current_state, 1u);
}

}  // namespace
}  // namespace input_test
