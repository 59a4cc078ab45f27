// LogRing: where every log line of one runtime ends: warning and error
// counters, the text of the last error, the last 64 warnings and errors for
// the host's state view, and the host's own log function.
//
// The lines kept in the ring have their host paths taken out
// (vm::scrub_host_paths), as the state view shows them; the host's function
// gets every line whole, its NUL bytes as spaces.
//
// Any thread may log. The counters are atomics; the last error and the ring
// have a lock each, and the host function is called outside both, on the
// logging thread. A lock released while its holder was unwinding is poisoned:
// the ring then skips the work it guards rather than trust what it holds.
// The host function can be detached: a host that frees its side while an
// engine thread it could not stop still runs is never called again.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/poison_mutex.h"

namespace engine {

struct LogLine {
  uint32_t level = 0;  // 0 info, 1 warn, 2 error
  std::string text;    // at most kMaxLogLineBytes of UTF-8
};

// The host's log function: its own word, the level and a NUL-terminated text.
using HostLogFn = void (*)(void* user_data, uint32_t level, const char* text);

class LogRing {
 public:
  // The ring keeps this many lines, each cut to this many bytes: enough for
  // the host's state view to show what went wrong lately, small enough to
  // copy into every state request.
  static constexpr std::size_t kMaxLines = 64;
  static constexpr std::size_t kMaxLogLineBytes = 512;

  LogRing() = default;
  LogRing(HostLogFn host_log, void* host_log_data) : m_host_log(host_log), m_host_log_data(host_log_data) {}

  void log(uint32_t level, std::string_view text);
  // Stops calling the host's log function. When this returns no call of it
  // runs and none starts; a call running on another thread is waited for.
  // Never call it from inside the host's log function.
  void detach_host();
  // The ring's lines, oldest first; empty when its lock was poisoned.
  std::vector<LogLine> recent() const;
  std::string last_error() const;
  uint64_t warnings() const { return m_warnings.load(std::memory_order_relaxed); }
  uint64_t errors() const { return m_errors.load(std::memory_order_relaxed); }

 private:
  void store(uint32_t level, std::string_view text);

  mutable core::PoisonMutex m_last_error_lock;
  std::string m_last_error;
  // Guards the host function and the count of its calls under way.
  std::mutex m_host_lock;
  std::condition_variable m_host_idle;
  HostLogFn m_host_log = nullptr;
  void* m_host_log_data = nullptr;
  uint32_t m_host_calls = 0;
  std::atomic<uint64_t> m_warnings{0};
  std::atomic<uint64_t> m_errors{0};
  mutable core::PoisonMutex m_recent_lock;
  std::deque<LogLine> m_recent;
};

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a UTF-8 character.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t limit);

// The lines as the host's state view shows them: objects with "code",
// "level" and "message", keys in ascending order, as compact JSON.
std::string log_lines_json(const std::vector<LogLine>& lines);

}  // namespace engine
