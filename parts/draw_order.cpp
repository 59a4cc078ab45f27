// The draw order's tree of entries.
#include "parts/draw_order.h"

#include <algorithm>
#include <iterator>

#include "parts/flat_slots.h"

namespace parts {

namespace {

// The step between ties after they are spread out again.
constexpr int64_t kSpread = int64_t{1} << 20;
// Deferred moves are carried out one walk down the tree each while they are
// fewer than one in this many entries, and by one pass over the whole tree
// from there: a walk down a tree of 10^5 nodes spread over memory waits on
// memory at nearly every level.
constexpr std::size_t kWholeRebuildShare = 8;

// Appends to a vector out of line, so that a setter moving a part again
// before the next reader does not set up the frame of the vector's growth.
template <typename T>
[[gnu::noinline]] void push_out_of_line(std::vector<T>& v, const T& item) {
  v.push_back(item);
}

}  // namespace

const std::vector<int32_t>& DrawOrder::list() const {
  settle();
  if (!m_list_fresh) {
    m_list.clear();
    m_list.reserve(m_entries.size());
    for (const Entry& entry : m_entries) m_list.push_back(entry.number);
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
  std::vector<Where> old;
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
  if (m_pending.size() * kWholeRebuildShare >= m_entries.size()) {
    apply_many();
    return;
  }
  // A few moves: each node is taken out and put back at its new place (the
  // tree's order is by place, and no two entries share one).
  for (const Move& move : m_pending) {
    auto node = m_entries.extract(m_entries.find(move.from));
    node.value().place = move.to;
    m_entries.insert(std::move(node));
    Where& where = m_where.at(move.slot);
    where.place = move.to;
    where.pending = -1;
  }
  m_pending.clear();
  m_list_fresh = false;
}

void DrawOrder::apply_many() const {
  // Many moves: the new order is written into the tree's nodes as they
  // stand, in order, which keeps the tree sorted without taking a node out
  // or putting one in. The entries that stay keep their order; the moved
  // ones go between them by their new places. A moved entry is known by its
  // old place, the moves being sorted by those beside the walk, so neither
  // the index nor a node is read out of turn. The entries that stay are read
  // ahead of the node being written into, and the list is made on the way.
  const auto by_place = [](const auto& a, const auto& b) { return a.first < b.first; };
  m_by_from.clear();
  m_by_to.clear();
  for (uint32_t i = 0; i < m_pending.size(); ++i) {
    m_by_from.push_back(m_pending[i].from);
    m_by_to.emplace_back(m_pending[i].to, i);
  }
  std::sort(m_by_from.begin(), m_by_from.end());
  std::sort(m_by_to.begin(), m_by_to.end(), by_place);
  m_kept.clear();
  m_list.clear();
  m_list.reserve(m_entries.size());
  auto read = m_entries.begin();
  auto from = m_by_from.cbegin();
  auto to = m_by_to.cbegin();
  std::size_t reads = 0, writes = 0, next_kept = 0;
  for (auto write = m_entries.begin(); write != m_entries.end(); ++write, ++writes) {
    // Read on until the node written into has been read and the next entry
    // that stays is known (or there is none left).
    while (read != m_entries.end() && (reads <= writes || next_kept == m_kept.size())) {
      if (from != m_by_from.cend() && read->place == *from)
        ++from;
      else
        m_kept.push_back(*read);
      ++read;
      ++reads;
    }
    const bool take_moved = to != m_by_to.cend() && (next_kept == m_kept.size() || to->first < m_kept[next_kept].place);
    if (take_moved) {
      const Move& move = m_pending[to->second];
      write->place = move.to;
      write->number = move.number;
      Where& where = m_where.at(move.slot);
      where.place = move.to;
      where.pending = -1;
      ++to;
    } else {
      const Entry& kept = m_kept[next_kept++];
      write->place = kept.place;
      write->number = kept.number;
    }
    m_list.push_back(write->number);
  }
  m_pending.clear();
  m_list_fresh = true;
}

bool DrawOrder::defer_move(int32_t n, const DrawKey& key) {
  if (!m_keyed || !m_unique || !m_moved.empty()) return false;
  Where* where = m_where.find(n);
  if (!where) return false;
  Move* move = where->pending >= 0 ? &m_pending[static_cast<std::size_t>(where->pending)] : nullptr;
  const DrawKey& from = move ? move->to.key : where->place.key;
  if (key == from) return true;
  // As resort places it: before the parts of its new key when it comes from
  // a smaller one, after them otherwise.
  const Place to{key, from < key ? --m_low : ++m_high};
  if (move) {
    move->to = to;
  } else {
    where->pending = static_cast<int32_t>(m_pending.size());
    push_out_of_line(m_pending, Move{n, m_where.slot_of(where), where->place, to});
  }
  return true;
}

void DrawOrder::add(const Place& place, int32_t n) {
  m_entries.insert(Entry{place, n});
  if (m_unique && !m_where.insert(n, place)) {
    // A number listed twice: its places are found by walking the list.
    m_unique = false;
    m_where.clear();
  }
  changed();
}

void DrawOrder::rebuild(const std::vector<int32_t>& numbers, const std::vector<DrawKey>* keys) {
  m_pending.clear();
  m_entries.clear();
  m_where.clear();
  m_unique = true;
  m_moved.clear();
  m_where.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const Place place{keys ? (*keys)[i] : DrawKey{0, 0}, static_cast<int64_t>(i)};
    m_entries.emplace_hint(m_entries.end(), Entry{place, numbers[i]});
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
  const DrawKey key = m_entries.empty() ? DrawKey{0, 0} : m_entries.rbegin()->place.key;
  add({key, ++m_high}, n);
  forget_key_order();
}

void DrawOrder::push_front(int32_t n) {
  settle();
  const DrawKey key = m_entries.empty() ? DrawKey{0, 0} : m_entries.begin()->place.key;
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
    return at ? m_entries.find(at->place) : m_entries.end();
  }
  return std::find_if(m_entries.begin(), m_entries.end(), [n](const Entry& entry) { return entry.number == n; });
}

bool DrawOrder::erase_first(int32_t n) {
  settle();
  const auto it = find_first(n);
  if (it == m_entries.end()) return false;
  m_entries.erase(it);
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
  for (const Entry& entry : m_entries) {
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
  auto next = m_entries.begin();
  for (; next != m_entries.end(); ++next) {
    const std::optional<DrawKey> k = keys(next->number);
    if (k && *k > key) break;
  }
  // A place between the neighbours: the key of the one before (or after)
  // and a tie that orders it among that key's entries.
  Place place{key, 0};
  if (next == m_entries.end()) {
    if (!m_entries.empty()) place.key = m_entries.rbegin()->place.key;
    place.tie = ++m_high;
  } else if (next == m_entries.begin()) {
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
  keyed.reserve(m_entries.size());
  for (const Entry& entry : m_entries)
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
    auto node = m_entries.extract(m_entries.find(m.from));
    node.value().place = place;
    m_entries.insert(std::move(node));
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
