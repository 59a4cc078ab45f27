// FastMutex's sleeping and waking, on the kernel's futex.
#include "core/fast_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace core {

namespace {

// The word's address as the kernel takes it: a std::atomic<uint32_t> is the
// 32-bit word itself.
uint32_t* word_of(std::atomic<uint32_t>& w) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  return reinterpret_cast<uint32_t*>(&w);
}

}  // namespace

void FastMutex::wait_for(uint32_t seen) {
  if (seen != kContended) seen = m_word.exchange(kContended, std::memory_order_acquire);
  while (seen != kFree) {
    // Returns at once if the word is no longer 2; a wake or a signal only
    // sends the thread round to look again.
    ::syscall(SYS_futex, word_of(m_word), FUTEX_WAIT_PRIVATE, kContended, nullptr, nullptr, 0);
    seen = m_word.exchange(kContended, std::memory_order_acquire);
  }
}

void FastMutex::wake_one() { ::syscall(SYS_futex, word_of(m_word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0); }

}  // namespace core
