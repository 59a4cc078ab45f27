// The part map: parts by number in ascending order, with a hash index beside
// the ordered map.
//
// The ordered map owns every Part and gives the walks their ascending order;
// its nodes never move, so an iterator to one stays valid until that part is
// erased. The index maps each number to its map iterator, so finding a part is
// one probe of a flat table instead of a walk down the tree: composition and
// layout boxes look up every child of a box on every pass, and a walk through
// thousands of nodes, each a record over a kilobyte apart from the next, is a
// cache miss per level. Every change to the map goes through the members here,
// which keep the index in step; read-only code may take the plain map.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "parts/part.h"

namespace parts {

class PartMap {
 public:
  using Map = std::map<int32_t, Part>;
  using key_type = Map::key_type;
  using mapped_type = Map::mapped_type;
  using value_type = Map::value_type;
  using size_type = Map::size_type;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  PartMap() = default;
  PartMap(const PartMap& other) : m_map(other.m_map) { rebuild_index(); }
  PartMap& operator=(const PartMap& other) {
    if (this != &other) {
      m_map = other.m_map;
      rebuild_index();
    }
    return *this;
  }
  // Moving a map moves its nodes, so the iterators in the index stay valid.
  // The map moved from is left empty.
  PartMap(PartMap&& other) noexcept
      : m_map(std::move(other.m_map)), m_slots(std::move(other.m_slots)), m_shift(other.m_shift) {
    other.clear();
  }
  PartMap& operator=(PartMap&& other) noexcept {
    if (this != &other) {
      m_map = std::move(other.m_map);
      m_slots = std::move(other.m_slots);
      m_shift = other.m_shift;
      other.clear();
    }
    return *this;
  }

  iterator begin() { return m_map.begin(); }
  iterator end() { return m_map.end(); }
  const_iterator begin() const { return m_map.begin(); }
  const_iterator end() const { return m_map.end(); }
  size_type size() const { return m_map.size(); }
  bool empty() const { return m_map.empty(); }
  bool contains(int32_t n) const { return probe(n) != nullptr; }
  size_type count(int32_t n) const { return contains(n) ? 1 : 0; }
  iterator find(int32_t n) {
    const Slot* s = probe(n);
    return s ? s->it : m_map.end();
  }
  const_iterator find(int32_t n) const {
    const Slot* s = probe(n);
    return s ? const_iterator(s->it) : m_map.end();
  }
  // The part with number n, or null.
  Part* get(int32_t n) {
    const Slot* s = probe(n);
    return s ? &s->it->second : nullptr;
  }
  const Part* get(int32_t n) const {
    const Slot* s = probe(n);
    return s ? &s->it->second : nullptr;
  }

  template <typename... Args>
  std::pair<iterator, bool> emplace(int32_t n, Args&&... args) {
    auto r = m_map.try_emplace(n, std::forward<Args>(args)...);
    if (r.second) index_insert(r.first);
    return r;
  }
  template <typename... Args>
  std::pair<iterator, bool> try_emplace(int32_t n, Args&&... args) {
    return emplace(n, std::forward<Args>(args)...);
  }
  std::pair<iterator, bool> insert(value_type v) { return emplace(v.first, std::move(v.second)); }
  iterator erase(iterator it) {
    index_erase(it->first);
    return m_map.erase(it);
  }
  size_type erase(int32_t n) {
    const iterator it = find(n);
    if (it == m_map.end()) return 0;
    erase(it);
    return 1;
  }
  void clear() {
    m_map.clear();
    reset_index();
  }

  // The ordered map itself, for code that only reads it.
  const Map& ordered() const { return m_map; }
  operator const Map&() const { return m_map; }

 private:
  struct Slot {
    iterator it{};
    int32_t key = 0;
    bool used = false;
  };

  // Linear probing from the key's home slot; the table is at most half full,
  // so a probe ends after a few slots.
  std::size_t home(int32_t n) const {
    return static_cast<std::size_t>((static_cast<uint32_t>(n) * 0x9E3779B9u) >> m_shift);
  }
  const Slot* probe(int32_t n) const {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = home(n);; i = (i + 1) & mask) {
      const Slot& s = m_slots[i];
      if (!s.used) return nullptr;
      if (s.key == n) return &s;
    }
  }
  void index_insert(iterator it);
  void index_erase(int32_t n);
  void place(iterator it);
  void rebuild_index();
  void reset_index() {
    m_slots.clear();
    m_shift = 32;
  }

  Map m_map;
  std::vector<Slot> m_slots;  // a power of two in size, or empty
  int m_shift = 32;           // 32 - log2 of the table size
};

}  // namespace parts
