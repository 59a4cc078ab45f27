// Outside commands run through the shell, their output collected.
#include "testing/command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace testing_support {

// Runs a command line through popen, gathers its output until end of file and takes the exit code
// from pclose; run_own_test builds such a line from the running program's path.
CommandResult run_command(const std::string& command) {
  CommandResult r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  std::array<char, 4096> chunk{};
  while (const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) r.out.append(chunk.data(), n);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  return r;
}

CommandResult run_own_test(const std::string& environment, const std::string& test) {
  std::array<char, 4096> path{};
  // readlink writes no closing zero, so the path is cut to the n bytes it reports.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  return run_command(environment + " '" + std::string(path.data(), static_cast<std::size_t>(n)) +
                     "' --gtest_filter=" + test + " --gtest_also_run_disabled_tests 2>&1");
}

}  // namespace testing_support
