// What the resume tests of both save forms share: callers of the save that
// both forms' scripts hold, a host that stops a run that loads again and
// again, and the steps of running an entry and of finding the call a frame is
// moved after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "testing/vm_harness.h"
#include "vm/vm.h"

namespace save_test_support {

// Callers of `save`, in instructions every version has: S@save; by_value,
// through a function value; and two that hold a call of another function ahead
// of their call down to the save: S@this_save, a method of `this` calling
// S@noop before S@save, and the message function, which for by_message's
// message 0 sends message 1 to itself before it saves into the first global,
// `said`. The script these join declares struct S, the functions save and
// finish, and said.
inline constexpr std::string_view kSharedCallers = R"(.message "first"
.message "again"
.function S@save Int
CALLFUNC &save
RETURN
.end
.function by_value Int
PUSH &save
PUSH 0
CALLFUNC2
CALLFUNC &finish
RETURN
.end
.function S@noop Int
PUSH 5
RETURN
.end
.function S@this_save Int
THISCALLMETHOD_NOPARAM &S@noop
POP
THISCALLMETHOD_NOPARAM &S@save
RETURN
.end
.function msg
.arg n Int
.arg count Int
.arg text String
PUSHLOCALPAGE
PUSH 0
REF
IFNZ msg_done
MSG 1
PUSHGLOBALPAGE
PUSH 0
CALLFUNC &save
ASSIGN
POP
msg_done:
RETURN
.end
.function by_message Int
MSG 0
PUSHGLOBALPAGE
PUSH 0
REF
CALLFUNC &finish
RETURN
.end
)";

// A host that ends the run, as the engine's pump ends a game, at the third
// load of one run: a run that loads again and again stops there.
struct TooManyLoads {};
class LoadCountingHost : public testing_support::RecordingHost {
 public:
  int loads = 0;
  void after_resume_load(std::string_view key, std::string_view host_path) override {
    RecordingHost::after_resume_load(key, host_path);
    if (++loads == 3) throw TooManyLoads{};
  }
};

// The function run to its return on the host.
inline vm::VmResult<void> run_entry(vm::Vm& v, std::string_view function, vm::VmHost& host) {
  v.instruction_budget = 100000;
  return vm::run_function(v, *v.image.function_index_str(function), -1, host);
}

// The index of the first instruction of the opcode in the function's code.
inline std::size_t first_of(const vm::Vm& v, int32_t function, vm::Opcode opcode) {
  auto i = static_cast<std::size_t>(v.code.index_at(v.image.functions[static_cast<std::size_t>(function)].address));
  while (v.code.instructions[i].opcode != vm::op(opcode)) ++i;
  return i;
}

// The address after the first instruction of the opcode in the function.
inline uint32_t after_first(const vm::Vm& v, int32_t function, vm::Opcode opcode) {
  const auto& ins = v.code.instructions[first_of(v, function, opcode)];
  return ins.address + ins.length;
}

// Why a frame returning right after a call of another function than its own
// is refused.
inline std::string after_another_call(std::size_t frame, int32_t own, int32_t called) {
  return fmt::format("call frame {} of function {} returns after a call of function {}", frame, own, called);
}

}  // namespace save_test_support
