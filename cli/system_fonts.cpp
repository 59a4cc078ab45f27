// The default faces' candidates as the desktop's font configuration knows them.
#include "cli/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <string>

namespace cli {

gfx::font::SystemFonts desktop_system_fonts() {
  gfx::font::SystemFonts system;
  system.found.emplace();
  // A configuration of this run's own, loaded now: the process-wide one of
  // the library would keep whatever FONTCONFIG_FILE said at its first use.
  const std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(), FcConfigDestroy);
  if (!config) return system;
  const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  const std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(FcObjectSetBuild(FC_FILE, nullptr),
                                                                            FcObjectSetDestroy);
  if (!pattern || !objects) return system;
  const std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> fonts(
      FcFontList(config.get(), pattern.get(), objects.get()), FcFontSetDestroy);
  if (!fonts) return system;
  const auto names = gfx::font::default_font_names();
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch || !file) continue;
    const std::filesystem::path path(reinterpret_cast<const char*>(file));
    const std::string name = path.filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    auto [at, fresh] = system.found->try_emplace(name, path);
    if (!fresh && path.native() < at->second.native()) at->second = path;
  }
  return system;
}

}  // namespace cli
