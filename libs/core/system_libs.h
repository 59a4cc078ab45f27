// The "system" and Vexlon3VM libraries: save-file copies, script output
// lines, the image's function names and the comments beside group saves.
#pragma once

#include <string>

#include "core/vexlon_string.h"
#include "vm/native_call.h"

namespace vm {
class Vm;
}

namespace libs::core_lib {

vm::HllLibrary register_system_library();
vm::HllLibrary register_vexlon3vm_library();
// The SystemService functions that answer from the running game alone.
vm::HllLibrary register_system_service_library();

// The host path of a group's comment file: the save file's path, ".", the
// group name with '/' and '\' made '_', ".comment"; empty for a save file
// outside the save folder.
std::string group_save_comment(const vm::Vm& machine, const core::VexlonString& save_file,
                               const core::VexlonString& group);

}  // namespace libs::core_lib
