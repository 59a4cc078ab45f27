// The CG cache's lookups, insertion with eviction, and clearing.
#include "assets/cg_cache.h"

#include <algorithm>
#include <cstring>

namespace assets {

// Keeps decoded images in two maps under one mutex: a bounded one that owns its images, and a held
// one that only points weakly at pixels owned elsewhere. Keys of the first are flattened to
// strings, with a leading 'n' or 's' to part numbers from names. Each lookup or insertion takes a
// new counter value as its stamp, and the smallest stamp is evicted first.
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
  // Replacing an entry takes its old size off first; the clamp keeps the unsigned total from
  // wrapping.
  if (!fresh) m_total -= std::min(m_total, uint64_t{it->second.image.byte_size()});
  it->second = Entry{image, number, m_counter};
  m_total += size;
  // Four 16 MiB images make exactly 64 MiB and stay; a fifth makes 80, so the oldest goes. The new
  // entry has the highest stamp and survives.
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

// Needs m_lock held by the caller.
std::optional<cg::CgImage> CgCache::live(const Held& held,
                                         const std::shared_ptr<const archive::Archive>& archive) const {
  // An expired archive gives null here, so a new archive at the same address does not match.
  if (held.archive.lock() != archive) return std::nullopt;
  cg::CgPixels pixels = held.pixels.lock();
  if (!pixels) return std::nullopt;
  cg::CgImage image = held.facts;
  image.pixels = std::move(pixels);
  return image;
}

std::optional<cg::CgImage> CgCache::find_held(const std::shared_ptr<const archive::Archive>& archive,
                                              const archive::ArchiveEntry& entry) {
  std::lock_guard lock(m_lock);
  auto it = m_held.find(Source::of(archive.get(), entry));
  if (it == m_held.end()) return std::nullopt;
  return live(it->second, archive);
}

cg::CgImage CgCache::hold(const std::shared_ptr<const archive::Archive>& archive, const archive::ArchiveEntry& entry,
                          cg::CgImage image) {
  if (!image.pixels) return image;
  std::lock_guard lock(m_lock);
  auto [it, fresh] = m_held.try_emplace(Source::of(archive.get(), entry));
  if (!fresh) {
    // Two loads of one image missed together: the first filed keeps it.
    if (auto kept = live(it->second, archive)) return std::move(*kept);
  }
  it->second.facts = image;
  // A strong pointer left in the facts would keep the pixels alive for good.
  it->second.facts.pixels.reset();
  it->second.pixels = image.pixels;
  it->second.archive = archive;
  // If 40 of 64 records are live, the next sweep comes at 80.
  if (m_held.size() >= m_sweep_at) {
    std::erase_if(m_held, [](const auto& h) { return h.second.pixels.expired(); });
    m_sweep_at = std::max<std::size_t>(64, 2 * m_held.size());
  }
  return image;
}

std::size_t CgCache::held_names() const {
  std::lock_guard lock(m_lock);
  return m_held.size();
}

uint64_t CgCache::total_bytes() const {
  std::lock_guard lock(m_lock);
  return m_total;
}

std::size_t CgCache::size() const {
  std::lock_guard lock(m_lock);
  return m_entries.size();
}

// Leaves stamps alone, so asking does not delay eviction.
bool CgCache::contains(const Key& key) const {
  std::lock_guard lock(m_lock);
  return m_entries.count(flat_key(key)) != 0;
}

}  // namespace assets
