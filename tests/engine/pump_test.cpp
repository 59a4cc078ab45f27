// The engine pump on the test's own thread with a stepped clock: input
// ordering and the key-release rules, pump gaps, the host calls that record
// (output, URLs, messages, keys, the script clock), the save-folder scan and
// the launcher switch check.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <tuple>

#include "audio/system.h"
#include "core/log_scope.h"
#include "engine/gate.h"
#include "engine/pump.h"
#include "engine/thread.h"
#include "engine_fixture.h"
#include "gfx/context.h"
#include "gfx/pool.h"
#include "hll/state.h"
#include "parts/engine.h"
#include "parts/widget.h"
#include "testing/headless_state.h"
#include "vm/vm.h"

namespace pump_test {

namespace {

using namespace engine_test;
using engine::InputEvent;

// How a rig's pump is built.
struct RigOptions {
  bool host_pulls_audio = false;
  std::filesystem::path save_root;
  // The machine's clock instead of the test's (for the waits of a sleep).
  bool real_clock = false;
};

// A pump over a headless library state whose clock the test moves.
struct PumpRig {
  engine::Clock::time_point now = engine::Clock::now();
  LogCollector log;
  std::shared_ptr<engine::Runtime> runtime = engine::Runtime::create(false, false, &LogCollector::receive, &log);
  hll::StateHandle hll = testing_support::headless_shared(8, 8);
  // The machine's innermost functions, as the pump reads them.
  std::shared_ptr<vm::CallContext> trace = std::make_shared<vm::CallContext>();
  std::unique_ptr<engine::EnginePump> pump;
  // Lines logged on this thread go to the runtime, as on an engine thread.
  core::logging::ThreadSinkScope sink{log_sink()};

  explicit PumpRig(const RigOptions& o = {}) {
    engine::EnginePump::Parts parts;
    parts.runtime = runtime;
    parts.hll = hll;
    parts.call_trace = trace;
    parts.function_names = {"main", "f1", "f2", "f3"};
    parts.host_pulls_audio = o.host_pulls_audio;
    parts.save_root = o.save_root;
    if (!o.real_clock) {
      parts.now = [](void* self) { return static_cast<PumpRig*>(self)->now; };
      parts.now_context = this;
    }
    pump = std::make_unique<engine::EnginePump>(std::move(parts));
    // Frames never hold a pump back here.
    runtime->state.frame_requests = 1000000;
  }
  void advance(std::chrono::microseconds d) { now += d; }
  // One poll after `d`.
  void poll_after(std::chrono::microseconds d) {
    advance(d);
    pump->peek();
  }
  uint8_t key(int vk) {
    return hll->with([vk](hll::HllState& s) { return s.input.keys[static_cast<std::size_t>(vk)]; });
  }
  engine::RuntimeState state() {
    std::lock_guard guard(runtime->lock);
    return runtime->state;
  }
  // What a thread of the test installs to log into the runtime.
  std::shared_ptr<const core::logging::LogSink> log_sink() const {
    return std::make_shared<const core::logging::LogSink>(
        [rt = runtime](uint8_t level, std::string_view text) { rt->log.log(level, text); });
  }
  // Waits up to 5 s for the engine side, on another thread, to post a dialog.
  bool dialog_posted() {
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard guard(runtime->lock);
        if (runtime->state.pending_dialog) return true;
      }
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
};

TEST(Pump, KeyReleaseRules) {
  struct Case {
    const char* name;
    bool game_queries;  // key_state asked while the key was down
    int steps_ms[3];    // poll delays after the pump that took the tap
    bool down_after[3];
    bool library_queries = false;  // a library's key query found it down
  };
  const Case cases[] = {
      // A tap in one pump is seen down for that pump, then released once 40
      // ms have passed and the game has looked at it.
      {"queried tap", true, {10, 35, 10}, {true, false, false}},
      // Not queried: held until 500 ms.
      {"unqueried tap", false, {100, 300, 150}, {true, true, false}},
      // A library's own key query counts as the game having seen it.
      {"tap queried by a library", false, {10, 35, 10}, {true, false, false}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PumpRig rig;
    rig.runtime->push_input(InputEvent::key(65, true));
    rig.runtime->push_input(InputEvent::key(65, false));
    rig.poll_after(1000us);
    EXPECT_NE(rig.key(65), 0) << "released in the pump of its press";
    if (c.game_queries) {
      EXPECT_TRUE(rig.pump->key_state(65));
    }
    if (c.library_queries) {
      EXPECT_TRUE(rig.hll->with([](hll::HllState& s) { return s.input.query_key(65); }));
    }
    for (int i = 0; i < 3; ++i) {
      rig.poll_after(std::chrono::milliseconds(c.steps_ms[i]));
      EXPECT_EQ(rig.key(65) != 0, c.down_after[i]) << "step " << i;
    }
  }
}

TEST(Pump, InputIsAppliedInOrderAndTheQueueIsBounded) {
  PumpRig rig;
  // Press, release and press again: the last word is a press.
  rig.runtime->push_input(InputEvent::key(66, true));
  rig.runtime->push_input(InputEvent::key(66, false));
  rig.runtime->push_input(InputEvent::key(66, true));
  rig.runtime->push_input(InputEvent::pointer(5, 6));
  rig.runtime->push_input(InputEvent::pad_axis(0, 40000));
  rig.runtime->push_input(InputEvent::wheel(-3));
  rig.poll_after(1000us);
  EXPECT_NE(rig.key(66), 0);
  rig.hll->with([](hll::HllState& s) {
    EXPECT_EQ(s.input.pointer_x, 5);
    EXPECT_EQ(s.input.pointer_y, 6);
    EXPECT_EQ(s.input.axes[0], 32767);
    EXPECT_EQ(s.input.x_repeat.direction, 1);
    EXPECT_TRUE(s.input.pad_active);
    EXPECT_EQ(s.input.wheel, -1);
  });
  // A back event releases what is held: keys, pad buttons and the stick's
  // reported direction, which comes back only after the repeat delay.
  rig.runtime->push_input(InputEvent::pad_button(3, true));
  rig.poll_after(1000us);
  EXPECT_EQ(rig.hll->with([](hll::HllState& s) { return s.input.pad_buttons[3]; }), 1);
  rig.runtime->push_input(InputEvent::back());
  rig.poll_after(1000us);
  EXPECT_EQ(rig.key(66), 0);
  rig.hll->with([](hll::HllState& s) {
    EXPECT_EQ(s.input.pad_buttons[3], 0);
    EXPECT_EQ(s.input.x_repeat.current, 0);
    EXPECT_NE(s.input.x_repeat.deadline, 0u);
  });

  for (std::size_t i = 0; i < engine::RuntimeState::kMaxInput + 1; ++i)
    rig.runtime->push_input(InputEvent::key(67, i % 2 == 0));
  std::lock_guard guard(rig.runtime->lock);
  EXPECT_EQ(rig.runtime->state.input_queue.size(), engine::RuntimeState::kMaxInput);
}

// A library function that pumps while it holds the library state (an update
// or a wait) must not deadlock: the pump sees the lock is its own thread's,
// puts the input back and says so once.
TEST(Pump, PumpInsideALibraryCallDefersInput) {
  PumpRig rig;
  rig.runtime->push_input(InputEvent::key(70, true));
  rig.hll->with([&](hll::HllState& s) {
    rig.poll_after(1000us);
    rig.poll_after(1000us);
    EXPECT_EQ(s.input.keys[70], 0);
  });
  EXPECT_EQ(rig.log.count("An HLL call pumped host events while it held the engine state; input and frames wait for "
                          "the next pump."),
            1u);
  {
    std::lock_guard guard(rig.runtime->lock);
    EXPECT_EQ(rig.runtime->state.input_queue.size(), 1u);
  }
  rig.poll_after(1000us);
  EXPECT_NE(rig.key(70), 0);
}

TEST(Pump, SkipSwitchHoldsCtrl) {
  PumpRig rig;
  rig.runtime->set_skip_held(true);
  rig.poll_after(1000us);
  EXPECT_NE(rig.key(17), 0);
  rig.runtime->set_skip_held(false);
  rig.poll_after(1000us);
  EXPECT_EQ(rig.key(17), 0);
  // A Ctrl the host's keyboard holds stays down when the switch goes off.
  rig.runtime->push_input(InputEvent::key(17, true));
  rig.runtime->set_skip_held(true);
  rig.poll_after(1000us);
  rig.runtime->set_skip_held(false);
  rig.poll_after(1000us);
  EXPECT_NE(rig.key(17), 0);
}

TEST(Pump, PadAxesAndButtons) {
  struct Case {
    int axis;
    int value;
    int stored;
    int direction;  // of the stick's repeat record, for axes 0 and 1
  };
  const Case cases[] = {
      {0, 13500, 13500, 0},   {0, 13501, 13501, 1}, {1, -13501, -13501, -1}, {1, -40000, -32768, -1},
      {1, -13500, -13500, 0}, {2, 99999, 32767, 0}, {5, -7, -7, 0},
  };
  PumpRig rig;
  for (const Case& c : cases) {
    rig.runtime->push_input(InputEvent::pad_axis(c.axis, c.value));
    rig.poll_after(1000us);
    rig.hll->with([&](hll::HllState& s) {
      EXPECT_EQ(s.input.axes[static_cast<std::size_t>(c.axis)], c.stored) << c.axis << " " << c.value;
      if (c.axis == 0) {
        EXPECT_EQ(s.input.x_repeat.direction, c.direction) << c.value;
      } else if (c.axis == 1) {
        EXPECT_EQ(s.input.y_repeat.direction, c.direction) << c.value;
      }
    });
  }
  // Other axes are ignored; a button beyond the last is the last.
  const auto axes = rig.hll->with([](hll::HllState& s) { return s.input.axes; });
  rig.runtime->push_input(InputEvent::pad_axis(6, 5));
  rig.runtime->push_input(InputEvent::pad_button(40, true));
  rig.poll_after(1000us);
  rig.hll->with([&](hll::HllState& s) {
    EXPECT_EQ(s.input.axes, axes);
    EXPECT_EQ(s.input.pad_buttons[31], 1);
  });
}

// A move to where the pointer already is leaves the pointer phase; a mouse
// button asked for through the host moves phase 1 to 2 at the next pump.
TEST(Pump, PointerPhase) {
  PumpRig rig;
  const auto phase = [&] { return rig.hll->with([](hll::HllState& s) { return s.input.pointer_phase; }); };
  rig.runtime->push_input(InputEvent::pointer(3, 4));
  rig.poll_after(1000us);
  EXPECT_EQ(phase(), 0);
  rig.hll->with([](hll::HllState& s) { s.input.pointer_phase = 2; });
  rig.runtime->push_input(InputEvent::pointer(3, 4));
  rig.poll_after(1000us);
  EXPECT_EQ(phase(), 2);
  rig.runtime->push_input(InputEvent::pointer(3, 5));
  rig.poll_after(1000us);
  EXPECT_EQ(phase(), 0);

  rig.hll->with([](hll::HllState& s) { s.input.pointer_phase = 1; });
  EXPECT_FALSE(rig.pump->key_state(300));
  rig.poll_after(1000us);
  EXPECT_EQ(phase(), 1) << "a key above 255 is no mouse button";
  rig.pump->key_state(4);
  EXPECT_EQ(phase(), 1) << "not before the next pump";
  rig.poll_after(1000us);
  EXPECT_EQ(phase(), 2);
}

// The host reads the innermost functions the script is in, innermost first,
// up to the first that is not one.
TEST(Pump, ActiveLabelFollowsTheCallTrace) {
  struct Case {
    std::array<int32_t, 4> trace;
    const char* label;
  };
  const Case cases[] = {
      {{2, 1, 0, -1}, "f2 < f1 < main"},
      {{3, 9, 0, 1}, "f3"},
      {{-1, 1, 0, 1}, ""},
      {{0, 1, 2, 3}, "main < f1 < f2 < f3"},
  };
  PumpRig rig;
  for (const Case& c : cases) {
    rig.trace->fnos = c.trace;
    rig.poll_after(1000us);
    EXPECT_EQ(rig.state().active_label, c.label);
  }
}

TEST(Pump, GapsAreCountedWithoutPausedTime) {
  struct Step {
    std::chrono::microseconds gap;
    uint64_t over_50, over_100, over_500;
    uint32_t max_ms;
  };
  PumpRig rig;
  rig.poll_after(1000us);  // the first pump never counts
  const Step steps[] = {
      {50900us, 0, 0, 0, 50},  // the longest gap, but no counter and no list entry
      {120000us, 1, 1, 0, 120}, {50900us, 1, 1, 0, 120}, {600000us, 2, 2, 1, 600}, {51000us, 3, 2, 1, 600},
  };
  for (const Step& s : steps) {
    rig.poll_after(s.gap);
    std::lock_guard guard(rig.runtime->lock);
    const engine::RuntimeState& rs = rig.runtime->state;
    EXPECT_EQ(rs.gaps_over_50ms, s.over_50) << s.gap.count();
    EXPECT_EQ(rs.gaps_over_100ms, s.over_100) << s.gap.count();
    EXPECT_EQ(rs.gaps_over_500ms, s.over_500) << s.gap.count();
    EXPECT_EQ(rs.max_pump_gap_ms, s.max_ms) << s.gap.count();
  }
  std::lock_guard guard(rig.runtime->lock);
  const auto& worst = rig.runtime->state.worst_gaps;
  ASSERT_EQ(worst.size(), 3u);
  EXPECT_EQ(worst[0].gap_ms, 600u);
  EXPECT_EQ(worst[1].gap_ms, 120u);
  EXPECT_EQ(worst[2].gap_ms, 51u);
  EXPECT_EQ(worst[1].pump_index, 3u);
}

// The list keeps the eight longest gaps, longest first and equal ones in the
// order they came, each with the script clock at its pump.
TEST(Pump, WorstGapsAreTheEightLongest) {
  PumpRig rig;
  rig.poll_after(1ms);
  for (const int ms : {60, 70, 60, 80, 90, 100, 110, 120, 130, 60, 65}) rig.poll_after(std::chrono::milliseconds(ms));
  const engine::RuntimeState s = rig.state();
  std::vector<std::pair<uint32_t, uint64_t>> kept;
  for (const engine::PumpGap& g : s.worst_gaps) kept.emplace_back(g.gap_ms, g.pump_index);
  EXPECT_EQ(kept, (std::vector<std::pair<uint32_t, uint64_t>>{
                      {130, 10}, {120, 9}, {110, 8}, {100, 7}, {90, 6}, {80, 5}, {70, 3}, {65, 12}}));
  EXPECT_EQ(s.gaps_over_50ms, 11u);
  EXPECT_NEAR(s.worst_gaps[0].uptime_s, 0.821, 1e-4);

  PumpRig equal;
  equal.poll_after(1ms);
  for (int i = 0; i < 3; ++i) equal.poll_after(60ms);
  std::vector<uint64_t> pumps;
  for (const engine::PumpGap& g : equal.state().worst_gaps) pumps.push_back(g.pump_index);
  EXPECT_EQ(pumps, (std::vector<uint64_t>{2, 3, 4}));
}

// A title the scripts set reaches the host's title at the next pump, once; a
// full-screen choice settles in the window state and is taken.
TEST(Pump, WindowRequestsAreTakenByTheNextPump) {
  PumpRig rig;
  rig.runtime->state.title = "Game";
  rig.hll->with([](hll::HllState& s) {
    s.window_title = "Loading...";
    s.pending_window_title = "Loading...";
    s.pending_full_screen = true;
  });
  rig.poll_after(1ms);
  EXPECT_EQ(rig.runtime->state.title, "Loading...");
  rig.hll->with([](hll::HllState& s) {
    EXPECT_FALSE(s.pending_window_title.has_value());
    EXPECT_FALSE(s.pending_full_screen.has_value());
    EXPECT_TRUE(s.window_full_screen);
  });
  // Nothing pending: the host's title stays as it is.
  rig.runtime->state.title = "set by the host";
  rig.poll_after(1ms);
  EXPECT_EQ(rig.runtime->state.title, "set by the host");
  rig.hll->with([](hll::HllState& s) { s.pending_full_screen = false; });
  rig.poll_after(1ms);
  rig.hll->with([](hll::HllState& s) {
    EXPECT_FALSE(s.window_full_screen);
    EXPECT_FALSE(s.pending_full_screen.has_value());
  });
}

// The scripts' pointer warp, cursor visibility and text entry reach the
// host's side of the runtime at the next pump, each request taken once; the
// host's text field moves with the game's entry box and its text size.
TEST(Pump, PointerWarpCursorAndTextFieldReachTheHost) {
  PumpRig rig;
  rig.hll->with([](hll::HllState& s) {
    s.input.warp_pointer(30, 40);
    s.input.pointer_request = 0;  // hide
    s.input.text_input_active = true;
    s.input.window_values = {10, 20};
    s.input.text_box_font_size = 4;  // the field is never laid out below 8
  });
  rig.poll_after(1ms);
  const auto read = [&] {
    std::lock_guard guard(rig.runtime->lock);
    const engine::RuntimeState& s = rig.runtime->state;
    return std::tuple{s.pointer_warp_seq,  s.pointer_warp_x,  s.pointer_warp_y, s.cursor_visible,
                      s.text_input_active, s.text_input_rect, s.text_input_seq};
  };
  using Rect = std::array<int32_t, 4>;
  EXPECT_EQ(read(), std::tuple(uint64_t{1}, 30, 40, false, true, Rect{10, 20, 64, 16}, uint64_t{1}));
  rig.hll->with([](hll::HllState& s) {
    EXPECT_EQ(s.input.cursor_request[2], 0);
    EXPECT_EQ(s.input.pointer_request, 2);
  });
  // Nothing new: nothing changes.
  rig.poll_after(1ms);
  EXPECT_EQ(read(), std::tuple(uint64_t{1}, 30, 40, false, true, Rect{10, 20, 64, 16}, uint64_t{1}));
  // The entry box moves and grows; then a second warp and the cursor shown.
  rig.hll->with([](hll::HllState& s) {
    s.input.window_values = {11, 21};
    s.input.text_box_font_size = 20;
  });
  rig.poll_after(1ms);
  EXPECT_EQ(read(), std::tuple(uint64_t{1}, 30, 40, false, true, Rect{11, 21, 160, 28}, uint64_t{2}));
  rig.hll->with([](hll::HllState& s) {
    s.input.warp_pointer(1, 2);
    s.input.pointer_request = 1;
    s.input.text_input_active = false;
  });
  rig.poll_after(1ms);
  EXPECT_EQ(read(), std::tuple(uint64_t{2}, 1, 2, true, false, Rect{11, 21, 160, 28}, uint64_t{3}));
}

// A part text box with the focus asks the host for its keyboard while it
// takes typing: enabled and writable, not read-only or disabled.
TEST(Pump, FocusedPartTextBoxAsksForTheKeyboard) {
  PumpRig rig;
  const auto active = [&] {
    std::lock_guard guard(rig.runtime->lock);
    return rig.runtime->state.text_input_active;
  };
  rig.hll->with([](hll::HllState& s) {
    parts::get_or_create_part(s.parts, 7).widget = parts::make_widget(parts::GuiWidgetKind::TextBox);
    s.parts.input.focus_part = 7;
  });
  rig.poll_after(1ms);
  EXPECT_TRUE(active());
  rig.hll->with([](hll::HllState& s) {
    s.parts.find(7)->widget->get<parts::GuiWidgetKind::TextBox>()->read_only = true;
  });
  rig.poll_after(1ms);
  EXPECT_FALSE(active());
  rig.hll->with([](hll::HllState& s) {
    s.parts.find(7)->widget->get<parts::GuiWidgetKind::TextBox>()->read_only = false;
    s.parts.input.focus_part = 0;
  });
  rig.poll_after(1ms);
  EXPECT_FALSE(active());
}

// The host's unread-skip choice is the library state's at every pump.
TEST(Pump, UnreadSkipChoiceReachesTheMessageSkipTable) {
  PumpRig rig;
  for (const bool allow : {true, false}) {
    {
      std::lock_guard guard(rig.runtime->lock);
      rig.runtime->state.allow_unread_skip = allow;
    }
    rig.poll_after(1ms);
    EXPECT_EQ(rig.hll->with([](hll::HllState& s) { return s.msg_skip.allow_unread; }), allow);
  }
}

// A mouse press waits, at most 250 ms, until a game that reads the pointer
// has read it, asked for the button and read it again since it moved; a game
// that never reads the pointer gets the press at once.
TEST(Pump, MousePressWaitsForAGameThatReadsThePointer) {
  struct Case {
    const char* name;
    bool reads_pointer;
    bool polls_in_full;  // reads, asks the button, reads again
    int steps_ms[2];     // between the three pumps
    bool down_after[3];  // after the first pump, then after each step
  };
  const Case cases[] = {
      {"never reads the pointer", false, false, {10, 10}, {true, true, true}},
      {"reads the pointer and polls", true, true, {10, 10}, {false, false, true}},
      {"reads the pointer only", true, false, {100, 160}, {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PumpRig rig;
    const auto read_pointer = [&] { rig.hll->with([](hll::HllState& s) { s.input.note_pointer_read(); }); };
    if (c.reads_pointer) read_pointer();
    rig.runtime->push_input(InputEvent::mouse(1, true, 5, 6));
    std::vector<bool> down;
    for (int i = 0; i < 3; ++i) {
      rig.poll_after(std::chrono::milliseconds(i == 0 ? 1 : c.steps_ms[i - 1]));
      down.push_back(rig.key(1) != 0);
      if (c.polls_in_full && i == 0) {
        read_pointer();
        rig.pump->key_state(1);
      }
      if (c.polls_in_full && i == 1) read_pointer();
    }
    EXPECT_EQ(down, std::vector<bool>(std::begin(c.down_after), std::end(c.down_after)));
    rig.hll->with([](hll::HllState& s) {
      EXPECT_EQ(s.input.pointer_x, 5);
      EXPECT_EQ(s.input.pointer_y, 6);
    });
  }
}

// Inputs the pump has taken but holds back (a press waiting for the game to
// look at the pointer, everything after it) still count against the host's
// caps until they are applied; inputs a pump inside a library call gives back
// count again as queued.
TEST(Pump, InputHeldBackStillCountsAgainstTheQueueCaps) {
  constexpr std::size_t kOne = engine::RuntimeState::kMaxInputTextBytes;
  constexpr std::size_t kTexts = engine::RuntimeState::kMaxQueuedTextBytes / kOne;
  const std::string text(kOne, 't');
  PumpRig rig;
  const auto queued = [&] {
    std::lock_guard guard(rig.runtime->lock);
    return rig.runtime->state.input_queue.size();
  };
  rig.hll->with([](hll::HllState& s) { s.input.note_pointer_read(); });
  EXPECT_TRUE(rig.runtime->push_input(InputEvent::mouse(1, true, 5, 6)));
  EXPECT_TRUE(rig.runtime->push_input(InputEvent::committed(text)));
  rig.poll_after(1000us);
  EXPECT_EQ(rig.key(1), 0) << "the press waits";
  EXPECT_EQ(queued(), 0u);
  // One text is held back: one fewer fits in the queue.
  for (std::size_t i = 0; i + 1 < kTexts; ++i) ASSERT_TRUE(rig.runtime->push_input(InputEvent::committed(text)));
  EXPECT_FALSE(rig.runtime->push_input(InputEvent::committed("x")));
  for (std::size_t i = queued() + 2; i < engine::RuntimeState::kMaxInput; ++i)
    ASSERT_TRUE(rig.runtime->push_input(InputEvent::key(65, i % 2 == 0)));
  EXPECT_FALSE(rig.runtime->push_input(InputEvent::key(65, false))) << "the held two count";

  // A pump inside a library call gives everything back; nothing fits more.
  rig.hll->with([&](hll::HllState&) { rig.poll_after(1000us); });
  EXPECT_FALSE(rig.runtime->push_input(InputEvent::committed("x")));
  EXPECT_FALSE(rig.runtime->push_input(InputEvent::key(65, false)));

  // Past the deferral everything is applied and the caps are free again.
  rig.poll_after(std::chrono::milliseconds(300));
  EXPECT_NE(rig.key(1), 0);
  EXPECT_EQ(queued(), 0u);
  EXPECT_TRUE(rig.runtime->push_input(InputEvent::committed(text)));
  std::lock_guard guard(rig.runtime->lock);
  EXPECT_EQ(rig.runtime->state.queued_text_bytes, kOne);
  EXPECT_EQ(rig.runtime->state.held_inputs, 0u);
  EXPECT_EQ(rig.runtime->state.held_text_bytes, 0u);
}

// Without a host pulling audio the pump moves sound time on itself, by the
// whole milliseconds since its last step and at most 250 ms at once. While
// the host pulls, the pulls move it; once no pull has come for over 500 ms
// (none yet counts as one made when the runtime was), the pump does again.
TEST(Pump, SoundTimeMovesWithThePumps) {
  struct Step {
    std::chrono::microseconds after;
    uint32_t advanced_ms;
  };
  struct Case {
    const char* name;
    bool host_pulls;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"no host pulls", false, {{500us, 0}, {400000us, 250}, {10000us, 10}, {1500us, 1}}},
      {"the host pulls", true, {{400000us, 0}, {200000us, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PumpRig rig({.host_pulls_audio = c.host_pulls});
    if (c.host_pulls) rig.now = rig.runtime->started_at;
    audio::VoiceHandle voice{};
    uint32_t rate = 0;
    rig.hll->with([&](hll::HllState& s) {
      auto mixer = s.audio.mixer->lock();
      rate = mixer->output_rate();
      std::vector<float> samples(2 * std::size_t{rate} * 2, 0.25f);
      voice = mixer->create_voice(*audio::SoundData::create(rate, 2, std::move(samples)), std::nullopt);
      mixer->voice(voice)->playing = true;
    });
    const auto position = [&] {
      return rig.hll->with([&](hll::HllState& s) { return s.audio.mixer->lock()->voice(voice)->position; });
    };
    uint32_t expected = 0;
    for (const Step& step : c.steps) {
      rig.poll_after(step.after);
      expected += step.advanced_ms * rate / 1000;
      EXPECT_EQ(position(), expected) << step.after.count() << " us";
    }
  }
}

// The save folder is looked at once a second; a change is counted once.
TEST(Pump, SaveFolderChangesAreCountedOnceASecond) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "save");
  PumpRig rig({.save_root = dir.path() / "save"});
  rig.poll_after(1ms);
  dir.write("save/a.sav", "1");
  rig.poll_after(500ms);
  EXPECT_EQ(rig.state().save_changes, 0u);
  rig.poll_after(600ms);
  EXPECT_EQ(rig.state().save_changes, 1u);
  rig.poll_after(1100ms);
  EXPECT_EQ(rig.state().save_changes, 1u);
}

// A render publishes the screen's pixels; a texture whose alpha is not kept
// apart from its colours (no rgb_storage) is shown opaque.
TEST(Pump, RenderPublishesTheScreen) {
  gfx::WorkerPool pool(1);
  for (const bool rgb_storage : {true, false}) {
    SCOPED_TRACE(rgb_storage);
    PumpRig rig;
    rig.hll->with([&](hll::HllState& s) {
      s.gfx.emplace(*gfx::new_context(4, 2, pool));
      std::fill(s.gfx->screen.pixels.begin(), s.gfx->screen.pixels.end(), uint8_t{10});
      s.gfx->screen.rgb_storage = rgb_storage;
      s.gfx->screen.pixels.dirty = true;
      s.gfx->scene.dirty = false;  // nothing to compose: the pixels as they are
    });
    rig.runtime->state.frame_requests = 1;
    rig.poll_after(1ms);
    const engine::RuntimeState s = rig.state();
    EXPECT_EQ(s.frames_rendered, 1u);
    EXPECT_EQ(s.frames_published, 1u);
    EXPECT_EQ(s.frames_published_2, 1u);
    EXPECT_EQ(s.frame_requests, 0u);
    EXPECT_EQ(s.frame_width, 4);
    EXPECT_EQ(s.frame_height, 2);
    std::vector<uint8_t> expected(32, 10);
    if (!rgb_storage)
      for (std::size_t i = 3; i < expected.size(); i += 4) expected[i] = 255;
    EXPECT_EQ(s.frame, expected);
  }
}

// With no frame requested a pump skips four renders, then waits for the
// host; a snapshot request lets it go on without rendering.
TEST(Pump, FrameWaitThreadEndsOnASnapshotRequest) {
  gfx::WorkerPool pool(1);
  PumpRig rig;
  rig.hll->with([&](hll::HllState& s) { s.gfx.emplace(*gfx::new_context(4, 2, pool)); });
  rig.runtime->state.frame_requests = 0;
  for (int i = 0; i < 4; ++i) rig.poll_after(1ms);
  EXPECT_EQ(rig.state().frames_rendered, 0u);
  EXPECT_TRUE(rig.pump->force_render());
  rig.advance(1ms);
  auto waiting = std::async(std::launch::async, [&] { rig.pump->peek(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  {
    std::lock_guard guard(rig.runtime->lock);
    rig.runtime->state.snapshot_requested = true;
  }
  rig.runtime->engine_wake.notify_all();
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(rig.state().frames_rendered, 0u);
  EXPECT_TRUE(rig.pump->force_render());
}

TEST(Pump, FormatsGaps) {
  EXPECT_EQ(engine::format_pump_gaps({{1.25f, 120, 7}, {0.0f, 51, 2}}), "1.2s:120ms@7 0.0s:51ms@2");
  EXPECT_EQ(engine::format_pump_gaps({}), "");
}

TEST(Pump, OutputIsTrimmedAndRateLimited) {
  PumpRig rig;
  rig.pump->output("line\r\n\n");
  rig.pump->output("\n\n");
  EXPECT_EQ(rig.log.count("line"), 1u);
  EXPECT_EQ(rig.log.lines.size(), 1u);
  rig.advance(1s);
  for (int i = 0; i < 250; ++i) rig.pump->output("x");
  EXPECT_EQ(rig.log.count("x"), 200u);
  rig.advance(1s);
  rig.pump->output("x");
  EXPECT_EQ(rig.log.count("x"), 201u);
}

TEST(Pump, OpenUrlQueuesOnlyWebAddresses) {
  struct Case {
    std::string text;
    bool queued;
  };
  const std::string long_ok = "http://" + std::string(2047 - 7, 'a');
  const std::string too_long = "http://" + std::string(2048 - 7, 'a');
  const Case cases[] = {
      {"  HTTPS://Example.com/Path  ", true}, {"http://a.b", true}, {"ftp://a.b", false}, {"   ", false},
      {"file:///etc/passwd", false},          {long_ok, true},      {too_long, false},
  };
  for (const Case& c : cases) {
    PumpRig rig;
    rig.pump->open_url(c.text);
    std::lock_guard guard(rig.runtime->lock);
    EXPECT_EQ(rig.runtime->state.open_url_queue.size(), c.queued ? 1u : 0u) << c.text.substr(0, 40);
    if (c.queued && c.text[0] == ' ') {
      EXPECT_EQ(rig.runtime->state.open_url_queue.front(), "HTTPS://Example.com/Path");
    }
  }
  PumpRig rig;
  for (int i = 0; i < 33; ++i) rig.pump->open_url("http://x/" + std::to_string(i));
  std::lock_guard guard(rig.runtime->lock);
  EXPECT_EQ(rig.runtime->state.open_url_queue.size(), 32u);
  EXPECT_EQ(rig.runtime->state.open_url_queue.back(), "http://x/31");
}

TEST(Pump, MessagesWithinTwoPumpsShareABlock) {
  PumpRig rig;
  rig.pump->message_hook(-1, "`first");
  EXPECT_EQ(rig.state().last_message, "`first") << "only the block loses the backquote";
  rig.poll_after(1000us);
  rig.pump->message_hook(-1, "second");
  {
    std::lock_guard guard(rig.runtime->lock);
    EXPECT_EQ(rig.runtime->state.message_block, "first\nsecond");
    EXPECT_EQ(rig.runtime->state.message_blocks, 1u);
    EXPECT_EQ(rig.runtime->state.last_message, "second");
  }
  for (int i = 0; i < 5; ++i) rig.poll_after(1000us);
  rig.pump->message_hook(-1, "third");
  std::lock_guard guard(rig.runtime->lock);
  EXPECT_EQ(rig.runtime->state.message_block, "third");
  EXPECT_EQ(rig.runtime->state.message_blocks, 2u);
}

// The last message keeps 2000 bytes, cut at a character; a continued block
// stops growing at 2000 bytes, a new one takes its text whole; a text of
// white space begins no block.
TEST(Pump, MessageLengths) {
  struct Step {
    std::string text;
    int pumps_before;
    std::size_t last_message_bytes;
    std::size_t block_bytes;
    uint64_t blocks;
  };
  const Step steps[] = {
      {std::string(1999, 'a') + "\xE3\x81\x82", 0, 1999, 2002, 1},
      {"more", 0, 4, 2002, 1},
      {std::string(1500, 'b'), 3, 1500, 1500, 2},
      {std::string(499, 'c'), 0, 499, 2000, 2},
      {"d", 0, 1, 2000, 2},
      {std::string(1500, 'e'), 3, 1500, 1500, 3},
      {std::string(500, 'f'), 0, 500, 1500, 3},
      {"   ", 0, 3, 1500, 3},
  };
  PumpRig rig;
  for (const Step& step : steps) {
    for (int i = 0; i < step.pumps_before; ++i) rig.poll_after(1000us);
    rig.pump->message_hook(-1, step.text);
    const engine::RuntimeState s = rig.state();
    EXPECT_EQ(s.last_message.size(), step.last_message_bytes) << step.text.substr(0, 8);
    EXPECT_EQ(s.message_block.size(), step.block_bytes) << step.text.substr(0, 8);
    EXPECT_EQ(s.message_blocks, step.blocks) << step.text.substr(0, 8);
  }
}

// The machine's snapshot is delivered with the library state's summary, as
// taken at a frame boundary, and satisfies the host's request.
TEST(Pump, DeliveredSnapshotAnswersTheRequest) {
  PumpRig rig;
  EXPECT_FALSE(rig.pump->wants_snapshot());
  {
    std::lock_guard guard(rig.runtime->lock);
    rig.runtime->state.snapshot_requested = true;
    rig.runtime->state.snapshot_request_seq = 4;
  }
  rig.runtime->snapshot_wanted = true;
  EXPECT_TRUE(rig.pump->wants_snapshot());
  rig.pump->deliver_snapshot(R"({"capture":{"safepoint":"poll_hook"},"engineSpecific":{},"media":{}})");
  const engine::RuntimeState s = rig.state();
  ASSERT_TRUE(s.snapshot.has_value());
  const auto doc = nlohmann::json::parse(*s.snapshot);
  EXPECT_EQ(doc["capture"]["safepoint"], "frame_boundary");
  EXPECT_TRUE(doc["media"].contains("activeLayers"));
  EXPECT_TRUE(doc["engineSpecific"].contains("parts"));
  EXPECT_FALSE(s.snapshot_requested);
  EXPECT_FALSE(rig.runtime->snapshot_wanted.load());
  EXPECT_EQ(s.snapshot_delivered_seq, 4u);
}

// The three dialogs the machine asks for, and the log line of the game's error.
TEST(Pump, DialogsThreadAskTheHost) {
  struct Case {
    int call;  // 0 message box, 1 confirm, 2 error
    const char* kind;
    const char* level;
    const char* title;
    const char* confirm;
    const char* cancel;
  };
  const Case cases[] = {
      {0, "message", "info", "", "OK", ""},
      {1, "confirm", "info", "", "OK", "Cancel"},
      {2, "confirm", "error", "Game Error", "Stop", "Continue"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PumpRig rig;
    auto answer = std::async(std::launch::async, [&] {
      core::logging::ThreadSinkScope sink(rig.log_sink());
      if (c.call == 0) {
        rig.pump->message_box("hello");
        return 1;
      }
      if (c.call == 1) return static_cast<int>(rig.pump->confirm("hello"));
      return rig.pump->error_dialog("hello") ? 1 : 0;
    });
    ASSERT_TRUE(rig.dialog_posted());
    {
      std::lock_guard guard(rig.runtime->lock);
      const engine::DialogRequest& d = *rig.runtime->state.pending_dialog;
      EXPECT_STREQ(d.kind, c.kind);
      EXPECT_STREQ(d.level, c.level);
      EXPECT_EQ(d.title, c.title);
      EXPECT_EQ(d.text, "hello");
      EXPECT_EQ(d.confirm_label, c.confirm);
      EXPECT_EQ(d.cancel_label, c.cancel);
      EXPECT_EQ(d.token, 1u);
    }
    EXPECT_TRUE(rig.runtime->answer_dialog(1, true, false));
    EXPECT_EQ(answer.get(), 1);
    EXPECT_EQ(rig.log.count("Game error: hello"), c.call == 2 ? 1u : 0u);
    EXPECT_EQ(rig.runtime->log.errors(), c.call == 2 ? 1u : 0u);
    const engine::RuntimeState s = rig.state();
    EXPECT_FALSE(s.pending_dialog.has_value());
    EXPECT_EQ(s.dialog_answer, 2);
  }
}

// Stop goes before restart, restart before pause; a paused wait still ends
// on a stop, its paused time left out of the script clock; a restart ends a
// dialog without an answer.
TEST(Pump, GateThreadPrecedence) {
  struct Flags {
    bool stop, restart, pause;
    int unwind;  // 1 stop, 2 restart
  };
  for (const Flags f : {Flags{true, true, true, 1}, Flags{false, true, true, 2}, Flags{true, false, false, 1}}) {
    PumpRig rig;
    rig.runtime->state.stop_requested = f.stop;
    rig.runtime->state.restart_requested = f.restart;
    rig.runtime->state.paused = f.pause;
    if (f.unwind == 1) {
      EXPECT_THROW(rig.pump->wait_ms(1), engine::StopUnwind);
    } else {
      EXPECT_THROW(rig.pump->wait_ms(1), engine::RestartUnwind);
    }
  }
  const auto unwound_by = [](const std::function<void()>& wait) {
    try {
      wait();
    } catch (const engine::StopUnwind&) {
      return 1;
    } catch (const engine::RestartUnwind&) {
      return 2;
    }
    return 0;
  };
  {
    PumpRig rig;
    rig.runtime->set_paused(true);
    // The pause is timed from inside the wait, which the thread reaches a
    // moment after it says it is about to: the bound leaves that moment out.
    std::promise<void> waiting;
    auto ended = std::async(std::launch::async, [&] {
      waiting.set_value();
      return unwound_by([&] { rig.pump->wait_ms(1); });
    });
    waiting.get_future().wait();
    EXPECT_EQ(ended.wait_for(100ms), std::future_status::timeout);
    rig.runtime->request_stop();
    EXPECT_EQ(ended.get(), 1);
    EXPECT_GE(rig.pump->paused_total(), 90ms);
  }
  {
    PumpRig rig;
    auto ended = std::async(std::launch::async, [&] { return unwound_by([&] { rig.pump->confirm("q"); }); });
    ASSERT_TRUE(rig.dialog_posted());
    rig.runtime->request_restart();
    EXPECT_EQ(ended.get(), 2);
    EXPECT_FALSE(rig.state().pending_dialog.has_value());
  }
}

// A sleep of no time polls once; a sleep pumps at its start and after each
// 16 ms step, the steps counted in whole milliseconds, and ends no earlier
// than its deadline.
TEST(Pump, SleepsPumpInSteps) {
  PumpRig rig({.real_clock = true});
  rig.pump->sleep(0);
  EXPECT_EQ(rig.pump->pump_count(), 1u);
  rig.pump->sleep(-5);
  EXPECT_EQ(rig.pump->pump_count(), 2u);
  const auto start = engine::Clock::now();
  rig.pump->sleep(50);
  EXPECT_GE(engine::Clock::now() - start, 50ms);
  // At 0, 16, 32 and 48 ms, and once more when the last whole millisecond
  // ends short of the deadline; a loaded machine may wake later and pump less.
  EXPECT_GE(rig.pump->pump_count(), 3u);
  EXPECT_LE(rig.pump->pump_count(), 7u);
}

TEST(Pump, KeyStateQueries) {
  PumpRig rig;
  EXPECT_FALSE(rig.pump->key_state(300));
  EXPECT_FALSE(rig.pump->key_state(-1));
  rig.runtime->push_input(InputEvent::key(90, true));
  rig.poll_after(1000us);
  EXPECT_TRUE(rig.pump->key_state(90));
  EXPECT_FALSE(rig.pump->key_state(91));
}

TEST(Pump, ScriptClockLeavesOutPausedTime) {
  PumpRig rig;
  rig.advance(1500ms);
  EXPECT_EQ(rig.pump->time_ms(), 1500u);
}

TEST(Pump, SaveFolderScanDoesNotFollowLinksAndIsBounded) {
  testing_support::TempDir dir;
  dir.write("save/a.sav", "12345");
  dir.write("save/slot/b.sav", "123");
  dir.write("outside/big.bin", std::string(1000, 'x'));
  namespace fs = std::filesystem;
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "save/link");
  fs::create_directory_symlink(dir.path() / "save", dir.path() / "save/slot/loop");
  std::string deep = "save";
  for (int i = 0; i < engine::kMaxSaveScanDepth + 4; ++i) deep += "/d";
  dir.write(deep + "/deep.sav", "1");
  const engine::SaveSignature sig = engine::scan_save_folder(dir.path() / "save");
  EXPECT_EQ(sig.file_count, 2u);
  EXPECT_EQ(sig.total_bytes, 8u);
  EXPECT_GT(sig.latest_mtime_ns, 0);
  EXPECT_EQ(engine::scan_save_folder(dir.path() / "missing"), engine::SaveSignature{});
}

TEST(Pump, LauncherSwitchStaysInsideTheGameRoot) {
  testing_support::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.path() / "root/sub/game");
  fs::create_directories(dir.path() / "rootX/game");
  fs::create_directory_symlink(dir.path() / "rootX", dir.path() / "root/escape");
  struct Case {
    std::string target;
    std::optional<std::string> relative;
  };
  const Case cases[] = {
      {"root/sub/game", "sub/game"}, {"root/sub/../sub/game", "sub/game"}, {"root/../rootX/game", std::nullopt},
      {"rootX/game", std::nullopt},  {"root/escape/game", std::nullopt},   {"root", std::nullopt},
      {"root/.", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = engine::switch_relative_path(dir.path() / "root", dir.path() / c.target);
    if (c.relative) {
      ASSERT_TRUE(got.has_value()) << c.target;
      EXPECT_EQ(got->string(), *c.relative);
    } else {
      EXPECT_FALSE(got.has_value()) << c.target << " gave " << got->string();
    }
  }
}

}  // namespace

}  // namespace pump_test
