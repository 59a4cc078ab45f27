// Fuzzes the run loop against the general executor: a program made from the
// bytes must end the same run through the loop and instruction by instruction.
#include <cstddef>
#include <cstdint>
#include <span>

#include "testing/vm_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string diff =
      testing_support::compare_run_loop_with_steps(testing_support::differential_program(std::span(data, size)));
  if (!diff.empty()) __builtin_trap();
  return 0;
}
