// Bitmap fonts from a game's FNA font library (".fnl"): one library font as
// the source of a manager's bitmap slot, and loading a whole library into the
// slots.
//
// The slots share the parsed library: each source holds it, so its bytes stay
// alive while any slot reads glyphs from them, and a glyph's bitmap is
// inflated only when the slot first draws it.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "formats/data/fna.h"
#include "gfx/error.h"
#include "gfx/font.h"
#include "gfx/font_bitmap.h"

namespace gfx::font {

using FnaLibraryRef = std::shared_ptr<const data::fna::FnaLibrary>;

// Font `font` of a library: its faces are the stored sizes, in library order.
class FnaFontSource final : public BitmapFontSource {
 public:
  // The font must exist in the library.
  FnaFontSource(FnaLibraryRef library, std::size_t font);
  std::vector<uint32_t> sizes() const override;
  // The glyph's width, for slots whose bitmap offset is not 0.
  std::optional<uint16_t> advance(std::size_t size_index, uint32_t glyph_index) const override;
  // Nothing when the slot is empty, its bytes lie outside the file or do not
  // inflate to the exact size.
  std::optional<BitmapGlyphData> glyph(std::size_t size_index, uint32_t glyph_index) const override;

 private:
  const data::fna::FnaGlyph* record(std::size_t size_index, uint32_t glyph_index) const;

  FnaLibraryRef m_library;
  std::size_t m_font;
};

// The bitmap font of library font `font`; none when the library has no such
// font or the font has no usable size.
std::optional<BitmapFont> bitmap_font_from_library(const FnaLibraryRef& library, std::size_t font);

// Takes the library's first 32 fonts into the manager's bitmap slots (slot j
// from font j) and answers how many were filled; "no fonts in .fnl library"
// for a library without fonts, leaving the manager as it was.
GfxResult<int32_t> load_fnl_library(FontManager& m, const FnaLibraryRef& library);

// The font library file at `path`, read whole and parsed. The errors are the
// read's and the reader's (an empty file is the reader's end-of-data error).
GfxResult<FnaLibraryRef> read_fnl_library(const std::string& path);

}  // namespace gfx::font
