// The text shaper: face settings and the cache rules, face choice per
// character, line rendering, measuring and wrapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include "gfx/shape.h"
#include "gfx/text_shaper.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace text_shaper_test {

namespace {

namespace sh = gfx::shaping;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kVlGothic = "/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf";

// A shaper with the given faces and nothing else (the system fallback folders
// of a phone do not exist here, so no further face appears).
sh::TextShaper shaper_with(std::optional<const char*> primary, std::optional<const char*> secondary,
                           std::vector<const char*> fallbacks = {}) {
  sh::TextShaper s;
  if (primary) sh::set_primary_font(s, *primary, 0);
  if (secondary) sh::set_secondary_font(s, *secondary, 0);
  for (const char* f : fallbacks) sh::add_fallback_font(s, f);
  return s;
}

void put_marker(sh::TextShaper& s) { s.run_cache->insert(sh::RunKey{"marker", 1, 0, 0, false}, {}, nullptr); }
bool has_marker(const sh::TextShaper& s) { return s.run_cache->contains(sh::RunKey{"marker", 1, 0, 0, false}); }

TEST(TextShaper, CjkFontNames) {
  struct Row {
    const char* path;
    bool cjk;
  };
  for (const Row& r : std::vector<Row>{{"/system/fonts/NotoSansCJK-Regular.ttc", true},
                                       {"/Library/Fonts/Hiragino Sans GB.ttc", true},
                                       {kVlGothic, true},
                                       {"/x/DroidSansFallback.ttf", true},
                                       {"/system/fonts/Roboto-Regular.ttf", false},
                                       {kDejaVu, false}})
    EXPECT_EQ(sh::is_cjk_font_name(r.path), r.cjk) << r.path;
}

TEST(TextShaper, FallbackCandidates) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / "shaper_fonts";
  std::filesystem::create_directories(dir / "sub.ttf");
  for (const char* name : {"B.TTF", "a.otf", "c.txt", "d.ttf.bak", "e.ttc"}) std::ofstream(dir / name) << "x";
  const std::filesystem::path given = std::filesystem::path(testing::TempDir()) / "shaper_given.ttf";
  std::ofstream(given) << "x";
  const std::vector<std::string> paths =
      sh::fallback_font_paths({dir.string(), given.string(), "/no/such/dir", "/no/such/file.ttf"});
  ASSERT_GE(paths.size(), 5u + 23u);
  // Uppercase sorts before lowercase: paths compare byte by byte. A folder
  // with a font extension is an entry like any other (its load fails later).
  EXPECT_EQ(paths[0], (dir / "B.TTF").string());
  EXPECT_EQ(paths[1], (dir / "a.otf").string());
  EXPECT_EQ(paths[2], (dir / "e.ttc").string());
  EXPECT_EQ(paths[3], (dir / "sub.ttf").string());
  // A given file is passed on as a candidate of its own; paths that name
  // nothing are folders that cannot be read, and add nothing.
  EXPECT_EQ(paths[4], given.string());
  EXPECT_EQ(paths[5], "/system/fonts/Roboto-VF.ttf");
  EXPECT_EQ(paths.back(), "/System/Library/Fonts/Hiragino Sans GB.ttc");
  EXPECT_EQ(paths.size(), 5u + 23u);
}

TEST(TextShaper, SettingsEmptyTheCacheOnlyWhenTheyChange) {
  sh::TextShaper s;
  put_marker(s);
  sh::set_language(s, "  fr \t");
  EXPECT_EQ(s.language, "fr");
  EXPECT_FALSE(has_marker(s));
  put_marker(s);
  sh::set_language(s, "fr");
  EXPECT_TRUE(has_marker(s)) << "the same tag keeps the cache";
  sh::set_language(s, "\u00A0fr\u3000");
  EXPECT_EQ(s.language, "fr") << "any Unicode white space is trimmed";
  EXPECT_TRUE(has_marker(s));
  sh::set_language(s, std::nullopt);
  EXPECT_FALSE(s.language);
  EXPECT_FALSE(has_marker(s));

  put_marker(s);
  sh::add_fallback_font(s, "/no/such/font.ttf");
  EXPECT_TRUE(s.fallback_paths.empty());
  EXPECT_TRUE(has_marker(s));
  sh::add_fallback_font(s, kDejaVu);
  EXPECT_EQ(s.fallback_paths, std::vector<std::string>{kDejaVu});
  EXPECT_FALSE(s.fallbacks_loaded);
  EXPECT_FALSE(has_marker(s));
  put_marker(s);
  sh::add_fallback_font(s, kDejaVu);
  EXPECT_EQ(s.fallback_paths.size(), 1u);
  EXPECT_TRUE(has_marker(s));

  struct Scale {
    float value;
    float stored;
    bool clears;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Scale& r : std::vector<Scale>{{1.00005f, 1.0f, false},
                                           {2.0f, 2.0f, true},
                                           {9.0f, 2.5f, true},
                                           {0.1f, 0.5f, true},
                                           {nan, 1.0f, true},
                                           {std::numeric_limits<float>::infinity(), 1.0f, false}}) {
    put_marker(s);
    sh::set_text_scale(s, r.value);
    EXPECT_EQ(s.text_scale, r.stored) << r.value;
    EXPECT_EQ(has_marker(s), !r.clears) << r.value;
  }
}

TEST(TextShaper, TranslationSyncReloadsOnlyOnChange) {
  sh::TextShaper s;
  sh::TranslationFonts settings{"ar", std::string(kDejaVu), 0, {kVlGothic}};
  sh::sync_translation_fonts(s, settings);
  ASSERT_TRUE(s.secondary);
  EXPECT_EQ(s.secondary->path, kDejaVu);
  EXPECT_EQ(s.language, "ar");
  EXPECT_EQ(s.fallback_paths, std::vector<std::string>{kVlGothic});
  put_marker(s);
  sh::sync_translation_fonts(s, settings);
  EXPECT_TRUE(has_marker(s)) << "a frame with the same settings keeps the cache";

  // A font that does not load is asked for once, not on every frame.
  settings.font_path = "/no/such/translation.ttf";
  sh::sync_translation_fonts(s, settings);
  EXPECT_FALSE(s.secondary);
  put_marker(s);
  sh::sync_translation_fonts(s, settings);
  EXPECT_TRUE(has_marker(s));
  settings.font_path.reset();
  sh::sync_translation_fonts(s, settings);
  EXPECT_FALSE(has_marker(s));
}

TEST(TextShaper, FaceChoice) {
  struct Row {
    const char* name;
    sh::TextShaper shaper;
    char32_t cp;
    std::optional<int32_t> face;
  };
  sh::TextShaper no_arabic_tables = shaper_with(kDejaVu, std::nullopt, {kDejaVu});
  no_arabic_tables.primary->tables_flag = false;
  std::vector<Row> rows;
  rows.push_back(
      {"a Latin letter skips a CJK-named secondary", shaper_with(std::nullopt, kVlGothic, {kDejaVu}), 'A', 0});
  rows.push_back({"kana comes from the CJK secondary", shaper_with(std::nullopt, kVlGothic, {kDejaVu}), 0x3042,
                  sh::kSecondaryFace});
  rows.push_back({"a Latin letter falls back to a CJK-named face when nothing else has it",
                  shaper_with(std::nullopt, kVlGothic), 'A', sh::kSecondaryFace});
  rows.push_back({"the primary face comes first", shaper_with(kVlGothic, kDejaVu), 'A', sh::kPrimaryFace});
  rows.push_back({"Arabic skips a primary face without layout tables", std::move(no_arabic_tables), 0x0628, 0});
  rows.push_back(
      {"Arabic from a primary face with layout tables", shaper_with(kDejaVu, std::nullopt), 0x0628, sh::kPrimaryFace});
  rows.push_back({"a character no face has", shaper_with(kDejaVu, kVlGothic), 0xE000, std::nullopt});
  rows.push_back({"no faces at all", sh::TextShaper{}, 'A', std::nullopt});
  for (Row& r : rows) EXPECT_EQ(sh::face_for_char(r.shaper, r.cp), r.face) << r.name;
}

TEST(TextShaper, LinesWithoutAnyFaceAdvanceHalfTheSize) {
  sh::TextShaper s;
  const sh::LineRaster line = sh::render_line(s, "abc", 20, 0, 0, false);
  EXPECT_FALSE(line.has_image());
  EXPECT_EQ(line.advance, 30.0f);
  EXPECT_FALSE(sh::render_line(s, "", 20, 2, 0, false).has_image());
}

TEST(TextShaper, RenderedLineGeometry) {
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  const sh::LineRaster plain = sh::render_line(s, "Hg", 20, 0, 0, false);
  ASSERT_TRUE(plain.has_image());
  EXPECT_LT(plain.top, 0) << "the image starts above the baseline";
  EXPECT_GT(static_cast<int64_t>(plain.height) + plain.top, 0) << "and the g reaches below it";
  EXPECT_FALSE(plain.outline);
  // The advance is the shaped advances' sum.
  const auto glyphs = sh::shape_run(*s.primary->shaping, "Hg", 20, false);
  ASSERT_TRUE(glyphs);
  float sum = 0;
  for (const auto& g : *glyphs) sum += g.x_advance;
  EXPECT_EQ(plain.advance, sum);

  const sh::LineRaster bold = sh::render_line(s, "Hg", 20, 3, 2, false);
  EXPECT_EQ(bold.width, plain.width + 2);
  EXPECT_EQ(bold.height, plain.height);
  EXPECT_EQ(bold.left, plain.left);
  ASSERT_TRUE(bold.outline);
  EXPECT_EQ(bold.outline->size(), (bold.width + 6) * (bold.height + 6));
  EXPECT_EQ(bold.outline_width, 3);

  // A right-to-left line shapes Arabic into joined forms: fewer, wider glyphs
  // than the isolated letters would give.
  const sh::LineRaster arabic = sh::render_line(s, "بببب", 20, 0, 0, true);
  ASSERT_TRUE(arabic.has_image());
  EXPECT_GT(arabic.advance, 0);
}

// A glyph whose box is taller than 4096 px (one narrow bar at about 5000
// px) is drawn into the line: the image covers its height and the middle of
// the bar is inked.
TEST(TextShaper, AGlyphBoxPastFourThousandPixelsIsDrawn) {
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  s.image_budget = core::ImageBudget::create();
  const auto& font = *s.primary->font;
  const auto outline = font.outline(font.glyph_id('|'));
  ASSERT_TRUE(outline);
  const double em = *font.units_per_em();
  const auto size = static_cast<uint16_t>(std::ceil(5000 * em / (outline->y_max - outline->y_min)));
  const sh::LineRaster line = sh::cached_shape(s, "|", size, 0, 0, false);
  ASSERT_TRUE(line.has_image());
  EXPECT_GE(line.height, 5000u);
  const std::vector<uint8_t>& image = *line.image;
  const std::size_t mid = static_cast<std::size_t>(line.height / 2) * line.width;
  EXPECT_EQ(*std::max_element(image.begin() + static_cast<std::ptrdiff_t>(mid),
                              image.begin() + static_cast<std::ptrdiff_t>(mid + line.width)),
            255);
}

// The cached lines count in the shaper's image budget while the cache or a
// caller holds them, and the rasteriser's buffers only while a line is drawn.
// A line the budget has no room for, even with the cache emptied, keeps only
// its advance, is told once and is not cached: it is drawn when asked again
// with room.
TEST(RunCache, LinesCountInTheImageBudget) {
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  auto budget = core::ImageBudget::create();
  s.image_budget = budget;
  {
    const sh::LineRaster a = sh::cached_shape(s, "Hg", 20, 0, 0, false);
    ASSERT_TRUE(a.has_image());
    EXPECT_EQ(budget->in_use(), a.width * a.height);
    const sh::LineRaster b = sh::cached_shape(s, "Hg", 20, 2, 1, false);
    ASSERT_TRUE(b.has_image() && b.outline);
    EXPECT_EQ(budget->in_use(), a.width * a.height + b.width * b.height + b.outline->size());
    sh::set_language(s, "fr");  // empties the cache; the two lines held here keep their bytes
    EXPECT_TRUE(s.run_cache->empty());
    EXPECT_EQ(budget->in_use(), a.width * a.height + b.width * b.height + b.outline->size());
  }
  EXPECT_EQ(budget->in_use(), 0u);

  const sh::LineRaster big = sh::render_line(s, "Hg", 200, 0, 0, false);
  ASSERT_TRUE(big.has_image());
  const uint64_t big_bytes = big.width * big.height;
  auto small = core::ImageBudget::create(big_bytes);  // the line, not its rasteriser's buffers
  s.image_budget = small;
  testing_support::LogCapture log;
  sh::LineRaster x = sh::cached_shape(s, "x", 20, 0, 0, false);
  ASSERT_TRUE(x.has_image());
  EXPECT_EQ(s.run_cache->size(), 1u);
  const sh::LineRaster refused = sh::cached_shape(s, "Hg", 200, 0, 0, false);
  EXPECT_FALSE(refused.has_image());
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.advance, big.advance);
  sh::cached_shape(s, "Hg", 200, 0, 0, false);
  // The rasteriser's buffers alone pass the limit: no line could make room,
  // so the cache keeps its line, and the refused one is not kept.
  EXPECT_EQ(s.run_cache->keys(), (std::vector<sh::RunKey>{sh::RunKey{"x", 20, 0, 0, false}}));
  EXPECT_EQ(small->in_use(), x.width * x.height);
  x = {};
  const std::vector<std::string> told = log.take();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].starts_with("glyph image of ")) << told[0];
  // A budget held past its limit by pictures that could not be refused
  // refuses a line too, instead of drawing it uncounted.
  {
    const core::ImageBudget::Lease over = small->force(2 * big_bytes);
    EXPECT_TRUE(sh::cached_shape(s, "y", 20, 0, 0, false).refused);
    EXPECT_EQ(small->in_use(), 2 * big_bytes);
    EXPECT_TRUE(s.run_cache->empty()) << "the line gave way";
  }
  log.take();
  s.image_budget = budget;
  EXPECT_TRUE(sh::cached_shape(s, "Hg", 200, 0, 0, false).has_image());
}

// Lines drawn until the budget has no room for another without the cache
// letting go of one; the lines kept, in the order drawn, each held by the
// cache alone.
std::vector<std::string> fill_with_lines(sh::TextShaper& s, uint16_t size) {
  std::vector<std::string> drawn;
  while (drawn.size() < 5000) {
    drawn.push_back("line " + std::to_string(drawn.size()));
    EXPECT_TRUE(sh::cached_shape(s, drawn.back(), size, 2, 1, false).has_image());
    if (s.run_cache->size() < drawn.size()) break;
  }
  std::erase_if(drawn, [&](const std::string& t) { return !s.run_cache->contains(sh::RunKey{t, size, 2, 1, false}); });
  return drawn;
}

// The run cache fills the budget; a picture it has no room for has the
// lines used longest ago let go of, as many as it needs, and is accepted.
TEST(RunCache, LinesGiveWayToAPicture) {
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  auto budget = core::ImageBudget::create(1 << 20);
  s.image_budget = budget;
  const std::vector<std::string> kept = fill_with_lines(s, 40);
  ASSERT_GT(kept.size(), 20u);
  // The oldest line is used again, so the second oldest goes first.
  const auto key = [](const std::string& t) { return sh::RunKey{t, 40, 2, 1, false}; };
  ASSERT_TRUE(sh::cached_shape(s, kept[0], 40, 2, 1, false).has_image());
  ASSERT_EQ(s.run_cache->size(), kept.size());
  const uint64_t held = budget->in_use();
  const uint64_t room = budget->limit() - held;
  testing_support::LogCapture log;
  {
    // A picture of 8 KiB more than the room left.
    const auto picture = budget->reserve_picture("CG", static_cast<int64_t>(room / 4 + 2048), 1);
    ASSERT_TRUE(picture.has_value()) << "the lines gave way";
    EXPECT_TRUE(log.take().empty());
    EXPECT_LE(budget->in_use(), budget->limit());
    EXPECT_LT(budget->in_use() - picture->bytes(), held);
    EXPECT_LT(s.run_cache->size(), kept.size());
    EXPECT_GE(s.run_cache->size() + 4, kept.size()) << "only as many lines as the picture needs";
    EXPECT_TRUE(s.run_cache->contains(key(kept[0])));
    EXPECT_FALSE(s.run_cache->contains(key(kept[1])));
    EXPECT_TRUE(s.run_cache->contains(key(kept.back())));
  }
  // A line a drawing holds as well gives no room when the cache lets go of
  // it: a picture as large as the whole budget is refused, every line let
  // go of, and the held line's bytes still count.
  const sh::LineRaster line = sh::cached_shape(s, kept.back(), 40, 2, 1, false);
  ASSERT_TRUE(line.has_image() && line.outline);
  EXPECT_FALSE(budget->reserve_picture("CG", 512, 512).has_value());
  EXPECT_EQ(log.take().size(), 1u);
  EXPECT_TRUE(s.run_cache->empty());
  EXPECT_EQ(budget->in_use(), line.width * line.height + line.outline->size());
}

// Pictures reserved on another thread while the shaper draws and finds lines
// on its own: the cache gives way when it is free and nothing when busy,
// never waiting, and every line is drawn whole.
TEST(RunCache, GivesWayToReservationsOfAnotherThread) {
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  auto budget = core::ImageBudget::create(256 << 10);
  s.image_budget = budget;
  std::atomic<bool> done{false};
  std::atomic<int> accepted{0};
  std::thread pictures([&] {
    while (!done.load())
      if (budget->reserve(64 << 10)) accepted.fetch_add(1);
  });
  for (int round = 0; round < 300; ++round) {
    const sh::LineRaster line = sh::cached_shape(s, "line " + std::to_string(round % 40), 30, 0, 0, false);
    EXPECT_TRUE(line.has_image() || line.refused);
  }
  done.store(true);
  pictures.join();
  EXPECT_GT(accepted.load(), 0);
  // With the shaper idle, the cache makes the room a picture asks for.
  fill_with_lines(s, 30);
  EXPECT_TRUE(budget->reserve(budget->limit() - budget->in_use() + (16 << 10)).has_value());
}

TEST(TextShaper, RightToLeftRunTakesItsFaceRunsFromRightToLeft) {
  // The ideographic full stop comes from the primary face, the Arabic letters
  // from the fallback: one right-to-left run of two face runs, drawn with the
  // last (the stop) leftmost, at the pen start.
  sh::TextShaper s = shaper_with(kVlGothic, std::nullopt, {kDejaVu});
  ASSERT_EQ(sh::face_for_char(s, 0x0628), 0);
  ASSERT_EQ(sh::face_for_char(s, 0x3002), sh::kPrimaryFace);
  const sh::LineRaster stop = sh::render_line(s, "\u3002", 24, 0, 0, true);
  const sh::LineRaster line = sh::render_line(s, "\u0628\u0628\u3002", 24, 0, 0, true);
  ASSERT_TRUE(stop.has_image() && line.has_image());
  EXPECT_GT(line.advance, stop.advance);
  for (uint64_t y = 0; y < stop.height; ++y)
    for (uint64_t x = 0; x < stop.width; ++x) {
      const int64_t lx = stop.left + static_cast<int64_t>(x) - line.left;
      const int64_t ly = stop.top + static_cast<int64_t>(y) - line.top;
      ASSERT_TRUE(lx >= 0 && ly >= 0 && lx < static_cast<int64_t>(line.width) &&
                  ly < static_cast<int64_t>(line.height));
      EXPECT_EQ((*line.image)[ly * line.width + lx], (*stop.image)[y * stop.width + x]) << x << "," << y;
    }
}

TEST(TextShaper, CombiningAccentIsShapedWithItsLetter) {
  // VL Gothic has é but no combining acute; DejaVu has both. The accent joins
  // the letter's run, so HarfBuzz composes the two into VL Gothic's é.
  sh::TextShaper s = shaper_with(kVlGothic, std::nullopt, {kDejaVu});
  ASSERT_EQ(sh::face_for_char(s, 0x0301), 0);
  const sh::LineRaster composed = sh::render_line(s, "e\u0301", 24, 0, 0, false);
  const sh::LineRaster precomposed = sh::render_line(s, "\u00E9", 24, 0, 0, false);
  ASSERT_TRUE(composed.has_image() && precomposed.has_image());
  EXPECT_EQ(*composed.image, *precomposed.image);
  EXPECT_EQ(composed.advance, precomposed.advance);
}

TEST(RunCache, KeyAndClearingRule) {
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  const sh::LineRaster empty = sh::cached_shape(s, "\u200B\u200B", 20, 2, 0, false);
  EXPECT_FALSE(empty.has_image());
  EXPECT_EQ(empty.outline_width, 2);
  EXPECT_TRUE(s.run_cache->empty());
  EXPECT_FALSE(sh::cached_shape(s, "abc", 0, 0, 0, false).has_image());
  EXPECT_TRUE(s.run_cache->empty());

  const sh::LineRaster a = sh::cached_shape(s, "ab\u200Ec", 20, 0, 0, false);
  const sh::LineRaster b = sh::cached_shape(s, "abc", 20, 0, 0, false);
  EXPECT_EQ(s.run_cache->size(), 1u);
  EXPECT_EQ(a.image, b.image) << "the cached image is shared";
  sh::cached_shape(s, "abc", 20, 0, 0, true);
  sh::cached_shape(s, "abc", 20, 1, 0, false);
  sh::cached_shape(s, "abc", 20, 0, 1, false);
  sh::cached_shape(s, "abc", 21, 0, 0, false);
  EXPECT_EQ(s.run_cache->size(), 5u) << "each key field tells runs apart";

  // Without faces a line renders fast; fill the cache past its bound.
  sh::TextShaper bare;
  for (int i = 0; i < 2049; ++i) sh::cached_shape(bare, std::to_string(i), 20, 0, 0, false);
  EXPECT_EQ(bare.run_cache->size(), 2049u);
  sh::cached_shape(bare, "one more", 20, 0, 0, false);
  EXPECT_EQ(bare.run_cache->size(), 1u);
  EXPECT_TRUE(bare.run_cache->contains(sh::RunKey{"one more", 20, 0, 0, false}));
}

TEST(Measure, Widths) {
  sh::TextShaper bare;
  struct Row {
    const char* text;
    float size;
    float width;
  };
  for (const Row& r : std::vector<Row>{{"a", 20, 11},
                                       {"日", 20, 20},
                                       {"a\u0301", 20, 11},
                                       {"\u200Ba\u00AD", 20, 11},
                                       {"ab", 0.5f, 0},
                                       {"", 20, 0},
                                       {"\u200B", 20, 0}})
    EXPECT_FLOAT_EQ(sh::measure_width(bare, r.text, false, r.size), r.width) << r.text;

  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  // Shaped text measures its advance; a line of spaces has no image and is
  // measured from the font's advances over its ascender-to-descender height
  // (DejaVu Sans: space 651, ascender 1901, descender -483 units).
  const auto glyphs = sh::shape_run(*s.primary->shaping, "Wave", 20, false);
  float sum = 0;
  for (const auto& g : *glyphs) sum += g.x_advance;
  EXPECT_EQ(sh::measure_width(s, "Wave", false, 20), sum);
  EXPECT_NEAR(sh::measure_width(s, "  ", false, 20), 2 * 20.0f * 651 / 2384, 1e-4);
}

TEST(Wrap, LinesTable) {
  // Without faces every Latin character measures 0.55 x size and every CJK
  // character the size, so the breaks are known exactly.
  using Lines = std::vector<std::string>;
  struct Row {
    const char* name;
    std::string text;
    float max_width;
    float size;
    Lines expected;
  };
  const std::vector<Row> rows{
      {"words", "hello world", 40, 10, {"hello", "world"}},
      {"a text that fits stays whole", "hello world", 61, 10, {"hello world"}},
      {"CJK singletons", "日本語です", 25, 10, {"日本", "語で", "す"}},
      {"a bracket group is not broken at its space", "see (this one) ok", 70, 10, {"see", "(this one)", "ok"}},
      {"a word longer than the line", "abcdefghij", 16, 10, {"ab", "cd", "ef", "gh", "ij"}},
      {"the width is at least 16", "abcdefghij", 5, 10, {"ab", "cd", "ef", "gh", "ij"}},
      {"a NaN width counts as the least",
       "abcdefghij",
       std::numeric_limits<float>::quiet_NaN(),
       10,
       {"ab", "cd", "ef", "gh", "ij"}},
      {"runs of spaces", "a    b", 16, 10, {"a", "b"}},
      {"a broken word keeps the space after it", "abcdefghij klm", 50, 10, {"abcdefghi", "j klm"}},
      {"leading spaces of a wrapped word go", "aaa    bbb", 20, 10, {"aaa", "bbb"}},
      {"carriage returns and empty parts", "a\r\n\nb", 40, 10, {"a", "", "b"}},
      {"only a newline", "\n", 40, 10, {"", ""}},
      {"empty text", "", 40, 10, {""}},
      {"zero-width spaces are break points only", "aaa\u200Bbbb", 20, 10, {"aaa", "bbb"}},
      {"a combining accent stays with its letter", "e\u0301e\u0301e\u0301", 16, 10, {"e\u0301e\u0301", "e\u0301"}},
      {"only spaces after the last word", "aaaa bbbb   ", 30, 10, {"aaaa", "bbbb"}},
      {"trailing spaces of a part that fits stay", "ab  ", 100, 10, {"ab  "}},
      {"leading spaces of a part that fits stay", "  ab", 100, 10, {"  ab"}},
      {"a tab in a part that fits stays", "a\tb", 100, 10, {"a\tb"}},
      {"a part of only spaces too wide gives one empty line", std::string(10, ' '), 16, 10, {""}},
      {"a zero-width space in a part that fits stays", "a\u200Bb", 100, 10, {"a\u200Bb"}},
  };
  for (const Row& r : rows) {
    sh::TextShaper bare;
    EXPECT_EQ(sh::wrap_lines(bare, r.text, false, r.max_width, r.size), r.expected) << r.name;
  }
}

TEST(Wrap, CharsNeverPushAnEmptyLine) {
  sh::TextShaper bare;
  std::vector<std::string> lines;
  std::string current;
  sh::wrap_chars(bare, "ab", false, lines, current, 3, 10);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  EXPECT_EQ(current, "b");
  lines.clear();
  current = "xy";
  sh::wrap_chars(bare, "z", false, lines, current, 100, 10);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(current, "xyz");
}

TEST(TextShaper, FontSettersAndFallbackLoading) {
  sh::TextShaper s = shaper_with(kDejaVu, kDejaVu);
  put_marker(s);
  sh::set_primary_font(s, "/no/such/primary.ttf", 0);
  EXPECT_FALSE(s.primary) << "a file that does not load leaves no face";
  EXPECT_FALSE(has_marker(s));
  put_marker(s);
  sh::set_secondary_font(s, std::nullopt, 0);
  EXPECT_FALSE(s.secondary);
  EXPECT_FALSE(has_marker(s));
  put_marker(s);
  sh::set_primary_font(s, kDejaVu, 0);
  ASSERT_TRUE(s.primary);
  EXPECT_EQ(s.primary->path, kDejaVu);
  EXPECT_FALSE(has_marker(s));

  // Fallback files load once, in order; a file already loaded is not loaded again.
  sh::TextShaper f = shaper_with(std::nullopt, std::nullopt, {kDejaVu});
  EXPECT_EQ(sh::face_for_char(f, 'A'), 0);
  EXPECT_TRUE(f.fallbacks_loaded);
  ASSERT_EQ(f.fallback_faces.size(), 1u);
  sh::add_fallback_font(f, kVlGothic);
  EXPECT_FALSE(f.fallbacks_loaded);
  EXPECT_EQ(sh::face_for_char(f, 0x3042), 1);
  ASSERT_EQ(f.fallback_faces.size(), 2u);
  EXPECT_EQ(f.fallback_faces[0].path, kDejaVu);
  EXPECT_EQ(f.fallback_faces[1].path, kVlGothic);

  // The translation sync reloads when only the face index changes.
  sh::TextShaper t;
  sh::TranslationFonts settings{std::nullopt, std::string(kDejaVu), 0, {}};
  sh::sync_translation_fonts(t, settings);
  ASSERT_TRUE(t.secondary);
  put_marker(t);
  settings.face_index = 1;  // DejaVu Sans holds one face
  sh::sync_translation_fonts(t, settings);
  EXPECT_FALSE(t.secondary);
  EXPECT_FALSE(has_marker(t));
}

TEST(TextShaper, CjkFontNameWords) {
  for (const char* path : {"/f/PingFang.ttc", "/f/STHeiti Light.ttc", "/f/MS-Gothic.ttf", "/f/NotoSansJP-Bold.otf",
                           "/f/NotoSansSC-Regular.otf", "/f/NotoSansTC-Regular.otf", "/f/NotoSansKR-Regular.otf",
                           "/f/DROIDSANSFALLBACK.TTF", "/f/HIRAGINO.ttc", "/f/x-CJK.ttf"})
    EXPECT_TRUE(sh::is_cjk_font_name(path)) << path;
  for (const char* path : {"/f/NotoSans-Regular.ttf", "/f/NotoSansThai.ttf", "/f/Go thic.ttf", "/f/cj k.ttf"})
    EXPECT_FALSE(sh::is_cjk_font_name(path)) << path;
}

TEST(TextShaper, FaceChoiceByCharacterClass) {
  struct Row {
    const char* name;
    char32_t cp;
    std::optional<int32_t> face;
  };
  // A CJK-named secondary face and a Latin fallback that both cover these.
  const std::vector<Row> rows{
      {"Greek letters skip the CJK-named face", 0x03B1, 0},
      {"Cyrillic letters skip the CJK-named face", 0x0416, 0},
      {"the Latin-1 letter range includes the multiplication sign", 0x00D7, 0},
      {"a digit is no letter: the secondary face draws it", '1', sh::kSecondaryFace},
      {"a fullwidth Latin letter is CJK: the secondary face draws it", 0xFF21, sh::kSecondaryFace},
  };
  for (const Row& r : rows) {
    sh::TextShaper s = shaper_with(std::nullopt, kVlGothic, {kDejaVu});
    ASSERT_TRUE(s.secondary->has_glyph(r.cp)) << r.name;
    EXPECT_EQ(sh::face_for_char(s, r.cp), r.face) << r.name;
  }
  // A Latin secondary face that has the letter comes before the fallbacks.
  sh::TextShaper latin = shaper_with(std::nullopt, kDejaVu, {kDejaVu});
  EXPECT_EQ(sh::face_for_char(latin, 'A'), sh::kSecondaryFace);
}

TEST(TextShaper, CharactersWithoutFaceAdvanceHalfTheSizeBetweenShapedRuns) {
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  auto advance_of = [&](std::string_view text) {
    const auto glyphs = sh::shape_run(*s.primary->shaping, text, 20, false);
    float sum = 0;
    for (const auto& g : *glyphs) sum += g.x_advance;
    return sum;
  };
  const sh::LineRaster mixed = sh::render_line(s, "ab\uE000\uE000cd", 20, 0, 0, false);
  ASSERT_TRUE(mixed.has_image());
  EXPECT_FLOAT_EQ(mixed.advance, advance_of("ab") + 20 + advance_of("cd"));
  // A space after an uncovered character starts a run of its own face.
  const sh::LineRaster spaced = sh::render_line(s, "\uE000 \uE000", 20, 0, 0, false);
  EXPECT_FLOAT_EQ(spaced.advance, 10 + advance_of(" ") + 10);
}

TEST(Measure, ArabicFormsAndRounding) {
  // Without faces: lam-alef measures as one ligature above U+2E7F in a
  // right-to-left text, as two Arabic letters in a left-to-right one.
  sh::TextShaper bare;
  struct Row {
    const char* text;
    bool rtl;
    float width;
  };
  for (const Row& r : std::vector<Row>{{"\u0644\u0627", true, 20},
                                       {"\u0644\u0627", false, 22},
                                       {"\u0628\u0628", true, 40},
                                       {"\u0628\u0628", false, 22},
                                       {"\u05D0\u05D1", true, 22}})
    EXPECT_FLOAT_EQ(sh::measure_width(bare, r.text, r.rtl, 20), r.width) << r.text << " rtl " << r.rtl;

  // The shaped width is the line at the size rounded half away from zero.
  sh::TextShaper s = shaper_with(kDejaVu, std::nullopt);
  const float w = sh::measure_width(s, "Wave", false, 20.5f);
  EXPECT_TRUE(s.run_cache->contains(sh::RunKey{"Wave", 21, 0, 0, false}));
  EXPECT_EQ(w, sh::cached_shape(s, "Wave", 21, 0, 0, false).advance);
  sh::measure_width(s, "Wave", false, 20.49f);
  EXPECT_TRUE(s.run_cache->contains(sh::RunKey{"Wave", 20, 0, 0, false}));
  EXPECT_EQ(s.run_cache->size(), 2u);
}

}  // namespace

}  // namespace text_shaper_test
