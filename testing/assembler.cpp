// The test-side assembler: its own opcode list, AinBuilder and the text form.
#include "testing/assembler.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include <fmt/format.h>

namespace testing_support {

namespace asm_opcodes {
namespace {

// Mnemonics in opcode order, sixteen to a line.
constexpr const char* NAMES =
    "PUSH POP REF REFREF PUSHGLOBALPAGE PUSHLOCALPAGE INV NOT COMPL ADD SUB MUL DIV MOD AND OR "
    "XOR LSHIFT RSHIFT LT GT LTE GTE NOTE EQUALE ASSIGN PLUSA MINUSA MULA DIVA MODA ANDA "
    "ORA XORA LSHIFTA RSHIFTA F_ASSIGN F_PLUSA F_MINUSA F_MULA F_DIVA DUP2 DUP_X2 CMP JUMP IFZ IFNZ RETURN "
    "CALLFUNC INC DEC FTOI ITOF F_INV F_ADD F_SUB F_MUL F_DIV F_LT F_GT F_LTE F_GTE F_NOTE F_EQUALE "
    "F_PUSH S_PUSH S_POP S_ADD S_ASSIGN S_PLUSA S_REF S_REFREF S_NOTE S_EQUALE SF_CREATE SF_CREATEPIXEL SF_CREATEALPHA "
    "SR_POP SR_ASSIGN SR_REF "
    "SR_REFREF A_ALLOC A_REALLOC A_FREE A_NUMOF A_COPY A_FILL C_REF C_ASSIGN MSG CALLHLL PUSHSTRUCTPAGE CALLMETHOD "
    "SH_GLOBALREF SH_LOCALREF SWITCH "
    "STRSWITCH FUNC EOF CALLSYS SJUMP CALLONJUMP SWAP SH_STRUCTREF S_LENGTH S_LENGTHBYTE I_STRING CALLFUNC2 DUP2_X1 "
    "R_ASSIGN FT_ASSIGNS ASSERT "
    "S_LT S_GT S_LTE S_GTE S_LENGTH2 S_LENGTHBYTE2 NEW DELETE CHECKUDO A_REF DUP DUP_U2 SP_INC SP_DEC ENDFUNC R_EQUALE "
    "R_NOTE SH_LOCALCREATE SH_LOCALDELETE STOI A_PUSHBACK A_POPBACK S_EMPTY A_EMPTY A_ERASE A_INSERT SH_LOCALINC "
    "SH_LOCALDEC SH_LOCALASSIGN ITOB S_FIND S_GETPART "
    "A_SORT S_PUSHBACK S_POPBACK FTOS S_MOD S_PLUSA2 OBJSWAP S_ERASE SR_REF2 S_ERASE2 S_PUSHBACK2 S_POPBACK2 ITOLI "
    "LI_ADD LI_SUB LI_MUL "
    "LI_DIV LI_MOD LI_ASSIGN LI_PLUSA LI_MINUSA LI_MULA LI_DIVA LI_MODA LI_ANDA LI_ORA LI_XORA LI_LSHIFTA LI_RSHIFTA "
    "LI_INC LI_DEC A_FIND "
    "A_REVERSE SH_SR_ASSIGN SH_MEM_ASSIGN_LOCAL A_NUMOF_GLOB_1 A_NUMOF_STRUCT_1 SH_MEM_ASSIGN_IMM SH_LOCALREFREF "
    "SH_LOCALASSIGN_SUB_IMM SH_IF_LOC_LT_IMM SH_IF_LOC_GE_IMM SH_LOCREF_ASSIGN_MEM PAGE_REF SH_GLOBAL_ASSIGN_LOCAL "
    "SH_STRUCTREF_GT_IMM SH_STRUCT_ASSIGN_LOCALREF_ITOB SH_LOCAL_ASSIGN_STRUCTREF "
    "SH_IF_STRUCTREF_NE_LOCALREF SH_IF_STRUCTREF_GT_IMM SH_STRUCTREF_CALLMETHOD_NO_PARAM SH_STRUCTREF2 "
    "SH_REF_STRUCTREF2 SH_STRUCTREF3 SH_STRUCTREF2_CALLMETHOD_NO_PARAM SH_IF_STRUCTREF_Z SH_IF_STRUCT_A_NOT_EMPTY "
    "SH_IF_LOC_GT_IMM SH_IF_STRUCTREF_NE_IMM THISCALLMETHOD_NOPARAM SH_IF_LOC_NE_IMM SH_IF_STRUCTREF_EQ_IMM "
    "SH_GLOBAL_ASSIGN_IMM SH_LOCALSTRUCT_ASSIGN_IMM "
    "SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT SH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT SH_LOCAL_A_PUSHBACK_LOCAL_STRUCT "
    "SH_IF_SREF_NE_STR0 SH_S_ASSIGN_REF SH_A_FIND_SREF SH_SREF_EMPTY SH_STRUCTSREF_EQ_LOCALSREF SH_LOCALSREF_EQ_STR0 "
    "SH_STRUCTSREF_NE_LOCALSREF SH_LOCALSREF_NE_STR0 SH_STRUCT_SR_REF SH_STRUCT_S_REF S_REF2 "
    "SH_REF_LOCAL_ASSIGN_STRUCTREF2 SH_GLOBAL_S_REF "
    "SH_LOCAL_S_REF SH_LOCALREF_SASSIGN_LOCALSREF SH_LOCAL_APUSHBACK_LOCALSREF SH_S_ASSIGN_CALLSYS19 SH_S_ASSIGN_STR0 "
    "SH_SASSIGN_LOCALSREF SH_STRUCTREF_SASSIGN_LOCALSREF SH_LOCALSREF_EMPTY SH_GLOBAL_APUSHBACK_LOCALSREF "
    "SH_STRUCT_APUSHBACK_LOCALSREF SH_STRUCTSREF_EMPTY SH_GLOBALSREF_EMPTY SH_SASSIGN_STRUCTSREF SH_SASSIGN_GLOBALSREF "
    "SH_STRUCTSREF_NE_STR0 SH_GLOBALSREF_NE_STR0 "
    "SH_LOC_LT_IMM_OR_LOC_GE_IMM A_SORT_MEM DG_SET DG_ADD DG_CALL DG_NUMOF DG_EXIST DG_ERASE DG_CLEAR DG_COPY "
    "DG_ASSIGN DG_PLUSA DG_POP DG_NEW_FROM_METHOD DG_MINUSA DG_CALLBEGIN "
    "DG_NEW DG_STR_TO_METHOD OP_0X102 X_GETENV X_SET X_ICAST X_OP_SET OP_0X107 OP_0X108 OP_0X109 X_DUP X_MOV X_REF "
    "X_ASSIGN X_A_INIT X_A_SIZE X_TO_STR ";

// Mnemonics by operand count before the version-11 rule; all others take none.
constexpr const char* ONE_OPERAND =
    "PUSH JUMP IFZ IFNZ CALLFUNC F_PUSH S_PUSH SR_REF MSG CALLMETHOD SH_GLOBALREF SH_LOCALREF SWITCH "
    "STRSWITCH FUNC EOF CALLSYS SH_STRUCTREF ENDFUNC SH_LOCALDELETE SH_LOCALINC SH_LOCALDEC SR_REF2 "
    "A_NUMOF_GLOB_1 A_NUMOF_STRUCT_1 SH_LOCALREFREF PAGE_REF THISCALLMETHOD_NOPARAM SH_STRUCT_S_REF S_REF2 "
    "SH_GLOBAL_S_REF SH_LOCAL_S_REF SH_S_ASSIGN_STR0 SH_SASSIGN_LOCALSREF SH_LOCALSREF_EMPTY "
    "SH_STRUCTSREF_EMPTY SH_GLOBALSREF_EMPTY SH_SASSIGN_STRUCTSREF SH_SASSIGN_GLOBALSREF DG_CALLBEGIN X_ICAST "
    "X_OP_SET X_DUP X_REF X_ASSIGN X_A_INIT X_TO_STR ";
// Each name in the operand lists must also be in NAMES, because tables() looks it up with at(),
// which throws on a miss.
constexpr const char* TWO_OPERANDS =
    "CALLHLL SH_LOCALCREATE SH_LOCALASSIGN SH_MEM_ASSIGN_LOCAL SH_MEM_ASSIGN_IMM SH_LOCALASSIGN_SUB_IMM "
    "SH_LOCREF_ASSIGN_MEM SH_GLOBAL_ASSIGN_LOCAL SH_STRUCTREF_GT_IMM SH_STRUCT_ASSIGN_LOCALREF_ITOB "
    "SH_LOCAL_ASSIGN_STRUCTREF SH_STRUCTREF_CALLMETHOD_NO_PARAM SH_STRUCTREF2 SH_REF_STRUCTREF2 "
    "SH_IF_STRUCTREF_Z SH_IF_STRUCT_A_NOT_EMPTY SH_GLOBAL_ASSIGN_IMM SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT "
    "SH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT SH_LOCAL_A_PUSHBACK_LOCAL_STRUCT SH_IF_SREF_NE_STR0 "
    "SH_STRUCTSREF_EQ_LOCALSREF SH_LOCALSREF_EQ_STR0 SH_STRUCTSREF_NE_LOCALSREF SH_LOCALSREF_NE_STR0 "
    "SH_STRUCT_SR_REF SH_LOCALREF_SASSIGN_LOCALSREF SH_LOCAL_APUSHBACK_LOCALSREF "
    "SH_STRUCTREF_SASSIGN_LOCALSREF SH_GLOBAL_APUSHBACK_LOCALSREF SH_STRUCT_APUSHBACK_LOCALSREF "
    "SH_STRUCTSREF_NE_STR0 SH_GLOBALSREF_NE_STR0 DG_CALL X_MOV ";
constexpr const char* THREE_OPERANDS =
    "SH_IF_LOC_LT_IMM SH_IF_LOC_GE_IMM SH_IF_STRUCTREF_NE_LOCALREF SH_IF_STRUCTREF_GT_IMM SH_STRUCTREF3 "
    "SH_STRUCTREF2_CALLMETHOD_NO_PARAM SH_IF_LOC_GT_IMM SH_IF_STRUCTREF_NE_IMM SH_IF_LOC_NE_IMM "
    "SH_IF_STRUCTREF_EQ_IMM SH_LOCALSTRUCT_ASSIGN_IMM SH_REF_LOCAL_ASSIGN_STRUCTREF2 "
    "SH_LOC_LT_IMM_OR_LOC_GE_IMM ";

// `names` and `counts` are indexed by opcode number and have the same length; `numbers` is the way
// back from a name.
struct Tables {
  std::vector<std::string> names;
  std::unordered_map<std::string, uint16_t> numbers;
  std::vector<uint32_t> counts;
};

// Built on the first call and shared afterwards. The place of a word in NAMES is its opcode number
// (PUSH is 0, POP is 1), so inserting or dropping a word there renumbers all that follow.
const Tables& tables() {
  static const Tables t = [] {
    Tables t;
    std::istringstream in(NAMES);
    for (std::string n; in >> n;) {
      t.numbers.emplace(n, static_cast<uint16_t>(t.names.size()));
      t.names.push_back(n);
    }
    // Everything starts at zero operands; the three lists then raise the names they hold to 1, 2
    // or 3.
    t.counts.assign(t.names.size(), 0);
    const char* lists[] = {ONE_OPERAND, TWO_OPERANDS, THREE_OPERANDS};
    for (uint32_t c = 1; c <= 3; ++c) {
      std::istringstream ops(lists[c - 1]);
      for (std::string n; ops >> n;) t.counts[t.numbers.at(n)] = c;
    }
    return t;
  }();
  return t;
}

}  // namespace

// The match is exact, including case. An unknown mnemonic gives nullopt, which instruction_mistake
// turns into a message.
std::optional<uint16_t> number(std::string_view mnemonic) {
  const Tables& t = tables();
  auto it = t.numbers.find(std::string(mnemonic));
  if (it == t.numbers.end()) return std::nullopt;
  return it->second;
}

// A number past the table gives an empty view. Other views point into the static table, so callers
// may keep them.
std::string_view mnemonic(uint16_t number) {
  const Tables& t = tables();
  return number < t.names.size() ? std::string_view(t.names[number]) : std::string_view();
}

uint32_t operand_count(uint16_t number, int32_t version) {
  const Tables& t = tables();
  // Numbers outside the table count as taking one operand, in every version.
  if (number >= t.names.size()) return 1;
  // From version 11 on, CALLHLL goes from two operands to three, NEW from none to two, and the
  // three below from none to one. The rest keep their count from the lists.
  if (version >= 11) {
    const std::string& n = t.names[number];
    if (n == "CALLHLL") return 3;
    if (n == "NEW") return 2;
    if (n == "S_MOD" || n == "OBJSWAP" || n == "DG_STR_TO_METHOD") return 1;
  }
  return t.counts[number];
}

}  // namespace asm_opcodes

// Keeps the bit pattern instead of converting the number, so 1.0f is written as 0x3F800000.
Operand::Operand(float f) : value(std::bit_cast<int32_t>(f)) {}

// Builds a type that owns its element type through array_type. Calls can be chained, the result of
// one being the inner type of the next.
script::AinType nested(script::AinDataType d, script::AinType inner, int32_t rank) {
  script::AinType t(d, -1, rank);
  t.array_type = std::make_unique<script::AinType>(std::move(inner));
  return t;
}

namespace {

core::VexlonString vs(std::string_view s) { return core::VexlonString::from_raw(s); }

script::AinVariable make_var(std::string_view name, script::AinType t, script::AinVariableKind kind) {
  script::AinVariable v;
  v.name = vs(name);
  v.type = std::move(t);
  v.kind = kind;
  return v;
}

// Moves the types out of the caller's list, which should not be read for them again; its names and
// length stay.
std::vector<script::AinVariable> make_vars(std::vector<std::pair<std::string, script::AinType>>& args) {
  std::vector<script::AinVariable> out;
  for (auto& [n, t] : args) out.push_back(make_var(n, std::move(t), script::AinVariableKind::Local));
  return out;
}

}  // namespace

// ---- FunctionBuilder ----

FunctionBuilder& FunctionBuilder::returns(script::AinType t) {
  // The function is looked up by index on every call, because a pointer into the vector would
  // dangle once a later function makes it grow.
  m_builder->m_ain.functions[m_index].return_type = std::move(t);
  return *this;
}

FunctionBuilder& FunctionBuilder::arg(std::string_view name, script::AinType t) {
  script::AinFunction& f = m_builder->m_ain.functions[m_index];
  // Arguments must fill the first slots of `vars`, so nr_args equals vars.size() until the first
  // local is added. A late argument is still added, but the recorded error makes finish() fail.
  if (static_cast<std::size_t>(f.nr_args) != f.vars.size()) {
    m_builder->error(fmt::format("argument {} declared after a local", name));
  }
  f.vars.push_back(make_var(name, std::move(t), script::AinVariableKind::Local));
  f.nr_args += 1;
  f.nr_vars = static_cast<int32_t>(f.vars.size());
  return *this;
}

FunctionBuilder& FunctionBuilder::local(std::string_view name, script::AinType t) {
  script::AinFunction& f = m_builder->m_ain.functions[m_index];
  f.vars.push_back(make_var(name, std::move(t), script::AinVariableKind::Local));
  // Only nr_vars grows here. From now on it differs from nr_args, which is how arg() notices a
  // wrong order.
  f.nr_vars = static_cast<int32_t>(f.vars.size());
  return *this;
}

FunctionBuilder& FunctionBuilder::crc(int32_t value) {
  m_builder->m_ain.functions[m_index].crc = value;
  return *this;
}

FunctionBuilder& FunctionBuilder::lambda(int32_t value) {
  m_builder->m_ain.functions[m_index].is_lambda = value;
  return *this;
}

FunctionBuilder& FunctionBuilder::is_label(bool value) {
  m_builder->m_ain.functions[m_index].is_label = value;
  return *this;
}

namespace {

// What is wrong with an instruction of `given` operands, if anything.
std::optional<std::string> instruction_mistake(std::string_view mnemonic, std::size_t given, int32_t version) {
  const std::optional<uint16_t> op = asm_opcodes::number(mnemonic);
  if (!op) return fmt::format("unknown mnemonic {}", mnemonic);
  // The count depends on the version: CALLHLL with two operands is accepted in version 10 and
  // refused in version 11.
  const uint32_t count = asm_opcodes::operand_count(*op, version);
  if (given != count) return fmt::format("{} takes {} operands in version {}, got {}", mnemonic, count, version, given);
  return std::nullopt;
}

}  // namespace

// Writes the opcode as two bytes and each operand as four, all low byte first, so PUSH 5 is 00 00
// 05 00 00 00. A mistake is recorded and nothing is written; the chain goes on, and finish()
// reports it with the others.
FunctionBuilder& FunctionBuilder::emit_list(std::string_view mnemonic, std::vector<Operand> ops) {
  AinBuilder& b = *m_builder;
  if (auto mistake = instruction_mistake(mnemonic, ops.size(), b.version())) {
    b.error(std::move(*mistake));
    return *this;
  }
  const uint16_t op = *asm_opcodes::number(mnemonic);
  b.m_ain.code.push_back(static_cast<uint8_t>(op));
  b.m_ain.code.push_back(static_cast<uint8_t>(op >> 8));
  for (const Operand& o : ops) {
    if (o.kind != Operand::Kind::Value) {
      // The code size must be taken before emit_word runs, as it is then the offset of this
      // operand. The word written next only holds the place until finish() puts the resolved
      // address or index over it.
      b.m_fixups.push_back({AinBuilder::Fixup::Where::Code, o.kind, b.m_ain.code.size(), 0, o.name});
    }
    b.emit_word(o.value);
  }
  return *this;
}

// Label names are shared by the whole image, not kept per function, so two functions cannot use
// the same one. Jumps may name a label before it is defined, since names are resolved in finish().
FunctionBuilder& FunctionBuilder::label(std::string name) {
  AinBuilder& b = *m_builder;
  for (const auto& [n, addr] : b.m_labels) {
    if (n == name) b.error(fmt::format("label {} defined twice", name));
  }
  b.m_labels.emplace_back(std::move(name), b.here());
  return *this;
}

// Skips the mnemonic and operand count checks of emit_list, so a test can write an unknown opcode
// or the wrong number of operands.
FunctionBuilder& FunctionBuilder::raw(uint16_t word, std::vector<int32_t> operands) {
  AinBuilder& b = *m_builder;
  b.m_ain.code.push_back(static_cast<uint8_t>(word));
  b.m_ain.code.push_back(static_cast<uint8_t>(word >> 8));
  for (int32_t v : operands) b.emit_word(v);
  return *this;
}

FunctionBuilder& FunctionBuilder::end() {
  emit("ENDFUNC", m_index);
  // Clears the mark only when this is the function still open. Ending an older builder therefore
  // leaves the current function to be closed later.
  if (m_builder->m_open_function == m_index) m_builder->m_open_function.reset();
  return *this;
}

// ---- StructBuilder ----

StructBuilder& StructBuilder::member(std::string_view name, script::AinType t) {
  m_builder->m_ain.structs[m_index].members.push_back(make_var(name, std::move(t), script::AinVariableKind::Member));
  return *this;
}

StructBuilder& StructBuilder::constructor(std::string name) {
  // Stored by name and resolved in finish(), so the function may be added after the struct.
  m_builder->m_fixups.push_back(
      {AinBuilder::Fixup::Where::Constructor, Operand::Kind::Function, static_cast<std::size_t>(m_index), 0, name});
  return *this;
}

StructBuilder& StructBuilder::destructor(std::string name) {
  m_builder->m_fixups.push_back(
      {AinBuilder::Fixup::Where::Destructor, Operand::Kind::Function, static_cast<std::size_t>(m_index), 0, name});
  return *this;
}

StructBuilder& StructBuilder::interface(int32_t struct_type, int32_t vtable_offset) {
  m_builder->m_ain.structs[m_index].interfaces.push_back({struct_type, vtable_offset});
  return *this;
}

StructBuilder& StructBuilder::vmethod(std::string function_name) {
  auto& list = m_builder->m_ain.structs[m_index].vmethods;
  // The fixup takes list.size() before the push below, so it names the slot about to be added. The
  // -1 holds that slot until finish() fills it, which keeps methods in the order of the calls.
  m_builder->m_fixups.push_back({AinBuilder::Fixup::Where::VMethod, Operand::Kind::Function,
                                 static_cast<std::size_t>(m_index), list.size(), std::move(function_name)});
  list.push_back(-1);
  return *this;
}

// ---- AinBuilder ----

AinBuilder::AinBuilder(int32_t version, int32_t minor_version) {
  m_ain.version = version;
  // A negative minor version asks for the default, which is 1 for version 14 and 0 for the others.
  m_ain.minor_version = minor_version >= 0 ? minor_version : (version == 14 ? 1 : 0);
  // The reader learns of the older version-14 layout only from a marker name.
  if (version == 14 && m_ain.minor_version == 0) declare_function("_TOVANTOOLS_AINV14_00");
}

// Mistakes are collected instead of stopping the chain of calls; finish() fails if there is at
// least one.
void AinBuilder::error(std::string message) { m_errors.push_back(std::move(message)); }

void AinBuilder::emit_word(int32_t v) {
  auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) m_ain.code.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Ends the function a caller left open, through a temporary builder for the same index. Both
// function() and finish() call it, so end() may be omitted.
void AinBuilder::close_open_function() {
  if (!m_open_function) return;
  FunctionBuilder(this, *m_open_function).end();
}

FunctionBuilder AinBuilder::function(std::string_view name) {
  // Must come first: the ENDFUNC of the previous function has to precede the FUNC of this one in
  // the shared code.
  close_open_function();
  auto index = static_cast<int32_t>(m_ain.functions.size());
  script::AinFunction f;
  f.name = vs(name);
  m_ain.functions.push_back(std::move(f));
  FunctionBuilder fb(this, index);
  fb.emit("FUNC", index);
  // Asked for after FUNC has been emitted, so the stored address is not that of FUNC itself.
  m_ain.functions[index].address = here();
  m_open_function = index;
  return fb;
}

// Adds a function record without writing code or touching the open function, so it can be called
// in the middle of another function's body.
int32_t AinBuilder::declare_function(std::string_view name, script::AinType return_type) {
  script::AinFunction f;
  f.name = vs(name);
  f.return_type = std::move(return_type);
  m_ain.functions.push_back(std::move(f));
  return static_cast<int32_t>(m_ain.functions.size() - 1);
}

// Equal texts share one entry: asking for the same text twice gives the same index, and the table
// does not grow.
int32_t AinBuilder::string(std::string_view text) {
  for (std::size_t i = 0; i < m_ain.strings.size(); ++i) {
    if (m_ain.strings[i].view() == text) return static_cast<int32_t>(i);
  }
  m_ain.strings.push_back(vs(text));
  return static_cast<int32_t>(m_ain.strings.size() - 1);
}

// Unlike string(), adds a new entry on each call, even for a text already present.
int32_t AinBuilder::message(std::string_view text) {
  m_ain.messages.push_back(vs(text));
  return static_cast<int32_t>(m_ain.messages.size() - 1);
}

int32_t AinBuilder::file_name(std::string_view text) {
  m_ain.file_names.push_back(vs(text));
  return static_cast<int32_t>(m_ain.file_names.size() - 1);
}

int32_t AinBuilder::global(std::string_view name, script::AinType t, std::optional<script::AinInitValue> init,
                           int32_t group_index) {
  auto index = static_cast<int32_t>(m_ain.globals.size());
  // Read before `t` is moved into the variable, because the initial value record below repeats the
  // data type.
  script::AinDataType data = t.data;
  script::AinVariable g = make_var(name, std::move(t), script::AinVariableKind::Global);
  g.group_index = group_index;
  m_ain.globals.push_back(std::move(g));
  if (init) m_ain.global_inits.push_back({index, data, *init});
  return index;
}

int32_t AinBuilder::global_group(std::string_view name) {
  m_ain.global_groups.push_back(vs(name));
  return static_cast<int32_t>(m_ain.global_groups.size() - 1);
}

StructBuilder AinBuilder::structure(std::string_view name) {
  script::AinStruct s;
  s.name = vs(name);
  m_ain.structs.push_back(std::move(s));
  return StructBuilder(this, static_cast<int32_t>(m_ain.structs.size() - 1));
}

int32_t AinBuilder::library(std::string_view name) {
  script::AinLibrary lib;
  lib.name = vs(name);
  m_ain.libraries.push_back(std::move(lib));
  return static_cast<int32_t>(m_ain.libraries.size() - 1);
}

int32_t AinBuilder::library_function(int32_t lib, std::string_view name, script::AinType return_type,
                                     std::vector<std::pair<std::string, script::AinType>> arguments) {
  script::AinLibraryFunction f;
  f.name = vs(name);
  f.return_type = std::move(return_type);
  for (auto& [n, t] : arguments) f.arguments.push_back({vs(n), std::move(t)});
  // at() throws on an index that no library has. The number returned counts within this library,
  // not over all of them.
  auto& list = m_ain.libraries.at(static_cast<std::size_t>(lib)).functions;
  list.push_back(std::move(f));
  return static_cast<int32_t>(list.size() - 1);
}

int32_t AinBuilder::switch_table(int32_t case_type, std::optional<std::string> default_label,
                                 std::vector<std::pair<int32_t, std::string>> cases) {
  std::size_t index = m_ain.switches.size();
  script::AinSwitch sw;
  sw.case_type = case_type;
  // Stays -1 when no default label is given; otherwise finish() replaces it.
  sw.default_address = -1;
  if (default_label) {
    m_fixups.push_back({Fixup::Where::SwitchDefault, Operand::Kind::Label, index, 0, *default_label});
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The address 0 is a placeholder. The fixup after it keeps both the table index and the case
    // index, so finish() can find the same case again.
    sw.cases.push_back({cases[i].first, 0});
    m_fixups.push_back({Fixup::Where::SwitchCase, Operand::Kind::Label, index, i, cases[i].second});
  }
  m_ain.switches.push_back(std::move(sw));
  return static_cast<int32_t>(index);
}

void AinBuilder::scenario_label(std::string_view name, std::string label_name) {
  // The fixup must be stored before the label is added, as it uses the current table size as the
  // index of the coming entry.
  m_fixups.push_back(
      {Fixup::Where::ScenarioLabel, Operand::Kind::Label, m_ain.scenario_labels.size(), 0, std::move(label_name)});
  m_ain.scenario_labels.push_back({vs(name), 0});
}

int32_t AinBuilder::function_type(std::string_view name, script::AinType return_type,
                                  std::vector<std::pair<std::string, script::AinType>> args) {
  script::AinFunctionType ft;
  ft.name = vs(name);
  ft.return_type = std::move(return_type);
  // All variables of a function type are arguments, so this count equals the length of `vars`.
  ft.nr_args = static_cast<int32_t>(args.size());
  ft.vars = make_vars(args);
  m_ain.function_types.push_back(std::move(ft));
  return static_cast<int32_t>(m_ain.function_types.size() - 1);
}

int32_t AinBuilder::delegate(std::string_view name, script::AinType return_type,
                             std::vector<std::pair<std::string, script::AinType>> args) {
  script::AinFunctionType ft;
  ft.name = vs(name);
  ft.return_type = std::move(return_type);
  ft.nr_args = static_cast<int32_t>(args.size());
  ft.vars = make_vars(args);
  // The same record as in function_type(), but in a table of its own, so the two kinds are
  // numbered separately.
  m_ain.delegates.push_back(std::move(ft));
  return static_cast<int32_t>(m_ain.delegates.size() - 1);
}

int32_t AinBuilder::enumeration(std::string_view name) {
  script::AinEnum e;
  e.name = vs(name);
  m_ain.enums.push_back(std::move(e));
  return static_cast<int32_t>(m_ain.enums.size() - 1);
}

// Resolves names in three steps: it closes the open function, puts an address or index in for each
// fixup, then sets the entry functions. Errors are gathered on the way, so one call reports all
// undefined names together.
std::expected<script::Ain, std::string> AinBuilder::finish() {
  close_open_function();
  // Fixups are applied to a copy. The builder keeps its placeholders and fixups, so more can be
  // added and finish() called again; only the closing of the open function stays.
  script::Ain out = m_ain;
  std::vector<std::string> errors = m_errors;
  // Must run before the fixups, because find_function searches this index.
  out.rebuild_function_index();
  auto find_label = [&](const std::string& name) -> std::optional<uint32_t> {
    for (const auto& [n, a] : m_labels) {
      if (n == name) return a;
    }
    return std::nullopt;
  };
  auto find_function = [&](const std::string& name) -> std::optional<int32_t> {
    const auto& list = out.function_indices(core::Bytes(reinterpret_cast<const uint8_t*>(name.data()), name.size()));
    // A name that matches exactly one function gives its index directly. With no match or several,
    // function_index_str decides.
    if (list.size() != 1) return out.function_index_str(name);
    return list[0];
  };
  for (const Fixup& f : m_fixups) {
    int32_t value = 0;
    if (f.kind == Operand::Kind::Label) {
      auto a = find_label(f.name);
      if (!a) {
        errors.push_back(fmt::format("undefined label {}", f.name));
        // Goes on with the next fixup, so the remaining names are still checked.
        continue;
      }
      value = static_cast<int32_t>(*a);
    } else {
      auto i = find_function(f.name);
      if (!i) {
        errors.push_back(fmt::format("undefined function {}", f.name));
        continue;
      }
      value = *i;
    }
    switch (f.where) {
      case Fixup::Where::Code: {
        auto u = static_cast<uint32_t>(value);
        // Overwrites the placeholder in place, low byte first, so no address moves. A label at 300
        // is written as 2C 01 00 00.
        for (int k = 0; k < 4; ++k) out.code[f.a + k] = static_cast<uint8_t>(u >> (8 * k));
        break;
      }
      case Fixup::Where::SwitchDefault: out.switches[f.a].default_address = value; break;
      case Fixup::Where::SwitchCase: out.switches[f.a].cases[f.b].address = value; break;
      case Fixup::Where::ScenarioLabel: out.scenario_labels[f.a].address = value; break;
      case Fixup::Where::Constructor: out.structs[f.a].constructor = value; break;
      case Fixup::Where::Destructor: out.structs[f.a].destructor = value; break;
      case Fixup::Where::VMethod: out.structs[f.a].vmethods[f.b] = value; break;
    }
  }
  auto set_entry = [&](const std::string& name, int32_t& field) {
    // An entry that was not named keeps the value the image already has.
    if (name.empty()) return;
    auto i = find_function(name);
    if (!i) {
      errors.push_back(fmt::format("undefined function {}", name));
    } else {
      field = *i;
    }
  };
  set_entry(m_main, out.main_function);
  set_entry(m_message_function, out.message_function);
  set_entry(m_onjump, out.onjump_function);
  if (!errors.empty()) {
    std::string all;
    // Joins the messages with "; " between them and none before the first.
    for (const std::string& e : errors) all += (all.empty() ? "" : "; ") + e;
    return std::unexpected(all);
  }
  return out;
}

std::expected<std::vector<uint8_t>, std::string> AinBuilder::build(Container container, AinWriteOptions options) {
  auto ain = finish();
  if (!ain) return std::unexpected(ain.error());
  return write_ain(*ain, container, options);
}

// ---- text form ----

namespace {

// `quoted` keeps "12" in quotes apart from a bare 12: as an operand the first is a string table
// entry, the second a number.
struct Token {
  std::string text;
  bool quoted = false;
};

// Splits one line at blanks, tabs, carriage returns and commas, and stops at a semicolon outside
// quotes. The line PUSH 5, 6 ; note gives three tokens. A blank line or one with only a comment
// gives none.
std::expected<std::vector<Token>, std::string> tokenize(std::string_view line) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') break;
    if (c == ' ' || c == '\t' || c == '\r' || c == ',') {
      ++i;
      continue;
    }
    if (c == '"') {
      Token t;
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\' && i < line.size()) {
          char e = line[i++];
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          t.text += d;
        }
      }
      if (!closed) return std::unexpected(std::string("unterminated string"));
      out.push_back(std::move(t));
      continue;
    }
    std::size_t start = i;
    // A quote does not end a bare word, so a"b" is a single unquoted token that contains the
    // quotes.
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != ',' &&
           line[i] != ';') {
      ++i;
    }
    out.push_back({std::string(line.substr(start, i - start)), false});
  }
  return out;
}

// Reads decimal or 0x numbers, with the minus sign handled first so that -0x10 gives -16. The
// whole text must be used, so 12a is refused and can serve as a label.
std::optional<int64_t> parse_int(std::string_view s) {
  bool neg = !s.empty() && s[0] == '-';
  std::string_view digits = neg ? s.substr(1) : s;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits = digits.substr(2);
  }
  // Held in 64 bits so that 0xFFFFFFFF is accepted; callers narrow it to int32_t, which makes it
  // -1.
  int64_t v = 0;
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return neg ? -v : v;
}

std::optional<float> parse_float(std::string_view s) {
  // Without a point the text is not a float. This leaves words such as inf or nan, which strtof
  // would accept, free for labels; 1e5 is not read as a float either.
  if (s.find('.') == std::string_view::npos) return std::nullopt;
  std::string copy(s);
  char* end = nullptr;
  float f = std::strtof(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size()) return std::nullopt;
  return f;
}

std::optional<script::AinDataType> data_type_by_name(std::string_view name) {
  for (int32_t code : script::ain::DATA_TYPE_CODES) {
    auto d = static_cast<script::AinDataType>(code);
    if (name == script::ain::data_type_name(d)) return d;
  }
  return std::nullopt;
}

// NAME[:struc][/rank]
std::expected<script::AinType, std::string> parse_type(std::string_view text) {
  // If neither separator occurs, `end` is npos and the whole text is the name. Otherwise it stops
  // before the first one.
  std::size_t end = text.find_first_of(":/");
  auto d = data_type_by_name(text.substr(0, end));
  if (!d) return std::unexpected(fmt::format("unknown type {}", text));
  script::AinType t(*d, -1, 0);
  // Takes one number per round, up to the next separator. After a type name, :4/1 sets struc to 4
  // and rank to 1; the order is free, and a repeated part replaces the earlier one.
  while (end != std::string_view::npos) {
    char sep = text[end];
    std::size_t next = text.find_first_of(":/", end + 1);
    auto v = parse_int(text.substr(end + 1, next == std::string_view::npos ? std::string_view::npos : next - end - 1));
    if (!v) return std::unexpected(fmt::format("bad type {}", text));
    (sep == ':' ? t.struc : t.rank) = static_cast<int32_t>(*v);
    end = next;
  }
  return t;
}

// The order of the tests decides the meaning. Numbers are tried before labels, so a label that
// looks like a number cannot be used as an operand. A quoted text is added to the string table as
// a side effect, and its index becomes the operand.
std::expected<Operand, std::string> parse_operand(AinBuilder& b, const Token& tok) {
  if (tok.quoted) return Operand(b.string(tok.text));
  if (tok.text.starts_with("&")) return fn(tok.text.substr(1));
  if (auto v = parse_int(tok.text)) return Operand(static_cast<int32_t>(*v));
  if (auto f = parse_float(tok.text)) return Operand(*f);
  if (!tok.text.empty()) return label(tok.text);
  return std::unexpected(std::string("empty operand"));
}

}  // namespace

std::expected<std::pair<int32_t, int32_t>, std::string> assembly_version(std::string_view text) {
  std::istringstream in{std::string(text)};
  for (std::string line; std::getline(in, line);) {
    auto toks = tokenize(line);
    if (!toks) return std::unexpected(toks.error());
    // Blank and comment lines may stand before the .version line; anything else ends the search
    // with an error.
    if (toks->empty()) continue;
    if ((*toks)[0].text != ".version" || toks->size() < 2) break;
    auto v = parse_int((*toks)[1].text);
    // A missing minor version becomes -1, for which the AinBuilder constructor picks the default.
    // One that is present but unreadable is an error.
    std::optional<int64_t> minor = toks->size() > 2 ? parse_int((*toks)[2].text) : std::optional<int64_t>(-1);
    if (!v || !minor) return std::unexpected(std::string("bad .version line"));
    return std::pair<int32_t, int32_t>(static_cast<int32_t>(*v), static_cast<int32_t>(*minor));
  }
  return std::unexpected(std::string("the text must start with a .version line"));
}

// Reads the text line by line into the builder and stops at the first mistake, giving its line
// number. What earlier lines added stays in the builder.
std::expected<void, std::string> assemble_into(AinBuilder& b, std::string_view text) {
  std::istringstream in{std::string(text)};
  // The function, struct and library that the following lines belong to. A struct or library stays
  // current until the next one of its kind starts; a function also stops being current at .end.
  std::optional<FunctionBuilder> func;
  std::optional<StructBuilder> st;
  std::optional<int32_t> lib;
  int line_no = 0;
  auto fail = [&](const std::string& why) { return std::unexpected(fmt::format("line {}: {}", line_no, why)); };
  for (std::string line; std::getline(in, line);) {
    ++line_no;
    auto toks_or = tokenize(line);
    if (!toks_or) return fail(toks_or.error());
    std::vector<Token>& toks = *toks_or;
    if (toks.empty()) continue;
    const std::string& head = toks[0].text;
    // The count includes the directive itself, so need(2) asks for one argument. A directive with
    // too few words matches no branch and ends in the "cannot read" error.
    auto need = [&](std::size_t n) { return toks.size() >= n; };
    // The builder already has its version, so the line is skipped and cannot change it here.
    if (head == ".version") continue;
    // A label must be alone on its line. With more words after it, the line is taken as an
    // instruction and refused as an unknown mnemonic.
    if (!toks[0].quoted && head.size() > 1 && head.back() == ':' && toks.size() == 1) {
      if (!func) return fail("label outside a function");
      func->label(head.substr(0, head.size() - 1));
    } else if (head == ".string" && need(2)) {
      b.string(toks[1].text);
    } else if (head == ".message" && need(2)) {
      b.message(toks[1].text);
    } else if (head == ".global" && need(3)) {
      auto t = parse_type(toks[2].text);
      if (!t) return fail(t.error());
      std::optional<script::AinInitValue> init;
      // The form of the word sets the kind of value, not the declared type: 1 is stored as an
      // integer and 1.0 as float bits.
      if (toks.size() > 3) {
        const Token& v = toks[3];
        if (v.quoted) {
          init = script::AinInitValue::of_string(core::VexlonString::from_raw(v.text));
        } else if (auto i = parse_int(v.text)) {
          init = script::AinInitValue::of_int(static_cast<int32_t>(*i));
        } else if (auto f = parse_float(v.text)) {
          init = script::AinInitValue::of_float_bits(std::bit_cast<uint32_t>(*f));
        } else {
          return fail("bad initial value");
        }
      }
      b.global(toks[1].text, std::move(*t), init);
    } else if (head == ".struct" && need(2)) {
      st = b.structure(toks[1].text);
    } else if (head == ".member" && need(3)) {
      if (!st) return fail(".member outside a struct");
      auto t = parse_type(toks[2].text);
      if (!t) return fail(t.error());
      st->member(toks[1].text, std::move(*t));
    } else if (head == ".constructor" && need(2)) {
      if (!st) return fail(".constructor outside a struct");
      st->constructor(toks[1].text);
    } else if (head == ".library" && need(2)) {
      lib = b.library(toks[1].text);
    } else if (head == ".destructor" && need(2)) {
      if (!st) return fail(".destructor outside a struct");
      st->destructor(toks[1].text);
    } else if ((head == ".hll" || head == ".delegate") && need(3)) {
      if (head == ".hll" && !lib) return fail(".hll outside a library");
      auto ret = parse_type(toks[2].text);
      if (!ret) return fail(ret.error());
      std::vector<std::pair<std::string, script::AinType>> args;
      for (std::size_t i = 3; i < toks.size(); ++i) {
        // Split at the first colon, so the type may have a colon of its own: x:T:3 is the name x
        // with the type text T:3.
        std::size_t colon = toks[i].text.find(':');
        if (colon == std::string::npos) return fail("argument needs NAME:TYPE");
        auto t = parse_type(toks[i].text.substr(colon + 1));
        if (!t) return fail(t.error());
        args.emplace_back(toks[i].text.substr(0, colon), std::move(*t));
      }
      if (head == ".hll") {
        b.library_function(*lib, toks[1].text, std::move(*ret), std::move(args));
      } else {
        b.delegate(toks[1].text, std::move(*ret), std::move(args));
      }
    } else if (head == ".switch" && need(3)) {
      auto case_type = parse_int(toks[1].text);
      if (!case_type) return fail("bad switch case type");
      std::optional<std::string> fallback;
      // A lone - means that the table has no default label.
      if (toks[2].text != "-") fallback = toks[2].text;
      std::vector<std::pair<int32_t, std::string>> cases;
      for (std::size_t i = 3; i < toks.size(); ++i) {
        std::size_t colon = toks[i].text.find(':');
        auto v = colon == std::string::npos ? std::nullopt : parse_int(toks[i].text.substr(0, colon));
        if (!v) return fail("a case needs VALUE:LABEL");
        cases.emplace_back(static_cast<int32_t>(*v), toks[i].text.substr(colon + 1));
      }
      b.switch_table(static_cast<int32_t>(*case_type), std::move(fallback), std::move(cases));
    } else if (head == ".function" && need(2)) {
      // This also closes a function still open, so .end may be left out between two functions.
      func = b.function(toks[1].text);
      if (toks.size() > 2) {
        auto t = parse_type(toks[2].text);
        if (!t) return fail(t.error());
        func->returns(std::move(*t));
      }
    } else if ((head == ".arg" || head == ".local") && need(3)) {
      if (!func) return fail(head + " outside a function");
      auto t = parse_type(toks[2].text);
      if (!t) return fail(t.error());
      if (head == ".arg") {
        func->arg(toks[1].text, std::move(*t));
      } else {
        func->local(toks[1].text, std::move(*t));
      }
    } else if (head == ".end") {
      if (!func) return fail(".end outside a function");
      func->end();
      // Without this, an instruction after .end would be written behind ENDFUNC; now it is refused
      // as outside a function.
      func.reset();
    } else if (head == ".main" && need(2)) {
      b.set_main(toks[1].text);
    } else if (!head.empty() && head[0] != '.') {
      // Any word that does not start with a point is taken as a mnemonic and needs an open
      // function.
      if (!func) return fail("instruction outside a function");
      std::vector<Operand> ops;
      for (std::size_t i = 1; i < toks.size(); ++i) {
        auto o = parse_operand(b, toks[i]);
        if (!o) return fail(o.error());
        ops.push_back(std::move(*o));
      }
      // Reported here, with the line, rather than by the builder at the end.
      if (auto mistake = instruction_mistake(head, ops.size(), b.version())) return fail(*mistake);
      func->emit_list(head, std::move(ops));
    } else {
      // Reached by unknown directives, by known ones with too few words, and by a line that starts
      // with an empty quoted string.
      return fail(fmt::format("cannot read {}", head));
    }
  }
  // A function without .end is still open here; finish() closes it. Undefined labels and functions
  // also come to light only there, without a line number.
  return {};
}

std::expected<std::vector<uint8_t>, std::string> assemble(std::string_view text, Container container,
                                                          AinWriteOptions options) {
  // The version is read in a pass of its own, because the builder needs it when constructed and
  // the operand counts depend on it.
  auto v = assembly_version(text);
  if (!v) return std::unexpected(v.error());
  AinBuilder b(v->first, v->second);
  auto r = assemble_into(b, text);
  if (!r) return std::unexpected(r.error());
  return b.build(container, std::move(options));
}

}  // namespace testing_support
