// ThreadSinkScope: a log sink for the lines logged on the current thread
// only, in place of the process-wide one (core/log.h), for as long as the
// scope lives. An engine thread installs one so that every game's lines end
// in its own runtime even when two games share the process. Installed and
// removed on the same thread; scopes nest, the innermost winning.
#pragma once

#include <memory>

#include "core/log.h"

namespace core::logging {

class ThreadSinkScope {
 public:
  explicit ThreadSinkScope(std::shared_ptr<const LogSink> sink);
  ~ThreadSinkScope();
  ThreadSinkScope(const ThreadSinkScope&) = delete;
  ThreadSinkScope& operator=(const ThreadSinkScope&) = delete;

 private:
  std::shared_ptr<const LogSink> m_previous;
};

}  // namespace core::logging
