// VmError: the error value of the virtual machine and the native libraries, with
// its fixed message texts, plus the exit and reset requests that travel the same way.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/try.h"

namespace vm {

struct VmError {
  // The kinds keep the order of the error's tag values. Exit and Reset are
  // requests, not failures: they ride the error channel so that every operation
  // between the system call that raised them and the run loop stops at once.
  //
  // The kinds after Reset are general errors ("VM error: …") that recur
  // across the machine, each with its text in the one table; they carry
  // Message's tag.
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
    // General errors with texts of their own.
    InvalidFunctionIndex,
    InvalidStructIndex,
    InvalidMethodIndex,
    InvalidPageVariableIndex,
    NoCallFrame,
    ReturnWithoutFrame,
    MissingLambdaEnvironment,
    MissingLexicalEnvironment,
    NotADelegate,
    NotADelegatePage,
    HandleBelowBase,
    HandleBeyondLimit,
    ArrayTooLarge,
    InvalidArrayCallback,
    ValueStackOverflow,
    TooManyHeapObjects,
    StringTooLong,
    OutOfMemory,
    HeapTooLarge,
    // A resume load made inside a nested run, on its way to the outermost
    // run, which puts the loaded machine in place (see run_function).
    ResumeLoad,
    // A scenario jump made inside a nested run, on its way to the outermost
    // run, which makes it (see run_function).
    ScenarioJump,
  };

  Kind kind = Kind::Message;
  // Message, SaveFile, Io: the text; UnimplementedHllFunction: the library's
  // name; NotADelegatePage: the name of the page's type.
  std::string text;
  // UnimplementedHllFunction: the function's name.
  std::string function;
  // IllegalInstructionPointer, IllegalOpcode: the instruction's address.
  uint32_t address = 0;
  // IllegalOpcode: the opcode word; UnimplementedSyscall: the call's number;
  // Exit: the exit code.
  int64_t code = 0;
  // The heap slot the error is about.
  int64_t slot = 0;
  // The variable, function, struct or method index, or the handle.
  int64_t index = 0;
  // CallStackOverflow: the depth; StringTooLong, HeapTooLarge: the length in bytes;
  // InvalidPageVariableIndex: the page's length; NotADelegatePage: the page's index.
  int64_t count = 0;
  // HandleBelowBase: the pool's base; ValueStackOverflow, TooManyHeapObjects,
  // StringTooLong, HeapTooLarge: the limit.
  int64_t limit = 0;
  core::CoreError core;  // Core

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
  static VmError resume_load();
  static VmError scenario_jump();

  static VmError invalid_function_index(int64_t function);
  static VmError invalid_struct_index(int64_t structure);
  static VmError invalid_method_index(int64_t method);
  // A variable index outside a page of `length` words.
  static VmError invalid_page_variable_index(int64_t var, std::size_t length);
  static VmError no_call_frame();
  static VmError return_without_frame();
  static VmError missing_lambda_environment(int32_t function);
  static VmError missing_lexical_environment();
  static VmError not_a_delegate();
  static VmError not_a_delegate_page(int32_t slot, std::string_view page_type, int32_t index);
  static VmError handle_below_base(int32_t handle, int32_t base);
  static VmError handle_beyond_limit(int32_t handle);
  static VmError array_too_large();
  static VmError invalid_array_callback();
  static VmError value_stack_overflow(std::size_t limit);
  static VmError too_many_heap_objects(std::size_t limit);
  static VmError string_too_long(std::size_t bytes, std::size_t limit);
  static VmError out_of_memory();
  static VmError heap_too_large(std::size_t bytes, std::size_t limit);

  // Tags 0 to 14 are real errors; the requests are not.
  bool is_control() const {
    return kind == Kind::Exit || kind == Kind::Reset || kind == Kind::ResumeLoad || kind == Kind::ScenarioJump;
  }
  uint16_t tag() const { return kind > Kind::Reset ? static_cast<uint16_t>(Kind::Message) : static_cast<uint16_t>(kind); }

  // The display text. The requests have none and answer an empty text.
  std::string message_text() const;
};

template <typename T>
using VmResult = std::expected<T, VmError>;

// The debug form of one 32-bit value word: "VmValue(i=-1, 0xffffffff)".
std::string value_debug(int32_t word);

}  // namespace vm
