// A face's glyph caches and their giving way to the image budget.
#include "gfx/glyph_cache.h"

#include <algorithm>

namespace gfx::font {

namespace {

// The size used longest ago that holds glyphs counted in the budget; end
// when there is none.
std::vector<SizeCache>::iterator oldest_size(std::vector<SizeCache>& sizes) {
  auto oldest = sizes.end();
  for (auto it = sizes.begin(); it != sizes.end(); ++it)
    if (it->counted && (oldest == sizes.end() || it->last_use < oldest->last_use)) oldest = it;
  return oldest;
}

}  // namespace

uint64_t FaceCaches::Use::stamp(core::ImageBudget* budget, uint64_t current) {
  FaceCaches& c = m_caches;
  // A size that holds the budget's last stamp was the last thing used: it
  // keeps it, so that the glyphs of a text in one size read the clock
  // instead of moving it at each.
  if (current != 0 && budget && budget == c.m_gives_way_budget && current == c.m_uses &&
      current == budget->last_use() && !c.m_gives_way_to.expired())
    return current;
  uint64_t s = c.m_uses + 1;
  if (budget) {
    s = std::max(s, budget->next_use());
    // Registered once per budget; the budget keeps the caches weakly, so a
    // face dropped with its manager leaves nothing behind in it.
    if (c.m_gives_way_budget != budget || c.m_gives_way_to.expired()) {
      budget->add_give_way(c.shared_from_this());
      c.m_gives_way_to = budget->shared_from_this();
      c.m_gives_way_budget = budget;
    }
  }
  c.m_uses = s;
  return s;
}

std::vector<float> FaceCaches::sizes() const {
  return with([](const std::vector<SizeCache>& sizes) {
    std::vector<float> out;
    out.reserve(sizes.size());
    for (const SizeCache& c : sizes) out.push_back(c.size);
    return out;
  });
}

void FaceCaches::clear() {
  std::vector<SizeCache> gone;
  lock();
  gone.swap(m_sizes);
  unlock();
  // The images and strokes go (their bytes back in the budget) outside the
  // lock, which a reservation giving way only tries.
}

std::shared_ptr<FaceCaches> FaceCaches::copy() const {
  auto out = std::make_shared<FaceCaches>();
  lock();
  out->m_sizes = m_sizes;
  for (SizeCache& c : out->m_sizes)
    for (auto& [code, g] : c.glyphs)
      for (std::shared_ptr<draw::StrokeShelf>& shelf : g.strokes)
        if (shelf) shelf = std::make_shared<draw::StrokeShelf>(*shelf);
  out->m_uses = m_uses;
  unlock();
  return out;
}

std::optional<uint64_t> FaceCaches::oldest_use() {
  // The caches in use, by the asking thread too (a glyph of this face being
  // made reserves its bytes), give nothing.
  if (!try_lock_unless_held()) return std::nullopt;
  std::optional<uint64_t> out;
  if (const auto it = oldest_size(m_sizes); it != m_sizes.end()) out = it->last_use;
  unlock();
  return out;
}

bool FaceCaches::give_oldest() {
  if (!try_lock_unless_held()) return false;
  std::optional<SizeCache> gone;
  if (const auto it = oldest_size(m_sizes); it != m_sizes.end()) {
    gone = std::move(*it);
    m_sizes.erase(it);
  }
  unlock();
  return gone.has_value();
}

}  // namespace gfx::font
