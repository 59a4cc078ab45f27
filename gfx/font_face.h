// Outline font faces: the shared font object read from TrueType and OpenType
// bytes by FreeType (character map, glyph ids, advances, kern-table kerning,
// outline segments) and the FontFace a font manager holds with its glyph
// caches.
//
// FreeType reads the files; it does not draw. Outlines come out as segments in
// font units and go through our own coverage rasteriser (font_raster.h), so a
// glyph's pixels do not depend on the FreeType version.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/file.h"
#include "gfx/error.h"
#include "gfx/glyph_cache.h"

namespace gfx::font {

// One outline segment in font units (y up). Line uses p[0] (the end), Quad p[0]
// (control) and p[1], Cubic p[0..2]; each starts where the previous ended, and
// Move starts a contour at p[0].
struct Segment {
  enum class Kind : uint8_t { Move, Line, Quad, Cubic };
  Kind kind = Kind::Move;
  std::array<std::array<float, 2>, 3> p{};
};

struct GlyphOutline {
  int32_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // bounding box, font units
  std::vector<Segment> segments;
};

// The parsed font: immutable from outside and shared by every face made from
// it (in several managers and the default-font cache). FreeType's face object
// keeps a current glyph slot, so each query takes the font's own lock; two
// games in one process may draw with the same font at once.
class SharedFont {
 public:
  // FreeType reads the bytes for as long as the font lives, which keeps them.
  static GfxResult<std::shared_ptr<SharedFont>> create(core::file::HeldBytes bytes, uint32_t face_index);
  ~SharedFont();
  SharedFont(const SharedFont&) = delete;
  SharedFont& operator=(const SharedFont&) = delete;

  // Units per em; nullopt when the font gives none.
  std::optional<uint32_t> units_per_em() const { return m_units_per_em; }
  uint32_t glyph_id(uint32_t code) const;
  // Horizontal advance in font units (0 when the glyph gives none).
  int32_t advance(uint32_t glyph) const;
  // Kerning from the font's kern table, in font units (0 without one).
  int32_t kerning(uint32_t left, uint32_t right) const;
  bool has_kerning() const { return m_has_kerning; }
  // The outline of a glyph; nullopt for a glyph without one (a space).
  std::optional<GlyphOutline> outline(uint32_t glyph) const;
  // The same outline's bounding box alone (segments left empty), without
  // walking its segments: for a glyph measured and not drawn.
  std::optional<GlyphOutline> outline_box(uint32_t glyph) const;

  // The FreeType face, for tests and benchmarks that compare with FreeType's
  // own renderer. Take lock() around any use.
  void* ft_face() const { return m_face; }
  std::mutex& lock() const { return m_mutex; }

 private:
  SharedFont() = default;
  core::file::HeldBytes m_bytes;  // FreeType reads from these for the face's life
  void* m_library = nullptr;     // FT_Library
  void* m_face = nullptr;        // FT_Face
  std::optional<uint32_t> m_units_per_em;
  bool m_has_kerning = false;
  mutable std::mutex m_mutex;
};

struct FontFace {
  // The glyph caches, one per size (glyph_cache.h); a copy of the face
  // starts with empty ones.
  FaceCacheRef caches;
  std::shared_ptr<SharedFont> font;
  bool has_hangul = false;
  bool has_cyrillic = false;

  bool has_glyph(uint32_t code) const;
  // A face for another manager: the same font and flags, no glyph caches.
  FontFace copy() const { return FontFace{{}, font, has_hangul, has_cyrillic}; }
};

// A file name as path and face number: "a.ttc:2" is face 2 of a.ttc. Only a
// non-empty run of decimal digits that fits 32 bits after the last colon,
// with a non-empty path before it, counts; anything else is all path, face 0.
std::pair<std::string, uint32_t> split_face_index(std::string_view name);

// The largest font file the face readers take: FreeType's and HarfBuzz's
// tables sit at 32-bit offsets, and HarfBuzz takes a file's length as an
// unsigned int.
inline constexpr uint64_t kMaxFontFileBytes = UINT32_MAX;

// Font files up to this size are read whole into memory (core::file::
// hold_all): a host or a desktop user may rewrite or cut a font file in place
// while a game draws, and a mapped file read past its new end kills the whole
// process. The largest collections a system ships (the CJK ones) are some 20
// to 60 MB, so every real font is read; only a larger collection is mapped,
// costing the pages of the faces used rather than its whole size, and is to
// be replaced by a rename, not rewritten in place.
inline constexpr uint64_t kReadWholeFontBytes = uint64_t{128} << 20;

GfxResult<FontFace> load_face(core::file::HeldBytes bytes, uint32_t face_index);
GfxResult<FontFace> load_face(std::vector<uint8_t> bytes, uint32_t face_index);
// The font file of "path" or "path:N" (split_face_index), read whole or,
// past kReadWholeFontBytes, mapped.
GfxResult<FontFace> load_face_file(std::string_view spec);

// The two script flags of a FontFace (Hangul: U+AC00; Cyrillic: U+042F,
// U+044F and U+0451), asked of a font file without reading it whole:
// FreeType reads only the tables it needs. Looking through large system
// collections for one that has a script costs a few pages per file this way.
// None when the file does not open (or is no regular file) or is no font with
// a Unicode map.
struct ScriptCoverage {
  bool hangul = false;
  bool cyrillic = false;
};
std::optional<ScriptCoverage> file_script_coverage(const std::filesystem::path& path, uint32_t face_index);

bool is_scalar_value(uint32_t code);

}  // namespace gfx::font
