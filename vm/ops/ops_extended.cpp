// Instruction family: the extended X_ instructions of the newest images:
// multi-word moves, lexical environments, interface casts, optional values,
// typed array creation and typed string conversion.
#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "script/ain.h"
#include "core/encoding.h"
#include "vm/array.h"
#include "vm/ops/ops.h"

namespace vm::ops {

namespace {

VmError underflow() { return VmError::stack_underflow(); }

// The full declared type of variable x of the page in slot p, when it has one.
const script::AinType* declared_type(const Vm& vm, const Page& p, int32_t x) {
  // A negative x wraps to a huge value here, which does no harm because the next line returns
  // before i is used.
  const auto i = static_cast<std::size_t>(x);
  if (x < 0) return nullptr;
  switch (p.page_type) {
    case PageType::GlobalPage: return i < vm.image.globals.size() ? &vm.image.globals[i].type : nullptr;
    case PageType::LocalPage:
      if (p.index < 0 || static_cast<std::size_t>(p.index) >= vm.image.functions.size()) return nullptr;
      return i < vm.image.functions[static_cast<std::size_t>(p.index)].vars.size()
                 ? &vm.image.functions[static_cast<std::size_t>(p.index)].vars[i].type
                 : nullptr;
    case PageType::StructPage:
      if (p.index < 0 || static_cast<std::size_t>(p.index) >= vm.image.structs.size()) return nullptr;
      return i < vm.image.structs[static_cast<std::size_t>(p.index)].members.size()
                 ? &vm.image.structs[static_cast<std::size_t>(p.index)].members[i].type
                 : nullptr;
    // The elements share one type, so x is not checked against the array's length.
    case PageType::ArrayPage: return p.element_layout ? p.element_layout->type.get() : nullptr;
    default: return nullptr;
  }
}

// Replaces a structure slot with three words: slot, offset, and a last word that depends on the
// version. For an offset of 4 that is s 4 0 from version 14 and s 4 4 before it. A failed cast
// gives -1 0 1 or -1 0 -1.
VmResult<void> icast(Vm& vm, int32_t iface) {
  const int32_t s = TRY(pop_value(vm));
  const bool v14 = vm.version() >= 14;
  auto fail = [&] {
    push(vm, -1);
    push(vm, 0);
    push(vm, v14 ? 1 : -1);
  };
  // A negative slot counts as a failed cast that the script can test for, whereas a non-negative
  // slot without a live page is a VM error.
  if (s < 0) {
    fail();
    return {};
  }
  const Page* p = vm.heap.live_page(s);
  if (!p) return std::unexpected(VmError::invalid_page_index(s));
  if (p->page_type != PageType::StructPage)
    return std::unexpected(VmError::message("Interface cast requires a structure"));
  std::optional<int32_t> offset;
  // A structure cast to its own type needs no interface entry and has offset 0.
  if (iface == p->index) {
    offset = 0;
  } else if (p->index >= 0 && static_cast<std::size_t>(p->index) < vm.image.structs.size()) {
    for (const auto& pair : vm.image.structs[static_cast<std::size_t>(p->index)].interfaces)
      if (pair.struct_type == iface) {
        offset = pair.vtable_offset;
        break;
      }
  }
  if (!offset) {
    fail();
    return {};
  }
  push(vm, s);
  push(vm, *offset);
  push(vm, v14 ? 0 : *offset);
  return {};
}

VmResult<void> optional_set(Vm& vm, int32_t operand, VmHost& host) {
  // The low 16 bits give the word count, with 1 treated as 2, and bit 0x10000 forces the value to
  // be handled as RefStruct. So 0x10001 means two words with a RefStruct value.
  const int32_t low = operand & 0xffff;
  const std::size_t n = low == 1 ? 2 : static_cast<std::size_t>(low);
  // Besides the n value words, the stack must hold the two words of the destination reference.
  if ((n != 2 && n != 3) || vm.stack.size() < n + 2)
    return std::unexpected(VmError::message("Invalid optional assignment"));
  std::vector<int32_t> w(vm.stack.end() - static_cast<std::ptrdiff_t>(n), vm.stack.end());
  vm.stack.resize(vm.stack.size() - n);
  const PageRef r = TRY(pop_reference(vm));
  Page* p = vm.heap.live_page(r.page);
  if (!p) return std::unexpected(VmError::invalid_page_index(r.page));
  if (r.var < 0) return std::unexpected(VmError::message("Invalid optional index"));
  if (static_cast<std::size_t>(r.var) + n > p->values.size())
    return std::unexpected(VmError::message("Truncated optional"));
  const auto x = static_cast<std::size_t>(r.var);
  // The old words are saved before the overwrite, since they are needed afterwards to decide
  // whether a value has to be released, and which one.
  const int32_t old_first = p->values[x];
  const int32_t old_last = p->values[x + n - 1];
  int32_t t = 0;
  if (const script::AinType* d = declared_type(vm, *p, r.var)) {
    // For an Option, array_type holds the type of the contained value, and that type governs
    // copying and releasing.
    const script::AinType* inner = d->data == script::AinDataType::Option && d->array_type ? d->array_type.get() : d;
    t = static_cast<int32_t>(inner->data);
  }
  if ((operand & 0x10000) || t == code_of(AinDataType::Wrap) || t == code_of(AinDataType::UnknownType87) || t == code_of(AinDataType::IfaceWrap)) t = code_of(AinDataType::RefStruct);
  // A nonzero last word means empty, so -1 is stored and nothing is copied. Otherwise the variable
  // gets its own copy, made before the old value is released, so assigning an optional to itself
  // keeps the value alive.
  const int32_t first = w[n - 1] != 0 ? -1 : TRY(heap::copy_value(vm.heap, w[0], t));
  // The page is looked up again because copy_value works on the heap in between, and the earlier
  // pointer may no longer hold.
  p = vm.heap.live_page(r.page);
  if (!p) return std::unexpected(VmError::invalid_page_index(r.page));
  for (std::size_t i = 0; i < n; ++i) p->values[x + i] = w[i];
  p->values[x] = first;
  // Released last, since this may run script code through host, which then finds the new words
  // already in place. An optional that was empty had nothing to release.
  if (old_last == 0) TRY(heap::release_value(vm, old_first, t, true, host));
  // The original words go back as the result of the expression, with w[0] as it was popped and not
  // the stored copy.
  for (int32_t word : w) push(vm, word);
  return {};
}

VmResult<void> array_init(Vm& vm, int32_t construct, VmHost& host) {
  const int32_t len = TRY(pop_value(vm));
  const PageRef r = TRY(pop_reference(vm));
  const Page* p = vm.heap.live_page(r.page);
  if (!p) return std::unexpected(VmError::invalid_page_index(r.page));
  const script::AinType* d = declared_type(vm, *p, r.var);
  if (!d || !d->array_type) return std::unexpected(VmError::message("X_A_INIT destination has no element type"));
  // The single length makes this a one-dimensional array; the operand decides whether alloc_array
  // is asked to construct the elements.
  OptPage arr = TRY(alloc_array(vm, *d->array_type, std::span(&len, 1), construct != 0, host));
  const int32_t a = heap::alloc_page(vm.heap, std::move(arr));
  if (auto w = heap::write_var(vm.heap, r.page, r.var, a); !w) {
    // The variable did not take the array, so the new slot is given up here rather than left
    // without an owner.
    heap::unref(vm.heap, a);
    return w;
  }
  push(vm, a);
  return {};
}

VmResult<void> to_string(Vm& vm, int32_t t) {
  using enum script::AinDataType;
  switch (static_cast<script::AinDataType>(t)) {
    case Float: {
      const int32_t w = TRY(pop_value(vm));
      float f;
      // The stack word carries the bits of the float, so they are copied over unchanged; a cast
      // would convert the integer value instead.
      std::memcpy(&f, &w, 4);
      push_new_string(vm, core::encoding::format_float(6, f));
      return {};
    }
    case String:
      // The string slot on the stack is its own text; nothing is read.
      return {};
    case Bool: push_new_string(vm, core::VexlonString::from_raw(TRY(pop_value(vm)) != 0 ? "true" : "false")); return {};
    default: push_new_string(vm, core::VexlonString::from_raw(fmt::format("{}", TRY(pop_value(vm))))); return {};
  }
}

}  // namespace

template <Opcode O>
VmResult<uint32_t> x_op(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  const auto& a = ins.args;
  auto& st = vm.stack;
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    case op(Opcode::X_DUP): {
      if (a[0] <= 0) break;
      const auto n = static_cast<std::size_t>(a[0]);
      if (st.size() < n) return std::unexpected(underflow());
      // The words are copied out first because pushing changes the stack they would be read from.
      // With n = 2, a b becomes a b a b.
      const std::vector<int32_t> top(st.end() - static_cast<std::ptrdiff_t>(n), st.end());
      for (int32_t w : top) push(vm, w);
      break;
    }
    case op(Opcode::X_MOV): {
      if (a[0] < 0 || a[1] < 0 || a[1] > a[0] || st.size() < static_cast<std::size_t>(a[0]))
        return std::unexpected(underflow());
      const auto n = static_cast<std::size_t>(a[0]), k = static_cast<std::size_t>(a[1]);
      std::vector<int32_t> top(st.end() - static_cast<std::ptrdiff_t>(n), st.end());
      // Moves the top k words beneath the other n - k, keeping the order within both groups. With
      // n = 3 and k = 1, a b c becomes c a b.
      std::rotate(top.begin(), top.end() - static_cast<std::ptrdiff_t>(k), top.end());
      std::copy(top.begin(), top.end(), st.end() - static_cast<std::ptrdiff_t>(n));
      break;
    }
    case op(Opcode::X_REF): {
      const PageRef r = TRY(pop_reference(vm));
      for (int32_t i = 0; i < a[0]; ++i) push(vm, TRY(heap::read_var(vm.heap, r.page, r.var + i)));
      break;
    }
    case op(Opcode::X_ASSIGN): {
      const std::size_t n = a[0] > 0 ? static_cast<std::size_t>(a[0]) : 0;
      if (st.size() < n + 2) return std::unexpected(underflow());
      // The values lie above the destination reference, so they are set aside and cut off before
      // pop_reference can reach it. They are pushed again as the result. If a write fails part
      // way, the words before it stay written.
      const std::vector<int32_t> values(st.end() - static_cast<std::ptrdiff_t>(n), st.end());
      st.resize(st.size() - n);
      const PageRef r = TRY(pop_reference(vm));
      for (std::size_t i = 0; i < n; ++i) {
        TRY(heap::write_var(vm.heap, r.page, r.var + static_cast<int32_t>(i), values[i]));
        push(vm, values[i]);
      }
      break;
    }
    case op(Opcode::X_GETENV): {
      const int32_t s = TRY(pop_value(vm));
      const Page* p = vm.heap.live_page(s);
      if (!p) return std::unexpected(VmError::invalid_page_index(s));
      // A negative local_parent means the page has no enclosing environment, which is an error
      // here rather than a -1 on the stack.
      if (p->local_parent < 0) return std::unexpected(VmError::missing_lexical_environment());
      push(vm, p->local_parent);
      break;
    }
    case op(Opcode::X_ICAST): TRY(icast(vm, a[0])); break;
    case op(Opcode::X_OP_SET): TRY(optional_set(vm, a[0], host)); break;
    case op(Opcode::X_A_INIT): TRY(array_init(vm, a[0], host)); break;
    case op(Opcode::X_A_SIZE): {
      const int32_t s = TRY(pop_value(vm));
      // The order matters: is_live must hold before slot() is used, and strings and empty slots
      // are ruled out before page() is read.
      if (!vm.heap.is_live(s) || vm.heap.slot(static_cast<std::size_t>(s)).is_string ||
          vm.heap.slot(static_cast<std::size_t>(s)).is_empty())
        return std::unexpected(VmError::invalid_page_index(s));
      push(vm, TRY(heap::array_dim_len(vm.heap, vm.heap.slot(static_cast<std::size_t>(s)).page(), 1)));
      break;
    }
    case op(Opcode::X_TO_STR): TRY(to_string(vm, a[0])); break;
    default: return std::unexpected(VmError::illegal_opcode(opcode, ins.address));
  }
  return ins.advance;
}

// Emits the explicit instantiations that other source files link against, since the body of x_op
// is visible just here. Extended is the family picked from the opcode table.
#define VM_EACH(ident) template VmResult<uint32_t> x_op<Opcode::ident>(Vm&, const DecodedInstruction&, VmHost&);
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(Extended, VM_EACH, fam, ident)
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace vm::ops
