// Bitmap-font slots read from FNA font libraries written by the test writer.
#include <gtest/gtest.h>

#include "font_util.h"
#include "gfx/font_fna.h"
#include "testing/data_writers.h"
#include "testing/temp_dir.h"

namespace font_fna_test {

namespace {

using namespace gfx::font;
using testing_support::ByteVec;
using testing_support::FnaFaceSpec;
using testing_support::FnaFontSpec;
using testing_support::FnaGlyphSpec;

// An 'L' with a dot in its top right corner: any flip or shift of the rows or
// columns moves some ink.
FnaGlyphSpec mark(uint16_t w, uint32_t h) {
  FnaGlyphSpec g{w, ByteVec(std::size_t(w) * h, 0)};
  for (uint32_t y = 0; y < h; ++y) g.coverage[y * w] = 255;
  for (uint32_t x = 0; x < w; ++x) g.coverage[(h - 1) * w + x] = 255;
  g.coverage[w - 1] = 255;
  return g;
}

// A face of `size` with the space, 'A' and U+3042 (Shift-JIS 0x82A0) in their slots.
FnaFaceSpec face(uint32_t size, uint16_t space, uint16_t a, uint16_t kana) {
  FnaFaceSpec f{size, 0, std::vector<FnaGlyphSpec>(bitmap_glyph_index(0x82A0) + 1)};
  f.glyphs[0] = FnaGlyphSpec{space, ByteVec(std::size_t(space) * size, 0)};
  f.glyphs[bitmap_glyph_index('A')] = mark(a, size);
  f.glyphs[bitmap_glyph_index(0x82A0)] = mark(kana, size);
  return f;
}

FnaLibraryRef parse(const ByteVec& file) {
  auto lib = data::fna::FnaLibrary::parse(data::fna::SharedData::owned(file));
  EXPECT_TRUE(lib) << lib.error().message();
  return lib ? std::make_shared<const data::fna::FnaLibrary>(std::move(*lib)) : nullptr;
}

using font_test::sjis;

TEST(FnaFonts, SlotsDrawTheLibrarysGlyphsUprightAndMeasureTheirWidths) {
  const FnaLibraryRef lib = parse(testing_support::fna_file({{face(24, 8, 12, 24), face(16, 6, 9, 16)}}));
  ASSERT_TRUE(lib);
  FontManager m = font_test::manager();
  ASSERT_EQ(load_fnl_library(m, lib), 1);
  EXPECT_TRUE(m.edge_padding);
  ASSERT_TRUE(m.custom_slots[0]);
  BitmapFont& font = *m.custom_slots[0];

  // At a stored size the texture holds the bitmap as drawn, inside its 4-pixel border.
  for (auto [code, width, size] : {std::tuple{uint32_t{'A'}, 12, 24}, std::tuple{uint32_t{0x82A0}, 16, 16}}) {
    const auto g = bitmap_glyph(font, code, 0, static_cast<float>(size));
    ASSERT_TRUE(g && g->texture) << code;
    EXPECT_EQ(g->width, width);
    EXPECT_EQ(g->height, size);
    const FnaGlyphSpec want = mark(static_cast<uint16_t>(width), static_cast<uint32_t>(size));
    for (int32_t y = 0; y < g->texture->height; ++y)
      for (int32_t x = 0; x < g->texture->width; ++x) {
        const bool inside = x >= 4 && x < 4 + width && y >= 4 && y < 4 + size;
        const uint8_t ink = inside ? want.coverage[std::size_t(y - 4) * width + (x - 4)] : 0;
        ASSERT_EQ(gfx::texture::get_pixel(*g->texture, x, y) >> 24, ink) << code << " at " << x << "," << y;
      }
  }
  // Size 12 is the 24 face halved: each pixel the mean of a 2 x 2 block.
  const auto half = bitmap_glyph(font, 'A', 0, 12);
  ASSERT_TRUE(half);
  EXPECT_EQ(half->width, 6);
  EXPECT_EQ(half->height, 12);
  EXPECT_EQ(gfx::texture::get_pixel(*half->texture, 4, 4) >> 24, 127u);       // left stroke, one column of two
  EXPECT_EQ(gfx::texture::get_pixel(*half->texture, 9, 4) >> 24, 63u);        // the corner dot, one pixel of four
  EXPECT_EQ(gfx::texture::get_pixel(*half->texture, 6, 4 + 11) >> 24, 127u);  // the foot, one row of two

  TextStyle st;
  st.face = 256;
  st.size = 24;
  m.edge_padding = false;
  EXPECT_EQ(text_width(m, st, sjis("Aあ A")), 12.0f + 24 + 8 + 12);
  st.size = 16;
  EXPECT_EQ(text_width(m, st, sjis("Aあ")), 9.0f + 16);
  // A character the library lacks has no width in the slot.
  EXPECT_EQ(bitmap_advance(font, 0x889F, 24), 0.0f);

  // Drawn through the manager, the ink lands where the pen put it.
  gfx::Texture target = gfx::texture::new_transparent(64, 40);
  st.size = 24;
  st.color = {255, 255, 255, 255};
  draw_text(m, target, 0, sjis("A"), st, 0, 0);
  uint64_t ink = 0;
  for (std::size_t i = 3; i < target.pixels.size(); i += 4) ink += target.pixels[i] != 0;
  EXPECT_EQ(ink, std::size_t{24 + 12 - 1 + 1});  // the stroke, the foot (sharing a corner) and the dot
}

TEST(FnaFonts, DamagedGlyphsDrawNothingAndLibrariesFillAtMost32Slots) {
  ByteVec file = testing_support::fna_file({{face(16, 6, 9, 16)}});
  // Cut the file inside the last glyph's stream: the index still reads, that glyph does not.
  const FnaLibraryRef cut = parse(ByteVec(file.begin(), file.end() - 3));
  // A corrupt stream: every byte of the first glyph's data flipped.
  const data::fna::FnaGlyph& a = cut->fonts[0].faces[0].glyphs[bitmap_glyph_index('A')];
  ByteVec bad = file;
  for (uint32_t i = 0; i < a.length; ++i) bad[a.offset + i] ^= 0xFF;
  const FnaLibraryRef corrupt = parse(bad);
  struct Case {
    const char* what;
    FnaLibraryRef lib;
    uint32_t code;
  } cases[] = {{"cut", cut, 0x82A0}, {"corrupt", corrupt, 'A'}};
  for (const Case& c : cases) {
    auto font = bitmap_font_from_library(c.lib, 0);
    ASSERT_TRUE(font) << c.what;
    EXPECT_FALSE(bitmap_glyph(*font, c.code, 0, 16)) << c.what;
    EXPECT_GT(bitmap_advance(*font, c.code, 16), 0.0f) << c.what << ": the record still gives the advance";
  }
  EXPECT_FALSE(bitmap_font_from_library(cut, 1));

  FontManager m = font_test::manager();
  const auto none = load_fnl_library(m, parse(testing_support::fna_file({})));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "Font error: no fonts in .fnl library");
  EXPECT_FALSE(m.edge_padding);

  // 40 fonts fill the 32 slots; a font whose only size is over the cell limit
  // yields no slot and leaves what the slot held.
  std::vector<FnaFontSpec> many(40, FnaFontSpec{face(8, 4, 4, 8)});
  ASSERT_EQ(load_fnl_library(m, parse(testing_support::fna_file(many))), 32);
  many.resize(2);
  many[1] = FnaFontSpec{FnaFaceSpec{5000, 0, {}}};
  m.edge_padding = false;
  m.fnl_keeps_edge_padding_off = true;
  ASSERT_EQ(load_fnl_library(m, parse(testing_support::fna_file(many))), 1);
  EXPECT_FALSE(m.edge_padding);
  ASSERT_TRUE(m.custom_slots[1]);
  EXPECT_EQ(m.custom_slots[1]->sizes, std::vector<uint32_t>{8});
}

TEST(FnaFonts, LibraryFilesReadWholeOrReportWhy) {
  testing_support::TempDir dir;
  const ByteVec good = testing_support::fna_file({{face(16, 6, 9, 16)}});
  const auto lib = read_fnl_library(dir.write("Game.fnl", good).string());
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_EQ((*lib)->fonts.size(), 1u);
  FontManager m = font_test::manager();
  EXPECT_EQ(load_fnl_library(m, *lib), 1);

  struct Case {
    const char* what;
    std::string path;
    std::string message;
  } cases[] = {
      {"empty", dir.write("empty.fnl", ByteVec{}).string(),
       "Core error: Unexpected EOF at offset 0 (needed 16 bytes, remaining 0)"},
      {"not a library", dir.write("text.fnl", std::string_view("FNB\0 and more than sixteen bytes", 32)).string(),
       R"(Core error: Invalid magic: expected "FNA\\0", got [70, 78, 66, 0])"},
  };
  for (const Case& c : cases) {
    const auto r = read_fnl_library(c.path);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().message(), c.message) << c.what;
  }
  const auto missing = read_fnl_library((dir.path() / "none.fnl").string());
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("I/O error"), std::string::npos) << missing.error().message();
}

}  // namespace

}  // namespace font_fna_test
