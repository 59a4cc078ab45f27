// PoisonMutex: a mutex that remembers being released by a holder that was
// unwinding, so that later holders can tell that what it guards may be half
// written and fall back to a safe answer (silence, an empty list, -1).
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

namespace engine {

class PoisonMutex {
 public:
  class Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_mutex(m), m_lock(m.m_mutex), m_unwinding(std::uncaught_exceptions()) {}
    ~Guard() {
      if (std::uncaught_exceptions() > m_unwinding) m_mutex.m_poisoned.store(true, std::memory_order_relaxed);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // Whether an earlier holder left the lock while unwinding.
    bool poisoned() const { return m_mutex.m_poisoned.load(std::memory_order_relaxed); }

   private:
    PoisonMutex& m_mutex;
    std::lock_guard<std::mutex> m_lock;
    int m_unwinding;
  };

  bool poisoned() const { return m_poisoned.load(std::memory_order_relaxed); }

 private:
  std::mutex m_mutex;
  std::atomic<bool> m_poisoned{false};
};

}  // namespace engine
