// Component sounds, the part tree as scripts arrange and query it (child
// lists, focus, input lock, composed geometry) and the activity functions.
// None of these bodies touches a GUI component: they act on the part itself,
// on the engine's focus and motion flags, or on the activity map.
#pragma once

#include "libs/parts/parts_lib.h"

namespace libs::parts_lib {

// The name of sound asset n without its extension (the bytes before the last
// '.'), cut at the first zero byte; empty when n is below 0, there are no
// archives or no sound has that number.
core::VexlonString sound_name_of_number(const hll::HllState& hs, int32_t n);

void add_sound_bodies(BodyTable& table);
void add_child_list_bodies(BodyTable& table);
void add_activity_bodies(BodyTable& table);

}  // namespace libs::parts_lib
