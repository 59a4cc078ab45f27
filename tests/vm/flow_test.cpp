// Jumps, switches, methods with constructors and destructors, lambdas,
// scenario jumps, messages, assertions, exit and reset, and frame limits.
#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/vm_harness.h"
#include "tests/vm/fragment_check.h"

namespace flow_test {

using script::AinDataType;
using namespace testing_support;

namespace {

// Builds small script images, runs them in the VM and compares what comes back: the result or
// error text, the words left on the stack, the host's recorded outputs and events, and the number
// of live heap slots. Images come from AinBuilder calls or from assembler text. Tests that look at
// a whole game go through run_game or run_until_exit, while those that need the state just after
// one function use run_main, run_text or run_function. A count of one live slot after a finished
// game means that just the global page is left, so it serves as the leak check.
constexpr int32_t kOutput = 6, kExit = 0, kReset = 5, kGetTime = 13;
// The key-state call sits above the numbered system calls.
constexpr int32_t kKeyState = INT32_MIN;

// Emits: output the text through the system call, dropping the string.
void say(AinBuilder& b, FunctionBuilder& f, const char* text) {
  // The output call leaves the string on the stack, so the S_POP must follow. Without it the slot
  // of the pushed string would stay alive and the tests that expect one live slot at the end would
  // fail.
  f.emit("S_PUSH", b.string(text)).emit("CALLSYS", kOutput).emit("S_POP");
}

// Jumps, calls and the other flow instructions as code fragments.
TEST(FlowTest, Table) {
  // Returns its argument: page, index 0 and REF read local 0. In the CALLFUNC2 case below the
  // stack is 41, &g, 777; the 777 is thrown away, &g is called, and 41 is moved into the local
  // page and comes back as the result.
  const char* g = ".function g Int\n.arg a Int\nPUSHLOCALPAGE\nPUSH 0\nREF\nRETURN\n.end";
  const FragmentCase cases[] = {
      {"ifz jumps on 0", 11, "", "PUSH 0\nIFZ yes\nPUSH 1\nRETURN\nyes:\nPUSH 2", {2}, ""},
      {"ifz continues on 5", 11, "", "PUSH 5\nIFZ yes\nPUSH 1\nRETURN\nyes:\nPUSH 2", {1}, ""},
      {"ifnz jumps on -1", 11, "", "PUSH -1\nIFNZ yes\nPUSH 1\nRETURN\nyes:\nPUSH 2", {2}, ""},
      {"switch with a bad table", 11, "", "PUSH 1\nSWITCH 3", {}, "VM error: invalid switch index 3"},
      {"strswitch of a non-string", 11, ".switch 4 -", "PUSH 5\nSTRSWITCH 0", {}, "invalid string index: 5"},
      {"callfunc2 drops the top word", 11, g, "PUSH 41\nPUSH &g\nPUSH 777\nCALLFUNC2", {41}, ""},
      {"callfunc of no function", 11, "", "CALLFUNC 99", {}, "VM error: invalid function index 99"},
      {"func does nothing", 11, "", "FUNC 0\nPUSH 3", {3}, ""},
      {"endfunc in a function returns",
       11,
       ".function h Int\nPUSH 8\nENDFUNC 0\n.end",
       "CALLFUNC &h\nPUSH 1",
       {8, 1},
       ""},
      {"eof of version 0 reads a member of this", 0, "", "EOF 0", {}, "out of bounds page access: heap=-1, var=0"},
      {"msg without a message function", 11, ".message \"m\"", "MSG 0\nPUSH 4", {4}, ""},
      {"a true assertion frees both texts",
       11,
       ".string \"e\"\n.string \"f\"",
       "PUSH 1\nS_PUSH 0\nS_PUSH 1\nPUSH 3\nASSERT\nPUSH 9",
       {9},
       "",
       1},
      {"a false assertion checks the file first",
       11,
       "",
       "PUSH 0\nPUSH 70\nPUSH 80\nPUSH 3\nASSERT",
       {},
       "invalid string index: 80"},
      {"new of no struct", 11, "", "NEW 5 -1", {}, "VM error: invalid struct index 5"},
      {"new before version 11 takes the struct from the stack",
       10,
       ".struct S\n.member x Int",
       "PUSH 0\nNEW\nPAGE_REF 0",
       {0},
       ""},
      {"callsys shows an unknown number in hexadecimal", 11, "", "CALLSYS -2", {}, "unimplemented syscall: 0xfffffffe"},
      {"thiscallmethod_noparam outside a method passes -1",
       11,
       ".function t Int\nPUSHSTRUCTPAGE\nRETURN\n.end",
       "THISCALLMETHOD_NOPARAM &t",
       {-1},
       ""},
  };
  for (const auto& c : cases) check_fragment_case(c);
}

// With no call frame the frame instructions fail with the general error,
// while ENDFUNC and FUNC do nothing and go on.
TEST(FlowTest, InstructionsWithoutACallFrame) {
  // The VM gets its globals but no function is entered, so the frame list stays empty while the
  // instructions below run.
  auto made = make_empty_vm(11);
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& v = **made;
  RecordingHost host;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  // Builds the decoded instruction by hand and executes it directly, without the interpreter loop,
  // because calling a function would create the very frame that has to be absent.
  auto run = [&](script::Opcode op, uint8_t length) {
    vm::DecodedInstruction ins;
    ins.opcode = script::op(op);
    ins.length = ins.advance = length;
    return vm::exec_instruction(v, ins, host);
  };
  // RETURN has an error text of its own, so it is listed with the others but does not share their
  // message.
  const std::pair<script::Opcode, const char*> failing[] = {
      {script::Opcode::PUSHLOCALPAGE, "VM error: no active call frame"},
      {script::Opcode::PUSHSTRUCTPAGE, "VM error: no active call frame"},
      {script::Opcode::THISCALLMETHOD_NOPARAM, "VM error: no active call frame"},
      {script::Opcode::SH_LOCALREF, "VM error: no active call frame"},
      {script::Opcode::RETURN, "VM error: RETURN with empty call stack"},
  };
  for (const auto& [op, text] : failing) EXPECT_EQ(error_text(run(op, 6)), text) << text;
  for (const auto op : {script::Opcode::ENDFUNC, script::Opcode::FUNC}) {
    auto r = run(op, 6);
    ASSERT_TRUE(r.has_value()) << error_text(r);
    // The value is 6, the length passed to run: two bytes of opcode and four of operand. ENDFUNC
    // therefore just steps on here, although inside a function it returns.
    EXPECT_EQ(*r, 6u);
  }
}

// A SWITCH that finds no case has two ways to go on, to the default label or to the instruction
// after it, and a table may list the same value twice. Each row builds an image of its own,
// because the default is part of the switch table.
TEST(FlowTest, SwitchTables) {
  struct Case {
    int32_t value;
    bool with_default;
    int32_t expect;
  };
  // Value 3 has no case: with a default it reaches "dflt" and gives 99, without one it falls
  // through to the PUSH 0 after SWITCH. Value 2 gives 20; if the later duplicate won, it would go
  // to "one" and give 10.
  const Case cases[] = {{1, true, 10}, {2, true, 20}, {3, true, 99}, {3, false, 0}};
  for (const auto& c : cases) {
    AinBuilder b(11);
    // Two cases for value 2: the first one wins.
    b.switch_table(2, c.with_default ? std::optional<std::string>("dflt") : std::nullopt,
                   {{1, "one"}, {2, "two"}, {2, "one"}});
    auto m = b.function("main").returns(AinDataType::Int);
    // The PUSH 0 and RETURN directly after SWITCH are the path for a value with neither a case nor
    // a default. The labelled blocks must come after that RETURN, or the path would run into them.
    m.emit("PUSH", c.value).emit("SWITCH", 0).emit("PUSH", 0).emit("RETURN");
    m.label("one").emit("PUSH", 10).emit("RETURN");
    m.label("two").emit("PUSH", 20).emit("RETURN");
    m.label("dflt").emit("PUSH", 99).emit("RETURN");
    b.set_main("main");
    RecordingHost host;
    auto r = run_game(b, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    EXPECT_EQ(*r.result, c.expect) << c.value;
  }
}

TEST(FlowTest, StringSwitchSkipsBadCasesAndReleasesTheOperand) {
  AinBuilder b(11);
  const int32_t beta = b.string("beta");
  // The case values of a string switch are string table indices, not texts. Index 999 names no
  // string here, and its case stands first so that the search must get past it without failing
  // before it can compare "beta".
  b.switch_table(4, std::nullopt, {{999, "bad"}, {beta, "hit"}});
  auto m = b.function("main").returns(AinDataType::Int);
  m.emit("S_PUSH", beta).emit("STRSWITCH", 0).emit("PUSH", 0).emit("RETURN");
  m.label("bad").emit("PUSH", 1).emit("RETURN");
  m.label("hit").emit("PUSH", 2).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_game(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // The three ways out give different numbers: 0 for no match, 1 for the case with the bad index
  // and 2 for "beta".
  EXPECT_EQ(*r.result, 2);
  // S_PUSH gave the operand a heap slot. If STRSWITCH did not release it, two slots would be live
  // here.
  EXPECT_EQ(live_slots(*r.vm), 1u);
}

TEST(FlowTest, ConstructorAndDestructorRunInOrder) {
  // Version 4 takes the struct index for NEW from the stack, version 11 from the instruction. The
  // order of constructor and destructor must be the same for both.
  for (int32_t version : {4, 11}) {
    AinBuilder b(version);
    // Function 0 is never a constructor or destructor.
    b.function("NULL").end();
    auto st = b.structure("S");
    st.member("name", AinDataType::String).constructor("S@0").destructor("S@1");
    auto ctor = b.function("S@0");
    say(b, ctor, "ctor");
    ctor.emit("RETURN");
    auto dtor = b.function("S@1");
    say(b, dtor, "dtor");
    dtor.emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int);
    if (version >= 11)
      m.emit("NEW", 0, -1);
    else
      m.emit("PUSH", 0).emit("NEW");
    // Two references: the first release only lowers the count.
    m.emit("DUP").emit("DUP").emit("SP_INC").emit("S_POP");
    // NEW left one word, the two DUPs made three, SP_INC used one up to raise the count to 2, and
    // S_POP used another to lower it to 1. One word with one reference is left, so no destructor
    // may have run before this output.
    say(b, m, "between");
    // This S_POP takes the count from 1 to 0, so the destructor runs here, while main is still
    // active.
    m.emit("S_POP").emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    RecordingHost host;
    auto r = run_game(b, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result) << " version " << version;
    // "ctor" comes from inside NEW. "dtor" before "between" would mean that the first release had
    // already destroyed the object; no "dtor" would mean that the second one had not.
    EXPECT_EQ(host.outputs, (std::vector<std::string>{"ctor", "between", "dtor"})) << version;
    EXPECT_EQ(live_slots(*r.vm), 1u) << version;
  }
}

TEST(FlowTest, MethodCallBindsThisInEveryCallForm) {
  struct Case {
    int32_t version, minor;
  };
  // Versions 6.0 and 6.1 share one call form but differ in whether the frame's this counts as a
  // reference, and version 11 has another call form. The method has to give the same answer in all
  // three.
  for (const Case c : {Case{6, 0}, Case{6, 1}, Case{11, 0}}) {
    AinBuilder b(c.version, c.minor);
    b.structure("S").member("x", AinDataType::Int);
    // S@get returns this.x + its argument.
    auto get = b.function("S@get").returns(AinDataType::Int).arg("a", AinDataType::Int);
    // Reads this.x and then local 0. PUSHSTRUCTPAGE pushes the object the method was called on, so
    // a wrong this would give a wrong sum or an access error.
    get.emit("PUSHSTRUCTPAGE").emit("PUSH", 0).emit("REF").emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF");
    get.emit("ADD").emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int).local("o", type(AinDataType::Struct, 0));
    // Prepares the assignment o = new S: the local page and index 0 are the target and NEW
    // supplies the value.
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0);
    if (c.version >= 11)
      m.emit("NEW", 0, -1);
    else
      m.emit("PUSH", 0).emit("NEW");
    // ASSIGN leaves the assigned value on the stack as well, so a POP follows to drop it.
    m.emit("ASSIGN").emit("POP");
    // Sets o.x to 40. REF reads the object's slot number out of local 0, and that number then
    // serves as the page for index 0.
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 0).emit("PUSH", 40).emit("ASSIGN").emit("POP");
    // The object goes onto the stack first, below the function index and the argument, and becomes
    // this in the call.
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF");
    // From version 11 the function index is pushed before the arguments and the operand of
    // CALLMETHOD is the argument count, here 1. Before that the operand is the function index
    // itself. The pushed 2 is the argument in both forms.
    if (c.version >= 11)
      m.emit("PUSH", fn("S@get")).emit("PUSH", 2).emit("CALLMETHOD", 1);
    else
      m.emit("PUSH", 2).emit("CALLMETHOD", fn("S@get"));
    m.emit("RETURN");
    b.set_main("main");
    RecordingHost host;
    // Run main alone so its local page (and the object) can be inspected
    // before anything is released.
    auto r = run_main(b, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    // The object's 40 plus the argument 2. The result is read from the stack because run_main
    // leaves it there.
    EXPECT_EQ(r.vm->stack, std::vector<int32_t>{42});
  }
}

// A lambda called from its enclosing function must get that function's local page as its parent,
// and one called from elsewhere must fail. The native function Env checks the first while the
// lambda is running; "direct" provokes the second.
TEST(FlowTest, LambdaFindsItsEnclosingCall) {
  AinBuilder b(11);
  // Reserves the function index without emitting code, since outer's CALLFUNC needs the index
  // before the body exists. The flags, return type and address are therefore filled in by hand.
  const int32_t lam = b.declare_function("outer@lambda");
  b.ain().functions[lam].is_lambda = 1;
  b.ain().functions[lam].return_type = type(AinDataType::Int);
  const int32_t lib = b.library("Probe");
  const int32_t probe = b.library_function(lib, "Env", type(AinDataType::Int));
  auto outer = b.function("outer").returns(AinDataType::Int).local("x", AinDataType::Int);
  outer.emit("CALLFUNC", lam).emit("RETURN");
  // The lambda's code sits between outer's FUNC and ENDFUNC, which is how the
  // pre-decoder learns its enclosing function.
  outer.raw(0x61, {lam});
  // Taken after the opening instruction, so that a call to the lambda begins at its CALLHLL.
  const uint32_t lam_address = b.here();
  outer.emit("CALLHLL", lib, probe, -1).emit("RETURN");
  outer.raw(0x7e, {lam});
  outer.end();
  // Without this the declared function would have no entry point into the code emitted inside
  // outer.
  b.ain().functions[lam].address = lam_address;
  auto m = b.function("main").returns(AinDataType::Int);
  m.emit("CALLFUNC", fn("outer")).emit("RETURN");
  // Calls the same lambda with no frame of outer beneath it, so there is no local page that could
  // become its parent.
  auto direct = b.function("direct").returns(AinDataType::Int);
  direct.emit("CALLFUNC", lam).emit("RETURN");
  b.set_main("main");

  vm::HllRegistry reg;
  auto plib = vm::HllLibrary::create("Probe");
  plib.add("Env", vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
             // A native call adds no frame of its own, so the last frame is the lambda's and the
             // one before it is outer's. The answer is 1 only when the lambda's page points to
             // outer's page.
             const auto& frames = ctx.vm.frames;
             const vm::Page* p = ctx.vm.heap.live_page(frames.back().page_slot);
             // The lambda's page holds the enclosing call's page as its parent.
             return vm::ret::Int{p->local_parent == frames[frames.size() - 2].page_slot ? 1 : 0};
           }));
  reg.insert(std::move(plib));
  RecordingHost host;
  auto made = make_vm(b, std::move(reg));
  ASSERT_TRUE(made.has_value()) << made.error();
  vm::Vm& v = **made;
  // Checks what the pre-decoder found before anything runs, so that a parent it did not recognise
  // shows up here and not as a wrong result later.
  ASSERT_EQ(v.code.lambda_parents[lam].kind, 1u);
  auto r = vm::run_until_exit(v, host);
  ASSERT_TRUE(r.has_value()) << error_text(r);
  EXPECT_EQ(*r, 1);
  EXPECT_EQ(live_slots(v), 1u);
  // Reuses the VM after the game has ended, which leaves no frame of outer from the first run to
  // be taken for the environment.
  auto d = vm::run_function(v, *v.image.function_index_str("direct"), -1, host);
  EXPECT_EQ(error_text(d), fmt::format("VM error: Missing lexical environment for lambda {}", lam));
}

TEST(FlowTest, ScenarioJumpWithLabels) {
  AinBuilder b(11);
  const int32_t name = b.string("next");
  const int32_t nope = b.string("nope");
  // Ties the scenario name "next" to the code label "scene". The two differ, which shows that the
  // jump goes by the scenario name.
  b.scenario_label("next", "scene");
  auto deep = b.function("deep").returns(AinDataType::Int);
  // CALLONJUMP takes the name from the stack and prepares the target that SJUMP then goes to. The
  // pair is issued one call below main, so two frames are active when the jump happens.
  deep.emit("S_PUSH", name).emit("CALLONJUMP").emit("SJUMP");
  // The target leaves the game through the exit call and not by RETURN, because after the jump
  // there is no caller to return to.
  deep.label("scene").emit("PUSH", 42).emit("CALLSYS", kExit);
  // The String local gives main's page something to release, so a frame dropped without freeing
  // its locals would show in the slot count.
  auto m = b.function("main").returns(AinDataType::Int).local("s", AinDataType::String);
  m.emit("CALLFUNC", fn("deep")).emit("RETURN");
  auto bad = b.function("bad").returns(AinDataType::Int);
  // No SJUMP is needed here: an unknown name already fails at CALLONJUMP.
  bad.emit("S_PUSH", nope).emit("CALLONJUMP").emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_game(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(*r.result, 42);
  EXPECT_EQ(host.events.back(), "exit 42");
  // Every frame's page was released before the jump.
  EXPECT_TRUE(r.vm->frames.empty());
  EXPECT_EQ(live_slots(*r.vm), 1u);
  auto e = vm::run_function(*r.vm, *r.vm->image.function_index_str("bad"), -1, host);
  EXPECT_EQ(error_text(e), "VM error: Invalid scenario label: nope");
}

TEST(FlowTest, ScenarioJumpToAFunctionPage) {
  AinBuilder b(11);
  // This image defines no scenario label, so CALLONJUMP takes the name as that of a function and
  // makes a local page for it. SJUMP then enters the function on that page, and its RETURN ends
  // the game with its value.
  const int32_t name = b.string("scene");
  auto scene = b.function("scene").returns(AinDataType::Int).local("st", type(AinDataType::Struct, 0));
  scene.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("RETURN");
  b.structure("S").member("x", AinDataType::Int);
  auto m = b.function("main").returns(AinDataType::Int);
  m.emit("S_PUSH", name).emit("CALLONJUMP").emit("SJUMP");
  b.set_main("main");
  RecordingHost host;
  auto r = run_game(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // The scenario function's struct local starts as -1: no object is built.
  EXPECT_EQ(*r.result, -1);
}

// A scenario jump made by script code that a native call runs (a
// constructor, a library's callback) goes as the same jump made by the
// game's own run: the native calls end, every frame is let go of, and the
// game goes on in the new scenario, to its label (which exits with 42) or
// into its function (which returns 42 from the game).
TEST(FlowTest, ScenarioJumpsFromNestedRunsGoOnInTheNewScenario) {
  // Says which code starts the jump: the game's own run, or one of two native calls that run
  // script code in a nested run.
  enum class From { Main, Constructor, Callback };
  struct Case {
    const char* what;
    bool labels;
    From from;
    std::vector<std::string> outputs;
  };
  // In the constructor rows "dtor" stands before "scene": the half-built object is released, and
  // its destructor runs, while the old frames are let go of and before the new scenario starts.
  // "not reached" and "after the callback" are in no list, so either one would fail the test.
  const Case cases[] = {
      {"label form from main", true, From::Main, {"start", "scene"}},
      {"label form from a constructor", true, From::Constructor, {"start", "ctor", "dtor", "scene"}},
      {"label form from a library callback", true, From::Callback, {"start", "callback", "scene"}},
      {"page form from main", false, From::Main, {"start", "scene"}},
      {"page form from a constructor", false, From::Constructor, {"start", "ctor", "dtor", "scene"}},
      {"page form from a library callback", false, From::Callback, {"start", "callback", "scene"}},
  };
  for (const auto& c : cases) {
    AinBuilder b(11);
    b.function("NULL").end();
    const int32_t name = b.string("scene");
    // Passed to the library function in the callback rows, so that a string argument is in use
    // when the native call is cut short. The slot count at the end covers its release.
    const int32_t arg = b.string("arg");
    const int32_t lib = b.library("Probe");
    const int32_t run = b.library_function(lib, "Run", type(AinDataType::Void), {{"s", type(AinDataType::String)}});
    b.structure("S").member("name", AinDataType::String).constructor("S@0").destructor("S@1");
    // The jump sits one call below whatever runs it, so that the nested run
    // has frames of its own to let go of.
    auto jump = b.function("jump").local("t", AinDataType::String);
    // The RETURN is not reached: SJUMP leaves this function and its callers for good.
    jump.emit("S_PUSH", name).emit("CALLONJUMP").emit("SJUMP").emit("RETURN");
    auto ctor = b.function("S@0");
    say(b, ctor, "ctor");
    ctor.emit("CALLFUNC", fn("jump")).emit("RETURN");
    auto dtor = b.function("S@1");
    say(b, dtor, "dtor");
    dtor.emit("RETURN");
    auto cb = b.function("cb");
    say(b, cb, "callback");
    cb.emit("CALLFUNC", fn("jump")).emit("RETURN");
    // The two forms end differently. Label code has no frame to return from and uses the exit
    // call, while a scenario function has its own frame and its RETURN supplies the game's result.
    if (c.labels) {
      b.scenario_label("scene", "scene_code");
      auto scenes = b.function("scenes").returns(AinDataType::Int);
      scenes.label("scene_code");
      say(b, scenes, "scene");
      scenes.emit("PUSH", 42).emit("CALLSYS", kExit);
    } else {
      auto scene = b.function("scene").returns(AinDataType::Int).local("u", AinDataType::String);
      say(b, scene, "scene");
      scene.emit("PUSH", 42).emit("RETURN");
    }
    auto m = b.function("main").returns(AinDataType::Int).local("s", AinDataType::String);
    say(b, m, "start");
    // Each way puts different native code between main and the jump: none, the NEW instruction
    // that runs the constructor, or the library function that runs "cb".
    switch (c.from) {
      case From::Main: m.emit("CALLFUNC", fn("jump")); break;
      case From::Constructor: m.emit("NEW", 0, -1).emit("POP"); break;
      case From::Callback: m.emit("S_PUSH", arg).emit("CALLHLL", lib, run, -1); break;
    }
    // If the jump came back to main, this text would appear in the outputs and the result would be
    // 0 instead of 42.
    say(b, m, "not reached");
    m.emit("PUSH", 0).emit("RETURN");
    b.set_main("main");

    vm::HllRegistry reg;
    auto plib = vm::HllLibrary::create("Probe");
    plib.add("Run", vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
               // The jump makes the nested run end without a value, and TRY passes that on and
               // leaves the native function at once. A library function that went on after such a
               // result would hold up the jump, so callbacks need this form.
               TRY(vm::run_function(ctx.vm, *ctx.vm.image.function_index_str("cb"), -1, ctx.host));
               // The jump never comes back here.
               ctx.host.output("after the callback");
               return vm::ret::Void{};
             }));
    reg.insert(std::move(plib));
    RecordingHost host;
    auto r = run_game(b, host, std::move(reg));
    ASSERT_TRUE(r.result.has_value()) << c.what << ": " << error_text(r.result);
    EXPECT_EQ(*r.result, 42) << c.what;
    EXPECT_EQ(host.outputs, c.outputs) << c.what;
    // The host records an exit event only for the exit call. The page form returns from the
    // scenario function, so its last event is still the output.
    EXPECT_EQ(host.events.empty() ? "" : host.events.back(), c.labels ? "exit 42" : "output scene") << c.what;
    // Every frame, local page, argument and object went; the global page is
    // all that is left.
    EXPECT_TRUE(r.vm->frames.empty()) << c.what;
    EXPECT_TRUE(r.vm->stack.empty()) << c.what;
    EXPECT_EQ(live_slots(*r.vm), 1u) << c.what << "\n" << heap_digest(*r.vm);
    // Nested runs raise this depth, and a jump that leaves through them has to bring it back to 0.
    // The pending mark below must likewise be cleared once the jump has been carried out.
    EXPECT_EQ(r.vm->run_depth, 0u) << c.what;
    EXPECT_FALSE(r.vm->pending_scenario_jump) << c.what;
  }
}

// Echoing is an extra copy to the host. The message function has to be called in the same way
// whether it is on or off, so the outputs are compared in both rounds.
TEST(FlowTest, MessagesReachTheHostAndTheMessageFunction) {
  for (bool echo : {false, true}) {
    AinBuilder b(11);
    b.message("hello");
    auto mf = b.function("msgf").arg("n", AinDataType::Int).arg("count", AinDataType::Int).arg("text", AinDataType::String);
    // REF pushes the string held by the local page without adding a reference, so a plain POP
    // drops the word. The page releases the string itself on return.
    mf.emit("PUSHLOCALPAGE").emit("PUSH", 2).emit("REF").emit("CALLSYS", kOutput).emit("POP").emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int);
    // MSG -3 names no message, yet the message function is still called, with an empty text. This
    // is where the second, empty output comes from.
    m.emit("MSG", 0).emit("MSG", -3).emit("PUSH", 0).emit("RETURN");
    b.set_main("main");
    b.set_message_function("msgf");
    vm::VmOptions opts;
    opts.echo_message = echo;
    RecordingHost host;
    auto r = run_game(b, host, {}, opts);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    EXPECT_EQ(host.outputs, (std::vector<std::string>{"hello", ""}));
    // Two MSG instructions run, but with echo on just the real message is passed on; the one with
    // index -3 is not.
    EXPECT_EQ(host.messages.size(), echo ? 1u : 0u);
  }
}

TEST(FlowTest, AssertionsAndExit) {
  AinBuilder b(11);
  auto m = b.function("main").returns(AinDataType::Int);
  // ASSERT takes four words in the order condition, expression text, file text, line. This
  // condition is 1, so nothing is printed and the code goes on to the second assertion.
  m.emit("PUSH", 1).emit("S_PUSH", b.string("x > 0")).emit("S_PUSH", b.string("a.jaf")).emit("PUSH", 7).emit("ASSERT");
  m.emit("PUSH", 0).emit("S_PUSH", b.string("y")).emit("S_PUSH", b.string("b.jaf")).emit("PUSH", 12).emit("ASSERT");
  m.emit("PUSH", 5).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_game(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // The failed assertion ends the game with exit code 1. A 5 here would mean that main ran on to
  // its RETURN.
  EXPECT_EQ(*r.result, 1);
  EXPECT_EQ(host.outputs, std::vector<std::string>{"Assertion failed at b.jaf:12: y\n"});
  EXPECT_EQ(host.events.back(), "exit 1");
}

// After a reset the clock reads 1, which lets the script tell its second run from its first. With
// an unchanged clock the script below would ask for a reset again and again.
class ResettingHost : public RecordingHost {
 public:
  void reset() override {
    // The base method comes first: it records the "reset" event that the test counts, and the
    // clock value set afterwards is the one that remains.
    RecordingHost::reset();
    clock_ms = 1;
  }
};

TEST(FlowTest, ResetRestartsTheGameOnce) {
  AinBuilder b(11);
  b.global("g", type(AinDataType::Int), script::AinInitValue::of_int(3));
  auto m = b.function("main").returns(AinDataType::Int);
  // Overwrites the initial 3 in both runs, so the final result of 8 comes from the assignment made
  // after the restart.
  m.emit("PUSHGLOBALPAGE").emit("PUSH", 0).emit("PUSH", 8).emit("ASSIGN").emit("POP");
  // In the first run the time is 0, IFNZ does not jump and the reset call restarts the game. In
  // the second the time is 1 and the code goes to "done".
  m.emit("CALLSYS", kGetTime).jump("IFNZ", "done").emit("CALLSYS", kReset);
  m.label("done").emit("PUSHGLOBALPAGE").emit("PUSH", 0).emit("REF").emit("RETURN");
  b.set_main("main");
  ResettingHost host;
  auto r = run_game(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  EXPECT_EQ(*r.result, 8);
  EXPECT_EQ(std::count(host.events.begin(), host.events.end(), "reset"), 1);
  // The flag outlasts the restart, so it can still be read when the game is over.
  EXPECT_TRUE(r.vm->reset_once);
}

// The key-state call answers what the host reports; a test's host has no key
// down until the test presses one.
TEST(FlowTest, KeyStateAnswersTheHostsKeys) {
  struct Case {
    std::set<int32_t> down;
    int32_t key;
    int32_t expect;
  };
  // The rows with 17 and 65 down ask for one key in the set and for one outside it. An answer that
  // merely said whether some key is down would give 1 for 66 and fail.
  const Case cases[] = {{{}, 1, 0}, {{}, 17, 0}, {{1}, 1, 1}, {{17, 65}, 65, 1}, {{17, 65}, 66, 0}};
  for (const Case& c : cases) {
    RecordingHost host;
    host.keys_down = c.down;
    // The call number is written as a negative decimal, -2147483648, which the assembler accepts
    // as an operand.
    auto r = run_text(fmt::format(".version 11\n.function f Int\nPUSH {}\nCALLSYS {}\nRETURN\n.end\n.main f\n", c.key,
                                  kKeyState),
                      "f", host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
    EXPECT_EQ(r.vm->stack, std::vector<int32_t>{c.expect}) << "key " << c.key;
  }
}

TEST(FlowTest, CallDepthLimitAndBadAddresses) {
  AinBuilder b(11);
  auto f = b.function("f").returns(AinDataType::Int);
  // Calls itself without end, so it is the depth limit that stops it.
  f.emit("CALLFUNC", fn("f")).emit("RETURN");
  auto g = b.function("g").returns(AinDataType::Int);
  // Instructions take two bytes plus four for each operand, so they start at even addresses and 7
  // is not the start of one.
  g.emit("JUMP", 7);
  auto h = b.function("h").returns(AinDataType::Int);
  // An argument count of 2 needs four words, the object, the function index and two arguments, but
  // just two are on the stack.
  h.emit("PUSH", 1).emit("PUSH", 2).emit("CALLMETHOD", 2);
  b.function("main").returns(AinDataType::Int).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto made = make_vm(b);
  ASSERT_TRUE(made.has_value());
  vm::Vm& v = **made;
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  EXPECT_EQ(error_text(vm::run_function(v, *v.image.function_index_str("f"), -1, host)),
            "call stack overflow (max depth 4096)");
  // The failed call adds no frame, and the 4096 existing ones stay in place after the error
  // instead of being unwound.
  EXPECT_EQ(v.frames.size(), 4096u);
  // Starts the VM afresh. On top of the 4096 frames left by f, the next call would report an
  // overflow again and not the bad address.
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  EXPECT_EQ(error_text(vm::run_function(v, *v.image.function_index_str("g"), -1, host)),
            "illegal instruction pointer: 0x00000007");
  // The instruction pointer keeps the bad address, which tells a reader of the error where the
  // jump went.
  EXPECT_EQ(v.ip, 7u);
  ASSERT_TRUE(vm::init_globals(v, host).has_value());
  EXPECT_EQ(error_text(vm::run_function(v, *v.image.function_index_str("h"), -1, host)), "stack underflow");
}

TEST(FlowTest, CallContextNamesTheInnermostFrames) {
  AinBuilder b(11);
  const int32_t lib = b.library("Probe");
  const int32_t probe = b.library_function(lib, "Where", type(AinDataType::Void));
  b.function("B").emit("CALLHLL", lib, probe, -1).emit("RETURN");
  b.function("A").emit("CALLFUNC", fn("B")).emit("RETURN");
  b.function("main").returns(AinDataType::Int).emit("CALLFUNC", fn("A")).emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  vm::HllRegistry reg;
  auto plib = vm::HllLibrary::create("Probe");
  // The native function fills these through references. They are declared before the run and read
  // after it, since the frames they describe are gone by then.
  std::array<int32_t, 4> seen{};
  std::string text;
  plib.add("Where", vm::make_hll_function([&](vm::HllContext& ctx, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
             // Read during the call, while B, A and main are all active.
             seen = vm::read_call_context(*ctx.vm.call_context);
             text = vm::call_context_text(seen, ctx.vm.image);
             return vm::ret::Void{};
           }));
  reg.insert(std::move(plib));
  RecordingHost host;
  auto r = run_game(b, host, std::move(reg));
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  const auto& img = r.vm->image;
  // The innermost function comes first, and the place for a fourth caller is filled with -1
  // because main has none.
  EXPECT_EQ(seen, (std::array<int32_t, 4>{*img.function_index_str("B"), *img.function_index_str("A"),
                                           *img.function_index_str("main"), -1}));
  EXPECT_EQ(text, "B < A < main");
  // The text stops at the first -1, so A is not shown although its index is valid. A list that
  // begins with -1 gives an empty text, as the next check shows.
  const int32_t stops[] = {*img.function_index_str("B"), -1, *img.function_index_str("A")};
  EXPECT_EQ(vm::call_context_text(stops, img), "B");
  const int32_t none[] = {-1, 2};
  EXPECT_EQ(vm::call_context_text(none, img), "");
}

}  // namespace

namespace {

TEST(FlowTest, ThisHoldsAReferenceFromVersion61) {
  struct Case {
    int32_t version, minor, count_inside;
  };
  // The variable o holds one reference. From 6.1 on, the frame's this adds a second while the
  // method runs, so the count seen inside goes from 1 to 2.
  for (const Case c : {Case{6, 0, 1}, Case{6, 1, 2}, Case{11, 0, 2}}) {
    AinBuilder b(c.version, c.minor);
    b.structure("S").member("x", AinDataType::Int);
    const int32_t lib = b.library("Probe");
    const int32_t count = c.version >= 11 ? b.library_function(lib, "Count", type(AinDataType::Int))
                                          : b.library_function(lib, "Count", type(AinDataType::Int));
    auto get = b.function("S@count").returns(AinDataType::Int);
    if (c.version >= 11)
      get.emit("CALLHLL", lib, count, -1);
    else
      get.emit("CALLHLL", lib, count);
    get.emit("RETURN");
    auto m = b.function("main").returns(AinDataType::Int).local("o", type(AinDataType::Struct, 0));
    m.emit("PUSHLOCALPAGE").emit("PUSH", 0);
    if (c.version >= 11)
      m.emit("NEW", 0, -1);
    else
      m.emit("PUSH", 0).emit("NEW");
    m.emit("ASSIGN").emit("POP").emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF");
    if (c.version >= 11)
      m.emit("PUSH", fn("S@count")).emit("CALLMETHOD", 0);
    else
      m.emit("CALLMETHOD", fn("S@count"));
    m.emit("RETURN");
    b.set_main("main");
    vm::HllRegistry reg;
    auto plib = vm::HllLibrary::create("Probe");
    plib.add("Count", vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue>) -> vm::VmResult<vm::HllRet> {
               // The calling method's frame is the last one, and its struct_page is the heap slot
               // of this. The count has to be read here, because the extra reference is gone once
               // the method returns.
               const int32_t t = ctx.vm.frames.back().struct_page;
               return vm::ret::Int{ctx.vm.heap.slot(static_cast<std::size_t>(t)).ref_count};
             }));
    reg.insert(std::move(plib));
    RecordingHost host;
    auto made = make_vm(b, std::move(reg));
    ASSERT_TRUE(made.has_value());
    // The loader takes a version-6 image's minor version from its sections;
    // set it directly here.
    (*made)->image.minor_version = c.minor;
    // GameRun needs a result when it is built, so it starts with an error that the real run
    // replaces. If the run were skipped, the check below would show "not run".
    GameRun r{std::move(*made), std::unexpected(vm::VmError::message("not run"))};
    r.result = vm::run_until_exit(*r.vm, host);
    ASSERT_TRUE(r.result.has_value()) << error_text(r.result) << " " << c.version << "." << c.minor;
    EXPECT_EQ(*r.result, c.count_inside) << c.version << "." << c.minor;
    // The method's return gave its reference back, and main's return released
    // the variable's: nothing is left.
    EXPECT_EQ(live_slots(*r.vm), 1u) << c.version << "." << c.minor;
  }
}

TEST(FlowTest, RecentCallsAndNames) {
  AinBuilder b(11);
  // Two functions share the name, so that the lookup by "Foo#1" below has a second one to find.
  b.function("Foo").emit("RETURN");
  b.function("Foo").emit("RETURN");
  auto m = b.function("main").returns(AinDataType::Int);
  // Seventy calls are more than the ring of 64 entries holds, so the oldest entries are
  // overwritten.
  for (int i = 0; i < 70; ++i) m.emit("CALLFUNC", fn("Foo"));
  m.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  auto r = run_game(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  const auto calls = vm::recent_calls(*r.vm, 100);
  // Asking for 100 gives just the 64 entries that are kept.
  ASSERT_EQ(calls.size(), 64u);
  EXPECT_EQ(calls.front().opcode, 0x30u);
  // The calls stand one after another in the code, so rising addresses mean that the list runs
  // from oldest to newest.
  EXPECT_LT(calls.front().address, calls.back().address);
  const auto& img = r.vm->image;
  // The number after # counts from 0 among functions of the same name, so "Foo#1" is the second
  // Foo, element 1 of the index list.
  EXPECT_EQ(vm::function_by_name(*r.vm, core::VexlonString::from_raw("Foo#1")), img.function_indices(
      core::Bytes(reinterpret_cast<const uint8_t*>("Foo"), 3))[1]);
  EXPECT_EQ(vm::function_by_name(*r.vm, core::VexlonString::from_raw("Nope")), -1);
  // The game is over and has no caller at depth 5, which gives an empty name and not an error.
  EXPECT_EQ(vm::caller_name(*r.vm, 5).view(), "");
}

// CALLFUNC2 records the function it took from the stack; a system call its
// number.
TEST(FlowTest, RecentCallsOfIndirectAndSystemCalls) {
  RecordingHost host;
  auto r = run_text(
      ".version 11\n.function g Int\nRETURN\n.end\n"
      ".function f Int\nPUSH &g\nPUSH 0\nCALLFUNC2\nCALLSYS 40\nRETURN\n.end\n.main f\n",
      "f", host);
  // Requires just the VM and not a successful result: the ring holds both calls however the run
  // ended, and the result's text is printed if the count is wrong.
  ASSERT_TRUE(r.vm);
  const auto calls = vm::recent_calls(*r.vm, 64);
  ASSERT_EQ(calls.size(), 2u) << error_text(r.result);
  EXPECT_EQ(calls[0].opcode, 0x6bu);
  // The callee is the &g below the top word; the 0 above it is dropped by CALLFUNC2 and must not
  // be recorded.
  EXPECT_EQ(calls[0].callee, *r.vm->image.function_index_str("g"));
  EXPECT_EQ(calls[0].callee2, -1);
  EXPECT_EQ(calls[1].opcode, 0x63u);
  EXPECT_EQ(calls[1].callee, 40);
}

// The member-call short forms act as THISCALLMETHOD_NOPARAM: they call, but
// leave no entry in the recent-call ring; only main's CALLMETHOD is there.
TEST(FlowTest, MemberCallsWithoutParametersRecordNoRecentCall) {
  // S@m calls S@n three times: on this, on member 0 of this, and on member 1 of member 0. Since
  // main stores o's own slot number in both members, the three calls reach the same object.
  const char* text =
      ".version 11\n.struct S\n.member x Int\n.member y Int\n"
      ".function S@n Int\nPUSH 5\nRETURN\n.end\n"
      ".function S@m Int\nTHISCALLMETHOD_NOPARAM &S@n\nSH_STRUCTREF_CALLMETHOD_NO_PARAM 0 &S@n\n"
      "SH_STRUCTREF2_CALLMETHOD_NO_PARAM 0 1 &S@n\nADD\nADD\nRETURN\n.end\n"
      ".function main Int\n.local o Struct:0\n"
      "PUSHLOCALPAGE\nPUSH 0\nNEW 0 -1\nASSIGN\nPOP\n"
      // o.x and o.y hold o's own slot as plain words.
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 0\nPUSHLOCALPAGE\nPUSH 0\nREF\nASSIGN\nPOP\n"
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSH 1\nPUSHLOCALPAGE\nPUSH 0\nREF\nASSIGN\nPOP\n"
      "PUSHLOCALPAGE\nPUSH 0\nREF\nPUSH &S@m\nCALLMETHOD 0\nRETURN\n.end\n.main main\n";
  RecordingHost host;
  FunctionRun r = run_text(text, "main", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // Three results of 5 joined by two ADDs. An entry point or object picked wrongly by one short
  // form would change the sum or fail the run.
  EXPECT_EQ(r.vm->stack, std::vector<int32_t>{15});
  const auto calls = vm::recent_calls(*r.vm, 100);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].opcode, 0x5cu);
}

// Code that ends without a return: stepping past the last instruction, alone
// or at the end of a run taken as one step, stops with the address after it,
// also when that instruction is a branch or message that sets `ip` itself.
TEST(FlowTest, RunningPastTheEndOfTheCodeIsAnIllegalInstructionPointer) {
  // The closing branches are not taken: in "PUSH 2, PUSH 1, LT, IFNZ 0" the comparison gives 0, so
  // IFNZ goes on past itself instead of to address 0. The step that leaves the code is therefore
  // the plain advance after the last instruction.
  for (const char* body : {"PUSH 1\nPOP", "PUSH 1\nPUSH 2\nADD\nPOP", "PUSH 1\nIFZ 0", "PUSH 0\nIFNZ 0",
                           "PUSH 2\nPUSH 1\nLT\nIFNZ 0", "PUSH 1\nPUSH 2\nSWAP\nSWAP\nLT\nIFZ 0",
                           ".local i Int\nSH_IF_LOC_LT_IMM 0 0 0", ".local i Int\nSH_IF_LOC_NE_IMM 0 0 0", "MSG 0"}) {
    auto bytes = assemble(fmt::format(".version 11\n.function main Int\n{}\n.end\n.main main\n", body));
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    auto image = script::Ain::create(*bytes);
    ASSERT_TRUE(image.has_value());
    // With ENDFUNC still there, the function would return normally and the end of the code would
    // not be reached.
    image->code.resize(image->code.size() - 6);  // the closing ENDFUNC and its operand
    // Read before the image is moved into the VM, since the moved-from image no longer tells the
    // size.
    const auto size = static_cast<uint32_t>(image->code.size());
    auto created = vm::Vm::create(std::move(*image), {}, {});
    ASSERT_TRUE(created.has_value());
    auto& made = *created;
    RecordingHost host;
    ASSERT_TRUE(vm::init_globals(*made, host).has_value());
    EXPECT_EQ(error_text(vm::run_function(*made, *made->image.function_index_str("main"), -1, host)),
              fmt::format("illegal instruction pointer: 0x{:08x}", size))
        << body;
    EXPECT_EQ(made->ip, size) << body;
  }
}

// The offer due at the 4096th instruction comes before it, also when a run
// the loop takes as one step would span it: here PUSH 3, ADD are the 4095th
// and 4096th, so the offer sees PUSH 3's word still on the stack.
TEST(FlowTest, SnapshotOffersComeAtTheirInstructionInsideFusedRuns) {
  // This PUSH is instruction 1 and the 2046 pairs bring the count to 4093. The next PUSH 0 is the
  // 4094th, which puts PUSH 3 and ADD at 4095 and 4096.
  std::string body = "PUSH 7\n";
  for (int i = 0; i < 2046; ++i) body += "PUSH 0\nPOP\n";
  body += "PUSH 0\nPUSH 3\nADD\nADD\n";
  RecordingHost host;
  host.snapshot_wanted = true;
  auto r = run_text(fmt::format(".version 11\n.function f Int\n{}RETURN\n.end\n.main f\n", body), "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  ASSERT_EQ(host.snapshots, 1);
  // The words are 7, 0 and 3. An offer made after the ADD, or before PUSH 3, would report a depth
  // of 2.
  EXPECT_EQ(nlohmann::json::parse(host.last_snapshot)["engineSpecific"]["stackDepth"], 3);
}

TEST(FlowTest, SnapshotsAreOfferedAfterNativeAndSystemCalls) {
  AinBuilder b(11);
  auto m = b.function("main").returns(AinDataType::Int).local("i", AinDataType::Int);
  // These two system calls bring one offer each, apart from the count of instructions.
  m.emit("CALLSYS", 3).emit("POP").emit("CALLSYS", 4).emit("POP");
  // 4096 rounds of 9 instructions: the loop asks the host every 4096 instructions.
  m.label("loop").emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("INC");
  m.emit("PUSHLOCALPAGE").emit("PUSH", 0).emit("REF").emit("PUSH", 4096).emit("LT").jump("IFNZ", "loop");
  m.emit("PUSH", 0).emit("RETURN");
  b.set_main("main");
  RecordingHost host;
  host.snapshot_wanted = true;
  auto r = run_game(b, host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  // The loop runs 4096 * 9 = 36864 instructions, which makes nine offers, and the few around it do
  // not reach a tenth. With the two from the system calls that is 11.
  EXPECT_EQ(host.snapshots, 2 + 4096 * 9 / 4096);
}

// The words of the array in global g, "null" for a null page.
std::string logged(const vm::Vm& v, int32_t g) {
  // Slot 0 is the global page, and its word for g is the slot of the array. The liveness test must
  // come before the slot is read, and a null page is reported on its own because it has no values
  // to print.
  const int32_t a = v.heap.live_page(0)->values[static_cast<std::size_t>(g)];
  if (v.heap.is_live(a) && v.heap.slot(a).is_null_page()) return "null";
  const vm::Page* p = v.heap.live_page(a);
  return p ? fmt::format("[{}]", fmt::join(p->values, ", ")) : "<none>";
}

// Constructors log their number into global 0: In's 1, Out's 2 (Out holds an
// In by value) and Bare's function "@2" 3.
TEST(FlowTest, ConstructorsOfMembersAndTheFunctionNamedAfterTheStruct) {
  struct Case {
    int32_t version;
    const char* body;
    const char* log;
  };
  // In versions 11 and 13 NEW 1 constructs the member In first and then Out, giving [1, 2]. In
  // version 14 just Out's constructor logs. Bare declares no constructor: version 14 finds the
  // function "Bare@2" by its name, while version 13 calls nothing and the log array is never made.
  const Case cases[] = {
      {11, "NEW 1 -1\nPOP", "[1, 2]"}, {13, "NEW 1 -1\nPOP", "[1, 2]"}, {14, "NEW 1 -1\nPOP", "[2]"},
      {14, "NEW 2 -1\nPOP", "[3]"},    {13, "NEW 2 -1\nPOP", "null"},
  };
  for (const auto& c : cases) {
    const std::string text = fmt::format(
        ".version {}\n"
        ".struct In\n.member k Int\n.constructor In@0\n"
        ".struct Out\n.member in Struct:0\n.constructor Out@0\n"
        ".struct Bare\n.member k Int\n"
        ".global log ArrayInt\n"
        ".function NULL\nRETURN\n.end\n"
        ".function In@0\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 1\nA_PUSHBACK\nRETURN\n.end\n"
        ".function Out@0\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 2\nA_PUSHBACK\nRETURN\n.end\n"
        ".function Bare@2\nPUSHGLOBALPAGE\nPUSH 0\nPUSH 3\nA_PUSHBACK\nRETURN\n.end\n"
        ".function f Int\n{}\nPUSH 0\nRETURN\n.end\n",
        c.version, c.body);
    RecordingHost host;
    auto r = run_text(text, "f", host);
    ASSERT_TRUE(r.result.has_value()) << c.version << " " << c.body << ": " << error_text(r.result);
    EXPECT_EQ(logged(*r.vm, 0), c.log) << c.version << " " << c.body;
    // Uses the version 14 image for direct calls with struct index 9, beyond the three structs
    // defined. Both entry points must refuse it before looking at a constructor.
    if (c.version == 14 && std::string_view(c.body).starts_with("NEW 2")) {
      EXPECT_EQ(error_text(vm::new_struct_object(*r.vm, 9, host)), "VM error: invalid struct index 9");
      EXPECT_EQ(error_text(vm::construct_struct(*r.vm, 9, 1, 0, host)), "VM error: invalid struct index 9");
    }
  }
}

// Arguments move into the new page last first; a reference argument adds a
// reference to its page, which the return gives back, while a string is
// moved. The frame accessors need a frame.
TEST(FlowTest, ArgumentsFramesAndTheirAccessors) {
  const std::string text =
      ".version 11\n"
      ".function g Int\n.arg a Int\n.arg b Int\n.arg c Int\nPUSH 0\nRETURN\n.end\n"
      ".function h Int\n.arg r RefInt\n.arg ri Void\n.arg s String\nPUSH 0\nRETURN\n.end\n"
      ".function f Int\nPUSH 0\nRETURN\n.end\n.main f\n";
  RecordingHost host;
  auto r = run_text(text, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  // The run left its result on the stack. Stack and frames are emptied by hand so that the
  // accessors below meet a VM without a frame.
  v.stack.clear();
  v.frames.clear();
  for (const auto& [what, result] : std::initializer_list<std::pair<const char*, vm::VmResult<int32_t>>>{
           {"read_local", vm::read_local(v, 0)},
           {"read_member", vm::read_member(v, 0)},
           {"current_local_page", vm::current_local_page(v)},
           {"current_this", vm::current_this(v)},
       })
    EXPECT_EQ(error_text(result), "VM error: no active call frame") << what;
  EXPECT_EQ(error_text(vm::write_local(v, 0, 1)), "VM error: no active call frame");
  EXPECT_EQ(error_text(vm::write_member(v, 0, 1)), "VM error: no active call frame");
  EXPECT_EQ(error_text(vm::return_from_function(v, host)), "VM error: RETURN with empty call stack");
  // The last word, 3, is taken first and goes to c, so the page ends up in the order the arguments
  // were pushed: a = 1, b = 2, c = 3.
  v.stack = {1, 2, 3};
  ASSERT_TRUE(vm::enter_function_with_args(v, *v.image.function_index_str("g"), -1, host).has_value());
  // Must come before the frame's page is read through the heap, as the next checks do.
  vm::materialize_frames(v);
  EXPECT_TRUE(v.stack.empty());
  EXPECT_EQ(v.heap.live_page(v.frames.back().page_slot)->values, (std::vector<int32_t>{1, 2, 3}));
  ASSERT_TRUE(vm::return_from_function(v, host).has_value());
  const int32_t target =
      vm::heap::alloc_page(v.heap, std::make_unique<vm::Page>(vm::page::make(vm::PageType::StructPage, 0, 2)));
  const int32_t str = vm::heap::alloc_string(v.heap, core::VexlonString::from_raw("t"));
  // A reference to an Int takes two words, the page and the index in it, so target and 1 fill r
  // and ri and the string goes to s.
  v.stack = {target, 1, str};
  ASSERT_TRUE(vm::enter_function_with_args(v, *v.image.function_index_str("h"), -1, host).has_value());
  // One reference belongs to this test and one to the argument. The string stays at 1 because the
  // stack's reference was handed over, so the return frees it while target survives.
  EXPECT_EQ(v.heap.slot(target).ref_count, 2);
  EXPECT_EQ(v.heap.slot(str).ref_count, 1);
  ASSERT_TRUE(vm::return_from_function(v, host).has_value());
  EXPECT_EQ(v.heap.slot(target).ref_count, 1);
  EXPECT_FALSE(v.heap.is_live(str));
  // A method call on no object keeps -1 as this.
  v.stack = {-1, 1, 2, 3};
  ASSERT_TRUE(vm::call_method(v, *v.image.function_index_str("g"), -1, false, host).has_value());
  EXPECT_EQ(v.frames.back().struct_page, -1);
  EXPECT_TRUE(v.stack.empty());
}

TEST(FlowTest, SwitchAndScenarioLookups) {
  const std::string text =
      ".version 11\n"
      ".switch 2 - 1:a 1:b\n"
      ".struct S\n.member k Int\n"
      ".function sc\n.local s Struct:0\n.local t String\n.local n Int\n.local a ArrayInt\nRETURN\n.end\n"
      ".function f Int\na:\nb:\nPUSH 0\nRETURN\n.end\n.main f\n";
  RecordingHost host;
  auto r = run_text(text, "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  vm::Vm& v = *r.vm;
  // The image has one switch table, index 0, so 1 is the first index out of range.
  EXPECT_EQ(error_text(vm::switch_target(v, 1, 1, 77)), "VM error: invalid switch index 1");
  EXPECT_EQ(error_text(vm::strswitch_target(v, 1, core::VexlonString::from_raw("x"), 77)),
            "VM error: invalid strswitch index 1");
  // Value 2 has no case and the table no default, so the address passed as the last argument, 77,
  // comes back as the place to go on.
  EXPECT_EQ(*vm::switch_target(v, 0, 2, 77), 77);
  // The name goes in as two bytes and appears in the message as three: error texts carry the
  // converted name, not the raw bytes.
  EXPECT_EQ(error_text(vm::find_scenario_label(v, core::VexlonString::from_raw("\x82\xa0"))),
            "VM error: Invalid scenario label: \xe3\x81\x82");
  // There is one function named sc, so "sc#1", which asks for a second one, is as unknown as
  // "nope".
  for (const char* name : {"sc#1", "nope"})
    EXPECT_EQ(error_text(vm::new_scenario_page(v, core::VexlonString::from_raw(name))),
              fmt::format("VM error: Invalid scenario function: {}", name));
  // A scenario page: no struct is made, a string and an array get slots.
  const int32_t sc = *v.image.function_index_str("sc");
  const int32_t p = *vm::new_scenario_page(v, core::VexlonString::from_raw("sc"));
  const vm::Page& page = *v.heap.live_page(p);
  EXPECT_EQ(page.page_type, vm::PageType::LocalPage);
  EXPECT_EQ(page.index, sc);
  ASSERT_EQ(page.values.size(), 4u);
  EXPECT_EQ(page.values[0], -1);
  EXPECT_EQ(string_at(v, page.values[1]), "");
  EXPECT_EQ(page.values[2], 0);
  EXPECT_TRUE(v.heap.slot(page.values[3]).is_null_page());
  const int32_t null_page = vm::heap::alloc_page(v.heap, nullptr);
  const int32_t str = vm::heap::alloc_string(v.heap, core::VexlonString::from_raw("x"));
  // A null page and a string both occupy live slots, but neither can serve as a local page. The
  // jump has to refuse them by their slot number.
  for (int32_t bad : {null_page, str})
    EXPECT_EQ(error_text(vm::scenario_jump_to_page(v, bad, host)), fmt::format("invalid page index: {}", bad));
  // The jump leaves exactly the scenario's frame, called from where it was.
  v.ip = 1234;
  ASSERT_TRUE(vm::scenario_jump_to_page(v, p, host).has_value());
  ASSERT_EQ(v.frames.size(), 1u);
  const vm::CallFrame& fr = v.frames[0];
  // The fields compared are function, call address, return address, page and this. The return
  // address of -1 marks a frame with no caller, so a RETURN from the scenario ends the run.
  EXPECT_EQ(std::vector<int32_t>({fr.fno, fr.call_address, fr.return_address, fr.page_slot, fr.struct_page}),
            (std::vector<int32_t>{sc, 1234, -1, p, -1}));
  EXPECT_EQ(v.ip, v.image.functions[static_cast<std::size_t>(sc)].address);
}

}  // namespace

}  // namespace flow_test
