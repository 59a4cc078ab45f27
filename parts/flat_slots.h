// The shared steps of the flat tables the parts engine finds numbers in (the
// part map's index and the draw order's): a power-of-two table probed
// linearly from a number's home slot and kept at most half full.
#pragma once

#include <cstddef>
#include <cstdint>

namespace parts::flat_slots {

// The smallest table; it doubles whenever it would be more than half full.
inline constexpr std::size_t kMinSlots = 16;

// The table size that holds count entries at most half full.
inline std::size_t slots_for(std::size_t count) {
  std::size_t slots = kMinSlots;
  while (slots < count * 2) slots *= 2;
  return slots;
}

// 32 - log2 of a table size: the shift that takes a 32-bit hash to a slot.
inline int shift_for(std::size_t slots) {
  int shift = 32;
  for (std::size_t s = slots; s > 1; s /= 2) --shift;
  return shift;
}

// The home slot of number n in a table whose shift_for is `shift`. Runs of
// eight numbers share a run of slots, the runs spread over the table by a
// Fibonacci hash of the rest of the number: a script walking its parts by
// number finds them side by side, while numbers far apart spread as a plain
// hash spreads them. The smallest table has 16 slots, so shift + 3 stays
// under 32.
inline std::size_t home_in_runs(int32_t n, int shift) {
  const uint32_t run = (static_cast<uint32_t>(n >> 3) * 0x9E3779B9u) >> (shift + 3);
  return (static_cast<std::size_t>(run) << 3) | (static_cast<uint32_t>(n) & 7u);
}

// Backward-shift deletion of the entry in slot `hole`: later slots of the
// same run move up into the hole when their home lies at or before it, so no
// probe is cut short. `used(i)` tells whether slot i holds an entry and
// `home(i)` is that entry's home slot. Returns the slot left to be freed.
template <typename Slots, typename Used, typename Home>
std::size_t erase_at(Slots& slots, std::size_t hole, Used used, Home home) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t j = (hole + 1) & mask; used(j); j = (j + 1) & mask) {
    const std::size_t h = home(j);
    // Whether h lies cyclically in (hole, j]: then the slot stays.
    const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (stays) continue;
    slots[hole] = slots[j];
    hole = j;
  }
  return hole;
}

}  // namespace parts::flat_slots
