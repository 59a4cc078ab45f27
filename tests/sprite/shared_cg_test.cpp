// Sprites showing one CG: one decoded copy for all of them until one is drawn
// into, and the run's image budget, past which SP_SetCG finds no CG.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/cg_cache.h"
#include "gfx/draw.h"
#include "render/frame.h"
#include "sprite_fixture.h"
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
  EXPECT_EQ(assets->image_budget()->in_use(), bytes);  // one copy counted, the drawn one not at all
  // A later load of the same CG still gets the undrawn pixels.
  EXPECT_TRUE(*assets->load_cg(1)->pixels == cg);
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
  EXPECT_EQ(log.take(), std::vector<std::string>{"CG 2 of 4 x 4 is refused: the images and text pictures held at "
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
