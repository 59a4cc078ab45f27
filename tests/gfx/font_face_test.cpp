// Outline faces: loading, face names, face choice, the coverage rasteriser
// against FreeType's own renderer, and kerning.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "core/utf8.h"
#include "font_util.h"
#include "gfx/font.h"
#include "gfx/font_raster.h"
#include "gfx/text_shaper.h"
#include "testing/child_process.h"
#include "testing/font_writers.h"

namespace font_face_test {

namespace {

using namespace gfx::font;

TEST(FontFace, SplitFaceIndexTakesOnlyATrailingDecimalNumber) {
  struct Row {
    const char* name;
    const char* path;
    uint32_t index;
  } rows[] = {
      {"/fonts/a.ttc:2", "/fonts/a.ttc", 2},
      {"/fonts/a.ttc:", "/fonts/a.ttc:", 0},
      {":3", ":3", 0},
      {"C:\\fonts\\b.ttf", "C:\\fonts\\b.ttf", 0},
      {"x.ttc:99999999999", "x.ttc:99999999999", 0},
      {"x.ttc:+1", "x.ttc:+1", 0},
      {"x.ttc:4294967295", "x.ttc", 4294967295u},
      {"a:b:7", "a:b", 7},
      {"x.ttc:4294967296", "x.ttc:4294967296", 0},
      {"x.ttc::1", "x.ttc:", 1},
      {"x.ttc:007", "x.ttc", 7},
  };
  for (const Row& r : rows) {
    const auto [path, index] = split_face_index(r.name);
    EXPECT_EQ(path, r.path) << r.name;
    EXPECT_EQ(index, r.index) << r.name;
  }
}

TEST(FontFace, LoadsFacesAndRefusesWhatIsNoFont) {
  const FontFace gothic = font_test::load(font_test::kGothicFile);
  ASSERT_TRUE(gothic.font);
  EXPECT_FALSE(gothic.has_hangul);
  EXPECT_TRUE(gothic.has_cyrillic);
  EXPECT_TRUE(gothic.has_glyph(0x3042));
  EXPECT_FALSE(gothic.has_glyph(0xD800));

  const auto junk = load_face(std::vector<uint8_t>(64, 0x41), 0);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, gfx::GfxError::Kind::Font);
  EXPECT_EQ(junk.error().text.rfind("freetype: ", 0), 0u) << junk.error().text;

  const auto missing = load_face_file("/nonexistent/font.ttf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, gfx::GfxError::Kind::Io);
  // A face number past the collection's faces is a parse error.
  const auto past = load_face_file(std::string(font_test::kGothicFile) + ":3");
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().kind, gfx::GfxError::Kind::Font);
}

// A font collection larger than any system ships (300 MB, its second face
// past 256 MiB) is mapped rather than read: each face loads and draws from
// its own tables, and the shaper takes it too. A file as large that is no
// font is still refused.
TEST(FontFace, AHugeCollectionIsMappedAndEachFaceLoads) {
  const testing_support::TempDir dir;
  const std::vector<uint8_t> ttf = testing_support::read_file(font_test::kGothicFile);
  ASSERT_FALSE(ttf.empty());
  constexpr uint64_t kFileBytes = 300'000'000;
  const auto path = dir.path() / "huge.ttc";
  ASSERT_TRUE(testing_support::write_spread_collection(path, ttf, {64, 280'000'000}, kFileBytes));
  ASSERT_EQ(std::filesystem::file_size(path), kFileBytes);
  for (const char* face : {":0", ":1"}) {
    const auto loaded = load_face_file(path.string() + face);
    ASSERT_TRUE(loaded) << face << ": " << loaded.error().message();
    EXPECT_TRUE(loaded->has_glyph(0x3042)) << face;
    EXPECT_TRUE(loaded->font->outline(loaded->font->glyph_id(0x3042))) << face;
  }
  const auto shaped = gfx::shaping::load_face_file(path.string(), 1);
  ASSERT_TRUE(shaped);
  EXPECT_TRUE(shaped->has_glyph(0x3042));
  const auto blank = dir.path() / "blank.ttc";
  { std::ofstream(blank, std::ios::binary).put('\0'); }
  std::filesystem::resize_file(blank, kFileBytes);
  const auto refused = load_face_file(blank.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, gfx::GfxError::Kind::Font);
}

// A font file of a few MB that a host or a desktop user cuts short in place
// (to 1 MB) while a game draws with it: the faces loaded from it, a font
// manager's and the text shaper's, draw glyphs they never drew before from
// the bytes they read, and the run goes on (a mapped file read past its new
// end would end the whole process). In a child process, which such a fault
// would end instead of the test.
TEST(FontFace, AFontFileCutInPlaceWhileGlyphsAreDrawnLeavesTheRunAlive) {
  const testing_support::TempDir dir;
  const std::vector<uint8_t> ttf = testing_support::read_file(font_test::kGothicFile);
  ASSERT_GT(ttf.size(), uint64_t{2} << 20);
  const std::filesystem::path path = dir.write("gothic.ttf", ttf);
  const auto outcome = testing_support::run_in_child(60, [&] {
    auto face = load_face_file(path.string());
    auto shaper_face = gfx::shaping::load_face_file(path.string(), 0);
    if (!face || !shaper_face) return 2;
    FontManager m = make_manager(std::move(*face), font_test::load(font_test::kMinchoFile));
    gfx::shaping::TextShaper shaper;
    shaper.primary = std::move(*shaper_face);
    if (!rasterise_glyph(m, 0, 0x4E00, 0, false, 24).image) return 3;
    if (!gfx::shaping::render_line(shaper, "\u4e00", 24, 0, 0, false).has_image()) return 3;
    // Ideographs the font has, from all over its range, none drawn yet.
    std::vector<uint32_t> codes;
    for (uint32_t code = 0x4E01; code < 0x9FA0; code += 37)
      if (m.gothic.has_glyph(code)) codes.push_back(code);
    if (codes.size() < 200) return 4;
    // Cut short in place: the same file, most of its glyph outlines gone.
    if (::truncate(path.c_str(), 1 << 20) != 0) return 5;
    std::size_t drawn = 0;
    for (const uint32_t code : codes) {
      drawn += rasterise_glyph(m, 0, code, 0, false, 24).image ? 1 : 0;
      drawn += gfx::shaping::render_line(shaper, core::utf8::of(code), 24, 0, 0, false).has_image() ? 1 : 0;
    }
    // Every one of them drawn, from the bytes the faces hold.
    return drawn == 2 * codes.size() ? 0 : 6;
  });
  ASSERT_TRUE(outcome.exit_code.has_value()) << "the process was ended while it drew";
  EXPECT_EQ(*outcome.exit_code, 0);
}

TEST(FontManager, NamesWeightClassesAndTextScale) {
  FontManager m = font_test::manager();
  struct NameRow {
    const char* name;
    int32_t before, after;
  } names[] = {
      {"MINCHO", 0, 1},    {"Gothic", 1, 0},    {"ms mincho", 0, 1},  {"MS Gothic", 1, 0},
      {"ms serif!", 1, 1}, {"ＭＳ 明朝", 0, 1}, {"xxゴシック", 1, 0}, {"Arial Unicode ゴシック", 1, 0},
      {"Helvetica", 1, 1},
  };
  for (const NameRow& r : names) {
    m.draw_face = r.before;
    face_by_name(m, r.name);
    EXPECT_EQ(m.draw_face, r.after) << r.name;
  }
  const uint8_t sjis_gothic[] = {0x82, 0x6C, 0x82, 0x72, 0x20, 0x83, 0x53, 0x83, 0x56, 0x83, 0x62, 0x83, 0x4E, 0, 0x99};
  m.draw_face = 1;
  set_face_by_name(m, sjis_gothic);
  EXPECT_EQ(m.draw_face, 0);
  const uint8_t bad_utf8[] = {0xFF, 'm', 'i'};
  m.draw_face = 1;
  set_face_by_name(m, bad_utf8);
  EXPECT_EQ(m.draw_face, 1);

  const std::pair<int32_t, int32_t> classes[] = {{400, 0},  {550, 0},  {551, 1},  {999, 1},
                                                 {1000, 0}, {1550, 1}, {1551, 2}, {2000, 1}};
  for (auto [w, c] : classes) EXPECT_EQ(weight_class(w), c) << w;

  const std::pair<float, float> scales[] = {{3.0f, 2.5f}, {0.1f, 0.5f}, {INFINITY, 1.0f}, {NAN, 1.0f}, {1.25f, 1.25f}};
  for (auto [in, out] : scales) {
    set_text_scale(m, in);
    EXPECT_EQ(m.text_scale, out) << in;
  }
}

TEST(FontManager, FaceChoiceFollowsCoverageAndScriptPreference) {
  FontManager m = font_test::manager();
  // Both faces have あ; a character neither has stays with the requested face.
  EXPECT_EQ(face_for_char(m, 0, 0x3042), 0);
  EXPECT_EQ(face_for_char(m, 1, 0x3042), 1);
  EXPECT_EQ(face_for_char(m, 7, 0x3042), 0);
  EXPECT_EQ(face_for_char(m, 1, 0x10FFFD), 1);
  EXPECT_EQ(face_for_char(m, 0, 0xD800), 0);
  // A Cyrillic secondary face wins in a CP1251 game only when the requested face lacks Cyrillic.
  FontFace no_cyrillic = m.gothic.copy();
  no_cyrillic.has_cyrillic = false;
  m.gothic = no_cyrillic;
  add_fallback_face(m, font_test::load(font_test::kKernFile));
  m.encoding = core::TextEncoding::Cp1251;
  EXPECT_EQ(face_for_char(m, 0, 0x042F), 2);
  m.encoding = core::TextEncoding::ShiftJis;
  EXPECT_EQ(face_for_char(m, 0, 0x042F), 0);
  // The override face answers first for what it has.
  set_override_face(m, font_test::load(font_test::kKernFile));
  EXPECT_EQ(face_for_char(m, 1, 'A'), -1);
  EXPECT_EQ(face_for_char(m, 1, 0x3042), 1);
}

// FreeType's own grey rendering of the same unhinted outline at the same size.
struct FtBitmap {
  int32_t left = 0, top = 0, width = 0, height = 0;
  std::vector<uint8_t> bytes;
};
FtBitmap freetype_render(const FontFace& face, uint32_t code, int32_t px) {
  std::lock_guard lock(face.font->lock());
  FT_Face f = static_cast<FT_Face>(face.font->ft_face());
  FtBitmap out;
  if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(px)) != 0) return out;
  if (FT_Load_Char(f, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return out;
  if (FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) return out;
  const FT_Bitmap& b = f->glyph->bitmap;
  out.left = f->glyph->bitmap_left;
  out.top = f->glyph->bitmap_top;
  out.width = static_cast<int32_t>(b.width);
  out.height = static_cast<int32_t>(b.rows);
  for (unsigned r = 0; r < b.rows; ++r)
    for (unsigned c = 0; c < b.width; ++c) out.bytes.push_back(b.buffer[r * static_cast<unsigned>(b.pitch) + c]);
  return out;
}

TEST(GlyphRaster, CoverageMatchesFreeTypesRenderingOfTheSameOutline) {
  const FontFace gothic = font_test::load(font_test::kGothicFile);
  const FontFace mincho = font_test::load(font_test::kMinchoFile);
  struct Row {
    const FontFace* face;
    uint32_t code;
    int32_t px;
  } rows[] = {{&gothic, 'A', 24},    {&gothic, 'g', 24}, {&gothic, 0x6C38, 24}, {&gothic, 0x3042, 17},
              {&mincho, 0x6F22, 24}, {&mincho, 'R', 40}, {&mincho, 0x9B31, 12}};
  for (const Row& r : rows) {
    const auto outline = r.face->font->outline(r.face->font->glyph_id(r.code));
    ASSERT_TRUE(outline);
    const GlyphBitmap ours =
        rasterise_outline(*outline, static_cast<float>(r.px) / static_cast<float>(*r.face->font->units_per_em()));
    const FtBitmap ft = freetype_render(*r.face, r.code, r.px);
    ASSERT_GT(ft.width, 0);
    // Same box: FreeType rounds the scaled control box out to whole pixels too.
    EXPECT_NEAR(ours.left, ft.left, 1) << r.code;
    EXPECT_NEAR(ours.top, ft.top, 1) << r.code;
    double sum_ours = 0, sum_ft = 0, diff = 0;
    int32_t big = 0;
    for (int32_t y = 0; y < ours.height; ++y)
      for (int32_t x = 0; x < ours.width; ++x) {
        const int32_t a = ours.bytes[static_cast<std::size_t>(y * ours.width + x)];
        const int32_t fx = x + ours.left - ft.left, fy = y + (ft.top - ours.top);
        const int32_t b = (fx >= 0 && fy >= 0 && fx < ft.width && fy < ft.height)
                              ? ft.bytes[static_cast<std::size_t>(fy * ft.width + fx)]
                              : 0;
        sum_ours += a;
        diff += std::abs(a - b);
        if (std::abs(a - b) > 48) ++big;
      }
    for (uint8_t b : ft.bytes) sum_ft += b;
    EXPECT_NEAR(sum_ours / sum_ft, 1.0, 0.02) << "code " << r.code;
    EXPECT_LT(diff / sum_ft, 0.05) << "code " << r.code;  // shapes agree pixel by pixel
    EXPECT_LE(big, 2) << "code " << r.code;
  }
}

TEST(GlyphRaster, PinnedGlyphImage) {
  FontManager m = font_test::manager();
  // 永 and g at 24 px side by side, each glyph's coverage image as grey.
  gfx::Texture t = gfx::texture::new_opaque(80, 44, 0);
  int32_t x = 0;
  for (uint32_t code : {0x6C38u, uint32_t{'g'}, 0x3042u}) {
    const GlyphRef g = face_glyph(m.gothic, code, 0, false, 24);
    ASSERT_TRUE(g.image);
    for (int32_t y = 0; y < g.image->height && y < t.height; ++y)
      for (int32_t c = 0; c < g.image->width && x + c < t.width; ++c) {
        const uint8_t v = g.image->row(y)[c * 4];
        uint8_t* p = t.row(y) + (x + c) * 4;
        p[0] = p[1] = p[2] = std::max(p[0], v);  // neighbours' padding overlaps
      }
    x += g.image->width - 8;
  }
  font_test::expect_picture(t, "font_glyphs_24");
}

TEST(GlyphRaster, RasteriserKeepsAreaExactForAxisSquares) {
  // A 2.5 x 1.5 pixel rectangle at a fractional offset: the coverage sums to its area.
  CoverageRaster r(5, 4);
  const Point a{0.75f, 0.5f}, b{3.25f, 0.5f}, c{3.25f, 2.0f}, d{0.75f, 2.0f};
  r.line(a, b);
  r.line(b, c);
  r.line(c, d);
  r.line(d, a);
  double sum = 0;
  for (uint8_t v : r.bytes()) sum += v / 255.0;
  EXPECT_NEAR(sum, 2.5 * 1.5, 0.02);
}

TEST(Kerning, PairsFromTheKernTable) {
  // DejaVu Sans (units per em 2048) kerns A-V by -131 and T-o by -348 in its
  // kern table, read independently from the file's bytes.
  const FontFace face = font_test::load(font_test::kKernFile);
  ASSERT_TRUE(face.font->has_kerning());
  // At 1024 px, half an em of this face, the pairs halve exactly.
  const auto plain = [&](uint32_t c) { return kerned_advance(face, c, 0xD800, 1024); };
  EXPECT_EQ(kerned_advance(face, 'A', 'V', 1024), plain('A') - 65.5f);
  EXPECT_EQ(kerned_advance(face, 'T', 'o', 1024), plain('T') - 174.0f);
  EXPECT_EQ(kerned_advance(face, 'A', 'A', 1024), plain('A') + 28.5f);
  // Large sizes scale as any other: 4096 px is two ems of this face.
  EXPECT_EQ(kerned_advance(face, 'A', 'V', 4096), (plain('A') - 65.5f) * 4);
  // At 20 px the pair scales by 20 / 2048; an invalid code advances 0.
  EXPECT_FLOAT_EQ(kerned_advance(face, 'A', 'V', 20), (plain('A') * 2 - 131) * (20.0f / 2048.0f));
  EXPECT_EQ(kerned_advance(face, 0x110000, 'A', 20), 0.0f);
  // Neither Japanese face has a kern table: their pairs are plain advances.
  const FontFace gothic = font_test::load(font_test::kGothicFile);
  EXPECT_FALSE(gothic.font->has_kerning());
}

}  // namespace

}  // namespace font_face_test
