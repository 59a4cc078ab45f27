// The debugger session: start-up, the console and its commands, stepping, and the machine's hooks.
#include <fmt/format.h>

#include <iostream>
#include <istream>
#include <ostream>

#include "core/encoding.h"
#include "core/short_quote.h"
#include "core/utf8.h"
#include "debugger/commands.h"
#include "debugger/dap.h"
#include "debugger/debugger.h"
#include "debugger/text.h"
#include "vm/host.h"
#include "vm/page.h"

namespace debugger {

// Runs one debugger session for a virtual machine. attach installs the session as the machine's
// hooks, and start then loads debug information and either waits for the protocol client or runs
// the rc files. A stop arrives at dap_stopped, which hands it to the protocol server if there is
// one and to console_repl otherwise. Console and rc lines both pass through run_command, whose
// true result means the script should resume. Steps are temporary breakpoints planted at a
// predicted target, and console_repl removes them at its next entry. The constructor reads
// m_options in its body because the parameter has already been moved from.
Session::Session(SessionOptions options)
    : m_options(std::move(options)), m_commands(std::make_unique<std::vector<Command>>(build_commands())) {
  scheme = scm::global_env(m_options.read_startup_file);
  if (m_options.dap) m_dap = std::make_unique<dap::Server>(*this, m_options.dap_output);
}

Session::~Session() = default;

std::shared_ptr<Session> attach(vm::Vm& vm, SessionOptions options) {
  // These flags are copied out first, because options is moved into the session below and must not
  // be read after that.
  const bool stdio = options.in && options.out;
  const bool stop = options.stop_at_start;
  const bool protocol = options.dap;
  auto s = std::make_shared<Session>(std::move(options));
  vm.debugger.hooks = s;
  vm.debugger.enabled = true;
  vm.debugger.protocol_mode = protocol;
  // In protocol mode the flag stays off even when requested, since start already holds the script
  // in wait_configured.
  vm.debugger.stop_at_start = stop && !protocol;
  // The machine's own debugger texts (stop messages, traces, handler
  // output) reach the console when it opens; on the process's standard
  // output they are shown at once as well.
  vm.debugger.echo = stdio && !protocol && s->writes_to_stdout();
  return s;
}

// Compares stream identity, so another stream that ends up on the same terminal does not count as
// standard output.
bool Session::writes_to_stdout() const { return m_options.out == &std::cout; }

void Session::console_print(std::string_view text) {
  if (!m_options.out) return;
  *m_options.out << text;
  // A prompt has no newline at its end, so without the flush it could stay in the buffer while the
  // session waits for input.
  m_options.out->flush();
}

void Session::prompt(std::string_view text) { console_print(text); }

// False means no input stream, end of input or a read failure. A last line without a newline still
// counts as read.
bool Session::read_line(std::string& line) {
  if (!m_options.in) return false;
  return static_cast<bool>(std::getline(*m_options.in, line));
}

vm::VmResult<void> Session::start(vm::Vm& vm, vm::VmHost& host) {
  // An explicit path replaces information that is already present, while the default file is tried
  // only when there is none. A failed load leaves debug_info as it was and does not stop the
  // start.
  if (m_options.debug_info_path) {
    if (auto d = DebugInfo::load(*m_options.debug_info_path)) debug_info = std::move(*d);
  } else if (!debug_info) {
    const std::filesystem::path p = std::filesystem::path(vm.options.game_dir) / "src" / "debug_info.json";
    // With an error_code, exists reports a file system failure as false instead of throwing.
    std::error_code ec;
    if (std::filesystem::exists(p, ec))
      if (auto d = DebugInfo::load(p)) debug_info = std::move(*d);
  }
  if (m_dap) {
    // The client configures the debugger before the script starts; the
    // console's rc files are not read in this mode.
    if (m_options.dap_input) m_dap->spawn_reader(m_options.dap_input);
    return m_dap->wait_configured(vm, host);
  }
  // The home file runs before the game's, so the game's commands act on top of its settings. An
  // error in the first ends the start before the second is read.
  if (!vm.options.home_dir.empty())
    TRY(run_rc_file(vm, host, std::filesystem::path(vm.options.home_dir) / ".vexlon-debugrc"));
  TRY(run_rc_file(vm, host, std::filesystem::path(vm.options.game_dir) / ".vexlon-debugrc"));
  return {};
}

void Session::clear_step_breakpoints(vm::Vm& vm) {
  // Addresses are gathered first, because removing entries while the loop walks the same container
  // could invalidate its iterator.
  std::vector<uint32_t> steps;
  for (const auto& [address, bp] : vm.debugger.breakpoints)
    if (std::holds_alternative<vm::bp_action::Step>(bp.action)) steps.push_back(address);
  for (uint32_t a : steps) vm::debugger::remove_breakpoint(vm, a);
}

namespace {

// Plants the step's breakpoint at the target. A target that can hold none (a
// jump into the middle of an instruction) plants nothing and is refused, so
// the step reports it instead of letting the script run on.
bool plant_step(vm::Vm& vm, const std::optional<StepTarget>& t) {
  if (!t) return false;
  vm::debugger::set_step_breakpoint(vm, t->address, t->depth);
  // Success is read from the breakpoint table, so a breakpoint that already stood at the address
  // counts too.
  return vm.debugger.breakpoints.contains(t->address);
}

}  // namespace

bool Session::step_in(vm::Vm& vm) { return plant_step(vm, step_target(vm, true)); }

bool Session::step_over(vm::Vm& vm) { return plant_step(vm, step_target(vm, false)); }

bool Session::set_finish_breakpoint(vm::Vm& vm) {
  // The outermost frame, or one whose return address is -1, has no script caller to stop in.
  if (vm.frames.size() <= 1 || vm.frames.back().return_address == -1) return false;
  // The depth is the frame count once this frame has returned: with 3 frames now, the stop belongs
  // to depth 2.
  vm::debugger::set_step_breakpoint(vm, static_cast<uint32_t>(vm.frames.back().return_address), vm.frames.size() - 1);
  return true;
}

vm::VmResult<void> Session::console_repl(vm::Vm& vm, vm::VmHost& host) {
  // A stop anywhere ends whatever step was under way: its temporary
  // breakpoints must not fire later somewhere unrelated.
  clear_step_breakpoints(vm);
  // With echo on, this text has already been shown. It is cleared either way, so the next stop
  // starts with an empty buffer.
  if (!vm.debugger.echo) console_print(vm.debugger.output);
  vm.debugger.output.clear();
  if (vm.debugger.step_mode != 0) {
    const auto here = debug_info ? debug_info->line_at(vm.ip) : std::nullopt;
    if (debug_info && !debug_info->mappings().empty() && step_origin.line > 0 && here && *here == step_origin) {
      if (vm.debugger.step_mode == 1)
        step_in(vm);
      else if (vm.debugger.step_mode == 2)
        step_over(vm);
      return {};
    }
    // Mode and origin are reset before the prompt, otherwise a later, unrelated stop would be
    // taken for a continuation of this step.
    vm.debugger.step_mode = 0;
    step_origin = {0, 0};
    console_print(debug_info ? format_source_line(vm, &*debug_info) : format_vm_state(vm));
  } else {
    console_print("Entering the debugger REPL. Type 'help' for a list of commands.\n");
  }
  for (;;) {
    // A missing stream or the end of input leaves the prompt the same way a resuming command does,
    // so the loop cannot spin without input.
    if (!m_options.in || !m_options.out) return {};
    host.peek();
    prompt("dbg(cmd)> ");
    std::string line;
    if (!read_line(line)) return {};
    std::string out;
    const bool resume = TRY(run_command(vm, host, line, out));
    // Printed before resume is tested, so the text of a command that resumes the script is shown
    // too.
    if (!out.empty()) console_print(out);
    if (resume) return {};
  }
}

bool Session::has_requests() { return m_dap && m_dap->has_requests(); }

vm::VmResult<void> Session::pump(vm::Vm& vm, vm::VmHost& host) {
  if (!m_dap) return {};
  return m_dap->pump(vm, host);
}

vm::VmResult<void> Session::dap_stopped(vm::Vm& vm, vm::VmHost& host, vm::StopReason reason,
                                        const std::optional<std::string>& message) {
  // The console has no use for reason and message; its stop text comes from vm.debugger.output.
  if (!m_dap) return console_repl(vm, host);
  // The cast carries over only the number, so both StopReason enums must give the same reason the
  // same value.
  return m_dap->stopped(vm, host, static_cast<dap::StopReason>(reason), message);
}

void Session::output(std::string_view category, std::string_view text) {
  if (m_dap) m_dap->send_output(category, text);
}

std::expected<vm::TypedValue, std::string> Session::evaluate(vm::Vm& vm, std::string_view expression) {
  // Breakpoint conditions: local names resolve in the frame that hit.
  auto v = debugger::evaluate(vm, expression, 0);
  if (!v) return std::unexpected(v.error());
  return vm::TypedValue{v->word, static_cast<int32_t>(v->type.data)};
}

std::string Session::format_variable(vm::Vm& vm, int32_t data_type, const vm::Page& page, int32_t index) {
  return debugger::format_variable(vm, data_type, page, index, 1, 0);
}

std::expected<std::string, vm::VmError> Session::apply_handler(vm::Vm& vm, vm::VmHost& host,
                                                               const std::shared_ptr<void>& handler) {
  const auto it = vm.debugger.breakpoints.find(vm.ip);
  // The handler sees the hits before the current one: a count of 3 gives 2. A missing breakpoint
  // or a count of 0 gives 0, which keeps the unsigned subtraction from wrapping.
  const uint64_t earlier = it != vm.debugger.breakpoints.end() && it->second.hits > 0 ? it->second.hits - 1 : 0;
  *scheme->breakpoint_count = scm::ScmValue::integer(static_cast<int64_t>(earlier));
  scm::ScmContext ctx;
  ctx.vm = &vm;
  ctx.host = &host;
  ctx.session = this;
  // The hook interface carries the handler without its type, so it must be non-null and point to a
  // scm::ScmValue.
  const auto& fn = *static_cast<const scm::ScmValue*>(handler.get());
  TRY(scm::apply(ctx, fn, {}));
  return std::move(ctx.output);
}

vm::VmResult<void> Session::run_rc_file(vm::Vm& vm, vm::VmHost& host, const std::filesystem::path& path) {
  const auto read = text_util::read_file(path, text_util::kMaxCommandFileBytes);
  // An rc file is optional: one that is missing, unreadable, too large or not valid UTF-8 is
  // skipped and counts as success.
  if (!read) return {};
  const std::string& text = *read;
  if (!core::utf8::is_valid(text)) return {};
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (nl != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
    std::string out;
    // A command that resumes the script ends the file, and the lines after it are not run.
    if (TRY(run_command(vm, host, line, out))) break;
    // The last line had no newline. Going on would compute npos + 1, which wraps to 0 and would
    // run the file again from the top.
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return {};
}

// Returns true when the script should resume. Unknown commands and wrong argument counts are only
// text in out, not errors, so an rc file carries on past them.
vm::VmResult<bool> Session::run_command(vm::Vm& vm, vm::VmHost& host, std::string_view line, std::string& out) {
  std::vector<std::string> words = text_util::split_words(line);
  if (words.empty() || words[0].starts_with("#")) return false;
  const std::vector<Command>& table = *m_commands;
  if (words[0] == "help" || words[0] == "h") {
    const std::size_t n = words.size() - 1;
    if (n > 2) {
      out += "Wrong number of arguments to 'help' command\n";
    } else if (n == 0) {
      list_commands(table, out);
    } else {
      const Command* c = find_command(table, words[1]);
      if (n == 1 && c)
        command_help(*c, out);
      else if (n == 2 && c)
        out += fmt::format("ERROR: '{}' is not a command module\n", core::short_quote(words[1]));
      else
        out += fmt::format("ERROR: '{}' is not a command or module\n", core::short_quote(words[1]));
    }
    return false;
  }
  const Command* c = find_command(table, words[0]);
  if (!c) {
    out += fmt::format("Invalid command: {} (type 'help' for a list of commands)\n", core::short_quote(words[0]));
    return false;
  }
  // Both limits are inclusive, so a handler can index its first min_args arguments without
  // checking again.
  std::vector<std::string> args(words.begin() + 1, words.end());
  if (args.size() < c->min_args || args.size() > c->max_args) {
    out += fmt::format("Wrong number of arguments to '{}' command\n", c->name);
    return false;
  }
  // The command still needs its table entry, because lookup and argument limits are applied before
  // this branch.
  if (c->name == "scheme") return scheme_command(vm, host, std::move(args), out);
  return c->handler(*this, vm, host, args, out);
}

vm::VmResult<bool> Session::scheme_command(vm::Vm& vm, vm::VmHost& host, std::vector<std::string> args,
                                           std::string& out) {
  auto run = [&](std::string_view text, std::string& into) -> vm::VmResult<bool> {
    // Each form gets a fresh context, so output and the resume flag start anew, while the root
    // frame is shared by all forms.
    scm::ScmContext ctx;
    ctx.vm = &vm;
    ctx.host = &host;
    ctx.session = this;
    auto r = scm::eval_source(ctx, scheme->root.frame(), text);
    // Appended before the error test, so text printed ahead of a failure is kept.
    into += ctx.output;
    if (!r) return std::unexpected(std::move(r).error());
    const std::string form = scm::format_value(*r, true);
    if (!form.empty()) into += form + "\n";
    return ctx.resume;
  };
  if (!args.empty()) {
    std::string text;
    // The line was cut into words earlier, so the form is rebuilt with single spaces: "(+", "1"
    // and "2)" become "(+ 1 2)".
    for (std::size_t i = 0; i < args.size(); ++i) text += (i ? " " : "") + args[i];
    // A one-line command is a script's step (an rc file's line, a
    // breakpoint's set-up): its failure, of any kind, ends the run. Only the
    // Scheme prompt below reports errors and goes on.
    return run(text, out);
  }
  console_print("Entering the Scheme debugger REPL. Type '\\exit' to exit.\n");
  for (;;) {
    if (!m_options.in || !m_options.out) return false;
    host.peek();
    prompt("dbg(scm)> ");
    std::string line;
    if (!read_line(line)) return false;
    const std::string text(core::utf8::trim_white_space(line));
    if (text.empty()) continue;
    if (text == "\\exit") return false;
    std::string shown;
    auto r = run(text, shown);
    if (!r) {
      // A control error has to unwind through the prompt to the machine; any other error is shown
      // and the prompt continues.
      if (r.error().is_control()) return std::unexpected(std::move(r).error());
      shown += "ERROR: " + r.error().message_text() + "\n";
    }
    console_print(shown);
    // True travels through run_command to console_repl, so one resuming form leaves both prompts.
    if (r && *r) return true;
  }
}

std::optional<uint32_t> set_function_breakpoint(vm::Vm& vm, std::string_view name, vm::BreakpointAction action) {
  const auto f = vm.image.function_index_str(name);
  if (!f || *f < 0 || static_cast<std::size_t>(*f) >= vm.image.functions.size()) return std::nullopt;
  const uint32_t address = vm.image.functions[static_cast<std::size_t>(*f)].address;
  if (!vm::debugger::set_breakpoint(vm, address, std::move(action))) return std::nullopt;
  // The index operator would create a blank entry for an absent address, so this runs only after
  // set_breakpoint has succeeded. Address 500 is shown as 0x000001f4.
  vm.debugger.breakpoints[address].message = fmt::format("Hit breakpoint at function '{}' (0x{:08x})", name, address);
  return address;
}

}  // namespace debugger
