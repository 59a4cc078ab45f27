// The hash index of the part map, and the placing of the states of parts that wait.
#include "parts/part_map.h"

#include "parts/compose.h"
#include "parts/flat_slots.h"

namespace parts {

void PartMap::place(Part& p) {
  for (PartState& s : p.states) apply_origin_mode(s, p.origin_mode, p.own.x, p.own.y);
  p.placement_due = 0;
}

void PartMap::place_all() const {
  for (const int32_t n : m_due)
    if (const Slot* s = probe(n); s && s->it->second.placement_due) place(s->it->second);
  // Cleared, not released: the next moves list their parts without allocating.
  m_due.clear();
}

void PartMap::place(iterator it) {
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = home(it->first);
  while (m_slots[i].used) i = (i + 1) & mask;
  m_slots[i] = {it, it->first, true};
}

void PartMap::rebuild_index() {
  const std::size_t slots = flat_slots::slots_for(m_map.size());
  m_slots.assign(slots, Slot{});
  m_shift = flat_slots::shift_for(slots);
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
  const std::size_t hole = flat_slots::erase_at(
      m_slots, static_cast<std::size_t>(found - m_slots.data()), [&](std::size_t i) { return m_slots[i].used; },
      [&](std::size_t i) { return home(m_slots[i].key); });
  m_slots[hole] = Slot{};
}

}  // namespace parts
