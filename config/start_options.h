// StartOptions: the start-up options of one game, settled by the configuration
// step; engine::machine_options turns them into the machine's own options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/vexlon_string.h"

namespace config {

struct StartOptions {
  std::filesystem::path game_dir = ".";
  std::filesystem::path home_dir;
  std::optional<std::filesystem::path> save_folder;
  // The game's text encoding: the ini's, the option files' or the command line's.
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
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

  static StartOptions defaults() { return StartOptions{}; }
};

// Looks up one variable of the environment the runner was started with;
// nothing when it is not set. Only the runner reads the real environment.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The engine's home folder: VEXLON_HOME, else XDG_DATA_HOME/vexlon, else
// HOME/.vexlon. A value that is empty or not UTF-8 counts as not set; nothing
// when none is usable.
std::optional<std::filesystem::path> home_folder(const EnvLookup& env);

}  // namespace config
