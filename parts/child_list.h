// The children of a part, in order.
//
// A parent may hold thousands of children that a script links and releases
// one by one. Taking a child out leaves a gap in its place instead of moving
// every child after it, and a long list keeps an index from number to place,
// so a child joins, leaves or is found in constant time. Readers pass over
// the gaps; while there are any, the i-th child and a child's index are
// counted through a tree of sums over the places (logarithmic). The gaps are
// squeezed out once they outnumber the children, so squeezing costs no more
// than the removals that made them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace parts {

class ChildList {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int32_t;
    using difference_type = std::ptrdiff_t;
    using pointer = const int32_t*;
    using reference = const int32_t&;

    const_iterator() = default;
    reference operator*() const { return m_list->m_items[m_at]; }
    pointer operator->() const { return &m_list->m_items[m_at]; }
    const_iterator& operator++() {
      ++m_at;
      skip();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }

   private:
    friend class ChildList;
    const_iterator(const ChildList* list, std::size_t at) : m_list(list), m_at(at) { skip(); }
    void skip() {
      while (m_at < m_list->m_items.size() && m_list->gap(m_at)) ++m_at;
    }
    const ChildList* m_list = nullptr;
    std::size_t m_at = 0;
  };
  using iterator = const_iterator;
  using value_type = int32_t;
  using size_type = std::size_t;

  ChildList() = default;
  ChildList(const ChildList& other) : m_items(other.m_items) {
    if (other.m_long) m_long = std::make_unique<Long>(*other.m_long);
  }
  ChildList& operator=(const ChildList& other) {
    if (this != &other) {
      m_items = other.m_items;
      m_long = other.m_long ? std::make_unique<Long>(*other.m_long) : nullptr;
    }
    return *this;
  }
  ChildList(ChildList&&) noexcept = default;
  ChildList& operator=(ChildList&&) noexcept = default;
  ChildList(std::initializer_list<int32_t> numbers) { assign(numbers.begin(), numbers.end()); }
  ChildList& operator=(std::initializer_list<int32_t> numbers) {
    assign(numbers.begin(), numbers.end());
    return *this;
  }

  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, m_items.size()}; }
  std::size_t size() const { return m_items.size() - gap_count(); }
  // A list without items answers without looking at its gaps.
  bool empty() const { return m_items.empty() || size() == 0; }
  // The child at index i (below size()).
  int32_t operator[](std::size_t i) const;
  // The index of the first n, or none.
  std::optional<std::size_t> index_of(int32_t n) const;
  bool contains(int32_t n) const { return place_of(n).has_value(); }
  std::vector<int32_t> to_vector() const { return {begin(), end()}; }
  operator std::vector<int32_t>() const { return to_vector(); }

  void push_back(int32_t n);
  // Takes out every n.
  void erase_all(int32_t n);
  // Takes out the first n and puts it back at `index` among the others
  // (clamped to their number); linear in the list.
  void move_to(int32_t n, std::size_t index);
  void clear();

  friend bool operator==(const ChildList& a, const ChildList& b) { return a.to_vector() == b.to_vector(); }
  friend bool operator==(const ChildList& a, const std::vector<int32_t>& b) { return a.to_vector() == b; }

 private:
  template <typename It>
  void assign(It first, It last) {
    clear();
    for (; first != last; ++first) push_back(*first);
  }
  std::size_t gap_count() const { return m_long ? m_long->gap_count : 0; }
  bool gap(std::size_t at) const {
    return m_long && m_long->gap_count != 0 && ((m_long->gaps[at >> 6] >> (at & 63)) & 1) != 0;
  }
  // The place in m_items of the first n.
  std::optional<std::size_t> place_of(int32_t n) const;
  void make_gap(std::size_t at);
  // Removes the gaps and indexes the list again.
  void squeeze();
  void rebuild_index();
  // The tree of sums (1-based, live places count 1), kept while there are gaps.
  void counts_add(std::size_t at, int32_t delta);
  void counts_append();
  std::size_t live_before(std::size_t at) const;

  // What a long list keeps beside its places; a short one (most are) has
  // none and is searched, which is as fast and keeps the part record small.
  struct Long {
    // A bit per place, set for a gap; empty while there are none.
    std::vector<uint64_t> gaps;
    std::size_t gap_count = 0;
    std::vector<uint32_t> counts;
    // The place of every number while each is listed once (`indexed`).
    std::unordered_map<int32_t, uint32_t> index;
    bool indexed = false;
  };
  bool indexed() const { return m_long && m_long->indexed; }

  std::vector<int32_t> m_items;
  std::unique_ptr<Long> m_long;
};

}  // namespace parts
