// game_boot: turns a game folder into a GameInfo record (ini file, script
// image, title, encoding, screen size, archives, declared libraries), and in
// probe mode lists what the script calls that this engine cannot run.
//
// The engine layer is one running game: it sits above the native library
// framework and everything below it, and is what the desktop runner and the
// plug-in start games through.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/vexlon_string.h"

namespace script {
class Ain;
}  // namespace script
namespace config {
struct IniEntry;
}  // namespace config

namespace engine {

struct GameInfo {
  std::string title;
  bool title_from_metadata = false;
  std::filesystem::path ini_path;
  std::string code_name;
  std::filesystem::path ain_path;
  std::string ain_display_name;
  int32_t ain_version = 0;
  core::TextEncoding encoding = core::TextEncoding::ShiftJis;
  int32_t view_width = 800;
  int32_t view_height = 600;
  std::vector<std::string> archives;
  std::vector<std::string> hll_libraries;
  bool uses_3d = false;
  std::vector<std::string> unsupported;
  std::vector<std::string> warnings;
};

// What stops a folder from booting. NotAGame: the folder holds no game at
// all (it is missing, has no engine ini, or has neither a code name nor a
// script image); the other kinds are a game that cannot start.
enum class BootErrorKind : uint8_t { NotAGame, UnreadableIni, MissingCodeFile, UnloadableImage, IniOutsideFolder };

class BootError {
 public:
  static BootError not_a_game() { return BootError(BootErrorKind::NotAGame, {}, {}); }
  static BootError unreadable_ini(std::string ini_name, std::string reason) {
    return BootError(BootErrorKind::UnreadableIni, std::move(ini_name), std::move(reason));
  }
  static BootError missing_code_file(std::string code_name) {
    return BootError(BootErrorKind::MissingCodeFile, std::move(code_name), {});
  }
  static BootError unloadable_image(std::string file_name, std::string reason) {
    return BootError(BootErrorKind::UnloadableImage, std::move(file_name), std::move(reason));
  }
  // `reason` is the configuration's own text naming the ini and where it leads.
  static BootError ini_outside_folder(std::string reason) {
    return BootError(BootErrorKind::IniOutsideFolder, {}, std::move(reason));
  }

  BootErrorKind kind() const { return m_kind; }
  // The line the runner prints, from the one table of boot texts.
  std::string text() const;

 private:
  BootError(BootErrorKind kind, std::string subject, std::string reason)
      : m_kind(kind), m_subject(std::move(subject)), m_reason(std::move(reason)) {}

  BootErrorKind m_kind;
  std::string m_subject;  // the file the text names
  std::string m_reason;   // what went wrong with it
};

// The encoding override 255 means automatic.
std::expected<GameInfo, BootError> game_boot(const std::filesystem::path& game_dir, uint8_t encoding_override,
                                             bool probe);

// The probe over a loaded image: the sorted, distinct report texts.
std::vector<std::string> probe_unsupported(script::Ain image, int32_t view_width, int32_t view_height,
                                           core::TextEncoding encoding);

namespace inspect {

std::optional<std::vector<uint8_t>> ini_string(std::span<const config::IniEntry> entries, std::string_view key);
struct CodeFile {
  std::filesystem::path path;
  // The encoding under which the CodeName named the file (0-4), or 5 for the
  // folder's single script image.
  int32_t match_kind = 5;
};
std::optional<CodeFile> resolve_code_file(const std::filesystem::path& folder,
                                          const std::optional<std::vector<uint8_t>>& code_name);
std::optional<std::filesystem::path> resolve_in_folder(const std::filesystem::path& folder,
                                                       const std::filesystem::path& canonical,
                                                       std::string_view relative);
std::vector<std::filesystem::path> list_ain_files(const std::filesystem::path& folder);
// True for a name ending in '.' and three characters that name an archive kind.
bool is_archive_file_name(std::string_view name);
std::string file_name_string(const std::filesystem::path& path);
inline const char* missing_code_name() { return "(CodeName missing)"; }

}  // namespace inspect
}  // namespace engine
