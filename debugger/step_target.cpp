// Step targets: where the instruction at the current address will continue.
#include "debugger/debugger.h"
#include "script/instructions.h"

namespace debugger {

namespace {

using script::Opcode;

// Predicts where the current instruction will continue, without running it or changing the
// machine. step_target decodes the instruction at vm.ip and reads the stack, frame pages and heap
// strings it depends on through small helpers that return nothing when a value cannot be read. The
// result pairs an address with the frame count expected there, so a call's entry is one frame
// deeper and a return one shallower. An empty result means no target is known, and the session
// then plants no breakpoint. Each case must follow the operand layout and branch condition of its
// instruction.
std::optional<int32_t> top(const vm::Vm& vm, std::size_t below = 0) {
  if (vm.stack.size() <= below) return std::nullopt;
  return vm.stack.data()[vm.stack.size() - 1 - below];
}

// Empty when the slot has no live page or k lies outside it, so callers need no range checks of
// their own.
std::optional<int32_t> word_of_page(const vm::Vm& vm, int32_t slot, int32_t k) {
  const vm::Page* p = vm.heap.live_page(slot);
  if (!p || k < 0 || static_cast<std::size_t>(k) >= p->values.size()) return std::nullopt;
  return p->values[static_cast<std::size_t>(k)];
}

std::optional<int32_t> local_word(const vm::Vm& vm, int32_t k) {
  if (vm.frames.empty()) return std::nullopt;
  return word_of_page(vm, vm.frames.back().page_slot, k);
}

std::optional<int32_t> member_word(const vm::Vm& vm, int32_t k) {
  if (vm.frames.empty()) return std::nullopt;
  return word_of_page(vm, vm.frames.back().struct_page, k);
}

// The pointer is borrowed from the heap slot. It is null for a slot that is not live or holds
// something other than a string.
const core::VexlonString* string_at(const vm::Vm& vm, int32_t slot) {
  if (!vm.heap.is_live(slot)) return nullptr;
  const vm::HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(slot));
  return s.is_string ? s.string() : nullptr;
}

// The switch target for a case matched by `matches`.
template <typename Match>
std::optional<uint32_t> switch_target(const vm::Vm& vm, int32_t table, uint32_t next, Match matches) {
  // A missing table gives no target, unlike a table without a matching case, which still continues
  // at the default or the next instruction.
  if (table < 0 || static_cast<std::size_t>(table) >= vm.image.switches.size()) return std::nullopt;
  const script::AinSwitch& sw = vm.image.switches[static_cast<std::size_t>(table)];
  // Cases are tried in table order and the first match wins.
  for (const script::AinSwitchCase& c : sw.cases)
    if (matches(c.value)) return static_cast<uint32_t>(c.address);
  // A default address of 0 or below means the switch has no default.
  if (sw.default_address > 0) return static_cast<uint32_t>(sw.default_address);
  return next;
}

}  // namespace

// The into flag matters only for instructions that call or leave for other code; plain jumps,
// branches, switches and returns give the same target either way.
std::optional<StepTarget> step_target(const vm::Vm& vm, bool into) {
  const vm::DecodedInstruction* ins = vm.code.at(vm.ip);
  if (!ins || ins->illegal_word != 0) return std::nullopt;
  const std::size_t n = vm.frames.size();
  const int32_t* a = ins->args;
  const script::InstructionInfo info = script::instructions::info(ins->opcode, vm.version());
  // An instruction is a 2-byte opcode followed by 4 bytes per argument: at address 100 with 2
  // arguments, the next one is at 110.
  const uint32_t next = vm.ip + 2 + 4 * info.nr_args;
  const StepTarget fallthrough{next, n};
  auto to = [&](int32_t address) { return StepTarget{static_cast<uint32_t>(address), n}; };
  // Function 0 names no function a call enters (as for delegates and
  // system.ExistFunc), so a step into it, as into a number past the
  // functions, has no target.
  auto entry = [&](int32_t f) -> std::optional<StepTarget> {
    if (f < 1 || static_cast<std::size_t>(f) >= vm.image.functions.size()) return std::nullopt;
    return StepTarget{vm.image.functions[static_cast<std::size_t>(f)].address, n + 1};
  };
  // A conditional branch on a word that must be readable.
  auto branch = [&](std::optional<int32_t> w, auto taken, int32_t target) -> std::optional<StepTarget> {
    // An unreadable word gives no target, since either side of the branch would be a guess.
    if (!w) return std::nullopt;
    return taken(*w) ? to(target) : fallthrough;
  };
  switch (static_cast<Opcode>(ins->opcode)) {
    case Opcode::JUMP: return to(a[0]);
    case Opcode::IFZ:
      return branch(
          top(vm), [](int32_t w) { return w == 0; }, a[0]);
    case Opcode::IFNZ:
      return branch(
          top(vm), [](int32_t w) { return w != 0; }, a[0]);
    case Opcode::RETURN:
      // A return address of -1 marks a frame with no script address to go back to.
      if (n == 0 || vm.frames.back().return_address == -1) return std::nullopt;
      return StepTarget{static_cast<uint32_t>(vm.frames.back().return_address), n - 1};
    case Opcode::CALLFUNC:
    case Opcode::THISCALLMETHOD_NOPARAM: return into ? entry(a[0]) : fallthrough;
    case Opcode::CALLMETHOD: {
      if (!into) return fallthrough;
      // Up to version 10 the operand is the function number itself. Later versions keep the number
      // on the stack below a[0] words, so a[0] = 2 reads the third word from the top.
      if (vm.version() <= 10) return entry(a[0]);
      if (a[0] < 0) return std::nullopt;
      const auto f = top(vm, static_cast<std::size_t>(a[0]));
      return f ? entry(*f) : std::nullopt;
    }
    case Opcode::CALLFUNC2: {
      if (!into) return fallthrough;
      // The function number is the second word from the top.
      const auto f = top(vm, 1);
      return f ? entry(*f) : std::nullopt;
    }
    case Opcode::MSG:
      // Without a message function (a number below 1) there is nothing to
      // step into.
      return into ? entry(vm.image.message_function) : fallthrough;
    // The destination is not worked out here, so stepping in is refused while stepping over
    // expects to come back to the next instruction.
    case Opcode::SJUMP: return into ? std::nullopt : std::optional(fallthrough);
    case Opcode::SWITCH: {
      const auto v = top(vm);
      if (!v) return std::nullopt;
      const auto t = switch_target(vm, a[0], next, [&](int32_t c) { return c == *v; });
      return t ? std::optional(StepTarget{*t, n}) : std::nullopt;
    }
    case Opcode::STRSWITCH: {
      const auto v = top(vm);
      if (!v) return std::nullopt;
      const core::VexlonString* s = string_at(vm, *v);
      if (!s) return std::nullopt;
      const auto t = switch_target(vm, a[0], next, [&](int32_t c) {
        // Case values are indices into the image's string table and are compared by text. An index
        // outside the table matches nothing.
        return c >= 0 && static_cast<std::size_t>(c) < vm.image.strings.size() &&
               vm.image.strings[static_cast<std::size_t>(c)].view() == s->view();
      });
      return t ? std::optional(StepTarget{*t, n}) : std::nullopt;
    }
    // Stepping over continues at the address in a[1], not at the instruction that follows.
    case Opcode::DG_CALL: return into ? std::nullopt : std::optional(to(a[1]));
    // The function number is the second operand here and the third in the next case.
    case Opcode::SH_STRUCTREF_CALLMETHOD_NO_PARAM: return into ? entry(a[1]) : fallthrough;
    case Opcode::SH_STRUCTREF2_CALLMETHOD_NO_PARAM: return into ? entry(a[2]) : fallthrough;
    case Opcode::SH_IF_LOC_LT_IMM:
      // The fused comparisons take the variable's index, the value to compare with and the target,
      // in that order. With a[1] = 10, a local holding 4 jumps to a[2] and one holding 10 falls
      // through.
      return branch(
          local_word(vm, a[0]), [&](int32_t w) { return w < a[1]; }, a[2]);
    case Opcode::SH_IF_LOC_GE_IMM:
      return branch(
          local_word(vm, a[0]), [&](int32_t w) { return w >= a[1]; }, a[2]);
    case Opcode::SH_IF_LOC_GT_IMM:
      return branch(
          local_word(vm, a[0]), [&](int32_t w) { return w > a[1]; }, a[2]);
    case Opcode::SH_IF_LOC_NE_IMM:
      return branch(
          local_word(vm, a[0]), [&](int32_t w) { return w != a[1]; }, a[2]);
    case Opcode::SH_IF_STRUCTREF_NE_LOCALREF: {
      const auto l = local_word(vm, a[1]);
      // Checked before branch is called, because the lambda dereferences l.
      if (!l) return std::nullopt;
      return branch(
          member_word(vm, a[0]), [&](int32_t w) { return w != *l; }, a[2]);
    }
    case Opcode::SH_IF_STRUCTREF_GT_IMM:
      return branch(
          member_word(vm, a[0]), [&](int32_t w) { return w > a[1]; }, a[2]);
    case Opcode::SH_IF_STRUCTREF_NE_IMM:
      return branch(
          member_word(vm, a[0]), [&](int32_t w) { return w != a[1]; }, a[2]);
    case Opcode::SH_IF_STRUCTREF_EQ_IMM:
      return branch(
          member_word(vm, a[0]), [&](int32_t w) { return w == a[1]; }, a[2]);
    case Opcode::SH_IF_STRUCTREF_Z:
      return branch(
          member_word(vm, a[0]), [](int32_t w) { return w == 0; }, a[1]);
    case Opcode::SH_IF_STRUCT_A_NOT_EMPTY: {
      const auto slot = member_word(vm, a[0]);
      if (!slot || *slot < 0 || !vm.heap.in_table(*slot)) return std::nullopt;
      const vm::HeapSlot& hs = vm.heap.slot(static_cast<std::size_t>(*slot));
      // The null page is told apart before live_page is asked: it counts as empty and falls
      // through, whereas a slot without a live page gives no target.
      if (hs.is_null_page()) return fallthrough;
      const vm::Page* p = vm.heap.live_page(*slot);
      if (!p) return std::nullopt;
      return p->values.empty() ? fallthrough : to(a[1]);
    }
    case Opcode::SH_IF_SREF_NE_STR0: {
      // The page slot lies below the index on the stack, and the word they select must itself name
      // a live string.
      const auto slot = top(vm, 1);
      const auto index = top(vm);
      if (!slot || !index) return std::nullopt;
      const auto w = word_of_page(vm, *slot, *index);
      if (!w) return std::nullopt;
      const core::VexlonString* s = string_at(vm, *w);
      if (!s) return std::nullopt;
      const std::string_view constant = a[0] >= 0 && static_cast<std::size_t>(a[0]) < vm.image.strings.size()
                                            ? vm.image.strings[static_cast<std::size_t>(a[0])].view()
                                            : std::string_view();
      return s->view() != constant ? to(a[1]) : fallthrough;
    }
    default:
      // An opcode with an ip_inc of 0 and no case above is not assumed to reach the next
      // instruction.
      if (info.ip_inc == 0) return std::nullopt;
      return fallthrough;
  }
}

}  // namespace debugger
