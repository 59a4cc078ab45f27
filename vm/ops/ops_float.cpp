// Float and long-integer instructions. Long integers compute in 64 bits and
// saturate into 0 ... 2147483647.
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "core/numeric.h"
#include "vm/ops/ops.h"

namespace vm::ops {

namespace {

// Runs the float and long-integer instructions on a stack of 32-bit words. A float travels as its
// bit pattern and becomes a number just for the calculation, through f_of and w_of, while a long
// integer is widened to 64 bits and brought back into range by saturate. Compound forms pop the
// value first and the page reference second, then read, compute, write and push the result. On
// success float_op returns ins.advance and leaves the instruction pointer to its caller.
float f_of(int32_t w) { return std::bit_cast<float>(w); }
int32_t w_of(float f) { return std::bit_cast<int32_t>(f); }

// Cuts at both ends instead of wrapping: -3 gives 0 and 3000000000 gives 2147483647. The range
// tests come before the cast, so the narrowing loses no bits.
int32_t saturate(int64_t r) {
  if (r < 0) return 0;
  if (r >= 2147483647) return 2147483647;
  return static_cast<int32_t>(r);
}

int32_t clamp_nonneg(int64_t r) { return saturate(r); }

VmResult<int32_t> read_ref(Vm& vm, PageRef r) {
  const int32_t* x = var_ptr(vm, r.page, r.var);
  // A null pointer means that page and variable name no storage, and it becomes an error result
  // instead of a read.
  if (!x) return std::unexpected(out_of_bounds(r.page, r.var));
  return *x;
}

VmResult<void> write_ref(Vm& vm, PageRef r, int32_t v) {
  int32_t* x = var_ptr(vm, r.page, r.var);
  if (!x) return std::unexpected(out_of_bounds(r.page, r.var));
  *x = v;
  return {};
}

// Integer division by zero is undefined in C++, so a zero divisor yields 0.
int64_t li_div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }
// Dividing by -1 leaves no remainder, so 0 is exact there, and the one quotient 64 bits cannot
// hold, the lowest value divided by -1, is not computed.
int64_t li_mod(int64_t a, int64_t b) { return (b == 0 || b == -1) ? 0 : a % b; }

}  // namespace

template <Opcode O>
VmResult<uint32_t> float_op(Vm& vm, const DecodedInstruction& ins) {
  auto& st = vm.stack;
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    // These rewrite the top word in place, so the stack depth stays the same. ITOF rounds where a
    // float lacks the digits: 16777217 becomes 16777216. F_INV flips just the sign bit, turning
    // 0x3f800000 (1.0) into 0xbf800000 (-1.0), and ITOLI raises a negative word to 0.
    case op(Opcode::FTOI): case op(Opcode::ITOF): case op(Opcode::F_INV): case op(Opcode::ITOLI): {  // FTOI, ITOF, F_INV, ITOLI
      if (st.empty()) return std::unexpected(stack_underflow());
      int32_t& a = st.back();
      if (opcode == op(Opcode::FTOI)) a = core::saturating_i32(static_cast<double>(f_of(a)));
      else if (opcode == op(Opcode::ITOF)) a = w_of(static_cast<float>(a));
      else if (opcode == op(Opcode::F_INV)) a = static_cast<int32_t>(static_cast<uint32_t>(a) ^ 0x80000000u);
      else a = a < 0 ? 0 : a;
      return ins.advance;
    }
    case op(Opcode::F_ADD): case op(Opcode::F_SUB): case op(Opcode::F_MUL): case op(Opcode::F_DIV): case op(Opcode::F_LT): case op(Opcode::F_GT): case op(Opcode::F_LTE): case op(Opcode::F_GTE): case op(Opcode::F_NOTE): case op(Opcode::F_EQUALE): {
      // The right operand is on top. The left one stays on the stack and its word is overwritten
      // with the result: float bits for arithmetic, a plain 0 or 1 for comparisons.
      const float b = f_of(TRY(pop_value(vm)));
      if (st.empty()) return std::unexpected(stack_underflow());
      int32_t& aw = st.back();
      const float a = f_of(aw);
      switch (opcode) {
        case op(Opcode::F_ADD): aw = w_of(a + b); break;
        case op(Opcode::F_SUB): aw = w_of(a - b); break;
        case op(Opcode::F_MUL): aw = w_of(a * b); break;
        case op(Opcode::F_DIV): aw = w_of(a / b); break;
        case op(Opcode::F_LT): aw = a < b; break;
        case op(Opcode::F_GT): aw = a > b; break;
        case op(Opcode::F_LTE): aw = a <= b; break;
        case op(Opcode::F_GTE): aw = a >= b; break;
        // With a NaN on either side this gives 1 and the other comparisons give 0.
        case op(Opcode::F_NOTE): aw = a != b; break;
        default: aw = a == b; break;
      }
      return ins.advance;
    }
    case op(Opcode::F_PUSH):
      push(vm, ins.args[0]);
      return ins.advance;
    case op(Opcode::F_PLUSA): case op(Opcode::F_MINUSA): case op(Opcode::F_MULA): case op(Opcode::F_DIVA): {  // F_PLUSA .. F_DIVA
      const float v = f_of(TRY(pop_value(vm)));
      const PageRef r = TRY(pop_reference(vm));
      const float x = f_of(TRY(read_ref(vm, r)));
      const float n = opcode == op(Opcode::F_PLUSA) ? x + v : opcode == op(Opcode::F_MINUSA) ? x - v : opcode == op(Opcode::F_MULA) ? x * v : x / v;
      TRY(write_ref(vm, r, w_of(n)));
      push(vm, w_of(n));
      return ins.advance;
    }
    case op(Opcode::LI_ADD): case op(Opcode::LI_SUB): case op(Opcode::LI_MUL): case op(Opcode::LI_DIV): case op(Opcode::LI_MOD): {
      const int64_t b = TRY(pop_value(vm));
      const int64_t a = TRY(pop_value(vm));
      int64_t r;
      switch (opcode) {
        case op(Opcode::LI_ADD): r = a + b; break;
        case op(Opcode::LI_SUB): r = a - b; break;
        // Both factors come from 32-bit words, so the product fits in 64 bits: 65536 * 65536 is
        // 4294967296, which is then cut to 2147483647.
        case op(Opcode::LI_MUL): r = a * b; break;
        case op(Opcode::LI_DIV): r = li_div(a, b); break;
        default: r = li_mod(a, b); break;
      }
      push(vm, saturate(r));
      return ins.advance;
    }
    case op(Opcode::LI_ASSIGN): {
      const int32_t v = TRY(pop_value(vm));
      const PageRef r = TRY(pop_reference(vm));
      // A negative value is stored as 0, and the word pushed is the stored one.
      const int32_t x = v < 0 ? 0 : v;
      TRY(write_ref(vm, r, x));
      push(vm, x);
      return ins.advance;
    }
    case op(Opcode::LI_PLUSA): case op(Opcode::LI_MINUSA): case op(Opcode::LI_MULA): case op(Opcode::LI_DIVA): case op(Opcode::LI_MODA): case op(Opcode::LI_ANDA): case op(Opcode::LI_ORA): case op(Opcode::LI_XORA): case op(Opcode::LI_LSHIFTA): case op(Opcode::LI_RSHIFTA): {
      const int64_t v = TRY(pop_value(vm));
      const PageRef r = TRY(pop_reference(vm));
      const int64_t x = TRY(read_ref(vm, r));
      int32_t n;
      switch (opcode) {
        case op(Opcode::LI_PLUSA): n = saturate(x + v); break;
        case op(Opcode::LI_MINUSA): n = saturate(x - v); break;
        case op(Opcode::LI_MULA): n = saturate(x * v); break;
        case op(Opcode::LI_DIVA): n = v == 0 ? 0 : saturate(x / v); break;
        case op(Opcode::LI_MODA): n = saturate(li_mod(x, v)); break;
        // Two negative words give a negative AND, which ends as 0: -1 & -2 is -2.
        case op(Opcode::LI_ANDA): n = clamp_nonneg(x & v); break;
        case op(Opcode::LI_ORA): n = clamp_nonneg(x | v); break;
        case op(Opcode::LI_XORA): n = clamp_nonneg(x ^ v); break;
        // The shift is done unsigned with a count of 0 ... 63. 1 shifted by 31 is 2147483648 and
        // is cut to 2147483647, while 1 shifted by 63 sets the sign bit and ends as 0.
        case op(Opcode::LI_LSHIFTA): n = saturate(static_cast<int64_t>(static_cast<uint64_t>(x) << (v & 63))); break;
        default: n = clamp_nonneg(x >> (v & 63)); break;
      }
      TRY(write_ref(vm, r, n));
      push(vm, n);
      return ins.advance;
    }
    case op(Opcode::LI_INC): case op(Opcode::LI_DEC): {  // LI_INC, LI_DEC
      const PageRef r = TRY(pop_reference(vm));
      const int64_t x = TRY(read_ref(vm, r));
      // 2147483647 stays put on LI_INC and 0 on LI_DEC. Nothing is pushed, unlike in the compound
      // forms.
      TRY(write_ref(vm, r, saturate(opcode == op(Opcode::LI_INC) ? x + 1 : x - 1)));
      return ins.advance;
    }
    default:
      return std::unexpected(VmError::message(fmt::format("unhandled float instruction 0x{:04x}", opcode)));
  }
}

// The template body is in this source file, so the instantiations that other sources link against
// have to be produced here, from the opcode table.
#define VM_EACH(ident) template VmResult<uint32_t> float_op<Opcode::ident>(Vm&, const DecodedInstruction&);
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(Float, VM_EACH, fam, ident)
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace vm::ops
