// IdPool: a table of numbered entries handed out from a base number, lowest
// free entry first, growing by 256 entries when full.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace hll {

template <typename T>
class IdPool {
 public:
  static constexpr std::size_t kGrowth = 256;

  IdPool(int32_t base, std::size_t initial) : m_base(base), m_entries(initial) {}

  int32_t base() const { return m_base; }
  std::size_t size() const { return m_entries.size(); }

  // The number of the lowest free entry; a full table grows first.
  int32_t next_free() {
    for (std::size_t i = 0; i < m_entries.size(); ++i)
      if (!m_entries[i]) return m_base + static_cast<int32_t>(i);
    const std::size_t first = m_entries.size();
    m_entries.resize(first + kGrowth);
    return m_base + static_cast<int32_t>(first);
  }
  // Stores under a number, replacing what was there; numbers outside the table are ignored.
  void set(int32_t number, T value) {
    if (auto* e = slot(number)) *e = std::move(value);
  }
  T* get(int32_t number) {
    auto* e = slot(number);
    return e && *e ? &**e : nullptr;
  }
  void release(int32_t number) {
    if (auto* e = slot(number)) e->reset();
  }
  // Every entry free; the table keeps its length.
  void clear() {
    for (auto& e : m_entries) e.reset();
  }

 private:
  std::optional<T>* slot(int32_t number) {
    const int64_t i = static_cast<int64_t>(number) - m_base;
    if (i < 0 || static_cast<uint64_t>(i) >= m_entries.size()) return nullptr;
    return &m_entries[static_cast<std::size_t>(i)];
  }

  int32_t m_base;
  std::vector<std::optional<T>> m_entries;
};

}  // namespace hll
