// A text part drawn with an outline font: colour and ruby tags and a
// background box, against a committed picture.
#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "parts/engine.h"
#include "parts/text_settings.h"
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

// Text pictures count in the run's image budget: one that would take it past
// its limit is refused with a warning and leaves the part without a picture,
// as one over the image size limit does; a picture let go makes room again.
TEST(TextPicture, APicturePastTheImageBudgetIsRefusedWithAWarning) {
  gfx::font::FontManager fonts = font_test::manager();
  auto budget = core::ImageBudget::create();
  fonts.image_budget = budget;
  PartsEngineState e = new_engine(320, 120, std::move(fonts));
  const auto text = core::VexlonString::from_raw("Budget");
  ASSERT_TRUE(set_text(e, 1, text, 1));
  // The picture is reserved at the call and drawn for its first reader.
  settle_text_pictures(e);
  const gfx::Texture& drawn = e.find(1)->states[0].texture;
  const struct { int32_t width, height; } first{drawn.width, drawn.height};
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(first.width)} * static_cast<uint32_t>(first.height) * 4;
  ASSERT_GT(bytes, 0u);
  EXPECT_EQ(budget->in_use(), bytes);
  budget->set_limit(bytes);
  // Drawn again, the old picture is let go first: it fits where it was.
  ASSERT_TRUE(set_text(e, 1, text, 1));
  EXPECT_EQ(e.find(1)->states[0].content_width, static_cast<int32_t>(bytes / 4 / first.height));

  testing_support::LogCapture log;
  ASSERT_TRUE(set_text(e, 2, text, 1));
  const PartState& refused = e.find(2)->states[0];
  EXPECT_EQ(refused.texture.width, 0);
  EXPECT_EQ(refused.content_width, 0);
  EXPECT_EQ(refused.content_height, 0);
  EXPECT_EQ(log.take(), std::vector<std::string>{fmt::format(
                            "text picture of {} x {} is refused: the images and text pictures held at once would pass "
                            "{} bytes",
                            first.width, first.height, bytes)});
  release_part(e, 1);
  EXPECT_EQ(budget->in_use(), 0u);
  ASSERT_TRUE(set_text(e, 2, text, 1));
  EXPECT_EQ(budget->in_use(), bytes);
  settle_text_pictures(e);
  EXPECT_EQ(e.find(2)->states[0].texture.pixels.size(), bytes);
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace text_picture_test
