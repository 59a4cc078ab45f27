// The draw order's tree of entries.
#include "parts/draw_order.h"

#include <algorithm>
#include <iterator>

namespace parts {

namespace {

// The step between ties after they are spread out again.
constexpr int64_t kSpread = int64_t{1} << 20;

}  // namespace

const std::vector<int32_t>& DrawOrder::list() const {
  if (!m_list_fresh) {
    m_list.clear();
    m_list.reserve(m_entries.size());
    for (const Entry& entry : m_entries) m_list.push_back(entry.number);
    m_list_fresh = true;
  }
  return m_list;
}

void DrawOrder::add(const Place& place, int32_t n) {
  m_entries.insert(Entry{place, n});
  if (m_unique && !m_where.emplace(n, place).second) {
    // A number listed twice: its places are found by walking the list.
    m_unique = false;
    m_where.clear();
  }
  changed();
}

void DrawOrder::rebuild(const std::vector<int32_t>& numbers, const std::vector<DrawKey>* keys) {
  m_entries.clear();
  m_where.clear();
  m_unique = true;
  m_moved.clear();
  m_where.reserve(numbers.size());
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const Place place{keys ? (*keys)[i] : DrawKey{0, 0}, static_cast<int64_t>(i)};
    m_entries.emplace_hint(m_entries.end(), Entry{place, numbers[i]});
    if (m_unique && !m_where.emplace(numbers[i], place).second) {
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
  const DrawKey key = m_entries.empty() ? DrawKey{0, 0} : m_entries.rbegin()->place.key;
  add({key, ++m_high}, n);
  forget_key_order();
}

void DrawOrder::push_front(int32_t n) {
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
    return at == m_where.end() ? m_entries.end() : m_entries.find(at->second);
  }
  return std::find_if(m_entries.begin(), m_entries.end(), [n](const Entry& entry) { return entry.number == n; });
}

bool DrawOrder::erase_first(int32_t n) {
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
    if (m_unique) m_where[entry.number] = entry.place;
    tie += kSpread;
  }
  m_low = 0;
  m_high = tie;
}

void DrawOrder::insert(int32_t n, const DrawKey& key, const DrawKeys& keys) {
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
  if (changed_parts.empty()) return;
  if (!m_keyed || !m_unique) {
    sort(keys);
    return;
  }
  m_moved.insert(changed_parts.begin(), changed_parts.end());
  if (m_moved.empty()) return;
  struct Move {
    Place from;
    DrawKey to;
    int32_t number;
  };
  std::vector<Move> moves;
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
    if (*k != at->second.key) moves.push_back({at->second, *k, n});
  }
  m_moved.clear();
  if (moves.empty()) return;
  // In list order. A part that came from a smaller key stood before every
  // part of its new key, one from a larger key after them; those that join
  // one key from the same side keep their order.
  std::sort(moves.begin(), moves.end(), [](const Move& a, const Move& b) { return a.from < b.from; });
  std::vector<int64_t> ties(moves.size());
  for (std::size_t i = moves.size(); i-- > 0;)
    if (moves[i].from.key < moves[i].to) ties[i] = --m_low;
  for (std::size_t i = 0; i < moves.size(); ++i)
    if (moves[i].from.key > moves[i].to) ties[i] = ++m_high;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const Move& m = moves[i];
    m_entries.erase(m_entries.find(m.from));
    const Place place{m.to, ties[i]};
    m_entries.insert(Entry{place, m.number});
    m_where[m.number] = place;
  }
  changed();
}

void DrawOrder::note_key_change(int32_t n) {
  if (m_keyed) m_moved.insert(n);
}

void DrawOrder::forget_key_order() {
  m_keyed = false;
  m_moved.clear();
}

}  // namespace parts
