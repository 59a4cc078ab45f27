// IdPool: the handle table behind the native libraries' objects. A handle is
// the pool's base plus an entry's index; entries are emptied, never removed,
// so the lowest freed handle is the next one handed out.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/table_full.h"
#include "vm/vm_error.h"

namespace vm {

template <typename T>
class IdPool {
 public:
  // A new pool's entries, and the step the table grows by.
  static constexpr std::size_t kInitialEntries = 32;
  static constexpr std::size_t kGrowth = 256;
  // The base of the legacy libraries' pools.
  static constexpr int32_t kLegacyBase = 0x100000;
  // A script can name any handle; past this many entries a handle is a runaway
  // value, and growing to it would only exhaust memory. It also bounds the
  // handles a pool hands out: a script making objects in a loop meets it far
  // above what any game keeps at once.
  static constexpr int64_t kMaxEntries = int64_t{1} << 20;

  IdPool() = default;
  explicit IdPool(int32_t base, std::size_t initial = kInitialEntries)
      : m_entries(initial), m_base(base), m_initialised(true) {}

  // Makes a pool that was never set up into a fresh legacy pool; later calls
  // change nothing.
  void init() {
    if (m_initialised) return;
    *this = IdPool(kLegacyBase);
  }

  int32_t base() const { return m_base; }
  std::size_t size() const { return m_entries.size(); }

  // Entries that hold a value.
  std::size_t live() const { return m_live; }

  // The lowest free handle, growing the table when none is free; none, with
  // a warning, when kMaxEntries entries are all taken.
  std::optional<int32_t> next_free() {
    for (std::size_t i = m_free_from; i < m_entries.size(); ++i)
      if (!m_entries[i]) {
        m_free_from = i;
        return handle(i);
      }
    const std::size_t first = m_entries.size();
    if (static_cast<int64_t>(first) >= kMaxEntries) {
      core::logging::warn_table_full("handle table", static_cast<std::size_t>(kMaxEntries), "handles", "handle");
      return std::nullopt;
    }
    m_entries.resize(std::min<std::size_t>(first + kGrowth, static_cast<std::size_t>(kMaxEntries)));
    m_free_from = first;
    return handle(first);
  }

  std::optional<int32_t> alloc(T value) {
    const std::optional<int32_t> h = next_free();
    if (!h) return std::nullopt;
    m_entries[index(*h)] = std::move(value);
    ++m_live;
    return h;
  }

  // Stores the value at the handle and answers what the entry held.
  VmResult<std::optional<T>> set(int32_t h, T value) {
    const int64_t i = int64_t{h} - m_base;
    if (i < 0) return std::unexpected(VmError::handle_below_base(h, m_base));
    if (i >= kMaxEntries) return std::unexpected(VmError::handle_beyond_limit(h));
    const auto at = static_cast<std::size_t>(i);
    if (at >= m_entries.size()) m_entries.resize(at + kGrowth);
    std::optional<T> old = std::exchange(m_entries[at], std::optional<T>(std::move(value)));
    if (!old) ++m_live;
    return old;
  }

  const T* get(int32_t h) const {
    const int64_t i = int64_t{h} - m_base;
    if (i < 0 || i >= static_cast<int64_t>(m_entries.size()) || !m_entries[static_cast<std::size_t>(i)]) return nullptr;
    return &*m_entries[static_cast<std::size_t>(i)];
  }
  T* get(int32_t h) { return const_cast<T*>(std::as_const(*this).get(h)); }

  void free(int32_t h) {
    const int64_t i = int64_t{h} - m_base;
    if (i < 0 || i >= static_cast<int64_t>(m_entries.size())) return;
    const auto at = static_cast<std::size_t>(i);
    if (!m_entries[at]) return;
    m_entries[at].reset();
    --m_live;
    m_free_from = std::min(m_free_from, at);
  }

  // Every entry free; the table keeps its length.
  void clear() {
    for (auto& e : m_entries) e.reset();
    m_live = 0;
    m_free_from = 0;
  }

 private:
  int32_t handle(std::size_t i) const {
    return static_cast<int32_t>(static_cast<int64_t>(m_base) + static_cast<int64_t>(i));
  }
  std::size_t index(int32_t h) const { return static_cast<std::size_t>(int64_t{h} - m_base); }

  std::vector<std::optional<T>> m_entries;
  // No entry below this index is free, so the search for the lowest free
  // one starts here.
  std::size_t m_free_from = 0;
  std::size_t m_live = 0;
  int32_t m_base = 0;
  bool m_initialised = false;
};

}  // namespace vm
