// Struct assignment by value: the destination slot keeps its number and every
// holder of it sees the copied contents.
#pragma once

#include <cstdint>

#include "vm/vm_error.h"

namespace vm {

class Vm;
class VmHost;

// Gives slot `dst` a deep copy of the page in slot `src`, after running the
// destination's destructor and releasing what its old page referenced.
VmResult<void> assign_struct_ref(Vm& vm, int32_t dst, int32_t src, VmHost& host);

}  // namespace vm
