// Pictures from and to files, the alpha-threshold copy, pixel reads and point tests.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/cg/cg.h"
#include "gfx/sprite_ops.h"
#include "render/frame.h"
#include "sprite_fixture.h"

namespace sprite_test {
namespace pixel_test {

// Calls the sprite library by name through a SpriteFixture and checks both the answer, shown as
// text, and the pixels left in the sprite textures. Calls that touch files run in a FileRun, which
// points the machine at a game folder and a save folder inside a temporary directory. The other
// tests use the fixture alone, either making sprites through calls or filling textures directly
// under `f.gfx`. Within a test the steps share one set of sprites, so later rows depend on what
// earlier rows made, moved or hid.
cell::String S(std::string_view s) { return cell::String{-1, core::VexlonString::from_raw(s)}; }

// A run whose scripts read from `dir`/game and write under `dir`/save.
struct FileRun {
  // Declared before the fixture, so it is constructed first and destroyed last: the fixture never
  // outlives the directory its options name.
  testing_support::TempDir dir;
  SpriteFixture f;
  // Both folders are made before the options name them, and the whole setup is finished before a
  // test makes its first call.
  FileRun() {
    std::filesystem::create_directories(dir.path() / "game");
    std::filesystem::create_directories(dir.path() / "save");
    f.machine->options.game_dir = (dir.path() / "game").string();
    f.machine->options.context = core::GameContext::make(
        core::TextEncoding::ShiftJis,
        core::hostpath::make_roots((dir.path() / "game").string(), (dir.path() / "save").string()));
  }
};

// `rgba` holds four bytes a pixel, row by row, so its size is w * h * 4. The alpha flag is set so
// that graded alpha goes into the file along with the colours.
std::vector<uint8_t> png_of(int32_t w, int32_t h, const std::vector<uint8_t>& rgba) {
  cg::CgMetrics m;
  m.width = w;
  m.height = h;
  m.has_pixel = m.has_alpha = true;
  return *cg::encode(cg::CgImage::from(m, rgba, cg::CgType::Png), cg::CgType::Png);
}

TEST(SpritePixel, PictureFilesInAndOut) {
  FileRun r;
  SpriteFixture& f = r.f;
  // A PNG with graded alpha, read by a script path with other case and backslashes.
  std::vector<uint8_t> rgba = testing_support::rgba_pattern(4, 3, 5);
  // Alphas run from 0 to 220 in steps of 20, which fits a byte and gives each pixel its own value.
  // Pixel (1, 1) of the 4 wide picture is index 5, hence the 100 expected below; x = 4 is past the
  // right edge and reads -1.
  for (std::size_t i = 0; i < 12; ++i) rgba[i * 4 + 3] = static_cast<uint8_t>(i * 20);
  r.dir.write("game/Pics/Face.png", png_of(4, 3, rgba));
  // Order matters: sprite 8 loads the file that sprite 5 saved, which shows that reads also find
  // pictures under the save folder. A load that fails still leaves its sprite in use, as sprite 6
  // shows.
  const Step steps[] = {
      {"QLIM2", "SP_SetCGFromFile", {I(5), S("pics\\face.PNG")}, "Int(1)"},
      {"QLIM2", "SP_GetWidth", {I(5)}, "Int(4)"},
      {"QLIM2", "SP_ExistAlpha", {I(5)}, "Int(1)"},
      {"QLIM2", "SP_GetAMapValue", {I(5), I(1), I(1)}, "Int(100)"},
      {"QLIM2", "SP_GetAMapValue", {I(5), I(4), I(1)}, "Int(-1)"},
      {"QLIM2", "SP_SetCGFromFile", {I(6), S("missing.png")}, "Int(0)"},
      {"QLIM2", "SP_IsUsing", {I(6)}, "Int(1)"},
      {"QLIM2", "SP_SetCGFromFile", {I(-2), S("pics\\face.png")}, "Int(0)"},
      {"QLIM2", "SP_SetCGFromFile", {I(7), S("..\\..\\etc\\passwd")}, "Int(0)"},
      {"QLIM2", "SP_SetCGFromFile", {I(7)}, "VM error: expected at least 2 HLL arguments"},
      // Saving goes two folders deep under the save folder, also for no sprite.
      {"QLIM2", "SP_SaveCG", {I(40), S("a\\b\\none.qnt")}, "Int(0)"},
      {"QLIM2", "SP_SaveCG", {I(5), S("a\\b\\face.qnt")}, "Int(1)"},
      {"QLIM2", "SP_SaveCG", {I(5), S("..\\escape.qnt")}, "Int(0)"},
      {"QLIM2", "SP_SetCGFromFile", {I(8), S("a\\b\\face.qnt")}, "Int(1)"},
      {"QLIM2", "SP_GetHeight", {I(8)}, "Int(3)"},
  };
  run_steps(f, steps);
  EXPECT_TRUE(std::filesystem::is_directory(r.dir.path() / "save" / "a" / "b"));
  // From the save folder, `..` would land in the temporary directory itself, so that is where an
  // escaped file would appear.
  EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "escape.qnt"));
  EXPECT_FALSE(std::filesystem::exists(r.dir.path() / "game" / "a"));
  // The round trip keeps every byte, alpha included.
  f.gfx([&](gfx::GfxContext& g) {
    EXPECT_EQ(gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 8)).pixels, rgba);
  });
}

// An opaque sprite (no alpha kept) saves and reads back opaque.
TEST(SpritePixel, OpaquePictureRoundTrip) {
  // The two sprites reach opacity differently: sprite 1 has no alpha at all, while sprite 2 has
  // alpha 255 throughout. Both must load with every alpha byte at 255.
  FileRun r;
  const Step steps[] = {
      {"QLIM2", "SP_CreatePixelOnly", {I(1), I(5), I(3)}, "Int(1)"},
      {"QLIM2", "SP_Create", {I(2), I(5), I(3), I(200), I(100), I(50), I(255)}, "Int(1)"},
      {"QLIM2", "SP_SaveCG", {I(1), S("plain.qnt")}, "Int(1)"},
      {"QLIM2", "SP_SaveCG", {I(2), S("full.qnt")}, "Int(1)"},
      {"QLIM2", "SP_SetCGFromFile", {I(3), S("plain.qnt")}, "Int(1)"},
      {"QLIM2", "SP_SetCGFromFile", {I(4), S("full.qnt")}, "Int(1)"},
  };
  run_steps(r.f, steps);
  r.f.gfx([](gfx::GfxContext& g) {
    for (uint32_t n : {3u, 4u}) {
      const gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, n));
      // Starts at byte 3 and steps by 4, so it visits only the alpha bytes. The assertion leaves
      // just this lambda when it fails.
      for (std::size_t i = 3; i < t.pixels.size(); i += 4) ASSERT_EQ(t.pixels[i], 255) << "sprite " << n;
    }
    EXPECT_EQ(gfx::texture::get_pixel(gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 4)), 2, 2),
              200u | 100u << 8 | 50u << 16 | 255u << 24);
  });
}

// The bare fixture is used here, without the folders FileRun sets. The sprite exists, so the 0
// comes from the save itself, and it is an ordinary answer, not a VM error.
TEST(SpritePixel, SaveNeedsASaveFolder) {
  SpriteFixture f;
  EXPECT_EQ(show(f.call("QLIM2", "SP_Create", {I(1), I(2), I(2), I(0), I(0), I(0), I(255)})), "Int(1)");
  EXPECT_EQ(show(f.call("QLIM2", "SP_SaveCG", {I(1), S("x.qnt")})), "Int(0)");
}

// Writes to row 0 only, lowest byte first, so red is the low byte and alpha the high one:
// 0x800000FF is stored as FF 00 00 80.
void set_pixel(gfx::Texture& t, int x, uint32_t rgba) {
  for (int i = 0; i < 4; ++i) t.row(0)[x * 4 + i] = static_cast<uint8_t>(rgba >> (8 * i));
}

TEST(SpritePixel, AlphaThresholdCopy) {
  SpriteFixture f;
  // Source: alpha 0, 127, 128, 255 along a row of red; target: opaque blue with alpha 90.
  f.gfx([](gfx::GfxContext& g) {
    gfx::Sprite& src = gfx::scene::get_or_create_sprite(g.sprites, 1);
    gfx::scene::create_sprite(src, g.scene, 4, 1, 0, 0, 0, 0);
    gfx::Texture& t = gfx::scene::sprite_texture(src);
    const uint8_t alphas[] = {0, 127, 128, 255};
    for (int x = 0; x < 4; ++x) set_pixel(t, x, 0xFFu | uint32_t{alphas[x]} << 24);
    gfx::Sprite& dst = gfx::scene::get_or_create_sprite(g.sprites, 2);
    gfx::scene::create_sprite(dst, g.scene, 4, 1, 0, 0, 255, 90);
  });
  // The arguments are target and its x, y, source and its x, y, width, height, then the threshold.
  // The threshold is inclusive: alpha 127 is skipped and 128 is copied.
  EXPECT_EQ(show(f.call("QLIM2", "CG_BlendAMapBin", {I(2), I(0), I(0), I(1), I(0), I(0), I(4), I(1), I(128)})), "Void");
  f.gfx([](gfx::GfxContext& g) {
    gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 2));
    // Both expected values carry alpha 90, because a copied pixel takes the source's colour but
    // keeps the target's alpha.
    const uint32_t blue = 0xFF0000u | 90u << 24, red = 0xFFu | 90u << 24;
    EXPECT_EQ(gfx::texture::get_pixel(t, 0, 0), blue);
    EXPECT_EQ(gfx::texture::get_pixel(t, 1, 0), blue);
    EXPECT_EQ(gfx::texture::get_pixel(t, 2, 0), red);
    EXPECT_EQ(gfx::texture::get_pixel(t, 3, 0), red);
  });
  // Onto itself, overlapping: the copy reads the picture as it was.
  f.gfx([](gfx::GfxContext& g) {
    gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 2));
    for (int x = 0; x < 4; ++x) set_pixel(t, x, static_cast<uint32_t>(x + 1) | 255u << 24);
  });
  EXPECT_EQ(show(f.call("QLIM2", "CG_BlendAMapBin", {I(2), I(1), I(0), I(2), I(0), I(0), I(3), I(1), I(0)})), "Void");
  f.gfx([](gfx::GfxContext& g) {
    gfx::Texture& t = gfx::scene::sprite_texture(*gfx::scene::get_sprite(g.sprites, 2));
    // Reds 1, 2, 3, 4 are copied three wide from x = 0 to x = 1 and become 1, 1, 2, 3. Copying
    // left to right in place would spread the first pixel and give 1, 1, 1, 1.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(gfx::texture::get_pixel(t, x, 0) & 0xFF, static_cast<uint32_t>(x ? x : 1));
  });
  EXPECT_EQ(show(f.call("QLIM2", "CG_BlendAMapBin", {I(2), I(1)})), "VM error: expected at least 9 HLL arguments");
  // Both sprites are made when absent; the target first, so a source below -1
  // still leaves it made, and a target below -1 makes nothing.
  struct Row {
    // These numbers are not used earlier in the test, so a sprite found afterwards was made by the
    // row's own call.
    int32_t dst, src;
    std::vector<int32_t> made, absent;
  };
  const Row rows[] = {{5, -2, {5}, {}}, {6, 7, {6, 7}, {}}, {-2, 8, {}, {8}}};
  for (const Row& r : rows) {
    EXPECT_EQ(show(f.call("QLIM2", "CG_BlendAMapBin", {I(r.dst), I(0), I(0), I(r.src), I(0), I(0), I(1), I(1), I(0)})),
              "Void");
    for (int32_t n : r.made) EXPECT_TRUE(f.has_sprite(n)) << n;
    for (int32_t n : r.absent) EXPECT_FALSE(f.has_sprite(n)) << n;
  }
}

TEST(SpritePixel, ReadsAndPointTests) {
  SpriteFixture f;
  // Sprite 3 is 4 x 2 at (5, 6), so it covers x 5 to 8 and y 6 to 7: (8, 7) is its last point,
  // while (9, 6) and (8, 8) are just outside. Point tests take screen positions, but
  // SP_GetAMapValue counts from the sprite's own corner. A 0 x 0 sprite contains no point.
  const Step steps[] = {
      {"QLIM2", "SP_Create", {I(3), I(4), I(2), I(10), I(20), I(30), I(255)}, "Int(1)"},
      {"QLIM2", "SP_SetPos", {I(3), I(5), I(6)}, "Int(1)"},
      {"QLIM2", "SP_CreatePixelOnly", {I(4), I(4), I(4)}, "Int(1)"},
      {"QLIM2", "SP_GetAMapValue", {I(4), I(1), I(1)}, "Int(-1)"},  // no alpha
      {"QLIM2", "SP_GetAMapValue", {I(3), I(3), I(1)}, "Int(255)"},
      {"QLIM2", "SP_GetAMapValue", {I(-1), I(0), I(0)}, "Int(-1)"},  // the screen is opaque
      {"QLIM2", "SP_GetAMapValue", {I(9), I(0), I(0)}, "Int(-1)"},
      {"QLIM2", "SP_GetAMapValue", {I(3), I(0)}, "VM error: expected at least 3 HLL arguments"},
      {"QLIM2", "SP_IsPtIn", {I(3), I(5), I(6)}, "Int(1)"},
      {"QLIM2", "SP_IsPtIn", {I(3), I(9), I(6)}, "Int(0)"},
      {"QLIM2", "SP_IsPtInRect", {I(3), I(8), I(7)}, "Int(1)"},
      {"QLIM2", "SP_IsPtInRect", {I(3), I(8), I(8)}, "Int(0)"},
      {"QLIM2", "SP_SetShow", {I(3), I(0)}, "Int(1)"},
      {"QLIM2", "SP_IsPtInRect", {I(3), I(8), I(7)}, "Int(1)"},  // hidden still counts
      {"QLIM2", "SP_Create", {I(5), I(0), I(0), I(0), I(0), I(0), I(255)}, "Int(1)"},
      {"QLIM2", "SP_IsPtInRect", {I(5), I(0), I(0)}, "Int(0)"},
      {"QLIM2", "SP_IsPtIn", {I(-2), I(0), I(0)}, "Int(0)"},
      // A transparent pixel is no hit; its rectangle still is.
      {"QLIM2", "SP_Create", {I(6), I(4), I(2), I(10), I(20), I(30), I(0)}, "Int(1)"},
      {"QLIM2", "SP_IsPtIn", {I(6), I(0), I(0)}, "Int(0)"},
      {"QLIM2", "SP_IsPtInRect", {I(6), I(0), I(0)}, "Int(1)"},
      {"QLIM2", "SP_GetAMapValue", {I(6), I(0), I(0)}, "Int(0)"},
      {"QLIM2", "SP_IsPtInRect", {I(6), I(0)}, "VM error: expected at least 3 HLL arguments"},
  };
  run_steps(f, steps);
  std::vector<HllValue> rgb{I(3), I(1), I(1), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}};
  EXPECT_EQ(show(f.call_ref("QLIM2", "SP_GetPixelValue", rgb)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(rgb[3]).value, 10);
  EXPECT_EQ(std::get<cell::RefInt>(rgb[5]).value, 30);
  // The references start at 7 so that a written 0 can be told from no write. A point outside an
  // existing sprite answers 1 and writes 0; an absent sprite answers 0 and leaves the 7 alone.
  std::vector<HllValue> outside{
      I(3), I(-1), I(0), cell::RefInt{-1, 0, 7}, cell::RefInt{-1, 0, 7}, cell::RefInt{-1, 0, 7}};
  EXPECT_EQ(show(f.call_ref("QLIM2", "SP_GetPixelValue", outside)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(outside[4]).value, 0);
  std::vector<HllValue> absent{
      I(9), I(0), I(0), cell::RefInt{-1, 0, 7}, cell::RefInt{-1, 0, 7}, cell::RefInt{-1, 0, 7}};
  EXPECT_EQ(show(f.call_ref("QLIM2", "SP_GetPixelValue", absent)), "Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(absent[3]).value, 7);
  // The screen for -1, after a frame showing sprite 3 over black.
  EXPECT_EQ(show(f.call("QLIM2", "SP_SetShow", {I(3), I(1)})), "Int(1)");
  // Sprite 3 was hidden by the steps above, so it has to be shown again before the frame is
  // composed, or the screen read would miss it.
  f.gfx([](gfx::GfxContext& g) { render::compose_frame(g); });
  // Screen point (6, 6) falls on pixel (1, 0) of sprite 3, and index 4 is the green answer, hence
  // 20.
  std::vector<HllValue> screen{I(-1), I(6), I(6), cell::RefInt{}, cell::RefInt{}, cell::RefInt{}};
  EXPECT_EQ(show(f.call_ref("QLIM2", "SP_GetPixelValue", screen)), "Int(1)");
  EXPECT_EQ(std::get<cell::RefInt>(screen[4]).value, 20);
  // Each reference is checked as its answer is written, so red is already stored as 10 when the
  // plain int in green's place raises the error.
  std::vector<HllValue> bad_ref{I(3), I(0), I(0), cell::RefInt{}, I(0), cell::RefInt{}};
  EXPECT_EQ(show(f.call_ref("QLIM2", "SP_GetPixelValue", bad_ref)), "VM error: expected ref int HLL arg, got Int(0)");
  EXPECT_EQ(std::get<cell::RefInt>(bad_ref[3]).value, 10);
}

}  // namespace pixel_test
}  // namespace sprite_test
