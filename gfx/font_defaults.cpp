// The Gothic and Mincho candidate files and the default-font cache.
#include "gfx/font_defaults.h"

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

std::optional<std::string> FontsRoot::get() const {
  std::lock_guard lock(m_root_mutex);
  return m_root;
}

int32_t FontsRoot::searches() const {
  std::lock_guard lock(m_cache_mutex);
  return m_searches;
}

std::vector<fs::path> gothic_candidates(const std::optional<std::string>& root, const fs::path& system) {
  std::vector<fs::path> out;
  if (root) {
    const fs::path r(*root);
    out.push_back(r / "VL-Gothic-Regular.ttf");
    out.push_back(r / "Konatu.ttf");
    out.push_back(r / "KonatuTohaba.ttf");
    // P, the root without its last component: empty for a single relative
    // name, absent for an empty root and for the file-system root.
    fs::path trimmed = r;
    if (!trimmed.has_filename() && trimmed.has_parent_path()) trimmed = trimmed.parent_path();
    if (!root->empty() && trimmed != trimmed.root_path())
      out.push_back(trimmed.parent_path() / "translation" / "NotoSansCJKsc-Regular.otf");
    out.push_back(r / "NotoSansCJKsc-Regular.otf");
  }
  for (const char* name : {"NotoSansCJK-Regular.ttc", "NotoSansJP-Regular.otf", "DroidSansFallback.ttf",
                           "Roboto-Regular.ttf", "RobotoStatic-Regular.ttf", "Roboto-VF.ttf"})
    out.push_back(system / name);
  return out;
}

std::vector<fs::path> mincho_candidates(const std::optional<std::string>& root, const fs::path& system) {
  std::vector<fs::path> out;
  if (root) {
    const fs::path r(*root);
    out.push_back(r / "HanaMinA.ttf");
    out.push_back(r / "ume-pmo3.ttf");
    out.push_back(r / "ume-tmo3.ttf");
  }
  out.push_back(system / "NotoSerifCJK-Regular.ttc");
  out.push_back(system / "NotoSansCJK-Regular.ttc");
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
  const std::optional<std::string> root = roots.get();
  {
    std::lock_guard lock(roots.m_cache_mutex);
    if (roots.m_cache && roots.m_cache->root == root)
      return make_manager(roots.m_cache->gothic.copy(), roots.m_cache->mincho.copy());
  }
  const fs::path system(roots.m_system);
  std::optional<FontFace> gothic = first_loadable(gothic_candidates(root, system));
  if (!gothic)
    return std::unexpected(
        GfxError::of(GfxError::Kind::Font, "no default Gothic TTF/OTF font found in fonts_root or /system/fonts"));
  std::optional<FontFace> mincho = first_loadable(mincho_candidates(root, system));
  FontFace mincho_face = mincho ? std::move(*mincho) : gothic->copy();
  {
    std::lock_guard lock(roots.m_cache_mutex);
    roots.m_cache = FontsRoot::Cache{root, gothic->copy(), mincho_face.copy()};
    ++roots.m_searches;
  }
  return make_manager(std::move(*gothic), std::move(mincho_face));
}

}  // namespace gfx::font
