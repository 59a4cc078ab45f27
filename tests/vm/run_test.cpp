// Whole programs through the run loop: calls, returns, recursion, lambdas,
// methods, game start and end.
#include <gtest/gtest.h>

#include <array>

#include "testing/vm_harness.h"

namespace run_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Runs one recursive program in images of versions 4, 11 and 14, so that calling, returning and
// the release of local pages are checked under each.
TEST(RunTest, RecursiveFibReturnsThroughMain) {
  for (int32_t version : {4, 11, 14}) {
    AinBuilder b(version);
    auto fib = b.function("fib").returns(AinDataType::Int).arg("n", AinDataType::Int);
    // The base case: LT leaves 1 for n below 2 and IFZ falls through to return n itself, so fib(0)
    // is 0 and fib(1) is 1. For n of 2 or more LT leaves 0 and IFZ jumps to "rec".
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 2).emit("LT");
    fib.jump("IFZ", "rec");
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("RETURN");
    fib.label("rec");
    // The result of fib(n - 1) stays on the shared stack while fib(n - 2) runs above it, and ADD
    // then joins the two. A call that left an extra word behind, or took one too many, would spoil
    // the sum.
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 1).emit("SUB").emit("CALLFUNC", fn("fib"));
    fib.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 2).emit("SUB").emit("CALLFUNC", fn("fib"));
    fib.emit("ADD").emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int);
    m.emit("PUSH", 15).emit("CALLFUNC", fn("fib")).emit("RETURN");
    b.set_main("main");
    RecordingHost host;
    auto r = run_game(b, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result) << " version " << version;
    EXPECT_EQ(*r.result, 610) << version;
    // Every local page was given back: only the global page remains.
    EXPECT_EQ(live_slots(*r.vm), 1u) << version;
    EXPECT_TRUE(r.vm->frames.empty());
  }
}

// Pins the option defaults and the state of a machine that has run nothing, which other tests
// start from without setting it themselves.
TEST(RunTest, DefaultsAndAFreshMachine) {
  const vm::VmOptions o = vm::VmOptions::defaults();
  EXPECT_EQ(o.game_dir, ".");
  EXPECT_FALSE(o.save_folder.has_value());
  EXPECT_EQ(o.screen_width, 800u);
  EXPECT_EQ(o.screen_height, 600u);
  EXPECT_EQ(o.font_x_scale, 1.0f);
  EXPECT_EQ(o.msgskip_delay, 0u);
  EXPECT_TRUE(o.rsm_saves);
  // One check covers four flags, so a failure tells that at least one is set but not which.
  EXPECT_FALSE(o.echo_message || o.debug_mode || o.font_x_scale_given || o.host_start_flag);
  auto made = make_empty_vm(11);
  ASSERT_TRUE(made.has_value()) << made.error();
  const vm::Vm& v = **made;
  EXPECT_TRUE(v.stack.empty());
  // Size and capacity are checked apart: the stack holds no words yet, but room for at least 4096
  // is already reserved, and for 64 frames below.
  EXPECT_GE(v.stack.capacity(), 4096u);
  EXPECT_TRUE(v.frames.empty());
  EXPECT_GE(v.frames.capacity(), 64u);
  EXPECT_EQ(v.ip, 0u);
  EXPECT_EQ(v.closure_env, -1);
  // The empty entries are -1, since 0 is a valid function number.
  EXPECT_EQ(v.call_context->fnos, (std::array<int32_t, 4>{-1, -1, -1, -1}));
  EXPECT_EQ(v.recent_count, 0u);
  EXPECT_FALSE(v.reset_once || v.libraries.libraries_started || v.debugger.enabled);
}

// The errors of starting a run of a function, and the runs that end before
// their first instruction: the caller's instruction pointer comes back.
TEST(RunTest, RunFunctionEntryErrorsAndEmptyRuns) {
  AinBuilder b(11);
  b.structure("S").member("x", AinDataType::Int);
  b.function("S@m")
      .returns(AinDataType::Int)
      .arg("a", AinDataType::Int)
      .arg("b", AinDataType::Int)
      .emit("PUSH", 1)
      .emit("RETURN");
  b.function("r").returns(AinDataType::Int).emit("RETURN");
  const int32_t nowhere = b.declare_function("nowhere");
  b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  // The address is changed in the builder's image before make_vm builds the machine from it. With
  // no code at this address, the run of "nowhere" further down has no instruction to execute and
  // must still succeed.
  b.ain().functions[static_cast<std::size_t>(nowhere)].address = 0xffffffffu;
  auto made = make_vm(b);
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& v = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  const int32_t obj = *vm::heap::new_struct(v.heap, 0);
  const int32_t method = *v.image.function_index_str("S@m");
  // S@m takes two arguments and the stack holds one. The call must be refused before anything is
  // popped or any frame is pushed, so the 5 is still there and the frame list is empty.
  v.stack = {5};
  EXPECT_EQ(error_text(vm::run_function(v, method, obj, host)), "VM error: missing method arguments");
  EXPECT_EQ(v.stack.to_vector(), std::vector<int32_t>{5});
  EXPECT_TRUE(v.frames.empty());
  // The object argument picks the wording: with a struct page the bad number 999 is a method
  // index, with -1 it is a function index.
  EXPECT_EQ(error_text(vm::run_function(v, 999, obj, host)), "VM error: invalid method index 999");
  EXPECT_EQ(error_text(vm::run_function(v, 999, -1, host)), "VM error: invalid function index 999");
  // Both words are consumed as arguments, and the method's constant 1 is all that remains. The
  // instruction pointer is set to 1234 as a marker, to be found again after all three runs.
  v.stack = {5, 6};
  v.ip = 1234;
  ASSERT_TRUE(vm::run_function(v, method, obj, host).has_value());
  EXPECT_EQ(v.stack.to_vector(), std::vector<int32_t>{1});
  ASSERT_TRUE(vm::run_function(v, *v.image.function_index_str("r"), -1, host).has_value());
  ASSERT_TRUE(vm::run_function(v, nowhere, -1, host).has_value());
  EXPECT_EQ(v.ip, 1234u);
  // A full call stack is reported before the function number is looked at.
  while (v.frames.size() < vm::Vm::kMaxFrames) v.frames.push_back(vm::CallFrame{0, 0, -1, 0, -1});
  // 999 is also an invalid function number, so getting the overflow message proves which check
  // comes first.
  EXPECT_EQ(error_text(vm::call_function(v, 999, -1, host)), "call stack overflow (max depth 4096)");
}

// Runs the game of `b` once on a machine whose profile runs the destructors
// of global objects at the end.
vm::VmResult<vm::RunOutcome> run_with_global_destructors(AinBuilder& b, RecordingHost& host) {
  // A failure to build the machine is turned into a VmError, so callers compare one kind of error
  // text whichever step failed.
  auto made = make_vm(b);
  if (!made) return std::unexpected(vm::VmError::message(made.error()));
  (*made)->game_profile[7] = 1;
  return vm::run_game(**made, host);
}

TEST(RunTest, GameWithoutMainOrWithoutAResult) {
  {
    AinBuilder b(11);
    b.function("g").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
    RecordingHost host;
    EXPECT_EQ(error_text(run_game(b, host).result), "VM error: AIN has no main function");
  }
  // The missing result word is reported before any global destructor runs.
  AinBuilder b(11);
  b.function("NULL").end();
  b.structure("S").member("x", AinDataType::Int).destructor("S@1");
  // The destructor prints "dtor" when it runs, so the empty output list at the end shows that it
  // never did.
  b.function("S@1").emit("S_PUSH", b.string("dtor")).emit("CALLSYS", 6).emit("S_POP").emit("RETURN");
  b.global("g", type(AinDataType::Struct, 0));
  // This main returns Void and pushes nothing, so there is no word to take as the game's result
  // and the end reports a stack underflow.
  b.function("main").returns(AinDataType::Void).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  EXPECT_EQ(error_text(run_with_global_destructors(b, host)), "stack underflow");
  EXPECT_TRUE(host.outputs.empty());
}

// With the profile's destructor flag, the global objects go from the last
// global to the first; without it none does, and the module end hooks run
// either way. A global that names no page stops the end.
TEST(RunTest, GlobalDestructorsAndModuleEnd) {
  // The same program runs with the flag off and then on; only the destructor output may differ
  // between the two passes.
  for (bool profile : {false, true}) {
    AinBuilder b(11);
    b.function("NULL").end();
    b.structure("S").member("x", AinDataType::Int).destructor("S@1");
    // Prints the x of the object being destroyed, which identifies the object and so shows the
    // order of destruction.
    b.function("S@1")
        .emit("PUSHSTRUCTPAGE")
        .emit("PUSH", 0)
        .emit("REF")
        .emit("I_STRING")
        .emit("CALLSYS", 6)
        .emit("S_POP")
        .emit("RETURN");
    b.global("a", type(AinDataType::Struct, 0));
    b.global("n", type(AinDataType::Int));
    b.global("c", type(AinDataType::Struct, 0));
    auto m = b.function("main").returns(AinDataType::Int);
    // Global 0 gets x = 1 and global 2 gets x = 3, so going from last to first prints "3" and then
    // "1". The int global between them has no destructor and must be passed over. Each POP drops
    // the value that ASSIGN leaves on the stack.
    m.emit("PUSHGLOBALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 0).emit("PUSH", 1).emit("ASSIGN").emit("POP");
    m.emit("PUSHGLOBALPAGE").emit("PUSH", 2).emit("REF").emit("PUSH", 0).emit("PUSH", 3).emit("ASSIGN").emit("POP");
    m.emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    b.library("Rec");
    // The hook below captures this list by reference, so it has to outlive the machine that calls
    // the hook.
    std::vector<std::string> events;
    vm::HllRegistry reg;
    auto rec = vm::HllLibrary::create("Rec");
    rec.add("_ModuleFini",
            vm::make_hll_function([&events](vm::HllContext&, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
              events.push_back("fini");
              return vm::ret::Void{};
            }));
    reg.insert(std::move(rec));
    auto made = make_vm(b, std::move(reg));
    ASSERT_TRUE(made.has_value()) << made.error();
    (*made)->game_profile[7] = profile ? 1 : 0;
    RecordingHost host;
    auto r = vm::run_until_exit(**made, host);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    const std::vector<std::string> want = profile ? std::vector<std::string>{"3", "1"} : std::vector<std::string>{};
    EXPECT_EQ(host.outputs, want) << profile;
    EXPECT_EQ(events, std::vector<std::string>{"fini"}) << profile;
  }
  AinBuilder b(11);
  b.function("NULL").end();
  b.structure("S").member("x", AinDataType::Int).destructor("S@1");
  b.function("S@1").emit("RETURN");
  b.global("a", type(AinDataType::Struct, 0));
  // Overwrites the slot of global "a" with 3000, which is no live page. ASSIGN leaves 3000 on the
  // stack and RETURN hands it back, so main does have a result and the error can only come from
  // the destructor pass that follows.
  b.function("main")
      .returns(AinDataType::Int)
      .emit("PUSHGLOBALPAGE")
      .emit("PUSH", 0)
      .emit("PUSH", 3000)
      .emit("ASSIGN")
      .emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  EXPECT_EQ(error_text(run_with_global_destructors(b, host)), "invalid page index: 3000");
}

// Struct locals of the oldest images are built, constructor included, when
// the function is entered.
TEST(RunTest, VersionOneStructLocalsAreConstructedOnEntry) {
  AinBuilder b(1);
  b.function("NULL").end();
  b.structure("S").member("x", AinDataType::Int).constructor("S@0");
  // The constructor stores 7 in x. Main only reads o.x and never builds the object itself, so a
  // result of 7 proves that entering main both allocated the struct and ran its constructor.
  b.function("S@0").emit("PUSHSTRUCTPAGE").emit("PUSH", 0).emit("PUSH", 7).emit("ASSIGN").emit("POP").emit("RETURN");
  auto m = b.function("main").returns(AinDataType::Int).local("o", type(AinDataType::Struct, 0));
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 0).emit("REF").emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_main(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(r.vm->stack.to_vector(), std::vector<int32_t>{7});
}

// The call trace names the functions entered whose names hold the filter.
TEST(RunTest, FunctionTraceFiltersByName) {
  vm::VmOptions o;
  // Of the functions entered, only "help" contains "lp"; "other" and "f" do not, so one trace line
  // is expected.
  o.trace_functions = "lp";
  testing::internal::CaptureStderr();
  RecordingHost host;
  auto r = run_text(
      ".version 11\n.function help Int\nPUSH 1\nRETURN\n.end\n.function other Int\nPUSH 1\nRETURN\n.end\n"
      ".function f Int\nCALLFUNC &help\nCALLFUNC &other\nRETURN\n.end\n.main f\n",
      "f", host, {}, o);
  // The capture is ended before the assertion, which leaves the test on failure and would
  // otherwise keep stderr redirected for later tests.
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(err, "[FUNC] help\n");
}

// A failed run leaves its frames, its stack and the instruction pointer at the
// failing instruction.
TEST(RunTest, AFailedRunLeavesItsState) {
  RecordingHost host;
  auto r = run_text(
      ".version 11\n.function g Int\nPUSH 1\nPUSH 2\nPUSH 3\nCALLSYS 40\nRETURN\n.end\n"
      ".function f Int\nCALLFUNC &g\nRETURN\n.end\n.main f\n",
      "f", host);
  ASSERT_FALSE(r.result.has_value());
  // The two frames are those of f and of g, which it called. f pushes nothing before the call, so
  // the three words on the stack are all g's, left as they were when CALLSYS 40 failed.
  EXPECT_EQ(r.vm->frames.size(), 2u);
  EXPECT_EQ(r.vm->stack.to_vector(), (std::vector<int32_t>{1, 2, 3}));
  // Checked with ASSERT because the next line dereferences the same pointer.
  ASSERT_NE(r.vm->code.at(r.vm->ip), nullptr);
  EXPECT_EQ(r.vm->code.at(r.vm->ip)->opcode, 0x63);
}

}  // namespace

}  // namespace run_test
