// The child list with its gaps, index and counts.
#include "parts/child_list.h"

#include <algorithm>

namespace parts {

namespace {

// Lists from this length keep an index; shorter ones are searched.
constexpr std::size_t kIndexFrom = 64;
// Gaps are squeezed out once there are this many and more than children.
constexpr std::size_t kMinGapsToSqueeze = 16;

// The lowest set bit, which is the number of places a node of the sum tree covers: 12 (binary
// 1100) gives 4. For 0 it gives 0.
std::size_t low_bit(std::size_t i) { return i & (~i + 1); }

}  // namespace

// A place is a position in m_items with gaps counted, unlike the index callers see. An erased
// number stays in m_items, so the search must skip gaps or it would find children already removed.
std::optional<std::size_t> ChildList::place_of(int32_t n) const {
  if (indexed()) {
    const auto it = m_long->index.find(n);
    if (it == m_long->index.end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t at = 0; at < m_items.size(); ++at)
    if (m_items[at] == n && !gap(at)) return at;
  return std::nullopt;
}

int32_t ChildList::operator[](std::size_t i) const {
  if (gap_count() == 0) return m_items[i];
  // The place with i live places before it: down the tree of sums.
  const std::vector<uint32_t>& counts = m_long->counts;
  // For live places 1, 0, 1, 1 the sums are 1, 1, 1, 3. Asking for i = 1 sets left to 2; step 4 is
  // refused, step 2 moves to place 2 with left 1, and step 1 is refused, so the answer is place 2.
  std::size_t at = 0, left = i + 1, step = 1;
  while (step * 2 <= counts.size()) step *= 2;
  for (; step > 0; step /= 2) {
    if (at + step <= counts.size() && counts[at + step - 1] < left) {
      at += step;
      left -= counts[at - 1];
    }
  }
  return m_items[at];
}

std::optional<std::size_t> ChildList::index_of(int32_t n) const {
  const std::optional<std::size_t> at = place_of(n);
  if (!at) return std::nullopt;
  return gap_count() == 0 ? *at : live_before(*at);
}

void ChildList::counts_add(std::size_t at, int32_t delta) {
  std::vector<uint32_t>& counts = m_long->counts;
  // Visits each node whose range covers the place: in a list of 8, place 4 updates nodes 5, 6 and
  // 8.
  for (std::size_t i = at + 1; i <= counts.size(); i += low_bit(i))
    counts[i - 1] = static_cast<uint32_t>(static_cast<int64_t>(counts[i - 1]) + delta);
}

void ChildList::counts_append() {
  // Node i sums the places (i - low_bit(i), i]: the new place and the nodes
  // below it that the range covers.
  std::vector<uint32_t>& counts = m_long->counts;
  const std::size_t i = counts.size() + 1;
  uint32_t sum = 1;
  // For the eighth place this adds nodes 7, 6 and 4, which together cover the seven places before
  // it.
  for (std::size_t j = i - 1; j > i - low_bit(i); j -= low_bit(j)) sum += counts[j - 1];
  counts.push_back(sum);
}

// Counts the live places strictly before this one; place 6 adds up nodes 6 and 4.
std::size_t ChildList::live_before(std::size_t at) const {
  std::size_t sum = 0;
  for (std::size_t i = at; i > 0; i -= low_bit(i)) sum += m_long->counts[i - 1];
  return sum;
}

void ChildList::rebuild_index() {
  if (m_items.size() < kIndexFrom) {
    // With gaps present m_long must stay, as it holds the gap bits and sums; only the index is
    // dropped.
    if (m_long && m_long->gap_count == 0) {
      m_long.reset();
    } else if (m_long) {
      m_long->index.clear();
      m_long->indexed = false;
    }
    return;
  }
  if (!m_long) m_long = std::make_unique<Long>();
  Long& l = *m_long;
  l.index.clear();
  l.indexed = false;
  l.index.reserve(m_items.size());
  for (std::size_t at = 0; at < m_items.size(); ++at) {
    if (gap(at)) continue;
    if (!l.index.emplace(m_items[at], static_cast<uint32_t>(at)).second) {
      // A number listed twice (only code that builds lists by hand does
      // that): the list is searched.
      l.index.clear();
      return;
    }
  }
  l.indexed = true;
}

void ChildList::push_back(int32_t n) {
  // The size before the append is the new child's place, so this has to run before m_items grows.
  // A repeated number turns the index off.
  if (indexed() && !m_long->index.emplace(n, static_cast<uint32_t>(m_items.size())).second) {
    m_long->index.clear();
    m_long->indexed = false;
  }
  m_items.push_back(n);
  if (gap_count() != 0) {
    // One word covers 64 places, so the 65th needs a second.
    if (m_long->gaps.size() * 64 < m_items.size()) m_long->gaps.push_back(0);
    counts_append();
  }
  if (m_items.size() == kIndexFrom) rebuild_index();
}

void ChildList::make_gap(std::size_t at) {
  Long& l = *m_long;
  // The first gap builds the tree in one pass, each finished node adding its sum to its parent.
  // Until then no sums are kept.
  if (l.gap_count == 0) {
    l.gaps.assign((m_items.size() + 63) / 64, 0);
    l.counts.assign(m_items.size(), 0);
    for (std::size_t i = 1; i <= l.counts.size(); ++i) {
      l.counts[i - 1] += 1;
      if (const std::size_t up = i + low_bit(i); up <= l.counts.size()) l.counts[up - 1] += l.counts[i - 1];
    }
  }
  l.gaps[at >> 6] |= uint64_t{1} << (at & 63);
  ++l.gap_count;
  counts_add(at, -1);
  // In a list of 64, the 33rd gap leaves 31 children and triggers the squeeze, so gaps never pile
  // up far beyond the children.
  if (l.gap_count >= kMinGapsToSqueeze && l.gap_count > size()) squeeze();
}

// Survivors keep their order but change places, so the index must be rebuilt afterwards.
void ChildList::squeeze() {
  if (gap_count() != 0) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < m_items.size(); ++at)
      if (!gap(at)) m_items[out++] = m_items[at];
    m_items.resize(out);
    m_long->gaps.clear();
    m_long->counts.clear();
    m_long->gap_count = 0;
  }
  rebuild_index();
}

void ChildList::erase_all(int32_t n) {
  if (indexed()) {
    const auto it = m_long->index.find(n);
    if (it == m_long->index.end()) return;
    // The place is copied and the entry erased before make_gap, which may squeeze and rebuild the
    // index, invalidating the iterator.
    const std::size_t at = it->second;
    m_long->index.erase(it);
    make_gap(at);
    return;
  }
  // Gap bits go by place, so they must be gone before std::erase shifts the items.
  if (gap_count() != 0) squeeze();
  std::erase(m_items, n);
  if (m_items.size() >= kIndexFrom) rebuild_index();
}

void ChildList::move_to(int32_t n, std::size_t index) {
  squeeze();
  const auto it = std::find(m_items.begin(), m_items.end(), n);
  if (it == m_items.end()) return;
  m_items.erase(it);
  // The index applies to the list without n: moving 1 to index 2 in 1, 2, 3, 4 gives 2, 3, 1, 4. A
  // larger index means the end.
  const std::size_t at = std::min(index, m_items.size());
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), n);
  rebuild_index();
}

void ChildList::clear() {
  m_items.clear();
  m_long.reset();
}

}  // namespace parts
