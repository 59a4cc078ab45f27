// Locked<T>: a value behind its own mutex, reached only through a guard.
// The mutex keeps a poison mark when a holder leaves it while unwinding, so
// a reader on another thread (the host's audio pull) can tell that the value
// may be half changed.
#pragma once

#include <mutex>
#include <utility>

#include "core/poison_mutex.h"

namespace audio {

template <typename T>
class Locked {
 public:
  template <typename... Args>
  explicit Locked(Args&&... args) : m_value(std::forward<Args>(args)...) {}

  class Guard {
   public:
    explicit Guard(Locked& owner) : m_lock(owner.m_mutex), m_value(&owner.m_value) {}
    T* operator->() const { return m_value; }
    T& operator*() const { return *m_value; }
    // Whether an earlier holder left the lock while unwinding.
    bool poisoned() const { return m_lock.mutex()->poisoned(); }

   private:
    std::unique_lock<core::PoisonMutex> m_lock;
    T* m_value;
  };

  Guard lock() { return Guard(*this); }

 private:
  core::PoisonMutex m_mutex;
  T m_value;
};

}  // namespace audio
