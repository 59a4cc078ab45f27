// The disassembler's line format and operand rendering.
#include "script/dasm.h"

#include <gtest/gtest.h>

#include <bit>

#include "script/ain.h"
#include "testing/assembler.h"

namespace dasm_test {

namespace {

using script::Opcode;

// A function's number is its place in this order of declaration, and Lines relies on it: Move is
// 2, 4 and 5, main 3, my func 6 and 7, locals 8, the Shift-JIS name 9. A declaration put in the
// middle shifts the later numbers.
script::Ain names_image() {
  testing_support::AinBuilder b(11);
  b.declare_function("zero");
  b.declare_function("one");
  b.declare_function("Move");
  b.declare_function("main");
  b.declare_function("Move");
  b.declare_function("Move");
  b.declare_function("my func");
  b.declare_function("my func");
  // Locals are numbered in order too: i is 0 and 2, x is 1, the val is 3 and 4, so 5 is the first
  // invalid number.
  b.function("locals")
      .local("i", script::AinDataType::Int)
      .local("x", script::AinDataType::Int)
      .local("i", script::AinDataType::Int)
      .local("the val", script::AinDataType::Int)
      .local("the val", script::AinDataType::Int);
  b.declare_function("\x82\xA0");  // a Shift-JIS name
  b.string("say \"hi\"");
  b.message("Hello");
  b.global("g one", testing_support::type(script::AinDataType::Int));
  b.structure("Pt");
  b.library("L0");
  b.library("L1");
  int32_t l2 = b.library("Lib Two");
  // Only function 7 has a name of its own, so a lookup with a wrong index would print f instead of
  // Seven; 8 is one past the end.
  for (int i = 0; i < 8; ++i)
    b.library_function(l2, i == 7 ? "Seven" : "f", testing_support::type(script::AinDataType::Void));
  b.delegate("Dg", testing_support::type(script::AinDataType::Void));
  return b.finish().value();
}

// The operand layout follows image.version: names_image is version 11, where CALLHLL prints three
// operands. With function -1 there are no locals to look names up in, so a local variable prints
// as its bare number.
std::string line(const script::Ain& image, Opcode op, std::vector<int32_t> args, int32_t function = -1,
                 uint32_t address = 0x1234) {
  auto info = script::instructions::info(static_cast<uint16_t>(op), image.version);
  // The missing operands are filled with 0, so a case lists only the ones it needs and RETURN
  // passes none.
  args.resize(4);
  return script::dasm::format_instruction(image, address, info, args, function);
}

TEST(Dasm, Lines) {
  script::Ain image = names_image();
  // EOF prints its bare number when the image has no file names, but once there is one name, a
  // number outside the list is invalid. Showing both takes two images.
  script::Ain no_files = image;
  script::Ain with_files = image;
  with_files.file_names.push_back(core::VexlonString::from_raw("a b.jaf"));
  const int32_t locals = 8;
  struct Case {
    const script::Ain* image;
    Opcode op;
    std::vector<int32_t> args;
    int32_t function;
    const char* text;
  };
  // A # suffix counts the earlier holders of the same name: function 5 is the third Move, hence
  // Move#2, while function 2 stays bare. Quotes enclose name and suffix together, and quotes
  // inside a string are not escaped. With an invalid library number the function operand falls
  // back to its plain number. 1e20f has no exact float, so its line shows the nearest one in full.
  const std::vector<Case> cases = {
      {&image, Opcode::CALLFUNC, {3}, -1, "0x00001234: CALLFUNC main"},
      {&image, Opcode::CALLFUNC, {2}, -1, "0x00001234: CALLFUNC Move"},
      {&image, Opcode::CALLFUNC, {5}, -1, "0x00001234: CALLFUNC Move#2"},
      {&image, Opcode::CALLFUNC, {6}, -1, "0x00001234: CALLFUNC \"my func\""},
      {&image, Opcode::CALLFUNC, {7}, -1, "0x00001234: CALLFUNC \"my func#1\""},
      {&image, Opcode::CALLFUNC, {99}, -1, "0x00001234: CALLFUNC <invalid function number: 99>"},
      {&image, Opcode::CALLFUNC, {-1}, -1, "0x00001234: CALLFUNC <invalid function number: -1>"},
      {&image, Opcode::CALLFUNC, {9}, -1, "0x00001234: CALLFUNC \xE3\x81\x82"},  // decoded from the game encoding
      {&image, Opcode::S_PUSH, {0}, -1, "0x00001234: S_PUSH \"say \"hi\"\""},
      {&image, Opcode::S_PUSH, {1}, -1, "0x00001234: S_PUSH <invalid string number: 1>"},
      {&image, Opcode::MSG, {0}, -1, "0x00001234: MSG 0 ; Hello"},
      {&image, Opcode::MSG, {5}, -1, "0x00001234: MSG <invalid message number: 5>"},
      {&image, Opcode::CALLHLL, {2, 7, 0}, -1, "0x00001234: CALLHLL \"Lib Two\" Seven 0"},
      {&image,
       Opcode::CALLHLL,
       {2, 8, 0},
       -1,
       "0x00001234: CALLHLL \"Lib Two\" <invalid library function number: 8> 0"},
      {&image, Opcode::CALLHLL, {9, 7, 0}, -1, "0x00001234: CALLHLL <invalid library number: 9> 7 0"},
      {&image, Opcode::CALLSYS, {29}, -1, "0x00001234: CALLSYS <invalid syscall number: 29>"},
      {&image, Opcode::CALLSYS, {-1}, -1, "0x00001234: CALLSYS <invalid syscall number: -1>"},
      {&image, Opcode::CALLSYS, {19}, -1, "0x00001234: CALLSYS system.GetFuncStackName"},
      {&image, Opcode::F_PUSH, {std::bit_cast<int32_t>(1.5f)}, -1, "0x00001234: F_PUSH 1.500000"},
      {&image, Opcode::F_PUSH, {std::bit_cast<int32_t>(1e20f)}, -1, "0x00001234: F_PUSH 100000002004087734272.000000"},
      {&image, Opcode::JUMP, {0x40}, -1, "0x00001234: JUMP 0x00000040"},
      {&image, Opcode::SH_LOCALREF, {2}, -1, "0x00001234: SH_LOCALREF 2"},
      {&image, Opcode::SH_LOCALREF, {2}, locals, "0x00001234: SH_LOCALREF i#1"},
      {&image, Opcode::SH_LOCALREF, {1}, locals, "0x00001234: SH_LOCALREF x"},
      {&image, Opcode::SH_LOCALREF, {4}, locals, "0x00001234: SH_LOCALREF \"the val#1\""},
      {&image, Opcode::SH_LOCALREF, {5}, locals, "0x00001234: SH_LOCALREF <invalid local variable number: 5>"},
      {&image, Opcode::SH_GLOBALREF, {0}, -1, "0x00001234: SH_GLOBALREF \"g one\""},
      {&image, Opcode::SH_GLOBALREF, {1}, -1, "0x00001234: SH_GLOBALREF <invalid global number: 1>"},
      {&image, Opcode::NEW, {0, 3}, -1, "0x00001234: NEW Pt 3"},
      {&image, Opcode::SR_REF, {1}, -1, "0x00001234: SR_REF <invalid struct number: 1>"},
      {&image, Opcode::DG_CALLBEGIN, {0}, -1, "0x00001234: DG_CALLBEGIN Dg"},
      {&image, Opcode::DG_CALLBEGIN, {1}, -1, "0x00001234: DG_CALLBEGIN <invalid delegate number: 1>"},
      {&no_files, Opcode::EOF_, {4}, -1, "0x00001234: EOF 4"},
      {&with_files, Opcode::EOF_, {0}, -1, "0x00001234: EOF \"a b.jaf\""},
      {&with_files, Opcode::EOF_, {1}, -1, "0x00001234: EOF <invalid file number: 1>"},
      {&image, Opcode::SWITCH, {-4}, -1, "0x00001234: SWITCH -4"},
      {&image, Opcode::RETURN, {}, -1, "0x00001234: RETURN"},
  };
  for (const Case& c : cases) EXPECT_EQ(line(*c.image, c.op, c.args, c.function), c.text);
}

// A space in the name brings the quotes; a tab does not.
TEST(Dasm, PushNameRules) {
  struct Case {
    std::string_view name;
    const char* text;
  };
  const Case cases[] = {{"", ""}, {"plain", "plain"}, {"two words", "\"two words\""}, {"tab\there", "tab\there"}};
  for (const Case& c : cases) {
    // The leading > has to survive, which shows that push_name appends to the string it is given.
    std::string out = ">";
    script::dasm::push_name(out, c.name);
    EXPECT_EQ(out, std::string(">") + c.text);
  }
  std::string q;
  script::dasm::push_quoted(q, "");
  EXPECT_EQ(q, "\"\"");
}

TEST(Dasm, WholeImageOneLinePerInstruction) {
  testing_support::AinBuilder b(10);
  b.function("main").emit("PUSH", 1).emit("POP");
  script::Ain image = b.finish().value();
  // Each address is the one before plus 2 bytes of opcode and 4 per operand: FUNC gives 0 + 6 = 6,
  // PUSH 6 + 6 = 0xc, POP 0xc + 2 = 0xe. The builder adds FUNC and ENDFUNC around the emitted
  // code.
  EXPECT_EQ(script::dasm::disassemble(image),
            "0x00000000: FUNC main\n"
            "0x00000006: PUSH 1\n"
            "0x0000000c: POP\n"
            "0x0000000e: ENDFUNC main\n");
}

}  // namespace

}  // namespace dasm_test
