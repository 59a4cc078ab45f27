// The log sink slot and the standard-error fallback.
#include "core/log.h"
#include "core/log_scope.h"
#include "core/table_full.h"

#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

namespace core::logging {

namespace {
std::shared_mutex g_lock;
std::shared_ptr<const LogSink> g_sink;
// The current thread's own sink (ThreadSinkScope); it holds no game facts of
// its own beyond the sink its scope put there.
thread_local std::shared_ptr<const LogSink> t_sink;
}  // namespace

ThreadSinkScope::ThreadSinkScope(std::shared_ptr<const LogSink> sink)
    : m_previous(std::exchange(t_sink, std::move(sink))) {}

ThreadSinkScope::~ThreadSinkScope() { t_sink = std::move(m_previous); }

void set_log_sink(std::shared_ptr<const LogSink> sink) {
  std::shared_ptr<const LogSink> old;
  {
    std::unique_lock lock(g_lock);
    old = std::exchange(g_sink, std::move(sink));
  }
  // The previous sink goes here, outside the lock, unless an emit still holds it.
}

void emit(uint8_t level, std::string_view text) {
  // Logging never fails its caller: a sink that throws, or a line that cannot
  // be allocated, loses the line and nothing else.
  try {
    std::shared_ptr<const LogSink> sink = t_sink;
    if (!sink) {
      std::shared_lock lock(g_lock);
      sink = g_sink;
    }
    if (sink && *sink) {
      (*sink)(level, text);
      return;
    }
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {
  }
}

void warn_table_full(std::string_view owner, std::size_t count, std::string_view things, std::string_view thing) {
  warn("{}: {} {} exist already; no {} made", owner, count, things, thing);
}

}  // namespace core::logging
