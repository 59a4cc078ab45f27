// Script paths: joining, confinement to the game and save folders, the home
// folder, host-path scrubbing and the calendar split of the clock.
#include <cstdlib>
#include <fstream>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/encoding.h"
#include "core/hostpath.h"
#include "testing/temp_dir.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace script_paths_test {

namespace {

core::VexlonString S(const char* t) { return core::VexlonString::from_raw(t); }

TEST(ScriptPathsTest, JoinAndText) {
  EXPECT_EQ(vm::script_path_text(S("save\\data.sav"), core::TextEncoding::ShiftJis), "save/data.sav");
  struct Case {
    const char *base, *path, *expect;
  };
  for (const Case c : {Case{"game/", "a/b.txt", "game/a/b.txt"}, Case{"", "x", "x"}, Case{"game", "/abs/x", "/abs/x"},
                       Case{"g\\\\", "x", "g/x"}, Case{"//", "x", "x"}})
    EXPECT_EQ(vm::join_path(c.base, c.path), c.expect) << c.base << " " << c.path;
}

TEST(ScriptPathsTest, PathsStayInTheirFolders) {
  vm::VmOptions o;
  o.game_dir = "g";
  vm::VmOptions saving = o;
  saving.save_folder = "sv";
  struct Case {
    const char* path;
    const char* game;  // find_game_file and resolve_game_path
    const char* save;  // resolve_save_path with the save folder set
  };
  const Case cases[] = {
      {"Data\\A.TXT", "g/Data/A.TXT", "sv/Data/A.TXT"},
      {"a\\..\\b.txt", "g/a/../b.txt", ""},  // the save folder takes no ".." at all
      {"..\\secret", "", ""},
      {"a\\..\\..\\secret", "", ""},
      {"\\etc\\passwd", "", ""},
      {"C:\\Windows\\x", "", ""},
      {"c:x", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vm::find_game_file(o, S(c.path)), c.game) << c.path;
    EXPECT_EQ(vm::resolve_game_path(o, S(c.path)), c.game) << c.path;
    EXPECT_EQ(vm::resolve_save_path(o, S(c.path)), c.game) << c.path;
    EXPECT_EQ(vm::resolve_save_path(saving, S(c.path)), c.save) << c.path;
  }
}

TEST(ScriptPathsTest, ScrubHostPaths) {
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {
      {"open failed: /Users/u/x.dat, retry", "open failed: <path>, retry"},
      {"see https://x.org/Users/a now", "see https://x.org/Users/a now"},
      {"file=C:\\games\\a", "file=<path>"},
      {"a/Users/b", "a/Users/b"},
      {"/tmp/x", "<path>"},
      {"(\"/sdcard/a b\")", "(\"<path> b\")"},
      {"[d:/x];", "[<path>];"},
  };
  for (const auto& c : cases) EXPECT_EQ(vm::scrub_host_paths(c.in), c.out) << c.in;
}

TEST(ScriptPathsTest, CalendarSplit) {
  struct Case {
    int64_t seconds, nanos;
    vm::CalendarTime expect;
  };
  const Case cases[] = {
      {0, 0, {1970, 1, 1, 4, 0, 0, 0, 0}},
      {951868800, 0, {2000, 3, 1, 3, 0, 0, 0, 0}},
      {951868799, 999999999, {2000, 2, 29, 2, 23, 59, 59, 999}},
      {-5, 7, {1970, 1, 1, 4, 0, 0, 0, 0}},
      {4102444800, 0, {2100, 1, 1, 5, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto t = vm::calendar_time(c.seconds, c.nanos);
    const auto& e = c.expect;
    EXPECT_EQ((std::array{t.year, t.month, t.day, t.weekday, t.hour, t.minute, t.second, t.millisecond}),
              (std::array{e.year, e.month, e.day, e.weekday, e.hour, e.minute, e.second, e.millisecond}))
        << c.seconds;
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

// "中文\\Data.TXT" in GBK bytes: in a Shift-JIS game the first reading gives
// half-width kana, so only the other encoding's reading names the folder.
const char* kGbkPath = "\xd6\xd0\xce\xc4\\Data.TXT";

// Without registered folders: the plain join, then the other encoding, then
// a case-insensitive walk of the other encoding's reading.
TEST(ScriptPathsTest, GameFilesByOtherEncodingAndLetterCase) {
  testing_support::TempDir dir;
  const fs::path game = fs::path(dir.path()) / "game";
  touch(game / "plain.txt");
  touch(game / "中文" / "data.txt");
  vm::VmOptions o;
  o.game_dir = game.string();
  const std::string g = game.string();
  struct Case {
    const char* path;
    std::string expect;
  };
  const Case cases[] = {
      {"plain.txt", g + "/plain.txt"},
      // Not there: the plain join comes back and the caller's open fails.
      {"missing.txt", g + "/missing.txt"},
      // The walk is made on the other encoding's reading only.
      {"PLAIN.TXT", g + "/PLAIN.TXT"},
      {kGbkPath, g + "/中文/data.txt"},
      // The other reading must stay in the folder like the first one.
      {"\xd6\xd0\\..\\..\\x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vm::find_game_file(o, S(c.path)), c.expect) << c.path;

  // Read as Shift-JIS the name keeps inside the folder; read as GBK the lead
  // byte swallows the kana and the backslash after it becomes a separator,
  // climbing out to a file that exists. The first reading must win.
  touch(fs::path(dir.path()) / "x");
  fs::create_directories(game / "眮");  // the GBK reading of the first two bytes
  const char* kShifted = "\xb1\x81\\..\\..\\x";
  EXPECT_EQ(vm::find_game_file(o, S(kShifted)),
            vm::join_path(g, vm::script_path_text(S(kShifted), core::TextEncoding::ShiftJis)));
}

// With the host's folders registered, its mapping decides: the save folder
// before the game folder, names matched in any letter case, the other
// encoding as a second try, and nothing outside the two folders.
TEST(RegisteredRoots, GameFilesThroughTheHostMapping) {
  testing_support::TempDir dir;
  const fs::path game = fs::path(dir.path()) / "game";
  const fs::path save = fs::path(dir.path()) / "save";
  touch(game / "Data" / "a.txt");
  touch(game / "中文" / "Data.TXT");
  touch(save / "both.txt");
  touch(game / "both.txt");
  touch(fs::path(dir.path()) / "outside.txt");
  vm::VmOptions o;
  o.context =
      core::GameContext::make(core::TextEncoding::ShiftJis, core::hostpath::make_roots(game.string(), save.string()));
  o.game_dir = "unused";
  struct Case {
    const char* path;
    std::string expect;
  };
  const Case cases[] = {
      {"DATA\\A.TXT", (game / "Data" / "a.txt").string()},
      {"both.txt", (save / "both.txt").string()},
      {kGbkPath, (game / "中文" / "Data.TXT").string()},
      {"..\\outside.txt", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vm::find_game_file(o, S(c.path)), c.expect) << c.path;
  // Writes go below the save folder in the script's spelling; escapes are refused.
  EXPECT_EQ(vm::resolve_save_path(o, S("sub\\x.sav")), (save / "sub" / "x.sav").string());
  EXPECT_EQ(vm::resolve_game_path(o, S("..\\x.sav")), "");
  EXPECT_EQ(vm::resolve_save_path(o, S("..\\..\\x.sav")), "");
}

}  // namespace

}  // namespace script_paths_test
