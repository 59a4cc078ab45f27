// The console commands.
#include "debugger/commands.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/short_quote.h"
#include "debugger/debugger.h"
#include "debugger/text.h"
#include "vm/host.h"
#include "vm/page.h"

namespace debugger {

namespace {

using Args = std::vector<std::string>;
using Result = vm::VmResult<bool>;

// A frame number: a word that is no number counts as -1.
int64_t frame_number(const std::string& w) { return text_util::parse_int64(w, 10).value_or(-1); }

// Frame 0 is the innermost call, the last entry of vm.frames. The -1 that frame_number gives for a
// bad word fails here too, so callers need no separate check, and with no frames at all every
// number is refused.
bool valid_frame(const vm::Vm& vm, int64_t n) { return n >= 0 && n < static_cast<int64_t>(vm.frames.size()); }

// Null when the session has no debug info. The pointer looks into the session, so it is good only
// while that debug info stays in place.
const DebugInfo* info_of(const Session& s) { return s.debug_info ? &*s.debug_info : nullptr; }

Result cmd_backtrace(Session& s, vm::Vm& vm, vm::VmHost&, const Args&, std::string& out) {
  out += backtrace_text(vm, info_of(s), vm.debugger.current_frame);
  return false;
}

std::string set_at(vm::Vm& vm, uint32_t address, vm::BreakpointAction action) {
  if (vm::debugger::set_breakpoint(vm, address, std::move(action)))
    return fmt::format("Set breakpoint at 0x{:08x}\n", address);
  return fmt::format("ERROR: Invalid address: 0x{:08x}\n", address);
}

// The words before the first "if" name the place and those after it, joined by single spaces, form
// the condition. One place word is an address or a function name, two are a file and a line: "main
// 12 if x > 3" gives the place {main, 12} and the condition "x > 3".
Result cmd_breakpoint(Session& s, vm::Vm& vm, vm::VmHost&, const Args& args, std::string& out) {
  auto if_at = std::find(args.begin(), args.end(), "if");
  std::optional<std::string> condition;
  std::string text;
  // The step past "if" is taken only when one was found, since end() must not be advanced.
  for (auto it = if_at == args.end() ? args.end() : if_at + 1; it != args.end(); ++it)
    text += (text.empty() ? "" : " ") + *it;
  // An "if" with nothing after it leaves the condition unset, so the breakpoint is set
  // unconditionally.
  if (!text.empty()) condition = text;
  const Args where(args.begin(), if_at);
  const vm::BreakpointAction action = vm::bp_action::Condition{condition};
  if (where.size() == 1) {
    const std::string& l = where[0];
    const bool hex = l.starts_with("0x") || l.starts_with("0X");
    // The prefix is cut off before parsing in base 16, so "0x1F" gives 31.
    const auto value = hex ? text_util::parse_int64(std::string_view(l).substr(2), 16) : text_util::parse_int64(l, 10);
    // Zero, a negative number or a word that does not parse falls through to the function lookup
    // below, so "0" is tried as a function name.
    if (value && *value > 0) {
      // Code addresses are unsigned 32-bit: a larger value is refused, never
      // cut down to another address.
      if (*value > UINT32_MAX) {
        out += fmt::format("ERROR: Invalid address: 0x{:08x}\n", *value);
        return false;
      }
      out += set_at(vm, static_cast<uint32_t>(*value), action);
      return false;
    }
    if (auto a = set_function_breakpoint(vm, l, action))
      out += fmt::format("Set breakpoint at function '{}' (0x{:08x})\n", l, *a);
    else
      out += fmt::format("ERROR: No function with name '{}'\n", core::short_quote(l));
    return false;
  }
  if (where.size() == 2) {
    if (!s.debug_info) {
      out += "ERROR: Invalid breakpoint command (no debug info)\n";
      return false;
    }
    const auto file = s.debug_info->file_index(where[0]);
    if (!file) {
      out += fmt::format("ERROR: No such file: {}\n", core::short_quote(where[0], core::kQuotedPathBytes));
      return false;
    }
    auto n = text_util::parse_int64(where[1], 10);
    const int32_t line = n && *n >= INT32_MIN && *n <= INT32_MAX ? static_cast<int32_t>(*n) : 0;
    const auto address = s.debug_info->address_of_line(*file, line);
    if (!address) {
      out += fmt::format("ERROR: No such line: {}:{}\n", core::short_quote(where[0], core::kQuotedPathBytes), line);
      return false;
    }
    out += set_at(vm, *address, action);
    return false;
  }
  // Reached with no place words, as in "bp if x", or with more than two.
  out += "ERROR: Invalid breakpoint command\n";
  return false;
}

Result cmd_continue(Session&, vm::Vm&, vm::VmHost&, const Args&, std::string&) { return true; }

// The breakpoint has to be in place before the mode changes: when it can't be set, step_mode keeps
// its value and the script stays stopped. Mode 3 is finish, beside 1 and 2 in step_command.
Result cmd_finish(Session& s, vm::Vm& vm, vm::VmHost&, const Args&, std::string& out) {
  if (!s.set_finish_breakpoint(vm)) {
    out += "ERROR: Can't set finish breakpoint from this location\n";
    return false;
  }
  vm.debugger.step_mode = 3;
  return true;
}

// The selection changes only after the number has been checked. It is what print evaluates in,
// what locals and members use when given no number, and what backtrace is handed. A word that is
// no number is reported as frame -1.
Result cmd_frame(Session& s, vm::Vm& vm, vm::VmHost&, const Args& args, std::string& out) {
  const int64_t n = frame_number(args[0]);
  if (!valid_frame(vm, n)) {
    out += fmt::format("ERROR: Invalid frame number: {}\n", n);
    return false;
  }
  vm.debugger.current_frame = static_cast<int32_t>(n);
  out += format_frame(vm, info_of(s), n, n);
  return false;
}

// Variable i of the declaration is paired with value i of the page, and the loop stops at the
// shorter of the two, so a page with fewer values than declared variables is never read past its
// end.
void list_page_vars(const vm::Vm& vm, const vm::Page& page, const std::vector<script::AinVariable>& vars,
                    std::string& out) {
  for (std::size_t i = 0; i < vars.size() && i < page.values.size(); ++i) {
    const int32_t t = static_cast<int32_t>(vars[i].type.data);
    // Skipped entries still count, so the printed numbers stay the page's own indexes: with type 0
    // at index 1 the list goes from [0] to [2].
    if (t == 0) continue;
    out += fmt::format("[{}] {}: {}\n", i, vars[i].name.to_utf8_in(vm.image.text_encoding),
                       format_variable(vm, t, page, static_cast<int32_t>(i), 1, 0));
  }
}

// The frame an optional frame-number argument names (the selected one
// without it), or null after reporting an invalid number.
const vm::CallFrame* frame_arg(const vm::Vm& vm, const Args& args, int64_t& n, std::string& out) {
  n = args.empty() ? vm.debugger.current_frame : frame_number(args[0]);
  // The selected frame passes the same check as a typed number, so a selection that no longer fits
  // the call stack is reported and not used as an index.
  if (!valid_frame(vm, n)) {
    out += fmt::format("ERROR: Invalid frame number: {}\n", n);
    return nullptr;
  }
  // Numbers run from the innermost call outward while the vector grows toward it: with three
  // frames, 0 gives frames[2] and 2 gives frames[0].
  return &vm.frames[vm.frames.size() - 1 - static_cast<std::size_t>(n)];
}

Result cmd_locals(Session&, vm::Vm& vm, vm::VmHost&, const Args& args, std::string& out) {
  int64_t n = 0;
  const vm::CallFrame* frame = frame_arg(vm, args, n, out);
  if (!frame) return false;
  const vm::CallFrame& f = *frame;
  const vm::Page* p = f.page_slot > 0 ? vm.heap.live_page(f.page_slot) : nullptr;
  // For a frame's local page, index is the function number, which selects the declarations to
  // list. A frame without a live page, or with a number out of range, prints nothing and is not an
  // error.
  if (!p || p->index < 0 || static_cast<std::size_t>(p->index) >= vm.image.functions.size()) return false;
  list_page_vars(vm, *p, vm.image.functions[static_cast<std::size_t>(p->index)].vars, out);
  return false;
}

Result cmd_members(Session&, vm::Vm& vm, vm::VmHost&, const Args& args, std::string& out) {
  int64_t n = 0;
  const vm::CallFrame* frame = frame_arg(vm, args, n, out);
  if (!frame) return false;
  const vm::CallFrame& f = *frame;
  // Here the page's index is a struct number, not a function number as in cmd_locals. A slot of 0
  // or below, or one with no live page, means the frame has no object to show.
  const vm::Page* p = f.struct_page > 0 ? vm.heap.live_page(f.struct_page) : nullptr;
  if (!p) {
    out += fmt::format("ERROR: Frame #{} is not a method\n", n);
    return false;
  }
  if (p->index >= 0 && static_cast<std::size_t>(p->index) < vm.image.structs.size())
    list_page_vars(vm, *p, vm.image.structs[static_cast<std::size_t>(p->index)].members, out);
  return false;
}

// The name is resolved first because the Log action carries the function's number, while the
// breakpoint itself is set by name.
Result cmd_log(Session&, vm::Vm& vm, vm::VmHost&, const Args& args, std::string& out) {
  const auto f = vm.image.function_index_str(args[0]);
  if (!f || *f < 0 || static_cast<std::size_t>(*f) >= vm.image.functions.size()) {
    out += fmt::format("ERROR: No function with name '{}'\n", core::short_quote(args[0]));
    return false;
  }
  set_function_breakpoint(vm, args[0], vm::bp_action::Log{*f});
  return false;
}

// Shared by next and step. The source line of the current instruction is recorded before stepping;
// {0, 0} stands when there is no debug info or no line for that address. step_mode changes only
// once the step has been set up, so a refused step leaves the script stopped in its old mode.
Result step_command(Session& s, vm::Vm& vm, bool into, std::string& out) {
  s.step_origin = {0, 0};
  if (s.debug_info)
    if (auto l = s.debug_info->line_at(vm.ip)) s.step_origin = *l;
  if (!(into ? s.step_in(vm) : s.step_over(vm))) {
    out += into ? "ERROR: Can't step into this instruction\n" : "ERROR: Can't step over this instruction\n";
    return false;
  }
  vm.debugger.step_mode = into ? 1 : 2;
  return true;
}

Result cmd_next(Session& s, vm::Vm& vm, vm::VmHost&, const Args&, std::string& out) {
  return step_command(s, vm, false, out);
}
Result cmd_step(Session& s, vm::Vm& vm, vm::VmHost&, const Args&, std::string& out) {
  return step_command(s, vm, true, out);
}

Result cmd_print(Session&, vm::Vm& vm, vm::VmHost&, const Args& args, std::string& out) {
  int32_t depth = 2;
  // A depth that does not parse or does not fit 32 bits is ignored and 2 stays: "print x 5" uses
  // 5, "print x abc" uses 2.
  if (args.size() > 1)
    if (auto d = text_util::parse_int64(args[1], 10); d && *d >= INT32_MIN && *d <= INT32_MAX) depth = static_cast<int32_t>(*d);
  const auto v = evaluate(vm, args[0], vm.debugger.current_frame);
  if (!v) {
    out += "ERROR: " + v.error() + "\n";
    return false;
  }
  const int32_t t = static_cast<int32_t>(v->type.data);
  // A result of type 0 has no value to format, so nothing is printed.
  if (t == 0) return false;
  out += format_value(vm, t, v->word, depth, 0) + "\n";
  return false;
}

// Globals are destroyed before the host is told to exit, and a failure there is returned first.
// The exit then travels up as an error, because either bool would mean staying at the prompt or
// resuming the script.
Result cmd_quit(Session&, vm::Vm& vm, vm::VmHost& host, const Args&, std::string&) {
  TRY(vm::destroy_globals(vm, host));
  host.exit(0);
  return std::unexpected(vm::VmError::exit(0));
}

Result cmd_scene(Session&, vm::Vm&, vm::VmHost& host, const Args&, std::string& out) {
  if (auto text = host.scene_text()) {
    out += *text;
    // A line break is added only where the text lacks one, so the next output starts on its own
    // line; an empty text prints a blank line.
    if (text->empty() || text->back() != '\n') out += '\n';
  }
  return false;
}

Result cmd_vm_state(Session&, vm::Vm& vm, vm::VmHost&, const Args&, std::string& out) {
  out += format_vm_state(vm);
  return false;
}

// The scheme command is served by the session itself.
Result cmd_scheme(Session&, vm::Vm&, vm::VmHost&, const Args&, std::string&) { return false; }

}  // namespace

// Row order is the order of the help list. Names and aliases share one lookup in which the first
// match wins, so each must be unique. The upper limit for breakpoint counts the condition's words
// too: "main 12 if x > 3" uses all 6.
std::vector<Command> build_commands() {
  auto row = [](std::string name, std::optional<std::string> alias, std::optional<std::string> usage, std::string help,
                Command::Handler h, std::size_t lo, std::size_t hi) {
    // The row's arguments put alias and usage before help, but Command is filled by position with
    // help second, hence the reordering.
    return Command{std::move(name), std::move(help), std::move(alias), std::move(usage), std::move(h), lo, hi};
  };
  return {
      row("backtrace", "bt", std::nullopt, "Display stack trace", cmd_backtrace, 0, 0),
      row("breakpoint", "bp", "<function> | <address> | <file> <line> [if <condition>]", "Set breakpoint",
          cmd_breakpoint, 1, 6),
      row("continue", "c", std::nullopt, "Resume execution", cmd_continue, 0, 0),
      row("finish", "fin", std::nullopt, "Execute until the current function returns", cmd_finish, 0, 0),
      row("frame", "f", "<frame-number>", "Set the current frame", cmd_frame, 1, 1),
      row("locals", "l", "[frame-number]", "Print local variables", cmd_locals, 0, 1),
      row("log", std::nullopt, "<function-name>", "Log function calls", cmd_log, 1, 1),
      row("members", "m", "[frame-number]", "Print struct members", cmd_members, 0, 1),
      row("next", "n", std::nullopt, "Step to the next instruction within the current function", cmd_next, 0, 0),
      row("print", "p", "<variable-name> [recursion-depth]", "Print a variable", cmd_print, 1, 2),
      row("quit", "q", std::nullopt, "Quit vexlon", cmd_quit, 0, 0),
      row("scene", std::nullopt, std::nullopt, "Display scene graph", cmd_scene, 0, 0),
      row("step", "s", std::nullopt, "Step to the next instruction", cmd_step, 0, 0),
      row("scheme", "scm", "[expression...]", "Drop into the Scheme REPL or evaluate a Scheme expression", cmd_scheme,
          0, 64),
      row("vm-state", "vm", std::nullopt, "Display current VM state", cmd_vm_state, 0, 0),
  };
}

void list_commands(const std::vector<Command>& table, std::string& out) {
  std::size_t width = 0;
  // The longest name sets the column to which all names are right-aligned: with "breakpoint" at 10
  // letters, "log" gets 7 leading spaces.
  for (const Command& c : table) width = std::max(width, c.name.size());
  out += "\nAvailable Commands\n==================\n";
  for (const Command& c : table) {
    out.append(width - c.name.size(), ' ');
    out += c.name;
    if (c.alias) {
      out += " (" + *c.alias + ")";
      if (c.alias->size() < 3) out.append(3 - c.alias->size(), ' ');
    } else {
      // Six blanks match " (" plus a three-letter alias plus ")", which keeps the "--" column
      // straight. The alias "c" takes four characters and two of padding; an alias longer than
      // three would push its row out.
      out.append(6, ' ');
    }
    out += " -- " + c.help + "\n";
  }
  out += "\nType 'help <command>' to get help about a specific command.\n";
}

void command_help(const Command& c, std::string& out) {
  out += c.name;
  if (c.alias) out += ", " + *c.alias;
  if (c.usage) out += " " + *c.usage;
  out += "\n\t" + c.help + "\n";
}

// Matches whole words only, with case. The pointer looks into the table, so it dies when the
// vector is changed or destroyed; null means no such command.
const Command* find_command(const std::vector<Command>& table, std::string_view word) {
  for (const Command& c : table)
    if (c.name == word || (c.alias && *c.alias == word)) return &c;
  return nullptr;
}

}  // namespace debugger
