// The draw order's tree of entries.
#include "parts/draw_order.h"

#include <algorithm>
#include <iterator>

namespace parts {

namespace {

// The step between ties after they are spread out again.
constexpr int64_t kSpread = int64_t{1} << 20;
// Deferred moves are carried out one walk down the tree each while they are
// fewer than one in this many entries, and by one pass over the whole tree
// from there: a walk down a tree of 10^5 nodes spread over memory waits on
// memory at nearly every level.
constexpr std::size_t kWholeRebuildShare = 8;
// Up to this many entries the tree's nodes and the index fit in a core's own
// cache, where looking a node up in the index and comparing nodes in place
// is cheaper than sorting the moves beside their places first.
constexpr std::size_t kSmallTree = 4096;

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

void DrawOrder::apply_pending() const {
  if (m_pending.size() * kWholeRebuildShare < m_entries.size()) {
    // A few moves: each node is taken out and put back at its new place (the
    // tree's order is by place, and no two entries share one).
    for (const Move& move : m_pending) {
      Where& where = *move.where;
      auto node = m_entries.extract(m_entries.find(where.place));
      node.value().place = move.to;
      m_entries.insert(std::move(node));
      where.place = move.to;
      where.pending = -1;
    }
  } else if (m_entries.size() <= kSmallTree) {
    // Many in a small tree, whose nodes and index stay in the core's cache:
    // every node is taken out in order, a moved one known by its record in
    // the index, the moved ones sorted and the two runs merged back, each
    // node put in at the end.
    std::vector<Entries::node_type> kept, moved;
    kept.reserve(m_entries.size());
    moved.reserve(m_pending.size());
    while (!m_entries.empty()) {
      auto node = m_entries.extract(m_entries.begin());
      Where& where = m_where.find(node.value().number)->second;
      if (where.pending < 0) {
        kept.push_back(std::move(node));
        continue;
      }
      where.place = m_pending[static_cast<std::size_t>(where.pending)].to;
      where.pending = -1;
      node.value().place = where.place;
      moved.push_back(std::move(node));
    }
    const auto before = [](const Entries::node_type& a, const Entries::node_type& b) {
      return a.value().place < b.value().place;
    };
    std::sort(moved.begin(), moved.end(), before);
    auto k = kept.begin(), m = moved.begin();
    while (k != kept.end() || m != moved.end()) {
      const bool take_moved = k == kept.end() || (m != moved.end() && before(*m, *k));
      m_entries.insert(m_entries.end(), std::move(take_moved ? *m++ : *k++));
    }
  } else {
    // Many in a large tree: the same without reading the index or a node to
    // compare. Every node is taken out in order, the moved ones are given their
    // places and sorted, and the two runs are merged back, each node put in
    // at the end. No walk down the tree per move, and the nodes are reused.
    // The moved nodes are known by their old places, sorted beside the moves,
    // and sorted by their new places held beside the nodes: nothing is looked
    // up in the index and no comparison reads a node, whose records lie
    // spread over memory.
    std::vector<std::pair<Place, const Move*>> from;
    from.reserve(m_pending.size());
    for (const Move& move : m_pending) from.emplace_back(move.where->place, &move);
    const auto by_place = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::sort(from.begin(), from.end(), by_place);
    std::vector<Entries::node_type> kept;
    std::vector<std::pair<Place, Entries::node_type>> moved;
    kept.reserve(m_entries.size() - from.size());
    moved.reserve(from.size());
    auto next = from.begin();
    while (!m_entries.empty()) {
      auto node = m_entries.extract(m_entries.begin());
      if (next == from.end() || !(node.value().place == next->first)) {
        kept.push_back(std::move(node));
        continue;
      }
      const Move& move = *next->second;
      ++next;
      node.value().place = move.to;
      move.where->place = move.to;
      move.where->pending = -1;
      moved.emplace_back(move.to, std::move(node));
    }
    std::sort(moved.begin(), moved.end(), by_place);
    auto k = kept.begin();
    auto m = moved.begin();
    while (k != kept.end() || m != moved.end()) {
      const bool take_moved = k == kept.end() || (m != moved.end() && m->first < k->value().place);
      m_entries.insert(m_entries.end(), std::move(take_moved ? (m++)->second : *k++));
    }
  }
  m_pending.clear();
  m_list_fresh = false;
}

bool DrawOrder::defer_move(int32_t n, const DrawKey& key) {
  if (!m_keyed || !m_unique || !m_moved.empty()) return false;
  const auto at = m_where.find(n);
  if (at == m_where.end()) return false;
  Where& where = at->second;
  Move* move = where.pending >= 0 ? &m_pending[static_cast<std::size_t>(where.pending)] : nullptr;
  const DrawKey& from = move ? move->to.key : where.place.key;
  if (key == from) return true;
  // As resort places it: before the parts of its new key when it comes from
  // a smaller one, after them otherwise.
  const Place to{key, from < key ? --m_low : ++m_high};
  if (move) {
    move->to = to;
  } else {
    where.pending = static_cast<int32_t>(m_pending.size());
    m_pending.push_back({n, to, &where});
  }
  return true;
}

void DrawOrder::add(const Place& place, int32_t n) {
  m_entries.insert(Entry{place, n});
  if (m_unique && !m_where.emplace(n, Where{place}).second) {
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
    if (m_unique && !m_where.emplace(numbers[i], Where{place}).second) {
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
    const auto at = m_where.find(n);
    return at == m_where.end() ? m_entries.end() : m_entries.find(at->second.place);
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
    if (m_unique) m_where[entry.number].place = entry.place;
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
    const auto at = m_where.find(n);
    if (at == m_where.end()) continue;  // not listed
    const std::optional<DrawKey> k = keys(n);
    if (!k) {
      // A listed number lost its part outside release: the full sort drops it.
      sort(keys);
      return;
    }
    if (*k != at->second.place.key) moves.push_back({at->second.place, *k, n});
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
    m_where[m.number].place = place;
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
