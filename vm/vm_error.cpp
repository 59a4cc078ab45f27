// VmError texts and factories.
#include "vm/vm_error.h"

#include <fmt/format.h>

namespace vm {

namespace {

VmError make(VmError::Kind kind, int64_t a = 0, int64_t b = 0) {
  VmError e;
  e.kind = kind;
  e.a = a;
  e.b = b;
  return e;
}

}  // namespace

VmError VmError::message(std::string text) {
  VmError e = make(Kind::Message);
  e.text = std::move(text);
  return e;
}
VmError VmError::illegal_instruction_pointer(uint32_t address) { return make(Kind::IllegalInstructionPointer, address); }
VmError VmError::illegal_opcode(uint16_t opcode, uint32_t address) { return make(Kind::IllegalOpcode, opcode, address); }
VmError VmError::unimplemented_syscall(uint32_t code) { return make(Kind::UnimplementedSyscall, code); }
VmError VmError::unimplemented_hll_function(std::string library, std::string function) {
  VmError e = make(Kind::UnimplementedHllFunction);
  e.text = std::move(library);
  e.text2 = std::move(function);
  return e;
}
VmError VmError::double_free(int32_t slot) { return make(Kind::DoubleFree, slot); }
VmError VmError::invalid_heap_index(int32_t slot) { return make(Kind::InvalidHeapIndex, slot); }
VmError VmError::invalid_page_index(int32_t slot) { return make(Kind::InvalidPageIndex, slot); }
VmError VmError::invalid_string_index(int32_t slot) { return make(Kind::InvalidStringIndex, slot); }
VmError VmError::out_of_bounds_page_access(int32_t slot, int32_t var) {
  return make(Kind::OutOfBoundsPageAccess, slot, var);
}
VmError VmError::call_stack_overflow(uint64_t depth) {
  return make(Kind::CallStackOverflow, static_cast<int64_t>(depth));
}
VmError VmError::stack_underflow() { return make(Kind::StackUnderflow); }
VmError VmError::save_file(std::string text) {
  VmError e = make(Kind::SaveFile);
  e.text = std::move(text);
  return e;
}
VmError VmError::from_core(core::CoreError error) {
  VmError e = make(Kind::Core);
  e.core = std::move(error);
  return e;
}
VmError VmError::io(std::string text) {
  VmError e = make(Kind::Io);
  e.text = std::move(text);
  return e;
}
VmError VmError::exit(int32_t code) { return make(Kind::Exit, code); }
VmError VmError::reset() { return make(Kind::Reset); }

// Every text the machine shows for an error, in tag order.
std::string VmError::message_text() const {
  switch (kind) {
    case Kind::Message: return fmt::format("VM error: {}", text);
    case Kind::IllegalInstructionPointer:
      return fmt::format("illegal instruction pointer: 0x{:08x}", static_cast<uint32_t>(a));
    case Kind::IllegalOpcode:
      return fmt::format("illegal opcode: 0x{:04x} at 0x{:08x}", static_cast<uint16_t>(a), static_cast<uint32_t>(b));
    case Kind::UnimplementedSyscall: return fmt::format("unimplemented syscall: 0x{:08x}", static_cast<uint32_t>(a));
    case Kind::UnimplementedHllFunction: return fmt::format("unimplemented HLL function: {}.{}", text, text2);
    case Kind::DoubleFree: return fmt::format("double free of heap slot {}", a);
    case Kind::InvalidHeapIndex: return fmt::format("invalid heap index: {}", a);
    case Kind::InvalidPageIndex: return fmt::format("invalid page index: {}", a);
    case Kind::InvalidStringIndex: return fmt::format("invalid string index: {}", a);
    case Kind::OutOfBoundsPageAccess: return fmt::format("out of bounds page access: heap={}, var={}", a, b);
    case Kind::CallStackOverflow: return fmt::format("call stack overflow (max depth {})", a);
    case Kind::StackUnderflow: return "stack underflow";
    case Kind::SaveFile: return fmt::format("savefile error: {}", text);
    case Kind::Core: return fmt::format("core error: {}", core.message());
    case Kind::Io: return fmt::format("I/O error: {}", text);
    case Kind::Exit:
    case Kind::Reset: return {};
  }
  return {};
}

std::string value_debug(int32_t word) {
  return fmt::format("VmValue(i={}, 0x{:08x})", word, static_cast<uint32_t>(word));
}

}  // namespace vm
