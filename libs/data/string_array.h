// Lists of game strings stored into script arrays: a new array in a new heap
// slot, or the array a slot already holds replaced in place.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vexlon_string.h"
#include "vm/vm.h"

namespace libs::data_lib {

// A new one-dimensional array of strings, one new string slot per name;
// answers the array's slot.
int32_t new_string_array(vm::Vm& vm, const std::vector<core::VexlonString>& names);

// Replaces what slot n holds with a new array of the strings. A negative n
// does nothing; a slot that is out of range, free, a string or no page fails
// with "invalid page index: {}", and a name past the string limit with the
// machine's string-too-long error, both before the old array is released.
// The slot keeps its number and references.
vm::VmResult<void> fill_string_array(vm::Vm& vm, vm::VmHost& host, int32_t n,
                                     const std::vector<core::VexlonString>& names);

}  // namespace libs::data_lib
