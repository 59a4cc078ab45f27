// SystemService over the game's shared state: window settings and
// WindowSetting.json, SetWaitVSync, the wait message, full-screen and pointer
// requests, the playing manual, the switch to another game, and the state
// record of Save and Load with the close hook and backup names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/game_context.h"
#include "lib_fixture.h"
#include "libs/core/system_libs.h"
#include "testing/headless_state.h"
#include "testing/temp_dir.h"

namespace core_lib_test {
namespace system_service_state_test {

namespace fs = std::filesystem;
using testing_support::TempDir;

// One call and the text `show` gives for its outcome. Values and errors are both rendered as text,
// so a single table can mix calls that succeed with calls that are refused.
struct Row {
  const char* fn;
  std::vector<HllValue> args;
  std::string result;
};

// The slot number -1 is visible to the tests: it appears in the expected error text when a string
// is passed where an int belongs.
cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }
cell::Int I(int32_t v) { return cell::Int{v}; }

// SystemService and SystemServiceEx over one shared state with a graphics
// context, the game in `dir`/game and its save folder `dir`/save.
struct ServiceFixture {
  // Member order matters here. Members are built from top to bottom and destroyed in reverse, so
  // the folder outlives everything that uses it, and `state` exists before the two libraries that
  // are registered over it.
  TempDir dir;
  hll::StateHandle state = testing_support::headless_shared(640, 480);
  LibFixture f{libs::core_lib::register_system_service_library(state)};
  // Built from the same handle as the library in `f`, so a change made through one library can be
  // read back through the other.
  HllLibrary ex = libs::core_lib::register_system_service_ex_library(state);

  ServiceFixture() {
    // `gfx` is optional in the state, and `gfx_wait_vsync` dereferences it without a check, so it
    // has to be filled before any test runs.
    state->with([](hll::HllState& s) { s.gfx.emplace(); });
    fs::create_directories(dir.path() / "game");
    fs::create_directories(dir.path() / "save");
    f.use_game(core::TextEncoding::ShiftJis,
               core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
    // Set separately from the roots above. The manual test points this option at another folder,
    // and the RunProgram test builds its paths from it.
    f.machine->options.game_dir = (dir.path() / "game").string();
  }
  fs::path settings_file() const { return dir.path() / "save" / "WindowSetting.json"; }
  // `f.call` goes to the library held in `f`; this runs a function of `ex` on the same machine and
  // host, with the outcome rendered the same way.
  std::string call_ex(const std::string& name, std::vector<HllValue> args) {
    return show(testing_support::call_library(*f.machine, f.host, ex, name, args));
  }
  // GetWindowSetting's answer for `type` as "result value".
  std::string setting(int32_t type) {
    // The out argument starts at -7, a value no test stores as a setting. If the answer still
    // reads -7, the call did not write to it.
    std::vector<HllValue> out{I(type), cell::RefInt{0, 0, -7}};
    const std::string r = show(f.call_ref("GetWindowSetting", out));
    return r + " " + std::to_string(std::get<cell::RefInt>(out[1]).value);
  }
  bool gfx_wait_vsync() {
    return state->with([](hll::HllState& s) { return s.gfx->wait_vsync; });
  }
  // Runs the library's start hook, which is what loads WindowSetting.json, so a test must write
  // the file first. The ASSERT macros need a void function, and a failure leaves only this helper:
  // the calling test carries on.
  void module_init() {
    HllContext ctx{*f.machine, f.host};
    ASSERT_TRUE(f.lib.module_init);
    ASSERT_TRUE((*f.lib.module_init)(ctx).has_value());
  }
};

// The whole file byte for byte, so comparisons also cover its spacing and line breaks.
std::string text_of(const fs::path& p) {
  const auto bytes = testing_support::read_file(p);
  return {bytes.begin(), bytes.end()};
}

TEST(SystemServiceWindow, SettingsStartAtTheirDefaultsAndOnlySettingTwoReachesTheFile) {
  ServiceFixture s;
  // Types 0 to 6 are the valid ones: 0 to 3 start at 0, and 4 to 6 start at 1.
  for (int32_t t = 0; t <= 6; ++t) EXPECT_EQ(s.setting(t), t <= 3 ? "Bool(true) 0" : "Bool(true) 1") << t;
  EXPECT_FALSE(fs::exists(s.settings_file()));

  // Setting 2 is kept as a flag, so the 5 written here reads back as 1. Setting 0 further down
  // keeps its -3 unchanged.
  EXPECT_EQ(show(s.f.call("SetWindowSetting", {I(2), I(5)})), "Bool(true)");
  EXPECT_EQ(s.setting(2), "Bool(true) 1");
  EXPECT_TRUE(s.gfx_wait_vsync());
  EXPECT_EQ(text_of(s.settings_file()), "{\n  \"wait_vsync\": true\n}");

  EXPECT_EQ(show(s.f.call("SetWindowSetting", {I(0), I(-3)})), "Bool(true)");
  EXPECT_EQ(s.setting(0), "Bool(true) -3");
  EXPECT_EQ(show(s.f.call("SetWindowSetting", {I(2), I(0)})), "Bool(true)");
  EXPECT_FALSE(s.gfx_wait_vsync());
  EXPECT_EQ(text_of(s.settings_file()), "{\n  \"wait_vsync\": false\n}");
  // Type 5 starts at 1, so writing 0 is a visible change.
  EXPECT_EQ(show(s.f.call("SetWindowSetting", {I(5), I(0)})), "Bool(true)");
  EXPECT_EQ(s.setting(5), "Bool(true) 0");
  // Every valid call rewrites the file with setting 2 alone.
  fs::remove(s.settings_file());
  EXPECT_EQ(show(s.f.call("SetWindowSetting", {I(1), I(9)})), "Bool(true)");
  EXPECT_EQ(text_of(s.settings_file()), "{\n  \"wait_vsync\": false\n}");
  EXPECT_FALSE(fs::exists(s.dir.path() / "game" / "WindowSetting.json")) << "only the save folder is written";

  // A write that fails still changes the setting and answers true, with one warning.
  fs::remove(s.settings_file());
  // A folder standing where the file belongs makes the write fail without relying on file
  // permissions.
  fs::create_directories(s.settings_file());
  LogCapture log;
  EXPECT_EQ(show(s.f.call("SetWindowSetting", {I(2), I(1)})), "Bool(true)");
  // Setting 2 was last set to 0, so the 1 read here can only come from the call whose write
  // failed.
  EXPECT_EQ(s.setting(2), "Bool(true) 1");
  const auto lines = log.take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARNING: cannot write WindowSetting.json: ")) << lines[0];
}

TEST(SystemServiceWindow, InvalidTypesAndArgumentsChangeNothing) {
  ServiceFixture s;
  LogCapture log;
  // The nearest values outside the valid range of 0 to 6, one on each side.
  for (int32_t type : {7, -1}) {
    EXPECT_EQ(show(s.f.call("SetWindowSetting", {I(type), I(1)})), "Bool(false)");
    EXPECT_EQ(s.setting(type), "Bool(false) -7");
    const std::string warning = fmt::format("WARNING: Invalid window setting type: {}", type);
    // Two equal warnings, one from SetWindowSetting and one from the GetWindowSetting inside
    // `setting`. Each round expects exactly its own two, so `take` has to empty the log as well as
    // return it.
    EXPECT_EQ(log.take(), (std::vector<std::string>{warning, warning}));
  }
  EXPECT_FALSE(fs::exists(s.settings_file()));
  // A missing argument is reported with the function's name and the count, a wrong type with the
  // value received. The string "2" is not converted to a number, and a plain int is not accepted
  // in place of a reference.
  const Row rows[] = {
      {"SetWindowSetting", {I(2)}, "VM error: SystemService.SetWindowSetting: expected at least 2 arguments, got 1"},
      {"GetWindowSetting", {}, "VM error: SystemService.GetWindowSetting: expected at least 2 arguments, got 0"},
      {"SetWindowSetting", {S("2"), I(1)}, "VM error: expected int HLL arg, got String { slot: -1, value: \"2\" }"},
      {"GetWindowSetting", {I(2), I(0)}, "VM error: expected ref int HLL arg, got Int(0)"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(s.f.call(r.fn, r.args)), r.result) << r.fn;
  EXPECT_FALSE(fs::exists(s.settings_file()));
}

TEST(SystemServiceWindow, StartLoadsSettingTwoFromTheFileOnly) {
  struct Case {
    const char* what;
    // Optional, so that a missing file and an existing but empty one are separate cases.
    std::optional<std::string> file;
    bool wait;
  };
  // Only a JSON object whose `wait_vsync` is a real boolean counts. Everything else gives false,
  // and the start hook must still succeed, since `module_init` asserts that it returns a value.
  const Case cases[] = {
      {"no file", std::nullopt, false},
      {"true", "{\"wait_vsync\": true}", true},
      {"false", "{\"wait_vsync\": false}", false},
      {"a number is not a flag", "{\"wait_vsync\": 1}", false},
      {"other members are ignored", "{\"x\": [1, 2], \"wait_vsync\": true, \"y\": null}", true},
      {"not an object", "[true]", false},
      {"not JSON", "{\"wait_vsync\": tru", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so neither a file nor a setting carries over from the one
    // before.
    ServiceFixture s;
    if (c.file) s.dir.write("save/WindowSetting.json", *c.file);
    s.module_init();
    EXPECT_EQ(s.setting(2), c.wait ? "Bool(true) 1" : "Bool(true) 0") << c.what;
    // The loaded value has to reach the graphics context too, not just the answer of
    // GetWindowSetting.
    EXPECT_EQ(s.gfx_wait_vsync(), c.wait) << c.what;
    if (c.file) {
      EXPECT_EQ(text_of(s.settings_file()), *c.file) << c.what << ": loading never writes";
    }
  }
}

TEST(SystemServiceWindow, SetWaitVSyncLeavesTheFileAlone) {
  ServiceFixture s;
  // The file says false and the call below sets true, so the two stay distinguishable: the setting
  // and the graphics context change while the file keeps its text.
  s.dir.write("save/WindowSetting.json", "{\"wait_vsync\": false}");
  EXPECT_EQ(s.call_ex("SetWaitVSync", {cell::Bool{true}}), "Void");
  EXPECT_EQ(s.setting(2), "Bool(true) 1");
  EXPECT_TRUE(s.gfx_wait_vsync());
  EXPECT_EQ(text_of(s.settings_file()), "{\"wait_vsync\": false}");
  EXPECT_EQ(s.call_ex("SetWaitVSync", {}), "VM error: missing HLL argument 0");
  // A reset starts the script again: the file's value comes back.
  s.module_init();
  EXPECT_EQ(s.setting(2), "Bool(true) 0");
}

TEST(SystemServiceWindow, WaitMessageFullScreenAndPointerRequests) {
  ServiceFixture s;
  s.state->with([](hll::HllState& h) { h.window_title = "My Game"; });
  // Current, saved and pending title in one string, with "-" for an optional that is empty.
  auto title = [&] {
    return s.state->with([](hll::HllState& h) {
      return h.window_title + " | " + h.saved_window_title.value_or("-") + " | " + h.pending_window_title.value_or("-");
    });
  };
  EXPECT_EQ(show(s.f.call("ShowWaitMessage", {cell::Bool{false}})), "Void");
  EXPECT_EQ(title(), "My Game | - | -") << "nothing saved, nothing changes";
  // Shown twice on purpose. If the second call saved the title again, it would store "Loading..."
  // over "My Game", and hiding the message could no longer bring the real title back.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(show(s.f.call("ShowWaitMessage", {cell::Bool{true}})), "Void");
  EXPECT_EQ(title(), "Loading... | My Game | Loading...");
  EXPECT_EQ(show(s.f.call("ShowWaitMessage", {I(0)})), "Void");
  // Restoring empties the saved title, and it is itself a title request, so the pending one is now
  // "My Game" and not empty. The int 0 passed above was accepted as false.
  EXPECT_EQ(title(), "My Game | - | My Game");
  EXPECT_EQ(show(s.f.call("ShowWaitMessage", {})), "VM error: missing HLL argument 0");

  auto screen = [&] {
    return s.state->with([](hll::HllState& h) {
      return fmt::format("{} {} {}", h.input.full_screen, h.window_full_screen,
                         h.pending_full_screen ? fmt::format("{}", *h.pending_full_screen) : "-");
    });
  };
  EXPECT_EQ(show(s.f.call("IsFullScreen", {})), "Bool(false)");
  EXPECT_EQ(show(s.f.call("ChangeFullScreen", {})), "Bool(true)");
  EXPECT_EQ(screen(), "true true true");
  EXPECT_EQ(show(s.f.call("IsFullScreen", {})), "Bool(true)");
  EXPECT_EQ(show(s.f.call("ChangeNormalScreen", {})), "Bool(true)");
  // The pending value is false, not "-": a request for the normal screen differs from having no
  // request.
  EXPECT_EQ(screen(), "false false false");
  // Either flag makes the answer true.
  s.state->with([](hll::HllState& h) { h.input.full_screen = true; });
  // Only `input.full_screen` is set here; `window_full_screen` is still false from the call
  // before.
  EXPECT_EQ(show(s.f.call("IsFullScreen", {})), "Bool(true)");
  s.state->with([](hll::HllState& h) { h.input.full_screen = false; });

  EXPECT_EQ(show(s.f.call("MoveMouseCursorPosImmediately", {I(5), I(6)})), "Bool(true)");
  // The refused call must not move the pointer halfway; the checks below still find 5 and 6.
  EXPECT_EQ(show(s.f.call("MoveMouseCursorPosImmediately", {I(5)})), "VM error: expected at least 2 HLL arguments");
  EXPECT_EQ(show(s.f.call("SetHideMouseCursorByGame", {cell::Bool{true}})), "Bool(true)");
  s.state->with([](hll::HllState& h) {
    EXPECT_EQ(h.input.pointer_x, 5);
    EXPECT_EQ(h.input.pointer_y, 6);
    // The position is changed at once in the state and also left as a request beside it.
    EXPECT_EQ(h.input.cursor_request, (std::array<int32_t, 3>{5, 6, 1}));
    EXPECT_EQ(h.input.pointer_shown, 0) << "hidden";
    EXPECT_EQ(h.input.pointer_request, 0) << "a hide request waits for the pump";
  });
  // The argument says hide while the field says show, so the sense is reversed: true gave 0 above,
  // and false gives 1.
  EXPECT_EQ(show(s.f.call("SetHideMouseCursorByGame", {cell::Bool{false}})), "Bool(true)");
  s.state->with([](hll::HllState& h) { EXPECT_EQ(h.input.pointer_request, 1); });
}

TEST(SystemServiceManual, FoundWithoutRegardToCaseAndOpenedAsAnEncodedFileUrl) {
  ServiceFixture s;
  // The space in the folder name is there to exercise the URL encoding. The folder does not exist
  // yet, so the first answers cover a game without a manual.
  s.f.machine->options.game_dir = (s.dir.path() / "My Game").string();
  EXPECT_EQ(show(s.f.call("IsExistPlayingManual", {})), "Bool(false)");
  EXPECT_EQ(show(s.f.call("OpenPlayingManual", {})), "Void");
  // OpenPlayingManual answers Void whether or not there is a manual, so the host's event list is
  // the only evidence that nothing was opened.
  EXPECT_TRUE(s.f.host.events.empty());
  // A folder of that name is not the manual.
  fs::create_directories(s.dir.path() / "My Game" / "Manual" / "index.html");
  EXPECT_EQ(show(s.f.call("IsExistPlayingManual", {})), "Bool(false)");
  fs::remove_all(s.dir.path() / "My Game" / "Manual");
  s.dir.write("My Game/manual/INDEX.HTML", "<html>");
  EXPECT_EQ(show(s.f.call("IsExistPlayingManual", {})), "Bool(true)");
  EXPECT_EQ(show(s.f.call("OpenPlayingManual", {})), "Void");
  // The canonical path has its links resolved, as the expected URL needs when the temporary folder
  // is reached through one.
  const std::string real = fs::canonical(s.dir.path() / "My Game" / "manual" / "INDEX.HTML").string();
  constexpr std::string_view kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-./_~ ";
  // The expected URL is built below by encoding spaces alone. A temporary path with any other
  // special character would make that expectation wrong, so the test stops here with a clear
  // message.
  ASSERT_EQ(real.find_first_not_of(kPlain), std::string::npos) << "the temporary folder's own name: " << real;
  std::string encoded = real;
  // Replaces one space per round and ends because "%20" contains none: "My Game" becomes
  // "My%20Game".
  for (std::size_t at; (at = encoded.find(' ')) != std::string::npos;) encoded.replace(at, 1, "%20");
  EXPECT_EQ(s.f.host.events, std::vector<std::string>{"open_url file://" + encoded});
  // Non-ASCII text is encoded byte by byte, so one character of three UTF-8 bytes becomes
  // %E6%BC%A2, while the slash, tilde, hyphen, underscore and dot stay as they are.
  EXPECT_EQ(libs::core_lib::file_url("/games/My Game/\xE6\xBC\xA2~a-b_c.d"),
            "file:///games/My%20Game/%E6%BC%A2~a-b_c.d");
}

TEST(SystemServiceSwitch, RunProgramRecordsAnAllowedGameFolder) {
  ServiceFixture s;
  // vexlon0.ini is what makes a folder count as a game. `plain` lacks it, and Start.exe is never
  // created, so the program file itself need not exist.
  s.dir.write("game/other/vexlon0.ini", "CodeName = \"o.ain\"");
  s.dir.write("game/plain/readme.txt", "");
  core::GameSwitchRequest& slot = s.f.machine->options.context->game_switch();
  LogCapture log;
  const std::string root = s.f.machine->options.game_dir;
  auto win_path = [](std::string p) {
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
  };
  // The folder is valid, yet the call is refused because the request slot has not been opened;
  // `reset(true)` below opens it.
  EXPECT_EQ(show(s.f.call("RunProgram", {S(root + "/other/Start.exe")})), "Bool(false)") << "closed";
  EXPECT_EQ(log.take(),
            std::vector<std::string>{"WARNING: SystemService.RunProgram cannot start " + root + "/other/Start.exe"});
  slot.reset(true);
  EXPECT_EQ(show(s.f.call("IsOpenedMutex", {I(0)})), "Bool(false)");
  EXPECT_EQ(show(s.f.call("RunProgram", {S(root + "/plain/x.exe")})), "Bool(false)") << "no engine ini";
  EXPECT_EQ(log.take().size(), 1u);
  // The same path with backslashes must lead to the same folder.
  EXPECT_EQ(show(s.f.call("RunProgram", {S(win_path(root + "/other/Start.exe"))})), "Bool(true)");
  EXPECT_TRUE(log.take().empty());
  // The answer turned from false to true because a switch is now recorded. The argument has no
  // part in it: an int and a string are both accepted, but it must be present.
  EXPECT_EQ(show(s.f.call("IsOpenedMutex", {S("anything")})), "Bool(true)");
  EXPECT_EQ(show(s.f.call("IsOpenedMutex", {})),
            "VM error: SystemService.IsOpenedMutex: expected at least 1 arguments, got 0");
  EXPECT_EQ(show(s.f.call("RunProgram", {})),
            "VM error: SystemService.RunProgram: expected at least 1 arguments, got 0");
  // The RunProgram call without arguments came after the successful one and must not have
  // disturbed the recorded folder.
  const auto taken = slot.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(fs::canonical(*taken), fs::canonical(s.dir.path() / "game" / "other"));
}

TEST(SystemServiceRecord, EncodesTheFlagAndNamesAsLittleEndianWords) {
  using libs::core_lib::SystemServiceRecord;
  auto vs = [](std::string_view t) { return core::VexlonString::from_raw(t); };
  struct Case {
    const char* what;
    SystemServiceRecord record;
    // Layout in bytes: a 4-byte format number, 1 flag byte, a 4-byte name count that is not
    // aligned, each name with its 0 byte, then zeros up to a whole word. An empty record has 4 + 1
    // + 4 = 9 bytes, which pads to 12, or three words.
    std::vector<int32_t> words;
  };
  const Case cases[] = {
      {"empty", {false, {}}, {1, 0, 0}},
      // 01 00 00 00 | 01 02 00 00 | 00 61 00 62 | 63 00 00 00
      {"flag and two names", {true, {vs("a"), vs("bc")}}, {1, 0x0201, 0x62006100, 0x63}},
      {"an empty name", {false, {vs("")}}, {1, 0x0100, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(libs::core_lib::encode_state_record(c.record), c.words) << c.what;
    const auto back = libs::core_lib::decode_state_record(c.words);
    ASSERT_TRUE(back) << c.what;
    EXPECT_EQ(back->hook_close_app, c.record.hook_close_app) << c.what;
    ASSERT_EQ(back->backup_names.size(), c.record.backup_names.size()) << c.what;
    for (std::size_t i = 0; i < c.record.backup_names.size(); ++i)
      EXPECT_EQ(back->backup_names[i].view(), c.record.backup_names[i].view()) << c.what;
  }
  // The first case holds 8 bytes where the fixed part alone needs 9. In the last, the count's
  // bytes are ff ff 7f 00, or 8388607 names with only 3 bytes left, so a count must not be
  // believed before the names are found.
  const std::pair<const char*, std::vector<int32_t>> refused[] = {
      {"too short", {1, 0}},
      {"another format", {2, 0, 0}},
      // 01 00 00 00 | 01 03 00 00 | 00 61 62 00 | 62 63 64 00: the third name
      // would start at the end.
      {"three names announced, two held", {1, 0x0301, 0x00626100, 0x00646362}},
      {"a name without its 0 byte", {1, 0x0101, 0x62626200}},
      {"a forged count", {1, 0x7fffff01, 0}},
  };
  for (const auto& [what, words] : refused) EXPECT_FALSE(libs::core_lib::decode_state_record(words)) << what;
  // Padding bytes read as empty names when the count asks for them.
  const auto padded = libs::core_lib::decode_state_record(std::vector<int32_t>{1, 0x0301, 0x62006100, 0x63});
  // The names "a" and "bc" end after 14 of the 16 bytes. The third name takes the first padding
  // byte as its end, and the one byte left over is not an error.
  ASSERT_TRUE(padded);
  ASSERT_EQ(padded->backup_names.size(), 3u);
  EXPECT_EQ(padded->backup_names[2].view(), "");
}

TEST(SystemServiceRecord, SaveAndLoadThroughAScriptArray) {
  ServiceFixture s;
  LibFixture& f = s.f;
  // The rows run in order on one state. They leave the hook flag true and the names "a" and "bc",
  // and the refused calls must add nothing to that; the Save below shows the sum.
  const Row rows[] = {
      {"SetHookCloseApp", {cell::Bool{true}}, "Void"},
      {"AddBackupSaveFileName", {S("a")}, "Void"},
      {"AddBackupSaveFileName", {S("bc")}, "Void"},
      {"AddBackupSaveFileName", {S("a")}, "Void"},  // listed once
      {"BackupSaveFile", {I(3)}, "Void"},
      {"SetHookCloseApp", {}, "VM error: missing HLL argument 0"},
      {"AddBackupSaveFileName", {}, "VM error: missing HLL argument 0"},
      {"Save", {}, "VM error: SystemService.Save: expected at least 1 arguments, got 0"},
      {"Load", {}, "VM error: SystemService.Load: expected at least 1 arguments, got 0"},
      {"Save", {cell::Array{-1}}, "Bool(false)"},
      {"Load", {cell::Array{-1}}, "invalid page index: -1"},
      {"Save", {I(3)}, "VM error: expected heap-slot HLL arg, got Int(3)"},
      {"Save", {cell::Array{999}}, "invalid page index: 999"},
  };
  for (const Row& r : rows) EXPECT_EQ(show(f.call(r.fn, r.args)), r.result) << r.fn << " " << debug(r.args);

  // Six values, more than the four words of the record, so Save must shrink the array and not just
  // overwrite its start.
  const int32_t a = f.ints({7, 8, 9, 10, 11, 12});
  EXPECT_EQ(show(f.call("Save", {cell::Array{a}})), "Bool(true)");
  EXPECT_EQ(f.words(a), (std::vector<int32_t>{1, 0x0201, 0x62006100, 0x63}));
  EXPECT_EQ(f.refs(a), 1) << "the slot keeps its number and references";

  // A changed state comes back from the saved array.
  EXPECT_EQ(show(f.call("SetHookCloseApp", {cell::Bool{false}})), "Void");
  // "z" and the cleared flag must both be gone after Load, which shows that it replaces the name
  // list instead of adding to it.
  EXPECT_EQ(show(f.call("AddBackupSaveFileName", {S("z")})), "Void");
  EXPECT_EQ(show(f.call("Load", {cell::Array{a}})), "Bool(true)");
  // Starting from an empty array covers the other direction, where Save has to make it longer.
  const int32_t b = f.ints({});
  EXPECT_EQ(show(f.call("Save", {cell::Array{b}})), "Bool(true)");
  EXPECT_EQ(f.words(b), f.words(a));

  // Refused records leave both states as they were.
  for (const std::vector<int32_t>& bad : {std::vector<int32_t>{1, 0}, {2, 0, 0}, {1, 0x0300, 0x00626100, 0x00646362}}) {
    // The last record is the telling one: its flag is 0 and its first names are readable, but the
    // third runs past the end. Applying it piece by piece would clear the flag or change the names
    // before the refusal, and the Save after the loop would show it.
    const int32_t c = f.ints(bad);
    EXPECT_EQ(show(f.call("Load", {cell::Array{c}})), "Bool(false)") << bad.size() << " words from " << bad[0];
  }
  const int32_t d = f.ints({});
  EXPECT_EQ(show(f.call("Save", {cell::Array{d}})), "Bool(true)");
  EXPECT_EQ(f.words(d), f.words(a));
}

}  // namespace system_service_state_test
}  // namespace core_lib_test
