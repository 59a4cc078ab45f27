// The CG cache's lookups, insertion with eviction, and clearing.
#include "assets/cg_cache.h"

#include <cstring>

namespace assets {

std::string CgCache::flat_key(const Key& key) {
  if (const auto* n = std::get_if<int32_t>(&key)) {
    std::string k(5, '\0');
    k[0] = 'n';
    std::memcpy(k.data() + 1, n, 4);
    return k;
  }
  return "s" + std::get<std::string>(key);
}

std::optional<CgCache::Hit> CgCache::lookup(const Key& key) {
  std::lock_guard lock(m_lock);
  ++m_counter;
  auto it = m_entries.find(flat_key(key));
  if (it == m_entries.end()) return std::nullopt;
  it->second.stamp = m_counter;
  return Hit{it->second.image, it->second.number};
}

void CgCache::insert(const Key& key, const cg::CgImage& image, int32_t number) {
  const uint64_t size = image.byte_size();
  if (size > kMaxImageBytes) return;
  std::lock_guard lock(m_lock);
  ++m_counter;
  auto [it, fresh] = m_entries.try_emplace(flat_key(key));
  if (!fresh) m_total -= std::min(m_total, uint64_t{it->second.image.byte_size()});
  it->second = Entry{image, number, m_counter};
  m_total += size;
  while (m_total > kMaxTotalBytes && m_entries.size() >= 2) {
    auto oldest = m_entries.begin();
    for (auto e = m_entries.begin(); e != m_entries.end(); ++e)
      if (e->second.stamp < oldest->second.stamp) oldest = e;
    m_total -= std::min(m_total, uint64_t{oldest->second.image.byte_size()});
    m_entries.erase(oldest);
  }
}

void CgCache::clear() {
  std::lock_guard lock(m_lock);
  std::unordered_map<std::string, Entry>().swap(m_entries);
  m_total = 0;
}

uint64_t CgCache::total_bytes() const {
  std::lock_guard lock(m_lock);
  return m_total;
}

std::size_t CgCache::size() const {
  std::lock_guard lock(m_lock);
  return m_entries.size();
}

bool CgCache::contains(const Key& key) const {
  std::lock_guard lock(m_lock);
  return m_entries.count(flat_key(key)) != 0;
}

}  // namespace assets
