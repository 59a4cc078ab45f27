// The child list with its gaps, index and counts.
#include "parts/child_list.h"

#include <algorithm>

namespace parts {

namespace {

// Lists from this length keep an index; shorter ones are searched, which is
// as fast and keeps their record small.
constexpr std::size_t kIndexFrom = 64;
// Gaps are squeezed out once there are this many and more than children.
constexpr std::size_t kMinGapsToSqueeze = 16;

std::size_t low_bit(std::size_t i) { return i & (~i + 1); }

}  // namespace

std::optional<std::size_t> ChildList::place_of(int32_t n) const {
  if (m_indexed) {
    const auto it = m_index.find(n);
    if (it == m_index.end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t at = 0; at < m_items.size(); ++at)
    if (m_items[at] == n && !gap(at)) return at;
  return std::nullopt;
}

int32_t ChildList::operator[](std::size_t i) const {
  if (m_gap_count == 0) return m_items[i];
  // The place with i live places before it: down the tree of sums.
  std::size_t at = 0, left = i + 1;
  std::size_t step = 1;
  while (step * 2 <= m_counts.size()) step *= 2;
  for (; step > 0; step /= 2) {
    if (at + step <= m_counts.size() && m_counts[at + step - 1] < left) {
      at += step;
      left -= m_counts[at - 1];
    }
  }
  return m_items[at];
}

std::optional<std::size_t> ChildList::index_of(int32_t n) const {
  const std::optional<std::size_t> at = place_of(n);
  if (!at) return std::nullopt;
  return m_gap_count == 0 ? *at : live_before(*at);
}

void ChildList::counts_add(std::size_t at, int32_t delta) {
  for (std::size_t i = at + 1; i <= m_counts.size(); i += low_bit(i))
    m_counts[i - 1] = static_cast<uint32_t>(static_cast<int64_t>(m_counts[i - 1]) + delta);
}

void ChildList::counts_append() {
  // Node i sums the places (i - low_bit(i), i]: the new place and the nodes
  // below it that the range covers.
  const std::size_t i = m_counts.size() + 1;
  uint32_t sum = 1;
  for (std::size_t j = i - 1; j > i - low_bit(i); j -= low_bit(j)) sum += m_counts[j - 1];
  m_counts.push_back(sum);
}

std::size_t ChildList::live_before(std::size_t at) const {
  std::size_t sum = 0;
  for (std::size_t i = at; i > 0; i -= low_bit(i)) sum += m_counts[i - 1];
  return sum;
}

void ChildList::rebuild_index() {
  m_index.clear();
  m_indexed = false;
  if (m_items.size() < kIndexFrom) return;
  m_index.reserve(m_items.size());
  for (std::size_t at = 0; at < m_items.size(); ++at) {
    if (gap(at)) continue;
    if (!m_index.emplace(m_items[at], static_cast<uint32_t>(at)).second) {
      // A number listed twice (only code that builds lists by hand does
      // that): the list is searched.
      m_index.clear();
      return;
    }
  }
  m_indexed = true;
}

void ChildList::push_back(int32_t n) {
  if (m_indexed && !m_index.emplace(n, static_cast<uint32_t>(m_items.size())).second) {
    m_index.clear();
    m_indexed = false;
  }
  m_items.push_back(n);
  if (m_gap_count != 0) {
    if (m_gaps.size() * 64 < m_items.size()) m_gaps.push_back(0);
    counts_append();
  }
  if (m_items.size() == kIndexFrom) rebuild_index();
}

void ChildList::make_gap(std::size_t at) {
  if (m_gap_count == 0) {
    m_gaps.assign((m_items.size() + 63) / 64, 0);
    m_counts.assign(m_items.size(), 0);
    for (std::size_t i = 1; i <= m_counts.size(); ++i) {
      m_counts[i - 1] += 1;
      if (const std::size_t up = i + low_bit(i); up <= m_counts.size()) m_counts[up - 1] += m_counts[i - 1];
    }
  }
  m_gaps[at >> 6] |= uint64_t{1} << (at & 63);
  ++m_gap_count;
  counts_add(at, -1);
  if (m_gap_count >= kMinGapsToSqueeze && m_gap_count > size()) squeeze();
}

void ChildList::squeeze() {
  if (m_gap_count != 0) {
    std::size_t out = 0;
    for (std::size_t at = 0; at < m_items.size(); ++at)
      if (!gap(at)) m_items[out++] = m_items[at];
    m_items.resize(out);
    m_gaps.clear();
    m_counts.clear();
    m_gap_count = 0;
  }
  rebuild_index();
}

void ChildList::erase_all(int32_t n) {
  if (m_indexed) {
    const auto it = m_index.find(n);
    if (it == m_index.end()) return;
    const std::size_t at = it->second;
    m_index.erase(it);
    make_gap(at);
    return;
  }
  if (m_gap_count != 0) squeeze();
  std::erase(m_items, n);
  if (m_items.size() >= kIndexFrom) rebuild_index();
}

void ChildList::move_to(int32_t n, std::size_t index) {
  squeeze();
  const auto it = std::find(m_items.begin(), m_items.end(), n);
  if (it == m_items.end()) return;
  m_items.erase(it);
  const std::size_t at = std::min(index, m_items.size());
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), n);
  rebuild_index();
}

void ChildList::clear() {
  m_items.clear();
  m_gaps.clear();
  m_counts.clear();
  m_gap_count = 0;
  m_index.clear();
  m_indexed = false;
}

}  // namespace parts
