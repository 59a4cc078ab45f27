// The run loop's debugger hooks, driven through a recording fake debugger.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/try.h"
#include "testing/vm_harness.h"
#include "vm/page.h"
#include "vm/debug_hooks.h"
#include "vm/debug_output.h"

namespace debug_hooks_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Records every service call in order; the console and protocol stops run a
// test-supplied action (which may move `ip` or set breakpoints).
struct FakeHooks : vm::DebugHooks {
  // Tests compare this whole list, so an extra, missing or reordered service call fails them as
  // surely as a wrong one.
  std::vector<std::string> calls;
  std::function<void(vm::Vm&)> at_stop;
  std::expected<vm::TypedValue, std::string> eval_answer = vm::TypedValue{};
  std::expected<std::string, vm::VmError> handler_answer = std::string();
  // has_requests() reads this and pump() takes one off, so a count of N gives N "pump" entries.
  // The polling itself is not recorded, which keeps the list independent of how often the loop
  // asks.
  int waiting_requests = 0;

  vm::VmResult<void> start(vm::Vm&, vm::VmHost&) override {
    calls.push_back("start");
    return {};
  }
  vm::VmResult<void> console_repl(vm::Vm& v, vm::VmHost&) override {
    // Recorded before the action runs, so the entry shows the `ip` at which the loop stopped and
    // not one that `at_stop` puts in its place.
    calls.push_back(fmt::format("console depth={} ip={:#x}", v.frames.size(), v.ip));
    if (at_stop) at_stop(v);
    return {};
  }
  bool has_requests() override { return waiting_requests > 0; }
  vm::VmResult<void> pump(vm::Vm&, vm::VmHost&) override {
    calls.push_back("pump");
    --waiting_requests;
    return {};
  }
  vm::VmResult<void> dap_stopped(vm::Vm& v, vm::VmHost&, vm::StopReason r,
                                 const std::optional<std::string>& m) override {
    calls.push_back(fmt::format("stopped {} {}", static_cast<int>(r), m.value_or("-")));
    if (at_stop) at_stop(v);
    return {};
  }
  std::expected<vm::TypedValue, std::string> evaluate(vm::Vm&, std::string_view e) override {
    calls.push_back(fmt::format("eval {}", e));
    return eval_answer;
  }
  // Gives "type:value" and leaves no entry in `calls`, because its result already shows in the
  // text that a log breakpoint writes. An Int argument of 2 comes out as "10:2".
  std::string format_variable(vm::Vm&, int32_t t, const vm::Page& p, int32_t i) override {
    return fmt::format("{}:{}", t, p.values[static_cast<std::size_t>(i)]);
  }
  // The handler object is ignored and the answer is fixed beforehand, so tests can pass an empty
  // pointer.
  std::expected<std::string, vm::VmError> apply_handler(vm::Vm&, vm::VmHost&, const std::shared_ptr<void>&) override {
    calls.push_back("handler");
    return handler_answer;
  }
  void output(std::string_view category, std::string_view text) override {
    calls.push_back(fmt::format("output {} {}", category, text));
  }
};

// main() = add(2, 40) + 1; add(a, b) returns a + b. `add` is 0x... in code:
// +0 PUSHLOCALPAGE, +2 PUSH 0, +8 REF, +10 PUSHLOCALPAGE, +12 PUSH 1, +18 REF,
// +20 ADD, +22 RETURN.
struct Program {
  // The member shares its name with the namespace. A name before `::` is looked up among
  // namespaces and types only, so `vm::run_until_exit(*vm, host)` uses both without a clash.
  std::unique_ptr<vm::Vm> vm;
  // Shared with the machine's debugger, so a test can change the answers before the run and read
  // `calls` after it through the same object.
  std::shared_ptr<FakeHooks> hooks = std::make_shared<FakeHooks>();
  RecordingHost host;
  uint32_t add = 0;
  uint32_t main = 0;

  explicit Program(bool enabled = true, vm::HllRegistry reg = {}, std::function<void(AinBuilder&)> extra = {}) {
    AinBuilder b(11);
    auto a = b.function("add").returns(AinDataType::Int).arg("a", AinDataType::Int).arg("b", AinDataType::Int);
    a.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSHLOCALPAGE").emit("PUSH", 1).emit("REF");
    a.emit("ADD").emit("RETURN");
    // PUSH and CALLFUNC take 6 bytes each and ADD takes 2, which puts main's code at +0 PUSH 2, +6
    // PUSH 40, +12 CALLFUNC, +18 PUSH 1, +24 ADD and +26 RETURN. Tests build addresses from these
    // sums, so a change to this sequence moves their breakpoints.
    auto m = b.function("main").returns(AinDataType::Int);
    m.emit("PUSH", 2).emit("PUSH", 40).emit("CALLFUNC", fn("add")).emit("PUSH", 1).emit("ADD").emit("RETURN");
    b.set_main("main");
    // Runs after the default entry point is set and before the machine is built, so it can add
    // functions and libraries and name another main. `add` and `main` stay in the image either
    // way, which the address lookups below depend on.
    if (extra) extra(b);
    auto made = make_vm(b, std::move(reg));
    EXPECT_TRUE(made.has_value());
    vm = std::move(*made);
    vm->debugger.enabled = enabled;
    vm->debugger.hooks = hooks;
    add = vm->image.functions[static_cast<std::size_t>(*vm->image.function_index_str("add"))].address;
    main = vm->image.functions[static_cast<std::size_t>(*vm->image.function_index_str("main"))].address;
  }
  vm::VmResult<int32_t> run() { return vm::run_until_exit(*vm, host); }
  // Reads the image's raw bytes, low byte first, and not the decoded record: bytes 09 40 give
  // 0x4009. Tests use it to see the marker that a breakpoint leaves in the code.
  uint16_t code_word(uint32_t a) const { return static_cast<uint16_t>(vm->image.code[a] | vm->image.code[a + 1] << 8); }
};

TEST(DebugHooksTest, ConditionBreakpointStopsInConsoleWithItsMessage) {
  Program p;
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add + 20, vm::bp_action::Condition{}));
  // Setting a breakpoint turns on 0x4000 over the opcode, here ADD's 0x09, so the opcode can still
  // be read from the marked word.
  EXPECT_EQ(p.code_word(p.add + 20), 0x4000 | 0x09);
  auto r = p.run();
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(*r, 43);
  // An empty condition stops without asking evaluate(), hence no "eval" entry. Depth 2 is main
  // plus `add`, and `ip` is still on the ADD: the stop comes before the instruction, which then
  // runs and gives 43.
  EXPECT_EQ(p.hooks->calls, (std::vector<std::string>{"start", fmt::format("console depth=2 ip={:#x}", p.add + 20)}));
  EXPECT_EQ(p.vm->debugger.output, fmt::format("Hit breakpoint at 0x{:08x}\n", p.add + 20));
  EXPECT_EQ(p.vm->debugger.breakpoints.at(p.add + 20).hits, 1u);
}

// `add` starts with two PUSHLOCALPAGE, PUSH, REF runs that the loop takes as
// one step; a breakpoint on any record inside them still stops there, and
// once it is gone the run is taken whole again.
TEST(DebugHooksTest, BreakpointsInsideInstructionRunsStopThere) {
  for (const uint32_t offset : {2u, 8u, 12u, 18u}) {
    Program p;
    // Offsets 2 and 8 lie in the run that begins at +0, offsets 12 and 18 in the one at +10. A
    // nonzero `fused` on that first record shows that the loop would take the run as one step,
    // without which the test would prove nothing.
    const uint8_t head = p.vm->code.at(p.add + (offset < 10 ? 0 : 10))->fused;
    ASSERT_NE(head, 0) << offset;
    ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add + offset, vm::bp_action::Condition{}));
    auto r = p.run();
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(*r, 43);
    EXPECT_EQ(p.hooks->calls,
              (std::vector<std::string>{"start", fmt::format("console depth=2 ip={:#x}", p.add + offset)}))
        << offset;
    ASSERT_TRUE(vm::debugger::remove_breakpoint(*p.vm, p.add + offset));
    EXPECT_EQ(p.vm->code.at(p.add + (offset < 10 ? 0 : 10))->fused, head) << offset;
  }
}

// The marker goes on the opcode the executor runs: a native call served by a
// system call shows CALLSYS in its code word from then on. Setting again
// replaces the entry; removing one that is gone changes nothing.
TEST(DebugHooksTest, MarkersCarryTheDecodedOpcode) {
  AinBuilder b(11);
  const int32_t sys = b.library("system");
  const int32_t exit_fn = b.library_function(sys, "Exit", type(AinDataType::Void), {{"code", type(AinDataType::Int)}});
  b.function("main").returns(AinDataType::Int).emit("PUSH", 3).emit("CALLHLL", sys, exit_fn, -1).emit("RETURN");
  b.set_main("main");
  auto made = make_vm(b);
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& v = **made;
  // The PUSH before it takes 6 bytes, so this is the address of the CALLHLL.
  const uint32_t at = v.image.functions[static_cast<std::size_t>(*v.image.function_index_str("main"))].address + 6;
  auto word = [&] { return static_cast<uint16_t>(v.image.code[at] | v.image.code[at + 1] << 8); };
  EXPECT_EQ(word(), 0x5a);
  ASSERT_TRUE(vm::debugger::set_breakpoint(v, at, vm::bp_action::Print{"a"}));
  EXPECT_EQ(word(), 0x4063);
  // A count that the run did not make, so that the zero after the second call can only come from a
  // new entry.
  v.debugger.breakpoints.at(at).hits = 5;
  ASSERT_TRUE(vm::debugger::set_breakpoint(v, at, vm::bp_action::Print{"b"}));
  EXPECT_EQ(v.debugger.breakpoints.at(at).hits, 0u);
  ASSERT_TRUE(vm::debugger::remove_breakpoint(v, at));
  // Removal takes off the marker alone. The word keeps the 0x63 it had under the marker and does
  // not go back to the 0x5a read at first.
  EXPECT_EQ(word(), 0x63);
  EXPECT_FALSE(vm::debugger::remove_breakpoint(v, at));
  EXPECT_EQ(word(), 0x63);
}

TEST(DebugHooksTest, BreakpointsOnNonInstructionsAreRefused) {
  Program p;
  // One byte into the two-byte PUSHLOCALPAGE, the operand of the PUSH at +2, and an address far
  // past the code. set_step_breakpoint's result is not looked at, so the empty map below is what
  // shows that it added nothing.
  for (uint32_t a : {p.add + 1, p.add + 4, 0x7ffffff0u}) {
    EXPECT_FALSE(vm::debugger::set_breakpoint(*p.vm, a, vm::bp_action::Condition{})) << a;
    vm::debugger::set_step_breakpoint(*p.vm, a, 1);
  }
  EXPECT_TRUE(p.vm->debugger.breakpoints.empty());
  // A real instruction this time, but one without a breakpoint, so there is nothing to remove.
  EXPECT_FALSE(vm::debugger::remove_breakpoint(*p.vm, p.add));
}

struct ConditionCase {
  std::expected<vm::TypedValue, std::string> answer;
  bool stops;
};

TEST(DebugHooksTest, ConditionStopsOnlyOnATypedNonzeroValue) {
  // Each answer is a value followed by its type. A negative value counts as nonzero, 7 with type 0
  // does not stop, and a failed evaluation counts as false without ending the run.
  const ConditionCase cases[] = {
      {vm::TypedValue{1, 10}, true},
      {vm::TypedValue{-5, 47}, true},
      {vm::TypedValue{0, 10}, false},
      {vm::TypedValue{7, 0}, false},
      {std::unexpected(std::string("no such variable")), false},
  };
  for (const auto& c : cases) {
    Program p;
    p.hooks->eval_answer = c.answer;
    ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, vm::bp_action::Condition{"a == 2"}));
    auto r = p.run();
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // `add` is entered once per run, so the condition is evaluated once whether or not it leads to
    // a stop.
    std::vector<std::string> want{"start", "eval a == 2"};
    if (c.stops) want.push_back(fmt::format("console depth=2 ip={:#x}", p.add));
    EXPECT_EQ(p.hooks->calls, want) << c.stops;
  }
}

TEST(DebugHooksTest, WritingActionsContinueWithoutStopping) {
  struct Case {
    vm::BreakpointAction action;
    bool protocol;
    std::string buffer;
    std::vector<std::string> calls;
  };
  // Print adds a line end only where the text lacks one: "here" becomes "here\n" and "done\n"
  // stays as it is. A handler's text goes into the buffer unchanged, so "said" gets no line end.
  const Case cases[] = {
      {vm::bp_action::Print{"here"}, false, "here\n", {"start"}},
      {vm::bp_action::Print{"done\n"}, false, "done\n", {"start"}},
      // A protocol client gets the line, its line end included, as one event.
      {vm::bp_action::Print{"here"}, true, "", {"start", "output console here\n"}},
      {vm::bp_action::Handler{nullptr}, false, "said", {"start", "handler"}},
  };
  for (const auto& c : cases) {
    Program p;
    p.vm->debugger.protocol_mode = c.protocol;
    p.hooks->handler_answer = std::string("said");
    ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, c.action));
    auto r = p.run();
    ASSERT_TRUE(r.has_value()) << error_text(r);
    EXPECT_EQ(*r, 43);
    EXPECT_EQ(p.hooks->calls, c.calls) << c.buffer;
    if (!std::holds_alternative<vm::bp_action::Log>(c.action)) {
      EXPECT_EQ(p.vm->debugger.output, c.buffer);
    }
  }
}

// A log breakpoint in a loop that never stops: the buffer keeps the newest
// whole lines within its bound, behind one notice that older ones went.
TEST(DebugHooksTest, LoggingWithoutStopsKeepsTheOutputBounded) {
  constexpr int32_t kCalls = 10000;
  Program p(true, {}, [](AinBuilder& b) {
    auto m = b.function("many").returns(AinDataType::Int).local("i", AinDataType::Int);
    // POP drops the sum of each call, so the value stack stays level however many rounds the loop
    // makes.
    m.label("loop").emit("PUSH", 2).emit("PUSH", 40).emit("CALLFUNC", fn("add")).emit("POP");
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("INC");
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", kCalls).emit("LT").jump("IFNZ", "loop");
    m.emit("PUSH", 0).emit("RETURN");
    b.set_main("many");
  });
  // The function's index, which the log action takes, while `p.add` is the address of its code,
  // which the breakpoint takes.
  const int32_t add = *p.vm->image.function_index_str("add");
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, vm::bp_action::Log{add}));
  ASSERT_TRUE(p.run().has_value());
  const std::string line = "add(10:2, 10:40)\n";
  // The line is 17 bytes long, so 10000 calls write 170000 bytes. Raising the bound to half of
  // that or more means raising `kCalls` too.
  ASSERT_GT(line.size() * kCalls, 2 * vm::debugger::kMaxOutputBytes) << "the loop must overflow the bound twice";
  // A reference, so the checks after the clear() below see the buffer's new content.
  const std::string& out = p.vm->debugger.output;
  EXPECT_LE(out.size(), vm::debugger::kMaxOutputBytes);
  ASSERT_TRUE(out.starts_with(vm::debugger::kOutputDroppedNotice));
  const std::string kept = out.substr(vm::debugger::kOutputDroppedNotice.size());
  ASSERT_FALSE(kept.empty());
  // A whole number of lines after the notice means that old text was cut at a line's end; the loop
  // below then checks that each line is intact.
  ASSERT_EQ(kept.size() % line.size(), 0u);
  for (std::size_t at = 0; at < kept.size(); at += line.size()) ASSERT_EQ(kept.substr(at, line.size()), line) << at;

  // A single write longer than the bound keeps its end.
  p.vm->debugger.output.clear();
  // The only line end is the last character, so there is no earlier one to cut at. The buffer must
  // still keep the tail, and the notice counts towards the bound.
  vm::debugger::write(*p.vm, std::string(3 * vm::debugger::kMaxOutputBytes, 'x') + "end\n");
  EXPECT_LE(out.size(), vm::debugger::kMaxOutputBytes);
  EXPECT_TRUE(out.starts_with(vm::debugger::kOutputDroppedNotice));
  EXPECT_TRUE(out.ends_with("xend\n"));
}

TEST(DebugHooksTest, LogWritesTheCallWithItsArguments) {
  Program p;
  const int32_t add = *p.vm->image.function_index_str("add");
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, vm::bp_action::Log{add}));
  ASSERT_TRUE(p.run().has_value());
  EXPECT_EQ(p.vm->debugger.output, "add(10:2, 10:40)\n");
}

TEST(DebugHooksTest, HandlerErrorEndsTheRunWithoutAStop) {
  Program p;
  p.hooks->handler_answer = std::unexpected(vm::VmError::message("handler failed"));
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, vm::bp_action::Handler{}));
  auto r = p.run();
  // The run ends with the handler's own error. Other errors offer a console stop first, as
  // ErrorsStopOncePerNestedRun shows; this one leaves no "console" entry.
  EXPECT_EQ(error_text(r), vm::VmError::message("handler failed").message_text());
  EXPECT_EQ(p.hooks->calls, (std::vector<std::string>{"start", "handler"}));
}

TEST(DebugHooksTest, StepBreakpointCountsOnlyAtItsDepthAndRemovesItself) {
  // The return address in main is reached at depth 1; a step breakpoint for
  // depth 2 there never fires, one for depth 1 fires once and goes.
  for (std::size_t depth : {1u, 2u}) {
    Program p;
    // Past the two PUSHes and the CALLFUNC, on main's PUSH 1. main reaches it once, after `add`
    // has returned.
    const uint32_t after_call = p.main + 6 + 6 + 6;
    vm::debugger::set_step_breakpoint(*p.vm, after_call, depth);
    ASSERT_EQ(p.code_word(after_call), 0x4000);  // PUSH with the marker
    auto r = p.run();
    ASSERT_TRUE(r.has_value()) << error_text(r);
    if (depth == 1) {
      EXPECT_EQ(p.hooks->calls, (std::vector<std::string>{"start", fmt::format("console depth=1 ip={:#x}", after_call)}));
      // Removal has three parts that must agree: the map entry, the marker in the code word and
      // the flag on the decoded record. A leftover in either of the last two would be a stale
      // marker.
      EXPECT_FALSE(p.vm->debugger.breakpoints.contains(after_call));
      EXPECT_EQ(p.code_word(after_call), 0x0000);
      EXPECT_EQ(p.vm->code.at(after_call)->breakpoint, 0);
    } else {
      EXPECT_EQ(p.hooks->calls, std::vector<std::string>{"start"});
      // The hit is counted although the depth does not match. Only the stop and the removal depend
      // on the depth, so the entry stays in place.
      EXPECT_EQ(p.vm->debugger.breakpoints.at(after_call).hits, 1u);
    }
  }
}

TEST(DebugHooksTest, StepBreakpointLeavesAUserBreakpointAlone) {
  Program p;
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, vm::bp_action::Print{"x"}));
  // The address is already taken, so the step breakpoint must not replace the entry: that would
  // lose the user's action, and the step's own removal would then delete the breakpoint.
  vm::debugger::set_step_breakpoint(*p.vm, p.add, 2);
  const auto& bp = p.vm->debugger.breakpoints.at(p.add);
  EXPECT_TRUE(std::holds_alternative<vm::bp_action::Print>(bp.action));
  EXPECT_EQ(bp.message, fmt::format("Hit breakpoint at 0x{:08x}", p.add));
}

TEST(DebugHooksTest, StaleMarkerIsClearedAndTheInstructionRuns) {
  Program p;
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add + 20, vm::bp_action::Condition{}));
  // clear() empties the map only. When the loop meets the marker and finds no entry, it clears
  // both the code word and the record's flag, then runs the ADD as usual, so the result is still
  // 43.
  p.vm->debugger.breakpoints.clear();  // the marker stays behind
  auto r = p.run();
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(*r, 43);
  EXPECT_EQ(p.code_word(p.add + 20), 0x09);
  EXPECT_EQ(p.vm->code.at(p.add + 20)->breakpoint, 0);
  EXPECT_EQ(p.hooks->calls, std::vector<std::string>{"start"});
}

TEST(DebugHooksTest, ExecutionContinuesWhereTheDebuggerLeavesIp) {
  struct Case {
    uint32_t offset;  // from main's entry; UINT32_MAX: -1
    vm::VmResult<int32_t> want;
  };
  // The last case expects an error that names an address, so main's entry must be known before any
  // case runs. Each Program builds the same code, so the address holds for all of them.
  Program probe;
  const uint32_t main_entry = probe.main;
  const Case cases[] = {
      // Skip "PUSH 1; ADD" and return the sum alone.
      {6 + 6 + 6 + 6 + 2, 42},
      // Re-running the breakpoint's own instruction must not hit it again.
      {6 + 6 + 6, 43},
      // -1 ends main's run at once; the sum on the stack is its result.
      {0xffffffffu, 42},
      {3, std::unexpected(vm::VmError::illegal_instruction_pointer(main_entry + 3))},
  };
  for (const auto& c : cases) {
    Program p;
    const uint32_t at = p.main + 18;
    ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, at, vm::bp_action::Condition{}));
    // The value for -1 is passed on as it is; adding main's address would wrap it round to an
    // ordinary one.
    p.hooks->at_stop = [&](vm::Vm& v) { v.ip = c.offset == 0xffffffffu ? c.offset : p.main + c.offset; };
    auto r = p.run();
    EXPECT_EQ(error_text(r), error_text(c.want)) << c.offset;
    if (r && c.want) {
      EXPECT_EQ(*r, *c.want);
    }
    // An address the debugger chose badly is not reported as a second stop.
    EXPECT_EQ(p.hooks->calls.size(), 2u) << c.offset;
  }
}

TEST(DebugHooksTest, ErrorsStopOncePerNestedRun) {
  // main calls a native function that runs `bad` as a nested run; `bad`
  // jumps to an odd address. Each run level offers one stop.
  vm::HllRegistry reg;
  auto lib = vm::HllLibrary::create("Cb");
  lib.add("Run", vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
            // TRY passes the nested run's error out of the native function, so the outer run fails
            // with the same error and offers its own stop.
            TRY(vm::run_function(ctx.vm, *ctx.vm.image.function_index_str("bad"), -1, ctx.host));
            return vm::ret::Void{};
          }));
  reg.insert(std::move(lib));
  Program p(true, std::move(reg), [](AinBuilder& b) {
    const int32_t l = b.library("Cb");
    const int32_t f = b.library_function(l, "Run", type(AinDataType::Void));
    b.function("bad").returns(AinDataType::Void).emit("JUMP", 7);
    b.function("outer").returns(AinDataType::Int).emit("CALLHLL", l, f, -1).emit("PUSH", 0).emit("RETURN");
    b.set_main("outer");
  });
  auto r = p.run();
  const std::string text = vm::VmError::illegal_instruction_pointer(7).message_text();
  EXPECT_EQ(error_text(r), text);
  ASSERT_EQ(p.hooks->calls.size(), 3u);
  // The inner run stops first, with `outer` and `bad` on the frame stack. The outer run's stop
  // shows the same depth and `ip`, so the failed run's frame is still there for the debugger to
  // look at.
  EXPECT_EQ(p.hooks->calls[1], "console depth=2 ip=0x7");
  EXPECT_EQ(p.hooks->calls[2], "console depth=2 ip=0x7");
  EXPECT_EQ(p.vm->debugger.output, text + "\n" + text + "\n");
}

TEST(DebugHooksTest, ProtocolModeReportsStopsAndServesWaitingRequests) {
  Program p;
  p.vm->debugger.protocol_mode = true;
  p.hooks->waiting_requests = 2;
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, vm::bp_action::Condition{}));
  auto r = p.run();
  ASSERT_TRUE(r.has_value()) << error_text(r);
  // Both waiting requests are served before the breakpoint in `add` is reached. The stop goes to
  // dap_stopped() in place of the console, and its message is passed along without a line end, so
  // the output buffer stays empty.
  EXPECT_EQ(p.hooks->calls, (std::vector<std::string>{"start", "pump", "pump",
                                                       fmt::format("stopped 2 Hit breakpoint at 0x{:08x}", p.add)}));
  EXPECT_EQ(p.vm->debugger.output, "");
}

TEST(DebugHooksTest, DisabledDebuggerIsNeverCalledButBreakpointsStillCount) {
  Program p(false);
  ASSERT_TRUE(vm::debugger::set_breakpoint(*p.vm, p.add, vm::bp_action::Condition{}));
  // Has no effect while the debugger is disabled: neither the start call nor the console appears.
  p.vm->debugger.stop_at_start = true;
  auto r = p.run();
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(p.hooks->calls.empty());
  EXPECT_EQ(p.vm->debugger.breakpoints.at(p.add).hits, 1u);
}

TEST(DebugHooksTest, StopAtStartEntersTheConsoleOnceStartedBeforeAnyCode) {
  Program p;
  p.vm->debugger.stop_at_start = true;
  ASSERT_TRUE(p.run().has_value());
  // The second run shows what is kept between runs: `started` holds back another "start", while
  // `stop_at_start` still applies. Depth 0 and `ip` 0 show that main's frame does not exist yet at
  // either stop.
  ASSERT_TRUE(p.run().has_value());
  // Started once; the console is entered at every game start, before main.
  EXPECT_EQ(p.hooks->calls, (std::vector<std::string>{"start", "console depth=0 ip=0x0", "console depth=0 ip=0x0"}));
  EXPECT_TRUE(p.vm->debugger.started);
}

}  // namespace

}  // namespace debug_hooks_test
