// Library functions with a fixed answer that several libraries register under
// names of their own. They capture nothing and never lock the shared state,
// but they still check their arguments the way a real body would.
#pragma once

#include "vm/native_call.h"

namespace hll::hll_stub {

// Reads argument 0 as an int and answers Bool false: the queries of features
// the engine never has on (loading in the background, visibility data, the
// scroll bars of a multi-line text box).
vm::HllFunction false_for_int_arg();

}  // namespace hll::hll_stub
