// Jumps, calls, returns, switch tables, scenario jumps, messages, assertions and
// object creation.
#include <fmt/format.h>

#include "core/encoding.h"
#include "core/short_quote.h"
#include "vm/host.h"
#include "vm/ops/ops.h"

namespace vm {

namespace {

// Carries out the instructions that decide where execution continues, along with messages,
// assertions and object creation. flow_op returns 0 when the instruction pointer has already been
// set, and ins.advance when the caller still has to step past the instruction. A scenario jump
// takes a word made by CALLONJUMP, drops the call frames and goes on at a label address or in a
// prepared local page. Inside a nested run the jump is parked in vm.pending_scenario_jump and
// finished by complete_scenario_jump.
bool same_text(const core::VexlonString& a, const core::VexlonString& b) {
  return a.same_buffer(b) || a.view() == b.view();
}

int32_t next_address(const DecodedInstruction& ins) { return static_cast<int32_t>(ins.address + ins.length); }

}  // namespace

// Switch tables and scenario jumps.

VmResult<int32_t> switch_target(const Vm& vm, int32_t n, int32_t v, int32_t next) {
  if (n < 0 || static_cast<std::size_t>(n) >= vm.image.switches.size())
    return std::unexpected(VmError::message(fmt::format("invalid switch index {}", n)));
  const auto& sw = vm.image.switches[n];
  // Cases are tried in table order, so the first of two equal values wins.
  for (const auto& c : sw.cases)
    if (c.value == v) return c.address;
  // A default address of 0 or below means the table has no default, and execution goes on after
  // the switch.
  return sw.default_address > 0 ? sw.default_address : next;
}

VmResult<int32_t> strswitch_target(const Vm& vm, int32_t n, const core::VexlonString& t, int32_t next) {
  if (n < 0 || static_cast<std::size_t>(n) >= vm.image.switches.size())
    return std::unexpected(VmError::message(fmt::format("invalid strswitch index {}", n)));
  const auto& sw = vm.image.switches[n];
  for (const auto& c : sw.cases) {
    // A string case stores an index into the image's string table, not the text. An index outside
    // the table cannot match and is passed over, so the remaining cases are still tried.
    if (c.value < 0 || static_cast<std::size_t>(c.value) >= vm.image.strings.size()) continue;
    if (same_text(vm.image.strings[c.value], t)) return c.address;
  }
  return sw.default_address > 0 ? sw.default_address : next;
}

VmResult<int32_t> find_scenario_label(const Vm& vm, const core::VexlonString& t) {
  for (const auto& l : vm.image.scenario_labels)
    if (same_text(l.name, t)) return l.address;
  return std::unexpected(
      VmError::message(fmt::format("Invalid scenario label: {}", core::short_quote(t, vm.options.encoding()))));
}

// Prepares the local page of a scenario function without calling it. The result is a heap slot
// whose page keeps the function number in its index, where scenario_jump_to_page finds it later.
VmResult<int32_t> new_scenario_page(Vm& vm, const core::VexlonString& name) {
  const int32_t f = function_by_name(vm, name);
  if (f < 0)
    return std::unexpected(
        VmError::message(fmt::format("Invalid scenario function: {}", core::short_quote(name, vm.options.encoding()))));
  const auto& fn = vm.image.functions[f];
  auto page = vm.heap.new_page_record();
  page->page_type = PageType::LocalPage;
  page->index = f;
  // Zeros give the page its full size first, so that write_var below has an existing variable to
  // write to.
  page->values.assign(fn.vars.size(), 0);
  const int32_t slot = heap::alloc_page(vm.heap, std::move(page));
  for (std::size_t i = 0; i < fn.vars.size(); ++i) {
    const auto& type = fn.vars[i].type;
    int32_t w;
    // An array with a known element type gets a page built from its declaration; other variables
    // take the default word for their type number.
    if (type.data == script::AinDataType::Array && type.array_type) {
      w = heap::alloc_page(vm.heap, heap::new_declared_array(vm.heap, *type.array_type));
    } else {
      w = heap::default_value(vm.heap, static_cast<int32_t>(type.data));
    }
    TRY(heap::write_var(vm.heap, slot, static_cast<int32_t>(i), w));
  }
  return slot;
}

namespace {

VmResult<void> unwind_all(Vm& vm, VmHost& host) {
  while (!vm.frames.empty()) {
    // A copy, because the frame's fields are used across release calls that are handed the whole
    // vm and could change the frame list.
    const CallFrame fr = vm.frames.back();
    // A negative struct_page means the frame has no object. Otherwise the object is released just
    // when `this` counts as a reference, since lowering a count that was not raised would free the
    // object too early.
    if (fr.struct_page >= 0 && vm.this_holds_ref()) TRY(heap::release(vm, fr.struct_page, host));
    TRY(heap::release(vm, fr.page_slot, host));
    vm.frames.pop_back();
  }
  return {};
}

}  // namespace

VmResult<void> scenario_jump_to_address(Vm& vm, int32_t a, VmHost& host) {
  // No frame is left afterwards, so code at a label starts outside a function, unlike in
  // scenario_jump_to_page, which pushes a new frame.
  TRY(unwind_all(vm, host));
  vm.ip = static_cast<uint32_t>(a);
  return {};
}

VmResult<void> scenario_jump_to_page(Vm& vm, int32_t s, VmHost& host) {
  const Page* p = vm.heap.live_page(s);
  if (!p) return std::unexpected(VmError::invalid_page_index(s));
  // The function number and the instruction pointer are read before unwinding. The releases may
  // change the heap, so p is not used after them.
  const int32_t f = p->index;
  const auto call_ip = static_cast<int32_t>(vm.ip);
  TRY(unwind_all(vm, host));
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size())
    return std::unexpected(VmError::invalid_function_index(f));
  // Slot s serves directly as the new frame's local page, so no arguments are taken from the
  // stack.
  vm.frames.push_back(CallFrame{f, call_ip, -1, s, -1});
  vm.ip = vm.image.functions[f].address;
  return {};
}

VmResult<void> scenario_jump(Vm& vm, int32_t v, VmHost& host) {
  // A depth above 1 means runs are nested, and the outer ones still have to be left. The target
  // and the current instruction pointer are saved, and the error result carries control outwards.
  if (vm.run_depth > 1) {
    vm.pending_scenario_jump = Vm::PendingScenarioJump{v, vm.ip};
    return std::unexpected(VmError::scenario_jump());
  }
  // The image decides what the word means: with labels it is an address, without them a heap slot.
  // CALLONJUMP makes the same test when it produces the word, and the two must agree.
  if (!vm.image.scenario_labels.empty()) return scenario_jump_to_address(vm, v, host);
  return scenario_jump_to_page(vm, v, host);
}

VmResult<void> complete_scenario_jump(Vm& vm, VmHost& host) {
  if (!vm.pending_scenario_jump) return std::unexpected(VmError::message("scenario jump without a target"));
  // Copied and cleared before the jump, so a request is used once and scenario_jump is free to
  // park a new one.
  const Vm::PendingScenarioJump jump = *vm.pending_scenario_jump;
  vm.pending_scenario_jump.reset();
  // The jump is made as the jumping instruction would have made it.
  vm.ip = jump.from;
  return scenario_jump(vm, jump.target, host);
}

namespace ops {

template <Opcode O>
VmResult<uint32_t> flow_op(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    case op(Opcode::JUMP):
      vm.ip = static_cast<uint32_t>(ins.args[0]);
      return 0;
    case op(Opcode::IFZ): case op(Opcode::IFNZ): {
      const int32_t v = TRY(pop_value(vm));
      const bool jump = opcode == op(Opcode::IFZ) ? v == 0 : v != 0;
      // Both outcomes set the pointer, so the result is 0 whether or not the jump is taken.
      vm.ip = static_cast<uint32_t>(jump ? ins.args[0] : next_address(ins));
      return 0;
    }
    case op(Opcode::RETURN):
      TRY(return_from_function(vm, host));
      return 0;
    case op(Opcode::CALLFUNC):
      record_call(vm, ins.address, op(Opcode::CALLFUNC), ins.args[0], -1);
      TRY(enter_function_with_args(vm, ins.args[0], next_address(ins), host));
      return 0;
    case op(Opcode::CALLFUNC2): {
      // The top word is dropped; the function index lies beneath it.
      TRY(pop_value(vm));
      const int32_t f = TRY(pop_value(vm));
      record_call(vm, ins.address, op(Opcode::CALLFUNC2), f, -1);
      TRY(enter_function_with_args(vm, f, next_address(ins), host));
      return 0;
    }
    case op(Opcode::CALLMETHOD): {
      // Up to version 10 the operand is the function index itself.
      if (vm.version() <= 10) {
        record_call(vm, ins.address, op(Opcode::CALLMETHOD), ins.args[0], -1);
        TRY(call_method(vm, ins.args[0], next_address(ins), false, host));
        return 0;
      }
      const int32_t n = ins.args[0];
      // From version 11 the operand counts the words lying above the function index. With n = 2
      // and a stack of f, a, b, the size is 3 and 3 - 1 - 2 = 0 picks f. A stack of n words or
      // fewer is refused, since the subtraction would wrap.
      if (n < 0 || vm.stack.size() <= static_cast<std::size_t>(n)) return std::unexpected(VmError::stack_underflow());
      const int32_t f = vm.stack[vm.stack.size() - 1 - static_cast<std::size_t>(n)];
      record_call(vm, ins.address, op(Opcode::CALLMETHOD), f, -1);
      TRY(call_method(vm, f, next_address(ins), true, host));
      return 0;
    }
    case op(Opcode::THISCALLMETHOD_NOPARAM): {
      // Read before the call, because entering the function makes another frame current, and the
      // caller's object has to be carried over to it.
      const int32_t t = TRY(current_this(vm));
      TRY(enter_function_with_args(vm, ins.args[0], next_address(ins), host));
      TRY(set_this(vm, t));
      const int32_t o = vm.frames.back().page_slot;
      // The new frame's local page also records the object, so its slot has to be live and must
      // not be a string.
      if (!vm.heap.is_live(o) || vm.heap.slot(o).is_string || vm.heap.slot(o).is_empty())
        return std::unexpected(VmError::invalid_page_index(o));
      if (Page* p = vm.heap.slot(o).page()) p->local_struct_ptr = t;
      return 0;
    }
    case op(Opcode::CALLHLL): {
      record_call(vm, ins.address, op(Opcode::CALLHLL), ins.args[0], ins.args[1]);
      // The call is recorded and the context refreshed before the native function runs, so both
      // describe this call while it executes.
      refresh_call_context(*vm.call_context, vm.frames);
      TRY(native::call_hll(vm, host, ins.args[0], ins.args[1], vm.version() >= 11 ? ins.args[2] : -1));
      offer_snapshot(vm, host);
      return ins.advance;
    }
    case op(Opcode::CALLSYS): {
      record_call(vm, ins.address, op(Opcode::CALLSYS), ins.args[0], -1);
      refresh_call_context(*vm.call_context, vm.frames);
      TRY(exec_syscall(vm, static_cast<uint32_t>(ins.args[0]), host));
      offer_snapshot(vm, host);
      return ins.advance;
    }
    case op(Opcode::SWITCH): {
      const int32_t v = TRY(pop_value(vm));
      vm.ip = static_cast<uint32_t>(TRY(switch_target(vm, ins.args[0], v, next_address(ins))));
      return 0;
    }
    case op(Opcode::STRSWITCH): {
      const int32_t s = TRY(pop_value(vm));
      const auto* t = TRY(heap::string_at(vm.heap, s));
      vm.ip = static_cast<uint32_t>(TRY(strswitch_target(vm, ins.args[0], *t, next_address(ins))));
      // Released after the lookup, because t points to the text held by that slot.
      TRY(heap::release(vm, s, host));
      return 0;
    }
    case op(Opcode::EOF_): {  // EOF
      // Only version 0 accepts this opcode, and there it pushes a member of the current object.
      if (vm.version() != 0) return std::unexpected(VmError::illegal_opcode(op(Opcode::EOF_), ins.address));
      push(vm, TRY(read_member(vm, ins.args[0])));
      return ins.advance;
    }
    case op(Opcode::SJUMP): {
      const int32_t v = TRY(pop_value(vm));
      TRY(scenario_jump(vm, v, host));
      return 0;
    }
    case op(Opcode::CALLONJUMP): {
      const int32_t s = TRY(pop_value(vm));
      // The text is copied, since building a scenario page allocates heap slots while the name is
      // still in use.
      const core::VexlonString t = *TRY(heap::string_at(vm.heap, s));
      const int32_t w = vm.image.scenario_labels.empty() ? TRY(new_scenario_page(vm, t))
                                                         : TRY(find_scenario_label(vm, t));
      push(vm, w);
      TRY(heap::release(vm, s, host));
      return ins.advance;
    }
    case op(Opcode::MSG): {
      const int32_t n = ins.args[0];
      const auto& msgs = vm.image.messages;
      // A bad index is not an error: the hook is skipped, and the message function, if there is
      // one, still runs with an empty text.
      const bool valid = n >= 0 && static_cast<std::size_t>(n) < msgs.size();
      if (vm.options.echo_message && valid) host.message_hook(n, msgs[n].to_utf8_in(vm.options.encoding()));
      if (vm.image.message_function < 0) {
        vm.ip = static_cast<uint32_t>(next_address(ins));
        return 0;
      }
      // The message function receives three arguments in this order: message number, message
      // count, text.
      push(vm, n);
      push(vm, static_cast<int32_t>(msgs.size()));
      push_new_string(vm, valid ? msgs[n] : core::VexlonString());
      TRY(enter_function_with_args(vm, vm.image.message_function, next_address(ins), host));
      return 0;
    }
    case op(Opcode::ASSERT): {
      // The words come off in the order line, file, expression, condition. A nonzero condition
      // passes, and the two strings are released unread.
      const int32_t line = TRY(pop_value(vm));
      const int32_t f = TRY(pop_value(vm));
      const int32_t e = TRY(pop_value(vm));
      const int32_t c = TRY(pop_value(vm));
      if (c != 0) {
        TRY(heap::release(vm, f, host));
        TRY(heap::release(vm, e, host));
        return ins.advance;
      }
      const auto* file = TRY(heap::string_at(vm.heap, f));
      const auto* expr = TRY(heap::string_at(vm.heap, e));
      host.output(fmt::format("Assertion failed at {}:{}: {}\n", file->to_utf8_in(vm.options.encoding()), line,
                              expr->to_utf8_in(vm.options.encoding())));
      // Globals are torn down before the host is told to exit. The error result then ends
      // execution here if host.exit returns.
      TRY(destroy_globals(vm, host));
      host.exit(1);
      return std::unexpected(VmError::exit(1));
    }
    case op(Opcode::NEW): {
      // From version 11 the operands describe the object; before that the struct number is popped
      // from the stack.
      if (vm.version() >= 11) {
        push(vm, TRY(new_struct_with_constructor(vm, ins.args[0], ins.args[1], host)));
      } else {
        const int32_t s = TRY(pop_value(vm));
        push(vm, TRY(new_struct_object(vm, s, host)));
      }
      return ins.advance;
    }
    default:
      return std::unexpected(VmError::message(fmt::format("unhandled flow instruction 0x{:04x}", opcode)));
  }
}

#define VM_EACH(ident) template VmResult<uint32_t> flow_op<Opcode::ident>(Vm&, const DecodedInstruction&, VmHost&);
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(Flow, VM_EACH, fam, ident)
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace ops
}  // namespace vm
