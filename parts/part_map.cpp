// The hash index of the part map.
#include "parts/part_map.h"

namespace parts {
namespace {

// The smallest table; it doubles whenever it would be more than half full.
constexpr std::size_t kMinSlots = 16;

}  // namespace

void PartMap::place(iterator it) {
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = home(it->first);
  while (m_slots[i].used) i = (i + 1) & mask;
  m_slots[i] = {it, it->first, true};
}

void PartMap::rebuild_index() {
  std::size_t slots = kMinSlots;
  while (slots < m_map.size() * 2) slots *= 2;
  m_slots.assign(slots, Slot{});
  m_shift = 32;
  for (std::size_t s = slots; s > 1; s /= 2) --m_shift;
  for (iterator it = m_map.begin(); it != m_map.end(); ++it) place(it);
}

void PartMap::index_insert(iterator it) {
  // The map already holds the new part.
  if (m_slots.empty() || m_map.size() * 2 > m_slots.size()) {
    rebuild_index();
    return;
  }
  place(it);
}

void PartMap::index_erase(int32_t n) {
  const Slot* found = probe(n);
  if (!found) return;
  // Backward-shift deletion: later slots of the same run move up into the
  // hole when their home lies at or before it, so no probe is cut short.
  const std::size_t mask = m_slots.size() - 1;
  std::size_t hole = static_cast<std::size_t>(found - m_slots.data());
  for (std::size_t j = (hole + 1) & mask; m_slots[j].used; j = (j + 1) & mask) {
    const std::size_t h = home(m_slots[j].key);
    // Whether h lies cyclically in (hole, j]: then the slot stays.
    const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (stays) continue;
    m_slots[hole] = m_slots[j];
    hole = j;
  }
  m_slots[hole] = Slot{};
}

}  // namespace parts
