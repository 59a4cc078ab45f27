// System calls that ask about game and save files, answered through the
// confined script paths.
#include <filesystem>

#include "core/encoding.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace vm {

namespace {

bool entry_exists(const std::string& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::exists(std::filesystem::path(p), ec);
}

bool ends_with_separator(std::string_view s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// Pops a string argument, answers the number `ask` gives for it, and
// releases the argument.
template <typename Ask>
VmResult<void> ask_about_name(Vm& vm, VmHost& host, Ask ask) {
  const int32_t s = TRY(pop_value(vm));
  const core::VexlonString* name = TRY(heap::string_at(vm.heap, s));
  push(vm, ask(*name) ? 1 : 0);
  return heap::release(vm, s, host);
}

}  // namespace

VmResult<bool> exec_file_syscall(Vm& vm, uint32_t code, VmHost& host) {
  switch (code) {
    case number(Syscall::ExistsFile):
      TRY(ask_about_name(vm, host, [&](const core::VexlonString& name) {
        if (ends_with_separator(core::encoding::decode(name.bytes(), vm.options.encoding()))) return false;
        const std::string p = find_game_file(vm.options, name);
        return !ends_with_separator(p) && entry_exists(p);
      }));
      return true;
    case number(Syscall::ExistsSaveFile):
      TRY(ask_about_name(
          vm, host, [&](const core::VexlonString& name) { return entry_exists(resolve_save_path(vm.options, name)); }));
      return true;
    case number(Syscall::GetSaveFolderName):
      push_new_string(vm, vm.options.save_folder
                              ? core::VexlonString::from_str_in(*vm.options.save_folder, vm.options.encoding())
                              : core::VexlonString());
      return true;
    default: return false;
  }
}

}  // namespace vm
