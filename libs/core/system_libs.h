// The "system", Vexlon3VM, SystemService and SystemServiceEx libraries:
// save-file copies, script output lines, the image's function names, the
// comments beside group saves, and the game's surroundings (window, pointer,
// settings, the state record).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/table_budget.h"
#include "core/vexlon_string.h"
#include "hll/state.h"
#include "vm/native_call.h"

namespace vm {
class Vm;
}

namespace libs::core_lib {

vm::HllLibrary register_system_library();
vm::HllLibrary register_vexlon3vm_library();
// SystemService and its companion SystemServiceEx, over the game's shared state.
vm::HllLibrary register_system_service_library(const hll::StateHandle& state);
vm::HllLibrary register_system_service_ex_library(const hll::StateHandle& state);

// Window settings: the value of setting `type` (flags as 1 or 0), nothing for
// a type outside 0 to 6; the text of WindowSetting.json; the flag a file
// holds, nothing when it holds no boolean "wait_vsync".
std::optional<int32_t> window_setting(const hll::WindowSettings& settings, int32_t type);
std::string window_settings_json(bool wait_vsync);
std::optional<bool> parse_window_settings(std::span<const uint8_t> bytes);
// The _ModuleInit hook that loads the file and the two setting functions;
// SystemServiceEx.SetWaitVSync.
void add_window_settings(vm::HllLibrary& system_service, const hll::StateHandle& state);
void add_wait_vsync(vm::HllLibrary& system_service_ex, const hll::StateHandle& state);

// The state record of SystemService.Save and Load as the words of a script
// int array; a record that is too short, of another format or that ends inside
// a name is none. With a lease, the names count in it as they are read (their
// place in the list, their bytes and their texts' headers), and a record whose
// names would pass the budget is refused at the first name that does not fit.
struct SystemServiceRecord {
  bool hook_close_app = false;
  std::vector<core::VexlonString> backup_names;
};
enum class StateRecordFault { NotARecord, PastTheBudget };
// The words of the record, and their count. The names decoded count in
// `lease`, taken first from `credit` (the bytes of the names they replace).
std::vector<int32_t> encode_state_record(const SystemServiceRecord& record);
std::size_t state_record_words(const SystemServiceRecord& record);
std::expected<SystemServiceRecord, StateRecordFault> decode_state_record(std::span<const int32_t> words,
                                                                         core::TableBudget::Lease* lease = nullptr,
                                                                         core::TableBudget::Lease* credit = nullptr);
// The backup names count in `budget`: a name past it is not added, and a
// record whose names would pass it does not load.
void add_state_record(vm::HllLibrary& lib, const std::shared_ptr<core::TableBudget>& budget);

// The host path of the playing manual in the game folder, matched without
// regard to case; nothing when it is not a regular file.
std::optional<std::string> find_playing_manual(const std::string& game_dir);
// "file://" and the path, percent-encoded except for ASCII letters, digits and "-./_~".
std::string file_url(std::string_view path);

// The host path of a group's comment file: the save file's path, ".", the
// group name with '/' and '\' made '_', ".comment"; empty for a save file
// outside the save folder.
std::string group_save_comment(const vm::Vm& machine, const core::VexlonString& save_file,
                               const core::VexlonString& group);

}  // namespace libs::core_lib
