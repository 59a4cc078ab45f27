// Instructions on plain stack words, page references and 32-bit integers, and
// the instructions that drop heap references.
#include <fmt/format.h>

#include "vm/host.h"
#include "vm/ops/ops.h"

namespace vm::ops {

namespace {

int32_t idiv(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}

int32_t imod(int32_t a, int32_t b) {
  if (b == 0 || b == -1) return 0;
  return a % b;
}

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

int32_t binary(uint16_t op, int32_t a, int32_t b) {
  switch (op) {
    case 0x09: return s(u(a) + u(b));
    case 0x0a: return s(u(a) - u(b));
    case 0x0b: return s(u(a) * u(b));
    case 0x0c: return idiv(a, b);
    case 0x0d: return imod(a, b);
    case 0x0e: return a & b;
    case 0x0f: return a | b;
    case 0x10: return a ^ b;
    case 0x11: return s(u(a) << (b & 31));
    case 0x12: return a >> (b & 31);
    case 0x13: return a < b;
    case 0x14: return a > b;
    case 0x15: return a <= b;
    case 0x16: return a >= b;
    case 0x17: return a != b;
    case 0x18: return a == b;
    case 0x2b: return a > b ? 1 : (a < b ? -1 : 0);
    default: return 0;
  }
}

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

// Compound assignment: read, compute, write, push.
VmResult<uint32_t> compound(Vm& vm, const DecodedInstruction& ins) {
  const int32_t v = TRY(pop_value(vm));
  const PageRef r = TRY(pop_reference(vm));
  int32_t x;
  switch (ins.opcode) {
    case 0x1d:  // DIVA: a zero divisor touches nothing
      if (v == 0) {
        push(vm, 0);
        return ins.advance;
      }
      x = idiv(TRY(read_ref(vm, r)), v);
      break;
    case 0x1e:  // MODA
      if (v == 0) {
        TRY(write_ref(vm, r, 0));
        push(vm, 0);
        return ins.advance;
      }
      x = imod(TRY(read_ref(vm, r)), v);
      break;
    default: {
      const int32_t old = TRY(read_ref(vm, r));
      switch (ins.opcode) {
        case 0x1a: x = s(u(old) + u(v)); break;
        case 0x1b: x = s(u(old) - u(v)); break;
        case 0x1c: x = s(u(old) * u(v)); break;
        case 0x1f: x = old & v; break;
        case 0x20: x = old | v; break;
        case 0x21: x = old ^ v; break;
        case 0x22: x = s(u(old) << (v & 31)); break;
        case 0x23: x = old >> (v & 31); break;
        default: x = v; break;  // ASSIGN, F_ASSIGN
      }
    }
  }
  TRY(write_ref(vm, r, x));
  push(vm, x);
  return ins.advance;
}

}  // namespace

VmResult<uint32_t> exec_int(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  auto& st = vm.stack;
  const uint16_t op = ins.opcode;
  switch (op) {
    case 0x02: {  // REF
      push(vm, TRY(pop_reference_value(vm)));
      return ins.advance;
    }
    case 0x03: {  // REFREF
      const PageRef r = TRY(pop_reference(vm));
      const int32_t a = TRY(read_ref(vm, r));
      const int32_t b = TRY(read_ref(vm, PageRef{r.page, r.var + 1}));
      push(vm, a);
      push(vm, b);
      return ins.advance;
    }
    case 0x06: case 0x07: case 0x08: {
      const int32_t a = TRY(pop_value(vm));
      push(vm, op == 0x06 ? s(0u - u(a)) : op == 0x07 ? (a == 0) : ~a);
      return ins.advance;
    }
    case 0x8d:  // ITOB
      if (st.empty()) return std::unexpected(stack_underflow());
      st.back() = st.back() != 0;
      return ins.advance;
    case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x0e: case 0x0f: case 0x10: case 0x11: case 0x12:
    case 0x13: case 0x14: case 0x15: case 0x16: case 0x17: case 0x18: case 0x2b: {
      const int32_t b = TRY(pop_value(vm));
      const int32_t a = TRY(pop_value(vm));
      push(vm, binary(op, a, b));
      return ins.advance;
    }
    case 0x19: case 0x24: case 0x1a: case 0x1b: case 0x1c: case 0x1d: case 0x1e: case 0x1f: case 0x20: case 0x21:
    case 0x22: case 0x23:
      return compound(vm, ins);
    case 0x31: case 0x32: {  // INC, DEC
      const PageRef r = TRY(pop_reference(vm));
      const int32_t x = TRY(read_ref(vm, r));
      TRY(write_ref(vm, r, s(u(x) + (op == 0x31 ? 1u : 0xffffffffu))));
      return ins.advance;
    }
    case 0x5b:  // PUSHSTRUCTPAGE
      push(vm, TRY(current_this(vm)));
      return ins.advance;
    case 0x7a:  // DUP
      if (st.empty()) return std::unexpected(stack_underflow());
      st.push_back(st.back());
      return ins.advance;
    case 0x29: {  // DUP2
      if (st.size() < 2) return std::unexpected(stack_underflow());
      const int32_t a = st[st.size() - 2], b = st.back();
      st.push_back(a);
      st.push_back(b);
      return ins.advance;
    }
    case 0x2a: {  // DUP_X2: a b c -> c a b c
      if (st.size() < 3) return std::unexpected(stack_underflow());
      const int32_t c = st.back();
      st.insert(st.end() - 3, c);
      return ins.advance;
    }
    case 0x6c: {  // DUP2_X1: a b c -> b c a b c
      if (st.size() < 3) return std::unexpected(stack_underflow());
      const int32_t b = st[st.size() - 2], c = st.back();
      st.insert(st.end() - 3, {b, c});
      return ins.advance;
    }
    case 0x7b: {  // DUP_U2: a b -> a b a
      if (st.size() < 2) return std::unexpected(stack_underflow());
      st.push_back(st[st.size() - 2]);
      return ins.advance;
    }
    case 0x66:  // SWAP
      if (st.size() < 2) return std::unexpected(stack_underflow());
      std::swap(st[st.size() - 1], st[st.size() - 2]);
      return ins.advance;
    case 0x6d: {  // R_ASSIGN
      const int32_t r1 = TRY(pop_value(vm));
      const int32_t r0 = TRY(pop_value(vm));
      const PageRef r = TRY(pop_reference(vm));
      TRY(write_ref(vm, r, r0));
      TRY(write_ref(vm, PageRef{r.page, r.var + 1}, r1));
      push(vm, r0);
      push(vm, r1);
      return ins.advance;
    }
    case 0x7f: case 0x80: {  // R_EQUALE, R_NOTE
      const int32_t b1 = TRY(pop_value(vm));
      const int32_t b0 = TRY(pop_value(vm));
      const int32_t a1 = TRY(pop_value(vm));
      const int32_t a0 = TRY(pop_value(vm));
      const bool eq = a0 == b0 && a1 == b1;
      push(vm, op == 0x7f ? eq : !eq);
      return ins.advance;
    }
    case 0x96: {  // OBJSWAP
      if (vm.version() <= 10) TRY(pop_value(vm));
      const PageRef b = TRY(pop_reference(vm));
      const PageRef a = TRY(pop_reference(vm));
      const int32_t va = TRY(read_ref(vm, a));
      const int32_t vb = TRY(read_ref(vm, b));
      TRY(write_ref(vm, a, vb));
      TRY(write_ref(vm, b, va));
      return ins.advance;
    }
    case 0xbb: {  // PAGE_REF
      const int32_t sl = TRY(pop_value(vm));
      const Page* p = vm.heap.live_page(sl);
      if (!p) return std::unexpected(VmError::invalid_page_index(sl));
      push(vm, TRY(page::value_at(*p, ins.args[0])));
      return ins.advance;
    }
    case 0x42: case 0x4d: case 0x7d: {  // S_POP, SR_POP, SP_DEC
      const int32_t sl = TRY(pop_value(vm));
      TRY(heap::release(vm, sl, host));
      return ins.advance;
    }
    case 0x77: {  // DELETE
      const int32_t sl = TRY(pop_value(vm));
      if (sl != -1) TRY(heap::release(vm, sl, host));
      return ins.advance;
    }
    case 0x78: {  // CHECKUDO
      const int32_t sl = TRY(pop_value(vm));
      if (sl >= 0) TRY(heap::release(vm, sl, host));
      return ins.advance;
    }
    case 0x7c: {  // SP_INC
      const int32_t sl = TRY(pop_value(vm));
      // Raising a free slot would let the free list hand it out twice, so only
      // live slots gain a reference; a free one is an invalid index.
      if (vm.heap.in_table(sl)) TRY(heap::ref(vm.heap, sl));
      return ins.advance;
    }
    default:
      return std::unexpected(VmError::message(fmt::format("unhandled integer instruction 0x{:04x}", op)));
  }
}

}  // namespace vm::ops
