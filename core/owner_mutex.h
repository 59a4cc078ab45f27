// OwnerMutex: a mutex that knows which thread holds it, so that a thread can
// ask "is this mine?" before a try-lock instead of try-locking a mutex it
// already holds (which a plain std::mutex leaves undefined). Like
// PoisonMutex it is poisoned when a holder leaves it while unwinding.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "core/poison_mutex.h"

namespace core {

class OwnerMutex {
 public:
  void lock() {
    m_mutex.lock();
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  bool try_lock() {
    if (!m_mutex.try_lock()) return false;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
  }
  void unlock() {
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
  }
  // True when the calling thread holds the mutex. Only the holder writes its
  // own id, so the answer is exact for the calling thread whatever others do.
  bool held_by_this_thread() const { return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Whether a holder ever left the lock while unwinding (PoisonMutex).
  bool poisoned() const { return m_mutex.poisoned(); }
  // Runs `fn` holding the mutex, as PoisonMutex::with does.
  template <typename Fn>
  decltype(auto) with(Fn&& fn) {
    return m_mutex.with([&]() -> decltype(auto) {
      m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
      const ClearOwner clear{m_owner};
      return std::forward<Fn>(fn)();
    });
  }

 private:
  struct ClearOwner {
    std::atomic<std::thread::id>& owner;
    ~ClearOwner() { owner.store(std::thread::id(), std::memory_order_relaxed); }
  };

  PoisonMutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
};

}  // namespace core
