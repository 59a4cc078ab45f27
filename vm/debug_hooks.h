// DebugHooks: the services the script debugger lends the VM, breakpoint actions and the VM's own debugger steps.
//
// The debugger (console, scripting, protocol server) is built elsewhere; the
// VM reaches it only through this interface. A machine starts with the
// disabled default, whose services do nothing, so a machine without a
// debugger pays for none of this beyond the breakpoint flag test it already
// does per instruction.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vm/vm_error.h"

namespace vm {

class Vm;
class VmHost;
struct Page;

// What a breakpoint hit does.
namespace bp_action {
// A user breakpoint with a handler of the debugger's interpreter; the value
// is opaque to the VM and only handed back to the debugger.
struct Handler {
  std::shared_ptr<void> value;
};
// Stops, or with an expression, stops when it evaluates to a typed nonzero value.
struct Condition {
  std::optional<std::string> expression;
};
// A temporary breakpoint of next, step and finish: counts only at this call depth.
struct Step {
  std::size_t depth = 0;
};
// Logs each call of the function with its arguments.
struct Log {
  int32_t function = -1;
};
// Writes a text.
struct Print {
  std::string text;
};
}  // namespace bp_action
using BreakpointAction =
    std::variant<bp_action::Condition, bp_action::Handler, bp_action::Step, bp_action::Log, bp_action::Print>;

// Why execution stopped, as the stop hook and the protocol client see it.
enum class StopReason : int32_t { Error = 1, Breakpoint = 2, Step = 3 };

// A value the debugger's expression evaluator answered: a word and its data
// type, 0 for void.
struct TypedValue {
  int32_t value = 0;
  int32_t data_type = 0;
};

class DebugHooks {
 public:
  virtual ~DebugHooks() = default;

  // Loads debug information, runs start-up files, starts the protocol reader.
  virtual VmResult<void> start(Vm& vm, VmHost& host) = 0;
  // Runs console commands until one of them resumes execution.
  virtual VmResult<void> console_repl(Vm& vm, VmHost& host) = 0;
  // Whether protocol requests are waiting; the implementation takes its queue lock.
  virtual bool has_requests() = 0;
  // Serves every waiting protocol request.
  virtual VmResult<void> pump(Vm& vm, VmHost& host) = 0;
  // Reports a stop to the protocol client and serves it until it resumes.
  virtual VmResult<void> dap_stopped(Vm& vm, VmHost& host, StopReason reason,
                                     const std::optional<std::string>& message) = 0;
  // Evaluates an expression without changing anything; an error text otherwise.
  virtual std::expected<TypedValue, std::string> evaluate(Vm& vm, std::string_view expression) = 0;
  // The text of variable `index` of a page, as the debugger renders it.
  virtual std::string format_variable(Vm& vm, int32_t data_type, const Page& page, int32_t index) = 0;
  // Applies a breakpoint handler; answers the text it produced.
  virtual std::expected<std::string, VmError> apply_handler(Vm& vm, VmHost& host, const std::shared_ptr<void>& handler) = 0;
  // Sends one output event to the protocol client.
  virtual void output(std::string_view category, std::string_view text) = 0;
};

// The disabled default: every service answers at once and does nothing.
class NoDebugHooks final : public DebugHooks {
 public:
  VmResult<void> start(Vm&, VmHost&) override { return {}; }
  VmResult<void> console_repl(Vm&, VmHost&) override { return {}; }
  bool has_requests() override { return false; }
  VmResult<void> pump(Vm&, VmHost&) override { return {}; }
  VmResult<void> dap_stopped(Vm&, VmHost&, StopReason, const std::optional<std::string>&) override { return {}; }
  std::expected<TypedValue, std::string> evaluate(Vm&, std::string_view) override { return TypedValue{}; }
  std::string format_variable(Vm&, int32_t, const Page&, int32_t) override { return {}; }
  std::expected<std::string, VmError> apply_handler(Vm&, VmHost&, const std::shared_ptr<void>&) override {
    return std::string();
  }
  void output(std::string_view, std::string_view) override {}
};

namespace debugger {

// Sets a breakpoint with the message "Hit breakpoint at 0x{:08x}", replacing
// one already there; false when the address is no executable instruction start.
bool set_breakpoint(Vm& vm, uint32_t address, BreakpointAction action);
// A temporary breakpoint for next, step and finish; leaves an existing
// breakpoint at the address alone and ignores addresses that cannot hold one.
void set_step_breakpoint(Vm& vm, uint32_t address, std::size_t depth);
// Removes the breakpoint and its marker; false when there was none.
bool remove_breakpoint(Vm& vm, uint32_t address);

// The stop hook: with the debugger enabled, shows the message and hands
// control to the console or the protocol client until it resumes.
VmResult<void> on_stop(Vm& vm, VmHost& host, StopReason reason, const std::optional<std::string>& message);
// Acts on the breakpoint at the address (the run loop found its marker and
// the map entry). Execution goes on at `vm.ip` as the debugger leaves it.
VmResult<void> hit_breakpoint(Vm& vm, VmHost& host, uint32_t address);
// Debugger output: an output event in protocol mode, else the output buffer
// (and standard output with echo on). A line break is not added.
void write(Vm& vm, std::string_view text);
// Starts the debugger at the start of a game and, when asked, stops in the
// console before any script code runs.
VmResult<void> on_game_start(Vm& vm, VmHost& host);
// Whether the run loop must look at the protocol queue between instructions.
bool polls_requests(const Vm& vm);

}  // namespace debugger
}  // namespace vm
