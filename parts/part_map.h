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
// A move of a root without children may leave the rest of its work to be
// done later: the map keeps what the move gave the part (its own and
// composed position and Z) in a list of waiting moves, and the part's record,
// with its states' origin offsets and draw rectangles a kilobyte apart, is
// written from it when the part is placed. The next move of a part that
// waits finds its entry through the index and writes only that: a script
// moving its parts by number walks the list in order, 48 bytes a part,
// instead of records kilobytes apart. Every way to a part but the movers'
// own (for_move, get_for_move) places it first: a lookup places the part it
// finds, and a walk, a lookup that gives an iterator, or the plain map places
// every part that waits. An entry whose part went, or was placed by a lookup,
// is passed over.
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

// What the moves of a part that waits gave it, written into its record when
// it is placed: the own and composed position and Z (the position's rate flag
// is the same in both), and whether its states are to be placed at the new
// position (a new Z alone leaves them as they are).
struct WaitingMove {
  int32_t x = 0, y = 0;
  float fx = 0, fy = 0;
  int32_t composed_x = 0, composed_y = 0;
  float composed_fx = 0, composed_fy = 0;
  int32_t z = 0, composed_z = 0;
  int32_t number = 0;
  bool pos_as_rate = false;
  bool place_states = false;
  // Whether this is still the part's waiting move (not placed, not gone).
  bool live = true;
};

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
  PartMap(const PartMap& other) : m_map(other.m_map), m_waiting(other.m_waiting) { rebuild_index(); }
  PartMap& operator=(const PartMap& other) {
    if (this != &other) {
      m_map = other.m_map;
      m_waiting = other.m_waiting;
      m_next_waiting = 0;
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
        m_waiting(std::move(other.m_waiting)),
        m_next_waiting(other.m_next_waiting) {
    other.reset_after_move();
  }
  PartMap& operator=(PartMap&& other) noexcept {
    if (this != &other) {
      m_map = std::move(other.m_map);
      m_slots = std::move(other.m_slots);
      m_shift = other.m_shift;
      m_waiting = std::move(other.m_waiting);
      m_next_waiting = other.m_next_waiting;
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
  // What a mover reaches of part n: the move it left waiting, or else its
  // record (null both when there is no such part). While a move waits, the
  // record's position, Z and states are not yet written.
  struct ForMove {
    Part* part = nullptr;
    WaitingMove* waiting = nullptr;
  };
  ForMove for_move(int32_t n) {
    // A script moving its parts by number finds each waiting move after the
    // last one it found, and one moving a part again that one, without a
    // probe of the index.
    WaitingMove* const next = m_waiting.data() + m_next_waiting;
    if (next < std::to_address(m_waiting.end()) && next->number == n && next->live) {
      ++m_next_waiting;
      return {nullptr, next};
    }
    if (m_next_waiting > 0 && next[-1].number == n && next[-1].live) return {nullptr, next - 1};
    const Slot* s = probe(n);
    if (!s) return {};
    if (s->wait >= 0) {
      m_next_waiting = static_cast<std::size_t>(s->wait) + 1;
      return {nullptr, &m_waiting[static_cast<std::size_t>(s->wait)]};
    }
    return {&s->it->second, nullptr};
  }
  // Part n's record as it stands, placed or not (for the movers' look-ahead).
  Part* get_for_move(int32_t n) {
    const Slot* s = probe(n);
    return s ? &s->it->second : nullptr;
  }
  // Whether a move of part n waits to be placed.
  bool waiting(int32_t n) const {
    const Slot* s = probe(n);
    return s && s->wait >= 0;
  }
  // Part n (p), a root without children whose composed values are those of
  // composing it now, was just moved: its next moves wait in the list, from
  // its position and Z as they stand, and its states are placed at that
  // position when it is placed if `place_states`.
  void leave_moves_waiting(Part& p, int32_t n, bool place_states = true) {
    Slot* s = probe_mut(n);
    if (!s) return;
    if (s->wait >= 0) {
      m_waiting[static_cast<std::size_t>(s->wait)].place_states |= place_states;
      return;
    }
    // A part placed by a lookup and moved again is listed again; the list is
    // kept below a bound in the map's size.
    if (m_waiting.size() > 2 * m_map.size() + 64) place_all();
    s->wait = static_cast<int32_t>(m_waiting.size());
    m_waiting.push_back(WaitingMove{.x = p.own.x,
                                    .y = p.own.y,
                                    .fx = p.own.fx,
                                    .fy = p.own.fy,
                                    .composed_x = p.composed.x,
                                    .composed_y = p.composed.y,
                                    .composed_fx = p.composed.fx,
                                    .composed_fy = p.composed.fy,
                                    .z = p.own.z,
                                    .composed_z = p.composed.z,
                                    .number = n,
                                    .pos_as_rate = p.own.pos_as_rate,
                                    .place_states = place_states});
  }

  template <typename... Args>
  std::pair<iterator, bool> emplace(int32_t n, Args&&... args) {
    auto r = m_map.try_emplace(n, std::forward<Args>(args)...);
    if (r.second)
      index_insert(r.first);
    else
      (void)placed_at(n);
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
    m_waiting.clear();
    m_next_waiting = 0;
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
    if (!m_waiting.empty()) place_all();
  }

 private:
  // An empty slot, a part that does not wait, or the place of its waiting
  // move in the list.
  static constexpr int32_t kEmpty = -2, kNotWaiting = -1;
  struct Slot {
    iterator it{};
    int32_t key = 0;
    int32_t wait = kEmpty;
    bool used() const { return wait != kEmpty; }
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
      if (!s.used()) return nullptr;
      if (s.key == n) return &s;
    }
  }
  // The slots are the map's, never const themselves: a const map places too.
  Slot* probe_mut(int32_t n) const { return const_cast<Slot*>(probe(n)); }
  // Writes the waiting move of the part in slot s into its record, and the
  // origin mode applied to each state at the own position, as the moves that
  // left it would have.
  void place(Slot& s) const;
  void place_all() const;
  Part* placed_at(int32_t n) const {
    Slot* s = probe_mut(n);
    if (!s) return nullptr;
    if (s->wait >= 0) [[unlikely]]
      place(*s);
    return &s->it->second;
  }
  void index_insert(iterator it);
  void index_erase(int32_t n);
  void place(iterator it);
  // A new index of the map's parts, the waiting moves' places in the list
  // kept.
  void rebuild_index();
  void reset_index() {
    m_slots.clear();
    m_shift = 32;
  }
  void reset_after_move() {
    m_map = Map();
    m_waiting.clear();
    m_next_waiting = 0;
    reset_index();
  }

  Map m_map;
  LargeVector<Slot> m_slots;  // a power of two in size, or empty
  int m_shift = 32;           // 32 - log2 of the table size
  // The moves that wait to be placed, in the order their parts began to wait,
  // and the place after the one a mover found last (at most the list's size).
  mutable LargeVector<WaitingMove> m_waiting;
  mutable std::size_t m_next_waiting = 0;
};

}  // namespace parts
