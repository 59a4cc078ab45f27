// The console driven through its input stream over a running script: breakpoints, conditions, traces, stepping, Scheme.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "debugger/commands.h"
#include "debugger/debugger.h"
#include "script/instructions.h"
#include "testing/debug_info_writer.h"
#include "testing/sample_programs.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"
#include "tests/debugger/machine_fixture.h"

namespace console_test {

namespace {

using testing_support::RecordingHost;

const std::string kFib =
    ".version 11\n.global counter Int 7\n" + std::string(testing_support::kFibFunctionAsm) + R"(.function main Int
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

  // Runs the game with the console reading `commands`, stopping before main
  // unless an rc file of the game folder takes the first stop.
  explicit Console(std::string commands, std::string game_dir = ".",
                   std::optional<std::string> debug_info = std::nullopt, bool stop_at_start = true,
                   const std::string& program = kFib)
      : in(std::move(commands)) {
    auto image = script::Ain::create(*testing_support::assemble(program));
    vm::VmOptions options;
    options.game_dir = std::move(game_dir);
    vm = std::move(*vm::Vm::create(std::move(*image), std::move(options), {}));
    debugger::SessionOptions o;
    o.in = &in;
    o.out = &out;
    o.stop_at_start = stop_at_start;
    o.read_startup_file = false;
    o.debug_info_path = std::move(debug_info);
    session = debugger::attach(*vm, std::move(o));
    outcome = vm::run_game(*vm, host);
  }
  uint32_t address_of(std::string_view fn) { return vm->image.functions[*vm->image.function_index_str(fn)].address; }
  // The address of the first instruction with this opcode in the function.
  uint32_t first(std::string_view fn, script::Opcode op) {
    for (uint32_t a = address_of(fn);;) {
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
  EXPECT_NE(o.find("ERROR: Invalid address: 0x1ffffffff\n"), std::string::npos);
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
      "c\n");
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.vm->debugger.output, "0fib(3)\nfib(2)\nfib(1)\nfib(0)\nfib(1)\n");
}

TEST(Console, HandlersSeeTheirEarlierHitsAndNeverStop) {
  // fib(3) calls fib five times; the handler's own value never stops it,
  // and a breakpoint whose condition is false stops nothing either.
  Console c(
      "scheme (set-breakpoint \"fib\" (lambda () (display (breakpoint-count)) #t))\n"
      "bp main if 0\n"
      "c\n");
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.outcome->value, 2);
  EXPECT_EQ(c.vm->debugger.output, "01234");
  EXPECT_EQ(count(c.out.str(), "dbg(cmd)> "), 3u) << c.out.str();
}

TEST(Console, FunctionsSharingANameAndTracesOfTheirCalls) {
  // Two functions named Foo (the second chosen by "#1") and Bar without arguments.
  const std::string program = R"(.version 11
.function Foo Int
.arg x Int
PUSHLOCALPAGE
PUSH 0
REF
RETURN
.end
.function Foo Int
PUSH 2
RETURN
.end
.function Bar Int
PUSH 3
RETURN
.end
.function main Int
PUSH 5
CALLFUNC &Foo#0
POP
CALLFUNC &Bar
POP
CALLFUNC &Foo#1
RETURN
.end
.main main
)";
  Console c("bp Foo#2\nbp Foo#1\nlog Foo\nlog Bar\nc\nc\n", ".", std::nullopt, true, program);
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.outcome->value, 2);
  const std::string second = fmt::format("'Foo#1' (0x{:08x})", c.vm->image.functions[1].address);
  const std::string& o = c.out.str();
  EXPECT_NE(o.find("ERROR: No function with name 'Foo#2'\n"), std::string::npos) << o;
  EXPECT_NE(o.find("Set breakpoint at function " + second + "\n"), std::string::npos) << o;
  EXPECT_NE(o.find("Foo(5)\nBar()\nHit breakpoint at function " + second + "\n"), std::string::npos) << o;
}

// A host whose scene query answers a text without its final line feed.
class SceneHost : public testing_support::RecordingHost {
 public:
  std::optional<std::string> scene_text() override { return "sprite 1\nsprite 2"; }
};

// Listing commands over a stopped machine: main's frame with its locals and
// a struct as `this`.
TEST(Console, ListingsOfAStoppedFrame) {
  debugger_test::Machine m;
  debugger::SessionOptions o;
  o.read_startup_file = false;
  auto session = debugger::attach(*m.vm, std::move(o));
  SceneHost host;
  struct Row {
    const char* line;
    const char* out;
  };
  const Row rows[] = {
      {"locals", "[0] x: 5\n[1] r: 42\n[2] pad: 1\n"},
      {"l 0", "[0] x: 5\n[1] r: 42\n[2] pad: 1\n"},
      {"locals 1", "ERROR: Invalid frame number: 1\n"},
      {"members", "[0] a: 1\n[1] b: [\n\t1;\n\t2;\n]\n"},
      {"m x", "ERROR: Invalid frame number: -1\n"},
      {"print s 0", "{ <...> }\n"},
      {"print s nonsense", "{\n\ta = 1;\n\tb = [\n\t\t1;\n\t\t2;\n\t];\n}\n"},
      {"p this.b[1]", "2\n"},
      {"print nope", "ERROR: Unbound variable: 'nope'\n"},
      {"scene", "sprite 1\nsprite 2\n"},
      {"frame 0", "* #0 0x00000000 in main\n"},
      {"frame +0", "* #0 0x00000000 in main\n"},
      // The frame count itself is one past the outermost frame.
      {"frame 1", "ERROR: Invalid frame number: 1\n"},
      {"members 1", "ERROR: Invalid frame number: 1\n"},
      {"backtrace", "* #0 0x00000000 in main\n"},
      {"print x 7", "5\n"},
      {"finish", "ERROR: Can't set finish breakpoint from this location\n"},
      {"log nosuch#3", "ERROR: No function with name 'nosuch#3'\n"},
      {"bp 0", "ERROR: No function with name '0'\n"},
      {"bp 0x1F", "ERROR: Invalid address: 0x0000001f\n"},
      {"bp 7", "ERROR: Invalid address: 0x00000007\n"},
      // A negative number is no address: it is looked up as a function name.
      {"bp -6", "ERROR: No function with name '-6'\n"},
      {"help a b c", "Wrong number of arguments to 'help' command\n"},
      {"help bp", "breakpoint, bp <function> | <address> | <file> <line> [if <condition>]\n\tSet breakpoint\n"},
      {"help log", "log <function-name>\n\tLog function calls\n"},
      {"frame 99999999999999999999", "ERROR: Invalid frame number: -1\n"},
      // One level down an array of ints is still listed.
      {"p s 1", "{\n\ta = 1;\n\tb = [\n\t\t1;\n\t\t2;\n\t];\n}\n"},
      // An address past 32 bits is refused, never cut down to another one.
      {"bp 4294967296", "ERROR: Invalid address: 0x100000000\n"},
  };
  for (const Row& r : rows) {
    std::string out;
    const auto resume = session->run_command(*m.vm, host, r.line, out);
    ASSERT_TRUE(resume.has_value()) << r.line;
    EXPECT_FALSE(*resume) << r.line;
    EXPECT_EQ(out, r.out) << r.line;
  }
  m.vm->frames[0].struct_page = -1;
  std::string out;
  ASSERT_TRUE(session->run_command(*m.vm, host, "members", out));
  EXPECT_EQ(out, "ERROR: Frame #0 is not a method\n");
}

// print shows a long string by its start and the display's mark, as the
// protocol's answers do; so does a listing of the variables.
TEST(Console, PrintShowsTheStartOfALongString) {
  debugger_test::Machine m;
  debugger::SessionOptions o;
  o.read_startup_file = false;
  auto session = debugger::attach(*m.vm, std::move(o));
  m.vm->heap.slot(0).page()->values[3] = m.string(std::string(64u << 20, '\x01'));
  m.vm->frames[0].struct_page = m.page(vm::PageType::StructPage, 0, {1, m.vm->heap.slot(0).page()->values[3], 0});
  m.vm->image.structs[0].members[1].type = testing_support::type(script::AinDataType::String);
  for (const char* line : {"print str", "members"}) {
    std::string out;
    ASSERT_TRUE(session->run_command(*m.vm, m.host, line, out)) << line;
    EXPECT_TRUE(out.ends_with("\x01\" <...>\n")) << line << ": " << out.size() << " bytes";
    EXPECT_LT(out.size(), debugger::kMaxDisplayBytes) << line;
  }
}

// continue resumes; locals of a frame whose page went list nothing; quit
// ends the run with exit code 0 after telling the host.
TEST(Console, ContinueLocalsOfANullPageAndQuit) {
  debugger_test::Machine m;
  debugger::SessionOptions o;
  o.read_startup_file = false;
  auto session = debugger::attach(*m.vm, std::move(o));
  testing_support::RecordingHost host;
  std::string out;
  auto resume = session->run_command(*m.vm, host, "continue", out);
  ASSERT_TRUE(resume.has_value());
  EXPECT_TRUE(*resume);
  EXPECT_EQ(out, "");
  ASSERT_TRUE(vm::heap::replace_page(m.vm->heap, m.vm->frames[0].page_slot, nullptr).has_value());
  ASSERT_TRUE(session->run_command(*m.vm, host, "locals", out).has_value());
  EXPECT_EQ(out, "");
  auto quit = session->run_command(*m.vm, host, "quit", out);
  ASSERT_FALSE(quit.has_value());
  EXPECT_EQ(quit.error().kind, vm::VmError::Kind::Exit);
  EXPECT_EQ(quit.error().code, 0);
  EXPECT_EQ(host.events.back(), "exit 0");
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

TEST(Console, StepIntoACallOfFunctionZeroIsRefused) {
  // fib is the image's function 0, which a step never takes as a target
  // (the machine still runs the call): step at its recursive call is
  // refused and leaves the machine at the call.
  std::string commands;
  uint32_t call = 0;
  {
    Console probe("c\n");
    ASSERT_EQ(*probe.vm->image.function_index_str("fib"), 0);
    call = probe.first("fib", script::Opcode::CALLFUNC);
    commands = fmt::format("bp 0x{:x}\nc\nstep\nbt\n", call);
  }
  for (int i = 0; i < 8; ++i) commands += "c\n";
  Console c(commands);
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.outcome->value, 2);
  const std::string& o = c.out.str();
  const std::string at_call = fmt::format("0x{:08x}", call);
  EXPECT_NE(o.find("dbg(cmd)> ERROR: Can't step into this instruction\ndbg(cmd)> * #0 " + at_call + " in fib\n  #1 0x"),
            std::string::npos)
      << o;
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

TEST(Console, SchemePromptKeepsGoingAfterErrors) {
  Console c("scheme\n(car 1)\n\n  (define z 4)  \n(* z 2)\n\\exit\nscheme z\nc\n");
  ASSERT_TRUE(c.outcome);
  const std::string& o = c.out.str();
  EXPECT_NE(o.find("Entering the Scheme debugger REPL. Type '\\exit' to exit.\n"), std::string::npos) << o;
  EXPECT_NE(o.find("dbg(scm)> ERROR: VM error: car expects a pair\n"), std::string::npos) << o;
  EXPECT_NE(o.find("dbg(scm)> 8\ndbg(scm)> dbg(cmd)> 4\n"), std::string::npos) << o;
}

TEST(Console, AFailingOneLineSchemeCommandEndsTheRun) {
  // Typed at the console prompt or read from an rc file, the failure ends
  // the script's run with the Scheme error; nothing after it runs.
  const testing_support::TempDir dir;
  dir.write(".vexlon-debugrc", std::string_view("scheme (car 1)\nbp main\n"));
  struct Row {
    const char* what;
    std::string commands;
    std::string game_dir;
    bool stop_at_start;
  };
  const Row rows[] = {
      {"at the prompt", "scheme (display 1) (car 1)\nbp main\nc\n", ".", true},
      {"in an rc file", "c\n", dir.path().string(), false},
  };
  for (const Row& r : rows) {
    Console c(r.commands, r.game_dir, std::nullopt, r.stop_at_start);
    ASSERT_FALSE(c.outcome) << r.what;
    EXPECT_FALSE(c.outcome.error().is_control()) << r.what;
    EXPECT_NE(c.outcome.error().message_text().find("car expects a pair"), std::string::npos) << r.what;
    EXPECT_TRUE(c.vm->debugger.breakpoints.empty()) << r.what;
    EXPECT_EQ(c.out.str().find("ERROR: "), std::string::npos) << r.what << ": " << c.out.str();
  }
}

TEST(Console, RcFileRunsUntilACommandResumes) {
  const testing_support::TempDir dir;
  dir.write(".vexlon-debugrc", std::string_view("# set up\r\nbp fib\r\ncontinue\r\nbp main\r\n"));
  Console c("print n\nc\nc\nc\nc\nc\n", dir.path().string(), std::nullopt, false);
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.vm->debugger.breakpoints.size(), 1u);
  EXPECT_EQ(c.outcome->value, 2);
  EXPECT_NE(c.out.str().find("dbg(cmd)> 3\n"), std::string::npos) << c.out.str();
}

// Debug information for the fib script: three instructions per line, fib in
// source 0 and main in source 1.
std::string write_debug_info(const testing_support::TempDir& dir, const vm::Vm& vm) {
  testing_support::DebugInfoFixture f;
  f.sources = {"fib.src", "main.src"};
  for (const char* name : {"fib", "main"}) {
    const int32_t fno = *vm.image.function_index_str(name);
    uint32_t a = vm.image.functions[static_cast<std::size_t>(fno)].address;
    for (int k = 0;; ++k) {
      const vm::DecodedInstruction* i = vm.code.at(a);
      if (!i || i->opcode == script::op(script::Opcode::ENDFUNC)) break;
      if (k % 3 == 0) f.mappings.push_back({a, std::string_view(name) == "fib" ? 0 : 1, k / 3 + 1});
      a += i->length;
    }
  }
  std::string fib_lines;
  for (int l = 1; l <= 12; ++l) fib_lines += "fib line " + std::to_string(l) + "\n";
  dir.write("fib.src", fib_lines);
  return dir.write("debug_info.json", testing_support::debug_info_json(f)).string();
}

TEST(Console, LineSteppingWithDebugInformation) {
  const testing_support::TempDir dir;
  std::string info;
  {
    Console probe("c\n");
    info = write_debug_info(dir, *probe.vm);
  }
  Console c(
      "bp fib.src 1\nbp fib.src 99\nbp nofile.src 1\nc\nbt\nnext\nnext\nstep\nbt\nfinish\nbt\nc\nc\nc\nc\nc\nc\nc\n",
      ".", info);
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(c.outcome->value, 2);
  const std::string& o = c.out.str();
  EXPECT_NE(o.find("Set breakpoint at 0x00000006\n"), std::string::npos) << o;
  EXPECT_NE(o.find("ERROR: No such line: fib.src:99\n"), std::string::npos) << o;
  EXPECT_NE(o.find("ERROR: No such file: nofile.src\n"), std::string::npos) << o;
  EXPECT_NE(o.find("* #0 0x00000006 in fib at fib.src:1\n  #1 0x"), std::string::npos) << o;
  // next moves a whole line at a time: line 2 holds the IFZ, whose branch
  // for n = 3 skips the base case on line 3; step goes on to line 5.
  EXPECT_NE(
      o.find("dbg(cmd)> fib.src:2\tfib line 2\ndbg(cmd)> fib.src:4\tfib line 4\ndbg(cmd)> fib.src:5\tfib line 5\n"),
      std::string::npos)
      << o;
  // finish from fib(3): the user breakpoint of fib(2) stops first, and the
  // finish breakpoint left behind never stops main afterwards.
  EXPECT_NE(o.find("  #1 0x0000003c in fib at fib.src:6\n  #2 0x00000070 in main at main.src:1\n"), std::string::npos)
      << o;
  EXPECT_EQ(count(o, "Hit breakpoint at 0x00000006"), 5u) << o;
}

TEST(Console, ConditionsResolveInTheFrameThatHit) {
  // The console selects frame 1 (main, which has no n) before continuing;
  // the condition still sees fib's n.
  Console c("bp main\nc\nbp fib if n\nc\nframe 1\nc\nc\nc\nc\nc\n");
  ASSERT_TRUE(c.outcome);
  EXPECT_EQ(count(c.out.str(), "Hit breakpoint at function 'fib'"), 4u) << c.out.str();
}

}  // namespace

}  // namespace console_test
