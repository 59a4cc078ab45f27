// Float and long-integer instructions. Long integers compute in 64 bits and
// saturate into 0 ... 2147483647.
#include <bit>
#include <cmath>

#include <fmt/format.h>

#include "core/numeric.h"
#include "vm/ops/ops.h"

namespace vm::ops {

namespace {

float f_of(int32_t w) { return std::bit_cast<float>(w); }
int32_t w_of(float f) { return std::bit_cast<int32_t>(f); }

int32_t saturate(int64_t r) {
  if (r < 0) return 0;
  if (r >= 2147483647) return 2147483647;
  return static_cast<int32_t>(r);
}

int32_t clamp_nonneg(int64_t r) { return saturate(r); }

VmResult<int32_t> read_ref(Vm& vm, PageRef r) {
  const int32_t* x = var_ptr(vm, r.page, r.var);
  if (!x) return std::unexpected(out_of_bounds(r.page, r.var));
  return *x;
}

VmResult<void> write_ref(Vm& vm, PageRef r, int32_t v) {
  int32_t* x = var_ptr(vm, r.page, r.var);
  if (!x) return std::unexpected(out_of_bounds(r.page, r.var));
  *x = v;
  return {};
}

int64_t li_div(int64_t a, int64_t b) { return b == 0 ? 0 : a / b; }
int64_t li_mod(int64_t a, int64_t b) { return (b == 0 || b == -1) ? 0 : a % b; }

}  // namespace

VmResult<uint32_t> exec_float(Vm& vm, const DecodedInstruction& ins) {
  auto& st = vm.stack;
  const uint16_t op = ins.opcode;
  switch (op) {
    case 0x33: case 0x34: case 0x35: case 0x9c: {  // FTOI, ITOF, F_INV, ITOLI
      if (st.empty()) return std::unexpected(stack_underflow());
      int32_t& a = st.back();
      if (op == 0x33) a = core::saturating_i32(static_cast<double>(f_of(a)));
      else if (op == 0x34) a = w_of(static_cast<float>(a));
      else if (op == 0x35) a = static_cast<int32_t>(static_cast<uint32_t>(a) ^ 0x80000000u);
      else a = a < 0 ? 0 : a;
      return ins.advance;
    }
    case 0x36: case 0x37: case 0x38: case 0x39: case 0x3a: case 0x3b: case 0x3c: case 0x3d: case 0x3e: case 0x3f: {
      const float b = f_of(TRY(pop_value(vm)));
      if (st.empty()) return std::unexpected(stack_underflow());
      int32_t& aw = st.back();
      const float a = f_of(aw);
      switch (op) {
        case 0x36: aw = w_of(a + b); break;
        case 0x37: aw = w_of(a - b); break;
        case 0x38: aw = w_of(a * b); break;
        case 0x39: aw = w_of(a / b); break;
        case 0x3a: aw = a < b; break;
        case 0x3b: aw = a > b; break;
        case 0x3c: aw = a <= b; break;
        case 0x3d: aw = a >= b; break;
        case 0x3e: aw = a != b; break;
        default: aw = a == b; break;
      }
      return ins.advance;
    }
    case 0x40:  // F_PUSH
      push(vm, ins.args[0]);
      return ins.advance;
    case 0x25: case 0x26: case 0x27: case 0x28: {  // F_PLUSA .. F_DIVA
      const float v = f_of(TRY(pop_value(vm)));
      const PageRef r = TRY(pop_reference(vm));
      const float x = f_of(TRY(read_ref(vm, r)));
      const float n = op == 0x25 ? x + v : op == 0x26 ? x - v : op == 0x27 ? x * v : x / v;
      TRY(write_ref(vm, r, w_of(n)));
      push(vm, w_of(n));
      return ins.advance;
    }
    case 0x9d: case 0x9e: case 0x9f: case 0xa0: case 0xa1: {
      const int64_t b = TRY(pop_value(vm));
      const int64_t a = TRY(pop_value(vm));
      int64_t r;
      switch (op) {
        case 0x9d: r = a + b; break;
        case 0x9e: r = a - b; break;
        case 0x9f: r = a * b; break;
        case 0xa0: r = li_div(a, b); break;
        default: r = li_mod(a, b); break;
      }
      push(vm, saturate(r));
      return ins.advance;
    }
    case 0xa2: {  // LI_ASSIGN
      const int32_t v = TRY(pop_value(vm));
      const PageRef r = TRY(pop_reference(vm));
      const int32_t x = v < 0 ? 0 : v;
      TRY(write_ref(vm, r, x));
      push(vm, x);
      return ins.advance;
    }
    case 0xa3: case 0xa4: case 0xa5: case 0xa6: case 0xa7: case 0xa8: case 0xa9: case 0xaa: case 0xab: case 0xac: {
      const int64_t v = TRY(pop_value(vm));
      const PageRef r = TRY(pop_reference(vm));
      const int64_t x = TRY(read_ref(vm, r));
      int32_t n;
      switch (op) {
        case 0xa3: n = saturate(x + v); break;
        case 0xa4: n = saturate(x - v); break;
        case 0xa5: n = saturate(x * v); break;
        case 0xa6: n = v == 0 ? 0 : saturate(x / v); break;
        case 0xa7: n = saturate(li_mod(x, v)); break;
        case 0xa8: n = clamp_nonneg(x & v); break;
        case 0xa9: n = clamp_nonneg(x | v); break;
        case 0xaa: n = clamp_nonneg(x ^ v); break;
        case 0xab: n = saturate(static_cast<int64_t>(static_cast<uint64_t>(x) << (v & 63))); break;
        default: n = clamp_nonneg(x >> (v & 63)); break;
      }
      TRY(write_ref(vm, r, n));
      push(vm, n);
      return ins.advance;
    }
    case 0xad: case 0xae: {  // LI_INC, LI_DEC
      const PageRef r = TRY(pop_reference(vm));
      const int64_t x = TRY(read_ref(vm, r));
      TRY(write_ref(vm, r, saturate(op == 0xad ? x + 1 : x - 1)));
      return ins.advance;
    }
    default:
      return std::unexpected(VmError::message(fmt::format("unhandled float instruction 0x{:04x}", op)));
  }
}

}  // namespace vm::ops
