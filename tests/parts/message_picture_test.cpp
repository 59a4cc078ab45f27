// A message window page in an outline font, half revealed, with ruby over
// kanji, a coloured run and the built-in key-wait mark, against a committed
// picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/file.h"
#include "formats/cg/cg.h"
#include "parts/gui_api.h"
#include "parts/message_window.h"
#include "testing/temp_dir.h"
#include "tests/gfx/font_util.h"

namespace message_picture_test {

using namespace parts;

TEST(MessagePicture, RevealedPageWithRubyAndMarkMatchesTheCommittedPicture) {
  PartsEngineState e = new_engine(320, 120, font_test::manager());
  gui_api::ensure_component(e, 1, GuiWidgetKind::MessageWindow);
  MessageWindowWidget& w = *message_window_mut(e, 1);
  set_message_window_text(
      w,
      core::VexlonString::from_str_in("${ruby text=かんじ}漢字${/ruby}と${font r=255 g=128 b=0}色${/font}\n"
                                      "Line two, fading in",
                                      core::TextEncoding::ShiftJis),
      std::nullopt);
  MessageWindowFont font;
  font.size = 24;
  font.edge = 1;
  set_message_window_text_font(w, font);
  set_message_window_text_area(w, 8, 20, 300, 100);
  set_mode_mark_pos(w, 2, 290, 90, 1);
  set_mode_mark_show(w, 2, true);
  // Two updates are needed: the first moves the text clock to 200 but draws no characters of a new
  // text yet, and the second, with no time passing, draws them at that clock.
  message_windows::update_windows(e, 200, false, nullptr, 1, 1);
  message_windows::update_windows(e, 0, false, nullptr, 1, 1);

  // The text and the mark as the window places them, over a dark page.
  gfx::Texture page = gfx::texture::new_filled(320, 120, 0xFF402010u);
  const MessageWindowWidget& shown = *message_window(e, 1);
  // Child 1 is the text and child 4 the mark with index 2. The background, child 0, is left out
  // because the dark page takes its place.
  for (int i : {1, 4}) {
    const Part& p = *e.find(shown.sub_parts[static_cast<std::size_t>(i)]);
    message_windows::blend_glyph(page.pixels, page.width, page.height, p.states[0].texture, p.own.x, p.own.y, 1.0f);
  }
  const auto png = cg::encode(*gfx::texture::to_cg(page), cg::CgType::Png);
  ASSERT_TRUE(png);
  // The drawn picture is written before the committed one is read, so that a missing or differing
  // picture leaves a file to look at.
  const std::filesystem::path out = std::filesystem::path(testing::TempDir()) / "message_page.png";
  ASSERT_TRUE(core::file::write_atomic(out.string(), *png));
  const auto expected_file = testing_support::read_file(VEXLON_SOURCE_DIR "/tests/data/parts/message_page.png");
  ASSERT_FALSE(expected_file.empty()) << "drawn picture written to " << out;
  const auto expected = cg::decode(expected_file);
  ASSERT_TRUE(expected);
  // The comparison is byte for byte on the decoded pixels, so the way the PNG was compressed does
  // not matter, but a one-step change in a single channel fails.
  EXPECT_EQ(*expected->pixels, page.pixels) << "drawn picture written to " << out;
}

}  // namespace message_picture_test
