// The core family of native script libraries: the general-purpose libraries
// nearly every game declares and the fixed answers of outside platforms.
//
// The family is built anew at every game start and host restart: each library
// that keeps state of its own (HashMap maps, CalcTable registers, ...) gets a
// fresh private state, created here and held only by that library's function
// objects, so two games in one process never share one. Libraries work on the
// virtual machine's heap through the call context they are handed; a function
// that answers a heap slot hands the caller one reference of it.
#pragma once

#include <string_view>
#include <vector>

#include "hll/state.h"
#include "script/ain_type.h"
#include "vm/native_call.h"

namespace libs::core_lib {

// The 28 records of the core family, in their fixed order.
std::vector<vm::HllLibrary> register_core_libraries(const hll::StateHandle& state);

// The library names in registration order.
inline constexpr std::string_view kCoreLibraryOrder[] = {
    "Array",
    "Delegate",
    "Vexlon3VM",
    "Bitarray",
    "CalcTable",
    "Clipboard",
    "CommonSystemData",
    "Discord",
    "Steam",
    "Float",
    "HTTPDownloader",
    "InstallInfo",
    "Int",
    "Math",
    "MsgLogManager",
    "MsgLogViewer",
    "MsgSkip",
    "vmMsgSkip",
    "OutputLog",
    "PassRegister",
    "ReplaceText",
    "String",
    "system",
    "HashMap",
    "SystemService",
    "SystemServiceEx",
    "Timer",
    "ValueEncryption",
};

// The builders of the individual libraries, each in its own file.
vm::HllLibrary register_array_library();
// The libraries that keep tables for the script count them in the run's
// budget of native tables.
vm::HllLibrary register_hashmap_library(const std::shared_ptr<core::TableBudget>& budget);
vm::HllLibrary register_calc_table_library();
vm::HllLibrary register_bitarray_library(const std::shared_ptr<core::TableBudget>& budget);
vm::HllLibrary register_delegate_library();
vm::HllLibrary register_clipboard_library();
vm::HllLibrary register_install_info_library();
vm::HllLibrary register_http_downloader_library();
vm::HllLibrary register_value_encryption_library();
// The libraries whose every name is a fixed answer (Discord, Steam).
vm::HllLibrary register_discord_library();
vm::HllLibrary register_steam_library();
// MsgSkip and vmMsgSkip, both on the message-skip table of the shared state.
std::vector<vm::HllLibrary> register_msg_skip_libraries(const hll::StateHandle& state);

// The result type the script image declares for the called function; Void
// when the call names no declaration.
script::AinDataType declared_result(const vm::HllContext& ctx);

// "{label}: expected at least {n} arguments, got {count}".
vm::VmError too_few_arguments(std::string_view label, std::size_t n, std::size_t count);

}  // namespace libs::core_lib
