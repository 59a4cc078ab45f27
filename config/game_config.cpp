// Settling the configuration of a game run from its argument, the game ini, the
// option files and the command line.
#include "config/game_config.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "config/config_paths.h"
#include "config/engine_exe.h"
#include "config/ini.h"
#include "core/ascii.h"
#include "core/file.h"
#include "core/hostpath.h"
#include "core/short_quote.h"
#include "core/try.h"

namespace config {

namespace fs = std::filesystem;

// Leaves m_usage false, so display() gives this text alone, without the usage text.
BootError BootError::message(std::string text) {
  BootError e;
  e.m_text = std::move(text);
  return e;
}

BootError BootError::usage(std::string text) {
  BootError e;
  e.m_text = std::move(text);
  e.m_usage = true;
  return e;
}

// usage_text() ends without a line break, so the "\n\n" added here makes exactly one blank line
// before "Error: ".
std::string BootError::display() const { return m_usage ? usage_text() + "\n\nError: " + m_text : m_text; }

std::string usage_text() {
  struct Line {
    const char* short_form;
    const char* long_form;
    const char* description;
  };
  static constexpr Line kLines[] = {
      {"-h", "--help", "Display this message and exit"},
      {"-v", "--version", "Display the version and exit"},
      {"-a", "--audit", "Audit AIN file for vexlon compatibility"},
      {"-e", "--echo-message", "Echo in-game messages to standard output"},
      {nullptr, "--encoding", "Specify the game's character encoding. sjis (default), gbk, or cp949"},
      {nullptr, "--font-mincho", "Specify the path to the mincho font to use (path[:index] for .ttc)"},
      {nullptr, "--font-gothic", "Specify the path to the gothic font to use (path[:index] for .ttc)"},
      {nullptr, "--font-fnl", "Specify the path to a .fnl font library to use"},
      {nullptr, "--font-x-scale", "Specify the x scale for text rendering (1.0 = default scale)"},
      {nullptr, "--font-proportional", "Use the font's own glyph widths instead of fixed-width spacing"},
      {"-j", "--joypad[=on|off]", "Enable or disable joypad"},
      {nullptr, "--msgskip-delay", "Specify the delay in ms to add when skipping messages with CTRL"},
      {nullptr, "--save-folder", "Override save folder location"},
      {nullptr, "--save-format", "Specify the resume save file format. rsm (default) or json"},
      {nullptr, "--nodebug", "Disable debugger"},
      {nullptr, "--debug", "Start in debugger"},
      {nullptr, "--debug-api", "Run Debug Adapter Protocol (DAP) server over stdio"},
      {nullptr, "--debug-info", "Specify the path to the debug information file"},
      {nullptr, "--headless", "Run with the CPU renderer and headless audio"},
  };
  // Descriptions start in one column, after the 29th character of each line.
  constexpr std::size_t kDescriptionColumn = 29;
  std::string out = "Usage: vexlon [options] [inifile-or-directory-or-ainfile]";
  for (const Line& line : kLines) {
    std::string head = "    ";
    // An option without a short form gets four blanks, the width of "-h, ", so the long names line
    // up in one column.
    head += line.short_form ? fmt::format("{}, ", line.short_form) : "    ";
    head += line.long_form;
    // Pads and never cuts: "    -h, --help" has 14 characters and gets 15 blanks. A long form that
    // reaches the column would run straight into its description, so kDescriptionColumn must stay
    // above the longest head, now the 27 characters of "--font-proportional" with its indent.
    if (head.size() < kDescriptionColumn) head.resize(kDescriptionColumn, ' ');
    out += "\n" + head + line.description;
  }
  return out;
}

namespace {

// The error_code overload answers false for a missing or unreachable path instead of throwing.
// Links are followed, so a link to a regular file counts as one; callers that care where it leads
// also ask paths::is_within.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

std::string decode(const core::VexlonString& s, core::TextEncoding enc) {
  return core::encoding::decode(s.bytes(), enc);
}

// A decimal 32-bit float as the configuration accepts it: one optional leading
// '+', then what a float literal may hold, with nothing left over.
std::optional<float> parse_f32(std::string_view text) {
  // std::from_chars refuses a leading '+', so it is taken off here: "+1.5" is read as 1.5. The
  // test of the second character keeps "+-1" whole, which is then refused instead of passing as
  // -1.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  float v = 0.0f;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Comparing ptr with the end refuses trailing characters: "1.5x" stops at the 'x' and gives
  // nothing. "inf" and "nan" are valid for from_chars and do come through, so callers must also
  // ask acceptable_scale.
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// Text scales below this would make every character vanish.
constexpr float kMinFontXScale = 0.01f;
// The limit applies to the magnitude: -1.0 passes, 0.005 and -0.005 do not. The isfinite test is
// what stops infinity, which would pass the comparison.
bool acceptable_scale(float v) { return std::isfinite(v) && std::fabs(v) >= kMinFontXScale; }

// The whole text must be a decimal number in the int32_t range: "+5" gives 5, while "", "5ms",
// "+-5" and "99999999999" give nothing.
std::optional<int32_t> parse_i32(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] >= '0' && text[1] <= '9') text.remove_prefix(1);
  int32_t v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return v;
}

// The file a font path names: a path may name a face inside a collection as
// "path:index", and a regular file of the whole name is that file itself.
std::string font_file_of(const std::string& path) {
  // The whole name is tried first because a file name may itself hold a colon. Otherwise "a.ttc:1"
  // gives "a.ttc", while "a.ttc:", ":1" and "a.ttc:x" come back unchanged, since the part after
  // the colon must be digits and neither side may be empty.
  if (is_regular(path)) return path;
  auto colon = path.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == path.size()) return path;
  for (std::size_t i = colon + 1; i < path.size(); ++i)
    if (path[i] < '0' || path[i] > '9') return path;
  return path.substr(0, colon);
}

// The game folder's own option file may only name places inside the game
// folder or the home folder: a game must not choose where on the machine its
// saves go or which files it reads as fonts.
bool allowed_for_game_option(const fs::path& place, const fs::path& game_dir, const fs::path& home_dir) {
  // With no home folder set, the game folder is the one place left; the test for empty keeps an
  // empty path from being used as a containing folder.
  return paths::is_within(game_dir, place) || (!home_dir.empty() && paths::is_within(home_dir, place));
}

}  // namespace

// The order of kEngineIniNames decides when a folder holds both files: the first name that leads
// to a regular file wins. A folder that carries an ini's name is passed over, and the next name is
// tried.
std::optional<fs::path> find_game_ini(const fs::path& folder) {
  for (std::string_view name : kEngineIniNames) {
    auto hit = core::hostpath::find_existing_ci((folder / name).string());
    if (hit && is_regular(*hit)) return fs::path(*hit);
  }
  return std::nullopt;
}

std::optional<fs::path> find_single_script_image(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::optional<fs::path> found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    auto dot = name.rfind('.');
    // A name without a dot, or whose one dot comes first as in ".ain", has no extension and is
    // skipped.
    if (dot == std::string::npos || dot == 0) continue;
    if (core::ascii::lower(std::string_view(name).substr(dot + 1)) != "ain") continue;
    std::error_code sec;
    // is_regular_file follows links, so a link to an image elsewhere passes it; the is_within test
    // then drops that link. Such an entry does not count towards "several" either.
    if (!it->is_regular_file(sec) || !paths::is_within(folder, it->path())) continue;
    // A second match ends the search with nothing: the choice would otherwise depend on the order
    // of the directory listing, which is unspecified.
    if (found) return std::nullopt;
    found = it->path();
  }
  return found;
}

BootError ini_outside_error(const fs::path& ini_path) {
  return BootError::message(fmt::format("The engine ini file '{}' leads outside the game folder", ini_path.string()));
}

// A usage error, so the user sees the accepted options above the message, unlike
// ini_outside_error, which gives a message alone.
BootError bad_argument_error(std::string_view argument) {
  return BootError::usage(fmt::format("Can't initialize game with argument '{}'", argument));
}

// Nothing is converted: an entry holding a number or a boolean is an error, and callers pass it on
// with TRY, which ends the start.
std::expected<core::VexlonString, BootError> ini_string(const IniEntry& entry) {
  if (entry.value.kind != IniValue::Kind::String)
    return std::unexpected(BootError::message(
        fmt::format("ini value for '{}' is not a string", core::short_quote(entry.key, ini::kTextEncoding))));
  return entry.value.string;
}

std::expected<bool, BootError> ini_bool(const IniEntry& entry) {
  if (entry.value.kind == IniValue::Kind::Boolean) return entry.value.boolean;
  // Any integer but 0 counts as true, so 1, 2 and -1 all switch a setting on. Strings are refused,
  // which is why read_option_file handles the words "on" and "off" of joypad itself.
  if (entry.value.kind == IniValue::Kind::Integer) return entry.value.integer != 0;
  return std::unexpected(BootError::message(
      fmt::format("ini value for '{}' is not a boolean", core::short_quote(entry.key, ini::kTextEncoding))));
}

std::expected<int32_t, BootError> ini_int(const IniEntry& entry) {
  if (entry.value.kind != IniValue::Kind::Integer)
    return std::unexpected(BootError::message(
        fmt::format("ini value for '{}' is not an integer", core::short_quote(entry.key, ini::kTextEncoding))));
  return entry.value.integer;
}

// Without a base folder, as for the home folder's option file, the text is kept as written. With
// one, a relative path is joined to that folder, while an absolute path passes through unchanged;
// this function does not check where the result lies, so read_option_file does so afterwards.
std::string option_path(std::string_view text, const std::optional<fs::path>& base_folder) {
  if (!base_folder) return std::string(text);
  if (core::hostpath::is_absolute(text)) return std::string(text);
  return core::hostpath::utf8_lossy(paths::join_game_path(*base_folder, text).string());
}

// Works in order: check the place of the ini, read and parse it, take its keys, then fill in what
// they left open. A value of the wrong type stops at that entry with the earlier ones already
// stored in s, so s must be dropped on an error, as game_from_args does by returning.
std::expected<bool, BootError> read_game_ini(const fs::path& ini_path, Settings& s) {
  auto fail = [&](const core::CoreError& e) {
    return std::unexpected(
        BootError::usage(fmt::format("Failed to read .ini file '{}': {}", ini_path.string(), e.message())));
  };
  // A bare "Vexlon0.ini" has an empty parent path; "." stands for the same folder and can be
  // joined and listed.
  const fs::path game_dir = ini_path.parent_path().empty() ? fs::path(".") : ini_path.parent_path();
  // Checked before the file is opened, so an ini that is a link to a place outside is not read at
  // all.
  if (!paths::is_within(game_dir, ini_path)) return std::unexpected(ini_outside_error(ini_path));
  auto bytes = core::file::read_all(ini_path, ini::kMaxFileBytes);
  if (!bytes) return fail(bytes.error());
  auto entries = ini::parse(*bytes);
  if (!entries) return fail(entries.error());

  // These record what the ini itself supplied. The values in s.start cannot tell that, since
  // StartOptions::defaults() has filled them beforehand.
  bool width_given = false, height_given = false;
  // An empty string counts as not given, so CodeName = "" goes on to the search for a single
  // script image below just as a missing CodeName does.
  auto optional_name = [](const core::VexlonString& v) -> std::optional<core::VexlonString> {
    if (v.is_empty()) return std::nullopt;
    return v;
  };
  for (const IniEntry& e : *entries) {
    std::string_view key = e.key.view();
    if (key == "CodeName") {
      s.start.code_name = optional_name(TRY(ini_string(e)));
    } else if (key == "GameName") {
      s.start.game_name = TRY(ini_string(e));
    } else if (key == "BootName") {
      s.start.boot_name = optional_name(TRY(ini_string(e)));
    } else if (key == "MainVM") {
      s.start.main_vm = optional_name(TRY(ini_string(e)));
    } else if (key == "RegName") {
      s.start.reg_name = optional_name(TRY(ini_string(e)));
    } else if (key == "SaveFolder") {
      s.ini_save_folder = optional_name(TRY(ini_string(e)));
    } else if (key == "UseJoypad") {
      s.joypad = TRY(ini_bool(e));
    } else if (key == "ViewWidth") {
      int32_t v = TRY(ini_int(e));
      // Zero and negative sizes are ignored without a warning and leave the flag false, so the
      // size is then looked up in the executables.
      if (v > 0) s.start.view_width = v, width_given = true;
    } else if (key == "ViewHeight") {
      int32_t v = TRY(ini_int(e));
      if (v > 0) s.start.view_height = v, height_given = true;
    } else if (key == "TextEncoding") {
      // The name is ASCII in every game, so it is read the same way whatever
      // the game's own encoding turns out to be.
      std::string name = decode(TRY(ini_string(e)), core::TextEncoding::ShiftJis);
      // An unknown name leaves s.encoding as it was and adds a warning; the start goes on.
      if (auto code = core::encoding::parse_name(name)) {
        s.encoding = static_cast<uint8_t>(*code);
      } else {
        s.warnings.push_back(fmt::format("Invalid value for TextEncoding in ini: \"{}\"", core::short_quote(name)));
      }
    }
  }
  auto mixer = mixer::config_from_ini(*entries);
  if (!mixer) return std::unexpected(BootError::message(mixer.error().text));
  s.mixer = std::move(*mixer);

  // Set before the lookups below, which search this folder for the script image and the
  // executables.
  s.start.game_dir = game_dir;
  if (!s.start.code_name) {
    // A folder with one script image runs without CodeName, so every game the
    // inspection calls runnable does start, on the desktop and in the plug-in.
    auto single = find_single_script_image(s.start.game_dir);
    if (!single)
      return std::unexpected(BootError::message(fmt::format("No AIN filename specified in {}", ini_path.string())));
    std::string name = single->filename().string();
    s.warnings.push_back(fmt::format("No AIN filename specified in {}; using '{}'", ini_path.string(), name));
    s.start.code_name = core::VexlonString::from_str_in(name, ini::kTextEncoding);
  }
  // Must come after the CodeName fallback: by now code_name holds a value, as the one path without
  // it has returned. The game name also becomes a folder name in the default save path.
  if (s.start.game_name.is_empty()) s.start.game_name = *s.start.code_name;

  // The search through executables and archives runs when at least one dimension is missing, and
  // fills just the missing one: an ini with ViewWidth 800 and a found size of 640 by 480 give 800
  // by 480.
  if (!(width_given && height_given)) {
    std::optional<std::string> boot;
    if (s.start.boot_name) boot = s.start.boot_name->to_utf8_in(ini::kTextEncoding);
    if (auto size = engine_exe::read_settings(s.start.game_dir, boot)) {
      if (!width_given) s.start.view_width = static_cast<int32_t>(size->width);
      if (!height_given) s.start.view_height = static_cast<int32_t>(size->height);
    }
  }
  // Speaks of the ini alone: a size completed from the executables still answers false.
  return width_given && height_given;
}

std::string not_a_file_text(std::string_view path) {
  return fmt::format("\"{}\" is not a file", core::short_quote(path, core::kQuotedPathBytes));
}

// An empty base marks the home folder's file, whose paths are not limited to any place; the game
// folder's file passes its folder. Entries apply in file order, so a later duplicate wins, and
// unknown keys are skipped. Bad words and numbers give warnings, but a wrong value type mostly
// ends the start through TRY.
std::expected<void, BootError> read_option_file(const fs::path& path, const std::optional<fs::path>& base,
                                                Settings& s) {
  auto bytes = core::file::read_all(path, ini::kMaxFileBytes);
  if (!bytes) return {};
  auto entries = ini::parse(*bytes);
  if (!entries) return {};

  // True, with a warning, when the game folder's file names a place outside
  // the game and home folders.
  auto outside = [&](const IniEntry& e, const std::string& place, const std::string& value) {
    // place is what gets checked and value is what the warning shows; they differ for fonts, where
    // place has lost its ":index".
    if (!base || allowed_for_game_option(place, *base, s.start.home_dir)) return false;
    s.warnings.push_back(fmt::format("Ignoring {} in {}: \"{}\" lies outside the game folder and the home folder",
                                     e.key.view(), path.string(), core::short_quote(value, core::kQuotedPathBytes)));
    return true;
  };
  // The font is loaded, and a path that names no font refused, when the
  // run's fonts are built.
  auto font = [&](const IniEntry& e, std::optional<std::string>& slot) -> std::expected<void, BootError> {
    std::string p = option_path(TRY(ini_string(e)).to_utf8_in(ini::kTextEncoding), base);
    // The check looks at the file, but the slot keeps the full text with its index, so the face
    // choice is not lost. A refused path leaves the slot as the home folder's file set it.
    if (!outside(e, font_file_of(p), p)) slot = std::move(p);
    return {};
  };

  for (const IniEntry& e : *entries) {
    std::string_view key = e.key.view();
    if (key == "joypad") {
      // Accepts a boolean or the words "on" and "off" in exactly that case. Other strings give a
      // warning; numbers and other kinds are passed over in silence.
      if (e.value.kind == IniValue::Kind::Boolean) {
        s.joypad = e.value.boolean;
      } else if (e.value.kind == IniValue::Kind::String) {
        std::string text = e.value.string.to_utf8_in(ini::kTextEncoding);
        if (text == "on") {
          s.joypad = true;
        } else if (text == "off") {
          s.joypad = false;
        } else {
          s.warnings.push_back(fmt::format("Invalid value for joypad in config: \"{}\"", core::short_quote(text)));
        }
      }
    } else if (key == "encoding") {
      std::string text = TRY(ini_string(e)).to_utf8_in(ini::kTextEncoding);
      if (auto code = core::encoding::parse_name(text)) {
        s.encoding = static_cast<uint8_t>(*code);
      } else {
        s.warnings.push_back(fmt::format("Invalid value for encoding in config: \"{}\"", core::short_quote(text)));
      }
    } else if (key == "font-mincho") {
      TRY(font(e, s.font_mincho));
    } else if (key == "font-gothic") {
      TRY(font(e, s.font_gothic));
    } else if (key == "font-fnl") {
      TRY(font(e, s.font_fnl));
    } else if (key == "save-folder") {
      std::string p = option_path(TRY(ini_string(e)).to_utf8_in(ini::kTextEncoding), base);
      if (!outside(e, p, p)) s.save_folder = std::move(p);
    } else if (key == "save-format") {
      std::string text = TRY(ini_string(e)).to_utf8_in(ini::kTextEncoding);
      if (text == "rsm") {
        s.start.save_format_rsm = true;
      } else if (text == "json") {
        s.start.save_format_rsm = false;
      } else {
        s.warnings.push_back(fmt::format("Invalid value for save-format in config: \"{}\"", core::short_quote(text)));
      }
    } else if (key == "font-x-scale") {
      // Three kinds of value lead to one check: integer 2 becomes 2.0, a float is taken as it is,
      // and a string goes through parse_f32. text keeps a printable form for the warning, and
      // value stays empty when a string is no number.
      std::optional<float> value;
      std::string text;
      switch (e.value.kind) {
        case IniValue::Kind::Integer:
          value = static_cast<float>(e.value.integer);
          text = fmt::format("{}", e.value.integer);
          break;
        case IniValue::Kind::Float:
          value = e.value.real;
          text = ini::plain_float_text(e.value.real);
          break;
        case IniValue::Kind::String:
          text = e.value.string.to_utf8_in(ini::kTextEncoding);
          value = parse_f32(text);
          break;
        default: return std::unexpected(BootError::message("ini value for 'font-x-scale' is not a string"));
      }
      // A refused scale leaves an earlier one standing, for instance that of the home folder's
      // file; the command line resets it instead.
      if (value && acceptable_scale(*value)) {
        s.start.font_x_scale = *value;
        s.start.font_x_scale_set = true;
      } else {
        s.warnings.push_back(fmt::format("Invalid value for font-x-scale in config: \"{}\"", core::short_quote(text)));
      }
    } else if (key == "msgskip-delay") {
      int32_t v = TRY(ini_int(e));
      if (v >= 0) {
        s.start.msgskip_delay = v;
      } else {
        s.warnings.push_back(fmt::format("Invalid value for msgskip-delay in config: \"{}\"", v));
        s.start.msgskip_delay = 0;
      }
    } else if (key == "font-proportional") {
      // Can switch the setting off as well as on, so the game folder's file can undo the home
      // folder's choice. The command line flag can just switch it on.
      s.start.font_proportional = TRY(ini_bool(e));
    }
  }
  return {};
}

namespace {

// Relative arguments count from the start folder handed to game_from_args, not from the process's
// current directory: "game/Vexlon0.ini" becomes that path below start.
fs::path rooted(const fs::path& start, std::string_view text) {
  if (text.starts_with('/')) return fs::path(text);
  return start / text;
}

// Runs after the ini and both option files so that its values win. An option that was not given
// leaves the earlier setting alone, and a bad one gives a warning, never an error.
void apply_command_line(const CommandLineOptions& o, const fs::path& start, config::Settings& s) {
  if (o.echo_message) s.start.echo_messages = true;
  if (o.encoding) {
    if (auto code = core::encoding::parse_name(*o.encoding)) {
      s.encoding = static_cast<uint8_t>(*code);
    } else {
      s.warnings.push_back(fmt::format("Invalid value for --encoding option: \"{}\"", *o.encoding));
    }
  }
  if (o.font_mincho) s.font_mincho = *o.font_mincho;
  if (o.font_gothic) s.font_gothic = *o.font_gothic;
  if (o.font_fnl) s.font_fnl = *o.font_fnl;
  if (o.font_x_scale) {
    auto v = parse_f32(*o.font_x_scale);
    if (v && acceptable_scale(*v)) {
      s.start.font_x_scale = *v;
      s.start.font_x_scale_set = true;
    } else {
      s.warnings.push_back(fmt::format("Invalid value for --font-x-scale option: \"{}\"", *o.font_x_scale));
      // A bad scale here also discards one set by the option files: the run goes back to 1.0 and
      // counts as having no scale set.
      s.start.font_x_scale = 1.0f;
      s.start.font_x_scale_set = false;
    }
  }
  if (o.font_proportional) s.start.font_proportional = true;
  if (o.joypad) {
    if (*o.joypad == "on") {
      s.joypad = true;
    } else if (*o.joypad == "off") {
      s.joypad = false;
    } else {
      s.warnings.push_back("Invalid value for 'joypad' option (must be 'on' or 'off')");
    }
  }
  if (o.msgskip_delay) {
    auto v = parse_i32(*o.msgskip_delay);
    if (v && *v > 0) {
      s.start.msgskip_delay = *v;
    } else {
      s.warnings.push_back(fmt::format("Invalid value for --msgskip-delay: \"{}\"", *o.msgskip_delay));
      s.start.msgskip_delay = 0;
    }
  }
  // Taken from the start folder and not held to the game or home folder, unlike the save-folder
  // key of the game folder's option file.
  if (o.save_folder) s.save_folder = rooted(start, *o.save_folder).string();
  if (o.save_format) {
    if (*o.save_format == "rsm") {
      s.start.save_format_rsm = true;
    } else if (*o.save_format == "json") {
      s.start.save_format_rsm = false;
    } else {
      s.warnings.push_back(fmt::format("Invalid value for --save-format option: \"{}\"", *o.save_format));
    }
  }
}

// The script image that a code name designates, found only inside the game
// folder: a name with ".." or an absolute path never reaches a file elsewhere.
std::optional<fs::path> confined_image(const fs::path& game_dir, std::string_view text) {
  // The lookup returns the path as it is spelled on disk, and the containment test is made on that
  // hit, not on the text asked for, so links are judged by where they lead.
  auto hit = core::hostpath::find_existing_ci(paths::join_game_path(game_dir, text).string());
  if (!hit || !paths::is_within(game_dir, *hit) || !is_regular(*hit)) return std::nullopt;
  return fs::path(*hit);
}

}  // namespace

// The order of steps matters: the home folder is needed by the option files' place check, the game
// folder must be known before its option file is read, and the encoding is final only after the
// command line, so the names taken from the ini are decoded after that.
std::expected<GameConfig, BootError> game_from_args(const CommandLineOptions& o, const fs::path& start,
                                                    std::string_view home_text) {
  config::Settings s;
  s.start = StartOptions::defaults();
  fs::path home;
  if (!home_text.empty()) {
    home = fs::path(home_text);
  } else {
    std::error_code ec;
    // Without a home folder the start folder takes its place, in absolute form with links
    // resolved; if that fails, it is used as given.
    home = fs::canonical(start, ec);
    if (ec) home = start;
  }
  s.start.home_dir = home;

  bool view_size_from_ini = false;
  bool image_argument = false;
  if (o.args.empty()) {
    auto ini = find_game_ini(start);
    // The parent folder is the second try, so a start from a subfolder of the game also finds it.
    if (!ini) ini = find_game_ini(start / "..");
    if (!ini) return std::unexpected(BootError::usage("Failed to find game in current or parent directory"));
    view_size_from_ini = TRY(config::read_game_ini(*ini, s));
  } else {
    std::string a = core::hostpath::utf8_lossy(o.args.front());
    fs::path p = rooted(start, a);
    std::error_code ec;
    // The exact spelling has priority; the search ignoring case runs when nothing has that name,
    // and if it finds nothing too, p stays as it was and the branches below report the failure.
    if (!fs::exists(p, ec))
      if (auto hit = core::hostpath::find_existing_ci(p.string())) p = *hit;
    if (fs::is_directory(p, ec)) {
      auto ini = find_game_ini(p);
      if (!ini) return std::unexpected(BootError::usage(fmt::format("Failed to find game in '{}'", a)));
      view_size_from_ini = TRY(config::read_game_ini(*ini, s));
    } else {
      // The extension comes from the argument as typed, in any letter case. An argument that is
      // neither a folder nor ends in ".ini" or ".ain" is a usage error.
      auto dot = a.rfind('.');
      if (dot == std::string::npos) return std::unexpected(bad_argument_error(a));
      std::string ext = core::ascii::lower(std::string_view(a).substr(dot + 1));
      if (ext == "ini") {
        if (!is_regular(p)) return std::unexpected(BootError::usage(fmt::format("Failed to read .ini file '{}'", a)));
        view_size_from_ini = TRY(config::read_game_ini(p, s));
      } else if (ext == "ain") {
        std::string name = p.filename().string();
        if (name.empty()) return std::unexpected(bad_argument_error(a));
        core::VexlonString game = core::VexlonString::from_str_in(name, ini::kTextEncoding);
        // Whether the image exists is not checked here: the code name goes through the same
        // confined lookup below as one from an ini, with the same fallback to a single image.
        s.start.code_name = game;
        s.start.game_name = game;
        s.start.game_dir = p.parent_path().empty() ? start : p.parent_path();
        image_argument = true;
      } else {
        return std::unexpected(bad_argument_error(a));
      }
    }
  }

  // The home folder's file comes first so that the game folder's file overrides it. When both
  // folders are the same, the file is read twice, and what the first, unlimited reading accepted
  // stays in place.
  if (auto rc = home / ".vexlonrc"; is_regular(rc)) TRY(config::read_option_file(rc, std::nullopt, s));
  if (auto rc = s.start.game_dir / ".vexlonrc"; is_regular(rc)) {
    // An option file that is a link out of the game folder is skipped with a warning, while an ini
    // that leads outside stops the start.
    if (paths::is_within(s.start.game_dir, rc)) {
      TRY(config::read_option_file(rc, s.start.game_dir, s));
    } else {
      s.warnings.push_back(fmt::format("Ignoring {}: it leads outside the game folder", rc.string()));
    }
  }

  apply_command_line(o, start, s);
  // The ini, the option files and the command line could all change s.encoding, so it is fixed
  // here, once, for every decoding below.
  const core::TextEncoding enc = core::encoding::clamp(s.encoding);
  s.start.encoding = enc;

  if (s.save_folder) {
    s.start.save_folder = fs::path(*s.save_folder);
  } else {
    // Names from the game ini become one folder name each, so the default save
    // folder always stays under the home folder.
    std::string game = paths::safe_component(decode(s.start.game_name, enc));
    // With the game name "Foo" and no SaveFolder in the ini, saves go to home/Foo/SaveData.
    std::string last = s.ini_save_folder ? paths::safe_component(decode(*s.ini_save_folder, enc)) : "SaveData";
    s.start.save_folder = home / game / last;
  }

  if (!s.start.code_name) return std::unexpected(BootError::message("No AIN filename specified"));
  std::string code = decode(*s.start.code_name, enc);
  // First the name as decoded in the game's encoding; the loop below tries the other spellings
  // until one is found and skips the one already tried.
  std::optional<fs::path> image = confined_image(s.start.game_dir, code);
  // The other encodings' spellings, in the order the script paths try them.
  for (const std::string& spelling : core::hostpath::path_candidates(s.start.code_name->bytes(), enc)) {
    if (image) break;
    if (spelling != code) image = confined_image(s.start.game_dir, spelling);
  }
  if (!image) {
    // A wrong code name does not stop a folder with exactly one script image: that image is used,
    // with a warning. With none or several there is no clear choice, and the start fails.
    auto single = find_single_script_image(s.start.game_dir);
    if (!single) {
      // A name that stays in the folder but reaches a file outside it through a
      // link is refused like a missing one, and said so.
      const fs::path named = paths::join_game_path(s.start.game_dir, code);
      // Compares the paths as text, without following links: the name "../x.ain" gives a relative
      // path that begins with "..", so it is reported as not found, and the link message is kept
      // for names that stay in the folder.
      const fs::path rel = named.lexically_normal().lexically_relative(s.start.game_dir.lexically_normal());
      const bool named_inside = !rel.empty() && *rel.begin() != "..";
      if (auto hit = core::hostpath::find_existing_ci(named.string()); named_inside && hit && is_regular(*hit))
        return std::unexpected(BootError::message(fmt::format("AIN file '{}' leads outside the game folder",
                                                              core::short_quote(code, core::kQuotedPathBytes))));
      return std::unexpected(
          BootError::message(fmt::format("AIN file not found: {}", core::short_quote(code, core::kQuotedPathBytes))));
    }
    std::string found = single->filename().string();
    s.warnings.push_back(
        fmt::format("AIN file '{}' not found; using '{}'", core::short_quote(code, core::kQuotedPathBytes), found));
    // Stored in the settled encoding so that decoding it with s.start.encoding later matches the
    // image in use.
    s.start.code_name = core::VexlonString::from_str_in(found, enc);
    image = single;
  }

  GameConfig c;
  if (o.debug_info) c.debug_info = rooted(start, *o.debug_info);
  // The moves empty s, so nothing below may read a member already moved. image holds a value here,
  // as the path that found none has returned.
  c.start = std::move(s.start);
  c.mixer = std::move(s.mixer);
  c.script_image = std::move(*image);
  c.warnings = std::move(s.warnings);
  c.font_mincho = std::move(s.font_mincho);
  c.font_gothic = std::move(s.font_gothic);
  c.font_fnl = std::move(s.font_fnl);
  c.text_scale = 1.0f;
  c.joypad = s.joypad;
  c.custom_face_policy = false;
  c.audit = o.audit;
  c.headless = o.headless;
  c.gl = o.gl;
  // The command line states the opposite: the debugger is on unless --nodebug was given.
  c.debugger_enabled = !o.nodebug;
  c.debug_start = o.debug;
  c.debug_api = o.debug_api;
  c.view_size_from_ini = view_size_from_ini;
  c.image_argument = image_argument;
  return c;
}

}  // namespace config
