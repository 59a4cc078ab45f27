// The configuration of one game run: the parsed command line, the game ini and
// the ".vexlonrc" option files settle into a GameConfig, with non-fatal
// problems collected as warning lines and fatal ones returned as a BootError.
//
// game_from_args finds the game from its argument, reads the game ini
// (config::read_game_ini), then the option file of the home folder and of the
// game folder (config::read_option_file), applies the command line over all of
// that, settles the game's text encoding, the save folder and the script image.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/sound_groups.h"
#include "config/start_options.h"

namespace config {

struct IniEntry;

struct CommandLineOptions {
  std::vector<std::string> args;
  std::optional<std::string> encoding;
  std::optional<std::string> font_mincho;
  std::optional<std::string> font_gothic;
  std::optional<std::string> font_fnl;
  std::optional<std::string> font_x_scale;
  std::optional<std::string> joypad;
  std::optional<std::string> msgskip_delay;
  std::optional<std::string> save_folder;
  std::optional<std::string> save_format;
  std::optional<std::string> debug_info;
  bool help = false;
  bool version = false;
  bool audit = false;
  bool echo_message = false;
  bool font_proportional = false;
  bool nodebug = false;
  bool debug = false;
  bool debug_api = false;
  bool headless = false;
  bool gl = false;
};

// The error of the start-up configuration: a message alone, or a mistake in the
// argument shown below the usage text.
class BootError {
 public:
  static BootError message(std::string text);
  static BootError usage(std::string text);

  bool is_usage() const { return m_usage; }
  const std::string& text() const { return m_text; }
  // The message, or the usage text, a blank line, "Error: " and the message.
  std::string display() const;
  bool operator==(const BootError&) const = default;

 private:
  std::string m_text;
  bool m_usage = false;
};

struct GameConfig {
  StartOptions start;
  SoundConfig mixer;
  std::filesystem::path script_image;
  std::vector<std::string> warnings;
  std::optional<std::string> font_mincho;
  std::optional<std::string> font_gothic;
  std::optional<std::string> font_extra;
  std::optional<std::string> font_custom;
  std::optional<std::string> font_fnl;
  std::optional<std::filesystem::path> debug_info;
  float text_scale = 1.0f;
  bool joypad = false;
  bool custom_face_policy = false;
  bool audit = false;
  bool headless = false;
  bool gl = false;  // frames drawn with the engine's own GL context where one can be made
  bool debugger_enabled = true;
  bool debug_start = false;
  bool debug_api = false;
  bool view_size_from_ini = false;
  // The argument named the script image itself: the game runs without an
  // engine ini, its code and game name taken from the file name.
  bool image_argument = false;
};

std::string usage_text();
// The names an engine ini file of a game folder may have, in the order they are
// looked for.
inline constexpr std::string_view kEngineIniNames[] = {"Vexlon0.ini", "TovanaStart.ini"};
// The engine ini file of a folder, its name matched ignoring case.
std::optional<std::filesystem::path> find_game_ini(const std::filesystem::path& folder);
// The folder's one script image that lies inside it, or nothing when it holds
// none or several.
std::optional<std::filesystem::path> find_single_script_image(const std::filesystem::path& folder);
// Every file the engine reads from the game folder must resolve inside it. The
// engine ini is the one file whose escape stops the start, with this error.
BootError ini_outside_error(const std::filesystem::path& ini_path);
BootError bad_argument_error(std::string_view argument);

std::expected<GameConfig, BootError> game_from_args(const CommandLineOptions& options,
                                                    const std::filesystem::path& start_folder,
                                                    std::string_view home_folder);

// The values the readers settle, held by game_from_args while it works.
struct Settings {
  StartOptions start;
  SoundConfig mixer;
  bool joypad = false;
  uint8_t encoding = 0;
  std::optional<core::VexlonString> ini_save_folder;
  std::optional<std::string> font_mincho;
  std::optional<std::string> font_gothic;
  std::optional<std::string> font_fnl;
  std::optional<std::string> save_folder;
  std::vector<std::string> warnings;
};

// Reads the game's engine ini; answers whether it gave both screen dimensions.
std::expected<bool, BootError> read_game_ini(const std::filesystem::path& ini_path, Settings& settings);
// Reads an option file; one that cannot be read or parsed changes nothing.
std::expected<void, BootError> read_option_file(const std::filesystem::path& path,
                                                const std::optional<std::filesystem::path>& base_folder,
                                                Settings& settings);

std::expected<core::VexlonString, BootError> ini_string(const IniEntry& entry);
std::expected<bool, BootError> ini_bool(const IniEntry& entry);
std::expected<int32_t, BootError> ini_int(const IniEntry& entry);
std::string option_path(std::string_view text, const std::optional<std::filesystem::path>& base_folder);
// The words for a font setting that names no regular file: the start fails
// with them when a configured font is a folder, a device or a named pipe.
std::string not_a_file_text(std::string_view path);

}  // namespace config
