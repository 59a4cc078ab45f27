// FNA bitmap font libraries (".fnl"): fonts of fixed-size faces, each face a
// table of glyph slots whose 1-bit bitmaps are zlib streams at file offsets.
//
// The reader checks only the index; glyph bitmaps stay in the file's shared
// bytes, which the library keeps, and are inflated one at a time when a glyph
// is drawn. A bitmap that lies outside the file or does not inflate to its
// exact size draws as an empty glyph.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/buffer.h"

namespace data::fna {

using core::Buffer;
using core::Bytes;
using core::CoreResult;

// Bytes shared with their owner (a file map or a block), kept alive by it.
struct SharedData {
  std::shared_ptr<const void> owner;
  Bytes bytes;

  static SharedData owned(std::vector<uint8_t> block);
};

struct FnaGlyph {
  uint32_t height = 0;  // the face's size
  uint32_t offset = 0;  // absolute file offset of the zlib stream; 0: empty slot
  uint32_t length = 0;
  uint16_t width = 0;
  friend bool operator==(const FnaGlyph&, const FnaGlyph&) = default;
};

struct FnaFace {
  std::vector<FnaGlyph> glyphs;  // in slot order
  uint32_t size = 0;             // pixel height of every glyph
  uint32_t face_word = 0;
  friend bool operator==(const FnaFace&, const FnaFace&) = default;
};

struct FnaFont {
  std::vector<FnaFace> faces;
  friend bool operator==(const FnaFont&, const FnaFont&) = default;
};

// One decoded glyph: coverage 0 or 255 per pixel, rows top to bottom.
struct GlyphBitmap {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> coverage;
};

class FnaLibrary {
 public:
  std::vector<FnaFont> fonts;
  SharedData data;
  uint32_t header_word1 = 0, header_word2 = 0, index_size = 0;

  static CoreResult<FnaLibrary> parse(SharedData data);
  static CoreResult<FnaFont> parse_font(Buffer& index);
};

bool matches(Bytes bytes);
// The glyph slot of a character code of the game (a byte, or a Shift-JIS lead
// byte times 256 plus its trail byte); codes without a slot give 0, the space.
uint32_t glyph_slot(uint32_t code);
// The glyph of a character in a face, or nothing for an empty slot.
std::optional<FnaGlyph> find_glyph(const FnaFace& face, uint32_t code);
// The glyph's bitmap, or nothing when its bytes are not a valid bitmap.
std::optional<GlyphBitmap> decode_glyph(const FnaLibrary& library, const FnaGlyph& glyph);

}  // namespace data::fna
