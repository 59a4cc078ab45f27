// Step targets: a table of machine states per instruction family and the place each continues at.
#include <gtest/gtest.h>

#include <functional>

#include "debugger/debugger.h"
#include "script/instructions.h"
#include "testing/vm_harness.h"
#include "vm/page.h"

namespace step_target_test {

namespace {

using debugger::StepTarget;
using script::AinDataType;
using script::Opcode;
using testing_support::fn;
using testing_support::label;

// Checks where the debugger expects execution to continue after a step, without running the
// machine. The fixture builds an image whose main holds one instruction of each family, and the
// tests put ip on one of them, set up frames and stack, and ask step_target for the next address
// and frame depth. Branches, the matching switch case and the delegate's resume address all lead
// to one label at main's entry. Later tests build a smaller image for messages without a function,
// and check that a session plants its breakpoint at the predicted address or refuses the step.
struct Fixture {
  std::unique_ptr<vm::Vm> vm;
  int32_t main = -1;
  int32_t callee = -1;

  Fixture() {
    testing_support::AinBuilder b(11);
    // Takes index 0, which names no function to enter, so that callee gets index 1 and can be a
    // call target. The order of these three definitions fixes the numbers used in the CALLFUNC2
    // rows.
    b.function("zero").returns(AinDataType::Void).emit("RETURN");
    b.function("callee").returns(AinDataType::Int).emit("PUSH", 1).emit("RETURN");
    // One case, 5, and no default: a 5 on the stack goes to the label and a 7 falls through.
    const int32_t table = b.switch_table(2, std::nullopt, {{5, "target"}});
    auto m = b.function("main").returns(AinDataType::Int).local("a", AinDataType::Int);
    // The label stands on main's first instruction, which is why target() can return main's entry
    // address.
    m.label("target").emit("POP");
    m.jump("JUMP", "target").jump("IFZ", "target").jump("IFNZ", "target");
    m.emit("CALLFUNC", fn("callee")).emit("CALLFUNC2").emit("MSG", 0).emit("SJUMP").emit("SWITCH", table);
    // The operands are chosen to match the pages that frames() builds: local 0 is compared with 3,
    // member 0 with zero.
    m.emit("SH_IF_LOC_LT_IMM", 0, 3, label("target")).emit("SH_IF_STRUCTREF_Z", 0, label("target"));
    m.emit("DG_CALL", 0, label("target")).emit("RETURN");
    b.set_main("main");
    // Message and plain calls share this function, so stepping into either one expects the same
    // entry address.
    b.set_message_function("callee");
    vm = std::move(*testing_support::make_vm(b));
    main = *vm->image.function_index_str("main");
    callee = *vm->image.function_index_str("callee");
  }

  uint32_t entry(int32_t f) const { return vm->image.functions[static_cast<std::size_t>(f)].address; }
  uint32_t target() const { return entry(main); }
  // Walks main from its entry, instruction by instruction, and returns the address of the first
  // one with this opcode. The loop ends only on a match, so op must be an opcode that main
  // contains.
  uint32_t at(Opcode op) const {
    for (uint32_t a = entry(main);;) {
      const vm::DecodedInstruction* i = vm->code.at(a);
      if (i->opcode == script::op(op)) return a;
      a += i->length;
    }
  }
  // The fall-through address: the start of the instruction plus its decoded length.
  uint32_t after(Opcode op) const { return at(op) + vm->code.at(at(op))->length; }
  // Moves the words into a new page, hands the page over to the heap and returns its slot number,
  // which is what a call frame stores.
  int32_t page(vm::PageType kind, int32_t index, std::vector<int32_t> words) {
    auto p = std::make_unique<vm::Page>(vm::page::make(kind, index, words.size()));
    p->values = std::move(words);
    return vm::heap::alloc_page(vm->heap, std::move(p));
  }
  // One frame of main (with a local page and a struct page) under an outer one.
  void frames(std::vector<int32_t> locals, std::vector<int32_t> members) {
    const int32_t lp = page(vm::PageType::LocalPage, main, std::move(locals));
    const int32_t sp = page(vm::PageType::StructPage, 0, std::move(members));
    // The inner frame carries 0x40 as its return address, the place the RETURN row expects. With
    // two frames the current depth is 2, so a call entered expects 3 and a return 1.
    vm->frames = {vm::CallFrame{main, 0, -1, -1, -1}, vm::CallFrame{main, 0, 0x40, lp, sp}};
  }
};

TEST(StepTarget, PredictsEveryFamily) {
  Fixture f;
  // The expected target is a function of the fixture, so a row can name a place by opcode or
  // function instead of a fixed address.
  struct Row {
    const char* what;
    Opcode op;
    std::vector<int32_t> stack;
    bool into;
    std::function<std::optional<StepTarget>(const Fixture&)> expected;
  };
  auto to_target = [](const Fixture& x) { return std::optional(StepTarget{x.target(), 2}); };
  // The opcode is captured by value because the inner lambda runs only after next has returned.
  auto next = [](Opcode op) { return [op](const Fixture& x) { return std::optional(StepTarget{x.after(op), 2}); }; };
  auto none = [](const Fixture&) { return std::optional<StepTarget>(); };
  // Stack words are listed bottom first. In {1, 99} the top is 99 and the 1 below it names callee;
  // the image has functions 0 to 2, so 3 is the first number past them.
  const Row rows[] = {
      {"a jump goes to its target stepping in", Opcode::JUMP, {}, true, to_target},
      {"a jump goes to its target stepping over", Opcode::JUMP, {}, false, to_target},
      {"IFZ on 0 branches", Opcode::IFZ, {0}, true, to_target},
      {"IFZ on 5 falls through", Opcode::IFZ, {5}, true, next(Opcode::IFZ)},
      {"IFZ on an empty stack is unknown", Opcode::IFZ, {}, true, none},
      {"IFNZ on 5 branches", Opcode::IFNZ, {5}, true, to_target},
      {"a call stepped into enters the callee one frame deeper",
       Opcode::CALLFUNC,
       {},
       true,
       [](const Fixture& x) {
         return std::optional(StepTarget{x.entry(x.callee), 3});
       }},
      {"a call stepped over goes to the next instruction", Opcode::CALLFUNC, {}, false, next(Opcode::CALLFUNC)},
      {"CALLFUNC2 enters the function second from the top",
       Opcode::CALLFUNC2,
       {1, 99},
       true,
       [](const Fixture& x) {
         return std::optional(StepTarget{x.entry(x.callee), 3});
       }},
      {"CALLFUNC2 naming function 0 has no target", Opcode::CALLFUNC2, {0, 99}, true, none},
      {"CALLFUNC2 naming no function has no target", Opcode::CALLFUNC2, {-1, 99}, true, none},
      {"CALLFUNC2 naming a number past the functions has no target", Opcode::CALLFUNC2, {3, 99}, true, none},
      {"CALLFUNC2 with one word has no target", Opcode::CALLFUNC2, {1}, true, none},
      {"MSG stepped into enters the message function",
       Opcode::MSG,
       {},
       true,
       [](const Fixture& x) {
         return std::optional(StepTarget{x.entry(x.callee), 3});
       }},
      {"SJUMP cannot be stepped into", Opcode::SJUMP, {}, true, none},
      {"SJUMP stepped over goes on", Opcode::SJUMP, {}, false, next(Opcode::SJUMP)},
      {"a matching switch case", Opcode::SWITCH, {5}, true, to_target},
      {"no case and no default falls through", Opcode::SWITCH, {7}, true, next(Opcode::SWITCH)},
      {"local 0 (1) < 3 branches", Opcode::SH_IF_LOC_LT_IMM, {}, true, to_target},
      {"member 0 (0) == 0 branches", Opcode::SH_IF_STRUCTREF_Z, {}, true, to_target},
      {"a delegate call stepped over goes to its resume address", Opcode::DG_CALL, {}, false, to_target},
      {"a delegate call cannot be stepped into", Opcode::DG_CALL, {}, true, none},
      {"a return resumes the caller one frame up",
       Opcode::RETURN,
       {},
       true,
       [](const Fixture&) {
         return std::optional(StepTarget{0x40, 1});
       }},
  };
  // Frames, stack and ip are set anew for each row, so no row depends on the one before it.
  for (const Row& r : rows) {
    f.frames({1}, {0});
    f.vm->stack.clear();
    for (int32_t w : r.stack) f.vm->stack.push_back(w);
    f.vm->ip = f.at(r.op);
    EXPECT_EQ(debugger::step_target(*f.vm, r.into), r.expected(f)) << r.what;
  }
}

// Function 0 names no function to enter, and a message without a message
// function (a number below 1) has none: stepping into either has no target,
// stepping over goes to the next instruction.
TEST(StepTarget, FunctionZeroAndMessagesWithoutAFunction) {
  struct Row {
    const char* what;
    std::optional<const char*> message_function;  // none: the image sets none
  };
  const Row rows[] = {
      {"no message function", std::nullopt},
      {"function 0 as the message function", "first"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    testing_support::AinBuilder b(11);
    b.function("first").returns(AinDataType::Void).emit("RETURN");
    b.function("main")
        .returns(AinDataType::Int)
        .emit("CALLFUNC", fn("first"))
        .emit("MSG", 0)
        .emit("PUSH", 0)
        .emit("RETURN");
    b.set_main("main");
    if (r.message_function) b.set_message_function(*r.message_function);
    auto vm = std::move(*testing_support::make_vm(b));
    // The number 0 is what the test is about, and main's index 1, used below for its address and
    // its frame, follows from the same order.
    ASSERT_EQ(*vm->image.function_index_str("first"), 0);
    ASSERT_LT(vm->image.message_function, 1);
    const uint32_t call = vm->image.functions[1].address;
    // Each address is the previous one plus that instruction's length, so stepping over the call
    // must land exactly on the message instruction.
    const uint32_t msg = call + vm->code.at(call)->length;
    const uint32_t after_msg = msg + vm->code.at(msg)->length;
    // A single frame, hence depth 1 in both step-over targets.
    vm->frames = {vm::CallFrame{1, 0, -1, -1, -1}};
    vm->ip = call;
    EXPECT_EQ(debugger::step_target(*vm, true), std::nullopt);
    EXPECT_EQ(debugger::step_target(*vm, false), std::optional(StepTarget{msg, 1}));
    vm->ip = msg;
    EXPECT_EQ(debugger::step_target(*vm, true), std::nullopt);
    EXPECT_EQ(debugger::step_target(*vm, false), std::optional(StepTarget{after_msg, 1}));
  }
}

// A step plants its breakpoint at the target; a target inside an instruction
// can hold none, and the step is refused rather than run on unplanted.
TEST(StepTarget, StepsPlantTheirBreakpointOrRefuse) {
  Fixture f;
  debugger::SessionOptions o;
  o.read_startup_file = false;
  auto session = debugger::attach(*f.vm, std::move(o));
  f.frames({1}, {0});
  f.vm->ip = f.at(Opcode::JUMP);
  ASSERT_TRUE(session->step_over(*f.vm));
  ASSERT_EQ(f.vm->debugger.breakpoints.size(), 1u);
  EXPECT_EQ(f.vm->debugger.breakpoints.begin()->first, f.target());
  // Cleared before the refused steps, so that the last check shows they planted nothing
  // themselves.
  session->clear_step_breakpoints(*f.vm);
  EXPECT_TRUE(f.vm->debugger.breakpoints.empty());
  // Redirects the decoded jump to two bytes past its own start, an address where no instruction
  // begins. ip still points at the jump, as planting a step does not move it.
  f.vm->code.instructions[static_cast<std::size_t>(f.vm->code.index_at(f.vm->ip))].args[0] =
      static_cast<int32_t>(f.at(Opcode::JUMP) + 2);
  EXPECT_FALSE(session->step_in(*f.vm));
  EXPECT_FALSE(session->step_over(*f.vm));
  EXPECT_TRUE(f.vm->debugger.breakpoints.empty());
}

TEST(StepTarget, UnreadableStateHasNoTarget) {
  Fixture f;
  // Without a frame there is no local page to read the compared variable from, and no caller for
  // RETURN to go back to.
  f.vm->frames.clear();
  f.vm->ip = f.at(Opcode::SH_IF_LOC_LT_IMM);
  EXPECT_EQ(debugger::step_target(*f.vm, true), std::nullopt);
  f.vm->ip = f.at(Opcode::RETURN);
  EXPECT_EQ(debugger::step_target(*f.vm, true), std::nullopt);
  f.vm->frames = {vm::CallFrame{f.main, 0, -1, -1, -1}};
  EXPECT_EQ(debugger::step_target(*f.vm, true), std::nullopt);  // the outermost frame returns nowhere
  f.vm->ip = f.at(Opcode::JUMP) + 2;                            // inside an instruction
  EXPECT_EQ(debugger::step_target(*f.vm, true), std::nullopt);
}

}  // namespace

}  // namespace step_target_test
