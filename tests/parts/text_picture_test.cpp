// A text part drawn with an outline font: colour and ruby tags and a
// background box, against a committed picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "parts/text_settings.h"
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

}  // namespace text_picture_test
