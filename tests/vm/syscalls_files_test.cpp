// System calls about game and save files: existence through the confined
// script paths, and the save folder's name.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace syscalls_files_test {

using namespace testing_support;

namespace {

TEST(SyscallsFilesTest, ExistenceAndSaveFolder) {
  TempDir dir;
  dir.write("game/Data/A.TXT", "x");
  dir.write("outside.txt", "x");
  dir.write("save/s.sav", "x");
  vm::VmOptions o;
  o.game_dir = (dir.path() / "game").string();
  o.save_folder = (dir.path() / "save").string();
  struct Case {
    int32_t code;
    const char* name;
    int32_t expect;
  };
  const Case cases[] = {
      {10, "Data\\A.TXT", 1}, {10, "Data", 1},  {10, "Data\\", 0}, {10, "..\\outside.txt", 0},
      {10, "missing", 0},     {16, "s.sav", 1}, {16, "A.TXT", 0},  {16, "..\\outside.txt", 0},
  };
  for (const auto& c : cases) {
    // The text form takes backslash escapes: each one is written doubled.
    std::string quoted;
    for (const char* p = c.name; *p; ++p) quoted += *p == '\\' ? std::string("\\\\") : std::string(1, *p);
    const std::string text =
        fmt::format(".version 11\n.function f Int\nS_PUSH \"{}\"\nCALLSYS {}\nRETURN\n.end\n", quoted, c.code);
    RecordingHost host;
    auto r = run_text(text, "f", host, {}, o);
    ASSERT_TRUE(r.result.has_value()) << c.name << ": " << error_text(r.result);
    EXPECT_EQ(r.vm->stack, std::vector<int32_t>{c.expect}) << c.code << " " << c.name;
    // The name was consumed: only the global page is left.
    EXPECT_EQ(live_slots(*r.vm), 1u) << c.name;
  }
  for (bool set : {true, false}) {
    vm::VmOptions opts = o;
    if (!set) opts.save_folder.reset();
    RecordingHost host;
    auto r = run_text(".version 11\n.function f Int\nCALLSYS 12\nRETURN\n.end\n", "f", host, {}, opts);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    EXPECT_EQ(string_at(*r.vm, r.vm->stack.back()), set ? *o.save_folder : "");
  }
}

}  // namespace

}  // namespace syscalls_files_test
