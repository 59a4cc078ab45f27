// Checks of code fragments shared by the instruction tables: a text image is
// run to its function's return and must leave the expected stack or fail with
// the exact error.
#pragma once

#include <fmt/format.h>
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

// One row of a table of fragments: `decls` go before function `f`, whose
// `body` runs before its RETURN, with the stack or error of check_fragment
// and, when `live` is not negative, the number of live slots afterwards.
struct FragmentCase {
  const char* name;
  int32_t version;
  const char* decls;
  const char* body;
  std::vector<int32_t> stack;
  const char* error;
  int live = -1;
};

// Runs the row with the `locals` lines at the start of `f`.
inline FunctionRun check_fragment_case(const FragmentCase& c, std::string_view locals = "") {
  const std::string text = fmt::format(".version {}\n{}\n.function f Int\n{}\n{}\nRETURN\n.end\n.main f\n", c.version,
                                       c.decls, locals, c.body);
  FunctionRun r = check_fragment(text, c.name, c.stack, c.error);
  if (c.live >= 0 && r.vm) {
    EXPECT_EQ(live_slots(*r.vm), static_cast<std::size_t>(c.live)) << c.name;
  }
  return r;
}

}  // namespace testing_support
