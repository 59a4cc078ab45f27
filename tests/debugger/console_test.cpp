// The console driven through its input stream over a running script: breakpoints, conditions, traces, stepping, Scheme.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "debugger/commands.h"
#include "debugger/debugger.h"
#include "script/instructions.h"
#include "testing/vm_harness.h"

namespace {

using testing_support::RecordingHost;

constexpr std::string_view kFib = R"(.version 11
.global counter Int 7
.function fib Int
.arg n Int
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
LT
IFZ rec
PUSHLOCALPAGE
PUSH 0
REF
RETURN
rec:
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
SUB
CALLFUNC &fib
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
SUB
CALLFUNC &fib
ADD
RETURN
.end
.function main Int
PUSH 3
CALLFUNC &fib
RETURN
.end
.main main
)";

struct Console {
  std::unique_ptr<vm::Vm> vm;
  std::istringstream in;
  std::ostringstream out;
  std::shared_ptr<debugger::Session> session;
  RecordingHost host;
  vm::VmResult<vm::RunOutcome> outcome = std::unexpected(vm::VmError::message("not run"));

  // Runs the game with the console reading `commands`, stopping before main.
  explicit Console(std::string commands) : in(std::move(commands)) {
    auto image = script::Ain::create(*testing_support::assemble(kFib));
    vm = std::move(*vm::Vm::create(std::move(*image), {}, {}));
    debugger::SessionOptions o;
    o.in = &in;
    o.out = &out;
    o.stop_at_start = true;
    o.read_startup_file = false;
    session = debugger::attach(*vm, std::move(o));
    outcome = vm::run_game(*vm, host);
  }
  uint32_t address_of(std::string_view fn) { return vm->image.functions[*vm->image.function_index_str(fn)].address; }
  // The address of the first instruction with this opcode in the function.
  uint32_t first(std::string_view fn, script::Opcode op) {
    for (uint32_t a = address_of(fn);; ) {
      const vm::DecodedInstruction* i = vm->code.at(a);
      if (i->opcode == script::op(op)) return a;
      a += i->length;
    }
  }
};

std::size_t count(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1)) ++n;
  return n;
}

TEST(Console, HelpAndCommandParsing) {
  Console c("help bt\nBt\nhelp bt x\nhelp nope\nbreakpoint\nbp\nbp if x\n   \n# comment\nframe x\nframe 1\nhelp\nc\n");
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.outcome->value, 2);
  const std::string& o = c.out.str();
  EXPECT_NE(o.find("dbg(cmd)> backtrace, bt\n\tDisplay stack trace\n"), std::string::npos);
  EXPECT_NE(o.find("Invalid command: Bt (type 'help' for a list of commands)\n"), std::string::npos);
  EXPECT_NE(o.find("ERROR: 'bt' is not a command module\n"), std::string::npos);
  EXPECT_NE(o.find("ERROR: 'nope' is not a command or module\n"), std::string::npos);
  EXPECT_EQ(count(o, "Wrong number of arguments to 'breakpoint' command\n"), 2u);
  EXPECT_NE(o.find("ERROR: Invalid breakpoint command\n"), std::string::npos);
  EXPECT_NE(o.find("ERROR: Invalid frame number: -1\n"), std::string::npos);
  EXPECT_NE(o.find("ERROR: Invalid frame number: 1\n"), std::string::npos);
  EXPECT_NE(o.find("breakpoint (bp)  -- Set breakpoint\n"), std::string::npos);
  EXPECT_NE(o.find("       log       -- Log function calls\n"), std::string::npos);
}

TEST(Console, BreakpointsConditionsAndValues) {
  Console c(
      "bp fib if n\nbp 0x1ffffffff\nbp nosuch\nc\n"
      "print n\nprint counter\nprint 0xffffffff\nprint nope\nbt\nframe 1\nlocals\nc\nc\nc\nc\nc\n");
  ASSERT_TRUE(c.outcome);
  const std::string& o = c.out.str();
  const std::string at = fmt::format("(0x{:08x})", c.address_of("fib"));
  EXPECT_NE(o.find("Set breakpoint at function 'fib' " + at), std::string::npos);
  EXPECT_NE(o.find("ERROR: Address out of range: 0x1ffffffff\n"), std::string::npos);
  EXPECT_NE(o.find("ERROR: No function with name 'nosuch'\n"), std::string::npos);
  // fib(3), fib(2), fib(1), fib(1) stop; fib(0) does not.
  EXPECT_EQ(count(o, "Hit breakpoint at function 'fib' " + at), 4u);
  EXPECT_NE(o.find("dbg(cmd)> 3\ndbg(cmd)> 7\ndbg(cmd)> -1\ndbg(cmd)> ERROR: Unbound variable: 'nope'\n"),
            std::string::npos);
  EXPECT_NE(o.find(fmt::format("* #0 0x{:08x} in fib\n  #1", c.address_of("fib"))), std::string::npos);
  EXPECT_NE(o.find("* #1 0x"), std::string::npos);
}

TEST(Console, TraceAndSchemeHandler) {
  Console c(
      "log fib\n"
      "scheme (set-breakpoint \"main\" (lambda () (display (breakpoint-count))))\n"
      "scheme (car 1)\n"
      "c\n");
  ASSERT_TRUE(c.outcome);
  EXPECT_NE(c.out.str().find("ERROR: VM error: car expects a pair\n"), std::string::npos);
  EXPECT_EQ(c.vm->debugger.output, "0fib(3)\nfib(2)\nfib(1)\nfib(0)\nfib(1)\n");
}

TEST(Console, SchemeQuitEndsTheRunWithExitCode) {
  Console c("scheme (quit)\n");
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.outcome->kind, vm::RunOutcomeKind::Exited);
  EXPECT_EQ(c.outcome->value, 0);
}

TEST(Console, NextStepsOverRecursionAndStaleStepsAreCleared) {
  // Stop at the first recursive call of fib(3), step over it: the recursive
  // calls run through the step breakpoint at deeper depths and stop back in
  // fib(3) at the next instruction.
  std::string commands;
  {
    Console probe("c\n");
    commands = fmt::format("bp 0x{:x}\nc\nnext\nprint n\nc\nc\nc\n", probe.first("fib", script::Opcode::CALLFUNC));
  }
  Console c(commands);
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.outcome->value, 2);
  const std::string& o = c.out.str();
  // The user breakpoint inside fib(2) comes first and ends the step; the
  // step breakpoint left from fib(3) must not stop anything afterwards.
  EXPECT_NE(o.find("dbg(cmd)> 2\n"), std::string::npos) << o;
  EXPECT_EQ(count(o, "Hit breakpoint at"), 2u) << o;
  EXPECT_TRUE(c.vm->debugger.breakpoints.size() == 1);
}

TEST(Console, FinishOutOfTheOutermostFrameFails) {
  std::string commands;
  {
    Console probe("c\n");
    commands = fmt::format("bp main\nc\nfinish\nstep\nvm\nc\n");
  }
  Console c(commands);
  const std::string& o = c.out.str();
  EXPECT_NE(o.find("ERROR: Can't set finish breakpoint from this location\n"), std::string::npos);
  EXPECT_NE(o.find("     Stack           Disassembly\n"), std::string::npos);
  EXPECT_NE(o.find("* 0x"), std::string::npos);
}

}  // namespace
