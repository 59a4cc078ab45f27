// Whole programs through the run loop and through the general executor one
// instruction at a time must end alike. The programs are made from seeded
// random bytes; a failure prints the program and both machines.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "testing/vm_differential.h"

namespace run_loop_differential_test {

namespace {

TEST(RunLoopDifferentialTest, RandomProgramsEndAsStepByStep) {
  std::mt19937 rng(20261217);
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes(8 + rng() % 160);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    const std::string text = testing_support::differential_program(bytes);
    const std::string diff = testing_support::compare_run_loop_with_steps(text);
    ASSERT_EQ(diff, "") << text;
  }
}

}  // namespace

}  // namespace run_loop_differential_test
