// A default Gothic face for tests that start games: a game does not start
// without one, and tests must not depend on the machine's fonts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "testing/temp_dir.h"

namespace testing_support {

// VL Gothic where Debian's fonts-vlgothic (installed by scripts/setup) puts it.
inline constexpr const char* kVlGothicFile = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

// How a game's start ends when no default Gothic face can be had.
inline constexpr const char* kNoGothicStartFailure =
    "Failed to initialize GfxContext: Font error: no default Gothic TTF/OTF font found in fonts_root or "
    "/system/fonts";

// A temporary fonts folder holding VL Gothic under a name the default Gothic
// search tries in a fonts root and under one it tries in the system's folder
// (and no name of the Mincho or script searches): a runtime whose fonts root
// or system fonts are this folder starts games.
class GothicFonts {
 public:
  GothicFonts() : m_folder(m_dir.path() / "fonts") {
    std::filesystem::create_directories(m_folder);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(kVlGothicFile, ec)) return;
    for (const char* name : {"VL-Gothic-Regular.ttf", "DroidSansFallback.ttf"}) {
      std::filesystem::create_symlink(kVlGothicFile, m_folder / name, ec);
      if (ec) return;
    }
    m_available = true;
  }

  // False when VL Gothic is not installed; the folder is then empty.
  bool available() const { return m_available; }
  const std::filesystem::path& folder() const { return m_folder; }

 private:
  TempDir m_dir;
  std::filesystem::path m_folder;
  bool m_available = false;
};

}  // namespace testing_support

// Skips the test, saying why, when `fonts` (a GothicFonts) holds no face.
#define VEXLON_SKIP_WITHOUT_GOTHIC(fonts)                                                          \
  if (!(fonts).available())                                                                        \
  GTEST_SKIP() << "VL Gothic (" << ::testing_support::kVlGothicFile                                \
               << ", package fonts-vlgothic, installed by scripts/setup) is missing: no game can " \
                  "start without a default Gothic face"
