// FastMutex: a mutex whose uncontended lock and unlock are one atomic
// instruction each, inline. The engine's shared states are taken and let go
// several times per script call (a message-window line holds the library
// state twice and the translation state once), almost always by the engine
// thread alone, and the C library's mutex spends most of such a pair
// deciding which of its kinds it is.
//
// The word is 0 when free, 1 when held, 2 when held and another thread may be
// asleep on it. A thread that finds it held marks it 2 and sleeps until it is
// let go; letting go of a 2 wakes one sleeper, which marks it 2 again when it
// takes it, so a later sleeper is never missed. Not recursive, not fair.
#pragma once

#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#define VEXLON_FAST_MUTEX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEXLON_FAST_MUTEX_TSAN 1
#endif
#endif

#ifdef VEXLON_FAST_MUTEX_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace core {

class FastMutex {
 public:
  FastMutex() {
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_create(this, __tsan_mutex_not_static);
#endif
  }
  ~FastMutex() {
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_destroy(this, __tsan_mutex_not_static);
#endif
  }
  FastMutex(const FastMutex&) = delete;
  FastMutex& operator=(const FastMutex&) = delete;

  void lock() {
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_pre_lock(this, 0);
#endif
    uint32_t seen = kFree;
    if (!m_word.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) [[unlikely]]
      wait_for(seen);
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_post_lock(this, 0, 0);
#endif
  }

  bool try_lock() {
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_pre_lock(this, __tsan_mutex_try_lock);
#endif
    uint32_t seen = kFree;
    const bool taken =
        m_word.compare_exchange_strong(seen, kHeld, std::memory_order_acquire, std::memory_order_relaxed);
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_post_lock(this, taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock_failed, 0);
#endif
    return taken;
  }

  void unlock() {
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_pre_unlock(this, 0);
#endif
    if (m_word.exchange(kFree, std::memory_order_release) == kContended) [[unlikely]]
      wake_one();
#ifdef VEXLON_FAST_MUTEX_TSAN
    __tsan_mutex_post_unlock(this, 0);
#endif
  }

 private:
  static constexpr uint32_t kFree = 0, kHeld = 1, kContended = 2;

  // The word was `seen` (held) when the fast path looked: mark it contended
  // and sleep until a let-go leaves it free to take.
  [[gnu::noinline]] void wait_for(uint32_t seen);
  [[gnu::noinline]] void wake_one();

  std::atomic<uint32_t> m_word{kFree};
};

}  // namespace core
