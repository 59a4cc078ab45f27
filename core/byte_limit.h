// ByteLimit: a count of bytes held under a limit, shared by the budgets of a
// game run (decoded images and sounds, native tables).
//
// The count is one atomic number, so holders behind different locks share it
// without a lock of its own: taking bytes is one compare-and-swap loop that
// never passes the limit, giving them back one subtraction.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace core {

class ByteLimit {
 public:
  uint64_t in_use() const { return m_in_use.load(std::memory_order_relaxed); }
  uint64_t limit() const { return m_limit.load(std::memory_order_relaxed); }
  // The limit of this run; tests set a small one.
  void set_limit(uint64_t limit) { m_limit.store(limit, std::memory_order_relaxed); }
  // The limit as refusal warnings give it: in MiB when it is whole MiB, else
  // in bytes.
  std::string limit_text() const;

 protected:
  explicit ByteLimit(uint64_t limit) : m_limit(limit) {}
  // Adds `bytes` to the bytes held unless that would pass the limit.
  bool take(uint64_t bytes);

  std::atomic<uint64_t> m_in_use{0};
  std::atomic<uint64_t> m_limit;
};

}  // namespace core
