// String instructions: constants, copies, concatenation, comparison, parts,
// characters and formatting. Most consume their operand slots.
#include <bit>

#include <fmt/format.h>

#include "core/encoding.h"
#include "vm/format.h"
#include "vm/host.h"
#include "vm/ops/ops.h"

namespace vm::ops {

namespace {

// Runs the string instructions: each case pops its operands, last one first, turns slot numbers
// into text through str or str_mut, and pushes a number, a slot or a new string. The pointers
// these helpers return lead into heap slots, so a result is worked out in full before the operand
// slots are released. Cases that work through a reference or change a string in place leave that
// string's slot unreleased. The first failing step ends the instruction with its error, and each
// successful case returns the instruction's own advance.
VmResult<const core::VexlonString*> str(const Vm& vm, int32_t s) { return heap::string_at(vm.heap, s); }

// A string slot's text about to change in place. A text other holders share
// is copied first, and the copy is counted here.
VmResult<core::VexlonString*> str_mut(Vm& vm, int32_t s) {
  // This size is read before anything changes. The returned pointer is meant for immediate use,
  // since it points at the payload inside the slot.
  const core::VexlonString* t = TRY(heap::string_at(vm.heap, s));
  if (t->ref_count() > 1) TRY(heap::reserve_bytes(vm.heap, t->size() + Heap::kTextOverhead));
  return std::get_if<core::VexlonString>(&vm.heap.slot(static_cast<std::size_t>(s)).payload);
}

// Turns a single-byte code into the negative number a signed char would give, for the bytes the
// encoding treats that way. Codes above 255 pass unchanged. For example 0xb1 (177) gives -79 in
// ShiftJis but stays 177 in Gbk, where just 0x80 and 0xff turn negative (-128 and -1); the default
// case turns every byte from 0x80 up.
int32_t signed_char_code(uint32_t c, core::TextEncoding enc) {
  if (c > 255) return static_cast<int32_t>(c);
  switch (enc) {
    case core::TextEncoding::ShiftJis:
      return (c >= 0xa0 && c <= 0xdf) ? static_cast<int32_t>(c) - 256 : static_cast<int32_t>(c);
    case core::TextEncoding::Gbk:
    case core::TextEncoding::Cp949:
      return (c == 0x80 || c == 0xff) ? static_cast<int32_t>(c) - 256 : static_cast<int32_t>(c);
    default:
      return c >= 0x80 ? static_cast<int32_t>(c) - 256 : static_cast<int32_t>(c);
  }
}

// The destination string slot of S_ASSIGN and S_PLUSA: a slot word before
// version 14, a variable reference from 14 on (an empty variable gets a new
// empty string).
VmResult<int32_t> pop_destination(Vm& vm) {
  if (vm.version() < 14) return pop_value(vm);
  const PageRef r = TRY(pop_reference(vm));
  int32_t d = TRY(heap::read_var(vm.heap, r.page, r.var));
  if (d == -1) {
    d = heap::alloc_string(vm.heap, core::VexlonString());
    TRY(heap::write_var(vm.heap, r.page, r.var, d));
  }
  return d;
}

}  // namespace

// Instantiated once per opcode, so the switch works on a compile-time constant and compare_strings
// can take the opcode as its template argument.
template <Opcode O>
VmResult<uint32_t> string_op(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    case op(Opcode::S_PUSH): {
      // Version 0 images keep these constants in the message table, later ones in the string
      // table.
      const auto& table = vm.version() == 0 ? vm.image.messages : vm.image.strings;
      const int32_t n = ins.args[0];
      // An index outside the table pushes an empty string instead of failing.
      push_new_string(vm, n >= 0 && static_cast<std::size_t>(n) < table.size() ? table[n] : core::VexlonString());
      return ins.advance;
    }
    case op(Opcode::S_REF): {
      const int32_t s = TRY(pop_reference_value(vm));
      push_new_string(vm, *TRY(str(vm, s)));
      return ins.advance;
    }
    // Pushes the slot number itself, with no new string and no change to a reference count here,
    // unlike S_REF, which pushes a new string with the same text.
    case op(Opcode::S_REFREF):
      push(vm, TRY(pop_reference_value(vm)));
      return ins.advance;
    // The page comes from the stack and the variable number from the instruction. value_at checks
    // that number against the page's size before the slot is used.
    case op(Opcode::S_REF2): {
      const int32_t p = TRY(pop_value(vm));
      const Page* page = vm.heap.live_page(p);
      if (!page) return std::unexpected(VmError::invalid_page_index(p));
      const int32_t s = TRY(page::value_at(*page, ins.args[0]));
      push_new_string(vm, *TRY(str(vm, s)));
      return ins.advance;
    }
    case op(Opcode::I_STRING):
      push_new_string(vm, core::VexlonString::from_int(TRY(pop_value(vm))));
      return ins.advance;
    case op(Opcode::FTOS): {
      const int32_t d = TRY(pop_value(vm));
      const int32_t f = TRY(pop_value(vm));
      // Only the upper bound is an error; a negative count of decimals is valid and means 6.
      if (d > static_cast<int32_t>(format::kMaxWidth))
        return std::unexpected(VmError::message(fmt::format("float decimals too large: {}", d)));
      // The stack word carries the float's bits, so it is reinterpreted, not converted: 0x3fc00000
      // is 1.5.
      push_new_string(vm, core::encoding::format_float(d < 0 ? 6 : d, std::bit_cast<float>(f)));
      return ins.advance;
    }
    case op(Opcode::STOI): {
      const int32_t s = TRY(pop_value(vm));
      // The number is read before the release, which may drop the text that str points to.
      const int32_t v = TRY(str(vm, s))->to_int_in(vm.options.encoding());
      TRY(heap::release(vm, s, host));
      push(vm, v);
      return ins.advance;
    }
    case op(Opcode::FT_ASSIGNS): {
      // The top word is popped only to reach the operands below it.
      TRY(pop_value(vm));
      const int32_t s = TRY(pop_value(vm));
      const PageRef r = TRY(pop_reference(vm));
      const auto* text = TRY(str(vm, s));
      int32_t f = function_by_name(vm, *text);
      // Any lookup result below 1 is stored as 0, so the variable never receives a negative
      // function number.
      if (f < 1) f = 0;
      TRY(heap::write_var(vm.heap, r.page, r.var, f));
      // The name's slot goes back on the stack as the result, which is why it is not released
      // here.
      push(vm, s);
      return ins.advance;
    }
    case op(Opcode::S_ADD): {
      const int32_t b = TRY(pop_value(vm));
      const int32_t a = TRY(pop_value(vm));
      const auto* ta = TRY(str(vm, a));
      const auto* tb = TRY(str(vm, b));
      // The combined length is checked before concat builds the text.
      TRY(check_string_length(vm.heap, ta->size() + tb->size()));
      push_new_string(vm, core::VexlonString::concat(*ta, *tb));
      TRY(heap::release(vm, a, host));
      TRY(heap::release(vm, b, host));
      return ins.advance;
    }
    case op(Opcode::S_ASSIGN): case op(Opcode::S_PLUSA): case op(Opcode::S_PLUSA2): {  // S_ASSIGN, S_PLUSA, S_PLUSA2
      const int32_t src = TRY(pop_value(vm));
      core::VexlonString text;
      // Taken by value because pop_destination may allocate a heap slot and the destination may be
      // the source slot itself. From version 14 on a source of -1 stands for an empty text.
      if (!(vm.version() >= 14 && src == -1)) text = *TRY(str(vm, src));
      const int32_t d = TRY(pop_destination(vm));
      if (opcode == op(Opcode::S_ASSIGN)) {
        TRY(heap::set_string(vm.heap, d, std::move(text)));
        // The source slot is the result of the assignment, so it returns to the stack unreleased.
        push(vm, src);
        return ins.advance;
      }
      core::VexlonString* dt = TRY(str_mut(vm, d));
      // Takes the final size and the growth: appending 3 bytes to 10 passes 13 and 3.
      TRY(check_string_growth(vm.heap, dt->size() + text.size(), text.size()));
      dt->push_str(text);
      // Copied out of the slot first, because the release and the push that follow both work on
      // the heap.
      const core::VexlonString result = *dt;
      if (src != -1) TRY(heap::release(vm, src, host));
      push_new_string(vm, result);
      return ins.advance;
    }
    case op(Opcode::S_NOTE): case op(Opcode::S_EQUALE): case op(Opcode::S_LT): case op(Opcode::S_GT): case op(Opcode::S_LTE): case op(Opcode::S_GTE): {
      const int32_t b = TRY(pop_value(vm));
      const int32_t a = TRY(pop_value(vm));
      const auto* ta = TRY(str(vm, a));
      const auto* tb = TRY(str(vm, b));
      // b was on top of the stack, so the comparison reads as a against b, in the order the
      // operands were pushed.
      const int32_t r = compare_strings<O>(*ta, *tb);
      TRY(heap::release(vm, b, host));
      TRY(heap::release(vm, a, host));
      push(vm, r);
      return ins.advance;
    }
    // The string is reached through a reference and still belongs to its variable, so it is not
    // released. Two double-byte characters give 2 for S_LENGTH and 4 for S_LENGTHBYTE.
    case op(Opcode::S_LENGTH): case op(Opcode::S_LENGTHBYTE): {  // S_LENGTH, S_LENGTHBYTE
      const int32_t s = TRY(pop_reference_value(vm));
      const auto* t = TRY(str(vm, s));
      push(vm, opcode == op(Opcode::S_LENGTH)
                   ? static_cast<int32_t>(core::encoding::char_count(t->bytes(), vm.options.encoding()))
                   : static_cast<int32_t>(t->size()));
      return ins.advance;
    }
    // The same two counts for a string slot taken from the stack. This one is consumed, so the
    // count is taken before the release.
    case op(Opcode::S_LENGTH2): case op(Opcode::S_LENGTHBYTE2): {  // S_LENGTH2, S_LENGTHBYTE2
      const int32_t s = TRY(pop_value(vm));
      const auto* t = TRY(str(vm, s));
      const int32_t n = opcode == op(Opcode::S_LENGTH2)
                            ? static_cast<int32_t>(core::encoding::char_count(t->bytes(), vm.options.encoding()))
                            : static_cast<int32_t>(t->size());
      TRY(heap::release(vm, s, host));
      push(vm, n);
      return ins.advance;
    }
    case op(Opcode::S_EMPTY): {
      const int32_t s = TRY(pop_value(vm));
      const bool empty = TRY(str(vm, s))->is_empty();
      TRY(heap::release(vm, s, host));
      push(vm, empty);
      return ins.advance;
    }
    case op(Opcode::S_FIND): {
      const int32_t n = TRY(pop_value(vm));
      const int32_t h = TRY(pop_value(vm));
      const auto* th = TRY(str(vm, h));
      const auto* tn = TRY(str(vm, n));
      // th is the text searched and tn the text looked for; tn was pushed last.
      const int32_t i = th->find_in(*tn, vm.options.encoding());
      TRY(heap::release(vm, n, host));
      TRY(heap::release(vm, h, host));
      push(vm, i);
      return ins.advance;
    }
    case op(Opcode::S_GETPART): {
      const int32_t len = TRY(pop_value(vm));
      const int32_t i = TRY(pop_value(vm));
      const int32_t s = TRY(pop_value(vm));
      // The part is a string of its own, so it outlives the release of s.
      core::VexlonString part = TRY(str(vm, s))->substring_in(i, len, vm.options.encoding());
      TRY(heap::release(vm, s, host));
      push_new_string(vm, std::move(part));
      return ins.advance;
    }
    case op(Opcode::S_PUSHBACK): case op(Opcode::S_PUSHBACK2): {  // S_PUSHBACK
      const int32_t c = TRY(pop_value(vm));
      const int32_t s = TRY(pop_value(vm));
      core::VexlonString* t = TRY(str_mut(vm, s));
      // Counts 4 bytes for the new character, whatever length it takes in the encoding.
      TRY(check_string_growth(vm.heap, t->size() + 4, 4));
      t->push_char_in(static_cast<uint32_t>(c), vm.options.encoding());
      return ins.advance;
    }
    case op(Opcode::S_POPBACK): case op(Opcode::S_POPBACK2): {  // S_POPBACK
      const int32_t s = TRY(pop_value(vm));
      TRY(str_mut(vm, s))->pop_back_in(vm.options.encoding());
      return ins.advance;
    }
    case op(Opcode::S_ERASE): case op(Opcode::S_ERASE2): {  // S_ERASE, S_ERASE2
      // S_ERASE2 has one more word on top of the stack, which is dropped so that the index and the
      // string line up with S_ERASE.
      if (opcode == op(Opcode::S_ERASE2)) TRY(pop_value(vm));
      const int32_t i = TRY(pop_value(vm));
      const int32_t s = TRY(pop_value(vm));
      TRY(str_mut(vm, s))->erase_at_in(i, vm.options.encoding());
      return ins.advance;
    }
    case op(Opcode::C_REF): {
      const int32_t i = TRY(pop_value(vm));
      const int32_t s = TRY(pop_value(vm));
      auto c = TRY(str(vm, s))->char_at_in(i, vm.options.encoding());
      // A failed character lookup is turned into a machine error and ends the instruction with
      // nothing pushed.
      if (!c) return std::unexpected(VmError::from_core(std::move(c).error()));
      // One game reads the byte 0xA5 as a character code of its own.
      const int32_t code = signed_char_code(*c, vm.options.encoding());
      // -91 is 165 - 256, the signed form of 0xA5. With the profile flag set it is pushed as 165
      // again; all other codes are left alone.
      push(vm, code == -91 && vm.game_profile[6] ? 165 : code);
      return ins.advance;
    }
    case op(Opcode::C_ASSIGN): {
      const int32_t c = TRY(pop_value(vm));
      const int32_t i = TRY(pop_value(vm));
      const int32_t s = TRY(pop_value(vm));
      auto r = TRY(str_mut(vm, s))->set_char_at_in(i, static_cast<uint32_t>(c), vm.options.encoding());
      if (!r) return std::unexpected(VmError::from_core(std::move(r).error()));
      // The character is the value of the assignment expression.
      push(vm, c);
      return ins.advance;
    }
    case op(Opcode::S_MOD): {
      // Before version 11 the type code lies on top of the stack; from 11 on it is the
      // instruction's first argument, and one word fewer is popped.
      const int32_t t = vm.version() < 11 ? TRY(pop_value(vm)) : ins.args[0];
      const int32_t v = TRY(pop_value(vm));
      const int32_t f = TRY(pop_value(vm));
      const auto* tf = TRY(str(vm, f));
      FormatResult res = TRY(format::format_value(*tf, v, format::kind_of_type(t), vm.heap, vm.options.encoding()));
      // v may be a plain number or a slot, so it is released only when the formatter reports that
      // it consumed it.
      if (res.consumed) TRY(heap::release(vm, v, host));
      TRY(heap::release(vm, f, host));
      push_new_string(vm, std::move(res.text));
      return ins.advance;
    }
    default:
      return std::unexpected(VmError::message(fmt::format("unhandled string instruction 0x{:04x}", opcode)));
  }
}

// The template's body is in this source file, so other files can link only to the instantiations
// made here.
#define VM_EACH(ident) template VmResult<uint32_t> string_op<Opcode::ident>(Vm&, const DecodedInstruction&, VmHost&);
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(String, VM_EACH, fam, ident)
// Expands VM_ROW for the opcode table; VM_OPS_PICK uses the family column to choose the rows that
// concern String.
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace vm::ops
