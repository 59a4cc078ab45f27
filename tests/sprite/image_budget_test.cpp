// The run's image budget over the sprite pictures made outside the CG
// archives: pictures read from files, text sprites, the text images of
// sprites and the planes SP_Create and SP_CreatePixelOnly make.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/cg/cg.h"
#include "gfx/font.h"
#include "sprite_fixture.h"
#include "testing/log_capture.h"

namespace sprite_test {
namespace image_budget_test {

cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

// A picture file, text sprites, a dash sprite and planes against a budget of
// 680 bytes: each past it is refused with its warning and answers as the call
// answers for a picture it cannot make (a file picture that does not decode
// answers 0; a text sprite over the image limit is left empty and the call
// succeeds; a plane is refused as a surface is, the call answering 0), the
// game goes on, and a deleted sprite gives its bytes back so that the same
// call then succeeds.
TEST(SpriteImageBudget, PicturesPastTheBudgetAreRefusedAndDeletedOnesGiveTheirBytesBack) {
  testing_support::TempDir dir;
  const auto assets = cg_assets(dir, {{"bg", 2, 2, 1}});
  core::ImageBudget& budget = *assets->image_budget();
  budget.set_limit(680);
  SpriteFixture f(assets);
  f.use_fonts();
  // The glyphs the rows draw are cached before the fonts count in the
  // budget, so the rows count the pictures alone (the glyph caches' own
  // bytes are counted with the font manager's tests).
  f.state->with([&](hll::HllState& hs) {
    for (const uint32_t face : {0u, 1u})
      for (const uint32_t code : {uint32_t{'A'}, uint32_t{'B'}})
        for (const int32_t weight_class : {0, 1, 2})
          gfx::font::rasterise_glyph(hs.gfx->fonts, face, code, weight_class, false, 16);
    hs.gfx->fonts.image_budget = assets->image_budget();
  });
  std::filesystem::create_directories(dir.path() / "pics");
  f.machine->options.game_dir = dir.path().string();
  f.machine->options.context = core::GameContext::make(
      core::TextEncoding::ShiftJis, core::hostpath::make_roots(dir.path().string(), (dir.path() / "save").string()));
  cg::CgMetrics m;
  m.width = 4;
  m.height = 3;
  m.has_pixel = m.has_alpha = true;
  dir.write("pics/face.png", *cg::encode(cg::CgImage::from(m, testing_support::rgba_pattern(4, 3, 2), cg::CgType::Png),
                                         cg::CgType::Png));
  const std::string face = (dir.path() / "pics" / "face.png").string();
  // Red text of size 16, weight 400, face 0, without edges.
  const int32_t metrics = f.ints({255, 0, 0, 16, 400, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::string past = "is refused: the images, text pictures and sounds held at once would pass 680 bytes";

  struct Row {
    Step step;
    uint64_t in_use;           // the budget's bytes held after the call
    std::string warning = "";  // how the one warning it gives starts, if any
  };
  const Row rows[] = {
      {{"ZorvathSpriteEngine", "Init", {I(0)}, "Int(1)"}, 0},
      {{"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(5), I(10), I(16)}, "Bool(true)"}, 640},
      {{"QLIM2", "SP_SetCGFromFile", {I(6), S("pics\\face.png")}, "Int(0)"}, 640, "CG " + face + " of 4 x 3 " + past},
      {{"QLIM2", "SP_GetWidth", {I(6)}, "Int(0)"}, 640},
      // A text sprite refused answers false.
      {{"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(7), I(4), I(4)}, "Bool(false)"},
       640,
       "text picture of 4 x 4 " + past},
      {{"ZorvathSpriteEngine", "SP_GetWidth", {I(7)}, "Int(0)"}, 640},
      {{"ZorvathSpriteEngine", "SP_SetTextSprite", {I(8), S("A")}, "Bool(false)"}, 640, "text picture of "},
      {{"ZorvathSpriteEngine", "SP_GetHeight", {I(8)}, "Int(0)"}, 640},
      // The game goes on: a sprite without a picture still takes its settings.
      {{"QLIM2", "SP_SetPos", {I(7), I(3), I(4)}, "Int(1)"}, 640},
      // Remaking sprite 5 lets its old picture go before the new one is counted.
      {{"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(5), I(10), I(17)}, "Bool(true)"}, 680},
      {{"QLIM2", "SP_Delete", {I(5)}, "Int(1)"}, 0},
      {{"QLIM2", "SP_SetCGFromFile", {I(6), S("pics\\face.png")}, "Int(1)"}, 48},
      {{"QLIM2", "SP_GetWidth", {I(6)}, "Int(4)"}, 48},
      {{"ZorvathSpriteEngine", "SP_SetDashTextSprite", {I(7), I(4), I(4)}, "Bool(true)"}, 112},
      {{"ZorvathSpriteEngine", "SP_GetWidth", {I(7)}, "Int(4)"}, 112},
      {{"QLIM2", "SP_Delete", {I(6)}, "Int(1)"}, 64},
      {{"QLIM2", "SP_Delete", {I(7)}, "Int(1)"}, 0},
      // Text drawn into a sprite: its text image counts from the first draw
      // until the text is cleared, however much is drawn into it, besides
      // the plane the sprite was made as.
      {{"QLIM2", "SP_Create", {I(9), I(10), I(5), I(0), I(0), I(0), I(255)}, "Int(1)"}, 200},
      {{"QLIM2", "SP_Create", {I(10), I(10), I(5), I(0), I(0), I(0), I(255)}, "Int(1)"}, 400},
      {{"QLIM2", "SP_TextDraw", {I(9), S("A"), cell::Struct{metrics}}, "Int(1)"}, 600},
      {{"QLIM2", "SP_TextDraw", {I(9), S("B"), cell::Struct{metrics}}, "Int(1)"}, 600},
      {{"QLIM2", "SP_TextDraw", {I(10), S("A"), cell::Struct{metrics}}, "Int(1)"}, 600, "text picture of 10 x 5 "},
      {{"QLIM2", "SP_TextClear", {I(9)}, "Int(1)"}, 400},
      {{"QLIM2", "SP_TextDraw", {I(10), S("A"), cell::Struct{metrics}}, "Int(1)"}, 600},
      // A copy of the text is a text image of its own.
      {{"QLIM2", "SP_TextCopy", {I(9), I(10)}, "Int(1)"}, 600, "text picture of 10 x 5 "},
      {{"QLIM2", "SP_Delete", {I(10)}, "Int(1)"}, 200},
      {{"QLIM2", "SP_TextCopy", {I(10), I(9)}, "Int(1)"}, 200},  // sprite 9 has no text image
      // A plane counts from SP_Create on, before anything draws into it (a
      // draw may make its picture at any time); one past the budget is
      // refused, the sprite left empty, and the game goes on.
      {{"QLIM2", "SP_Create", {I(11), I(10), I(10), I(0), I(0), I(0), I(255)}, "Int(1)"}, 600},
      {{"QLIM2", "SP_CreatePixelOnly", {I(12), I(3), I(3)}, "Int(1)"}, 636},
      {{"QLIM2", "SP_Create", {I(13), I(4), I(3), I(0), I(0), I(0), I(255)}, "Int(0)"}, 636, "sprite 13 of 4 x 3 "},
      {{"QLIM2", "SP_GetWidth", {I(13)}, "Int(0)"}, 636},
      {{"QLIM2", "SP_IsUsing", {I(13)}, "Int(1)"}, 636},
      {{"QLIM2", "SP_CreatePixelOnly", {I(13), I(4), I(3)}, "Int(0)"}, 636, "sprite 13 of 4 x 3 "},
      // Made again, a plane lets its old bytes go before the new ones are counted.
      {{"QLIM2", "SP_CreatePixelOnly", {I(12), I(4), I(5)}, "Int(1)"}, 680},
      {{"QLIM2", "SP_Delete", {I(11)}, "Int(1)"}, 280},
      {{"QLIM2", "SP_Create", {I(13), I(4), I(3), I(0), I(0), I(0), I(255)}, "Int(1)"}, 328},
      {{"QLIM2", "SP_Delete", {I(12)}, "Int(1)"}, 248},
      {{"QLIM2", "SP_Delete", {I(13)}, "Int(1)"}, 200},
      {{"QLIM2", "SP_Delete", {I(9)}, "Int(1)"}, 0},
  };
  testing_support::LogCapture log;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& r = rows[i];
    EXPECT_EQ(show(f.call(r.step.lib, r.step.fn, r.step.args)), r.step.result) << "row " << i << ": " << r.step.fn;
    EXPECT_EQ(budget.in_use(), r.in_use) << "row " << i << ": " << r.step.fn;
    const std::vector<std::string> lines = log.take();
    if (r.warning.empty()) {
      EXPECT_TRUE(lines.empty()) << "row " << i << ": " << testing::PrintToString(lines);
    } else {
      ASSERT_EQ(lines.size(), 1u) << "row " << i << ": " << testing::PrintToString(lines);
      EXPECT_TRUE(lines[0].starts_with(r.warning) && lines[0].ends_with(past)) << "row " << i << ": " << lines[0];
    }
  }
  // A text sprite is counted at its size once there is room.
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_SetTextSprite", {I(8), S("A")})), "Bool(true)");
  const auto w = f.call("ZorvathSpriteEngine", "SP_GetWidth", {I(8)});
  ASSERT_TRUE(w);
  EXPECT_EQ(budget.in_use(), static_cast<uint64_t>(std::get<ret::Int>(*w).value) * 16 * 4);
  EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.lines());
}

}  // namespace image_budget_test
}  // namespace sprite_test
