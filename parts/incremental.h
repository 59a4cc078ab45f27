// What the setters of this folder use of the incremental pass beyond the
// engine's interface: a part composed again when the caller holds it
// already, and the draw order after one part's key changed.
#pragma once

#include <cstdint>

#include "parts/engine.h"

namespace parts {

// recompose_part for part n, which the caller has looked up as `p`.
void recompose_held_part(PartsEngineState& e, Part& p, int32_t n);

// As resort_draw_order with part n alone in the changed list: when the other
// parts stand in order, n's new place is fixed now and the move itself waits
// for the next reader of the list.
void resort_draw_order_one(PartsEngineState& e, int32_t n);
// The same when the caller knows n's part and its current key `key`.
void resort_draw_order_one(PartsEngineState& e, int32_t n, const DrawKey& key);

}  // namespace parts
