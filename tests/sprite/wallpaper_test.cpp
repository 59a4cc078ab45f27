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

// Transparent pictures: a wallpaper with alpha is blended over the
// background colour; one taken from a sprite is opaque and shows the colour a
// transparent pixel stores; a capture keeps the sprite's own alpha.
TEST(SpriteWallpaper, TransparentPicturesAndTheBackground) {
  testing_support::TempDir dir;
  const std::vector<uint8_t> half_clear = {255, 0, 0, 0, 255, 0, 0, 255};
  SpriteFixture f(cg_file_assets(dir, {{testing_support::bytes_of("w"), testing_support::qnt_file(2, 1, half_clear)}}));
  const Step steps[] = {
      {"QLIM2", "SetWP_Color", {I(0), I(0), I(255)}, "Int(1)"},
      {"QLIM2", "SetWP", {I(1)}, "Int(1)"},
      {"QLIM2", "Update", {}, "Int(1)"},
  };
  run_steps(f, steps);
  EXPECT_EQ(screen_pixel(f, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(screen_pixel(f, 1, 0), 0xFF0000FFu);
  // A background colour alone marks the scene changed.
  ASSERT_EQ(show(f.call("QLIM2", "SetWP_Color", {I(10), I(20), I(30)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIM2", "Update")), "Int(1)");
  EXPECT_EQ(screen_pixel(f, 0, 0), 0xFF1E140Au);

  // A hidden transparent green plane whose picture a pixel read has made.
  ASSERT_EQ(show(f.call("QLIM2", "SP_Create", {I(3), I(8), I(8), I(0), I(200), I(0), I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIM2", "SP_SetShow", {I(3), I(0)})), "Int(1)");
  std::vector<HllValue> rgb{I(3), I(0), I(0), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}};
  ASSERT_EQ(show(f.call_ref("QLIM2", "SP_GetPixelValue", rgb)), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "WP_SetSP", {I(3)})), "Int(1)");
  ASSERT_EQ(show(f.call("QLIM2", "Update")), "Int(1)");
  EXPECT_EQ(screen_pixel(f, 1, 1), 0xFF00C800u);
  EXPECT_EQ(screen_pixel(f, 8, 8), 0xFF1E140Au);
  ASSERT_EQ(show(f.call("QLIM2", "SP_Create", {I(5), I(4), I(4), I(0), I(0), I(0), I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call("ZorvathSpriteEngine", "SP_RenderView", {I(5)})), "Bool(true)");
  f.gfx([](gfx::GfxContext& g) {
    EXPECT_EQ(gfx::texture::get_pixel(gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 5)), 1, 1),
              0x0000C800u);
  });
}

}  // namespace wallpaper_test
}  // namespace sprite_test
