// The opcode and system-call tables of script code, and the instruction cursor
// that walks code one instruction at a time.
//
// The opcodes are declared once, in VEXLON_OPCODES; the Opcode enumeration, the
// table instructions::OPCODES and the names of the disassembler all derive from
// it. Each row is X(identifier, name, number, operand count, three operand
// kinds, words popped, words pushed, whether the instruction sets the
// instruction pointer itself, whether it is implemented, family). The family
// says which of the machine's handler files executes the instruction; the
// machine's routing is generated from this column. The identifier is the name
// except for EOF, which the C library claims as a macro: it is EOF_.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "script/ain_type.h"

namespace script {

// Declares the instruction set and the system calls of script code as two macro lists and expands
// them into enumerations and lookups, so that numbering, operand layout and routing have one
// source. Turning a code word into an instruction takes its opcode number and the format version:
// instructions::info combines the two into an entry whose operand count fixes the instruction's
// length. InstructionCursor keeps such an entry together with a position and the enclosing
// function while it walks an Ain image, and hands out self-contained CursorInstruction records. A
// cursor is obtained from new_at, which ties it to an image that has to outlive it; seek and step
// then move it. Because lengths vary, a walk stays in step with the code only if it starts on an
// instruction and uses the counts of the right version.
class Ain;

// The kind of an operand or a stack value.
enum class ArgKind : uint8_t {
  // Doubles as the filler of the operand columns: POP has 0 operands and still lists Int three
  // times, and a zero-initialised array of kinds reads as Int too. Whether an operand exists is
  // told by the count, not by this value.
  Int = 0,
  // F_PUSH is the one row with an operand of this kind. Operands travel in int32_t slots whatever
  // their kind, so the kind is what tells a reader that the slot stands for a float.
  Float = 1,
  // Its slot differs from row to row: first in JUMP, second in SH_IF_STRUCTREF_Z, third in
  // SH_IF_LOC_LT_IMM. Code that collects or relocates targets has to go through the kinds instead
  // of looking at a fixed slot.
  Address = 2,
  // Carried by calls such as CALLFUNC but also by the markers FUNC and ENDFUNC, so the kind alone
  // does not mean a call. A search for callers by kind also passes over CALLMETHOD from format
  // version 11 on, where that operand counts as a plain int.
  Function = 3,
  String = 4,
  Message = 5,
  // One instruction can hold two operands of this kind, as SH_LOCALREF_SASSIGN_LOCALSREF does;
  // their position tells them apart.
  Local = 6,
  Global = 7,
  // A row may name a kind without having the operand: NEW lists Struct with a count of 0, and the
  // count becomes 2 from format version 11. Take the count for the version at hand before reading
  // the slot.
  Struct = 8,
  Syscall = 9,
  Library = 10,
  // Occurs in the list as CALLHLL's second operand, right after the Library operand.
  LibFunc = 11,
  File = 12,
  // DG_STR_TO_METHOD names this kind with a count of 0, as NEW does with Struct; its operand is
  // there from format version 11.
  Delegate = 13,
  // Shared by SWITCH and STRSWITCH, so the kind does not tell which of the two is meant; the
  // opcode does.
  Switch = 14,
};

// The handler family of an opcode. Core instructions are handled by the run
// loop alone; Illegal ones are rejected wherever they are met.
enum class OpFamily : uint8_t {
  // Holds PUSH, POP, PUSHGLOBALPAGE, PUSHLOCALPAGE, FUNC and ENDFUNC. EOF, though a marker like
  // the last two, is filed under Flow.
  Core,
  // Wider than integer arithmetic: it has the stack shuffles such as DUP2 and SWAP, and also
  // F_ASSIGN, S_POP and SR_POP, whose prefixes point elsewhere. Routing follows the row's column,
  // not the prefix of the name.
  Int,
  // Not the same set as the instructions that set the pointer. CALLSYS, CALLHLL, ASSERT and NEW
  // are Flow and advance normally, while DG_CALL and SH_IF_LOC_LT_IMM set the pointer from other
  // families.
  Flow,
  // Also takes the LI_ rows and the conversions FTOI, ITOF and ITOLI; FTOS, however, goes to
  // String.
  Float,
  String,
  // Besides the A_ rows it has the SR_ rows other than SR_POP. A_NUMOF_GLOB_1 and A_NUMOF_STRUCT_1
  // belong here too, although they take an operand in place of stack inputs as short forms do.
  Array,
  Delegate,
  // Mostly rows that trade stack inputs for operands: SH_LOCALREF names its variable in an operand
  // and pops nothing, where REF pops 2. Some have no operand at all, such as SH_SR_ASSIGN, which
  // pops 3.
  ShortForm,
  // The rows of this family are all marked Unimplemented. X_SET shares the prefix but is filed
  // under Array.
  Extended,
  // Holds the SF_ rows and numbered placeholders such as OP_0X102. Their rows keep the numbering
  // free of gaps, so that a table can be indexed by opcode number; removing one would shift the
  // entries after it.
  Illegal,
};

// clang-format off
#define VEXLON_OPCODES(X) \
  X(PUSH, "PUSH", 0x000, 1, Int, Int, Int, 0, 1, Advances, Implemented, Core) \
  X(POP, "POP", 0x001, 0, Int, Int, Int, 1, 0, Advances, Implemented, Core) \
  X(REF, "REF", 0x002, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(REFREF, "REFREF", 0x003, 0, Int, Int, Int, 2, 2, Advances, Implemented, Int) \
  X(PUSHGLOBALPAGE, "PUSHGLOBALPAGE", 0x004, 0, Int, Int, Int, 0, 1, Advances, Implemented, Core) \
  X(PUSHLOCALPAGE, "PUSHLOCALPAGE", 0x005, 0, Int, Int, Int, 0, 1, Advances, Implemented, Core) \
  X(INV, "INV", 0x006, 0, Int, Int, Int, 1, 1, Advances, Implemented, Int) \
  X(NOT, "NOT", 0x007, 0, Int, Int, Int, 1, 1, Advances, Implemented, Int) \
  X(COMPL, "COMPL", 0x008, 0, Int, Int, Int, 1, 1, Advances, Implemented, Int) \
  X(ADD, "ADD", 0x009, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(SUB, "SUB", 0x00A, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(MUL, "MUL", 0x00B, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(DIV, "DIV", 0x00C, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(MOD, "MOD", 0x00D, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(AND, "AND", 0x00E, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(OR, "OR", 0x00F, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(XOR, "XOR", 0x010, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(LSHIFT, "LSHIFT", 0x011, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(RSHIFT, "RSHIFT", 0x012, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(LT, "LT", 0x013, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(GT, "GT", 0x014, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(LTE, "LTE", 0x015, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(GTE, "GTE", 0x016, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(NOTE, "NOTE", 0x017, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(EQUALE, "EQUALE", 0x018, 0, Int, Int, Int, 2, 1, Advances, Implemented, Int) \
  X(ASSIGN, "ASSIGN", 0x019, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(PLUSA, "PLUSA", 0x01A, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(MINUSA, "MINUSA", 0x01B, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(MULA, "MULA", 0x01C, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(DIVA, "DIVA", 0x01D, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(MODA, "MODA", 0x01E, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(ANDA, "ANDA", 0x01F, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(ORA, "ORA", 0x020, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(XORA, "XORA", 0x021, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(LSHIFTA, "LSHIFTA", 0x022, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(RSHIFTA, "RSHIFTA", 0x023, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(F_ASSIGN, "F_ASSIGN", 0x024, 0, Int, Int, Int, 3, 1, Advances, Implemented, Int) \
  X(F_PLUSA, "F_PLUSA", 0x025, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(F_MINUSA, "F_MINUSA", 0x026, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(F_MULA, "F_MULA", 0x027, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(F_DIVA, "F_DIVA", 0x028, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(DUP2, "DUP2", 0x029, 0, Int, Int, Int, 2, 4, Advances, Implemented, Int) \
  X(DUP_X2, "DUP_X2", 0x02A, 0, Int, Int, Int, 3, 4, Advances, Implemented, Int) \
  X(CMP, "CMP", 0x02B, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Int) \
  X(JUMP, "JUMP", 0x02C, 1, Address, Int, Int, 0, 0, SetsIp, Implemented, Flow) \
  X(IFZ, "IFZ", 0x02D, 1, Address, Int, Int, 1, 0, SetsIp, Implemented, Flow) \
  X(IFNZ, "IFNZ", 0x02E, 1, Address, Int, Int, 1, 0, SetsIp, Implemented, Flow) \
  X(RETURN, "RETURN", 0x02F, 0, Int, Int, Int, 0, 0, SetsIp, Implemented, Flow) \
  X(CALLFUNC, "CALLFUNC", 0x030, 1, Function, Int, Int, 0, 0, SetsIp, Implemented, Flow) \
  X(INC, "INC", 0x031, 0, Int, Int, Int, 2, 0, Advances, Implemented, Int) \
  X(DEC, "DEC", 0x032, 0, Int, Int, Int, 2, 0, Advances, Implemented, Int) \
  X(FTOI, "FTOI", 0x033, 0, Int, Int, Int, 1, 1, Advances, Implemented, Float) \
  X(ITOF, "ITOF", 0x034, 0, Int, Int, Int, 1, 1, Advances, Implemented, Float) \
  X(F_INV, "F_INV", 0x035, 0, Int, Int, Int, 1, 1, Advances, Implemented, Float) \
  X(F_ADD, "F_ADD", 0x036, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_SUB, "F_SUB", 0x037, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_MUL, "F_MUL", 0x038, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_DIV, "F_DIV", 0x039, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_LT, "F_LT", 0x03A, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_GT, "F_GT", 0x03B, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_LTE, "F_LTE", 0x03C, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_GTE, "F_GTE", 0x03D, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_NOTE, "F_NOTE", 0x03E, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_EQUALE, "F_EQUALE", 0x03F, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(F_PUSH, "F_PUSH", 0x040, 1, Float, Int, Int, 0, 1, Advances, Implemented, Float) \
  X(S_PUSH, "S_PUSH", 0x041, 1, String, Int, Int, 0, 1, Advances, Implemented, String) \
  X(S_POP, "S_POP", 0x042, 0, Int, Int, Int, 1, 0, Advances, Implemented, Int) \
  X(S_ADD, "S_ADD", 0x043, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_ASSIGN, "S_ASSIGN", 0x044, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_PLUSA, "S_PLUSA", 0x045, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_REF, "S_REF", 0x046, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_REFREF, "S_REFREF", 0x047, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, String) \
  X(S_NOTE, "S_NOTE", 0x048, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_EQUALE, "S_EQUALE", 0x049, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(SF_CREATE, "SF_CREATE", 0x04A, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Illegal) \
  X(SF_CREATEPIXEL, "SF_CREATEPIXEL", 0x04B, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Illegal) \
  X(SF_CREATEALPHA, "SF_CREATEALPHA", 0x04C, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Illegal) \
  X(SR_POP, "SR_POP", 0x04D, 0, Int, Int, Int, 1, 0, Advances, Implemented, Int) \
  X(SR_ASSIGN, "SR_ASSIGN", 0x04E, 0, Int, Int, Int, 3, 1, Advances, Implemented, Array) \
  X(SR_REF, "SR_REF", 0x04F, 1, Struct, Int, Int, 2, 1, Advances, Implemented, Array) \
  X(SR_REFREF, "SR_REFREF", 0x050, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Array) \
  X(A_ALLOC, "A_ALLOC", 0x051, 0, Int, Int, Int, 0, 0, Advances, Implemented, Array) \
  X(A_REALLOC, "A_REALLOC", 0x052, 0, Int, Int, Int, 0, 0, Advances, Implemented, Array) \
  X(A_FREE, "A_FREE", 0x053, 0, Int, Int, Int, 2, 0, Advances, Implemented, Array) \
  X(A_NUMOF, "A_NUMOF", 0x054, 0, Int, Int, Int, 3, 0, Advances, Implemented, Array) \
  X(A_COPY, "A_COPY", 0x055, 0, Int, Int, Int, 6, 0, Advances, Implemented, Array) \
  X(A_FILL, "A_FILL", 0x056, 0, Int, Int, Int, 5, 0, Advances, Implemented, Array) \
  X(C_REF, "C_REF", 0x057, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(C_ASSIGN, "C_ASSIGN", 0x058, 0, Int, Int, Int, 3, 1, Advances, Implemented, String) \
  X(MSG, "MSG", 0x059, 1, Message, Int, Int, 0, 0, SetsIp, Implemented, Flow) \
  X(CALLHLL, "CALLHLL", 0x05A, 2, Library, LibFunc, Int, 0, 0, Advances, Implemented, Flow) \
  X(PUSHSTRUCTPAGE, "PUSHSTRUCTPAGE", 0x05B, 0, Int, Int, Int, 0, 1, Advances, Implemented, Int) \
  X(CALLMETHOD, "CALLMETHOD", 0x05C, 1, Function, Int, Int, 0, 0, SetsIp, Implemented, Flow) \
  X(SH_GLOBALREF, "SH_GLOBALREF", 0x05D, 1, Global, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_LOCALREF, "SH_LOCALREF", 0x05E, 1, Local, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SWITCH, "SWITCH", 0x05F, 1, Switch, Int, Int, 1, 0, SetsIp, Implemented, Flow) \
  X(STRSWITCH, "STRSWITCH", 0x060, 1, Switch, Int, Int, 1, 0, SetsIp, Implemented, Flow) \
  X(FUNC, "FUNC", 0x061, 1, Function, Int, Int, 0, 0, Advances, Implemented, Core) \
  X(EOF_, "EOF", 0x062, 1, File, Int, Int, 0, 0, Advances, Implemented, Flow) \
  X(CALLSYS, "CALLSYS", 0x063, 1, Syscall, Int, Int, 0, 0, Advances, Implemented, Flow) \
  X(SJUMP, "SJUMP", 0x064, 0, Int, Int, Int, 1, 0, SetsIp, Implemented, Flow) \
  X(CALLONJUMP, "CALLONJUMP", 0x065, 0, Int, Int, Int, 1, 1, Advances, Implemented, Flow) \
  X(SWAP, "SWAP", 0x066, 0, Int, Int, Int, 2, 2, Advances, Implemented, Int) \
  X(SH_STRUCTREF, "SH_STRUCTREF", 0x067, 1, Int, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(S_LENGTH, "S_LENGTH", 0x068, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_LENGTHBYTE, "S_LENGTHBYTE", 0x069, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(I_STRING, "I_STRING", 0x06A, 0, Int, Int, Int, 1, 1, Advances, Implemented, String) \
  X(CALLFUNC2, "CALLFUNC2", 0x06B, 0, Int, Int, Int, 0, 0, SetsIp, Implemented, Flow) \
  X(DUP2_X1, "DUP2_X1", 0x06C, 0, Int, Int, Int, 3, 5, Advances, Implemented, Int) \
  X(R_ASSIGN, "R_ASSIGN", 0x06D, 0, Int, Int, Int, 4, 2, Advances, Implemented, Int) \
  X(FT_ASSIGNS, "FT_ASSIGNS", 0x06E, 0, Int, Int, Int, 4, 1, Advances, Implemented, String) \
  X(ASSERT, "ASSERT", 0x06F, 0, Int, Int, Int, 4, 0, Advances, Implemented, Flow) \
  X(S_LT, "S_LT", 0x070, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_GT, "S_GT", 0x071, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_LTE, "S_LTE", 0x072, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_GTE, "S_GTE", 0x073, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_LENGTH2, "S_LENGTH2", 0x074, 0, Int, Int, Int, 1, 1, Advances, Implemented, String) \
  X(S_LENGTHBYTE2, "S_LENGTHBYTE2", 0x075, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, String) \
  X(NEW, "NEW", 0x076, 0, Struct, Int, Int, 0, 0, Advances, Implemented, Flow) \
  X(DELETE, "DELETE", 0x077, 0, Int, Int, Int, 1, 0, Advances, Implemented, Int) \
  X(CHECKUDO, "CHECKUDO", 0x078, 0, Int, Int, Int, 1, 0, Advances, Implemented, Int) \
  X(A_REF, "A_REF", 0x079, 0, Int, Int, Int, 1, 0, Advances, Implemented, Array) \
  X(DUP, "DUP", 0x07A, 0, Int, Int, Int, 1, 2, Advances, Implemented, Int) \
  X(DUP_U2, "DUP_U2", 0x07B, 0, Int, Int, Int, 2, 3, Advances, Implemented, Int) \
  X(SP_INC, "SP_INC", 0x07C, 0, Int, Int, Int, 1, 0, Advances, Implemented, Int) \
  X(SP_DEC, "SP_DEC", 0x07D, 0, Int, Int, Int, 1, 0, Advances, Unimplemented, Int) \
  X(ENDFUNC, "ENDFUNC", 0x07E, 1, Function, Int, Int, 0, 0, Advances, Implemented, Core) \
  X(R_EQUALE, "R_EQUALE", 0x07F, 0, Int, Int, Int, 4, 1, Advances, Implemented, Int) \
  X(R_NOTE, "R_NOTE", 0x080, 0, Int, Int, Int, 4, 1, Advances, Implemented, Int) \
  X(SH_LOCALCREATE, "SH_LOCALCREATE", 0x081, 2, Local, Struct, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCALDELETE, "SH_LOCALDELETE", 0x082, 1, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(STOI, "STOI", 0x083, 0, Int, Int, Int, 1, 1, Advances, Implemented, String) \
  X(A_PUSHBACK, "A_PUSHBACK", 0x084, 0, Int, Int, Int, 3, 0, Advances, Implemented, Array) \
  X(A_POPBACK, "A_POPBACK", 0x085, 0, Int, Int, Int, 2, 0, Advances, Implemented, Array) \
  X(S_EMPTY, "S_EMPTY", 0x086, 0, Int, Int, Int, 1, 1, Advances, Implemented, String) \
  X(A_EMPTY, "A_EMPTY", 0x087, 0, Int, Int, Int, 2, 1, Advances, Implemented, Array) \
  X(A_ERASE, "A_ERASE", 0x088, 0, Int, Int, Int, 3, 1, Advances, Implemented, Array) \
  X(A_INSERT, "A_INSERT", 0x089, 0, Int, Int, Int, 4, 0, Advances, Implemented, Array) \
  X(SH_LOCALINC, "SH_LOCALINC", 0x08A, 1, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCALDEC, "SH_LOCALDEC", 0x08B, 1, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCALASSIGN, "SH_LOCALASSIGN", 0x08C, 2, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(ITOB, "ITOB", 0x08D, 0, Int, Int, Int, 1, 1, Advances, Implemented, Int) \
  X(S_FIND, "S_FIND", 0x08E, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(S_GETPART, "S_GETPART", 0x08F, 0, Int, Int, Int, 3, 1, Advances, Implemented, String) \
  X(A_SORT, "A_SORT", 0x090, 0, Int, Int, Int, 3, 0, Advances, Implemented, Array) \
  X(S_PUSHBACK, "S_PUSHBACK", 0x091, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, String) \
  X(S_POPBACK, "S_POPBACK", 0x092, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, String) \
  X(FTOS, "FTOS", 0x093, 0, Int, Int, Int, 1, 1, Advances, Implemented, String) \
  X(S_MOD, "S_MOD", 0x094, 0, Int, Int, Int, 3, 1, Advances, Implemented, String) \
  X(S_PLUSA2, "S_PLUSA2", 0x095, 0, Int, Int, Int, 2, 1, Advances, Implemented, String) \
  X(OBJSWAP, "OBJSWAP", 0x096, 0, Int, Int, Int, 5, 0, Advances, Implemented, Int) \
  X(S_ERASE, "S_ERASE", 0x097, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, String) \
  X(SR_REF2, "SR_REF2", 0x098, 1, Struct, Int, Int, 1, 1, Advances, Implemented, Array) \
  X(S_ERASE2, "S_ERASE2", 0x099, 0, Int, Int, Int, 3, 0, Advances, Implemented, String) \
  X(S_PUSHBACK2, "S_PUSHBACK2", 0x09A, 0, Int, Int, Int, 2, 0, Advances, Implemented, String) \
  X(S_POPBACK2, "S_POPBACK2", 0x09B, 0, Int, Int, Int, 1, 0, Advances, Implemented, String) \
  X(ITOLI, "ITOLI", 0x09C, 0, Int, Int, Int, 1, 1, Advances, Implemented, Float) \
  X(LI_ADD, "LI_ADD", 0x09D, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(LI_SUB, "LI_SUB", 0x09E, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(LI_MUL, "LI_MUL", 0x09F, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(LI_DIV, "LI_DIV", 0x0A0, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(LI_MOD, "LI_MOD", 0x0A1, 0, Int, Int, Int, 2, 1, Advances, Implemented, Float) \
  X(LI_ASSIGN, "LI_ASSIGN", 0x0A2, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_PLUSA, "LI_PLUSA", 0x0A3, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_MINUSA, "LI_MINUSA", 0x0A4, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_MULA, "LI_MULA", 0x0A5, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_DIVA, "LI_DIVA", 0x0A6, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_MODA, "LI_MODA", 0x0A7, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_ANDA, "LI_ANDA", 0x0A8, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_ORA, "LI_ORA", 0x0A9, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_XORA, "LI_XORA", 0x0AA, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_LSHIFTA, "LI_LSHIFTA", 0x0AB, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_RSHIFTA, "LI_RSHIFTA", 0x0AC, 0, Int, Int, Int, 3, 1, Advances, Implemented, Float) \
  X(LI_INC, "LI_INC", 0x0AD, 0, Int, Int, Int, 2, 0, Advances, Implemented, Float) \
  X(LI_DEC, "LI_DEC", 0x0AE, 0, Int, Int, Int, 2, 0, Advances, Implemented, Float) \
  X(A_FIND, "A_FIND", 0x0AF, 0, Int, Int, Int, 6, 1, Advances, Implemented, Array) \
  X(A_REVERSE, "A_REVERSE", 0x0B0, 0, Int, Int, Int, 2, 0, Advances, Implemented, Array) \
  X(SH_SR_ASSIGN, "SH_SR_ASSIGN", 0x0B1, 0, Int, Int, Int, 3, 0, Advances, Implemented, ShortForm) \
  X(SH_MEM_ASSIGN_LOCAL, "SH_MEM_ASSIGN_LOCAL", 0x0B2, 2, Int, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(A_NUMOF_GLOB_1, "A_NUMOF_GLOB_1", 0x0B3, 1, Global, Int, Int, 0, 1, Advances, Implemented, Array) \
  X(A_NUMOF_STRUCT_1, "A_NUMOF_STRUCT_1", 0x0B4, 1, Int, Int, Int, 0, 1, Advances, Implemented, Array) \
  X(SH_MEM_ASSIGN_IMM, "SH_MEM_ASSIGN_IMM", 0x0B5, 2, Int, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCALREFREF, "SH_LOCALREFREF", 0x0B6, 1, Local, Int, Int, 0, 2, Advances, Implemented, ShortForm) \
  X(SH_LOCALASSIGN_SUB_IMM, "SH_LOCALASSIGN_SUB_IMM", 0x0B7, 2, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_IF_LOC_LT_IMM, "SH_IF_LOC_LT_IMM", 0x0B8, 3, Local, Int, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_IF_LOC_GE_IMM, "SH_IF_LOC_GE_IMM", 0x0B9, 3, Local, Int, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_LOCREF_ASSIGN_MEM, "SH_LOCREF_ASSIGN_MEM", 0x0BA, 2, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(PAGE_REF, "PAGE_REF", 0x0BB, 1, Int, Int, Int, 1, 1, Advances, Implemented, Int) \
  X(SH_GLOBAL_ASSIGN_LOCAL, "SH_GLOBAL_ASSIGN_LOCAL", 0x0BC, 2, Global, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_STRUCTREF_GT_IMM, "SH_STRUCTREF_GT_IMM", 0x0BD, 2, Int, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_STRUCT_ASSIGN_LOCALREF_ITOB, "SH_STRUCT_ASSIGN_LOCALREF_ITOB", 0x0BE, 2, Int, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCAL_ASSIGN_STRUCTREF, "SH_LOCAL_ASSIGN_STRUCTREF", 0x0BF, 2, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_IF_STRUCTREF_NE_LOCALREF, "SH_IF_STRUCTREF_NE_LOCALREF", 0x0C0, 3, Int, Local, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_IF_STRUCTREF_GT_IMM, "SH_IF_STRUCTREF_GT_IMM", 0x0C1, 3, Int, Int, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_STRUCTREF_CALLMETHOD_NO_PARAM, "SH_STRUCTREF_CALLMETHOD_NO_PARAM", 0x0C2, 2, Int, Function, Int, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_STRUCTREF2, "SH_STRUCTREF2", 0x0C3, 2, Int, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_REF_STRUCTREF2, "SH_REF_STRUCTREF2", 0x0C4, 2, Int, Int, Int, 1, 1, Advances, Implemented, ShortForm) \
  X(SH_STRUCTREF3, "SH_STRUCTREF3", 0x0C5, 3, Int, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_STRUCTREF2_CALLMETHOD_NO_PARAM, "SH_STRUCTREF2_CALLMETHOD_NO_PARAM", 0x0C6, 3, Int, Int, Function, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_IF_STRUCTREF_Z, "SH_IF_STRUCTREF_Z", 0x0C7, 2, Int, Address, Int, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_IF_STRUCT_A_NOT_EMPTY, "SH_IF_STRUCT_A_NOT_EMPTY", 0x0C8, 2, Int, Address, Int, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_IF_LOC_GT_IMM, "SH_IF_LOC_GT_IMM", 0x0C9, 3, Local, Int, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_IF_STRUCTREF_NE_IMM, "SH_IF_STRUCTREF_NE_IMM", 0x0CA, 3, Int, Int, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(THISCALLMETHOD_NOPARAM, "THISCALLMETHOD_NOPARAM", 0x0CB, 1, Function, Int, Int, 0, 0, SetsIp, Implemented, Flow) \
  X(SH_IF_LOC_NE_IMM, "SH_IF_LOC_NE_IMM", 0x0CC, 3, Local, Int, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_IF_STRUCTREF_EQ_IMM, "SH_IF_STRUCTREF_EQ_IMM", 0x0CD, 3, Int, Int, Address, 0, 0, SetsIp, Implemented, ShortForm) \
  X(SH_GLOBAL_ASSIGN_IMM, "SH_GLOBAL_ASSIGN_IMM", 0x0CE, 2, Global, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCALSTRUCT_ASSIGN_IMM, "SH_LOCALSTRUCT_ASSIGN_IMM", 0x0CF, 3, Local, Int, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT, "SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT", 0x0D0, 2, Int, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT, "SH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT", 0x0D1, 2, Global, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCAL_A_PUSHBACK_LOCAL_STRUCT, "SH_LOCAL_A_PUSHBACK_LOCAL_STRUCT", 0x0D2, 2, Local, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_IF_SREF_NE_STR0, "SH_IF_SREF_NE_STR0", 0x0D3, 2, String, Address, Int, 2, 0, SetsIp, Implemented, ShortForm) \
  X(SH_S_ASSIGN_REF, "SH_S_ASSIGN_REF", 0x0D4, 0, Int, Int, Int, 3, 0, Advances, Implemented, ShortForm) \
  X(SH_A_FIND_SREF, "SH_A_FIND_SREF", 0x0D5, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, ShortForm) \
  X(SH_SREF_EMPTY, "SH_SREF_EMPTY", 0x0D6, 0, Int, Int, Int, 2, 1, Advances, Implemented, ShortForm) \
  X(SH_STRUCTSREF_EQ_LOCALSREF, "SH_STRUCTSREF_EQ_LOCALSREF", 0x0D7, 2, Int, Local, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_LOCALSREF_EQ_STR0, "SH_LOCALSREF_EQ_STR0", 0x0D8, 2, Local, String, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_STRUCTSREF_NE_LOCALSREF, "SH_STRUCTSREF_NE_LOCALSREF", 0x0D9, 2, Int, Local, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_LOCALSREF_NE_STR0, "SH_LOCALSREF_NE_STR0", 0x0DA, 2, Local, String, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_STRUCT_SR_REF, "SH_STRUCT_SR_REF", 0x0DB, 2, Int, Struct, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_STRUCT_S_REF, "SH_STRUCT_S_REF", 0x0DC, 1, Int, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(S_REF2, "S_REF2", 0x0DD, 1, Int, Int, Int, 1, 1, Advances, Implemented, String) \
  X(SH_REF_LOCAL_ASSIGN_STRUCTREF2, "SH_REF_LOCAL_ASSIGN_STRUCTREF2", 0x0DE, 3, Int, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_GLOBAL_S_REF, "SH_GLOBAL_S_REF", 0x0DF, 1, Global, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_LOCAL_S_REF, "SH_LOCAL_S_REF", 0x0E0, 1, Local, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_LOCALREF_SASSIGN_LOCALSREF, "SH_LOCALREF_SASSIGN_LOCALSREF", 0x0E1, 2, Local, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCAL_APUSHBACK_LOCALSREF, "SH_LOCAL_APUSHBACK_LOCALSREF", 0x0E2, 2, Local, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_S_ASSIGN_CALLSYS19, "SH_S_ASSIGN_CALLSYS19", 0x0E3, 0, Int, Int, Int, 2, 0, Advances, Implemented, ShortForm) \
  X(SH_S_ASSIGN_STR0, "SH_S_ASSIGN_STR0", 0x0E4, 1, String, Int, Int, 1, 0, Advances, Implemented, ShortForm) \
  X(SH_SASSIGN_LOCALSREF, "SH_SASSIGN_LOCALSREF", 0x0E5, 1, Local, Int, Int, 1, 0, Advances, Implemented, ShortForm) \
  X(SH_STRUCTREF_SASSIGN_LOCALSREF, "SH_STRUCTREF_SASSIGN_LOCALSREF", 0x0E6, 2, Int, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_LOCALSREF_EMPTY, "SH_LOCALSREF_EMPTY", 0x0E7, 1, Local, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_GLOBAL_APUSHBACK_LOCALSREF, "SH_GLOBAL_APUSHBACK_LOCALSREF", 0x0E8, 2, Global, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_STRUCT_APUSHBACK_LOCALSREF, "SH_STRUCT_APUSHBACK_LOCALSREF", 0x0E9, 2, Int, Local, Int, 0, 0, Advances, Implemented, ShortForm) \
  X(SH_STRUCTSREF_EMPTY, "SH_STRUCTSREF_EMPTY", 0x0EA, 1, Int, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_GLOBALSREF_EMPTY, "SH_GLOBALSREF_EMPTY", 0x0EB, 1, Global, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_SASSIGN_STRUCTSREF, "SH_SASSIGN_STRUCTSREF", 0x0EC, 1, Int, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_SASSIGN_GLOBALSREF, "SH_SASSIGN_GLOBALSREF", 0x0ED, 1, Global, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_STRUCTSREF_NE_STR0, "SH_STRUCTSREF_NE_STR0", 0x0EE, 2, Int, String, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_GLOBALSREF_NE_STR0, "SH_GLOBALSREF_NE_STR0", 0x0EF, 2, Global, String, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(SH_LOC_LT_IMM_OR_LOC_GE_IMM, "SH_LOC_LT_IMM_OR_LOC_GE_IMM", 0x0F0, 3, Local, Int, Int, 0, 1, Advances, Implemented, ShortForm) \
  X(A_SORT_MEM, "A_SORT_MEM", 0x0F1, 0, Int, Int, Int, 3, 0, Advances, Unimplemented, Array) \
  X(DG_SET, "DG_SET", 0x0F2, 0, Int, Int, Int, 3, 0, Advances, Implemented, Delegate) \
  X(DG_ADD, "DG_ADD", 0x0F3, 0, Int, Int, Int, 3, 0, Advances, Implemented, Delegate) \
  X(DG_CALL, "DG_CALL", 0x0F4, 2, Delegate, Address, Int, 0, 0, SetsIp, Implemented, Delegate) \
  X(DG_NUMOF, "DG_NUMOF", 0x0F5, 0, Int, Int, Int, 1, 1, Advances, Implemented, Delegate) \
  X(DG_EXIST, "DG_EXIST", 0x0F6, 0, Int, Int, Int, 3, 1, Advances, Implemented, Delegate) \
  X(DG_ERASE, "DG_ERASE", 0x0F7, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Delegate) \
  X(DG_CLEAR, "DG_CLEAR", 0x0F8, 0, Int, Int, Int, 1, 0, Advances, Implemented, Delegate) \
  X(DG_COPY, "DG_COPY", 0x0F9, 0, Int, Int, Int, 1, 1, Advances, Implemented, Delegate) \
  X(DG_ASSIGN, "DG_ASSIGN", 0x0FA, 0, Int, Int, Int, 2, 1, Advances, Implemented, Delegate) \
  X(DG_PLUSA, "DG_PLUSA", 0x0FB, 0, Int, Int, Int, 2, 1, Advances, Implemented, Delegate) \
  X(DG_POP, "DG_POP", 0x0FC, 0, Int, Int, Int, 1, 0, Advances, Implemented, Delegate) \
  X(DG_NEW_FROM_METHOD, "DG_NEW_FROM_METHOD", 0x0FD, 0, Int, Int, Int, 2, 1, Advances, Implemented, Delegate) \
  X(DG_MINUSA, "DG_MINUSA", 0x0FE, 0, Int, Int, Int, 2, 1, Advances, Implemented, Delegate) \
  X(DG_CALLBEGIN, "DG_CALLBEGIN", 0x0FF, 1, Delegate, Int, Int, 1, 0, Advances, Implemented, Delegate) \
  X(DG_NEW, "DG_NEW", 0x100, 0, Int, Int, Int, 0, 1, Advances, Implemented, Delegate) \
  X(DG_STR_TO_METHOD, "DG_STR_TO_METHOD", 0x101, 0, Delegate, Int, Int, 2, 1, Advances, Implemented, Delegate) \
  X(OP_0X102, "OP_0X102", 0x102, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Illegal) \
  X(X_GETENV, "X_GETENV", 0x103, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_SET, "X_SET", 0x104, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Array) \
  X(X_ICAST, "X_ICAST", 0x105, 1, Struct, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_OP_SET, "X_OP_SET", 0x106, 1, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(OP_0X107, "OP_0X107", 0x107, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Illegal) \
  X(OP_0X108, "OP_0X108", 0x108, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Illegal) \
  X(OP_0X109, "OP_0X109", 0x109, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Illegal) \
  X(X_DUP, "X_DUP", 0x10A, 1, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_MOV, "X_MOV", 0x10B, 2, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_REF, "X_REF", 0x10C, 1, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_ASSIGN, "X_ASSIGN", 0x10D, 1, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_A_INIT, "X_A_INIT", 0x10E, 1, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_A_SIZE, "X_A_SIZE", 0x10F, 0, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended) \
  X(X_TO_STR, "X_TO_STR", 0x110, 1, Int, Int, Int, 0, 0, Advances, Unimplemented, Extended)
// clang-format on

enum class Opcode : uint16_t {
// Keeps the identifier and the number; the variadic tail swallows the nine columns after them, so
// bare words like Advances or Implemented need no declaration for this expansion. The PUSH row
// becomes PUSH = 0x000, the EOF row EOF_ = 0x062.
#define VEXLON_X(ident, name, number, ...) ident = number,
  // A value comes from the number column and not from the row's place, so a moved row keeps its
  // value here. A table filled row by row and indexed by number does depend on the order, so rows
  // have to stay sorted by number.
  VEXLON_OPCODES(VEXLON_X)
#undef VEXLON_X
};

// The system calls: X(identifier, code, name, return type, (argument types)),
// types named as AinDataType's enumerators. The Syscall enumeration and the
// table instructions::SYSCALLS derive from it.
// clang-format off
#define VEXLON_SYSCALLS(X) \
  X(Exit, 0, "system.Exit", Void, (Int)) \
  X(GlobalSave, 1, "system.GlobalSave", Int, (String, String)) \
  X(GlobalLoad, 2, "system.GlobalLoad", Int, (String, String)) \
  X(LockPeek, 3, "system.LockPeek", Int, ()) \
  X(UnlockPeek, 4, "system.UnlockPeek", Int, ()) \
  X(Reset, 5, "system.Reset", Void, ()) \
  X(Output, 6, "system.Output", String, (String)) \
  X(MsgBox, 7, "system.MsgBox", String, (String)) \
  X(ResumeSave, 8, "system.ResumeSave", Int, (String, String, RefInt)) \
  X(ResumeLoad, 9, "system.ResumeLoad", Void, (String, String)) \
  X(ExistsFile, 10, "system.ExistsFile", Int, (String)) \
  X(OpenWeb, 11, "system.OpenWeb", Void, (String)) \
  X(GetSaveFolderName, 12, "system.GetSaveFolderName", String, ()) \
  X(GetTime, 13, "system.GetTime", Int, ()) \
  X(GetGameName, 14, "system.GetGameName", String, ()) \
  X(Error, 15, "system.Error", String, (String)) \
  X(ExistsSaveFile, 16, "system.ExistsSaveFile", Int, (String)) \
  X(IsDebugMode, 17, "system.IsDebugMode", Int, ()) \
  X(MsgBoxOkCancel, 18, "system.MsgBoxOkCancel", Int, (String)) \
  X(GetFuncStackName, 19, "system.GetFuncStackName", String, (Int)) \
  X(Peek, 20, "system.Peek", Void, ()) \
  X(Sleep, 21, "system.Sleep", Void, (Int)) \
  X(ResumeWriteComment, 22, "system.ResumeWriteComment", Bool, (String, String, RefArrayString)) \
  X(ResumeReadComment, 23, "system.ResumeReadComment", Bool, (String, String, RefArrayString)) \
  X(GroupSave, 24, "system.GroupSave", Int, (String, String, String, RefInt)) \
  X(GroupLoad, 25, "system.GroupLoad", Int, (String, String, String, RefInt)) \
  X(DeleteSaveFile, 26, "system.DeleteSaveFile", Int, (String)) \
  X(ExistFunc, 27, "system.ExistFunc", Bool, (String)) \
  X(CopySaveFile, 28, "system.CopySaveFile", Int, (String, String))
// clang-format on

enum class Syscall : uint16_t {
// The parenthesised argument types count as a single macro argument, commas included, and an empty
// pair does as well. A row therefore has five columns however many arguments the call takes; here
// the last three are dropped.
#define VEXLON_X(ident, number, ...) ident = number,
  // The enumeration is scoped, so short names such as Exit, Sleep and Error have to be written
  // with Syscall:: and do not collide with functions of those names.
  VEXLON_SYSCALLS(VEXLON_X)
#undef VEXLON_X
};

// A system call's code, as CALLSYS's operand holds it.
constexpr uint32_t number(Syscall s) noexcept { return static_cast<uint32_t>(s); }

// Numbers run from 0 to 0x110, which is 272, without a gap, hence 273. This is a literal and not
// counted from the list: a new opcode 0x111 means raising it to 274 by hand, and the upper limit
// stated for info() moves with it.
constexpr std::size_t kOpcodeCount = 273;
// Codes run from 0 to 28, hence 29; a row added to VEXLON_SYSCALLS requires the same change here.
constexpr std::size_t kSyscallCount = 29;

// An opcode's number, as code words and decoded records hold it.
constexpr uint16_t op(Opcode o) noexcept { return static_cast<uint16_t>(o); }

// The family of an opcode of the list.
constexpr OpFamily family(Opcode o) noexcept {
  // Cases come from the list, so a number used twice fails to compile as a duplicate case, which
  // the enumeration alone would accept. Leaving out a default label keeps a compiler's warning
  // about uncovered enumerators available.
  switch (o) {
// Names the twelve columns one by one, so a column added to the list stops the build here, while
// the variadic macro of the enumeration would absorb it. The last column is placed behind
// OpFamily:: and has to match that enumeration's spelling: the JUMP row turns into case
// Opcode::JUMP returning OpFamily::Flow.
#define VEXLON_X(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  case Opcode::ident: return OpFamily::fam;
    VEXLON_OPCODES(VEXLON_X)
#undef VEXLON_X
  }
  // Reached when o holds a number outside the list, which the fixed uint16_t base allows:
  // static_cast<Opcode>(0x111) ends up here. Without this return such a value would run off the
  // end of the function, which is undefined behaviour.
  return OpFamily::Illegal;
}

// A row of the list in usable form. info() returns it by value, so an entry adjusted to a format
// version is separate from the shared table. A default-constructed one is no decoded instruction:
// its opcode is 0, the number of PUSH, but its name is empty and its operand count is 0, where
// PUSH has 1.
struct InstructionInfo {
  const char* name = "";
  // Gives the encoded length even where ip_inc is 0: JUMP has one operand and so takes 2 + 4 x 1 =
  // 6 bytes. The list goes up to 3, and the value depends on the format version, so it has to come
  // from the same entry as the rest.
  uint32_t nr_args = 0;
  // Covers what the row itself states, not the arguments of a called function. CALLSYS has 0 here
  // although system.Exit takes an Int, so a stack-depth calculation has to add call arguments from
  // another source.
  uint32_t pops = 0;
  // The net effect is pushes minus pops: +2 for DUP2 (4 and 2), -2 for ASSIGN (1 and 3). Both
  // fields are unsigned, so convert them to a signed type first; otherwise 1 - 3 wraps to
  // 4294967294.
  uint32_t pushes = 0;
  // 2 + 4 x nr_args, or 0 when the instruction sets the pointer itself.
  uint32_t ip_inc = 0;
  // Slot i describes operand i, and slots from nr_args on carry no meaning. The size matches
  // CursorInstruction::args, so one index serves both arrays, while a row of the list supplies
  // three kinds.
  std::array<ArgKind, 4> arg_kinds{};
  // Stack inputs in push order (deepest first), then the output.
  std::array<ArgKind, 6> in_kinds{};
  // A single kind, even where a row pushes several values as DUP2 does with 4. It defaults to Int,
  // so look at pushes first: POP pushes nothing, and an Int here would say nothing about it.
  ArgKind out_kind = ArgKind::Int;
  // Lets an entry copied out of the table still identify itself. The value 0 is ambiguous on its
  // own, because PUSH also stands in for unknown numbers.
  uint16_t opcode = 0;
  // Independent of the family: CMP sits in Int and DG_ERASE in Delegate, both marked
  // Unimplemented. The operand count matters for such instructions too, since a walker still has
  // to get past them; X_MOV, with two operands, takes 2 + 4 x 2 = 10 bytes.
  uint16_t implemented = 1;
};

// A row of VEXLON_SYSCALLS in table form. Its types are AinDataType codes, not ArgKind values; the
// two enumerations share names such as Int and String, so their numbers must not be compared with
// one another.
struct SyscallInfo {
  // Data-type codes of the arguments; slots after the last argument hold 0.
  std::array<int32_t, 8> arg_types{};
  // The return type's code; its struc is -1 and its rank 0.
  AinDataType return_type = AinDataType::Void;
  // Includes the prefix: the name that goes with Syscall::Exit is system.Exit, so a search by the
  // bare enumerator finds nothing.
  const char* name = "";
  // Goes up to 4 in the list, for GroupSave with three strings and a RefInt, and has to stay
  // within the 8 slots of arg_types. Use this count to end a loop over the arguments rather than
  // the first slot that holds 0.
  uint32_t nr_args = 0;
  // The value number() gives for the enumerator. As codes start at 0 and have no gaps, it is also
  // the entry's index in a table kept in list order.
  uint32_t code = 0;
  // VEXLON_SYSCALLS has no column for this, unlike the opcode list, so an entry filled from the
  // list alone keeps the default of true.
  bool implemented = true;

  // Widens the bare code to a full type for code that works with AinType. The calls in the list
  // return Void, Int, String or Bool, none of which needs a structure index or an array rank, so
  // the fixed -1 and 0 lose nothing.
  AinType return_ain_type() const { return AinType(return_type, -1, 0); }
};

namespace instructions {

// Holds the rows as listed, before the version rule. Walking version 11 code with these entries
// loses the position: CALLHLL has 2 operands here and takes 10 bytes, but 3 operands and 14 bytes
// there. Use info() wherever the format version matters.
extern const std::array<InstructionInfo, kOpcodeCount> OPCODES;
// An enumerator is a valid index through number(). An operand read from code is an arbitrary
// 32-bit value and has to be compared with kSyscallCount first, because std::array's operator[] is
// not required to check its index.
extern const std::array<SyscallInfo, kSyscallCount> SYSCALLS;

// The entry of an opcode (0-272) with the rule of format version 11 and later
// applied: CALLHLL takes 3 operands, CALLMETHOD's operand is a plain int, NEW
// takes 2, S_MOD, OBJSWAP and DG_STR_TO_METHOD take 1. Numbers above 272 give PUSH.
InstructionInfo info(uint16_t opcode, int32_t version);
// The operand count of an opcode under the version rule (PUSH's above 272).
uint32_t operand_count(uint16_t opcode, int32_t version);
// The opcode with this upper-case name, if any.
std::optional<Opcode> from_name(std::string_view name);
// Follows the name column and not the identifier, so Opcode::EOF_ corresponds to EOF without the
// underscore.
const char* name(Opcode op);

}  // namespace instructions

// What the cursor yields.
struct CursorInstruction {
  // Raw 32-bit operands, starting out as zeros. A zero can be a real operand, an unused slot or a
  // read beyond the code, so info.nr_args decides how many count and info.arg_kinds how to
  // interpret them.
  std::array<int32_t, 4> args{};
  // A copy and not a reference into the cursor, so the record remains usable after the cursor has
  // moved on or is gone.
  InstructionInfo info;
  // Stored in the record because instructions have no fixed size: an address cannot be worked out
  // from a running count of instructions.
  uint32_t address = 0;
  // Here -1 means that no function encloses the instruction; test for it before using the value as
  // an index.
  int32_t current_function = -1;
  // Kept apart from info, since an unknown number reads as PUSH and info alone cannot tell that
  // from a real PUSH. Listed numbers end at 0x110, far below bit 14 (0x4000), so the breakpoint
  // marker does not overlap with them.
  uint16_t raw_opcode = 0;
  // Bit 14 set and bit 15 clear: the debugger's breakpoint marker.
  bool marked = false;
};

// Walks code one instruction at a time, tracking the function whose FUNC and
// ENDFUNC markers enclose the position. Positions beyond the code and unknown
// opcode numbers read as PUSH; operands beyond the code read as 0.
class InstructionCursor {
 public:
  // Bounds the nesting of functions that can be remembered. The storage is inline, so a copied
  // cursor takes its 64 bytes of stack along and needs no heap. The constant is part of
  // function_stack()'s return type, so changing it affects callers that spell that type out.
  static constexpr std::size_t kStackDepth = 16;

  // A cursor at the address (a FUNC at address 0 is counted first).
  static InstructionCursor new_at(const Ain& image, uint32_t address);

  // Takes an address, not an instruction index. Instructions differ in length (POP takes 2 bytes,
  // PUSH 6), so an address inside one would make operand bytes read as an opcode. Pass the start
  // of an instruction, such as a branch target or an earlier position().
  void seek(uint32_t address);
  // Goes through the code in storage order and does not follow branches. The distance cannot be
  // ip_inc alone: that is 0 for JUMP, on which a walk would then stand still, while the
  // instruction takes 6 bytes.
  void step();
  // Const, so it leaves position and function tracking alone and can be called repeatedly. The
  // result may be empty and has to be tested; seeing PUSH is no proof of real code, as positions
  // beyond the end read as PUSH too.
  std::optional<CursorInstruction> current() const;
  // Not const, unlike current(), so the cursor's own accessors may describe another instruction
  // afterwards. Use the address and function in the returned record when they have to belong to
  // that instruction, and stop on an empty result.
  std::optional<CursorInstruction> next();

  uint32_t position() const { return m_position; }
  int32_t current_function() const { return m_current_function; }
  // Refers to the cursor's own member, so what it shows changes when the cursor loads another
  // instruction. Copy the entry if it has to survive a seek, a step or the cursor itself.
  const InstructionInfo& info() const { return m_info; }
  // Also a reference into the cursor, valid while the cursor lives. The array has a fixed size and
  // comes without a count of used slots, so a 0 in it may be an unused slot.
  const std::array<int32_t, kStackDepth>& function_stack() const { return m_stack; }

 private:
  // Private, because a cursor built this way has only its image: position 0, no function and a
  // default entry that describes no instruction. new_at is the way in for other code and supplies
  // the address.
  explicit InstructionCursor(const Ain& image) : m_image(&image) {}
  // Takes no address, so it can work only from the members: m_position has to hold the new address
  // before the call. Any change of position needs a matching reload, or m_info would go on
  // describing the previous instruction.
  void load();

  // Filled with zeros at the start, not with the -1 that m_current_function uses for no function,
  // so the two must not be tested for emptiness in the same way.
  std::array<int32_t, kStackDepth> m_stack{};
  // Not owned: the image has to outlive the cursor and its copies. Being a pointer and not a
  // reference, it leaves the cursor assignable, and the forward declaration of Ain is enough for
  // this header.
  const Ain* m_image;
  // Belongs to the instruction at m_position; the two have to change together, since the length of
  // the current instruction is derived from this entry.
  InstructionInfo m_info;
  uint32_t m_position = 0;
  // Depends on the markers passed so far and not on the position alone. Setting m_position
  // directly would leave a function here that may not enclose the new address.
  int32_t m_current_function = -1;
};

}  // namespace script
