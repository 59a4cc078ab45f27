// Running a piece of a test in a forked child with a deadline: for reads that
// must not block (a named pipe) and allocations that must not happen, where a
// fault would otherwise hang or swell the test process itself.
#pragma once

#include <functional>
#include <optional>

namespace testing_support {

struct ChildOutcome {
  // The child's exit code; nothing when it did not exit by itself (the alarm
  // ended it because it hung, or it crashed).
  std::optional<int> exit_code;
  // The child's peak resident memory less what the test process held when it
  // forked, in KiB.
  long peak_growth_kib = 0;
};

// Forks; the child arms an alarm of `seconds`, runs `body` and exits with its
// answer. The parent waits for it.
ChildOutcome run_in_child(unsigned seconds, const std::function<int()>& body);

}  // namespace testing_support
