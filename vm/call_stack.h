// CallStack: the machine's call frames, innermost last. A vector-like type
// whose push and pop are small enough to stay inline in the run loop's call
// and return handlers; growth is the only out-of-line step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace vm {

struct CallFrame {
  int32_t fno = 0;
  int32_t call_address = 0;
  int32_t return_address = -1;
  int32_t page_slot = -1;
  int32_t struct_page = -1;
  // The index of the decoded record at return_address when the run loop's
  // own call knew it, else -1; a return then needs no address lookup.
  int32_t return_index = -1;
  // Where the frame's local words are while its page has no record (see
  // vm/frames.h): their first position in the frame-word stack and their
  // count. -1 when the page in page_slot is a record like any other.
  int32_t words_at = -1;
  uint32_t word_count = 0;

  bool operator==(const CallFrame&) const = default;
};

class CallStack {
 public:
  using value_type = CallFrame;
  using iterator = CallFrame*;
  using const_iterator = const CallFrame*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  CallStack() = default;
  CallStack(CallStack&&) noexcept = default;
  CallStack& operator=(CallStack&&) noexcept = default;
  CallStack(const CallStack& o) { assign(o.begin(), o.end()); }
  CallStack& operator=(const CallStack& o) {
    if (this != &o) assign(o.begin(), o.end());
    return *this;
  }
  CallStack(const std::vector<CallFrame>& frames) { assign(frames.data(), frames.data() + frames.size()); }
  CallStack& operator=(const std::vector<CallFrame>& frames) {
    assign(frames.data(), frames.data() + frames.size());
    return *this;
  }

  [[gnu::always_inline]] std::size_t size() const { return m_size; }
  [[gnu::always_inline]] bool empty() const { return m_size == 0; }
  std::size_t capacity() const { return m_cap; }
  void clear() { m_size = 0; }
  void reserve(std::size_t n) {
    if (n > m_cap) grow(n);
  }

  CallFrame* data() { return m_data.get(); }
  const CallFrame* data() const { return m_data.get(); }
  iterator begin() { return data(); }
  iterator end() { return data() + m_size; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + m_size; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }
  [[gnu::always_inline]] CallFrame& operator[](std::size_t i) { return m_data[i]; }
  [[gnu::always_inline]] const CallFrame& operator[](std::size_t i) const { return m_data[i]; }
  [[gnu::always_inline]] CallFrame& back() { return m_data[m_size - 1]; }
  [[gnu::always_inline]] const CallFrame& back() const { return m_data[m_size - 1]; }

  [[gnu::always_inline]] void push_back(const CallFrame& f) {
    if (m_size == m_cap) [[unlikely]]
      grow(m_size + 1);
    m_data[m_size++] = f;
  }
  template <typename... Args>
  CallFrame& emplace_back(Args&&... args) {
    push_back(CallFrame{std::forward<Args>(args)...});
    return back();
  }
  [[gnu::always_inline]] void pop_back() { --m_size; }
  iterator insert(const_iterator pos, const CallFrame& f) {
    const auto at = static_cast<std::size_t>(pos - begin());
    reserve(m_size + 1);
    std::copy_backward(begin() + at, end(), end() + 1);
    m_data[at] = f;
    ++m_size;
    return begin() + at;
  }

  std::vector<CallFrame> to_vector() const { return {begin(), end()}; }
  friend bool operator==(const CallStack& a, const CallStack& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  void assign(const CallFrame* first, const CallFrame* last) {
    m_size = 0;
    reserve(static_cast<std::size_t>(last - first));
    std::copy(first, last, data());
    m_size = static_cast<std::size_t>(last - first);
  }
  [[gnu::noinline]] void grow(std::size_t need) {
    const std::size_t cap = std::max<std::size_t>(need, m_cap * 2 + 16);
    auto fresh = std::make_unique<CallFrame[]>(cap);
    std::copy(begin(), end(), fresh.get());
    m_data = std::move(fresh);
    m_cap = cap;
  }

  std::unique_ptr<CallFrame[]> m_data;
  std::size_t m_size = 0;
  std::size_t m_cap = 0;
};

}  // namespace vm
