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
//
// The nodes come from a pool of the map's own (NodePool): blocks that grow to
// 2 MiB, which the kernel is asked to back with huge pages, handed out in
// order, each node aligned to a cache line. Parts made one after another (a
// script makes its parts by number) then lie side by side, each record's
// lines in the same places, instead of wherever the heap had room: a walk
// over hundreds of thousands of records of kilobytes each reads memory in
// order, and making them takes a page fault per 2 MiB. A copy of the map has
// a pool of its own; a moved map takes its pool along.
//
// A move of a root without children may leave its states' origin offsets and
// draw rectangles to be placed later (Part::placement_due): those lie in a
// line of each state, a kilobyte apart, where the move itself touches only the
// first two lines of the record. Every way to a part but the movers' own
// (get_for_move) places them first: a lookup places the part it finds, and a
// walk, a lookup that gives an iterator, or the plain map places every part
// that waits. The map keeps the numbers of the parts that wait; a number whose
// part went, or was placed by a lookup, is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "parts/flat_slots.h"
#include "parts/node_pool.h"
#include "parts/part.h"

namespace parts {

// The allocator of the map's nodes: every copy shares one pool, and a copy
// of the map (select_on_container_copy_construction) starts a pool of its
// own. Anything but single nodes goes to the global heap.
template <typename T>
class NodeAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  NodeAllocator() : m_pool(std::make_shared<NodePool>()) {}
  // A moved allocator keeps its pool too (no move constructor): a map moved
  // from can still make nodes.
  NodeAllocator(const NodeAllocator&) = default;
  NodeAllocator& operator=(const NodeAllocator&) = default;
  template <typename U>
  NodeAllocator(const NodeAllocator<U>& other) noexcept : m_pool(other.pool()) {}

  T* allocate(std::size_t n) { return m_pool->template allocate<T>(n); }
  void deallocate(T* p, std::size_t n) noexcept { m_pool->template deallocate<T>(p, n); }
  NodeAllocator select_on_container_copy_construction() const { return NodeAllocator(); }

  const std::shared_ptr<NodePool>& pool() const { return m_pool; }
  template <typename U>
  bool operator==(const NodeAllocator<U>& other) const {
    return m_pool == other.pool();
  }

 private:
  std::shared_ptr<NodePool> m_pool;
};

class PartMap {
 public:
  using Map = std::map<int32_t, Part, std::less<int32_t>, NodeAllocator<std::pair<const int32_t, Part>>>;
  using key_type = Map::key_type;
  using mapped_type = Map::mapped_type;
  using value_type = Map::value_type;
  using size_type = Map::size_type;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  PartMap() = default;
  // A copy's parts wait as the original's do.
  PartMap(const PartMap& other) : m_map(other.m_map), m_due(other.m_due) { rebuild_index(); }
  PartMap& operator=(const PartMap& other) {
    if (this != &other) {
      m_map = other.m_map;
      m_due = other.m_due;
      rebuild_index();
    }
    return *this;
  }
  // Moving a map moves its nodes and their pool, so the iterators in the
  // index stay valid. The map moved from is left empty, with a new pool.
  PartMap(PartMap&& other) noexcept
      : m_map(std::move(other.m_map)),
        m_slots(std::move(other.m_slots)),
        m_shift(other.m_shift),
        m_due(std::move(other.m_due)) {
    other.reset_after_move();
  }
  PartMap& operator=(PartMap&& other) noexcept {
    if (this != &other) {
      m_map = std::move(other.m_map);
      m_slots = std::move(other.m_slots);
      m_shift = other.m_shift;
      m_due = std::move(other.m_due);
      other.reset_after_move();
    }
    return *this;
  }

  iterator begin() {
    place_waiting();
    return m_map.begin();
  }
  iterator end() { return m_map.end(); }
  const_iterator begin() const {
    place_waiting();
    return m_map.begin();
  }
  const_iterator end() const { return m_map.end(); }
  size_type size() const { return m_map.size(); }
  bool empty() const { return m_map.empty(); }
  bool contains(int32_t n) const { return probe(n) != nullptr; }
  size_type count(int32_t n) const { return contains(n) ? 1 : 0; }
  iterator find(int32_t n) {
    place_waiting();
    const Slot* s = probe(n);
    return s ? s->it : m_map.end();
  }
  const_iterator find(int32_t n) const {
    place_waiting();
    const Slot* s = probe(n);
    return s ? const_iterator(s->it) : m_map.end();
  }
  // The part with number n, or null.
  Part* get(int32_t n) { return placed_at(n); }
  const Part* get(int32_t n) const { return placed_at(n); }
  // The part with number n, or null, its states as a move left them: for the
  // movers, which place them or leave them waiting (leave_placement_due).
  Part* get_for_move(int32_t n) {
    const Slot* s = probe(n);
    return s ? &s->it->second : nullptr;
  }
  // Part n (p), just moved, leaves its states to be placed by the map.
  void leave_placement_due(Part& p, int32_t n) {
    if (p.placement_due) return;
    // A part placed by a lookup and moved again is listed again; the list is
    // kept below a bound in the map's size.
    if (m_due.size() > 2 * m_map.size() + 64) place_waiting();
    p.placement_due = 1;
    m_due.push_back(n);
  }

  template <typename... Args>
  std::pair<iterator, bool> emplace(int32_t n, Args&&... args) {
    auto r = m_map.try_emplace(n, std::forward<Args>(args)...);
    if (r.second)
      index_insert(r.first);
    else if (r.first->second.placement_due)
      place(r.first->second);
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
    m_due.clear();
    reset_index();
  }

  // The ordered map itself, for code that only reads it.
  const Map& ordered() const {
    place_waiting();
    return m_map;
  }
  operator const Map&() const { return ordered(); }

  // Places the states of every part that waits. Const: placing changes what
  // the states hold only as the move that left them would have. Readers on
  // several threads have it done first, on one (a lookup of a part that
  // waits writes it).
  void place_waiting() const {
    if (!m_due.empty()) place_all();
  }

 private:
  struct Slot {
    iterator it{};
    int32_t key = 0;
    bool used = false;
  };

  // Linear probing from the key's home slot; the table is at most half full,
  // so a probe ends after a few slots. Consecutive numbers have neighbouring
  // home slots, so a walk by number reads the table in order.
  std::size_t home(int32_t n) const { return flat_slots::home_in_runs(n, m_shift); }
  const Slot* probe(int32_t n) const {
    if (m_slots.empty()) return nullptr;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = home(n);; i = (i + 1) & mask) {
      const Slot& s = m_slots[i];
      if (!s.used) return nullptr;
      if (s.key == n) return &s;
    }
  }
  // The origin mode applied to each state at the own position, as the move
  // that left them would have.
  static void place(Part& p);
  void place_all() const;
  // The nodes are the map's, never const themselves: a const map places too.
  Part* placed_at(int32_t n) const {
    const Slot* s = probe(n);
    if (!s) return nullptr;
    Part& p = s->it->second;
    if (p.placement_due) [[unlikely]]
      place(p);
    return &p;
  }
  void index_insert(iterator it);
  void index_erase(int32_t n);
  void place(iterator it);
  void rebuild_index();
  void reset_index() {
    m_slots.clear();
    m_shift = 32;
  }
  void reset_after_move() {
    m_map = Map();
    m_due.clear();
    reset_index();
  }

  Map m_map;
  std::vector<Slot> m_slots;  // a power of two in size, or empty
  int m_shift = 32;           // 32 - log2 of the table size
  // The numbers of parts whose states wait to be placed, in the order moved.
  mutable std::vector<int32_t> m_due;
};

}  // namespace parts
