// The routing of instructions to their handler families, generated from the
// family column of the opcode list: every opcode of the list is routed exactly
// once, and the handler it reaches knows it.
#include <gtest/gtest.h>

#include <array>

#include "testing/assembler.h"
#include "testing/vm_harness.h"
#include "vm/vm.h"

namespace routing_test {

using namespace testing_support;

namespace {

// Each number of the list appears in exactly one row, so the routing switch
// generated from the rows has one case per opcode.
TEST(OpcodeRoutingTest, EveryOpcodeOfTheListHasExactlyOneRow) {
  std::array<int, script::kOpcodeCount> rows{};
#define VEXLON_X(ident, name, number, ...) ++rows.at(number);
  VEXLON_OPCODES(VEXLON_X)
#undef VEXLON_X
  for (std::size_t n = 0; n < rows.size(); ++n) {
    EXPECT_EQ(rows[n], 1) << script::instructions::OPCODES[n].name;
    EXPECT_EQ(script::instructions::OPCODES[n].opcode, n);
  }
}

// Running each opcode on an empty stack reaches its family's handler: the
// handler may refuse the operands, but never with its "unhandled" or illegal
// answer; only the opcodes the list marks illegal are refused as illegal.
TEST(OpcodeRoutingTest, EveryOpcodeReachesAHandlerThatKnowsIt) {
  AinBuilder b(11);
  auto made = make_vm(b);
  ASSERT_TRUE(made) << made.error();
  vm::Vm& machine = **made;
  RecordingHost host;
  for (std::size_t n = 0; n < script::kOpcodeCount; ++n) {
    const auto opcode = static_cast<script::Opcode>(n);
    const char* name = script::instructions::OPCODES[n].name;
    vm::DecodedInstruction ins;
    ins.opcode = static_cast<uint16_t>(n);
    ins.address = 0;
    ins.length = static_cast<uint8_t>(2 + 4 * script::instructions::OPCODES[n].nr_args);
    ins.advance = ins.length;
    machine.stack.clear();
    const std::string error = error_text(vm::exec_instruction(machine, ins, host));
    const std::string illegal = vm::VmError::illegal_opcode(static_cast<uint16_t>(n), 0).message_text();
    if (script::family(opcode) == script::OpFamily::Illegal) {
      EXPECT_EQ(error, illegal) << name;
      continue;
    }
    EXPECT_EQ(error.find("unhandled"), std::string::npos) << name << ": " << error;
    EXPECT_EQ(error.find("is not supported yet"), std::string::npos) << name << ": " << error;
    // EOF ends the code only in version 0 images; elsewhere its handler refuses it.
    if (opcode != script::Opcode::EOF_) {
      EXPECT_NE(error, illegal) << name;
    }
  }
}

}  // namespace

}  // namespace routing_test
