// RelocatingTable: the growable array that holds the heap's slot table and
// free list, moved by its bytes when it grows.
//
// The heap's table takes its room as it is used and doubles, so a table of a
// million slots moves into a buffer twice its size. A std::vector moves each
// slot through its move constructor into fresh pages, touching all of them
// again and holding both copies resident. The slots are values that may
// move by their bytes (a variant of an owning pointer and a text, both one
// pointer, and plain counts: nothing points into a slot), so this table
// grows with realloc, which for a large buffer remaps its pages to the new
// address: no slot is copied and no page is touched again. Where the
// allocator copies instead, it copies the bytes once, as the vector would
// have, and the old buffer is let go at once. A resume load builds its
// table in one of these too, and the heap takes it over without a copy.
//
// T must be relocatable by its bytes: no pointer into an element and no
// element that registers its own address anywhere.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>
#include <utility>

namespace vm {

template <typename T>
class RelocatingTable {
 public:
  RelocatingTable() = default;
  RelocatingTable(const RelocatingTable&) = delete;
  RelocatingTable& operator=(const RelocatingTable&) = delete;
  RelocatingTable(RelocatingTable&& o) noexcept
      : m_data(std::exchange(o.m_data, nullptr)),
        m_size(std::exchange(o.m_size, 0)),
        m_capacity(std::exchange(o.m_capacity, 0)) {}
  RelocatingTable& operator=(RelocatingTable&& o) noexcept {
    if (this != &o) {
      release();
      m_data = std::exchange(o.m_data, nullptr);
      m_size = std::exchange(o.m_size, 0);
      m_capacity = std::exchange(o.m_capacity, 0);
    }
    return *this;
  }
  ~RelocatingTable() { release(); }

  std::size_t size() const { return m_size; }
  std::size_t capacity() const { return m_capacity; }
  bool empty() const { return m_size == 0; }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  T& operator[](std::size_t i) { return m_data[i]; }
  const T& operator[](std::size_t i) const { return m_data[i]; }
  T* begin() { return m_data; }
  T* end() { return m_data + m_size; }
  const T* begin() const { return m_data; }
  const T* end() const { return m_data + m_size; }
  operator std::span<T>() { return {m_data, m_size}; }
  operator std::span<const T>() const { return {m_data, m_size}; }

  // Room for `n` elements, exactly; the elements move by their bytes. An
  // allocation failure throws std::bad_alloc, as a vector's does.
  void reserve(std::size_t n) {
    if (n <= m_capacity) return;
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = std::realloc(static_cast<void*>(m_data), n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    m_data = static_cast<T*>(p);
    m_capacity = n;
  }
  // New elements are value-initialized; room past the capacity is taken
  // exactly.
  void resize(std::size_t n) {
    if (n < m_size) {
      std::destroy(m_data + n, m_data + m_size);
      m_size = n;
      return;
    }
    reserve(n);
    for (; m_size < n; ++m_size) new (m_data + m_size) T();
  }
  void push_back(T&& value) {
    if (m_size == m_capacity) reserve(m_capacity < 8 ? 8 : 2 * m_capacity);
    new (m_data + m_size) T(std::move(value));
    ++m_size;
  }
  void assign(std::size_t n, const T& value) {
    clear();
    reserve(n);
    for (; m_size < n; ++m_size) new (m_data + m_size) T(value);
  }
  // Destroys the elements and keeps the room.
  void clear() {
    std::destroy(m_data, m_data + m_size);
    m_size = 0;
  }

 private:
  void release() {
    clear();
    std::free(static_cast<void*>(m_data));
    m_data = nullptr;
    m_capacity = 0;
  }

  T* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

}  // namespace vm
