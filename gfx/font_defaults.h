// The fonts root and the default-font cache: where a game's Gothic and Mincho
// faces are found, searched once per fonts-root value.
//
// A FontsRoot is owned by the runtime (one per host plug-in handle) and passed
// to every place that builds a font manager; nothing here is process-wide. It
// has two locks, always taken in this order: the root's, then the cache's.
// The file search itself runs with neither held.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/font.h"

namespace gfx::font {

// Where the system's font files are. On the device they are the candidates'
// names in one folder ("/system/fonts"; tests point it at a temporary
// folder). A desktop has no such folder: its runner lists instead the files
// its font configuration knows under any candidate's name (`found`, by file
// name), wherever they are, and the system part of each list is then every
// candidate name in list order, the fonts-root names included, that was found.
//
// The lists of faces for scripts a game's faces lack also name fixed files of
// other systems ("/usr/share/fonts/..."); those are looked up under `root`,
// the file-system root (tests point it at a temporary folder).
struct SystemFonts {
  SystemFonts(std::filesystem::path in = "/system/fonts", std::filesystem::path under = "/")
      : folder(std::move(in)), root(std::move(under)) {}
  SystemFonts(const char* in) : folder(in) {}

  std::filesystem::path folder;
  std::optional<std::map<std::string, std::filesystem::path, std::less<>>> found;
  std::filesystem::path root = "/";
};

// Every file name the candidate lists try in the system's folder (the two
// default faces', Gothic's first, then the scripts'), each once.
std::span<const std::string_view> default_font_names();

class FontsRoot {
 public:
  explicit FontsRoot(std::string system_fonts = "/system/fonts") : m_system(std::move(system_fonts)) {}

  void set(std::optional<std::string> root);
  std::optional<std::string> get() const;
  // Replaces the system's fonts; like a new root, it drops the cache.
  void set_system(SystemFonts system);
  SystemFonts system() const;

  // How many times the cache was (re)filled by a search; tests watch it.
  int32_t searches() const;

 private:
  friend GfxResult<FontManager> load_default_fonts(FontsRoot& roots);
  struct Cache {
    std::optional<std::string> root;
    uint64_t system_generation = 0;
    FontFace gothic;
    FontFace mincho;
  };
  mutable std::mutex m_root_mutex;
  SystemFonts m_system;
  // Counts system changes, so that a search that read the system before a
  // change cannot leave its faces as the cache of the later one.
  uint64_t m_system_generation = 0;
  std::optional<std::string> m_root;
  mutable std::mutex m_cache_mutex;
  std::optional<Cache> m_cache;
  int32_t m_searches = 0;
};

std::vector<std::filesystem::path> gothic_candidates(const std::optional<std::string>& root, const SystemFonts& system);
std::vector<std::filesystem::path> mincho_candidates(const std::optional<std::string>& root, const SystemFonts& system);

GfxResult<FontManager> load_default_fonts(FontsRoot& roots);

// The scripts a game's encoding may need from the system's fonts: Hangul for
// Korean and UTF-8 games, Cyrillic for Cyrillic and UTF-8 games.
struct SystemScripts {
  bool hangul = false;
  bool cyrillic = false;
};

// The files tried for a face with Hangul, and for one with Cyrillic, in the
// order they are tried: the fixed files of each system, the device's folder
// among them.
std::vector<std::filesystem::path> hangul_system_candidates(const SystemFonts& system);
std::vector<std::filesystem::path> cyrillic_system_candidates(const SystemFonts& system);

// The first candidate that loads as a face (face 0) and has the script; none
// when no file does. Files that do not open or are no fonts are skipped
// without a word, and only the one found is read whole.
std::optional<FontFace> find_hangul_system_font(const FontsRoot& roots);
std::optional<FontFace> find_cyrillic_system_font(const FontsRoot& roots);

// For each of Hangul and Cyrillic (in that order) that is asked for and not
// yet there, the system face found for it becomes a fallback face
// (add_fallback_face). Hangul counts as there when the Gothic face or the
// secondary face has it, Cyrillic when the Gothic face, the secondary face or
// one of the fallback faces has it (by their script flags): a script face
// added this way serves Gothic text that lacks the script before the Mincho
// face does.
void add_system_script_faces(FontManager& m, const FontsRoot& roots, SystemScripts scripts);

}  // namespace gfx::font
