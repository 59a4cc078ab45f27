// Script paths: joining, confinement to the game and save folders, the home
// folder, host-path scrubbing and the calendar split of the clock.
#include <cstdlib>

#include <gtest/gtest.h>

#include "vm/script_paths.h"
#include "vm/vm.h"

namespace {

core::VexlonString S(const char* t) { return core::VexlonString::from_raw(t); }

TEST(ScriptPathsTest, JoinAndText) {
  EXPECT_EQ(vm::script_path_text(S("save\\data.sav")), "save/data.sav");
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
      {"a\\..\\b.txt", "g/a/../b.txt", "sv/a/../b.txt"},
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

TEST(ScriptPathsTest, HomeFolderByEnvironment) {
  struct Case {
    const char *own, *xdg, *home, *expect;
  };
  const Case cases[] = {
      {"/h", "/x", "/u", "/h"},
      {"", nullptr, "/home/u", "/home/u/.vexlon"},
      {nullptr, "/x", "/home/u", "/x/vexlon"},
      {nullptr, nullptr, nullptr, "."},
      {"\xff", "\xfe", "/u", "/u/.vexlon"},
  };
  const char* names[] = {"VEXLON_HOME", "XDG_DATA_HOME", "HOME"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = std::getenv(names[i]);
    had[i] = v != nullptr;
    if (v) saved[i] = v;
  }
  for (const auto& c : cases) {
    const char* vals[] = {c.own, c.xdg, c.home};
    for (int i = 0; i < 3; ++i) {
      if (vals[i])
        ::setenv(names[i], vals[i], 1);
      else
        ::unsetenv(names[i]);
    }
    EXPECT_EQ(vm::home_dir(), c.expect);
  }
  for (int i = 0; i < 3; ++i) {
    if (had[i])
      ::setenv(names[i], saved[i].c_str(), 1);
    else
      ::unsetenv(names[i]);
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
