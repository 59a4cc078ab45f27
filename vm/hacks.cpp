// Per-game workarounds: game profile and code rewrites, the sort-operand
// scan, and the message-skip delay.
#include "vm/hacks.h"

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "script/ain.h"
#include "core/encoding.h"
#include "script/instructions.h"
#include "vm/vm.h"

namespace vm::hacks {

namespace {

using script::Opcode;

// The key the host reports while messages are skipped, and the system calls
// the wrapper uses.
constexpr int32_t kSkipKey = 17;
constexpr int32_t kSyscallKeyState = static_cast<int32_t>(0x80000000u);
constexpr int32_t kSyscallSleep = static_cast<int32_t>(script::number(script::Syscall::Sleep));

// A routine of instructions whose jumps name the instruction they go to.
struct Routine {
  struct Ins {
    Opcode op;
    std::vector<int32_t> args;
    // Counts instructions in `code`, not bytes, and is not repeated in `args`; -1 means no jump.
    // Adding or removing an instruction shifts every later index, so targets past it must be
    // renumbered.
    int target = -1;  // index of the instruction the last operand jumps to
  };
  std::vector<Ins> code;

  Routine& add(Opcode op, std::vector<int32_t> args = {}, int target = -1) {
    code.push_back({op, std::move(args), target});
    return *this;
  }

  // Works in two passes because jumps may go forward: the first finds each instruction's offset,
  // the second emits bytes. An instruction takes 2 bytes plus 4 for each operand, the jump target
  // included, so a routine starting SH_LOCALREF, PUSH, C_REF, DUP has offsets 0, 6, 12, 14.
  std::vector<uint8_t> assemble(uint32_t address) const {
    std::vector<uint32_t> offsets;
    uint32_t at = 0;
    for (const auto& i : code) {
      offsets.push_back(at);
      at += 2 + 4 * static_cast<uint32_t>(i.args.size() + (i.target >= 0 ? 1 : 0));
    }
    std::vector<uint8_t> out;
    auto word = [&](uint32_t v) {
      for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    for (const auto& i : code) {
      const auto op = static_cast<uint16_t>(i.op);
      out.push_back(static_cast<uint8_t>(op));
      out.push_back(static_cast<uint8_t>(op >> 8));
      for (int32_t a : i.args) word(static_cast<uint32_t>(a));
      // Jump operands are absolute code addresses, so the bytes are valid only at the `address`
      // they were assembled for.
      if (i.target >= 0) word(address + offsets[static_cast<std::size_t>(i.target)]);
    }
    return out;
  }
};

// Writes the routine over function f's code when it fits in the code section.
void write_over(script::Ain& a, int32_t f, const Routine& r) {
  const uint32_t address = a.functions[static_cast<std::size_t>(f)].address;
  const auto bytes = r.assemble(address);
  // Summed in 64 bits so that a high address cannot wrap past the test.
  if (static_cast<uint64_t>(address) + bytes.size() > a.code.size()) return;
  std::copy(bytes.begin(), bytes.end(), a.code.begin() + address);
}

// Takes local 1 whole when the first character of local 0 is above 255 or equals 125, halved
// otherwise, then adds local 2 and scales the sum. With locals 24 and 2 and scale 0.9375, that
// gives 26 or 14 before scaling, 24 or 13 after.
Routine width_routine(int32_t f, float scale) {
  Routine r;
  r.add(Opcode::SH_LOCALREF, {0}).add(Opcode::PUSH, {0}).add(Opcode::C_REF).add(Opcode::DUP);
  r.add(Opcode::PUSH, {255}).add(Opcode::GT).add(Opcode::SWAP).add(Opcode::PUSH, {125}).add(Opcode::EQUALE);
  r.add(Opcode::OR).add(Opcode::IFZ, {}, 15);
  r.add(Opcode::SH_LOCALREF, {1}).add(Opcode::SH_LOCALREF, {2}).add(Opcode::ADD).add(Opcode::JUMP, {}, 20);
  r.add(Opcode::SH_LOCALREF, {1}).add(Opcode::PUSH, {2}).add(Opcode::DIV).add(Opcode::SH_LOCALREF, {2});
  r.add(Opcode::ADD);
  // Both branches meet at index 20, which is ITOF when scaling is emitted and RETURN when it is
  // not, so the JUMP target holds either way.
  if (std::fabs(1.0f - scale) > 0.01f) {
    r.add(Opcode::ITOF).add(Opcode::F_PUSH, {std::bit_cast<int32_t>(scale)}).add(Opcode::F_MUL).add(Opcode::FTOI);
  }
  r.add(Opcode::RETURN).add(Opcode::ENDFUNC, {f});
  return r;
}

// Accepts numbers 10000 to 999999 and uses the number less 10000 as index into the flag array in
// struct member 1. For 10005 it tests flag 5: if clear, it sets it and returns the 1 that ASSIGN
// leaves on the stack; if already set, or out of range, it returns 0.
Routine add_routine() {
  Routine r;
  r.add(Opcode::SH_IF_LOC_LT_IMM, {0, 10000}, 18).add(Opcode::SH_IF_LOC_GT_IMM, {0, 999999}, 18);
  r.add(Opcode::PUSHLOCALPAGE).add(Opcode::PUSH, {1}).add(Opcode::SH_LOCALREF, {0}).add(Opcode::PUSH, {10000});
  r.add(Opcode::SUB).add(Opcode::ASSIGN).add(Opcode::POP);
  r.add(Opcode::SH_STRUCTREF, {1}).add(Opcode::SH_LOCALREF, {1}).add(Opcode::REF).add(Opcode::IFNZ, {}, 18);
  r.add(Opcode::SH_STRUCTREF, {1}).add(Opcode::SH_LOCALREF, {1}).add(Opcode::PUSH, {1}).add(Opcode::ASSIGN);
  r.add(Opcode::RETURN).add(Opcode::PUSH, {0}).add(Opcode::RETURN);
  return r;
}

// Clears the flag that the add routine sets, with the same range and offset. Returns 1 for any
// number in range, even if its flag was already clear, and 0 otherwise.
Routine erase_routine() {
  Routine r;
  r.add(Opcode::SH_IF_LOC_LT_IMM, {0, 10000}, 11).add(Opcode::SH_IF_LOC_GT_IMM, {0, 999999}, 11);
  r.add(Opcode::SH_STRUCTREF, {1}).add(Opcode::SH_LOCALREF, {0}).add(Opcode::PUSH, {10000}).add(Opcode::SUB);
  r.add(Opcode::PUSH, {0}).add(Opcode::ASSIGN).add(Opcode::POP).add(Opcode::PUSH, {1}).add(Opcode::RETURN);
  r.add(Opcode::PUSH, {0}).add(Opcode::RETURN);
  return r;
}

}  // namespace

std::array<uint8_t, 8> compute_game_profile(script::Ain& a, VmOptions& o) {
  std::array<uint8_t, 8> profile{};
  const std::string name = core::encoding::decode(o.game_name.bytes(), o.encoding());
  if (name == "Brannok 02") {
    if (auto f = a.function_index_str("_CalculateWidth"); f && *f != 0) {
      // Stored in the options before the routine is built, so the script's widths and the option
      // use one scale; a scale given explicitly wins.
      if (!o.font_x_scale_given) o.font_x_scale = 0.9375f;
      write_over(a, *f, width_routine(*f, o.font_x_scale));
    }
  } else if (name == "ブラノク９" || name == "Brannok 9 - The Dostrian Revolution") {
    const auto add = a.function_index_str("T_PartsNo@add");
    const auto erase = a.function_index_str("T_PartsNo@erase");
    if (add && erase) {
      write_over(a, *add, add_routine());
      write_over(a, *erase, erase_routine());
    }
  } else if (name == "Brannok Quest") {
    profile[6] = 1;
  } else if (name == "ＬＡＮＴＥＲＮＳ＆ＬＡＲＫＳ") {
    profile[7] = 1;
  }
  return profile;
}

GameQuirks compute_quirks(const script::Ain& a) {
  GameQuirks quirks{};
  for (const script::AinLibrary& lib : a.libraries) {
    if (lib.name.view() == "HadruneBrannokFont") quirks[kQuirkFillAmapClearsText] = 1;
    if (lib.name.view() != "PartsEngine") continue;
    for (const script::AinLibraryFunction& f : lib.functions)
      if (f.name.view() == "Parts_SetTextCharSpaceFloat") quirks[kQuirkNoEdgePadding] = 1;
  }
  return quirks;
}

// Takes a vote over all A_SORT instructions: a page push four instructions back counts as far, one
// three back as near. A tie, or no sorts at all, answers false.
bool sort_operand_scan(const script::Ain& a) {
  if (a.version != 8 || a.code.size() < 2) return false;
  const auto is_page = [](int op) {
    return op == static_cast<int>(Opcode::PUSHGLOBALPAGE) || op == static_cast<int>(Opcode::PUSHLOCALPAGE) ||
           op == static_cast<int>(Opcode::PUSHSTRUCTPAGE);
  };
  std::array<int, 4> last{-1, -1, -1, -1};  // last[0]: the previous instruction
  int far = 0, near = 0;
  std::size_t p = 0;
  while (a.code.size() - p >= 2) {
    const int op = a.code[p] + 256 * (a.code[p + 1] & 0x3f);
    // An unknown opcode has no operand count to step by, so the scan ends and the votes so far
    // decide.
    if (op >= static_cast<int>(script::kOpcodeCount)) break;
    if (op == static_cast<int>(Opcode::A_SORT)) {
      if (is_page(last[3]))
        ++far;
      else if (is_page(last[2]))
        ++near;
    }
    last = {op, last[0], last[1], last[2]};
    p += 2 + 4 * static_cast<std::size_t>(script::instructions::OPCODES[static_cast<std::size_t>(op)].nr_args);
    // A cut-off last instruction would put `p` past the end, and the unsigned subtraction in the
    // loop condition would wrap.
    if (p > a.code.size()) break;
  }
  return far > near;
}

bool apply_msgskip_delay(script::Ain& a, uint32_t delay) {
  const auto f = a.function_index_str("A");
  if (!f || *f == 0) return false;
  if (a.functions[static_cast<std::size_t>(*f)].nr_args != 0) return false;
  // The wrapper calls this clone; calling `*f` would re-enter the wrapper without end, since that
  // entry is redirected below.
  auto copy = a.clone_function(*f);
  if (!copy) return false;
  a.functions.push_back(std::move(*copy));
  a.rebuild_function_index();
  const auto c = static_cast<int32_t>(a.functions.size() - 1);
  const auto b = static_cast<uint32_t>(a.code.size());
  Routine r;
  r.add(Opcode::FUNC, {*f}).add(Opcode::CALLFUNC, {c}).add(Opcode::PUSH, {kSkipKey});
  r.add(Opcode::CALLSYS, {kSyscallKeyState}).add(Opcode::IFZ, {}, 7).add(Opcode::PUSH, {static_cast<int32_t>(delay)});
  r.add(Opcode::CALLSYS, {kSyscallSleep}).add(Opcode::RETURN).add(Opcode::ENDFUNC, {*f});
  const auto bytes = r.assemble(b);
  a.code.insert(a.code.end(), bytes.begin(), bytes.end());
  // Skips the leading FUNC instruction, 2 bytes of opcode and 4 of operand. Calls by the old index
  // now reach the wrapper.
  a.functions[static_cast<std::size_t>(*f)].address = b + 6;
  return true;
}

}  // namespace vm::hacks
