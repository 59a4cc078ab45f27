// The engine thread with a real game run: start, stop, restart, pause,
// dialogs, the final status and snapshot, and two runtimes side by side.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/game_config.h"
#include "engine/gate.h"
#include "engine/pump.h"
#include "engine/state_json.h"
#include "engine_fixture.h"
#include "hll/state.h"
#include "testing/headless_state.h"
#include "vm/vm.h"

namespace engine_thread_test {

namespace {

using namespace engine_test;
using engine::StatusCode;

// Scripts that never end on their own.
constexpr const char* kBusyLoop = "loop:\nJUMP loop";
constexpr const char* kSleepLoop = "loop:\nPUSH 50\nCALLSYS 21\nJUMP loop";
constexpr const char* kPollLoop = "loop:\nCALLSYS 20\nJUMP loop";
constexpr const char* kDialogWait = "S_PUSH \"continue?\"\nCALLSYS 18\nCALLSYS 0\nPUSH 0\nRETURN";
// A library call that waits: the stop must unwind through the library.
constexpr const char* kTimerHeader = ".library Timer\n.hll Wait Void ms:Int\n";
constexpr const char* kLibraryWait = "PUSH 100000\nCALLHLL 0 0 -1\nPUSH 0\nRETURN";

TEST(EngineThread, StopEndsAnyScriptStateWithExitCodeZero) {
  struct Case {
    const char* name;
    const char* script;
    bool pause_first;
    bool wait_for_dialog;
    const char* header = "";
  };
  const Case cases[] = {
      {"busy loop", kBusyLoop, false, false},
      {"busy loop, paused", kBusyLoop, true, false},
      {"sleeping", kSleepLoop, false, false},
      {"sleeping, paused", kSleepLoop, true, false},
      {"waiting on a dialog", kDialogWait, false, true},
      {"waiting inside a library call", kLibraryWait, false, false, kTimerHeader},
      {"waiting inside a library call, paused", kLibraryWait, true, false, kTimerHeader},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    RunningGame game(dir, write_game(dir, "game", c.script, c.header));
    EXPECT_EQ(game.runtime->wait_started().code, StatusCode::Running);
    if (c.wait_for_dialog) {
      ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.pending_dialog.has_value(); }));
    }
    if (*c.header) {
      ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.pump_count >= 1; }));
    }
    if (c.pause_first) {
      game.runtime->set_paused(true);
      std::this_thread::sleep_for(30ms);
    }
    game.runtime->request_stop();
    const engine::EngineStatus status = game.finish();
    EXPECT_EQ(status.code, StatusCode::Exited);
    EXPECT_EQ(status.exit_code, 0u);
    EXPECT_FALSE(game.runtime->state.pending_dialog.has_value());
  }
}

TEST(EngineThread, RestartBootsTheGameAgainWithoutTheOldInput) {
  testing_support::TempDir dir;
  RunningGame game(dir, write_game(dir, "game", kBusyLoop));
  ASSERT_EQ(game.runtime->wait_started().code, StatusCode::Running);
  const std::string start_line = "Vexlon game \"game\" started: AIN v11, 64x48, sjis";
  ASSERT_TRUE(game.wait_for([&](const engine::RuntimeState&) { return game.log.count(start_line) == 1; }));
  // The busy loop never pumps: these stay queued until the restart drops them.
  game.runtime->push_input(engine::InputEvent::key(65, true));
  game.runtime->set_skip_held(true);
  game.runtime->request_restart();
  ASSERT_TRUE(game.wait_for([&](const engine::RuntimeState&) { return game.log.count(start_line) == 2; }));
  EXPECT_EQ(game.log.count("Vexlon game restarted by the host."), 1u);
  {
    std::lock_guard guard(game.runtime->lock);
    EXPECT_TRUE(game.runtime->state.input_queue.empty());
    EXPECT_FALSE(game.runtime->state.skip_held);
    EXPECT_FALSE(game.runtime->state.restart_requested);
  }
  game.runtime->request_stop();
  EXPECT_EQ(game.finish().code, StatusCode::Exited);
}

// The player's mixer settings outlive the run: the first start reads the
// configured volume and saves a new one, the next start reads the saved one
// before its script runs.
TEST(EngineThread, SavedMixerVolumeIsInEffectAtTheNextStart) {
  testing_support::TempDir dir;
  const std::string header =
      ".library SystemService\n.hll GetMixerVolume Int n:Int v:RefInt\n.hll SetMixerVolume Int n:Int v:Int\n";
  // Exit code: channel 0's volume at the start; then it becomes 40.
  const std::string script =
      ".local v Int\nPUSH 0\nPUSHLOCALPAGE\nPUSH 0\nCALLHLL 0 0 -1\nPOP\n"
      "PUSH 0\nPUSH 40\nCALLHLL 0 1 -1\nPOP\n"
      "PUSHLOCALPAGE\nPUSH 0\nREF\nCALLSYS 0\nPUSH 0\nRETURN";
  const auto folder = write_game(dir, "game", script, header, "VolumeValancer = {\"BGM\", 70}, \"SE\"\n");
  for (uint32_t expected : {70u, 40u, 40u}) {
    RunningGame game(dir, folder);
    const engine::EngineStatus status = game.finish();
    EXPECT_EQ(status.code, StatusCode::Exited) << status.message;
    EXPECT_EQ(status.exit_code, expected);
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "save-game" / "MixerSetting.json"));
}

TEST(EngineThread, DialogsTakeTokensInTurnAndIgnoreStaleAnswers) {
  testing_support::TempDir dir;
  // Exit code: 10 x the first answer + the second.
  const char* script =
      "S_PUSH \"first\"\nCALLSYS 18\nPUSH 10\nMUL\n"
      "S_PUSH \"second\"\nCALLSYS 18\nADD\nCALLSYS 0\nPUSH 0\nRETURN";
  RunningGame game(dir, write_game(dir, "game", script));
  auto pending = [&](uint64_t token) {
    return game.wait_for(
        [&](const engine::RuntimeState& s) { return s.pending_dialog && s.pending_dialog->token == token; });
  };
  ASSERT_TRUE(pending(1));
  {
    std::lock_guard guard(game.runtime->lock);
    const engine::DialogRequest& d = *game.runtime->state.pending_dialog;
    EXPECT_EQ(d.text, "first");
    EXPECT_STREQ(d.kind, "confirm");
    EXPECT_EQ(d.confirm_label, "OK");
    EXPECT_EQ(d.cancel_label, "Cancel");
  }
  EXPECT_TRUE(game.runtime->answer_dialog(1, true, false));
  ASSERT_TRUE(pending(2));
  EXPECT_FALSE(game.runtime->answer_dialog(1, true, false));
  EXPECT_TRUE(game.runtime->answer_dialog(2, true, true));  // cancelled wins
  const engine::EngineStatus status = game.finish();
  EXPECT_EQ(status.code, StatusCode::Exited);
  EXPECT_EQ(status.exit_code, 10u);
}

TEST(EngineThread, DialogTokenWrapsToOne) {
  testing_support::TempDir dir;
  const char* script = "S_PUSH \"a\"\nCALLSYS 18\nS_PUSH \"b\"\nCALLSYS 18\nADD\nCALLSYS 0\nPUSH 0\nRETURN";
  RunningGame game(dir, write_game(dir, "game", script), false,
                   [](engine::RuntimeState& s) { s.next_dialog_token = UINT64_MAX; });
  for (const uint64_t token : {UINT64_MAX, uint64_t{1}}) {
    ASSERT_TRUE(game.wait_for([&](const engine::RuntimeState& s) {
      return s.pending_dialog && s.pending_dialog->token == token;
    })) << token;
    game.runtime->answer_dialog(token, true, false);
  }
  EXPECT_EQ(game.finish().exit_code, 2u);
}

TEST(EngineThread, PausedAndDialogTimeIsNotScriptTime) {
  testing_support::TempDir dir;
  // Exit code: the script clock's advance over a 200 ms sleep, paused after
  // 50 ms for 600 ms, and a dialog answered after 600 ms.
  const char* script =
      "CALLSYS 13\nPUSH 200\nCALLSYS 21\nS_PUSH \"wait\"\nCALLSYS 18\nPOP\nCALLSYS 13\nSWAP\nSUB\nCALLSYS 0\nPUSH 0\n"
      "RETURN";
  RunningGame game(dir, write_game(dir, "game", script));
  ASSERT_EQ(game.runtime->wait_started().code, StatusCode::Running);
  std::this_thread::sleep_for(50ms);
  game.runtime->set_paused(true);
  std::this_thread::sleep_for(600ms);
  game.runtime->set_paused(false);
  ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.pending_dialog.has_value(); }));
  std::this_thread::sleep_for(600ms);
  game.runtime->answer_dialog(1, true, false);
  const engine::EngineStatus status = game.finish();
  EXPECT_EQ(status.code, StatusCode::Exited);
  // Whatever ran before the pause counts (how much depends on the machine's
  // load); the 600 ms paused and the 600 ms in the dialog must not.
  EXPECT_LT(status.exit_code, 600u) << "paused or dialog time was counted";
}

TEST(EngineThread, FinalStatusAndSnapshot) {
  struct Case {
    const char* name;
    bool is_game;
    const char* script;
    const char* header;
    StatusCode code;
    uint32_t exit_code;
    const char* message_start;
    const char* phase;
    const char* capture_status = nullptr;
    const char* safepoint = nullptr;
    const char* error_code = nullptr;
  };
  const Case cases[] = {
      {"exit code 7", true, "PUSH 7\nCALLSYS 0\nPUSH 0\nRETURN", "", StatusCode::Exited, 7, "", "halted", "offline",
       "poll_hook"},
      {"not a game", false, "", "", StatusCode::BootFailed, 0,
       "The folder is not a Vexlon game (Vexlon0.ini or TovanaStart.ini is missing).", nullptr},
      {"script fault", true, "CALLHLL 0 0 -1\nRETURN", ".library Missing\n.hll Go Int\n", StatusCode::Faulted, 0,
       "unimplemented HLL function: Missing.Go", "faulted", "fault_cached", "fault_handler", "VM_ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const auto folder = c.is_game ? write_game(dir, "game", c.script, c.header) : dir.path() / "empty";
    std::filesystem::create_directories(folder);
    RunningGame game(dir, folder);
    const engine::EngineStatus status = game.finish();
    EXPECT_EQ(status.code, c.code);
    EXPECT_EQ(status.exit_code, c.exit_code);
    EXPECT_EQ(status.message.rfind(c.message_start, 0), 0u) << status.message;
    std::lock_guard guard(game.runtime->lock);
    if (c.phase) {
      ASSERT_TRUE(game.runtime->state.snapshot.has_value());
      const auto doc = nlohmann::json::parse(*game.runtime->state.snapshot);
      EXPECT_EQ(doc["execution"]["phase"], c.phase);
      EXPECT_EQ(doc["capture"]["status"], c.capture_status);
      EXPECT_EQ(doc["capture"]["safepoint"], c.safepoint);
      EXPECT_EQ(game.runtime->state.fault_snapshot.has_value(), c.code == StatusCode::Faulted);
      if (c.error_code) {
        EXPECT_EQ(*game.runtime->state.fault_snapshot, *game.runtime->state.snapshot);
        EXPECT_EQ(doc["faultContext"]["lastErrorCode"], c.error_code);
        // The machine's diagnostics: the failure, then where it happened.
        EXPECT_EQ(doc["faultContext"]["lastErrorMessage"].get<std::string>().rfind(status.message, 0), 0u);
      }
    }
    if (c.code != StatusCode::Exited) {
      EXPECT_EQ(game.runtime->log.errors(), 1u);
    }
  }
}

TEST(EngineThread, SnapshotOfAGameIdlingInSleeps) {
  testing_support::TempDir dir;
  RunningGame game(dir, write_game(dir, "game", kSleepLoop));
  ASSERT_EQ(game.runtime->wait_started().code, StatusCode::Running);
  const auto snapshot = game.runtime->request_snapshot(250ms);
  ASSERT_TRUE(snapshot.has_value());
  const auto doc = nlohmann::json::parse(*snapshot);
  // Delivered during the run, as the machine's own snapshots are.
  EXPECT_EQ(doc["capture"]["safepoint"], "frame_boundary");
  std::lock_guard guard(game.runtime->lock);
  EXPECT_EQ(game.runtime->state.snapshot_delivered_seq, game.runtime->state.snapshot_request_seq);
}

TEST(EngineThread, PollingGameWaitsForFrameRequests) {
  testing_support::TempDir dir;
  RunningGame game(dir, write_game(dir, "game", kPollLoop), /*with_screen=*/true,
                   [](engine::RuntimeState& s) { s.frame_requests = 0; });
  ASSERT_EQ(game.runtime->wait_started().code, StatusCode::Running);
  // Four pumps skip their render; the fifth waits for the host.
  ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.pump_count >= 5; }));
  std::this_thread::sleep_for(50ms);
  {
    std::lock_guard guard(game.runtime->lock);
    EXPECT_EQ(game.runtime->state.pump_count, 5u);
    EXPECT_EQ(game.runtime->state.frames_published, 0u);
  }
  game.runtime->request_frame();
  ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.frames_published == 1; }));
  std::lock_guard guard(game.runtime->lock);
  const engine::RuntimeState& s = game.runtime->state;
  ASSERT_EQ(s.frame.size(), 64u * 48u * 4u);
  EXPECT_EQ(s.frame_width, 64);
  for (std::size_t i = 3; i < s.frame.size(); i += 4) ASSERT_EQ(s.frame[i], 255) << i;
}

// Starts `game`, whose script makes one long call just after its first poll,
// lets the call run a while and stops the game, which must end as stopped:
// the stop reached the call.
void stop_in_the_call_after_the_first_poll(RunningGame& game) {
  ASSERT_EQ(game.runtime->wait_started().code, StatusCode::Running);
  // The poll just before the call.
  ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.pump_count >= 1; }));
  std::this_thread::sleep_for(100ms);
  game.runtime->request_stop();
  const engine::EngineStatus status = game.finish();
  EXPECT_EQ(status.code, StatusCode::Exited);
}

// A regular-expression call over a long text that backtracks before every
// match keeps the engine thread for seconds, within its budget; a stop
// reaches it between two matches.
TEST(EngineThread, StopReachesALongRegularExpressionCall) {
  testing_support::TempDir dir;
  const std::string header =
      ".global out ArrayString\n.library String\n.hll SearchAll Bool text:String out:RefArrayString "
      "pattern:String\n";
  const std::string script = "CALLSYS 20\nS_PUSH \"" + std::string(std::size_t{16} << 20, 'a') +
                             "\"\nPUSHGLOBALPAGE\nPUSH 0\nREF\nS_PUSH \"(?:a|a){0,20}b|a\"\nCALLHLL 0 0 -1\n"
                             "PUSH 0\nRETURN";
  RunningGame game(dir, write_game(dir, "game", script, header));
  ASSERT_NO_FATAL_FAILURE(stop_in_the_call_after_the_first_poll(game));
  EXPECT_FALSE(game.log.contains_prefix("String regex:")) << "the call ran to the end of its budget";
}

// A folder listing that would keep the engine thread for longer than the
// wait for its end: first folders with two links each to the next, which
// cost a walk that follows every path 2^17 folder walks and one that walks
// each real folder once 17, then links whose targets wind down into a
// sub-folder and back up hundreds of times through a chain of 38 such links,
// each tens of milliseconds of resolution for the walk that holds them to the
// game folder. A stop reaches the walk between two entries.
TEST(EngineThread, StopReachesALongFolderListing) {
  namespace fs = std::filesystem;
  testing_support::TempDir dir;
  const std::string header = ".library FileOperation\n.hll GetFileListWithSubFolder ArrayString d:String\n";
  const std::string script = "CALLSYS 20\nS_PUSH \"d\"\nCALLHLL 0 0 -1\nPOP\nPUSH 0\nRETURN";
  const fs::path game = write_game(dir, "game", script, header);
  const fs::path d = game / "d";
  const auto chained = [&](int i) { return d / fmt::format("c{:02}", i); };
  constexpr int kChained = 17;
  for (int i = 0; i < kChained; ++i) dir.write(fmt::format("game/d/c{:02}/x", i), "x");
  for (int i = 0; i + 1 < kChained; ++i) {
    fs::create_directory_symlink(chained(i + 1), chained(i) / "a");
    fs::create_directory_symlink(chained(i + 1), chained(i) / "b");
  }
  dir.write("game/d/w/s/f", "f");
  std::string winding;
  while (winding.size() < 3900) winding += "s/../";
  constexpr int kChainLinks = 38;  // with the entry's own link, within the 40 a resolution may follow
  fs::create_symlink(winding + "s/f", d / "w" / fmt::format("k{}", kChainLinks - 1));
  for (int k = kChainLinks - 2; k >= 0; --k)
    fs::create_symlink(winding + fmt::format("k{}", k + 1), d / "w" / fmt::format("k{}", k));
  for (int i = 0; i < 400; ++i) fs::create_symlink(winding + "k0", d / "w" / fmt::format("l{}", i));
  RunningGame running(dir, game);
  stop_in_the_call_after_the_first_poll(running);
}

// A library call that catches the errors it knows (std::exception and
// everything derived from it) cannot swallow a stop: the unwind is none of them.
TEST(EngineThread, StopPassesThroughALibraryCallThatCatchesErrors) {
  testing_support::TempDir dir;
  auto runtime = engine::Runtime::create(false, false);
  engine::EnginePump::Parts parts;
  parts.runtime = runtime;
  parts.hll = testing_support::headless_shared(8, 8);
  engine::EnginePump pump(std::move(parts));
  bool caught_as_error = false;
  bool stopped = false;
  std::thread engine_side([&] {
    try {
      try {
        pump.sleep(10000);
      } catch (const std::exception&) {
        caught_as_error = true;
      }
    } catch (const engine::StopUnwind&) {
      stopped = true;
    }
  });
  std::this_thread::sleep_for(30ms);
  runtime->request_stop();
  engine_side.join();
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(caught_as_error);
}

// Two games at once, each on its own engine thread: every line ends in its
// own runtime's log and each save folder is made for its own game only.
TEST(EngineThread, TwoRuntimesConcurrentlyKeepTheirLogsAndFolders) {
  testing_support::TempDir dir;
  const char* script_a = "S_PUSH \"from A\"\nCALLSYS 6\nS_POP\nPUSH 3\nCALLSYS 0\nPUSH 0\nRETURN";
  const char* script_b = "S_PUSH \"from B\"\nCALLSYS 6\nS_POP\nPUSH 4\nCALLSYS 0\nPUSH 0\nRETURN";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    RunningGame a(dir, write_game(dir, "a", script_a));
    RunningGame b(dir, write_game(dir, "b", script_b));
    EXPECT_EQ(a.finish().exit_code, 3u);
    EXPECT_EQ(b.finish().exit_code, 4u);
    EXPECT_EQ(a.log.count("from A"), 1u);
    EXPECT_EQ(a.log.count("from B"), 0u);
    EXPECT_EQ(b.log.count("from B"), 1u);
    EXPECT_EQ(b.log.count("from A"), 0u);
    EXPECT_TRUE(a.log.contains_prefix("Vexlon game \"a\" started"));
    EXPECT_FALSE(a.log.contains_prefix("Vexlon game \"b\" started"));
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "save-a"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "save-b"));
}

// The scripts' window title starts as the game's name: a wait message shown
// and taken away gives the host the name back, not an empty title.
TEST(EngineThread, WaitMessageGivesBackTheGameName) {
  testing_support::TempDir dir;
  const char* header = ".library SystemService\n.hll ShowWaitMessage Void show:Bool\n";
  const char* script =
      "PUSH 1\nCALLHLL 0 0 -1\nCALLSYS 20\nPUSH 0\nCALLHLL 0 0 -1\nCALLSYS 20\nPUSH 0\nCALLSYS 0\nPUSH 0\nRETURN";
  RunningGame game(dir, write_game(dir, "Title Game", script, header));
  const engine::EngineStatus status = game.finish();
  ASSERT_EQ(status.code, StatusCode::Exited) << status.message;
  std::lock_guard guard(game.runtime->lock);
  EXPECT_EQ(game.runtime->state.title, "Title Game");
  EXPECT_EQ(game.runtime->state.game_name, "Title Game");
}

// Every message the script shows reaches the host: the last one stays in the
// status, the lines in a row make one block.
TEST(EngineThread, MessagesOfTheScriptReachTheHost) {
  testing_support::TempDir dir;
  RunningGame game(dir,
                   write_game(dir, "talk", "MSG 0\nMSG 1\nPUSH 0\nRETURN", ".message \"Hello\"\n.message \"there\"\n"));
  const engine::EngineStatus status = game.finish();
  ASSERT_EQ(status.code, StatusCode::Exited) << status.message;
  std::lock_guard guard(game.runtime->lock);
  EXPECT_EQ(game.runtime->state.last_message, "there");
  EXPECT_EQ(game.runtime->state.message_block, "Hello\nthere");
}

// The run's screen is the one its configuration settled (later ini lines
// winning), with a default 800 x 600 of a version-11 script image made
// 1280 x 720; a script image named as the argument reads no ini.
TEST(EngineThread, TheScreenIsTheConfigurations) {
  testing_support::TempDir dir;
  auto image = testing_support::assemble(".version 11\n.function main Int\nPUSH 0\nRETURN\n.end\n.main main\n");
  ASSERT_TRUE(image.has_value()) << image.error();
  struct Case {
    const char* name;
    std::string ini;                      // none when empty
    std::optional<std::string> argument;  // a desktop start's argument below the folder; none: the plug-in's start
    uint32_t width, height;
  };
  const Case cases[] = {
      {"a later ini line",
       "CodeName = \"game.ain\"\nViewWidth = 0\nViewWidth = 1024\nViewHeight = 768\n",
       {},
       1024,
       768},
      {"no size in the ini", "CodeName = \"game.ain\"\n", {}, 1280, 720},
      {"800 x 600 in the ini", "CodeName = \"game.ain\"\nViewWidth = 800\nViewHeight = 600\n", {}, 800, 600},
      {"a script image argument", "", "game.ain", 1280, 720},
      {"a script image argument beside an ini", "CodeName = \"game.ain\"\nViewWidth = 1024\nViewHeight = 768\n",
       "game.ain", 1280, 720},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir game;
    game.write("g/game.ain", *image);
    if (!c.ini.empty()) game.write("g/Vexlon0.ini", c.ini);
    auto runtime = engine::Runtime::create(false, false);
    engine::EngineConfig config;
    config.game_root = game.path() / "g";
    config.save_root = game.path() / "save";
    config.cache_root = game.path() / "cache";
    config.with_screen = false;
    if (c.argument) {
      config::CommandLineOptions o;
      o.args = {*c.argument};
      auto settled = config::game_from_args(o, game.path() / "g", (game.path() / "home").string());
      ASSERT_TRUE(settled.has_value()) << settled.error().display();
      config.prepared = std::move(*settled);
    }
    engine::EngineThread thread;
    ASSERT_TRUE(thread.start(runtime, std::move(config)));
    const auto status = runtime->wait_finished(10s);
    engine::stop_and_join(*runtime, thread);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, StatusCode::Exited) << status->message;
    std::lock_guard guard(runtime->lock);
    EXPECT_EQ(runtime->state.screen_width, c.width);
    EXPECT_EQ(runtime->state.screen_height, c.height);
  }
}

// A launcher game asks to start a game in a folder below its own: the engine
// thread boots that game with a save folder at the same place below the save
// root, in the same runtime. A game running beside it in another runtime
// never sees the request.
TEST(EngineThread, LauncherSwitchConcurrentlyStaysWithItsRuntime) {
  struct Case {
    const char* name;
    bool save_folder_blocked;  // a file where the new save folder would go
    StatusCode code;
    uint32_t exit_code;
    const char* message_start;
  };
  const Case cases[] = {
      {"switched", false, StatusCode::Exited, 5, ""},
      {"save folder cannot be made", true, StatusCode::Faulted, 0, "Cannot create the save folder of sub: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    const std::string header = ".library SystemService\n.hll RunProgram Bool path:String\n";
    const std::string target = (dir.path() / "launcher/sub/start.exe").string();
    const auto launcher = write_game(
        dir, "launcher", "S_PUSH \"" + target + "\"\nCALLHLL 0 0 -1\nPOP\nPUSH 1\nCALLSYS 0\nPUSH 0\nRETURN", header);
    write_game(dir, "launcher/sub", "PUSH 5\nCALLSYS 0\nPUSH 0\nRETURN");
    if (c.save_folder_blocked) dir.write("save-launcher/sub", "not a folder");
    RunningGame game(dir, launcher);
    RunningGame other(dir, write_game(dir, "other", "PUSH 9\nCALLSYS 0\nPUSH 0\nRETURN"));
    const engine::EngineStatus status = game.finish();
    EXPECT_EQ(status.code, c.code) << status.message;
    EXPECT_EQ(status.exit_code, c.exit_code);
    EXPECT_EQ(status.message.rfind(c.message_start, 0), 0u) << status.message;
    EXPECT_EQ(game.log.count("The launcher started sub."), c.save_folder_blocked ? 0u : 1u);
    if (!c.save_folder_blocked) {
      EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "save-launcher/sub"));
      EXPECT_TRUE(game.log.contains_prefix("Vexlon game \"launcher/sub\" started"));
    }
    const engine::EngineStatus other_status = other.finish();
    EXPECT_EQ(other_status.code, StatusCode::Exited);
    EXPECT_EQ(other_status.exit_code, 9u);
    EXPECT_FALSE(other.log.contains_prefix("The launcher started"));
  }
}

// Anything else that unwinds a run ends the thread as a failure with the
// text of what was thrown, and leaves a fault snapshot that says so.
// Runs a game whose run is unwound by `unwind` while it sets the machine up;
// answers how the engine thread ended.
std::optional<engine::EngineStatus> run_unwound(const std::shared_ptr<engine::Runtime>& runtime,
                                                std::function<void()> unwind) {
  testing_support::TempDir dir;
  engine::EngineConfig c;
  c.game_root = write_game(dir, "game", kBusyLoop);
  c.save_root = dir.path() / "save";
  c.cache_root = dir.path() / "cache";
  c.adjust_options = [unwind = std::move(unwind)](vm::VmOptions&) { unwind(); };
  engine::EngineThread thread;
  if (!thread.start(runtime, std::move(c))) return std::nullopt;
  const auto status = runtime->wait_finished(10s);
  thread.join();
  return status;
}

TEST(EngineThread, AnUnexpectedUnwindEndsTheRunAsAFailure) {
  LogCollector log;
  auto runtime = engine::Runtime::create(false, false, &LogCollector::receive, &log);
  const auto status = run_unwound(runtime, [] { throw std::runtime_error("boom at /tmp/secret/x"); });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, StatusCode::BootFailed);
  EXPECT_EQ(status->message, "Engine thread panicked: boom at /tmp/secret/x");
  // The host's log function gets the line as it was logged.
  EXPECT_EQ(log.count("Engine thread panicked: boom at /tmp/secret/x"), 1u);
  std::lock_guard guard(runtime->lock);
  ASSERT_TRUE(runtime->state.fault_snapshot.has_value());
  const auto doc = nlohmann::json::parse(*runtime->state.fault_snapshot);
  // No snapshot came before the failure: the document is the runtime's own.
  EXPECT_EQ(doc.value("schema", ""), engine::kStateSchema);
  EXPECT_EQ(doc.value("engineId", ""), engine::kEngineId);
  EXPECT_EQ(doc["capture"]["status"], "fault_cached");
  EXPECT_EQ(doc["capture"]["safepoint"], "fault_handler");
  EXPECT_EQ(doc["faultContext"]["lastErrorCode"], "PANIC");
  EXPECT_EQ(doc["execution"]["phase"], "faulted");
  EXPECT_EQ(doc["faultContext"]["lastErrorMessage"].get<std::string>().find("/tmp/secret"), std::string::npos);
  EXPECT_EQ(runtime->state.snapshot, runtime->state.fault_snapshot);
}

// What unwound the run names the failure when it is text of any kind.
TEST(EngineThread, AnUnwindOfTextNamesTheFailure) {
  struct Case {
    const char* name;
    std::function<void()> unwind;
    const char* message;
  };
  const Case cases[] = {
      {"an exception", [] { throw std::logic_error("bad state"); }, "Engine thread panicked: bad state"},
      {"a string", [] { throw std::string("lost the table"); }, "Engine thread panicked: lost the table"},
      {"a literal", [] { throw "no font"; }, "Engine thread panicked: no font"},
      {"a number", [] { throw 42; }, "Engine thread panicked: unknown panic"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto status = run_unwound(engine::Runtime::create(false, false), k.unwind);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, StatusCode::BootFailed);
    EXPECT_EQ(status->message, k.message);
  }
}

// An allocation that fails outside the machine's run ends the run as one
// inside it does, with the machine's out-of-memory error, and the fault
// snapshot names it as the machine's error.
TEST(EngineThread, AFailedAllocationEndsTheRunWithTheOutOfMemoryError) {
  LogCollector log;
  auto runtime = engine::Runtime::create(false, false, &LogCollector::receive, &log);
  const auto status = run_unwound(runtime, [] { throw std::bad_alloc(); });
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->code, StatusCode::BootFailed);
  EXPECT_EQ(status->message, "VM error: out of memory");
  EXPECT_EQ(log.count("VM error: out of memory"), 1u);
  std::lock_guard guard(runtime->lock);
  ASSERT_TRUE(runtime->state.fault_snapshot.has_value());
  const auto doc = nlohmann::json::parse(*runtime->state.fault_snapshot);
  EXPECT_EQ(doc["faultContext"]["lastErrorCode"], "VM_ERROR");
  EXPECT_EQ(doc["faultContext"]["lastErrorMessage"], "VM error: out of memory");
  EXPECT_EQ(doc["execution"]["phase"], "faulted");
}

// A restart reaches the game whatever it is doing; a dialog of the old run is
// gone, and the new run's dialog takes the next token.
TEST(EngineThread, RestartFromAnyScriptState) {
  struct Case {
    const char* name;
    const char* script;
    bool dialog;
  };
  const Case cases[] = {
      {"busy loop", kBusyLoop, false},
      {"sleeping", kSleepLoop, false},
      {"waiting on a dialog", kDialogWait, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir;
    RunningGame game(dir, write_game(dir, "game", c.script));
    ASSERT_EQ(game.runtime->wait_started().code, StatusCode::Running);
    if (c.dialog) {
      ASSERT_TRUE(game.wait_for([](const engine::RuntimeState& s) { return s.pending_dialog.has_value(); }));
    }
    game.runtime->request_restart();
    ASSERT_TRUE(game.wait_for(
        [&](const engine::RuntimeState&) { return game.log.count("Vexlon game restarted by the host.") == 1; }));
    if (c.dialog) {
      ASSERT_TRUE(game.wait_for(
          [](const engine::RuntimeState& s) { return s.pending_dialog && s.pending_dialog->token == 2; }));
      EXPECT_FALSE(game.runtime->answer_dialog(1, true, false));
    }
    game.runtime->request_stop();
    const engine::EngineStatus status = game.finish();
    EXPECT_EQ(status.code, StatusCode::Exited);
    EXPECT_EQ(status.exit_code, 0u);
  }
}

}  // namespace

}  // namespace engine_thread_test
