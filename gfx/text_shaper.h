// The text shaper: free UTF-8 text (translations, laid-out parts text) drawn
// with TrueType/OpenType faces chosen per character and shaped with HarfBuzz,
// independent of the game's own fonts.
//
// A TextShaper holds a primary face, a secondary (translation) face, fallback
// faces found from registered files and the system font folders, a language,
// a text scale and a cache of rendered lines. A line is split into
// directional runs, each run into face runs, each face run shaped and its
// glyph outlines rasterised by our own coverage rasteriser into one coverage
// image, thickened for bold and grown into an outline image. Every change of
// faces, language or scale empties the cache, so no cached line outlives the
// faces it was drawn with; settings set again to the same value keep it.
//
// A shaper belongs to its owner (the graphics context or a part) and is used
// under that owner's lock. Its faces share their font objects, which lock
// themselves, and its run cache has a lock of its own for giving way to the
// image budget.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/copied_ref.h"
#include "core/fast_mutex.h"
#include "core/image_budget.h"
#include "gfx/font_face.h"
#include "gfx/shape.h"

namespace gfx::shaping {

// One loaded font face of the shaper.
struct ShaperFace {
  std::string path;
  FontBytes bytes;
  std::shared_ptr<font::SharedFont> font;  // glyph ids, advances, outlines
  std::shared_ptr<ShapingFace> shaping;    // the HarfBuzz face for shaping
  uint32_t index = 0;
  // The face has OpenType substitutions: it joins Arabic letters itself, so a
  // primary face without them leaves Arabic to the other faces.
  bool tables_flag = false;

  bool has_glyph(char32_t cp) const { return font && font->glyph_id(cp) != 0; }
};

// None when the file cannot be read or is not a font. The file is read whole
// or, past font::kReadWholeFontBytes, mapped (core::file::hold_all), up to
// the largest the face readers take (font::kMaxFontFileBytes), and its bytes
// are shared by the face's FreeType and HarfBuzz sides.
std::optional<ShaperFace> load_face_file(std::string_view path, uint32_t index);

// The candidate fallback font files: for each given path a folder's entries
// with the extension ttf, otf or ttc (any case, sorted by path bytes; no
// subfolders are searched), or the path itself when it names a file; a path
// that names nothing is passed over. Then the fixed system font files, which
// are left to the loader to skip where they do not exist.
std::vector<std::string> fallback_font_paths(const std::vector<std::string>& paths);

bool is_cjk_font_name(std::string_view path);

// A rendered line: coverage images with their place relative to the pen start
// on the baseline (y downwards).
struct LineRaster {
  std::shared_ptr<const std::vector<uint8_t>> image;  // width x height, null for no image
  uint64_t width = 0;
  uint64_t height = 0;
  // The outline grown from the image, (width + 2 outline_width) squared up the
  // same way, with its corner outline_width pixels above and left of the
  // image's; null without an outline.
  std::shared_ptr<const std::vector<uint8_t>> outline;
  uint8_t outline_width = 0;
  int32_t left = 0;
  int32_t top = 0;
  float advance = 0;

  // The run's image budget had no room for the line: it keeps only its
  // advance and is not cached.
  bool refused = false;

  bool has_image() const { return image && width > 0 && height > 0; }
};

struct RunKey {
  std::string text;
  uint16_t size = 0;
  uint8_t outline_width = 0;
  uint8_t bold_passes = 0;
  bool rtl = false;
  bool operator==(const RunKey&) const = default;
};

struct RunKeyHash {
  std::size_t operator()(const RunKey& k) const;
};

// The run cache is emptied when it holds more than this many lines and one
// more is added: a bound on its memory, well above the lines a screen of
// text needs.
constexpr std::size_t kRunCacheLimit = 2048;

// The run cache: rendered lines by run key. A line can always be drawn
// again, so the lines counted in the run's image budget give way to any of
// its reservations (core::ImageBudget::GiveWay), the line used longest ago
// first among them and the glyph caches' sizes. Such a reservation may come
// from any thread while the shaper's owner uses the cache: the cache sits
// behind a lock of its own, which giving way only tries (it gives nothing
// while the cache is in use), and no reservation is made while it is held.
class RunCache final : public core::ImageBudget::GiveWay, public std::enable_shared_from_this<RunCache> {
 public:
  RunCache() = default;
  RunCache(const RunCache&) = delete;
  RunCache& operator=(const RunCache&) = delete;

  // The line kept for the key, stamped as used now (from `budget`'s clock
  // when one is given); none when none is kept.
  std::optional<LineRaster> find(const RunKey& key, core::ImageBudget* budget);
  // Keeps the line, emptying the cache first when it holds more than
  // kRunCacheLimit lines. A line with an image drawn with a budget gives way
  // to that budget's reservations from then on.
  void insert(RunKey key, LineRaster line, core::ImageBudget* budget);
  void clear();
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  bool contains(const RunKey& key) const;
  // The keys kept, in no order.
  std::vector<RunKey> keys() const;
  // A new cache holding the lines these hold (the images shared).
  std::shared_ptr<RunCache> copy() const;

  std::optional<uint64_t> oldest_use() override;
  bool give_oldest() override;

 private:
  struct Entry {
    LineRaster line;
    uint64_t last_use = 0;
    // Its image counts in the budget: only such a line makes room by going.
    bool counted = false;
  };
  using Lines = std::unordered_map<RunKey, Entry, RunKeyHash>;
  Lines::iterator oldest_counted();
  // A use stamp for a line whose stamp was `current`: the same one while
  // nothing was stamped since.
  uint64_t stamp(core::ImageBudget* budget, uint64_t current);

  mutable core::FastMutex m_lock;
  Lines m_lines;
  uint64_t m_uses = 0;
  // The budget the lines give way to, once one was drawn with (the address
  // alone could be a later budget's at the same place).
  std::weak_ptr<core::ImageBudget> m_gives_way_to;
  const core::ImageBudget* m_gives_way_budget = nullptr;
};

// What a TextShaper holds of its run cache: a copied shaper starts with a
// copy of it, as it would copy a map of lines.
using RunCacheRef = core::CopiedRef<RunCache>;

// Face ids: the primary face, the secondary face, 0 and up a fallback face.
constexpr int32_t kPrimaryFace = -2;
constexpr int32_t kSecondaryFace = -1;

struct TextShaper {
  std::vector<std::string> fallback_paths;
  std::vector<ShaperFace> fallback_faces;
  std::optional<ShaperFace> primary;
  std::optional<ShaperFace> secondary;
  std::optional<std::string> language;
  RunCacheRef run_cache;
  float text_scale = 1.0f;
  bool fallbacks_loaded = false;
  // The path and face index the secondary face was last asked for, whether or
  // not it loaded; the per-frame sync compares with this.
  std::optional<std::pair<std::string, uint32_t>> secondary_request;
  // The run's budget of decoded images and text pictures, which the cached
  // lines and the rasteriser's buffers count in; none counts nothing.
  std::shared_ptr<core::ImageBudget> image_budget;
  // A line was refused for the budget and told so, since the cache was last
  // emptied for a change of faces, language or scale.
  bool refusal_told = false;
};

// The translation state's font settings, read each frame.
struct TranslationFonts {
  std::optional<std::string> target_language;
  std::optional<std::string> font_path;
  int32_t face_index = 0;
  std::vector<std::string> fallback_paths;
};

void set_primary_font(TextShaper& shaper, std::optional<std::string_view> path, uint32_t face_index);
void set_secondary_font(TextShaper& shaper, std::optional<std::string_view> path, uint32_t face_index);
void set_language(TextShaper& shaper, std::optional<std::string_view> language);
void add_fallback_font(TextShaper& shaper, std::string_view path);
void sync_translation_fonts(TextShaper& shaper, const TranslationFonts& settings);
// A NaN or infinite scale counts as 1; others are clamped to 0.5..2.5.
void set_text_scale(TextShaper& shaper, float scale);

// The face that draws a character, or none.
std::optional<int32_t> face_for_char(TextShaper& shaper, char32_t cp);
const ShaperFace* face_by_id(const TextShaper& shaper, int32_t id);

// Renders one line. Sizes above the font manager's largest size are drawn at
// that size, and a line whose image would pass the engine's image limit keeps
// only its advance; so does one the image budget has no room for (refused,
// the first such line told).
LineRaster render_line(TextShaper& shaper, std::string_view text, uint16_t size, int32_t outline_width,
                       uint8_t bold_passes, bool rtl);

// Invisible characters (soft hyphen, zero-width space, direction marks and
// embeddings, word joiner, isolates, BOM) removed.
std::string strip_invisible(std::string_view text);

LineRaster cached_shape(TextShaper& shaper, std::string_view text, uint16_t size, uint8_t outline_width,
                        uint8_t bold_passes, bool rtl);
float measure_width(TextShaper& shaper, std::string_view text, bool rtl, float size);
std::vector<std::string> wrap_lines(TextShaper& shaper, std::string_view text, bool rtl, float max_width, float size);
void wrap_chars(TextShaper& shaper, std::string_view text, bool rtl, std::vector<std::string>& lines,
                std::string& current, float max_width, float size);

}  // namespace gfx::shaping
