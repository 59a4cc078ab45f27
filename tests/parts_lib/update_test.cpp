// The per-frame updates and what reaches parts through them: the host pump
// before the lock, elapsed times, the five-argument form, input switched off,
// clicks on rectangle and CG hit areas read from the message queue, the input
// phase, disabled parts, groups, on-cursor show links, the behaviour switches
// and UpdateComponent with the message windows' brightness.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "formats/data/ex_database.h"
#include "libs/parts/update_lib.h"
#include "parts/gui_api.h"
#include "parts/messages.h"
#include "screen_fixture.h"
#include "testing/data_writers.h"

namespace parts_lib_test {
namespace update_test {

// A host whose pump notes whether the library state was free at that moment.
struct ProbeHost : RecordingHost {
  // Must be set before the first pump, because peek goes through it to the mutex. The test gives
  // it the fixture's own state handle, so the probe looks at the lock that the library call uses.
  hll::StateHandle state;
  std::vector<bool> free_at_pump;
  void peek() override {
    // The probe runs before the base class records its event, and a lock it gets is given back at
    // once, since the call still needs the state after the pump.
    const bool free = state->mutex().try_lock();
    if (free) state->mutex().unlock();
    free_at_pump.push_back(free);
    RecordingHost::peek();
  }
};

// Loop-CG frames f0, f1, f2 of 50 ms each in part 5.
void add_loop(PartsFixture& f) {
  // Each frame gets its own colour, and all three must be registered before SetLoopCG asks for
  // them by name.
  f.add_cg("f0", solid_cg(4, 4, 0xFF0000FFu));
  f.add_cg("f1", solid_cg(4, 4, 0xFF00FF00u));
  f.add_cg("f2", solid_cg(4, 4, 0xFFFF0000u));
  // The pattern is filled with three numbers counted from 0, which gives f0, f1 and f2. The last
  // argument is state 1, which is states[0] in the part, the place loop_frame reads.
  ASSERT_EQ(f.show("SetLoopCG", {I(5), S("f%d"), I(0), I(3), I(50), I(1)}), "Bool(true)");
}
// Needs add_loop to have run on the same fixture: neither the part nor the kind of its content is
// checked before it is read.
uint32_t loop_frame(PartsFixture& f) {
  return f.with([](hll::HllState& hs) { return hs.parts.find(5)->states[0].as<parts::LoopCgContent>()->frame; });
}

TEST(PartsUpdate, PumpsWithTheStateFreeThenAdvancesByElapsedTimeNeverBackwards) {
  ScreenPartsFixture f;
  add_loop(f);
  ProbeHost host;
  host.state = f.state;
  // Goes past the fixture's show so that the call pumps the probing host, while the machine, the
  // library and the state stay the fixture's.
  const auto call = [&](std::vector<vm::HllValue> args) {
    return testing_support::show(testing_support::call_library(*f.machine, host, f.lib, "Update", args));
  };
  // A negative time counts as none, so the loop stays on frame 0, yet the update still composes
  // one frame.
  const uint64_t before = f.frames_composed();
  EXPECT_EQ(call({I(-16), I(0), B(true)}), "Void");
  EXPECT_EQ(loop_frame(f), 0u);
  EXPECT_EQ(f.frames_composed(), before + 1);
  // 50 ms is exactly one frame time, which is enough to move from frame 0 to frame 1. Argument 2
  // is the flag that ends up in message_window_shown.
  EXPECT_EQ(call({I(50), I(0), B(false)}), "Void");
  EXPECT_EQ(loop_frame(f), 1u);
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.message_window_shown; }));
  // Too few arguments fail after the pump.
  EXPECT_EQ(call({I(50), I(0)}), "VM error: missing HLL argument 2");
  // One entry for each of the three calls, the failed one included. That last call also carried 50
  // ms, and the loop frame below shows that none of it was applied.
  EXPECT_EQ(host.free_at_pump, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(loop_frame(f), 1u);
}

TEST(PartsUpdate, TheFiveArgumentFormReadsPositionsTwoAndFour) {
  ScreenPartsFixture f;
  add_loop(f);
  // A library made by hand around the five-argument body. It is built over the fixture's frame, so
  // its updates move the same part 5 that loop_frame reads.
  vm::HllLibrary five = vm::HllLibrary::create("PartsEngine");
  five.functions["Update"] = libs::parts_lib::update_five_form(f.frame);
  const auto call = [&](std::vector<vm::HllValue> args) {
    return testing_support::show(testing_support::call_library(*f.machine, f.host, five, "Update", args));
  };
  // Positions 0, 1 and 3 hold values of unrelated kinds on purpose: reading any of them as a
  // number or a flag would fail the call. The 50 ms at position 2 move the loop by one frame.
  EXPECT_EQ(call({S("x"), F(1.0f), I(50), S("y"), B(false)}), "Void");
  EXPECT_EQ(loop_frame(f), 1u);
  // With four arguments the time is there but the flag is not. With two, the error names position
  // 2, so the time is looked for before the flag.
  EXPECT_EQ(call({I(0), I(0), I(50), I(0)}), "VM error: missing HLL argument 4");
  EXPECT_EQ(call({I(0), I(0)}), "VM error: missing HLL argument 2");
  // Three calls gave three pumps although two of them failed, so this form also pumps before it
  // reads its arguments.
  EXPECT_EQ(f.host.events, (std::vector<std::string>{"peek", "peek", "peek"}));
}

// Part 1: a 20 x 20 rectangle hit area at (10, 10), clickable.
void clickable_rectangle(ScreenPartsFixture& f, int32_t n = 1) {
  // The order matters: SetPartsRectangleDetectionSize answers false for a part that does not
  // exist, so the setters that create the part come first. The area then holds (15, 15), which the
  // tests click, and leaves out (40, 40).
  f.run({{"SetPos", {I(n), I(10), I(10)}},
         {"SetClickable", {I(n), B(true)}}});
  ASSERT_EQ(f.show("SetPartsRectangleDetectionSize", {I(n), I(20), I(20), I(1)}), "Bool(true)");
}
// The click messages of the queue as (script type, part), read the way a
// script reads them, popping all.
std::vector<std::pair<int32_t, int32_t>> read_messages(ScreenPartsFixture& f) {
  // Takes the messages out as it reads them, so a second call sees just what was queued in
  // between. Tests also call it for that effect alone, to drop old messages before a check.
  std::vector<std::pair<int32_t, int32_t>> out;
  while (f.with([](hll::HllState& hs) { return parts::current_message(hs.parts) != nullptr; })) {
    // Type and part number both belong to the current message, so they are read before PopMessage
    // moves on to the next one.
    const auto type = std::get<vm::ret::Int>(*f.call("GetMessageType")).value;
    const auto part = std::get<vm::ret::Int>(*f.call("GetMessagePartsNumber")).value;
    out.emplace_back(type, part);
    f.call("PopMessage");
  }
  return out;
}
// Looks for the pair anywhere in the list, so other messages queued around the click do not
// disturb a test.
bool has_click(const std::vector<std::pair<int32_t, int32_t>>& messages, int32_t part) {
  // A click is stored as 5, which a version-14 script reads as 4.
  return std::find(messages.begin(), messages.end(), std::pair<int32_t, int32_t>{4, part}) != messages.end();
}

TEST(PartsInput, ClicksOnHitAreasReachTheScriptThroughTheInputPhaseAndTheQueue) {
  ScreenPartsFixture f;
  clickable_rectangle(f);
  // The phase is opened before the click and stays open while the results are read, because
  // EndInput sets the clicked part back to 0, as the end of this first section shows.
  f.run({{"BeginInput", {}}});
  f.click(15, 15);
  EXPECT_EQ(f.show("GetClickPartsNumber"), "Int(1)");
  EXPECT_EQ(f.show("GetClickNumber"), "Int(1)");
  EXPECT_TRUE(has_click(read_messages(f), 1));
  // Turning the part's input off forgets its press, not the click it made.
  f.run({{"SetEnableInputProcess", {I(1), B(false)}}});
  EXPECT_EQ(f.show("GetClickPartsNumber"), "Int(1)");
  f.run({{"SetEnableInputProcess", {I(1), B(true)}}});
  f.run({{"EndInput", {}}});
  EXPECT_EQ(f.show("GetClickPartsNumber"), "Int(0)");

  // A click beside the area reaches nothing.
  f.run({{"BeginInput", {}}});
  // The rectangle ends before x = 30 and y = 30, so (40, 40) lies outside it in both directions.
  f.click(40, 40);
  EXPECT_FALSE(has_click(read_messages(f), 1));

  // A CG hit area counts only the CG's opaque pixels: its left half is clear.
  std::vector<uint8_t> px(20 * 20 * 4, 0);
  // Four bytes a pixel with alpha last, so just the alpha of columns 10 to 19 is set. The first
  // opaque pixel of row 0 is x = 10, at byte (0 * 20 + 10) * 4 + 3 = 43.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 10; x < 20; ++x) px[static_cast<std::size_t>(y * 20 + x) * 4 + 3] = 255;
  cg::CgImage half;
  half.width = 20;
  half.height = 20;
  half.has_pixel = true;
  half.has_alpha = true;
  half.pixels = std::make_shared<const std::vector<uint8_t>>(px);
  f.add_cg("half", std::make_shared<const cg::CgImage>(half));
  // An unknown CG name is refused before the part is made, which the next check confirms. The call
  // after that names a known CG but state 4, and is refused as well.
  EXPECT_EQ(f.show("SetPartsCGDetectionSize", {I(2), S("nothing"), I(1)}), "Bool(false)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(2) != nullptr; }), false);
  EXPECT_EQ(f.show("SetPartsCGDetectionSize", {I(2), S("half"), I(4)}), "Bool(false)");
  EXPECT_EQ(f.show("SetPartsCGDetectionSize", {I(2), S("half"), I(1)}), "Bool(true)");
  // Giving a part a CG hit area also turns on its decision by pixel; nothing else in this test
  // sets that switch.
  EXPECT_EQ(f.show("Parts_IsPartsPixelDecide", {I(2)}), "Bool(true)");
  // With the part at x = 40, screen x 45 is column 5 of the CG, which is clear, and 55 is column
  // 15, which is opaque. The same two points are first asked through IsCursorIn and then clicked.
  f.run({{"SetPos", {I(2), I(40), I(0)}}, {"SetClickable", {I(2), B(true)}}});
  EXPECT_EQ(f.show("IsCursorIn", {I(2), I(45), I(5), I(1)}), "Bool(false)");
  EXPECT_EQ(f.show("IsCursorIn", {I(2), I(55), I(5), I(1)}), "Bool(true)");
  // The hit area was given to state 1, so the same opaque point misses when state 2 is asked.
  EXPECT_EQ(f.show("IsCursorIn", {I(2), I(55), I(5), I(2)}), "Bool(false)");
  f.click(45, 5);
  EXPECT_FALSE(has_click(read_messages(f), 2));
  f.click(55, 5);
  EXPECT_TRUE(has_click(read_messages(f), 2));
}

TEST(PartsInput, SwitchedOffInputStillComposesAndSendsNothing) {
  ScreenPartsFixture f;
  clickable_rectangle(f);
  f.run({{"BeginInput", {}}});
  EXPECT_EQ(f.show("IsEnableInput"), "Bool(true)");
  f.run({{"SetEnableInput", {B(false)}}});
  EXPECT_EQ(f.show("IsEnableInput"), "Bool(false)");
  // A click is two updates, the press and the release, so two more composed frames show that
  // neither update was skipped while input was off.
  const uint64_t before = f.frames_composed();
  f.click(15, 15);
  EXPECT_EQ(f.frames_composed(), before + 2);
  // The whole queue has to be empty here, not just free of clicks. Once input is back on, the same
  // click on the same part arrives, so the part itself was left as it was.
  EXPECT_TRUE(read_messages(f).empty());
  f.run({{"SetEnableInput", {B(true)}}});
  f.click(15, 15);
  EXPECT_TRUE(has_click(read_messages(f), 1));
}

TEST(PartsInput, PhasesNestAndDisablingAPartDropsItsPress) {
  ScreenPartsFixture f;
  clickable_rectangle(f);
  // Two opens need two closes. The update with the button held then makes the engine remember the
  // left button as down, which the tuples below follow.
  f.run({{"BeginInput", {}}, {"BeginInput", {}}});
  f.pointer(15, 15, true);
  f.update();
  const auto input = [&] {
    return f.with([](hll::HllState& hs) {
      const auto& in = hs.parts.input;
      return std::tuple{in.began, in.begin_depth, in.prev_global_left};
    });
  };
  f.run({{"EndInput", {}}});
  // The first EndInput takes the depth from 2 to 1 and leaves the phase and the remembered button
  // alone. The second one reaches 0 and clears both.
  EXPECT_EQ(input(), std::tuple(true, 1, true));
  f.run({{"EndInput", {}}});
  EXPECT_EQ(input(), std::tuple(false, 0, false));
  // One EndInput too many leaves the depth at 0. If it fell to -1, the next BeginInput would only
  // bring it back to 0.
  f.run({{"EndInput", {}}});
  EXPECT_EQ(input(), std::tuple(false, 0, false));

  // A press on a part that stops taking input is forgotten: no click.
  f.run({{"BeginInput", {}}});
  // A frame with the button up comes first so that the press after it is a new one, and the queue
  // is emptied so that the last check sees just what this press leads to.
  f.pointer(15, 15, false);
  f.update();
  read_messages(f);
  f.pointer(15, 15, true);
  f.update();
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.pressed_part; }), 1);
  f.run({{"SetEnableInputProcess", {I(1), B(false)}}});
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.pressed_part; }), 0);
  EXPECT_EQ(f.show("IsEnableInputProcess", {I(1)}), "Bool(false)");
  // The button is released over the same part, which would have been a click if the press had
  // still been remembered.
  f.pointer(15, 15, false);
  f.update();
  EXPECT_FALSE(has_click(read_messages(f), 1));
}

// A press taken inside one bracket and released inside the next, as a
// script that brackets each frame's input does: TrelloqGUIEngine's EndClick
// keeps the pressed part, so the release clicks; PartsEngine's EndInput
// forgets it with the rest of the press.
TEST(PartsInput, APressOutlivesEndClickButNotEndInput) {
  // The last column is the part number that GetClickPartsNumber gives after the release in the
  // second bracket; 0 means no click.
  const struct {
    const char* library;
    const char* begin;
    const char* end;
    int32_t clicked;
  } cases[] = {
      {"PartsEngine", "BeginInput", "EndInput", 0},
      {"TrelloqGUIEngine", "BeginClick", "EndClick", 1},
  };
  for (const auto& c : cases) {
    ScreenPartsFixture f;
    // Registered over the same frame as f.lib, so both libraries work on one state. That is why
    // f.show, which asks PartsEngine, can read the result for either row.
    const vm::HllLibrary trelloq = libs::parts_lib::register_trelloq_gui_engine(f.frame);
    const vm::HllLibrary& lib = std::string_view(c.library) == "PartsEngine" ? f.lib : trelloq;
    const auto call = [&](const char* name) {
      EXPECT_EQ(testing_support::show(testing_support::call_library(*f.machine, f.host, lib, name, {})), "Void")
          << c.library << "." << name;
    };
    clickable_rectangle(f);
    call(c.begin);
    f.pointer(15, 15, true);
    f.update();
    EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.pressed_part; }), 1) << c.library;
    call(c.end);
    // The button is still down at this point, so there is no click yet in either library. Closing
    // the bracket must not turn a held press into one.
    EXPECT_EQ(f.show("GetClickPartsNumber"), "Int(0)") << c.library;
    call(c.begin);
    f.pointer(15, 15, false);
    f.update();
    // The release comes in the second bracket. With EndClick the press on part 1 is still known
    // and the answer is Int(1); after EndInput there is no press to complete and it stays Int(0).
    EXPECT_EQ(f.show("GetClickPartsNumber"), fmt::format("Int({})", c.clicked)) << c.library;
  }
}

TEST(PartsInput, AGroupThatDoesNotDecideClicksTakesNone) {
  ScreenPartsFixture f;
  clickable_rectangle(f);
  f.run({{"BeginInput", {}}});
  EXPECT_EQ(f.show("SetPartsGroupNumber", {I(1), I(3)}), "Bool(true)");
  f.run({{"SetPartsGroupDecideClick", {I(3), B(false)}}});
  // Deciding clicks and deciding on the cursor are separate switches of a group: turning the first
  // off leaves the second on.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.groups.at(3).decide_on_cursor; }), true);
  f.click(15, 15);
  EXPECT_FALSE(has_click(read_messages(f), 1));
  f.run({{"SetPartsGroupDecideClick", {I(3), B(true)}}});
  f.click(15, 15);
  EXPECT_TRUE(has_click(read_messages(f), 1));
}

TEST(PartsInput, AnOnCursorLinkShowsAPartOnlyWhileItsPartIsUnderThePointer) {
  ScreenPartsFixture f;
  clickable_rectangle(f);
  f.add_cg("red", solid_cg(8, 8, 0xFF0000FFu));
  // The 8 x 8 square at (50, 30) covers the tested pixel (52, 32). It lies outside part 1's
  // rectangle, so whether it is drawn depends on the pointer being over the other part.
  f.run({{"SetPartsCG", {I(2), S("red"), I(0), I(1)}},
         {"SetPos", {I(2), I(50), I(30)}},
         {"SetOnCursorShowLinkPartsNumber", {I(2), I(1)}}});
  EXPECT_EQ(f.show("Parts_GetOnCursorShowLinkPartsNumber", {I(2)}), "Int(1)");
  f.pointer(40, 40, false);
  f.update();
  EXPECT_EQ(f.pixel(52, 32), kBackground);
  f.pointer(15, 15, false);
  f.update();
  EXPECT_EQ(f.pixel(52, 32), kRed);
  // The pointer leaves part 1 before the link is removed with -1. The red pixel that follows
  // therefore comes from the missing link, not from the pointer.
  f.pointer(40, 40, false);
  f.run({{"SetOnCursorShowLinkPartsNumber", {I(2), I(-1)}}});
  f.update();
  EXPECT_EQ(f.pixel(52, 32), kRed);
  EXPECT_EQ(f.show("Parts_GetOnCursorShowLinkPartsNumber", {I(2)}), "Int(-1)");
}

// One call and the printed form of its answer. The rows of a table run in order on one fixture, so
// a row may rely on a part that an earlier row made.
struct Step {
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

TEST(PartsInput, EndInputClearsTheClickAndThePressAtEveryDepth) {
  ScreenPartsFixture f;
  // Fills the input fields directly, with values that differ from their cleared ones, so that each
  // field EndInput has to clear can be seen to change without a real press.
  const auto press = [&] {
    f.with([](hll::HllState& hs) {
      auto& in = hs.parts.input;
      in.click_part = 5;
      in.drag_source = 5;
      in.drag_started = true;
      in.drop_target = 6;
      in.scrollbar_press = 7;
      in.thumb_grab = true;
      in.prev_global_left = in.prev_global_right = in.prev_global_middle = true;
    });
  };
  const auto state = [&] {
    return f.with([](hll::HllState& hs) {
      const auto& in = hs.parts.input;
      return std::tuple{in.click_part, in.drag_source.has_value(), in.drag_started, in.drop_target.has_value(),
                        in.scrollbar_press.has_value(), in.thumb_grab, in.prev_global_left, in.prev_global_right,
                        in.prev_global_middle};
    });
  };
  // Without a phase: the click and the press go, and the buttons.
  press();
  EXPECT_EQ(f.show("GetClickPartsNumber"), "Int(5)");
  f.run({{"EndInput", {}}});
  EXPECT_EQ(state(), std::tuple(0, false, false, false, false, false, false, false, false));
  // Closing a phase that was never opened still clears the press, but the depth stays at 0.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.begin_depth; }), 0);
  // Inside a nested phase the buttons stay.
  f.run({{"BeginInput", {}}, {"BeginInput", {}}});
  // Set after both BeginInput calls, so what is read next is the work of the one EndInput alone.
  // That call takes the depth from 2 to 1.
  press();
  f.run({{"EndInput", {}}});
  // The click, the drag and the scrollbar press go at any depth. The three remembered buttons last
  // until the outermost phase closes, so they are still true here.
  EXPECT_EQ(state(), std::tuple(0, false, false, false, false, false, true, true, true));
  EXPECT_EQ(f.show("GetClickNumber"), "Int(0)");
}

TEST(PartsInput, TurningAPartsInputOffForgetsWhatNamesIt) {
  PartsFixture f;
  // Empty optionals read as 0, which none of the parts used here has as its number, so one tuple
  // can hold both kinds of field.
  const auto refs = [&] {
    return f.with([](hll::HllState& hs) {
      const auto& in = hs.parts.input;
      return std::tuple{in.drag_source.value_or(0), in.drop_target.value_or(0), in.scrollbar_press.value_or(0),
                        in.thumb_grab, in.focus_part, in.active_part};
    });
  };
  f.with([](hll::HllState& hs) {
    auto& in = hs.parts.input;
    in.drag_source = 4;
    in.drag_started = true;
    in.drop_target = 3;
    in.scrollbar_press = 3;
    in.thumb_grab = true;
    in.thumb_part = 3;
    in.focus_part = 3;
    in.active_part = 4;
  });
  // Turning it on changes nothing but the flag.
  EXPECT_EQ(f.show("SetEnableInputProcess", {I(3), B(true)}), "Void");
  EXPECT_EQ(refs(), std::tuple(4, 3, 3, true, 3, 4));
  // Part 3 is the drop target, not the pressed part: its references go, the press stays.
  EXPECT_EQ(f.show("SetEnableInputProcess", {I(3), B(false)}), "Void");
  // Only what named part 3 is gone: drop target, scrollbar press with its thumb grab, and focus.
  // The drag source and the active part are 4 and remain.
  EXPECT_EQ(refs(), std::tuple(4, 0, 0, false, 0, 4));
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.drag_started; }), true);
  // Part 4 is the source of the drag, so turning off its input ends the drag itself: drag_started
  // falls together with the source, and the active part goes to 0.
  EXPECT_EQ(f.show("SetEnableInputProcess", {I(4), B(false)}), "Void");
  EXPECT_EQ(refs(), std::tuple(0, 0, 0, false, 0, 0));
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.input.drag_started; }), false);
}

TEST(PartsInput, LookUpsReadTheirArgumentsInTheirOwnOrderAndCreateNothing) {
  PartsFixture f;
  const Step steps[] = {
      // The state is read before the part.
      {"Parts_GetResetTimerByChangeInputStatus", {S("x"), F(1.0f)}, "VM error: expected int HLL arg, got Float(1.0)"},
      {"Parts_GetResetTimerByChangeInputStatus", {I(1)}, "VM error: missing HLL argument 1"},
      // A missing part answers false before the size and the state are read.
      {"SetPartsRectangleDetectionSize", {I(2), S("w"), S("h")}, "Bool(false)"},
      {"Parts_SetPartsRectangleDetectionSize", {I(2)}, "Bool(false)"},
      {"IsCursorIn", {I(3), I(0), I(0), I(1)}, "Bool(false)"},
      {"Parts_IsCursorIn", {I(3), I(0), I(0), I(9)}, "Bool(false)"},
      {"IsCursorIn", {I(3), I(0), I(0)}, "VM error: missing HLL argument 3"},
      {"SetInputState", {I(4), I(0)}, "Void"},
      {"Parts_SetInputState", {I(4), I(-1)}, "Void"},
      {"SetPartsCGDetectionSize", {I(5), S("none"), I(1)}, "Bool(false)"},
      {"Parts_SetPartsCGDetectionSize", {I(5), S("none"), I(0)}, "Bool(false)"},
      {"Parts_GetPartsDrag", {I(6)}, "Bool(false)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
  // One count for the whole table: none of these calls made a part, neither the failing ones nor
  // the setters that answered Void for a part that is not there.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 0u);
  // The deform getter creates its part.
  EXPECT_EQ(f.show("Parts_GetPartsCGDeform", {I(7)}), "Int(0)");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(7) != nullptr; }), true);
}

TEST(PartsInput, PanelSettersReplaceAnotherComponentAndKeepTheOtherDefault) {
  PartsFixture f;
  EXPECT_EQ(f.show("SetButtonSize", {I(1), I(10), I(10)}), "Void");
  ASSERT_NE(f.with([](hll::HllState& hs) { return hs.parts.find(1)->widget->get<parts::GuiWidgetKind::Button>(); }),
            nullptr);
  // The button of part 1 is replaced by a panel. Its colours are stored as given, 300 and -2
  // included, and the size, which this call does not mention, is the default 200 x 200.
  EXPECT_EQ(f.show("SetPanelColor", {I(1), I(300), I(-2), I(0), I(7)}), "Void");
  const auto panel = [&](int32_t n) {
    return f.with([n](hll::HllState& hs) {
      const auto* p = hs.parts.find(n)->widget->get<parts::GuiWidgetKind::Panel>();
      // A component of another kind gives all zeros, so the comparison fails with readable values
      // instead of reading through a null pointer.
      return p ? std::pair{p->rgba, p->size} : std::pair{std::array<int32_t, 4>{}, std::array<int32_t, 2>{}};
    });
  };
  EXPECT_EQ(panel(1), std::pair(std::array<int32_t, 4>{300, -2, 0, 7}, std::array<int32_t, 2>{200, 200}));
  EXPECT_EQ(f.show("SetPanelSize", {I(2), I(-3), I(5)}), "Void");
  // The other way round: the size is stored unclamped, -3 included, and the colour takes its
  // default of 220, 220, 220 with alpha 255.
  EXPECT_EQ(panel(2), std::pair(std::array<int32_t, 4>{220, 220, 220, 255}, std::array<int32_t, 2>{-3, 5}));
  EXPECT_EQ(f.show("SetPanelColor", {I(3), I(1), I(2), I(3)}), "VM error: missing HLL argument 4");
}

TEST(PartsInput, SwitchesAnswerTheirDefaultsAndCreateAsTheyShould) {
  PartsFixture f;
  const auto exists = [&](int32_t n) { return f.with([n](hll::HllState& hs) { return hs.parts.find(n) != nullptr; }); };
  // The order of the rows carries meaning. Part 3 exists by the time its hit area is set, so the
  // false there comes from state 0; the same answer for part 6 comes from the part not existing.
  const Step steps[] = {
      {"GetInputState", {I(1)}, "Int(1)"},
      {"SetInputState", {I(2), I(4)}, "Void"},
      {"GetPartsPassCursor", {I(3)}, "Bool(true)"},
      {"GetPartsClickable", {I(3)}, "Bool(false)"},
      {"IsEnableInputProcess", {I(3)}, "Bool(true)"},
      {"Parts_GetPartsDrag", {I(4)}, "Bool(false)"},
      {"Parts_IsPartsPixelDecide", {I(5)}, "Bool(false)"},
      {"SetPartsRectangleDetectionSize", {I(6), I(5), I(5), I(1)}, "Bool(false)"},
      {"SetPartsRectangleDetectionSize", {I(3), I(5), I(5), I(0)}, "Bool(false)"},
      {"SetInputState", {I(3), I(3)}, "Void"},
      {"Parts_GetInputState", {I(3)}, "Int(3)"},
      {"Parts_SetDrag", {I(3), B(true)}, "Void"},
      {"Parts_GetPartsDrag", {I(3)}, "Bool(true)"},
      {"Parts_SetResetTimerByChangeInputStatus", {I(7), B(true), I(2)}, "Void"},
      {"Parts_GetResetTimerByChangeInputStatus", {I(7), I(2)}, "Bool(true)"},
      {"Parts_GetResetTimerByChangeInputStatus", {I(7), I(1)}, "Bool(false)"},
      // A state outside 1..3 leaves argument 1 unread; the part is made first.
      {"Parts_SetResetTimerByChangeInputStatus", {I(8), S("x"), I(9)}, "Void"},
      {"Parts_SetResetTimerByChangeInputStatus", {I(9), S("x"), I(1)}, "VM error: expected bool HLL arg, got String { slot: 1, value: \"x\" }"},
      {"SetPanelColor", {I(10), I(300), I(1), I(2), I(3)}, "Void"},
      {"SetPanelSize", {I(10), I(30), I(40)}, "Void"},
      {"Update", {I(0), I(0)}, "VM error: missing HLL argument 2"},
      // Behaviour switches: getters look up, setters create.
      {"IsEnableSpeedUp", {I(11)}, "Bool(false)"},
      {"SetEnableSpeedUp", {I(11), B(true)}, "Void"},
      {"IsEnableSpeedUp", {I(11)}, "Bool(true)"},
      {"Parts_SetAnchor", {I(12), B(true), B(false), B(true), B(false)}, "Void"},
      {"Parts_IsAnchorTop", {I(12)}, "Bool(true)"},
      {"Parts_IsAnchorBottom", {I(12)}, "Bool(false)"},
      {"Parts_IsAnchorLeft", {I(12)}, "Bool(true)"},
      {"Parts_IsAnchorRight", {I(12)}, "Bool(false)"},
      {"Parts_IsFixedText", {I(13)}, "Bool(false)"},
      {"Parts_FixText", {I(13)}, "Void"},
      {"Parts_IsFixedText", {I(13)}, "Bool(true)"},
      {"Parts_SetLockUpdate", {I(14), B(true)}, "Void"},
      {"Parts_IsLockUpdate", {I(14)}, "Bool(true)"},
      {"Parts_IsLockUpdate", {I(15)}, "Bool(false)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.name;
  // Which calls leave a part behind: the getters of parts 1 and 5 do, SetInputState on part 2 and
  // the drag getter on part 4 do not. Part 9 exists although its call failed, since it was made
  // before the bad argument was read.
  EXPECT_TRUE(exists(1));
  EXPECT_FALSE(exists(2));
  EXPECT_FALSE(exists(4));
  EXPECT_TRUE(exists(5));
  EXPECT_FALSE(exists(6));
  EXPECT_TRUE(exists(8));
  EXPECT_TRUE(exists(9));
  EXPECT_FALSE(exists(15));
  // Colour and size were set by two calls on one part, and the second kept what the first had
  // stored.
  const auto panel = f.with([](hll::HllState& hs) {
    return *hs.parts.find(10)->widget->get<parts::GuiWidgetKind::Panel>();
  });
  EXPECT_EQ(panel.rgba, (std::array<int32_t, 4>{300, 1, 2, 3}));
  EXPECT_EQ(panel.size, (std::array<int32_t, 2>{30, 40}));
}

TEST(PartsSwitches, VibrationOffsetsMoveTheAbsolutePositionRoundingHalvesAway) {
  PartsFixture f;
  f.call("SetPos", {I(1), I(100), I(100)});
  const auto absolute = [&](int32_t n) {
    // The outputs start at -1, so a call that leaves them alone cannot pass for one that writes 0,
    // which is the answer expected for the unknown part.
    std::vector<vm::HllValue> args = {I(n), vm::cell::RefFloat{-1, 0, -1.0f}, vm::cell::RefFloat{-1, 0, -1.0f}};
    EXPECT_EQ(testing_support::show(f.call_with("GetComponentAbsolutePos", args)), "Void");
    return std::pair{std::get<vm::cell::RefFloat>(args[1]).value, std::get<vm::cell::RefFloat>(args[2]).value};
  };
  f.call("SetComponentVibrationPos", {I(1), F(3.0f), F(-2.0f)});
  EXPECT_EQ(absolute(1), std::pair(103.0f, 98.0f));
  f.call("SetComponentVibrationPos", {I(1), F(3.5f), F(-2.5f)});
  // The sum is rounded, not the offset: 100 + 3.5 = 103.5 becomes 104, and 100 - 2.5 = 97.5
  // becomes 98. Rounding -2.5 away from zero first would give 97.
  EXPECT_EQ(absolute(1), std::pair(104.0f, 98.0f));
  // An unknown part reads (0, 0) and stays unknown.
  EXPECT_EQ(absolute(77), std::pair(0.0f, 0.0f));
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.find(77) != nullptr; }));
}

// A database whose brightness entry holds `value`.
std::shared_ptr<const data::ex::ExDatabase> brightness_database(data::ex::ExValue value) {
  namespace tw = testing_support;
  // The literals in this source are UTF-8, while the names in the database are given in Shift_JIS,
  // so both are converted before the entry is built.
  const auto sjis = [](std::string_view utf8) {
    return core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis);
  };
  const auto block = sjis("Ｅ＿メッセージウィンドウ"), leaf = sjis("明るさ乗算色");
  data::ex::ExFile file;
  // The value sits two levels down: the block holds a branch of the same name, and the branch
  // holds the leaf with the value.
  file.blocks.push_back(tw::ex_block(block.view(), tw::ex_branch(block.view(), {tw::ex_leaf(leaf.view(), leaf.view(), value)})));
  return data::ex::ExDatabase::build(file);
}

TEST(PartsUpdateComponent, WindowsTakeTheDatabaseBrightnessAndTheArgumentsAsGiven) {
  struct Row {
    const char* what;
    std::optional<data::ex::ExValue> entry;
    int32_t want;
  };
  namespace tw = testing_support;
  // Integers are clamped to 0..255, so 300 gives 255 and -5 gives 0. A float is not converted: 3.0
  // gives 0, not 3.
  const Row rows[] = {
      {"above the range", tw::ex_int(300), 255},
      {"below the range", tw::ex_int(-5), 0},
      {"in the range", tw::ex_int(77), 77},
      {"a float", tw::ex_float(3.0f), 0},
      {"no database", std::nullopt, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScreenPartsFixture f;
    f.with([&](hll::HllState& hs) {
      if (r.entry) hs.ex_data.database = brightness_database(*r.entry);
      // Two windows, so that a step which stops after the first one would be noticed. They are
      // made after the database is in place and before the update that reads it.
      parts::gui_api::ensure_component(hs.parts, 3, parts::GuiWidgetKind::MessageWindow);
      parts::gui_api::ensure_component(hs.parts, 4, parts::GuiWidgetKind::MessageWindow);
    });
    EXPECT_EQ(f.show("UpdateComponent", {I(16), B(false), B(true)}), "Void");
    for (int32_t n : {3, 4})
      EXPECT_EQ(f.with([n](hll::HllState& hs) {
        return hs.parts.find(n)->widget->get<parts::GuiWidgetKind::MessageWindow>()->brightness;
      }), r.want);
  }
}

TEST(PartsUpdateComponent, ArgumentsFromOneToFiveAndTheSpeedUpTime) {
  ScreenPartsFixture f;
  add_loop(f);
  // Speed-up parts advance by argument 1 when it is an int.
  f.add_cg("g0", solid_cg(4, 4, 0xFF0000FFu));
  f.add_cg("g1", solid_cg(4, 4, 0xFF00FF00u));
  f.add_cg("g2", solid_cg(4, 4, 0xFFFF0000u));
  // Part 6 loops with the same three 50 ms frames as part 5, so any difference between the two
  // comes from the speed-up switch.
  f.run({{"SetLoopCG", {I(6), S("g%d"), I(0), I(3), I(50), I(1)}}, {"SetEnableSpeedUp", {I(6), B(true)}}});
  const auto frames = [&] {
    return f.with([](hll::HllState& hs) {
      return std::pair{hs.parts.find(5)->states[0].as<parts::LoopCgContent>()->frame,
                       hs.parts.find(6)->states[0].as<parts::LoopCgContent>()->frame};
    });
  };
  EXPECT_EQ(f.show("UpdateComponent", {I(50), I(100), B(true)}), "Void");
  // Part 5 takes the 50 ms of argument 0 and moves one frame; part 6 takes the 100 ms of argument
  // 1 and moves two.
  EXPECT_EQ(frames(), std::pair(1u, 2u));
  EXPECT_EQ(f.show("UpdateComponent", {I(50), B(true), B(true)}), "Void");
  // A bool in argument 1 is no time, so part 6 falls back to the 50 ms of argument 0. It goes from
  // frame 2 past the end of its three frames to 0, while part 5 goes from 1 to 2.
  EXPECT_EQ(frames(), std::pair(2u, 0u));
  EXPECT_EQ(f.show("UpdateComponent", {I(-5), I(-5), B(true), F(0.5f), F(0.5f)}), "Void");
  EXPECT_EQ(frames(), std::pair(2u, 0u));
  // Locked parts stay.
  f.run({{"Parts_SetLockUpdate", {I(5), B(true)}}});
  EXPECT_EQ(f.show("UpdateComponent", {I(50), I(50), B(true)}), "Void");
  // The lock holds part 5 on frame 2 while the same call moves part 6 from 0 to 1.
  EXPECT_EQ(frames(), std::pair(2u, 1u));
  // One argument reads no more for the windows, then fails for the engine;
  // two advance the windows and fail the same way; a float elapsed fails first.
  EXPECT_EQ(f.show("UpdateComponent", {I(16)}), "VM error: missing HLL argument 2");
  EXPECT_EQ(f.show("UpdateComponent", {I(16), B(true)}), "VM error: missing HLL argument 2");
  EXPECT_EQ(f.show("UpdateComponent", {F(1.0f), B(true), B(true)}), "VM error: expected int HLL arg, got Float(1.0)");
  // With five arguments the last two are rates and have to be floats. The integer 0 in argument 3
  // is not converted.
  EXPECT_EQ(f.show("UpdateComponent", {I(1), B(true), B(true), I(0), I(1)}),
            "VM error: expected float HLL arg, got Int(0)");
  EXPECT_EQ(f.show("UpdateComponent"), "VM error: missing HLL argument 0");
}

// The brightness step called as UpdateComponent calls it: which arguments it
// reads for the windows' frame (elapsed time, fast flag, the two rates) and
// that a bad argument changes nothing.
TEST(PartsUpdateComponent, BrightnessStepReadsItsArgumentsAndTintsTheBackground) {
  namespace tw = testing_support;
  // What one step leaves on window 3. A colour of 0 with an alpha of -1 means that the window has
  // no background part yet.
  struct Seen {
    float clock;
    uint32_t colour;
    int32_t alpha;
    int32_t brightness;
  };
  // Window 3, inactive, tinted (101, 151, 201): with the brightness 255 an
  // activity rate of 0.5 lands on whole numbers.
  const auto fresh = [](ScreenPartsFixture& f, std::optional<data::ex::ExValue> entry) {
    f.with([&](hll::HllState& hs) {
      if (entry) hs.ex_data.database = brightness_database(*entry);
      parts::gui_api::ensure_component(hs.parts, 3, parts::GuiWidgetKind::MessageWindow);
    });
    EXPECT_EQ(f.show("SetMessageWindowInactiveMultipleColor", {I(3), I(101), I(151), I(201)}), "Void");
  };
  const auto seen = [](ScreenPartsFixture& f) {
    return f.with([](hll::HllState& hs) {
      const auto* w = hs.parts.find(3)->widget->get<parts::GuiWidgetKind::MessageWindow>();
      Seen s{w->text_clock, 0, -1, w->brightness};
      // The numbers in sub_parts are read only once sub_parts_exist is set. Entry 0 is the
      // background, the part that carries the tint and the fade.
      if (w->sub_parts_exist)
        if (const parts::Part* bg = hs.parts.find(w->sub_parts[0])) {
          s.colour = bg->own.multiply_color.packed();
          s.alpha = bg->own.alpha;
        }
      return s;
    });
  };
  // Calls the step directly on the state, without the pump and the engine update around it, so
  // errors and effects come from this step alone.
  const auto run = [](ScreenPartsFixture& f, std::vector<vm::HllValue> args) {
    return f.with([&](hll::HllState& hs) { return libs::parts_lib::update_message_windows(hs, args); });
  };
  const uint32_t tint = parts::Color{101, 151, 201, 255}.packed();
  // Halfway between the inactive tint and the brightness 255: (101 + 255) / 2 = 178, (151 + 255) /
  // 2 = 203 and (201 + 255) / 2 = 228.
  const uint32_t half = parts::Color{178, 203, 228, 255}.packed();
  struct Row {
    const char* what;
    std::vector<vm::HllValue> args;
    float clock;
    uint32_t colour;
    int32_t alpha;
  };
  // In the row with five arguments, 0.5 at index 3 moves the colour halfway and 0.0 at index 4
  // leaves the alpha at 0. With four arguments the 0.0 at index 3 is not used, so the full tint is
  // reached. The fast flag makes 16 ms into 48.
  const Row rows[] = {
      {"one argument: slow, both rates 1", {I(16)}, 16.0f, tint, 255},
      {"the fast flag triples the time", {I(16), B(true)}, 48.0f, tint, 255},
      {"an int flag counts when nonzero", {I(16), I(2)}, 48.0f, tint, 255},
      {"four arguments read no rate", {I(16), B(false), I(9), F(0.0f)}, 16.0f, tint, 255},
      {"five arguments: index 2 unread", {I(10), I(0), S("unread"), F(0.5f), F(0.0f)}, 10.0f, half, 0},
      {"a negative time counts as 0", {I(-16), B(true)}, 0.0f, tint, 255},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ScreenPartsFixture f;
    fresh(f, tw::ex_int(255));
    ASSERT_TRUE(run(f, r.args));
    const Seen s = seen(f);
    EXPECT_EQ(s.clock, r.clock);
    EXPECT_EQ(s.colour, r.colour);
    EXPECT_EQ(s.alpha, r.alpha);
    EXPECT_EQ(s.brightness, 255);
  }

  // A bad argument fails before the brightness is written or a window moves.
  struct Bad {
    std::vector<vm::HllValue> args;
    const char* error;
  };
  // The last two rows differ in which rate is wrong, index 3 or index 4, so each of them is shown
  // to be checked before anything changes.
  const Bad bad[] = {
      {{}, "VM error: missing HLL argument 0"},
      {{F(16.0f), B(true)}, "VM error: expected int HLL arg, got Float(16.0)"},
      {{I(16), F(1.0f)}, "VM error: expected bool HLL arg, got Float(1.0)"},
      {{I(16), B(true), I(0), I(1), F(1.0f)}, "VM error: expected float HLL arg, got Int(1)"},
      {{I(16), B(true), I(0), F(1.0f), I(1)}, "VM error: expected float HLL arg, got Int(1)"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.error);
    ScreenPartsFixture f;
    fresh(f, tw::ex_int(255));
    f.with([](hll::HllState& hs) {
      // 99 is neither the database's 255 nor the 0 used when there is no usable entry, so a write
      // of either kind would show.
      hs.parts.find(3)->widget->get<parts::GuiWidgetKind::MessageWindow>()->brightness = 99;
    });
    const auto r = run(f, b.args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message_text(), b.error);
    const Seen s = seen(f);
    EXPECT_EQ(s.brightness, 99);
    EXPECT_EQ(s.clock, 0.0f);
    // An alpha of -1 means that the failed call did not even make the window's background part.
    EXPECT_EQ(s.alpha, -1);
  }

  // Entries of another kind give 0, also a string.
  ScreenPartsFixture f;
  // The text "255" is not read as a number. The call passes 0 ms, so the brightness is written
  // even when no time has passed.
  fresh(f, tw::ex_string("255"));
  f.with([](hll::HllState& hs) {
    hs.parts.find(3)->widget->get<parts::GuiWidgetKind::MessageWindow>()->brightness = 99;
  });
  ASSERT_TRUE(run(f, {I(0)}));
  EXPECT_EQ(seen(f).brightness, 0);
}

// The same offset again recomposes nothing; the absolute position's outputs
// are checked one by one, the first written before the second is looked at.
TEST(PartsSwitches, AnUnchangedVibrationDoesNothingAndAbsoluteOutputsFailInOrder) {
  PartsFixture f;
  f.call("SetPos", {I(1), I(100), I(100)});
  f.call("SetComponentVibrationPos", {I(1), F(3.0f), F(-2.0f)});
  const auto absolute = [&] {
    std::vector<vm::HllValue> args = {I(1), vm::cell::RefFloat{}, vm::cell::RefFloat{}};
    EXPECT_EQ(testing_support::show(f.call_with("GetComponentAbsolutePos", args)), "Void");
    return std::pair{std::get<vm::cell::RefFloat>(args[1]).value, std::get<vm::cell::RefFloat>(args[2]).value};
  };
  ASSERT_EQ(absolute(), std::pair(103.0f, 98.0f));
  // Moved behind the engine's back: only a recomposition shows it.
  f.with([](hll::HllState& hs) { hs.parts.find(1)->own.x = 200; });
  f.call("SetComponentVibrationPos", {I(1), F(3.0f), F(-2.0f)});
  EXPECT_EQ(absolute(), std::pair(103.0f, 98.0f));
  f.call("SetComponentVibrationPos", {I(1), F(-0.0f), F(0.0f)});
  // The offset changed from (3, -2) to zero, so the position is composed again and the x of 200
  // comes to light.
  EXPECT_EQ(absolute(), std::pair(200.0f, 100.0f));
  // A comparison with 0.0f also holds for -0.0, so this checks that the old 3.0 is gone and says
  // nothing about the sign that is stored.
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.find(1)->vibration_x == 0.0f; }));

  std::vector<vm::HllValue> one{I(1)};
  EXPECT_EQ(testing_support::show(f.call_with("GetComponentAbsolutePos", one)),
            "VM error: missing mutable HLL argument 1");
  std::vector<vm::HllValue> bad{I(1), vm::cell::RefFloat{}, vm::cell::RefInt{}};
  // rfind with position 0 tests just the start of the text, so the rest of the message is left
  // open.
  EXPECT_EQ(testing_support::show(f.call_with("GetComponentAbsolutePos", bad)).rfind("VM error: expected ref float HLL arg, got RefInt", 0), 0u);
  EXPECT_EQ(std::get<vm::cell::RefFloat>(bad[1]).value, 200.0f) << "written before the bad argument";
  std::vector<vm::HllValue> short_args{I(1), vm::cell::RefFloat{}};
  EXPECT_EQ(testing_support::show(f.call_with("GetComponentAbsolutePos", short_args)),
            "VM error: missing mutable HLL argument 2");
  EXPECT_EQ(f.show("SetComponentVibrationPos", {I(1), F(1.0f), I(2)}), "VM error: expected float HLL arg, got Int(2)");
}

// Argument 2 of UpdateComponent says whether the message window is shown, and
// the frame is composed even when nothing advances.
TEST(PartsUpdateComponent, TheShownFlagIsTakenFromArgumentTwo) {
  ScreenPartsFixture f;
  const auto shown = [&] { return f.with([](hll::HllState& hs) { return hs.parts.message_window_shown; }); };
  EXPECT_EQ(f.show("UpdateComponent", {I(16), I(16), B(false)}), "Void");
  EXPECT_FALSE(shown());
  // An integer serves as the flag when it is not zero, so 3 means shown. The negative time does
  // not keep the flag from being stored.
  EXPECT_EQ(f.show("UpdateComponent", {I(-5), B(false), I(3)}), "Void");
  EXPECT_TRUE(shown());
  EXPECT_EQ(f.show("UpdateComponent", {I(16), I(16), S("x")}).rfind("VM error: expected bool HLL arg, got String", 0), 0u);
}

// A loop CG advances by whole frame times, wraps after its last frame and
// keeps the rest of the time for the next update; its texture follows.
TEST(PartsUpdate, LoopCgsKeepTheRemainderAndWrap) {
  ScreenPartsFixture f;
  add_loop(f);
  const auto state = [&] {
    return f.with([](hll::HllState& hs) {
      const parts::PartState& s = hs.parts.find(5)->states[0];
      const parts::LoopCgContent* l = s.as<parts::LoopCgContent>();
      // Compares the pixel buffers by pointer: the state's texture has to share the buffer of the
      // current frame, not just look the same.
      const bool same = s.texture.pixels == l->frames[l->frame].pixels;
      return fmt::format("{},{},{}", l->frame, l->accumulated, same);
    });
  };
  f.update(120);
  // 120 ms is two frames of 50 with 20 left. The next 40 make 60, which is one more frame, from 2
  // round to 0, with 10 left.
  EXPECT_EQ(state(), "2,20,true");
  f.update(40);
  EXPECT_EQ(state(), "0,10,true");
  f.update(0);
  EXPECT_EQ(state(), "0,10,true");
  f.update(39);
  // 10 + 39 = 49 is one short of a frame, so the time just collects. The next millisecond makes
  // 50, which moves the loop to frame 1 and leaves 0.
  EXPECT_EQ(state(), "0,49,true");
  f.update(1);
  EXPECT_EQ(state(), "1,0,true");
}

}  // namespace update_test
}  // namespace parts_lib_test
