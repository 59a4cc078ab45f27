// The script arrays that library functions fill. A writer gives a slot a new
// array of the kind it writes, or writes into the array the slot holds when
// that array is of its kind. It never writes into a page of another kind: the
// global page, a struct or a frame's locals would lose the script's
// variables, and an array of strings, structs or arrays would have its
// elements read as heap slots they are not.
#pragma once

#include <cstdint>

#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/vm_error.h"

namespace hll::script_array {

// Whether the page is a one-dimensional array whose elements are `element`.
bool holds(const vm::Page& page, script::AinDataType element);

// The array a writer of `element` values may write into: the page of a live
// slot that holds such an array, or null for a live slot without a page (the
// writer then makes one). A slot that is out of range, not live, a string or
// holds a page of another kind is "invalid page index: {}".
vm::VmResult<const vm::Page*> writable(const vm::Heap& heap, int32_t slot, script::AinDataType element);

}  // namespace hll::script_array
