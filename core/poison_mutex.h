// PoisonMutex: a mutex that remembers being released by a holder that was
// unwinding, so that later holders can tell that what it guards may be half
// written and fall back to a safe answer (silence, a skipped step, -1).
//
// The mark is taken at release: the holder counts the exceptions in flight
// when it locks and again when it unlocks, and more at the unlock means the
// holder is leaving by an unwind. So it works under std::lock_guard and
// std::unique_lock as well as under its own Guard, and a lock taken and
// released inside a destructor that runs during an unwind is not marked.
// The mark is never cleared: the state it guards lives no longer than the
// run that damaged it.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>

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
  // Whether a holder ever left the lock while unwinding.
  bool poisoned() const { return m_poisoned.load(std::memory_order_relaxed); }

  class Guard {
   public:
    explicit Guard(PoisonMutex& m) : m_mutex(m), m_lock(m) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    bool poisoned() const { return m_mutex.poisoned(); }

   private:
    PoisonMutex& m_mutex;
    std::lock_guard<PoisonMutex> m_lock;
  };

 private:
  std::mutex m_mutex;
  // Written and read only by the thread that holds m_mutex.
  int m_unwinding_at_lock = 0;
  std::atomic<bool> m_poisoned{false};
};

}  // namespace core
