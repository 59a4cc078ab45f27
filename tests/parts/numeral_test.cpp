// Numerals: the cells a number is drawn from, their placement, and numeral
// fonts of every kind built from fixture CGs or a text font.
#include <gtest/gtest.h>

#include <cstring>

#include "core/numeric.h"
#include "gfx/texture.h"
#include "parts/compose.h"
#include "parts/numeral.h"
#include "tests/gfx/font_util.h"

namespace numeral_test {

using namespace parts;
using core::VexlonString;

namespace {

VexlonString str(std::string_view s) { return VexlonString::from_raw(s); }

std::shared_ptr<const cg::CgImage> solid(int32_t w, int32_t h, uint32_t c) {
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &c, 4);
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_alpha = true;
  image.has_pixel = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(image);
}

// Cell i of the fixture fonts is 2 x 3 pixels of red (i + 1) x 16.
uint32_t cell_colour(int i) { return 0xFF000000u | static_cast<uint32_t>((i + 1) * 16); }
constexpr int32_t kFirstCg = 100;

PartsEngineState engine_with_cells() {
  PartsEngineState e = new_engine(640, 480);
  for (int i = 0; i < kNumeralCells; ++i) e.cg_image_table[kFirstCg + i] = solid(2, 3, cell_colour(i));
  return e;
}

// The cells drawn, read back from the 2-pixel columns of the state's texture.
std::vector<int> drawn_cells(const gfx::Texture& t) {
  std::vector<int> out;
  for (int32_t x = 0; x + 1 < t.width; x += 2)
    out.push_back(static_cast<int>((gfx::texture::get_pixel(t, x, 0) & 0xFF) / 16) - 1);
  return out;
}

TEST(Numeral, CellsOfANumber) {
  constexpr int M = kMinusCell, C = kCommaCell;
  struct Row {
    int32_t number;
    bool comma, padding;
    int32_t length;
    std::vector<int> cells;
  };
  const Row rows[] = {
      {-1234567, true, true, 9, {M, 0, 0, 1, C, 2, 3, 4, C, 5, 6, 7}},
      {1234567, true, true, 1, {1, C, 2, 3, 4, C, 5, 6, 7}},
      {-5, false, true, 1, {M, 5}},
      {1234, true, true, 6, {0, 0, 1, C, 2, 3, 4}},
      {1234, true, true, 3, {1, C, 2, 3, 4}},
      {42, false, false, 5, {4, 2}},
      {0, true, true, 1, {0}},
      {INT32_MIN, false, true, 1, {M, 2, 1, 4, 7, 4, 8, 3, 6, 4, 8}},
      {INT32_MAX, true, true, 1, {2, C, 1, 4, 7, C, 4, 8, 3, C, 6, 4, 7}},
  };
  for (const Row& r : rows) {
    PartsEngineState e = engine_with_cells();
    ASSERT_TRUE(set_numeral_cg_by_number(e, 1, kFirstCg, 1, nullptr));
    ASSERT_TRUE(set_numeral_show_comma(e, 1, r.comma, 1));
    ASSERT_TRUE(set_numeral_show_padding(e, 1, r.padding, 1));
    ASSERT_TRUE(set_numeral_length(e, 1, r.length, 1));
    ASSERT_TRUE(set_numeral_number(e, 1, r.number, 1));
    const PartState& s = e.find(1)->states[0];
    EXPECT_EQ(drawn_cells(s.texture), r.cells) << r.number;
    EXPECT_EQ(s.content_width, static_cast<int32_t>(r.cells.size()) * 2) << r.number;
    EXPECT_EQ(s.content_height, 3);
  }
}

TEST(Numeral, SpacingSettersAndWhatIsNotDrawn) {
  PartsEngineState e = new_engine(640, 480);
  e.cg_image_table[7] = solid(10, 4, 0xFF0000FFu);
  e.cg_image_table[8] = solid(10, 4, 0xFF00FF00u);
  // A state that only got its spacing shows nothing until a number comes.
  ASSERT_TRUE(set_numeral_space(e, 1, -3, 1));
  ASSERT_TRUE(set_numeral_cg_by_number(e, 1, 7, 1, nullptr));
  EXPECT_TRUE(e.find(1)->states[0].texture.pixels.empty());
  ASSERT_TRUE(set_numeral_number(e, 1, 10, 1));  // cells 1 then 0: CG 8 then CG 7
  const PartState& s = e.find(1)->states[0];
  EXPECT_EQ(s.content_width, 17);
  EXPECT_EQ(gfx::texture::get_pixel(s.texture, 6, 0), 0xFF00FF00u);
  EXPECT_EQ(gfx::texture::get_pixel(s.texture, 7, 0), 0xFF0000FFu) << "the second cell starts at x 7";
  EXPECT_EQ(gfx::texture::get_pixel(s.texture, 16, 3), 0xFF0000FFu);
  // Spacing that takes the width below 1 leaves one transparent pixel and no size.
  ASSERT_TRUE(set_numeral_space(e, 1, -100, 1));
  EXPECT_EQ(e.find(1)->states[0].texture.width, 1);
  EXPECT_EQ(e.find(1)->states[0].texture.height, 1);
  EXPECT_EQ(e.find(1)->states[0].content_width, 0);
  EXPECT_EQ(e.find(1)->states[0].content_height, 0);
  ASSERT_TRUE(set_numeral_space(e, 1, -3, 1));
  // Cells 2 to 11 are placeholders of one transparent pixel.
  ASSERT_TRUE(set_numeral_number(e, 1, 2, 1));
  EXPECT_EQ(e.find(1)->states[0].content_width, 1);

  ASSERT_TRUE(set_numeral_length(e, 1, 0, 1));
  EXPECT_EQ(numeral_state(e, 1, 1)->length, 1);
  EXPECT_FALSE(set_numeral_number(e, 1, 5, 4));
  EXPECT_EQ(numeral_state(e, 2, 1), nullptr);
  EXPECT_EQ(e.find(2), nullptr);

  // A font index past the table answers false and leaves the picture.
  NumeralContent broken = *numeral_state(e, 1, 1);
  broken.font_index = 5;
  PartState copy;
  copy.texture = gfx::texture::new_filled(3, 3, 0xFFFFFFFFu);
  EXPECT_FALSE(render_numeral(broken, copy, e.numeral_fonts, 1, 0, 0));
  EXPECT_EQ(copy.texture.width, 3);
  // A centred numeral is placed by its new size.
  set_origin_pos_mode(e, 1, 5);
  ASSERT_TRUE(set_numeral_number(e, 1, 10, 1));
  EXPECT_EQ(e.find(1)->states[0].origin_x, -8);
}

TEST(NumeralFont, KindsFromFixtureCgs) {
  PartsEngineState e = engine_with_cells();
  // Kind 1: one 20 x 3 CG cut left to right; a zero width is skipped; the
  // cell across the right edge keeps its listed width; later cells stay placeholders.
  std::vector<uint8_t> strip(20 * 3 * 4);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 20; ++x)
      strip[(static_cast<std::size_t>(y) * 20 + x) * 4 + 0] = static_cast<uint8_t>(x),
                                                         strip[(static_cast<std::size_t>(y) * 20 + x) * 4 + 3] = 255;
  cg::CgImage linked = *solid(20, 3, 0);
  linked.pixels = std::make_shared<const std::vector<uint8_t>>(strip);
  e.cg_name_table[{'s', 't', 'r', 'i', 'p'}] = std::make_shared<const cg::CgImage>(linked);
  const std::array<int32_t, kNumeralCells> widths{4, 0, 6, 8, 5, 5, 1, 1, 1, 1, 1, 1};
  ASSERT_TRUE(set_numeral_linked_cg_width_list(e, 1, str("strip"), 0, widths, 1, nullptr));
  const NumeralFont& k1 = *numeral_font_of(e, 1, 1);
  EXPECT_EQ(k1.cells[0].width, 4);
  EXPECT_EQ(k1.cells[1].width, 1) << "width 0 keeps the placeholder";
  EXPECT_EQ(gfx::texture::get_pixel(k1.cells[2], 0, 0) & 0xFF, 4u);
  EXPECT_EQ(k1.cells[3].width, 8);
  EXPECT_EQ(gfx::texture::get_pixel(k1.cells[3], 7, 0) & 0xFF, 17u);
  EXPECT_EQ(k1.cells[4].width, 5) << "cut short at the edge, listed width kept";
  EXPECT_EQ(gfx::texture::get_pixel(k1.cells[4], 1, 0) & 0xFF, 19u);
  EXPECT_EQ(gfx::texture::get_pixel(k1.cells[4], 2, 0) >> 24, 0u);
  EXPECT_EQ(k1.cells[5].width, 1);
  ASSERT_TRUE(set_numeral_linked_cg_width_list(e, 4, str("nosuch"), kFirstCg, widths, 1, nullptr));
  EXPECT_EQ(numeral_font_of(e, 4, 1)->cells[0].width, 4) << "a name not found falls back to the CG number";

  // Kind 2: a CG per cell by number, else the pattern expanded with the index.
  for (int i = 0; i < kNumeralCells; ++i)
    e.cg_name_table[std::vector<uint8_t>{'n', static_cast<uint8_t>('a' + i)}] = solid(1, 1, cell_colour(i));
  NumeralFont k2 = new_numeral_font();
  k2.kind = NumeralFontKind::CgPerCell;
  k2.cell_values.fill(-1);
  k2.cell_values[3] = kFirstCg + 7;
  k2.name = str("n%d");
  for (int i = 0; i < kNumeralCells; ++i)
    e.cg_name_table[{'n', static_cast<uint8_t>('0' + i / 10), static_cast<uint8_t>('0' + i % 10)}] = solid(1, 1, 0);
  e.cg_name_table[{'n', '1', '0'}] = solid(5, 1, 0xFF123456u);
  build_numeral_font(k2, PartsAssetSource(e, nullptr), e.fonts);
  EXPECT_EQ(k2.cells[3].width, 2) << "cell 3 by its CG number";
  EXPECT_EQ(k2.cells[kMinusCell].width, 5) << "the minus cell from the pattern with 10";
  EXPECT_EQ(k2.cells[0].width, 1);
  ASSERT_TRUE(set_numeral_cg(e, 2, str("missing%d"), 1, nullptr));
  EXPECT_EQ(numeral_font_of(e, 2, 1)->cells[0].width, 1) << "missing cells are placeholders";

  // Set again with equal arguments, every kind finds its font again.
  const std::size_t fonts = e.numeral_fonts.size();
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(set_numeral_cg_by_number(e, 3, kFirstCg, 1, nullptr));
    ASSERT_TRUE(set_numeral_linked_cg_width_list(e, 3, str("strip"), 0, widths, 1, nullptr));
    ASSERT_TRUE(set_numeral_cg(e, 3, str("missing%d"), 1, nullptr));
  }
  EXPECT_EQ(e.numeral_fonts.size(), fonts + 1) << "only the consecutive-CG font is new";
  auto other = widths;
  other[11] = 2;
  ASSERT_TRUE(set_numeral_linked_cg_width_list(e, 3, str("strip"), 0, other, 1, nullptr));
  EXPECT_EQ(e.numeral_fonts.size(), fonts + 2);

  // Consecutive CGs from a first number no source holds: false, no font, no part.
  EXPECT_FALSE(set_numeral_cg_by_number(e, 9, kFirstCg + 500, 1, nullptr));
  EXPECT_EQ(e.numeral_fonts.size(), fonts + 2);
  EXPECT_EQ(e.find(9), nullptr);
}

TEST(NumeralFont, TextStyleCellsFollowTheTextScale) {
  PartsEngineState e = new_engine(640, 480, font_test::manager());
  gfx::font::TextStyle style;
  style.size = 20;
  style.color = {255, 200, 0, 255};
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(set_numeral_font(e, 1, style, false, 1));
  ASSERT_EQ(e.numeral_fonts.size(), 1u) << "the same style finds its font";
  // A copy: the table grows below.
  const NumeralFont plain = e.numeral_fonts[0];
  EXPECT_EQ(plain.cells[0].height, 20);
  EXPECT_GT(plain.cells[1].width, 1);
  EXPECT_EQ(plain.cell_values[1], plain.cells[1].width);
  int32_t lit = 0;
  for (std::size_t i = 3; i < plain.cells[8].pixels.size(); i += 4) lit += plain.cells[8].pixels[i] > 128;
  EXPECT_GT(lit, 10) << "the digit is drawn";

  ASSERT_TRUE(set_numeral_font(e, 1, style, true, 1));
  ASSERT_EQ(e.numeral_fonts.size(), 2u);
  EXPECT_GT(e.numeral_fonts[1].cells[1].width, plain.cells[1].width) << "full-width digits";
  EXPECT_EQ(numeral_state(e, 1, 1)->full_pitch, 1);

  gfx::font::set_text_scale(e.fonts, 1.5f);
  ASSERT_TRUE(set_numeral_font(e, 1, style, false, 1));
  ASSERT_EQ(e.numeral_fonts.size(), 3u) << "a new scale builds a new font";
  EXPECT_EQ(e.numeral_fonts[2].cells[0].height, 30);
  ASSERT_TRUE(set_numeral_number(e, 1, 7, 1));
  EXPECT_EQ(e.find(1)->states[0].content_height, 30);
  // The height is summed in single precision: 20 x 1.1f is 22 in floats.
  gfx::font::set_text_scale(e.fonts, 1.1f);
  ASSERT_TRUE(set_numeral_font(e, 1, style, false, 1));
  EXPECT_EQ(e.numeral_fonts.back().cells[0].height, 22);

  // A style asking for cells beyond the image limits leaves placeholders.
  gfx::font::TextStyle huge = style;
  huge.size = 1e9f;
  ASSERT_TRUE(set_numeral_font(e, 2, huge, false, 1));
  EXPECT_EQ(e.numeral_fonts.back().cells[0].width, 1);
  // Cells 6000 high and 3000 wide, each within the limits but not all twelve
  // together: the first ones are drawn while the limit allows, the rest keep
  // placeholders.
  gfx::font::set_text_scale(e.fonts, 1);
  gfx::font::TextStyle tall = style;
  tall.size = 6000;
  ASSERT_TRUE(set_numeral_font(e, 2, tall, false, 1));
  const NumeralFont& f = e.numeral_fonts.back();
  int64_t held = 0;
  for (const gfx::Texture& cell : f.cells) held += int64_t{cell.width} * cell.height;
  EXPECT_LE(held, core::kMaxImagePixels);
  EXPECT_EQ(f.cells[0].height, 6000);
  EXPECT_EQ(f.cells[kNumeralCells - 1].width, 1);
}

}  // namespace

}  // namespace numeral_test
