// What the setters of this folder use of the incremental pass beyond the
// engine's interface: a part composed again when the caller holds it
// already, and the draw order after one part's key changed.
#pragma once

#include <cstdint>

#include "parts/engine.h"

namespace parts {

// Asks for the lines of a part that composition reads and writes: the fields
// before the states.
inline void prefetch_head(const Part* p) {
  const char* b = reinterpret_cast<const char*>(p);
  const char* states = reinterpret_cast<const char*>(&p->states);
  for (; b < states; b += 64) __builtin_prefetch(b, 1);
}
// The same with the placement fields of the three states, which arranging a
// box and moving a part write. The lines lie hundreds of bytes apart in a
// record of kilobytes: asked for together, their reads from memory overlap
// instead of waiting one after another.
inline void prefetch_placement(const Part* p) {
  prefetch_head(p);
  for (const PartState& s : p->states) {
    __builtin_prefetch(&s, 1);
    __builtin_prefetch(&s.kind, 1);
  }
}

// recompose_part for part n, which the caller has looked up as `p`.
void recompose_held_part(PartsEngineState& e, Part& p, int32_t n);

// As resort_draw_order with part n alone in the changed list: when the other
// parts stand in order, n's new place is fixed now and the move itself waits
// for the next reader of the list.
void resort_draw_order_one(PartsEngineState& e, int32_t n);
// Part n's key changed, the other parts' did not: n is noted and moved now.
void resort_draw_order_now(PartsEngineState& e, int32_t n);
// The same as resort_draw_order_one when the caller knows n's part and its
// current key `key`. Most often the list is in key order and n's move can
// wait for the next reader; otherwise n is moved now, with whatever else was
// noted.
inline void resort_draw_order_one(PartsEngineState& e, int32_t n, const DrawKey& key) {
  if (!e.draw_order.defer_move(n, key)) resort_draw_order_now(e, n);
}

}  // namespace parts
