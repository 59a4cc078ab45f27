// VmError: the error value of the virtual machine and the native libraries, with
// its fixed message texts, plus the exit and reset requests that travel the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/error.h"
#include "core/try.h"

namespace vm {

struct VmError {
  // The kinds keep the order of the error's tag values. Exit and Reset are
  // requests, not failures: they ride the error channel so that every operation
  // between the system call that raised them and the run loop stops at once.
  enum class Kind : uint16_t {
    Message,
    IllegalInstructionPointer,
    IllegalOpcode,
    UnimplementedSyscall,
    UnimplementedHllFunction,
    DoubleFree,
    InvalidHeapIndex,
    InvalidPageIndex,
    InvalidStringIndex,
    OutOfBoundsPageAccess,
    CallStackOverflow,
    StackUnderflow,
    SaveFile,
    Core,
    Io,
    Exit,
    Reset,
  };

  Kind kind = Kind::Message;
  std::string text;        // Message, SaveFile, Core, Io: the payload text; UnimplementedHllFunction: library name
  std::string text2;       // UnimplementedHllFunction: function name
  int64_t a = 0;           // address, syscall code, slot, depth or exit code
  int64_t b = 0;           // IllegalOpcode: address; OutOfBoundsPageAccess: variable
  core::CoreError core;    // Core

  static VmError message(std::string text);
  static VmError illegal_instruction_pointer(uint32_t address);
  static VmError illegal_opcode(uint16_t opcode, uint32_t address);
  static VmError unimplemented_syscall(uint32_t code);
  static VmError unimplemented_hll_function(std::string library, std::string function);
  static VmError double_free(int32_t slot);
  static VmError invalid_heap_index(int32_t slot);
  static VmError invalid_page_index(int32_t slot);
  static VmError invalid_string_index(int32_t slot);
  static VmError out_of_bounds_page_access(int32_t slot, int32_t var);
  static VmError call_stack_overflow(uint64_t depth);
  static VmError stack_underflow();
  static VmError save_file(std::string text);
  static VmError from_core(core::CoreError error);
  static VmError io(std::string text);
  static VmError exit(int32_t code);
  static VmError reset();

  // Tags 0 to 14 are real errors; the two requests are not.
  bool is_control() const { return kind == Kind::Exit || kind == Kind::Reset; }
  uint16_t tag() const { return static_cast<uint16_t>(kind); }

  // The display text. The two requests have none and answer an empty text.
  std::string message_text() const;
};

template <typename T>
using VmResult = std::expected<T, VmError>;

// The debug form of one 32-bit value word: "VmValue(i=-1, 0xffffffff)".
std::string value_debug(int32_t word);

}  // namespace vm
