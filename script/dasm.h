// The disassembler: one line of text per instruction, with operands resolved
// to the names the script image gives them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "script/instructions.h"

namespace script {

class Ain;

namespace dasm {

// "0x0000abcd: NAME op op ..." without a line end.
std::string format_instruction(const Ain& image, uint32_t address, const InstructionInfo& info,
                               std::span<const int32_t> args, int32_t current_function);
std::string format_instruction(const Ain& image, const CursorInstruction& ins);
// Appends one operand as its kind renders it; numbers that refer to nothing
// become "<invalid ... number: N>".
void format_operand(std::string& out, const Ain& image, int32_t current_function, int32_t library, ArgKind kind,
                    int32_t value);
// The name, in double quotes when it contains a space; nothing when empty.
void push_name(std::string& out, std::string_view name);
// The name in double quotes, nothing escaped.
void push_quoted(std::string& out, std::string_view name);
// Every instruction of the image's code, one line each.
std::string disassemble(const Ain& image);

}  // namespace dasm
}  // namespace script
