// The run loop, call frames, function entry and return, game start and end, and
// the one dispatch switch of the executor.
#include <atomic>
#include <bit>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <new>

#include <fmt/format.h>

#include "core/compiler.h"
#include "core/encoding.h"
#include "core/log.h"
#include "core/numeric.h"
#include "core/short_quote.h"
#include "script/instructions.h"
#include "vm/diagnostic_lines.h"
#include "vm/engine_state.h"
#include "vm/hacks.h"
#include "vm/host.h"
#include "vm/ops/ops.h"
#include "vm/save_store.h"
#include "vm/vm.h"

namespace vm {

namespace {

void trace_call(const Vm& vm, int32_t f) {
  const auto& t = vm.options.trace_functions;
  if (!t || f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size()) return;
  const std::string name = vm.image.functions[f].name.to_utf8_in(vm.image.text_encoding);
  if (!t->empty() && name.find(*t) == std::string::npos) return;
  core::logging::info("{}{}", kFunctionTracePrefix, core::short_quote(name));
}

}  // namespace

// --- Frame access -----------------------------------------------------------

VEXLON_HOT_PATH VmResult<int32_t> pop_value(Vm& vm) {
  if (vm.stack.empty()) return std::unexpected(VmError::stack_underflow());
  const int32_t w = vm.stack.back();
  vm.stack.pop_back();
  return w;
}

VEXLON_HOT_PATH VmResult<PageRef> pop_reference(Vm& vm) {
  const int32_t var = TRY(pop_value(vm));
  const int32_t page = TRY(pop_value(vm));
  return PageRef{page, var};
}

VmResult<int32_t> pop_reference_value(Vm& vm) {
  const PageRef r = TRY(pop_reference(vm));
  return heap::read_var(vm.heap, r.page, r.var);
}

VmResult<int32_t> peek_reference_value(const Vm& vm) {
  if (vm.stack.size() < 2) return std::unexpected(VmError::stack_underflow());
  return heap::read_var(vm.heap, vm.stack[vm.stack.size() - 2], vm.stack.back());
}

void push_new_string(Vm& vm, core::VexlonString text) { vm.stack.push_back(heap::alloc_string(vm.heap, std::move(text))); }

VmResult<int32_t> current_local_page(const Vm& vm) {
  if (vm.frames.empty()) return std::unexpected(VmError::no_call_frame());
  return vm.frames.back().page_slot;
}

VmResult<int32_t> current_this(const Vm& vm) {
  if (vm.frames.empty()) return std::unexpected(VmError::no_call_frame());
  return vm.frames.back().struct_page;
}

VmResult<int32_t> read_local(const Vm& vm, int32_t n) {
  if (vm.frames.empty()) return std::unexpected(VmError::no_call_frame());
  return heap::read_var(vm.heap, vm.frames.back().page_slot, n);
}

VmResult<void> write_local(Vm& vm, int32_t n, int32_t v) {
  if (vm.frames.empty()) return std::unexpected(VmError::no_call_frame());
  return heap::write_var(vm.heap, vm.frames.back().page_slot, n, v);
}

VmResult<int32_t> read_member(const Vm& vm, int32_t n) {
  if (vm.frames.empty()) return std::unexpected(VmError::no_call_frame());
  return heap::read_var(vm.heap, vm.frames.back().struct_page, n);
}

VmResult<void> write_member(Vm& vm, int32_t n, int32_t v) {
  if (vm.frames.empty()) return std::unexpected(VmError::no_call_frame());
  return heap::write_var(vm.heap, vm.frames.back().struct_page, n, v);
}

VmResult<int32_t> read_global(const Vm& vm, int32_t n) {
  auto r = heap::read_var(vm.heap, 0, n);
  if (!r) return std::unexpected(VmError::out_of_bounds_page_access(0, n));
  return r;
}

// --- Calls ------------------------------------------------------------------

std::optional<int32_t> find_lambda_env(const Vm& vm, int32_t parent) {
  for (auto it = vm.frames.rbegin(); it != vm.frames.rend(); ++it) {
    int32_t s = it->page_slot;
    // The chain is bounded by the number of slots, so a cycle cannot hang.
    std::size_t steps = 0;
    while (s >= 0 && steps++ <= vm.heap.size()) {
      const Page* p = vm.heap.live_page(s);
      if (!p) break;
      if (p->index == parent && p->page_type == PageType::LocalPage) return s;
      s = p->local_parent;
    }
  }
  return std::nullopt;
}

int32_t lambda_env_of(const Vm& vm, int32_t f) {
  if (f < 0 || static_cast<std::size_t>(f) >= vm.code.lambda_parents.size()) return -1;
  const auto& lp = vm.code.lambda_parents[f];
  if (lp.kind != 1) return -1;
  return find_lambda_env(vm, static_cast<int32_t>(lp.parent)).value_or(-1);
}

VEXLON_HOT_PATH VmResult<int32_t> call_function(Vm& vm, int32_t f, int32_t return_address, VmHost& host) {
  if (vm.options.trace_functions) [[unlikely]]
    trace_call(vm, f);
  if (vm.frames.size() >= Vm::kMaxFrames) return std::unexpected(VmError::call_stack_overflow(Vm::kMaxFrames));
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size())
    return std::unexpected(VmError::invalid_function_index(f));
  const script::AinFunction& fn = vm.image.functions[static_cast<std::size_t>(f)];
  auto page = vm.heap.new_page_record();
  page->page_type = PageType::LocalPage;
  page->index = f;
  page->values.assign(fn.vars.size(), 0);
  if (static_cast<std::size_t>(f) < vm.code.lambda_parents.size() && vm.code.lambda_parents[f].kind == 1) {
    const auto parent = static_cast<int32_t>(vm.code.lambda_parents[f].parent);
    int32_t env = -1;
    const Page* ce = vm.closure_env >= 0 ? vm.heap.live_page(vm.closure_env) : nullptr;
    if (ce && ce->index == parent)
      env = vm.closure_env;
    else
      env = find_lambda_env(vm, parent).value_or(-1);
    if (env < 0) {
      vm.heap.keep_page_record(std::move(page));
      return std::unexpected(VmError::missing_lambda_environment(f));
    }
    ++vm.heap.slot(static_cast<std::size_t>(env)).ref_count;
    page->local_parent = env;
  }
  const int32_t o = heap::alloc_page(vm.heap, std::move(page));
  vm.frames.push_back(CallFrame{f, static_cast<int32_t>(vm.ip), return_address, o, -1});
  const FunctionInfo& info = vm.function_info[static_cast<std::size_t>(f)];
  for (std::size_t i = info.plain_locals ? fn.vars.size() : static_cast<std::size_t>(std::max(fn.nr_args, 0));
       i < fn.vars.size(); ++i) {
    const auto& type = fn.vars[i].type;
    const auto t = static_cast<int32_t>(type.data);
    int32_t word;
    if (vm.version() <= 1 && type.data == script::AinDataType::Struct) {
      word = TRY(heap::new_struct(vm.heap, type.struc));
      TRY(construct_struct(vm, type.struc, word,
                           type.struc >= 0 && static_cast<std::size_t>(type.struc) < vm.image.structs.size()
                               ? vm.image.structs[type.struc].constructor
                               : -1,
                           host));
    } else if (type.data == script::AinDataType::Array && type.array_type) {
      word = heap::alloc_page(vm.heap, heap::new_declared_array(vm.heap, *type.array_type));
    } else if (script::ain::starts_as_slot_or_none(t)) {
      word = heap::default_value(vm.heap, t);
    } else {
      continue;  // zero already
    }
    TRY(heap::write_var(vm.heap, o, static_cast<int32_t>(i), word));
  }
  if (vm.version() >= 14) TRY(heap::init_optionals(vm.heap, o, fn.nr_args));
  vm.ip = fn.address;
  return o;
}

VEXLON_HOT_PATH VmResult<void> enter_function_with_args(Vm& vm, int32_t f, int32_t return_address, VmHost& host) {
  const int32_t o = TRY(call_function(vm, f, return_address, host));
  const script::AinFunction& fn = vm.image.functions[static_cast<std::size_t>(f)];
  const int32_t n = fn.nr_args;
  if (n <= 0) return {};
  Page* p = vm.heap.live_page(o);
  if (vm.function_info[static_cast<std::size_t>(f)].plain_args && p && static_cast<std::size_t>(n) <= p->values.size() &&
      vm.stack.size() >= static_cast<std::size_t>(n)) {
    // Plain values move from the stack into the page as they are.
    std::copy(vm.stack.end() - n, vm.stack.end(), p->values.begin());
    vm.stack.resize(vm.stack.size() - static_cast<std::size_t>(n));
    return {};
  }
  for (int32_t j = n - 1; j >= 0; --j) {
    if (vm.stack.empty()) return std::unexpected(VmError::stack_underflow());
    const int32_t w = vm.stack.back();
    vm.stack.pop_back();
    if (!p || static_cast<std::size_t>(j) >= p->values.size())
      return std::unexpected(VmError::out_of_bounds_page_access(o, j));
    p->values[static_cast<std::size_t>(j)] = w;
    if (static_cast<std::size_t>(j) < fn.vars.size()) {
      const auto t = static_cast<int32_t>(fn.vars[static_cast<std::size_t>(j)].type.data);
      bool shared = script::ain::is_shared_reference_type(t, vm.version());
      if (!shared && t == script::ain::code_of(script::AinDataType::Option)) shared = script::ain::is_by_reference_type(page::var_type(*p, vm.image, j));
      // Only a live slot may gain a reference: raising a free one would let
      // the free list hand it out twice.
      if (shared && w != -1 && vm.heap.in_table(w)) TRY(heap::ref(vm.heap, w));
    }
  }
  return {};
}

VmResult<void> set_this(Vm& vm, int32_t t) {
  if (!vm.frames.empty()) vm.frames.back().struct_page = t;
  // Only a live slot may gain a reference; a free one would be handed out twice.
  if (t != -1 && vm.this_holds_ref() && vm.heap.in_table(t)) return heap::ref(vm.heap, t);
  return {};
}

VmResult<void> call_method(Vm& vm, int32_t f, int32_t return_address, bool extra_word, VmHost& host) {
  TRY(enter_function_with_args(vm, f, return_address, host));
  if (extra_word) TRY(pop_value(vm));
  const int32_t t = TRY(pop_value(vm));
  TRY(set_this(vm, t));
  const int32_t o = vm.frames.back().page_slot;
  if (!vm.heap.is_live(o) || vm.heap.slot(o).is_string || vm.heap.slot(o).is_empty())
    return std::unexpected(VmError::invalid_page_index(o));
  if (Page* p = vm.heap.slot(o).page()) p->local_struct_ptr = t;
  return {};
}

VEXLON_HOT_PATH VmResult<void> return_from_function(Vm& vm, VmHost& host) {
  if (vm.frames.empty()) return std::unexpected(VmError::return_without_frame());
  const CallFrame fr = vm.frames.back();
  if (fr.struct_page >= 0 && vm.this_holds_ref()) TRY(heap::release(vm, fr.struct_page, host));
  TRY(heap::release(vm, fr.page_slot, host));
  vm.frames.pop_back();
  vm.ip = static_cast<uint32_t>(fr.return_address);
  return {};
}

std::vector<RecentCall> recent_calls(const Vm& vm, std::size_t n) {
  constexpr std::size_t ring = Vm::kRecentCalls;
  const std::size_t k = std::min<std::size_t>({n, vm.recent_count, ring});
  std::vector<RecentCall> out;
  out.reserve(k);
  for (std::size_t i = 0; i < k; ++i) out.push_back(vm.recent_calls[(vm.recent_next + ring - k + i) % ring]);
  return out;
}

core::VexlonString caller_name(const Vm& vm, int32_t n) {
  if (n < 0 || static_cast<std::size_t>(n) >= vm.frames.size()) return {};
  const int32_t f = vm.frames[vm.frames.size() - 1 - static_cast<std::size_t>(n)].fno;
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size()) return {};
  return vm.image.functions[f].name;
}

int32_t function_by_name(const Vm& vm, const core::VexlonString& name) {
  auto [base, k] = script::ain::split_name_suffix(name.view());
  const auto& list = vm.image.function_indices(
      core::Bytes(reinterpret_cast<const uint8_t*>(base.data()), base.size()));
  if (k >= list.size()) return -1;
  return list[k];
}

bool function_matches_type(const Vm& vm, int32_t t, int32_t f) {
  if (t < 0 || static_cast<std::size_t>(t) >= vm.image.function_types.size()) return false;
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size()) return false;
  const auto& ft = vm.image.function_types[t];
  const auto& fn = vm.image.functions[f];
  if (ft.return_type.data != fn.return_type.data || ft.return_type.struc != fn.return_type.struc) return false;
  if (ft.nr_args != fn.nr_args) return false;
  for (int32_t i = 0; i < fn.nr_args; ++i) {
    if (static_cast<std::size_t>(i) >= ft.vars.size() || static_cast<std::size_t>(i) >= fn.vars.size()) return false;
    const auto& a = ft.vars[i].type;
    const auto& b = fn.vars[i].type;
    if (a.data != b.data || a.struc != b.struc || a.rank != b.rank) return false;
  }
  return true;
}

// --- Structs ----------------------------------------------------------------

VmResult<void> construct_struct(Vm& vm, int32_t n, int32_t slot, int32_t c, VmHost& host) {
  if (n < 0 || static_cast<std::size_t>(n) >= vm.image.structs.size())
    return std::unexpected(VmError::invalid_struct_index(n));
  if (vm.version() <= 13) {
    // Member structs are built inside their owner (the heap refuses nesting
    // deeper than it can build), so this walk is bounded the same way.
    const auto& st = vm.image.structs[n];
    for (std::size_t i = 0; i < st.members.size(); ++i) {
      if (st.members[i].type.data != script::AinDataType::Struct) continue;
      const int32_t m = TRY(heap::read_var(vm.heap, slot, static_cast<int32_t>(i)));
      const int32_t k = st.members[i].type.struc;
      if (k < 0 || static_cast<std::size_t>(k) >= vm.image.structs.size())
        return std::unexpected(VmError::invalid_struct_index(k));
      TRY(construct_struct(vm, k, m, vm.image.structs[k].constructor, host));
    }
    if (c > 0) TRY(run_function(vm, c, slot, host));
    return {};
  }
  if (c > 0) return run_function(vm, c, slot, host);
  const std::string name = std::string(vm.image.structs[n].name.view()) + "@2";
  const auto& list =
      vm.image.function_indices(core::Bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
  if (!list.empty()) return run_function(vm, list[0], slot, host);
  return {};
}

namespace {

// The new object in slot c once its constructor has run. A constructor that
// jumps to another scenario leaves the frames that would have received the
// object, and the game goes on: the object goes with them.
VmResult<int32_t> constructed(Vm& vm, int32_t c, VmResult<void> r, VmHost& host) {
  if (r) return c;
  if (r.error().kind == VmError::Kind::ScenarioJump) TRY(heap::release(vm, c, host));
  return std::unexpected(std::move(r).error());
}

}  // namespace

VmResult<int32_t> new_struct_object(Vm& vm, int32_t n, VmHost& host) {
  const int32_t s = TRY(heap::new_struct(vm.heap, n));
  if (n < 0 || static_cast<std::size_t>(n) >= vm.image.structs.size())
    return std::unexpected(VmError::invalid_struct_index(n));
  return constructed(vm, s, construct_struct(vm, n, s, vm.image.structs[n].constructor, host), host);
}

VmResult<int32_t> new_struct_with_constructor(Vm& vm, int32_t s, int32_t k, VmHost& host) {
  const int32_t c = TRY(heap::new_struct(vm.heap, s));
  if (k <= 0) k = s >= 0 && static_cast<std::size_t>(s) < vm.image.structs.size() ? vm.image.structs[s].constructor : -1;
  return constructed(vm, c, construct_struct(vm, s, c, k, host), host);
}

// --- The executor -----------------------------------------------------------

namespace {

[[gnu::cold]] VmError illegal(const DecodedInstruction& ins, uint16_t word) {
  return VmError::illegal_opcode(word, ins.address);
}

[[gnu::cold]] VmError not_available(const DecodedInstruction& ins) {
  const char* name = ins.opcode < script::kOpcodeCount ? script::instructions::OPCODES[ins.opcode].name : "?";
  return VmError::message(fmt::format("instruction {} at 0x{:08x} is not supported yet", name, ins.address));
}

}  // namespace

namespace ops {
void offer_snapshot(Vm& vm, VmHost& host) {
  if (!host.wants_snapshot()) return;
  materialize_frames(vm);
  host.deliver_snapshot(engine_state_text(vm));
}

VmError stack_underflow() { return VmError::stack_underflow(); }
VmError out_of_bounds(int32_t page, int32_t var) { return VmError::out_of_bounds_page_access(page, var); }
VmError value_stack_overflow() { return VmError::value_stack_overflow(Vm::kMaxStackWords); }
VmError string_too_long(std::size_t bytes) { return VmError::string_too_long(bytes, Vm::kMaxStringBytes); }
VmError out_of_memory() { return VmError::out_of_memory(); }
}  // namespace ops

// The hot instructions are handled here, in the one switch; the rest go to
// their family. Words are read and written straight on the vector: the loop
// checks depth before it pops, so no pop can fail silently.
// An advance that no instruction has: the instruction failed and its error is
// in the machine's fault slot. Keeping the error out of the return value keeps
// the hot path in registers.
constexpr uint32_t kFault = 0xffffffffu;

[[gnu::cold, gnu::noinline]] uint32_t fault(Vm& vm, VmError e) {
  vm.fault = std::move(e);
  return kFault;
}

[[gnu::noinline]] uint32_t settle(Vm& vm, VmResult<uint32_t> r) {
  if (r) [[likely]]
    return *r;
  return fault(vm, std::move(r).error());
}

namespace {
// The step of an instruction that the hot switch did not finish: its own
// step by number (`kGeneralSteps`).
uint32_t general_step(Vm& vm, const DecodedInstruction& ins, VmHost& host);
}  // namespace

[[gnu::always_inline]] inline uint32_t exec_inline(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  auto& st = vm.stack;
#define NEED(n) \
  if (st.size() < (n)) [[unlikely]] { return fault(vm, ops::stack_underflow()); }
#define BINOP(expr)                \
  {                                \
    if (st.size() < 2) break;      \
    const int32_t b = st.back();   \
    st.pop_back();                 \
    int32_t& a = st.back();        \
    a = (expr);                    \
    return ins.advance;            \
  }
  if (ins.illegal_word != 0) [[unlikely]]
    return fault(vm, illegal(ins, ins.illegal_word));
  switch (ins.opcode) {
    case op(Opcode::PUSH):
      st.push_back(ins.args[0]);
      return ins.advance;
    case op(Opcode::POP):
      NEED(1);
      st.pop_back();
      return ins.advance;
    case op(Opcode::REF): {
      if (st.size() < 2) break;
      const int32_t var = st.back();
      st.pop_back();
      const int32_t page = st.back();
      st.pop_back();
      const int32_t* x = ops::var_ptr(vm, page, var);
      if (!x) [[unlikely]]
        return fault(vm, ops::out_of_bounds(page, var));
      st.push_back(*x);
      return ins.advance;
    }
    case op(Opcode::PUSHGLOBALPAGE):
      st.push_back(0);
      return ins.advance;
    case op(Opcode::PUSHLOCALPAGE):
      if (vm.frames.empty()) [[unlikely]]
        return fault(vm, VmError::no_call_frame());
      st.push_back(vm.frames.back().page_slot);
      return ins.advance;
    case op(Opcode::ADD): BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)))
    case op(Opcode::SUB): BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)))
    case op(Opcode::MUL): BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)))
    case op(Opcode::AND): BINOP(a & b)
    case op(Opcode::OR): BINOP(a | b)
    case op(Opcode::XOR): BINOP(a ^ b)
    case op(Opcode::LSHIFT): BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)))
    case op(Opcode::RSHIFT): BINOP(a >> (b & 31))
    case op(Opcode::LT): BINOP(a < b ? 1 : 0)
    case op(Opcode::GT): BINOP(a > b ? 1 : 0)
    case op(Opcode::LTE): BINOP(a <= b ? 1 : 0)
    case op(Opcode::GTE): BINOP(a >= b ? 1 : 0)
    case op(Opcode::NOTE): BINOP(a != b ? 1 : 0)
    case op(Opcode::EQUALE): BINOP(a == b ? 1 : 0)
    case op(Opcode::ASSIGN):
    case op(Opcode::F_ASSIGN): {
      if (st.size() < 3) break;
      const int32_t v = st.back();
      const int32_t var = st[st.size() - 2];
      const int32_t page = st[st.size() - 3];
      st.pop_back();
      st.pop_back();
      st.pop_back();
      int32_t* x = ops::var_ptr(vm, page, var);
      if (!x) [[unlikely]]
        return fault(vm, ops::out_of_bounds(page, var));
      *x = v;
      st.push_back(v);
      return ins.advance;
    }
    case op(Opcode::JUMP):
      vm.ip = static_cast<uint32_t>(ins.args[0]);
      return 0;
    case op(Opcode::IFZ):
    case op(Opcode::IFNZ): {
      NEED(1);
      const int32_t v = st.back();
      st.pop_back();
      const bool jump = ins.opcode == op(Opcode::IFZ) ? v == 0 : v != 0;
      vm.ip = jump ? static_cast<uint32_t>(ins.args[0]) : ins.address + ins.length;
      return 0;
    }
    case op(Opcode::RETURN):
      if (auto r = return_from_function(vm, host); !r) [[unlikely]]
        return fault(vm, std::move(r).error());
      return 0;
    case op(Opcode::CALLFUNC):
      record_call(vm, ins.address, op(Opcode::CALLFUNC), ins.args[0], -1);
      if (auto r = enter_function_with_args(vm, ins.args[0], static_cast<int32_t>(ins.address + ins.length), host); !r)
          [[unlikely]]
        return fault(vm, std::move(r).error());
      return 0;
    case op(Opcode::INC):
    case op(Opcode::DEC): {
      if (st.size() < 2) break;
      const int32_t var = st.back();
      const int32_t page = st[st.size() - 2];
      st.pop_back();
      st.pop_back();
      int32_t* x = ops::var_ptr(vm, page, var);
      if (!x) [[unlikely]]
        return fault(vm, ops::out_of_bounds(page, var));
      *x = static_cast<int32_t>(static_cast<uint32_t>(*x) + (ins.opcode == op(Opcode::INC) ? 1u : 0xffffffffu));
      return ins.advance;
    }
    case op(Opcode::ENDFUNC):
      if (vm.frames.empty()) return ins.advance;
      if (auto r = return_from_function(vm, host); !r) [[unlikely]]
        return fault(vm, std::move(r).error());
      return 0;
    case op(Opcode::FUNC):
      return ins.advance;
    default:
      break;
  }
#undef BINOP
#undef NEED
  // Every other instruction goes to its family's handler for its opcode.
  return general_step(vm, ins, host);
}

VmResult<uint32_t> exec_instruction(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  // A step taken outside a run binds the game's encoding as a run does.
  const DebugTextScope text_scope(vm.options.encoding());
  const uint32_t adv = exec_inline(vm, ins, host);
  if (adv == kFault) return std::unexpected(std::move(*vm.fault));
  return adv;
}

// --- The run loop -----------------------------------------------------------

namespace {

// A flagged instruction whose address has no breakpoint: the marker is stale
// and is cleared in the record and in the code word.
void clear_stale_marker(Vm& vm, const DecodedInstruction& ins) {
  const int32_t idx = vm.code.index_at(ins.address);
  auto& rec = vm.code.instructions[static_cast<std::size_t>(idx)];
  rec.breakpoint = 0;
  fused::remark_around(vm.code.instructions, static_cast<std::size_t>(idx));
  if (rec.illegal_word == 0 && ins.address + 2 <= vm.image.code.size()) {
    vm.image.code[ins.address] = static_cast<uint8_t>(rec.opcode);
    vm.image.code[ins.address + 1] = static_cast<uint8_t>(rec.opcode >> 8);
  }
}

}  // namespace

namespace {

// The length of dimension `k` of the array in slot `a` (0 for a null array),
// or false where A_NUMOF fails and the general executor reports why.
bool array_length(const Heap& h, int32_t a, int32_t k, int32_t& out) {
  if (!h.is_live(a) || h.slot(static_cast<std::size_t>(a)).is_string) return false;
  const HeapSlot& s = h.slot(static_cast<std::size_t>(a));
  const Page* p = s.page();
  if (!p && !s.is_null_page()) return false;
  auto len = heap::array_dim_len(h, p, k);
  if (!len) return false;
  out = *len;
  return true;
}

// The words of the innermost frame's local page, as `ops::var_ptr` would find
// them: no words when there is no frame or its page is gone.
struct LocalView {
  static constexpr int32_t kNoFrame = INT32_MIN;
  int32_t* words = nullptr;
  std::size_t count = 0;
  int32_t slot = kNoFrame;
  // The innermost frame's `this`, or -1.
  int32_t this_slot = -1;
};

// The view of frame `fr`'s words, wherever they are.
[[gnu::always_inline]] inline LocalView local_view_of(Vm& vm, const CallFrame& fr) {
  LocalView v;
  v.slot = fr.page_slot;
  v.this_slot = fr.struct_page;
  if (fr.words_at >= 0) {
    v.words = vm.frame_words.data() + fr.words_at;
    v.count = fr.word_count;
    return v;
  }
  if (!vm.heap.in_table(v.slot)) return v;
  const HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(v.slot));
  if (s.ref_count <= 0) return v;
  if (Page* p = s.page()) {
    v.words = p->values.data();
    v.count = p->values.size();
  }
  return v;
}

[[gnu::always_inline]] inline LocalView local_view(Vm& vm) {
  if (vm.frames.empty()) return LocalView{};
  return local_view_of(vm, vm.frames.back());
}

// PLUSA and its sisters on variable x with operand v: stores and answers the
// new value. A zero divisor leaves the variable as it is for DIVA (answering
// 0) and clears it for MODA.
[[gnu::always_inline]] inline int32_t compound_step(uint16_t opcode, int32_t& x, int32_t v) {
  const int32_t old = x;
  int32_t r;
  switch (opcode) {
    case op(Opcode::PLUSA): r = static_cast<int32_t>(static_cast<uint32_t>(old) + static_cast<uint32_t>(v)); break;
    case op(Opcode::MINUSA): r = static_cast<int32_t>(static_cast<uint32_t>(old) - static_cast<uint32_t>(v)); break;
    case op(Opcode::MULA): r = static_cast<int32_t>(static_cast<uint32_t>(old) * static_cast<uint32_t>(v)); break;
    case op(Opcode::ANDA): r = old & v; break;
    case op(Opcode::ORA): r = old | v; break;
    case op(Opcode::XORA): r = old ^ v; break;
    case op(Opcode::LSHIFTA): r = static_cast<int32_t>(static_cast<uint32_t>(old) << (v & 31)); break;
    case op(Opcode::RSHIFTA): r = old >> (v & 31); break;
    case op(Opcode::DIVA): r = ops::int_div(old, v); break;
    default: r = ops::int_mod(old, v); break;
  }
  if (!(v == 0 && opcode == op(Opcode::DIVA))) x = r;
  return r;
}

// F_PLUSA and its sisters on variable x with operand v: stores and answers
// the new value.
[[gnu::always_inline]] inline int32_t float_compound_step(uint16_t opcode, int32_t& x, int32_t v) {
  const float b = std::bit_cast<float>(v);
  const float a = std::bit_cast<float>(x);
  const float r = opcode == op(Opcode::F_PLUSA)    ? a + b
                  : opcode == op(Opcode::F_MINUSA) ? a - b
                  : opcode == op(Opcode::F_MULA)   ? a * b
                                                   : a / b;
  x = std::bit_cast<int32_t>(r);
  return x;
}

// The result of a fast call or return: whether it was taken, the words of the
// frame now innermost, and how many stack words the call took as arguments.
// Returned by value, so the run loop's own locals never have their address taken.
struct FastStep {
  bool taken = false;
  std::size_t popped = 0;
  LocalView locals;
  // A call: the index of the record at the function's code address; a
  // return: the index of the record returned to; -1 when not known.
  int32_t entry = -1;
};

// A call of a function whose call needs only a page of plain words: the same
// steps as call_function and enter_function_with_args, without their general
// cases, and with the page's words on the frame-word stack instead of in a
// record (vm/frames.h). The n words at `base` are the stack; the arguments are
// its last `nr_args` words, and `below` more words under them (a method's
// object and function, a function value's number and type) leave with them. A
// method call passes its object as `this_slot`, else -1. The frame records the
// call's address, where it returns to (-1: out of the run loop) and that
// place's record index (-1 when not known). Not taken when the general path
// must run instead. Inlined into each call handler, so the new frame's words
// reach the loop's locals without a trip through memory.
[[gnu::always_inline]] inline FastStep enter_plain_call(Vm& vm, int32_t f, uint32_t call_address,
                                                        int32_t return_address, int32_t return_index,
                                                        const int32_t* base, std::size_t n, std::size_t below,
                                                        int32_t this_slot) {
  if (f < 0 || static_cast<std::size_t>(f) >= vm.function_info.size()) return {};
  const FunctionInfo& info = vm.function_info[static_cast<std::size_t>(f)];
  if (!info.fast_call) return {};
  const std::size_t nargs = info.nr_args;
  Heap& h = vm.heap;
  if (vm.frames.size() >= Vm::kMaxFrames || n < nargs + below || !h.has_free_slot()) return {};
  // A method's object gains a reference when the image's frames hold one; only
  // a live slot may, and anything else is the general path's to report.
  const bool this_ref = this_slot >= 0 && vm.this_holds_ref();
  if (this_ref && (!h.in_table(this_slot) || h.slot(static_cast<std::size_t>(this_slot)).ref_count <= 0)) return {};
  // The words go above the frame below's when that frame keeps its words on
  // the stack too, else at the bottom.
  std::size_t at = 0;
  if (!vm.frames.empty()) {
    const CallFrame& under = vm.frames.back();
    if (under.words_at >= 0) at = static_cast<std::size_t>(under.words_at) + under.word_count;
  }
  const std::size_t nvars = info.nr_vars;
  if (at + nvars > vm.frame_words.capacity()) [[unlikely]] {
    if (at + nvars > FrameWordStack::kMaxWords) return {};
    vm.frame_words.grow(at + nvars, at);
  }
  int32_t* v = vm.frame_words.data() + at;
  const int32_t* args = base + (n - nargs);
  if (nargs == 1) [[likely]]
    v[0] = args[0];
  else
    for (std::size_t i = 0; i < nargs; ++i) v[i] = args[i];
  if (nvars > nargs) std::fill(v + nargs, v + nvars, 0);
  const int32_t o = h.take_frame_slot();
  if (this_ref) ++h.slot(static_cast<std::size_t>(this_slot)).ref_count;
  vm.frames.push_back(CallFrame{f, static_cast<int32_t>(call_address), return_address, o, this_slot, return_index,
                                static_cast<int32_t>(at), static_cast<uint32_t>(nvars)});
  vm.ip = info.address;
  return FastStep{true, nargs + below, LocalView{v, nvars, o, this_slot}, info.entry};
}

// The plain call of instruction `ins`, returning to the record after it.
[[gnu::always_inline]] inline FastStep fast_call(Vm& vm, int32_t f, const DecodedInstruction* ins, int32_t return_index,
                                                 const int32_t* base, std::size_t n, std::size_t below,
                                                 int32_t this_slot) {
  return enter_plain_call(vm, f, ins->address, static_cast<int32_t>(ins->address + ins->length), return_index, base, n,
                          below, this_slot);
}

// RETURN from a plain call whose page nothing else holds. A page without a
// record just gives its slot back (its words go with the frame); a record goes
// back to the pool with its words as they are.
[[gnu::always_inline]] inline FastStep fast_return(Vm& vm) {
  if (vm.frames.empty()) return {};
  const CallFrame& fr = vm.frames.back();
  Heap& h = vm.heap;
  // A method's object loses the frame's reference; when that would be its
  // last, its destructor runs on the general path.
  const bool this_ref = fr.struct_page >= 0 && vm.this_holds_ref();
  if (this_ref && (!h.in_table(fr.struct_page) || h.slot(static_cast<std::size_t>(fr.struct_page)).ref_count <= 1))
    return {};
  const int32_t p = fr.page_slot;
  if (!h.in_table(p)) return {};
  HeapSlot& slot = h.slot(static_cast<std::size_t>(p));
  if (slot.ref_count != 1 || slot.is_string) return {};
  if (fr.words_at >= 0 && slot.frame_words) {
    // Words on the frame-word stack: nothing but the run loop's handlers has
    // seen the page, so it holds nothing to release and goes with the frame.
    if (this_ref) --h.slot(static_cast<std::size_t>(fr.struct_page)).ref_count;
    h.give_back_frame_slot(p);
  } else if (fr.words_at < 0) {
    // The frame names the page's function; looking it up by the frame keeps
    // that load apart from the chain that reaches the page.
    if (fr.fno < 0 || static_cast<std::size_t>(fr.fno) >= vm.function_info.size() ||
        !vm.function_info[static_cast<std::size_t>(fr.fno)].no_ref_vars)
      return {};
    Page* page = slot.page();
    if (!page || page->index != fr.fno || page->page_type != PageType::LocalPage || page->local_parent != -1 ||
        !page->delegate_envs.empty())
      return {};
    auto owned = std::move(*std::get_if<std::unique_ptr<Page>>(&slot.payload));
    if (this_ref) --h.slot(static_cast<std::size_t>(fr.struct_page)).ref_count;
    h.give_back_slot(p);
    h.keep_page_record(std::move(owned));
  } else {
    return {};
  }
  vm.ip = static_cast<uint32_t>(fr.return_address);
  // A frame restored from elsewhere may name a record that is not there.
  int32_t back = fr.return_index;
  if (back >= 0 && (static_cast<std::size_t>(back) >= vm.code.instructions.size() ||
                    vm.code.instructions[static_cast<std::size_t>(back)].address != vm.ip))
    back = -1;
  const std::size_t depth = vm.frames.size() - 1;
  vm.frames.pop_back();
  // The frame returned to is the one below the frame just left.
  if (depth == 0) return FastStep{true, 0, LocalView{}, back};
  return FastStep{true, 0, local_view_of(vm, vm.frames[depth - 1]), back};
}

// --- Each opcode's own entry -------------------------------------------------

// The instruction at `ins` with its opcode known when compiled: its family's
// handler for that one opcode, without the executor's two switches. Answers
// the advance, or kFault with the error in the machine's fault slot.
template <Opcode O>
[[gnu::always_inline]] inline uint32_t step(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  using enum script::OpFamily;
  constexpr script::OpFamily F = script::family(O);
  // EOF's number also marks the records of words that are no instruction.
  if constexpr (O == Opcode::EOF_)
    if (ins.illegal_word != 0) [[unlikely]]
      return fault(vm, illegal(ins, ins.illegal_word));
  if constexpr (F == Int)
    return settle(vm, ops::int_op<O>(vm, ins, host));
  else if constexpr (F == Flow)
    return settle(vm, ops::flow_op<O>(vm, ins, host));
  else if constexpr (F == Float)
    return settle(vm, ops::float_op<O>(vm, ins));
  else if constexpr (F == String)
    return settle(vm, ops::string_op<O>(vm, ins, host));
  else if constexpr (F == Array)
    return settle(vm, ops::array_op<O>(vm, ins, host));
  else if constexpr (F == Delegate)
    return settle(vm, ops::delegate_op<O>(vm, ins, host));
  else if constexpr (F == ShortForm)
    return settle(vm, ops::sh_op<O>(vm, ins, host));
  else if constexpr (F == Extended)
    return settle(vm, ops::x_op<O>(vm, ins, host));
  else
    return exec_inline(vm, ins, host);
}

// Whether an instruction can see a local page or a frame, so that the frames
// whose words are still on the frame-word stack need their page records
// first, and the loop's view of the locals is reloaded after it. The ones
// that cannot work on stack words, string slots they make, and variables
// reached through `ops::var_ptr`, which finds frame words where they are.
constexpr bool sees_frames(Opcode o) {
  switch (o) {
    case Opcode::ITOB:
    case Opcode::R_EQUALE:
    case Opcode::R_NOTE:
    case Opcode::DUP_X2:
    case Opcode::DUP2_X1:
    case Opcode::F_INV:
    case Opcode::ITOLI:
    case Opcode::LI_ADD:
    case Opcode::LI_SUB:
    case Opcode::LI_MUL:
    case Opcode::LI_DIV:
    case Opcode::LI_MOD:
    case Opcode::S_PUSH:
    case Opcode::I_STRING:
    case Opcode::FTOS:
    case Opcode::DG_NEW:
    case Opcode::X_DUP:
    case Opcode::X_MOV:
    case Opcode::X_TO_STR: return false;
    default: return true;
  }
}

// An opcode's own entry in the run loop: the frames given their records when
// the instruction can see them, then its family's handler for that opcode.
using OwnStep = uint32_t (*)(Vm&, const DecodedInstruction&, VmHost&);
template <Opcode O>
[[gnu::noinline]] uint32_t own_step(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  if constexpr (sees_frames(O)) materialize_frames(vm);
  return step<O>(vm, ins, host);
}

[[gnu::noinline]] uint32_t refuse_illegal(Vm& vm, const DecodedInstruction& ins, VmHost&) {
  return fault(vm, illegal(ins, ins.opcode));
}
[[gnu::noinline]] uint32_t refuse_unavailable(Vm& vm, const DecodedInstruction& ins, VmHost&) {
  return fault(vm, not_available(ins));
}

// The general executor's step for each opcode number outside the core set,
// which the hot switch always finishes: its own step, a refusal for the
// opcodes the list marks illegal, and for numbers no instruction has.
template <Opcode O>
constexpr OwnStep general_step_of() {
  if constexpr (script::family(O) == script::OpFamily::Illegal) return &refuse_illegal;
  else if constexpr (script::family(O) == script::OpFamily::Core) return &refuse_unavailable;
  else return &own_step<O>;
}
constexpr std::array<OwnStep, 512> kGeneralSteps = [] {
  std::array<OwnStep, 512> t{};
  for (auto& f : t) f = &refuse_unavailable;
#define VM_SET(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  t[op(Opcode::ident)] = general_step_of<Opcode::ident>();
  VEXLON_OPCODES(VM_SET)
#undef VM_SET
  return t;
}();

uint32_t general_step(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  return ins.opcode < kGeneralSteps.size() ? kGeneralSteps[ins.opcode](vm, ins, host) : refuse_unavailable(vm, ins, host);
}

// --- Strings for the run loop's own string handlers. They do what the string
// family does through the heap's checked calls, for the cases where nothing
// can fail; every other case goes the family's way, which reports it.

// A string constant of S_PUSH (a message before version 1); an index past the
// table stands for the empty text.
[[gnu::noinline]] VEXLON_HOT_PATH int32_t push_constant_text(Vm& vm, int32_t k) {
  const auto& table = vm.version() == 0 ? vm.image.messages : vm.image.strings;
  const bool known = k >= 0 && static_cast<std::size_t>(k) < table.size();
  return heap::alloc_string(vm.heap, known ? table[static_cast<std::size_t>(k)] : core::VexlonString());
}

// A copy of string slot s in a new slot, or -1 when s holds no string.
[[gnu::noinline]] int32_t copy_text(Vm& vm, int32_t s) {
  const core::VexlonString* t = vm.heap.live_string(s);
  return t ? heap::alloc_string(vm.heap, *t) : -1;
}

// S_ADD of slots a and b: their concatenation in a new slot, then both
// dropped. -1 where the family reports an error (the same slot twice, which
// it would free twice, included).
[[gnu::noinline]] int32_t concat_texts(Vm& vm, int32_t a, int32_t b) {
  const core::VexlonString* ta = vm.heap.live_string(a);
  const core::VexlonString* tb = vm.heap.live_string(b);
  if (!ta || !tb || a == b || ta->size() + tb->size() > Vm::kMaxStringBytes ||
      !vm.heap.has_room(ta->size() + tb->size() + Heap::kTextOverhead))
    return -1;
  const int32_t r = heap::alloc_string(vm.heap, core::VexlonString::concat(*ta, *tb));
  vm.heap.drop_string(a);
  vm.heap.drop_string(b);
  return r;
}

// S_PLUSA and S_PLUSA2 before version 14 on slots d and src: src's text
// appended to d's, src dropped, and the result in a new slot. -1 where the
// family must run instead.
[[gnu::noinline]] int32_t append_text(Vm& vm, int32_t d, int32_t src) {
  core::VexlonString* td = vm.heap.live_string(d);
  const core::VexlonString* ts = vm.heap.live_string(src);
  if (!td || !ts || d == src || td->size() + ts->size() > Vm::kMaxStringBytes) return -1;
  // The growth, and the copy a shared text gets first, as the family counts them.
  if (!vm.heap.make_room(2 * ts->size() + (td->ref_count() > 1 ? td->size() + Heap::kTextOverhead : 0))) return -1;
  td->push_str(*ts);
  core::VexlonString result = *td;
  vm.heap.drop_string(src);
  return heap::alloc_string(vm.heap, std::move(result));
}

// S_ASSIGN before version 14: d's text becomes src's. False where the family
// must run instead.
[[gnu::always_inline]] inline bool assign_text(Heap& h, int32_t d, int32_t src) {
  core::VexlonString* td = h.live_string(d);
  const core::VexlonString* ts = h.live_string(src);
  if (!td || !ts) return false;
  *td = *ts;
  return true;
}

// The comparisons of two string slots, then both dropped; -1 where the family
// must run instead.
template <Opcode O>
[[gnu::noinline]] int32_t compare_texts(Vm& vm, int32_t a, int32_t b) {
  const core::VexlonString* ta = vm.heap.live_string(a);
  const core::VexlonString* tb = vm.heap.live_string(b);
  if (!ta || !tb || a == b) return -1;
  const int32_t r = ops::compare_strings<O>(*ta, *tb);
  vm.heap.drop_string(b);
  vm.heap.drop_string(a);
  return r;
}

// The length of string slot s in characters (S_LENGTH) or bytes; -1 where
// the family must run instead.
template <bool Chars>
[[gnu::always_inline]] inline int32_t text_length(Vm& vm, int32_t s) {
  const core::VexlonString* t = vm.heap.live_string(s);
  if (!t) return -1;
  if constexpr (Chars)
    return static_cast<int32_t>(core::encoding::char_count(t->bytes(), vm.options.encoding()));
  else
    return static_cast<int32_t>(t->size());
}

// Long integers: computed in 64 bits and held in 0 ... 2147483647.
[[gnu::always_inline]] inline int32_t li_saturate(int64_t r) {
  return r < 0 ? 0 : r >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

// Which opcodes have an entry of their own in the run loop's table, filled
// with the table.
std::array<std::atomic<bool>, 512> own_entry{};

// The run loop. Each instruction handler ends in its own indirect jump to the
// next handler (threaded dispatch), so the branch predictor sees one jump site
// per handler instead of one for the whole machine; the benchmarks showed the
// single site of a switch mispredicting on almost every instruction. The hot
// instructions are handled here directly; every other opcode of the list has
// an entry that calls its family's handler for that one opcode (`step`). The
// executor's switch at `generic` covers the hot instructions' rare cases
// (short stack, bad reference) with their exact errors, and the words that
// are no instruction.
//
// A record that starts a fused run (see `fused::Kind`) is executed as one step
// by the handler of its kind; when that handler's quick conditions do not
// hold, it goes on as the plain handler of the first record, and the rest of
// the run follows one by one.
//
// The handler tables hold addresses of labels in this function, so they are
// filled once per process and the function is never inlined or cloned.
#if defined(__clang__)
// clang has no noclone; it keeps functions whose label addresses are taken whole.
#define VM_RUN_LOOP_ATTRIBUTES [[gnu::noinline]]
#else
#define VM_RUN_LOOP_ATTRIBUTES [[gnu::noinline, gnu::noclone]]
#endif
// The compound assignments, each with a handler of its own (opcode, label name).
#define VM_COMPOUND_OPS(X) \
  X(PLUSA, plusa)          \
  X(MINUSA, minusa)        \
  X(MULA, mula)            \
  X(DIVA, diva)            \
  X(MODA, moda)            \
  X(ANDA, anda)            \
  X(ORA, ora)              \
  X(XORA, xora)            \
  X(LSHIFTA, lshifta)      \
  X(RSHIFTA, rshifta)
#define VM_F_COMPOUND_OPS(X) \
  X(F_PLUSA, f_plusa)        \
  X(F_MINUSA, f_minusa)      \
  X(F_MULA, f_mula)          \
  X(F_DIVA, f_diva)
// The float operations a pair run joins, in the order of their kinds: by
// label name and position, and by label name and operator.
#define VM_F_OPS(X) X(f_add, 0) X(f_sub, 1) X(f_mul, 2) X(f_div, 3)
#define VM_F_OPS_AFTER(X, first, i) X(first, i, f_add, 0) X(first, i, f_sub, 1) X(first, i, f_mul, 2) X(first, i, f_div, 3)
#define VM_F_OPS_WITH(X) X(f_add, +) X(f_sub, -) X(f_mul, *) X(f_div, /)
#define VM_F_OPS_AFTER_OP(X, first, opx) \
  X(first, opx, f_add, +) X(first, opx, f_sub, -) X(first, opx, f_mul, *) X(first, opx, f_div, /)
#if defined(__clang__)
#define VM_LAUNDER_VM() asm("" : "+r"(vmp))
#else
#define VM_LAUNDER_VM() (void)0
#endif
// What the run loop reads less often than every instruction, kept in memory
// so that the state carried from handler to handler fits in registers.
struct LoopCold {
  // The count of instructions at which the slow path next runs, and the
  // next 4096th instruction.
  uint64_t limit = 0;
  uint64_t next_period = 0;
  // The value stack's capacity.
  std::size_t cap = 0;
  // The innermost frame's words with clang, whose loop otherwise holds them
  // in stack slots it copies between in every handler; g++ keeps them in
  // registers.
  LocalView locals;
};
VM_RUN_LOOP_ATTRIBUTES VmResult<void> run_loop(Vm& vm_arg, VmHost& host, uint32_t saved) {
  // The machine is reached through `vmp`, which clang is told may change at
  // every dispatch (`VM_LAUNDER_VM`). Otherwise it computes the addresses of
  // the machine's members once, keeps them across the whole loop and, short
  // of registers, moves them between stack slots in every handler; this way
  // each handler finds them from the one pointer in its addressing modes.
  Vm* vmp = &vm_arg;
#define vm (*vmp)
  static void* table[512];
  static void* fused_table[fused::Count];
  // Indexed by a record's fused kind and opcode together, so a record that
  // starts a fused run reaches its handler with one indirect jump: the plain
  // handlers for kind None, the run's handler for every other kind.
  // and the breakpoint entry last.
  static void* dispatch[fused::kBreakpointHandler + 1];
  static std::atomic<bool> tables_ready{false};
  if (!tables_ready.load(std::memory_order_acquire)) [[unlikely]] {
    static std::mutex tables_mutex;
    std::lock_guard lock(tables_mutex);
    if (!tables_ready.load(std::memory_order_relaxed)) {
      for (auto& t : table) t = &&generic;
      table[op(Opcode::PUSH)] = &&op_push;
      table[op(Opcode::POP)] = &&op_pop;
      table[op(Opcode::REF)] = &&op_ref;
      table[op(Opcode::PUSHGLOBALPAGE)] = &&op_pushglobalpage;
      table[op(Opcode::PUSHLOCALPAGE)] = &&op_pushlocalpage;
      table[op(Opcode::ADD)] = &&op_add;
      table[op(Opcode::SUB)] = &&op_sub;
      table[op(Opcode::MUL)] = &&op_mul;
      table[op(Opcode::DIV)] = &&op_div;
      table[op(Opcode::MOD)] = &&op_mod;
      table[op(Opcode::AND)] = &&op_and;
      table[op(Opcode::OR)] = &&op_or;
      table[op(Opcode::XOR)] = &&op_xor;
      table[op(Opcode::LSHIFT)] = &&op_lshift;
      table[op(Opcode::RSHIFT)] = &&op_rshift;
      table[op(Opcode::CMP)] = &&op_cmp;
      table[op(Opcode::INV)] = &&op_inv;
      table[op(Opcode::A_NUMOF)] = &&op_a_numof;
      table[op(Opcode::NOT)] = &&op_not;
      table[op(Opcode::COMPL)] = &&op_compl;
      table[op(Opcode::DUP)] = &&op_dup;
      table[op(Opcode::DUP2)] = &&op_dup2;
      table[op(Opcode::DUP_U2)] = &&op_dup_u2;
      table[op(Opcode::SWAP)] = &&op_swap;
#define VM_SET_COMPOUND(code, name) table[op(Opcode::code)] = &&op_##name;
      VM_COMPOUND_OPS(VM_SET_COMPOUND)
      VM_F_COMPOUND_OPS(VM_SET_COMPOUND)
#undef VM_SET_COMPOUND
      table[op(Opcode::F_PUSH)] = &&op_push;
      table[op(Opcode::F_ADD)] = &&op_f_add;
      table[op(Opcode::F_SUB)] = &&op_f_sub;
      table[op(Opcode::F_MUL)] = &&op_f_mul;
      table[op(Opcode::F_DIV)] = &&op_f_div;
      table[op(Opcode::F_LT)] = &&op_f_lt;
      table[op(Opcode::F_GT)] = &&op_f_gt;
      table[op(Opcode::F_LTE)] = &&op_f_lte;
      table[op(Opcode::F_GTE)] = &&op_f_gte;
      table[op(Opcode::F_NOTE)] = &&op_f_note;
      table[op(Opcode::F_EQUALE)] = &&op_f_equale;
      table[op(Opcode::ITOF)] = &&op_itof;
      table[op(Opcode::FTOI)] = &&op_ftoi;
      table[op(Opcode::LT)] = &&op_lt;
      table[op(Opcode::GT)] = &&op_gt;
      table[op(Opcode::LTE)] = &&op_lte;
      table[op(Opcode::GTE)] = &&op_gte;
      table[op(Opcode::NOTE)] = &&op_note;
      table[op(Opcode::EQUALE)] = &&op_equale;
      table[op(Opcode::ASSIGN)] = &&op_assign;
      table[op(Opcode::F_ASSIGN)] = &&op_assign;
      table[op(Opcode::JUMP)] = &&op_jump;
      table[op(Opcode::IFZ)] = &&op_ifz;
      table[op(Opcode::IFNZ)] = &&op_ifnz;
      table[op(Opcode::RETURN)] = &&op_return;
      table[op(Opcode::CALLFUNC)] = &&op_callfunc;
      table[op(Opcode::CALLFUNC2)] = &&op_callfunc2;
      table[op(Opcode::CALLMETHOD)] = &&op_callmethod;
      table[op(Opcode::THISCALLMETHOD_NOPARAM)] = &&op_thiscallmethod_noparam;
      table[op(Opcode::DG_CALLBEGIN)] = &&op_dg_callbegin;
      table[op(Opcode::CALLHLL)] = &&op_callhll;
      table[op(Opcode::DG_CALL)] = &&op_dg_call;
      table[op(Opcode::INC)] = &&op_inc;
      table[op(Opcode::DEC)] = &&op_dec;
      table[kEndOfCode] = &&op_end_of_code;
      table[op(Opcode::SH_GLOBALREF)] = &&op_sh_globalref;
      table[op(Opcode::SH_LOCALREF)] = &&op_sh_localref;
      table[op(Opcode::SH_STRUCTREF)] = &&op_sh_structref;
      table[op(Opcode::SH_LOCALINC)] = &&op_sh_localinc;
      table[op(Opcode::SH_LOCALDEC)] = &&op_sh_localdec;
      table[op(Opcode::SH_LOCALASSIGN)] = &&op_sh_localassign;
      table[op(Opcode::SH_LOCALREFREF)] = &&op_sh_localrefref;
      table[op(Opcode::SH_LOCALASSIGN_SUB_IMM)] = &&op_sh_localassign_sub_imm;
      table[op(Opcode::SH_IF_LOC_LT_IMM)] = &&op_sh_if_loc_lt_imm;
      table[op(Opcode::SH_IF_LOC_GE_IMM)] = &&op_sh_if_loc_ge_imm;
      table[op(Opcode::SH_IF_LOC_GT_IMM)] = &&op_sh_if_loc_gt_imm;
      table[op(Opcode::SH_IF_LOC_NE_IMM)] = &&op_sh_if_loc_ne_imm;
      table[op(Opcode::SH_LOC_LT_IMM_OR_LOC_GE_IMM)] = &&op_sh_loc_lt_imm_or_loc_ge_imm;
      table[op(Opcode::PUSHSTRUCTPAGE)] = &&op_pushstructpage;
      table[op(Opcode::SH_STRUCTREF2)] = &&op_sh_structref2;
      table[op(Opcode::SH_STRUCTREF3)] = &&op_sh_structref3;
      table[op(Opcode::SH_REF_STRUCTREF2)] = &&op_sh_ref_structref2;
      table[op(Opcode::SH_STRUCTREF_GT_IMM)] = &&op_sh_structref_gt_imm;
      table[op(Opcode::SH_MEM_ASSIGN_IMM)] = &&op_sh_mem_assign_imm;
      table[op(Opcode::SH_MEM_ASSIGN_LOCAL)] = &&op_sh_mem_assign_local;
      table[op(Opcode::SH_STRUCT_ASSIGN_LOCALREF_ITOB)] = &&op_sh_struct_assign_localref_itob;
      table[op(Opcode::SH_LOCAL_ASSIGN_STRUCTREF)] = &&op_sh_local_assign_structref;
      table[op(Opcode::SH_LOCALSTRUCT_ASSIGN_IMM)] = &&op_sh_localstruct_assign_imm;
      table[op(Opcode::SH_IF_STRUCTREF_Z)] = &&op_sh_if_structref_z;
      table[op(Opcode::SH_IF_STRUCTREF_GT_IMM)] = &&op_sh_if_structref_gt_imm;
      table[op(Opcode::SH_IF_STRUCTREF_NE_IMM)] = &&op_sh_if_structref_ne_imm;
      table[op(Opcode::SH_IF_STRUCTREF_EQ_IMM)] = &&op_sh_if_structref_eq_imm;
      table[op(Opcode::SH_IF_STRUCTREF_NE_LOCALREF)] = &&op_sh_if_structref_ne_localref;
      table[op(Opcode::SH_STRUCTREF_CALLMETHOD_NO_PARAM)] = &&op_sh_structref_callmethod_no_param;
      table[op(Opcode::S_PUSH)] = &&op_s_push;
      table[op(Opcode::S_REF)] = &&op_s_ref;
      table[op(Opcode::SH_LOCAL_S_REF)] = &&op_sh_local_s_ref;
      table[op(Opcode::S_ADD)] = &&op_s_add;
      table[op(Opcode::S_ASSIGN)] = &&op_s_assign;
      table[op(Opcode::S_PLUSA)] = &&op_s_plusa;
      table[op(Opcode::S_PLUSA2)] = &&op_s_plusa2;
      table[op(Opcode::S_POP)] = &&op_s_pop;
      table[op(Opcode::I_STRING)] = &&op_i_string;
      table[op(Opcode::S_EQUALE)] = &&op_s_equale;
      table[op(Opcode::S_NOTE)] = &&op_s_note;
      table[op(Opcode::S_LT)] = &&op_s_lt;
      table[op(Opcode::S_GT)] = &&op_s_gt;
      table[op(Opcode::S_LTE)] = &&op_s_lte;
      table[op(Opcode::S_GTE)] = &&op_s_gte;
      table[op(Opcode::S_LENGTH)] = &&op_s_length;
      table[op(Opcode::S_LENGTHBYTE)] = &&op_s_lengthbyte;
      table[op(Opcode::S_LENGTH2)] = &&op_s_length2;
      table[op(Opcode::S_LENGTHBYTE2)] = &&op_s_lengthbyte2;
      table[op(Opcode::SH_SASSIGN_LOCALSREF)] = &&op_sh_sassign_localsref;
      table[op(Opcode::SH_LOCALSREF_EQ_STR0)] = &&op_sh_localsref_eq_str0;
      table[op(Opcode::SH_LOCALSREF_NE_STR0)] = &&op_sh_localsref_ne_str0;
      table[op(Opcode::SH_LOCALSREF_EMPTY)] = &&op_sh_localsref_empty;
      table[op(Opcode::A_REF)] = &&op_a_ref;
      table[op(Opcode::A_PUSHBACK)] = &&op_a_pushback;
      table[op(Opcode::A_NUMOF_GLOB_1)] = &&op_a_numof_glob_1;
      table[op(Opcode::A_NUMOF_STRUCT_1)] = &&op_a_numof_struct_1;
      table[op(Opcode::ITOB)] = &&op_itob;
      table[op(Opcode::LI_ADD)] = &&op_li_add;
      table[op(Opcode::LI_SUB)] = &&op_li_sub;
      table[op(Opcode::LI_MUL)] = &&op_li_mul;
      table[op(Opcode::LI_DIV)] = &&op_li_div;
      table[op(Opcode::LI_MOD)] = &&op_li_mod;
      table[op(Opcode::LI_ASSIGN)] = &&op_li_assign;
      table[op(Opcode::LI_PLUSA)] = &&op_li_plusa;
      table[op(Opcode::LI_MINUSA)] = &&op_li_minusa;
      table[op(Opcode::LI_INC)] = &&op_li_inc;
      table[op(Opcode::LI_DEC)] = &&op_li_dec;
      table[op(Opcode::SH_GLOBAL_ASSIGN_IMM)] = &&op_sh_global_assign_imm;
      table[op(Opcode::SH_GLOBAL_ASSIGN_LOCAL)] = &&op_sh_global_assign_local;
      // Every other opcode of the list gets its own entry; the illegal ones
      // and words that are no instruction go to `generic`, which refuses them.
#define VM_SET_OWN(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam)         \
  if (script::OpFamily::fam != script::OpFamily::Illegal && table[op(Opcode::ident)] == &&generic) \
    table[op(Opcode::ident)] = &&x_##ident;
      VEXLON_OPCODES(VM_SET_OWN)
#undef VM_SET_OWN
      for (std::size_t o = 0; o < 512; ++o) own_entry[o].store(table[o] != &&generic, std::memory_order_relaxed);
      for (auto& t : fused_table) t = &&generic;
      fused_table[fused::LocalRef] = &&fz_local_ref;
      fused_table[fused::LocalInc] = &&fz_local_inc;
      fused_table[fused::LocalDec] = &&fz_local_dec;
      fused_table[fused::LocalPair] = &&fz_local_pair;
      fused_table[fused::GlobalRef] = &&fz_global_ref;
      fused_table[fused::PushAdd] = &&fz_push_add;
      fused_table[fused::PushSub] = &&fz_push_sub;
      fused_table[fused::PushMul] = &&fz_push_mul;
      fused_table[fused::PushMod] = &&fz_push_mod;
      fused_table[fused::AssignPop] = &&fz_assign_pop;
      fused_table[fused::CompoundPop] = &&fz_compound_pop;
      fused_table[fused::FPushAdd] = &&fz_f_push_add;
      fused_table[fused::FPushSub] = &&fz_f_push_sub;
      fused_table[fused::FPushMul] = &&fz_f_push_mul;
      fused_table[fused::FPushDiv] = &&fz_f_push_div;
      fused_table[fused::FCompoundPop] = &&fz_f_compound_pop;
      fused_table[fused::LocalRefRef] = &&fz_local_ref_ref;
      fused_table[fused::LocalRefAdd] = &&fz_local_ref_add;
      fused_table[fused::LocalRefSub] = &&fz_local_ref_sub;
      fused_table[fused::LocalRefMul] = &&fz_local_ref_mul;
      fused_table[fused::LocalRefFAdd] = &&fz_local_ref_f_add;
      fused_table[fused::LocalRefFSub] = &&fz_local_ref_f_sub;
      fused_table[fused::LocalRefFMul] = &&fz_local_ref_f_mul;
      fused_table[fused::LocalRefFDiv] = &&fz_local_ref_f_div;
      fused_table[fused::LocalRefItof] = &&fz_local_ref_itof;
      fused_table[fused::PushLocalRef] = &&fz_push_local_ref;
      fused_table[fused::LocalIndex] = &&fz_local_index;
      fused_table[fused::LocalRefPair] = &&fz_local_ref_pair;
      fused_table[fused::LocalPairPush] = &&fz_local_pair_push;
      fused_table[fused::LocalRefPushAdd] = &&fz_local_ref_push_add;
      fused_table[fused::LocalRefPushSub] = &&fz_local_ref_push_sub;
#define VM_CMP_KINDS(name, i)                                                \
  fused_table[fused::PushCmpBranch + 2 * (i)] = &&fz_push_##name##_ifz;      \
  fused_table[fused::PushCmpBranch + 2 * (i) + 1] = &&fz_push_##name##_ifnz; \
  fused_table[fused::CmpBranch + 2 * (i)] = &&fz_##name##_ifz;               \
  fused_table[fused::CmpBranch + 2 * (i) + 1] = &&fz_##name##_ifnz;          \
  fused_table[fused::LocalIncCmpBranch + 2 * (i)] = &&fz_inc_##name##_ifz;   \
  fused_table[fused::LocalIncCmpBranch + 2 * (i) + 1] = &&fz_inc_##name##_ifnz;           \
  fused_table[fused::LocalRefPushCmpBranch + 2 * (i)] = &&fz_local_ref_push_##name##_ifz; \
  fused_table[fused::LocalRefPushCmpBranch + 2 * (i) + 1] = &&fz_local_ref_push_##name##_ifnz;
      VM_CMP_KINDS(lt, 0)
      VM_CMP_KINDS(gt, 1)
      VM_CMP_KINDS(lte, 2)
      VM_CMP_KINDS(gte, 3)
      VM_CMP_KINDS(note, 4)
      VM_CMP_KINDS(equale, 5)
#undef VM_CMP_KINDS
      for (std::size_t k = 0; k < fused::Count; ++k)
        for (std::size_t o = 0; o < 512; ++o) dispatch[k * 512 + o] = k == fused::None ? table[o] : fused_table[k];
          // A compound assignment and POP reach the handler of their own operation.
#define VM_SET_COMPOUND_POP(code, name) dispatch[fused::CompoundPop * 512 + op(Opcode::code)] = &&fz_##name##_pop;
#define VM_SET_F_COMPOUND_POP(code, name) dispatch[fused::FCompoundPop * 512 + op(Opcode::code)] = &&fz_##name##_pop;
      VM_COMPOUND_OPS(VM_SET_COMPOUND_POP)
      VM_F_COMPOUND_OPS(VM_SET_F_COMPOUND_POP)
#undef VM_SET_F_COMPOUND_POP
#undef VM_SET_COMPOUND_POP
      auto dispatch_kind = [&](std::size_t kind, void* to) {
        fused_table[kind] = to;
        for (std::size_t o = 0; o < 512; ++o) dispatch[kind * 512 + o] = to;
      };
#define VM_SET_F_OP_PAIR(first, i, second, j) dispatch_kind(fused::FOpPair + 4 * (i) + (j), &&fz_##first##_##second);
#define VM_SET_F_OP_PAIRS(first, i) VM_F_OPS_AFTER(VM_SET_F_OP_PAIR, first, i)
      VM_F_OPS(VM_SET_F_OP_PAIRS)
#undef VM_SET_F_OP_PAIRS
#undef VM_SET_F_OP_PAIR
      dispatch[fused::kBreakpointHandler] = &&slow;
      tables_ready.store(true, std::memory_order_release);
    }
  }

  const DecodedCode& code = vm.code;
  const DecodedInstruction* const end = code.instructions.data() + code.instructions.size();
  const DecodedInstruction* ins = code.at(vm.ip);
  ValueStack& st = vm.stack;
  // The slow path runs when the count of instructions run reaches
  // `limit`: every 4096th instruction, or every instruction while a protocol
  // debugger may have requests waiting, so the one branch each dispatch
  // already takes covers both.
  // The loop carries only the instructions left before `limit` (`left`);
  // the count is `limit` - `left`.
  constexpr uint64_t kPeriod = 0x1000;
  LoopCold cold;
  cold.next_period = kPeriod;
  cold.limit = debugger::polls_requests(vm) ? 0 : cold.next_period;
  int64_t left = static_cast<int64_t>(cold.limit);
  // Its address escapes, so the compiler keeps it in memory instead of
  // carrying its fields through every handler.
  asm volatile("" : : "r"(&cold) : "memory");
  // The stack's base and size live in locals while hot handlers run (its
  // capacity in `cold`); they are written back before anything else can look
  // at the stack.
  // The innermost frame's local words are kept the same way: only calls,
  // returns and the instructions outside the hot set can change them.
  int32_t* base = st.data();
  std::size_t n = st.size();
  cold.cap = st.capacity();
#if defined(__clang__)
  LocalView& locals = cold.locals;
#else
  LocalView hot_locals;
  LocalView& locals = hot_locals;
#endif
  locals = local_view(vm);
  // The advance of an instruction run outside the hot handlers.
  uint32_t adv = 0;
  // The handler an opcode's own entry runs.
  OwnStep own = nullptr;
#define VM_SYNC() st.set_size(n)
#define VM_LOAD_STACK()       \
  do {                        \
    base = st.data();         \
    n = st.size();            \
    cold.cap = st.capacity(); \
  } while (0)
#define VM_LOAD()            \
  do {                       \
    VM_LOAD_STACK();         \
    locals = local_view(vm); \
  } while (0)
#define VM_PUSH(v)                                  \
  do {                                              \
    const int32_t pushed_ = (v);                    \
    if (n == cold.cap) [[unlikely]] {               \
      if (n >= Vm::kMaxStackWords) goto stack_full; \
      VM_SYNC();                                    \
      st.reserve(n + 1);                            \
      VM_LOAD_STACK();                              \
    }                                               \
    base[n++] = pushed_;                            \
  } while (0)

// `vm.ip` is written only where something may read it: before an instruction
// that can fail or call out (`generic`, calls, returns), on jumps, and on the
// snapshot path. Sequential hot instructions just step to the next record,
// which by construction starts where the previous one ends.
// A record with a breakpoint dispatches to `slow` as well.
#define VM_DISPATCH()             \
  do {                            \
    if (--left <= 0) [[unlikely]] \
      goto slow;                  \
    VM_LAUNDER_VM();              \
    goto* dispatch[ins->handler]; \
  } while (0)
// Steps over the k records just executed.
// The code ends in a `kEndOfCode` record, so stepping needs no bounds check.
#define VM_NEXT_N(k) \
  do {               \
    left -= (k)-1;   \
    ins += (k);      \
    VM_DISPATCH();   \
  } while (0)
#define VM_NEXT() VM_NEXT_N(1)
#define VM_JUMP()                                                 \
  do {                                                            \
    ins = code.at(vm.ip);                                         \
    if (!ins) [[unlikely]]                                        \
      goto bad_ip;                                                \
    VM_DISPATCH();                                                \
  } while (0)
#define VM_BINOP(expr)                   \
  {                                      \
    if (n < 2) goto generic;             \
    const int32_t b = base[--n];         \
    int32_t& a = base[n - 1];            \
    a = (expr);                          \
    VM_NEXT();                           \
  }
// The taken branch of the JUMP, IFZ or IFNZ record at `ins`.
#define VM_BRANCH()                                       \
  do {                                                    \
    vm.ip = static_cast<uint32_t>(ins->args[0]);          \
    if (ins->target < 0) [[unlikely]]                     \
      goto branch_off;                                    \
    ins = code.instructions.data() + ins->target;         \
    VM_DISPATCH();                                        \
  } while (0)
// A run is taken as one step only when it ends before the count reaches
// `limit`, so the slow path still comes at its instruction. Runs of up to
// three records are held to the same margin; the longer ones to their own.
#define VM_FUSED_MARGIN(kind) std::max(2u, fused::length(kind) - 1)
#define VM_FUSED()                                                                       \
  if (ins->fused && left > static_cast<int64_t>(VM_FUSED_MARGIN(ins->fused))) [[likely]] \
    goto* fused_table[ins->fused];
// A fused handler reached straight from the dispatch: when the run would pass
// `limit`, the first record runs on its own instead.
#define VM_FUSED_GUARD()      \
  if (left <= 2) [[unlikely]] \
    goto* table[ins->opcode & 511];
// A page variable by reference: the innermost frame's own words straight,
// anything else as `ops::var_ptr` finds it (null when there is no such word).
#define VM_VAR_PTR(page, var)                                                                                     \
  ((page) == locals.slot && static_cast<uint32_t>(var) < locals.count ? locals.words + static_cast<uint32_t>(var) \
                                                                      : ops::var_ptr(vm, (page), (var)))
// The index of the record after the one at `ins`: where a call returns to.
// The code ends in a `kEndOfCode` record, which no return address names.
#define VM_NEXT_INDEX() static_cast<int32_t>(ins + 1 - code.instructions.data())
// Goes on at the entry of a function a fast call has just entered: the record
// index the call found, or the address map when it found none.
#define VM_ENTER(entry)                                     \
  do {                                                      \
    const int32_t entry_ = (entry);                         \
    if (entry_ < 0) [[unlikely]] {                          \
      if (vm.ip == 0xffffffffu) {                           \
        vm.ip = saved;                                      \
        VM_SYNC();                                          \
        return {};                                          \
      }                                                     \
      VM_JUMP();                                            \
    }                                                       \
    ins = code.instructions.data() + entry_;                \
    VM_DISPATCH();                                          \
  } while (0)

  if (!ins) goto bad_ip;
  VM_DISPATCH();

op_push:
  VM_FUSED();
op_push_plain:
  VM_PUSH(ins->args[0]);
  VM_NEXT();
op_end_of_code: {
  // Stepped past the last instruction. A branch that fell through steps by
  // its length, not by its advance of 0.
  const DecodedInstruction* last = ins == code.instructions.data() ? nullptr : ins - 1;
  vm.ip = !last ? ins->address : last->address + (last->advance ? last->advance : last->length);
  goto bad_ip;
}
// A branch to an address where no instruction starts: -1 is the return of the
// outermost frame, as for every other instruction that leaves `ip` there.
branch_off:
  if (vm.ip == 0xffffffffu) {
    vm.ip = saved;
    VM_SYNC();
    return {};
  }
  goto bad_ip;
// A taken branch to `vm.ip` without a decoded target.
jump_to_ip:
  ins = code.at(vm.ip);
  if (!ins) goto branch_off;
  VM_DISPATCH();
op_pop:
  if (n == 0) goto generic;
  --n;
  VM_NEXT();
op_ref: {
  if (n < 2) goto generic;
  const int32_t* x = VM_VAR_PTR(base[n - 2], base[n - 1]);
  if (!x) goto generic;
  --n;
  base[n - 1] = *x;
  VM_NEXT();
}
op_pushglobalpage:
  VM_FUSED();
op_pushglobalpage_plain:
  VM_PUSH(0);
  VM_NEXT();
op_pushlocalpage:
  VM_FUSED();
op_pushlocalpage_plain:
  if (locals.slot == LocalView::kNoFrame) goto generic;
  VM_PUSH(locals.slot);
  VM_NEXT();
op_add:
  VM_BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)))
op_sub:
  VM_BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)))
op_mul:
  VM_BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)))
op_div:
  VM_BINOP(ops::int_div(a, b))
op_mod:
  VM_BINOP(ops::int_mod(a, b))
op_and:
  VM_BINOP(a & b)
op_or:
  VM_BINOP(a | b)
op_xor:
  VM_BINOP(a ^ b)
op_lshift:
  VM_BINOP(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)))
op_rshift:
  VM_BINOP(a >> (b & 31))
op_cmp:
  VM_BINOP(a > b ? 1 : (a < b ? -1 : 0))
op_a_numof : {
  if (n < 3) goto generic;
  const int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);
  int32_t len = 0;
  if (!x || !array_length(vm.heap, *x, base[n - 1], len)) goto generic;
  n -= 2;
  base[n - 1] = len;
  VM_NEXT();
}
op_inv:
  if (n == 0) goto generic;
  base[n - 1] = static_cast<int32_t>(0u - static_cast<uint32_t>(base[n - 1]));
  VM_NEXT();
op_not:
  if (n == 0) goto generic;
  base[n - 1] = base[n - 1] == 0 ? 1 : 0;
  VM_NEXT();
op_compl:
  if (n == 0) goto generic;
  base[n - 1] = ~base[n - 1];
  VM_NEXT();
op_dup:
  if (n == 0) goto generic;
  VM_PUSH(base[n - 1]);
  VM_NEXT();
op_dup2: {
  if (n < 2) goto generic;
  const int32_t a = base[n - 2], b = base[n - 1];
  VM_PUSH(a);
  VM_PUSH(b);
  VM_NEXT();
}
op_dup_u2:
  if (n < 2) goto generic;
  VM_PUSH(base[n - 2]);
  VM_NEXT();
op_swap:
  if (n < 2) goto generic;
  std::swap(base[n - 1], base[n - 2]);
  VM_NEXT();
// PLUSA and its sisters: page, variable and operand on the stack; the new
// value replaces all three.
op_compound_plain: {
  if (n < 3) goto generic;
  int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);
  if (!x) goto generic;
  const int32_t r = compound_step(ins->opcode, *x, base[n - 1]);
  n -= 2;
  base[n - 1] = r;
  VM_NEXT();
}
#define VM_FLOAT_BINOP(expr)                         \
  {                                                  \
    if (n < 2) goto generic;                         \
    const float b = std::bit_cast<float>(base[--n]); \
    int32_t& aw = base[n - 1];                       \
    const float a = std::bit_cast<float>(aw);        \
    aw = (expr);                                     \
    VM_NEXT();                                       \
  }
op_f_add:
  VM_FLOAT_BINOP(std::bit_cast<int32_t>(a + b))
op_f_sub:
  VM_FLOAT_BINOP(std::bit_cast<int32_t>(a - b))
op_f_mul:
  VM_FLOAT_BINOP(std::bit_cast<int32_t>(a * b))
op_f_div:
  VM_FLOAT_BINOP(std::bit_cast<int32_t>(a / b))
op_f_lt:
  VM_FLOAT_BINOP(a < b ? 1 : 0)
op_f_gt:
  VM_FLOAT_BINOP(a > b ? 1 : 0)
op_f_lte:
  VM_FLOAT_BINOP(a <= b ? 1 : 0)
op_f_gte:
  VM_FLOAT_BINOP(a >= b ? 1 : 0)
op_f_note:
  VM_FLOAT_BINOP(a != b ? 1 : 0)
op_f_equale:
  VM_FLOAT_BINOP(a == b ? 1 : 0)
#undef VM_FLOAT_BINOP
op_itof:
  if (n == 0) goto generic;
  base[n - 1] = std::bit_cast<int32_t>(static_cast<float>(base[n - 1]));
  VM_NEXT();
op_ftoi:
  if (n == 0) goto generic;
  base[n - 1] = core::saturating_i32(static_cast<double>(std::bit_cast<float>(base[n - 1])));
  VM_NEXT();
op_f_compound_plain : {
  if (n < 3) goto generic;
  int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);
  if (!x) goto generic;
  const int32_t r = float_compound_step(ins->opcode, *x, base[n - 1]);
  n -= 2;
  base[n - 1] = r;
  VM_NEXT();
}
op_lt:
  VM_FUSED();
op_lt_plain:
  VM_BINOP(a < b ? 1 : 0)
op_gt:
  VM_FUSED();
op_gt_plain:
  VM_BINOP(a > b ? 1 : 0)
op_lte:
  VM_FUSED();
op_lte_plain:
  VM_BINOP(a <= b ? 1 : 0)
op_gte:
  VM_FUSED();
op_gte_plain:
  VM_BINOP(a >= b ? 1 : 0)
op_note:
  VM_FUSED();
op_note_plain:
  VM_BINOP(a != b ? 1 : 0)
op_equale:
  VM_FUSED();
op_equale_plain:
  VM_BINOP(a == b ? 1 : 0)
op_assign:
  VM_FUSED();
op_assign_plain: {
  if (n < 3) goto generic;
  int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);
  if (!x) goto generic;
  const int32_t v = base[n - 1];
  *x = v;
  n -= 2;
  base[n - 1] = v;
  VM_NEXT();
}
op_inc:
op_dec: {
  if (n < 2) goto generic;
  int32_t* x = VM_VAR_PTR(base[n - 2], base[n - 1]);
  if (!x) goto generic;
  *x = static_cast<int32_t>(static_cast<uint32_t>(*x) + (ins->opcode == op(Opcode::INC) ? 1u : 0xffffffffu));
  n -= 2;
  VM_NEXT();
}
op_jump:
  VM_BRANCH();
op_ifz: {
  if (n == 0) goto generic;
  const int32_t v = base[--n];
  if (v == 0) VM_BRANCH();
  VM_NEXT();
}
op_ifnz: {
  if (n == 0) goto generic;
  const int32_t v = base[--n];
  if (v != 0) VM_BRANCH();
  VM_NEXT();
}

// --- The short forms of newer images: locals, members and globals named by
// operand. Anything unusual (a missing frame, a variable out of range) goes to
// `generic`, which reports it.
#define VM_LOCAL_INDEX(k)                                 \
  const auto k = static_cast<uint32_t>(ins->args[0]);     \
  if (k >= locals.count) goto generic;
op_sh_localref: {
  VM_LOCAL_INDEX(k);
  VM_PUSH(locals.words[k]);
  VM_NEXT();
}
op_sh_localrefref: {
  VM_LOCAL_INDEX(k);
  if (k + 1 >= locals.count) goto generic;
  VM_PUSH(locals.words[k]);
  VM_PUSH(locals.words[k + 1]);
  VM_NEXT();
}
op_sh_globalref: {
  const int32_t* x = ops::var_ptr(vm, 0, ins->args[0]);
  if (!x) goto generic;
  VM_PUSH(*x);
  VM_NEXT();
}
op_sh_structref: {
  const int32_t* x = ops::var_ptr(vm, locals.this_slot, ins->args[0]);
  if (!x) goto generic;
  VM_PUSH(*x);
  VM_NEXT();
}
op_sh_localassign: {
  VM_LOCAL_INDEX(k);
  locals.words[k] = ins->args[1];
  VM_NEXT();
}
op_sh_localinc: {
  VM_LOCAL_INDEX(k);
  locals.words[k] = static_cast<int32_t>(static_cast<uint32_t>(locals.words[k]) + 1u);
  VM_NEXT();
}
op_sh_localdec: {
  VM_LOCAL_INDEX(k);
  locals.words[k] = static_cast<int32_t>(static_cast<uint32_t>(locals.words[k]) - 1u);
  VM_NEXT();
}
op_sh_localassign_sub_imm: {
  VM_LOCAL_INDEX(k);
  locals.words[k] =
      static_cast<int32_t>(static_cast<uint32_t>(locals.words[k]) - static_cast<uint32_t>(ins->args[1]));
  VM_NEXT();
}
op_sh_loc_lt_imm_or_loc_ge_imm: {
  VM_LOCAL_INDEX(k);
  const int32_t v = locals.words[k];
  VM_PUSH(v < ins->args[1] || v >= ins->args[2] ? 1 : 0);
  VM_NEXT();
}
// SH_IF_LOC_*_IMM: jump to the third operand when the local compares so with
// the second.
#define VM_SH_IF_LOC(label, op)                           \
  label: {                                                \
    VM_LOCAL_INDEX(k);                                    \
    if (locals.words[k] op ins->args[1]) {                \
      vm.ip = static_cast<uint32_t>(ins->args[2]);        \
      if (ins->target < 0) [[unlikely]]                   \
        goto branch_off;                                  \
      ins = code.instructions.data() + ins->target;       \
      VM_DISPATCH();                                      \
    }                                                     \
    VM_NEXT();                                            \
  }
  VM_SH_IF_LOC(op_sh_if_loc_lt_imm, <)
  VM_SH_IF_LOC(op_sh_if_loc_ge_imm, >=)
  VM_SH_IF_LOC(op_sh_if_loc_gt_imm, >)
  VM_SH_IF_LOC(op_sh_if_loc_ne_imm, !=)
#undef VM_SH_IF_LOC

// Members of `this` and of the structs they hold, read and written in place.
// A missing frame, a dead page or a member out of range goes to `generic`.
#define VM_MEMBER(x, k)                                   \
  int32_t* x = ops::var_ptr(vm, locals.this_slot, (k));   \
  if (!x) goto generic;
op_pushstructpage:
  if (locals.slot == LocalView::kNoFrame) goto generic;
  VM_PUSH(locals.this_slot);
  VM_NEXT();
op_sh_structref2: {
  VM_MEMBER(m, ins->args[0]);
  const int32_t* x = ops::var_ptr(vm, *m, ins->args[1]);
  if (!x) goto generic;
  VM_PUSH(*x);
  VM_NEXT();
}
op_sh_structref3: {
  VM_MEMBER(m, ins->args[0]);
  const int32_t* y = ops::var_ptr(vm, *m, ins->args[1]);
  if (!y) goto generic;
  const int32_t* x = ops::var_ptr(vm, *y, ins->args[2]);
  if (!x) goto generic;
  VM_PUSH(*x);
  VM_NEXT();
}
op_sh_ref_structref2: {
  if (n == 0) goto generic;
  const int32_t* y = ops::var_ptr(vm, base[n - 1], ins->args[0]);
  if (!y) goto generic;
  const int32_t* x = ops::var_ptr(vm, *y, ins->args[1]);
  if (!x) goto generic;
  base[n - 1] = *x;
  VM_NEXT();
}
op_sh_structref_gt_imm: {
  VM_MEMBER(m, ins->args[0]);
  VM_PUSH(*m > ins->args[1] ? 1 : 0);
  VM_NEXT();
}
op_sh_mem_assign_imm: {
  VM_MEMBER(m, ins->args[0]);
  *m = ins->args[1];
  VM_NEXT();
}
op_sh_mem_assign_local:
op_sh_struct_assign_localref_itob: {
  const auto k = static_cast<uint32_t>(ins->args[1]);
  if (k >= locals.count) goto generic;
  VM_MEMBER(m, ins->args[0]);
  const int32_t v = locals.words[k];
  *m = ins->opcode == op(Opcode::SH_MEM_ASSIGN_LOCAL) ? v : (v != 0 ? 1 : 0);
  VM_NEXT();
}
op_sh_local_assign_structref: {
  VM_LOCAL_INDEX(k);
  VM_MEMBER(m, ins->args[1]);
  locals.words[k] = *m;
  VM_NEXT();
}
op_sh_localstruct_assign_imm: {
  VM_LOCAL_INDEX(k);
  int32_t* x = ops::var_ptr(vm, locals.words[k], ins->args[1]);
  if (!x) goto generic;
  *x = ins->args[2];
  VM_NEXT();
}
// SH_IF_STRUCTREF_*: jump to the last operand when the member compares so.
#define VM_SH_IF_MEMBER(label, cond, to)                  \
  label: {                                                \
    VM_MEMBER(m, ins->args[0]);                           \
    if (cond) {                                           \
      vm.ip = static_cast<uint32_t>(ins->args[to]);       \
      goto jump_to_ip;                                    \
    }                                                     \
    VM_NEXT();                                            \
  }
  VM_SH_IF_MEMBER(op_sh_if_structref_z, *m == 0, 1)
  VM_SH_IF_MEMBER(op_sh_if_structref_gt_imm, *m > ins->args[1], 2)
  VM_SH_IF_MEMBER(op_sh_if_structref_ne_imm, *m != ins->args[1], 2)
  VM_SH_IF_MEMBER(op_sh_if_structref_eq_imm, *m == ins->args[1], 2)
op_sh_if_structref_ne_localref: {
  const auto k = static_cast<uint32_t>(ins->args[1]);
  if (k >= locals.count) goto generic;
  VM_MEMBER(m, ins->args[0]);
  if (*m != locals.words[k]) {
    vm.ip = static_cast<uint32_t>(ins->args[2]);
    goto jump_to_ip;
  }
  VM_NEXT();
}
#undef VM_SH_IF_MEMBER
// A method without arguments of the object in a member; the recent-call ring
// leaves it out, as for THISCALLMETHOD_NOPARAM.
op_sh_structref_callmethod_no_param: {
  VM_MEMBER(m, ins->args[0]);
  vm.ip = ins->address;
  if (const FastStep step =
          fast_call(vm, ins->args[1], ins, VM_NEXT_INDEX(), base, n, 0, *m);
      step.taken) {
    n -= step.popped;
    locals = step.locals;
    VM_ENTER(step.entry);
  }
  goto generic;
}
#undef VM_MEMBER
#undef VM_LOCAL_INDEX

// --- Fused runs ---
fz_local_ref: {
  VM_FUSED_GUARD();
  const auto k = static_cast<uint32_t>(ins[1].args[0]);
  if (k >= locals.count) goto op_pushlocalpage_plain;
  VM_PUSH(locals.words[k]);
  VM_NEXT_N(3);
}
// A local's value plus or minus a constant.
fz_local_ref_push_add:
fz_local_ref_push_sub: {
  if (left <= 4) [[unlikely]]
    goto op_pushlocalpage_plain;
  const auto k = static_cast<uint32_t>(ins[1].args[0]);
  if (k >= locals.count) goto op_pushlocalpage_plain;
  const auto c = static_cast<uint32_t>(ins[3].args[0]);
  const auto x = static_cast<uint32_t>(locals.words[k]);
  VM_PUSH(static_cast<int32_t>(ins->fused == fused::LocalRefPushAdd ? x + c : x - c));
  VM_NEXT_N(5);
}
// A local's value as the right operand of the operation after it. When the
// local or the operation's own conditions fail, the records run one by one.
#define VM_LOCAL_REF_THEN(label) \
  label:                         \
  if (left <= 3) [[unlikely]]    \
    goto op_pushlocalpage_plain; \
  if (n == 0 || static_cast<uint32_t>(ins[1].args[0]) >= locals.count) goto op_pushlocalpage_plain;
#define VM_LOCAL_REF_OP(label, expr)                                       \
  VM_LOCAL_REF_THEN(label) {                                               \
    const int32_t b = locals.words[static_cast<uint32_t>(ins[1].args[0])]; \
    int32_t& a = base[n - 1];                                              \
    a = (expr);                                                            \
    VM_NEXT_N(4);                                                          \
  }
#define VM_LOCAL_REF_F_OP(label, opx) \
  VM_LOCAL_REF_OP(label, std::bit_cast<int32_t>(std::bit_cast<float>(a) opx std::bit_cast<float>(b)))
  VM_LOCAL_REF_THEN(fz_local_ref_ref) {
    const int32_t* x = VM_VAR_PTR(base[n - 1], locals.words[static_cast<uint32_t>(ins[1].args[0])]);
    if (!x) goto op_pushlocalpage_plain;
    base[n - 1] = *x;
    VM_NEXT_N(4);
  }
  VM_LOCAL_REF_OP(fz_local_ref_add, static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)))
  VM_LOCAL_REF_OP(fz_local_ref_sub, static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)))
  VM_LOCAL_REF_OP(fz_local_ref_mul, static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)))
  VM_LOCAL_REF_F_OP(fz_local_ref_f_add, +)
  VM_LOCAL_REF_F_OP(fz_local_ref_f_sub, -)
  VM_LOCAL_REF_F_OP(fz_local_ref_f_mul, *)
  VM_LOCAL_REF_F_OP(fz_local_ref_f_div, /)
#undef VM_LOCAL_REF_F_OP
#undef VM_LOCAL_REF_OP
#undef VM_LOCAL_REF_THEN
fz_local_ref_itof : {
  if (left <= 3) [[unlikely]]
    goto op_pushlocalpage_plain;
  const auto k = static_cast<uint32_t>(ins[1].args[0]);
  if (k >= locals.count) goto op_pushlocalpage_plain;
  VM_PUSH(std::bit_cast<int32_t>(static_cast<float>(locals.words[k])));
  VM_NEXT_N(4);
}
// A constant, then a local's value.
fz_push_local_ref : {
  if (left <= 3) [[unlikely]]
    goto op_push_plain;
  const auto k = static_cast<uint32_t>(ins[2].args[0]);
  if (k >= locals.count) goto op_push_plain;
  VM_PUSH(ins->args[0]);
  VM_PUSH(locals.words[k]);
  VM_NEXT_N(4);
}
// Two locals' values.
fz_local_ref_pair : {
  if (left <= 5) [[unlikely]]
    goto op_pushlocalpage_plain;
  const auto a = static_cast<uint32_t>(ins[1].args[0]);
  const auto b = static_cast<uint32_t>(ins[4].args[0]);
  if (a >= locals.count || b >= locals.count) goto op_pushlocalpage_plain;
  VM_PUSH(locals.words[a]);
  VM_PUSH(locals.words[b]);
  VM_NEXT_N(6);
}
// An array element indexed by a local, the array itself in a local.
fz_local_index : {
  if (left <= 6) [[unlikely]]
    goto op_pushlocalpage_plain;
  const auto a = static_cast<uint32_t>(ins[1].args[0]);
  const auto i = static_cast<uint32_t>(ins[4].args[0]);
  if (a >= locals.count || i >= locals.count) goto op_pushlocalpage_plain;
  const int32_t* x = VM_VAR_PTR(locals.words[a], locals.words[i]);
  if (!x) goto op_pushlocalpage_plain;
  VM_PUSH(*x);
  VM_NEXT_N(7);
}
fz_local_inc:
fz_local_dec: {
  VM_FUSED_GUARD();
  const auto k = static_cast<uint32_t>(ins[1].args[0]);
  if (k >= locals.count) goto op_pushlocalpage_plain;
  int32_t& x = locals.words[k];
  x = static_cast<int32_t>(static_cast<uint32_t>(x) + (ins->fused == fused::LocalInc ? 1u : 0xffffffffu));
  VM_NEXT_N(3);
}
fz_local_pair:
  VM_FUSED_GUARD();
  if (locals.slot == LocalView::kNoFrame) goto generic;
  VM_PUSH(locals.slot);
  VM_PUSH(ins[1].args[0]);
  VM_NEXT_N(2);
fz_local_pair_push:
  VM_FUSED_GUARD();
  if (locals.slot == LocalView::kNoFrame) goto generic;
  VM_PUSH(locals.slot);
  VM_PUSH(ins[1].args[0]);
  VM_PUSH(ins[2].args[0]);
  VM_NEXT_N(3);
fz_global_ref: {
  VM_FUSED_GUARD();
  const int32_t* x = ops::var_ptr(vm, 0, ins[1].args[0]);
  if (!x) goto op_pushglobalpage_plain;
  VM_PUSH(*x);
  VM_NEXT_N(3);
}
fz_push_add:
  VM_FUSED_GUARD();
  if (n == 0) goto op_push_plain;
  base[n - 1] = static_cast<int32_t>(static_cast<uint32_t>(base[n - 1]) + static_cast<uint32_t>(ins->args[0]));
  VM_NEXT_N(2);
fz_push_sub:
  VM_FUSED_GUARD();
  if (n == 0) goto op_push_plain;
  base[n - 1] = static_cast<int32_t>(static_cast<uint32_t>(base[n - 1]) - static_cast<uint32_t>(ins->args[0]));
  VM_NEXT_N(2);
fz_push_mul:
  VM_FUSED_GUARD();
  if (n == 0) goto op_push_plain;
  base[n - 1] = static_cast<int32_t>(static_cast<uint32_t>(base[n - 1]) * static_cast<uint32_t>(ins->args[0]));
  VM_NEXT_N(2);
fz_push_mod:
  VM_FUSED_GUARD();
  if (n == 0) goto op_push_plain;
  base[n - 1] = ops::int_mod(base[n - 1], ins->args[0]);
  VM_NEXT_N(2);
// An assignment or compound assignment whose value is dropped at once.
fz_assign_pop: {
  VM_FUSED_GUARD();
  if (n < 3) goto op_assign_plain;
  int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);
  if (!x) goto op_assign_plain;
  *x = base[n - 1];
  n -= 3;
  VM_NEXT_N(2);
}
fz_compound_pop: {
  VM_FUSED_GUARD();
  if (n < 3) goto op_compound_plain;
  int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);
  if (!x) goto op_compound_plain;
  compound_step(ins->opcode, *x, base[n - 1]);
  n -= 3;
  VM_NEXT_N(2);
}
fz_f_compound_pop : {
  VM_FUSED_GUARD();
  if (n < 3) goto op_f_compound_plain;
  int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);
  if (!x) goto op_f_compound_plain;
  float_compound_step(ins->opcode, *x, base[n - 1]);
  n -= 3;
  VM_NEXT_N(2);
}
// Each compound assignment on its own, and with its value dropped: the general
// handlers above with the operation known.
#define VM_COMPOUND_HANDLERS(code, name, step)                 \
  op_##name : VM_FUSED();                                      \
  op_##name##_plain : {                                        \
    if (n < 3) goto generic;                                   \
    int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);         \
    if (!x) goto generic;                                      \
    const int32_t r = step(op(Opcode::code), *x, base[n - 1]); \
    n -= 2;                                                    \
    base[n - 1] = r;                                           \
    VM_NEXT();                                                 \
  }                                                            \
  fz_##name##_pop : {                                          \
    VM_FUSED_GUARD();                                          \
    if (n < 3) goto op_##name##_plain;                         \
    int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]);         \
    if (!x) goto op_##name##_plain;                            \
    step(op(Opcode::code), *x, base[n - 1]);                   \
    n -= 3;                                                    \
    VM_NEXT_N(2);                                              \
  }
#define VM_INT_COMPOUND(code, name) VM_COMPOUND_HANDLERS(code, name, compound_step)
#define VM_FLOAT_COMPOUND(code, name) VM_COMPOUND_HANDLERS(code, name, float_compound_step)
  VM_COMPOUND_OPS(VM_INT_COMPOUND)
  VM_F_COMPOUND_OPS(VM_FLOAT_COMPOUND)
#undef VM_FLOAT_COMPOUND
#undef VM_INT_COMPOUND
#undef VM_COMPOUND_HANDLERS
// F_PUSH c, then a float operation with c on the right.
#define VM_F_PUSH_OP(label, opx)                                           \
  label : {                                                                \
    VM_FUSED_GUARD();                                                      \
    if (n == 0) goto op_push_plain;                                        \
    int32_t& aw = base[n - 1];                                             \
    const float a = std::bit_cast<float>(aw);                              \
    aw = std::bit_cast<int32_t>(a opx std::bit_cast<float>(ins->args[0])); \
    VM_NEXT_N(2);                                                          \
  }
  VM_F_PUSH_OP(fz_f_push_add, +)
  VM_F_PUSH_OP(fz_f_push_sub, -)
  VM_F_PUSH_OP(fz_f_push_mul, *)
  VM_F_PUSH_OP(fz_f_push_div, /)
#undef VM_F_PUSH_OP
// Two float operations back to back: the second takes the first's result on
// the right, each rounded to float as when they run apart.
#define VM_F_OP_PAIR(first, opx, second, opy)                                                 \
  fz_##first##_##second : {                                                                   \
    VM_FUSED_GUARD();                                                                         \
    if (n < 3) goto* table[ins->opcode & 511];                                                \
    const float r = std::bit_cast<float>(base[n - 2]) opx std::bit_cast<float>(base[n - 1]); \
    n -= 2;                                                                                   \
    base[n - 1] = std::bit_cast<int32_t>(std::bit_cast<float>(base[n - 1]) opy r);            \
    VM_NEXT_N(2);                                                                             \
  }
#define VM_F_OP_PAIRS(first, opx) VM_F_OPS_AFTER_OP(VM_F_OP_PAIR, first, opx)
  VM_F_OPS_WITH(VM_F_OP_PAIRS)
#undef VM_F_OP_PAIRS
#undef VM_F_OP_PAIR
// PUSH b, a comparison, then IFZ (jump when false) or IFNZ (jump when true).
#define VM_PUSH_CMP_BRANCH(name, op, sense, jump_when)    \
  fz_push_##name##_##sense : {                            \
    VM_FUSED_GUARD();                                     \
    if (n == 0) goto op_push_plain;                       \
    const int32_t a = base[--n];                          \
    const bool jump = (a op ins->args[0]) == (jump_when); \
    if (jump) {                                           \
      left -= 2;                                          \
      ins += 2;                                           \
      VM_BRANCH();                                        \
    }                                                     \
    VM_NEXT_N(3);                                         \
  }
// A local's value compared with the constant c, then IFZ or IFNZ.
#define VM_LOCAL_REF_PUSH_CMP_BRANCH(name, op, sense, jump_when) \
  fz_local_ref_push_##name##_##sense : {                         \
    if (left <= 5) [[unlikely]]                                  \
      goto op_pushlocalpage_plain;                               \
    const auto k = static_cast<uint32_t>(ins[1].args[0]);        \
    if (k >= locals.count) goto op_pushlocalpage_plain;          \
    if ((locals.words[k] op ins[3].args[0]) == (jump_when)) {    \
      left -= 5;                                                 \
      ins += 5;                                                  \
      VM_BRANCH();                                               \
    }                                                            \
    VM_NEXT_N(6);                                                \
  }
// A comparison, then IFZ or IFNZ.
#define VM_CMP_BRANCH(name, op, sense, jump_when) \
  fz_##name##_##sense : {                         \
    VM_FUSED_GUARD();                             \
    if (n < 2) goto op_##name##_plain;            \
    const int32_t b = base[--n];                  \
    const int32_t a = base[--n];                  \
    const bool jump = (a op b) == (jump_when);    \
    if (jump) {                                   \
      left -= 1;                                  \
      ins += 1;                                   \
      VM_BRANCH();                                \
    }                                             \
    VM_NEXT_N(2);                                 \
  }
// The step of a counting loop: INC on local k, then local k compared with
// the constant c, then IFZ or IFNZ.
#define VM_LOCAL_INC_CMP_BRANCH(name, op, sense, jump_when)                 \
  fz_inc_##name##_##sense : {                                               \
    if (left <= static_cast<int64_t>((fused::kMaxLength - 1))) [[unlikely]] \
      goto op_pushlocalpage_plain;                                          \
    const auto k = static_cast<uint32_t>(ins[1].args[0]);                   \
    if (k >= locals.count) goto op_pushlocalpage_plain;                     \
    int32_t& x = locals.words[k];                                           \
    x = static_cast<int32_t>(static_cast<uint32_t>(x) + 1u);                \
    if ((x op ins[6].args[0]) == (jump_when)) {                             \
      left -= fused::kMaxLength - 1;                                        \
      ins += fused::kMaxLength - 1;                                         \
      VM_BRANCH();                                                          \
    }                                                                       \
    VM_NEXT_N(fused::kMaxLength);                                           \
  }
#define VM_CMP_RUNS(name, op)                   \
  VM_PUSH_CMP_BRANCH(name, op, ifz, false)      \
  VM_PUSH_CMP_BRANCH(name, op, ifnz, true)      \
  VM_LOCAL_REF_PUSH_CMP_BRANCH(name, op, ifz, false) \
  VM_LOCAL_REF_PUSH_CMP_BRANCH(name, op, ifnz, true) \
  VM_CMP_BRANCH(name, op, ifz, false)           \
  VM_CMP_BRANCH(name, op, ifnz, true)           \
  VM_LOCAL_INC_CMP_BRANCH(name, op, ifz, false) \
  VM_LOCAL_INC_CMP_BRANCH(name, op, ifnz, true)
  VM_CMP_RUNS(lt, <)
  VM_CMP_RUNS(gt, >)
  VM_CMP_RUNS(lte, <=)
  VM_CMP_RUNS(gte, >=)
  VM_CMP_RUNS(note, !=)
  VM_CMP_RUNS(equale, ==)
#undef VM_CMP_RUNS
#undef VM_LOCAL_INC_CMP_BRANCH
#undef VM_CMP_BRANCH
#undef VM_LOCAL_REF_PUSH_CMP_BRANCH
#undef VM_PUSH_CMP_BRANCH

op_return:
  vm.ip = ins->address;
  if (const FastStep step = fast_return(vm); step.taken) {
    locals = step.locals;
    if (step.entry >= 0) [[likely]] {
      ins = code.instructions.data() + step.entry;
      VM_DISPATCH();
    }
    if (vm.ip == 0xffffffffu) {
      vm.ip = saved;
      VM_SYNC();
      return {};
    }
    VM_JUMP();
  }
  VM_SYNC();
  materialize_frames(vm);
  if (auto r = return_from_function(vm, host); !r) [[unlikely]] {
    vm.fault = std::move(r).error();
    goto fail;
  }
  VM_LOAD();
  if (vm.ip == 0xffffffffu) {
    vm.ip = saved;
    return {};
  }
  VM_JUMP();
op_callfunc:
  vm.ip = ins->address;
  record_call(vm, ins->address, op(Opcode::CALLFUNC), ins->args[0], -1);
  if (const FastStep step =
          fast_call(vm, ins->args[0], ins, VM_NEXT_INDEX(), base, n, 0, -1);
      step.taken) {
    n -= step.popped;
    locals = step.locals;
    VM_ENTER(step.entry);
  }
  VM_SYNC();
  materialize_frames(vm);
  if (auto r = enter_function_with_args(vm, ins->args[0], static_cast<int32_t>(ins->address + ins->length), host); !r)
      [[unlikely]] {
    vm.fault = std::move(r).error();
    goto fail;
  }
  VM_LOAD();
  if (vm.ip == 0xffffffffu) {
    vm.ip = saved;
    return {};
  }
  VM_JUMP();
// A function value: the function's number and a type word above the arguments.
op_callfunc2: {
  if (n < 2) goto generic;
  const int32_t f = base[n - 2];
  vm.ip = ins->address;
  if (const FastStep step = fast_call(vm, f, ins, VM_NEXT_INDEX(), base, n - 2, 0, -1);
      step.taken) {
    record_call(vm, ins->address, op(Opcode::CALLFUNC2), f, -1);
    n -= step.popped + 2;
    locals = step.locals;
    VM_ENTER(step.entry);
  }
  goto generic;
}
// A method of newer images: the object and the function's number under the
// arguments, whose count is the operand. Older images go the general way.
op_callmethod: {
  const int32_t k = ins->args[0];
  if (vm.image.version <= 10 || k < 0 || n < static_cast<std::size_t>(k) + 2) goto generic;
  const int32_t f = base[n - 1 - static_cast<std::size_t>(k)];
  // The general path takes the declared count of arguments off the stack; a
  // different operand would move the object, so that case stays there.
  if (f < 0 || static_cast<std::size_t>(f) >= vm.function_info.size() ||
      vm.function_info[static_cast<std::size_t>(f)].nr_args != static_cast<uint32_t>(k))
    goto generic;
  const int32_t t = base[n - 2 - static_cast<std::size_t>(k)];
  vm.ip = ins->address;
  if (const FastStep step = fast_call(vm, f, ins, VM_NEXT_INDEX(), base, n, 2, t);
      step.taken) {
    record_call(vm, ins->address, op(Opcode::CALLMETHOD), f, -1);
    n -= step.popped;
    locals = step.locals;
    VM_ENTER(step.entry);
  }
  goto generic;
}
// A method of the current object; the recent-call ring leaves it out.
op_thiscallmethod_noparam: {
  if (locals.slot == LocalView::kNoFrame) goto generic;
  vm.ip = ins->address;
  if (const FastStep step =
          fast_call(vm, ins->args[0], ins, VM_NEXT_INDEX(), base, n, 0, locals.this_slot);
      step.taken) {
    n -= step.popped;
    locals = step.locals;
    VM_ENTER(step.entry);
  }
  goto generic;
}
// The delegate call loop of a plain delegate type (see `DelegateInfo`):
// DG_CALLBEGIN moves the delegate above the arguments and pushes the position
// 0 and the zero return words; DG_CALL calls the next live entry with the
// arguments copied into its page, or drops the delegate, the position and the
// arguments and leaves the loop with the last return value.
op_dg_callbegin : {
  const auto t = static_cast<uint32_t>(ins->args[0]);
  if (t >= vm.delegate_info.size()) goto generic;
  const DelegateInfo& di = vm.delegate_info[t];
  const std::size_t k = di.nr_args, words = di.return_words;
  if (!di.plain || n <= k || cold.cap - n < words + 1 || n + words + 1 > Vm::kMaxStackWords) goto generic;
  // A few words each way; the common single word is moved by hand, as a
  // library copy costs more than the words.
  int32_t* first = base + (n - k - 1);
  const int32_t d = *first;
  if (k == 1) [[likely]]
    first[0] = first[1];
  else
    std::copy(first + 1, first + 1 + k, first);
  base[n - 1] = d;
  base[n++] = 0;
  if (words == 1) [[likely]]
    base[n++] = 0;
  else if (words > 0) {
    std::fill(base + n, base + n + words, 0);
    n += words;
  }
  VM_NEXT();
}
op_dg_call : {
  const auto t = static_cast<uint32_t>(ins->args[0]);
  if (t >= vm.delegate_info.size()) goto generic;
  const DelegateInfo& di = vm.delegate_info[t];
  const std::size_t k = di.nr_args, words = di.return_words;
  if (!di.plain || n < words + 2 + k) goto generic;
  // The delegate and the position sit under the return words.
  const std::size_t top = n - words;
  // The entry at the position is read in place. A live one is called; a dead
  // one (its object freed or reused since it was added), a bad delegate word
  // or a call the fast path cannot make goes the general way, which drops
  // the dead entries and reports what is wrong.
  const int32_t d = base[top - 2], pos = base[top - 1];
  const Heap& h = vm.heap;
  if (!h.in_table(d)) goto generic;
  {
    const HeapSlot& ds = h.slot(static_cast<std::size_t>(d));
    if (ds.ref_count <= 0 || ds.is_string) goto generic;
    const Page* dp = ds.page();
    if (!dp && !ds.is_null_page()) goto generic;
    if (dp && dp->page_type != PageType::DelegatePage) goto generic;
    // Three words an entry: the object, the function and the object's
    // sequence number when the entry was added.
    if (dp && pos >= 0 && static_cast<std::size_t>(pos) * 3 + 3 <= dp->values.size()) {
      const int32_t* e = dp->values.data() + static_cast<std::size_t>(pos) * 3;
      const int32_t o = e[0], f = e[1];
      const int32_t seq = o >= 0 && h.is_live(o) ? static_cast<int32_t>(h.slot(static_cast<std::size_t>(o)).seq) : 0;
      if (seq != e[2] || f < 0 || static_cast<std::size_t>(f) >= vm.function_info.size() ||
          vm.function_info[static_cast<std::size_t>(f)].nr_args != k)
        goto generic;
      vm.ip = ins->address;
      // The arguments stay on the stack for the next entry; the call copies them.
      if (const FastStep step = fast_call(vm, f, ins, VM_NEXT_INDEX(), base, top - 2, 0, o); step.taken) {
        n = top;
        base[n - 1] += 1;
        locals = step.locals;
        VM_ENTER(step.entry);
      }
      goto generic;
    }
  }
  // The result words move down over the arguments; the target is never above them.
  n = top - 2 - k;
  if (words == 1) [[likely]]
    base[n] = base[top];
  else
    std::copy(base + top, base + top + words, base + n);
  n += words;
  vm.ip = static_cast<uint32_t>(ins->args[1]);
  if (ins->target < 0) [[unlikely]]
    goto jump_to_ip;
  ins = code.instructions.data() + ins->target;
  VM_DISPATCH();
}

// A library function of plain words (see `PlainNative`), called with the
// same steps as the general path: the recent-call ring, the call context, the
// call, then the snapshot offer.
op_callhll : {
  const auto lib = static_cast<uint32_t>(ins->args[0]), fn = static_cast<uint32_t>(ins->args[1]);
  const PlainNativeTable& plain = vm.libraries.plain_natives;
  if (lib >= plain.size() || fn >= plain[lib].size() || vm.options.trace_native_calls) goto generic;
  const PlainNative& pn = plain[lib][fn];
  if (!pn.fn || n < pn.nr_args) goto generic;
  vm.ip = ins->address;
  record_call(vm, ins->address, op(Opcode::CALLHLL), ins->args[0], ins->args[1]);
  refresh_call_context(*vm.call_context, vm.frames);
  n -= pn.nr_args;
  VM_SYNC();
  // The library may look at anything, the local pages included.
  materialize_frames(vm);
  // The argument words stay where they were, just past the stack's end:
  // nothing pushes before the call has made its cells of them.
  if (auto r = pn.call(vm, host, pn, base + n, ins->args[0], ins->args[1], vm.version() >= 11 ? ins->args[2] : -1); !r)
      [[unlikely]] {
    vm.fault = std::move(r).error();
    goto fail;
  }
  ops::offer_snapshot(vm, host);
  adv = ins->advance;
  goto stepped;
}

// --- Strings, arrays, long integers and the short forms ordinary loops use,
// on the loop's own stack words and the frame's locals. Whatever these do not
// finish (a short stack, a word that is no string, a full stack, an error to
// report) goes to the opcode's own entry below, which runs its family's
// handler from the start, so results and error texts are the family's.
#define VM_OR(label, cond)  \
  if (!(cond)) [[unlikely]] \
    goto label;
// A heap table grown past its limit stops the script as `stepped` does.
#define VM_HEAP_LIMIT()                      \
  if (vm.heap.over_limit()) [[unlikely]] {   \
    vm.ip = ins->address;                    \
    VM_SYNC();                               \
    vm.fault = heap::limit_error(vm.heap);   \
    goto fail;                               \
  }
op_s_push:
  VM_OR(x_S_PUSH, n < cold.cap);
  base[n++] = push_constant_text(vm, ins->args[0]);
  VM_HEAP_LIMIT();
  VM_NEXT();
op_s_ref : {
  VM_OR(x_S_REF, n >= 2);
  const int32_t* x = VM_VAR_PTR(base[n - 2], base[n - 1]);
  VM_OR(x_S_REF, x);
  const int32_t r = copy_text(vm, *x);
  VM_OR(x_S_REF, r >= 0);
  base[--n - 1] = r;
  VM_HEAP_LIMIT();
  VM_NEXT();
}
op_sh_local_s_ref : {
  const auto k = static_cast<uint32_t>(ins->args[0]);
  VM_OR(x_SH_LOCAL_S_REF, k < locals.count && n < cold.cap);
  const int32_t r = copy_text(vm, locals.words[k]);
  VM_OR(x_SH_LOCAL_S_REF, r >= 0);
  base[n++] = r;
  VM_HEAP_LIMIT();
  VM_NEXT();
}
op_s_add : {
  VM_OR(x_S_ADD, n >= 2);
  const int32_t r = concat_texts(vm, base[n - 2], base[n - 1]);
  VM_OR(x_S_ADD, r >= 0);
  base[--n - 1] = r;
  VM_HEAP_LIMIT();
  VM_NEXT();
}
op_s_assign:
  VM_OR(x_S_ASSIGN, n >= 2 && vm.version() < 14 && assign_text(vm.heap, base[n - 2], base[n - 1]));
  base[n - 2] = base[n - 1];
  --n;
  VM_NEXT();
op_s_plusa:
op_s_plusa2 : {
  if (n < 2 || vm.version() >= 14) goto s_plusa_general;
  {
    const int32_t r = append_text(vm, base[n - 2], base[n - 1]);
    if (r < 0) goto s_plusa_general;
    base[--n - 1] = r;
  }
  VM_HEAP_LIMIT();
  VM_NEXT();
s_plusa_general:
  if (ins->opcode == op(Opcode::S_PLUSA)) goto x_S_PLUSA;
  goto x_S_PLUSA2;
}
op_s_pop : {
  VM_OR(x_S_POP, n >= 1);
  const int32_t s = base[n - 1];
  VM_OR(x_S_POP, s == -1 || vm.heap.live_string(s));
  if (s != -1) vm.heap.drop_string(s);
  --n;
  VM_NEXT();
}
op_i_string:
  VM_OR(x_I_STRING, n >= 1);
  base[n - 1] = heap::alloc_string(vm.heap, core::VexlonString::from_int(base[n - 1]));
  VM_HEAP_LIMIT();
  VM_NEXT();
#define VM_S_COMPARE(label, code)                                                \
  label : {                                                                      \
    VM_OR(x_##code, n >= 2);                                                     \
    const int32_t r = compare_texts<Opcode::code>(vm, base[n - 2], base[n - 1]); \
    VM_OR(x_##code, r >= 0);                                                     \
    base[--n - 1] = r;                                                           \
    VM_NEXT();                                                                   \
  }
  VM_S_COMPARE(op_s_equale, S_EQUALE)
  VM_S_COMPARE(op_s_note, S_NOTE)
  VM_S_COMPARE(op_s_lt, S_LT)
  VM_S_COMPARE(op_s_gt, S_GT)
  VM_S_COMPARE(op_s_lte, S_LTE)
  VM_S_COMPARE(op_s_gte, S_GTE)
#undef VM_S_COMPARE
// S_LENGTH and S_LENGTHBYTE read a variable; their "2" forms take the slot
// and drop it.
#define VM_S_LENGTH(label, code, chars)                      \
  label : {                                                  \
    VM_OR(x_##code, n >= 2);                                 \
    const int32_t* x = VM_VAR_PTR(base[n - 2], base[n - 1]); \
    VM_OR(x_##code, x);                                      \
    const int32_t len = text_length<chars>(vm, *x);          \
    VM_OR(x_##code, len >= 0);                               \
    base[--n - 1] = len;                                     \
    VM_NEXT();                                               \
  }
#define VM_S_LENGTH2(label, code, chars)                     \
  label : {                                                  \
    VM_OR(x_##code, n >= 1);                                 \
    const int32_t len = text_length<chars>(vm, base[n - 1]); \
    VM_OR(x_##code, len >= 0);                               \
    vm.heap.drop_string(base[n - 1]);                         \
    base[n - 1] = len;                                       \
    VM_NEXT();                                               \
  }
  VM_S_LENGTH(op_s_length, S_LENGTH, true)
  VM_S_LENGTH(op_s_lengthbyte, S_LENGTHBYTE, false)
  VM_S_LENGTH2(op_s_length2, S_LENGTH2, true)
  VM_S_LENGTH2(op_s_lengthbyte2, S_LENGTHBYTE2, false)
#undef VM_S_LENGTH2
#undef VM_S_LENGTH
op_sh_sassign_localsref : {
  const auto k = static_cast<uint32_t>(ins->args[0]);
  VM_OR(x_SH_SASSIGN_LOCALSREF, n >= 1 && k < locals.count && assign_text(vm.heap, base[n - 1], locals.words[k]));
  --n;
  VM_NEXT();
}
// A local's text compared with a constant, or tested for being empty.
#define VM_SH_LOCAL_TEXT(label, code, expr)                             \
  label : {                                                             \
    const auto k = static_cast<uint32_t>(ins->args[0]);                 \
    VM_OR(x_##code, k < locals.count && n < cold.cap);                  \
    const core::VexlonString* t = vm.heap.live_string(locals.words[k]); \
    VM_OR(x_##code, t);                                                 \
    base[n++] = (expr) ? 1 : 0;                                         \
    VM_NEXT();                                                          \
  }
#define VM_CONSTANT_TEXT()                                                                 \
  (static_cast<uint32_t>(ins->args[1]) < vm.image.strings.size()                           \
       ? std::string_view(vm.image.strings[static_cast<std::size_t>(ins->args[1])].view()) \
       : std::string_view())
  VM_SH_LOCAL_TEXT(op_sh_localsref_eq_str0, SH_LOCALSREF_EQ_STR0, t->view() == VM_CONSTANT_TEXT())
  VM_SH_LOCAL_TEXT(op_sh_localsref_ne_str0, SH_LOCALSREF_NE_STR0, t->view() != VM_CONSTANT_TEXT())
  VM_SH_LOCAL_TEXT(op_sh_localsref_empty, SH_LOCALSREF_EMPTY, t->view().empty())
#undef VM_CONSTANT_TEXT
#undef VM_SH_LOCAL_TEXT
// A_REF from version 11 of a string (a copy) or a struct (the same slot, one
// more reference); arrays, which are copied, go the family's way.
op_a_ref : {
  VM_OR(x_A_REF, n >= 1 && vm.version() >= 11);
  const int32_t a = base[n - 1];
  if (a == -1 && vm.version() >= 14) VM_NEXT();
  VM_OR(x_A_REF, vm.heap.is_live(a));
  HeapSlot& s = vm.heap.slot(static_cast<std::size_t>(a));
  if (s.is_string) {
    const int32_t r = copy_text(vm, a);
    VM_OR(x_A_REF, r >= 0);
    base[n - 1] = r;
    VM_HEAP_LIMIT();
    VM_NEXT();
  }
  const Page* p = s.page();
  VM_OR(x_A_REF, p && p->page_type == PageType::StructPage);
  ++s.ref_count;
  VM_NEXT();
}
op_a_pushback:
  VM_OR(x_A_PUSHBACK, n >= 3);
  vm.ip = ins->address;
  VM_OR(x_A_PUSHBACK, ops::push_back_allocated(vm, base[n - 3], base[n - 2], base[n - 1], host));
  n -= 3;
  VM_NEXT();
// The length of an array in a global or a member of `this`.
op_a_numof_glob_1:
op_a_numof_struct_1 : {
  const bool global = ins->opcode == op(Opcode::A_NUMOF_GLOB_1);
  int32_t len = 0;
  {
    const int32_t* x = ops::var_ptr(vm, global ? 0 : locals.this_slot, ins->args[0]);
    if (!x || n == cold.cap || locals.slot == LocalView::kNoFrame || !array_length(vm.heap, *x, 1, len))
      goto numof_general;
  }
  base[n++] = len;
  VM_NEXT();
numof_general:
  if (global) goto x_A_NUMOF_GLOB_1;
  goto x_A_NUMOF_STRUCT_1;
}
op_itob:
  VM_OR(x_ITOB, n >= 1);
  base[n - 1] = base[n - 1] != 0 ? 1 : 0;
  VM_NEXT();
#define VM_LI_BINOP(label, code, expr) \
  label : {                            \
    VM_OR(x_##code, n >= 2);           \
    const int64_t b = base[--n];       \
    const int64_t a = base[n - 1];     \
    base[n - 1] = li_saturate(expr);   \
    VM_NEXT();                         \
  }
  VM_LI_BINOP(op_li_add, LI_ADD, a + b)
  VM_LI_BINOP(op_li_sub, LI_SUB, a - b)
  VM_LI_BINOP(op_li_mul, LI_MUL, a * b)
  VM_LI_BINOP(op_li_div, LI_DIV, b == 0 ? 0 : a / b)
  VM_LI_BINOP(op_li_mod, LI_MOD, (b == 0 || b == -1) ? 0 : a % b)
#undef VM_LI_BINOP
// LI_ASSIGN and the long compound assignments on a variable: page, variable
// and operand on the stack; the new value replaces them.
#define VM_LI_COMPOUND(label, code, expr)              \
  label : {                                            \
    VM_OR(x_##code, n >= 3);                           \
    int32_t* x = VM_VAR_PTR(base[n - 3], base[n - 2]); \
    VM_OR(x_##code, x);                                \
    const int64_t v = base[n - 1];                     \
    const int64_t old = *x;                            \
    *x = (expr);                                       \
    n -= 2;                                            \
    base[n - 1] = *x;                                  \
    static_cast<void>(old);                            \
    VM_NEXT();                                         \
  }
  VM_LI_COMPOUND(op_li_assign, LI_ASSIGN, v < 0 ? 0 : static_cast<int32_t>(v))
  VM_LI_COMPOUND(op_li_plusa, LI_PLUSA, li_saturate(old + v))
  VM_LI_COMPOUND(op_li_minusa, LI_MINUSA, li_saturate(old - v))
#undef VM_LI_COMPOUND
op_li_inc:
op_li_dec : {
  const bool inc = ins->opcode == op(Opcode::LI_INC);
  if (n < 2) goto li_step_general;
  {
    int32_t* x = VM_VAR_PTR(base[n - 2], base[n - 1]);
    if (!x) goto li_step_general;
    *x = li_saturate(static_cast<int64_t>(*x) + (inc ? 1 : -1));
  }
  n -= 2;
  VM_NEXT();
li_step_general:
  if (inc) goto x_LI_INC;
  goto x_LI_DEC;
}
// A global given a constant or a local's word; globals that hold references
// go the family's way, which drops the reference they held.
op_sh_global_assign_imm:
op_sh_global_assign_local : {
  const bool local = ins->opcode == op(Opcode::SH_GLOBAL_ASSIGN_LOCAL);
  const int32_t g = ins->args[0];
  if (local && static_cast<uint32_t>(ins->args[1]) >= locals.count) goto sh_global_general;
  {
    int32_t* x = ops::var_ptr(vm, 0, g);
    if (!x || static_cast<std::size_t>(g) >= vm.image.globals.size() ||
        script::ain::is_heap_ref_type(static_cast<int32_t>(vm.image.globals[static_cast<std::size_t>(g)].type.data)))
      goto sh_global_general;
    *x = local ? locals.words[static_cast<uint32_t>(ins->args[1])] : ins->args[1];
  }
  VM_NEXT();
sh_global_general:
  if (local) goto x_SH_GLOBAL_ASSIGN_LOCAL;
  goto x_SH_GLOBAL_ASSIGN_IMM;
}
#undef VM_HEAP_LIMIT
#undef VM_OR

// --- Each remaining opcode's own entry: it names its family's handler for
// that one opcode (`own_step`) and goes on at `own_call`, so the loop holds
// one call site for all of them and its hot state stays in registers. `vm.ip`
// and the stack size are written before the call; the frames get their page
// records first when the instruction can see them. After it, the limits of
// `stepped` are checked, and the next record is the one after this when the
// instruction went on to it, else the one the address map finds.
#define VM_OWN_ENTRY(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  x_##ident : own = &own_step<Opcode::ident>;                                                \
  if constexpr (sees_frames(Opcode::ident)) goto own_call;                                   \
  goto own_call_stack;
  VEXLON_OPCODES(VM_OWN_ENTRY)
#undef VM_OWN_ENTRY
own_call:
  vm.ip = ins->address;
  VM_SYNC();
  adv = own(vm, *ins, host);
  if (adv == kFault) [[unlikely]]
    goto fail;
  goto own_done;
own_call_stack:
  vm.ip = ins->address;
  VM_SYNC();
  adv = own(vm, *ins, host);
  if (adv == kFault) [[unlikely]]
    goto fail;
  goto own_done_stack;
// After an instruction that may have changed the frames or the local words.
own_done:
  locals = local_view(vm);
own_done_stack:
  VM_LOAD_STACK();
  if (n > Vm::kMaxStackWords || vm.heap.over_limit()) [[unlikely]] {
    vm.fault = n > Vm::kMaxStackWords ? ops::value_stack_overflow() : heap::limit_error(vm.heap);
    goto fail;
  }
  if (adv == ins->length && vm.ip == ins->address) [[likely]]
    VM_NEXT();
  vm.ip += adv;
  if (vm.ip == 0xffffffffu) {
    vm.ip = saved;
    return {};
  }
  VM_JUMP();

// Everything outside the hot handlers sees every local page as a record.
generic:
  vm.ip = ins->address;
  VM_SYNC();
  materialize_frames(vm);
  adv = exec_inline(vm, *ins, host);
  if (adv == kFault) [[unlikely]]
    goto fail;
// The instruction at `ins` has run outside the hot handlers and answered `adv`.
stepped : {
  VM_LOAD();
  // Everything that grows the heap table or the stack beyond a push comes
  // through here, so the limits are checked once per such instruction.
  if (n > Vm::kMaxStackWords || vm.heap.over_limit()) [[unlikely]] {
    vm.fault = n > Vm::kMaxStackWords ? ops::value_stack_overflow() : heap::limit_error(vm.heap);
    goto fail;
  }
  vm.ip += adv;
  if (vm.ip == 0xffffffffu) {
    vm.ip = saved;
    return {};
  }
  const DecodedInstruction* next = ins + 1;
  ins = (next < end && next->address == vm.ip) ? next : code.at(vm.ip);
  if (!ins) [[unlikely]]
    goto bad_ip;
  VM_DISPATCH();
}

slow:
  vm.ip = ins->address;
  VM_SYNC();
  if (const uint64_t counter = cold.limit - static_cast<uint64_t>(left); counter >= cold.next_period) {
    cold.next_period += kPeriod;
    ops::offer_snapshot(vm, host);
    if (vm.instruction_budget) {
      if (*vm.instruction_budget < 0x1000) {
        vm.fault = VmError::message("instruction budget used up");
        goto fail;
      }
      *vm.instruction_budget -= 0x1000;
    }
    VM_LOAD();
  }
  {
    const uint64_t counter = cold.limit - static_cast<uint64_t>(left);
    cold.limit = debugger::polls_requests(vm) ? 0 : cold.next_period;
    left = static_cast<int64_t>(cold.limit - counter);
  }
  if (cold.limit == 0 && vm.debugger.hooks->has_requests()) {
    materialize_frames(vm);
    if (auto r = vm.debugger.hooks->pump(vm, host); !r) {
      vm.fault = std::move(r).error();
      goto fail_quiet;
    }
    VM_LOAD();
  }
  if (ins->breakpoint) {
    if (!vm.debugger.breakpoints.contains(ins->address)) {
      clear_stale_marker(vm, *ins);
    } else {
      materialize_frames(vm);
      if (auto r = debugger::hit_breakpoint(vm, host, ins->address); !r) {
        vm.fault = std::move(r).error();
        goto fail_quiet;
      }
      // The debugger may have moved the instruction pointer or changed the
      // stack; the instruction now at `ip` runs without a second hit.
      VM_LOAD();
      if (vm.ip == 0xffffffffu) {
        vm.ip = saved;
        return {};
      }
      ins = code.at(vm.ip);
      if (!ins) [[unlikely]]
        return std::unexpected(VmError::illegal_instruction_pointer(vm.ip));
    }
  }
  goto* table[ins->opcode & 511];

stack_full:
  vm.ip = ins->address;
  VM_SYNC();
  vm.fault = ops::value_stack_overflow();
  goto fail;

bad_ip: {
  VM_SYNC();
  materialize_frames(vm);
  VmError e = VmError::illegal_instruction_pointer(vm.ip);
  if (auto r = debugger::on_stop(vm, host, StopReason::Error, e.message_text()); !r)
    return std::unexpected(std::move(r).error());
  return std::unexpected(std::move(e));
}

fail: {
  VmError e = std::move(*vm.fault);
  vm.fault.reset();
  if (e.is_control()) {
    vm.ip = saved;
    return std::unexpected(std::move(e));
  }
  // The frames, the stack and `ip` still show where the error happened.
  materialize_frames(vm);
  if (auto r = debugger::on_stop(vm, host, StopReason::Error, e.message_text()); !r)
    return std::unexpected(std::move(r).error());
  return std::unexpected(std::move(e));
}

fail_quiet: {
  VmError e = std::move(*vm.fault);
  vm.fault.reset();
  if (e.is_control()) vm.ip = saved;
  return std::unexpected(std::move(e));
}
#undef vm
#undef VM_PUSH
#undef VM_LOAD
#undef VM_LOAD_STACK
#undef VM_SYNC
#undef VM_BINOP
#undef VM_JUMP
#undef VM_NEXT
#undef VM_NEXT_N
#undef VM_BRANCH
#undef VM_FUSED
#undef VM_FUSED_GUARD
#undef VM_ENTER
#undef VM_NEXT_INDEX
#undef VM_DISPATCH
}
#undef VM_RUN_LOOP_ATTRIBUTES
#undef VM_F_OPS
#undef VM_F_OPS_AFTER
#undef VM_F_OPS_WITH
#undef VM_F_OPS_AFTER_OP

}  // namespace

bool ops::has_own_entry(uint16_t opcode) { return opcode < own_entry.size() && own_entry[opcode].load(); }

namespace {

// The entry of run_function for a method of the object in slot s. Out of
// line, as is the general call: a library that calls back into the script
// (a message window's speed and colour questions, for one) does it every
// line, and the plain call's path stays short.
[[gnu::noinline]] VmResult<void> enter_method_run(Vm& vm, int32_t f, int32_t s, VmHost& host) {
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size())
    return std::unexpected(VmError::invalid_method_index(f));
  const int32_t n = vm.image.functions[f].nr_args;
  if (vm.stack.size() < static_cast<std::size_t>(std::max(n, 0)))
    return std::unexpected(VmError::message("missing method arguments"));
  vm.stack.insert(vm.stack.end() - std::max(n, 0), s);
  return call_method(vm, f, -1, false, host);
}

[[gnu::noinline, gnu::cold]] VmResult<void> out_of_memory_run(Vm& vm) {
  try {
    materialize_frames(vm);
  } catch (const std::bad_alloc&) {
    // The frames keep their words where they are; the machine has failed.
  }
  return std::unexpected(ops::out_of_memory());
}

bool is_handed_up(const VmResult<void>& r) {
  return !r && (r.error().kind == VmError::Kind::ResumeLoad || r.error().kind == VmError::Kind::ScenarioJump);
}

// A resume load or a scenario jump made inside a nested run has come up to
// the outermost run: every native call between has returned, so nothing
// holds anything of the machine the load replaces, or of the frames the jump
// unwinds, any more. The machine goes on from the resume point or the
// scenario in this run.
[[gnu::noinline, gnu::cold]] VmResult<void> finish_in_outermost_run(Vm& vm, VmHost& host, uint32_t saved,
                                                                    VmResult<void> r) {
  do {
    if (r.error().kind == VmError::Kind::ResumeLoad) {
      r = complete_resume_load(vm, host);
    } else {
      // The nested runs' frames are still on the call stack; the jump lets
      // go of them with the rest.
      materialize_frames(vm);
      r = complete_scenario_jump(vm, host);
    }
    if (r) r = run_loop(vm, host, saved);
  } while (is_handed_up(r));
  return r;
}

// Counts the runs under way for as long as one lasts.
struct RunDepth {
  Vm& vm;
  explicit RunDepth(Vm& v) : vm(v) { ++vm.run_depth; }
  ~RunDepth() { --vm.run_depth; }
  RunDepth(const RunDepth&) = delete;
  RunDepth& operator=(const RunDepth&) = delete;
};

}  // namespace

VEXLON_HOT_PATH VmResult<void> run_function(Vm& vm, int32_t f, int32_t s, VmHost& host) {
  const uint32_t saved = vm.ip;
  const RunDepth depth(vm);
  // Every native call of the run, the nested runs' too, builds its debug
  // forms of game text in this machine's encoding.
  const DebugTextScope text_scope(vm.options.encoding());
  if (s >= 0) {
    TRY(enter_method_run(vm, f, s, host));
  } else {
    // A plain function keeps its words on the frame-word stack, as when a
    // script calls it; the run loop gives the frame a record if anything
    // needs one, and so does the end of this run.
    materialize_frames(vm);
    if (const FastStep step = enter_plain_call(vm, f, saved, -1, -1, vm.stack.data(), vm.stack.size(), 0, -1);
        step.taken)
      vm.stack.resize(vm.stack.size() - step.popped);
    else
      TRY(enter_function_with_args(vm, f, -1, host));
  }
  if (vm.ip == 0xffffffffu) [[unlikely]] {
    vm.ip = saved;
    return {};
  }
  // A failed allocation inside the machine or a library it calls reaches the
  // host as an error of the run, never as an exception.
  // Whatever way the loop ends, the frames it leaves (an error's, or a
  // debugger's doing) have their page records.
  try {
    auto r = run_loop(vm, host, saved);
    if (vm.run_depth == 1 && is_handed_up(r)) [[unlikely]]
      r = finish_in_outermost_run(vm, host, saved, std::move(r));
    materialize_frames(vm);
    return r;
  } catch (const std::bad_alloc&) {
    return out_of_memory_run(vm);
  }
}

// --- Game start and end -----------------------------------------------------

VmResult<void> init_globals(Vm& vm, VmHost& host) {
  vm.stack.clear();
  vm.frames.clear();
  vm.ip = 0;
  heap::reset(vm.heap);
  TRY(native::run_hooks(vm, host, HllHookKind::PreLink));
  TRY(native::link_libraries(vm));
  TRY(native::run_hooks(vm, host, HllHookKind::ModuleInit));
  vm.libraries.libraries_started = true;
  const auto& globals = vm.image.globals;
  heap::install_global_page(vm.heap, globals.size());
  for (std::size_t j = 0; j < globals.size(); ++j) {
    const auto& type = globals[j].type;
    int32_t word;
    if (type.data == script::AinDataType::Struct && vm.version() <= 13)
      word = TRY(heap::new_struct(vm.heap, type.struc));
    else if (type.data == script::AinDataType::Array && type.array_type)
      word = heap::alloc_page(vm.heap, heap::new_declared_array(vm.heap, *type.array_type));
    else
      word = heap::default_value(vm.heap, static_cast<int32_t>(type.data));
    TRY(heap::write_var(vm.heap, 0, static_cast<int32_t>(j), word));
  }
  TRY(heap::init_optionals(vm.heap, 0, 0));
  for (const auto& g : vm.image.global_inits) {
    if (g.global_index < 0 || static_cast<std::size_t>(g.global_index) >= globals.size()) continue;
    if (g.data_type == script::AinDataType::String) {
      const int32_t cur = TRY(heap::read_var(vm.heap, 0, g.global_index));
      if (cur > 0) heap::unref(vm.heap, cur);
      const int32_t s = heap::alloc_string(
          vm.heap, g.value.kind == script::AinInitValue::Kind::String ? g.value.string : core::VexlonString());
      TRY(heap::write_var(vm.heap, 0, g.global_index, s));
    } else {
      int32_t w = 0;
      if (g.value.kind == script::AinInitValue::Kind::Int) w = g.value.int_value;
      else if (g.value.kind == script::AinInitValue::Kind::Float) w = static_cast<int32_t>(g.value.float_bits);
      TRY(heap::write_var(vm.heap, 0, g.global_index, w));
    }
  }
  for (const auto& g : vm.image.global_inits) {
    const int32_t gi = g.global_index;
    if (gi < 0 || static_cast<std::size_t>(gi) >= globals.size()) continue;
    const int32_t k = g.value.kind == script::AinInitValue::Kind::Int ? g.value.int_value : 0;
    if (k == -1) continue;
    using enum script::AinDataType;
    switch (globals[gi].type.data) {
      case RefInt: case RefFloat: case RefFuncType: case RefBool: case RefLongInt: case RefEnum:
        TRY(heap::write_var(vm.heap, 0, gi, 0));
        if (auto r = heap::write_var(vm.heap, 0, gi + 1, k); !r)
          return std::unexpected(VmError::out_of_bounds_page_access(0, gi + 1));
        ++vm.heap.slot(0).ref_count;
        break;
      case RefString: case RefStruct: case RefArrayInt: case RefArrayFloat: case RefArrayString: case RefArrayStruct: case RefArrayFuncType: case RefArrayBool: case RefArrayLongInt: case RefDelegate: case RefArrayDelegate: case RefArray: {
        const int32_t w = TRY(heap::read_var(vm.heap, 0, k));
        TRY(heap::write_var(vm.heap, 0, gi, w));
        if (w != -1 && vm.heap.in_table(w)) TRY(heap::ref(vm.heap, w));
        break;
      }
      default:
        break;
    }
  }
  if (vm.image.zero_function >= 0) TRY(run_function(vm, vm.image.zero_function, -1, host));
  if (vm.version() >= 14) return {};
  for (std::size_t j = 0; j < globals.size(); ++j) {
    if (globals[j].type.data != script::AinDataType::Struct) continue;
    const int32_t n = globals[j].type.struc;
    if (n < 0 || static_cast<std::size_t>(n) >= vm.image.structs.size())
      return std::unexpected(VmError::invalid_struct_index(n));
    const int32_t slot = TRY(heap::read_var(vm.heap, 0, static_cast<int32_t>(j)));
    TRY(construct_struct(vm, n, slot, vm.image.structs[n].constructor, host));
  }
  return {};
}

VmResult<void> destroy_globals(Vm& vm, VmHost& host) {
  if (vm.game_profile[7] && vm.heap.is_live(0) && !vm.heap.slot(0).is_string) {
    const auto& s0 = vm.heap.slot(0);
    if (!s0.is_null_page()) {
      if (!s0.page()) return std::unexpected(VmError::invalid_page_index(0));
      const std::size_t count = s0.page()->values.size();
      for (std::size_t i = count; i-- > 0;) {
        if (i >= vm.image.globals.size() || vm.image.globals[i].type.data != script::AinDataType::Struct) continue;
        const Page* gp = vm.heap.live_page(0);
        if (!gp || i >= gp->values.size()) break;
        const int32_t d = gp->values[i];
        if (d < 0) continue;
        if (!vm.heap.is_live(d) || vm.heap.slot(d).is_string || vm.heap.slot(d).is_empty())
          return std::unexpected(VmError::invalid_page_index(d));
        const Page* p = vm.heap.slot(d).page();
        if (!p) continue;
        const int32_t n = p->index;
        if (n >= 0 && static_cast<std::size_t>(n) < vm.image.structs.size() && vm.image.structs[n].destructor >= 1)
          TRY(run_function(vm, vm.image.structs[n].destructor, d, host));
      }
    }
  }
  if (vm.libraries.libraries_started) TRY(native::run_hooks(vm, host, HllHookKind::ModuleFini));
  return {};
}

VmResult<RunOutcome> run_game(Vm& vm, VmHost& host) {
  auto body = [&]() -> VmResult<int32_t> {
    TRY(init_globals(vm, host));
    TRY(debugger::on_game_start(vm, host));
    if (vm.image.main_function < 0) return std::unexpected(VmError::message("AIN has no main function"));
    TRY(run_function(vm, vm.image.main_function, -1, host));
    const int32_t w = TRY(pop_value(vm));
    TRY(destroy_globals(vm, host));
    return w;
  };
  auto r = body();
  if (r) return RunOutcome{RunOutcomeKind::Returned, *r};
  if (r.error().kind == VmError::Kind::Exit)
    return RunOutcome{RunOutcomeKind::Exited, static_cast<int32_t>(r.error().code)};
  if (r.error().kind == VmError::Kind::Reset) return RunOutcome{RunOutcomeKind::Reset, 0};
  return std::unexpected(std::move(r).error());
}

VmResult<int32_t> run_until_exit(Vm& vm, VmHost& host) {
  for (;;) {
    const RunOutcome o = TRY(run_game(vm, host));
    if (o.kind != RunOutcomeKind::Reset) return o.value;
  }
}

// --- The call-context cell --------------------------------------------------

VEXLON_HOT_PATH void refresh_call_context(CallContext& cell, const CallStack& frames) {
  for (std::size_t i = 0; i < 4; ++i)
    cell.fnos[i] = i < frames.size() ? frames[frames.size() - 1 - i].fno : -1;
}

std::array<int32_t, 4> read_call_context(const CallContext& cell) { return cell.fnos; }

std::string call_context_text(std::span<const int32_t> fnos, const script::Ain& image) {
  std::string out;
  for (std::size_t i = 0; i < fnos.size(); ++i) {
    const int32_t f = fnos[i];
    if (f < 0 || static_cast<std::size_t>(f) >= image.functions.size()) break;
    if (i > 0) out += " < ";
    out += image.functions[f].name.to_utf8_in(image.text_encoding);
  }
  return out;
}

// --- Construction -----------------------------------------------------------

Vm::Vm(script::Ain img, VmOptions opts, HllRegistry registry)
    : image(std::move(img)), heap(nullptr), options(std::move(opts)) {
  libraries.registry = std::move(registry);
}

VmResult<std::unique_ptr<Vm>> Vm::create(script::Ain image, VmOptions options, HllRegistry registry) try {
  std::unique_ptr<Vm> vm(new Vm(std::move(image), std::move(options), std::move(registry)));
  vm->image.text_encoding = vm->options.encoding();
  vm->image.resolve_method_owners(vm->image.text_encoding);
  // The workarounds patch the image, so they come before the pre-decoding.
  vm->game_profile = hacks::compute_game_profile(vm->image, vm->options);
  vm->quirks = hacks::compute_quirks(vm->image);
  vm->sort_operand_flag = hacks::sort_operand_scan(vm->image) ? 1 : 0;
  if (vm->options.msgskip_delay != 0) hacks::apply_msgskip_delay(vm->image, vm->options.msgskip_delay);
  vm->code = TRY(bytecode::decode_code(vm->image));
  vm->heap.set_ain(&vm->image);
  vm->stack.reserve(4096);
  vm->frames.reserve(64);
  vm->call_context = std::make_shared<CallContext>();
  vm->function_info.resize(vm->image.functions.size());
  const int32_t version = vm->image.version;
  for (std::size_t f = 0; f < vm->image.functions.size(); ++f) {
    const auto& fn = vm->image.functions[f];
    FunctionInfo& info = vm->function_info[f];
    info.plain_locals = info.no_ref_vars = info.plain_args = true;
    for (std::size_t i = 0; i < fn.vars.size(); ++i) {
      const auto d = fn.vars[i].type.data;
      const auto t = static_cast<int32_t>(d);
      using enum script::AinDataType;
      // Types whose meaning depends on the words themselves count as references.
      const bool maybe_ref = script::ain::starts_as_slot_or_none(t) || d == Option;
      if (maybe_ref) info.no_ref_vars = false;
      if (static_cast<int32_t>(i) < fn.nr_args) {
        if (script::ain::is_shared_reference_type(t, version) || d == Option) info.plain_args = false;
      } else if (maybe_ref || d == Struct || d == Array) {
        info.plain_locals = false;
      }
    }
    const bool lambda = f < vm->code.lambda_parents.size() && vm->code.lambda_parents[f].kind == 1;
    bool optional = false;
    for (const auto& var : fn.vars) optional |= var.type.data == script::AinDataType::Option;
    if (const DecodedInstruction* e = vm->code.at(fn.address))
      info.entry = static_cast<int32_t>(e - vm->code.instructions.data());
    info.fast_call = info.plain_locals && info.plain_args && info.no_ref_vars && !lambda &&
                     !(version >= 14 && optional) && !(version <= 1) && fn.nr_args >= 0 &&
                     static_cast<std::size_t>(fn.nr_args) <= fn.vars.size() && !vm->options.trace_functions;
    info.nr_args = static_cast<uint32_t>(std::max(fn.nr_args, 0));
    info.nr_vars = static_cast<uint32_t>(fn.vars.size());
    info.address = fn.address;
  }
  vm->delegate_info.resize(vm->image.delegates.size());
  for (std::size_t t = 0; t < vm->image.delegates.size(); ++t) {
    const auto& type = vm->image.delegates[t];
    DelegateInfo& info = vm->delegate_info[t];
    const int32_t words = script::ain::type_slot_count(type.return_type, version);
    info.nr_args = static_cast<uint32_t>(std::max(type.nr_args, 0));
    info.return_words = static_cast<uint32_t>(std::max(words, 0));
    // Words beyond four go the general way, which keeps them in a vector.
    info.plain =
        type.return_type.data != script::AinDataType::Option && info.return_words <= 4 && !vm->options.trace_functions;
    for (std::size_t j = 0; j < info.nr_args && info.plain; ++j) {
      // A missing declaration counts as an Int, as in the general path.
      const int32_t pt = j < type.vars.size() ? static_cast<int32_t>(type.vars[j].type.data)
                                              : script::ain::code_of(script::AinDataType::Int);
      info.plain = !script::ain::is_heap_ref_type(pt) && !script::ain::is_shared_reference_type(pt, version) &&
                   pt != script::ain::code_of(script::AinDataType::Option);
    }
  }
  return vm;
} catch (const std::bad_alloc&) {
  // A hostile image can ask for more memory than there is; the host sees a
  // load error, not an abort.
  return std::unexpected(VmError::out_of_memory());
}

}  // namespace vm
