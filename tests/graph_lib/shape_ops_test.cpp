// Fills, lines, stretches, mirrors, turns, blurs and the deformed draw of
// VadeDorid and the surface forms of Gpx2Plus, by the small cases their
// documentation gives.
#include <cmath>

#include "graph_fixture.h"

namespace graph_lib_test {
namespace shape_ops_test {

// A w x h sprite whose pixels are grey levels (alpha 255).
std::vector<uint8_t> greys(std::initializer_list<uint8_t> levels) {
  // Each level becomes four bytes, so greys({0, 255}) is 0, 0, 0, 255, 255, 255, 255, 255. The
  // caller must give as many levels as the sprite has pixels.
  std::vector<uint8_t> b;
  for (uint8_t g : levels) b.insert(b.end(), {g, g, g, 255});
  return b;
}
// Pixels are four bytes wide with red first and alpha last, hence x * 4 here and x * 4 + 3 in
// alpha. Neither helper checks its coordinates, so x and y must lie inside the texture.
uint8_t red(const gfx::Texture& t, int32_t x, int32_t y) { return t.row(y)[x * 4]; }
uint8_t alpha(const gfx::Texture& t, int32_t x, int32_t y) { return t.row(y)[x * 4 + 3]; }

TEST(GraphShapeOps, StretchesSampleBilinearlyAndTheirAliasesAgree) {
  GraphFixture f(8, 4);
  f.make_sprite(2, 2, 1, greys({0, 255}));
  f.make_sprite(1, 4, 1, std::vector<uint8_t>(16, 9));
  ASSERT_TRUE(f.vade("CopyStretch", {I(1), I(0), I(0), I(4), I(1), I(2), I(0), I(0), I(2), I(1)}));
  const gfx::Texture wide = f.sprite_texture(1);
  // Pixel centres are mapped, not pixel edges: column x samples source position (x + 0.5) * 2 / 4
  // - 0.5, which is -0.25, 0.25, 0.75 and 1.25. The outer two are held at the edge pixels, giving
  // 0 and 255, and the inner two mix to 63.75 and 191.25, rounded to 64 and 191.
  const uint8_t want[] = {0, 64, 191, 255};
  for (int32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(red(wide, x, 0), want[x]) << x;
    // The destination started as all 9, so an alpha of 9 shows that the plain stretch leaves the
    // alpha channel alone.
    EXPECT_EQ(alpha(wide, x, 0), 9) << x;
  }
  // Halving four columns samples positions 0.5 and 2.5, midway between a 0 and a 255. Each gives
  // 127.5, which rounds up to 128; taking the nearest pixel would give 0 or 255.
  f.make_sprite(3, 4, 1, greys({0, 255, 0, 255}));
  for (std::string_view name : {"CopyStretch", "CopyStretchInterp", "CopyReduce"}) {
    f.make_sprite(1, 2, 1, std::vector<uint8_t>(8, 9));
    ASSERT_TRUE(f.vade(name, {I(1), I(0), I(0), I(2), I(1), I(3), I(0), I(0), I(4), I(1)}));
    EXPECT_EQ(red(f.sprite_texture(1), 0, 0), 128) << name;
    EXPECT_EQ(red(f.sprite_texture(1), 1, 0), 128) << name;
  }
  // The alpha forms write alpha only; with the colour both.
  std::vector<uint8_t> a = greys({0, 255});
  // Only the first pixel's alpha is lowered, so the two pixels differ in alpha as well as in
  // colour and a form that moves the wrong channel shows up.
  a[3] = 40;
  f.make_sprite(2, 2, 1, a);
  for (std::string_view name : {"CopyStretchAMap", "CopyStretchAMapInterp", "CopyReduceAMap"}) {
    f.make_sprite(1, 2, 1, std::vector<uint8_t>(8, 9));
    ASSERT_TRUE(f.vade(name, {I(1), I(0), I(0), I(2), I(1), I(2), I(0), I(0), I(2), I(1)}));
    EXPECT_EQ(f.sprite_texture(1).pixels, (std::vector<uint8_t>{9, 9, 9, 40, 9, 9, 9, 255})) << name;
  }
  for (std::string_view name : {"CopyStretchWithAlphaMap", "CopyStretchBilinearWithAlphaMap"}) {
    f.make_sprite(1, 2, 1, std::vector<uint8_t>(8, 9));
    ASSERT_TRUE(f.vade(name, {I(1), I(0), I(0), I(2), I(1), I(2), I(0), I(0), I(2), I(1)}));
    EXPECT_EQ(f.sprite_texture(1).pixels, a) << name;
  }
  // Blend rate 0 keeps, 255 copies; the blend by the source alpha of 40.
  f.make_sprite(1, 2, 1, std::vector<uint8_t>(8, 9));
  ASSERT_TRUE(f.vade("CopyStretchBlend", {I(1), I(0), I(0), I(2), I(1), I(2), I(0), I(0), I(2), I(1), I(0)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, std::vector<uint8_t>(8, 9));
  // A rate of 255 copies the colour completely, yet the last byte of each pixel stays 9: the rate
  // applies to colour and not to alpha.
  ASSERT_TRUE(f.vade("CopyStretchBlend", {I(1), I(0), I(0), I(2), I(1), I(2), I(0), I(0), I(2), I(1), I(255)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, (std::vector<uint8_t>{0, 0, 0, 9, 255, 255, 255, 9}));
  // The destination must be reset, since the call above left it holding the source colours and the
  // blend below depends on the old ones.
  f.make_sprite(1, 2, 1, std::vector<uint8_t>(8, 9));
  ASSERT_TRUE(f.vade("CopyStretchBlendAMap", {I(1), I(0), I(0), I(2), I(1), I(2), I(0), I(0), I(2), I(1)}));
  const float k = 40.0f / 255.0f, d = 9.0f / 255.0f;
  // The first pixel is black with alpha 40 over a grey of 9, so 9 * 215 / 255 = 7.59 remains and
  // rounds to 8. The second has alpha 255 and replaces the destination outright.
  const auto b0 = static_cast<uint8_t>(std::floor((0.0f * k + d * (1.0f - k)) * 255.0f + 0.5f));
  EXPECT_EQ(f.sprite_texture(1).pixels, (std::vector<uint8_t>{b0, b0, b0, 9, 255, 255, 255, 9}));
}

TEST(GraphShapeOps, MirrorsReverseWholePixels) {
  GraphFixture f(8, 4);
  f.make_sprite(2, 3, 1, greys({10, 20, 30}));
  // Source and destination are the same sprite, so the pixels must be read before any are
  // overwritten. Writing left to right straight from the live row would give 30, 20, 30.
  ASSERT_TRUE(f.vade("CopyReverseLR", {I(2), I(0), I(0), I(2), I(0), I(0), I(3), I(1)}));
  EXPECT_EQ(f.sprite_texture(2).pixels, greys({30, 20, 10}));
  f.make_sprite(2, 1, 3, greys({10, 20, 30}));
  ASSERT_TRUE(f.vade("CopyReverseUD", {I(2), I(0), I(0), I(2), I(0), I(0), I(1), I(3)}));
  EXPECT_EQ(f.sprite_texture(2).pixels, greys({30, 20, 10}));
  std::vector<uint8_t> a = greys({10, 20, 30});
  // Marks one pixel's alpha so that its new place at the far end proves that alpha is mirrored.
  // With equal alphas the two checks below could not tell.
  a[3] = 1;
  f.make_sprite(2, 3, 1, a);
  f.make_sprite(1, 3, 1, std::vector<uint8_t>(12, 7));
  ASSERT_TRUE(f.vade("CopyReverseAMapLR", {I(1), I(0), I(0), I(2), I(0), I(0), I(3), I(1)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, (std::vector<uint8_t>{7, 7, 7, 255, 7, 7, 7, 255, 7, 7, 7, 1}));
  ASSERT_TRUE(f.vade("CopyReverseLRWithAMap", {I(1), I(0), I(0), I(2), I(0), I(0), I(3), I(1)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, (std::vector<uint8_t>{30, 30, 30, 255, 20, 20, 20, 255, 10, 10, 10, 1}));
}

TEST(GraphShapeOps, FillsAndLinesSetWhatTheySay) {
  GraphFixture f(8, 4);
  // Restores the four alphas 100, 127, 128 and 0 before each case. The values 127 and 128 lie on
  // either side of the border used first, and 0 sits exactly on the second one.
  const auto fresh = [&] {
    f.make_sprite(1, 2, 2, {10, 10, 10, 100, 10, 10, 10, 127, 10, 10, 10, 128, 10, 10, 10, 0});
  };
  fresh();
  // With value 0 and border 128, the pixel at 128 is cleared and the one at 127 is kept, so the
  // border itself counts as over.
  ASSERT_TRUE(f.vade("FillAMapOverBorder", {I(1), I(0), I(0), I(2), I(2), I(0), I(128)}));
  EXPECT_EQ(f.sprite_texture(1).pixels,
            (std::vector<uint8_t>{10, 10, 10, 100, 10, 10, 10, 127, 10, 10, 10, 0, 10, 10, 10, 0}));
  fresh();
  // The border is 0 and the pixel whose alpha is 0 still becomes 77, so this comparison also
  // includes the border. A strict less-than would change nothing here.
  ASSERT_TRUE(f.vade("FillAMapUnderBorder", {I(1), I(0), I(0), I(2), I(2), I(77), I(0)}));
  EXPECT_EQ(f.sprite_texture(1).pixels,
            (std::vector<uint8_t>{10, 10, 10, 100, 10, 10, 10, 127, 10, 10, 10, 128, 10, 10, 10, 77}));
  fresh();
  // Rows are taken at their centres: a quarter and three quarters of 255 are 63.75 and 191.25,
  // which round to 64 and 191. The end values 0 and 255 are therefore not reached in a rectangle
  // two rows high.
  ASSERT_TRUE(f.vade("FillAMapGradationUD", {I(1), I(0), I(0), I(2), I(2), I(0), I(255)}));
  EXPECT_EQ(alpha(f.sprite_texture(1), 0, 0), 64);
  EXPECT_EQ(alpha(f.sprite_texture(1), 1, 1), 191);
  fresh();
  // Two limits in one call: a width of 5 from x = 1 is cut to the single pixel inside the sprite,
  // and the value 300 is held at 255.
  ASSERT_TRUE(f.vade("FillAMap", {I(1), I(1), I(0), I(5), I(1), I(300)}));
  EXPECT_EQ(f.sprite_texture(1).pixels,
            (std::vector<uint8_t>{10, 10, 10, 100, 10, 10, 10, 255, 10, 10, 10, 128, 10, 10, 10, 0}));
  fresh();
  // From here to BrightDestOnly each call works on the pixel left by the one before, so the order
  // matters. The alpha of 4 set here must survive the colour fills that follow.
  ASSERT_TRUE(f.vade("FillWithAlpha", {I(1), I(0), I(0), I(1), I(1), I(1), I(2), I(3), I(4)}));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(1), 0, 0), rgba(1, 2, 3, 4));
  // Screening adds the two levels and takes off their product over 255. Blue is 3 + 51 - 0.6 =
  // 53.4, stored as 53, while a level of 0 keeps green and 255 saturates red.
  ASSERT_TRUE(f.vade("FillScreen", {I(1), I(0), I(0), I(1), I(1), I(255), I(0), I(51)}));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(1), 0, 0), rgba(255, 2, 53, 4));
  // Multiplying scales each channel by its level over 255: blue 53 * 128 / 255 = 26.6 becomes 27,
  // red drops to 0 and green is kept.
  ASSERT_TRUE(f.vade("FillMultiply", {I(1), I(0), I(0), I(1), I(1), I(0), I(255), I(128)}));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(1), 0, 0), rgba(0, 2, 27, 4));
  ASSERT_TRUE(f.vade("FillAlphaColor", {I(1), I(0), I(0), I(1), I(1), I(255), I(255), I(255), I(255)}));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(1), 0, 0), rgba(255, 255, 255, 4));
  ASSERT_TRUE(f.vade("BrightDestOnly", {I(1), I(0), I(0), I(1), I(1), I(0)}));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(1), 0, 0), rgba(0, 0, 0, 4));
  // FillWithAlpha on the screen changes only the colour; alpha fills change nothing.
  const gfx::Texture screen = f.sprite_texture(-1);
  ASSERT_TRUE(f.vade("FillAMap", {I(-1), I(0), I(0), I(8), I(4), I(0)}));
  ASSERT_TRUE(f.vade("FillAMapGradationUD", {I(-1), I(0), I(0), I(8), I(4), I(0), I(9)}));
  // Both alpha fills report success on the screen, so comparing with the copy taken earlier is
  // what shows that they did nothing.
  EXPECT_EQ(f.sprite_texture(-1).pixels, screen.pixels);
  ASSERT_TRUE(f.vade("FillWithAlpha", {I(-1), I(0), I(0), I(1), I(1), I(1), I(2), I(3), I(4)}));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(-1), 0, 0), rgba(1, 2, 3, 255));

  // Lines: both ends drawn, the part outside skipped.
  f.make_sprite(4, 4, 2, std::vector<uint8_t>(32, 0));
  // The colour levels 300 and -1 are held at 255 and 0, and the alpha stays 0. One pixel in each
  // of the four columns makes the count of 4, so a line that left out an end would come to 3.
  ASSERT_TRUE(f.vade("DrawLine", {I(4), I(0), I(0), I(3), I(1), I(255), I(300), I(-1)}));
  int drawn = 0;
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x)
      if (gfx::texture::get_pixel(f.sprite_texture(4), x, y) == rgba(255, 255, 0, 0)) ++drawn;
  EXPECT_EQ(drawn, 4);
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(4), 3, 1), rgba(255, 255, 0, 0));
  // The ends lie at x = -5 and x = 100, far outside a sprite four wide. Being cut must not shift
  // or drop any of the pixels inside.
  ASSERT_TRUE(f.vade("DrawLineToAMap", {I(4), I(-5), I(1), I(100), I(1), I(99)}));
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(alpha(f.sprite_texture(4), x, 1), 99) << x;
}

// Where a stretch samples when it reduces by three, reads backwards or runs
// past the source's edge, which pixels a line walks, and the gradation of a
// rectangle cut by the sprite's top.
TEST(GraphShapeOps, SamplePositionsLineWalkAndCutGradation) {
  GraphFixture f(8, 4);
  // Evenly spaced levels make the sampled column readable from the result: level 40 * n means
  // column n, and a value in between would mean a mixture.
  f.make_sprite(5, 6, 1, greys({0, 40, 80, 120, 160, 200}));
  struct Row {
    const char* what;
    int32_t sx, sw;
    std::initializer_list<uint8_t> reds;
  } rows[] = {
      {"six columns to two take columns 1 and 4", 0, 6, {40, 160}},
      {"a negative width reads left of sx, mirrored", 4, -2, {120, 80}},
      {"past the right edge repeats the last column", 5, 2, {200, 200}},
  };
  for (const Row& r : rows) {
    f.make_sprite(4, 2, 1, std::vector<uint8_t>(8, 50));
    ASSERT_TRUE(f.vade("CopyStretch", {I(4), I(0), I(0), I(2), I(1), I(5), I(r.sx), I(0), I(r.sw), I(1)}));
    std::vector<uint8_t> want;
    for (uint8_t v : r.reds) want.insert(want.end(), {v, v, v, 50});
    EXPECT_EQ(f.sprite_texture(4).pixels, want) << r.what;
  }
  // (0, 0) to (3, 1): the error term steps x first, then both.
  f.make_sprite(6, 4, 2, std::vector<uint8_t>(32, 9));
  ASSERT_TRUE(f.vade("DrawLine", {I(6), I(0), I(0), I(3), I(1), I(1), I(2), I(3)}));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      // The line covers (0, 0), (1, 0), (2, 1) and (3, 1). The ideal height x / 3 is 0.33 at x = 1
      // and 0.67 at x = 2, so the step down falls between those two columns.
      const bool on = y == 0 ? x <= 1 : x >= 2;
      EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(6), x, y), on ? rgba(1, 2, 3, 9) : rgba(9, 9, 9, 9))
          << x << "," << y;
    }
  // Rows -1 to 2 of a gradation from 0 to 255: row y at (y + 1.5) / 4.
  f.make_sprite(7, 1, 4, std::vector<uint8_t>(16, 0));
  ASSERT_TRUE(f.vade("FillAMapGradationUD", {I(7), I(0), I(-1), I(1), I(4), I(0), I(255)}));
  // Sprite rows 0 to 2 are the second to fourth rows of the gradation: 0.375, 0.625 and 0.875 of
  // 255 are 95.6, 159.4 and 223.1. Cutting the rectangle must not restart the ramp at the sprite's
  // top. Row 3 lies below the rectangle and stays 0.
  const uint8_t cut[] = {96, 159, 223, 0};
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(alpha(f.sprite_texture(7), 0, y), cut[y]) << y;
}

// Gpx2Plus's stretch and mirror forms: CopyStretchBlendAMap scales the source
// alpha alone, CopyStretchReduce is CopyStretch, CopyReverseAMapLR mirrors
// the alpha.
TEST(GraphShapeOps, GpxStretchAndMirrorForms) {
  GraphFixture f(8, 4);
  // Initialisation comes before the surfaces are created, as in the scripts that call Init ahead
  // of Create.
  f.gpx_init();
  const int32_t s = f.gpx_create(2, 1), d = f.gpx_create(4, 1), m = f.gpx_create(3, 1), t = f.gpx_create(3, 1);
  f.surface(s).pixels = {10, 20, 30, 0, 40, 50, 60, 255};
  const std::vector<uint8_t> plain = {1, 2, 3, 100, 4, 5, 6, 100, 7, 8, 9, 100, 11, 12, 13, 100};
  f.surface(d).pixels = plain;
  // Unlike the VadeDorid function of the same name, which blends colour by the source alpha, this
  // one writes alpha and keeps colour. The source alphas 0 and 255 spread over four pixels as 0,
  // 64, 191 and 255.
  ASSERT_TRUE(f.gpx("CopyStretchBlendAMap", {I(d), I(0), I(0), I(4), I(1), I(s), I(0), I(0), I(2), I(1)}));
  EXPECT_EQ(f.surface(d).pixels, (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 64, 7, 8, 9, 191, 11, 12, 13, 255}));
  f.surface(d).pixels = plain;
  ASSERT_TRUE(f.gpx("CopyStretchReduce", {I(d), I(0), I(0), I(4), I(1), I(s), I(0), I(0), I(2), I(1)}));
  // The two end pixels fall on the source's own edge colours, so they can be checked without any
  // mixing. Alpha 100 belongs to the destination, not to the source's 0 and 255.
  EXPECT_EQ(gfx::texture::get_pixel(f.surface(d), 0, 0), rgba(10, 20, 30, 100));
  EXPECT_EQ(gfx::texture::get_pixel(f.surface(d), 3, 0), rgba(40, 50, 60, 100));
  f.surface(m).pixels = {1, 1, 1, 10, 2, 2, 2, 20, 3, 3, 3, 30};
  f.surface(t).pixels = {9, 9, 9, 0, 8, 8, 8, 0, 7, 7, 7, 0};
  ASSERT_TRUE(f.gpx("CopyReverseAMapLR", {I(t), I(0), I(0), I(m), I(0), I(0), I(3), I(1)}));
  EXPECT_EQ(f.surface(t).pixels, (std::vector<uint8_t>{9, 9, 9, 30, 8, 8, 8, 20, 7, 7, 7, 10}));
}

TEST(GraphShapeOps, FillAMapDropsTheSpriteTextOnlyWhenTheProfileSaysSo) {
  for (bool flag : {false, true}) {
    // The fixture is built inside the loop so that the option byte and the sprite's text of one
    // pass cannot carry over into the next.
    GraphFixture f(8, 4);
    f.make_sprite(3, 2, 2);
    f.with([&](hll::HllState& s) {
      s.options[3] = flag ? 1 : 0;  // the fourth byte of the game profile
      gfx::Sprite& sp = *gfx::scene::get_sprite(s.gfx->sprites, 3);
      // The text is attached by hand, both the texture and a layer, so that the fill has something
      // to drop. The fill covers the whole sprite, and the test then looks only at whether
      // text_texture still holds a value.
      sp.text_texture = gfx::texture::new_transparent(2, 2);
      sp.text_layers.push_back({"hi", {}, 0, 0});
    });
    ASSERT_TRUE(f.vade("FillAMap", {I(3), I(0), I(0), I(2), I(2), I(0)}));
    const bool kept =
        f.with([](hll::HllState& s) { return gfx::scene::get_sprite(s.gfx->sprites, 3)->text_texture.has_value(); });
    EXPECT_EQ(kept, !flag) << flag;
  }
}

TEST(GraphShapeOps, GpxReduceAmapHalvesTheSourceWidthUnderItsProfile) {
  for (bool flag : {false, true}) {
    GraphFixture f(8, 4);
    f.gpx_init();
    const int32_t src = f.gpx_create(4, 1), dst = f.gpx_create(2, 1), ref = f.gpx_create(2, 1);
    f.surface(src).pixels = {0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 200, 0, 0, 0, 255};
    // The first byte of the game profile; the others stay clear.
    f.with([&](hll::HllState& s) { s.options[0] = flag ? 1 : 0; });
    ASSERT_TRUE(f.gpx("CopyStretchReduceAMap", {I(dst), I(0), I(0), I(2), I(1), I(src), I(0), I(0), I(5), I(1)}));
    // The reference uses the form that takes its width as given. With the flag set, a width of 5
    // must act like 5 / 2 = 2, which samples the first two alphas, 0 and 40; without it both calls
    // use 5, which runs past the four-pixel source.
    ASSERT_TRUE(
        f.gpx("CopyStretchBlendAMap", {I(ref), I(0), I(0), I(2), I(1), I(src), I(0), I(0), I(flag ? 2 : 5), I(1)}));
    EXPECT_EQ(f.surface(dst).pixels, f.surface(ref).pixels) << flag;
    // Colour kept.
    EXPECT_EQ(red(f.surface(dst), 0, 0), 0);
  }
  // The halving rounds toward zero: -5 reads as -2, not -3.
  GraphFixture f(8, 4);
  f.gpx_init();
  const int32_t src = f.gpx_create(8, 1), dst = f.gpx_create(2, 1), ref = f.gpx_create(2, 1), off = f.gpx_create(2, 1);
  // A steady ramp of 30 per column makes nearby source widths give different alphas. From x = 6, a
  // width of -2 samples columns 5 and 4, so it yields 150 and 120.
  for (int i = 0; i < 8; ++i) f.surface(src).pixels[i * 4 + 3] = static_cast<uint8_t>(30 * i);
  f.with([&](hll::HllState& s) { s.options[0] = 1; });
  ASSERT_TRUE(f.gpx("CopyStretchReduceAMap", {I(dst), I(0), I(0), I(2), I(1), I(src), I(6), I(0), I(-5), I(1)}));
  ASSERT_TRUE(f.gpx("CopyStretchBlendAMap", {I(ref), I(0), I(0), I(2), I(1), I(src), I(6), I(0), I(-2), I(1)}));
  ASSERT_TRUE(f.gpx("CopyStretchBlendAMap", {I(off), I(0), I(0), I(2), I(1), I(src), I(6), I(0), I(-3), I(1)}));
  EXPECT_EQ(f.surface(dst).pixels, f.surface(ref).pixels);
  // The width of -3 has to give another picture, or the equality above would prove nothing about
  // the rounding. An arithmetic shift right by one would turn -5 into -3.
  EXPECT_NE(f.surface(dst).pixels, f.surface(off).pixels);
}

TEST(GraphShapeOps, BlursAddTheirTapsOverThePixelsAsTheyWere) {
  GraphFixture f(8, 4);
  f.make_sprite(1, 3, 1, greys({0, 255, 0}));
  // Into itself: the taps are the pixels before the call.
  ASSERT_TRUE(f.vade("CopyWidthBlur", {I(1), I(0), I(0), I(1), I(0), I(0), I(3), I(1), I(1)}));
  // Each pixel is the sum of three taps divided by three, 255 / 3 = 85, and the divisor stays
  // three at the ends, where one tap falls outside. Reading pixels already written would make the
  // middle (85 + 255) / 3 = 113.
  EXPECT_EQ(f.sprite_texture(1).pixels, greys({85, 85, 85}));
  f.make_sprite(1, 1, 3, greys({0, 255, 0}));
  // A negative last argument leaves the picture as it was instead of failing or reading in the
  // opposite direction.
  ASSERT_TRUE(f.vade("CopyHeightBlur", {I(1), I(0), I(0), I(1), I(0), I(0), I(1), I(3), I(-4)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, greys({0, 255, 0}));
  f.make_sprite(2, 3, 1, {0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0});
  f.make_sprite(1, 3, 1, std::vector<uint8_t>(12, 7));
  // The source's only non-zero byte is the middle alpha, and the destination is 7 throughout. The
  // result of 85 in alpha beside colours of 7 shows that only the alpha channel is blurred and
  // written.
  ASSERT_TRUE(f.vade("CopyAMapWidthBlur", {I(1), I(0), I(0), I(2), I(0), I(0), I(3), I(1), I(1)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, (std::vector<uint8_t>{7, 7, 7, 85, 7, 7, 7, 85, 7, 7, 7, 85}));
  f.make_sprite(2, 1, 3, {0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0});
  f.make_sprite(1, 1, 3, std::vector<uint8_t>(12, 7));
  ASSERT_TRUE(f.vade("CopyAMapHeightBlur", {I(1), I(0), I(0), I(2), I(0), I(0), I(1), I(3), I(1)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, (std::vector<uint8_t>{7, 7, 7, 85, 7, 7, 7, 85, 7, 7, 7, 85}));
}

TEST(GraphShapeOps, RotZoomCentresTheRectangleAndTurnsCounterClockwise) {
  GraphFixture f(8, 4);
  std::vector<uint8_t> src;
  // Red numbers the pixels in steps of 16, so a result tells which source pixel it came from. An
  // alpha of 100 makes it visible whether a form copies the source alpha or writes its own.
  for (int i = 0; i < 16; ++i) src.insert(src.end(), {static_cast<uint8_t>(i * 16), 0, 0, 100});
  f.make_sprite(2, 4, 4, src);
  // Angle 0, zoom 1, the whole source onto a destination of its size: a 1:1 opaque copy.
  f.make_sprite(1, 4, 4, std::vector<uint8_t>(64, 9));
  ASSERT_TRUE(f.vade("CopyRotZoom", {I(1), I(2), I(0), I(0), I(4), I(4), F(0.0f), F(1.0f)}));
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(f.sprite_texture(1).pixels[i * 4], i * 16);
    EXPECT_EQ(f.sprite_texture(1).pixels[i * 4 + 3], 255);
  }
  // Angle 90: the right edge (x = 3) goes to the top row.
  ASSERT_TRUE(f.vade("CopyRotZoom", {I(1), I(2), I(0), I(0), I(4), I(4), F(90.0f), F(1.0f)}));
  // Red is 64 * row + 16 * column in the source, so the remainder by 64 gives the column alone: 48
  // means column 3, whichever row it came from.
  for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(red(f.sprite_texture(1), x, 0) % 64, 48) << x;
  // Zoom 0: the alpha clear only; the AMap-using form changes nothing.
  ASSERT_TRUE(f.vade("CopyRotZoom", {I(1), I(2), I(0), I(0), I(4), I(4), F(0.0f), F(0.0f)}));
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(f.sprite_texture(1).pixels[i * 4 + 3], 0);
  const gfx::Texture cleared = f.sprite_texture(1);
  // The comparison is with the picture after its alpha was cleared, so this form is shown to skip
  // its drawing without touching colour or alpha.
  ASSERT_TRUE(f.vade("CopyRotZoomUseAMap", {I(1), I(2), I(0), I(0), I(4), I(4), F(0.0f), F(0.0f)}));
  EXPECT_EQ(f.sprite_texture(1).pixels, cleared.pixels);
  // An int where a float belongs is refused.
  EXPECT_EQ(show(f.vade("CopyRotZoom", {I(1), I(2), I(0), I(0), I(4), I(4), I(0), F(1.0f)})),
            "VM error: expected float HLL arg, got " + debug(I(0)));
  // CopyRotZoom2Bilinear places source (0, 0) on destination (1, 2) exactly.
  f.make_sprite(3, 8, 8, std::vector<uint8_t>(256, 9));
  // The 4 x 4 source lands on columns 1 to 4 and rows 2 to 5. Whole pixels are compared, so the
  // source alpha of 100 comes along, where CopyRotZoom wrote 255. Outside the picture the old
  // alpha of 9 becomes 0.
  ASSERT_TRUE(f.vade("CopyRotZoom2Bilinear", {I(3), F(1.0f), F(2.0f), I(2), F(0.0f), F(0.0f), F(0.0f), F(1.0f)}));
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(3), x + 1, y + 2),
                gfx::texture::get_pixel(f.sprite_texture(2), x, y));
  EXPECT_EQ(alpha(f.sprite_texture(3), 0, 0), 0);
}

TEST(GraphShapeOps, TurnsShowFrontOrBackAndSkipOnABadSource) {
  GraphFixture f(8, 4);
  f.make_sprite(2, 4, 4, std::vector<uint8_t>(64, 200));  // front
  std::vector<uint8_t> back;
  // The back is a ramp across the columns, 0, 60, 120 and 180, so a mirrored back can be told from
  // an upright one, which a flat colour like the front's could not show.
  for (int i = 0; i < 16; ++i) back.insert(back.end(), {static_cast<uint8_t>((i % 4) * 60), 0, 0, 255});
  f.make_sprite(3, 4, 4, back);
  for (std::string_view name : {"CopyRotateY", "CopyRotateX"}) {
    SCOPED_TRACE(name);
    f.make_sprite(1, 8, 8, std::vector<uint8_t>(256, 9));
    ASSERT_TRUE(f.vade(name, {I(1), I(2), I(3), I(0), I(0), I(4), I(4), F(0.0f), F(1.0f)}));
    // The front at its own size, centred; transparent around it.
    EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(1), 3, 3), rgba(200, 200, 200, 255));
    EXPECT_EQ(alpha(f.sprite_texture(1), 0, 0), 0);
    // 89 degrees shows the front, 91 the back; -30 and 330 agree.
    ASSERT_TRUE(f.vade(name, {I(1), I(2), I(3), I(0), I(0), I(4), I(4), F(-30.0f), F(1.0f)}));
    const gfx::Texture a = f.sprite_texture(1);
    ASSERT_TRUE(f.vade(name, {I(1), I(2), I(3), I(0), I(0), I(4), I(4), F(330.0f), F(1.0f)}));
    EXPECT_EQ(f.sprite_texture(1).pixels, a.pixels);
    // A source below -1 in either slot: nothing at all, not even the clear.
    f.make_sprite(1, 8, 8, std::vector<uint8_t>(256, 9));
    ASSERT_TRUE(f.vade(name, {I(1), I(-2), I(3), I(0), I(0), I(4), I(4), F(0.0f), F(1.0f)}));
    // At angle 0 only the front is seen, yet a bad back still stops the call: both sources are
    // checked before anything is cleared or drawn.
    ASSERT_TRUE(f.vade(name, {I(1), I(2), I(-2), I(0), I(0), I(4), I(4), F(0.0f), F(1.0f)}));
    EXPECT_EQ(f.sprite_texture(1).pixels, std::vector<uint8_t>(256, 9));
  }
  // Angle 180 about the vertical axis shows the back the right way round.
  f.make_sprite(1, 4, 4, std::vector<uint8_t>(64, 9));
  ASSERT_TRUE(f.vade("CopyRotateY", {I(1), I(2), I(3), I(0), I(0), I(4), I(4), F(180.0f), F(1.0f)}));
  // The tolerance of 1 allows for rounding in the turned sample positions. A mirrored back would
  // differ by at least 60 in every column.
  for (int32_t x = 0; x < 4; ++x) EXPECT_NEAR(red(f.sprite_texture(1), x, 1), x * 60, 1) << x;
}

TEST(GraphShapeOps, DeformedDrawCoversTheQuadOnceOrLeavesTheWedge) {
  GraphFixture f(8, 4);
  f.make_sprite(2, 4, 4);
  const auto corners = [](std::initializer_list<std::pair<float, float>> pts) {
    std::vector<HllValue> args = {I(1), I(2)};
    // Each corner is five floats: the destination point, a zero, and the same point again for the
    // source. With both points equal the draw should copy pixels to their own places, which makes
    // the expected picture easy to state.
    for (auto [x, y] : pts) args.insert(args.end(), {F(x), F(y), F(0.0f), F(x), F(y)});
    return args;
  };
  f.make_sprite(1, 4, 4, std::vector<uint8_t>(64, 9));
  // The corners go top left, top right, bottom left, bottom right. The two triangles share the
  // line from the first corner to the fourth, which in this order is a diagonal, so together they
  // cover the square.
  std::vector<HllValue> args = corners({{0, 0}, {4, 0}, {0, 4}, {4, 4}});
  ASSERT_TRUE(f.call_ref("VadeDorid", "DrawDeformedSpriteBilinear", args));
  const gfx::Texture src = f.sprite_texture(2), got = f.sprite_texture(1);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x)
      EXPECT_EQ(gfx::texture::get_pixel(got, x, y), (gfx::texture::get_pixel(src, x, y) & 0xFFFFFFu) | 9u << 24);
  // Corners going round: two overlapping triangles leave the right-hand wedge.
  f.make_sprite(1, 4, 4, std::vector<uint8_t>(64, 9));
  // In this order the first and fourth corners form the left edge, and both triangles stand on it.
  // They overlap at the left and miss the part where x > y and x + y > 4, which contains the
  // centre of pixel (3, 2) but not that of (0, 2).
  args = corners({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  ASSERT_TRUE(f.call_ref("VadeDorid", "DrawDeformedSpriteBilinear", args));
  EXPECT_EQ(gfx::texture::get_pixel(f.sprite_texture(1), 3, 2), rgba(9, 9, 9, 9));
  EXPECT_NE(gfx::texture::get_pixel(f.sprite_texture(1), 0, 2), rgba(9, 9, 9, 9));
}

}  // namespace shape_ops_test
}  // namespace graph_lib_test
