// The fonts root and the default-font cache: where a game's Gothic and Mincho
// faces are found, searched once per fonts-root value.
//
// A FontsRoot is owned by the runtime (one per host plug-in handle) and passed
// to every place that builds a font manager; nothing here is process-wide. It
// has two locks, always taken in this order: the root's, then the cache's.
// The file search itself runs with neither held.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gfx/font.h"

namespace gfx::font {

class FontsRoot {
 public:
  // The folder that replaces "/system/fonts" in the candidate lists (tests
  // point it at a temporary folder); the system's by default.
  explicit FontsRoot(std::string system_fonts = "/system/fonts") : m_system(std::move(system_fonts)) {}

  void set(std::optional<std::string> root);
  std::optional<std::string> get() const;

  // How many times the cache was (re)filled by a search; tests watch it.
  int32_t searches() const;

 private:
  friend GfxResult<FontManager> load_default_fonts(FontsRoot& roots);
  struct Cache {
    std::optional<std::string> root;
    FontFace gothic;
    FontFace mincho;
  };
  std::string m_system;
  mutable std::mutex m_root_mutex;
  std::optional<std::string> m_root;
  mutable std::mutex m_cache_mutex;
  std::optional<Cache> m_cache;
  int32_t m_searches = 0;
};

std::vector<std::filesystem::path> gothic_candidates(const std::optional<std::string>& root,
                                                     const std::filesystem::path& system);
std::vector<std::filesystem::path> mincho_candidates(const std::optional<std::string>& root,
                                                     const std::filesystem::path& system);

GfxResult<FontManager> load_default_fonts(FontsRoot& roots);

}  // namespace gfx::font
