// Finding, counting and filing the decoded sounds that voices hold.
#include "audio/sound_share.h"

#include <algorithm>

namespace audio {

void SoundShare::set_budget(std::shared_ptr<core::ImageBudget> budget) {
  std::lock_guard lock(m_lock);
  m_budget = std::move(budget);
}

std::shared_ptr<core::ImageBudget> SoundShare::budget() const {
  std::lock_guard lock(m_lock);
  return m_budget;
}

SoundRef SoundShare::live(const Held& held, const archive::EntryData& file) {
  // The owner's address alone could be a new owner's at the old place.
  if (held.owner.lock() != file.owner) return nullptr;
  return held.sound.lock();
}

SoundRef SoundShare::find(const archive::EntryData& file) const {
  if (!file.owner) return nullptr;
  std::lock_guard lock(m_lock);
  auto it = m_held.find(Source::of(file));
  return it == m_held.end() ? nullptr : live(it->second, file);
}

SoundRef SoundShare::hold(const archive::EntryData& file, SoundRef fresh, std::string_view what) {
  if (!fresh) return nullptr;
  if (SoundRef kept = find(file)) return kept;
  // The reservation is one atomic step and its warning goes to the log sink:
  // neither needs the share's lock.
  if (std::shared_ptr<core::ImageBudget> counted = budget()) {
    std::optional<core::ImageBudget::Lease> lease = counted->reserve_sound(what, fresh->held_bytes());
    if (!lease) return nullptr;
    struct Leased {
      SoundRef sound;
      core::ImageBudget::Lease lease;
    };
    auto owner = std::make_shared<const Leased>(Leased{std::move(fresh), std::move(*lease)});
    fresh = SoundRef(owner, owner->sound.get());
  }
  if (!file.owner) return fresh;
  std::lock_guard lock(m_lock);
  auto [it, added] = m_held.try_emplace(Source::of(file));
  if (!added) {
    // Two prepares of one sound missed together: the first filed keeps it.
    if (SoundRef kept = live(it->second, file)) return kept;
  }
  it->second = Held{fresh, file.owner};
  if (m_held.size() >= m_sweep_at) {
    std::erase_if(m_held, [](const auto& h) { return h.second.sound.expired(); });
    m_sweep_at = std::max<std::size_t>(64, 2 * m_held.size());
  }
  return fresh;
}

}  // namespace audio
