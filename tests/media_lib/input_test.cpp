// The input libraries over injected input: key queries and their marks,
// the poll throttle, pointer reads and warps, the wheel, the pad, text entry
// and the pointer visibility requests.
#include <set>

#include "media_fixture.h"

namespace media_lib_test {
namespace input_test {

HllValue i(int32_t v) { return cell::Int{v}; }
// The last number is the value a library call writes back. It starts at -7, which no test expects,
// so an output left unwritten shows up in the comparison.
HllValue ref_int() { return cell::RefInt{-1, 0, -7}; }

// Answers key_state from a set of codes and records each question.
class KeyHost : public RecordingHost {
 public:
  std::set<int32_t> down;
  bool key_state(int32_t key) override {
    // Recorded before the answer, in the same list as the base host's "peek" and "sleep" entries,
    // so a test can check the order of pumping and asking.
    events.push_back("key " + std::to_string(key));
    return down.count(key) != 0;
  }
};

// Runs library functions against a KeyHost and gives the tests direct access to the input state,
// which they set up and inspect without taking the lock.
struct InputFixture : MediaFixture {
  KeyHost keys;
  hll::InputState& input() { return state->unlocked().input; }
  // The arguments go by reference because reference cells are outputs: the caller reads its own
  // vector after the call. The `this->` is needed since the parameter `lib` hides the member
  // function of that name.
  VmResult<HllRet> run(std::string_view lib, const std::string& fn, std::vector<HllValue>& args) {
    return testing_support::call_library(*machine, keys, this->lib(lib), fn, args);
  }
  // Takes its arguments by value and returns the shown result or error text, so whatever a
  // function writes into a reference cell is lost here. Tests that need such outputs use run().
  std::string call(std::string_view lib, const std::string& fn, std::vector<HllValue> args = {}) {
    return show(run(lib, fn, args));
  }
};

// A key that is down in the state's table is answered from there, without a question to the host;
// a key not down there is asked of the host, whose answer decides. Key 13 is down at the host
// only: it gives 1 and is marked as polled, but not as seen, since that mark follows the table.
// KEY_IsDown of ADVSYS is the one query here that does not pump first.
TEST(InputLibraries, KeyQueries) {
  struct Case {
    const char* lib;
    const char* fn;
    int32_t code;
    const char* result;
    std::vector<std::string> events;  // host calls
    bool polled, seen;
  };
  // The state has key 1 and 65 down; the host knows 200 and 13 as down.
  const Case cases[] = {
      {"InputDevice", "IsKeyDown", 1, "Int(1)", {"peek"}, true, true},
      {"InputDevice", "IsKeyDown", 13, "Int(1)", {"peek", "key 13"}, true, false},
      {"InputDevice", "IsKeyDown", 200, "Int(1)", {"peek", "key 200"}, false, false},
      {"InputDevice", "IsKeyDown", -1, "Int(0)", {"peek", "key -1"}, false, false},
      {"InputDevice", "IsKeyDown", 300, "Int(0)", {"peek", "key 300"}, false, false},
      {"KelpraInputEngine", "Key_IsDown", 65, "Int(1)", {"peek"}, true, true},
      {"ADVSYS", "KEY_IsDown", 66, "Int(0)", {"key 66"}, true, false},
  };
  for (const Case& c : cases) {
    InputFixture f;
    f.input().keys[1] = f.input().keys[65] = 1;
    f.input().pointer_phase = 1;  // the position was read
    f.keys.down = {200, 13};
    EXPECT_EQ(f.call(c.lib, c.fn, {i(c.code)}), c.result) << c.fn << c.code;
    EXPECT_EQ(f.keys.events, c.events) << c.fn << c.code;
    // Codes outside 0 to 145 have no marks, so for -1, 200 and 300 the `polled` and `seen` columns
    // are not checked.
    const bool tracked = c.code >= 0 && c.code <= 145;
    if (tracked) {
      EXPECT_EQ(f.input().key_sets[0].test(c.code), c.polled) << c.code;
      EXPECT_EQ(f.input().key_sets[1].test(c.code), c.seen) << c.code;
    }
    // Code 1 is the one pointer button among the cases, so it alone moves the phase on from 1 to
    // 2.
    EXPECT_EQ(f.input().pointer_phase, c.code == 1 ? 2 : 1) << c.code;
  }
}

// The 30th counted InputDevice call sleeps 10 ms before it pumps. The loop makes 29 such calls, 15
// of SetCsrPos and 14 of GetWheelCountBack, and GetCsrPos is the 30th, which shows that different
// functions share one counter. If the two clearing calls counted, the sleep would come early and
// the check for zero sleeps would fail.
TEST(InputLibraries, PollThrottleSharedByInputDevicePollers) {
  InputFixture f;
  for (int n = 0; n < 29; ++n) f.call("InputDevice", n % 2 ? "GetWheelCountBack" : "SetCsrPos", {i(1), i(2)});
  f.call("InputDevice", "ClearKeyDownFlag");  // does not count
  f.call("InputDevice", "ClearWheelCount");
  EXPECT_EQ(std::count(f.keys.events.begin(), f.keys.events.end(), "sleep 10"), 0);
  std::vector<HllValue> xy{ref_int(), ref_int()};
  f.run("InputDevice", "GetCsrPos", xy);
  EXPECT_EQ(f.keys.events.back(), "peek");
  EXPECT_EQ(f.keys.events[f.keys.events.size() - 2], "sleep 10");
  // A new build starts the counter from 0 again.
  InputFixture g;
  for (int n = 0; n < 29; ++n) g.call("InputDevice", "GetWheelCountForward");
  EXPECT_EQ(std::count(g.keys.events.begin(), g.keys.events.end(), "sleep 10"), 0);
}

// Follows the pointer phase through a whole round: a position read takes 0 to 1, a query of a
// pointer button takes 1 to 2, and the next read takes 2 to 3. A read that finds phase 1 leaves it
// at 1, as the later GetCsrPos shows.
TEST(InputLibraries, PointerReadsAndWarps) {
  InputFixture f;
  f.input().pointer_x = 10;
  f.input().pointer_y = 20;
  f.input().pointer_phase = 0;  // moved
  std::vector<HllValue> xy{ref_int(), ref_int()};
  EXPECT_EQ(show(f.run("KelpraInputEngine", "Mouse_GetPos", xy)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(xy[0]).value, 10);
  EXPECT_EQ(std::get<cell::RefInt>(xy[1]).value, 20);
  EXPECT_EQ(f.input().pointer_phase, 1);
  EXPECT_EQ(f.input().update_counter, 1u);
  f.call("InputDevice", "IsKeyDown", {i(2)});
  EXPECT_EQ(f.input().pointer_phase, 2);
  EXPECT_EQ(show(f.run("InputDevice", "GetCsrPos", xy)), "Int(1)");
  EXPECT_EQ(f.input().pointer_phase, 3);

  // A warp does two things: it leaves a request of x, y and 1 in the state, and it changes the
  // stored position at once, so a script that reads straight after the warp gets the new place.
  // Both libraries' functions do this, though one answers a bool and the other an int.
  EXPECT_EQ(f.call("KelpraInputEngine", "Mouse_MovePosImmediately", {i(5), i(6)}), "Bool(true)");
  EXPECT_EQ(f.input().cursor_request, (std::array<int32_t, 3>{5, 6, 1}));
  EXPECT_EQ(f.input().pointer_x, 5);
  EXPECT_EQ(f.call("InputDevice", "SetCsrPos", {i(7), i(8)}), "Int(1)");
  EXPECT_EQ(f.input().cursor_request, (std::array<int32_t, 3>{7, 8, 1}));

  // SetCsrPos moves what the next read sees at once and leaves the phase.
  f.input().pointer_phase = 1;
  EXPECT_EQ(show(f.run("InputDevice", "GetCsrPos", xy)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(xy[0]).value, 7);
  EXPECT_EQ(std::get<cell::RefInt>(xy[1]).value, 8);
  EXPECT_EQ(f.input().pointer_phase, 1);
  // Emptied so that the comparison below sees the events of the one Mouse_GetPos call and nothing
  // from the calls before it.
  f.keys.events.clear();
  EXPECT_EQ(show(f.run("KelpraInputEngine", "Mouse_GetPos", xy)), "Int(1)");
  EXPECT_EQ(f.keys.events, std::vector<std::string>{"peek"});

  EXPECT_EQ(f.call("KelpraInputEngine", "Mouse_MovePosImmediately", {i(5)}), "expected at least 2 HLL arguments");
  // A second argument of the wrong kind is found after the read was counted
  // and x was written.
  const uint64_t reads = f.input().update_counter;
  // The second cell is a plain int, not a reference. The first cell ends at 7, the x set by
  // SetCsrPos, instead of its starting -7, so a failed read can leave its outputs half written.
  std::vector<HllValue> wrong{ref_int(), i(1)};
  const std::string err = show(f.run("InputDevice", "GetCsrPos", wrong));
  EXPECT_EQ(err.rfind("expected ref int HLL arg, got ", 0), 0u) << err;
  EXPECT_EQ(f.input().update_counter, reads + 1);
  EXPECT_EQ(std::get<cell::RefInt>(wrong[0]).value, 7);
}

// A clear that finds `wheel_counted` set does not drop the movement: it resets that flag and sets
// `wheel_hold`. The next clear finds the flag down and resets direction, hold and taken together.
// A script that clears before it reads therefore still gets one chance to see the notch.
TEST(InputLibraries, WheelSurvivesOneClearWhenUnread) {
  InputFixture f;
  // Puts the wheel fields in the state of a new movement: 1 is forward, -1 is back, and both
  // `wheel_taken` and `wheel_hold` start false.
  auto wheel_event = [&](int32_t dir) {
    f.input().wheel = dir;
    f.input().wheel_counted = dir != 0;
    f.input().wheel_taken = f.input().wheel_hold = false;
  };
  wheel_event(1);
  // Set by hand so that the two clears can be told apart: the first must leave it true, the second
  // must reset it.
  f.input().wheel_taken = true;
  f.call("InputDevice", "ClearWheelCount");  // unread: kept
  EXPECT_TRUE(f.input().wheel_hold);
  EXPECT_TRUE(f.input().wheel_taken);
  EXPECT_FALSE(f.input().wheel_counted);
  EXPECT_EQ(f.call("InputDevice", "GetWheelCountForward"), "Int(1)");
  EXPECT_EQ(f.call("InputDevice", "GetWheelCountForward"), "Int(1)");  // a query does not consume
  EXPECT_EQ(f.call("InputDevice", "GetWheelCountBack"), "Int(0)");
  f.call("KelpraInputEngine", "MouseWheel_ClearCount");  // read: cleared
  EXPECT_FALSE(f.input().wheel_hold);
  EXPECT_FALSE(f.input().wheel_taken);
  EXPECT_EQ(f.call("InputDevice", "GetWheelCountForward"), "Int(0)");
  wheel_event(-1);
  // Both outputs start at -7, so the 0 for forward has to be written as well as the 1 for back.
  // Unlike a clear, this read resets `wheel_counted` without holding anything.
  std::vector<HllValue> fb{ref_int(), ref_int()};
  EXPECT_EQ(show(f.run("KelpraInputEngine", "MouseWheel_GetCount", fb)), "Void");
  EXPECT_EQ(std::get<cell::RefInt>(fb[0]).value, 0);
  EXPECT_EQ(std::get<cell::RefInt>(fb[1]).value, 1);
  EXPECT_FALSE(f.input().wheel_counted);
}

// Pad 0 has button 0 down and axis 0 pushed to 30000. Key 5 is that button, and key 2 is the
// positive side of the axis while key 1 stays up. Another pad, key 0, a negative key and 256 all
// answer false rather than an error.
TEST(InputLibraries, PadKeys) {
  InputFixture f;
  f.input().pad_buttons[0] = 1;
  f.input().axis_event(0, 30000);
  const std::tuple<int32_t, int32_t, const char*> cases[] = {
      {0, 5, "Bool(true)"},  {0, 6, "Bool(false)"},   {0, 2, "Bool(true)"},   {0, 1, "Bool(false)"},
      {1, 5, "Bool(false)"}, {0, 256, "Bool(false)"}, {0, -1, "Bool(false)"}, {0, 0, "Bool(false)"},
  };
  for (const auto& [pad, key, result] : cases)
    EXPECT_EQ(f.call("KelpraInputEngine", "Joystick_IsKeyDown", {i(pad), i(key)}), result) << pad << "," << key;
  // Keys 5 to 19 are buttons 0 to 14; button 15 has no key.
  f.input().pad_buttons[14] = f.input().pad_buttons[15] = 1;
  EXPECT_EQ(f.call("KelpraInputEngine", "Joystick_IsKeyDown", {i(0), i(19)}), "Bool(true)");
  // Key 20 would be 20 - 5 = button 15, which is set down above, so the false answer comes from
  // the end of the key range and not from the button being up.
  EXPECT_EQ(f.call("KelpraInputEngine", "Joystick_IsKeyDown", {i(0), i(20)}), "Bool(false)");
  // Both the button and the axis direction read as up afterwards, although no release event has
  // come in.
  f.call("KelpraInputEngine", "Joystick_ClearCaptureFlag");
  EXPECT_EQ(f.call("KelpraInputEngine", "Joystick_IsKeyDown", {i(0), i(5)}), "Bool(false)");
  EXPECT_EQ(f.call("KelpraInputEngine", "Joystick_IsKeyDown", {i(0), i(2)}), "Bool(false)");  // repeat armed
}

// Committed text is accepted only while entry is open, and by default reading it empties it.
// SetResultString differs from a commit: it stores its text even while entry is closed.
TEST(InputLibraries, TextEntry) {
  InputFixture f;
  f.call("InputString", "OpenIME");
  f.input().commit_text("ab");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"ab\")");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"\")");  // taken on read
  f.input().set_composition("x");
  EXPECT_EQ(f.call("InputString", "Inputs"), "Bool(true)");
  f.call("InputString", "CloseIME");
  EXPECT_EQ(f.call("InputString", "Converts"), "Bool(false)");
  f.input().commit_text("lost");  // closed: dropped
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"\")");
  f.call("InputString", "SetResultString", {cell::String{-1, str("kept")}});
  f.call("InputString", "OpenIME");  // does not empty the text
  // A game that declares SetResultString reads without taking.
  f.pre_link("InputString", {"SetResultString"});
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"kept\")");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"kept\")");
  // End empties the text even now that reading keeps it, so the link choice changes
  // GetResultString alone and not the functions that clear.
  f.call("InputString", "End");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"\")");
  f.call("InputString", "SetFont", {i(4), cell::String{-1, str("font")}, i(700)});
  f.call("InputString", "SetPos", {i(30), i(40)});
  EXPECT_EQ(f.input().text_box_font_size, 4);
  EXPECT_EQ(f.input().text_box_font_weight, 700);
  EXPECT_EQ(f.input().window_values, (std::array<int32_t, 2>{30, 40}));
  // The second argument is also of the wrong kind, but the count is checked first, so the error
  // speaks of the number of arguments.
  EXPECT_EQ(f.call("InputString", "SetFont", {i(4), i(1)}), "expected at least 3 HLL arguments");
  EXPECT_EQ(f.call("InputString", "SetResultString"), "missing HLL argument 0");
}

// The rows run in order on one fixture, so each starts from what the row before left. The unknown
// shape 3 comes after a hide and must leave the pointer hidden; had the unknown value been taken
// as a request to show, its row would give 1, 1.
TEST(InputLibraries, CursorVisibilityAndReset) {
  InputFixture f;
  LogCapture log;
  const std::tuple<const char*, const char*, HllValue, int, int> cases[] = {
      {"Cursor", "Set", i(11), 0, 0},
      {"Cursor", "Set", i(0), 1, 1},
      {"KelpraInputEngine", "Mouse_HideCursorByGame", cell::Bool{true}, 0, 0},
      {"Cursor", "Set", i(3), 0, 0},  // unknown shape: no change
      {"KelpraInputEngine", "Mouse_HideCursorByGame", cell::Bool{false}, 1, 1},
  };
  for (const auto& [lib, fn, arg, visible, pending] : cases) {
    f.call(lib, fn, {arg});
    EXPECT_EQ(f.input().pointer_shown, visible) << fn;
    EXPECT_EQ(f.input().pointer_request, pending) << fn;
  }
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[HLL:Cursor] WARNING: Cursor.Set: unexpected argument 3"});
  EXPECT_EQ(f.call("ADVSYS", "SYSTEM_IsResetOnce"), "Int(0)");
  // The reset answer comes from the machine's own flag, not from the input state.
  f.machine->reset_once = true;
  EXPECT_EQ(f.call("ADVSYS", "SYSTEM_IsResetOnce"), "Int(1)");
}

// The key table ends at 145 for the queries: a higher code is neither marked
// nor read from the table, only asked of the host. The pointer buttons move
// the phase on only from PositionRead.
TEST(InputLibraries, KeyQueryMarksAndPhases) {
  struct Case {
    int32_t code;
    uint8_t phase_before, phase_after;
    bool polled;
  };
  // The rows with code 145 and 146 fix the limit of the marks. The others fix the phase rule: 4
  // moves 1 to 2, 2 leaves phase 0 and 1 leaves phase 2, while 3 does not move even phase 1, so it
  // is not treated as a pointer button.
  const Case cases[] = {
      {145, 3, 3, true}, {146, 3, 3, false}, {4, 1, 2, true}, {2, 0, 0, true}, {1, 2, 2, true}, {3, 1, 1, true},
  };
  for (const Case& c : cases) {
    InputFixture f;
    f.input().pointer_phase = c.phase_before;
    // KEY_IsDown is used because it does not pump: the event list then holds just the question to
    // the host, which is asked for 146 as well.
    EXPECT_EQ(f.call("ADVSYS", "KEY_IsDown", {i(c.code)}), "Int(0)");
    EXPECT_EQ(f.input().pointer_phase, c.phase_after) << c.code;
    EXPECT_EQ(f.keys.events, std::vector<std::string>{"key " + std::to_string(c.code)}) << c.code;
    EXPECT_EQ(f.input().key_sets[0].test(c.code), c.polled) << c.code;
  }
  // ClearKeyDownFlag empties the first 146 entries only, and asks nothing.
  InputFixture f;
  // All 256 entries are set so that both sides of the limit show: 0 to 145 must become 0 and 146
  // to 255 must stay 1.
  for (int k = 0; k < 256; ++k) f.input().keys[k] = 1;
  f.call("InputDevice", "ClearKeyDownFlag");
  for (int k = 0; k < 256; ++k) EXPECT_EQ(f.input().keys[k], k >= 146 ? 1 : 0) << k;
  EXPECT_TRUE(f.keys.events.empty());
}

TEST(InputLibraries, ArgumentErrors) {
  const HllValue text = cell::String{-1, str("a")};
  struct Case {
    const char* lib;
    const char* fn;
    std::vector<HllValue> args;
    const char* result;  // the answer's start
  };
  // The expected texts are compared as prefixes, since the wrong-kind errors go on to name the
  // kind they got.
  const Case cases[] = {
      {"KelpraInputEngine", "Joystick_IsKeyDown", {i(0)}, "expected at least 2 HLL arguments"},
      {"KelpraInputEngine", "Mouse_HideCursorByGame", {}, "missing HLL argument 0"},
      {"KelpraInputEngine", "Mouse_HideCursorByGame", {cell::Float{1}}, "expected bool HLL arg, got "},
      {"InputString", "SetPos", {i(1)}, "expected at least 2 HLL arguments"},
      {"InputString", "SetFont", {i(4), i(1), i(700)}, "expected string HLL arg, got "},
      {"InputString", "SetFont", {text, text, i(700)}, "expected int HLL arg, got "},
      {"InputString", "SetResultString", {i(1)}, "expected string HLL arg, got "},
      {"Cursor", "Set", {}, "missing HLL argument 0"},
      {"Cursor", "Set", {text}, "expected int HLL arg, got "},
  };
  for (const Case& c : cases) {
    InputFixture f;
    const std::string got = f.call(c.lib, c.fn, c.args);
    EXPECT_TRUE(got.starts_with(c.result)) << c.fn << " -> " << got;
    // A call that fails must change nothing here: 16 and 1 are the starting values. In the SetFont
    // row with 4, 1, 700 the size 4 is valid, yet it must not be stored once the second argument
    // is refused.
    EXPECT_EQ(f.input().text_box_font_size, 16) << c.fn;
    EXPECT_EQ(f.input().pointer_shown, 1) << c.fn;
  }
  // The poll throttle runs before the arguments are read.
  InputFixture f;
  // One argument is given, so the error names index 1. The peek recorded for this call shows that
  // pumping comes first, and IsKeyDown without arguments pumps too but never gets as far as asking
  // for a key.
  EXPECT_EQ(f.call("InputDevice", "SetCsrPos", {i(1)}), "missing HLL argument 1");
  EXPECT_EQ(f.call("InputDevice", "IsKeyDown", {}), "missing HLL argument 0");
  EXPECT_EQ(f.keys.events, (std::vector<std::string>{"peek", "peek"}));
  // A hide flag is any non-zero integer.
  EXPECT_EQ(f.call("KelpraInputEngine", "Mouse_HideCursorByGame", {i(2)}), "Bool(true)");
  EXPECT_EQ(f.input().pointer_shown, 0);
}

// Opening and closing text entry drop the composition but not the committed
// text; only a declaration of exactly "Inputs" keeps the text on reading.
TEST(InputLibraries, TextEntryStateAndTheLinkChoice) {
  InputFixture f;
  // Written straight into the fields, so this composition exists before entry is opened and
  // OpenIME has something to drop.
  f.input().composition = "zz";
  f.input().composing = true;
  f.call("InputString", "OpenIME");
  EXPECT_TRUE(f.input().text_input_active);
  EXPECT_FALSE(f.input().composing);
  EXPECT_EQ(f.input().composition, "");
  f.input().commit_text("ab");
  // Begin empties the committed text but leaves entry open, as does ClearResultString: the later
  // commits of "cd" and "ef" come without another OpenIME, and "ef" is read back.
  f.call("InputString", "Begin");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"\")");
  f.input().commit_text("cd");
  f.call("InputString", "ClearResultString");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"\")");
  // The name is compared with its case: "inputs" does not count as "Inputs", so the second read of
  // "ef" finds nothing.
  f.pre_link("InputString", {"inputs"});
  f.input().commit_text("ef");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"ef\")");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"\")");
  // Declaring this name has the effect that declaring SetResultString has in the TextEntry test:
  // both reads answer "gh". The text is still there after CloseIME at the end, which drops only
  // the composition.
  f.pre_link("InputString", {"Inputs"});
  f.input().commit_text("gh");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"gh\")");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"gh\")");
  f.input().set_composition("c");
  EXPECT_EQ(f.call("InputString", "Converts"), "Bool(true)");
  f.call("InputString", "CloseIME");
  EXPECT_FALSE(f.input().text_input_active);
  EXPECT_FALSE(f.input().composing);
  EXPECT_EQ(f.input().composition, "");
  EXPECT_EQ(f.call("InputString", "GetResultString"), "String(\"gh\")");
}

// The host is pumped and put to sleep before the state is locked and asked
// for keys after the lock is released, so a pump that finds the state locked
// never defers a polling script's input.
TEST(InputLibraries, HostCallsRunOutsideTheStateLock) {
  // Each host call is recorded with " locked" added when the calling thread holds the state's
  // lock. The expected lists have no such ending, so a call made under the lock fails the plain
  // comparison.
  struct LockHost : RecordingHost {
    hll::StateHandle state;
    std::vector<std::string> calls;
    std::string held() { return state->mutex().held_by_this_thread() ? " locked" : ""; }
    void peek() override { calls.push_back("peek" + held()); }
    void sleep(int32_t) override { calls.push_back("sleep" + held()); }
    bool key_state(int32_t key) override {
      calls.push_back("key " + std::to_string(key) + held());
      return false;
    }
  };
  MediaFixture f;
  LockHost host;
  // Has to be set before the first library call, because held() goes through this handle whenever
  // the host is called.
  host.state = f.state;
  const HllValue x = cell::RefInt{-1, 0, 0};
  struct Case {
    const char* lib;
    const char* fn;
    std::vector<HllValue> args;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"InputDevice", "IsKeyDown", {i(5)}, {"peek", "key 5"}},
      {"KelpraInputEngine", "Key_IsDown", {i(5)}, {"peek", "key 5"}},
      {"ADVSYS", "KEY_IsDown", {i(5)}, {"key 5"}},
      {"KelpraInputEngine", "Mouse_GetPos", {x, x}, {"peek"}},
      {"InputDevice", "GetCsrPos", {x, x}, {"peek"}},
  };
  for (const Case& c : cases) {
    host.calls.clear();
    // The cases are const while call_library needs arguments it can write to, so each call works
    // on a copy.
    std::vector<HllValue> args = c.args;
    ASSERT_TRUE(testing_support::call_library(*f.machine, host, f.lib(c.lib), c.fn, args).has_value()) << c.fn;
    EXPECT_EQ(host.calls, c.calls) << c.fn;
  }
  host.calls.clear();
  // These calls go through the fixture's own host and so leave no entries in `host.calls`, but
  // they still count, as the counter belongs to the library and not to the host. IsKeyDown and
  // GetCsrPos of InputDevice gave 2, these give 27, and the call below is the 30th, which sleeps
  // and then pumps. The ADVSYS and KelpraInputEngine calls above do not count.
  for (int n = 0; n < 27; ++n) f.call("InputDevice", "GetWheelCountBack", {});  // 29 with the two above
  std::vector<HllValue> none;
  testing_support::call_library(*f.machine, host, f.lib("InputDevice"), "GetWheelCountBack", none);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"sleep", "peek"}));
}

}  // namespace input_test
}  // namespace media_lib_test
