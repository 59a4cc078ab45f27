// Instruction family: delegates, and the delegate call loop.
#include <array>
#include <vector>

#include <fmt/format.h>

#include "script/ain.h"
#include "vm/delegate.h"
#include "vm/ops/ops.h"

namespace vm {

namespace {

VmResult<const script::AinFunctionType*> delegate_type(const Vm& vm, int32_t t) {
  if (t < 0 || static_cast<std::size_t>(t) >= vm.image.delegates.size())
    return std::unexpected(VmError::message("Invalid delegate index"));
  return &vm.image.delegates[static_cast<std::size_t>(t)];
}

// Take-out-and-put-back for the delegate operations that change the page; the
// page is put back whatever the operation answered.
template <typename Op>
VmResult<void> with_delegate(Vm& vm, int32_t d, Op op) {
  // This check comes before the slot is touched, because the std::get below counts on finding a
  // page in the payload.
  TRY(heap::delegate_page(vm.heap, d));
  HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(d));
  OptPage page;
  if (!s.is_null_page()) {
    page = std::move(std::get<std::unique_ptr<Page>>(s.payload));
    // While op runs, slot d holds a null page, so op must reach the delegate through its page
    // argument and not through the heap.
    s.payload = HeapSlot::NullPage{};
  }
  // The answer is kept instead of going through TRY, since an early return here would lose the
  // page. If both steps fail, the error from replace_page is the one reported.
  auto r = op(page);
  TRY(heap::replace_page(vm.heap, d, std::move(page)));
  return r;
}

// Types must match exactly; no conversion is considered. An f outside the function table answers
// false rather than an error, which DG_STR_TO_METHOD relies on after its name lookup.
bool signature_fits(const Vm& vm, const script::AinFunctionType& t, int32_t f) {
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size()) return false;
  const auto& fn = vm.image.functions[static_cast<std::size_t>(f)];
  if (t.return_type.data != fn.return_type.data || t.return_type.struc != fn.return_type.struc) return false;
  if (t.nr_args != fn.nr_args) return false;
  for (int32_t i = 0; i < fn.nr_args; ++i) {
    const auto j = static_cast<std::size_t>(i);
    // nr_args is a separate field from the vars list, so a count of 3 with 2 vars is a mismatch
    // rather than a read past the end.
    if (j >= t.vars.size() || j >= fn.vars.size()) return false;
    const auto& a = t.vars[j].type;
    const auto& b = fn.vars[j].type;
    if (a.data != b.data || a.struc != b.struc || a.rank != b.rank) return false;
  }
  return true;
}

// DG_ASSIGN, DG_PLUSA and DG_MINUSA.
VmResult<void> combine(Vm& vm, uint32_t opcode, VmHost& host) {
  const int32_t s = TRY(pop_value(vm));
  const bool v14 = vm.version() >= 14;
  OptPage source;
  // From version 14 a source of -1 means no delegate. Copying up front also lets a delegate be
  // combined with itself: with_delegate empties the target's slot while it works, so reading s at
  // that point would find nothing.
  if (!(v14 && s == -1)) source = TRY(heap::copy_page(vm.heap, TRY(heap::delegate_page(vm.heap, s))));
  // The copy holds environment references of its own; they go with it.
  struct Drop {
    // drop is declared after source, so its destructor runs first, while the page still exists,
    // and it runs on the early error returns as well. The page gets a heap slot for a moment so
    // that unref can do the releasing.
    Heap& h;
    OptPage& p;
    ~Drop() {
      if (p) heap::unref(h, heap::alloc_page(h, std::move(p)));
    }
  } drop{vm.heap, source};
  int32_t d;
  if (!v14) {
    d = TRY(pop_value(vm));
  } else {
    const PageRef r = TRY(pop_reference(vm));
    d = TRY(heap::read_var(vm.heap, r.page, r.var));
    // Assigning or adding to an unset variable first stores a fresh empty delegate in it. Removing
    // from an unset variable has nothing to do, so d stays -1 and the block below is skipped.
    if (d == -1 && opcode != op(Opcode::DG_MINUSA)) {
      d = heap::alloc_page(vm.heap, delegate::make(vm.heap, -1, 0));
      if (auto w = heap::write_var(vm.heap, r.page, r.var, d); !w) {
        heap::unref(vm.heap, d);
        return w;
      }
    }
  }
  if (d != -1) {
    TRY(heap::delegate_page(vm.heap, d));
    if (opcode == op(Opcode::DG_ASSIGN)) {
      // source is released by drop on the way out, so the target needs a page of its own. Making
      // it before destroy_page means a failed copy leaves the old contents in place.
      OptPage copy = TRY(heap::copy_page(vm.heap, source.get()));
      if (auto r = heap::destroy_page(vm, d, host); !r) {
        if (copy) heap::unref(vm.heap, heap::alloc_page(vm.heap, std::move(copy)));
        return r;
      }
      TRY(heap::replace_page(vm.heap, d, std::move(copy)));
    } else {
      TRY(with_delegate(vm, d, [&](OptPage& p) {
        return opcode == op(Opcode::DG_PLUSA) ? delegate::append(vm.heap, p, source.get())
                              : delegate::remove_all_of(vm.heap, p, source.get());
      }));
    }
  }
  push(vm, s);
  return {};
}

// Turns delegate, arguments into arguments, delegate, counter, result words, which is the layout
// delegate_call reads. With two arguments and a one-word plain result, d a b becomes a b d 0 0.
VmResult<void> call_begin(Vm& vm, int32_t t) {
  const script::AinFunctionType* type = TRY(delegate_type(vm, t));
  const auto k = static_cast<std::size_t>(std::max(type->nr_args, 0));
  const int32_t n = script::ain::type_slot_count(type->return_type, vm.version());
  if (vm.stack.size() <= k) return std::unexpected(VmError::stack_underflow());
  auto it = vm.stack.end() - static_cast<std::ptrdiff_t>(k) - 1;
  const int32_t d = *it;
  // Shifts the arguments down one word over the delegate. The top word is then a leftover
  // duplicate, which d replaces on the next line.
  std::copy(it + 1, vm.stack.end(), it);
  vm.stack.back() = d;
  push(vm, 0);
  if (n <= 0) return {};
  // An optional result starts out empty, so a delegate without entries yields no value. A nonzero
  // last word marks empty, as optional_set also reads it: two words are -1 1, three are -1 0 1.
  if (type->return_type.data == script::AinDataType::Option) {
    if (n == 1) {
      push(vm, 1);
      return {};
    }
    push(vm, -1);
    for (int32_t i = 1; i + 1 < n; ++i) push(vm, 0);
    push(vm, 1);
    return {};
  }
  for (int32_t i = 0; i < n; ++i) push(vm, 0);
  return {};
}

}  // namespace

// Performs one turn of the loop: it enters the next entry's function, or cleans up and jumps to
// exit_address when none is left. The counter lives on the stack beside the delegate, so delegate
// calls can nest.
VmResult<void> delegate_call(Vm& vm, int32_t t, int32_t exit_address, int32_t return_address, VmHost& host) {
  const script::AinFunctionType* type = TRY(delegate_type(vm, t));
  const auto n = static_cast<std::size_t>(std::max(script::ain::type_slot_count(type->return_type, vm.version()), 0));
  if (vm.stack.size() < n + 2) return std::unexpected(VmError::stack_underflow());
  // With n = 1 and ten words on the stack, the delegate is at 7, the counter at 8 and the result
  // at 9.
  const int32_t d = vm.stack[vm.stack.size() - n - 2];
  const int32_t k = vm.stack[vm.stack.size() - n - 1];
  const auto entry = TRY(delegate::next_entry(vm.heap, d, k));
  const auto nargs = static_cast<std::size_t>(std::max(type->nr_args, 0));
  if (entry) {
    // Drops the result of the preceding entry, or the initial words on the first turn, so the last
    // function called decides the final result. The counter is now on top and can be raised.
    vm.stack.resize(vm.stack.size() - n);
    vm.stack.back() += 1;
    if (vm.stack.size() < nargs + 2) return std::unexpected(VmError::stack_underflow());
    vm.closure_env = entry->env;
    auto o = call_function(vm, entry->function, return_address, host);
    // Cleared before the error check, so that a failed call cannot leave its environment behind
    // for a later one.
    vm.closure_env = -1;
    if (!o) return std::unexpected(std::move(o).error());
    // The stack must still end with the arguments, the delegate and the counter here. With two
    // arguments and ten words, the arguments are at 6 and 7.
    const std::size_t first = vm.stack.size() - 2 - nargs;
    for (std::size_t j = 0; j < nargs; ++j) {
      const int32_t pt = j < type->vars.size() ? static_cast<int32_t>(type->vars[j].type.data) : 10;
      // The callee gets copies because the originals stay on the stack for the next entry and are
      // released once, after the last turn.
      const int32_t copy = TRY(heap::copy_value(vm.heap, vm.stack[first + j], pt));
      TRY(heap::write_var(vm.heap, *o, static_cast<int32_t>(j), copy));
    }
    TRY(set_this(vm, entry->object));
    Page* local = vm.heap.live_page(*o);
    if (!local) return std::unexpected(VmError::invalid_page_index(*o));
    local->local_struct_ptr = entry->object;
    return {};
  }
  // The result words wait aside while the arguments are released (which may
  // run destructors); a return value of a few words needs no allocation.
  constexpr std::size_t kInlineWords = 8;
  std::array<int32_t, kInlineWords> inline_result;
  std::vector<int32_t> big_result;
  const int32_t* words_end = vm.stack.end();
  int32_t* result = inline_result.data();
  if (n > kInlineWords) {
    big_result.resize(n);
    result = big_result.data();
  }
  std::copy(words_end - n, words_end, result);
  vm.stack.resize(vm.stack.size() - n - 2);
  // The last argument is on top, so the types are walked backwards to match the pops. Testing
  // before decrementing keeps the unsigned index from wrapping when nargs is 0.
  for (std::size_t j = nargs; j-- > 0;) {
    const int32_t w = TRY(pop_value(vm));
    const int32_t pt = j < type->vars.size() ? static_cast<int32_t>(type->vars[j].type.data) : 10;
    if (!script::ain::is_by_reference_type(pt)) TRY(heap::release_value(vm, w, pt, true, host));
  }
  for (std::size_t i = 0; i < n; ++i) push(vm, result[i]);
  vm.ip = static_cast<uint32_t>(exit_address);
  return {};
}

namespace ops {

template <Opcode O>
VmResult<uint32_t> delegate_op(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    case op(Opcode::DG_NEW):
      push(vm, heap::alloc_page(vm.heap, delegate::make(vm.heap, -1, 0)));
      break;
    case op(Opcode::DG_NEW_FROM_METHOD): {
      const int32_t f = TRY(pop_value(vm));
      const int32_t o = TRY(pop_value(vm));
      push(vm, heap::alloc_page(vm.heap, delegate::make_with_env(vm.heap, o, f, lambda_env_of(vm, f))));
      break;
    }
    case op(Opcode::DG_SET): {
      // The operands were pushed as delegate, object, function, so they come off in reverse.
      // DG_ADD, DG_ERASE and DG_EXIST use the same order.
      const int32_t f = TRY(pop_value(vm));
      const int32_t o = TRY(pop_value(vm));
      const int32_t d = TRY(pop_value(vm));
      TRY(heap::destroy_page(vm, d, host));
      OptPage fresh = delegate::make_with_env(vm.heap, o, f, lambda_env_of(vm, f));
      if (auto r = heap::replace_page(vm.heap, d, std::move(fresh)); !r) return std::unexpected(r.error());
      break;
    }
    case op(Opcode::DG_ADD): {
      const int32_t f = TRY(pop_value(vm));
      const int32_t o = TRY(pop_value(vm));
      const int32_t d = TRY(pop_value(vm));
      const int32_t env = lambda_env_of(vm, f);
      TRY(with_delegate(vm, d, [&](OptPage& p) { return delegate::add_with_env(vm.heap, p, o, f, env); }));
      break;
    }
    case op(Opcode::DG_ERASE): {
      const int32_t f = TRY(pop_value(vm));
      const int32_t o = TRY(pop_value(vm));
      const int32_t d = TRY(pop_value(vm));
      if (Page* p = TRY(heap::delegate_page(vm.heap, d))) TRY(delegate::remove_any_env(vm.heap, *p, o, f));
      break;
    }
    case op(Opcode::DG_CLEAR): {
      const int32_t d = TRY(pop_value(vm));
      // Slot 0 is the global page, never a delegate: 0 stands for none here.
      // Any other word, -1 included, goes through the slot check.
      if (d == 0) break;
      if (Page* p = TRY(heap::delegate_page(vm.heap, d))) TRY(delegate::clear(vm.heap, *p));
      break;
    }
    case op(Opcode::DG_NUMOF): {
      const int32_t d = TRY(pop_value(vm));
      int32_t n = 0;
      TRY(with_delegate(vm, d, [&](OptPage& p) -> VmResult<void> {
        n = TRY(delegate::live_count(vm.heap, p.get()));
        return {};
      }));
      push(vm, n);
      break;
    }
    case op(Opcode::DG_EXIST): {
      const int32_t f = TRY(pop_value(vm));
      const int32_t o = TRY(pop_value(vm));
      const int32_t d = TRY(pop_value(vm));
      const Page* p = TRY(heap::delegate_page(vm.heap, d));
      push(vm, TRY(delegate::contains(vm.heap, p, o, f, -1)) ? 1 : 0);
      break;
    }
    case op(Opcode::DG_COPY): {
      const int32_t d = TRY(pop_value(vm));
      const Page* p = TRY(heap::delegate_page(vm.heap, d));
      OptPage copy = TRY(heap::copy_page(vm.heap, p));
      push(vm, heap::alloc_page(vm.heap, std::move(copy)));
      break;
    }
    case op(Opcode::DG_ASSIGN):
    case op(Opcode::DG_PLUSA):
    case op(Opcode::DG_MINUSA): TRY(combine(vm, opcode, host)); break;
    case op(Opcode::DG_POP): {
      const int32_t d = TRY(pop_value(vm));
      TRY(heap::release(vm, d, host));
      break;
    }
    case op(Opcode::DG_CALLBEGIN):
      TRY(call_begin(vm, ins.args[0]));
      break;
    case op(Opcode::DG_CALL):
      TRY(delegate_call(vm, ins.args[0], ins.args[1], static_cast<int32_t>(ins.address + ins.length), host));
      // Unlike the other cases this does not answer ins.advance: delegate_call has already settled
      // where execution continues, either in the callee or at the exit address.
      return 0;
    case op(Opcode::DG_STR_TO_METHOD): {
      // From version 11 the delegate type is an instruction operand; older images push it above
      // the string.
      const int32_t t = vm.version() >= 11 ? ins.args[0] : TRY(pop_value(vm));
      const int32_t s = TRY(pop_value(vm));
      if (!vm.heap.is_live(s) || !vm.heap.slot(static_cast<std::size_t>(s)).is_string)
        return std::unexpected(VmError::invalid_string_index(s));
      const int32_t f = function_by_name(vm, *vm.heap.slot(static_cast<std::size_t>(s)).string());
      const bool fits = t >= 0 && static_cast<std::size_t>(t) < vm.image.delegates.size() &&
                        signature_fits(vm, vm.image.delegates[static_cast<std::size_t>(t)], f);
      // A bad type index, an unknown name or a signature mismatch all give 0 instead of an error.
      // The string is released last because the lookup reads its text.
      push(vm, fits ? f : 0);
      TRY(heap::release(vm, s, host));
      break;
    }
    default: return std::unexpected(VmError::illegal_opcode(opcode, ins.address));
  }
  return ins.advance;
}

// The template body is visible in this source file alone, so other files can link to it just
// through explicit instantiations. The opcode table is walked to produce them, with Delegate as
// the family to pick.
#define VM_EACH(ident) template VmResult<uint32_t> delegate_op<Opcode::ident>(Vm&, const DecodedInstruction&, VmHost&);
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(Delegate, VM_EACH, fam, ident)
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace ops
}  // namespace vm
