// How the family's functions reach a view: the library state locked first,
// then the view's own mutex, as every holder of a view takes them.
#pragma once

#include <cstdint>

#include "dungeon/context.h"
#include "hll/state.h"

namespace libs::dungeon {

// Runs fn(state, view) on the locked view of `surface`; false without a
// usable view (none for that sprite, or one whose lock was poisoned).
template <typename Fn>
bool with_view(const hll::StateHandle& state, int32_t surface, Fn&& fn) {
  return state->with([&](hll::HllState& hs) {
    const auto it = hs.dungeon_views.find(static_cast<uint32_t>(surface));
    if (it == hs.dungeon_views.end() || !it->second) return false;
    core::PoisonMutex::Guard guard(it->second->mutex);
    if (guard.poisoned()) return false;
    fn(hs, it->second->ctx);
    return true;
  });
}

}  // namespace libs::dungeon
