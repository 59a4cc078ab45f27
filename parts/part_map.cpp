// The hash index of the part map, and the placing of parts whose moves wait.
#include "parts/part_map.h"

#include "parts/compose.h"
#include "parts/flat_slots.h"

namespace parts {

namespace {
// Writes waiting moves into part records and maintains the hash table that finds parts by number.
// A slot's wait index and a list entry's live flag refer to each other, so placing or erasing a
// part has to end both.
void set_position(PartParams& to, int32_t x, int32_t y, float fx, float fy, bool rate, int32_t z) {
  to.x = x;
  to.y = y;
  to.fx = fx;
  to.fy = fy;
  to.pos_as_rate = rate;
  to.z = z;
}
}  // namespace

void PartMap::place(Slot& s) const {
  Part& p = s.it->second;
  const WaitingMove& w = m_waiting[static_cast<std::size_t>(s.wait)];
  set_position(p.own, w.x, w.y, w.fx, w.fy, w.pos_as_rate, w.z);
  set_position(p.composed, w.composed_x, w.composed_y, w.composed_fx, w.composed_fy, w.pos_as_rate, w.composed_z);
  if (w.place_states)
    for (PartState& st : p.states) apply_origin_mode(st, p.origin_mode, w.x, w.y);
  m_waiting[static_cast<std::size_t>(s.wait)].live = false;
  s.wait = kNotWaiting;
}

void PartMap::place_all() const {
  // A live entry's part is still indexed, since index_erase clears the flag first, so the probe
  // cannot return null here.
  for (const WaitingMove& w : m_waiting)
    if (w.live) place(*probe_mut(w.number));
  // Cleared, not released: the next moves list their parts without allocating.
  m_waiting.clear();
  m_next_waiting = 0;
}

// Does not check for the number already being present; callers pass only parts not yet indexed.
void PartMap::place(iterator it) {
  const std::size_t mask = m_slots.size() - 1;
  std::size_t i = home(it->first);
  while (m_slots[i].used()) i = (i + 1) & mask;
  m_slots[i] = {it, it->first, kNotWaiting};
}

void PartMap::rebuild_index() {
  const std::size_t slots = flat_slots::slots_for(m_map.size());
  m_slots.assign(slots, Slot{});
  m_shift = flat_slots::shift_for(slots);
  for (iterator it = m_map.begin(); it != m_map.end(); ++it) place(it);
  // Must follow the loop above, which marks every slot as not waiting.
  for (std::size_t i = 0; i < m_waiting.size(); ++i)
    if (m_waiting[i].live) probe_mut(m_waiting[i].number)->wait = static_cast<int32_t>(i);
}

void PartMap::index_insert(iterator it) {
  // The map already holds the new part.
  if (m_slots.empty() || m_map.size() * 2 > m_slots.size()) {
    // Indexes the new part as well, so placing it again would duplicate it. With 64 slots, the
    // 33rd part triggers this.
    rebuild_index();
    return;
  }
  place(it);
}

void PartMap::index_erase(int32_t n) {
  const Slot* found = probe(n);
  if (!found) return;
  // The entry stays in the list, so the indices held by other slots remain valid.
  if (found->wait >= 0) m_waiting[static_cast<std::size_t>(found->wait)].live = false;
  const std::size_t hole = flat_slots::erase_at(
      m_slots, static_cast<std::size_t>(found - m_slots.data()), [&](std::size_t i) { return m_slots[i].used(); },
      [&](std::size_t i) { return home(m_slots[i].key); });
  m_slots[hole] = Slot{};
}

}  // namespace parts
