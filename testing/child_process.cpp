// A forked child with an alarm, and the memory it grew by.
#include "testing/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace testing_support {

namespace {

// Forks to run a test body in a child that an alarm can end, then reports the exit code and how
// far the child's peak memory rose above the size measured before the fork.
long resident_kib() {
  long pages_total = 0, pages_resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages_total, &pages_resident) != 2) pages_resident = 0;
    std::fclose(f);
  }
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

ChildOutcome run_in_child(unsigned seconds, const std::function<int()>& body) {
  ChildOutcome out;
  const long before = resident_kib();
  const pid_t child = ::fork();
  if (child < 0) return out;
  if (child == 0) {
    ::alarm(seconds);
    const int code = body();
    ::_exit(code);
  }
  int status = 0;
  rusage usage{};
  // A signal in the parent can break off wait4 with EINTR; waiting again makes sure the child is
  // still collected.
  while (::wait4(child, &status, 0, &usage) < 0)
    if (errno != EINTR) return out;
  if (WIFEXITED(status)) out.exit_code = WEXITSTATUS(status);
  out.peak_growth_kib = usage.ru_maxrss - before;
  return out;
}

}  // namespace testing_support
