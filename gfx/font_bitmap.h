// Bitmap fonts: one font of a game's bitmap font library in a manager's slot,
// with the twelve divisor variants of every stored size and their caches.
//
// The library reader is not this layer's: a slot reads its font through
// BitmapFontSource, the little a slot needs of one library font (the stored
// sizes, and per size and glyph index the advance and the decoded bitmap).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "gfx/stroke_coverage.h"
#include "gfx/texture.h"

namespace gfx::font {

// A decoded glyph of a stored size: `width` is its pixel width and advance,
// `rows` the bitmap rows the library holds, bottom row first, each `width`
// coverage bytes (0 or 255).
struct BitmapGlyphData {
  int32_t width = 0;
  int32_t rows = 0;
  std::vector<uint8_t> coverage;
};

class BitmapFontSource {
 public:
  virtual ~BitmapFontSource() = default;
  // The cell height of each stored size, in library order.
  virtual std::vector<uint32_t> sizes() const = 0;
  // The advance of a glyph index at a stored size; nullopt when absent.
  virtual std::optional<uint16_t> advance(std::size_t size_index, uint32_t glyph_index) const = 0;
  // The decoded glyph; nullopt when absent or its data is damaged.
  virtual std::optional<BitmapGlyphData> glyph(std::size_t size_index, uint32_t glyph_index) const = 0;
};

// Cells taller than this are refused: sizes come from library files, and a
// cell is allocated as size x stride bytes.
constexpr uint32_t kMaxBitmapCell = 4096;

struct BitmapCachedGlyph {
  std::array<std::shared_ptr<const Texture>, 3> textures;
  std::array<draw::StrokeShelf, 3> strokes;  // of each texture
  int32_t width = 0, height = 0;
  float advance = 0;
};

struct BitmapVariant {
  std::unordered_map<uint32_t, BitmapCachedGlyph> glyphs;
  std::size_t size_index = 0;
  float scaled_size = 0;
  uint32_t divisor = 1;
};

struct BitmapCell {
  std::vector<uint8_t> bytes;  // size x stride, glyph at the bottom
  int32_t stride = 0;
  int32_t height = 0;
  int32_t advance = 0;
};

// A variant keeps at most this many glyph images; past it the variant's
// cache starts over. Bounds a slot's memory for text that walks the whole
// character set.
constexpr std::size_t kMaxBitmapGlyphsPerVariant = 4096;

struct BitmapFont {
  std::shared_ptr<const BitmapFontSource> source;
  std::vector<uint32_t> sizes;  // usable stored sizes (cells of at most kMaxBitmapCell)
  std::vector<std::size_t> source_index;
  std::vector<std::unordered_map<uint32_t, BitmapCell>> cells;
  std::vector<BitmapVariant> variants;
};

struct BitmapGlyphImage {
  int32_t left = 4, top = 4, width = 0, height = 0;
  float advance = 0;
  int32_t y_offset = 0;
  std::shared_ptr<const Texture> texture;
  // The strokes of the texture, in the slot's cache: valid until the slot's
  // cache next changes.
  draw::StrokeShelf* strokes = nullptr;
};

// None when the source has no usable size.
std::optional<BitmapFont> build_bitmap_font(std::shared_ptr<const BitmapFontSource> source);
uint32_t bitmap_glyph_index(uint32_t code);
float bitmap_advance(const BitmapFont& font, uint32_t code, float size);
std::optional<BitmapGlyphImage> bitmap_glyph(BitmapFont& font, uint32_t code, int32_t weight_class, float size);
void clear_bitmap_glyph_cache(BitmapFont& font);
// The stored size nearest to `size` (first on ties); 0 for a font without sizes.
float nearest_bitmap_size(const BitmapFont& font, float size);
float bitmap_size_round_down(const BitmapFont& font, float size);

}  // namespace gfx::font
