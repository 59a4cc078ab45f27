// System calls: the codes that exist, the answers that pass the host's
// through, the names of the calling functions, the error dialog's two
// answers and the order in which arguments are checked.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/vm_harness.h"
#include "tests/vm/fake_save_store.h"

namespace syscalls_test {

using namespace testing_support;

namespace {

// f runs `code`; g has two functions of its name, and f's own index is 0.
std::string image_with(const std::string& code) {
  return ".version 11\n.function f Int\n" + code +
         "RETURN\n.end\n.function g Int\nPUSH 0\nRETURN\n.end\n.function g Int\nPUSH 0\nRETURN\n.end\n";
}

TEST(SyscallsTest, Answers) {
  struct Case {
    const char* label;
    std::string code;
    std::string error;
    std::vector<int32_t> stack;
  };
  const Case cases[] = {
      {"29 is no system call", "CALLSYS 29\n", "unimplemented syscall: 0x0000001d", {}},
      {"nor is 0x7fffffff", "CALLSYS 2147483647\n", "unimplemented syscall: 0x7fffffff", {}},
      {"the peek locks answer 1", "CALLSYS 3\nCALLSYS 4\n", "", {1, 1}},
      {"the confirm answer as it is", "S_PUSH \"q\"\nCALLSYS 18\n", "", {7}},
      {"the host's clock", "CALLSYS 13\n", "", {1234}},
      {"function 0 does not count", "S_PUSH \"f\"\nCALLSYS 27\n", "", {0}},
      {"a function", "S_PUSH \"g\"\nCALLSYS 27\n", "", {1}},
      {"the second of a name", "S_PUSH \"g#1\"\nCALLSYS 27\n", "", {1}},
      {"no third", "S_PUSH \"g#2\"\nCALLSYS 27\n", "", {0}},
      {"an argument short", "CALLSYS 10\n", "stack underflow", {}},
      {"a name that is no string", "PUSH 99\nCALLSYS 10\n", "invalid string index: 99", {}},
      // Arguments are popped first, then checked: the key before the file,
      // except where the call reads them the other way round.
      {"global save checks its key first", "PUSH 98\nPUSH 99\nCALLSYS 1\n", "invalid string index: 98", {}},
      {"group save checks its key first",
       "PUSH 97\nPUSH 98\nPUSH 99\nPUSH -1\nPUSH 0\nCALLSYS 24\n",
       "invalid string index: 97",
       {}},
      {"copy checks its source first", "PUSH 98\nPUSH 99\nCALLSYS 28\n", "invalid string index: 99", {}},
      {"resume save checks its file first",
       "PUSH 98\nPUSH 99\nPUSH -1\nPUSH 0\nCALLSYS 8\n",
       "invalid string index: 99",
       {}},
      {"resume load checks its file first", "PUSH 98\nPUSH 99\nCALLSYS 9\n", "invalid string index: 99", {}},
      {"comments check the strings before the array",
       "PUSH 97\nPUSH 98\nPUSH 999\nCALLSYS 22\n",
       "invalid string index: 97",
       {}},
      {"comments need an array", "S_PUSH \"k\"\nS_PUSH \"f\"\nPUSH 999\nCALLSYS 23\n", "invalid page index: 999", {}},
  };
  for (const auto& c : cases) {
    RecordingHost host;
    host.confirm_answers = {7};
    host.clock_ms = 1234;
    vm::VmOptions o;
    o.save_store = std::make_shared<FakeSaveStore>();
    FunctionRun r = run_text(image_with(c.code), "f", host, {}, o);
    EXPECT_EQ(error_text(r.result), c.error) << c.label;
    if (r.result && r.vm) {
      EXPECT_EQ(r.vm->stack, c.stack) << c.label;
    }
  }
}

// Depth 0 names the function that calls, 1 its caller; a depth outside the
// frames gives the empty text.
TEST(SyscallsTest, FunctionStackNames) {
  RecordingHost host;
  FunctionRun r = run_text(
      ".version 11\n.function g Int\nPUSH 0\nCALLSYS 19\nPUSH 1\nCALLSYS 19\nPUSH 2\nCALLSYS 19\nPUSH -1\n"
      "CALLSYS 19\nRETURN\n.end\n.function f Int\nCALLFUNC &g\nRETURN\n.end\n",
      "f", host);
  ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
  std::vector<std::string> names;
  for (int32_t s : r.vm->stack) names.push_back(string_at(*r.vm, s));
  EXPECT_EQ(names, (std::vector<std::string>{"g", "f", "", ""}));
}

// Going on after the error dialog leaves the text as the result; stopping
// ends the run with exit code 1 after telling the host.
TEST(SyscallsTest, ErrorDialogAnswers) {
  for (bool stop : {false, true}) {
    RecordingHost host;
    host.error_answers = {stop};
    FunctionRun r = run_text(".version 11\n.function f Int\nS_PUSH \"bad\"\nCALLSYS 15\nRETURN\n.end\n", "f", host);
    if (stop) {
      ASSERT_FALSE(r.result.has_value());
      EXPECT_EQ(r.result.error().kind, vm::VmError::Kind::Exit);
      EXPECT_EQ(r.result.error().code, 1);
      EXPECT_EQ(host.events, (std::vector<std::string>{"error_dialog bad", "exit 1"}));
    } else {
      ASSERT_TRUE(r.result.has_value()) << error_text(r.result);
      ASSERT_EQ(r.vm->stack.size(), 1u);
      EXPECT_EQ(string_at(*r.vm, r.vm->stack[0]), "bad");
      EXPECT_EQ(host.events, std::vector<std::string>{"error_dialog bad"});
    }
  }
}

}  // namespace

}  // namespace syscalls_test
