// The draw order's tree of entries.
#include "parts/draw_order.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <new>

#include "parts/flat_slots.h"

namespace parts {

namespace {

// Writes an entry of the new order into the tree node that stands at its
// place, and appends its number to the list made on the way.
template <typename Node, typename NodePlace, typename List>
void write_entry(const Node& node, const NodePlace& place, int32_t number, List& list) {
  node.place = place;
  node.number = number;
  list.push_back(number);
}

// The step between ties after they are spread out again.
constexpr int64_t kSpread = int64_t{1} << 20;
// Deferred moves are carried out one walk down the tree each while they are
// fewer than one in this many entries, and by one pass over the whole tree
// from there: a walk down a tree of 10^5 nodes spread over memory waits on
// memory at nearly every level.
constexpr std::size_t kWholeRebuildShare = 8;

// Notes a part's first waiting move and puts its index record at the new
// place. Out of line, so that a setter moving a part again before the next
// reader does not set up the frame of the list's growth.
template <typename Moves, typename Record>
[[gnu::noinline]] void add_first_move(Moves& moves, Record& where, uint32_t slot, const DrawKey& key, int64_t tie) {
  where.pending = static_cast<int32_t>(moves.size());
  moves.push_back({slot, where.number, where.place, {key, tie}});
  where.place = {key, tie};
}

// The radix sort's digits: 11 bits, so that the counts of one digit's values
// (8 KiB) stay in the nearest cache, and a tie span of 32 bits takes three
// passes. Under kRadixSortFrom items a comparison sort beats its fixed cost.
constexpr int kDigitBits = 11;
constexpr std::size_t kDigitValues = std::size_t{1} << kDigitBits;
constexpr std::size_t kRadixSortFrom = 512;

// A key whose both halves fit 32 bits, as the parts' keys do, packed into 64
// bits that order as the key does; a place's tie as a 64-bit number that
// orders as the tie does.
bool key_packs(const DrawKey& key) {
  return key.first == static_cast<int32_t>(key.first) && key.second == static_cast<int32_t>(key.second);
}
uint64_t packed_key(const DrawKey& key) {
  return (uint64_t{static_cast<uint32_t>(key.first) ^ 0x8000'0000u} << 32) |
         (static_cast<uint32_t>(key.second) ^ 0x8000'0000u);
}
uint64_t ordered_tie(int64_t tie) { return static_cast<uint64_t>(tie) ^ (uint64_t{1} << 63); }

// Sorts items by their places (no two equal), least significant digit
// first, counting each digit's values; only the digits in which the items
// differ from the least tie and the least key take a pass. Keys that do not
// pack, and short lists, go through a comparison sort. `scratch` is kept by
// the caller, so a sort allocates nothing once it has grown.
template <typename T, typename PlaceOf>
void sort_by_place(std::vector<T>& items, std::vector<T>& scratch, PlaceOf place_of) {
  const auto compare = [&](const T& a, const T& b) { return place_of(a) < place_of(b); };
  if (items.size() < kRadixSortFrom) {
    std::sort(items.begin(), items.end(), compare);
    return;
  }
  uint64_t key_low = ~uint64_t{0}, key_high = 0, tie_low = ~uint64_t{0}, tie_high = 0;
  for (const T& item : items) {
    const auto& place = place_of(item);
    if (!key_packs(place.key)) {
      std::sort(items.begin(), items.end(), compare);
      return;
    }
    const uint64_t key = packed_key(place.key), tie = ordered_tie(place.tie);
    key_low = std::min(key_low, key);
    key_high = std::max(key_high, key);
    tie_low = std::min(tie_low, tie);
    tie_high = std::max(tie_high, tie);
  }
  // The tie's digits over the least tie come first, then the key's over the
  // least key; digits above the spans are 0 for every item.
  const auto digits_of = [](uint64_t span) {
    int digits = 0;
    for (; span != 0; span >>= kDigitBits) ++digits;
    return digits;
  };
  const int tie_digits = digits_of(tie_high - tie_low), passes = tie_digits + digits_of(key_high - key_low);
  const auto digit = [&](const T& item, int pass) -> std::size_t {
    const auto& place = place_of(item);
    const bool tie = pass < tie_digits;
    const uint64_t v = tie ? ordered_tie(place.tie) - tie_low : packed_key(place.key) - key_low;
    return static_cast<std::size_t>(v >> ((tie ? pass : pass - tie_digits) * kDigitBits)) & (kDigitValues - 1);
  };
  scratch.resize(items.size());
  std::array<uint32_t, kDigitValues> counts;
  for (int pass = 0; pass < passes; ++pass) {
    counts.fill(0);
    for (const T& item : items) ++counts[digit(item, pass)];
    if (counts[digit(items.front(), pass)] == items.size()) continue;
    uint32_t start = 0;
    for (uint32_t& c : counts) start += std::exchange(c, start);
    for (const T& item : items) scratch[counts[digit(item, pass)]++] = item;
    items.swap(scratch);
  }
}

// The key packed_key packed.
DrawKey unpacked_key(uint64_t packed) {
  return DrawKey{static_cast<int32_t>(static_cast<uint32_t>(packed >> 32) ^ 0x8000'0000u),
                 static_cast<int32_t>(static_cast<uint32_t>(packed) ^ 0x8000'0000u)};
}

// Sorts items stably by their packed keys, all in [low, high], least
// significant digit first; a digit that is the same for every item takes
// no pass. Short lists go through a comparison sort.
template <typename T>
void sort_by_packed_key(std::vector<T>& items, std::vector<T>& scratch, uint64_t low, uint64_t high) {
  if (items.size() < kRadixSortFrom) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.key < b.key; });
    return;
  }
  scratch.resize(items.size());
  std::array<uint32_t, kDigitValues> counts;
  for (int shift = 0; shift < 64 && ((high - low) >> shift) != 0; shift += kDigitBits) {
    const auto digit = [&](const T& item) {
      return static_cast<std::size_t>((item.key - low) >> shift) & (kDigitValues - 1);
    };
    counts.fill(0);
    for (const T& item : items) ++counts[digit(item)];
    if (counts[digit(items.front())] == items.size()) continue;
    uint32_t start = 0;
    for (uint32_t& c : counts) start += std::exchange(c, start);
    for (const T& item : items) scratch[counts[digit(item)]++] = item;
    items.swap(scratch);
  }
}

}  // namespace

const std::vector<int32_t>& DrawOrder::list() const {
  settle();
  if (!m_list_fresh) {
    m_list.clear();
    m_list.reserve(m_tree.entries.size());
    if (m_tree.nodes_fresh) {
      for (const Entry* entry : m_tree.nodes) m_list.push_back(entry->number);
    } else {
      for (const Entry& entry : m_tree.entries) m_list.push_back(entry.number);
    }
    m_list_fresh = true;
  }
  return m_list;
}

void DrawOrder::Index::place(const Where& w) {
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = home(w.number);
  while (m_slots[i].pending != kFree) i = (i + 1) & mask;
  m_slots[i] = w;
}

void DrawOrder::Index::grow(std::size_t slots) {
  LargeVector<Where> old;
  if (m_count > 0) old = std::move(m_slots);
  m_slots.assign(slots, Where{{}, 0, kFree});
  m_shift = flat_slots::shift_for(slots);
  for (const Where& w : old)
    if (w.pending != kFree) place(w);
}

void DrawOrder::Index::reserve(std::size_t count) {
  const std::size_t slots = flat_slots::slots_for(count);
  if (slots > m_slots.size()) grow(slots);
}

bool DrawOrder::Index::insert(int32_t n, const Place& at) {
  if (find(n)) return false;
  if ((m_count + 1) * 2 > m_slots.size()) grow(m_slots.empty() ? flat_slots::kMinSlots : m_slots.size() * 2);
  place(Where{at, n, -1});
  ++m_count;
  return true;
}

void DrawOrder::Index::erase(int32_t n) {
  const Where* found = find(n);
  if (!found) return;
  const std::size_t hole = flat_slots::erase_at(
      m_slots, static_cast<std::size_t>(found - m_slots.data()),
      [&](std::size_t i) { return m_slots[i].pending != kFree; },
      [&](std::size_t i) { return home(m_slots[i].number); });
  m_slots[hole].pending = kFree;
  --m_count;
}

void DrawOrder::Index::clear() {
  // The table's memory is kept for the next list; its size follows that list.
  m_slots.clear();
  m_count = 0;
  m_shift = 32;
}

void DrawOrder::apply_pending() const {
  if (m_pending.size() * kWholeRebuildShare >= m_tree.entries.size()) {
    apply_many();
    return;
  }
  // A few moves: each node is taken out and put back at its new place (the
  // tree's order is by place, and no two entries share one).
  for (const Move& move : m_pending) {
    auto node = m_tree.entries.extract(m_tree.entries.find(move.from));
    node.value().place = move.to;
    m_tree.entries.insert(std::move(node));
  }
  m_tree.nodes_fresh = false;
  m_pending.clear();
  m_list_fresh = false;
}

bool DrawOrder::apply_many_by_number() const {
  // Many moves, the moved entries known by their numbers, one bit each,
  // rather than by their old places: the walk over the tree tests a bit
  // where a sort of the old places would have to be merged in. The pass
  // takes moves whose ties, in the order the moves were first made, fall
  // below all before (a move from a smaller key) or rise above them (from
  // a larger one), which is how the ties come when no part moved again
  // after another one moved: then the moves are in the order of their
  // places once the ones from smaller keys are read backwards, and only
  // their keys need sorting, stably. False, with nothing changed, for moves
  // it does not take.
  const std::size_t count = m_pending.size();
  const std::size_t size = m_tree.entries.size();
  if (count == 0 || count > size) return false;
  // A tie's distance from the least or the greatest tie, with the top bit
  // for the greatest; distances of 31 bits or more are not taken.
  constexpr uint32_t kFromLarger = uint32_t{1} << 31;
  int32_t number_low = m_pending.front().number, number_high = number_low;
  uint64_t key_low = ~uint64_t{0}, key_high = 0;
  int64_t last_low = 0, last_high = 0;
  m_ranked_low.clear();
  m_ranked.clear();
  for (const Move& move : m_pending) {
    if (!key_packs(move.to.key)) return false;
    const int64_t tie = move.to.tie;
    // Every tie handed out while moves wait lies below every entry's tie in
    // the tree if it came from a smaller key, above them otherwise.
    const uint64_t key = packed_key(move.to.key);
    if (tie < move.from.tie) {
      if ((!m_ranked_low.empty() && tie >= last_low) || tie - m_low >= kFromLarger) return false;
      last_low = tie;
      m_ranked_low.push_back(Ranked{key, static_cast<uint32_t>(tie - m_low), move.number});
    } else {
      if ((!m_ranked.empty() && tie <= last_high) || m_high - tie >= kFromLarger) return false;
      last_high = tie;
      m_ranked.push_back(Ranked{key, static_cast<uint32_t>(m_high - tie) | kFromLarger, move.number});
    }
    number_low = std::min(number_low, move.number);
    number_high = std::max(number_high, move.number);
    key_low = std::min(key_low, key);
    key_high = std::max(key_high, key);
  }
  // One bit per number in the moves' range: numbers spread much wider than
  // the list take the sort of the old places instead.
  const auto range = static_cast<uint64_t>(int64_t{number_high} - number_low) + 1;
  if (range / 64 > size) return false;
  m_moved_bits.assign(static_cast<std::size_t>((range + 63) / 64), 0);
  // The moves in the order of their ties: those from smaller keys last made
  // first, then those from larger keys first made first.
  m_ranked.insert(m_ranked.begin(), m_ranked_low.rbegin(), m_ranked_low.rend());
  for (const Ranked& moved : m_ranked) {
    const auto bit = static_cast<uint64_t>(int64_t{moved.number} - number_low);
    m_moved_bits[static_cast<std::size_t>(bit >> 6)] |= uint64_t{1} << (bit & 63);
  }
  sort_by_packed_key(m_ranked, m_ranked_scratch, key_low, key_high);
  const auto moved = [&](int32_t n) {
    const auto bit = static_cast<uint64_t>(int64_t{n} - number_low);
    return bit < range && ((m_moved_bits[static_cast<std::size_t>(bit >> 6)] >> (bit & 63)) & 1) != 0;
  };
  const auto tie_of = [&](uint32_t tie) {
    return (tie & kFromLarger) != 0 ? m_high - (tie & ~kFromLarger) : m_low + tie;
  };
  // The new order is written into the nodes as they stand, as apply_many
  // does; once every entry that stays has been read, the rest of the nodes
  // held moved entries and need not be read.
  m_kept.clear();
  m_list.clear();
  m_list.reserve(size);
  const std::vector<const Entry*>& nodes = m_tree.in_order();
  auto next_moved = m_ranked.cbegin();
  std::size_t reads = 0, next_kept = 0, unread_kept = size - count;
  for (std::size_t writes = 0; writes < size; ++writes) {
    while (unread_kept > 0 && (reads <= writes || next_kept == m_kept.size())) {
      const Entry& read = *nodes[reads++];
      if (!moved(read.number)) {
        m_kept.push_back(read);
        --unread_kept;
      }
    }
    const Entry* write = nodes[writes];
    bool take_moved = next_moved != m_ranked.cend();
    if (take_moved && next_kept < m_kept.size()) {
      // Before the entry that stays when its key is smaller, or equal and
      // it came from a smaller key.
      const DrawKey key = unpacked_key(next_moved->key);
      const DrawKey& kept = m_kept[next_kept].place.key;
      take_moved = key < kept || (key == kept && (next_moved->tie & kFromLarger) == 0);
    }
    if (take_moved) {
      write_entry(*write, Place{unpacked_key(next_moved->key), tie_of(next_moved->tie)}, next_moved->number, m_list);
      ++next_moved;
    } else {
      write_entry(*write, m_kept[next_kept].place, m_kept[next_kept].number, m_list);
      ++next_kept;
    }
  }
  m_pending.clear();
  m_list_fresh = true;
  return true;
}

void DrawOrder::apply_many() const {
  if (apply_many_by_number()) return;
  // Many moves: the new order is written into the tree's nodes as they
  // stand, in order, which keeps the tree sorted without taking a node out
  // or putting one in. The entries that stay keep their order; the moved
  // ones go between them by their new places. A moved entry is known by its
  // old place, the moves being sorted by those beside the walk, so neither
  // the index nor a node is read out of turn. The entries that stay are read
  // ahead of the node being written into, and the list is made on the way.
  m_by_from.clear();
  m_by_to.clear();
  for (const Move& move : m_pending) {
    m_by_from.push_back(move.from);
    m_by_to.push_back(Target{move.to, move.number});
  }
  sort_by_place(m_by_from, m_by_from_scratch, [](const Place& place) -> const Place& { return place; });
  sort_by_place(m_by_to, m_by_to_scratch, [](const Target& target) -> const Place& { return target.to; });
  m_kept.clear();
  m_list.clear();
  m_list.reserve(m_tree.entries.size());
  auto read = m_tree.entries.begin();
  auto from = m_by_from.cbegin();
  auto to = m_by_to.cbegin();
  std::size_t reads = 0, writes = 0, next_kept = 0;
  for (auto write = m_tree.entries.begin(); write != m_tree.entries.end(); ++write, ++writes) {
    // Read on until the node written into has been read and the next entry
    // that stays is known (or there is none left).
    while (read != m_tree.entries.end() && (reads <= writes || next_kept == m_kept.size())) {
      if (from != m_by_from.cend() && read->place == *from)
        ++from;
      else
        m_kept.push_back(*read);
      ++read;
      ++reads;
    }
    const bool take_moved = to != m_by_to.cend() && (next_kept == m_kept.size() || to->to < m_kept[next_kept].place);
    if (take_moved) {
      write_entry(*write, to->to, to->number, m_list);
      ++to;
    } else {
      write_entry(*write, m_kept[next_kept].place, m_kept[next_kept].number, m_list);
      ++next_kept;
    }
  }
  m_pending.clear();
  m_list_fresh = true;
}

bool DrawOrder::defer_move(int32_t n, const DrawKey& key) {
  if (!m_keyed || !m_unique || !m_moved.empty()) return false;
  Where* where = m_where.find(n);
  if (!where) return false;
  if (key == where->place.key) return true;
  // As resort places it: before the parts of its new key when it comes from
  // a smaller one, after them otherwise.
  const int64_t tie = where->place.key < key ? --m_low : ++m_high;
  // A pending index left from moves carried out before names a move of
  // another slot, or none.
  const uint32_t slot = m_where.slot_of(where);
  const auto pending = static_cast<std::size_t>(static_cast<uint32_t>(where->pending));
  if (pending < m_pending.size() && m_pending[pending].slot == slot) {
    m_pending[pending].to = where->place = Place{key, tie};
  } else {
    add_first_move(m_pending, *where, slot, key, tie);
  }
  return true;
}

void DrawOrder::add(const Place& place, int32_t n) {
  m_tree.entries.insert(Entry{place, n});
  m_tree.nodes_fresh = false;
  if (m_unique && !m_where.insert(n, place)) {
    // A number listed twice: its places are found by walking the list.
    m_unique = false;
    m_where.clear();
  }
  changed();
}

void DrawOrder::rebuild(const std::vector<int32_t>& numbers, const std::vector<DrawKey>* keys) {
  m_pending.clear();
  // A new tree with a pool of its own, so that its nodes lie in memory in
  // the order they are placed.
  m_tree = Tree();
  m_where.clear();
  m_unique = true;
  m_moved.clear();
  m_where.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const Place place{keys ? (*keys)[i] : DrawKey{0, 0}, static_cast<int64_t>(i)};
    m_tree.entries.emplace_hint(m_tree.entries.end(), Entry{place, numbers[i]});
    if (m_unique && !m_where.insert(numbers[i], place)) {
      m_unique = false;
      m_where.clear();
    }
  }
  m_low = 0;
  m_high = static_cast<int64_t>(numbers.size()) - 1;
  changed();
}

void DrawOrder::assign(const std::vector<int32_t>& numbers) {
  rebuild(numbers, nullptr);
  m_keyed = false;
}

void DrawOrder::push_back(int32_t n) {
  settle();
  const DrawKey key = m_tree.entries.empty() ? DrawKey{0, 0} : m_tree.entries.rbegin()->place.key;
  add({key, ++m_high}, n);
  forget_key_order();
}

void DrawOrder::push_front(int32_t n) {
  settle();
  const DrawKey key = m_tree.entries.empty() ? DrawKey{0, 0} : m_tree.entries.begin()->place.key;
  add({key, --m_low}, n);
  forget_key_order();
}

void DrawOrder::clear() {
  rebuild({}, nullptr);
  m_keyed = true;
}

DrawOrder::Entries::iterator DrawOrder::find_first(int32_t n) {
  if (m_unique) {
    const Where* at = m_where.find(n);
    return at ? m_tree.entries.find(at->place) : m_tree.entries.end();
  }
  return std::find_if(m_tree.entries.begin(), m_tree.entries.end(),
                      [n](const Entry& entry) { return entry.number == n; });
}

bool DrawOrder::erase_first(int32_t n) {
  settle();
  const auto it = find_first(n);
  if (it == m_tree.entries.end()) return false;
  m_tree.entries.erase(it);
  m_tree.nodes_fresh = false;
  if (m_unique) {
    m_where.erase(n);
    m_moved.erase(n);
  }
  changed();
  return true;
}

void DrawOrder::erase_all(int32_t n) {
  while (erase_first(n)) {
  }
}

void DrawOrder::spread_ties() {
  // Rewriting every tie in order keeps the tree's order; the hash index follows.
  int64_t tie = 0;
  for (const Entry& entry : m_tree.entries) {
    entry.place.tie = tie;
    if (m_unique) m_where.find(entry.number)->place = entry.place;
    tie += kSpread;
  }
  m_low = 0;
  m_high = tie;
}

void DrawOrder::insert(int32_t n, const DrawKey& key, const DrawKeys& keys) {
  settle();
  if (in_key_order()) {
    // After every entry of the key: a tie above all handed out.
    add({key, ++m_high}, n);
    return;
  }
  // The list is not in key order: walked from the front, by current keys.
  auto next = m_tree.entries.begin();
  for (; next != m_tree.entries.end(); ++next) {
    const std::optional<DrawKey> k = keys(next->number);
    if (k && *k > key) break;
  }
  // A place between the neighbours: the key of the one before (or after)
  // and a tie that orders it among that key's entries.
  Place place{key, 0};
  if (next == m_tree.entries.end()) {
    if (!m_tree.entries.empty()) place.key = m_tree.entries.rbegin()->place.key;
    place.tie = ++m_high;
  } else if (next == m_tree.entries.begin()) {
    place = {next->place.key, --m_low};
  } else {
    const auto before = std::prev(next);
    if (before->place.key != next->place.key) {
      place = {before->place.key, ++m_high};
    } else {
      if (next->place.tie - before->place.tie < 2) spread_ties();
      place = {next->place.key, before->place.tie + (next->place.tie - before->place.tie) / 2};
    }
  }
  add(place, n);
  if (m_keyed && place.key != key) m_moved.insert(n);
}

void DrawOrder::sort(const DrawKeys& keys) {
  settle();
  std::vector<std::pair<DrawKey, int32_t>> keyed;
  keyed.reserve(m_tree.entries.size());
  for (const Entry& entry : m_tree.entries)
    if (const std::optional<DrawKey> k = keys(entry.number)) keyed.emplace_back(*k, entry.number);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<int32_t> numbers;
  std::vector<DrawKey> sorted_keys;
  numbers.reserve(keyed.size());
  sorted_keys.reserve(keyed.size());
  for (const auto& [k, n] : keyed) {
    numbers.push_back(n);
    sorted_keys.push_back(k);
  }
  rebuild(numbers, &sorted_keys);
  m_keyed = true;
}

void DrawOrder::resort(const DrawKeys& keys, std::span<const int32_t> changed_parts) {
  settle();
  if (changed_parts.empty()) return;
  if (!m_keyed || !m_unique) {
    sort(keys);
    return;
  }
  m_moved.insert(changed_parts.begin(), changed_parts.end());
  if (m_moved.empty()) return;
  struct Shift {
    Place from;
    DrawKey to;
    int32_t number;
  };
  std::vector<Shift> moves;
  moves.reserve(m_moved.size());
  for (int32_t n : m_moved) {
    const Where* at = m_where.find(n);
    if (!at) continue;  // not listed
    const std::optional<DrawKey> k = keys(n);
    if (!k) {
      // A listed number lost its part outside release: the full sort drops it.
      sort(keys);
      return;
    }
    if (*k != at->place.key) moves.push_back({at->place, *k, n});
  }
  m_moved.clear();
  if (moves.empty()) return;
  // In list order. A part that came from a smaller key stood before every
  // part of its new key, one from a larger key after them; those that join
  // one key from the same side keep their order.
  std::sort(moves.begin(), moves.end(), [](const Shift& a, const Shift& b) { return a.from < b.from; });
  std::vector<int64_t> ties(moves.size());
  for (std::size_t i = moves.size(); i-- > 0;)
    if (moves[i].from.key < moves[i].to) ties[i] = --m_low;
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (moves[i].from.key > moves[i].to) ties[i] = ++m_high;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const Shift& m = moves[i];
    const Place place{m.to, ties[i]};
    auto node = m_tree.entries.extract(m_tree.entries.find(m.from));
    node.value().place = place;
    m_tree.entries.insert(std::move(node));
    m_tree.nodes_fresh = false;
    m_where.find(m.number)->place = place;
  }
  changed();
}

void DrawOrder::note_key_change(int32_t n) {
  settle();
  if (m_keyed) m_moved.insert(n);
}

void DrawOrder::forget_key_order() {
  settle();
  m_keyed = false;
  m_moved.clear();
}

}  // namespace parts
