// The Gothic and Mincho candidate files and the default-font cache.
#include "gfx/font_defaults.h"

#include <algorithm>
#include <fstream>

namespace gfx::font {

namespace fs = std::filesystem;

void FontsRoot::set(std::optional<std::string> root) {
  if (root && root->empty()) root.reset();
  std::lock_guard root_lock(m_root_mutex);
  if (root == m_root) return;
  m_root = std::move(root);
  std::lock_guard cache_lock(m_cache_mutex);
  m_cache.reset();
}

void FontsRoot::set_system(SystemFonts system) {
  std::lock_guard root_lock(m_root_mutex);
  m_system = std::move(system);
  ++m_system_generation;
  std::lock_guard cache_lock(m_cache_mutex);
  m_cache.reset();
}

SystemFonts FontsRoot::system() const {
  std::lock_guard lock(m_root_mutex);
  return m_system;
}

std::optional<std::string> FontsRoot::get() const {
  std::lock_guard lock(m_root_mutex);
  return m_root;
}

int32_t FontsRoot::searches() const {
  std::lock_guard lock(m_cache_mutex);
  return m_searches;
}

namespace {

// The candidates' file names: those joined to the fonts root, then those of
// the system folder, in the order they are tried.
constexpr std::string_view kGothicRootNames[] = {"VL-Gothic-Regular.ttf", "Konatu.ttf", "KonatuTohaba.ttf"};
// The simplified-Chinese face, tried first in the translation folder beside
// the root, then in the root.
constexpr std::string_view kGothicTranslationName = "NotoSansCJKsc-Regular.otf";
constexpr std::string_view kGothicSystemNames[] = {"NotoSansCJK-Regular.ttc",  "NotoSansJP-Regular.otf",
                                                   "DroidSansFallback.ttf",    "Roboto-Regular.ttf",
                                                   "RobotoStatic-Regular.ttf", "Roboto-VF.ttf"};
constexpr std::string_view kMinchoRootNames[] = {"HanaMinA.ttf", "ume-pmo3.ttf", "ume-tmo3.ttf"};
constexpr std::string_view kMinchoSystemNames[] = {"NotoSerifCJK-Regular.ttc", "NotoSansCJK-Regular.ttc"};

// The files tried for the scripts a game's faces may lack, across the systems
// the engine runs on; those in the device's folder go by this prefix.
constexpr std::string_view kDeviceFolder = "/system/fonts/";
constexpr std::string_view kHangulFiles[] = {
    "/System/Library/Fonts/AppleSDGothicNeo.ttc",      "/System/Library/Fonts/Core/AppleSDGothicNeo.ttc",
    "/system/fonts/NotoSansCJK-Regular.ttc",           "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
};
constexpr std::string_view kCyrillicFiles[] = {
    "/System/Library/Fonts/Helvetica.ttc",
    "/System/Library/Fonts/Core/Helvetica.ttc",
    "/system/fonts/Roboto-VF.ttf",
    "/system/fonts/Roboto-Regular.ttf",
    "/system/fonts/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

const std::vector<std::string_view>& all_names() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    const auto add = [&](std::span<const std::string_view> list) {
      for (std::string_view n : list)
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    };
    add(kGothicRootNames);
    add(std::span(&kGothicTranslationName, 1));
    add(kGothicSystemNames);
    add(kMinchoRootNames);
    add(kMinchoSystemNames);
    for (std::span<const std::string_view> files :
         {std::span<const std::string_view>(kHangulFiles), std::span<const std::string_view>(kCyrillicFiles)})
      for (std::string_view f : files) {
        if (!f.starts_with(kDeviceFolder)) continue;
        const std::string_view name = f.substr(kDeviceFolder.size());
        add(std::span(&name, 1));
      }
    return out;
  }();
  return names;
}

// The system part of a list: the system names in the folder, or on a
// desktop every name of the list that its font configuration found.
void add_system(std::vector<fs::path>& out, const SystemFonts& system,
                std::initializer_list<std::span<const std::string_view>> root_names,
                std::span<const std::string_view> system_names) {
  if (!system.found) {
    for (std::string_view name : system_names) out.push_back(system.folder / name);
    return;
  }
  const auto add = [&](std::string_view name) {
    const auto at = system.found->find(name);
    if (at != system.found->end() && std::find(out.begin(), out.end(), at->second) == out.end())
      out.push_back(at->second);
  };
  for (std::span<const std::string_view> names : root_names)
    for (std::string_view name : names) add(name);
  for (std::string_view name : system_names) add(name);
}

}  // namespace

std::span<const std::string_view> default_font_names() { return all_names(); }

std::vector<fs::path> gothic_candidates(const std::optional<std::string>& root, const SystemFonts& system) {
  std::vector<fs::path> out;
  if (root) {
    const fs::path r(*root);
    for (std::string_view name : kGothicRootNames) out.push_back(r / name);
    // P, the root without its last component: empty for a single relative
    // name, absent for an empty root and for the file-system root.
    fs::path trimmed = r;
    if (!trimmed.has_filename() && trimmed.has_parent_path()) trimmed = trimmed.parent_path();
    if (!root->empty() && trimmed != trimmed.root_path())
      out.push_back(trimmed.parent_path() / "translation" / kGothicTranslationName);
    out.push_back(r / kGothicTranslationName);
  }
  add_system(out, system, {kGothicRootNames, std::span(&kGothicTranslationName, 1)}, kGothicSystemNames);
  return out;
}

std::vector<fs::path> mincho_candidates(const std::optional<std::string>& root, const SystemFonts& system) {
  std::vector<fs::path> out;
  if (root) {
    const fs::path r(*root);
    for (std::string_view name : kMinchoRootNames) out.push_back(r / name);
  }
  add_system(out, system, {kMinchoRootNames}, kMinchoSystemNames);
  return out;
}

namespace {

std::optional<FontFace> first_loadable(const std::vector<fs::path>& candidates) {
  for (const fs::path& p : candidates) {
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) continue;
    // A path with a colon would read as a face number: the candidates are face 0.
    auto face = load_face_file(p.string() + ":0");
    if (face) return std::move(*face);
  }
  return std::nullopt;
}

}  // namespace

GfxResult<FontManager> load_default_fonts(FontsRoot& roots) {
  std::optional<std::string> root;
  SystemFonts system;
  uint64_t generation = 0;
  {
    std::lock_guard lock(roots.m_root_mutex);
    root = roots.m_root;
    system = roots.m_system;
    generation = roots.m_system_generation;
  }
  {
    std::lock_guard lock(roots.m_cache_mutex);
    if (roots.m_cache && roots.m_cache->root == root && roots.m_cache->system_generation == generation)
      return make_manager(roots.m_cache->gothic.copy(), roots.m_cache->mincho.copy());
  }
  std::optional<FontFace> gothic = first_loadable(gothic_candidates(root, system));
  if (!gothic)
    return std::unexpected(
        GfxError::of(GfxError::Kind::Font, "no default Gothic TTF/OTF font found in fonts_root or /system/fonts"));
  std::optional<FontFace> mincho = first_loadable(mincho_candidates(root, system));
  FontFace mincho_face = mincho ? std::move(*mincho) : gothic->copy();
  {
    std::lock_guard lock(roots.m_cache_mutex);
    roots.m_cache = FontsRoot::Cache{root, generation, gothic->copy(), mincho_face.copy()};
    ++roots.m_searches;
  }
  return make_manager(std::move(*gothic), std::move(mincho_face));
}

namespace {

bool has_hangul(const FontManager& m) {
  return m.gothic.has_hangul || (m.secondary_face && m.secondary_face->has_hangul);
}

bool has_cyrillic(const FontManager& m) {
  if (m.gothic.has_cyrillic || (m.secondary_face && m.secondary_face->has_cyrillic)) return true;
  return std::any_of(m.fallback_faces.begin(), m.fallback_faces.end(),
                     [](const FontFace& f) { return f.has_cyrillic; });
}

}  // namespace

namespace {

// A script's files: the device's folder (or the desktop's file of that name)
// for those in it, the others under the system's root.
std::vector<fs::path> script_candidates(std::span<const std::string_view> files, const SystemFonts& system) {
  std::vector<fs::path> out;
  for (std::string_view f : files) {
    if (f.starts_with(kDeviceFolder)) {
      const std::string_view name = f.substr(kDeviceFolder.size());
      if (!system.found) {
        out.push_back(system.folder / name);
      } else if (const auto at = system.found->find(name); at != system.found->end()) {
        out.push_back(at->second);
      }
    } else {
      out.push_back(system.root / fs::path(f).relative_path());
    }
  }
  return out;
}

std::optional<FontFace> first_with_script(const std::vector<fs::path>& candidates, bool ScriptCoverage::*file_flag,
                                          bool FontFace::*face_flag) {
  for (const fs::path& p : candidates) {
    const auto coverage = file_script_coverage(p, 0);
    if (!coverage || !((*coverage).*file_flag)) continue;
    // A path with a colon would read as a face number: the files are face 0.
    auto face = load_face_file(p.string() + ":0");
    if (face && (*face).*face_flag) return std::move(*face);
  }
  return std::nullopt;
}

}  // namespace

std::vector<fs::path> hangul_system_candidates(const SystemFonts& system) {
  return script_candidates(kHangulFiles, system);
}

std::vector<fs::path> cyrillic_system_candidates(const SystemFonts& system) {
  return script_candidates(kCyrillicFiles, system);
}

std::optional<FontFace> find_hangul_system_font(const FontsRoot& roots) {
  return first_with_script(hangul_system_candidates(roots.system()), &ScriptCoverage::hangul, &FontFace::has_hangul);
}

std::optional<FontFace> find_cyrillic_system_font(const FontsRoot& roots) {
  return first_with_script(cyrillic_system_candidates(roots.system()), &ScriptCoverage::cyrillic,
                           &FontFace::has_cyrillic);
}

void add_system_script_faces(FontManager& m, const FontsRoot& roots, SystemScripts scripts) {
  if (scripts.hangul && !has_hangul(m))
    if (auto face = find_hangul_system_font(roots)) add_fallback_face(m, std::move(*face));
  if (scripts.cyrillic && !has_cyrillic(m))
    if (auto face = find_cyrillic_system_font(roots)) add_fallback_face(m, std::move(*face));
}

}  // namespace gfx::font
