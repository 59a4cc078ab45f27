// New one-dimensional script arrays built by library functions, and storing a
// list of texts into an array variable the script passed by reference.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vexlon_string.h"
#include "vm/heap.h"
#include "vm/native_call.h"

namespace libs::core_lib {

// A new array in a new heap slot; the caller receives its one reference.
vm::HllRet new_array(vm::Heap& heap, int32_t array_code, int32_t element_code, std::vector<int32_t> words);
vm::HllRet new_string_array(vm::Heap& heap, std::vector<core::VexlonString> texts);

// Whether `slot` may take a new array: a live slot that is no string slot and
// holds a page or the null page.
bool holds_array_target(const vm::Heap& heap, int32_t slot);
// Replaces the array held by `slot` with a new array of `texts`. The slot must
// be a live array slot (or the null page); the old array is released.
vm::VmResult<void> store_string_array(vm::HllContext& ctx, int32_t slot, std::vector<core::VexlonString> texts);

}  // namespace libs::core_lib
