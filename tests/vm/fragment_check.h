// Checks of code fragments shared by the instruction tables: a text image is
// run to its function's return and must leave the expected stack or fail with
// the exact error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testing/vm_harness.h"

namespace testing_support {

// Runs `f` of the text. With `error` empty it must return and leave `stack`;
// otherwise it must fail with `error`, and leave `stack` when one is given.
// Answers the run for further checks.
inline FunctionRun check_fragment(const std::string& text, std::string_view name, const std::vector<int32_t>& stack,
                                  std::string_view error) {
  RecordingHost host;
  FunctionRun r = run_text(text, "f", host);
  if (error.empty()) {
    EXPECT_TRUE(r.result.has_value()) << name << ": " << error_text(r.result);
    if (r.result && r.vm) {
      EXPECT_EQ(r.vm->stack, stack) << name;
    }
  } else {
    EXPECT_EQ(error_text(r.result), error) << name;
    if (r.vm && !stack.empty()) {
      EXPECT_EQ(r.vm->stack, stack) << name;
    }
  }
  return r;
}

}  // namespace testing_support
