// A GUIEngine screen against its committed picture: a horizontal and a
// vertical gauge, a numeral cut from one strip, a construction drawing, a
// text state, and a part shown only while the cursor is over another.
#include <gtest/gtest.h>

#include "gfx/context.h"
#include "gfx/pool.h"
#include "gui_fixture.h"
#include "parts/engine.h"
#include "tests/gfx/font_util.h"
#include "tests/render/frame_golden.h"

namespace parts_lib_test {
namespace gui_picture_test {

// A strip of twelve glyph cells of widths 4 and 5: a cell's colour tells
// which glyph it is.
std::shared_ptr<const cg::CgImage> numeral_strip() {
  // The strip is 50 by 6: twelve cells of four columns plus two spare columns at the right end.
  constexpr int32_t w = 12 * 4 + 2, h = 6;
  std::vector<uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      // Columns 48 and 49 would divide to cell 12, so the cap gives them to cell 11. Uncapped, the
      // red byte 40 + 12 * 18 = 256 would wrap to 0.
      const int32_t cell = std::min(x / 4, 11);
      uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      // The last column of each four and the top and bottom rows get alpha 0 below, which leaves a
      // clear gap between neighbouring glyphs.
      const bool edge = (x % 4 == 3) || y == 0 || y == h - 1;
      p[0] = static_cast<uint8_t>(40 + cell * 18);
      p[1] = static_cast<uint8_t>(250 - cell * 15);
      p[2] = static_cast<uint8_t>(cell * 20);
      p[3] = edge ? 0 : 255;
    }
  cg::CgImage image;
  image.width = w;
  image.height = h;
  image.has_pixel = true;
  image.has_alpha = true;
  image.pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return std::make_shared<const cg::CgImage>(std::move(image));
}

struct Screen : GuiFixture {
  gfx::WorkerPool pool{1};
  Screen() {
    with([&](hll::HllState& hs) {
      hs.gfx.emplace(std::move(*gfx::new_context(96, 64, pool)));
      hs.parts = parts::new_engine(96, 64);
      // Set after the assignment above, which replaces the whole of hs.parts and would drop a
      // manager set earlier.
      hs.parts.fonts = font_test::manager();
      hs.screen_width = 96;
      hs.screen_height = 64;
      gfx::set_background_color(*hs.gfx, 16, 16, 24, 255);
    });
  }
  ~Screen() {
    // The pool is a member and the library state belongs to the base, so the pool is destroyed
    // first. Resetting here ends the context while its pool still exists.
    with([](hll::HllState& hs) { hs.gfx.reset(); });
  }
  // Makes the calls in order and fails on a result that starts with "VM error". The assertion
  // returns from run alone, so the test body carries on after a failure. The message is built only
  // on failure and makes the call again for its text.
  void run(const std::vector<std::pair<const char*, std::vector<vm::HllValue>>>& calls) {
    for (const auto& [name, args] : calls)
      ASSERT_EQ(gui_show(name, args).rfind("VM error", 0), std::string::npos) << name << gui_show(name, args);
  }
  void pointer(int32_t x, int32_t y) {
    with([&](hll::HllState& hs) {
      hs.input.pointer_x = x;
      hs.input.pointer_y = y;
    });
  }
};

TEST(GuiEnginePicture, GaugesNumeralConstructionTextAndCursorLink) {
  Screen f;
  f.add_cg("bar", solid_cg(40, 6, 0xFF30C0F0u));
  f.add_cg("col", solid_cg(6, 30, 0xFF40F060u));
  f.add_cg("digits", numeral_strip());
  f.add_cg("box", solid_cg(12, 12, 0xFFF0F0F0u));
  f.add_cg("hint", solid_cg(20, 6, 0xFF2020F0u));
  // Fifteen arguments in all: the part, the strip's name, twelve widths of 4 and a closing 1.
  std::vector<vm::HllValue> widths = {I(5), S("digits")};
  for (int i = 0; i < 12; ++i) widths.push_back(I(4));
  widths.push_back(I(1));
  // Order matters for part 6: its drawing steps are queued before the build call. The rates fall
  // on whole pixels: 3/4 of the 40 wide bar is 30, and 1/3 of the 30 high column is 10.
  f.run({{"Parts_SetHGaugeCG", {I(1), S("bar"), I(1)}},
         {"Parts_SetHGaugeRate", {I(1), F(3.0f), F(4.0f), I(1)}},
         {"Parts_SetPos", {I(1), I(4), I(4)}},
         {"Parts_SetVGaugeCG", {I(2), S("col"), I(1)}},
         {"Parts_SetVGaugeRate", {I(2), F(1.0f), F(3.0f), I(1)}},
         {"Parts_SetPos", {I(2), I(86), I(4)}},
         {"Parts_SetNumeralLinkedCGNumberWidthWidthList", widths},
         {"Parts_SetNumeralShowComma", {I(5), B(true), I(1)}},
         {"Parts_SetNumeralSpace", {I(5), I(1), I(1)}},
         {"Parts_SetNumeralNumber", {I(5), I(-12345), I(1)}},
         {"Parts_SetPos", {I(5), I(4), I(14)}},
         {"Parts_AddCreateToPartsConstructionProcess", {I(6), I(24), I(16), I(1)}},
         {"Parts_AddFillToPartsConstructionProcess", {I(6), I(2), I(2), I(20), I(12), I(200), I(60), I(60), I(1)}},
         {"Parts_AddDrawRectToPartsConstructionProcess", {I(6), I(0), I(0), I(24), I(16), I(255), I(255), I(0), I(1)}},
         {"Parts_AddGrayFilterToPartsConstructionProcess", {I(6), I(12), I(0), I(12), I(16), B(false), I(1)}},
         {"Parts_BuildPartsConstructionProcess", {I(6), I(1)}},
         {"Parts_SetPos", {I(6), I(4), I(24)}},
         {"Parts_SetText", {I(7), S("Ab"), I(1)}},
         {"Parts_SetPartsFontColor", {I(7), I(255), I(220), I(60), I(1)}},
         {"Parts_SetPartsFontSize", {I(7), I(14), I(1)}},
         {"Parts_SetPos", {I(7), I(40), I(24)}},
         {"Parts_SetPartsCG", {I(8), S("box"), I(0), I(1)}},
         {"Parts_SetPos", {I(8), I(40), I(46)}},
         {"Parts_SetPartsCG", {I(9), S("hint"), I(0), I(1)}},
         {"Parts_SetPos", {I(9), I(56), I(50)}},
         {"Parts_SetOnCursorShowLinkPartsNumber", {I(9), I(8)}}});
  // The cursor away from the box: the hint is hidden.
  f.pointer(1, 60);
  // The pointer is placed before the updates, and the screen is compared after both.
  ASSERT_EQ(f.gui_show("UpdateModel", {I(16)}), "Void");
  ASSERT_EQ(f.gui_show("UpdateView", {I(16)}), "Void");
  f.with([](hll::HllState& hs) { render_test::expect_matches_picture_in(hs.gfx->screen, "parts_lib", "gui_engine_screen.png"); });
  // Over the box: the hint shows.
  f.pointer(45, 50);
  // Uses the parts set up above, unchanged. The pointer at (45, 50) lies within a 12 by 12 box
  // whose corner is at (40, 46), and left of the hint at x 56.
  ASSERT_EQ(f.gui_show("UpdateInputState", {I(16)}), "Void");
  ASSERT_EQ(f.gui_show("UpdateParts", {I(16), B(false), B(true)}), "Void");
  f.with([](hll::HllState& hs) {
    render_test::expect_matches_picture_in(hs.gfx->screen, "parts_lib", "gui_engine_screen_cursor.png");
  });
}

}  // namespace gui_picture_test
}  // namespace parts_lib_test
