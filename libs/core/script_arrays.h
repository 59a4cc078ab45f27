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
// The same for an array of new string slots, or, with nothing made, the
// string-too-long error for a text past the string limit or the heap's error
// when it could not take them (check_new_strings).
vm::VmResult<vm::HllRet> new_string_array(vm::Heap& heap, std::vector<core::VexlonString> texts);

// Room in the heap for `count` new string slots whose texts take `text_bytes`
// (each text no other holder keeps: its bytes and vm::Heap::kTextOverhead)
// and the array page of their words, or the error the run loop would stop the
// script with once they were made: the slot limit first, then the byte
// budget. A list is refused with this before it is built, so a script cannot
// make a library build millions of strings it would never be given.
vm::VmResult<void> check_new_strings(vm::Heap& heap, std::size_t count, std::size_t text_bytes);
// What the heap counts for a text that enters a slot of its own.
std::size_t counted_text_bytes(const core::VexlonString& text);

// Whether `slot` may take a new array: a live slot that is no string slot and
// holds a page or the null page.
bool holds_array_target(const vm::Heap& heap, int32_t slot);
// Replaces the array held by `slot` with a new array of `texts`. The slot must
// be a live array slot (or the null page); the old array is released, and the
// new strings are refused as new_string_array refuses them.
vm::VmResult<void> store_string_array(vm::HllContext& ctx, int32_t slot, std::vector<core::VexlonString> texts);

}  // namespace libs::core_lib
