// Run shaping with HarfBuzz and the coverage masks of shaped text: a run of
// one direction and one face becomes positioned glyphs; a line's coverage
// mask is thickened for bold text, grown into an outline mask, and blended in
// a colour into a texture.
//
// A ShapingFace holds a font file's bytes and the HarfBuzz face made from
// them once, with one HarfBuzz font per requested scale, so that shaping a
// run does not parse the font's tables again. The cache changes nothing that
// can be observed: the glyphs are those of a face and font made afresh for
// the call. A ShapingFace may be shared between shapers and threads: its font
// list is behind its own lock, and HarfBuzz faces and fonts are safe to shape
// with from several threads once set up.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file.h"
#include "gfx/texture.h"

struct hb_face_t;
struct hb_font_t;

namespace gfx::shaping {

struct ShapedGlyph {
  uint32_t glyph_id = 0;
  float x_advance = 0;
  float y_advance = 0;
  float x_offset = 0;
  float y_offset = 0;
};

// A font file's bytes, mapped or in memory, kept for as long as a face uses them.
using FontBytes = core::file::HeldBytes;

class ShapingFace {
 public:
  // Null when HarfBuzz cannot make a face with glyphs from the bytes.
  static std::shared_ptr<ShapingFace> create(FontBytes data, uint32_t face_index);
  ~ShapingFace();
  ShapingFace(const ShapingFace&) = delete;
  ShapingFace& operator=(const ShapingFace&) = delete;

  const FontBytes& data() const { return m_data; }
  uint32_t face_index() const { return m_face_index; }
  uint32_t units_per_em() const { return m_units_per_em; }
  // Font-unit ascender and descender (the descender is negative).
  int32_t ascender() const { return m_ascender; }
  int32_t descender() const { return m_descender; }
  // The face has glyph outlines (a glyf, CFF or CFF2 table).
  bool has_outlines() const { return m_has_outlines; }
  // The face carries OpenType substitutions (a GSUB table): it can join
  // Arabic letters by itself.
  bool has_substitutions() const { return m_has_substitutions; }

  // A HarfBuzz font of this face at a scale, with a reference the caller
  // releases with hb_font_destroy.
  hb_font_t* font_at(int32_t scale);

 private:
  ShapingFace() = default;
  FontBytes m_data;
  uint32_t m_face_index = 0;
  hb_face_t* m_face = nullptr;
  uint32_t m_units_per_em = 1000;
  int32_t m_ascender = 0;
  int32_t m_descender = 0;
  bool m_has_outlines = false;
  bool m_has_substitutions = false;
  std::mutex m_mutex;
  std::vector<std::pair<int32_t, hb_font_t*>> m_fonts;  // oldest first
};

// A face keeps fonts of at most this many scales; text is drawn in a few
// sizes, and a script stepping through sizes must not grow the list forever.
constexpr std::size_t kMaxScalesPerFace = 16;

// HarfBuzz's scale for a pixel size: round(size * 64) clamped to 64..4194304
// (26.6 fixed point, from 1 to 65536 pixels).
int32_t scale_for_size(float size);

// Shapes one run. None for an empty text, a text of 2^31 bytes or more, empty
// face data, a size that is not a positive finite number, and when HarfBuzz
// makes no face, font or glyphs. A right-to-left run comes back in visual
// order. This form makes and drops the HarfBuzz objects for each call.
std::optional<std::vector<ShapedGlyph>> shape_run(std::span<const uint8_t> face_data, uint32_t face_index,
                                                  std::string_view text, float size, bool rtl);
// The same glyphs with the face's cached HarfBuzz objects.
std::optional<std::vector<ShapedGlyph>> shape_run(ShapingFace& face, std::string_view text, float size, bool rtl);

// ---- coverage masks: w x h bytes, row-major, 0 empty to 255 full ----
// Bytes a mask lacks (a buffer shorter than w x h) read as 0.

// Each pixel takes the greatest of itself and the `radius` pixels to its left;
// the mask grows `radius` pixels to the right. A mask with no pixels comes
// back as it is.
std::vector<uint8_t> embolden_mask(std::span<const uint8_t> mask, uint32_t w, uint32_t h, uint8_t radius);

// The mask spread by a disc of `radius` (offsets with dx² + dy² <= r(r + 1)),
// (w + 2r) x (h + 2r); null when w, h or the radius is 0.
std::shared_ptr<const std::vector<uint8_t>> edge_mask(std::span<const uint8_t> mask, uint32_t w, uint32_t h,
                                                      uint8_t radius);

struct ClipRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x0 <= x < x1, y0 <= y < y1
};

// Source-over blending of the mask in one colour (packed R low) into the
// target with its top-left corner at (x, y), inside the clip rectangle.
void blend_mask(Texture& target, std::span<const uint8_t> mask, uint32_t w, uint32_t h, int32_t x, int32_t y,
                const ClipRect& clip, uint32_t color);

}  // namespace gfx::shaping
