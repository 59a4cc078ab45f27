// The text shaper: faces, face choice per character, line rendering, the run
// cache, measuring and wrapping.
#include "gfx/text_shaper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <mutex>

#include <fmt/format.h>

#include "core/file.h"
#include "core/numeric.h"
#include "core/utf8.h"
#include "gfx/bidi.h"
#include "gfx/font.h"
#include "gfx/font_raster.h"
#include "gfx/text_break.h"

namespace gfx::shaping {

namespace {

// The bytes of a rendered line and the budget's lease on them: the line's
// images point into it, so the bytes count while any copy of the line is held.
struct LineBytes {
  // Members are destroyed in reverse order, so the lease, declared first, goes last: the image and
  // outline are freed before their bytes go back to the budget.
  core::ImageBudget::Lease lease;
  std::vector<uint8_t> image;
  std::shared_ptr<const std::vector<uint8_t>> outline;
};

// What a line holds of the shaper's image budget while it is drawn. Bytes
// the budget has no room for make room as for any reservation: the run
// cache's lines and the glyph caches give way.
class LineLease {
 public:
  explicit LineLease(TextShaper& shaper) : m_shaper(shaper) {}
  // Without a budget every growth succeeds and nothing is counted: bytes() then stays 0 and
  // shrink_to does nothing.
  bool grow(uint64_t bytes) { return !m_shaper.image_budget || hold_more(bytes); }
  void shrink_to(uint64_t bytes) {
    if (m_lease) m_lease->shrink_to(bytes);
  }
  uint64_t bytes() const { return m_lease ? m_lease->bytes() : 0; }
  // An empty lease stands in when nothing was reserved, so the caller can store the result either
  // way.
  core::ImageBudget::Lease take() { return m_lease ? std::move(*m_lease) : core::ImageBudget::Lease{}; }

 private:
  // The lease is made by the first growth, so that a budget already held
  // past its limit refuses it rather than leaving the line uncounted.
  bool hold_more(uint64_t bytes) {
    // When the budget refuses the first reservation m_lease stays empty, so a later growth tries
    // to reserve afresh.
    if (m_lease) return m_lease->grow(bytes);
    m_lease = m_shaper.image_budget->reserve(bytes);
    return m_lease.has_value();
  }

  TextShaper& m_shaper;
  std::optional<core::ImageBudget::Lease> m_lease;
};

// Tried in this order after the configured paths, so the order decides which face wins when
// several have a glyph. Files absent on the running system fail to load and are passed over.
constexpr const char* kSystemFallbackFonts[] = {
    "/system/fonts/Roboto-VF.ttf",
    "/system/fonts/RobotoStatic-Regular.ttf",
    "/system/fonts/Roboto-Regular.ttf",
    "/system/fonts/NotoSans-Regular.ttf",
    "/system/fonts/NotoNaskhArabic-Regular.ttf",
    "/system/fonts/NotoNaskhArabicUI-Regular.ttf",
    "/system/fonts/NotoSansArabic-Regular.ttf",
    "/system/fonts/NotoSansHebrew-Regular.ttf",
    "/system/fonts/NotoSansDevanagari-Regular.ttf",
    "/system/fonts/NotoSansDevanagariUI-Regular.ttf",
    "/system/fonts/NotoSansDevanagari-VF.ttf",
    "/system/fonts/NotoSansThai-Regular.ttf",
    "/system/fonts/NotoSansThaiUI-Regular.ttf",
    "/system/fonts/NotoSansCJK-Regular.ttc",
    "/product/fonts/NotoSansCJK-Regular.ttc",
    "/system_ext/fonts/NotoSansCJK-Regular.ttc",
    "/system/fonts/NotoSansKR-Regular.otf",
    "/system/fonts/NotoSansJP-Regular.otf",
    "/system/fonts/DroidSansFallback.ttf",
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/System/Library/Fonts/SFNS.ttf",
    "/System/Library/Fonts/AppleSDGothicNeo.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// U+200C and U+200D are not in the set: they steer how letters join, so shaping still has to see
// them. The bidi controls are in it, so cached_shape draws text without them.
bool is_invisible(char32_t cp) {
  return cp == 0x00AD || cp == 0x200B || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         cp == 0x2060 || (cp >= 0x2066 && cp <= 0x2069) || cp == 0xFEFF;
}

bool is_latin_greek_cyrillic(char32_t cp) {
  return (cp >= 0x41 && cp <= 0x5A) || (cp >= 0x61 && cp <= 0x7A) || (cp >= 0xC0 && cp <= 0x24F) ||
         (cp >= 0x370 && cp <= 0x52F) || (cp >= 0x1E00 && cp <= 0x1EFF) || (cp >= 0x1F00 && cp <= 0x1FFF);
}

// The run cache's key names no face, language or text scale, so after a change to one of these a
// lookup could bring back a line drawn with the old setup. Resetting refusal_told lets the next
// refused line be reported again.
void clear_cache(TextShaper& shaper) {
  shaper.run_cache->clear();
  shaper.refusal_told = false;
}

std::optional<ShaperFace> load_optional(std::optional<std::string_view> path, uint32_t index) {
  if (!path) return std::nullopt;
  return load_face_file(*path, index);
}

void load_fallbacks(TextShaper& shaper) {
  shaper.fallbacks_loaded = true;
  for (const std::string& path : fallback_font_paths(shaper.fallback_paths)) {
    const bool loaded = std::any_of(shaper.fallback_faces.begin(), shaper.fallback_faces.end(),
                                    [&](const ShaperFace& f) { return f.path == path; });
    // Loaded faces stay where they are and new ones are appended, because their indexes serve as
    // face ids. A path added later therefore ranks behind the faces already loaded, system ones
    // included.
    if (loaded) continue;
    if (auto face = load_face_file(path, 0)) shaper.fallback_faces.push_back(std::move(*face));
  }
}

// A glyph's coverage placed with its origin at (ox, oy) in line pixels.
struct GlyphImage {
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> bytes;
};

// None for a box past font::kMaxGlyphSide; `refused` set to the box, and none,
// when `held` cannot take the box's bytes (a float and a byte a pixel while
// it is rasterised, the byte kept).
std::optional<GlyphImage> rasterise_at(const font::GlyphOutline& o, float scale, double ox, double oy, LineLease& held,
                                       std::optional<std::array<uint64_t, 2>>& refused) {
  const double s = scale;
  const double left = std::floor(ox + o.x_min * s), right = std::ceil(ox + o.x_max * s);
  const double top = std::floor(oy - o.y_max * s), bottom = std::ceil(oy - o.y_min * s);
  const double w = right - left, h = bottom - top;
  // The test is negated so that a NaN from the outline or the pen fails it too. A box less than a
  // pixel wide or high also ends here, before the budget is asked.
  if (!(w >= 1 && h >= 1 && w <= font::kMaxGlyphSide && h <= font::kMaxGlyphSide)) return std::nullopt;
  // Keeps the casts to int32_t below in range; converting a double that does not fit is undefined.
  if (!(std::fabs(left) < 1e9 && std::fabs(top) < 1e9)) return std::nullopt;
  const auto pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const uint64_t before = held.bytes();
  if (!held.grow(pixels * 5)) {
    refused = {static_cast<uint64_t>(w), static_cast<uint64_t>(h)};
    return std::nullopt;
  }
  GlyphImage g{
      static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(w), static_cast<int32_t>(h), {}};
  font::CoverageRaster raster(g.width, g.height);
  auto at = [&](const std::array<float, 2>& p) {
    // Font units run upwards and line pixels downwards, hence the minus. Subtracting left and top
    // moves the point into the raster's own box: with s 0.01, ox 5.3 and left 5, an x of 100 lands
    // at 1.3.
    return font::Point{static_cast<float>(p[0] * s + ox - left), static_cast<float>(-p[1] * s + oy - top)};
  };
  font::Point start{}, cur{};
  bool open = false;
  for (const font::Segment& seg : o.segments) {
    font::Point to{};
    switch (seg.kind) {
      case font::Segment::Kind::Move:
        // A new contour first closes the one before it with a line back to its start, and the last
        // one is closed after the loop, so an outline without explicit closing lines still bounds
        // an area.
        if (open) raster.line(cur, start);
        start = cur = at(seg.p[0]);
        open = true;
        continue;
      case font::Segment::Kind::Line:
        to = at(seg.p[0]);
        raster.line(cur, to);
        break;
      case font::Segment::Kind::Quad:
        to = at(seg.p[1]);
        raster.quad(cur, at(seg.p[0]), to);
        break;
      case font::Segment::Kind::Cubic:
        to = at(seg.p[2]);
        raster.cubic(cur, at(seg.p[0]), at(seg.p[1]), to);
        break;
    }
    cur = to;
  }
  if (open) raster.line(cur, start);
  g.bytes = raster.bytes();
  // For a 10 x 12 box the growth took 600 bytes, of which 120 stay for the kept coverage. Counting
  // from `before` leaves the line's earlier glyphs in the lease.
  held.shrink_to(before + pixels);
  return g;
}

struct FaceRun {
  std::optional<int32_t> face;
  std::u32string text;
};

std::vector<FaceRun> face_runs(TextShaper& shaper, std::u32string_view cps) {
  std::vector<FaceRun> runs;
  for (char32_t cp : cps) {
    // White space and combining marks stay with the face of the text before them, so a mark is
    // shaped together with its base and a space does not split a run. At the start, or after a
    // character with no face, they are looked up like other characters.
    if ((is_white_space(cp) || is_combining(cp)) && !runs.empty() && runs.back().face) {
      runs.back().text.push_back(cp);
      continue;
    }
    const std::optional<int32_t> face = face_for_char(shaper, cp);
    if (runs.empty() || runs.back().face != face) runs.push_back({face, {}});
    runs.back().text.push_back(cp);
  }
  return runs;
}

std::string_view trim_trailing_spaces(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool only_white_space(std::string_view s) {
  const std::u32string cps = core::utf8::decode(s);
  return std::all_of(cps.begin(), cps.end(), is_white_space);
}

}  // namespace

std::size_t RunKeyHash::operator()(const RunKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.text);
  // As cached_shape fills the key, size takes bits 0 to 15, outline_width 16 to 23, bold_passes 24
  // to 31 and rtl bit 32, so different settings give different values. Wider members would overlap
  // here, which costs collisions but not wrong lookups as long as key equality compares all
  // members.
  const uint64_t fields = static_cast<uint64_t>(k.size) | (static_cast<uint64_t>(k.outline_width) << 16) |
                          (static_cast<uint64_t>(k.bold_passes) << 24) | (static_cast<uint64_t>(k.rtl) << 32);
  return h ^ (std::hash<uint64_t>{}(fields) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}

// One shared holding of the file serves the outline reader, the shaping face and the bytes kept in
// the result, and is moved only once both have been created from it. An unreadable or empty file,
// or one that either create refuses, gives none.
std::optional<ShaperFace> load_face_file(std::string_view path, uint32_t index) {
  auto shared = core::file::hold_all(std::filesystem::path(std::string(path)), font::kReadWholeFontBytes,
                                     font::kMaxFontFileBytes);
  if (!shared || shared->empty()) return std::nullopt;
  auto font = font::SharedFont::create(*shared, index);
  if (!font) return std::nullopt;
  auto shaping = ShapingFace::create(*shared, index);
  if (!shaping) return std::nullopt;
  ShaperFace face;
  face.path = std::string(path);
  face.bytes = std::move(*shared);
  face.font = std::move(*font);
  // Has to be read before the next line moves `shaping` away. face_for_char uses the flag to
  // decide whether the primary face may draw Arabic.
  face.tables_flag = shaping->has_substitutions();
  face.shaping = std::move(shaping);
  face.index = index;
  return face;
}

std::vector<std::string> fallback_font_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& given : paths) {
    std::error_code ec;
    if (!std::filesystem::is_directory(given, ec)) {
      // The font set also registers single font files (add_fallback_font):
      // one of those is its own candidate. A path that names nothing is a
      // folder that cannot be read, and is passed over.
      std::error_code exists_ec;
      if (std::filesystem::exists(given, exists_ec)) out.push_back(given);
      continue;
    }
    std::vector<std::string> entries;
    std::filesystem::directory_iterator it(given, ec), end;
    // Every entry with a font extension is a candidate, a folder so named
    // too: the loader passes over what does not read as a font.
    for (; !ec && it != end; it.increment(ec)) {
      const std::string ext = ascii_lower(it->path().extension().string());
      if (ext == ".ttf" || ext == ".otf" || ext == ".ttc") entries.push_back(it->path().string());
    }
    // Directory iteration has no specified order. Sorting makes the order of the faces, and with
    // it the choice among them, repeatable.
    std::sort(entries.begin(), entries.end());
    out.insert(out.end(), entries.begin(), entries.end());
  }
  for (const char* path : kSystemFallbackFonts) out.emplace_back(path);
  return out;
}

// A plain substring test on the whole path, folders included, in ASCII lower case:
// "NotoSansCJK-Regular.ttc" matches "cjk", and a font inside a folder named "Gothic" matches too.
bool is_cjk_font_name(std::string_view path) {
  const std::string lower = ascii_lower(path);
  for (const char* marker : {"cjk", "hiragino", "pingfang", "heiti", "gothic", "notosansjp", "notosanssc", "notosanstc",
                             "notosanskr", "droidsansfallback"})
    if (lower.find(marker) != std::string::npos) return true;
  return false;
}

// No path, or a file that fails to load, leaves the shaper without a primary face; the previous
// one is not kept.
void set_primary_font(TextShaper& shaper, std::optional<std::string_view> path, uint32_t face_index) {
  shaper.primary = load_optional(path, face_index);
  clear_cache(shaper);
}

void set_secondary_font(TextShaper& shaper, std::optional<std::string_view> path, uint32_t face_index) {
  shaper.secondary = load_optional(path, face_index);
  shaper.secondary_request =
      path ? std::optional<std::pair<std::string, uint32_t>>({std::string(*path), face_index}) : std::nullopt;
  clear_cache(shaper);
}

void set_language(TextShaper& shaper, std::optional<std::string_view> language) {
  std::optional<std::string> value;
  if (language) {
    value = std::string(core::utf8::trim_white_space(*language));
  }
  // sync_translation_fonts calls this repeatedly with the same value, so an unchanged language
  // must leave before the cache is cleared. Trimming comes first, so " en " equals a stored "en".
  if (value == shaper.language) return;
  shaper.language = std::move(value);
  clear_cache(shaper);
}

void add_fallback_font(TextShaper& shaper, std::string_view path) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::path(std::string(path)), ec)) return;
  if (std::find(shaper.fallback_paths.begin(), shaper.fallback_paths.end(), path) != shaper.fallback_paths.end())
    return;
  shaper.fallback_paths.emplace_back(path);
  // Nothing is loaded here: the next face_for_char sees the flag and reads the new path. The early
  // returns above keep a repeated sync from clearing the run cache each time.
  shaper.fallbacks_loaded = false;
  clear_cache(shaper);
}

void sync_translation_fonts(TextShaper& shaper, const TranslationFonts& settings) {
  set_language(shaper, settings.target_language);
  const uint32_t index = settings.face_index < 0 ? 0 : static_cast<uint32_t>(settings.face_index);
  std::optional<std::pair<std::string, uint32_t>> wanted;
  if (settings.font_path) wanted.emplace(*settings.font_path, index);
  // Compared with what was last asked for rather than what loaded, so that a
  // font file that fails to load is not read again on every frame.
  if (wanted != shaper.secondary_request)
    set_secondary_font(shaper, settings.font_path ? std::optional<std::string_view>(*settings.font_path) : std::nullopt,
                       index);
  // Fallbacks only accumulate: a path that leaves the settings stays registered with the shaper.
  for (const std::string& path : settings.fallback_paths) add_fallback_font(shaper, path);
}

void set_text_scale(TextShaper& shaper, float scale) {
  // A NaN or infinite scale becomes 1 and others are held between 0.5 and 2.5, so 3 is stored as
  // 2.5. A change of at most 0.0001 counts as none and keeps the cache.
  const float s = std::isfinite(scale) ? std::clamp(scale, 0.5f, 2.5f) : 1.0f;
  if (std::fabs(s - shaper.text_scale) <= 0.0001f) return;
  shaper.text_scale = s;
  clear_cache(shaper);
}

// Null when the slot is empty or the id is out of range. The pointer lasts only until the face is
// replaced or fallback_faces grows, which face_for_char can cause, so fetch it after the lookup.
const ShaperFace* face_by_id(const TextShaper& shaper, int32_t id) {
  if (id == kPrimaryFace) return shaper.primary ? &*shaper.primary : nullptr;
  if (id == kSecondaryFace) return shaper.secondary ? &*shaper.secondary : nullptr;
  if (id >= 0 && static_cast<std::size_t>(id) < shaper.fallback_faces.size())
    return &shaper.fallback_faces[static_cast<std::size_t>(id)];
  return nullptr;
}

std::optional<int32_t> face_for_char(TextShaper& shaper, char32_t cp) {
  if (!shaper.fallbacks_loaded) load_fallbacks(shaper);
  // The primary face wins when it has the glyph, except that without substitutions it is passed
  // over for Arabic-class characters, whose joined shapes depend on them.
  if (shaper.primary && shaper.primary->has_glyph(cp) && (!is_arabic_class(cp) || shaper.primary->tables_flag))
    return kPrimaryFace;
  auto first_fallback = [&](bool skip_cjk_names) -> std::optional<int32_t> {
    for (std::size_t i = 0; i < shaper.fallback_faces.size(); ++i) {
      const ShaperFace& f = shaper.fallback_faces[i];
      if (skip_cjk_names && is_cjk_font_name(f.path)) continue;
      if (f.has_glyph(cp)) return static_cast<int32_t>(i);
    }
    return std::nullopt;
  };
  // For these scripts, faces whose path marks them as CJK are put off: the secondary and the
  // fallbacks are tried without them first. If the primary lacks 'A' while a CJK secondary and a
  // Roboto fallback both have it, it comes from Roboto.
  if (is_latin_greek_cyrillic(cp)) {
    if (shaper.secondary && !is_cjk_font_name(shaper.secondary->path) && shaper.secondary->has_glyph(cp))
      return kSecondaryFace;
    if (auto f = first_fallback(true)) return f;
  }
  if (shaper.secondary && shaper.secondary->has_glyph(cp)) return kSecondaryFace;
  return first_fallback(false);
}

// Works in two stages: glyphs are shaped and rasterised one by one along a pen starting at 0, then
// merged into one image cropped to their joint box. left and top place that box relative to the
// pen's origin, so they can be negative.
LineRaster render_line(TextShaper& shaper, std::string_view text, uint16_t size_px, int32_t outline_width,
                       uint8_t bold_passes, bool rtl) {
  LineRaster out;
  out.outline_width = static_cast<uint8_t>(std::clamp(outline_width, 0, 255));
  if (text.empty()) return out;
  const float size = static_cast<float>(size_px);
  LineLease held(shaper);
  std::optional<std::array<uint64_t, 2>> refused_box;
  std::vector<GlyphImage> glyphs;
  double pen_x = 0, pen_y = 0;
  for (const DirRun& run : bidi_runs(text, rtl, false)) {
    std::vector<FaceRun> runs = face_runs(shaper, core::utf8::decode(run.text));
    // The pen moves left to right, so in a right-to-left run the pieces with different faces are
    // laid down last one first.
    if (run.rtl && runs.size() > 1) std::reverse(runs.begin(), runs.end());
    for (const FaceRun& fr : runs) {
      const ShaperFace* face = fr.face ? face_by_id(shaper, *fr.face) : nullptr;
      if (!face) {
        // Characters with no face leave blank space of half the size each: three of them at size
        // 20 move the pen by 30.
        pen_x += static_cast<double>(fr.text.size()) * 0.5 * size;
        continue;
      }
      const auto shaped = shape_run(*face->shaping, core::utf8::encode(fr.text), size, run.rtl);
      if (!shaped) continue;
      const float scale = size / static_cast<float>(std::max<uint32_t>(face->font->units_per_em().value_or(1), 1));
      for (const ShapedGlyph& g : *shaped) {
        const auto outline = face->font->outline(g.glyph_id);
        // After a refusal no more glyphs are rasterised, but the pen still runs to the end, so the
        // refused line carries its full advance.
        if (outline && !outline->segments.empty() && !refused_box)
          if (auto image = rasterise_at(*outline, scale, pen_x + g.x_offset, pen_y - g.y_offset, held, refused_box))
            glyphs.push_back(std::move(*image));
        pen_x += g.x_advance;
        pen_y -= g.y_advance;
      }
    }
  }
  out.advance = static_cast<float>(std::max(pen_x, 0.0));
  // Returns a copy of `out` without an image and with `refused` set, which keeps cached_shape from
  // storing it. Such a line is drawn anew on each request, so the warning is given once until
  // clear_cache resets the flag.
  auto refuse = [&](std::string_view what, uint64_t width, uint64_t height) {
    out.refused = true;
    if (!shaper.refusal_told && shaper.image_budget) {
      shaper.refusal_told = true;
      shaper.image_budget->warn_refused(what, fmt::format("{} x {}", width, height));
    }
    return out;
  };
  if (refused_box) return refuse("glyph image", (*refused_box)[0], (*refused_box)[1]);
  if (glyphs.empty()) return out;

  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const GlyphImage& g : glyphs) {
    x0 = std::min<int64_t>(x0, g.x), y0 = std::min<int64_t>(y0, g.y);
    x1 = std::max<int64_t>(x1, int64_t{g.x} + g.width), y1 = std::max<int64_t>(y1, int64_t{g.y} + g.height);
  }
  const int64_t w = x1 - x0, h = y1 - y0;
  // Room for the bold passes and the outline on every side.
  const int64_t grow = bold_passes + 2 * int64_t{out.outline_width};
  // A size that image_size_ok rejects returns without `refused`, so unlike a line the budget
  // turned down, this imageless one is cached.
  if (w <= 0 || h <= 0 || !core::image_size_ok(w + grow, h + grow)) return out;
  // The line's image and its bold copy, and the outline, beside the glyphs.
  const auto area = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  const auto grown = static_cast<uint64_t>(w + grow) * static_cast<uint64_t>(h + grow);
  // For a 100 x 20 box with one bold pass and an outline of 2, grow is 5 and grown is 105 x 25 =
  // 2625, so 2000 + 2625 + 2625 = 7250 bytes are asked for on top of the glyphs.
  if (!held.grow(area + (bold_passes > 0 ? grown : 0) + (out.outline_width > 0 ? grown : 0)))
    return refuse("text line", static_cast<uint64_t>(w), static_cast<uint64_t>(h));
  std::vector<uint8_t> image(static_cast<std::size_t>(w * h), 0);
  for (const GlyphImage& g : glyphs) {
    for (int32_t gy = 0; gy < g.height; ++gy) {
      // x0 and y0 are the minima over the same glyphs, so both offsets are at least 0 and the row
      // stays inside the image.
      uint8_t* row = image.data() + static_cast<std::size_t>((g.y - y0 + gy) * w + (g.x - x0));
      const uint8_t* src = g.bytes.data() + static_cast<std::size_t>(gy) * static_cast<std::size_t>(g.width);
      // Taking the larger coverage keeps the empty pixels of one glyph's box from erasing a
      // neighbour's ink, and cannot pass 255 as a sum could.
      for (int32_t gx = 0; gx < g.width; ++gx) row[gx] = std::max(row[gx], src[gx]);
    }
  }
  uint64_t width = static_cast<uint64_t>(w);
  if (bold_passes > 0) {
    image = embolden_mask(image, static_cast<uint32_t>(w), static_cast<uint32_t>(h), bold_passes);
    width += bold_passes;
  }
  out.left = static_cast<int32_t>(x0);
  out.top = static_cast<int32_t>(y0);
  out.width = width;
  out.height = static_cast<uint64_t>(h);
  auto bytes = std::make_shared<LineBytes>();
  bytes->outline = edge_mask(image, static_cast<uint32_t>(width), static_cast<uint32_t>(h), out.outline_width);
  bytes->image = std::move(image);
  // The glyph images are freed before the lease shrinks, so the budget does not hand out bytes
  // that are still occupied. The lease, now sized to the image and outline, then moves in with the
  // bytes it counts.
  glyphs = {};
  held.shrink_to(bytes->image.size() + (bytes->outline ? bytes->outline->size() : 0));
  bytes->lease = held.take();
  // Both pointers own the whole LineBytes while pointing at one part of it, so holding either
  // keeps the image, the outline and the lease alive.
  out.image = std::shared_ptr<const std::vector<uint8_t>>(bytes, &bytes->image);
  if (bytes->outline) out.outline = std::shared_ptr<const std::vector<uint8_t>>(bytes, bytes->outline.get());
  return out;
}

std::string strip_invisible(std::string_view text) {
  if (!any_char(text, is_invisible)) return std::string(text);
  std::u32string cps = core::utf8::decode(text);
  std::erase_if(cps, is_invisible);
  return core::utf8::encode(cps);
}

LineRaster cached_shape(TextShaper& shaper, std::string_view text, uint16_t size, uint8_t outline_width,
                        uint8_t bold_passes, bool rtl) {
  RunKey key{strip_invisible(text), size, outline_width, bold_passes, rtl};
  if (size == 0 || key.text.empty()) {
    LineRaster empty;
    empty.outline_width = outline_width;
    return empty;
  }
  core::ImageBudget* budget = shaper.image_budget.get();
  if (std::optional<LineRaster> kept = shaper.run_cache->find(key, budget)) return std::move(*kept);
  // Drawn with the cache unlocked, since find and insert each lock for themselves. The budget may
  // need this very cache to give up lines to make room, and that works only while its lock is
  // free.
  LineRaster line = render_line(shaper, key.text, size, outline_width, bold_passes, rtl);
  // A line the budget refused is drawn again when next asked for.
  if (line.refused) return line;
  shaper.run_cache->insert(std::move(key), line, budget);
  return line;
}

uint64_t RunCache::stamp(core::ImageBudget* budget, uint64_t current) {
  // The line that holds the budget's last stamp was the last thing used: it
  // keeps it, and a line drawn every frame reads the clock alone.
  if (current != 0 && current == m_uses && budget && current == budget->last_use()) return current;
  // Stamps keep rising even if the budget's clock is behind: with m_uses at 40 and next_use giving
  // 3 the stamp is 41, with 7 and 12 it is 12.
  uint64_t s = m_uses + 1;
  if (budget) s = std::max(s, budget->next_use());
  m_uses = s;
  return s;
}

std::optional<LineRaster> RunCache::find(const RunKey& key, core::ImageBudget* budget) {
  std::lock_guard lock(m_lock);
  const auto it = m_lines.find(key);
  if (it == m_lines.end()) return std::nullopt;
  it->second.last_use = stamp(budget, it->second.last_use);
  // The caller gets a copy that shares the pixels, so it stays valid when the entry is dropped
  // later.
  return it->second.line;
}

void RunCache::insert(RunKey key, LineRaster line, core::ImageBudget* budget) {
  // Only a line with pixels is counted, as giving up one without them would return nothing to the
  // budget.
  const bool counted = budget && (line.image || line.outline);
  // Registered once per budget; the budget keeps the cache weakly, so a
  // shaper dropped with its owner leaves nothing behind in it.
  if (counted && (m_gives_way_budget != budget || m_gives_way_to.expired())) {
    // The raw pointer tells budgets apart, and the expired check covers a new budget created at
    // the address of a dead one. shared_from_this requires the cache itself to be owned by a
    // shared_ptr.
    budget->add_give_way(shared_from_this());
    m_gives_way_to = budget->shared_from_this();
    m_gives_way_budget = budget;
  }
  Lines gone;
  {
    std::lock_guard lock(m_lock);
    // Past the limit the whole cache is emptied rather than trimmed by age; lines still needed are
    // drawn again when next asked for.
    if (m_lines.size() > kRunCacheLimit) gone.swap(m_lines);
    Entry& e = m_lines.insert_or_assign(std::move(key), Entry{std::move(line), 0, counted}).first->second;
    // Passing 0 forces a new stamp, since stamp() takes 0 as not used yet.
    e.last_use = stamp(budget, 0);
  }
  // The lines let go of return their bytes outside the lock, which giving
  // way only tries.
}

void RunCache::clear() {
  // Declared before the lock and so destroyed after it: the dropped lines are let go with the
  // mutex already free.
  Lines gone;
  std::lock_guard lock(m_lock);
  gone.swap(m_lines);
}

std::size_t RunCache::size() const {
  std::lock_guard lock(m_lock);
  return m_lines.size();
}

bool RunCache::contains(const RunKey& key) const {
  std::lock_guard lock(m_lock);
  return m_lines.contains(key);
}

std::vector<RunKey> RunCache::keys() const {
  std::lock_guard lock(m_lock);
  std::vector<RunKey> out;
  out.reserve(m_lines.size());
  for (const auto& [key, entry] : m_lines) out.push_back(key);
  return out;
}

// The copied lines share their pixels with the originals. The registration with a budget is not
// copied; the new cache registers at its own first counted insert.
std::shared_ptr<RunCache> RunCache::copy() const {
  auto out = std::make_shared<RunCache>();
  std::lock_guard lock(m_lock);
  out->m_lines = m_lines;
  out->m_uses = m_uses;
  return out;
}

// The caller must hold m_lock. Scans the whole map and returns end() when no line is counted.
RunCache::Lines::iterator RunCache::oldest_counted() {
  auto oldest = m_lines.end();
  for (auto it = m_lines.begin(); it != m_lines.end(); ++it)
    if (it->second.counted && (oldest == m_lines.end() || it->second.last_use < oldest->second.last_use)) oldest = it;
  return oldest;
}

std::optional<uint64_t> RunCache::oldest_use() {
  // A cache in use gives nothing: its lock is only tried.
  std::unique_lock lock(m_lock, std::try_to_lock);
  if (!lock) return std::nullopt;
  const auto it = oldest_counted();
  if (it == m_lines.end()) return std::nullopt;
  return it->second.last_use;
}

bool RunCache::give_oldest() {
  std::optional<Entry> gone;
  std::unique_lock lock(m_lock, std::try_to_lock);
  if (!lock) return false;
  if (const auto it = oldest_counted(); it != m_lines.end()) {
    // Moved out and erased under the lock, but destroyed only after the unlock. The bytes return
    // to the budget once no other copy of the line holds them, so true does not promise that they
    // are free already.
    gone = std::move(it->second);
    m_lines.erase(it);
  }
  lock.unlock();
  return gone.has_value();
}

float measure_width(TextShaper& shaper, std::string_view text, bool rtl, float size) {
  // Written as a negated comparison so that a NaN size also measures 0.
  if (text.empty() || !(size > 0.5f)) return 0;
  std::string clean = strip_invisible(text);
  if (clean.empty()) return 0;
  const int32_t rounded = std::clamp(font::round_i32(size), 0, 65535);
  const LineRaster line = cached_shape(shaper, clean, static_cast<uint16_t>(rounded), 0, 0, rtl);
  // A drawn line gives its shaped advance at the rounded size. Blank text and refused lines have
  // no image and go on to the estimate per character.
  if (line.has_image()) return line.advance;

  // The estimate does no shaping, so for right-to-left text with Arabic-class characters it looks
  // up the characters that arabic_forms returns.
  if (rtl && any_char(clean, is_arabic_class)) clean = arabic_forms(clean);
  float width = 0;
  for (char32_t cp : core::utf8::decode(clean)) {
    if (is_combining(cp) || is_invisible(cp)) continue;
    const auto id = face_for_char(shaper, cp);
    const ShaperFace* face = id ? face_by_id(shaper, *id) : nullptr;
    if (!face) {
      // At size 20 a character without a face counts as 20 from U+2E80 on and as 11 below that.
      width += cp > 0x2E7F ? size : 0.55f * size;
      continue;
    }
    const int32_t extent = face->shaping->ascender() - face->shaping->descender();
    const float advance = static_cast<float>(face->font->advance(face->font->glyph_id(cp)));
    // Here the size stands for the face's extent from ascender to descender: an advance of 500
    // with an extent of 1250 at size 20 adds 8. The max prevents division by a zero or negative
    // extent.
    width += size * advance / static_cast<float>(std::max(extent, 1));
  }
  return width;
}

// Breaks between characters but keeps combining marks with the character before them. Full lines
// go to `lines`; the last, unfinished one stays in `current` for the caller to continue.
void wrap_chars(TextShaper& shaper, std::string_view text, bool rtl, std::vector<std::string>& lines,
                std::string& current, float max_width, float size) {
  const std::u32string cps = core::utf8::decode(text);
  for (std::size_t i = 0; i < cps.size();) {
    std::string cluster;
    core::utf8::append(cluster, cps[i++]);
    while (i < cps.size() && is_combining(cps[i])) core::utf8::append(cluster, cps[i++]);
    if (current.empty()) {
      // An empty line takes the cluster whatever its width, so a character wider than max_width
      // gets a line to itself and the loop still advances.
      current = std::move(cluster);
    } else if (measure_width(shaper, current + cluster, rtl, size) <= max_width) {
      current += cluster;
    } else {
      lines.push_back(std::move(current));
      current = std::move(cluster);
    }
  }
}

std::vector<std::string> wrap_lines(TextShaper& shaper, std::string_view text, bool rtl, float max_width, float size) {
  // Written so that a NaN width gives the floor, not a NaN every test fails.
  const float floor_width = std::max(size, 16.0f);
  const float W = max_width > floor_width ? max_width : floor_width;
  auto width = [&](std::string_view s) { return measure_width(shaper, s, rtl, size); };
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound includes text.size(), so "a\n" gives "a" and an empty line, and an empty text gives
  // one empty line. When no newline is left, start becomes size + 1, which ends the loop.
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view part = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    while (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    if (part.empty() || width(part) <= W) {
      // A paragraph that fits is kept as it stands, trailing spaces and zero-width spaces
      // included; trimming applies to wrapped ones.
      lines.emplace_back(part);
      continue;
    }
    std::string current;
    // A word keeps its trailing spaces (they separate it from the next word)
    // but is measured without them, like a line.
    auto place = [&](std::string_view word) {
      while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.remove_prefix(1);
      const std::string_view body = trim_trailing_spaces(word);
      if (body.empty()) return;
      // `current` must be empty when place is called, because a word that fits overwrites it.
      if (width(body) <= W) {
        current = std::string(word);
        return;
      }
      wrap_chars(shaper, body, rtl, lines, current, W, size);
      // Puts back the trailing spaces that were left out of measuring, so the next word does not
      // run into this one.
      current += word.substr(body.size());
    };
    for (const std::string& word : split_words(part)) {
      // It has done its work by ending the word before it, and is left out of the wrapped lines.
      if (word == "\u200B") continue;
      if (current.empty()) {
        place(word);
        continue;
      }
      std::string candidate = current + word;
      if (width(trim_trailing_spaces(candidate)) <= W) {
        current = std::move(candidate);
      } else {
        // With room for three letters, "aaa bbb" splits into "aaa " and "bbb". The two together
        // are too wide, so "aaa" is stored without its space and "bbb" starts the next line.
        lines.emplace_back(trim_trailing_spaces(current));
        current.clear();
        place(word);
      }
    }
    if (!current.empty() && !only_white_space(current)) lines.emplace_back(trim_trailing_spaces(current));
  }
  // Reached when the text is nothing but spaces wider than W: place drops them and no line is
  // stored. Callers can rely on at least one line.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

}  // namespace gfx::shaping
