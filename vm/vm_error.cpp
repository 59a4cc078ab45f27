// VmError texts and factories.
#include "vm/vm_error.h"

#include <fmt/format.h>

namespace vm {

namespace {

// Builds VM error values and turns them into display text. A factory picks a kind and fills just
// the fields that kind needs, often through the small helpers here, and no text is formatted at
// that point. message_text() later switches on the kind and reads the same fields back, so a
// factory and its case must agree on which field holds what. Fields are shared between kinds, so
// the kind must be known before a field's value means anything. Fields a factory leaves alone keep
// the zero or empty defaults from the struct.
VmError make(VmError::Kind kind) {
  VmError e;
  e.kind = kind;
  return e;
}

// The 32-bit slots passed in by the factories widen with their sign, so slot -1 is stored as -1
// and prints as "-1", not as a large positive number.
VmError with_slot(VmError::Kind kind, int64_t slot) {
  VmError e = make(kind);
  e.slot = slot;
  return e;
}

VmError with_index(VmError::Kind kind, int64_t index) {
  VmError e = make(kind);
  e.index = index;
  return e;
}

// Takes the string by value and moves it on, so a caller that passes a temporary or a moved string
// pays for no copy.
VmError with_text(VmError::Kind kind, std::string text) {
  VmError e = make(kind);
  e.text = std::move(text);
  return e;
}

}  // namespace

VmError VmError::message(std::string text) { return with_text(Kind::Message, std::move(text)); }
VmError VmError::illegal_instruction_pointer(uint32_t address) {
  VmError e = make(Kind::IllegalInstructionPointer);
  e.address = address;
  return e;
}
VmError VmError::illegal_opcode(uint16_t opcode, uint32_t address) {
  VmError e = make(Kind::IllegalOpcode);
  // The unsigned 16-bit opcode widens into the signed 64-bit field without loss, so the cast back
  // in message_text() restores it exactly.
  e.code = opcode;
  e.address = address;
  return e;
}
VmError VmError::unimplemented_syscall(uint32_t code) {
  VmError e = make(Kind::UnimplementedSyscall);
  e.code = code;
  return e;
}
VmError VmError::unimplemented_hll_function(std::string library, std::string function) {
  // The two names stay in separate fields and are joined with a dot only when the text is made:
  // "Lib" and "Func" give "unimplemented HLL function: Lib.Func".
  VmError e = with_text(Kind::UnimplementedHllFunction, std::move(library));
  e.function = std::move(function);
  return e;
}
VmError VmError::double_free(int32_t slot) { return with_slot(Kind::DoubleFree, slot); }
VmError VmError::invalid_heap_index(int32_t slot) { return with_slot(Kind::InvalidHeapIndex, slot); }
VmError VmError::invalid_page_index(int32_t slot) { return with_slot(Kind::InvalidPageIndex, slot); }
VmError VmError::invalid_string_index(int32_t slot) { return with_slot(Kind::InvalidStringIndex, slot); }
VmError VmError::out_of_bounds_page_access(int32_t slot, int32_t var) {
  VmError e = with_slot(Kind::OutOfBoundsPageAccess, slot);
  // The variable goes in index beside the slot, so slot 12 and variable 4 read "heap=12, var=4".
  e.index = var;
  return e;
}
VmError VmError::call_stack_overflow(uint64_t depth) {
  VmError e = make(Kind::CallStackOverflow);
  e.count = static_cast<int64_t>(depth);
  return e;
}
VmError VmError::stack_underflow() { return make(Kind::StackUnderflow); }
VmError VmError::save_file(std::string text) { return with_text(Kind::SaveFile, std::move(text)); }
VmError VmError::from_core(core::CoreError error) {
  VmError e = make(Kind::Core);
  // The core error is kept whole, and its own message() is asked for the wording only when
  // message_text() runs.
  e.core = std::move(error);
  return e;
}
VmError VmError::io(std::string text) { return with_text(Kind::Io, std::move(text)); }
VmError VmError::exit(int32_t code) {
  VmError e = make(Kind::Exit);
  // Signed, so a negative exit code survives the widening. It has to be read from this field,
  // since the display text for Exit is empty.
  e.code = code;
  return e;
}
VmError VmError::reset() { return make(Kind::Reset); }
// This kind lies after Reset, so tag() reports Message's value for it, as it does for
// scenario_jump(). Code that must recognise either request has to test kind or is_control(), not
// the tag.
VmError VmError::resume_load() { return make(Kind::ResumeLoad); }
VmError VmError::scenario_jump() { return make(Kind::ScenarioJump); }

VmError VmError::invalid_function_index(int64_t function) { return with_index(Kind::InvalidFunctionIndex, function); }
VmError VmError::invalid_struct_index(int64_t structure) { return with_index(Kind::InvalidStructIndex, structure); }
VmError VmError::invalid_method_index(int64_t method) { return with_index(Kind::InvalidMethodIndex, method); }
VmError VmError::invalid_page_variable_index(int64_t var, std::size_t length) {
  VmError e = with_index(Kind::InvalidPageVariableIndex, var);
  // Keeps the page length next to the rejected index: index 5 on a page of 5 words reads "invalid
  // page variable index 5 (len=5)".
  e.count = static_cast<int64_t>(length);
  return e;
}
VmError VmError::no_call_frame() { return make(Kind::NoCallFrame); }
VmError VmError::return_without_frame() { return make(Kind::ReturnWithoutFrame); }
VmError VmError::missing_lambda_environment(int32_t function) {
  return with_index(Kind::MissingLambdaEnvironment, function);
}
VmError VmError::missing_lexical_environment() { return make(Kind::MissingLexicalEnvironment); }
VmError VmError::not_a_delegate() { return make(Kind::NotADelegate); }
VmError VmError::not_a_delegate_page(int32_t slot, std::string_view page_type, int32_t index) {
  VmError e = with_slot(Kind::NotADelegatePage, slot);
  // Copies the characters out of the view, so the caller's type name need only live until this
  // call returns.
  e.text = page_type;
  // The page's index is stored in count, not in index, and the matching case reads it from there.
  // Slot 7, type name "array" and index 3 give "not a delegate page: 7 (array 3)".
  e.count = index;
  return e;
}
VmError VmError::handle_below_base(int32_t handle, int32_t base) {
  // The handle travels in index and the base in limit, so handle 2 with base 5 ends in "id 2 <
  // base 5".
  VmError e = with_index(Kind::HandleBelowBase, handle);
  e.limit = base;
  return e;
}
VmError VmError::handle_beyond_limit(int32_t handle) { return with_index(Kind::HandleBeyondLimit, handle); }
VmError VmError::array_too_large() { return make(Kind::ArrayTooLarge); }
VmError VmError::invalid_array_callback() { return make(Kind::InvalidArrayCallback); }
VmError VmError::value_stack_overflow(std::size_t limit) {
  VmError e = make(Kind::ValueStackOverflow);
  e.limit = static_cast<int64_t>(limit);
  return e;
}
VmError VmError::too_many_heap_objects(std::size_t limit) {
  VmError e = make(Kind::TooManyHeapObjects);
  e.limit = static_cast<int64_t>(limit);
  return e;
}
// Both parameters have the same type, so swapped arguments would compile and merely print a wrong
// text. The actual size comes first: 70 and 64 give "70 bytes (max 64)". heap_too_large() uses the
// same order.
VmError VmError::string_too_long(std::size_t bytes, std::size_t limit) {
  VmError e = make(Kind::StringTooLong);
  e.count = static_cast<int64_t>(bytes);
  e.limit = static_cast<int64_t>(limit);
  return e;
}
VmError VmError::out_of_memory() { return make(Kind::OutOfMemory); }
VmError VmError::heap_too_large(std::size_t bytes, std::size_t limit) {
  VmError e = make(Kind::HeapTooLarge);
  e.count = static_cast<int64_t>(bytes);
  e.limit = static_cast<int64_t>(limit);
  return e;
}

// Every text the machine shows for an error, in tag order, then the general
// errors' own texts after the general prefix.
std::string VmError::message_text() const {
  switch (kind) {
    // The prefix is added here, so text given to message() should not carry it already, or it
    // would appear twice.
    case Kind::Message: return fmt::format("VM error: {}", text);
    case Kind::IllegalInstructionPointer: return fmt::format("illegal instruction pointer: 0x{:08x}", address);
    case Kind::IllegalOpcode:
      // Hex fields are zero-padded to fixed widths: opcode 0x1f at address 0x1234 prints as
      // "0x001f at 0x00001234".
      return fmt::format("illegal opcode: 0x{:04x} at 0x{:08x}", static_cast<uint16_t>(code), address);
    case Kind::UnimplementedSyscall:
      return fmt::format("unimplemented syscall: 0x{:08x}", static_cast<uint32_t>(code));
    case Kind::UnimplementedHllFunction: return fmt::format("unimplemented HLL function: {}.{}", text, function);
    case Kind::DoubleFree: return fmt::format("double free of heap slot {}", slot);
    case Kind::InvalidHeapIndex: return fmt::format("invalid heap index: {}", slot);
    case Kind::InvalidPageIndex: return fmt::format("invalid page index: {}", slot);
    case Kind::InvalidStringIndex: return fmt::format("invalid string index: {}", slot);
    case Kind::OutOfBoundsPageAccess: return fmt::format("out of bounds page access: heap={}, var={}", slot, index);
    case Kind::CallStackOverflow: return fmt::format("call stack overflow (max depth {})", count);
    case Kind::StackUnderflow: return "stack underflow";
    case Kind::SaveFile: return fmt::format("savefile error: {}", text);
    case Kind::Core: return fmt::format("core error: {}", core.message());
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::Exit:
    // An empty result therefore does not mean that there was no error value. A caller that shows
    // the text can check is_control() first.
    case Kind::Reset: return {};
    case Kind::InvalidFunctionIndex: return fmt::format("VM error: invalid function index {}", index);
    case Kind::InvalidStructIndex: return fmt::format("VM error: invalid struct index {}", index);
    case Kind::InvalidMethodIndex: return fmt::format("VM error: invalid method index {}", index);
    case Kind::InvalidPageVariableIndex:
      return fmt::format("VM error: invalid page variable index {} (len={})", index, count);
    case Kind::NoCallFrame: return "VM error: no active call frame";
    case Kind::ReturnWithoutFrame: return "VM error: RETURN with empty call stack";
    case Kind::MissingLambdaEnvironment: return fmt::format("VM error: Missing lexical environment for lambda {}", index);
    case Kind::MissingLexicalEnvironment: return "VM error: Missing lexical environment";
    case Kind::NotADelegate: return "VM error: Not a delegate";
    case Kind::NotADelegatePage: return fmt::format("VM error: not a delegate page: {} ({} {})", slot, text, count);
    // This text is the one scripts and tools have always seen for a handle
    // below the pool's base; it stays as it is.
    case Kind::HandleBelowBase: return fmt::format("VM error: IdPool::set called with id {} < base {}", index, limit);
    case Kind::HandleBeyondLimit: return fmt::format("VM error: handle {} beyond the handle limit", index);
    case Kind::ArrayTooLarge: return "VM error: Array too large";
    case Kind::InvalidArrayCallback: return "VM error: Invalid array callback";
    case Kind::ValueStackOverflow: return fmt::format("VM error: value stack overflow (max {} words)", limit);
    case Kind::TooManyHeapObjects: return fmt::format("VM error: too many heap objects (max {})", limit);
    case Kind::StringTooLong: return fmt::format("VM error: string too long: {} bytes (max {})", count, limit);
    case Kind::OutOfMemory: return "VM error: out of memory";
    case Kind::HeapTooLarge: return fmt::format("VM error: heap too large: {} bytes (max {})", count, limit);
    case Kind::ResumeLoad:
    case Kind::ScenarioJump: return {};
  }
  // The switch has no default, so compilers that warn about unhandled enumerators can point out a
  // new kind without a case. This return covers a kind value that matches no case, where running
  // off the end would be undefined behaviour.
  return {};
}

std::string value_debug(int32_t word) {
  // The cast gives the hex part the word's raw bits. fmt prints a signed negative in hex as a
  // minus sign and magnitude, so -1 would otherwise come out as "0x-0000001".
  return fmt::format("VmValue(i={}, 0x{:08x})", word, static_cast<uint32_t>(word));
}

}  // namespace vm
