// The run loop against the general executor over whole programs: a small
// program is made from bytes, run once by the run loop (its own handlers,
// fused runs, frames without page records) and once instruction by
// instruction through `vm::exec_instruction`, and the two machines must end
// alike: result or error text, instruction pointer on an error, stack,
// globals and every live heap slot with its reference count, sequence number
// and contents.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace testing_support {

// The text of a program whose function `f` is made from the bytes: each byte
// picks an instruction or a short sequence of the kind compilers write
// (a local's value, a variable by reference), later bytes give operands.
// Branches go forward only, so every program ends.
std::string differential_program(std::span<const uint8_t> bytes);

// Runs `f` of the text both ways; answers "" when the two machines end alike
// or the text does not assemble, else what differs.
std::string compare_run_loop_with_steps(const std::string& text);

}  // namespace testing_support
