// Runs every golden script in tests/scripts and checks its output against the
// expect comments it carries; and checks that the checker itself names the
// file and line of each kind of difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/golden_script.h"

namespace golden_scripts_test {

using namespace testing_support;

namespace {

namespace fs = std::filesystem;

// Differences are added as non-fatal failures, so one run reports those of every script instead of
// stopping at the first bad one.
TEST(GoldenScriptsTest, EveryScriptGivesItsExpectedOutput) {
  const fs::path dir = fs::path(VEXLON_SOURCE_DIR) / "tests" / "scripts";
  std::vector<fs::path> scripts;
  // The iterator does not descend into subdirectories, so a script has to sit directly in this
  // directory and end in .asm to be run.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".asm") scripts.push_back(e.path());
  // Directory iteration has no specified order; sorting makes the failures come out in the same
  // order on each run.
  std::sort(scripts.begin(), scripts.end());
  // With no scripts the loop below would check nothing and the test would still pass, so an empty
  // list is a failure.
  ASSERT_FALSE(scripts.empty()) << dir;
  for (const fs::path& p : scripts) {
    // Binary mode hands the checker the file's bytes without any line end translation by the
    // platform.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    for (const std::string& difference : check_golden_script(p.string(), text.str())) ADD_FAILURE() << difference;
  }
}

TEST(GoldenScriptsTest, CheckerNamesTheLineOfEachDifference) {
  // Line 3 outputs "a", line 4 outputs "b".
  const std::string head = ".version 11\n.function main Int\n";
  const std::string say_a = "S_PUSH \"a\"\nCALLSYS 6\nS_POP\n";
  const std::string say_b = "S_PUSH \"b\"\nCALLSYS 6\nS_POP\n";
  // The 0 pushed here is the code named when an expected error never came.
  const std::string tail = "PUSH 0\nRETURN\n.end\n.main main\n";
  struct Case {
    const char* what;
    std::string text;
    // The complete messages in order; empty when the script must pass.
    std::vector<std::string> differences;
  };
  const Case cases[] = {
      {"all as expected", head + say_a + "; expect: a\n" + say_b + "; expect: b\n" + tail, {}},
      {"a wrong line",
       head + say_a + "; expect: a\n" + say_b + "; expect: c\n" + tail,
       {"t.asm:10: expected output \"c\", got \"b\""}},
      {"a missing line",
       head + say_a + "; expect: a\n; expect: b\n" + tail,
       {"t.asm:7: expected output \"b\", the game gave no more"}},
      {"an extra line",
       head + say_a + "; expect: a\n" + say_b + tail,
       {"t.asm:6: unexpected output \"b\" after the last expected line"}},
      {"output without any expectation",
       head + say_a + tail,
       {"t.asm:1: unexpected output \"a\" after the last expected line"}},
      {"escapes in the expected text", head + "S_PUSH \"x\\ty\\n\"\nCALLSYS 6\nS_POP ; expect: x\\ty\\n\n" + tail, {}},
      {"a semicolon inside a string is no comment",
       head + "S_PUSH \"; expect: no\"\nCALLSYS 6\nS_POP\n; expect: ; expect: no\n" + tail,
       {}},
      {"an unexpected error", head + "POP\n" + tail, {"t.asm: the game failed: stack underflow"}},
      {"the expected error", head + "POP ; expect-error: stack underflow\n" + tail, {}},
      {"a different error",
       head + "POP ; expect-error: VM error: x\n" + tail,
       {"t.asm:3: expected the error \"VM error: x\", got \"stack underflow\""}},
      {"an expected error that never came",
       head + "; expect-error: stack underflow\n" + tail,
       {"t.asm:3: expected the error \"stack underflow\", the game ended with code 0"}},
      {"the expected exit code", head + "PUSH 4\nCALLSYS 0 ; expect-exit: 4\n" + tail, {}},
      {"a different exit code",
       head + "PUSH 4\nCALLSYS 0 ; expect-exit: 5\n" + tail,
       {"t.asm:4: expected exit code 5, got 4"}},
      {"two expected errors",
       head + "; expect-error: a\n; expect-error: b\n" + tail,
       {"t.asm:4: a second expect-error:"}},
      {"a script that does not assemble",
       head + "NOPE\n" + tail,
       {"t.asm: VM error: assembly: line 3: unknown mnemonic NOPE"}},
  };
  // Whole lists are compared, so a surplus message fails a row as much as a missing one. The name
  // passed here has to match the prefix of the messages in the table.
  for (const Case& c : cases) EXPECT_EQ(check_golden_script("t.asm", c.text), c.differences) << c.what;
}

}  // namespace

}  // namespace golden_scripts_test
