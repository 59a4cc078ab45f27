// The registration of the core family in its fixed order, and the libraries
// of outside platforms that answer with fixed values.
#include "libs/core/core_lib.h"

#include <fmt/format.h>

#include "hll/registry.h"
#include "libs/core/fixed_answers.h"
#include "vm/math_lib.h"
#include "vm/vm.h"

namespace libs::core_lib {

namespace reg = hll::registry;

vm::VmError too_few_arguments(std::string_view label, std::size_t n, std::size_t count) {
  return vm::VmError::message(fmt::format("{}: expected at least {} arguments, got {}", label, n, count));
}

script::AinDataType declared_result(const vm::HllContext& ctx) {
  const auto& libs = ctx.vm.image.libraries;
  if (ctx.library < 0 || static_cast<std::size_t>(ctx.library) >= libs.size()) return script::AinDataType::Void;
  const auto& fns = libs[static_cast<std::size_t>(ctx.library)].functions;
  if (ctx.function < 0 || static_cast<std::size_t>(ctx.function) >= fns.size()) return script::AinDataType::Void;
  return fns[static_cast<std::size_t>(ctx.function)].return_type.data;
}

vm::HllLibrary register_discord_library() {
  auto lib = vm::HllLibrary::create("Discord");
  reg::add_noop(lib, "Update");
  reg::add_noop(lib, "UpdateActivity");
  return lib;
}

vm::HllLibrary register_steam_library() {
  auto lib = vm::HllLibrary::create("Steam");
  reg::add_const_bool(lib, "IsActive", false);
  reg::add_noop(lib, "ActivateStatAchieve");
  reg::add_const_bool(lib, "IsActiveStatAchieve", false);
  reg::add_const_int(lib, "GetNumAchievements", 0);
  reg::add_const_int(lib, "GetAchievementIDList", 0);
  reg::add_const_string(lib, "GetAchievementDisplayName", core::VexlonString());
  reg::add_const_string(lib, "GetAchievementDescription", core::VexlonString());
  reg::add_const_bool(lib, "IsHiddenAchievement", false);
  reg::add_const_bool(lib, "IsAchievement", false);
  reg::add_noop(lib, "SetAchievement");
  reg::add_noop(lib, "ClearAchievement");
  reg::add_noop(lib, "ClearAllAchievement");
  reg::add_noop(lib, "ActivateFriends");
  reg::add_const_bool(lib, "IsActivateFriends", false);
  reg::add_const_bool(lib, "SetRichPresence", false);
  reg::add_noop(lib, "ClearRichPresence");
  return lib;
}

namespace {

// The stubs of the libraries whose other functions are not built yet; their
// implemented names stay unknown so that a game calling one is reported by the
// missing-function probe instead of silently doing nothing.
vm::HllLibrary msg_log_manager() {
  auto lib = vm::HllLibrary::create("MsgLogManager");
  reg::add_warn_const_int(lib, "GetType", 0);
  reg::add_warn_const_int(lib, "GetInt", 0);
  reg::add_warn_noop(lib, "GetString");
  reg::add_warn_const_int(lib, "Save", 0);
  reg::add_warn_const_int(lib, "Load", 0);
  reg::add_warn_noop(lib, "SetLineMax");
  return lib;
}

vm::HllLibrary msg_log_viewer() {
  auto lib = vm::HllLibrary::create("MsgLogViewer");
  reg::add_warn_noop(lib, "Add");
  return lib;
}

vm::HllLibrary msg_skip() {
  auto lib = vm::HllLibrary::create("MsgSkip");
  reg::add_warn_noop(lib, "UseFlag");
  reg::add_warn_const_int(lib, "GetNumofMsg", 0);
  reg::add_warn_const_int(lib, "GetNumofFlag", 0);
  return lib;
}

vm::HllLibrary vm_msg_skip() {
  auto lib = vm::HllLibrary::create("vmMsgSkip");
  reg::add_noop(lib, "Init");
  return lib;
}

vm::HllLibrary output_log() {
  auto lib = vm::HllLibrary::create("OutputLog");
  reg::add_noop(lib, "Clear");
  reg::add_warn_const_int(lib, "Save", 0);
  reg::add_warn_const_bool(lib, "EnableAutoSave", false);
  reg::add_warn_const_bool(lib, "DisableAutoSave", false);
  return lib;
}

vm::HllLibrary system_service_ex() {
  auto lib = vm::HllLibrary::create("SystemServiceEx");
  lib.add("GetOverlayPresent", zero_answer());
  reg::add_warn_const_int(lib, "GetOverlayActive", 0);
  return lib;
}

vm::HllLibrary timer() {
  auto lib = vm::HllLibrary::create("Timer");
  reg::add_warn_noop(lib, "Init");
  return lib;
}

}  // namespace

std::vector<vm::HllLibrary> register_core_libraries(const hll::StateHandle&) {
  std::vector<vm::HllLibrary> out;
  out.reserve(std::size(kCoreLibraryOrder));
  auto empty = [&](const char* name) { out.push_back(vm::HllLibrary::create(name)); };
  out.push_back(register_array_library());
  out.push_back(register_delegate_library());
  empty("Vexlon3VM");
  out.push_back(register_bitarray_library());
  out.push_back(register_calc_table_library());
  out.push_back(register_clipboard_library());
  empty("CommonSystemData");
  out.push_back(register_discord_library());
  out.push_back(register_steam_library());
  empty("Float");
  out.push_back(register_http_downloader_library());
  out.push_back(register_install_info_library());
  empty("Int");
  out.push_back(vm::math::resolve());
  out.push_back(msg_log_manager());
  out.push_back(msg_log_viewer());
  out.push_back(msg_skip());
  out.push_back(vm_msg_skip());
  out.push_back(output_log());
  empty("PassRegister");
  empty("ReplaceText");
  empty("String");
  empty("system");
  out.push_back(register_hashmap_library());
  empty("SystemService");
  out.push_back(system_service_ex());
  out.push_back(timer());
  out.push_back(register_value_encryption_library());
  return out;
}

}  // namespace libs::core_lib
