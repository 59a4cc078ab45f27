// Instruction family: the short-form SH_ instructions, which read their variables
// straight from operands and do in one step what short plain sequences do.
#include <fmt/format.h>

#include "script/ain.h"
#include "vm/array.h"
#include "vm/ops/ops.h"
#include "vm/struct_ops.h"

namespace vm::ops {

namespace {

// Executes the combined SH_ instructions, whose operands name locals, members, globals, constants
// and jump targets directly. exec does the work and reports whether it has set the instruction
// pointer, and sh_op turns that into 0 or ins.advance. The cases share helpers that read a word,
// follow heap slots, copy text, append to arrays or enter a method. Values appended to an array or
// pushed as text are copies in a heap slot of their own, so the variable they came from keeps its
// object.
int32_t next_address(const DecodedInstruction& ins) { return static_cast<int32_t>(ins.address + ins.length); }

// Word k of the page in slot s.
VmResult<int32_t> word_of(const Vm& vm, int32_t s, int32_t k) {
  const Page* p = vm.heap.live_page(s);
  // A slot without a live page is reported by its number before k is looked at.
  if (!p) return std::unexpected(VmError::invalid_page_index(s));
  return page::value_at(*p, k);
}

VmResult<const core::VexlonString*> text_of(const Vm& vm, int32_t s) { return heap::string_at(vm.heap, s); }

// A string constant; an index past the table stands for the empty text.
core::VexlonString constant(const Vm& vm, int32_t c) {
  // A negative index gives the empty text as well, so callers need no check of their own.
  if (c < 0 || static_cast<std::size_t>(c) >= vm.image.strings.size()) return {};
  return vm.image.strings[static_cast<std::size_t>(c)];
}

bool same_text(const core::VexlonString& a, const core::VexlonString& b) { return a == b; }

// Writes the instruction pointer whether or not cond holds. Its callers in exec therefore return
// true for both outcomes.
VmResult<void> jump_if(Vm& vm, bool cond, int32_t address, const DecodedInstruction& ins) {
  vm.ip = static_cast<uint32_t>(cond ? address : next_address(ins));
  return {};
}

VmResult<void> assign_text(Vm& vm, int32_t d, int32_t src) {
  const core::VexlonString* t = TRY(text_of(vm, src));
  // The text is held in a local copy because t points to text in the heap that set_string then
  // changes; d and src may even be the same slot.
  const core::VexlonString copy = *t;
  return heap::set_string(vm.heap, d, copy);
}

VmResult<void> assign_global(Vm& vm, int32_t g, int32_t v, bool with_destructors, VmHost& host) {
  // The old word is fetched before the store, since afterwards nothing would name the object to
  // let go. An index that read_global refuses ends the call here.
  const int32_t old = TRY(read_global(vm, g));
  const int32_t t = g >= 0 && static_cast<std::size_t>(g) < vm.image.globals.size()
                        ? static_cast<int32_t>(vm.image.globals[static_cast<std::size_t>(g)].type.data)
                        : 0;
  // Only a global that owns its object lets the old one go: a reference form
  // names an object someone else holds. The word 0 is the global page.
  if (script::ain::is_heap_ref_type(t) && !script::ain::is_by_reference_type(t) && old > 0) {
    // The flag chooses between release, which gets the host and can run destructors, and a plain
    // unref. SH_GLOBAL_ASSIGN_LOCAL takes the first way and SH_GLOBAL_ASSIGN_IMM the second.
    if (with_destructors)
      TRY(heap::release(vm, old, host));
    else
      heap::unref(vm.heap, old);
  }
  return heap::write_var(vm.heap, 0, g, v);
}

// Calls method f on object o with no arguments, as THISCALLMETHOD_NOPARAM
// does with `this`.
VmResult<void> call_on(Vm& vm, int32_t o, int32_t f, const DecodedInstruction& ins, VmHost& host) {
  // The frame has to exist before set_this, or the caller's own `this` would be changed. The value
  // o was worked out before the call, while the caller's frame was still current.
  TRY(enter_function_with_args(vm, f, next_address(ins), host));
  TRY(set_this(vm, o));
  const int32_t l = vm.frames.back().page_slot;
  if (!vm.heap.is_live(l) || vm.heap.slot(static_cast<std::size_t>(l)).is_string ||
      vm.heap.slot(static_cast<std::size_t>(l)).is_empty())
    return std::unexpected(VmError::invalid_page_index(l));
  // The object is noted in the local page as well. The test above makes sure that the slot is live
  // and not a string.
  if (Page* p = vm.heap.slot(static_cast<std::size_t>(l)).page()) p->local_struct_ptr = o;
  return {};
}

// The declaration of the variable an array lives in: data type, struct type
// and the generic element type.
struct Decl {
  // Stays 0 when no declaration was found.
  int32_t data = 0;
  // -1 stands for no struct type.
  int32_t struc = -1;
  // -1 unless the variable is an array or array reference with a known element type.
  int32_t element = -1;
};
Decl decl_of(const script::AinType& t) {
  const auto d = static_cast<int32_t>(t.data);
  // The element type is looked up just for the two array types, and t.array_type is tested before
  // it is followed because it can be null.
  return {d, t.struc, (d == code_of(AinDataType::Array) || d == code_of(AinDataType::RefArray)) && t.array_type ? static_cast<int32_t>(t.array_type->data) : -1};
}

// Appends v to the array in slot a. The caller hands over its reference to v: on success the array
// holds it, on failure it is dropped here.
VmResult<void> push_back_into(Vm& vm, int32_t a, int32_t v, Decl d, VmHost& host) {
  // The page is taken out of its slot so that array_push_back can work on it as a separate value
  // and even put another page in its place.
  OptPage page = TRY(take_array_page(vm.heap, a));
  auto r = array_push_back(vm, page, v, d.data, d.struc, d.element, host);
  // The page goes back before r is examined. Returning the error first would leave the slot
  // without its page.
  TRY(heap::replace_page(vm.heap, a, std::move(page)));
  // After a failed append no array holds v, so its reference would be lost without this.
  if (!r) heap::unref(vm.heap, v);
  return r;
}

// Tells how a variable number is to be read: as a member of `this`, as a global, or as a local of
// the current frame.
enum class Where { Member, Global, Local };

// Finds the declaration behind a variable number, as read_at finds its value. Both must be given
// the same w and n, or the element would be appended under the wrong type.
VmResult<Decl> declared(const Vm& vm, Where w, int32_t n) {
  const script::AinVariable* v = nullptr;
  const auto i = static_cast<std::size_t>(n);
  if (n >= 0 && w == Where::Global && i < vm.image.globals.size()) v = &vm.image.globals[i];
  if (n >= 0 && w == Where::Local && !vm.frames.empty()) {
    // A negative function number turns into a huge size_t here and fails the range test that
    // follows.
    const auto f = static_cast<std::size_t>(vm.frames.back().fno);
    if (f < vm.image.functions.size() && i < vm.image.functions[f].vars.size()) v = &vm.image.functions[f].vars[i];
  }
  if (n >= 0 && w == Where::Member) {
    // An object's page keeps its struct number in index, and that leads to the member list.
    // Without a live page or a valid struct number, v stays null.
    const int32_t t = TRY(current_this(vm));
    if (const Page* p = vm.heap.live_page(t); p && p->index >= 0 &&
                                              static_cast<std::size_t>(p->index) < vm.image.structs.size() &&
                                              i < vm.image.structs[static_cast<std::size_t>(p->index)].members.size())
      v = &vm.image.structs[static_cast<std::size_t>(p->index)].members[i];
  }
  // An unknown variable is not an error: the caller gets the default Decl, with data 0 and both
  // types -1.
  return v ? decl_of(v->type) : Decl{};
}

VmResult<int32_t> read_at(const Vm& vm, Where w, int32_t n) {
  switch (w) {
    case Where::Member: return read_member(vm, n);
    case Where::Global: return read_global(vm, n);
    // Locals leave the switch for the final return, so the function ends in a return on every
    // path.
    case Where::Local: break;
  }
  return read_local(vm, n);
}

VmResult<void> push_struct_copy(Vm& vm, Where w, int32_t n, int32_t l, VmHost& host) {
  const int32_t a = TRY(read_at(vm, w, n));
  const int32_t s = TRY(read_local(vm, l));
  // The array takes over this copy and the local keeps its own object. Appending s itself would
  // give one slot two holders with a single reference between them.
  const int32_t copy = TRY(heap::copy_value(vm.heap, s, code_of(AinDataType::Struct)));
  const Decl d = TRY(declared(vm, w, n));
  return push_back_into(vm, a, copy, d, host);
}

VmResult<void> push_string_copy(Vm& vm, Where w, int32_t n, int32_t l, VmHost& host) {
  const int32_t a = TRY(read_at(vm, w, n));
  const int32_t s = TRY(read_local(vm, l));
  const int32_t copy = TRY(heap::copy_value(vm.heap, s, code_of(AinDataType::String)));
  // Strings use a fixed declaration with no struct or element type, so declared is not consulted.
  return push_back_into(vm, a, copy, Decl{16, -1, -1}, host);
}

VmResult<void> push_text_copy(Vm& vm, int32_t s) {
  const core::VexlonString* t = TRY(text_of(vm, s));
  // The pushed word owns the new slot, so the instruction that consumes it has to release it.
  push(vm, heap::alloc_string(vm.heap, *t));
  return {};
}

VmResult<void> push_empty(Vm& vm, int32_t s) {
  const core::VexlonString* t = TRY(text_of(vm, s));
  // The text is just inspected; the string stays with the variable it was read from.
  push(vm, t->view().empty() ? 1 : 0);
  return {};
}

// Runs the instruction; true when it set the instruction pointer itself.
template <Opcode O>
VmResult<bool> exec(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  const auto& a = ins.args;
  constexpr uint16_t opcode = op(O);
  switch (opcode) {
    case op(Opcode::SH_LOCALREF): push(vm, TRY(read_local(vm, a[0]))); break;  // SH_LOCALREF
    // A two-word reference fills neighbouring locals, and its words are pushed in the order they
    // are stored.
    case op(Opcode::SH_LOCALREFREF):
      push(vm, TRY(read_local(vm, a[0])));
      push(vm, TRY(read_local(vm, a[0] + 1)));
      break;
    case op(Opcode::SH_STRUCTREF): push(vm, TRY(read_member(vm, a[0]))); break;                          // SH_STRUCTREF
    case op(Opcode::SH_GLOBALREF): push(vm, TRY(read_global(vm, a[0]))); break;                          // SH_GLOBALREF
    // Two steps: the member holds a heap slot, and a[1] picks a word in that slot's page. With
    // a[0] = 3, a[1] = 5 and slot 40 in member 3, word 5 of page 40 is pushed.
    case op(Opcode::SH_STRUCTREF2): push(vm, TRY(word_of(vm, TRY(read_member(vm, a[0])), a[1]))); break;  // SH_STRUCTREF2
    case op(Opcode::SH_REF_STRUCTREF2): {
      // The same kind of walk, but it starts at a popped slot instead of the current object.
      const int32_t s = TRY(pop_value(vm));
      push(vm, TRY(word_of(vm, TRY(word_of(vm, s, a[0])), a[1])));
      break;
    }
    case op(Opcode::SH_STRUCTREF3):
      // One level deeper: the member gives a slot, word a[1] of its page gives the next slot, and
      // word a[2] there is pushed. An invalid slot on the way ends the instruction with nothing
      // pushed.
      push(vm, TRY(word_of(vm, TRY(word_of(vm, TRY(read_member(vm, a[0])), a[1])), a[2])));
      break;
    case op(Opcode::SH_STRUCTREF_GT_IMM): push(vm, TRY(read_member(vm, a[0])) > a[1] ? 1 : 0); break;  // SH_STRUCTREF_GT_IMM
    case op(Opcode::SH_LOC_LT_IMM_OR_LOC_GE_IMM): {
      const int32_t v = TRY(read_local(vm, a[0]));
      // Pushes 1 when the local lies outside the range from a[1] up to but not including a[2].
      // With 0 and 10, the values -1 and 10 push 1, and 9 pushes 0.
      push(vm, v < a[1] || v >= a[2] ? 1 : 0);
      break;
    }
    case op(Opcode::SH_LOCALASSIGN): TRY(write_local(vm, a[0], a[1])); break;  // SH_LOCALASSIGN
    case op(Opcode::SH_LOCALASSIGN_SUB_IMM):
      // Unsigned subtraction wraps where a signed one could overflow: -2147483648 minus 1 becomes
      // 2147483647.
      TRY(write_local(
          vm, a[0],
          static_cast<int32_t>(static_cast<uint32_t>(TRY(read_local(vm, a[0]))) - static_cast<uint32_t>(a[1]))));
      break;
    case op(Opcode::SH_LOCALINC):
    case op(Opcode::SH_LOCALDEC):
      // 0xffffffff acts as -1 modulo 2^32, so one addition serves both instructions: 0 decremented
      // becomes -1.
      TRY(write_local(vm, a[0],
                      static_cast<int32_t>(static_cast<uint32_t>(TRY(read_local(vm, a[0]))) +
                                           (opcode == op(Opcode::SH_LOCALINC) ? 1u : 0xffffffffu))));
      break;
    case op(Opcode::SH_MEM_ASSIGN_IMM): TRY(write_member(vm, a[0], a[1])); break;                       // SH_MEM_ASSIGN_IMM
    case op(Opcode::SH_MEM_ASSIGN_LOCAL): TRY(write_member(vm, a[0], TRY(read_local(vm, a[1])))); break;  // SH_MEM_ASSIGN_LOCAL
    // The member receives 0 or 1 and not the local's own word: 8 is stored as 1.
    case op(Opcode::SH_STRUCT_ASSIGN_LOCALREF_ITOB): TRY(write_member(vm, a[0], TRY(read_local(vm, a[1])) != 0 ? 1 : 0)); break;
    case op(Opcode::SH_LOCAL_ASSIGN_STRUCTREF): TRY(write_local(vm, a[0], TRY(read_member(vm, a[1])))); break;  // SH_LOCAL_ASSIGN_STRUCTREF
    case op(Opcode::SH_LOCALSTRUCT_ASSIGN_IMM): {
      const int32_t s = TRY(read_local(vm, a[0]));
      // The local holds an object's slot, and a[1] is a variable in that page. The pointer is
      // tested before the store, so a bad pair changes nothing.
      int32_t* x = var_ptr(vm, s, a[1]);
      if (!x) return std::unexpected(out_of_bounds(s, a[1]));
      *x = a[2];
      break;
    }
    case op(Opcode::SH_LOCREF_ASSIGN_MEM): {
      // Locals a[0] and a[0] + 1 form a reference, page first and variable second, and the
      // member's word is written through it.
      const int32_t page = TRY(read_local(vm, a[0]));
      const int32_t var = TRY(read_local(vm, a[0] + 1));
      TRY(heap::write_var(vm.heap, page, var, TRY(read_member(vm, a[1]))));
      break;
    }
    case op(Opcode::SH_REF_LOCAL_ASSIGN_STRUCTREF2): {
      // The operands are not in order of use: a[1] names the local pair to write through, while
      // a[0] and a[2] name the member and the word in its page to read.
      const int32_t page = TRY(read_local(vm, a[1]));
      const int32_t var = TRY(read_local(vm, a[1] + 1));
      TRY(heap::write_var(vm.heap, page, var, TRY(word_of(vm, TRY(read_member(vm, a[0])), a[2]))));
      break;
    }
    case op(Opcode::SH_GLOBAL_ASSIGN_IMM): TRY(assign_global(vm, a[0], a[1], false, host)); break;                      // SH_GLOBAL_ASSIGN_IMM
    case op(Opcode::SH_GLOBAL_ASSIGN_LOCAL): TRY(assign_global(vm, a[0], TRY(read_local(vm, a[1])), true, host)); break;  // SH_GLOBAL_ASSIGN_LOCAL
    // In this group the jump target is the last operand. jump_if has set the pointer either way,
    // so the cases return true and do not reach the shared return false at the end.
    case op(Opcode::SH_IF_LOC_LT_IMM): TRY(jump_if(vm, TRY(read_local(vm, a[0])) < a[1], a[2], ins)); return true;
    case op(Opcode::SH_IF_LOC_GE_IMM): TRY(jump_if(vm, TRY(read_local(vm, a[0])) >= a[1], a[2], ins)); return true;
    case op(Opcode::SH_IF_LOC_GT_IMM): TRY(jump_if(vm, TRY(read_local(vm, a[0])) > a[1], a[2], ins)); return true;
    case op(Opcode::SH_IF_LOC_NE_IMM): TRY(jump_if(vm, TRY(read_local(vm, a[0])) != a[1], a[2], ins)); return true;
    case op(Opcode::SH_IF_STRUCTREF_Z): TRY(jump_if(vm, TRY(read_member(vm, a[0])) == 0, a[1], ins)); return true;
    case op(Opcode::SH_IF_STRUCTREF_GT_IMM): TRY(jump_if(vm, TRY(read_member(vm, a[0])) > a[1], a[2], ins)); return true;
    case op(Opcode::SH_IF_STRUCTREF_NE_IMM): TRY(jump_if(vm, TRY(read_member(vm, a[0])) != a[1], a[2], ins)); return true;
    case op(Opcode::SH_IF_STRUCTREF_EQ_IMM): TRY(jump_if(vm, TRY(read_member(vm, a[0])) == a[1], a[2], ins)); return true;
    case op(Opcode::SH_IF_STRUCTREF_NE_LOCALREF): TRY(jump_if(vm, TRY(read_member(vm, a[0])) != TRY(read_local(vm, a[1])), a[2], ins)); return true;
    case op(Opcode::SH_IF_STRUCT_A_NOT_EMPTY): {
      const int32_t s = TRY(read_member(vm, a[0]));
      // A dead slot or a string is an error. A slot that passes but yields no page, or a page
      // without values, counts as an empty array, and execution goes on with the next instruction.
      if (!vm.heap.is_live(s) || vm.heap.slot(static_cast<std::size_t>(s)).is_string ||
          vm.heap.slot(static_cast<std::size_t>(s)).is_empty())
        return std::unexpected(VmError::invalid_page_index(s));
      const Page* p = vm.heap.slot(static_cast<std::size_t>(s)).page();
      TRY(jump_if(vm, p && !p->values.empty(), a[1], ins));
      return true;
    }
    case op(Opcode::SH_IF_SREF_NE_STR0): {
      // The popped reference is resolved to the word it points at, which is the string's slot. The
      // variable still holds that string, so it is not released here.
      const int32_t s = TRY(pop_reference_value(vm));
      const core::VexlonString* t = TRY(text_of(vm, s));
      TRY(jump_if(vm, !same_text(*t, constant(vm, a[0])), a[1], ins));
      return true;
    }
    case op(Opcode::SH_LOCALCREATE): {
      // The object is built before the local is written, so a failed construction leaves the local
      // as it was.
      const int32_t s = TRY(new_struct_object(vm, a[1], host));
      TRY(write_local(vm, a[0], s));
      break;
    }
    case op(Opcode::SH_LOCALDELETE): {
      const int32_t v = TRY(read_local(vm, a[0]));
      // -1 marks a local with no object. Writing -1 afterwards keeps a second SH_LOCALDELETE from
      // releasing the same object again.
      if (v != -1) TRY(heap::release(vm, v, host));
      TRY(write_local(vm, a[0], -1));
      break;
    }
    case op(Opcode::SH_SR_ASSIGN): {
      // The source is on top as a reference and is resolved to its slot; the destination beneath
      // it is already a plain slot number.
      const int32_t s = TRY(pop_reference_value(vm));
      const int32_t d = TRY(pop_value(vm));
      TRY(assign_struct_ref(vm, d, s, host));
      break;
    }
    case op(Opcode::SH_STRUCT_SR_REF): {
      // The copy gets its own slot, so writing to its words does not change the member's page.
      OptPage copy = TRY(heap::copy_page_slot(vm.heap, TRY(read_member(vm, a[0]))));
      push(vm, heap::alloc_page(vm.heap, std::move(copy)));
      break;
    }
    // Like THISCALLMETHOD_NOPARAM, these leave the recent-call ring alone.
    case op(Opcode::SH_STRUCTREF_CALLMETHOD_NO_PARAM):
      // The member is read in the caller's frame, before call_on enters the method and `this`
      // changes.
      TRY(call_on(vm, TRY(read_member(vm, a[0])), a[1], ins, host));
      return true;
    case op(Opcode::SH_STRUCTREF2_CALLMETHOD_NO_PARAM):
      // The object is one step further away, in a word of the page that the member points to.
      TRY(call_on(vm, TRY(word_of(vm, TRY(read_member(vm, a[0])), a[1])), a[2], ins, host));
      return true;
    case op(Opcode::SH_LOCAL_S_REF): TRY(push_text_copy(vm, TRY(read_local(vm, a[0])))); break;   // SH_LOCAL_S_REF
    case op(Opcode::SH_STRUCT_S_REF): TRY(push_text_copy(vm, TRY(read_member(vm, a[0])))); break;  // SH_STRUCT_S_REF
    case op(Opcode::SH_GLOBAL_S_REF): TRY(push_text_copy(vm, TRY(read_global(vm, a[0])))); break;  // SH_GLOBAL_S_REF
    case op(Opcode::SH_S_ASSIGN_REF): {
      // Source on top as a reference, destination below as a slot number. Nothing is pushed back,
      // so the destination slot is used up.
      const int32_t s = TRY(pop_reference_value(vm));
      const int32_t d = TRY(pop_value(vm));
      TRY(assign_text(vm, d, s));
      break;
    }
    case op(Opcode::SH_S_ASSIGN_STR0): {
      const int32_t d = TRY(pop_value(vm));
      // An index outside the string table empties the destination, since constant then yields the
      // empty text.
      TRY(heap::set_string(vm.heap, d, constant(vm, a[0])));
      break;
    }
    case op(Opcode::SH_SASSIGN_LOCALSREF): {
      const int32_t d = TRY(pop_value(vm));
      TRY(assign_text(vm, d, TRY(read_local(vm, a[0]))));
      break;
    }
    case op(Opcode::SH_SASSIGN_STRUCTSREF): {
      const int32_t d = TRY(pop_value(vm));
      TRY(assign_text(vm, d, TRY(read_member(vm, a[0]))));
      break;
    }
    case op(Opcode::SH_SASSIGN_GLOBALSREF): {
      const int32_t d = TRY(pop_value(vm));
      TRY(assign_text(vm, d, TRY(read_global(vm, a[0]))));
      break;
    }
    case op(Opcode::SH_STRUCTREF_SASSIGN_LOCALSREF): TRY(assign_text(vm, TRY(read_member(vm, a[0])), TRY(read_local(vm, a[1])))); break;
    case op(Opcode::SH_LOCALREF_SASSIGN_LOCALSREF): TRY(assign_text(vm, TRY(read_local(vm, a[0])), TRY(read_local(vm, a[1])))); break;
    case op(Opcode::SH_S_ASSIGN_CALLSYS19): {
      // The argument for caller_name is on top, with the destination slot below it.
      const int32_t k = TRY(pop_value(vm));
      const int32_t d = TRY(pop_value(vm));
      TRY(heap::set_string(vm.heap, d, caller_name(vm, k)));
      break;
    }
    case op(Opcode::SH_SREF_EMPTY): TRY(push_empty(vm, TRY(pop_reference_value(vm)))); break;  // SH_SREF_EMPTY
    case op(Opcode::SH_LOCALSREF_EMPTY): TRY(push_empty(vm, TRY(read_local(vm, a[0])))); break;     // SH_LOCALSREF_EMPTY
    case op(Opcode::SH_STRUCTSREF_EMPTY): TRY(push_empty(vm, TRY(read_member(vm, a[0])))); break;    // SH_STRUCTSREF_EMPTY
    case op(Opcode::SH_GLOBALSREF_EMPTY): TRY(push_empty(vm, TRY(read_global(vm, a[0])))); break;    // SH_GLOBALSREF_EMPTY
    case op(Opcode::SH_STRUCTSREF_EQ_LOCALSREF):
    case op(Opcode::SH_STRUCTSREF_NE_LOCALSREF): {
      const core::VexlonString* x = TRY(text_of(vm, TRY(read_member(vm, a[0]))));
      const core::VexlonString* y = TRY(text_of(vm, TRY(read_local(vm, a[1]))));
      // Comparing the outcome with the opcode test serves both instructions. For equal texts the
      // left side is true, which matches the EQ form and pushes 1, and differs from the NE form
      // and pushes 0.
      push(vm, same_text(*x, *y) == (opcode == op(Opcode::SH_STRUCTSREF_EQ_LOCALSREF)) ? 1 : 0);
      break;
    }
    case op(Opcode::SH_LOCALSREF_EQ_STR0):
    case op(Opcode::SH_LOCALSREF_NE_STR0): {
      const core::VexlonString* x = TRY(text_of(vm, TRY(read_local(vm, a[0]))));
      push(vm, same_text(*x, constant(vm, a[1])) == (opcode == op(Opcode::SH_LOCALSREF_EQ_STR0)) ? 1 : 0);
      break;
    }
    case op(Opcode::SH_STRUCTSREF_NE_STR0):
      // This is the not-equal form, so a match pushes 0.
      push(vm, same_text(*TRY(text_of(vm, TRY(read_member(vm, a[0])))), constant(vm, a[1])) ? 0 : 1);
      break;
    case op(Opcode::SH_GLOBALSREF_NE_STR0):
      push(vm, same_text(*TRY(text_of(vm, TRY(read_global(vm, a[0])))), constant(vm, a[1])) ? 0 : 1);
      break;
    // In the append cases the first operand names the array variable and the second the local to
    // copy. The Where value decides whether the first is a member, a global or a local; the second
    // is a local throughout.
    case op(Opcode::SH_STRUCT_A_PUSHBACK_LOCAL_STRUCT): TRY(push_struct_copy(vm, Where::Member, a[0], a[1], host)); break;
    case op(Opcode::SH_GLOBAL_A_PUSHBACK_LOCAL_STRUCT): TRY(push_struct_copy(vm, Where::Global, a[0], a[1], host)); break;
    case op(Opcode::SH_LOCAL_A_PUSHBACK_LOCAL_STRUCT): TRY(push_struct_copy(vm, Where::Local, a[0], a[1], host)); break;
    case op(Opcode::SH_STRUCT_APUSHBACK_LOCALSREF): TRY(push_string_copy(vm, Where::Member, a[0], a[1], host)); break;
    case op(Opcode::SH_GLOBAL_APUSHBACK_LOCALSREF): TRY(push_string_copy(vm, Where::Global, a[0], a[1], host)); break;
    case op(Opcode::SH_LOCAL_APUSHBACK_LOCALSREF): TRY(push_string_copy(vm, Where::Local, a[0], a[1], host)); break;
    case op(Opcode::SH_A_FIND_SREF): {
      // The words come off last argument first: text, end, start, array. Text and array are
      // references and get resolved, while the bounds are plain words.
      const int32_t s = TRY(pop_reference_value(vm));
      const int32_t end = TRY(pop_value(vm));
      const int32_t start = TRY(pop_value(vm));
      const int32_t arr = TRY(pop_reference_value(vm));
      push(vm, TRY(array_find(vm, arr, start, end, s, 0, host)));
      break;
    }
    // An opcode without a case above is reported as illegal together with its address.
    default: return std::unexpected(VmError::illegal_opcode(opcode, ins.address));
  }
  return false;
}

}  // namespace

template <Opcode O>
VmResult<uint32_t> sh_op(Vm& vm, const DecodedInstruction& ins, VmHost& host) {
  // 0 tells the caller that the pointer is already in place. Returning ins.advance after a jump
  // would move execution past the target.
  return TRY(exec<O>(vm, ins, host)) ? 0u : ins.advance;
}

// sh_op is a template defined in this source, so its instantiations are produced here, and each
// one brings in the matching exec.
#define VM_EACH(ident) template VmResult<uint32_t> sh_op<Opcode::ident>(Vm&, const DecodedInstruction&, VmHost&);
#define VM_ROW(ident, name, number, nargs, k0, k1, k2, pops, pushes, jumps, impl, fam) \
  VM_OPS_PICK(ShortForm, VM_EACH, fam, ident)
VEXLON_OPCODES(VM_ROW)
#undef VM_ROW
#undef VM_EACH

}  // namespace vm::ops
