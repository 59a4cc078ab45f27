// LogCapture: the core log lines written while it lives, from any thread, in
// the order they arrived, for tests that check what the engine reported.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// Installs itself as the process-wide log sink and removes it again when it
// goes; one at a time (a second one replaces the first's sink).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The texts so far.
  std::vector<std::string> lines() const;
  // The lines so far as "<level> <text>" (0 info, 1 warning, 2 error).
  std::vector<std::string> leveled_lines() const;
  // The texts so far, then none.
  std::vector<std::string> take();

 private:
  struct Line {
    uint8_t level;
    std::string text;
  };
  struct Shared {
    mutable std::mutex lock;
    std::vector<Line> lines;
  };
  // Shared with the sink, which an emit on another thread may still hold.
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

// The lines with what a refusal of the native-table budget adds after the
// limit (its largest holders, "; the most are held by …") cut off, for tests
// of what was refused rather than of who holds the budget.
std::vector<std::string> without_largest_holders(std::vector<std::string> lines);

}  // namespace testing_support
