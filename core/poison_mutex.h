// PoisonMutex: a mutex that remembers being released by a holder that was
// unwinding, so that later holders can tell that what it guards may be half
// written and fall back to a safe answer (silence, an empty list, -1).
//
// The mutex itself notices: lock() notes how many unwinds were under way on
// the locking thread, and unlock() compares, so any guard type (lock_guard,
// unique_lock, scoped_lock) poisons it. A lock taken and released inside a
// destructor that runs during an unwind sees the same count at both ends and
// poisons nothing. Poisoning is for good: what the lock guards is not
// trusted again.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "core/fast_mutex.h"

namespace core {

class PoisonMutex {
 public:
  void lock() {
    m_mutex.lock();
    m_unwinding_at_lock = std::uncaught_exceptions();
  }
  bool try_lock() {
    if (!m_mutex.try_lock()) return false;
    m_unwinding_at_lock = std::uncaught_exceptions();
    return true;
  }
  void unlock() {
    if (std::uncaught_exceptions() > m_unwinding_at_lock) m_poisoned.store(true, std::memory_order_relaxed);
    m_mutex.unlock();
  }
  // Whether a holder ever left the lock while unwinding. Read it while
  // holding the lock for an answer that no other thread can change.
  bool poisoned() const { return m_poisoned.load(std::memory_order_relaxed); }

  // Runs `fn` with the mutex held and answers what it answers; an exception
  // leaving `fn` marks the mutex on its way out. The same as holding a guard
  // around `fn`, but the holder is known to have left by the exception, so
  // the thread is not asked for its unwinds at either end (each asking costs
  // a trip through the runtime's thread-local storage). For the hot paths.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    m_mutex.lock();
    const Unlock unlock{m_mutex};
    try {
      return std::forward<Fn>(fn)();
    } catch (...) {
      m_poisoned.store(true, std::memory_order_relaxed);
      throw;
    }
  }

  // A lock_guard that can also say whether the lock was poisoned.
  class Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_mutex(m) { m_mutex.lock(); }
    ~Guard() { m_mutex.unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool poisoned() const { return m_mutex.poisoned(); }

   private:
    PoisonMutex& m_mutex;
  };

 private:
  struct Unlock {
    FastMutex& mutex;
    ~Unlock() { mutex.unlock(); }
  };

  FastMutex m_mutex;
  // Written and read only by the thread that holds m_mutex.
  int m_unwinding_at_lock = 0;
  std::atomic<bool> m_poisoned{false};
};

}  // namespace core
