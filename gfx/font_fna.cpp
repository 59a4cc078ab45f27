// Bitmap-font slots over the FNA font library reader.
#include "gfx/font_fna.h"

#include <utility>
#include <vector>

#include "core/file.h"
#include "core/try.h"

namespace gfx::font {

namespace {

// Glyph offsets in a library are 32-bit, so no part of a larger file could
// be addressed: a bigger file is refused before it is read.
constexpr uint64_t kMaxLibraryBytes = uint64_t{1} << 32;

}  // namespace

FnaFontSource::FnaFontSource(FnaLibraryRef library, std::size_t font) : m_library(std::move(library)), m_font(font) {}

std::vector<uint32_t> FnaFontSource::sizes() const {
  std::vector<uint32_t> out;
  for (const data::fna::FnaFace& face : m_library->fonts[m_font].faces) out.push_back(face.size);
  return out;
}

const data::fna::FnaGlyph* FnaFontSource::record(std::size_t size_index, uint32_t glyph_index) const {
  const auto& faces = m_library->fonts[m_font].faces;
  if (size_index >= faces.size() || glyph_index >= faces[size_index].glyphs.size()) return nullptr;
  const data::fna::FnaGlyph& g = faces[size_index].glyphs[glyph_index];
  return g.offset != 0 ? &g : nullptr;
}

std::optional<uint16_t> FnaFontSource::advance(std::size_t size_index, uint32_t glyph_index) const {
  const data::fna::FnaGlyph* g = record(size_index, glyph_index);
  if (!g) return std::nullopt;
  return g->width;
}

std::optional<BitmapGlyphData> FnaFontSource::glyph(std::size_t size_index, uint32_t glyph_index) const {
  const data::fna::FnaGlyph* g = record(size_index, glyph_index);
  if (!g) return std::nullopt;
  auto bitmap = data::fna::decode_glyph(*m_library, *g);
  if (!bitmap) return std::nullopt;
  // The reader hands rows top to bottom; a slot takes them as the file keeps
  // them, bottom row first.
  const std::size_t w = bitmap->width, h = bitmap->height;
  BitmapGlyphData out{static_cast<int32_t>(w), static_cast<int32_t>(h), std::vector<uint8_t>(w * h)};
  for (std::size_t i = 0; i < h; ++i)
    std::copy_n(bitmap->coverage.begin() + static_cast<std::ptrdiff_t>((h - 1 - i) * w), w,
                out.coverage.begin() + static_cast<std::ptrdiff_t>(i * w));
  return out;
}

std::optional<BitmapFont> bitmap_font_from_library(const FnaLibraryRef& library, std::size_t font) {
  if (!library || font >= library->fonts.size()) return std::nullopt;
  return build_bitmap_font(std::make_shared<const FnaFontSource>(library, font));
}

GfxResult<int32_t> load_fnl_library(FontManager& m, const FnaLibraryRef& library) {
  std::vector<std::shared_ptr<const BitmapFontSource>> fonts;
  if (library) {
    const std::size_t n = std::min(library->fonts.size(), kBitmapSlots);
    for (std::size_t j = 0; j < n; ++j) fonts.push_back(std::make_shared<const FnaFontSource>(library, j));
  }
  return load_bitmap_library(m, fonts);
}

GfxResult<FnaLibraryRef> read_fnl_library(const std::string& path) {
  std::vector<uint8_t> bytes = TRY(core::file::read_all(path, kMaxLibraryBytes));
  data::fna::FnaLibrary library = TRY(data::fna::FnaLibrary::parse(data::fna::SharedData::owned(std::move(bytes))));
  return std::make_shared<const data::fna::FnaLibrary>(std::move(library));
}

}  // namespace gfx::font
