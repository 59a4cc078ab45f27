// Sprites showing one CG: one decoded copy for all of them until one is drawn
// into, the copy a draw then makes counted with it, and the run's image
// budget, past which SP_SetCG finds no CG and a draw that would copy is left
// undone.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/cg_cache.h"
#include "gfx/draw.h"
#include "render/frame.h"
#include "sprite_fixture.h"
#include "testing/budget_refusal.h"
#include "testing/log_capture.h"

namespace sprite_test {
namespace shared_cg_test {

const gfx::Texture& picture(gfx::GfxContext& g, uint32_t sp) { return *gfx::scene::get_sprite(g.sprites, sp)->texture; }

// A CG too large for the bounded cache (16 MiB and a row), as the pictures
// that fill a large screen are: twelve sprites still hold one decoded copy.
TEST(SpriteSharedCg, SpritesOfOneCgShareItsPixelsUntilOneIsDrawnInto) {
  constexpr int32_t kW = 2048, kH = 2049;
  testing_support::TempDir dir;
  const auto assets =
      cg_file_assets(dir, {{testing_support::bytes_of("sky"), testing_support::one_colour_qnt(kW, kH, 0x336699)}});
  SpriteFixture f(assets);
  for (int32_t sp = 1; sp <= 12; ++sp) EXPECT_EQ(show(f.call("QLIM2", "SP_SetCG", {I(sp), I(1)})), "Int(1)");
  EXPECT_EQ(assets->cg_cache()->size(), 0u);
  const uint64_t bytes = uint64_t{kW} * kH * 4;
  std::vector<uint8_t> cg(bytes);
  for (std::size_t i = 0; i < cg.size(); i += 4) std::memcpy(&cg[i], "\x99\x66\x33\xff", 4);
  f.gfx([&](gfx::GfxContext& g) {
    render::compose_frame(g);  // drawing them reads, it does not copy
    for (uint32_t sp = 2; sp <= 12; ++sp) EXPECT_TRUE(picture(g, sp).pixels.shares_with(picture(g, 1).pixels)) << sp;
    gfx::draw::fill_with_alpha(*gfx::scene::get_sprite(g.sprites, 5)->texture, {0, 0, 2, 2}, 1, 0, 0, 1);
    EXPECT_EQ(gfx::texture::get_pixel(picture(g, 5), 1, 1), 0xFF0000FFu);
    EXPECT_FALSE(picture(g, 5).pixels.shares_with(picture(g, 1).pixels));
    EXPECT_TRUE(picture(g, 1).pixels == cg);
    EXPECT_TRUE(picture(g, 12).pixels == cg);
  });
  EXPECT_EQ(assets->image_budget()->in_use(), 2 * bytes);  // the CG and the copy drawn into
  // A later load of the same CG still gets the undrawn pixels.
  EXPECT_TRUE(*assets->load_cg(1)->pixels == cg);
}

// Sprites showing one CG drawn into (CG_BlendAMapBin) against a budget of the
// CG, the source plane and two copies: each draw's copy counts, the third is
// left undone with the budget's warning (the sprite keeps showing the CG) and
// the game goes on; a sprite let go makes room for the copy.
TEST(SpriteSharedCg, ADrawPastTheBudgetIsLeftUndoneAndTheGameGoesOn) {
  testing_support::TempDir dir;
  const auto assets = cg_assets(dir, {{"bg", 4, 4, 3}});
  assets->image_budget()->set_limit(4 * 64);
  SpriteFixture f(assets);
  testing_support::LogCapture log;
  for (int32_t sp = 1; sp <= 4; ++sp) EXPECT_EQ(show(f.call("QLIM2", "SP_SetCG", {I(sp), I(1)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(20), I(4), I(4), I(255), I(0), I(0), I(255)})), "Int(1)");
  const uint32_t cg_pixel = f.gfx([](gfx::GfxContext& g) { return gfx::texture::get_pixel(picture(g, 1), 0, 0); });
  const auto blend = [&](int32_t sp) {
    EXPECT_EQ(show(f.call("QLIM2", "CG_BlendAMapBin", {I(sp), I(0), I(0), I(20), I(0), I(0), I(1), I(1), I(0)})),
              "Void");
    return f.gfx(
        [&](gfx::GfxContext& g) { return gfx::texture::get_pixel(picture(g, static_cast<uint32_t>(sp)), 0, 0); });
  };
  const auto in_use = [&] { return assets->image_budget()->in_use(); };
  // The plane's red over the colour; the alpha is the sprite's own.
  const auto red = [](uint32_t pixel) { return (pixel & 0xFFFFFFu) == 0x0000FFu; };
  ASSERT_FALSE(red(cg_pixel));
  EXPECT_EQ(in_use(), 128u);
  EXPECT_TRUE(red(blend(1)));
  EXPECT_TRUE(red(blend(2)));
  EXPECT_EQ(in_use(), 256u);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(blend(3), cg_pixel);
  EXPECT_EQ(in_use(), 256u);
  EXPECT_EQ(log.take(),
            std::vector<std::string>{testing_support::budget_refusal("copy of a shared picture", "4 x 4", 256)});
  f.gfx([](gfx::GfxContext& g) { EXPECT_TRUE(picture(g, 3).pixels.shares_with(picture(g, 4).pixels)); });
  EXPECT_EQ(show(f.call("QLIM2", "SP_SetPos", {I(3), I(1), I(1)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_Delete", {I(1)})), "Int(1)");
  EXPECT_TRUE(red(blend(3)));
  EXPECT_EQ(in_use(), 256u);
  EXPECT_TRUE(log.lines().empty());
}

// A CG whose decoded bytes would take the run's budget past its limit is
// refused with a warning and answers as a missing CG does; the game goes on,
// and a sprite that lets its CG go makes room for another.
TEST(SpriteSharedCg, ACgPastTheBudgetIsRefusedAndTheGameGoesOn) {
  testing_support::TempDir dir;
  const auto assets = cg_assets(dir, {{"bg", 8, 6, 3}, {"ball", 4, 4, 4}});
  assets->image_budget()->set_limit(8 * 6 * 4 + 32);
  // The bounded cache keeps what a sprite lets go: it is emptied below to show
  // the bytes coming back once nothing holds the picture.
  SpriteFixture f(assets);
  testing_support::LogCapture log;
  const Step steps[] = {
      {"QLIM2", "SP_SetCG", {I(1), I(1)}, "Int(1)"},
      {"QLIM2", "SP_SetCG", {I(2), I(1)}, "Int(1)"},  // shared: costs nothing more
      {"QLIM2", "SP_SetCG", {I(3), I(2)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(3)}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(3)}, "Int(0)"},
      {"QLIM2", "SP_SetPos", {I(3), I(5), I(6)}, "Int(1)"},
  };
  run_steps(f, steps);
  EXPECT_EQ(log.take(), std::vector<std::string>{"CG 2 of 4 x 4 is refused: the images, text pictures and sounds held at "
                                                 "once would pass 224 bytes"});
  EXPECT_EQ(show(f.call("QLIM2", "SP_Delete", {I(1)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_Delete", {I(2)})), "Int(1)");
  assets->clear_cg_cache();
  EXPECT_EQ(assets->image_budget()->in_use(), 0u);
  EXPECT_EQ(show(f.call("QLIM2", "SP_SetCG", {I(3), I(2)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_GetWidth", {I(3)})), "Int(4)");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace shared_cg_test
}  // namespace sprite_test
