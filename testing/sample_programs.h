// Script programs in assembly that several tests and benchmarks run.
#pragma once

#include <string>
#include <string_view>

namespace testing_support {

// Recursive fib(n) = n for n < 2, else fib(n-1) + fib(n-2): one argument,
// two calls and a return per step.
inline constexpr std::string_view kFibFunctionAsm = R"(.function fib Int
.arg n Int
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
LT
IFZ rec
PUSHLOCALPAGE
PUSH 0
REF
RETURN
rec:
PUSHLOCALPAGE
PUSH 0
REF
PUSH 1
SUB
CALLFUNC &fib
PUSHLOCALPAGE
PUSH 0
REF
PUSH 2
SUB
CALLFUNC &fib
ADD
RETURN
.end
)";

// A whole program whose main returns fib(n).
inline std::string fib_program(int n) {
  return ".version 11\n" + std::string(kFibFunctionAsm) + ".function main Int\nPUSH " + std::to_string(n) +
         "\nCALLFUNC &fib\nRETURN\n.end\n.main main\n";
}

}  // namespace testing_support
