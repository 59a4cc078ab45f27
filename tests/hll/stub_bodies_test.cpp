// The shared fixed-answer library functions: their argument checks and their
// answer, without a shared state to lock.
#include <gtest/gtest.h>

#include "hll/stub_bodies.h"
#include "testing/vm_harness.h"

namespace stub_bodies_test {

// Registers the fixed-answer body in a small library, calls it on an empty machine with each row's
// arguments, and compares the result or error as text.
TEST(StubBodies, FalseForIntArgChecksItsArgumentAndAnswersFalse) {
  auto lib = vm::HllLibrary::create("Stub");
  lib.add("Query", hll::hll_stub::false_for_int_arg());
  auto machine = std::move(*testing_support::make_empty_vm());
  testing_support::RecordingHost host;
  struct Row {
    std::vector<vm::HllValue> args;
    const char* want;
  };
  // Only the first argument is checked: a Float there is refused, but one in second place passes.
  // Bool and LongInt count as int, even 1 << 40, which does not fit 32 bits.
  const Row rows[] = {
      {{}, "VM error: missing HLL argument 0"},
      {{vm::cell::Float{1.0f}}, "VM error: expected int HLL arg, got Float(1.0)"},
      {{vm::cell::Int{3}}, "Bool(false)"},
      {{vm::cell::Bool{true}, vm::cell::Float{2.0f}}, "Bool(false)"},
      {{vm::cell::LongInt{int64_t{1} << 40}}, "Bool(false)"},
  };
  for (const Row& r : rows) {
    std::vector<vm::HllValue> args = r.args;
    EXPECT_EQ(testing_support::show(testing_support::call_library(*machine, host, lib, "Query", args)), r.want);
  }
}

}  // namespace stub_bodies_test
