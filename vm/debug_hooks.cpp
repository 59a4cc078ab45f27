// The VM's side of the debugger: breakpoint markers, breakpoint actions, the stop hook and the game-start hook.
#include "vm/debug_hooks.h"

#include <fmt/format.h>

#include <cstdio>

#include "core/try.h"
#include "vm/page.h"
#include "vm/vm.h"

namespace vm::debugger {

namespace {

// The record of an executable instruction starting at the address, or null.
DecodedInstruction* breakable(Vm& vm, uint32_t address) {
  const int32_t i = vm.code.index_at(address);
  if (i < 0 || vm.code.instructions[static_cast<std::size_t>(i)].illegal_word != 0) return nullptr;
  return &vm.code.instructions[static_cast<std::size_t>(i)];
}

void write_code_word(Vm& vm, uint32_t address, uint16_t word) {
  if (static_cast<std::size_t>(address) + 2 > vm.image.code.size()) return;
  vm.image.code[address] = static_cast<uint8_t>(word);
  vm.image.code[address + 1] = static_cast<uint8_t>(word >> 8);
}

void mark(Vm& vm, DecodedInstruction& rec) {
  rec.breakpoint = 1;
  // A run taken as one step must not step over the marked record.
  fused::remark_around(vm.code.instructions, static_cast<std::size_t>(&rec - vm.code.instructions.data()));
  write_code_word(vm, rec.address, static_cast<uint16_t>(rec.opcode | kBreakpointMarker));
}

// A stop of the step, breakpoint or error kind: the console or the protocol client takes over.
VmResult<void> hand_over(Vm& vm, VmHost& host, StopReason reason, const std::optional<std::string>& message) {
  vm.debugger.current_frame = 0;
  if (vm.debugger.protocol_mode) return vm.debugger.hooks->dap_stopped(vm, host, reason, message);
  if (message && !message->empty()) write(vm, *message + "\n");
  return vm.debugger.hooks->console_repl(vm, host);
}

// "f(a, b)\n" for a call of function f whose arguments sit in the innermost
// frame's page.
void log_call(Vm& vm, int32_t f) {
  if (f < 0 || static_cast<std::size_t>(f) >= vm.image.functions.size() || vm.frames.empty()) return;
  const Page* page = vm.heap.live_page(vm.frames.back().page_slot);
  if (!page) return;
  const script::AinFunction& fn = vm.image.functions[static_cast<std::size_t>(f)];
  std::string line = fn.name.to_utf8_in(vm.image.text_encoding) + "(";
  bool first = true;
  const std::size_t nargs = static_cast<std::size_t>(std::max(fn.nr_args, 0));
  for (std::size_t i = 0; i < nargs && i < fn.vars.size(); ++i) {
    const auto t = static_cast<int32_t>(fn.vars[i].type.data);
    if (fn.vars[i].type.data == script::AinDataType::Void) continue;
    if (!first) line += ", ";
    first = false;
    line += vm.debugger.hooks->format_variable(vm, t, *page, static_cast<int32_t>(i));
  }
  line += ")\n";
  write(vm, line);
}

}  // namespace

bool set_breakpoint(Vm& vm, uint32_t address, BreakpointAction action) {
  DecodedInstruction* rec = breakable(vm, address);
  if (!rec) return false;
  mark(vm, *rec);
  vm.debugger.breakpoints.insert_or_assign(
      address, Breakpoint{fmt::format("Hit breakpoint at 0x{:08x}", address), std::move(action), 0, rec->opcode});
  return true;
}

void set_step_breakpoint(Vm& vm, uint32_t address, std::size_t depth) {
  if (vm.debugger.breakpoints.contains(address)) return;
  DecodedInstruction* rec = breakable(vm, address);
  if (!rec) return;
  mark(vm, *rec);
  vm.debugger.breakpoints.emplace(address,
                                  Breakpoint{std::nullopt, bp_action::Step{depth}, 0, rec->opcode});
}

bool remove_breakpoint(Vm& vm, uint32_t address) {
  auto it = vm.debugger.breakpoints.find(address);
  if (it == vm.debugger.breakpoints.end()) return false;
  vm.debugger.breakpoints.erase(it);
  if (DecodedInstruction* rec = breakable(vm, address)) {
    rec->breakpoint = 0;
    fused::remark_around(vm.code.instructions, static_cast<std::size_t>(rec - vm.code.instructions.data()));
    write_code_word(vm, address, rec->opcode);
  }
  return true;
}

void write(Vm& vm, std::string_view text) {
  if (vm.debugger.protocol_mode) {
    vm.debugger.hooks->output("console", text);
    return;
  }
  vm.debugger.output.append(text);
  if (vm.debugger.echo) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

VmResult<void> on_stop(Vm& vm, VmHost& host, StopReason reason, const std::optional<std::string>& message) {
  if (!vm.debugger.enabled) return {};
  return hand_over(vm, host, reason, message);
}

VmResult<void> hit_breakpoint(Vm& vm, VmHost& host, uint32_t address) {
  auto it = vm.debugger.breakpoints.find(address);
  if (it == vm.debugger.breakpoints.end()) return {};
  ++it->second.hits;
  // The entry may go while its action runs (a step breakpoint removes
  // itself, a handler may clear breakpoints), so act on copies.
  const BreakpointAction action = it->second.action;
  const std::optional<std::string> message = it->second.message;
  bool stop = false;
  if (const auto* c = std::get_if<bp_action::Condition>(&action)) {
    if (!c->expression) {
      stop = true;
    } else {
      const auto v = vm.debugger.hooks->evaluate(vm, *c->expression);
      stop = v && v->data_type != 0 && v->value != 0;
    }
  } else if (const auto* s = std::get_if<bp_action::Step>(&action)) {
    if (vm.frames.size() == s->depth) {
      remove_breakpoint(vm, address);
      if (vm.debugger.enabled) return hand_over(vm, host, StopReason::Step, std::nullopt);
    }
  } else if (const auto* l = std::get_if<bp_action::Log>(&action)) {
    log_call(vm, l->function);
  } else if (const auto* p = std::get_if<bp_action::Print>(&action)) {
    // One write, so a protocol client gets the line as one output event.
    write(vm, p->text.ends_with('\n') ? p->text : p->text + "\n");
  } else if (const auto* h = std::get_if<bp_action::Handler>(&action)) {
    auto text = vm.debugger.hooks->apply_handler(vm, host, h->value);
    if (!text) return std::unexpected(std::move(text).error());
    if (!text->empty()) write(vm, *text);
  }
  if (stop) return on_stop(vm, host, StopReason::Breakpoint, message);
  return {};
}

VmResult<void> on_game_start(Vm& vm, VmHost& host) {
  Debugger& d = vm.debugger;
  if (!d.enabled) return {};
  if (!d.started) {
    TRY(d.hooks->start(vm, host));
    d.started = true;
  }
  if (!d.protocol_mode && d.stop_at_start) {
    d.current_frame = 0;
    return d.hooks->console_repl(vm, host);
  }
  return {};
}

bool polls_requests(const Vm& vm) { return vm.debugger.enabled && vm.debugger.protocol_mode; }

}  // namespace vm::debugger
