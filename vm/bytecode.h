// Code pre-decoding: the code section turned once into fixed-size instruction
// records with an address map, so the run loop never reads code bytes again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "script/instructions.h"
#include "vm/page.h"

namespace script {
class Ain;
}  // namespace script

namespace vm {

// Opcodes are written by name throughout the machine: `op(Opcode::IFZ)`,
// `number(Syscall::Exit)`.
using script::number;
using script::op;
using script::Opcode;
using script::Syscall;

// One pre-decoded instruction, kept small so the whole code stays contiguous.
struct DecodedInstruction {
  // No instruction has more than three operands.
  int32_t args[3] = {0, 0, 0};
  uint32_t address = 0;
  // Nonzero: the instruction cannot be executed; this is the word it reports.
  uint16_t illegal_word = 0;
  uint16_t opcode = 0;
  uint8_t length = 0;
  uint8_t advance = 0;
  uint8_t breakpoint = 0;
  // Nonzero: this record starts a short run of instructions that the run loop
  // may execute as one step (a `fused::Kind`). The records of the run stay as
  // they are, so a jump into the middle or a fallback runs them one by one.
  uint8_t fused = 0;
  // JUMP, IFZ, IFNZ, the SH_IF_LOC_*_IMM branches and DG_CALL's exit: the index of the record
  // at the target address, or -1 when no instruction starts there, so taken
  // branches skip the address map.
  int32_t target = -1;
  // The run loop's entry for the record: its run kind and opcode together,
  // or the breakpoint entry (see `fused::handler_of`). Kept in step with
  // `fused`, `opcode` and `breakpoint` by the run marking, so the loop
  // reaches a record's handler with one load and one indirect jump.
  uint16_t handler = 0;
};
static_assert(sizeof(DecodedInstruction) == 32);

struct LambdaParent {
  uint32_t kind = 0;  // 1: a lambda whose enclosing function is `parent`
  uint32_t parent = 0;
};

// The address map: which even addresses start an instruction, and the index
// of its record. One block covers 32 even addresses (64 bytes of code) with a
// bit for each and the index of the first record the block starts, so the map
// takes an eighth of the code's size where a table of indices would take twice it.
struct AddressBlock {
  uint32_t first = 0;
  uint32_t starts = 0;
};

// The number of bits set. Written out because the baseline x86-64 target has
// no population-count instruction, and the builtin becomes a library call on
// the path of every jump.
[[gnu::always_inline]] inline uint32_t count_bits(uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  return (((v + (v >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}

struct DecodedCode {
  // The instructions in address order, then one record of `kEndOfCode`.
  std::vector<DecodedInstruction> instructions;
  std::vector<AddressBlock> address_map;
  std::vector<LambdaParent> lambda_parents;
  uint32_t code_size = 0;

  // The index of the record starting at the address, or -1.
  [[gnu::always_inline]] int32_t index_at(uint32_t address) const {
    if ((address & 1) || address >= code_size) return -1;
    const uint32_t k = address / 2;
    const AddressBlock& b = address_map[k / 32];
    const uint32_t bit = uint32_t{1} << (k % 32);
    if (!(b.starts & bit)) return -1;
    return static_cast<int32_t>(b.first + count_bits(b.starts & (bit - 1)));
  }
  // The instruction starting at the address, or null when none starts there.
  [[gnu::always_inline]] const DecodedInstruction* at(uint32_t address) const {
    const int32_t i = index_at(address);
    return i < 0 ? nullptr : &instructions[static_cast<std::size_t>(i)];
  }
};

// The most instructions one image may decode to (35 Mi, 1,120 MiB of
// records). The largest games hold some 35 MB of code, about 280 MiB of
// records; an image of more than four times that is refused at load, before
// the records are made, instead of taking memory without bound: code of the
// shortest instructions would otherwise make 2^27 records (4 GiB) from the
// largest code section the image reader takes.
constexpr std::size_t kMaxInstructions = std::size_t{35} << 20;

// The opcode an instruction that cannot be executed is given.
constexpr uint16_t kIllegalOpcode = script::op(script::Opcode::EOF_);
// The opcode of the record that follows the last instruction. It is in no
// address map; the run loop reaches it only by stepping past the end of the
// code, and reports the instruction pointer there as illegal.
constexpr uint16_t kEndOfCode = 0x1ff;
// The opcode word marker bit of a breakpoint.
constexpr uint16_t kBreakpointMarker = 0x4000;

namespace fused {

// The runs the decoder marks. The first record of a run carries its kind.
enum Kind : uint8_t {
  None = 0,
  LocalRef,   // PUSHLOCALPAGE, PUSH k, REF
  LocalInc,   // PUSHLOCALPAGE, PUSH k, INC
  LocalDec,   // PUSHLOCALPAGE, PUSH k, DEC
  LocalPair,  // PUSHLOCALPAGE, PUSH k
  GlobalRef,  // PUSHGLOBALPAGE, PUSH k, REF
  PushAdd,    // PUSH k, ADD
  PushSub,    // PUSH k, SUB
  // PUSH k, comparison, IFZ or IFNZ: PushCmpBranch + 2 * comparison + (IFNZ ? 1 : 0),
  // comparisons in the order LT, GT, LTE, GTE, NOTE, EQUALE.
  PushCmpBranch = 8,
  // comparison, IFZ or IFNZ, numbered the same way.
  CmpBranch = PushCmpBranch + 12,
  PushMul = CmpBranch + 12,  // PUSH k, MUL
  PushMod,                   // PUSH k, MOD
  AssignPop,                 // ASSIGN or F_ASSIGN, POP
  CompoundPop,               // PLUSA ... RSHIFTA, POP
  FPushAdd,                  // F_PUSH c, F_ADD
  FPushSub,                  // F_PUSH c, F_SUB
  FPushMul,                  // F_PUSH c, F_MUL
  FPushDiv,                  // F_PUSH c, F_DIV
  FCompoundPop,              // F_PLUSA ... F_DIVA, POP
  // The step of a counting loop: PUSHLOCALPAGE, PUSH k, INC, PUSHLOCALPAGE,
  // PUSH k, REF, PUSH c, comparison, IFZ or IFNZ, numbered like PushCmpBranch.
  LocalIncCmpBranch,
  // PUSHLOCALPAGE, PUSH k, REF, then an operation taking local k as its
  // right operand: REF (local k indexes the page below), ADD, SUB, MUL,
  // F_ADD, F_SUB, F_MUL or F_DIV; or ITOF, converting the local's value.
  LocalRefRef = LocalIncCmpBranch + 12,
  LocalRefAdd,
  LocalRefSub,
  LocalRefMul,
  LocalRefFAdd,
  LocalRefFSub,
  LocalRefFMul,
  LocalRefFDiv,
  LocalRefItof,
  // PUSH c or F_PUSH c, then PUSHLOCALPAGE, PUSH k, REF: a constant and a
  // local's value.
  PushLocalRef,
  // PUSHLOCALPAGE, PUSH a, REF, PUSHLOCALPAGE, PUSH i, REF, REF: element i
  // of the array in local a, both locals' values.
  LocalIndex,
  // PUSHLOCALPAGE, PUSH a, REF, PUSHLOCALPAGE, PUSH b, REF: two locals' values.
  LocalRefPair,
  // PUSHLOCALPAGE, PUSH k, then PUSH c or F_PUSH c: a local by reference and
  // the constant an assignment stores into it.
  LocalPairPush,
  // Two float operations back to back (F_ADD, F_SUB, F_MUL or F_DIV each):
  // FOpPair + 4 * first + second, operations in that order.
  FOpPair,
  // PUSHLOCALPAGE, PUSH k, REF, PUSH c, then ADD or SUB: a local's value
  // plus or minus a constant.
  LocalRefPushAdd = FOpPair + 16,
  LocalRefPushSub,
  // PUSHLOCALPAGE, PUSH k, REF, PUSH c, comparison, IFZ or IFNZ: a local
  // tested against a constant, numbered like PushCmpBranch.
  LocalRefPushCmpBranch,
  Count = LocalRefPushCmpBranch + 12,
};

// The run loop's entry of a record with a breakpoint: past every kind's row.
constexpr uint16_t kBreakpointHandler = Count * 512;
static_assert(kBreakpointHandler <= 0xffff);

// The entry the run loop dispatches a record to.
constexpr uint16_t handler_of(const DecodedInstruction& r) {
  return r.breakpoint ? kBreakpointHandler : static_cast<uint16_t>(r.fused * 512u + (r.opcode & 511u));
}

// The most records one run covers.
constexpr uint32_t kMaxLength = 9;

// The number of records the run of a kind covers.
constexpr uint32_t length(uint8_t kind) {
  if (kind == None) return 1;
  if (kind >= LocalRefPushCmpBranch) return 6;
  if (kind >= LocalRefPushAdd) return 5;
  if (kind == LocalIndex) return 7;
  if (kind == LocalRefPair) return 6;
  if (kind == LocalPairPush) return 3;
  if (kind >= FOpPair) return 2;
  if (kind >= LocalRefRef) return 4;
  if (kind >= LocalIncCmpBranch) return 9;
  if (kind == LocalPair || kind == PushAdd || kind == PushSub || kind >= CmpBranch) return 2;
  return 3;
}

// Marks the runs in decoded code; a record with a breakpoint never lies inside one.
void mark_runs(std::vector<DecodedInstruction>& code);
// Marks again the runs that could cover record i, after its breakpoint changed.
void remark_around(std::vector<DecodedInstruction>& code, std::size_t i);

}  // namespace fused

namespace bytecode {

// Fails with a load error when the code decodes to more than
// kMaxInstructions records (they are counted before any is made) or the
// memory for them cannot be had.
VmResult<DecodedCode> decode_code(const script::Ain& image, std::size_t max_instructions = kMaxInstructions);
// The system call that serves library function (library, function) of the
// image, or -1.
int32_t system_syscall_of(const script::Ain& image, int32_t library, int32_t function);
// For each address, the function whose code holds the instruction starting
// there: the innermost FUNC not yet closed by its ENDFUNC, as the code runs
// from its start (a lambda's code may sit inside its enclosing function's),
// or -1 outside every function. One pass over the code up to the last
// address asked about, in whatever order the addresses come.
std::vector<int32_t> functions_at(const DecodedCode& code, std::span<const uint32_t> addresses);

}  // namespace bytecode
}  // namespace vm
