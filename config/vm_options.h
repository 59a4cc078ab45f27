// VmOptions: the start-up options of one virtual machine, settled by the
// configuration step and copied into the machine when it is built.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/vexlon_string.h"

namespace config {

struct VmOptions {
  std::filesystem::path game_dir = ".";
  std::filesystem::path home_dir;
  std::optional<std::filesystem::path> save_folder;
  core::VexlonString game_name;
  std::optional<core::VexlonString> boot_name;
  std::optional<core::VexlonString> code_name;
  std::optional<core::VexlonString> main_vm;
  std::optional<core::VexlonString> reg_name;
  int32_t view_width = 800;
  int32_t view_height = 600;
  float font_x_scale = 1.0f;
  int32_t msgskip_delay = 0;  // milliseconds
  bool echo_messages = false;
  bool font_x_scale_set = false;
  bool font_proportional = false;
  bool save_format_rsm = true;

  // The defaults, with the home folder from VEXLON_HOME, else
  // XDG_DATA_HOME/vexlon, else HOME/.vexlon.
  static VmOptions defaults();
};

}  // namespace config
