// The wallpaper from a CG or a sprite, the background colour and the capture
// of the composed screen into a sprite, seen on the composed frame.
#include <gtest/gtest.h>

#include "sprite_fixture.h"

namespace sprite_test {
namespace wallpaper_test {

uint32_t screen_pixel(SpriteFixture& f, int x, int y) {
  return f.gfx([&](gfx::GfxContext& g) { return gfx::texture::get_pixel(g.screen, x, y); });
}

TEST(SpriteWallpaper, CgSpriteAndColourOnTheComposedFrame) {
  testing_support::TempDir dir;
  SpriteFixture f(cg_assets(dir, {{"wall.qnt", 16, 8, 5}}));
  const Step steps[] = {
      {"QLIM2", "Init", {I(0)}, "Int(1)"},
      {"QLIM2", "SetWP", {I(0)}, "Int(1)"},
      {"QLIM2", "SetWP_Color", {I(-20), I(128), I(999)}, "Int(1)"},
      {"QLIM2", "SetWP_Color", {I(1), I(2)}, "VM error: expected at least 3 HLL arguments"},
      {"QLIM2", "SetWP", {}, "VM error: missing HLL argument 0"},
      {"QLIM2", "SetWP", {I(1)}, "Int(1)"},
      {"QLIM2", "SetWP", {I(4)}, "Int(0)"},
      {"QLIM2", "Update", {}, "Int(1)"},
  };
  run_steps(f, steps);
  // The wallpaper covers its own top-left corner; the rest is the background.
  const uint32_t first = screen_pixel(f, 0, 0);
  EXPECT_NE(first, 0xFFFF8000u);
  EXPECT_EQ(screen_pixel(f, 16, 0), 0xFFFF8000u);
  EXPECT_EQ(screen_pixel(f, 0, 8), 0xFFFF8000u);

  // A sprite's picture made into the wallpaper: only once the picture exists.
  ASSERT_EQ(show(f.call("QLIM2", "SP_Create", {I(3), I(20), I(20), I(0), I(200), I(0), I(255)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "WP_SetSP", {I(3)})), "Int(0)");
  ASSERT_EQ(show(f.call("QLIM2", "SP_SetShow", {I(3), I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call("ZorvathSpriteEngine", "SP_RenderView", {I(3)})), "Bool(true)");
  EXPECT_EQ(show(f.call("QLIM2", "WP_SetSP", {I(3)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "WP_SetSP", {I(-2)})), "Int(0)");
  EXPECT_EQ(show(f.call("ZorvathSpriteEngine", "SP_RenderView", {I(40)})), "Bool(false)");
  ASSERT_EQ(show(f.call("QLIM2", "Update")), "Int(1)");
  // The captured screen (wallpaper corner, then background) is now the wallpaper.
  EXPECT_EQ(screen_pixel(f, 0, 0), first);
  EXPECT_EQ(screen_pixel(f, 19, 19), 0xFFFF8000u);
  EXPECT_EQ(screen_pixel(f, 20, 20), 0xFFFF8000u);
}

}  // namespace wallpaper_test
}  // namespace sprite_test
