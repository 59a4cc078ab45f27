// Library functions that several libraries register under names of their own
// and that answer without touching any state.
#pragma once

#include "vm/native_call.h"

namespace hll::hll_stub {

// Reads argument 0 as an int and answers Bool false; it captures nothing.
// With no argument: "missing HLL argument 0"; with a cell of another kind:
// "expected int HLL arg, got {}".
vm::HllFunction false_for_int_arg();

}  // namespace hll::hll_stub
