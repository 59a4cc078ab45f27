// One log line into the ring, and the ring's JSON view.
#include "engine/log_ring.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "vm/script_paths.h"

namespace engine {

namespace {

std::string without_nul(std::string_view text) {
  std::string s(text);
  std::replace(s.begin(), s.end(), '\0', ' ');
  return s;
}

}  // namespace

std::string_view cut_at_char_boundary(std::string_view s, std::size_t limit) {
  if (s.size() <= limit) return s;
  std::size_t n = limit;
  // Back off over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

void LogRing::store(uint32_t level, std::string_view text) {
  std::string scrubbed = vm::scrub_host_paths(without_nul(text));
  scrubbed.resize(cut_at_char_boundary(scrubbed, kMaxLogLineBytes).size());
  core::PoisonMutex::Guard guard(m_recent_lock);
  if (guard.poisoned()) return;
  if (m_recent.size() >= kMaxLines) m_recent.pop_front();
  m_recent.push_back(LogLine{level, std::move(scrubbed)});
}

void LogRing::log(uint32_t level, std::string_view text) {
  if (level == 1) {
    m_warnings.fetch_add(1, std::memory_order_relaxed);
    store(level, text);
  } else if (level == 2) {
    m_errors.fetch_add(1, std::memory_order_relaxed);
    {
      core::PoisonMutex::Guard guard(m_last_error_lock);
      if (!guard.poisoned()) m_last_error.assign(text);
    }
    store(level, text);
  }
  HostLogFn host_log = nullptr;
  void* host_log_data = nullptr;
  {
    std::lock_guard guard(m_host_lock);
    if (m_host_log == nullptr) return;
    host_log = m_host_log;
    host_log_data = m_host_log_data;
    ++m_host_calls;
  }
  // The count goes down however the call ends, so a detach never waits for a
  // call that is over.
  struct CallEnd {
    LogRing& ring;
    ~CallEnd() {
      std::lock_guard guard(ring.m_host_lock);
      if (--ring.m_host_calls == 0) ring.m_host_idle.notify_all();
    }
  } call_end{*this};
  // The host gets the whole line as it was logged: the folders it names are
  // the host's own. Only the copies the engine keeps for its state view have
  // them taken out.
  const std::string line = without_nul(text);
  host_log(host_log_data, level, line.c_str());
}

void LogRing::detach_host() {
  std::unique_lock guard(m_host_lock);
  m_host_log = nullptr;
  m_host_log_data = nullptr;
  m_host_idle.wait(guard, [&] { return m_host_calls == 0; });
}

std::vector<LogLine> LogRing::recent() const {
  core::PoisonMutex::Guard guard(m_recent_lock);
  if (guard.poisoned()) return {};
  return {m_recent.begin(), m_recent.end()};
}

std::string LogRing::last_error() const {
  core::PoisonMutex::Guard guard(m_last_error_lock);
  if (guard.poisoned()) return {};
  return m_last_error;
}

std::string log_lines_json(const std::vector<LogLine>& lines) {
  nlohmann::json out = nlohmann::json::array();
  for (const LogLine& l : lines) {
    const char* name = l.level == 1 ? "warn" : l.level == 2 ? "error" : "info";
    // nlohmann's object keeps its keys sorted, which is the order the host reads.
    out.push_back({{"code", l.level}, {"level", name}, {"message", l.text}});
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace engine
