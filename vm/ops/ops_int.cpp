// Instructions on plain stack words, page references and 32-bit integers, and
// the instructions that drop heap references.
#include <fmt/format.h>

#include "vm/host.h"
#include "vm/ops/ops.h"

namespace vm::ops {

namespace {

// Runs the instructions on plain 32-bit words: arithmetic, comparison, stack shuffling, access
// through page references, and changes to heap reference counts. Two-operand instructions pop the
// right operand first and hand both to binary. Compound assignments go through compound, which
// pushes the result so that an assignment can be used as a value. Addition, subtraction,
// multiplication and left shifts are done unsigned through u and s, so they wrap. On success
// int_op returns ins.advance and leaves the instruction pointer to its caller.
constexpr auto idiv = int_div;
constexpr auto imod = int_mod;

// Signed overflow is undefined in C++, while unsigned arithmetic wraps modulo 2^32. 2147483647 + 1
// computed this way is 0x80000000, which s turns into -2147483648.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }
int32_t s(uint32_t v) { return static_cast<int32_t>(v); }

int32_t binary(uint16_t opcode, int32_t a, int32_t b) {
  switch (opcode) {
    case op(Opcode::ADD): return s(u(a) + u(b));
    case op(Opcode::SUB): return s(u(a) - u(b));
    case op(Opcode::MUL): return s(u(a) * u(b));
    case op(Opcode::DIV): return idiv(a, b);
    case op(Opcode::MOD): return imod(a, b);
    case op(Opcode::AND): return a & b;
    case op(Opcode::OR): return a | b;
    case op(Opcode::XOR): return a ^ b;
    // Shifting a 32-bit word by 32 or more is undefined, so just the low five bits of the count
    // are used: a count of 33 shifts by 1.
    case op(Opcode::LSHIFT): return s(u(a) << (b & 31));
    // The signed operand keeps its sign: -8 shifted by 1 is -4.
    case op(Opcode::RSHIFT): return a >> (b & 31);
    case op(Opcode::LT): return a < b;
    case op(Opcode::GT): return a > b;
    case op(Opcode::LTE): return a <= b;
    case op(Opcode::GTE): return a >= b;
    case op(Opcode::NOTE): return a != b;
    case op(Opcode::EQUALE): return a == b;
    // Two comparisons instead of a subtraction, which could overflow for operands far apart.
    case op(Opcode::CMP): return a > b ? 1 : (a < b ? -1 : 0);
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
  // The check comes before the store, so a bad reference changes nothing.
  if (!x) return std::unexpected(out_of_bounds(r.page, r.var));
  *x = v;
  return {};
}

// Compound assignment: read, compute, write, push.
VmResult<uint32_t> compound(Vm& vm, const DecodedInstruction& ins) {
  // The value lies above the reference, so it has to be popped first.
  const int32_t v = TRY(pop_value(vm));
  const PageRef r = TRY(pop_reference(vm));
  int32_t x;
  switch (ins.opcode) {
    case op(Opcode::DIVA):  // DIVA: a zero divisor touches nothing
      if (v == 0) {
        // The reference is not even checked on this path. The 0 is still pushed, so the stack ends
        // at the same depth as after a normal division.
        push(vm, 0);
        return ins.advance;
      }
      x = idiv(TRY(read_ref(vm, r)), v);
      break;
    case op(Opcode::MODA):
      // Unlike DIVA, a zero divisor here stores 0 in the variable as well, so a bad reference is
      // still reported.
      if (v == 0) {
        TRY(write_ref(vm, r, 0));
        push(vm, 0);
        return ins.advance;
      }
      x = imod(TRY(read_ref(vm, r)), v);
      break;
    default: {
      // Plain assignment passes through this read too, so a bad reference is caught before
      // anything is computed.
      const int32_t old = TRY(read_ref(vm, r));
      switch (ins.opcode) {
        case op(Opcode::PLUSA): x = s(u(old) + u(v)); break;
        case op(Opcode::MINUSA): x = s(u(old) - u(v)); break;
        case op(Opcode::MULA): x = s(u(old) * u(v)); break;
        case op(Opcode::ANDA): x = old & v; break;
        case op(Opcode::ORA): x = old | v; break;
        case op(Opcode::XORA): x = old ^ v; break;
        case op(Opcode::LSHIFTA): x = s(u(old) << (v & 31)); break;
        case op(Opcode::RSHIFTA): x = old >> (v & 31); break;
        // The word is stored unchanged, which is why a float assignment can share the integer
        // path.
        default: x = v; break;  // ASSIGN, F_ASSIGN
      }
    }
  }
  TRY(write_ref(vm, r, x));
  push(vm, x);
  return ins.advance;
}

}  // namespace

template <Opcode O>
VmResult<uint32_t> int_op(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  auto& st = vm.stack;
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    case op(Opcode::REF): {
      push(vm, TRY(pop_reference_value(vm)));
      return ins.advance;
    }
    case op(Opcode::REFREF): {
      const PageRef r = TRY(pop_reference(vm));
      const int32_t a = TRY(read_ref(vm, r));
      // The two words sit in neighbouring variables, var and var + 1. Both are read before either
      // is pushed, so a failed read leaves no half result on the stack.
      const int32_t b = TRY(read_ref(vm, PageRef{r.page, r.var + 1}));
      push(vm, a);
      push(vm, b);
      return ins.advance;
    }
    case op(Opcode::INV): case op(Opcode::NOT): case op(Opcode::COMPL): {
      const int32_t a = TRY(pop_value(vm));
      // INV negates with wrapping, so -2147483648 stays as it is. NOT is logical (5 gives 0, 0
      // gives 1), and COMPL flips the bits (5 gives -6).
      push(vm, opcode == op(Opcode::INV) ? s(0u - u(a)) : opcode == op(Opcode::NOT) ? (a == 0) : ~a);
      return ins.advance;
    }
    case op(Opcode::ITOB):
      if (st.empty()) return std::unexpected(stack_underflow());
      // Normalises a truth value in place: -7 and 1 both become 1.
      st.back() = st.back() != 0;
      return ins.advance;
    case op(Opcode::ADD): case op(Opcode::SUB): case op(Opcode::MUL): case op(Opcode::DIV): case op(Opcode::MOD): case op(Opcode::AND): case op(Opcode::OR): case op(Opcode::XOR): case op(Opcode::LSHIFT): case op(Opcode::RSHIFT):
    case op(Opcode::LT): case op(Opcode::GT): case op(Opcode::LTE): case op(Opcode::GTE): case op(Opcode::NOTE): case op(Opcode::EQUALE): case op(Opcode::CMP): {
      const int32_t b = TRY(pop_value(vm));
      const int32_t a = TRY(pop_value(vm));
      push(vm, binary(opcode, a, b));
      return ins.advance;
    }
    case op(Opcode::ASSIGN): case op(Opcode::F_ASSIGN): case op(Opcode::PLUSA): case op(Opcode::MINUSA): case op(Opcode::MULA): case op(Opcode::DIVA): case op(Opcode::MODA): case op(Opcode::ANDA): case op(Opcode::ORA): case op(Opcode::XORA):
    case op(Opcode::LSHIFTA): case op(Opcode::RSHIFTA):
      return compound(vm, ins);
    case op(Opcode::INC): case op(Opcode::DEC): {  // INC, DEC
      const PageRef r = TRY(pop_reference(vm));
      const int32_t x = TRY(read_ref(vm, r));
      // Adding 0xffffffff modulo 2^32 subtracts 1: 5 + 4294967295 leaves 4. The result is written
      // back and not pushed.
      TRY(write_ref(vm, r, s(u(x) + (opcode == op(Opcode::INC) ? 1u : 0xffffffffu))));
      return ins.advance;
    }
    case op(Opcode::PUSHSTRUCTPAGE):
      push(vm, TRY(current_this(vm)));
      return ins.advance;
    case op(Opcode::DUP):
      if (st.empty()) return std::unexpected(stack_underflow());
      st.push_back(st.back());
      return ins.advance;
    case op(Opcode::DUP2): {
      if (st.size() < 2) return std::unexpected(stack_underflow());
      // Both words are copied out first, because the first push_back shifts what positions counted
      // from the end refer to. a b becomes a b a b.
      const int32_t a = st[st.size() - 2], b = st.back();
      st.push_back(a);
      st.push_back(b);
      return ins.advance;
    }
    case op(Opcode::DUP_X2): {  // DUP_X2: a b c -> c a b c
      if (st.size() < 3) return std::unexpected(stack_underflow());
      const int32_t c = st.back();
      // end() - 3 is the position of a, so the copy lands beneath the three words. The size test
      // above keeps that position inside the stack.
      st.insert(st.end() - 3, c);
      return ins.advance;
    }
    case op(Opcode::DUP2_X1): {  // DUP2_X1: a b c -> b c a b c
      if (st.size() < 3) return std::unexpected(stack_underflow());
      const int32_t b = st[st.size() - 2], c = st.back();
      st.insert(st.end() - 3, {b, c});
      return ins.advance;
    }
    case op(Opcode::DUP_U2): {  // DUP_U2: a b -> a b a
      if (st.size() < 2) return std::unexpected(stack_underflow());
      st.push_back(st[st.size() - 2]);
      return ins.advance;
    }
    case op(Opcode::SWAP):
      if (st.size() < 2) return std::unexpected(stack_underflow());
      std::swap(st[st.size() - 1], st[st.size() - 2]);
      return ins.advance;
    case op(Opcode::R_ASSIGN): {
      // The second word is on top, so r1 comes off before r0. After the writes both go back in
      // their old order.
      const int32_t r1 = TRY(pop_value(vm));
      const int32_t r0 = TRY(pop_value(vm));
      const PageRef r = TRY(pop_reference(vm));
      TRY(write_ref(vm, r, r0));
      TRY(write_ref(vm, PageRef{r.page, r.var + 1}, r1));
      push(vm, r0);
      push(vm, r1);
      return ins.advance;
    }
    case op(Opcode::R_EQUALE): case op(Opcode::R_NOTE): {  // R_EQUALE, R_NOTE
      // Each side is a two-word reference with its second word on top. They are equal when both
      // words match.
      const int32_t b1 = TRY(pop_value(vm));
      const int32_t b0 = TRY(pop_value(vm));
      const int32_t a1 = TRY(pop_value(vm));
      const int32_t a0 = TRY(pop_value(vm));
      const bool eq = a0 == b0 && a1 == b1;
      push(vm, opcode == op(Opcode::R_EQUALE) ? eq : !eq);
      return ins.advance;
    }
    case op(Opcode::OBJSWAP): {
      // Up to version 10 one more word lies on top of the two references, and it is thrown away.
      if (vm.version() <= 10) TRY(pop_value(vm));
      const PageRef b = TRY(pop_reference(vm));
      const PageRef a = TRY(pop_reference(vm));
      // Both words are read before either is written, or the first write would destroy a value
      // still needed. Reference counts stay as they are, because the two words just change places.
      const int32_t va = TRY(read_ref(vm, a));
      const int32_t vb = TRY(read_ref(vm, b));
      TRY(write_ref(vm, a, vb));
      TRY(write_ref(vm, b, va));
      return ins.advance;
    }
    case op(Opcode::PAGE_REF): {
      const int32_t sl = TRY(pop_value(vm));
      const Page* p = vm.heap.live_page(sl);
      // The slot is checked before the operand is used as a variable number in its page.
      if (!p) return std::unexpected(VmError::invalid_page_index(sl));
      push(vm, TRY(page::value_at(*p, ins.args[0])));
      return ins.advance;
    }
    case op(Opcode::S_POP): case op(Opcode::SR_POP): case op(Opcode::SP_DEC): {  // S_POP, SR_POP, SP_DEC
      const int32_t sl = TRY(pop_value(vm));
      // Dropping the word alone would leave the object's count too high. No value is exempt here,
      // unlike in DELETE and CHECKUDO.
      TRY(heap::release(vm, sl, host));
      return ins.advance;
    }
    case op(Opcode::DELETE): {
      const int32_t sl = TRY(pop_value(vm));
      // -1 stands for no object and is skipped; other negative words go on to release.
      if (sl != -1) TRY(heap::release(vm, sl, host));
      return ins.advance;
    }
    case op(Opcode::CHECKUDO): {
      const int32_t sl = TRY(pop_value(vm));
      // Here the whole negative range is skipped, not just -1.
      if (sl >= 0) TRY(heap::release(vm, sl, host));
      return ins.advance;
    }
    case op(Opcode::SP_INC): {
      // A word outside the slot table is popped and otherwise ignored.
      const int32_t sl = TRY(pop_value(vm));
      // Raising a free slot would let the free list hand it out twice, so only
      // live slots gain a reference; a free one is an invalid index.
      if (vm.heap.in_table(sl)) TRY(heap::ref(vm.heap, sl));
      return ins.advance;
    }
    default:
      return std::unexpected(VmError::message(fmt::format("unhandled integer instruction 0x{:04x}", opcode)));
  }
}

// Expands to one explicit instantiation per chosen table row, so an opcode added to this family
// also needs a case above, or it ends in the default error.
#define VM_EACH(ident) template VmResult<uint32_t> int_op<Opcode::ident>(Vm&, const DecodedInstruction&, VmHost&);
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(Int, VM_EACH, fam, ident)
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace vm::ops
