// The opcode and system-call tables, the operand-count version rule, and the
// instruction cursor.
#include "script/instructions.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "script/ain.h"

namespace script {
namespace instructions {
namespace {

constexpr bool SetsIp = true;
constexpr bool Advances = false;
constexpr uint16_t Implemented = 1;
constexpr uint16_t Unimplemented = 0;

// One row of type information for stack values: what an opcode takes and what it leaves. It does
// not say how many values there are, since pops and pushes come from the opcode list. An Int may
// therefore be a plain word or just a filler: FTOI fills five places that way after its Float, and
// ITOF has a row only for its Float result.
struct StackKinds {
  Opcode op;
  std::array<ArgKind, 6> in;
  ArgKind out;
};

// The stack values that are not plain words, for the opcodes that have any.
constexpr StackKinds kStackKinds[] = {
    {Opcode::F_ASSIGN,
     {ArgKind::Int, ArgKind::Int, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_PLUSA,
     {ArgKind::Int, ArgKind::Int, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_MINUSA,
     {ArgKind::Int, ArgKind::Int, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_MULA,
     {ArgKind::Int, ArgKind::Int, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_DIVA,
     {ArgKind::Int, ArgKind::Int, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::FTOI,
     {ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::ITOF,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_PUSH,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_INV,
     {ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_ADD,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_SUB,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_MUL,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_DIV,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Float},
    {Opcode::F_LT,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::F_GT,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::F_LTE,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::F_GTE,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::F_NOTE,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::F_EQUALE,
     {ArgKind::Float, ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_PUSH,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_REF,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::I_STRING,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::SH_STRUCT_S_REF,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_REF2,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::SH_GLOBAL_S_REF,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::SH_LOCAL_S_REF,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::SH_SASSIGN_STRUCTSREF,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::SH_SASSIGN_GLOBALSREF,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_POP,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::C_REF,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::C_ASSIGN,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::STRSWITCH,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::CALLONJUMP,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_LENGTH2,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::STOI,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_EMPTY,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_ERASE2,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_PUSHBACK2,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_POPBACK2,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::SH_S_ASSIGN_REF,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::SH_S_ASSIGN_STR0,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::SH_SASSIGN_LOCALSREF,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_ADD,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_ASSIGN,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_PLUSA,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_PLUSA2,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_NOTE,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_EQUALE,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_LT,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_GT,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_LTE,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_GTE,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_FIND,
     {ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::SR_ASSIGN,
     {ArgKind::Int, ArgKind::Int, ArgKind::Struct, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::FT_ASSIGNS,
     {ArgKind::Int, ArgKind::Int, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::ASSERT,
     {ArgKind::Int, ArgKind::String, ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::S_GETPART,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::S_MOD,
     {ArgKind::String, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::A_SORT,
     {ArgKind::Int, ArgKind::Int, ArgKind::Function, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::DG_SET,
     {ArgKind::Int, ArgKind::Int, ArgKind::Function, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::DG_ADD,
     {ArgKind::Int, ArgKind::Int, ArgKind::Function, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::DG_EXIST,
     {ArgKind::Int, ArgKind::Int, ArgKind::Function, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::FTOS,
     {ArgKind::Float, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::String},
    {Opcode::A_FIND,
     {ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Function},
     ArgKind::Int},
    {Opcode::SH_S_ASSIGN_CALLSYS19,
     {ArgKind::String, ArgKind::Function, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::DG_NEW_FROM_METHOD,
     {ArgKind::Int, ArgKind::Function, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Int},
    {Opcode::DG_STR_TO_METHOD,
     {ArgKind::String, ArgKind::Delegate, ArgKind::Int, ArgKind::Int, ArgKind::Int, ArgKind::Int},
     ArgKind::Function},
};

// Builds the table in three layers: the opcode list fills the rows, two operand kinds are then
// patched, and the stack kinds are laid over the result. The patches have to follow the list,
// because each list entry assigns the whole arg_kinds array of its row.
constexpr std::array<InstructionInfo, kOpcodeCount> build_opcodes() {
  std::array<InstructionInfo, kOpcodeCount> table{};
// The number is the row index, so a row can be found without searching. An opcode that sets the
// instruction pointer itself gets ip_inc 0; the others get 2 bytes for the opcode plus 4 per
// operand, so two operands give 10. Kinds past the operand count are forced to Int, whatever the
// list says, and the fourth is Int in any case. The braces give each expansion its own scope for
// e.
#define VEXLON_X(ident, text, number, nargs, k0, k1, k2, npops, npushes, jumps, impl, fam)         \
  {                                                                                                \
    InstructionInfo& e = table[number];                                                            \
    e.name = text;                                                                                 \
    e.nr_args = nargs;                                                                             \
    e.pops = npops;                                                                                \
    e.pushes = npushes;                                                                            \
    e.ip_inc = (jumps) ? 0 : 2 + 4 * (nargs);                                                      \
    e.arg_kinds = {nargs > 0 ? ArgKind::k0 : ArgKind::Int, nargs > 1 ? ArgKind::k1 : ArgKind::Int, \
                   nargs > 2 ? ArgKind::k2 : ArgKind::Int, ArgKind::Int};                          \
    e.opcode = number;                                                                             \
    e.implemented = impl;                                                                          \
  }
  VEXLON_OPCODES(VEXLON_X)
#undef VEXLON_X
  // Two opcodes carry an operand kind for the operand the version rule adds.
  table[static_cast<std::size_t>(Opcode::NEW)].arg_kinds[0] = ArgKind::Struct;
  // info() raises this opcode's operand count to 1 from version 11 on but leaves its kinds alone,
  // so the Delegate kind has to be in the table already. Without it the disassembler would not
  // show the delegate's name.
  table[static_cast<std::size_t>(Opcode::DG_STR_TO_METHOD)].arg_kinds[0] = ArgKind::Delegate;
  // Opcodes without a row keep the defaults of InstructionInfo. If an opcode had two rows, the
  // later one would win.
  for (const StackKinds& s : kStackKinds) {
    table[static_cast<std::size_t>(s.op)].in_kinds = s.in;
    table[static_cast<std::size_t>(s.op)].out_kind = s.out;
  }
  return table;
}

// nr_args serves as the write position while the types are copied and ends up as their count. The
// list must fit into arg_types, as its length is not tested here. Argument types are stored as
// plain codes, whereas the return type stays an AinDataType.
constexpr SyscallInfo sys(uint32_t code, const char* name, std::initializer_list<AinDataType> args, AinDataType ret) {
  SyscallInfo s;
  s.code = code;
  s.name = name;
  s.return_type = ret;
  s.nr_args = 0;
  for (AinDataType a : args) s.arg_types[s.nr_args++] = static_cast<int32_t>(a);
  s.implemented = true;
  return s;
}

using D = AinDataType;

}  // namespace

// Rows describe the instructions as they are before version 11. Use info() wherever the version of
// the image matters, since it applies the later operand layout. Row 0 also stands in for numbers
// outside the table.
const std::array<InstructionInfo, kOpcodeCount> OPCODES = build_opcodes();

// Indexed by system-call number, which lets the disassembler look up a name directly. The enum
// names are brought into scope so that the list's bare type names resolve.
const std::array<SyscallInfo, kSyscallCount> SYSCALLS = [] {
  using enum AinDataType;
  std::array<SyscallInfo, kSyscallCount> table{};
// The list gives argument types in parentheses so that their commas do not split the macro call.
// Placing this macro's name before them strips the parentheses: (Int, String) becomes {Int,
// String}, and () becomes an empty list.
#define VEXLON_ARGS(...) __VA_ARGS__
#define VEXLON_X(ident, number, text, ret, args) table[number] = sys(number, text, {VEXLON_ARGS args}, ret);
  VEXLON_SYSCALLS(VEXLON_X)
#undef VEXLON_X
#undef VEXLON_ARGS
  return table;
}();

// Works on a copy of the row, so the adjustments for one image never reach the shared table. A
// case that changes nr_args must also set ip_inc to 2 + 4 * nr_args: the cursor advances by the
// operand count, and the two would otherwise disagree about where the next instruction starts.
InstructionInfo info(uint16_t opcode, int32_t version) {
  if (opcode >= kOpcodeCount) return OPCODES[0];
  InstructionInfo e = OPCODES[opcode];
  if (version < 11) return e;
  switch (static_cast<Opcode>(opcode)) {
    // Three operands take 2 + 4 * 3 = 14 bytes. The third is a plain number, while the first two
    // keep the kinds of the table.
    case Opcode::CALLHLL:
      e.nr_args = 3;
      e.ip_inc = 14;
      e.arg_kinds[2] = ArgKind::Int;
      break;
    // Only the meaning of the operand changes here, not the size: it is shown as a plain number.
    case Opcode::CALLMETHOD: e.arg_kinds[0] = ArgKind::Int; break;
    // The struct number is followed by a plain number, which makes 2 + 4 * 2 = 10 bytes.
    case Opcode::NEW:
      e.nr_args = 2;
      e.ip_inc = 10;
      e.arg_kinds[0] = ArgKind::Struct;
      e.arg_kinds[1] = ArgKind::Int;
      break;
    // Both carry one operand, hence 2 + 4 = 6 bytes. Its kind is whatever the table row holds.
    case Opcode::S_MOD:
    case Opcode::OBJSWAP:
      e.nr_args = 1;
      e.ip_inc = 6;
      break;
    // The delegate number is an operand in this layout, so just one value is popped. in_kinds
    // still names a Delegate in its second place, so read that array only as far as pops.
    case Opcode::DG_STR_TO_METHOD:
      e.nr_args = 1;
      e.ip_inc = 6;
      e.pops = 1;
      break;
    default: break;
  }
  return e;
}

// A number outside the table reports the operand count of opcode 0, not an error.
uint32_t operand_count(uint16_t opcode, int32_t version) { return info(opcode, version).nr_args; }

// The match is exact, including case. The map is built on the first call, and its keys point at
// the names held by the table, which live as long as the program. emplace keeps the first entry
// for a repeated name, so the lowest opcode number wins.
std::optional<Opcode> from_name(std::string_view name) {
  static const std::unordered_map<std::string_view, Opcode> by_name = [] {
    std::unordered_map<std::string_view, Opcode> m;
    for (const InstructionInfo& e : OPCODES) m.emplace(e.name, static_cast<Opcode>(e.opcode));
    return m;
  }();
  auto it = by_name.find(name);
  if (it == by_name.end()) return std::nullopt;
  return it->second;
}

// Gives an empty string, not null, for a value outside the table, so the result can be printed
// directly.
const char* name(Opcode op) {
  auto i = static_cast<std::size_t>(op);
  return i < kOpcodeCount ? OPCODES[i].name : "";
}

}  // namespace instructions

// Address 0 is loaded first even when the walk starts elsewhere, so a FUNC there sets the current
// function. With FUNC 3 at address 0 and a start at 0x20, the cursor reports function 3 unless the
// instruction at 0x20 is itself a FUNC or ENDFUNC. Nothing between the two addresses is scanned.
InstructionCursor InstructionCursor::new_at(const Ain& image, uint32_t address) {
  InstructionCursor c(image);
  c.m_stack.fill(-1);
  c.m_current_function = -1;
  c.m_position = 0;
  c.m_info = instructions::OPCODES[0];
  c.load();
  // Loading address 0 a second time would count a FUNC there twice and leave
  // its function on the stack after its ENDFUNC.
  if (address != 0) {
    c.m_position = address;
    c.load();
  }
  return c;
}

// Decodes the opcode at the current position and keeps track of the enclosing function. This is
// not repeatable without effect: each load of a FUNC pushes and each load of an ENDFUNC pops, so
// call it once per arrival at an instruction.
void InstructionCursor::load() {
  const std::vector<uint8_t>& code = m_image->code;
  const uint64_t length = code.size();
  // Held in 64 bits so that adding to a position near 0xFFFFFFFF cannot wrap around and pass the
  // length checks.
  const uint64_t pos = m_position;
  // Past the end the function tracking is left untouched. current() makes the same test and
  // returns nothing, so the row set here is not handed out.
  if (pos + 2 > length) {
    m_info = instructions::OPCODES[0];
    return;
  }
  // The top two bits are flags and not part of the number: 0x4061 and 0x0061 both decode as 0x61.
  uint16_t number = static_cast<uint16_t>(core::u16_at(code, pos) & 0x3FFF);
  // An unknown number is treated as opcode 0, so a walk goes on with that row's operand count. The
  // stored word remains visible as raw_opcode.
  m_info = number >= kOpcodeCount ? instructions::OPCODES[0] : instructions::info(number, m_image->version);
  if (m_info.opcode == static_cast<uint16_t>(Opcode::FUNC)) {
    int32_t fno = 0;
    // The operand needs bytes pos + 2 to pos + 5. If the code ends before that, the function
    // number stays 0.
    if (m_info.nr_args > 0 && pos + 6 <= length) fno = static_cast<int32_t>(core::u32_at(code, pos + 2));
    // Shifts the saved functions one place towards the end; copying backward is needed because the
    // ranges overlap. The oldest entry falls off when the stack is full. From outside any
    // function, FUNC 3 then FUNC 7 leaves 7 current with 3 and -1 saved.
    std::copy_backward(m_stack.begin(), m_stack.end() - 1, m_stack.end());
    m_stack[0] = m_current_function;
    m_current_function = fno;
  } else if (m_info.opcode == static_cast<uint16_t>(Opcode::ENDFUNC)) {
    // Returns to the function that was current before the matching FUNC. The refill with -1 means
    // that surplus ENDFUNCs end at "no function". Since this happens on loading, the ENDFUNC
    // instruction itself is reported with the outer function, while a FUNC is reported with its
    // own number.
    m_current_function = m_stack[0];
    std::copy(m_stack.begin() + 1, m_stack.end(), m_stack.begin());
    m_stack[kStackDepth - 1] = -1;
  }
}

// The saved functions are not reset. Landing on a FUNC pushes once more, even if the cursor has
// been there before, and a jump into the middle of a function keeps the function that was current.
void InstructionCursor::seek(uint32_t address) {
  m_position = address;
  load();
}

void InstructionCursor::step() {
  // Uses the operand count and not ip_inc, which is 0 for opcodes that jump and would leave the
  // cursor standing still. From 0x10 with two operands the next position is 0x10 + 2 + 8 = 0x1a.
  uint64_t next = uint64_t{m_position} + 2 + 4 * uint64_t{m_info.nr_args};
  // Stops at the highest address instead of wrapping to 0, which would start the walk over.
  // disassemble() tests for this value to end its loop.
  m_position = next > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(next);
  load();
}

// Reads without moving, so repeated calls give the same result. Nothing is returned once fewer
// than two bytes remain.
std::optional<CursorInstruction> InstructionCursor::current() const {
  const std::vector<uint8_t>& code = m_image->code;
  const uint64_t length = code.size();
  const uint64_t pos = m_position;
  if (pos + 2 > length) return std::nullopt;
  CursorInstruction ins;
  ins.raw_opcode = core::u16_at(code, pos);
  for (uint32_t k = 0; k < m_info.nr_args && k < 4; ++k) {
    // Operand k ends at pos + 6 + 4 * k; for k = 1 the code must reach pos + 10. An operand cut
    // off by the end of the code keeps the default value in args, and the instruction is still
    // returned.
    if (pos + 6 + 4 * k <= length) ins.args[k] = static_cast<int32_t>(core::u32_at(code, pos + 2 + 4 * k));
  }
  ins.info = m_info;
  ins.address = m_position;
  ins.current_function = m_current_function;
  // Set only when 0x4000 is present without 0x8000: 0x4061 is marked, 0xC061 is not, though both
  // carry the number 0x61.
  ins.marked = (ins.raw_opcode & 0x4000) != 0 && (ins.raw_opcode & 0x8000) == 0;
  return ins;
}

// The instruction is copied out before step() replaces the position, info and current function it
// was made from. At the end the cursor stays where it is, so further calls keep returning nothing.
std::optional<CursorInstruction> InstructionCursor::next() {
  std::optional<CursorInstruction> ins = current();
  if (ins) step();
  return ins;
}

}  // namespace script
