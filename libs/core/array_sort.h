// The Array library's value sorts and duplicate removal: the order of a
// one-at-a-time stable insertion sort, computed in O(n log n).
#pragma once

#include <cstdint>
#include <vector>

#include "vm/page.h"
#include "vm/vm.h"

namespace libs::core_lib::array {

// The element order AscSort (or DescSort) gives the array: indices into the
// elements. Strings must all be live; the first dead one the insertion sort
// would meet is the error.
vm::VmResult<std::vector<int32_t>> sorted_order(vm::Vm& vm, const vm::Page& p, bool descending);

// The indices of the elements Unique keeps, in order; the caller has checked
// the element type and width.
vm::VmResult<std::vector<int32_t>> unique_kept(vm::Vm& vm, const vm::Page& p, int32_t element_type);

}  // namespace libs::core_lib::array
