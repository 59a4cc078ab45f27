// Panel colour and gradation functions, which make any part they name a
// panel, and the motion-data stubs with their argument checks.
#include <gtest/gtest.h>

#include "gfx/context.h"
#include "gfx/pool.h"
#include "libs/parts/panel_lib.h"
#include "parts/engine.h"
#include "parts/widget.h"
#include "gui_fixture.h"
#include "parts_fixture.h"
#include "render/frame.h"
#include "tests/render/frame_golden.h"

namespace parts_lib_test {
namespace panel_test {

// Calls library functions by name through a fixture's show helpers and compares the printed
// result, a value or an error, with expected text. The tables run top to bottom on one engine
// state per test, so a setter's row has to come before the getter's row that reads it back. After
// the calls the tests look into the parts table itself, to see which parts exist and what they
// hold. The drawing test carries on from there: its calls shape two panels, whose textures are
// sampled first and the composed screen after them.
struct Row {
  // Label for the failure message; it stays empty where the function name says enough.
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  // The printed result, such as "Int(220)" or "Void", or "VM error: " followed by the message.
  const char* want;
};

TEST(PartsPanel, GettersMakeAPanelAndGradationsAreStoredAsGiven) {
  PartsFixture f;
  // Part 3 starts out as a button, so that a mere getter has to replace an existing widget, not
  // just fill an empty part.
  f.with([](hll::HllState& hs) {
    parts::get_or_create_part(hs.parts, 3).widget = parts::GuiWidget{parts::gui_api::new_button_widget()};
    return 0;
  });
  const Row rows[] = {
      {"a new part is a default panel", "GetPanelR", {I(1)}, "Int(220)"},
      {"", "GetPanelG", {I(1)}, "Int(220)"},
      {"", "GetPanelB", {I(1)}, "Int(220)"},
      {"", "GetPanelA", {I(1)}, "Int(255)"},
      {"a button becomes a panel", "GetPanelAlphaGradationLeft", {I(3)}, "Int(0)"},
      {"negative, unclamped", "SetPanelAlphaGradationBottom", {I(1), I(-40)}, "Void"},
      {"", "GetPanelAlphaGradationBottom", {I(1)}, "Int(-40)"},
      {"above 255", "SetPanelAlphaGradationTop", {I(1), I(900)}, "Void"},
      {"", "GetPanelAlphaGradationTop", {I(1)}, "Int(900)"},
      {"", "SetPanelAlphaGradationLeft", {I(1), I(7)}, "Void"},
      {"", "SetPanelAlphaGradationRight", {I(1), I(8)}, "Void"},
      {"", "GetPanelAlphaGradationLeft", {I(1)}, "Int(7)"},
      {"", "GetPanelAlphaGradationRight", {I(1)}, "Int(8)"},
      {"one argument", "SetPanelAlphaGradationBottom", {I(2)}, "VM error: expected at least 2 HLL arguments"},
      {"no argument", "GetPanelR", {}, "VM error: missing HLL argument 0"},
      {"a string value",
       "SetPanelAlphaGradationTop",
       {I(2), S("x")},
       "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }"},
  };
  // EXPECT lets the later rows run after a mismatch, but they still depend on what the earlier
  // setters stored.
  for (const Row& r : rows) EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what << " " << r.name;
  f.with([](hll::HllState& hs) {
    const parts::Part* p = hs.parts.find(3);
    EXPECT_TRUE(p && p->widget && p->widget->is(parts::GuiWidgetKind::Panel));
    // Part 1 is dereferenced without a check because the first row's getter has already made it a
    // panel.
    const parts::PanelWidget* panel = hs.parts.find(1)->widget->get<parts::GuiWidgetKind::Panel>();
    // The order is top, bottom, left, right. Four different values make a swap of two edges show
    // up.
    EXPECT_EQ(panel->gradient, (std::array<int32_t, 4>{900, -40, 7, 8}));
    EXPECT_EQ(panel->rgba, (std::array<int32_t, 4>{220, 220, 220, 255}));
    // No row sets a size, so this is the default one.
    EXPECT_EQ(panel->size, (std::array<int32_t, 2>{200, 200}));
    // The failed calls made no part 2.
    EXPECT_EQ(hs.parts.find(2), nullptr);
    return 0;
  });
}

// Two panels with faded edges over a dark screen: the first fades on all four
// sides, the second is half transparent and fades in from the left over the
// first's corner.
TEST(PartsPanel, PanelsWithGradationsMatchTheirPicture) {
  PartsFixture f;
  // Declared after the fixture, the pool is destroyed before it, while the fixture's state holds
  // the context built on the pool. That is why the context is reset at the end of the test.
  gfx::WorkerPool pool{1};
  f.with([&](hll::HllState& hs) {
    // The fixture's state is 64 by 48. Screen and engine are both replaced at 96 by 64, so that
    // the two panels fit and the sizes agree.
    hs.gfx.emplace(std::move(*gfx::new_context(96, 64, pool)));
    hs.parts = parts::new_engine(96, 64);
    gfx::set_background_color(*hs.gfx, 16, 16, 24, 255);
  });
  // Panel 1 covers x 8 to 47 and y 8 to 31, panel 2 x 36 to 75 and y 24 to 53. They overlap in 12
  // by 8 pixels, where the Z of 2 puts the second on top.
  const std::pair<const char*, std::vector<vm::HllValue>> calls[] = {
      {"SetPanelSize", {I(1), I(40), I(24)}},
      {"SetPanelColor", {I(1), I(240), I(160), I(40), I(255)}},
      {"SetPanelAlphaGradationTop", {I(1), I(6)}},
      {"SetPanelAlphaGradationBottom", {I(1), I(4)}},
      {"SetPanelAlphaGradationLeft", {I(1), I(10)}},
      {"SetPanelAlphaGradationRight", {I(1), I(5)}},
      {"SetPos", {I(1), I(8), I(8)}},
      {"SetPanelSize", {I(2), I(40), I(30)}},
      // Colour bytes above 255 and below 0 are drawn clamped.
      {"SetPanelColor", {I(2), I(-20), I(120), I(300), I(128)}},
      {"SetPanelAlphaGradationLeft", {I(2), I(20)}},
      {"SetPos", {I(2), I(36), I(24)}},
      {"SetZ", {I(2), I(2)}},
  };
  // ASSERT stops here, since the pixel checks below mean nothing if a call failed.
  for (const auto& [name, args] : calls) ASSERT_EQ(f.show(name, args), "Void") << name;

  // Alphas of the first panel's image worked out by hand from the fade
  // rule: row factor rf, column factor cf, alpha (cf * rf / 255) * A / 255.
  struct Alpha {
    // Coordinates within the part's own image, not on the screen.
    int32_t part, x, y;
    uint8_t want;
  };
  // Divisions drop the remainder at every step. For part 1 at (5, 3), cf = 255 * 5 / 10 = 127 and
  // rf = 255 * 3 / 6 = 127. A right fade of 5 on a width of 40 starts at x = 35 with step 0, so
  // that column is still 255 and x = 39 is step 4.
  const Alpha alphas[] = {
      {1, 0, 0, 0},      // both fades start at 0
      {1, 5, 3, 63},     // rf = cf = 127: 127 * 127 / 255 = 63
      {1, 20, 12, 255},  // inside every fade
      {1, 20, 23, 64},   // last row: rf = 255 - 255 * 3 / 4 = 64
      {1, 39, 12, 51},   // last column: cf = 255 - 255 * 4 / 5 = 51
      {1, 39, 23, 12},   // 51 * 64 / 255 = 12
      {1, 35, 12, 255},  // a right fade of 5 covers only the last 4 columns
      {2, 10, 5, 63},    // cf = 127: 127 * 128 / 255 = 63
      {2, 30, 5, 128},   // the panel's own alpha
  };
  f.with([&](hll::HllState& hs) {
    for (const Alpha& a : alphas) {
      const gfx::Texture& t = hs.parts.find(a.part)->states[0].texture;
      // Byte offset of a pixel, four bytes each, rows top first: (5, 3) in the 40 wide panel gives
      // (3 * 40 + 5) * 4 = 500, with its alpha at 503.
      const std::size_t at =
          (static_cast<std::size_t>(a.y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(a.x)) * 4;
      EXPECT_EQ(t.pixels[at + 3], a.want) << a.part << " at " << a.x << "," << a.y;
    }
    const gfx::Texture& second = hs.parts.find(2)->states[0].texture;
    // Colour -20, 120, 300 is stored as 0, 120, 255. By the fade rule this pixel's alpha is 0, yet
    // its colour is kept whole, so the image is not premultiplied.
    EXPECT_EQ((std::array<uint8_t, 3>{second.pixels[0], second.pixels[1], second.pixels[2]}),
              (std::array<uint8_t, 3>{0, 120, 255}));
  });

  f.with([&](hll::HllState& hs) {
    render::compose_state_frame(hs);
    const gfx::Texture& screen = hs.gfx->screen;
    // Reads a screen pixel as ints, which keeps the differences below free of byte wrap-around.
    const auto rgb = [&](int32_t x, int32_t y) {
      const std::size_t at =
          (static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width) + static_cast<std::size_t>(x)) * 4;
      return std::array<int, 3>{screen.pixels[at], screen.pixels[at + 1], screen.pixels[at + 2]};
    };
    // Fully shown, not shown at all, and a quarter shown (alpha 63):
    // 16 + (240 - 16) * 63 / 255 = 71.3, 16 + 144 * 63 / 255 = 51.6, 24 + 16 * 63 / 255 = 28.
    EXPECT_EQ(rgb(28, 20), (std::array<int, 3>{240, 160, 40}));
    EXPECT_EQ(rgb(8, 8), (std::array<int, 3>{16, 16, 24}));
    // Screen (13, 11) less the panel's position (8, 8) is image pixel (5, 3), the one with alpha
    // 63 above.
    const std::array<int, 3> quarter = rgb(13, 11), want{71, 52, 28};
    // A tolerance of 1 leaves the blend free to round either way.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(quarter[i], want[i], 1) << i;
    // The sampled pixels all lie outside the second panel; the stored picture covers that panel
    // and the overlap.
    render_test::expect_matches_picture(screen, "parts_lib_panels.png");
    hs.gfx.reset();
  });
}

TEST(PartsPanel, MotionDataStubsCheckTheirArgumentsAndAnswerZero) {
  PartsFixture f;
  // The short call has arguments of the right types, so its error can come from the count alone.
  // With four ints the second is the first wrong one and is the one reported; the last row shows
  // that the fourth is checked too.
  const Row rows[] = {
      {"", "GetMotionBeginFrame", {S("walk")}, "Int(0)"},
      {"", "GetMotionEndFrame", {S("walk")}, "Int(0)"},
      {"int", "GetMotionEndFrame", {I(1)}, "VM error: expected string HLL arg, got Int(1)"},
      {"none", "GetMotionBeginFrame", {}, "VM error: missing HLL argument 0"},
      {"", "SetMotionData", {I(1), S("walk"), I(2), I(3)}, "Void"},
      {"three", "SetMotionData", {I(1), S("walk"), I(2)}, "VM error: expected at least 4 HLL arguments"},
      {"four ints", "SetMotionData", {I(1), I(2), I(3), I(4)}, "VM error: expected string HLL arg, got Int(2)"},
      {"last not int",
       "SetMotionData",
       {I(1), S("w"), I(3), S("z")},
       "VM error: expected int HLL arg, got String { slot: 1, value: \"z\" }"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.show(r.name, r.args), r.want) << r.what << " " << r.name;
  // The shared stubs answer the same outside the record.
  std::vector<vm::HllValue> args{S("x")};
  // A context made by hand, to call the stub directly without looking its name up in the library.
  vm::HllContext ctx{*f.machine, f.host};
  EXPECT_EQ(testing_support::show((*libs::parts_lib::motion_frame_stub())(ctx, args)), "Int(0)");
  // SetMotionData named part 1, but unlike the panel functions it makes no part.
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.parts.empty(); }));
}

// The older library's motion-data names answer as the PartsEngine's do; the
// panel getters take any int-like cell as the part.
TEST(PartsPanel, TheOlderLibrarysMotionStubsAndIntLikePartCells) {
  GuiFixture f;
  // A string passed by reference is accepted like a plain one, while a float is refused.
  const Row rows[] = {
      {"", "GetMotionBeginFrame", {S("walk")}, "Int(0)"},
      {"by reference", "GetMotionEndFrame", {cell::RefString{2, core::VexlonString::from_raw("run")}}, "Int(0)"},
      {"float", "GetMotionEndFrame", {F(1.0f)}, "VM error: expected string HLL arg, got Float(1.0)"},
      {"", "SetMotionData", {I(1), S("walk"), I(2), I(3)}, "Void"},
      {"two", "SetMotionData", {I(1), S("walk")}, "VM error: expected at least 4 HLL arguments"},
      {"string first", "SetMotionData", {S("a"), S("walk"), I(2), I(3)},
       "VM error: expected int HLL arg, got String { slot: 1, value: \"a\" }"},
  };
  for (const Row& r : rows) EXPECT_EQ(f.tq_show(r.name, r.args), r.want) << r.what << " " << r.name;
  // Has to come before the getters below, which do make parts.
  EXPECT_TRUE(f.state->with([](hll::HllState& hs) { return hs.parts.parts.empty(); }));
  // Each cell with the part number it must be read as; true counts as part 1.
  const std::pair<vm::HllValue, int32_t> cells[] = {
      {cell::LongInt{4}, 4}, {cell::FuncType{5}, 5}, {cell::Raw{6}, 6}, {B(true), 1}};
  for (const auto& [c, n] : cells) {
    EXPECT_EQ(f.pe_show("GetPanelG", {c}), "Int(220)") << n;
    EXPECT_TRUE(f.state->with([n](hll::HllState& hs) { return hs.parts.find(n) != nullptr; })) << n;
  }
  // Raw 4 names the part that LongInt 4 made above, and the LongInt value -9 is stored with its
  // sign. Reading it back through a plain Int shows that the cell kinds reach the same part.
  EXPECT_EQ(f.pe_show("SetPanelAlphaGradationRight", {cell::Raw{4}, cell::LongInt{-9}}), "Void");
  EXPECT_EQ(f.pe_show("GetPanelAlphaGradationRight", {I(4)}), "Int(-9)");
  // A float is not int-like: 1.0 is refused although part 1 exists by now.
  EXPECT_EQ(f.pe_show("GetPanelR", {F(1.0f)}), "VM error: expected int HLL arg, got Float(1.0)");
}

}  // namespace panel_test
}  // namespace parts_lib_test
