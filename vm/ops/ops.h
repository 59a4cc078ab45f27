// The instruction families behind the executor's one dispatch switch. Each
// answers the instruction's advance or a VmError; internal to the machine.
#pragma once

#include <cstdint>

#include "script/instructions.h"
#include "vm/vm.h"

namespace vm::ops {

// One instruction of a family with its opcode known when compiled: the
// family's switch folds to the one case. The general executor and the run
// loop's own entries both call them, the executor from its one switch over
// the opcode list.
// Each is instantiated in its family's file for the opcodes of that family.
template <Opcode O>
VmResult<uint32_t> int_op(Vm& vm, const DecodedInstruction& ins, VmHost& host);
template <Opcode O>
VmResult<uint32_t> flow_op(Vm& vm, const DecodedInstruction& ins, VmHost& host);
template <Opcode O>
VmResult<uint32_t> float_op(Vm& vm, const DecodedInstruction& ins);
template <Opcode O>
VmResult<uint32_t> string_op(Vm& vm, const DecodedInstruction& ins, VmHost& host);
template <Opcode O>
VmResult<uint32_t> array_op(Vm& vm, const DecodedInstruction& ins, VmHost& host);
template <Opcode O>
VmResult<uint32_t> delegate_op(Vm& vm, const DecodedInstruction& ins, VmHost& host);
template <Opcode O>
VmResult<uint32_t> sh_op(Vm& vm, const DecodedInstruction& ins, VmHost& host);
template <Opcode O>
VmResult<uint32_t> x_op(Vm& vm, const DecodedInstruction& ins, VmHost& host);

// VM_OPS_PICK(F, X, fam, ident) expands X(ident) when the family column `fam`
// of an opcode list row is F, and to nothing otherwise, so a family's file
// instantiates and switches over exactly its own opcodes. The test pastes the
// two names into one that only a match defines.
#define VM_OPS_SAME_Core_Core ~, 1
#define VM_OPS_SAME_Int_Int ~, 1
#define VM_OPS_SAME_Flow_Flow ~, 1
#define VM_OPS_SAME_Float_Float ~, 1
#define VM_OPS_SAME_String_String ~, 1
#define VM_OPS_SAME_Array_Array ~, 1
#define VM_OPS_SAME_Delegate_Delegate ~, 1
#define VM_OPS_SAME_ShortForm_ShortForm ~, 1
#define VM_OPS_SAME_Extended_Extended ~, 1
#define VM_OPS_SAME_Illegal_Illegal ~, 1
#define VM_OPS_SECOND_(a, b, ...) b
#define VM_OPS_SECOND(...) VM_OPS_SECOND_(__VA_ARGS__)
#define VM_OPS_IS(...) VM_OPS_SECOND(__VA_ARGS__, 0, ~)
#define VM_OPS_SAME(a, b) VM_OPS_IS(VM_OPS_SAME_##a##_##b)
#define VM_OPS_WHEN_1(...) __VA_ARGS__
#define VM_OPS_WHEN_0(...)
#define VM_OPS_WHEN_(c) VM_OPS_WHEN_##c
#define VM_OPS_WHEN(c) VM_OPS_WHEN_(c)
#define VM_OPS_PICK(F, X, fam, ident) VM_OPS_WHEN(VM_OPS_SAME(F, fam))(X(ident))

// A_PUSHBACK of word v onto the array held in variable `var` of the page in
// slot `page`, when that array is allocated and the push succeeds. Answers
// false, with everything as it was, where the general way must run instead
// (a page without its record, a null array, an error to report).
bool push_back_allocated(Vm& vm, int32_t page, int32_t var, int32_t v, VmHost& host);

// Whether the run loop's table gives the opcode an entry of its own rather
// than the general executor's; answers once the run loop has run.
bool has_own_entry(uint16_t opcode);

// Asks the host whether it wants a state snapshot and hands one over if so.
void offer_snapshot(Vm& vm, VmHost& host);

// The cold error constructors the hot paths share.
[[gnu::cold]] VmError stack_underflow();
[[gnu::cold]] VmError out_of_bounds(int32_t page, int32_t var);
// The limits that stop a script growing without end, and a failed allocation.
[[gnu::cold]] VmError value_stack_overflow();
[[gnu::cold]] VmError string_too_long(std::size_t bytes);
[[gnu::cold]] VmError out_of_memory();

// The length of a new string about to be built, checked against the cap and
// against the heap's byte budget (the text is counted when it enters a slot).
inline VmResult<void> check_string_length(Heap& h, std::size_t bytes) {
  if (bytes > Vm::kMaxStringBytes) [[unlikely]]
    return std::unexpected(string_too_long(bytes));
  if (!h.has_room(bytes + Heap::kTextOverhead)) [[unlikely]]
    return std::unexpected(VmError::heap_too_large(h.counted_bytes() + bytes + Heap::kTextOverhead, h.byte_limit()));
  return {};
}
// The same for a string growing in place to `bytes` by `growth` bytes, which
// are counted now (twice: a text's room doubles as it grows).
inline VmResult<void> check_string_growth(Heap& h, std::size_t bytes, std::size_t growth) {
  if (bytes > Vm::kMaxStringBytes) [[unlikely]]
    return std::unexpected(string_too_long(bytes));
  return heap::reserve_bytes(h, 2 * growth);
}

// S_EQUALE, S_NOTE, S_LT, S_GT, S_LTE or S_GTE of two texts: 1 or 0.
template <Opcode O>
[[gnu::always_inline]] inline int32_t compare_strings(const core::VexlonString& a, const core::VexlonString& b) {
  if constexpr (O == Opcode::S_EQUALE || O == Opcode::S_NOTE) {
    const bool eq = a.same_buffer(b) || a.view() == b.view();
    return (O == Opcode::S_EQUALE) == eq ? 1 : 0;
  } else {
    const int c = a.view().compare(b.view());
    return O == Opcode::S_LT ? c < 0 : O == Opcode::S_GT ? c > 0 : O == Opcode::S_LTE ? c <= 0 : c >= 0;
  }
}

// Integer division and remainder as scripts see them: a zero divisor gives 0,
// and the one quotient that overflows stays INT32_MIN.
[[gnu::always_inline]] inline int32_t int_div(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}
[[gnu::always_inline]] inline int32_t int_mod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

// A variable of a call's local page whose words are still on the frame-word
// stack (vm/frames.h), or null. Such frames are the innermost ones, and the
// page looked at is nearly always the innermost frame's.
inline int32_t* frame_var_ptr(Vm& vm, int32_t page, int32_t var) {
  for (auto it = vm.frames.rbegin(); it != vm.frames.rend() && it->words_at >= 0; ++it) {
    if (it->page_slot != page) continue;
    if (var < 0 || static_cast<uint32_t>(var) >= it->word_count) return nullptr;
    return vm.frame_words.data() + it->words_at + var;
  }
  return nullptr;
}

// A page variable's word by reference, checked like every page access.
[[gnu::always_inline]] inline int32_t* var_ptr(Vm& vm, int32_t page, int32_t var) {
  if (page < 0 || static_cast<std::size_t>(page) >= vm.heap.size()) return nullptr;
  const HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(page));
  if (s.ref_count <= 0) return nullptr;
  Page* p = s.page();
  if (!p) return s.frame_words ? frame_var_ptr(vm, page, var) : nullptr;
  if (var < 0 || static_cast<std::size_t>(var) >= p->values.size()) return nullptr;
  return &p->values[static_cast<std::size_t>(var)];
}

}  // namespace vm::ops
