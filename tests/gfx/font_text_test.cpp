// Glyph caches, text measuring, bitmap-font slots and text drawing.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <vector>

#include "core/encoding.h"
#include "font_util.h"
#include "gfx/coverage_sum.h"
#include "gfx/font.h"
#include "gfx_test_util.h"
#include "testing/budget_refusal.h"
#include "testing/command.h"
#include "testing/log_capture.h"

namespace font_text_test {

namespace {

using namespace gfx::font;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }
std::vector<uint8_t> sjis(std::string_view utf8) { return core::encoding::encode(utf8, core::TextEncoding::ShiftJis); }

TEST(GlyphCache, SizesRoundToWholePixelsAndCellsFollowTheWidthClass) {
  FontManager m = font_test::manager();
  face_glyph(m.gothic, 'A', 0, false, 15.6f);
  face_glyph(m.gothic, 'A', 0, false, 16.4f);
  EXPECT_EQ(m.gothic.caches->sizes(), std::vector<float>{16});
  face_glyph(m.gothic, 'A', 0, false, 16.5f);
  EXPECT_EQ(m.gothic.caches->sizes(), (std::vector<float>{16, 17}));

  const GlyphRef space = face_glyph(m.gothic, 0x20, 0, false, 20);
  ASSERT_TRUE(space.image);
  EXPECT_EQ(space.image->width, 18);
  EXPECT_EQ(space.image->height, 38);
  EXPECT_EQ(space.cell_width, 10);
  EXPECT_EQ(space.cell_height, 30);
  EXPECT_EQ(space.advance, 10.0f);
  EXPECT_EQ(space.baseline_shift, -3);
  const GlyphRef ideo_space = face_glyph(m.gothic, 0x3000, 0, false, 20);
  EXPECT_EQ(ideo_space.cell_width, 20);
  EXPECT_EQ(ideo_space.advance, 20.0f);
  // A missing glyph gives no image; proportional advances come from the font.
  EXPECT_FALSE(face_glyph(m.gothic, 0xE000, 0, false, 20).image);
  const auto& font = *m.gothic.font;
  EXPECT_EQ(face_glyph(m.gothic, 0x3042, 0, true, 20).advance, static_cast<float>(font.advance(font.glyph_id(0x3042))) *
                                                                   (20.0f / static_cast<float>(*font.units_per_em())));

  const std::pair<uint32_t, bool> widths[] = {{0xD7, false}, {0xE9, true},  {0xFF71, true}, {0xBE, false},
                                              {0xBF, true},  {0xF7, false}, {0x7F, true}};
  for (auto [code, half] : widths) EXPECT_EQ(is_half_width(code), half) << code;
}

TEST(GlyphCache, WeightClassesWidenAndKeepTheirOwnImages) {
  FontManager m = font_test::manager();
  const GlyphRef plain = face_glyph(m.gothic, 'l', 0, false, 20);
  const GlyphRef bold = face_glyph(m.gothic, 'l', 2, false, 20);
  ASSERT_TRUE(plain.image && bold.image);
  EXPECT_NE(plain.image, bold.image);
  EXPECT_EQ(face_glyph(m.gothic, 'l', 0, false, 20).image, plain.image);
  // Class 2 sums three neighbours: coverage grows, never shrinks.
  uint64_t a = 0, b = 0;
  for (std::size_t i = 0; i < plain.image->pixels.size(); i += 4) a += plain.image->pixels[i];
  for (std::size_t i = 0; i < bold.image->pixels.size(); i += 4) b += bold.image->pixels[i];
  EXPECT_GT(b, a * 2);
}

TEST(GlyphCache, LargeSizesKeepTheirCellsAndTheCacheIsBounded) {
  FontManager m = font_test::manager();
  // A large size is drawn at that size: its cell is an em wide (half for a
  // half-width character) and one and a half ems high, after the text scale.
  struct Case {
    uint32_t code;
    float size, text_scale;
    int32_t cell_width, cell_height;
  } cases[] = {
      {0x3042, 1500, 1, 1500, 2250},
      {'A', 2000, 1, 1000, 3000},
      {0x3042, 1000, 2.5f, 2500, 3750},
  };
  for (const Case& c : cases) {
    m.text_scale = c.text_scale;
    const GlyphRef g = rasterise_glyph(m, 0, c.code, 0, false, c.size);
    ASSERT_TRUE(g.image) << c.size;
    EXPECT_EQ(g.cell_width, c.cell_width) << c.size;
    EXPECT_EQ(g.cell_height, c.cell_height) << c.size;
    EXPECT_EQ(g.image->height, c.cell_height + 8) << c.size;
  }
  m.text_scale = 1;
  // Sizes whose glyph bitmap or cell image would pass the image limits draw
  // nothing, so no size a script asks for makes a large buffer: a space
  // (which has no bitmap) at 20000 px, any character at 1e9 px.
  EXPECT_FALSE(rasterise_glyph(m, 0, ' ', 0, false, 20000).image);
  EXPECT_FALSE(rasterise_glyph(m, 0, 0x3042, 0, false, 1e9f).image);
  EXPECT_FALSE(rasterise_glyph(m, 0, 0x3042, 0, false, INFINITY).image);
  clear_glyph_caches(m);
  EXPECT_EQ(rasterise_glyph(m, 0, 'A', 0, false, NAN).cell_height, 1);
  for (int s = 1; s <= 60; ++s) face_glyph(m.gothic, 'A', 0, false, static_cast<float>(s));
  EXPECT_EQ(m.gothic.caches->sizes().size(), kMaxSizesPerFace);
  // The least recently used size went first: the newest ones are all there.
  EXPECT_EQ(m.gothic.caches->sizes().back(), 60.0f);
  face_glyph(m.gothic, 'A', 0, false, 40);
  face_glyph(m.gothic, 'A', 0, false, 61);
  EXPECT_TRUE(std::ranges::count(m.gothic.caches->sizes(), 40.0f));
  clear_glyph_caches(m);
  EXPECT_TRUE(m.gothic.caches->sizes().empty());
}

// The pixel size at which the glyph of `code` has a box `rows` pixels tall.
float size_for_box_height(const FontFace& face, uint32_t code, int32_t rows) {
  const auto outline = face.font->outline(face.font->glyph_id(code));
  EXPECT_TRUE(outline);
  if (!outline) return 1;
  const double em = *face.font->units_per_em();
  return static_cast<float>(std::ceil(rows * em / (outline->y_max - outline->y_min)));
}

// A glyph taller than a 4096-px box (one narrow bar, 5000 px tall) is drawn
// by the text drawing of sprites and maps: its pixels land where the glyph
// is, through the middle of the bar, for the plain weight and a bold one.
TEST(GlyphCache, AGlyphBoxPastFourThousandPixelsIsDrawn) {
  FontManager m = font_test::manager();
  auto budget = core::ImageBudget::create();
  m.image_budget = budget;
  for (const int32_t weight : {400, 700}) {
    TextStyle st;
    st.size = size_for_box_height(m.gothic, '|', 5000);
    st.weight = weight;
    const GlyphRef g = rasterise_glyph(m, 0, '|', weight_class(weight), false, st.size);
    ASSERT_TRUE(g.image) << weight;
    // A covered pixel half way down the bar, and where the draw puts it.
    const int32_t iy = g.image->height / 2;
    int32_t ix = -1;
    for (int32_t x = 0; x < g.image->width && ix < 0; ++x)
      if ((gfx::texture::get_pixel(*g.image, x, iy) >> 24) == 255) ix = x;
    ASSERT_GE(ix, 0) << weight;
    gfx::Texture t = gfx::texture::new_transparent(64, 64);
    const int32_t pen_x = 32 - (ix - g.origin_x), pen_y = 32 - (iy - g.origin_y) - g.baseline_shift;
    draw_text(m, t, pen_y, bytes("|"), st, static_cast<float>(pen_x), 0);
    EXPECT_EQ(gfx::texture::get_pixel(t, 32, 32) >> 24, 255u) << weight;
    int32_t drawn = 0;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) drawn += (gfx::texture::get_pixel(t, x, y) >> 24) != 0;
    EXPECT_GT(drawn, 64) << weight;
    clear_glyph_caches(m);
  }
}

// The bytes of a cached glyph image of the given cell: four a pixel of the
// cell and its margin of 4.
uint64_t image_bytes(const GlyphRef& g) {
  return static_cast<uint64_t>(g.cell_width + 8) * static_cast<uint64_t>(g.cell_height + 8) * 4;
}

// The glyph images a manager caches count in its image budget from their
// making until the cache drops them (a clear, a dropped size, a replaced
// face) and no drawing holds them any more; the rasteriser's buffers come
// back when the glyph is made.
TEST(GlyphCache, CachedImagesCountInTheImageBudget) {
  FontManager m = font_test::manager();
  auto budget = core::ImageBudget::create();
  m.image_budget = budget;
  {
    const GlyphRef a = rasterise_glyph(m, 0, 'A', 0, false, 20);
    ASSERT_TRUE(a.image);
    EXPECT_EQ(budget->in_use(), image_bytes(a));
    const GlyphRef kanji = rasterise_glyph(m, 1, 0x6F22, 0, false, 20);
    const GlyphRef bold = rasterise_glyph(m, 0, 'A', 2, false, 20);
    const GlyphRef space = rasterise_glyph(m, 0, ' ', 0, false, 20);
    ASSERT_TRUE(kanji.image && bold.image && space.image);
    const uint64_t four = image_bytes(a) + image_bytes(kanji) + image_bytes(bold) + image_bytes(space);
    EXPECT_EQ(budget->in_use(), four);
    // Asked again: a lookup, nothing more.
    rasterise_glyph(m, 0, 'A', 0, false, 20);
    EXPECT_EQ(budget->in_use(), four);
    // Glyphs a drawing holds keep their bytes after the cache lets them go.
    clear_glyph_caches(m);
    EXPECT_EQ(budget->in_use(), four);
  }
  EXPECT_EQ(budget->in_use(), 0u);

  // A size dropped as the least recently used one gives its glyphs back.
  for (int s = 1; s <= static_cast<int>(kMaxSizesPerFace) + 1; ++s)
    ASSERT_TRUE(rasterise_glyph(m, 0, 'A', 0, false, static_cast<float>(s)).image);
  EXPECT_EQ(m.gothic.caches->sizes().front(), 2.0f);
  const uint64_t kept = font_test::glyph_cache_bytes(m);
  EXPECT_EQ(budget->in_use(), kept);

  // A face replaced gives back what its caches held.
  ASSERT_TRUE(rasterise_glyph(m, 1, 0x6F22, 0, false, 30).image);
  EXPECT_GT(budget->in_use(), kept);
  m.gothic = font_test::load(font_test::kGothicFile);
  m.mincho = font_test::load(font_test::kMinchoFile);
  EXPECT_EQ(budget->in_use(), 0u);

  // The strokes drawn from a glyph count beside its image, and go with it.
  TextStyle st;
  st.size = 24;
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 2;
  gfx::Texture t = gfx::texture::new_transparent(64, 64);
  draw_text(m, t, 4, sjis("漢"), st, 3, 0);
  const GlyphRef edged = rasterise_glyph(m, 0, 0x6F22, 0, false, 24);
  ASSERT_TRUE(edged.strokes);
  ASSERT_EQ(edged.strokes->size(), 1u);
  EXPECT_EQ(budget->in_use(), image_bytes(edged) + edged.strokes->size_in_bytes());
  edged.strokes->clear();
  EXPECT_EQ(budget->in_use(), image_bytes(edged));
  draw_text(m, t, 4, sjis("漢"), st, 3, 0);
  clear_glyph_caches(m);
  // The image this test holds, and the strokes drawn since beside it.
  ASSERT_EQ(edged.strokes->size(), 1u);
  EXPECT_EQ(budget->in_use(), image_bytes(edged) + edged.strokes->size_in_bytes());
}

// When the budget is full the face drops its least recently used sizes to
// make room, and those glyphs are drawn again when asked for; a glyph the
// budget cannot hold even so is not drawn, with one warning for its size.
TEST(GlyphCache, AFullBudgetDropsOldSizesAndRefusesWhatStillDoesNotFit) {
  FontManager m = font_test::manager();
  const GlyphRef plain = face_glyph(m.gothic, 'A', 0, false, 40);
  const GlyphRef bold = face_glyph(m.gothic, 'A', 2, false, 40);
  ASSERT_TRUE(plain.image && bold.image);
  const uint64_t at40 = image_bytes(plain);
  const int32_t bold_w = bold.image->width, bold_h = bold.image->height;
  clear_glyph_caches(m);
  // Room for one 40-px image while another is made, not for two of them.
  auto budget = core::ImageBudget::create(2 * at40);
  m.image_budget = budget;
  testing_support::LogCapture log;
  ASSERT_TRUE(rasterise_glyph(m, 0, 'A', 0, false, 40).image);
  EXPECT_EQ(budget->in_use(), at40);
  // The bold image of the same size has no room beside it, and the size
  // being drawn is not dropped.
  EXPECT_FALSE(rasterise_glyph(m, 0, 'A', 2, false, 40).image);
  EXPECT_FALSE(rasterise_glyph(m, 0, 'A', 2, false, 40).image);
  EXPECT_EQ(log.take(), std::vector<std::string>{testing_support::budget_refusal(
                            "glyph image", fmt::format("{} x {}", bold_w, bold_h), 2 * at40)});
  EXPECT_EQ(budget->in_use(), at40);
  // Another size makes room by dropping the 40-px one ...
  ASSERT_TRUE(rasterise_glyph(m, 0, 'A', 0, false, 39).image);
  EXPECT_EQ(m.gothic.caches->sizes(), std::vector<float>{39});
  // ... which is drawn again, the same, when next asked for.
  const GlyphRef again = rasterise_glyph(m, 0, 'A', 0, false, 40);
  ASSERT_TRUE(again.image);
  EXPECT_EQ(again.image->pixels.bytes(), plain.image->pixels.bytes());
  EXPECT_EQ(budget->in_use(), at40);
  EXPECT_TRUE(log.take().empty());

  // Past the whole budget: text drawn in that size draws nothing and tells
  // it once, however often it is drawn.
  gfx::Texture t = gfx::texture::new_transparent(300, 200);
  TextStyle st;
  st.size = 120;
  draw_text(m, t, 0, bytes("WW"), st, 0, 0);
  draw_text(m, t, 0, bytes("W"), st, 0, 0);
  EXPECT_EQ(log.take().size(), 1u);
  EXPECT_EQ(gfx::texture::pixels_synced(t), gfx::texture::new_transparent(300, 200).pixels.bytes());
  EXPECT_LE(budget->in_use(), budget->limit());
}

// The cell worked out without drawing a glyph (what a layout measures) is
// the cell the glyph is drawn in, for every width class and weight class,
// with fixed and the font's own advances, before and after it is drawn and
// when measured again from the cells kept; a character no face has, and a
// size whose cell passes the image limits, have no cell, as they draw no
// glyph. Measuring draws nothing and counts nothing in the budget, and the
// cells a size keeps are bounded.
TEST(GlyphCache, CellsWorkedOutWithoutDrawingAreTheCellsGlyphsAreDrawnIn) {
  struct Row {
    uint32_t code;
    float size;
  } rows[] = {{'A', 20},    {'W', 33},    {'g', 7},    {0x6F22, 24}, {0x3042, 61},    {' ', 20},   {0x3000, 18},
              {0xFF71, 30}, {0xE000, 20}, {0x6F22, 1}, {'|', 900},   {0x6F22, 20000}, {0xD800, 20}};
  for (const Row& r : rows)
    for (const int32_t wclass : {0, 1, 2})
      for (const bool proportional : {false, true}) {
        SCOPED_TRACE(testing::Message() << r.code << " at " << r.size << ", class " << wclass << ", "
                                        << (proportional ? "proportional" : "fixed"));
        FontManager m = font_test::manager();
        auto budget = core::ImageBudget::create();
        m.image_budget = budget;
        const GlyphRef first = face_cell(m.gothic, r.code, wclass, proportional, r.size);
        const GlyphRef kept = face_cell(m.gothic, r.code, wclass, proportional, r.size);
        EXPECT_EQ(budget->in_use(), 0u);
        const GlyphRef drawn = face_glyph(m.gothic, r.code, wclass, proportional, r.size, budget.get());
        const GlyphRef after = face_cell(m.gothic, r.code, wclass, proportional, r.size);
        EXPECT_EQ(first.cell_width != 0, drawn.image != nullptr);
        for (const GlyphRef* cell : {&first, &kept, &after}) {
          EXPECT_FALSE(cell->image);
          EXPECT_EQ(cell->cell_width, drawn.cell_width);
          EXPECT_EQ(cell->cell_height, drawn.cell_height);
          if (!drawn.image) continue;
          EXPECT_EQ(cell->advance, drawn.advance);
          EXPECT_EQ(cell->baseline_shift, drawn.baseline_shift);
          EXPECT_EQ(cell->origin_x, drawn.origin_x);
          EXPECT_EQ(cell->origin_y, drawn.origin_y);
        }
      }
  // A script measuring every ideograph at one size keeps no more cells than
  // the bound.
  FontManager m = font_test::manager();
  for (uint32_t code = 0x4E00; code < 0x4E00 + 2 * kMaxCellsPerSize; ++code) face_cell(m.gothic, code, 0, false, 16);
  const std::size_t cells =
      m.gothic.caches->with([](const std::vector<SizeCache>& sizes) { return sizes.at(0).cells.size(); });
  EXPECT_GT(cells, 0u);
  EXPECT_LE(cells, kMaxCellsPerSize);
}

// The glyph caches give way to every reservation of their budget, the
// size used longest ago first over every face of every manager that draws
// with it: a picture reserved past the limit has the oldest sizes let go of
// until it fits, a picture that would not fit even so lets go of all it
// could and is refused, and a size let go of is drawn again, the same.
TEST(GlyphCache, SizesGiveWayToPicturesOldestFirstAcrossFacesAndManagers) {
  auto budget = core::ImageBudget::create();
  FontManager screen = font_test::manager(), parts = font_test::manager();
  screen.image_budget = parts.image_budget = budget;
  const auto draw = [](FontManager& m, uint32_t face, float size) {
    return rasterise_glyph(m, face, 0x6F22, 0, false, size).image != nullptr;
  };
  // In this order: the screen's Gothic at 30, the parts' Mincho at 31, the
  // screen's Mincho at 32, the parts' Gothic at 33; then the first asked again.
  ASSERT_TRUE(draw(screen, 0, 30) && draw(parts, 1, 31) && draw(screen, 1, 32) && draw(parts, 0, 33));
  ASSERT_TRUE(draw(screen, 0, 30));
  // What one size holds: its one glyph's image.
  const auto held_at = [&](float size) {
    FontManager plain = font_test::manager();
    return image_bytes(rasterise_glyph(plain, 0, 0x6F22, 0, false, size));
  };
  const auto sizes = [&] {
    return std::vector<std::vector<float>>{screen.gothic.caches->sizes(), screen.mincho.caches->sizes(),
                                           parts.gothic.caches->sizes(), parts.mincho.caches->sizes()};
  };
  using Sizes = std::vector<std::vector<float>>;
  ASSERT_EQ(sizes(), (Sizes{{30}, {32}, {33}, {31}}));
  const uint64_t all = budget->in_use();
  const auto room = [&] { return budget->limit() - budget->in_use(); };
  // A picture of one byte more than is left: the oldest size (the parts'
  // Mincho at 31) goes, and the picture is made.
  budget->set_limit(all + 1000);
  std::optional<core::ImageBudget::Lease> picture = budget->reserve(1001);
  ASSERT_TRUE(picture);
  EXPECT_EQ(sizes(), (Sizes{{30}, {32}, {33}, {}}));
  // One that needs more than the next size holds: two more go.
  std::optional<core::ImageBudget::Lease> second = budget->reserve(room() + held_at(32) + 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(sizes(), (Sizes{{30}, {}, {}, {}}));
  // One that would not fit with every glyph let go: all go, and it is refused.
  EXPECT_FALSE(budget->reserve(room() + held_at(30) + 1));
  EXPECT_EQ(sizes(), (Sizes{{}, {}, {}, {}}));
  EXPECT_EQ(font_test::glyph_cache_bytes(screen) + font_test::glyph_cache_bytes(parts), 0u);
  // A size let go of draws again, the same, once there is room.
  second.reset();
  const GlyphRef again = rasterise_glyph(screen, 0, 0x6F22, 0, false, 30);
  ASSERT_TRUE(again.image);
  FontManager plain = font_test::manager();
  EXPECT_EQ(again.image->pixels.bytes(), rasterise_glyph(plain, 0, 0x6F22, 0, false, 30).image->pixels.bytes());
}

// A stroke drawn with a glyph may need the room of the very size it is drawn
// from: that size gives way while the glyph is being drawn, and the drawing
// finishes from the image and strokes it holds, the same picture as with
// room to spare.
TEST(GlyphCache, ASizeLetGoOfWhileItsGlyphIsDrawnFinishesTheDrawing) {
  TextStyle st;
  st.size = 40;
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 3;
  st.bold_width = 1.5f;
  const auto text = sjis("漢字");
  const auto drawn = [&](FontManager& m) {
    gfx::Texture t = gfx::texture::new_transparent(120, 70);
    draw_text(m, t, 4, text, st, 4, 0);
    return t;
  };
  FontManager roomy = font_test::manager();
  const gfx::Texture want = drawn(roomy);
  // Room for the glyph images and nothing beside them: each stroke's record
  // has the caches let go of the size being drawn, and is not kept.
  FontManager m = font_test::manager();
  auto budget = core::ImageBudget::create();
  m.image_budget = budget;
  for (const uint32_t code : {0x6F22u, 0x5B57u})
    for (const int32_t wclass : {0, 1}) ASSERT_TRUE(rasterise_glyph(m, 0, code, wclass, false, 40).image);
  budget->set_limit(budget->in_use() + 4096);
  clear_glyph_caches(m);
  testing_support::LogCapture log;
  EXPECT_EQ(drawn(m).pixels, want.pixels);
  EXPECT_LE(budget->in_use(), budget->limit());
}

// A thread that draws edged and bold text in several sizes while another
// reserves pictures from the same budget: the pictures have the sizes not
// in use give way, the text is drawn whole every time, the budget is never
// passed, and everything comes back at the end.
TEST(GlyphCacheThread, PicturesReservedOnAnotherThreadHaveTheCachesGiveWay) {
  const auto text = sjis("漢字かなAg");
  TextStyle st;
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 2;
  st.bold_width = 1;
  const auto drawn = [&](FontManager& m, float size) {
    TextStyle s = st;
    s.size = size;
    gfx::Texture t = gfx::texture::new_transparent(200, 60);
    draw_text(m, t, 4, text, s, 2, 0);
    return t;
  };
  const std::array<float, 3> sizes{18, 22, 26};
  std::vector<gfx::Texture> want;
  {
    FontManager plain = font_test::manager();
    for (const float size : sizes) want.push_back(drawn(plain, size));
  }
  FontManager m = font_test::manager();
  auto budget = core::ImageBudget::create();
  m.image_budget = budget;
  for (const float size : sizes) drawn(m, size);
  // Room for the glyphs of all three sizes, or for two of them and a picture.
  const uint64_t glyphs = budget->in_use();
  const uint64_t picture = glyphs / 3;
  budget->set_limit(glyphs + picture / 2);
  std::atomic<bool> done{false}, over{false};
  std::atomic<int> pictures{0};
  std::thread reserver([&] {
    while (!done.load()) {
      if (auto lease = budget->reserve(picture)) ++pictures;
      if (budget->in_use() > budget->limit()) over = true;
      std::this_thread::yield();
    }
  });
  int differ = 0;
  for (int round = 0; round < 20; ++round)
    for (std::size_t i = 0; i < sizes.size(); ++i) differ += drawn(m, sizes[i]).pixels != want[i].pixels;
  done = true;
  reserver.join();
  EXPECT_EQ(differ, 0);
  EXPECT_FALSE(over);
  EXPECT_GT(pictures.load(), 0);
  clear_glyph_caches(m);
  EXPECT_EQ(budget->in_use(), 0u);
}

// The strokes of the glyphs that a line of edged or bold text drew, kept
// beside each image: asked for at the face, size and weight class drawn.
std::size_t strokes_kept(FontManager& m, uint32_t code, int32_t weight_class, float size) {
  const GlyphRef g = rasterise_glyph(m, 0, code, weight_class, false, size);
  return g.strokes ? g.strokes->size() : 0;
}

TEST(GlyphCache, StrokesAreKeptByFaceSizeWeightAndKindAndBounded) {
  FontManager m = font_test::manager();
  TextStyle st;
  st.size = 24;
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 2;
  const auto text = sjis("漢字");
  auto drawn = [&](const TextStyle& style) {
    gfx::Texture t = gfx::texture::new_transparent(120, 44);
    draw_text(m, t, 4, text, style, 3, 0);
    return t;
  };
  const gfx::Texture first = drawn(st);
  EXPECT_EQ(strokes_kept(m, 0x5B57, 0, 24), 1u);
  // A kept stroke holds its settled pixels by runs: it takes less room than
  // the glyph image it was drawn from.
  const GlyphRef kanji = rasterise_glyph(m, 0, 0x6F22, 0, false, 24);
  EXPECT_LT(kanji.strokes->size_in_bytes(), kanji.image->pixels.size());
  // Each row draws the text in a changed copy of the style, in this order,
  // and counts the strokes kept for one glyph at a weight class and size.
  struct Row {
    const char* name;
    void (*change)(TextStyle&);
    int32_t weight_class;
    float size;
    std::size_t kept;
  } rows[] = {
      {"drawn again, no new stroke", [](TextStyle&) {}, 0, 24, 1},
      {"another weight class keeps its own", [](TextStyle& s) { s.weight = 700; }, 1, 24, 1},
      {"another size keeps its own", [](TextStyle& s) { s.size = 30; }, 0, 30, 1},
      {"... beside the first size's", [](TextStyle&) {}, 0, 24, 1},
      {"edges that differ are another kind", [](TextStyle& s) { s.edge_left = 3; }, 0, 24, 2},
      {"a bold main pass is another", [](TextStyle& s) { s.bold_width = 1.5f; }, 0, 24, 3},
      {"a plain style strokes nothing",
       [](TextStyle& s) {
         s = TextStyle{};
         s.size = 20;
       },
       0, 20, 0},
  };
  for (const Row& r : rows) {
    TextStyle changed = st;
    r.change(changed);
    drawn(changed);
    EXPECT_EQ(strokes_kept(m, 0x6F22, r.weight_class, r.size), r.kept) << r.name;
  }
  // The text laid from its kept strokes draws what it drew at first.
  EXPECT_EQ(drawn(st).pixels, first.pixels);
  // A script stepping through edge widths keeps only the newest few; a
  // stroke let go is recorded again when it is next drawn, with the same bytes.
  for (int k = 1; k <= 12; ++k) {
    TextStyle w = st;
    w.edge_left = w.edge_up = w.edge_right = w.edge_down = 2.0f + 0.25f * static_cast<float>(k);
    drawn(w);
  }
  EXPECT_EQ(strokes_kept(m, 0x6F22, 0, 24), gfx::draw::kMaxStrokesPerGlyph);
  EXPECT_EQ(drawn(st).pixels, first.pixels);
  // They go with their glyphs.
  clear_glyph_caches(m);
  EXPECT_EQ(strokes_kept(m, 0x6F22, 0, 24), 0u);
  EXPECT_EQ(drawn(st).pixels, first.pixels);
}

// Copies of a manager (an engine copied with its fonts) share the strokes
// the original kept and keep new ones on their own shelves; drawn on four
// threads at once, each copy draws what the original draws.
TEST(GlyphCache, CopiesOfAManagerDrawKeptStrokesConcurrently) {
  FontManager m = font_test::manager();
  TextStyle st;
  st.size = 32;
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 3;
  TextStyle other = st;
  other.edge_left = 5;
  other.bold_width = 2;
  const auto text = sjis("漢字かなAg");
  auto drawn = [&](FontManager& fm, const TextStyle& style) {
    gfx::Texture t = gfx::texture::new_transparent(260, 64);
    draw_text(fm, t, 4, text, style, 2, 0);
    return t;
  };
  const gfx::Texture want = drawn(m, st);
  FontManager probe = m;
  const gfx::Texture want_other = drawn(probe, other);
  std::vector<FontManager> copies(4, m);
  std::array<int, 4> differ{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < copies.size(); ++i)
    threads.emplace_back([&, i] {
      for (int round = 0; round < 3; ++round) {
        differ[i] += drawn(copies[i], st).pixels != want.pixels;
        differ[i] += drawn(copies[i], other).pixels != want_other.pixels;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(differ, (std::array<int, 4>{}));
  EXPECT_EQ(strokes_kept(m, 0x6F22, 0, 32), 1u);
  EXPECT_EQ(strokes_kept(copies[0], 0x6F22, 0, 32), 3u);
}

// A bitmap font of two stored sizes whose glyphs are boxes as wide as
// they advance, with rows from a table. Index 0 is the space.
class BoxFont : public BitmapFontSource {
 public:
  std::vector<uint32_t> m_sizes{24, 16};
  std::map<uint32_t, int32_t> advances{{0, 8}, {bitmap_glyph_index(0x82A0), 24}, {bitmap_glyph_index('A'), 12}};
  std::vector<uint32_t> sizes() const override { return m_sizes; }
  std::optional<uint16_t> advance(std::size_t size_index, uint32_t glyph) const override {
    auto it = advances.find(glyph);
    if (it == advances.end()) return std::nullopt;
    return static_cast<uint16_t>(size_index == 0 ? it->second : it->second * 2 / 3);
  }
  std::optional<BitmapGlyphData> glyph(std::size_t size_index, uint32_t glyph) const override {
    const auto a = advance(size_index, glyph);
    if (!a) return std::nullopt;
    BitmapGlyphData d;
    d.width = *a;
    d.rows = static_cast<int32_t>(m_sizes[size_index]) / 2;  // half the cell: sits at the bottom
    d.coverage.assign(static_cast<std::size_t>(d.width * d.rows), 255);
    return d;
  }
};

TEST(BitmapFont, GlyphIndicesVariantsAndAdvances) {
  const std::pair<uint32_t, uint32_t> indices[] = {{0x8140, 158}, {0x889F, 1568}, {0xE040, 5986}, {0x817F, 0},
                                                   {0x81FD, 0},   {0xA0A0, 0},    {0x41, 33},     {0xA1, 95},
                                                   {0x09, 0},     {0xDF, 157}};
  for (auto [code, index] : indices) EXPECT_EQ(bitmap_glyph_index(code), index) << std::hex << code;

  auto font = build_bitmap_font(std::make_shared<BoxFont>());
  ASSERT_TRUE(font);
  // A request for 12 from the 24 size uses divisor 2: a 12 x 12 cell in a 20 x 20 texture.
  const auto g = bitmap_glyph(*font, 0x82A0, 0, 12);
  ASSERT_TRUE(g && g->texture);
  EXPECT_EQ(g->width, 12);
  EXPECT_EQ(g->height, 12);
  EXPECT_EQ(g->texture->width, 20);
  EXPECT_EQ(g->texture->height, 20);
  // The glyph fills the bottom half of its cell.
  EXPECT_EQ(gfx::texture::get_pixel(*g->texture, 4, 4) & 0xFF, 0u);
  EXPECT_EQ(gfx::texture::get_pixel(*g->texture, 4, 15) & 0xFF, 255u);
  // Weight classes share pixels but not textures.
  const auto g2 = bitmap_glyph(*font, 0x82A0, 2, 12);
  ASSERT_TRUE(g2);
  EXPECT_NE(g2->texture, g->texture);
  EXPECT_EQ(g2->texture->pixels, g->texture->pixels);
  EXPECT_EQ(nearest_bitmap_size(*font, 100), 24.0f);
  EXPECT_EQ(bitmap_advance(*font, 0x09, 24), 8 * 2.88f);
  EXPECT_EQ(bitmap_advance(*font, 0x0A, 24), 8.0f);
  EXPECT_EQ(bitmap_advance(*font, 0x889F, 24), 0.0f);
  EXPECT_FALSE(bitmap_glyph(*font, 0x889F, 0, 24));

  // A stored size over the cell limit is left out; a font with no usable size gives no slot.
  auto huge = std::make_shared<BoxFont>();
  huge->m_sizes = {100000};
  EXPECT_FALSE(build_bitmap_font(huge));
}

// Sizes 24 and 12: a request for 12 is as near the 24 halved as the 12
// itself, and the first variant in build order wins. Advances are divided in
// single precision; the tab factor looks at the whole code, the glyph index
// only at its low 16 bits.
TEST(BitmapFont, VariantTiesDivisorsAndCodeBits) {
  auto src = std::make_shared<BoxFont>();
  src->m_sizes = {24, 12};
  auto font = build_bitmap_font(src);
  ASSERT_TRUE(font);
  struct Row {
    const char* name;
    uint32_t code;
    float size;
    float advance;
  } rows[] = {
      {"a tie between 24 / 2 and 12 / 1 takes the 24", 'A', 12, 6.0f},
      {"a tie between 24 / 2 and 8 takes the 24 / 2", 'A', 10, 6.0f},
      {"just nearer 8 takes 24 / 3", 'A', 9.9f, 4.0f},
      {"a third in single precision", ' ', 8, 8.0f / 3.0f},
      {"the tab widens the divided advance", 0x09, 8, (8.0f / 3.0f) * 2.88f},
      {"a code whose low 16 bits are a tab is a plain space", 0x10009, 8, 8.0f / 3.0f},
      {"high bits do not change the glyph", 0x10041, 24, 12.0f},
      {"a lead byte without a trail is the space", 0x8100, 24, 8.0f},
      {"single-byte codes from 0xE0 are the space", 0xFF, 24, 8.0f},
  };
  for (const Row& r : rows) EXPECT_EQ(bitmap_advance(*font, r.code, r.size), r.advance) << r.name;
  const std::pair<uint32_t, uint32_t> indices[] = {{0xFCFC, 158 + 59 * 188 + 187},
                                                   {0x9FFC, 158 + 30 * 188 + 187},
                                                   {0x9F80, 158 + 30 * 188 + 0x3F},
                                                   {0x817E, 158 + 0x3E},
                                                   {0xFD40, 0},
                                                   {0x7E, 94},
                                                   {0x7F, 0},
                                                   {0xA0, 0},
                                                   {0x1817E, 158 + 0x3E}};
  for (auto [code, index] : indices) EXPECT_EQ(bitmap_glyph_index(code), index) << std::hex << code;

  // Downsampling: the width rounds up and a block at the edge counts the
  // empty columns past the glyph; the height rounds down. The space is 8
  // wide with its 12 rows at the bottom of the 24 cell.
  struct Pixel {
    float size;
    int32_t width, height;
    float advance;
    int32_t x, y;
    uint32_t alpha;
  } pixels[] = {
      {8, 3, 8, 8.0f / 3.0f, 1, 4, 255},  // divisor 3: a full block
      {8, 3, 8, 8.0f / 3.0f, 2, 4, 170},  // two of its three columns inside the glyph
      {8, 3, 8, 8.0f / 3.0f, 2, 3, 0},    // above the glyph
      {4.8f, 2, 4, 1.6f, 0, 2, 153},      // divisor 5: three of five rows
      {4.8f, 2, 4, 1.6f, 1, 2, 91},       // three of five rows and of five columns
      {4.8f, 2, 4, 1.6f, 1, 3, 153},
  };
  for (const Pixel& p : pixels) {
    const auto g = bitmap_glyph(*font, ' ', 0, p.size);
    ASSERT_TRUE(g && g->texture) << p.size;
    EXPECT_EQ(g->width, p.width) << p.size;
    EXPECT_EQ(g->height, p.height) << p.size;
    EXPECT_EQ(g->advance, p.advance) << p.size;
    EXPECT_EQ(g->texture->width, p.width + 8) << p.size;
    EXPECT_EQ(gfx::texture::get_pixel(*g->texture, 4 + p.x, 4 + p.y) >> 24, p.alpha)
        << p.size << " " << p.x << "," << p.y;
  }
}

// One glyph one pixel wide with more rows than its cell of 4, handed over as
// the file keeps them, bottom row first.
class TallFont : public BitmapFontSource {
 public:
  std::vector<uint32_t> sizes() const override { return {4}; }
  std::optional<uint16_t> advance(std::size_t, uint32_t glyph) const override {
    return glyph == 0 ? std::optional<uint16_t>(1) : std::nullopt;
  }
  std::optional<BitmapGlyphData> glyph(std::size_t, uint32_t glyph) const override {
    if (glyph != 0) return std::nullopt;
    return BitmapGlyphData{1, 6, {255, 0, 255, 0, 255, 255}};
  }
};

TEST(BitmapFont, RowsPastTheCellHeightAreCutFromTheTop) {
  auto font = build_bitmap_font(std::make_shared<TallFont>());
  ASSERT_TRUE(font);
  const auto g = bitmap_glyph(*font, ' ', 0, 4);
  ASSERT_TRUE(g && g->texture);
  ASSERT_EQ(g->height, 4);
  // The first row of the file is the bottom of the cell; the last two rows,
  // the top of the glyph, do not fit.
  std::vector<uint32_t> column;
  for (int32_t y = 4; y < 8; ++y) column.push_back(gfx::texture::get_pixel(*g->texture, 4, y) >> 24);
  EXPECT_EQ(column, (std::vector<uint32_t>{0, 255, 0, 255}));
}

TEST(BitmapFont, SlotsMeasureAndDrawShiftJisCodes) {
  FontManager m = font_test::manager();
  std::vector<std::shared_ptr<const BitmapFontSource>> fonts(40, std::make_shared<BoxFont>());
  EXPECT_FALSE(load_bitmap_library(m, {}));
  EXPECT_EQ(*load_bitmap_library(m, fonts), 32);
  EXPECT_TRUE(m.edge_padding);
  m.edge_padding = false;
  TextStyle st;
  st.face = 256;
  st.size = 24;
  // Lead byte 0x82 pairs with its trail; a lone lead byte at the end is one code; tabs widen.
  EXPECT_EQ(text_width(m, st, sjis("あ")), 24.0f);
  EXPECT_EQ(text_width(m, st, bytes("A\t")), 12.0f + 8 * 2.88f);
  EXPECT_EQ(text_width(m, st, std::vector<uint8_t>{0x82}), 8.0f);  // unmapped codes are the space glyph
  EXPECT_EQ(measure_raw(m, st, std::vector<uint8_t>{0x82, 0xA0, 'A'}), 24.0f);
  const auto chars = decode_text(m, std::vector<uint8_t>{0x82, 0xA0, 0x20, 0x82}, 256);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[0].code, 0x82A0u);
  EXPECT_TRUE(chars[1].is_space);
  EXPECT_EQ(chars[2].code, 0x82u);
  // UTF-8 text in a bitmap slot goes through Shift-JIS codes.
  const auto u = utf8_chars(m, "aあé", 256);
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[1].code, 0x82A0u);
  EXPECT_EQ(u[2].code, 0x800000E9u);
  // A character the bitmap font lacks falls back to an outline face with sr_fallback.
  st.sr_fallback = true;
  EXPECT_EQ(glyph_metrics(m, 256, 0x889F, true, 24), 18.0f);
  EXPECT_TRUE(rasterise_glyph(m, 256, 0x889F, 0, true, 24).image);
  EXPECT_FALSE(rasterise_glyph(m, 256, 0x889F, 0, false, 24).image);
  EXPECT_EQ(actual_font_size(m, 256, 30), 24.0f);
  EXPECT_EQ(actual_font_size_round_down(m, 256, 20), 16.0f);
  EXPECT_EQ(actual_font_size_round_down(m, 256, 10), 24.0f);
  EXPECT_EQ(actual_font_size(m, 0, 30.4f), 30.0f);
  // An edged slot glyph keeps its stroke beside its image in the slot, and
  // the outline glyph it falls back to beside the outline image.
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 2;
  gfx::Texture t = gfx::texture::new_transparent(80, 40);
  const auto two = std::vector<uint8_t>{0x82, 0xA0, 0x88, 0x9F};
  draw_text(m, t, 0, two, st, 0, 0);
  const GlyphRef slot_glyph = rasterise_glyph(m, 256, 0x82A0, 0, true, 24);
  ASSERT_TRUE(slot_glyph.strokes);
  EXPECT_EQ(slot_glyph.strokes->size(), 1u);
  const GlyphRef outline_glyph = rasterise_glyph(m, 256, 0x889F, 0, true, 24);
  ASSERT_TRUE(outline_glyph.strokes);
  EXPECT_EQ(outline_glyph.strokes->size(), 1u);
  gfx::Texture again = gfx::texture::new_transparent(80, 40);
  draw_text(m, again, 0, two, st, 0, 0);
  EXPECT_EQ(again.pixels, t.pixels);
}

// Unicode text reaches a bitmap slot as Shift-JIS codes, and only while no
// override face replaces the slot; elsewhere the code point itself, with the
// e-acute substitutions.
TEST(BitmapFont, Utf8StreamCodesByFaceAndOverride) {
  const std::pair<uint32_t, uint32_t> codes[] = {
      {0x3042, 0x82A0}, {'A', 0x41},    {'?', 0x3F},        {0x3000, 0x8140},     {0x4E9C, 0x889F},
      {0xFF5E, 0x8160}, {0xFF76, 0xB6}, {0xE9, 0x800000E9}, {0xFFFD, 0x8000FFFD}, {0x1F600, 0x8001F600}};
  for (auto [cp, code] : codes) EXPECT_EQ(to_script_code(cp), code) << std::hex << cp;

  FontManager m = font_test::manager();
  m.custom_slots[0] = build_bitmap_font(std::make_shared<BoxFont>());
  using Stream = std::vector<std::pair<uint32_t, bool>>;
  auto stream = [&](std::string_view text, uint32_t face) {
    Stream v;
    for (const TextChar& c : utf8_chars(m, text, face)) v.emplace_back(c.code, c.is_space);
    return v;
  };
  EXPECT_EQ(stream("aあ ", 256), (Stream{{0x61, false}, {0x82A0, false}, {0x20, true}}));
  EXPECT_EQ(stream("aあ\u3000", 0), (Stream{{0x61, false}, {0x3042, false}, {0x3000, false}}));
  EXPECT_EQ(stream("あ", 257), (Stream{{0x3042, false}}));  // an empty slot
  EXPECT_EQ(stream("あ", 288), (Stream{{0x3042, false}}));  // past the slots
  m.caret_as_e_acute = true;
  EXPECT_EQ(stream("^", 0), (Stream{{0xE9, false}}));
  EXPECT_EQ(stream("^", 256), (Stream{{'^', false}}));  // a bitmap slot takes the Shift-JIS code
  m.override_replaces_bitmap = true;
  EXPECT_EQ(stream("あ", 256), (Stream{{0x82A0, false}}));  // the flag without an override face
  m.override_face = font_test::load(font_test::kGothicFile);
  EXPECT_EQ(stream("あ", 256), (Stream{{0x3042, false}}));
  m.override_replaces_bitmap = false;
  EXPECT_EQ(stream("あ", 256), (Stream{{0x82A0, false}}));
}

TEST(BitmapFont, SlotSizesAndFixedMetricsOutsideShiftJis) {
  FontManager m = font_test::manager();
  // Size 16 comes first: its advances are the table's (A 12), the others 2/3.
  auto box = std::make_shared<BoxFont>();
  box->m_sizes = {16, 24, 32};
  const std::vector<std::shared_ptr<const BitmapFontSource>> fonts(1, box);
  ASSERT_TRUE(load_bitmap_library(m, fonts));
  m.edge_padding = false;
  EXPECT_EQ(actual_font_size_round_down(m, 256, 30), 24.0f);
  EXPECT_EQ(actual_font_size_round_down(m, 256, 10), 16.0f);
  EXPECT_EQ(actual_font_size(m, 256, 30), 32.0f);
  EXPECT_EQ(actual_font_size(m, 256, 20), 16.0f) << "the first of two equally near sizes";
  m.text_scale = 1.5f;
  EXPECT_EQ(actual_font_size(m, 256, 20), 32.0f) << "30 after the text scale";
  m.text_scale = 1;

  struct Row {
    const char* what;
    core::TextEncoding encoding;
    uint32_t code;
    bool sr_fallback;
    float size;
    float width;
  };
  const std::vector<Row> rows{
      {"Shift-JIS: the bitmap advance of the nearest size", core::TextEncoding::ShiftJis, 'A', true, 20, 12},
      {"another encoding: fixed metrics of the nearest size, 3/4 with fallback", core::TextEncoding::Utf8, 'A', true,
       20, 6},
      {"another encoding without fallback", core::TextEncoding::Utf8, 'A', false, 20, 8},
      {"bit 31: the Unicode character, half width", core::TextEncoding::ShiftJis, 0x80000041u, false, 24, 12},
      {"bit 31: a full-width character with fallback", core::TextEncoding::ShiftJis, 0x80006F22u, true, 24, 18},
      {"bit 31: the nearest size, not the asked one", core::TextEncoding::ShiftJis, 0x80006F22u, false, 29, 32},
  };
  for (const Row& r : rows) {
    m.encoding = r.encoding;
    EXPECT_EQ(glyph_metrics(m, 256, r.code, r.sr_fallback, r.size), r.width) << r.what;
  }
  // A pair outside Shift-JIS bitmap codes goes to the outline face with kerning.
  m.encoding = core::TextEncoding::Utf8;
  EXPECT_EQ(pair_advance(m, 256, 'A', 'V', false, 24), kerned_advance(m.gothic, 'A', 'V', 24));
  EXPECT_EQ(pair_advance(m, 256, 'A', 'V', true, 24), kerned_advance(m.gothic, 'A', 'V', 18));
  m.encoding = core::TextEncoding::ShiftJis;
  EXPECT_EQ(pair_advance(m, 256, 'A', 'V', false, 24), 8.0f) << "the bitmap advance";
  EXPECT_EQ(pair_advance(m, 256, 0x889F, 'V', false, 24), 0.0f) << "missing without fallback";
}

TEST(Measure, FixedMetricsPaddingAndScales) {
  FontManager m = font_test::manager();
  TextStyle st;
  st.size = 21;
  struct Row {
    const char* what;
    std::vector<uint8_t> text;
    float width;
  } rows[] = {
      {"half-width letter", bytes("A"), 10.5f},       {"full-width ideograph", sjis("漢"), 21.0f},
      {"half-width kana", sjis("ｱ"), 10.5f},          {"mixed line", sjis("Aあ1"), 42.0f},
      {"stops at a zero byte", {'A', 0, 'B'}, 10.5f},
  };
  for (const Row& r : rows) EXPECT_EQ(text_width(m, st, r.text), r.width) << r.what;
  EXPECT_EQ(measure_text(m, st, sjis("漢A")), 21.0f);  // the first character only
  EXPECT_EQ(measure_raw(m, st, {}), 0.0f);
  EXPECT_EQ(measure_utf8_text(m, st, "éa"), 10.5f);
  EXPECT_EQ(measure_utf8_raw(m, st, "\xE3\x81"), 21.0f);  // cut sequence: U+FFFD, no read past the end

  m.text_scale = 1.5f;
  st.size = 16;
  EXPECT_EQ(text_width(m, st, sjis("漢")), 24.0f);
  m.text_scale = 1;
  m.edge_padding = true;
  st.bold_width = 0.3f;
  st.edge_left = 1;
  st.edge_right = 2;
  st.scale_x = 2;
  EXPECT_EQ(text_width(m, st, sjis("漢漢")), (16.0f + 5) * 2 * 2);
  m.caret_as_e_acute = true;
  EXPECT_EQ(decode_text(m, bytes("^"), 0)[0].code, 0xE9u);
  EXPECT_GE(measure_text_glyph_width(m, st, sjis("漢")), measure_text(m, st, sjis("漢")));
}

TEST(Draw, AdvancesEdgesAndMaps) {
  FontManager m = font_test::manager();
  gfx::Texture t = gfx::texture::new_transparent(200, 40);
  TextStyle st;
  EXPECT_EQ(draw_text(m, t, 0, sjis("漢字仮名"), st, 0, 0), 64);
  st.space_scale_x = 0.5f;
  EXPECT_EQ(draw_text_advance(m, t, 0, bytes("  "), st, 0, 0), 8.0f);
  // A character no face has moves the pen by the edge offset only.
  m.edge_padding = true;
  st.edge_left = st.edge_up = st.edge_right = st.edge_down = 2;
  EXPECT_EQ(draw_utf8_text(m, t, 0, "\xEE\x80\x80", st, 0, 0), 2.0f);
  EXPECT_EQ(draw_utf8_text(m, t, 0, "A", st, 0, 0), 8.0f + 4.0f);

  // An alpha map gets exact coverage in the glyph cell, colours untouched.
  gfx::Texture amap = gfx::texture::new_filled(40, 40, 0x00123456);
  m.draw_size = 16;
  m.draw_face = 0;
  draw_text_to_amap(m, amap, 0, 0, sjis("漢"));
  const GlyphRef g = rasterise_glyph(m, 0, 0x6F22, weight_class(m.draw_weight), false, 16);
  for (int32_t y = 0; y < g.cell_height; ++y)
    for (int32_t x = 0; x < g.cell_width; ++x) {
      const uint32_t px = gfx::texture::get_pixel(amap, x, y + g.baseline_shift);
      if (y + g.baseline_shift < 0) continue;
      EXPECT_EQ(px >> 24, gfx::texture::get_pixel(*g.image, x + 4, y + 4) >> 24);
      EXPECT_EQ(px & 0xFFFFFF, 0x123456u);
    }
  // Underline of size 8: 1 pixel thick, top row y + 7.
  gfx::Texture pmap = gfx::texture::new_filled(40, 20, 0);
  m.draw_size = 8;
  m.draw_underline = true;
  m.draw_color = {255, 0, 0, 255};
  draw_text_to_pmap(m, pmap, 0, 0, bytes("AB"));
  EXPECT_EQ(gfx::texture::get_pixel(pmap, 0, 7), 0x000000FFu);
  EXPECT_EQ(gfx::texture::get_pixel(pmap, 7, 7), 0x000000FFu);
  EXPECT_EQ(gfx::texture::get_pixel(pmap, 8, 7) & 0xFF, 0u);
  EXPECT_EQ(gfx::texture::get_pixel(pmap, 0, 8), 0u);

  // A dash on 40 x 20 at size 20: margin 2, a 36 x 1 bar at row 9.
  gfx::Texture dash = gfx::texture::new_transparent(40, 20);
  TextStyle ds;
  ds.size = 20;
  draw_dash(m, dash, ds);
  for (int32_t x = 0; x < 40; ++x) EXPECT_EQ(gfx::texture::get_pixel(dash, x, 9) >> 24, x >= 2 && x < 38 ? 255u : 0u);
  EXPECT_EQ(gfx::texture::get_pixel(dash, 10, 8), 0u);
}

TEST(Draw, GlyphEdgeSpreadsByItsWidths) {
  // A one-pixel vertical stroke at column 8 of a 17 x 9 glyph.
  std::vector<uint8_t> map(17 * 9, 0);
  for (int y = 0; y < 9; ++y) map[y * 17 + 8] = 255;
  const gfx::Texture glyph = *gfx::texture::from_alpha_map(17, 9, map);
  gfx::Texture t = gfx::texture::new_transparent(17, 9);
  t.pixels.dirty = false;
  gfx::draw::draw_glyph_edge(t, glyph, 0, 0, 1, 0xFFFFFF, false, 0, 0, 0, 0);
  EXPECT_FALSE(t.pixels.dirty);
  gfx::draw::draw_glyph_edge(t, glyph, 0, 0, 1, 0xFFFFFF, false, 2, 0, 0, 0);
  EXPECT_TRUE(t.pixels.dirty);
  // Widened two pixels to the left only.
  for (int32_t x = 0; x < 17; ++x) EXPECT_EQ(gfx::texture::get_pixel(t, x, 4) >> 24, x >= 6 && x <= 8 ? 255u : 0u) << x;
}

TEST(Draw, CharPicksItsKindByTheBoldWidthAndKeepsTheLargerAlpha) {
  // Coverage 2 and 3 lie on either side of the 0.01 threshold (2.55 bytes).
  const gfx::Texture first = *gfx::texture::from_alpha_map(3, 1, std::vector<uint8_t>{2, 3, 200});
  const gfx::Texture second = *gfx::texture::from_alpha_map(3, 1, std::vector<uint8_t>{255, 1, 100});
  struct Row {
    const char* what;
    float bold;
    std::array<uint32_t, 3> after_first;   // alpha bytes
    std::array<uint32_t, 3> after_second;  // alpha bytes
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Row& r : {Row{"below the threshold the plain glyph", 0.005f, {0, 3, 200}, {255, 3, 200}},
                       Row{"a width that is not a number draws nothing", nan, {0, 0, 0}, {0, 0, 0}}}) {
    gfx::Texture layer = gfx::texture::new_transparent(3, 1);
    gfx::draw::draw_char(layer, first, 0, 0, 1, 0x0000FF, false, r.bold);
    for (int32_t x = 0; x < 3; ++x) {
      const uint32_t px = gfx::texture::get_pixel(layer, x, 0);
      EXPECT_EQ(px >> 24, r.after_first[x]) << r.what << " x " << x;
      if (px >> 24 != 0) {
        EXPECT_EQ(px & 0xFFFFFF, 0x0000FFu) << r.what << " x " << x;
      }
    }
    gfx::draw::draw_char(layer, second, 0, 0, 1, 0x00FF00, false, r.bold);
    for (int32_t x = 0; x < 3; ++x)
      EXPECT_EQ(gfx::texture::get_pixel(layer, x, 0) >> 24, r.after_second[x]) << r.what << " x " << x;
  }
}

// The edge coverage at one glyph position as its definition reads: every
// whole-pixel offset sampled on its own, each quarter of the stroke with its
// own widths, summed in single precision in the walk's order.
float literal_edge(const gfx::Texture& g, float u, float v, float l, float up, float r, float down) {
  const float m = std::max({l, up, r, down});
  float s = 0;
  for (int32_t i = -static_cast<int32_t>(std::ceil(r)); i <= static_cast<int32_t>(std::ceil(l)); ++i)
    for (int32_t j = -static_cast<int32_t>(std::ceil(down)); j <= static_cast<int32_t>(std::ceil(up)); ++j) {
      const float hr = i > 0 ? l : r, vr = j > 0 ? up : down;
      const float t = (i != 0 && j != 0) ? std::min(hr, vr) : (j == 0 ? (i == 0 ? m : hr) : vr);
      const float d = std::sqrt(static_cast<float>(i * i + j * j));
      if (!(t >= 0.01f) || !(d <= std::ceil(t))) continue;
      const float c = gfx::texture::sample_bilinear(g, u + static_cast<float>(i) / static_cast<float>(g.width),
                                                    v + static_cast<float>(j) / static_cast<float>(g.height))[0];
      if (d <= std::floor(t))
        s += c;
      else
        s += c * (t - std::trunc(t)) * 0.25f;
    }
  return std::min(s, 1.0f);
}

TEST(Draw, GlyphEdgeMatchesTheWholeStrokeAtEveryWidth) {
  // A faint stroke and a bright one in a 40 x 36 glyph with a clear border,
  // drawn a little wider than it is, with widths on each side of text styles
  // (up to the widest summed sample by sample, where every byte is the
  // literal sum's) and far past them (summed row by row in double precision,
  // where a byte may be one off the literal sum's).
  struct Widths {
    float l, up, r, down;
  };
  for (const int bright : {0, 1}) {
    std::vector<uint8_t> map(40 * 36, 0);
    for (int y = 10; y < 26; ++y) map[y * 40 + 19] = static_cast<uint8_t>(bright ? 200 + y * 3 : y % 3);
    for (int y = 14; bright && y < 20; ++y) map[y * 40 + 20] = 255;
    const gfx::Texture glyph = *gfx::texture::from_alpha_map(40, 36, map);
    // Negative widths pull their end of the walk past the pixel's own column
    // or row, which is then left out.
    for (const Widths& e : {Widths{2, 0, 0, 0}, Widths{1.5f, 2.25f, 0.5f, 0}, Widths{16, 9.5f, 12.25f, 3},
                            Widths{40.5f, 3.25f, 0, 35}, Widths{0, 0, 37.75f, 34}, Widths{3, 1.5f, -1.5f, 2},
                            Widths{2, -1, 1, 2.5f}, Widths{-1, 2, -1, 2}, Widths{2.5f, -0.5f, -0.75f, 1}}) {
      const bool exact = std::max({e.l, e.up, e.r, e.down}) <= gfx::draw::kExactStrokeRadius;
      gfx::Texture t = gfx::texture::new_filled(48, 36, 0x40302010u);
      gfx::draw::draw_glyph_edge(t, glyph, 0, 0, 1.2f, 0xFFE6, true, e.l, e.up, e.r, e.down);
      int differ = 0;
      for (int32_t y = 0; y < 36; ++y)
        for (int32_t x = 0; x < 48; ++x) {
          const float c = literal_edge(glyph, (x + 0.5f) / 48.0f, (y + 0.5f) / 36.0f, e.l, e.up, e.r, e.down);
          // Laid over by the coverage, the destination's alpha kept.
          const std::array<float, 3> ink{230 / 255.0f, 1.0f, 0.0f}, under{0x10 / 255.0f, 0x20 / 255.0f, 0x30 / 255.0f};
          const uint32_t got = gfx::texture::get_pixel(t, x, y);
          for (int k = 0; k < 3; ++k) {
            const int want = c < 0.01f ? static_cast<int>((0x302010u >> (8 * k)) & 0xFF)
                                       : gfx::draw::to_byte(ink[k] * c + under[k] * (1.0f - c));
            if (std::abs(static_cast<int>((got >> (8 * k)) & 0xFF) - want) > (exact ? 0 : 1)) ++differ;
          }
          if ((got >> 24) != 0x40) ++differ;
        }
      EXPECT_EQ(differ, 0) << bright << ": " << e.l << " " << e.up << " " << e.r << " " << e.down;
    }
  }
}

TEST(Measure, OutlineFaceWidthsRoundAndKerning) {
  FontManager m = font_test::manager();
  struct Row {
    uint32_t code;
    float size;
    float text_scale;
    float width;
  };
  for (const Row& r : std::vector<Row>{{'A', 21, 1, 10.5f},
                                       {0x6F22, 21, 1, 21},
                                       {'A', 20.5f, 1, 10.5f},  // round(20.5) = 21
                                       {0x6F22, 20.49f, 1, 20},
                                       {0x6F22, 0.2f, 1, 1},  // at least one pixel
                                       {'A', 0, 1, 0.5f},
                                       {0x6F22, 16, 1.5f, 24}}) {
    m.text_scale = r.text_scale;
    EXPECT_EQ(glyph_metrics(m, 0, r.code, false, r.size), r.width) << std::hex << r.code << " " << r.size;
  }
  m.text_scale = 1;
  EXPECT_EQ(actual_font_size(m, 0, 30.5f), 31.0f);
  EXPECT_EQ(actual_font_size(m, 0, 0.3f), 1.0f);
  m.text_scale = 2;
  EXPECT_EQ(actual_font_size(m, 0, 15.3f), 31.0f);
  m.text_scale = 1;

  // The e-acute substitutions of Unicode mode.
  m.kana_no_as_e_acute = true;
  EXPECT_EQ(utf8_chars(m, "\uFF89", 0)[0].code, 0xE9u);
  EXPECT_EQ(decode_text(m, sjis("\uFF89"), 0)[0].code, 0xE9u);
  m.kana_no_as_e_acute = false;
  EXPECT_EQ(utf8_chars(m, "\uFF89", 0)[0].code, 0xFF89u);
  EXPECT_EQ(utf8_chars(m, "^", 0)[0].code, uint32_t('^'));

  // Kerning from the font, against hb-shape's advances at 2048 units per em.
  const FontFace dejavu = font_test::load(font_test::kKernFile);
  const float f = 20.0f / 2048;
  EXPECT_EQ(kerned_advance(dejavu, 0xD800, 'V', 20), 0.0f);
  EXPECT_EQ(kerned_advance(dejavu, 0x110000, 'V', 20), 0.0f);
  const float plain = kerned_advance(dejavu, 'A', 0xD800, 20);
  EXPECT_FLOAT_EQ(plain, 1401 * f);
  EXPECT_EQ(kerned_advance(dejavu, 'A', 0x110000, 20), plain);
  EXPECT_EQ(kerned_advance(dejavu, 'A', 'V', 20.4f), kerned_advance(dejavu, 'A', 'V', 20));
  EXPECT_FLOAT_EQ(kerned_advance(dejavu, 'A', 'V', 20.5f), kerned_advance(dejavu, 'A', 'V', 21));
  if (testing_support::run_command("hb-shape --version >/dev/null 2>&1").ok()) {
    const std::string out = testing_support::run_command(std::string("hb-shape --font-funcs=ot --no-glyph-names "
                                                                     "-O json --font-size=2048 ") +
                                                         font_test::kKernFile + " AV")
                                .out;
    const auto first = out.find("\"ax\":");
    ASSERT_NE(first, std::string::npos) << out;
    const int tool_ax = std::stoi(out.substr(first + 5));
    EXPECT_FLOAT_EQ(kerned_advance(dejavu, 'A', 'V', 20), static_cast<float>(tool_ax) * f) << out;
    EXPECT_LT(tool_ax, 1401);
  }
}

TEST(Draw, PenAdvancesAndAdvanceRounding) {
  FontManager m = font_test::manager();
  gfx::Texture t = gfx::texture::new_transparent(400, 40);
  TextStyle st;
  // With edge padding of 2, x scale 2, scale_x 1.5, spacing 1 and a half-width
  // advance of 8: 2 + 1.5 x 8 x 2 + 1 + 2 = 29 per letter, 13 for a space at
  // space scale 0.5.
  m.edge_padding = true;
  m.x_scale = 2;
  st.edge_left = st.edge_right = 2;
  st.scale_x = 1.5f;
  st.space_scale_x = 0.5f;
  st.font_spacing = 1;
  EXPECT_FLOAT_EQ(draw_text_advance(m, t, 0, bytes("A A"), st, 5, 0), 29 + 13 + 29);
  EXPECT_EQ(draw_text(m, t, 0, bytes("A A"), st, 5, 0), 71);

  FontManager plain = font_test::manager();
  TextStyle huge;
  huge.font_spacing = 3e9f;
  EXPECT_EQ(draw_text(plain, t, 0, bytes("A"), huge, 0, 0), 2147483647);
  huge.font_spacing = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(draw_text(plain, t, 0, bytes("A"), huge, 0, 0), 0);
}

TEST(Draw, EdgePassThenTheTextInModeOne) {
  // Drawn in mode 0 with equal edges: an edge pass in the caller's mode with
  // the edge width as radius, then the text in mode 1 over it.
  for (float bold : {0.0f, 1.5f}) {
    FontManager m = font_test::manager();
    TextStyle st;
    st.size = 24;
    st.bold_width = bold;
    st.edge_left = st.edge_up = st.edge_right = st.edge_down = 2;
    st.color = {250, 200, 40, 255};
    st.edge_color = {10, 20, 200, 255};
    const auto chars = decode_text(m, sjis("漢A"), 0);
    gfx::Texture drawn = gfx::texture::new_filled(80, 40, 0x40302010);
    const float advance = draw_chars(m, drawn, 6, chars, st, 3, 0);

    gfx::Texture want = gfx::texture::new_filled(80, 40, 0x40302010);
    GlyphRunParams p;
    p.weight_class = 0;
    p.edges = {2, 2, 2, 2};
    p.x = 3;
    p.y = 6;
    p.color = st.edge_color;
    p.width = 2;
    p.size = 24;
    p.mode = 0;
    render_glyph_run(m, want, chars, p);
    p.color = st.color;
    p.width = bold;
    p.mode = 1;
    EXPECT_EQ(render_glyph_run(m, want, chars, p), advance);
    EXPECT_EQ(drawn.pixels, want.pixels) << bold;
  }
}

TEST(Draw, MapLinesUnderlineAndStrikeOut) {
  FontManager m = font_test::manager();
  m.draw_size = 20;
  m.draw_face = 0;
  m.draw_space = 2;
  m.draw_color = {0, 255, 0, 255};
  m.draw_strike_out = true;
  // Advance of "AB" at 20 with spacing 2: 2 x (10 + 2) = 24; a 1-pixel line
  // (round(1.2)) at row y + 20 / 2.
  gfx::Texture pmap = gfx::texture::new_filled(60, 40, 0);
  draw_text_to_pmap(m, pmap, 3, 5, bytes("AB"));
  for (int32_t x = 0; x < 60; ++x) {
    const bool on = x >= 3 && x < 3 + 24;
    EXPECT_EQ(gfx::texture::get_pixel(pmap, x, 15) & 0xFFFFFF, on ? 0x00FF00u : 0u) << x;
  }
  // In an alpha map the underline sets full alpha and keeps the colours; its
  // top row is y + 20 - 1.
  m.draw_strike_out = false;
  m.draw_underline = true;
  gfx::Texture amap = gfx::texture::new_filled(60, 40, 0x00123456);
  draw_text_to_amap(m, amap, 3, 5, bytes("AB"));
  for (int32_t x = 0; x < 60; ++x) {
    const bool on = x >= 3 && x < 3 + 24;
    EXPECT_EQ(gfx::texture::get_pixel(amap, x, 24), on ? 0xFF123456u : 0x00123456u) << x;
  }
}

TEST(Draw, MapGlyphCellsStretchWithTheXScale) {
  // Mode 3 writes every pixel of the glyph cell, the cell stretched to
  // round(cell width x x_scale) columns from the pen cut to an integer.
  FontManager m = font_test::manager();
  m.draw_size = 16;
  m.draw_face = 0;
  m.x_scale = 2;
  const GlyphRef g = rasterise_glyph(m, 0, 0x6F22, weight_class(m.draw_weight), false, 16);
  ASSERT_TRUE(g.image);
  gfx::Texture amap = gfx::texture::new_filled(80, 40, 0x80123456);
  draw_text_to_amap(m, amap, 5, 3, sjis("漢"));
  int min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 80; ++x) {
      const uint32_t px = gfx::texture::get_pixel(amap, x, y);
      EXPECT_EQ(px & 0xFFFFFF, 0x123456u);
      if (px >> 24 == 0x80) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x), min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  EXPECT_EQ(min_x, 5);
  EXPECT_EQ(max_x, 5 + round_i32(g.cell_width * 2.0) - 1);
  EXPECT_EQ(min_y, std::max(0, 3 + g.baseline_shift));
  EXPECT_EQ(max_y, 3 + g.baseline_shift + g.cell_height - 1);
}

TEST(Draw, MixedJapaneseAndLatinLine) {
  FontManager m = font_test::manager();
  gfx::Texture t = gfx::texture::new_opaque(360, 96, 0x00302820);
  TextStyle st;
  st.size = 24;
  st.color = {255, 250, 220, 255};
  draw_utf8_text(m, t, 4, "Vexlonで日本語とLatin、ｶﾅ。", st, 6, 1);
  TextStyle edged = st;
  edged.face = 1;
  edged.edge_left = edged.edge_up = edged.edge_right = edged.edge_down = 2;
  edged.edge_color = {40, 60, 200, 255};
  edged.weight = 700;
  m.edge_padding = true;
  draw_text(m, t, 36, sjis("明朝体 Mincho, bold!"), edged, 6, 1);
  TextStyle odd = st;
  odd.size = 18;
  odd.edge_left = 1;
  odd.edge_right = 3;
  odd.edge_color = {200, 40, 40, 255};
  odd.bold_width = 0.6f;
  draw_text(m, t, 68, sjis("縁の幅が違う edges"), odd, 6, 1);
  font_test::expect_picture(t, "font_mixed_line");
}

}  // namespace

}  // namespace font_text_test
