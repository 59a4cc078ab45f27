// Fuzz target: arbitrary bytes as a font file (FreeType's parse, our outline
// walk and coverage rasteriser, the glyph cells) and as game text in every
// encoding and as UTF-8 (the character walks, measuring and drawing).
// Properties: every glyph image is its cell plus the 4-pixel margin, the
// cell worked out without drawing the glyph is the cell it is drawn in (and
// there exactly when it is drawn), and widths are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gfx/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace gfx::font;
  std::vector<uint8_t> bytes(data, data + size);
  FontFace face;
  if (auto f = load_face(bytes, 0)) face = std::move(*f);
  FontManager m = make_manager(face.copy(), face.copy());
  for (uint32_t code : {0x20u, 0x41u, 0x3042u, 0x6F22u, 0x10FFFFu}) {
    for (float px : {1.0f, 13.0f, 48.0f}) {
      const int32_t wclass = static_cast<int32_t>(code % 3);
      const GlyphRef cell = face_cell(m.gothic, code, wclass, code == 0x41, px);
      const GlyphRef g = face_glyph(m.gothic, code, wclass, code == 0x41, px);
      if (g.image && (g.image->width != g.cell_width + 8 || g.image->height != g.cell_height + 8)) __builtin_trap();
      if ((g.image != nullptr) != (cell.cell_width != 0)) __builtin_trap();
      if (g.image && (cell.cell_width != g.cell_width || cell.cell_height != g.cell_height ||
                      cell.baseline_shift != g.baseline_shift ||
                      !(cell.advance == g.advance || (std::isnan(cell.advance) && std::isnan(g.advance)))))
        __builtin_trap();
    }
  }
  gfx::Texture target = gfx::texture::new_transparent(64, 32);
  TextStyle st;
  st.size = 12;
  st.edge_left = 1;
  const std::span<const uint8_t> text(data, std::min<std::size_t>(size, 256));
  for (uint8_t enc = 0; enc <= 4; ++enc) {
    m.encoding = static_cast<core::TextEncoding>(enc);
    if (!std::isfinite(text_width(m, st, text))) __builtin_trap();
    draw_text(m, target, 0, text, st, 0, static_cast<uint8_t>(enc % 4));
  }
  const std::string_view utf8(reinterpret_cast<const char*>(text.data()), text.size());
  if (!std::isfinite(measure_utf8_text(m, st, utf8))) __builtin_trap();
  draw_utf8_text(m, target, 0, utf8, st, 0, 0);
  return 0;
}
