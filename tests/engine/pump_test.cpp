// The engine pump on the test's own thread with a stepped clock: input
// ordering and the key-release rules, pump gaps, the host calls that record
// (output, URLs, messages, keys, the script clock), the save-folder scan and
// the launcher switch check.
#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "audio/system.h"
#include "core/log_scope.h"
#include "engine/pump.h"
#include "engine/thread.h"
#include "engine_fixture.h"
#include "hll/state.h"
#include "parts/engine.h"
#include "parts/widget.h"

namespace pump_test {

namespace {

using namespace engine_test;
using engine::InputEvent;

// A pump over a headless library state whose clock the test moves.
struct PumpRig {
  engine::Clock::time_point now = engine::Clock::now();
  LogCollector log;
  std::shared_ptr<engine::Runtime> runtime = engine::Runtime::create(false, false, &LogCollector::receive, &log);
  hll::StateHandle hll = hll::state::new_headless_shared(8, 8);
  std::unique_ptr<engine::EnginePump> pump;
  // Lines logged on this thread go to the runtime, as on an engine thread.
  core::logging::ThreadSinkScope sink{std::make_shared<const core::logging::LogSink>(
      [rt = runtime](uint8_t level, std::string_view text) { rt->log.log(level, text); })};

  PumpRig() {
    engine::EnginePump::Parts parts;
    parts.runtime = runtime;
    parts.hll = hll;
    parts.now = [](void* self) { return static_cast<PumpRig*>(self)->now; };
    parts.now_context = this;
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
      {120000us, 1, 1, 0, 120},
      {50900us, 1, 1, 0, 120},
      {600000us, 2, 2, 1, 600},
      {51000us, 3, 2, 1, 600},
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
  EXPECT_EQ(worst[1].pump_index, 2u);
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
// whole milliseconds since its last step and at most 250 ms at once.
TEST(Pump, SoundTimeMovesWithThePumps) {
  PumpRig rig;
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
  struct Step {
    std::chrono::microseconds after;
    uint32_t advanced_ms;
  };
  const Step steps[] = {{500us, 0}, {400000us, 250}, {10000us, 10}, {1500us, 1}};
  uint32_t expected = 0;
  for (const Step& step : steps) {
    rig.poll_after(step.after);
    expected += step.advanced_ms * rate / 1000;
    EXPECT_EQ(position(), expected) << step.after.count() << " us";
  }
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
