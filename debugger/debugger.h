// The script debugger: breakpoints and stepping, the console, expressions, views and its Scheme.
//
// The machine keeps the breakpoint table and calls the debugger through its
// hook interface (vm/debug_hooks.h); a Session is that interface's working
// side, attached to one machine by whoever builds the machine with the
// debugger switched on (the desktop runner). A machine without a Session
// attached carries only the disabled default and never builds the Scheme
// environment or reads a debugger file.
//
// At a stop the machine's thread enters the console (console_repl), which
// reads command lines from the Session's input until one resumes the script;
// in protocol mode the Session's dap::Server (dap.h) reports the stop to its
// client and serves requests instead.
//
// Stepping plants temporary breakpoints at the predicted next instruction
// (step_target); every stop and every resume clears the ones left over, so a
// step that ended somewhere else never fires later. Everything runs on the
// machine's thread; nothing here takes a lock, except the protocol server's
// message queue, which its reader thread fills.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "debugger/debug_info.h"
#include "debugger/scheme.h"
#include "script/ain_type.h"
#include "vm/debug_hooks.h"
#include "vm/vm.h"

namespace debugger {

// --- Step targets ---------------------------------------------------------------

struct StepTarget {
  uint32_t address = 0;
  std::size_t depth = 0;
  bool operator==(const StepTarget&) const = default;
};

// Where the instruction at the current address continues, stepping into calls
// or over them; none when that cannot be predicted.
std::optional<StepTarget> step_target(const vm::Vm& vm, bool into);

// --- Expressions and value display ------------------------------------------------

struct DebugValue {
  int32_t word = 0;
  script::AinType type;
};

// Evaluates a path expression with locals resolved in `frame` (0 innermost).
// An error that quotes a name quotes its short start (core/short_quote.h):
// names are a word of a console line or an editor's hover, and a pasted
// megabyte must not come back whole in every answer.
std::expected<DebugValue, std::string> evaluate(const vm::Vm& vm, std::string_view text, int64_t frame);
// Value display never recurses deeper than this, whatever depth is asked for,
// and stops expanding once the text passes kMaxDisplayBytes, counted as the
// bytes it takes inside a JSON string (what a protocol answer carries: six for
// a control character). A string that would take the text past it shows its
// longest start that fits, cut between characters, and after its closing
// quote the mark " <...>", as a block it cuts ends with "<...>".
constexpr int32_t kMaxDisplayDepth = 32;
constexpr std::size_t kMaxDisplayBytes = std::size_t{1} << 20;
std::string format_value(const vm::Vm& vm, int32_t type, int32_t word, int32_t depth, int32_t indent);
std::string format_variable(const vm::Vm& vm, int32_t type, const vm::Page& page, int32_t n, int32_t depth,
                            int32_t indent);

// --- Views ------------------------------------------------------------------------

class Session;
namespace dap {
class Server;
}  // namespace dap
std::string format_frame(const vm::Vm& vm, const DebugInfo* info, int64_t selected, int64_t n);
std::string backtrace_text(const vm::Vm& vm, const DebugInfo* info, int64_t selected);
std::string format_source_line(const vm::Vm& vm, DebugInfo* info);
std::string format_vm_state(const vm::Vm& vm);

// --- The session --------------------------------------------------------------------

struct Command;

struct SessionOptions {
  // The console reads and writes these streams; without them the console
  // never waits for input and prints nothing.
  std::istream* in = nullptr;
  std::ostream* out = nullptr;
  // Open the console before the main function runs.
  bool stop_at_start = false;
  std::optional<std::string> debug_info_path;
  // Read "./debugger.scm" of the working folder into the Scheme environment.
  bool read_startup_file = true;
  // Speak the Debug Adapter Protocol instead of the console: frames go to
  // `dap_output`, requests are read from `dap_input` on a thread of their
  // own. Without an input no request can come and the script runs at once.
  bool dap = false;
  std::function<std::ptrdiff_t(char* buffer, std::size_t size)> dap_input;
  std::function<void(std::string_view frame)> dap_output;
};

class Session final : public vm::DebugHooks {
 public:
  explicit Session(SessionOptions options);
  ~Session() override;

  // vm::DebugHooks
  vm::VmResult<void> start(vm::Vm& vm, vm::VmHost& host) override;
  vm::VmResult<void> console_repl(vm::Vm& vm, vm::VmHost& host) override;
  bool has_requests() override;
  vm::VmResult<void> pump(vm::Vm& vm, vm::VmHost& host) override;
  vm::VmResult<void> dap_stopped(vm::Vm& vm, vm::VmHost& host, vm::StopReason reason,
                                 const std::optional<std::string>& message) override;
  std::expected<vm::TypedValue, std::string> evaluate(vm::Vm& vm, std::string_view expression) override;
  std::string format_variable(vm::Vm& vm, int32_t data_type, const vm::Page& page, int32_t index) override;
  std::expected<std::string, vm::VmError> apply_handler(vm::Vm& vm, vm::VmHost& host,
                                                        const std::shared_ptr<void>& handler) override;
  void output(std::string_view category, std::string_view text) override;

  // The protocol server, in protocol mode.
  dap::Server* dap_server() { return m_dap.get(); }

  // Runs one console line into `out`; answers whether execution resumes.
  vm::VmResult<bool> run_command(vm::Vm& vm, vm::VmHost& host, std::string_view line, std::string& out);
  vm::VmResult<void> run_rc_file(vm::Vm& vm, vm::VmHost& host, const std::filesystem::path& path);
  void console_print(std::string_view text);
  bool writes_to_stdout() const;

  bool step_in(vm::Vm& vm);
  bool step_over(vm::Vm& vm);
  bool set_finish_breakpoint(vm::Vm& vm);
  // Removes every temporary step breakpoint.
  void clear_step_breakpoints(vm::Vm& vm);

  std::optional<DebugInfo> debug_info;
  std::unique_ptr<scm::GlobalEnv> scheme;
  SourceLine step_origin{0, 0};
  const std::vector<Command>& commands() const { return *m_commands; }

 private:
  vm::VmResult<bool> scheme_command(vm::Vm& vm, vm::VmHost& host, std::vector<std::string> args, std::string& out);
  bool read_line(std::string& line);
  void prompt(std::string_view text);

  SessionOptions m_options;
  std::unique_ptr<std::vector<Command>> m_commands;
  std::unique_ptr<dap::Server> m_dap;
};

// Builds a Session and attaches it to the machine with the debugger enabled.
std::shared_ptr<Session> attach(vm::Vm& vm, SessionOptions options);

// Sets a breakpoint at the function named in UTF-8 (with an optional "#n"
// suffix choosing among functions of one name); the hit message names it.
std::optional<uint32_t> set_function_breakpoint(vm::Vm& vm, std::string_view name, vm::BreakpointAction action);

}  // namespace debugger
