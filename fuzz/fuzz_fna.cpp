// Fuzz target: arbitrary bytes as an FNA font library; every glyph slot of a
// parsed library decodes to a bitmap of its size or to nothing, and a font
// of one face taken into a bitmap slot draws each small glyph at its stored
// size as exactly that bitmap inside the slot's 4-pixel border.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "formats/data/fna.h"
#include "gfx/font_fna.h"

namespace {

// Glyphs larger than this are decoded but not drawn through a slot, which
// keeps each run short; the slot's size limits are the reader's and the
// texture's own.
constexpr uint64_t kMaxDrawnPixels = 64 * 64;

void check_slot(const gfx::font::FnaLibraryRef& lib, std::size_t font_index) {
  const auto& faces = lib->fonts[font_index].faces;
  auto slot = gfx::font::bitmap_font_from_library(lib, font_index);
  if (!slot || faces.size() != 1) return;
  const auto& face = faces[0];
  int budget = 16;
  for (uint32_t index = 0; index < face.glyphs.size() && budget > 0; ++index) {
    const data::fna::FnaGlyph& g = face.glyphs[index];
    if (g.offset == 0 || uint64_t(g.width) * g.height > kMaxDrawnPixels || g.width == 0) continue;
    --budget;
    // The code of glyph index `index` (single-byte codes cover indices 0..157).
    const uint32_t code = index < 95 ? index + 0x20 : (index < 158 ? index + 0x42 : 0);
    if (index >= 158) continue;
    const auto bitmap = data::fna::decode_glyph(*lib, g);
    const auto image = gfx::font::bitmap_glyph(*slot, code, 0, static_cast<float>(face.size));
    if (!bitmap) {
      if (image) __builtin_trap();
      continue;
    }
    if (!image || !image->texture) __builtin_trap();
    const gfx::Texture& t = *image->texture;
    if (t.width != int32_t(g.width) + 8 || t.height != int32_t(g.height) + 8) __builtin_trap();
    for (int32_t y = 0; y < t.height; ++y)
      for (int32_t x = 0; x < t.width; ++x) {
        const bool inside = x >= 4 && x < 4 + int32_t(g.width) && y >= 4 && y < 4 + int32_t(g.height);
        const uint8_t want = inside ? bitmap->coverage[std::size_t(y - 4) * g.width + std::size_t(x - 4)] : 0;
        if (t.row(y)[x * 4 + 3] != want) __builtin_trap();
      }
    // Smaller variants downsample the same cell; they must not fail where it did not.
    if (!gfx::font::bitmap_glyph(*slot, code, 1, static_cast<float>(face.size) / 3)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto parsed = data::fna::FnaLibrary::parse(data::fna::SharedData::owned({data, data + size}));
  if (!parsed) {
    (void)parsed.error().message();
    return 0;
  }
  const auto lib = std::make_shared<const data::fna::FnaLibrary>(std::move(*parsed));
  // A bounded number of glyphs per input keeps each run short.
  [&lib] {
    int budget = 256;
    for (const auto& font : lib->fonts)
      for (const auto& face : font.faces)
        for (const auto& g : face.glyphs) {
          if (budget-- == 0) return;
          auto bitmap = data::fna::decode_glyph(*lib, g);
          if (bitmap && bitmap->coverage.size() != std::size_t(g.width) * g.height) __builtin_trap();
        }
  }();
  for (std::size_t j = 0; j < lib->fonts.size() && j < 2; ++j) check_slot(lib, j);
  return 0;
}
