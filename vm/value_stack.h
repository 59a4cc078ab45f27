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

  ValueStack() = default;
  ValueStack(std::initializer_list<int32_t> words) {
    for (int32_t w : words) push_back(w);
  }

  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  void clear() { m_size = 0; }
  void reserve(std::size_t n) {
    if (n > m_buf.size()) m_buf.resize(n);
  }
  int32_t* data() { return m_buf.data(); }
  const int32_t* data() const { return m_buf.data(); }
  iterator begin() { return m_buf.data(); }
  iterator end() { return m_buf.data() + m_size; }
  const_iterator begin() const { return m_buf.data(); }
  const_iterator end() const { return m_buf.data() + m_size; }
  int32_t& operator[](std::size_t i) { return m_buf[i]; }
  int32_t operator[](std::size_t i) const { return m_buf[i]; }
  int32_t& back() { return m_buf[m_size - 1]; }
  int32_t back() const { return m_buf[m_size - 1]; }

  void push_back(int32_t w) {
    if (m_size == m_buf.size()) [[unlikely]]
      grow(m_size + 1);
    m_buf[m_size++] = w;
  }
  void pop_back() { --m_size; }
  // Shrinks to n words (never grows past what is held).
  void resize(std::size_t n) {
    if (n > m_buf.size()) grow(n);
    if (n > m_size) std::fill(m_buf.begin() + static_cast<std::ptrdiff_t>(m_size), m_buf.begin() + static_cast<std::ptrdiff_t>(n), 0);
    m_size = n;
  }
  void insert(iterator pos, int32_t w) { insert(pos, {w}); }
  void insert(iterator pos, std::initializer_list<int32_t> words) {
    const auto at = static_cast<std::size_t>(pos - begin());
    const std::size_t k = words.size();
    if (m_size + k > m_buf.size()) grow(m_size + k);
    std::copy_backward(m_buf.begin() + static_cast<std::ptrdiff_t>(at), m_buf.begin() + static_cast<std::ptrdiff_t>(m_size),
                       m_buf.begin() + static_cast<std::ptrdiff_t>(m_size + k));
    std::copy(words.begin(), words.end(), m_buf.begin() + static_cast<std::ptrdiff_t>(at));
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
  [[gnu::noinline]] void grow(std::size_t need) { m_buf.resize(std::max<std::size_t>(need, m_buf.size() * 2 + 64)); }

  std::vector<int32_t> m_buf;
  std::size_t m_size = 0;
};

}  // namespace vm
