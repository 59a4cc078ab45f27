// The numbered operations a script reaches through one library function:
// a function number, an int, a float and a string list in, results written
// back into the same lists. Two numberings exist; the library passes the one
// the game's script image uses.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vexlon_string.h"
#include "gfx/sprite.h"
#include "parts/activity.h"
#include "parts/engine.h"

namespace parts::gui_api {

// Operations sit at indices 0..166.
inline constexpr int32_t kPartsFuncLastIndex = 166;

// The index a function number names: the number itself, or with the shifted
// numbering 0..2 as they are and n + 3 for the rest; none past the table.
std::optional<int32_t> parts_func_index(int32_t number, bool shifted_numbering);

// True when the number names an operation and the list lengths fit it;
// false (lists unchanged, nothing done) otherwise.
bool parts_func(PartsEngineState& e, int32_t number, bool shifted_numbering, std::vector<int32_t>& ints,
                std::vector<float>& floats, std::vector<core::VexlonString>& strings, const ActivityLoadContext& ctx,
                gfx::SpriteTable* sprites);

}  // namespace parts::gui_api
