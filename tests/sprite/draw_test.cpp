// Draw methods in both numberings, colours, surface areas, the transform
// plug-in and the suspended flag.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../render/frame_golden.h"
#include "render/frame.h"
#include "sprite_fixture.h"

namespace sprite_test {
namespace draw_test {

constexpr const char* kZ = "ZorvathSpriteEngine";
cell::Float F(float v) { return cell::Float{v}; }

TEST(SpriteDraw, MethodNumberings) {
  SpriteFixture f;
  const Step steps[] = {
      {"QLIM2", "SP_SetDrawMethod", {I(1), I(3)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(1)}, "Int(0)"},  // rejected before the sprite is made
      {"QLIM2", "SP_SetDrawMethod", {I(1), I(-1)}, "Int(0)"},
      {kZ, "SP_SetDrawMethod", {I(1), I(-1)}, "Int(0)"},
      {kZ, "SP_SetDrawMethod", {I(1), I(4)}, "Int(0)"},
      {"QLIM2", "SP_SetDrawMethod", {I(1), I(2)}, "Int(1)"},
      {"QLIM2", "SP_GetDrawMethod", {I(1)}, "Int(2)"},
      {kZ, "SP_GetDrawMethod", {I(1)}, "Int(2)"},
      // Zorvath's 3 is the screen method, which QLIM calls 1.
      {kZ, "SP_SetDrawMethod", {I(1), I(3)}, "Int(1)"},
      {kZ, "SP_GetDrawMethod", {I(1)}, "Int(3)"},
      {"QLIM2", "SP_GetDrawMethod", {I(1)}, "Int(1)"},
      // Zorvath's 1 is additive, which QLIM reads as 0.
      {kZ, "SP_SetDrawMethod", {I(1), I(1)}, "Int(1)"},
      {"QLIMDX", "SP_GetDrawMethod", {I(1)}, "Int(0)"},
      {kZ, "SP_GetDrawMethod", {I(1)}, "Int(1)"},
      {"QLIM2", "SP_SetDrawMethod", {I(-2), I(1)}, "Int(0)"},
      {"QLIM2", "SP_GetDrawMethod", {I(7)}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(7)}, "Int(0)"},
      {"QLIM2", "SP_SetDrawMethod", {I(1)}, "VM error: expected at least 2 HLL arguments"},
  };
  run_steps(f, steps);
  EXPECT_EQ(f.gfx([](gfx::GfxContext& g) { return gfx::scene::get_sprite(g.sprites, 1)->draw_method; }),
            static_cast<int32_t>(gfx::DrawMethod::Additive));
}

TEST(SpriteDraw, ColoursAreaAndSuspend) {
  SpriteFixture f;
  const Step steps[] = {
      {kZ, "SP_SetMultipleColor", {I(2), I(300), I(-1), I(128)}, "Bool(true)"},
      {kZ, "SP_SetMultipleColor", {I(-2), I(1), I(1), I(1)}, "Bool(false)"},
      {kZ, "SP_SetMultipleColor", {I(2), I(1), I(1)}, "VM error: expected at least 4 HLL arguments"},
      {kZ, "SP_SetAddColor", {I(2), I(10), I(20), I(-30), I(9)}, "Bool(true)"},
      {kZ,
       "SP_SetAddColor",
       {I(2), I(10), I(20), I(30), cell::String{-1, core::VexlonString::from_raw("x")}},
       "VM error: expected int HLL arg, got String { slot: -1, value: \"x\" }"},
      {kZ, "SP_SetSurfaceArea", {I(2), I(-3), I(4), I(5), I(6)}, "Bool(true)"},
      {kZ, "SP_Suspend", {I(9)}, "Bool(false)"},
      {kZ, "SP_IsSuspend", {I(9)}, "Bool(false)"},
      {kZ, "SP_IsUsing", {I(9)}, "Int(0)"},
      {kZ, "SP_Suspend", {I(2)}, "Bool(true)"},
      {kZ, "SP_IsSuspend", {I(2)}, "Bool(true)"},
      {kZ, "SP_Resume", {I(2)}, "Bool(true)"},
      {kZ, "SP_IsSuspend", {I(2)}, "Bool(false)"},
      {kZ, "SP_IsSuspend", {}, "VM error: missing HLL argument 0"},
  };
  run_steps(f, steps);
  f.gfx([](gfx::GfxContext& g) {
    const gfx::Sprite& s = *gfx::scene::get_sprite(g.sprites, 2);
    EXPECT_EQ(s.multiply_color, (std::array<uint8_t, 3>{255, 0, 128}));
    EXPECT_EQ(s.add_color, (std::array<uint8_t, 3>{10, 20, 0}));
  });
  std::vector<HllValue> refs{I(2), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}, cell::RefInt{}};
  EXPECT_EQ(show(f.call_ref(kZ, "SP_GetSurfaceArea", refs)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(refs[1]).value, -3);
  EXPECT_EQ(std::get<cell::RefInt>(refs[4]).value, 6);
  // An absent sprite is made and reads four zeros; a bad reference fails after
  // the ones before it were written.
  std::vector<HllValue> fresh{I(3), cell::RefInt{-1, 0, 7}, cell::RefInt{-1, 0, 7}, cell::RefInt{-1, 0, 7},
                              cell::RefInt{-1, 0, 7}};
  EXPECT_EQ(show(f.call_ref(kZ, "SP_GetSurfaceArea", fresh)), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(fresh[4]).value, 0);
  EXPECT_TRUE(f.has_sprite(3));
  std::vector<HllValue> bad{I(2), cell::RefInt{}, I(0), cell::RefInt{}, cell::RefInt{}};
  EXPECT_EQ(show(f.call_ref(kZ, "SP_GetSurfaceArea", bad)), "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(bad[1]).value, -3);
}

std::vector<HllValue> transform_args(int32_t sp, std::array<float, 24> v, std::size_t count = 24) {
  std::vector<HllValue> a{I(sp)};
  for (std::size_t i = 0; i < count; ++i) a.push_back(F(v[i]));
  return a;
}

// A 16 x 16 picture spread over a quadrilateral: corners (x, y) with the
// picture's corners as u, v.
std::array<float, 24> quad(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  return {x0, y0, 0, 1, 0, 0, x1, y1, 0, 1, 16, 0, x2, y2, 0, 1, 0, 16, x3, y3, 0, 1, 16, 16};
}

TEST(SpriteDraw, TransformPlugin) {
  SpriteFixture f;
  const Step steps[] = {
      {kZ, "SP_Create", {I(4), I(16), I(16), I(255), I(0), I(0), I(255)}, "Int(1)"},
      {kZ, "SP_SetSpriteTransformPos", transform_args(4, quad(0, 0, 8, 0, 0, 8, 8, 8)), "Bool(false)"},
      {kZ, "SP_SetSpriteTransformMode", {I(4), I(1)}, "Bool(true)"},
      {kZ, "SP_SetSpriteTransformPos", transform_args(4, quad(0, 0, 8, 0, 0, 8, 8, 8), 23), "Bool(false)"},
      {kZ, "SP_SetSpriteTransformPos", transform_args(4, quad(0, 0, 8, 0, 0, 8, 8, 8)), "Bool(true)"},
      {kZ, "SP_SetSpriteTransformMode", {I(4), I(1)}, "Bool(true)"},
      {kZ, "SP_SetSpriteTransformMode", {I(-2), I(1)}, "Bool(false)"},
      {kZ, "SP_SetSpriteTransformMode", {I(4)}, "VM error: expected at least 2 HLL arguments"},
      {kZ, "SP_SetSpriteTransformPos", transform_args(9, quad(0, 0, 8, 0, 0, 8, 8, 8)), "Bool(false)"},
  };
  run_steps(f, steps);
  std::vector<HllValue> ints = transform_args(4, quad(0, 0, 8, 0, 0, 8, 8, 8));
  ints[3] = I(1);
  EXPECT_EQ(show(f.call(kZ, "SP_SetSpriteTransformPos", ints)), "VM error: expected float HLL arg, got Int(1)");
  // Switched on twice, the vertices stay: the picture is drawn 8 x 8 at the corner.
  const auto composed_red = [&] {
    return f.gfx([](gfx::GfxContext& g) {
      render::compose_frame(g);
      int32_t n = 0;
      for (int y = 0; y < g.screen.height; ++y)
        for (int x = 0; x < g.screen.width; ++x) n += (gfx::texture::get_pixel(g.screen, x, y) & 0xFFFFFF) == 0xFF;
      return n;
    });
  };
  EXPECT_EQ(composed_red(), 64);
  // The plug-in draws the picture as it is: blend rate and colours are not used.
  ASSERT_EQ(show(f.call(kZ, "SP_SetBlendRate", {I(4), I(0)})), "Int(1)");
  ASSERT_EQ(show(f.call(kZ, "SP_SetMultipleColor", {I(4), I(0), I(0), I(0)})), "Bool(true)");
  EXPECT_EQ(composed_red(), 64);
  ASSERT_EQ(show(f.call(kZ, "SP_SetBlendRate", {I(4), I(255)})), "Int(1)");
  ASSERT_EQ(show(f.call(kZ, "SP_SetMultipleColor", {I(4), I(255), I(255), I(255)})), "Bool(true)");
  // Off then on starts again from zeros: nothing is drawn.
  EXPECT_EQ(show(f.call(kZ, "SP_SetSpriteTransformMode", {I(4), I(0)})), "Bool(true)");
  EXPECT_EQ(composed_red(), 256);  // drawn plainly again
  EXPECT_EQ(show(f.call(kZ, "SP_SetSpriteTransformMode", {I(4), I(1)})), "Bool(true)");
  EXPECT_EQ(composed_red(), 0);
  // Deleting the sprite drops its vertex block.
  EXPECT_EQ(show(f.call(kZ, "SP_Delete", {I(4)})), "Int(1)");
  EXPECT_EQ(show(f.call(kZ, "SP_Create", {I(4), I(16), I(16), I(255), I(0), I(0), I(255)})), "Int(1)");
  EXPECT_EQ(show(f.call(kZ, "SP_SetSpriteTransformPos", transform_args(4, quad(0, 0, 8, 0, 0, 8, 8, 8)))),
            "Bool(false)");
}

// Draw methods, colours, an area and a deformed sprite over a CG-like
// gradient, composed and compared with the committed picture.
TEST(SpriteDraw, ComposedDrawPicture) {
  SpriteFixture f(nullptr, 96, 64);
  f.gfx([](gfx::GfxContext& g) {
    gfx::Sprite& back = gfx::scene::get_or_create_sprite(g.sprites, 0);
    gfx::Texture t = gfx::texture::new_opaque(96, 64, 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        uint8_t* p = t.row(y) + x * 4;
        p[0] = static_cast<uint8_t>(x * 2 + 40);
        p[1] = static_cast<uint8_t>(y * 3 + 30);
        p[2] = 120;
        p[3] = 255;
      }
    back.width = 96;
    back.height = 64;
    back.node.shown = true;
    back.texture = std::move(t);
    gfx::scene::update_node(g.scene, back.node, gfx::SceneKey::table_sprite(0));
  });
  const Step steps[] = {
      // Four squares in a row: normal, additive, multiply and screen (Zorvath numbering).
      {kZ, "SP_Create", {I(1), I(16), I(16), I(200), I(60), I(60), I(255)}, "Int(1)"},
      {kZ, "SP_SetPos", {I(1), I(4), I(4)}, "Int(1)"},
      {kZ, "SP_Create", {I(2), I(16), I(16), I(200), I(60), I(60), I(255)}, "Int(1)"},
      {kZ, "SP_SetPos", {I(2), I(26), I(4)}, "Int(1)"},
      {kZ, "SP_SetDrawMethod", {I(2), I(1)}, "Int(1)"},
      {kZ, "SP_Create", {I(3), I(16), I(16), I(200), I(60), I(60), I(255)}, "Int(1)"},
      {kZ, "SP_SetPos", {I(3), I(48), I(4)}, "Int(1)"},
      {kZ, "SP_SetDrawMethod", {I(3), I(2)}, "Int(1)"},
      {kZ, "SP_Create", {I(4), I(16), I(16), I(200), I(60), I(60), I(255)}, "Int(1)"},
      {kZ, "SP_SetPos", {I(4), I(70), I(4)}, "Int(1)"},
      {kZ, "SP_SetDrawMethod", {I(4), I(3)}, "Int(1)"},
      // A grey square (80) with blue added and green multiplied down: (80, 63, 200).
      {kZ, "SP_Create", {I(5), I(16), I(16), I(80), I(80), I(80), I(255)}, "Int(1)"},
      {kZ, "SP_SetPos", {I(5), I(4), I(26)}, "Int(1)"},
      {kZ, "SP_SetMultipleColor", {I(5), I(255), I(200), I(255)}, "Bool(true)"},
      {kZ, "SP_SetAddColor", {I(5), I(0), I(0), I(120)}, "Bool(true)"},
      // A white square whose shown area is its 8 x 8 lower-right part.
      {kZ, "SP_Create", {I(6), I(16), I(16), I(255), I(255), I(255), I(255)}, "Int(1)"},
      {kZ, "SP_SetPos", {I(6), I(26), I(26)}, "Int(1)"},
      {kZ, "SP_SetSurfaceArea", {I(6), I(8), I(8), I(8), I(8)}, "Bool(true)"},
      // A blue square spread over a leaning quadrilateral.
      {kZ, "SP_Create", {I(7), I(16), I(16), I(40), I(40), I(255), I(255)}, "Int(1)"},
      {kZ, "SP_SetSpriteTransformMode", {I(7), I(1)}, "Bool(true)"},
      {kZ, "SP_SetSpriteTransformPos", transform_args(7, quad(56, 28, 90, 24, 50, 60, 80, 56)), "Bool(true)"},
  };
  run_steps(f, steps);
  f.gfx([](gfx::GfxContext& g) {
    render::compose_frame(g);
    EXPECT_EQ(gfx::texture::get_pixel(g.screen, 8, 30) & 0xFFFFFF, 80u | 63u << 8 | 200u << 16);
    render_test::expect_matches_picture(g.screen, "sprite_draw.png");
  });
}

// Three planes of the largest size a script may make, placed across a 160 x
// 120 screen: one under everything, a translucent one cut by a surface area
// near its far corner, and one in the screen method showing only its right
// edge. `side` is their size and `shift` moves the third by the size it lacks
// from 8192, so that smaller planes show the same parts.
void make_planes(SpriteFixture& f, int32_t side) {
  const int32_t shift = 8192 - side, far = side - 192;
  const Step steps[] = {
      {"QLIM2", "SP_Create", {I(1), I(side), I(side), I(30), I(60), I(90), I(255)}, "Int(1)"},
      {"QLIM2", "SP_SetPos", {I(1), I(-100), I(-100)}, "Int(1)"},
      {"QLIM2", "SP_Create", {I(2), I(side), I(side), I(200), I(40), I(40), I(128)}, "Int(1)"},
      {"QLIM2", "SP_SetPos", {I(2), I(70), I(50)}, "Int(1)"},
      {kZ, "SP_SetSurfaceArea", {I(2), I(far), I(far), I(150), I(150)}, "Bool(true)"},
      {"QLIM2", "SP_SetZ", {I(2), I(1)}, "Int(1)"},
      {"QLIM2", "SP_Create", {I(3), I(side), I(side), I(20), I(200), I(60), I(200)}, "Int(1)"},
      {"QLIM2", "SP_SetPos", {I(3), I(-8150 + shift), I(10)}, "Int(1)"},
      {"QLIM2", "SP_SetBlendRate", {I(3), I(180)}, "Int(1)"},
      {"QLIM2", "SP_SetDrawMethod", {I(3), I(1)}, "Int(1)"},
      {"QLIM2", "SP_SetZ", {I(3), I(2)}, "Int(1)"},
  };
  run_steps(f, steps);
}

// A frame of planes far larger than the screen costs the pixels it covers: it
// shows what planes of 400 x 400 with their images made show, and makes none
// of the huge images.
TEST(SpriteDraw, HugePlanesDrawWhatTheScreenShows) {
  SpriteFixture small(nullptr, 160, 120);
  make_planes(small, 400);
  small.gfx([](gfx::GfxContext& g) {
    for (uint32_t n : {1u, 2u, 3u}) gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, n));
  });
  ASSERT_EQ(show(small.call("QLIM2", "Update")), "Int(1)");
  SpriteFixture huge(nullptr, 160, 120);
  make_planes(huge, 8192);
  ASSERT_EQ(show(huge.call("QLIM2", "Update")), "Int(1)");
  const gfx::Texture expected = small.gfx([](gfx::GfxContext& g) { return gfx::texture::clone(g.screen); });
  huge.gfx([&](gfx::GfxContext& g) {
    for (uint32_t n : {1u, 2u, 3u}) EXPECT_FALSE(gfx::scene::get_sprite(g.sprites, n)->texture.has_value()) << n;
    EXPECT_EQ(g.screen.pixels, expected.pixels);
    // The three planes each left their mark: the back, the area's corner and the edge.
    EXPECT_EQ(gfx::texture::get_pixel(g.screen, 100, 5) & 0xFFFFFF, 30u | 60u << 8 | 90u << 16);
    EXPECT_NE(gfx::texture::get_pixel(g.screen, 100, 80), gfx::texture::get_pixel(g.screen, 100, 5));
    EXPECT_NE(gfx::texture::get_pixel(g.screen, 20, 5), gfx::texture::get_pixel(g.screen, 20, 20));
    EXPECT_EQ(gfx::texture::get_pixel(g.screen, 42, 20), gfx::texture::get_pixel(g.screen, 100, 5));
  });
}

// The same frame's peak memory, measured in a child process whose peak starts
// from this one's present size: three images of 8192 x 8192 would take 768 MiB.
TEST(SpriteDraw, HugePlanesFrameStaysSmallInMemory) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    {
      SpriteFixture huge(nullptr, 160, 120);
      make_planes(huge, 8192);
      if (show(huge.call("QLIM2", "Update")) != "Int(1)") _exit(2);
      getrusage(RUSAGE_SELF, &after);
    }
    _exit(after.ru_maxrss - before.ru_maxrss < 64L * 1024 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the frame's peak grew by 64 MiB or more; 2: Update failed";
}

}  // namespace draw_test
}  // namespace sprite_test
