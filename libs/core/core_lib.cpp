// The registration of the core family in its fixed order, and the libraries
// of outside platforms that answer with fixed values.
#include "libs/core/core_lib.h"

#include <fmt/format.h>

#include "hll/registry.h"
#include "libs/core/common_system_data.h"
#include "libs/core/mixer_functions.h"
#include "libs/core/pass_register.h"
#include "libs/core/string_lib.h"
#include "libs/core/system_libs.h"
#include "libs/core/text_state_libs.h"
#include "libs/core/fixed_answers.h"
#include "vm/math_lib.h"
#include "vm/vm.h"

namespace libs::core_lib {

namespace reg = hll::registry;

// Only builds the error; the caller tests its own argument count and wraps the result in
// std::unexpected. The wording does not change with the number: label "X.Y" with n 1 and count 0
// reads "X.Y: expected at least 1 arguments, got 0".
vm::VmError too_few_arguments(std::string_view label, std::size_t n, std::size_t count) {
  return vm::VmError::message(fmt::format("{}: expected at least {} arguments, got {}", label, n, count));
}

// Void is also what a bad index gives, so that answer alone does not prove that the image declares
// the function with no result.
script::AinDataType declared_result(const vm::HllContext& ctx) {
  const auto& libs = ctx.vm.image.libraries;
  // The indices are signed, so below zero is tested before the cast to an unsigned size. With 3
  // libraries, 0 to 2 pass, while -1 and 3 give Void.
  if (ctx.library < 0 || static_cast<std::size_t>(ctx.library) >= libs.size()) return script::AinDataType::Void;
  const auto& fns = libs[static_cast<std::size_t>(ctx.library)].functions;
  // The function index counts within its own library's list, so it can be checked only once the
  // library index has held.
  if (ctx.function < 0 || static_cast<std::size_t>(ctx.function) >= fns.size()) return script::AinDataType::Void;
  return fns[static_cast<std::size_t>(ctx.function)].return_type.data;
}

vm::HllLibrary register_discord_library() {
  auto lib = vm::HllLibrary::create("Discord");
  reg::add_noop(lib, "Update");
  reg::add_noop(lib, "UpdateActivity");
  return lib;
}

// The answers have to agree with each other: the platform is inactive, so there are no
// achievements and no request reports success.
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

// The order of the calls below is the order of the result and must match kCoreLibraryOrder;
// nothing here compares the two.
std::vector<vm::HllLibrary> register_core_libraries(const hll::StateHandle& state) {
  // Each builder given this pointer counts in the same budget, so tables of one library leave less
  // room for the others.
  const std::shared_ptr<core::TableBudget> tables = hll::state::table_budget(state);
  std::vector<vm::HllLibrary> out;
  out.reserve(std::size(kCoreLibraryOrder));
  out.push_back(register_array_library());
  out.push_back(register_delegate_library());
  out.push_back(register_vexlon3vm_library());
  out.push_back(register_bitarray_library(tables));
  out.push_back(register_calc_table_library());
  out.push_back(register_clipboard_library());
  out.push_back(register_common_system_data_library(tables));
  out.push_back(register_discord_library());
  out.push_back(register_steam_library());
  out.push_back(register_float_library());
  out.push_back(register_http_downloader_library());
  out.push_back(register_install_info_library());
  out.push_back(register_int_library());
  out.push_back(vm::math::resolve(tables));
  // This builder returns several records at once, which are moved out one by one to keep their
  // places in the order.
  for (auto& lib : register_msg_log_libraries(tables)) out.push_back(std::move(lib));
  for (auto& lib : register_msg_skip_libraries(state)) out.push_back(std::move(lib));
  out.push_back(register_output_log_library(tables));
  out.push_back(register_pass_register_library(tables));
  out.push_back(register_replace_text_library(tables));
  out.push_back(register_string_library());
  out.push_back(register_system_library());
  out.push_back(register_hashmap_library(tables));
  out.push_back(register_system_service_library(state));
  // Adds to the record pushed last, so this call must directly follow the SystemService push; a
  // library pushed in between would receive the functions instead.
  register_mixer_functions(out.back(), state);
  out.push_back(register_system_service_ex_library(state));
  out.push_back(register_timer_library());
  out.push_back(register_value_encryption_library());
  // The family's names known without a body (Array's flat integer family,
  // three SystemService queries) are calls that do nothing: a game that makes
  // one goes on with the zero value of the declared type. Math is the
  // machine's own record and keeps the machine's rule.
  for (vm::HllLibrary& lib : out)
    if (lib.name != "Math") lib.bodiless_calls_do_nothing = true;
  // A library appended after the loop above would miss the flag it sets.
  return out;
}

}  // namespace libs::core_lib
