// Code pre-decoding: instruction records, the address map and the enclosing
// function of each lambda.
#include "vm/bytecode.h"

#include <algorithm>
#include <new>
#include <optional>

#include <fmt/format.h>

#include "script/ain.h"
#include "script/instructions.h"

namespace vm::bytecode {

namespace {

using script::kOpcodeCount;

// The longest instruction: an opcode word and three operands.
constexpr std::size_t kMaxInstructionBytes = 14;

// Little-endian. Nothing is checked here, so callers must have made sure that k + 2 bytes lie
// within the code.
uint16_t word_at(const std::vector<uint8_t>& c, std::size_t k) { return static_cast<uint16_t>(c[k] | (c[k + 1] << 8)); }

// The bytes are widened to unsigned before shifting, so a high bit in the fourth one never shifts
// into the sign of an int: 01 02 00 00 reads as 513 and FF FF FF FF as -1. The caller guarantees
// that four bytes are left.
int32_t i32_at(const std::vector<uint8_t>& c, std::size_t k) {
  return static_cast<int32_t>(static_cast<uint32_t>(c[k]) | (static_cast<uint32_t>(c[k + 1]) << 8) |
                              (static_cast<uint32_t>(c[k + 2]) << 16) | (static_cast<uint32_t>(c[k + 3]) << 24));
}

// Takes any number, since the operand of a PUSH is often no function index at all. A true answer
// also proves that f is a valid index.
bool is_lambda(const script::Ain& a, int64_t f) {
  return f >= 0 && static_cast<std::size_t>(f) < a.functions.size() && a.functions[f].is_lambda != 0;
}

// A CALLHLL whose called function's last parameter has a function type.
bool callhll_takes_function(const script::Ain& a, const DecodedInstruction& ins) {
  // The operands come straight from the code, so both indices are checked before use; an index out
  // of range or a function without parameters answers false.
  const int32_t l = ins.args[0], g = ins.args[1];
  if (l < 0 || static_cast<std::size_t>(l) >= a.libraries.size()) return false;
  const auto& lib = a.libraries[l];
  if (g < 0 || static_cast<std::size_t>(g) >= lib.functions.size()) return false;
  const auto& args = lib.functions[g].arguments;
  if (args.empty()) return false;
  const auto t = static_cast<int32_t>(args.back().type.data);
  return t == code_of(AinDataType::HllFunc) || t == code_of(AinDataType::HllFunc71);
}

}  // namespace

// Answers the system call that does the same as a function of the "system" library, or -1 when
// there is none. The name alone is not enough: return type, number of arguments and each argument
// type must agree as well, otherwise the call stays a library call.
int32_t system_syscall_of(const script::Ain& image, int32_t library, int32_t function) {
  if (library < 0 || static_cast<std::size_t>(library) >= image.libraries.size()) return -1;
  const auto& lib = image.libraries[library];
  if (lib.name.view() != "system") return -1;
  if (function < 0 || static_cast<std::size_t>(function) >= lib.functions.size()) return -1;
  const auto& fn = lib.functions[function];
  std::string_view name = fn.name.view();
  // These two functions go by another name in the system call table.
  if (name == "PeekAll") name = "Peek";
  if (name == "ExistSaveFile") name = "ExistsSaveFile";
  for (const auto& sc : script::instructions::SYSCALLS) {
    // The resume calls keep their library form: newer images run them as
    // calls of their own, with a resume point instead of a saved `ip`.
    if (sc.code == number(Syscall::ResumeSave) || sc.code == number(Syscall::ResumeLoad)) continue;
    // The prefix "system." is 7 characters long, so a name must be longer than that to have
    // anything left to compare: "system.Peek" leaves "Peek".
    const std::string_view full = sc.name;
    if (full.size() <= 7 || full.substr(0, 7) != "system." || full.substr(7) != name) continue;
    // A library function declared to return a bool also matches a system call that returns an int;
    // the reverse does not match.
    const bool returns = fn.return_type.data == sc.return_type || (sc.return_type == script::AinDataType::Int &&
                                                                   fn.return_type.data == script::AinDataType::Bool);
    // The counts must agree before the types are compared, because the loop below indexes
    // arg_types by the function's own arguments.
    if (!returns || fn.arguments.size() != sc.nr_args) continue;
    bool args_match = true;
    for (std::size_t i = 0; i < fn.arguments.size(); ++i)
      if (static_cast<int32_t>(fn.arguments[i].type.data) != sc.arg_types[i]) args_match = false;
    if (args_match) return static_cast<int32_t>(sc.code);
  }
  return -1;
}

namespace {

// The shape of the instruction at byte k: its opcode (or, when it cannot be
// executed, the word it reports) and its length and advance.
struct Shape {
  uint16_t word = 0;
  uint16_t opcode = 0;
  // Zero means that the instruction can be executed, so every refusal has to store a nonzero word
  // here.
  uint16_t illegal_word = 0;
  uint32_t count = 0;
  uint32_t advance = 0;
  // A refused word keeps this length, so decoding goes on at the very next word.
  std::size_t length = 2;
};

// An instruction may not run past the code's end nor into the next function's entry.
Shape shape_at(const std::vector<uint8_t>& c, int32_t v, const std::vector<uint32_t>& entry_points, std::size_t k) {
  const std::size_t n = c.size();
  Shape s;
  s.word = word_at(c, k);
  // The top two bits of the word carry a marker and are no part of the opcode; 0x4005 stands for
  // opcode 5.
  const uint16_t o = s.word & 0x3fff;
  if (o >= kOpcodeCount) {
    s.illegal_word = s.word;
    return s;
  }
  const auto& info = script::instructions::OPCODES[o];
  const uint16_t p = info.opcode;
  uint32_t count = info.nr_args;
  uint32_t inc = info.ip_inc;
  // From version 11 on these instructions have operand counts of their own, which replace those of
  // the table. The advance set with each equals its length, such as 2 + 4 * 3 = 14 for CALLHLL.
  if (v >= 11) {
    if (p == op(Opcode::CALLHLL))
      count = 3, inc = 14;
    else if (p == op(Opcode::NEW))
      count = 2, inc = 10;
    else if (p == op(Opcode::S_MOD) || p == op(Opcode::OBJSWAP) || p == op(Opcode::DG_STR_TO_METHOD))
      count = 1, inc = 6;
  }
  const std::size_t len = 2 + 4 * count;
  // The search is for an entry strictly after k, so an instruction that starts on an entry is not
  // cut off by it. With entries at 0 and 20, a 14-byte instruction at 10 would end at 24 and is
  // refused; decoding then goes on at 12.
  const auto next_entry = std::upper_bound(entry_points.begin(), entry_points.end(), static_cast<uint32_t>(k));
  const std::size_t b = next_entry == entry_points.end() ? n : *next_entry;
  if (k + len > n || k + len > b) {
    // A cut-off instruction may have a perfectly valid opcode, even 0. Reporting at least
    // kOpcodeCount keeps the field nonzero, so that the record still counts as illegal.
    s.illegal_word = s.word > kOpcodeCount ? s.word : static_cast<uint16_t>(kOpcodeCount);
    return s;
  }
  s.opcode = p;
  s.count = count;
  s.advance = inc;
  s.length = len;
  return s;
}

}  // namespace

// Works in passes that build on each other: collect the function entries, count the instructions,
// make the records and mark their starts in the address map, number the map's blocks, resolve
// branch targets, find the lambdas' parents, and mark the fused runs. Illegal words do not fail
// the decoding; they become records of their own. Only too many instructions or a lack of memory
// answer an error.
VmResult<DecodedCode> decode_code(const script::Ain& a, std::size_t max_instructions) try {
  const auto& c = a.code;
  const std::size_t n = c.size();
  const int32_t v = a.version;
  DecodedCode out;
  out.code_size = static_cast<uint32_t>(n);

  std::vector<uint32_t> entry_points;
  entry_points.reserve(a.functions.size() * 2);
  for (const auto& f : a.functions) {
    // A function's address lies just behind its FUNC instruction, which is 6 bytes long. Both
    // places count as entries, so a function at 26 with its FUNC at 20 gives 20 and 26.
    const uint32_t e = f.address;
    if (e % 2 == 0 && e <= n) entry_points.push_back(e);
    // The test for 6 comes first because the subtraction is unsigned and would wrap for a smaller
    // address.
    if (e >= 6 && static_cast<std::size_t>(e) - 6 + 2 <= n && (word_at(c, e - 6) & 0x3fff) == op(Opcode::FUNC))
      entry_points.push_back(e - 6);
  }
  // shape_at looks entries up by binary search, which needs them in order.
  std::sort(entry_points.begin(), entry_points.end());
  entry_points.erase(std::unique(entry_points.begin(), entry_points.end()), entry_points.end());

  // Counted first, so that exactly the records needed are taken, and code of
  // more than the machine takes is refused before any of them is made. No
  // instruction is longer than 14 bytes, so code that long is past the bound
  // without a count, and code of two bytes an instruction within it needs
  // none either.
  const auto too_many = [&] {
    return std::unexpected(
        VmError::message(fmt::format("code holds too many instructions (more than {})", max_instructions)));
  };
  // With a bound of 1000, code of 14014 bytes is refused here, as 14014 / 14 = 1001.
  if (n / kMaxInstructionBytes > max_instructions) return too_many();
  std::size_t count = 0;
  // Stops as soon as the count is one past the bound. It steps by the same shape_at as the
  // decoding loop below, so both find the same number of records.
  for (std::size_t k = 0; k + 2 <= n && count <= max_instructions; k += shape_at(c, v, entry_points, k).length) ++count;
  if (count > max_instructions) return too_many();
  // One more than counted, for the end-of-code record added last.
  out.instructions.reserve(count + 1);
  // Each block covers 64 bytes, with one bit for each of its 32 possible instruction starts, which
  // lie on even addresses.
  out.address_map.assign(n / 64 + 1, AddressBlock{});

  std::size_t k = 0;
  while (k + 2 <= n) {
    const Shape s = shape_at(c, v, entry_points, k);
    DecodedInstruction ins;
    if (s.illegal_word != 0) {
      ins.illegal_word = s.illegal_word;
      ins.opcode = kIllegalOpcode;
      ins.length = 2;
      ins.advance = 2;
    } else {
      ins.opcode = s.opcode;
      ins.length = static_cast<uint8_t>(s.length);
      ins.advance = static_cast<uint8_t>(s.advance);
      for (uint32_t i = 0; i < s.count && i < std::size(ins.args); ++i) ins.args[i] = i32_at(c, k + 2 + 4 * i);
      if (s.opcode == op(Opcode::CALLHLL)) {
        // Resolved once here, so that running the call needs no lookup by name. Only the opcode
        // and the first operand change; length and advance stay those of the CALLHLL, so the
        // addresses that follow still fit.
        const int32_t sc = system_syscall_of(a, ins.args[0], ins.args[1]);
        if (sc != -1) {
          ins.opcode = op(Opcode::CALLSYS);
          ins.args[0] = sc;
        }
      }
    }
    ins.address = static_cast<uint32_t>(k);
    // The marker is kept as a flag, since the opcode stored in the record no longer contains it.
    ins.breakpoint = (s.word & 0xc000) == kBreakpointMarker ? 1 : 0;
    // An instruction at byte 100 sets bit 50 % 32 = 18 of block 1.
    out.address_map[k / 64].starts |= uint32_t{1} << ((k / 2) % 32);
    out.instructions.push_back(ins);
    k += ins.length;
  }
  // Each block learns how many records start before it, so a record's index is its block's first
  // plus the number of lower bits set in that block. Blocks with 20 and 15 starts give 0, 20 and
  // 35 as the first three values.
  uint32_t before = 0;
  for (auto& b : out.address_map) {
    b.first = before;
    before += count_bits(b.starts);
  }

  // Needs the finished address map, because a branch may lead forward to a record made after it.
  for (auto& ins : out.instructions) {
    // JUMP, IFZ and IFNZ name their target first; DG_CALL its loop's exit
    // second; the local-against-constant branches SH_IF_LOC_LT_IMM, _GE_IMM,
    // _GT_IMM and _NE_IMM third.
    int operand;
    switch (ins.opcode) {
      case op(Opcode::JUMP):
      case op(Opcode::IFZ):
      case op(Opcode::IFNZ): operand = 0; break;
      case op(Opcode::DG_CALL): operand = 1; break;
      case op(Opcode::SH_IF_LOC_LT_IMM):
      case op(Opcode::SH_IF_LOC_GE_IMM):
      case op(Opcode::SH_IF_LOC_GT_IMM):
      case op(Opcode::SH_IF_LOC_NE_IMM): operand = 2; break;
      default: continue;
    }
    ins.target = out.index_at(static_cast<uint32_t>(ins.args[operand]));
  }

  if (v >= 11) {
    out.lambda_parents.assign(a.functions.size(), LambdaParent{});
    // The functions opened and not yet closed at the current record, innermost last.
    std::vector<int32_t> stack;
    std::optional<int32_t> pushed;
    for (const auto& ins : out.instructions) {
      // Only a PUSH directly before the current record counts; any instruction in between makes it
      // forgotten.
      std::optional<int32_t> remembered = pushed;
      pushed.reset();
      switch (ins.opcode) {
        case op(Opcode::FUNC): {
          const int32_t f = ins.args[0];
          if (f < 0 || static_cast<std::size_t>(f) >= a.functions.size()) break;
          // Being nested in another function's code is only the fallback and does not replace a
          // parent already found from a use.
          if (a.functions[f].is_lambda != 0 && out.lambda_parents[f].kind == 0 && !stack.empty())
            out.lambda_parents[f] = {1, static_cast<uint32_t>(stack.back())};
          stack.push_back(f);
          break;
        }
        case op(Opcode::ENDFUNC):
          if (!stack.empty()) stack.pop_back();
          break;
        case op(Opcode::PUSH): pushed = ins.args[0]; break;
        case op(Opcode::DG_SET):
        case op(Opcode::DG_ADD):
        case op(Opcode::DG_EXIST):
        case op(Opcode::DG_ERASE):
        case op(Opcode::DG_NEW_FROM_METHOD):
        case op(Opcode::CALLFUNC2):
        case op(Opcode::CALLHLL):
          // A lambda belongs to the function that pushes it and hands it straight on: PUSH 7 and
          // DG_SET inside function 5 make 5 the parent of lambda 7. This overwrites the parent
          // found by nesting, and the last such use wins. is_lambda also vouches for the index
          // into lambda_parents, which has one entry per function.
          if (remembered && (ins.opcode != op(Opcode::CALLHLL) || callhll_takes_function(a, ins)) &&
              is_lambda(a, *remembered)) {
            const int32_t x = *remembered;
            out.lambda_parents[x] = stack.empty() ? LambdaParent{0, static_cast<uint32_t>(x)}
                                                  : LambdaParent{1, static_cast<uint32_t>(stack.back())};
          }
          break;
        default: break;
      }
    }
  }
  // Comes after every change to opcodes and operands, since the marks are derived from them.
  fused::mark_runs(out.instructions);
  DecodedInstruction end_of_code;
  end_of_code.opcode = kEndOfCode;
  // The marking has already run, so this record has to be given its handler here.
  end_of_code.handler = fused::handler_of(end_of_code);
  end_of_code.address = static_cast<uint32_t>(k);
  out.instructions.push_back(end_of_code);
  return out;
} catch (const std::bad_alloc&) {
  // Covers the whole function, including the growth of any vector in it.
  return std::unexpected(VmError::out_of_memory());
}

// Sorts the positions instead of the addresses, so that one walk over the code serves all of them
// while the answers keep the caller's order. An address given twice gets the same answer twice.
std::vector<int32_t> functions_at(const DecodedCode& code, std::span<const uint32_t> addresses) {
  std::vector<std::size_t> order(addresses.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::ranges::sort(order, {}, [&](std::size_t i) { return addresses[i]; });
  std::vector<int32_t> out(addresses.size(), -1);
  // The functions opened and not yet closed, as the decoder's walk for the
  // lambdas keeps them; a loop, so that no nesting in the code recurses.
  std::vector<int32_t> open;
  int32_t current = -1;
  auto ins = code.instructions.begin();
  for (std::size_t i : order) {
    for (; ins != code.instructions.end() && ins->opcode != kEndOfCode && ins->address <= addresses[i]; ++ins) {
      if (ins->opcode == op(Opcode::FUNC)) {
        // The outermost function pushes -1, so that closing it leads back to "no function". After
        // FUNC 5, FUNC 7 and ENDFUNC the current function is 5 again.
        open.push_back(current);
        current = ins->args[0];
      } else if (ins->opcode == op(Opcode::ENDFUNC)) {
        current = open.empty() ? -1 : open.back();
        if (!open.empty()) open.pop_back();
      }
    }
    // An address no instruction starts at belongs to no function.
    out[i] = code.at(addresses[i]) ? current : -1;
  }
  return out;
}

}  // namespace vm::bytecode

namespace vm::fused {

namespace {

// 0 to 5 for LT, GT, LTE, GTE, NOTE, EQUALE; -1 for anything else.
int comparison_of(uint16_t opcode) {
  // Relies on the six comparison opcodes being numbered in a row; the run kinds are computed from
  // this offset.
  return opcode >= op(Opcode::LT) && opcode <= op(Opcode::EQUALE) ? opcode - op(Opcode::LT) : -1;
}

// The integer compound assignments the run loop does in place.
bool is_compound(uint16_t opcode) {
  for (Opcode o : {Opcode::PLUSA, Opcode::MINUSA, Opcode::MULA, Opcode::DIVA, Opcode::MODA, Opcode::ANDA, Opcode::ORA,
                   Opcode::XORA, Opcode::LSHIFTA, Opcode::RSHIFTA})
    if (opcode == op(o)) return true;
  return false;
}

// The operations a local's value feeds straight after it is pushed, in the
// order of their run kinds from LocalRefRef; -1 for anything else.
int local_ref_operation(uint16_t opcode) {
  const Opcode ops[] = {Opcode::REF,   Opcode::ADD,   Opcode::SUB,   Opcode::MUL, Opcode::F_ADD,
                        Opcode::F_SUB, Opcode::F_MUL, Opcode::F_DIV, Opcode::ITOF};
  // The position found is added to LocalRefRef, so the list and the run kinds must keep the same
  // order; MUL, for one, gives LocalRefRef + 3.
  for (std::size_t k = 0; k < std::size(ops); ++k)
    if (opcode == op(ops[k])) return static_cast<int>(k);
  return -1;
}

// 0 or 1 becomes the lowest part of a compare-and-branch run kind, beside twice the comparison.
int branch_sense_of(uint16_t opcode) { return opcode == op(Opcode::IFZ) ? 0 : opcode == op(Opcode::IFNZ) ? 1 : -1; }

int float_operation_of(uint16_t opcode) {
  return opcode >= op(Opcode::F_ADD) && opcode <= op(Opcode::F_DIV) ? opcode - op(Opcode::F_ADD) : -1;
}

// Picks the run kind that starts at record i by trying the patterns in order. A pattern that is
// the beginning of a longer one must come after it, or the longer one would never be chosen. It
// reads nothing that marking writes, so records can be marked in any order and marked again.
void mark_kind_at(std::vector<DecodedInstruction>& code, std::size_t i) {
  const std::size_t n = code.size();
  DecodedInstruction& r = code[i];
  r.fused = None;
  // A record with a breakpoint starts no run, and the loop below ends a run before one, so no run
  // covers it.
  if (r.illegal_word != 0 || r.breakpoint) return;
  // How many records from i on are plain, unmarked and back to back.
  std::size_t run = 1;
  while (run < kMaxLength && i + run < n) {
    const DecodedInstruction& p = code[i + run - 1];
    const DecodedInstruction& q = code[i + run];
    if (q.illegal_word != 0 || q.breakpoint || q.address != p.address + p.length) break;
    ++run;
  }
  const uint16_t a = r.opcode;
  const uint16_t b = run >= 2 ? code[i + 1].opcode : 0xffff;
  const uint16_t c = run >= 3 ? code[i + 2].opcode : 0xffff;
  // The opcode of record i + k of the run, or none past its end.
  auto at = [&](std::size_t k) -> uint16_t { return k < run ? code[i + k].opcode : 0xffff; };
  if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH) && c == op(Opcode::INC) &&
      at(3) == op(Opcode::PUSHLOCALPAGE) && at(4) == op(Opcode::PUSH) && at(5) == op(Opcode::REF) &&
      at(6) == op(Opcode::PUSH) && comparison_of(at(7)) >= 0 && branch_sense_of(at(8)) >= 0 &&
      code[i + 1].args[0] == code[i + 4].args[0]) {
    // Both locals are the same one here, as their operands were compared. Each comparison takes
    // two kinds, one per branch sense: GTE (3) with IFNZ (1) gives the base plus 7.
    r.fused = static_cast<uint8_t>(LocalIncCmpBranch + 2 * comparison_of(at(7)) + branch_sense_of(at(8)));
  } else if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH) && c == op(Opcode::REF) &&
             at(3) == op(Opcode::PUSHLOCALPAGE) && at(4) == op(Opcode::PUSH) && at(5) == op(Opcode::REF) &&
             at(6) == op(Opcode::REF)) {
    // Must be tried before LocalRefPair, which is the first six of these seven records.
    r.fused = LocalIndex;
  } else if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH) && c == op(Opcode::REF) &&
             local_ref_operation(at(3)) >= 0) {
    r.fused = static_cast<uint8_t>(LocalRefRef + local_ref_operation(at(3)));
  } else if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH) && c == op(Opcode::REF) &&
             at(3) == op(Opcode::PUSHLOCALPAGE) && at(4) == op(Opcode::PUSH) && at(5) == op(Opcode::REF)) {
    r.fused = LocalRefPair;
  } else if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH) && c == op(Opcode::REF) &&
             at(3) == op(Opcode::PUSH) && comparison_of(at(4)) >= 0 && branch_sense_of(at(5)) >= 0) {
    r.fused = static_cast<uint8_t>(LocalRefPushCmpBranch + 2 * comparison_of(at(4)) + branch_sense_of(at(5)));
  } else if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH) && c == op(Opcode::REF) &&
             at(3) == op(Opcode::PUSH) && (at(4) == op(Opcode::ADD) || at(4) == op(Opcode::SUB))) {
    r.fused = at(4) == op(Opcode::ADD) ? LocalRefPushAdd : LocalRefPushSub;
  } else if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH) &&
             (c == op(Opcode::PUSH) || c == op(Opcode::F_PUSH))) {
    r.fused = LocalPairPush;
  } else if (a == op(Opcode::PUSHLOCALPAGE) && b == op(Opcode::PUSH)) {
    // Reached only when no longer run beginning with a local matched. LocalPair takes whatever
    // else follows, including the end of the run.
    r.fused = c == op(Opcode::REF)   ? LocalRef
              : c == op(Opcode::INC) ? LocalInc
              : c == op(Opcode::DEC) ? LocalDec
                                     : LocalPair;
  } else if (a == op(Opcode::PUSHGLOBALPAGE) && b == op(Opcode::PUSH) && c == op(Opcode::REF)) {
    r.fused = GlobalRef;
  } else if ((a == op(Opcode::PUSH) || a == op(Opcode::F_PUSH)) && b == op(Opcode::PUSHLOCALPAGE) &&
             c == op(Opcode::PUSH) && at(3) == op(Opcode::REF)) {
    r.fused = PushLocalRef;
  } else if (a == op(Opcode::PUSH) && comparison_of(b) >= 0 && branch_sense_of(c) >= 0) {
    r.fused = static_cast<uint8_t>(PushCmpBranch + 2 * comparison_of(b) + branch_sense_of(c));
  } else if (a == op(Opcode::PUSH) && (b == op(Opcode::ADD) || b == op(Opcode::SUB))) {
    r.fused = b == op(Opcode::ADD) ? PushAdd : PushSub;
  } else if (a == op(Opcode::PUSH) && (b == op(Opcode::MUL) || b == op(Opcode::MOD))) {
    r.fused = b == op(Opcode::MUL) ? PushMul : PushMod;
  } else if (comparison_of(a) >= 0 && branch_sense_of(b) >= 0) {
    r.fused = static_cast<uint8_t>(CmpBranch + 2 * comparison_of(a) + branch_sense_of(b));
  } else if ((a == op(Opcode::ASSIGN) || a == op(Opcode::F_ASSIGN)) && b == op(Opcode::POP)) {
    r.fused = AssignPop;
  } else if (is_compound(a) && b == op(Opcode::POP)) {
    r.fused = CompoundPop;
  } else if (a == op(Opcode::F_PUSH) && b >= op(Opcode::F_ADD) && b <= op(Opcode::F_DIV)) {
    r.fused = static_cast<uint8_t>(FPushAdd + (b - op(Opcode::F_ADD)));
  } else if (a >= op(Opcode::F_PLUSA) && a <= op(Opcode::F_DIVA) && b == op(Opcode::POP)) {
    r.fused = FCompoundPop;
  } else if (float_operation_of(a) >= 0 && float_operation_of(b) >= 0) {
    // Sixteen kinds, four for each first operation: offsets 2 and 1 give FOpPair + 9.
    r.fused = static_cast<uint8_t>(FOpPair + 4 * float_operation_of(a) + float_operation_of(b));
  }
}

void mark_run_at(std::vector<DecodedInstruction>& code, std::size_t i) {
  if (i >= code.size()) return;
  mark_kind_at(code, i);
  // Must follow the marking, so that the handler is chosen for the new run kind and not for the
  // old one.
  code[i].handler = handler_of(code[i]);
}

}  // namespace

// Every record gets a mark of its own, even inside another record's run, so a branch into the
// middle of a run finds a valid kind there.
void mark_runs(std::vector<DecodedInstruction>& code) {
  for (std::size_t i = 0; i < code.size(); ++i) mark_run_at(code, i);
}

// To be called after record i has changed. Runs are at most kMaxLength records long, so only i and
// the kMaxLength - 1 records before it can have a run that contains it. The test back <= i keeps
// the index from wrapping near the start: for i = 2 it marks 2, 1 and 0.
void remark_around(std::vector<DecodedInstruction>& code, std::size_t i) {
  for (std::size_t back = 0; back < kMaxLength && back <= i; ++back) mark_run_at(code, i - back);
}

}  // namespace vm::fused
