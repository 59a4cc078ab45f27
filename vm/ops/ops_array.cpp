// Instruction family: arrays and struct references held in heap slots.
#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "script/ain.h"
#include "vm/array.h"
#include "vm/ops/ops.h"
#include "vm/struct_ops.h"

namespace vm::ops {

namespace {

// The array slot check of the instructions that only read an array.
VmResult<const Page*> array_at(const Vm& vm, int32_t a) {
  // Three outcomes: a page for an allocated array, nullptr for a live slot holding a null page (an
  // array not yet allocated, which is no error), and an error for a dead slot, a string slot or a
  // live slot with neither kind of page. Callers must therefore test the pointer before using it.
  const Heap& h = vm.heap;
  if (!h.is_live(a) || h.slot(static_cast<std::size_t>(a)).is_string)
    return std::unexpected(VmError::invalid_page_index(a));
  const HeapSlot& s = h.slot(static_cast<std::size_t>(a));
  if (s.is_null_page()) return nullptr;
  if (const Page* p = s.page()) return p;
  return std::unexpected(VmError::invalid_page_index(a));
}

// What the declaration of the variable holding an array tells the resizing
// operations: data type, struct type and the generic element type.
struct ArrayDecl {
  // The heap slot the variable holds, already checked by array_at; it may still be a null page.
  int32_t slot;
  int32_t data;
  int32_t struc;
  // -1 when the declaration names no separate element type.
  int32_t element;
};

// Follows a reference to the variable holding an array. The page and index are checked first,
// since both come from the script's stack; the variable's word is then the array's slot.
VmResult<ArrayDecl> declared_array(const Vm& vm, PageRef r) {
  const Page* p = vm.heap.live_page(r.page);
  if (!p) return std::unexpected(VmError::invalid_page_index(r.page));
  if (r.var < 0 || static_cast<std::size_t>(r.var) >= p->values.size())
    return std::unexpected(
        VmError::invalid_page_variable_index(r.var, p->values.size()));
  const VarDecl d = page::var_decl(*p, vm.image, r.var);
  const script::AinType* full = nullptr;
  const auto i = static_cast<std::size_t>(r.var);
  // The owning page's kind decides which table of the image has the full type, with p->index
  // picking the function or struct. An index outside its table, or another kind of page, leaves
  // `full` null and the element type at -1 instead of failing.
  switch (p->page_type) {
    case PageType::GlobalPage:
      if (i < vm.image.globals.size()) full = &vm.image.globals[i].type;
      break;
    case PageType::LocalPage:
      if (p->index >= 0 && static_cast<std::size_t>(p->index) < vm.image.functions.size() &&
          i < vm.image.functions[static_cast<std::size_t>(p->index)].vars.size())
        full = &vm.image.functions[static_cast<std::size_t>(p->index)].vars[i].type;
      break;
    case PageType::StructPage:
      if (p->index >= 0 && static_cast<std::size_t>(p->index) < vm.image.structs.size() &&
          i < vm.image.structs[static_cast<std::size_t>(p->index)].members.size())
        full = &vm.image.structs[static_cast<std::size_t>(p->index)].members[i].type;
      break;
    default: break;
  }
  // Only the generic array takes its element type from the declaration; the
  // legacy array codes imply theirs.
  const int32_t element =
      (d.data == code_of(AinDataType::Array) || d.data == code_of(AinDataType::RefArray)) && full && full->array_type ? static_cast<int32_t>(full->array_type->data) : -1;
  const int32_t a = p->values[i];
  // Only the check matters here; the page is dropped, and a null page passes because the resizing
  // operations also start from unallocated arrays.
  TRY(array_at(vm, a));
  return ArrayDecl{a, d.data, d.struc, element};
}

// Take-out-and-put-back: the operation works on the page while the slot holds
// a null page, and whatever it leaves is put back, the original page included
// when the operation failed.
template <typename Op>
VmResult<void> with_page(Vm& vm, int32_t slot, Op op) {
  OptPage page = TRY(take_array_page(vm.heap, slot));
  // The result is kept unexamined: a TRY here would return early and lose the page, leaving the
  // slot null.
  auto r = op(page);
  TRY(heap::replace_page(vm.heap, slot, std::move(page)));
  return r;
}

// The count lies on top with that many sizes under it, and two more words must remain for the
// array's reference. With 3, 4, 2 on top, r is 2, the sizes become {3, 4} in the order pushed, and
// the stack then ends at the reference. A negative count is reported as an underflow before it can
// be used as a length.
VmResult<std::vector<int32_t>> pop_sizes(Vm& vm) {
  const int32_t r = TRY(pop_value(vm));
  if (r < 0 || vm.stack.size() < static_cast<std::size_t>(r) + 2) return std::unexpected(VmError::stack_underflow());
  std::vector<int32_t> sizes(vm.stack.end() - r, vm.stack.end());
  vm.stack.resize(vm.stack.size() - static_cast<std::size_t>(r));
  return sizes;
}

// A_REALLOC (`keep`) hands the existing page to array_realloc, while A_ALLOC discards the old
// contents and builds anew.
VmResult<void> alloc(Vm& vm, bool keep, VmHost& host) {
  const std::vector<int32_t> sizes = TRY(pop_sizes(vm));
  const auto rank = static_cast<int32_t>(sizes.size());
  const ArrayDecl d = TRY(declared_array(vm, TRY(pop_reference(vm))));
  if (keep)
    return with_page(vm, d.slot, [&](OptPage& p) {
      return array_realloc(vm, p, rank, sizes, d.data, d.struc, true, d.element, host);
    });
  // From here the slot holds a null page, and the old members are released before the new array is
  // built. If building fails, the slot stays null and the old contents are gone, unlike the `keep`
  // path, which puts its page back.
  OptPage old = TRY(take_array_page(vm.heap, d.slot));
  if (old) TRY(release_members(vm, *old, host));
  auto fresh = alloc_ranked_array(vm, rank, sizes, d.data, d.struc, true, d.element, host);
  if (!fresh) return std::unexpected(std::move(fresh).error());
  return heap::replace_page(vm.heap, d.slot, std::move(*fresh));
}

// An unallocated array reaches array_dim_len as nullptr, so that function settles its length.
VmResult<int32_t> numof(const Vm& vm, int32_t a, int32_t k) {
  const Page* p = TRY(array_at(vm, a));
  return heap::array_dim_len(vm.heap, p, k);
}

// Operands come off in the reverse of the order they were pushed, so each case reads its last
// operand first and the array last. Words already popped are not pushed back when a later step
// fails.
template <Opcode O>
VmResult<void> exec(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    case op(Opcode::A_ALLOC):
    case op(Opcode::A_REALLOC): return alloc(vm, opcode == op(Opcode::A_REALLOC), host);
    case op(Opcode::A_FREE): {
      const int32_t a = TRY(pop_reference_value(vm));
      // Nothing is put back, so the slot itself stays live as a null page: A_EMPTY then answers 1
      // and the variable can be allocated again.
      OptPage old = TRY(take_array_page(vm.heap, a));
      if (old) TRY(release_members(vm, *old, host));
      return {};
    }
    case op(Opcode::A_NUMOF): {
      const int32_t k = TRY(pop_value(vm));
      const int32_t a = TRY(pop_reference_value(vm));
      push(vm, TRY(numof(vm, a, k)));
      return {};
    }
    case op(Opcode::A_COPY): {
      const int32_t n = TRY(pop_value(vm));
      const int32_t ss = TRY(pop_value(vm));
      // The source array is a bare slot number on the stack, while the destination below is found
      // through a reference.
      const int32_t src = TRY(pop_value(vm));
      const int32_t ds = TRY(pop_value(vm));
      const int32_t a = TRY(pop_reference_value(vm));
      TRY(array_copy(vm, a, ds, src, ss, n, host));
      // Answers the count asked for; A_FILL instead answers what array_fill returns.
      push(vm, n);
      return {};
    }
    case op(Opcode::A_FILL): {
      const int32_t v = TRY(pop_value(vm));
      const int32_t n = TRY(pop_value(vm));
      const int32_t start = TRY(pop_value(vm));
      const int32_t a = TRY(pop_reference_value(vm));
      push(vm, TRY(array_fill(vm, a, start, n, v, host)));
      return {};
    }
    case op(Opcode::A_PUSHBACK): {
      const int32_t v = TRY(pop_value(vm));
      const ArrayDecl d = TRY(declared_array(vm, TRY(pop_reference(vm))));
      return with_page(vm, d.slot,
                       [&](OptPage& p) { return array_push_back(vm, p, v, d.data, d.struc, d.element, host); });
    }
    case op(Opcode::A_POPBACK): {
      const int32_t a = TRY(pop_reference_value(vm));
      return with_page(vm, a, [&](OptPage& p) { return array_pop_back(vm, p, host); });
    }
    case op(Opcode::A_EMPTY): {
      const int32_t a = TRY(pop_reference_value(vm));
      const Page* p = TRY(array_at(vm, a));
      // An unallocated array and one of length zero both count as empty.
      push(vm, !p || p->values.empty() ? 1 : 0);
      return {};
    }
    case op(Opcode::A_ERASE): {
      const int32_t i = TRY(pop_value(vm));
      const int32_t a = TRY(pop_reference_value(vm));
      // The erase result travels out through this variable, and is pushed only once the page is
      // back in its slot.
      int32_t erased = 0;
      TRY(with_page(vm, a, [&](OptPage& p) -> VmResult<void> {
        erased = TRY(array_erase(vm, p, i, host));
        return {};
      }));
      push(vm, erased);
      return {};
    }
    case op(Opcode::A_INSERT): {
      const int32_t v = TRY(pop_value(vm));
      const int32_t i = TRY(pop_value(vm));
      const ArrayDecl d = TRY(declared_array(vm, TRY(pop_reference(vm))));
      return with_page(vm, d.slot,
                       [&](OptPage& p) { return array_insert(vm, p, i, v, d.data, d.struc, d.element, host); });
    }
    case op(Opcode::A_SORT): {
      const int32_t f = TRY(pop_compare_function(vm));
      const int32_t a = TRY(pop_reference_value(vm));
      return array_sort(vm, a, f, host);
    }
    case op(Opcode::A_SORT_MEM): {
      const int32_t m = TRY(pop_value(vm));
      const int32_t a = TRY(pop_reference_value(vm));
      return sort_array_by_member(vm, a, m);
    }
    case op(Opcode::A_FIND): {
      const int32_t f = TRY(pop_compare_function(vm));
      const int32_t v = TRY(pop_value(vm));
      const int32_t end = TRY(pop_value(vm));
      const int32_t start = TRY(pop_value(vm));
      const int32_t a = TRY(pop_reference_value(vm));
      // The value searched for must live through the whole search, so a string is released only
      // afterwards.
      const int32_t i = TRY(array_find(vm, a, start, end, v, f, host));
      push(vm, i);
      // The searched-for string was an owned slot handed to the instruction.
      if (const Page* p = TRY(array_at(vm, a)); p && array_element_type(*p) == code_of(AinDataType::String)) TRY(heap::release(vm, v, host));
      return {};
    }
    case op(Opcode::A_REVERSE): {
      const int32_t a = TRY(pop_reference_value(vm));
      const Page* p = TRY(array_at(vm, a));
      // Reverses the words in place, so {1, 2, 3} becomes {3, 2, 1}. No element gains or loses an
      // owner, hence no reference counting; for nested arrays only the outer order changes.
      if (p)
        std::reverse(vm.heap.slot(static_cast<std::size_t>(a)).page()->values.begin(),
                     vm.heap.slot(static_cast<std::size_t>(a)).page()->values.end());
      return {};
    }
    case op(Opcode::A_REF): {
      const int32_t a = TRY(pop_value(vm));
      // From version 14 on, -1 passes through as a null reference instead of being looked up as a
      // slot.
      if (vm.version() >= 14 && a == -1) {
        push(vm, -1);
        return {};
      }
      // From version 11 on the slot's content decides: a string gets a new slot, a struct page is
      // shared by adding a reference, and anything else falls through to the page copy below,
      // which older versions use for every slot.
      if (vm.version() >= 11) {
        if (!vm.heap.is_live(a)) return std::unexpected(VmError::invalid_page_index(a));
        const HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(a));
        if (s.is_string) {
          const core::VexlonString* t = s.string();
          if (!t) return std::unexpected(VmError::invalid_string_index(a));
          push(vm, heap::alloc_string(vm.heap, *t));
          return {};
        }
        if (s.is_empty()) return std::unexpected(VmError::invalid_page_index(a));
        if (const Page* p = s.page(); p && p->page_type == PageType::StructPage) {
          TRY(heap::ref(vm.heap, a));
          push(vm, a);
          return {};
        }
      }
      OptPage copy = TRY(heap::copy_page_slot(vm.heap, a));
      push(vm, heap::alloc_page(vm.heap, std::move(copy)));
      return {};
    }
    // The array comes from the instruction's own operand, a global here and a member in the next
    // case, so nothing is popped.
    case op(Opcode::A_NUMOF_GLOB_1): {
      const int32_t a = TRY(read_global(vm, ins.args[0]));
      push(vm, TRY(numof(vm, a, 1)));
      return {};
    }
    case op(Opcode::A_NUMOF_STRUCT_1): {
      const int32_t a = TRY(read_member(vm, ins.args[0]));
      push(vm, TRY(numof(vm, a, 1)));
      return {};
    }
    case op(Opcode::SR_REF): {
      const int32_t s = TRY(pop_reference_value(vm));
      OptPage copy = TRY(heap::copy_page_slot(vm.heap, s));
      push(vm, heap::alloc_page(vm.heap, std::move(copy)));
      return {};
    }
    // Like SR_REF, but the slot number itself is on the stack, with no reference to read it
    // through.
    case op(Opcode::SR_REF2): {
      const int32_t s = TRY(pop_value(vm));
      OptPage copy = TRY(heap::copy_page_slot(vm.heap, s));
      push(vm, heap::alloc_page(vm.heap, std::move(copy)));
      return {};
    }
    case op(Opcode::SR_ASSIGN):
    case op(Opcode::X_SET): {
      // Only SR_ASSIGN in versions 2 to 10 has this extra word on top; popping it for X_SET or
      // another version would shift every operand after it.
      if (opcode == op(Opcode::SR_ASSIGN) && vm.version() >= 2 && vm.version() <= 10)
        TRY(pop_value(vm));  // the struct type
      const int32_t s = TRY(pop_value(vm));
      // Before version 14 the destination is the struct's slot; from then on it is a reference to
      // the variable, which may hold -1 and can be given a new slot.
      if (vm.version() < 14) {
        const int32_t d = TRY(pop_value(vm));
        TRY(assign_struct_ref(vm, d, s, host));
        push(vm, s);
        return {};
      }
      const PageRef r = TRY(pop_reference(vm));
      const int32_t d = TRY(heap::read_var(vm.heap, r.page, r.var));
      // Four cases by null side. With d = -1 and s = 7, page 7 is copied into a new slot and the
      // variable receives that slot's number, while 7 is pushed as the result. With both at -1
      // nothing is written.
      if (d == -1 && s != -1) {
        OptPage copy = TRY(heap::copy_page_slot(vm.heap, s));
        const int32_t slot = heap::alloc_page(vm.heap, std::move(copy));
        if (auto w = heap::write_var(vm.heap, r.page, r.var, slot); !w) {
          // The variable never took the new slot, so its one reference is given up here or the
          // copy would leak.
          heap::unref(vm.heap, slot);
          return w;
        }
      } else if (d != -1 && s == -1) {
        // The variable is cleared before the release, so it no longer names the old slot while
        // that struct may be torn down.
        TRY(heap::write_var(vm.heap, r.page, r.var, -1));
        TRY(heap::release(vm, d, host));
      } else if (d != -1) {
        TRY(assign_struct_ref(vm, d, s, host));
      }
      push(vm, s);
      return {};
    }
    case op(Opcode::SR_REFREF): {
      // Replaces the reference by the slot it leads to, taking no new reference on that slot.
      push(vm, TRY(pop_reference_value(vm)));
      return {};
    }
    default: return std::unexpected(VmError::illegal_opcode(opcode, ins.address));
  }
}

}  // namespace

// Every test up to the take-out only reads, so an early false leaves the machine untouched for the
// general way.
bool push_back_allocated(Vm& vm, int32_t page, int32_t var, int32_t v, VmHost& host) {
  const Page* r = vm.heap.live_page(page);
  if (!r || var < 0 || static_cast<std::size_t>(var) >= r->values.size()) return false;
  const int32_t a = r->values[static_cast<std::size_t>(var)];
  if (!vm.heap.is_live(a)) return false;
  HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(a));
  auto* held = std::get_if<std::unique_ptr<Page>>(&s.payload);
  if (s.is_string || !held || !*held) return false;
  // The declaration only matters for an array not yet allocated, so the
  // page is taken out and put back as the general way does, without it.
  OptPage p = std::move(*held);
  // The slot must show a null page while the page is out, as in with_page, rather than a
  // moved-from pointer.
  s.payload = HeapSlot::NullPage{};
  const bool pushed = array_push_back(vm, p, v, 0, -1, -1, host).has_value();
  // The page goes back whether or not the push succeeded, and the slot is looked up again by
  // number, so nothing relies on `s` staying valid across the push. An error is reduced to false,
  // for the general way to report.
  vm.heap.slot(static_cast<std::size_t>(a)).payload = std::move(p);
  return pushed;
}

// The advance is answered only on success; an error from exec goes to the caller unchanged.
template <Opcode O>
VmResult<uint32_t> array_op(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  TRY(exec<O>(vm, ins, host));
  return ins.advance;
}

// The template's body is visible only here, so each array opcode is instantiated explicitly for
// the callers that see just the declaration.
#define VM_EACH(ident) template VmResult<uint32_t> array_op<Opcode::ident>(Vm&, const DecodedInstruction&, VmHost&);
// A row whose family is Array pastes to VM_OPS_SAME_Array_Array, which is defined and yields 1, so
// VM_EACH expands. An Int row pastes to VM_OPS_SAME_Array_Int, which is not defined, yields 0 and
// leaves nothing.
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(Array, VM_EACH, fam, ident)
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace vm::ops
