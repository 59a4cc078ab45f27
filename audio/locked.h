// Locked<T>: a value behind its own mutex, reached only through a guard.
#pragma once

#include <mutex>
#include <utility>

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

   private:
    std::unique_lock<std::mutex> m_lock;
    T* m_value;
  };

  Guard lock() { return Guard(*this); }

 private:
  std::mutex m_mutex;
  T m_value;
};

}  // namespace audio
