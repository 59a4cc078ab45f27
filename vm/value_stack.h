// ValueStack: the VM's stack of 32-bit words. A vector-like type whose push and
// pop are small enough to stay inline in the executor's hot path; growth is the
// only out-of-line step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <vector>

namespace vm {

class ValueStack {
 public:
  using iterator = int32_t*;
  using const_iterator = const int32_t*;

  // The run loop stops a script whose stack passes this many words (16 MiB);
  // growth stops doubling here, so a full stack has never held more than
  // itself and the copy it grew from.
  static constexpr std::size_t kMaxWords = std::size_t{1} << 22;

  ValueStack() = default;
  ValueStack(ValueStack&&) noexcept = default;
  ValueStack& operator=(ValueStack&&) noexcept = default;
  ValueStack(std::initializer_list<int32_t> words) {
    for (int32_t w : words) push_back(w);
  }

  [[gnu::always_inline]] std::size_t size() const { return m_size; }
  [[gnu::always_inline]] bool empty() const { return m_size == 0; }
  void clear() { m_size = 0; }
  ValueStack(const ValueStack& o) { *this = o; }
  ValueStack& operator=(const ValueStack& o) {
    if (this != &o) {
      m_size = 0;
      reserve(o.m_size);
      std::copy(o.begin(), o.end(), m_data);
      m_size = o.m_size;
    }
    return *this;
  }
  std::size_t capacity() const { return m_cap; }
  // The run loop keeps the size in a register and writes it back here.
  [[gnu::always_inline]] void set_size(std::size_t n) { m_size = n; }
  void reserve(std::size_t n) {
    if (n > m_cap) grow(n);
  }
  int32_t* data() { return m_data; }
  const int32_t* data() const { return m_data; }
  iterator begin() { return m_data; }
  iterator end() { return m_data + m_size; }
  const_iterator begin() const { return m_data; }
  const_iterator end() const { return m_data + m_size; }
  [[gnu::always_inline]] int32_t& operator[](std::size_t i) { return m_data[i]; }
  [[gnu::always_inline]] int32_t operator[](std::size_t i) const { return m_data[i]; }
  [[gnu::always_inline]] int32_t& back() { return m_data[m_size - 1]; }
  [[gnu::always_inline]] int32_t back() const { return m_data[m_size - 1]; }

  [[gnu::always_inline]] void push_back(int32_t w) {
    if (m_size == m_cap) [[unlikely]]
      grow(m_size + 1);
    m_data[m_size++] = w;
  }
  [[gnu::always_inline]] void pop_back() { --m_size; }
  // Shrinks to n words (never grows past what is held).
  void resize(std::size_t n) {
    if (n > m_cap) grow(n);
    if (n > m_size) std::fill(m_data + m_size, m_data + n, 0);
    m_size = n;
  }
  void insert(iterator pos, int32_t w) { insert(pos, {w}); }
  void insert(iterator pos, std::initializer_list<int32_t> words) {
    const auto at = static_cast<std::size_t>(pos - begin());
    const std::size_t k = words.size();
    if (m_size + k > m_cap) grow(m_size + k);
    std::copy_backward(m_data + at, m_data + m_size, m_data + m_size + k);
    std::copy(words.begin(), words.end(), m_data + at);
    m_size += k;
  }

  std::vector<int32_t> to_vector() const { return {begin(), end()}; }
  friend bool operator==(const ValueStack& a, const std::vector<int32_t>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend std::ostream& operator<<(std::ostream& os, const ValueStack& s) {
    os << "{";
    for (std::size_t i = 0; i < s.size(); ++i) os << (i ? ", " : " ") << s[i];
    return os << " }";
  }

 private:
  [[gnu::noinline]] void grow(std::size_t need) {
    const std::size_t cap = std::max<std::size_t>(need, std::min(m_cap * 2 + 64, kMaxWords));
    auto fresh = std::make_unique<int32_t[]>(cap);
    std::copy(m_data, m_data + m_size, fresh.get());
    m_store = std::move(fresh);
    m_data = m_store.get();
    m_cap = cap;
  }

  std::unique_ptr<int32_t[]> m_store;
  int32_t* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_cap = 0;
};

}  // namespace vm
