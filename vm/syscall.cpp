// System calls: the engine services a script reaches with CALLSYS.
#include <fmt/format.h>

#include "vm/host.h"
#include "vm/vm.h"

namespace vm {

namespace {

// A raw call code matched in the same switch as the Syscall numbers.
constexpr uint32_t kKeyState = 0x80000000u;

// Reads the top string without popping it, so its slot number and reference stay on the stack when
// the call is done.
VmResult<std::string> top_text(Vm& vm) {
  if (vm.stack.empty()) return std::unexpected(VmError::stack_underflow());
  return TRY(heap::string_at(vm.heap, vm.stack.back()))->to_utf8_in(vm.options.encoding());
}

// Hands back the slot number with the text because the popped reference is still held: the caller
// must release it.
VmResult<std::pair<int32_t, std::string>> pop_text(Vm& vm) {
  const int32_t s = TRY(pop_value(vm));
  return std::pair{s, TRY(heap::string_at(vm.heap, s))->to_utf8_in(vm.options.encoding())};
}

}  // namespace

// Exit and reset leave here as error values, so a caller must tell them apart from real failures.
VmResult<void> exec_syscall(Vm& vm, uint32_t code, VmHost& host) {
  switch (code) {
    case number(Syscall::Exit): {
      const int32_t c = TRY(pop_value(vm));
      // A failure while the globals are destroyed returns here, before the host is told to exit.
      TRY(destroy_globals(vm, host));
      host.exit(c);
      return std::unexpected(VmError::exit(c));
    }
    case number(Syscall::LockPeek): case number(Syscall::UnlockPeek):
      push(vm, 1);
      return {};
    case number(Syscall::Reset):
      TRY(destroy_globals(vm, host));
      vm.reset_once = true;
      host.reset();
      return std::unexpected(VmError::reset());
    case number(Syscall::Output):
      host.output(TRY(top_text(vm)));
      return {};
    case number(Syscall::MsgBox):
      host.message_box(TRY(top_text(vm)));
      return {};
    case number(Syscall::OpenWeb): {
      auto [s, text] = TRY(pop_text(vm));
      host.open_url(text);
      return heap::release(vm, s, host);
    }
    case number(Syscall::GetTime):
      push(vm, static_cast<int32_t>(host.time_ms()));
      return {};
    case number(Syscall::GetGameName):
      push_new_string(vm, vm.options.game_name);
      return {};
    case number(Syscall::Error):
      // A true answer ends the game with code 1; otherwise the script goes on, with the message
      // still on the stack.
      if (host.error_dialog(TRY(top_text(vm)))) {
        TRY(destroy_globals(vm, host));
        host.exit(1);
        return std::unexpected(VmError::exit(1));
      }
      return {};
    case number(Syscall::IsDebugMode):
      push(vm, vm.options.debug_mode ? 1 : 0);
      return {};
    case number(Syscall::MsgBoxOkCancel): {
      auto [s, text] = TRY(pop_text(vm));
      const int32_t answer = host.confirm(text);
      TRY(heap::release(vm, s, host));
      push(vm, answer);
      return {};
    }
    case number(Syscall::GetFuncStackName): {
      const int32_t depth = TRY(pop_value(vm));
      push_new_string(vm, caller_name(vm, depth));
      return {};
    }
    case number(Syscall::Peek):
      host.peek();
      return {};
    case number(Syscall::Sleep):
      host.sleep(TRY(pop_value(vm)));
      return {};
    case number(Syscall::ExistFunc): {
      const int32_t s = TRY(pop_value(vm));
      // The name points into the heap's string, so the slot is released only after the lookup.
      const auto* name = TRY(heap::string_at(vm.heap, s));
      const auto f = vm.image.function_index(name->bytes());
      // Function number 0 counts as absent: index 5 pushes 1, while index 0 or an unknown name
      // pushes 0.
      push(vm, f && *f != 0 ? 1 : 0);
      return heap::release(vm, s, host);
    }
    case kKeyState:
      push(vm, host.key_state(TRY(pop_value(vm))) ? 1 : 0);
      return {};
    default:
      // Each helper answers false for a code it doesn't handle: DeleteSaveFile gets false from the
      // first and goes on to the second.
      if (TRY(exec_file_syscall(vm, code, host))) return {};
      if (TRY(exec_save_syscall(vm, code, host))) return {};
      return std::unexpected(VmError::unimplemented_syscall(code));
  }
}

}  // namespace vm
