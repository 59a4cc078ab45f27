// The most heap bytes a piece of code held at once, beyond what was held when
// it began: for tests that a call stays within a bound while it runs, not only
// once it has returned. It counts through the allocator hooks of
// AddressSanitizer, the build the tests run in; elsewhere it measures nothing
// and says so, and the test skips.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "testing/sanitizers.h"

#if VEXLON_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace testing_support {

class AllocationPeak {
 public:
  // Whether this build can measure.
  static constexpr bool kAvailable = VEXLON_ASAN != 0;

  // The peak of fn(), in bytes above the start. Allocations of every thread
  // count while it runs, so the code measured should be the only one busy.
  template <typename Fn>
  static int64_t of(Fn&& fn) {
    return use_of(std::forward<Fn>(fn)).peak;
  }

  // The peak of fn() and what it left held, both in bytes above the start.
  struct Use {
    int64_t peak = 0;
    int64_t held = 0;
  };
  template <typename Fn>
  static Use use_of(Fn&& fn) {
#if VEXLON_ASAN
    install();
    s_now.store(0);
    s_peak.store(0);
    s_armed.store(true);
    fn();
    s_armed.store(false);
    return {s_peak.load(), s_now.load()};
#else
    fn();
    return {};
#endif
  }

 private:
#if VEXLON_ASAN
  static inline std::atomic<bool> s_armed{false};
  static inline std::atomic<int64_t> s_now{0};
  static inline std::atomic<int64_t> s_peak{0};

  static void on_malloc(const volatile void*, std::size_t size) {
    if (!s_armed.load(std::memory_order_relaxed)) return;
    const int64_t now = s_now.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = s_peak.load();
    while (now > peak && !s_peak.compare_exchange_weak(peak, now)) {
    }
  }
  static void on_free(const volatile void* p) {
    if (!s_armed.load(std::memory_order_relaxed) || !p) return;
    // Called before the block goes, so its size is still known. A block
    // made before the start counts below zero: the peak is of what was
    // held beyond the start.
    s_now.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(const_cast<const void*>(p))));
  }
  // The hooks stay for the life of the process; they count only while armed.
  static void install() {
    static const bool installed = [] {
      __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
      return true;
    }();
    (void)installed;
  }
#endif
};

}  // namespace testing_support
