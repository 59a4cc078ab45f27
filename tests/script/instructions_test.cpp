// The opcode and system-call tables, the version rule, the instruction cursor
// and stack-slot counts of data types.
#include "script/instructions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "script/ain.h"
#include "testing/assembler.h"

namespace instructions_test {

namespace {

using script::AinDataType;
using script::ArgKind;
using script::InstructionCursor;
using script::Opcode;
namespace instructions = script::instructions;

// The predicate is a plain function pointer, so callers can pass only lambdas without captures.
// The result is a set, which makes the comparison with split() independent of table order.
std::set<std::string> names_where(bool (*pred)(const script::InstructionInfo&)) {
  std::set<std::string> out;
  for (const auto& e : instructions::OPCODES) {
    if (pred(e)) out.insert(e.name);
  }
  return out;
}

// Repeated, leading and trailing spaces give no empty names, because a piece is kept only when j >
// i. The lists passed in are adjacent literals that the compiler joins, so each one but the last
// must end in a space or two names fuse into one.
std::set<std::string> split(const std::string& s) {
  std::set<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find(' ', i);
    if (j == std::string::npos) j = s.size();
    if (j > i) out.insert(s.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Other code indexes OPCODES directly by opcode, which works only while every row sits at its own
// number. The size is an ASSERT because the fixed indices below depend on it: 273 rows end at
// 0x110.
TEST(OpcodeTable, IndexIsOpcodeAndNamesAreUnique) {
  ASSERT_EQ(instructions::OPCODES.size(), 273u);
  std::set<std::string> seen;
  for (std::size_t i = 0; i < instructions::OPCODES.size(); ++i) {
    EXPECT_EQ(instructions::OPCODES[i].opcode, i);
    // insert().second is false for a name already seen, so a duplicate fails here and not only in
    // the reverse lookup on the next check.
    EXPECT_TRUE(seen.insert(instructions::OPCODES[i].name).second) << instructions::OPCODES[i].name;
    EXPECT_EQ(instructions::from_name(instructions::OPCODES[i].name), static_cast<Opcode>(i));
  }
  EXPECT_EQ(instructions::from_name("NOPE"), std::nullopt);
  // The table name has no underscore although the enumerator is EOF_, since EOF is a macro of the
  // C standard library.
  EXPECT_STREQ(instructions::OPCODES[0x062].name, "EOF");
  EXPECT_STREQ(instructions::OPCODES[0x110].name, "X_TO_STR");
}

// The engine's table and the assembler's own list were written apart; they
// must agree on every name and every operand count on both sides of the
// version-11 rule.
TEST(OpcodeTable, AgreesWithTheAssemblersOwnList) {
  for (uint16_t op = 0; op < 273; ++op) {
    EXPECT_EQ(testing_support::asm_opcodes::mnemonic(op), instructions::OPCODES[op].name);
    // Versions 10 and 11 lie on either side of the rule; 4 and 14 check that nothing else changes
    // further away from it.
    for (int32_t version : {4, 10, 11, 14}) {
      EXPECT_EQ(testing_support::asm_opcodes::operand_count(op, version), instructions::operand_count(op, version))
          << instructions::OPCODES[op].name << " version " << version;
    }
  }
}

// The comparison is exact in both directions: an opcode that becomes implemented must leave this
// list, and a new row with implemented == 0 must join it.
TEST(OpcodeTable, UnimplementedOpcodes) {
  EXPECT_EQ(names_where([](const script::InstructionInfo& e) { return e.implemented == 0; }),
            split("CMP S_REFREF SF_CREATE SF_CREATEPIXEL SF_CREATEALPHA SR_REFREF S_LENGTHBYTE2 SP_DEC S_PUSHBACK "
                  "S_POPBACK S_ERASE SH_A_FIND_SREF A_SORT_MEM DG_ERASE OP_0X102 X_GETENV X_SET X_ICAST X_OP_SET "
                  "OP_0X107 OP_0X108 OP_0X109 X_DUP X_MOV X_REF X_ASSIGN X_A_INIT X_A_SIZE X_TO_STR"));
}

// An ip_inc of 0 does not mean an instruction without length. DG_CALL has two operands and still
// has 0 here, so its size must come from nr_args.
TEST(OpcodeTable, InstructionsThatSetThePointerThemselves) {
  EXPECT_EQ(names_where([](const script::InstructionInfo& e) { return e.ip_inc == 0; }),
            split("JUMP IFZ IFNZ RETURN CALLFUNC MSG CALLMETHOD SWITCH STRSWITCH SJUMP CALLFUNC2 SH_IF_LOC_LT_IMM "
                  "SH_IF_LOC_GE_IMM SH_IF_STRUCTREF_NE_LOCALREF SH_IF_STRUCTREF_GT_IMM "
                  "SH_STRUCTREF_CALLMETHOD_NO_PARAM SH_STRUCTREF2_CALLMETHOD_NO_PARAM SH_IF_STRUCTREF_Z "
                  "SH_IF_STRUCT_A_NOT_EMPTY SH_IF_LOC_GT_IMM SH_IF_STRUCTREF_NE_IMM THISCALLMETHOD_NOPARAM "
                  "SH_IF_LOC_NE_IMM SH_IF_STRUCTREF_EQ_IMM SH_IF_SREF_NE_STR0 DG_CALL"));
  // For the remaining rows the step is the encoded length, 2 bytes of opcode and 4 per operand, so
  // one operand gives 6.
  for (const auto& e : instructions::OPCODES) {
    if (e.ip_inc != 0) {
      EXPECT_EQ(e.ip_inc, 2 + 4 * e.nr_args) << e.name;
    }
  }
}

// These are the raw rows, before the version rule is applied. That is why NEW and DG_STR_TO_METHOD
// have an operand kind but nr_args 0, and CALLHLL only two operands: info() supplies the larger
// counts from version 11 on.
TEST(OpcodeTable, SampleRowsOfEveryColumn) {
  struct Row {
    Opcode op;
    uint32_t nr_args, pops, pushes;
    std::array<ArgKind, 3> kinds;
  };
  const Row rows[] = {
      {Opcode::PUSH, 1, 0, 1, {ArgKind::Int}},
      {Opcode::DUP2_X1, 0, 3, 5, {}},
      {Opcode::A_FIND, 0, 6, 1, {}},
      {Opcode::CALLHLL, 2, 0, 0, {ArgKind::Library, ArgKind::LibFunc}},
      {Opcode::SH_IF_LOC_LT_IMM, 3, 0, 0, {ArgKind::Local, ArgKind::Int, ArgKind::Address}},
      {Opcode::SH_STRUCTREF2_CALLMETHOD_NO_PARAM, 3, 0, 0, {ArgKind::Int, ArgKind::Int, ArgKind::Function}},
      {Opcode::SH_LOCALREFREF, 1, 0, 2, {ArgKind::Local}},
      {Opcode::EOF_, 1, 0, 0, {ArgKind::File}},
      {Opcode::DG_CALL, 2, 0, 0, {ArgKind::Delegate, ArgKind::Address}},
      {Opcode::SWITCH, 1, 1, 0, {ArgKind::Switch}},
      {Opcode::CALLSYS, 1, 0, 0, {ArgKind::Syscall}},
      {Opcode::NEW, 0, 0, 0, {ArgKind::Struct}},
      {Opcode::DG_STR_TO_METHOD, 0, 2, 1, {ArgKind::Delegate}},
  };
  for (const Row& r : rows) {
    const auto& e = instructions::OPCODES[static_cast<std::size_t>(r.op)];
    EXPECT_EQ(e.nr_args, r.nr_args) << e.name;
    EXPECT_EQ(e.pops, r.pops) << e.name;
    EXPECT_EQ(e.pushes, r.pushes) << e.name;
    // All three kinds are compared, also those past nr_args. Kinds a row leaves out are
    // value-initialised, so the table must hold the zero enumerator there.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(e.arg_kinds[k], r.kinds[k]) << e.name << " operand " << k;
  }
  // A_FIND pops six values, so index 5 is the last one it takes from the stack.
  const auto& a_find = instructions::OPCODES[static_cast<std::size_t>(Opcode::A_FIND)];
  EXPECT_EQ(a_find.in_kinds[5], ArgKind::Function);
  const auto& fa = instructions::OPCODES[static_cast<std::size_t>(Opcode::F_ASSIGN)];
  EXPECT_EQ(fa.in_kinds[2], ArgKind::Float);
  EXPECT_EQ(fa.out_kind, ArgKind::Float);
  EXPECT_EQ(instructions::OPCODES[static_cast<std::size_t>(Opcode::S_PUSH)].out_kind, ArgKind::String);
}

// Each added operand lengthens the step by 4, as in CALLHLL from 10 to 14. Two rows differ:
// DG_STR_TO_METHOD pops one value less when it gains its operand, and CALLMETHOD keeps ip_inc 0.
// OBJSWAP at 15 shows that the rule is a lower bound and not a match on 11 alone.
TEST(OpcodeTable, VersionRule) {
  struct Row {
    Opcode op;
    int32_t version;
    uint32_t nr_args, ip_inc, pops;
  };
  const Row rows[] = {
      {Opcode::CALLHLL, 10, 2, 10, 0},
      {Opcode::CALLHLL, 11, 3, 14, 0},
      {Opcode::NEW, 10, 0, 2, 0},
      {Opcode::NEW, 11, 2, 10, 0},
      {Opcode::S_MOD, 10, 0, 2, 3},
      {Opcode::S_MOD, 11, 1, 6, 3},
      {Opcode::OBJSWAP, 10, 0, 2, 5},
      {Opcode::OBJSWAP, 15, 1, 6, 5},
      {Opcode::DG_STR_TO_METHOD, 10, 0, 2, 2},
      {Opcode::DG_STR_TO_METHOD, 11, 1, 6, 1},
      {Opcode::CALLMETHOD, 11, 1, 0, 0},
  };
  for (const Row& r : rows) {
    auto e = instructions::info(static_cast<uint16_t>(r.op), r.version);
    EXPECT_EQ(e.nr_args, r.nr_args) << e.name << " v" << r.version;
    EXPECT_EQ(e.ip_inc, r.ip_inc) << e.name << " v" << r.version;
    EXPECT_EQ(e.pops, r.pops) << e.name << " v" << r.version;
  }
  // CALLMETHOD keeps one operand across the rule but its meaning changes: a function number up to
  // version 10, a plain integer from 11. Reading it as a function in a newer image would name the
  // wrong thing.
  EXPECT_EQ(instructions::info(static_cast<uint16_t>(Opcode::CALLMETHOD), 10).arg_kinds[0], ArgKind::Function);
  EXPECT_EQ(instructions::info(static_cast<uint16_t>(Opcode::CALLMETHOD), 11).arg_kinds[0], ArgKind::Int);
  auto nw = instructions::info(static_cast<uint16_t>(Opcode::NEW), 11);
  EXPECT_EQ(nw.arg_kinds[0], ArgKind::Struct);
  EXPECT_EQ(nw.arg_kinds[1], ArgKind::Int);
}

TEST(SyscallTable, CodesNamesAndSignatures) {
  ASSERT_EQ(instructions::SYSCALLS.size(), 29u);
  for (std::size_t i = 0; i < 29; ++i) {
    EXPECT_EQ(instructions::SYSCALLS[i].code, i);
    EXPECT_TRUE(instructions::SYSCALLS[i].implemented);
    // Type slots past nr_args must be 0 up to the full eight, so stale entries in a shortened
    // signature are caught.
    for (std::size_t k = instructions::SYSCALLS[i].nr_args; k < 8; ++k)
      EXPECT_EQ(instructions::SYSCALLS[i].arg_types[k], 0);
  }
  const auto& group_save = instructions::SYSCALLS[24];
  EXPECT_STREQ(group_save.name, "system.GroupSave");
  EXPECT_EQ(group_save.nr_args, 4u);
  EXPECT_EQ(group_save.arg_types[3], 18);
  EXPECT_EQ(group_save.return_type, AinDataType::Int);
  EXPECT_STREQ(instructions::SYSCALLS[0].name, "system.Exit");
  EXPECT_EQ(instructions::SYSCALLS[22].arg_types[2], 24);
  EXPECT_EQ(instructions::SYSCALLS[27].return_type, AinDataType::Bool);
  EXPECT_STREQ(instructions::SYSCALLS[28].name, "system.CopySaveFile");
}

// Only version and code are set, so the cursor tests run without any function or name tables. The
// code is taken by value, which leaves the caller's vector usable for its size afterwards.
script::Ain image_with_code(std::vector<uint8_t> code, int32_t version = 10) {
  script::Ain ain;
  ain.version = version;
  ain.code = std::move(code);
  return ain;
}

// Code words are little-endian: 0x4061 is stored as 61 40.
void put16(std::vector<uint8_t>& c, uint16_t v) {
  c.push_back(static_cast<uint8_t>(v));
  c.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& c, int32_t v) {
  // The value is made unsigned before the shift so that a negative operand yields its two's
  // complement bytes; -1 becomes four bytes of FF.
  for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Both words read as opcode 0x61 once the upper bits are dropped, and raw_opcode keeps the word as
// stored. Only 0x4061 counts as marked, yet both enter function 5, already for the FUNC
// instruction itself.
TEST(InstructionCursor, MarkedFuncWordTracksTheFunction) {
  for (uint16_t word : {uint16_t{0x4061}, uint16_t{0xC061}}) {
    std::vector<uint8_t> code;
    put16(code, word);
    put32(code, 5);
    script::Ain ain = image_with_code(code);
    auto c = InstructionCursor::new_at(ain, 0);
    auto ins = c.current();
    ASSERT_TRUE(ins);
    EXPECT_EQ(ins->info.opcode, 0x61);
    EXPECT_EQ(ins->raw_opcode, word);
    EXPECT_EQ(ins->marked, word == 0x4061);
    EXPECT_EQ(ins->current_function, 5);
    EXPECT_EQ(ins->args[0], 5);
  }
}

TEST(InstructionCursor, InvalidPositionsAndOpcodesReadAsPush) {
  std::vector<uint8_t> code;
  // 0x0200 is past the last opcode, 0x110. Read as PUSH it takes 6 bytes, which is what brings the
  // next step to the POP at 6.
  put16(code, 0x0200);
  put32(code, 1);
  put16(code, 0x0001);  // POP
  script::Ain ain = image_with_code(code);
  auto c = InstructionCursor::new_at(ain, 0);
  EXPECT_STREQ(c.info().name, "PUSH");
  c.step();
  EXPECT_EQ(c.position(), 6u);
  EXPECT_STREQ(c.info().name, "POP");

  // At position 7 of 8 only one byte is left, too few for an opcode. current() and next() give
  // nothing and next() does not move, while info() still answers with PUSH.
  c.seek(static_cast<uint32_t>(code.size() - 1));
  EXPECT_FALSE(c.current());
  EXPECT_STREQ(c.info().name, "PUSH");
  EXPECT_FALSE(c.next());
  EXPECT_EQ(c.position(), code.size() - 1);

  // Stepping at the top of the address space saturates instead of wrapping.
  c.seek(0xFFFFFFFEu);
  // An invalid position steps like PUSH, by 6, which would wrap 0xFFFFFFFE round to 4 and restart
  // a walk near the beginning.
  c.step();
  EXPECT_EQ(c.position(), 0xFFFFFFFFu);
}

TEST(InstructionCursor, OperandsBeyondTheCodeReadAsZero) {
  std::vector<uint8_t> code;
  put16(code, static_cast<uint16_t>(Opcode::CALLHLL));
  put32(code, 7);
  code.push_back(9);  // two bytes of the second operand only
  code.push_back(0);
  script::Ain ain = image_with_code(code);
  auto ins = InstructionCursor::new_at(ain, 0).current();
  ASSERT_TRUE(ins);
  EXPECT_EQ(ins->args[0], 7);
  // An operand is read whole or not at all: putting together the two bytes present would give 9.
  EXPECT_EQ(ins->args[1], 0);
}

// FUNC reports the function it enters and ENDFUNC the one it returns to, so the four markers give
// 3, 7, 3 and -1 for outside any function.
TEST(InstructionCursor, NestedFunctionMarkers) {
  std::vector<uint8_t> code;
  for (auto [op, arg] : {std::pair{0x61, 3}, {0x61, 7}, {0x7E, 7}, {0x7E, 3}}) {
    put16(code, static_cast<uint16_t>(op));
    put32(code, arg);
  }
  script::Ain ain = image_with_code(code);
  auto c = InstructionCursor::new_at(ain, 0);
  std::vector<int32_t> seen;
  while (auto ins = c.next()) seen.push_back(ins->current_function);
  EXPECT_EQ(seen, (std::vector<int32_t>{3, 7, 3, -1}));
}

TEST(InstructionCursor, DeepNestingDropsTheOldestAndStrayEndfuncGivesNone) {
  std::vector<uint8_t> code;
  for (int i = 0; i < 18; ++i) {
    put16(code, 0x61);
    put32(code, 100 + i);
  }
  for (int i = 0; i < 18; ++i) {
    put16(code, 0x7E);
    // The operand is 0 instead of the matching number, so the function restored after ENDFUNC can
    // come only from the stack.
    put32(code, 0);
  }
  script::Ain ain = image_with_code(code);
  auto c = InstructionCursor::new_at(ain, 0);
  std::vector<int32_t> seen;
  while (auto ins = c.next()) seen.push_back(ins->current_function);
  // After 18 FUNC markers the stack holds 116 .. 101 (16 entries); 100 and
  // the outermost -1 were pushed out, so the 17th ENDFUNC finds -1.
  ASSERT_EQ(seen.size(), 36u);
  // Indices 0 to 17 are the FUNC markers, 18 to 35 the ENDFUNC ones. The sixteenth ENDFUNC, at 33,
  // takes the last saved entry, 101; the two after it find the stack empty.
  EXPECT_EQ(seen[17], 117);
  EXPECT_EQ(seen[18], 116);
  EXPECT_EQ(seen[33], 101);
  EXPECT_EQ(seen[34], -1);
  EXPECT_EQ(seen[35], -1);
}

TEST(InstructionCursor, FuncAtAddressZeroIsCountedBeforeMovingAway) {
  std::vector<uint8_t> code;
  put16(code, 0x61);
  put32(code, 4);
  put16(code, 0x01);
  script::Ain ain = image_with_code(code);
  // The cursor is opened at 6, past the FUNC at 0, and must still know function 4 there although
  // the caller never stepped over that marker.
  auto c = InstructionCursor::new_at(ain, 6);
  EXPECT_EQ(c.current_function(), 4);
  EXPECT_STREQ(c.info().name, "POP");
}

TEST(InstructionCursor, VersionRuleChangesTheStep) {
  std::vector<uint8_t> code;
  put16(code, static_cast<uint16_t>(Opcode::CALLHLL));
  for (int i = 0; i < 3; ++i) put32(code, 0);
  // The bytes are the same for both versions. Under 10 the step ends at 2 + 4 * 2 = 10, before the
  // third word, and under 11 at 14, the end of the code.
  for (auto [version, next] : {std::pair{10, 10u}, {11, 14u}}) {
    script::Ain ain = image_with_code(code, version);
    auto c = InstructionCursor::new_at(ain, 0);
    c.step();
    EXPECT_EQ(c.position(), next) << version;
  }
}

TEST(TypeSlotCount, Table) {
  using testing_support::nested;
  using testing_support::type;
  struct Row {
    script::AinType t;
    int32_t version;
    int32_t slots;
  };
  std::vector<Row> rows;
  // Option adds one slot to those of its inner type: Int has 1, so two levels give 3, and Option
  // of Void further down gives 0 + 1. Without an inner type it counts 2.
  rows.push_back({nested(AinDataType::Option, nested(AinDataType::Option, type(AinDataType::Int))), 14, 3});
  rows.push_back({type(AinDataType::Option), 14, 2});
  // Wrap depends on both inner type and version: around Int it takes 2 slots in 13 and 14, around
  // String 2 in 13 but 1 in 14.
  rows.push_back({nested(AinDataType::Wrap, type(AinDataType::Int)), 14, 2});
  rows.push_back({nested(AinDataType::Wrap, type(AinDataType::Int)), 13, 2});
  rows.push_back({nested(AinDataType::Wrap, type(AinDataType::String)), 14, 1});
  rows.push_back({nested(AinDataType::Wrap, type(AinDataType::String)), 13, 2});
  rows.push_back({type(AinDataType::Wrap), 14, 1});
  // References differ in size as well: one to a string takes a single slot, one to an int takes
  // two.
  rows.push_back({type(AinDataType::RefString), 14, 1});
  rows.push_back({type(AinDataType::RefInt), 14, 2});
  rows.push_back({type(AinDataType::IfaceWrap), 14, 2});
  rows.push_back({type(AinDataType::Void), 14, 0});
  rows.push_back({nested(AinDataType::Option, type(AinDataType::Void)), 14, 1});
  for (const Row& r : rows) {
    EXPECT_EQ(script::ain::type_slot_count(r.t, r.version), r.slots) << script::ain::type_to_json(r.t) << " v" << r.version;
  }
}

}  // namespace

}  // namespace instructions_test
