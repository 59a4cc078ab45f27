// Images written by the test writer for every supported version and container
// load back with every declaration intact, and their code walks and
// disassembles to the instructions that were assembled.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "script/ain.h"
#include "script/dasm.h"
#include "script/instructions.h"
#include "testing/assembler.h"

namespace ain_roundtrip_test {

namespace {

using script::AinDataType;
using testing_support::AinBuilder;
using testing_support::Container;
using testing_support::fn;
using testing_support::nested;
using testing_support::type;

// One row of the version matrix. The minor number goes straight to the AinBuilder constructor, and
// it also decides whether rich_image gives Point a vmethod, so version 14 needs two rows.
struct VersionCase {
  int32_t version;
  int32_t minor;  // -1: the builder's default
};

// The rows sit on both sides of the version limits the tests below depend on: 2 for the function
// crc, 5 for global group indexes, 11 for nested array types and the third CALLHLL operand, 12 for
// second variable names, and 14 for enums. Dropping a row can leave one side of a limit untested.
const VersionCase VERSIONS[] = {{0, -1},  {1, -1},  {4, -1}, {6, -1}, {8, -1}, {10, -1},
                                {11, -1}, {12, -1}, {14, 0}, {14, 1}, {15, -1}};

// An image that uses every section and every record field some version has.
AinBuilder rich_image(const VersionCase& vc) {
  const int32_t v = vc.version;
  AinBuilder b(v, vc.minor);
  // String order matters. "hello" is pushed through the index returned here, but Color::ToString
  // further down pushes string 1 by number, so "Red" must stay the second string added. The test
  // also expects exactly two strings.
  int32_t hello = b.string("hello");
  b.string("Red");
  b.message("first message");
  b.message("second");
  b.file_name("main.jaf");
  b.global_group("group");
  // The group index is 3 only from version 5 on. Older rows store 0, which is also what the test
  // expects to read back for them.
  b.global("counter", type(AinDataType::Int), script::AinInitValue::of_int(42), v >= 5 ? 3 : 0);
  // The float is given as its bit pattern: 0x3FC00000 is 1.5, so the comparison after loading is
  // exact and involves no rounding.
  b.global("ratio", type(AinDataType::Float), script::AinInitValue::of_float_bits(0x3FC00000));
  b.global("title", type(AinDataType::String), script::AinInitValue::of_string(core::VexlonString::from_raw("t")));
  // From version 11 an array is a generic Array type wrapped around its element type; before that
  // it is a dedicated code with a rank, here ArrayInt of rank 1. This global gets no initial
  // value, which the test checks through has_initval.
  b.global("plain", v >= 11 ? nested(AinDataType::Array, type(AinDataType::Int)) : type(AinDataType::ArrayInt, -1, 1));

  auto point = b.structure("Point").member("x", type(AinDataType::Int)).member("y", type(AinDataType::Float));
  // Point@0 and Point@1 are named here long before the functions are declared. The test later
  // compares both fields with the indexes those names have in the loaded image, so the names and
  // declarations must stay in step.
  point.constructor("Point@0").destructor("Point@1");
  if (v >= 15 || (v == 14 && vc.minor == 1)) point.vmethod("Point@0");
  // The interface entry names structure 0, which is Point, and not IShape itself. That is why the
  // test expects is_interface to be true on Point and false on structure 1.
  if (v >= 11) b.structure("IShape").interface(0, 0);

  int32_t lib = b.library("Math");
  b.library_function(lib, "Max", type(AinDataType::Int),
                     {{"a", type(AinDataType::Int)}, {"b", type(AinDataType::Int)}});
  b.library_function(lib, "Noop", type(AinDataType::Void));
  b.function_type("Callback", type(AinDataType::Void), {{"n", type(AinDataType::Int)}});
  b.delegate("Handler", type(AinDataType::Int), {{"s", type(AinDataType::String)}});

  // The crc of 77 survives loading only from version 2 on; for versions 0 and 1 the test expects 0
  // instead.
  auto main = b.function("main").returns(AinDataType::Int).local("i", AinDataType::Int).crc(77);
  if (v >= 11) main.lambda(0);
  main.label("top");
  main.emit("PUSH", 1);
  main.emit("S_PUSH", hello);
  main.emit("F_PUSH", 1.5f);
  main.emit("CALLFUNC", fn("Point@0"));
  // CALLHLL takes three operands from version 11 and two in the older versions listed. The builder
  // rejects a wrong count when the image is built, so the two forms cannot share one line.
  if (v >= 11) {
    main.emit("CALLHLL", lib, 0, 2);
  } else {
    main.emit("CALLHLL", lib, 0);
  }
  main.emit("SH_IF_LOC_LT_IMM", 0, 10, testing_support::label("top"));
  main.emit("SWITCH", 0);
  // This label has two users outside the function body: the first case of the switch table and the
  // scenario label "opening". Renaming it means changing both.
  main.label("case1");
  main.emit("MSG", 1);
  main.jump("JUMP", "top");
  main.label("out");
  main.emit("RETURN");
  main.end();
  b.function("Point@0").arg("self", type(AinDataType::Int)).emit("RETURN");
  b.function("Point@1").emit("RETURN");
  // The three arguments matter. The loader finds the message function by name and argument count,
  // so with fewer arguments the message_function check in the test would no longer hold.
  b.function("message").arg("a", AinDataType::Int).arg("b", AinDataType::Int).arg("c", AinDataType::Int);
  b.switch_table(2, std::string("out"), {{1, "case1"}, {2, "top"}});
  b.scenario_label("opening", "case1");
  // Both entry points name the same function, which lets the test compare onjump_function with the
  // expected main_function.
  b.set_main("main");
  b.set_onjump("main");
  if (v >= 14) {
    // The enumeration is declared with a name and no values. The value 7 and the index of "Red"
    // appear only as the operands of PUSH and S_PUSH in Color::ToString, and the test expects the
    // loaded enum to hold exactly that pair.
    b.enumeration("Color");
    b.function("Color::ToString").emit("PUSH", 7).emit("S_PUSH", 1);
  }
  b.ain().keycode = 0x1234;
  b.ain().game_version = 3;
  return b;
}

// Eleven version rows, three containers and two message formats give 66 images. The trace names
// the combination, since a bare failure inside these loops would not say which image caused it.
TEST(AinRoundTrip, EveryVersionAndContainerLoads) {
  for (const VersionCase& vc : VERSIONS) {
    for (Container c : {Container::Plain, Container::Compressed, Container::Scrambled}) {
      for (bool msg1 : {false, true}) {
        SCOPED_TRACE(testing::Message() << "version " << vc.version << " minor " << vc.minor << " container "
                                        << static_cast<int>(c) << (msg1 ? " MSG1" : " MSG0"));
        AinBuilder b = rich_image(vc);
        // The finished in-memory image is the reference for addresses, indexes and code. The bytes
        // that get loaded come from the same builder, so both sides describe the same
        // declarations.
        auto expected = b.finish();
        ASSERT_TRUE(expected) << expected.error();
        testing_support::AinWriteOptions options;
        options.msg1 = msg1;
        auto file = b.build(c, options);
        ASSERT_TRUE(file) << file.error();
        auto ain = script::Ain::create(*file);
        ASSERT_TRUE(ain) << ain.error().message();
        const int32_t v = vc.version;

        EXPECT_EQ(ain->version, v);
        // Version 14 keeps the minor number from its row. Version 6 reports 1 when its messages
        // are written as MSG1, and the remaining combinations report 0. For example, version 6
        // with MSG0 gives 0, as does version 8 with MSG1.
        int32_t minor = v == 14 ? vc.minor : (v == 6 && msg1 ? 1 : 0);
        EXPECT_EQ(ain->minor_version, minor);
        EXPECT_EQ(ain->keycode, 0x1234);
        EXPECT_EQ(ain->game_version, 3);
        EXPECT_EQ(ain->code, expected->code);
        EXPECT_EQ(ain->main_function, expected->main_function);
        EXPECT_EQ(ain->onjump_function, expected->main_function);
        EXPECT_EQ(ain->message_function, *ain->function_index_str("message"));

        ASSERT_EQ(ain->functions.size(), expected->functions.size());
        for (std::size_t i = 0; i < ain->functions.size(); ++i) {
          const auto& got = ain->functions[i];
          const auto& want = expected->functions[i];
          EXPECT_EQ(got.name.view(), want.name.view());
          EXPECT_EQ(got.address, want.address);
          EXPECT_EQ(got.nr_args, want.nr_args);
          EXPECT_EQ(got.vars.size(), want.vars.size());
          EXPECT_EQ(got.crc, v >= 2 ? want.crc : 0);
          EXPECT_EQ(got.return_type.data, want.return_type.data);
        }
        const auto& main = ain->functions[ain->main_function];
        ASSERT_EQ(main.vars.size(), 1u);
        EXPECT_EQ(main.vars[0].name.view(), "i");
        EXPECT_EQ(main.vars[0].name2.has_value(), v >= 12);

        // The counts use ASSERT because the lines after them index into the list; a short list
        // must stop the test before an access past its end.
        ASSERT_EQ(ain->globals.size(), 4u);
        EXPECT_EQ(ain->globals[0].initval, script::AinInitValue::of_int(42));
        EXPECT_EQ(ain->globals[0].group_index, v >= 5 ? 3 : 0);
        EXPECT_EQ(ain->globals[1].initval, script::AinInitValue::of_float_bits(0x3FC00000));
        EXPECT_EQ(ain->globals[2].initval.string.view(), "t");
        EXPECT_FALSE(ain->globals[3].has_initval);
        EXPECT_EQ(ain->globals[3].type, expected->globals[3].type);
        EXPECT_EQ(ain->global_index(core::VexlonString::from_raw("ratio").bytes()), 1);

        ASSERT_EQ(ain->structs.size(), expected->structs.size());
        const auto& point = ain->structs[0];
        EXPECT_EQ(point.members.size(), 2u);
        EXPECT_EQ(point.members[1].type.data, AinDataType::Float);
        EXPECT_EQ(point.members[1].kind, script::AinVariableKind::Member);
        EXPECT_EQ(point.constructor, *ain->function_index_str("Point@0"));
        EXPECT_EQ(point.destructor, *ain->function_index_str("Point@1"));
        EXPECT_EQ(point.vmethods, expected->structs[0].vmethods);
        if (v >= 11) {
          EXPECT_TRUE(point.is_interface);
          EXPECT_FALSE(ain->structs[1].is_interface);
        }

        ASSERT_EQ(ain->libraries.size(), 1u);
        ASSERT_EQ(ain->libraries[0].functions.size(), 2u);
        EXPECT_EQ(ain->libraries[0].functions[0].arguments.size(), 2u);
        EXPECT_EQ(ain->libraries[0].functions[0].arguments[1].name.view(), "b");
        EXPECT_EQ(ain->library_index_str("Math"), 0);

        EXPECT_EQ(ain->function_types.size(), 1u);
        ASSERT_EQ(ain->delegates.size(), 1u);
        EXPECT_EQ(ain->delegates[0].vars[0].type.data, AinDataType::String);
        EXPECT_EQ(ain->delegates[0].nr_args, 1);

        ASSERT_EQ(ain->switches.size(), 1u);
        EXPECT_EQ(ain->switches[0].cases[0].address, expected->switches[0].cases[0].address);
        EXPECT_EQ(ain->scenario_labels[0].address, expected->scenario_labels[0].address);
        ASSERT_EQ(ain->messages.size(), 2u);
        EXPECT_EQ(ain->messages[0].view(), "first message");
        EXPECT_EQ(ain->strings.size(), 2u);
        EXPECT_EQ(ain->file_names.size(), 1u);
        EXPECT_EQ(ain->global_groups.size(), 1u);
        // The cursor gives back every instruction as the assembler's own
        // operand counts decode the written code.
        auto cursor = script::InstructionCursor::new_at(*ain, 0);
        // pc is worked out independently of the cursor. An instruction is a two-byte opcode
        // followed by four bytes per operand, so PUSH with one operand moves pc by 6 and a
        // three-operand CALLHLL by 14. The loop ends when no whole opcode is left.
        std::size_t pc = 0;
        while (pc + 2 <= expected->code.size()) {
          auto ins = cursor.next();
          ASSERT_TRUE(ins) << "at " << pc;
          uint16_t op = core::u16_at(expected->code, pc);
          uint32_t n = testing_support::asm_opcodes::operand_count(op, v);
          EXPECT_EQ(ins->address, pc);
          EXPECT_EQ(ins->raw_opcode, op);
          // This has to be fatal: n bounds the operand comparison and sets the next pc, so a
          // disagreement here would make the later checks meaningless.
          ASSERT_EQ(ins->info.nr_args, n) << ins->info.name;
          for (uint32_t k = 0; k < n; ++k) {
            EXPECT_EQ(ins->args[k], static_cast<int32_t>(core::u32_at(expected->code, pc + 2 + 4 * k)));
          }
          pc += 2 + 4 * n;
        }
        EXPECT_FALSE(cursor.next());
        std::string listing = script::dasm::disassemble(*ain);
        EXPECT_EQ(listing.find("<invalid"), std::string::npos) << listing;
        EXPECT_NE(listing.find("CALLFUNC Point@0"), std::string::npos) << listing;
        if (v >= 14) {
          ASSERT_EQ(ain->enums.size(), 1u);
          ASSERT_EQ(ain->enums[0].values.size(), 1u);
          EXPECT_EQ(ain->enums[0].values[0].first.view(), "Red");
          EXPECT_EQ(ain->enums[0].values[0].second, 7);
        }
      }
    }
  }
}

// Assemble, load, walk: the cursor gives back each instruction with its
// operands, in order, and the disassembler names them.
TEST(AinRoundTrip, AssembledTextWalksBack) {
  // Declaration order fixes the numbers used in the text. helper is function 0 and main is
  // function 1, Sys with its Log function is library 0 function 0, and Pair is structure 0. The
  // listing should show those names in place of the numbers.
  const char* text = R"(
.version 11
.global score Int 5
.struct Pair
.member a Int
.library Sys
.hll Log Void text:String
.function helper Int
.arg n Int
  PUSH 2
  RETURN
.end
.function main
.local count Int
top:
  PUSH -3
  F_PUSH 0.5
  S_PUSH "say \"hi\""
  CALLFUNC &helper
  CALLHLL 0 0 1
  SH_LOCALINC 0
  IFZ top
  NEW 0 1
.end
.main main
)";
  auto file = testing_support::assemble(text, Container::Compressed);
  ASSERT_TRUE(file) << file.error();
  auto ain = script::Ain::create(*file);
  ASSERT_TRUE(ain) << ain.error().message();
  EXPECT_EQ(ain->globals[0].initval, script::AinInitValue::of_int(5));
  EXPECT_EQ(ain->strings[0].view(), "say \"hi\"");
  EXPECT_EQ(ain->main_function, 1);

  // Start at main's FUNC marker so the cursor knows whose locals it sees.
  auto c = script::InstructionCursor::new_at(*ain, ain->functions[1].address - 6);
  std::vector<std::string> lines;
  while (auto ins = c.next()) lines.push_back(script::dasm::format_instruction(*ain, *ins));
  // The label top stands before main's first instruction, so it resolves to main's own address.
  // The IFZ check below relies on that.
  const uint32_t a = ain->functions[1].address;
  // These are fragments searched for within each line, not whole lines. The IFZ entry stops at 0x
  // because its address is known only after assembly; it is checked in full below. The inner
  // quotes of the string are listed without backslashes.
  std::vector<std::string> want_tail = {
      "FUNC main",       "PUSH -3",           "F_PUSH 0.500000",   "S_PUSH \"say \"hi\"\"",
      "CALLFUNC helper", "CALLHLL Sys Log 1", "SH_LOCALINC count", "IFZ 0x",
      "NEW Pair 1",      "ENDFUNC main"};
  ASSERT_EQ(lines.size(), want_tail.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].find(want_tail[i]), std::string::npos) << lines[i];
  }
  char top[32];
  std::snprintf(top, sizeof top, "IFZ 0x%08x", a);
  EXPECT_NE(lines[7].find(top), std::string::npos) << lines[7];
}

// The builder calls themselves return no error: a mistake is remembered or discovered later and
// comes out of build(). A fresh builder per case keeps one mistake from hiding or changing the
// next message.
TEST(AinBuilder, ReportsMistakes) {
  struct Case {
    const char* name;
    std::function<void(AinBuilder&)> build;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"unknown mnemonic", [](AinBuilder& b) { b.function("f").emit("PUSHH", 1); }, "unknown mnemonic PUSHH"},
      {"operand count", [](AinBuilder& b) { b.function("f").emit("CALLHLL", 0, 0); },
       "CALLHLL takes 3 operands in version 11, got 2"},
      {"undefined label", [](AinBuilder& b) { b.function("f").jump("JUMP", "nowhere"); }, "undefined label nowhere"},
      {"repeated label", [](AinBuilder& b) { b.function("f").label("x").label("x"); }, "label x defined twice"},
      {"undefined function", [](AinBuilder& b) { b.function("f").emit("CALLFUNC", fn("g")); }, "undefined function g"},
  };
  for (const Case& c : cases) {
    AinBuilder b(11);
    c.build(b);
    auto r = b.build();
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

TEST(Assembler, TextFormMistakes) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"PUSH 1\n", "the text must start with a .version line"},
      {".version 10\nPUSH 1\n", "line 2: instruction outside a function"},
      {".version 10\n.function f\n.local x Integer\n", "line 3: unknown type Integer"},
      {".version 10\n.function f\n  S_PUSH \"open\n", "line 3: unterminated string"},
      {".version 10\n.frobnicate\n", "line 2: cannot read .frobnicate"},
      {".version 10\n.function f\n  CALLHLL 0 0 0\n", "line 3: CALLHLL takes 2 operands in version 10, got 3"},
      {".version 10\n.function f\n  PUSH 1\n  PUSHH 1\n", "line 4: unknown mnemonic PUSHH"},
  };
  for (const Case& c : cases) {
    auto r = testing_support::assemble(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace

}  // namespace ain_roundtrip_test
