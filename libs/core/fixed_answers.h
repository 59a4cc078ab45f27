// The two bodies of the functions whose answer is fixed, which the builders
// of several libraries register under their own names: the zero answer of
// queries about things the engine does not have (sound groups, joysticks,
// overlay, memory counters), and the success text of a music reload that
// reloads nothing.
#pragma once

#include "vm/native_call.h"

namespace libs::core_lib {

// Reads no argument, touches no state and answers Int 0.
vm::HllFunction zero_answer();
// Stores "Music Reload ok." in its by-reference string argument and answers Int 0.
vm::HllFunction music_reload_param();

}  // namespace libs::core_lib
