// Tests for draw::blit: the fragment of every shader kind, clipping and
// sampling rules, and the fast loops against the general path.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "gfx/coverage_sum.h"
#include "gfx/draw.h"
#include "gfx_test_util.h"

namespace blit_test {

namespace {

using gfx::BlendFactor;
using gfx::BlendState;
using gfx::Rect;
using gfx::ShaderKind;
using gfx::ShaderParams;
using gfx::Texture;
using gfx_test::stored;
namespace draw = gfx::draw;

using Px = std::array<uint8_t, 4>;

Texture one_pixel(Px p) { return *gfx::texture::from_rgba(1, 1, {p[0], p[1], p[2], p[3]}, true); }
// Reads four bytes at x * 4 within the row, in the order red, green, blue, alpha. No bounds are
// checked here, so x and y must lie inside the texture.
Px pixel(const Texture& t, int x = 0, int y = 0) {
  const uint8_t* p = t.row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// One source pixel S drawn over one destination pixel D with colour and alpha
// replaced, so the stored bytes are the fragment itself.
constexpr Px kS{200, 100, 50, 128};
// Every channel differs from kS, so a skipped pixel cannot be mistaken for a copied one. The
// alphas are picked against the levels in the table: 128 / 255 is about 0.502, between 0.3 and
// 0.6, and 240 / 255 is about 0.941, between 0.9 and 0.95.
constexpr Px kD{10, 20, 30, 240};
double f(uint8_t b) { return b / 255.0; }

// One case of the table: a shader kind with its parameters, the source pixel to draw over kD, and
// the exact bytes the destination must hold afterwards. A want equal to kD means that the pixel
// was skipped.
struct KindRow {
  const char* what;
  ShaderKind kind;
  ShaderParams params;
  Px source;
  Px want;
};

// Fills a ShaderParams by position so a table row can name just the values its kind reads. What
// param and level mean depends on the kind: for the glyph kinds param[3] is a coverage threshold,
// and for GlyphBold level is the radius.
ShaderParams with(std::array<float, 4> param, float level = 0, float level_end = 0,
                  std::array<float, 4> clip = {0, 0, 0, 0}) {
  ShaderParams p;
  p.param = param;
  p.level = level;
  p.level_end = level_end;
  p.clip = clip;
  return p;
}

TEST(Blit, FragmentOfEveryKind) {
  // Each value times 255 is a whole byte (51, 102, 153, 204), so rows that store the colour
  // directly can give literal bytes without a rounding question.
  const std::array<float, 4> colour{0.2f, 0.4f, 0.6f, 0.8f};
  // For kS this is (59.8 + 58.7 + 5.7) / 255, or 124.2 / 255. The same value is wanted in all
  // three colour channels, while alpha stays at the source's 128.
  const double gray = (f(kS[0]) * 0.299 + f(kS[1]) * 0.587) + f(kS[2]) * 0.114;
  // The key rows show what is compared: ColorKey matches with a key alpha of 0 against a source
  // alpha of 128, so alpha takes no part, and AlphaKey matches with zero colour. Clip boxes are
  // tested against the pixel centre (0.5, 0.5), hence a box starting at y = 0.6 misses it; a miss
  // writes zeros instead of keeping kD. Glyph compares red, 200 / 255 or about 0.784, with
  // param[3]: under 0.8 it skips, over 0.5 it stores 200 as alpha.
  const KindRow rows[] = {
      {"plain sampling copies the source", ShaderKind::Sample, {}, kS, kS},
      {"inverted colour is opaque", ShaderKind::InvertColor, {}, kS, {55, 155, 205, 255}},
      {"a colour key matching the source skips it", ShaderKind::ColorKey,
       with({200 / 255.0f, 100 / 255.0f, 50 / 255.0f, 0}), kS, kD},
      {"a colour key one step off copies it", ShaderKind::ColorKey, with({201 / 255.0f, 100 / 255.0f, 50 / 255.0f, 0}),
       kS, kS},
      {"an alpha key matching the source skips it", ShaderKind::AlphaKey, with({0, 0, 0, 128 / 255.0f}), kS, kD},
      {"an alpha key one step off copies it", ShaderKind::AlphaKey, with({0, 0, 0, 127 / 255.0f}), kS, kS},
      {"alpha at most a border above copies", ShaderKind::AlphaAtMost, with({}, 0.6f), kS, kS},
      {"alpha at most a border below skips", ShaderKind::AlphaAtMost, with({}, 0.3f), kS, kD},
      {"alpha at least a border below copies", ShaderKind::AlphaAtLeast, with({}, 0.3f), kS, kS},
      {"alpha at least a border above skips", ShaderKind::AlphaAtLeast, with({}, 0.6f), kS, kD},
      {"grey by the luma weights", ShaderKind::Gray, {}, kS, {stored(gray), stored(gray), stored(gray), 128}},
      {"tint by alpha", ShaderKind::TintByAlpha, with(colour), kS, {51, 102, 153, stored(f(128) * 0.8)}},
      {"modulate",
       ShaderKind::Modulate,
       with(colour),
       kS,
       {stored(f(200) * 0.2), stored(f(100) * 0.4), stored(f(50) * 0.6), stored(f(128) * 0.8)}},
      {"soft threshold of the alpha", ShaderKind::SoftThreshold, with(colour, 0.45f), kS, {51, 102, 153, 43}},
      {"solid colour", ShaderKind::Solid, with(colour), kS, {51, 102, 153, 204}},
      {"solid where the destination alpha reaches the level",
       ShaderKind::SolidWhereDestAtLeast,
       with(colour, 0.9f),
       kS,
       {51, 102, 153, 204}},
      {"nothing where it does not", ShaderKind::SolidWhereDestAtLeast, with(colour, 0.95f), kS, kD},
      {"solid where the destination alpha is at most the level",
       ShaderKind::SolidWhereDestAtMost,
       with(colour, 0.95f),
       kS,
       {51, 102, 153, 204}},
      {"nothing where it is above", ShaderKind::SolidWhereDestAtMost, with(colour, 0.9f), kS, kD},
      {"alpha gradient at the row centre",
       ShaderKind::DestAlphaGradient,
       with({}, 0.3f, 0.9f),
       kS,
       {10, 20, 30, stored(0.3 + 0.6 * 0.5)}},
      {"clip box holding the sample position", ShaderKind::ClipBox, with({}, 0, 0, {0, 0, 1, 1}), kS, kS},
      {"clip box beside it", ShaderKind::ClipBox, with({}, 0, 0, {1, 0, 2, 1}), kS, {0, 0, 0, 0}},
      {"opaque clip box holding it", ShaderKind::ClipBoxOpaque, with({}, 0, 0, {0, 0, 1, 1}), kS, {200, 100, 50, 255}},
      {"opaque clip box beside it", ShaderKind::ClipBoxOpaque, with({}, 0, 0, {0, 0.6f, 1, 1}), kS, {0, 0, 0, 0}},
      {"alpha mask of a visible pixel", ShaderKind::AlphaMask, {}, kS, {255, 255, 255, 128}},
      {"alpha mask of a clear pixel", ShaderKind::AlphaMask, {}, {9, 9, 9, 0}, {0, 0, 0, 0}},
      {"glyph coverage under the threshold skips", ShaderKind::Glyph, with(colour), kS, kD},
      {"glyph coverage from the red channel",
       ShaderKind::Glyph,
       with({0.2f, 0.4f, 0.6f, 0.5f}),
       kS,
       {51, 102, 153, 200}},
  };
  for (const KindRow& r : rows) {
    // The destination is rebuilt for every row and again for the general path, because a row that
    // expects a skip checks for the untouched kD bytes.
    Texture dst = one_pixel(kD);
    const Texture src = one_pixel(r.source);
    draw::blit(dst, {0, 0, 1, 1}, &src, {0, 0, 1, 1}, false, false, r.kind, r.params, gfx::blend::kReplace);
    EXPECT_EQ(pixel(dst), r.want) << r.what;
    Texture ref = one_pixel(kD);
    // The general path is held to the same literal bytes. Comparing the two paths only with each
    // other would let an error they share go unnoticed.
    draw::reference::blit(ref, {0, 0, 1, 1}, &src, {0, 0, 1, 1}, false, false, r.kind, r.params, gfx::blend::kReplace);
    EXPECT_EQ(pixel(ref), r.want) << r.what << " (general path)";
  }
}

TEST(Blit, GlyphBoldSumsCoverageOverADisc) {
  // One full-coverage pixel in the middle of 5 x 5; radius 1.5 reaches one
  // pixel in full and the ring up to 2 pixels at a quarter of the fraction.
  std::vector<uint8_t> px(5 * 5 * 4, 0);
  // Coverage is read from the red channel, so only byte 0 of pixel (2, 2) is set.
  px[(2 * 5 + 2) * 4] = 255;
  const Texture src = *gfx::texture::from_rgba(5, 5, px, true);
  // A non-zero fill makes a skipped pixel distinguishable from one painted with zero coverage.
  Texture dst = gfx::texture::new_filled(5, 5, 0x11111111);
  draw::blit(dst, {0, 0, 5, 5}, &src, {0, 0, 5, 5}, false, false, ShaderKind::GlyphBold,
             with({1.0f, 1.0f, 1.0f, 0.01f}, 1.5f), gfx::blend::kReplace);
  const auto alpha = [&](int x, int y) { return pixel(dst, x, y)[3]; };
  EXPECT_EQ(alpha(2, 2), 255);
  EXPECT_EQ(alpha(3, 2), 255);
  EXPECT_EQ(alpha(2, 1), 255);
  // (3, 3) lies sqrt(2), about 1.41, from the centre: beyond the full radius of 1 but within 2, so
  // it gets the fraction 0.5 times a quarter. (4, 2) is exactly 2 away, which shows that the outer
  // limit is inclusive.
  EXPECT_EQ(alpha(3, 3), stored(0.5 * 0.25));
  EXPECT_EQ(alpha(4, 2), stored(0.5 * 0.25));
  // The offset (2, 1) has length sqrt(5), about 2.24, so the sum is 0, which is below the
  // threshold of 0.01.
  EXPECT_EQ(pixel(dst, 4, 3), (Px{0x11, 0x11, 0x11, 0x11}));  // beyond the disc: under the threshold
  // An absurd radius from a text style is drawn at the widest allowed one, in bounded time.
  Texture wide = gfx::texture::new_filled(5, 5, 0);
  draw::blit(wide, {0, 0, 5, 5}, &src, {0, 0, 5, 5}, false, false, ShaderKind::GlyphBold,
             with({1.0f, 1.0f, 1.0f, 0.01f}, 1e30f), gfx::blend::kReplace);
  // The corner is about 2.83 from the covered pixel, out of reach at radius 1.5 but fully inside
  // the widened disc.
  EXPECT_EQ(pixel(wide, 0, 0)[3], 255);
}

// The emboldened coverage as its definition reads: every whole-pixel offset of
// the disc sampled on its own, summed in single precision in the walk's order
// (not capped).
float literal_bold(const Texture& src, float px, float py, float level) {
  // Rounding down and up gives the fully weighted radius and the outer limit. Level 1.5 gives r =
  // 1 and reach = 2, so the loops run from -2 to 2. Level -0.5 gives r = -1, which leaves just the
  // offset (0, 0).
  const auto r = static_cast<int64_t>(std::floor(level));
  const float reach = std::ceil(level);
  const float w = static_cast<float>(src.width), h = static_cast<float>(src.height);
  float c = 0;
  for (int64_t i = -r - 1; i <= r + 1; ++i)
    for (int64_t j = -r - 1; j <= r + 1; ++j) {
      // The squares are added as 64-bit integers and converted once, so whole distances such as 2
      // come out exact and the inclusive comparisons below are reliable.
      const float d = std::sqrt(static_cast<float>(i * i + j * j));
      if (!(d <= reach)) continue;
      // The position and the offset are divided separately and then added. Writing (px + i) / w
      // instead could round differently and change a byte in the exact comparison.
      const float red = gfx::texture::sample_bilinear(src, px / w + static_cast<float>(i) / w,
                                                      py / h + static_cast<float>(j) / h)[0];
      // At level 2.25 offsets up to 2 count in full and those up to 3 count 0.25 * 0.25 = 0.0625.
      // At level -0.5 the one offset left is not within r = -1, so it gets weight -0.125 and the
      // sum is zero or negative.
      if (d <= static_cast<float>(r))
        c += red;
      else
        c += red * (level - std::trunc(level)) * 0.25f;
    }
  // The caller caps the sum at 1 after its threshold test, so the raw value must be returned.
  return c;
}

TEST(Blit, GlyphBoldMatchesTheWholeDiscAtEveryRadius) {
  // A faint blob with a clear border, and a bright one, drawn enlarged so
  // samples fall between pixels, at radii of text styles (up to the widest
  // summed sample by sample, where every byte is the literal sum's), of none
  // and less, and far past any text style's (summed row by row in double
  // precision, where a byte may be one off the literal sum's).
  auto blob = [](int top) {
    // The blob fills columns 9 to 13 and rows 8 to 11 of a 24 x 20 texture, leaving at least eight
    // clear pixels on every side.
    std::vector<uint8_t> px(24 * 20 * 4, 0);
    // The fixed seed gives the same blob for the same top on every call, which lets the
    // huge-radius check below rebuild the faint one.
    std::mt19937 rng(7);
    for (int y = 8; y < 12; ++y)
      for (int x = 9; x < 14; ++x) px[(y * 24 + x) * 4] = static_cast<uint8_t>(rng() % top);
    return *gfx::texture::from_rgba(24, 20, px, true);
  };
  // With top 3 the reds are 0 to 2, so sums stay far below the cap and small errors are visible.
  // With 256 any byte can occur and wide discs run into the cap.
  for (const int top : {3, 256}) {
    const Texture src = blob(top);
    for (float radius : {0.0f, -0.5f, 0.5f, 1.0f, 1.5f, 2.25f, 7.75f, 16.0f, 33.5f}) {
      // Up to this radius every byte must match; beyond it a difference of one is allowed.
      const bool exact = radius <= draw::kExactStrokeRadius;
      // The literal sum does not depend on the threshold, so this slow step is done once per
      // radius and reused for all three thresholds. Each destination pixel centre is scaled to
      // source pixels, for example x = 0 to 0.5 * 24 / 30 = 0.4.
      std::vector<float> sums;
      for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 30; ++x)
          sums.push_back(literal_bold(src, (x + 0.5f) * 24.0f / 30.0f, (y + 0.5f) * 20.0f / 25.0f, radius));
      // With threshold 0 a zero sum is not below the threshold, so an uncovered pixel is painted
      // with alpha 0 instead of being skipped. Only the negative sums of radius -0.5 are still
      // skipped.
      for (const float threshold : {0.01f, 0.001f, 0.0f}) {
        Texture dst = gfx::texture::new_filled(30, 25, 0x40302010u);
        draw::blit(dst, {0, 0, 30, 25}, &src, {0, 0, 24, 20}, false, false, ShaderKind::GlyphBold,
                   with({0.9f, 0.25f, 0.5f, threshold}, radius), gfx::blend::kReplace);
        int differ = 0;
        for (int y = 0; y < 25; ++y)
          for (int x = 0; x < 30; ++x) {
            const float c = sums[static_cast<std::size_t>(y * 30 + x)];
            const Px got = pixel(dst, x, y);
            // The comparison is strict: coverage equal to the threshold is painted. The skipped
            // value is the fill 0x40302010 read from its lowest byte up.
            const Px want = c < threshold ? Px{0x10, 0x20, 0x30, 0x40}
                                          : Px{draw::to_byte(0.9f), draw::to_byte(0.25f), draw::to_byte(0.5f),
                                               draw::to_byte(std::min(c, 1.0f))};
            // The tolerance of one cannot hide a wrong decision to skip or paint, since the
            // painted colour is far from the fill: red would be about 230 instead of 16.
            for (int k = 0; k < 4; ++k)
              if (std::abs(got[k] - want[k]) > (exact ? 0 : 1)) ++differ;
          }
        EXPECT_EQ(differ, 0) << "radius " << radius << " threshold " << threshold;
      }
    }
  }
  // A clear border adds nothing however wide the disc: the blob's own sum.
  const Texture src = blob(3);
  Texture huge = gfx::texture::new_transparent(24, 20);
  // A radius of 3e9 does not fit in a signed 32-bit integer, so this also covers the conversion of
  // huge radii.
  draw::blit(huge, {0, 0, 24, 20}, &src, {0, 0, 24, 20}, false, false, ShaderKind::GlyphBold,
             with({1.0f, 1.0f, 1.0f, 0.001f}, 3e9f), gfx::blend::kReplace);
  // Twenty pixels of at most 2 / 255 add up to at most 40 / 255, about 0.157. The cap at 1
  // therefore plays no part, and the plain sum is the expected coverage.
  double total = 0;
  for (std::size_t i = 0; i < src.pixels.size(); i += 4) total += src.pixels[i] / 255.0;
  EXPECT_NEAR(pixel(huge, 0, 0)[3], stored(static_cast<float>(total)), 1);
  // From opposite corners the disc still holds the whole blob, so the position of the pixel must
  // not matter.
  EXPECT_EQ(pixel(huge, 0, 0), pixel(huge, 23, 19));
}

TEST(Blit, DegenerateRectanglesLeaveTheDestinationAlone) {
  const Texture src = one_pixel(kS);
  // In order: no destination width, no source height, a destination starting right of the target,
  // one ending at x = -1, and one whose x plus width exceeds the 32-bit range.
  for (const auto& [d, s] :
       {std::pair{Rect{0, 0, 0, 1}, Rect{0, 0, 1, 1}}, std::pair{Rect{0, 0, 1, 1}, Rect{0, 0, 1, 0}},
        std::pair{Rect{5, 0, 1, 1}, Rect{0, 0, 1, 1}}, std::pair{Rect{-3, 0, 2, 1}, Rect{0, 0, 2, 1}},
        std::pair{Rect{INT32_MAX, 0, INT32_MAX, 1}, Rect{0, 0, 1, 1}}}) {
    Texture dst = one_pixel(kD);
    // Cleared after the texture is built, so the check below sees only what the blit itself does
    // to the flag.
    dst.pixels.dirty = false;
    draw::blit(dst, d, &src, s, false, false, ShaderKind::Sample, {}, gfx::blend::kReplace);
    EXPECT_EQ(pixel(dst), kD);
    EXPECT_FALSE(dst.pixels.dirty);
  }
  // The opposite case: valid rectangles, but a target with no pixels to write.
  Texture empty = gfx::texture::new_transparent(0, 0);
  draw::blit(empty, {0, 0, 1, 1}, &src, {0, 0, 1, 1}, false, false, ShaderKind::Sample, {}, gfx::blend::kReplace);
  EXPECT_TRUE(empty.pixels.empty());
}

TEST(Blit, SamplingAndSourceRules) {
  // Exact mode repeats the edge column of a too-narrow source.
  const Texture src = *gfx::texture::from_rgba(2, 1, {1, 1, 1, 255, 2, 2, 2, 255}, true);
  Texture dst = gfx::texture::new_transparent(4, 1);
  // Source and destination rectangles have the same size, so pixels are copied one to one. Columns
  // 2 and 3 lie outside the two-pixel source and take column 1.
  draw::blit(dst, {0, 0, 4, 1}, &src, {0, 0, 4, 1}, false, false, ShaderKind::Sample, {}, gfx::blend::kReplace);
  EXPECT_EQ(dst.pixels, (std::vector<uint8_t>{1, 1, 1, 255, 2, 2, 2, 255, 2, 2, 2, 255, 2, 2, 2, 255}));

  // Without a source plain sampling paints opaque black; the clip-box and bold kinds paint nothing.
  Texture black = gfx::texture::new_filled(1, 1, 0x80402010);
  draw::blit(black, {0, 0, 1, 1}, nullptr, {0, 0, 1, 1}, false, false, ShaderKind::Sample, {}, gfx::blend::kReplace);
  EXPECT_EQ(pixel(black), (Px{0, 0, 0, 255}));
  for (ShaderKind k : {ShaderKind::ClipBox, ShaderKind::ClipBoxOpaque, ShaderKind::GlyphBold}) {
    Texture t = gfx::texture::new_filled(1, 1, 0x80402010);
    // The threshold is 0 here, so for GlyphBold even a coverage of 0 would not be below it. The
    // pixel stays untouched because there is no source, not because of the threshold.
    draw::blit(t, {0, 0, 1, 1}, nullptr, {0, 0, 1, 1}, false, false, k, with({1, 1, 1, 0}, 2), gfx::blend::kReplace);
    EXPECT_EQ(pixel(t), (Px{0x10, 0x20, 0x40, 0x80})) << gfx::name(k);
  }

  // The colour key of magenta skips exactly magenta.
  const Texture keyed = *gfx::texture::from_rgba(2, 1, {255, 0, 255, 255, 254, 0, 255, 255}, true);
  Texture out = gfx::texture::new_filled(2, 1, 0xFF000000);
  draw::blit(out, {0, 0, 2, 1}, &keyed, {0, 0, 2, 1}, false, false, ShaderKind::ColorKey, with({1, 0, 1, 0}),
             gfx::blend::kCopyKeepAlpha);
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0, 0, 0, 255, 254, 0, 255, 255}));

  // An alpha gradient over two rows writes 64 and 191 and keeps the colour.
  Texture grad = gfx::texture::new_filled(1, 2, 0x00332211);
  // The row centres lie at 0.25 and 0.75 of the height: 0.25 * 255 = 63.75 rounds to 64 and 0.75 *
  // 255 = 191.25 to 191. The factors Zero and One keep the destination colour, and One and Zero
  // replace its alpha.
  draw::blit(grad, {0, 0, 1, 2}, nullptr, {0, 0, 1, 2}, false, false, ShaderKind::DestAlphaGradient, with({}, 0, 1),
             gfx::blend::make(BlendFactor::Zero, BlendFactor::One, BlendFactor::One, BlendFactor::Zero));
  EXPECT_EQ(grad.pixels, (std::vector<uint8_t>{0x11, 0x22, 0x33, 64, 0x11, 0x22, 0x33, 191}));

  // Flips mirror a stretched copy.
  const Texture row = *gfx::texture::from_rgba(2, 1, {10, 0, 0, 255, 20, 0, 0, 255}, true);
  Texture flipped = gfx::texture::new_transparent(2, 1);
  // Only flip_x is set. The rectangles are equally large, so each sample falls on a pixel centre
  // and the result is an exact swap.
  draw::blit(flipped, {0, 0, 2, 1}, &row, {0, 0, 2, 1}, true, false, ShaderKind::Sample, {}, gfx::blend::kReplace);
  EXPECT_EQ(flipped.pixels, (std::vector<uint8_t>{20, 0, 0, 255, 10, 0, 0, 255}));
}

TEST(Blit, RgbStorageKeepsTheAlphaUnderEveryBlend) {
  const Texture src = gfx_test::random_texture(6, 5, 3);
  for (int sf = 0; sf < gfx::kBlendFactorCount; ++sf) {
    for (int df = 0; df < gfx::kBlendFactorCount; ++df) {
      for (int eq = 0; eq < gfx::kBlendEquationCount; ++eq) {
        // The target is rebuilt from the same seed for each combination, so no blend works on the
        // output of the one before.
        Texture dst = gfx_test::random_texture(6, 5, 4);
        dst.rgb_storage = true;
        const std::vector<uint8_t> before = dst.pixels;
        BlendState b;
        // Colour and alpha share the same factors and equation, so each combination would also act
        // on alpha if the storage did not hold it fixed.
        b.src_rgb = b.src_alpha = static_cast<BlendFactor>(sf);
        b.dst_rgb = b.dst_alpha = static_cast<BlendFactor>(df);
        b.eq_rgb = b.eq_alpha = static_cast<gfx::BlendEquation>(eq);
        // The offset (-1, 1) pushes one column and one row off the target and leaves column 5 and
        // row 0 uncovered, so alpha is checked both inside and outside the drawn area.
        draw::blit(dst, {-1, 1, 6, 5}, &src, {0, 0, 6, 5}, false, false, ShaderKind::Sample, {}, b);
        for (std::size_t i = 3; i < before.size(); i += 4) ASSERT_EQ(dst.pixels[i], before[i]);
      }
    }
  }
}

// The fast loops must give the general path's bytes for every argument they take.
TEST(Blit, FastPathsMatchTheGeneralPath) {
  using F = BlendFactor;
  // The mix covers replaced, kept and blended alpha. The last entry multiplies the source by zero
  // and the destination by one in every channel, so it must change nothing.
  const BlendState blends[] = {
      gfx::blend::kReplace,
      gfx::blend::kCopyKeepAlpha,
      gfx::blend::kDefault,
      gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One),
      gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::DstAlpha, F::OneMinusSrcAlpha),
      gfx::blend::make(F::One, F::OneMinusSrcColor, F::Zero, F::One),
      gfx::blend::make(F::Zero, F::One, F::One, F::Zero),
      gfx::blend::make(F::Zero, F::One, F::Zero, F::One),
  };
  // One generator feeds all choices, so a reported iteration can be reproduced only by running
  // from the start. Adding, removing or reordering a pick changes every later case.
  std::mt19937 rng(1234);
  // Both bounds are inclusive, so pick(0, 3) == 0 holds for about one case in four.
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0; iter < 3000; ++iter) {
    const int dw = pick(1, 24), dh = pick(1, 24), sw = pick(1, 24), sh = pick(1, 24);
    Texture dst = gfx_test::random_texture(dw, dh, static_cast<uint32_t>(iter * 2));
    dst.rgb_storage = pick(0, 3) == 0;
    Texture src = gfx_test::random_texture(sw, sh, static_cast<uint32_t>(iter * 2 + 1),
                                           pick(0, 1) ? gfx_test::AlphaMix::Sprite : gfx_test::AlphaMix::Any);
    src.is_rmap = pick(0, 7) == 0;
    const ShaderKind kind = pick(0, 2) == 0 ? ShaderKind::Solid : ShaderKind::Sample;
    ShaderParams p;
    // The range goes from about -0.078 to 1.078, so both paths must also agree on colours below 0
    // and above 1.
    for (float& c : p.param) c = static_cast<float>(pick(-20, 275)) / 255.0f;
    if (pick(0, 3) == 0) p.param = {0.5f, 0.5f, 0.5f, 0.5f};  // equal bytes: the whole-buffer fill
    const bool exact = pick(0, 1) == 1;
    // The start may be up to four pixels before the source or exactly at its far edge, where
    // nothing of it is left. In exact mode the zero size is a placeholder that sr replaces with w
    // and h.
    const Rect s{pick(-4, sw), pick(-4, sh), exact ? 0 : pick(1, 30), exact ? 0 : pick(1, 30)};
    const int w = exact ? pick(1, 30) : pick(1, 30), h = exact ? pick(1, 30) : pick(1, 30);
    const Rect d{pick(-8, dw), pick(-8, dh), w, h};
    const Rect sr = exact ? Rect{s.x, s.y, w, h} : s;
    // This replaces the destination rectangle but not the source one. An exact case thus becomes a
    // stretch whenever w and h differ from the target's size, for example 10 x 10 drawn over 24 x
    // 24.
    const bool whole = pick(0, 5) == 0;
    const Rect dd = whole ? Rect{0, 0, dw, dh} : d;
    const bool flip_x = !exact && pick(0, 3) == 0, flip_y = !exact && pick(0, 3) == 0;
    const BlendState& b = blends[pick(0, std::size(blends) - 1)];
    // Both copies start from the same bytes and storage mode, so any difference afterwards comes
    // from the two paths.
    Texture fast = dst, ref = dst;
    fast.pixels.dirty = ref.pixels.dirty = false;
    draw::blit(fast, dd, &src, sr, flip_x, flip_y, kind, p, b);
    draw::reference::blit(ref, dd, &src, sr, flip_x, flip_y, kind, p, b);
    ASSERT_EQ(gfx_test::first_difference(fast, ref), "") << "iteration " << iter;
    // The flag must agree as well as the pixels: a fast loop may neither miss a change nor report
    // one that the general path does not.
    ASSERT_EQ(fast.pixels.dirty, ref.pixels.dirty) << "iteration " << iter;
  }
}

// Stretches at sizes where the row loop runs its four-pixel steps many times
// and ends on every remainder: enlarged, reduced, odd widths, the source read
// backwards or past its edges, the destination rectangle partly outside, each
// under both alpha rules and on an opaque target. Enough samples that one
// float operation done in another order changes a byte somewhere.
TEST(Blit, StretchedRowsMatchTheGeneralPathAtLargerSizes) {
  struct Row {
    const char* what;
    int32_t src_w, src_h;
    Rect s;
    int32_t dst_w, dst_h;
    Rect d;
    bool flip_x, flip_y;
  };
  // The destination widths are chosen by their remainder modulo four: 128 leaves none, 97 = 4 * 24
  // + 1, 70 = 4 * 17 + 2 and 75 = 4 * 18 + 3. A width of 3 never fills a four-pixel step. Reading
  // backwards uses a negative source size starting at the last pixel, which is separate from the
  // flip flags.
  const Row rows[] = {
      {"enlarged twice", 64, 36, {0, 0, 64, 36}, 128, 72, {0, 0, 128, 72}, false, false},
      {"odd widths", 37, 23, {0, 0, 37, 23}, 101, 61, {0, 0, 101, 61}, false, false},
      {"reduced", 131, 77, {3, 5, 120, 70}, 53, 29, {1, 2, 51, 27}, false, false},
      {"width 4n + 1 from a wider offset", 90, 40, {17, 9, 33, 19}, 97, 45, {0, 0, 97, 45}, false, false},
      {"width 4n + 2", 50, 30, {0, 0, 50, 30}, 70, 30, {0, 0, 70, 30}, false, false},
      {"width 4n + 3", 50, 30, {0, 0, 50, 30}, 75, 31, {0, 0, 75, 31}, false, false},
      {"read backwards", 60, 40, {59, 39, -45, -31}, 90, 70, {0, 0, 90, 70}, false, false},
      {"past the source edges", 40, 30, {-7, -5, 60, 45}, 83, 66, {0, 0, 83, 66}, false, false},
      {"destination partly outside", 48, 32, {0, 0, 48, 32}, 70, 50, {-13, -9, 97, 67}, false, false},
      {"mirrored both ways", 45, 35, {2, 3, 41, 29}, 79, 59, {0, 0, 79, 59}, true, true},
      {"a single column", 1, 20, {0, 0, 1, 20}, 33, 40, {0, 0, 33, 40}, false, false},
      {"three columns", 5, 9, {0, 0, 5, 9}, 3, 17, {0, 0, 3, 17}, false, false},
      {"reduced slightly", 130, 20, {0, 0, 121, 20}, 110, 24, {0, 0, 110, 24}, false, false},
      {"a rectangle ending inside the destination", 40, 30, {0, 0, 40, 30}, 90, 60, {5, 4, 67, 41}, false, false},
  };
  const BlendState blends[] = {gfx::blend::kCopyKeepAlpha, gfx::blend::kReplace};
  // The seed advances with every texture, so each case gets its own content yet the run is
  // repeatable. A row inserted in the middle changes the content of all rows after it.
  uint32_t seed = 900;
  for (const Row& r : rows) {
    const Texture src = gfx_test::random_texture(r.src_w, r.src_h, seed++);
    for (const BlendState& b : blends) {
      for (bool rgb_storage : {false, true}) {
        Texture fast = gfx_test::random_texture(r.dst_w, r.dst_h, seed++);
        fast.rgb_storage = rgb_storage;
        // Copied after rgb_storage is set, so both targets follow the same alpha rule.
        Texture ref = fast;
        draw::blit(fast, r.d, &src, r.s, r.flip_x, r.flip_y, ShaderKind::Sample, {}, b);
        draw::reference::blit(ref, r.d, &src, r.s, r.flip_x, r.flip_y, ShaderKind::Sample, {}, b);
        ASSERT_EQ(gfx_test::first_difference(fast, ref), "")
            << r.what << (b == gfx::blend::kReplace ? ", alpha replaced" : ", alpha kept")
            << (rgb_storage ? ", opaque target" : "");
      }
    }
  }
}

// The integer source-over of the fast loops against the general path on every
// (source, destination, alpha) triple.
TEST(Blit, SourceOverIsExactOnEveryInput) {
  // Each pixel of a 256 x 256 texture stands for one pair of source and destination values, so one
  // draw per alpha covers all 65,536 pairs.
  Texture src = gfx::texture::new_transparent(256, 256);
  Texture base = gfx::texture::new_transparent(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* d = base.row(y) + x * 4;
      // Together with the source bytes below, every colour channel sees all pairs: red has source
      // x over y, green has y over x, and blue has 255 - x over x ^ y, which takes all 256 values
      // as y runs. Changing one formula can lose that coverage. The destination alpha stays at 77
      // and is not varied.
      d[0] = static_cast<uint8_t>(y);
      d[1] = static_cast<uint8_t>(x);
      d[2] = static_cast<uint8_t>(x ^ y);
      d[3] = 77;
    }
  }
  for (int a = 0; a < 256; ++a) {
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        uint8_t* s = src.row(y) + x * 4;
        s[0] = static_cast<uint8_t>(x);
        s[1] = static_cast<uint8_t>(y);
        s[2] = static_cast<uint8_t>(255 - x);
        s[3] = static_cast<uint8_t>(a);
      }
    }
    // The base is copied for every alpha and never drawn on, so the pairs laid out above stay
    // intact for all 256 passes.
    Texture fast = base, ref = base;
    draw::draw_texture(fast, src, 0, 0, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, false);
    draw::reference::draw_texture(ref, src, 0, 0, {}, 255, 0xFFFFFF, 0, gfx::DrawMethod::Normal, false);
    ASSERT_EQ(gfx_test::first_difference(fast, ref), "") << "alpha " << a;
  }
}

}  // namespace

}  // namespace blit_test
