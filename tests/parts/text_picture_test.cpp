// A text part drawn with an outline font: colour and ruby tags and a
// background box, against a committed picture.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "parts/engine.h"
#include "parts/text.h"
#include "parts/text_settings.h"
#include "testing/budget_refusal.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"
#include "tests/gfx/font_util.h"

namespace text_picture_test {

using namespace parts;

TEST(TextPicture, ColourRubyAndBackgroundInAnOutlineFontMatchTheCommittedPicture) {
  // A UTF-8 game: tag contents are read as UTF-8, so a ruby in kana needs one.
  gfx::font::FontManager fonts = font_test::manager();
  fonts.encoding = core::TextEncoding::Utf8;
  PartsEngineState e = new_engine(320, 120, std::move(fonts));
  const auto text = core::VexlonString::from_str_in(
      "<c=#ff8000>色</c>と<ruby=かんじ>漢字</ruby><br>Line <color=60,200,255>two</color>", core::TextEncoding::Utf8);
  ASSERT_TRUE(set_text_enable_tag(e, 1, true, 1));
  ASSERT_TRUE(set_font_size(e, 1, 28, 1));
  ASSERT_TRUE(set_text_line_space(e, 1, 4, 1));
  ASSERT_TRUE(set_text(e, 1, text, 1));
  // A box behind the glyphs of the second line's "two" (glyphs 9 to 11 over all lines).
  PartState& s = e.find(1)->states[0];
  s.as<TextContent>()->background_ranges.push_back({0, 9, 3, {40, 40, 120, 255}});
  ASSERT_TRUE(set_text_x_offset(e, 1, 6, 1));
  ASSERT_GT(s.content_width, 0);
  EXPECT_EQ(s.content_width, s.texture.width);
  EXPECT_EQ(s.content_height, s.texture.height);

  const auto png = cg::encode(*gfx::texture::to_cg(s.texture), cg::CgType::Png);
  ASSERT_TRUE(png);
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / "text_part.png";
  ASSERT_TRUE(core::file::write_atomic(out.string(), *png));
  const auto expected_file = testing_support::read_file(VEXLON_SOURCE_DIR "/tests/data/parts/text_part.png");
  ASSERT_FALSE(expected_file.empty()) << "drawn picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->width, s.texture.width);
  EXPECT_EQ(*expected->pixels, s.texture.pixels) << "drawn picture written to " << out;
}

// Text pictures count in the run's image budget, besides the layout of their
// text: one that would take it past its limit is refused with a warning and
// leaves the part without a picture, as one over the image size limit does;
// a picture let go makes room again.
TEST(TextPicture, APicturePastTheImageBudgetIsRefusedWithAWarning) {
  gfx::font::FontManager fonts = font_test::manager();
  auto budget = core::ImageBudget::create();
  fonts.image_budget = budget;
  PartsEngineState e = new_engine(320, 120, std::move(fonts));
  // What the pictures and layouts hold, besides the glyphs they were drawn with.
  const auto held = [&] { return budget->in_use() - font_test::glyph_cache_bytes(e.fonts); };
  const auto text = core::VexlonString::from_raw("Budget");
  ASSERT_TRUE(set_text(e, 1, text, 1));
  // The picture is reserved at the call and drawn for its first reader.
  settle_text_pictures(e);
  const gfx::Texture& drawn = e.find(1)->states[0].texture;
  const struct { int32_t width, height; } first{drawn.width, drawn.height};
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(first.width)} * static_cast<uint32_t>(first.height) * 4;
  const uint64_t layout = text::layout_bytes_of(*text_content(e, 1, 1));
  ASSERT_GT(bytes, 0u);
  ASSERT_GT(layout, 0u);
  EXPECT_EQ(held(), bytes + layout);
  const uint64_t glyphs = font_test::glyph_cache_bytes(e.fonts);
  ASSERT_GT(glyphs, 0u);
  // Room for the layout of a second text (with what a layout may take for a
  // moment while it grows) but not for its picture, even once the glyph
  // caches have given way.
  const uint64_t limit = bytes + 2 * layout + bytes / 2;
  budget->set_limit(limit);
  // Drawn again, the old picture is let go first: it fits where it was.
  ASSERT_TRUE(set_text(e, 1, text, 1));
  EXPECT_EQ(e.find(1)->states[0].content_width, static_cast<int32_t>(bytes / 4 / first.height));

  testing_support::LogCapture log;
  ASSERT_FALSE(set_text(e, 2, text, 1));  // the refusal is the call's answer
  const PartState& refused = e.find(2)->states[0];
  EXPECT_EQ(refused.texture.width, 0);
  EXPECT_EQ(refused.content_width, 0);
  EXPECT_EQ(refused.content_height, 0);
  EXPECT_EQ(log.take(), std::vector<std::string>{fmt::format(
                            "text picture of {} x {} is refused: the images, text pictures and sounds held at once would pass "
                            "{} bytes",
                            first.width, first.height, limit)});
  release_part(e, 1);
  EXPECT_EQ(held(), layout);
  ASSERT_TRUE(set_text(e, 2, text, 1));
  EXPECT_EQ(held(), bytes + layout);
  // The glyphs it is drawn with (let go of above) need their room again.
  budget->set_limit(limit + glyphs);
  settle_text_pictures(e);
  EXPECT_EQ(e.find(2)->states[0].texture.pixels.size(), bytes);
  EXPECT_TRUE(log.lines().empty());
}

// What a text's layout and stored text hold counts in the run's budget as
// its picture does, from the first character laid out: a SetText the budget
// cannot hold is refused with its warning and leaves the part with no text;
// an AddPartsText refused keeps the text and picture the part had, so a part
// fed piece by piece stops growing once the budget is full while the game
// goes on; a part let go gives everything back.
TEST(TextPicture, ALayoutPastTheImageBudgetIsRefusedWithAWarning) {
  constexpr uint64_t kLimit = 64 * 1024;
  gfx::font::FontManager fonts = font_test::manager();
  auto budget = core::ImageBudget::create(kLimit);
  fonts.image_budget = budget;
  PartsEngineState e = new_engine(320, 120, std::move(fonts));
  const auto raw = [](const std::string& s) { return core::VexlonString::from_raw(s); };
  const auto refusal = [&](std::size_t n) {
    return std::vector<std::string>{testing_support::budget_refusal("text", fmt::format("{} bytes", n), kLimit)};
  };
  testing_support::LogCapture log;
  // Line breaks make lines without a picture: the layout alone is counted.
  ASSERT_FALSE(set_text(e, 1, raw(std::string(4000, '\n')), 1));
  EXPECT_EQ(log.take(), refusal(4000));
  EXPECT_EQ(budget->in_use(), 0u);
  EXPECT_TRUE(text_of(e, 1, 1).is_empty());
  EXPECT_TRUE(text_content(e, 1, 1)->lines.empty());
  EXPECT_EQ(e.find(1)->states[0].content_width, 0);

  ASSERT_TRUE(set_text(e, 1, raw("Budget"), 1));
  const uint64_t first = budget->in_use();
  ASSERT_GT(first, text::layout_bytes_of(*text_content(e, 1, 1)));  // the picture besides
  EXPECT_TRUE(log.lines().empty());
  const std::string piece(50, '\n');
  std::size_t accepted = 0;
  for (; accepted < 200 && log.lines().empty(); ++accepted) {
    const bool took = add_text(e, 2, raw(piece), 1);
    EXPECT_EQ(took, log.lines().empty()) << "a refused piece answers false";
    EXPECT_LE(budget->in_use(), kLimit);
  }
  ASSERT_LT(accepted, 200u);
  EXPECT_GT(accepted, 2u);
  EXPECT_EQ(log.take(), refusal(piece.size()));
  const TextContent& fed = *text_content(e, 2, 1);
  const std::size_t stored = fed.text.size(), lines = fed.lines.size();
  EXPECT_EQ(stored, (accepted - 1) * piece.size());
  const uint64_t held = budget->in_use();
  EXPECT_EQ(held, first + text::layout_bytes_of(fed));
  EXPECT_EQ(fed.layout_bytes, text::layout_bytes_of(fed));
  // Refused again, and again: the part holds what it held, and part 1 its text.
  for (int i = 0; i < 3; ++i) ASSERT_FALSE(add_text(e, 2, raw(piece), 1));
  EXPECT_EQ(log.take().size(), 3u);
  EXPECT_EQ(fed.text.size(), stored);
  EXPECT_EQ(fed.lines.size(), lines);
  EXPECT_EQ(budget->in_use(), held);
  EXPECT_EQ(text_of(e, 1, 1).size(), 6u);
  release_part(e, 2);
  EXPECT_EQ(budget->in_use(), first);
  release_part(e, 1);
  EXPECT_EQ(budget->in_use(), font_test::glyph_cache_bytes(e.fonts));
  EXPECT_TRUE(log.lines().empty());
}

// Laid out again (a style change), a text that the budget no longer holds
// is refused whole with the warning: the content keeps no text and no
// picture, and gives back what it held.
TEST(TextPicture, ARelayoutPastTheImageBudgetLeavesNoText) {
  gfx::font::FontManager fonts = font_test::manager();
  auto budget = core::ImageBudget::create();
  fonts.image_budget = budget;
  TextContent c;
  gfx::Texture texture;
  const auto text = core::VexlonString::from_raw(std::string(60, 'a'));
  testing_support::LogCapture log;
  ASSERT_NE(text::append_text(c, text, texture, fonts), (text::Size{0, 0}));
  EXPECT_EQ(c.layout_bytes, text::layout_bytes_of(c));
  // Room for the layout as it is, not for one of sixty lines of a glyph each
  // (the old picture goes first either way, and the glyph caches give way).
  const uint64_t limit = c.layout_bytes + 1024;
  budget->set_limit(limit);
  c.glyph_limit = 1;
  EXPECT_EQ(text::relayout(c, texture, fonts), (text::Size{0, 0}));
  EXPECT_EQ(log.take(), std::vector<std::string>{testing_support::budget_refusal("text", "60 bytes", limit)});
  EXPECT_TRUE(c.text.is_empty());
  EXPECT_TRUE(c.lines.empty());
  EXPECT_EQ(texture.width, 0);
  EXPECT_EQ(budget->in_use(), font_test::glyph_cache_bytes(fonts));
}

}  // namespace text_picture_test
