// The view of a script array shared by the Array library's functions: slot
// validation, element width and type, and the element routines (length,
// removal, ordering, equality, the element test that runs script callbacks).
#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "vm/native_call.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace libs::core_lib::array {

// Arrays never grow past this many words: the virtual machine's own limit.
inline constexpr int64_t kMaxArrayWords = int64_t{1} << 24;

// The page of a live, non-string slot: nullptr for a null page; anything else
// is "invalid page index: {}".
vm::VmResult<vm::Page*> page_or_null(vm::Vm& vm, int32_t slot);
// As page_or_null, with a null page an error too.
vm::VmResult<vm::Page*> page_of(vm::Vm& vm, int32_t slot);

// The element types whose word owns one reference of the slot it names.
bool is_heap_kind(int32_t data_type);
// The declared types of a comparator's first two non-void parameters; null where missing.
std::pair<const script::AinType*, const script::AinType*> comparator_param_types(const vm::Vm& vm, int32_t function);

int32_t width(const vm::Page& p);
int32_t count(const vm::Page& p);
int32_t element_type(const vm::Page& p);
// The data type the page reports for word n.
int32_t word_type(const vm::Vm& vm, const vm::Page& p, int32_t n);

// The element count; 0 for a negative slot or a null page.
vm::VmResult<int32_t> array_len(vm::Vm& vm, int32_t slot);
vm::VmResult<void> erase_array_element(vm::Vm& vm, int32_t slot, int32_t i, vm::VmHost& host);
vm::VmResult<void> append_array_copy(vm::Vm& vm, int32_t dst, int32_t src);
vm::VmResult<bool> array_element_less(vm::Vm& vm, int32_t slot, int32_t a, int32_t b);
vm::VmResult<bool> array_elements_equal(vm::Vm& vm, int32_t a, int32_t i, int32_t b, int32_t j);
vm::VmResult<void> check_flat_int_array(const vm::Page& p);

// The element test: a callback's result on element i, or the three-way
// comparison of element i with a raw key.
vm::VmResult<int32_t> test_array_element(vm::Vm& vm, int32_t slot, int32_t i, const vm::HllValue& x,
                                         vm::VmHost& host);

// Removes words [from, from + n) and releases the first word of each removed
// element by its reported type, with destructors, in order.
vm::VmResult<void> remove_elements(vm::Vm& vm, int32_t slot, int32_t first, int32_t n, vm::VmHost& host);

}  // namespace libs::core_lib::array
