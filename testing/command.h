// Running an outside command for a test: tools that check our output (python3,
// sox, jq, hb-shape, guile), the built programs, and this test program again
// in a child with another environment.
#pragma once

#include <optional>
#include <string>

namespace testing_support {

struct CommandResult {
  // Everything the command wrote to its standard output (standard error
  // only where the command line sends it there with 2>&1).
  std::string out;
  // The exit code; nothing when the shell could not be started or the
  // command ended by a signal.
  std::optional<int> exit_code;

  bool ok() const { return exit_code == 0; }
};

// Runs `command` through the shell and waits for it.
CommandResult run_command(const std::string& command);

// Runs one test of the running test program alone in a child process with
// `environment` (NAME=value settings) before it: a test whose environment the
// parent must not have. `test` is a disabled test's full name; its standard
// output and error come back together.
CommandResult run_own_test(const std::string& environment, const std::string& test);

}  // namespace testing_support
