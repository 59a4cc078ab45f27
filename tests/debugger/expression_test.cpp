// Path expressions over a machine's variables and the display of the values they name.
#include <gtest/gtest.h>

#include <cstring>

#include "debugger/debugger.h"
#include "tests/debugger/machine_fixture.h"

namespace expression_test {

namespace {

using debugger_test::Machine;
using script::AinDataType;
using testing_support::type;

struct Case {
  const char* text;
  const char* shown;
};

TEST(Expression, EvaluatesAndDisplays) {
  Machine m;
  const Case cases[] = {
      {"x", "5"},   // the local wins over the global of that name
      {"r", "42"},  // a reference local follows its slot and index
      {"f", "1.500000"},
      {"str", "\"hi\""},
      {"flag", "true"},
      {"arr[1]", "20"},
      {"arr[0x2]", "30"},
      {"arr[ x ]", "error: Array subscript out of bounds: 5 (size=3)"},
      {"s.a", "1"},
      {"s.b[1]", "2"},
      {"this.a", "1"},
      {"0xffffffff", "-1"},
      {"-12", "-12"},
      {"+12", "12"},
      // The sign of a hexadecimal literal follows its prefix.
      {"0x-10", "-16"},
      {"-0x10", "error: Unbound variable: '-0x10'"},
      {"0x", "error: Unbound variable: '0x'"},
      {"dlg", "<unsupported-data-type>"},
      {"s", "{\n\ta = 1;\n\tb = [\n\t\t1;\n\t\t2;\n\t];\n}"},
      {"structs", "[\n\t{\n\t\ta = 1;\n\t\tb = [\n\t\t\t1;\n\t\t\t2;\n\t\t];\n\t};\n\t{};\n]"},
      {"  ", "error: Empty expression"},
      {"s..a", "error: Empty variable name"},
      {"[1]", "error: Empty variable name"},
      {"arr[]", "error: Empty expression"},
      {"arr[1][2]", "error: Text after array subscript: '1][2'"},
      {"arr[b.c]", "error: Text after array subscript: 'arr[b'"},
      {"arr[-1]", "error: Negative array subscript"},
      {"arr[f]", "error: Array subscript is not an integer"},
      {"x[0]", "error: Array subscript given for non-array: 'x'"},
      {"this[0]", "error: Array subscript given for non-array: 'this'"},
      {"12345678901234567890", "error: Unbound variable: '12345678901234567890'"},
      {"nope", "error: Unbound variable: 'nope'"},
      // Unicode white space is trimmed; a stray byte after it is part of the name.
      {"\u3000x\u3000", "5"},
      {"x\u3000\x80", "error: Unbound variable: 'x\u3000\x80'"},
      {"x.a", "error: Attempt to access member 'a' in non-struct"},
      {"s.zz", "error: Member 'zz' does not exist in struct S"},
  };
  for (const Case& c : cases) EXPECT_EQ(m.show(c.text), c.shown) << c.text;
  EXPECT_EQ(m.show("s", 0), "{ <...> }");
  EXPECT_EQ(m.show("arr", 0), "[\n\t10;\n\t20;\n\t30;\n]");
  EXPECT_EQ(m.show("structs", 0), "[ <...> ]");
}

TEST(Expression, DisplayOfCyclicDataIsBounded) {
  Machine m;
  // A struct whose array member holds the struct itself, asked for at a huge depth.
  auto& s = *m.vm->heap.slot(static_cast<std::size_t>(m.vm->heap.slot(0).page()->values[0])).page();
  const int32_t self = m.vm->heap.slot(0).page()->values[0];
  const int32_t loop = m.array(17, {self, self});
  s.values[1] = loop;
  m.vm->image.structs[0].members[1].type = type(AinDataType::ArrayStruct, 0);
  const std::string text = debugger::format_value(*m.vm, 13, self, 1000000, 0);
  EXPECT_LT(text.size(), debugger::kMaxDisplayBytes * 2);
  EXPECT_NE(text.find("<...>"), std::string::npos);
}

TEST(Expression, ViewsOfTheMachine) {
  Machine m;
  m.vm->ip = m.vm->image.functions[static_cast<std::size_t>(m.main)].address;
  EXPECT_EQ(debugger::backtrace_text(*m.vm, nullptr, 0), "* #0 0x00000006 in main\n");
  EXPECT_EQ(debugger::format_frame(*m.vm, nullptr, 0, 1), "ERROR: Invalid frame number: 1\n");
  EXPECT_EQ(debugger::format_source_line(*m.vm, nullptr), "ERROR: No debug information available\n");
  for (int i = 0; i < 30; ++i) m.vm->stack.push_back(i);
  const std::string state = debugger::format_vm_state(*m.vm);
  EXPECT_EQ(state.find("\n     Stack           Disassembly\n-----------------    -----------\n"), 0u);
  EXPECT_NE(state.find(" [06]: 0x00000006    0x00000000: FUNC main\n"), std::string::npos) << state;
  EXPECT_NE(state.find(" [07]: 0x00000007  * 0x00000006: PUSH 0\n"), std::string::npos) << state;
  EXPECT_EQ(state.find("[05]"), std::string::npos);
  m.vm->frames.clear();
  EXPECT_EQ(debugger::format_vm_state(*m.vm), "ERROR: VM not running\n");
}

}  // namespace

}  // namespace expression_test
