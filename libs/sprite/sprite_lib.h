// The sprite family of native script libraries: QLIM2, QLIMDX and
// ZorvathSpriteEngine with their companions ChrLoader, CGManager, LoadCG and
// MainSurface.
//
// Three layers, each building on the one below: the family state and its
// rules (qlim_state.h), the groups of function bodies, one file a group
// (bodies.h), and here the records. The records are put together from shared
// sets of functions in a fixed order, so that a later registration of a name
// replaces an earlier one (that is how ZorvathSpriteEngine gets its own
// versions of a few set members).
#pragma once

#include <string_view>
#include <vector>

#include "hll/state.h"
#include "libs/sprite/bodies.h"
#include "vm/native_call.h"

namespace libs::sprite {

// The seven library records in their order, with a new family state.
std::vector<vm::HllLibrary> register_qlim_libraries(const hll::StateHandle& state);
// The names of the seven libraries in registration order.
inline constexpr std::string_view kLibraryOrder[] = {"QLIM2",     "QLIMDX", "ZorvathSpriteEngine", "ChrLoader",
                                                     "CGManager", "LoadCG", "MainSurface"};

// The family-wide bodies: screen size, main surface, timer, message count,
// Update, module end, MUSIC_ReloadParam and the link hook.
Bodies family_bodies(const Handles& h);
// Every body of the QLIM libraries' version, and of ZorvathSpriteEngine's,
// before each record adds its own Init and SP_DeleteAll (PlimskSpriteEngine
// takes from both).
Bodies qlim_bodies(const Handles& h);
Bodies zorvath_bodies(const Handles& h);

}  // namespace libs::sprite
