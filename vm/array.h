// Script arrays: allocation, resizing, copy, fill, search and sort of the
// ARRAY pages held in heap slots.
//
// The resizing operations own the page while they run: the instruction takes
// the page out of its slot (the slot holds a null page meanwhile) and puts the
// answered page back, so the array keeps its slot number. They work on the
// page they are handed by reference and change it only once nothing can fail
// any more, so that a failed operation leaves the caller the original page to
// put back. Copy, fill, search and sort work on the page in its slot and take
// snapshots before running script code, which may change any array.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "script/ain_type.h"
#include "vm/heap.h"
#include "vm/vm_error.h"

namespace script {
struct AinType;
}  // namespace script

namespace vm {

class Vm;
class VmHost;

// The element type of an array page: its generic element type, else the one
// its array code implies, else the code itself (0 when the code is unknown).
int32_t array_element_type(const Page& p);

// The payload of a live page slot taken out, leaving a null page behind; a
// null page answers an empty pointer. A free, string or out-of-range slot is
// "invalid page index: {}".
VmResult<OptPage> take_array_page(Heap& h, int32_t slot);

// Drops every heap reference the page holds, last element first, running
// struct destructors on the way.
VmResult<void> release_members(Vm& vm, const Page& page, VmHost& host);

VmResult<OptPage> alloc_ranked_array(Vm& vm, int32_t rank, std::span<const int32_t> sizes, int32_t data_type,
                                     int32_t struct_type, bool construct, int32_t element_type, VmHost& host);
// A one-dimensional array (nested generic arrays for further sizes) of the
// declared element type, each element taking that type's number of words.
VmResult<OptPage> alloc_array(Vm& vm, const script::AinType& element, std::span<const int32_t> sizes, bool construct,
                              VmHost& host);
VmResult<void> array_realloc(Vm& vm, OptPage& page, int32_t rank, std::span<const int32_t> sizes, int32_t data_type,
                             int32_t struct_type, bool construct, int32_t element_type, VmHost& host);
VmResult<void> array_push_back(Vm& vm, OptPage& page, int32_t value, int32_t data_type, int32_t struct_type,
                               int32_t element_type, VmHost& host);
VmResult<void> array_pop_back(Vm& vm, OptPage& page, VmHost& host);
VmResult<void> array_insert(Vm& vm, OptPage& page, int32_t index, int32_t value, int32_t data_type, int32_t struct_type,
                            int32_t element_type, VmHost& host);
// Answers 1 when an element was removed, else 0.
VmResult<int32_t> array_erase(Vm& vm, OptPage& page, int32_t index, VmHost& host);

VmResult<void> array_copy(Vm& vm, int32_t dst, int32_t dst_index, int32_t src, int32_t src_index, int32_t count,
                          VmHost& host);
VmResult<int32_t> array_fill(Vm& vm, int32_t slot, int32_t start, int32_t count, int32_t value, VmHost& host);
VmResult<int32_t> array_find(Vm& vm, int32_t slot, int32_t start, int32_t end, int32_t value, int32_t compare,
                             VmHost& host);
VmResult<int32_t> pop_compare_function(Vm& vm);
VmResult<void> array_sort(Vm& vm, int32_t slot, int32_t compare, VmHost& host);
VmResult<void> sort_array_by_member(Vm& vm, int32_t slot, int32_t member);
// The Array library's sort: a stable merge sort of element indices of the
// array in `slot`, asking `compare` (run on `struct_page`) whether the right
// element goes first; each element is handed in the form its parameter takes.
VmResult<void> sort_by_script_function(Vm& vm, std::vector<int32_t>& indices, int32_t slot,
                                       const script::AinType& first_type, const script::AinType& second_type,
                                       int32_t compare, int32_t struct_page, VmHost& host);

namespace core_hll {
// The element kinds whose word owns one reference of the slot it names
// (strings, structs, arrays, delegates); a callback parameter of one of them
// receives a copy of its own.
bool is_heap_kind(int32_t data_type);
// Pushes element i of the array in `slot` as one argument of a parameter
// declared as `param`: a reference (slot and word index), an owned copy, the
// words of an optional or an interface, or the word itself. A wrapper
// parameter goes by its inner type.
VmResult<void> push_array_element(Vm& vm, int32_t slot, int32_t i, const script::AinType& param);
// As above for a parameter declared by its data-type code alone.
VmResult<void> push_array_element(Vm& vm, int32_t slot, int32_t i, int32_t param_type);
}  // namespace core_hll

}  // namespace vm
