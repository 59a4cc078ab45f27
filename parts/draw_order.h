// The draw order: every part number of an engine in the order the parts are
// drawn and hit-tested, kept sorted by the parts' keys with a stable order
// among equal keys.
//
// The list is held as a balanced tree of entries ordered by (key, tie): the
// key each part had when it was placed and a tie number that orders entries
// of one key as the list does. Placing a new part after every part of its
// key, taking one out and moving a part whose key changed each cost a walk
// down the tree, so a screen of 10^5 parts builds, reorders and releases in
// n log n. A number's place is found through a hash index beside the tree.
//
// While every entry's key is its part's current key the tree order is the
// stable sort by key of the list. A part whose key changes is noted; the
// next resort moves each noted part to where a stable sort of the whole list
// puts it: before the parts of its new key when it came from a smaller key
// (it stood before them in the list), after them when it came from a larger
// one, so the new tie is one below or above all handed out so far. Edits
// that do not follow the keys (the raw ones below, a change of every key)
// leave the order as a plain list until the next full sort.
//
// A setter that changes one part's key while the list is in key order does
// not move the part at once: it hands out the part's new place (its new key
// and the tie a resort would give it then) and notes the part. The noted
// parts are moved to their places by the next reader or edit, in one go and
// without allocating (a few by taking their nodes out and putting them back,
// many by writing the new order into the tree's nodes as they stand). Since
// a place is fixed when the key changes, the order the reader sees is the
// one that moving each part at once would have made.
//
// Readers see the list as a vector, made again from the tree after a change.
// The engine is used by one thread at a time, and so is this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parts/flat_slots.h"
#include "parts/node_pool.h"
#include "parts/part_map.h"

namespace parts {

// A part's sort key: (controller index while controllers are in use, else 0;
// composed Z). Smaller keys are drawn first.
using DrawKey = std::pair<int64_t, int64_t>;

// The current keys of the parts of a map.
struct DrawKeys {
  const PartMap& parts;
  bool controllers_in_use = false;
  std::optional<DrawKey> operator()(int32_t n) const {
    const Part* p = parts.get(n);
    if (!p) return std::nullopt;
    return DrawKey{controllers_in_use ? p->controller_index : 0, p->composed.z};
  }
};

class DrawOrder {
 public:
  using value_type = int32_t;
  using const_iterator = std::vector<int32_t>::const_iterator;
  using iterator = const_iterator;
  using const_reverse_iterator = std::vector<int32_t>::const_reverse_iterator;
  using size_type = std::size_t;

  // The list, in drawing order.
  const std::vector<int32_t>& list() const;
  operator const std::vector<int32_t>&() const { return list(); }
  const_iterator begin() const { return list().begin(); }
  const_iterator end() const { return list().end(); }
  const_reverse_iterator rbegin() const { return list().rbegin(); }
  const_reverse_iterator rend() const { return list().rend(); }
  std::size_t size() const { return m_tree.entries.size(); }
  bool empty() const { return m_tree.entries.empty(); }
  friend bool operator==(const DrawOrder& a, const std::vector<int32_t>& b) { return a.list() == b; }
  friend bool operator==(const DrawOrder& a, const DrawOrder& b) { return a.list() == b.list(); }

  // Raw edits: the list as given, whatever the keys; a number may then be
  // listed twice or name no part. The order is a plain list until the next
  // full sort.
  void assign(const std::vector<int32_t>& numbers);
  void push_back(int32_t n);
  void push_front(int32_t n);

  void clear();
  // Takes out the first entry of n; false when n is not listed.
  bool erase_first(int32_t n);
  // Takes out every entry of n.
  void erase_all(int32_t n);

  // Places part n (key `key`) before the first listed part whose key is
  // greater, numbers without a part passed over; at the end when there is
  // none. In key order that is after every part of its key.
  void insert(int32_t n, const DrawKey& key, const DrawKeys& keys);
  // Sorts the list stably by the current keys, numbers without a part taken out.
  void sort(const DrawKeys& keys);
  // The same order as sort when only the noted parts and those listed in
  // `changed` may have changed their keys since the list stood in key order;
  // nothing when `changed` is empty.
  void resort(const DrawKeys& keys, std::span<const int32_t> changed);
  // Part n's key may have changed.
  void note_key_change(int32_t n);
  // Part n's key is now `key` and no other key changed since the list was
  // last in key order: the move waits for the next reader or edit. False
  // (nothing done) when the list is not in a state to wait; the caller then
  // notes the change and resorts.
  bool defer_move(int32_t n, const DrawKey& key);
  // Asks memory for the record defer_move(n, ...) reads, ahead of the call.
  void prefetch_place_of(int32_t n) const { m_where.prefetch(n); }
  // Any key may have changed, or numbers may name no part: the next resort
  // is a full sort and insertions walk the list.
  void forget_key_order();
  // Whether every entry stands at its part's current key (nothing noted).
  bool in_key_order() const { return m_keyed && m_moved.empty(); }

 private:
  // Where an entry stands: its key when placed and its tie.
  // The tie is rewritten in place when ties are spread out again, which
  // keeps the order.
  struct Place {
    DrawKey key;
    mutable int64_t tie = 0;
    friend bool operator<(const Place& a, const Place& b) {
      return a.key != b.key ? a.key < b.key : a.tie < b.tie;
    }
    friend bool operator==(const Place& a, const Place& b) = default;
  };
  // The tree's order is by place alone. Both fields may be rewritten in
  // place by a pass that writes a whole new order into the nodes in order,
  // which keeps the tree sorted.
  struct Entry {
    mutable Place place;
    mutable int32_t number = 0;
  };
  struct ByPlace {
    using is_transparent = void;
    bool operator()(const Entry& a, const Entry& b) const { return a.place < b.place; }
    bool operator()(const Entry& a, const Place& b) const { return a.place < b; }
    bool operator()(const Place& a, const Entry& b) const { return a < b.place; }
  };
  // Hands out single nodes from a pool the tree's owner keeps. It holds no
  // reference it must give back: a node handle of this library drops its
  // allocator without destroying it.
  template <typename T>
  struct NodeAllocator {
    using value_type = T;
    using propagate_on_container_copy_assignment = std::false_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;
    NodePool* pool;
    explicit NodeAllocator(NodePool* p) : pool(p) {}
    template <typename U>
    NodeAllocator(const NodeAllocator<U>& other) : pool(other.pool) {}
    T* allocate(std::size_t count) { return pool->template allocate<T>(count); }
    void deallocate(T* p, std::size_t count) noexcept { pool->template deallocate<T>(p, count); }
    template <typename U>
    friend bool operator==(const NodeAllocator& a, const NodeAllocator<U>& b) {
      return a.pool == b.pool;
    }
  };
  using Entries = std::set<Entry, ByPlace, NodeAllocator<Entry>>;
  // The tree's nodes lie side by side: a tree built in order, as a full sort
  // builds it, has its nodes in memory in key order, and the pass that writes
  // a whole new order into the nodes as they stand keeps them there, so
  // walking the list reads memory in sequence instead of one node per part
  // record the parts were made between. Blocks of 4 KiB growing to 64 KiB
  // stay under the C library's threshold for mapping memory of its own,
  // which a larger block would raise when freed, so a screen made again
  // after its engine went reuses the memory instead of faulting in new pages.
  static std::unique_ptr<NodePool> new_pool() {
    return std::make_unique<NodePool>(std::size_t{4} << 10, std::size_t{64} << 10);
  }
  // The tree with the pool of its nodes. A copy has a pool of its own, its
  // nodes made in order; a move swaps, so both sides stay whole.
  struct Tree {
    std::unique_ptr<NodePool> pool = new_pool();
    Entries entries{ByPlace{}, NodeAllocator<Entry>(pool.get())};
    // The entries' nodes in order while no node was put in or taken out
    // since they were listed (`nodes_fresh`): a pass that writes a whole new
    // order reads them in sequence instead of stepping from node to node,
    // which climbs and descends the tree through nodes far apart in memory.
    std::vector<const Entry*> nodes;
    bool nodes_fresh = false;
    Tree() = default;
    Tree(const Tree& other)
        : entries(other.entries.begin(), other.entries.end(), ByPlace{}, NodeAllocator<Entry>(pool.get())) {}
    Tree(Tree&& other) : Tree() { swap(other); }
    Tree& operator=(const Tree& other) {
      if (this != &other) {
        Tree copy(other);
        swap(copy);
      }
      return *this;
    }
    Tree& operator=(Tree&& other) {
      swap(other);
      return *this;
    }
    void swap(Tree& other) {
      std::swap(pool, other.pool);
      entries.swap(other.entries);
      nodes.swap(other.nodes);
      std::swap(nodes_fresh, other.nodes_fresh);
    }
    // The nodes in order, listed again when a node went in or out.
    const std::vector<const Entry*>& in_order() {
      if (!nodes_fresh) {
        nodes.clear();
        nodes.reserve(entries.size());
        for (const Entry& entry : entries) nodes.push_back(&entry);
        nodes_fresh = true;
      }
      return nodes;
    }
  };

  // Where a number stands in the tree, and the index of its deferred move.
  struct Where {
    Place place;
    int32_t number = 0;
    // The index of the number's deferred move, when the move there has
    // this record's slot; -1 for none.
    int32_t pending = -1;
  };
  // The place of every listed number: a flat table probed linearly from the
  // number's home slot, at most half full. A setter finds its part's place
  // with one probe instead of a division and a walk along a bucket's chain.
  // A record stays where it is until a number is added or taken out.
  class Index {
   public:
    Where* find(int32_t n) {
      if (m_slots.empty()) return nullptr;
      const std::size_t mask = m_slots.size() - 1;
      for (std::size_t i = home(n);; i = (i + 1) & mask) {
        Where& w = m_slots[i];
        if (w.pending == kFree) return nullptr;
        if (w.number == n) return &w;
      }
    }
    void prefetch(int32_t n) const {
      if (!m_slots.empty()) __builtin_prefetch(&m_slots[home(n)], 1);
    }
    // False (nothing changed) when n is already there.
    bool insert(int32_t n, const Place& place);
    void erase(int32_t n);
    void clear();
    void reserve(std::size_t count);
    std::size_t size() const { return m_count; }
    // The record in slot i, where find put it.
    Where& at(uint32_t i) { return m_slots[i]; }
    uint32_t slot_of(const Where* w) const { return static_cast<uint32_t>(w - m_slots.data()); }

   private:
    // Marks a free slot in `pending`.
    static constexpr int32_t kFree = -2;
    // Runs of eight numbers side by side, as in the part map's index.
    std::size_t home(int32_t n) const { return flat_slots::home_in_runs(n, m_shift); }
    void place(const Where& w);
    void grow(std::size_t slots);
    LargeVector<Where> m_slots;  // a power of two in size, or empty
    std::size_t m_count = 0;
    int m_shift = 32;  // 32 - log2 of the table size
  };
  // A deferred move: the slot of the number's record in the index (which
  // stays where it is, since nothing is added to the list or taken out while
  // moves wait; a copy of the list has its records in the same slots), the
  // number, the place its entry stands at in the tree and the place it goes
  // to. The record holds the place it goes to from the moment the move is
  // made, so carrying the moves out reads no record of the index; the
  // record's `pending` names its move only while that move's slot is the
  // record's, which lets every move be dropped at once by clearing the list.
  struct Move {
    uint32_t slot = 0;
    int32_t number = 0;
    Place from;
    Place to;
  };

  // A moved entry as the pass that carries out many moves writes it.
  struct Target {
    Place to;
    int32_t number = 0;
  };
  // A moved entry in the pass that finds moved entries by number: its new
  // key packed into 64 bits, its new tie as a distance from the least or the
  // greatest tie handed out (the top bit set for the greatest, which is a
  // move from a larger key), and its number. Sixteen bytes, so a sorting
  // pass moves half what a Target takes.
  struct Ranked {
    uint64_t key = 0;
    uint32_t tie = 0;
    int32_t number = 0;
  };

  // Carries out the deferred moves. Every member but defer_move and the
  // size queries starts with it; readers call it under const.
  void settle() const {
    if (!m_pending.empty()) apply_pending();
  }
  void apply_pending() const;
  void apply_many() const;
  bool apply_many_by_number() const;
  void add(const Place& place, int32_t n);
  void rebuild(const std::vector<int32_t>& numbers, const std::vector<DrawKey>* keys);
  // Ties 0, kSpread, 2 kSpread, ... for the entries in order, so a tie can be
  // found between two neighbours again.
  void spread_ties();
  Entries::iterator find_first(int32_t n);
  void changed() { m_list_fresh = false; }

  // The tree and its index change under const when a reader carries out the
  // deferred moves; what the list holds is the same before and after.
  mutable Tree m_tree;
  // The place of every listed number, while each is listed once.
  mutable Index m_where;
  // The deferred moves, one per number, in the order they were first made.
  // Kept between uses, so deferring allocates nothing once it has grown.
  mutable LargeVector<Move> m_pending;
  // Work lists of the pass that carries out many moves at once, kept between
  // passes: the moves by the places they come from and go to, and the
  // entries that stay, read ahead of where the new order is written.
  mutable std::vector<Place> m_by_from, m_by_from_scratch;
  mutable std::vector<Target> m_by_to, m_by_to_scratch;
  mutable std::vector<Entry> m_kept;
  // The moves by new place, and one bit per number from the least moved
  // number up, set for the moved ones.
  mutable std::vector<Ranked> m_ranked, m_ranked_scratch, m_ranked_low;
  mutable std::vector<uint64_t> m_moved_bits;
  bool m_unique = true;
  // Every entry's key was its part's key when it was placed, and every
  // listed number has a part; m_moved holds the parts whose keys may have
  // changed since.
  bool m_keyed = true;
  std::unordered_set<int32_t> m_moved;
  // Every tie handed out lies in [m_low, m_high].
  int64_t m_low = 0, m_high = -1;
  mutable std::vector<int32_t> m_list;
  mutable bool m_list_fresh = true;
};

}  // namespace parts
