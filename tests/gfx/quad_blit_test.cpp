// Tests for the compositor's byte arithmetic: div255, the blend tables and
// the two whole-pixel blits, against bytes computed here from the rules, and
// plain source-over against ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gfx/pixel_rows.h"
#include "gfx/quad_blit.h"
#include "gfx/quad_filter_rows.h"
#include "gfx_test_util.h"
#include "testing/cg_writers.h"
#include "testing/temp_dir.h"

namespace quad_blit_test {

namespace {

using gfx::Texture;
using gfx::quad::PixelRect;
using gfx::quad::QuadPaint;

// 65025 is 255 * 255, the largest product of two bytes, and also the largest c * e + d * (255 - e)
// a blend can form. (2v + 255) / 510 is v / 255 rounded to nearest: v = 127 gives 509 / 510 = 0
// and v = 128 gives 511 / 510 = 1. No tie can occur, because 255 is odd.
TEST(QuadBlit, Div255IsTheRoundedQuotientEverywhere) {
  for (uint32_t v = 0; v <= 65025; ++v) ASSERT_EQ(gfx::quad::div255(v), (2 * v + 255) / 510) << v;
  // Multiples of 255 must come back exactly, or a blend at full weight would alter the byte it
  // copies.
  for (uint32_t x = 0; x < 256; ++x) EXPECT_EQ(gfx::quad::div255(255 * x), x);
}

// The tables as the rules define them, in single precision.
uint8_t table_byte(float v) {
  // Written with comparisons so that a NaN, which fails v > 0, lands on 0 and never reaches the
  // cast to a byte.
  v = v > 0 ? (v < 1 ? v : 1) : 0;
  return static_cast<uint8_t>(std::round(v * 255.0f));
}

TEST(QuadBlit, TablesFollowTheirFormulas) {
  struct Case {
    float rate;
    std::array<float, 3> add, mul;
  };
  // 1.0000005 lies within 1e-6 of one and must count as rate one. The NaN rate fails that
  // comparison, so its alpha tables are built, and every entry clamps to 0.
  const Case cases[] = {{0.5f, {0, 0, 0}, {1, 1, 1}},    {0.3f, {0.5f, -0.25f, 0}, {1, 0.5f, 2}},
                        {2.0f, {0, 0, 0}, {0.2f, 1, 1}}, {1.0000005f, {0.1f, 0.1f, 0.1f}, {1, 1, 1}},
                        {0.0f, {0, 0, 0}, {1, 1, 1}},    {NAN, {NAN, 0, 0}, {1, NAN, 1}}};
  for (const Case& c : cases) {
    QuadPaint p;
    p.blend_rate = c.rate, p.add = c.add, p.multiply = c.mul;
    // The identity flag travels in the paint beside add and multiply, so it has to be brought into
    // line with them by hand before the tables are built; colour_ready is expected to follow the
    // flag.
    p.colour_identity = gfx::quad::is_colour_identity(c.add, c.mul);
    const gfx::quad::BlendTables t = gfx::quad::build_blend_tables(p);
    EXPECT_EQ(t.rate_is_one, std::fabs(c.rate - 1.0f) < 1e-6f);
    EXPECT_EQ(t.alpha8_ready, !t.rate_is_one);
    EXPECT_EQ(t.alpha16_ready, !t.rate_is_one);
    EXPECT_EQ(t.colour_ready, !p.colour_identity);
    for (int i = 0; i < 256; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      if (t.alpha8_ready) {
        float v = static_cast<float>(i) / 255.0f * c.rate;
        // The clamp comes before both scalings, so the two alpha tables saturate together. Full
        // weight in alpha16 is 65536, one more than 16 bits can hold.
        v = v > 0 ? (v < 1 ? v : 1) : 0;
        ASSERT_EQ(t.alpha8[k], table_byte(v)) << c.rate << " " << i;
        ASSERT_EQ(t.alpha16[k], static_cast<uint32_t>(std::round(v * 65536.0f))) << c.rate << " " << i;
      } else {
        // At rate one the alpha table stays zero, so a reader must test alpha8_ready before
        // looking anything up; otherwise every source would turn transparent.
        ASSERT_EQ(t.alpha8[k], 0);
      }
      if (t.colour_ready) {
        // Add is applied before multiply, and only the result is clamped. With add -0.25 and
        // multiply 0.5, byte 255 becomes 0.75 * 0.5 = 0.375, stored as 96, and byte 0 goes
        // negative and is stored as 0.
        ASSERT_EQ(t.red[k], table_byte((static_cast<float>(i) / 255.0f + c.add[0]) * c.mul[0]));
        ASSERT_EQ(t.green[k], table_byte((static_cast<float>(i) / 255.0f + c.add[1]) * c.mul[1]));
        ASSERT_EQ(t.blue[k], table_byte((static_cast<float>(i) / 255.0f + c.add[2]) * c.mul[2]));
      }
    }
    if (t.alpha8_ready) {
      // A clear source pixel stays clear at any rate, even NaN, where 0 * NaN is NaN and clamps to
      // 0.
      EXPECT_EQ(t.alpha8[0], 0);
    }
  }
  QuadPaint half;
  half.blend_rate = 0.5f;
  const auto t = gfx::quad::build_blend_tables(half);
  // The tables round separately from the same clamped value: 0.5 * 65536 is exactly 32768, while
  // 0.5 * 255 = 127.5 rounds away from zero to 128.
  EXPECT_EQ(t.alpha16[255], 32768u);
  EXPECT_EQ(t.alpha8[255], 128);
  QuadPaint red;
  red.add = {0.5f, 0, 0}, red.colour_identity = false;
  const auto r = gfx::quad::build_blend_tables(red);
  // 128 is the first byte where i / 255 + 0.5 passes 1, so from here on the entries must saturate
  // instead of wrapping.
  for (int i = 128; i < 256; ++i) EXPECT_EQ(r.red[static_cast<std::size_t>(i)], 255) << i;
}

// One pixel of a blit by the rules, with m = -1 for no mask.
void expected_pixel(uint8_t* d, const uint8_t* s, int m, const QuadPaint& p, const gfx::quad::BlendTables& t,
                    bool has_alpha, bool rgb) {
  using gfx::quad::div255;
  const uint32_t a = s[3];
  // Under source-over a pixel of zero weight keeps its colour but still takes the source's alpha,
  // which is 0. A target with rgb_storage keeps its alpha byte.
  const auto clear = [&] {
    if (!rgb) d[3] = 0;
  };
  uint32_t c[3] = {s[0], s[1], s[2]};
  if (t.colour_ready) c[0] = t.red[s[0]], c[1] = t.green[s[1]], c[2] = t.blue[s[2]];
  const uint32_t a1 = t.alpha8_ready ? t.alpha8[a] : a;
  // The plain copy takes all four bytes as they are, the alpha byte included, even on an
  // rgb_storage target. A mask, a filter, a colour change, a rate other than one or a source with
  // alpha rules it out.
  if (m < 0 && p.draw_filter == 0 && p.colour_identity && t.rate_is_one && !has_alpha) {
    for (int i = 0; i < 4; ++i) d[i] = s[i];
    return;
  }
  // Unmasked source-over with only a rate blends with the 16-bit weight, not the rated alpha byte,
  // so it can differ by rounding from the general path below. It must be tested before that path.
  if (m < 0 && p.draw_filter == 0 && p.colour_identity && !t.rate_is_one) {
    const uint32_t x = t.alpha16[a];
    if (x == 0) return clear();
    // Full weight writes alpha 255 even when rgb is set; only partial and zero weights respect
    // that flag.
    if (x == 65536) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
      return;
    }
    // 32768 is half of 65536 and makes the shift round to nearest. Red 200 over 100 at x = 32768
    // sums to 9863168, and shifting by 16 gives 150. The largest sum, 255 * 65536 + 32768, fits in
    // 32 bits.
    for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>((s[i] * x + d[i] * (65536 - x) + 32768) >> 16);
    if (!rgb) d[3] = t.alpha8[a];
    return;
  }
  // The mask scales the alpha after the rate has been applied, and each step rounds to a byte, so
  // swapping them could change results.
  const uint32_t e = m < 0 ? a1 : div255(a1 * static_cast<uint32_t>(m));
  if (p.draw_filter == 0) {
    if (e == 0) return clear();
    if (e == 255) {
      d[0] = static_cast<uint8_t>(c[0]), d[1] = static_cast<uint8_t>(c[1]), d[2] = static_cast<uint8_t>(c[2]);
      d[3] = 255;
      return;
    }
    for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(div255(c[i] * e + d[i] * (255 - e)));
    // The alpha stored is the source's effective alpha, not a union with what the target held.
    if (!rgb) d[3] = static_cast<uint8_t>(e);
    return;
  }
  // The other filters never write the alpha byte, and zero weight leaves the pixel whole. A filter
  // above 3 matches none of the cases in the loop, so it changes nothing.
  if (e == 0) return;
  for (int i = 0; i < 3; ++i) {
    const uint32_t sc = div255(c[i] * e);
    if (p.draw_filter == 1) d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, d[i] + sc));
    // sc is at most e, so the factor sc + 255 - e stays within a byte and the product within
    // div255's tested range. White gives sc = e, a factor of 255 and an unchanged target.
    if (p.draw_filter == 2) d[i] = static_cast<uint8_t>(div255((sc + 255 - e) * d[i]));
    if (p.draw_filter == 3) d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, sc + div255(d[i] * (255 - sc))));
  }
}

// Target pixel (x, y) reads source pixel (x - tx, y - ty). dest is in target coordinates and src
// in source coordinates; both exclude x1 and y1.
struct Placement {
  int32_t tx, ty;
  PixelRect dest, src;
};

// Walks the target's pixels and maps each one back to the source, which keeps the clipping plain.
// Nothing bounds dest against the target here, so callers must pass a dest that lies inside it.
Texture expected_blit(const Texture& target, const Texture& source, const Placement& pl, const QuadPaint& p,
                      const Texture* clipper, int32_t ox, int32_t oy) {
  Texture out = target;
  const auto tables = gfx::quad::build_blend_tables(p);
  for (int32_t y = pl.dest.y0; y < pl.dest.y1; ++y) {
    for (int32_t x = pl.dest.x0; x < pl.dest.x1; ++x) {
      const int32_t sx = x - pl.tx, sy = y - pl.ty;
      if (sx < pl.src.x0 || sx >= pl.src.x1 || sy < pl.src.y0 || sy >= pl.src.y1) continue;
      int m = -1;
      if (clipper) {
        const int32_t cx = x - ox, cy = y - oy;
        // A pixel outside the clipper is skipped altogether. That is not the same as a mask of 0,
        // which under source-over clears the alpha.
        if (cx < 0 || cy < 0 || cx >= clipper->width || cy >= clipper->height) continue;
        m = clipper->row(cy)[cx * 4 + 3];
      }
      expected_pixel(out.row(y) + x * 4, source.row(sy) + sx * 4, m, p, tables, source.has_alpha, target.rgb_storage);
    }
  }
  return out;
}

// The add, multiply and screen rows against blend_bytes on every (colour,
// alpha, target) triple, through the row (vector steps and the tail) and
// through the vector form alone where the CPU has it.
TEST(QuadBlit, FilterRowsFollowTheRulesOnEveryInput) {
  // 65536 source pixels: every (colour, alpha) pair, the colour in all three
  // channels; each channel of the target meets its own third of the values.
  std::vector<uint8_t> src(65536 * 4);
  // The low byte of the index is the colour and the high byte the alpha, so index 0x80C8 is colour
  // 200 at alpha 128.
  for (uint32_t i = 0; i < 65536; ++i) {
    src[i * 4] = src[i * 4 + 1] = src[i * 4 + 2] = static_cast<uint8_t>(i & 255);
    src[i * 4 + 3] = static_cast<uint8_t>(i >> 8);
  }
  // An odd length leaves a tail after the vector steps.
  const int64_t n = 65536 - 3;
  for (uint32_t filter : {1u, 2u, 3u, 4u}) {
    // 86 rounds are enough because the channels hold d, d + 86 and d + 172, which together run
    // through 0 to 255; the last is capped in the final two rounds, where it would reach 256 and
    // 257.
    for (uint32_t d = 0; d < 86; ++d) {
      std::vector<uint8_t> base(65536 * 4);
      for (std::size_t i = 0; i < base.size(); i += 4) {
        base[i] = static_cast<uint8_t>(d), base[i + 1] = static_cast<uint8_t>(d + 86);
        base[i + 2] = static_cast<uint8_t>(std::min(d + 172, 255u)), base[i + 3] = static_cast<uint8_t>(d ^ 0x5A);
      }
      std::vector<uint8_t> want = base, got = base, vec = base;
      for (int64_t i = 0; i < n; ++i) {
        const uint8_t* sp = src.data() + i * 4;
        // Clear source pixels bypass blend_bytes: the row has to leave their targets alone under
        // every filter.
        if (sp[3] != 0) gfx::quad::blend_bytes(want.data() + i * 4, sp[0], sp[1], sp[2], sp[3], filter, false);
      }
      gfx::quad::filter_row(got.data(), src.data(), n, filter);
      ASSERT_EQ(got, want) << "filter " << filter << " target " << d;
      // The vector form returns how many pixels it handled, possibly 0. Those must match the rules
      // and everything after them must still equal the base, so a write beyond the reported count
      // fails.
      const int64_t done = gfx::quad::filter_row_vector(vec.data(), src.data(), n, filter);
      ASSERT_TRUE(std::equal(vec.begin(), vec.begin() + done * 4, want.begin()))
          << "filter " << filter << " target " << d;
      ASSERT_TRUE(std::equal(vec.begin() + done * 4, vec.end(), base.begin() + done * 4));
    }
  }
}

TEST(QuadBlit, BothBlitsMatchTheRulesForEveryFilterRateAndColour) {
  const Texture base = gfx_test::random_texture(37, 23, 7);
  Texture source = gfx_test::random_texture(29, 17, 8, gfx_test::AlphaMix::Sprite);
  const Texture clipper = gfx_test::random_texture(21, 19, 9, gfx_test::AlphaMix::Sprite);
  Texture opaque_source = gfx_test::random_texture(29, 17, 10, gfx_test::AlphaMix::Opaque);
  opaque_source.has_alpha = false;
  // In the second placement source columns 2 to 26 land on target columns -3 to 21, so drawing
  // starts at source column 5; rows 1 to 16 land on 10 to 25 and stop at 22.
  const Placement placements[] = {
      {3, 2, {0, 0, 37, 23}, {0, 0, 29, 17}},     // inside, with untouched margins
      {-5, 9, {0, 0, 37, 23}, {2, 1, 27, 17}},    // cut on the left and the bottom
      {12, -4, {10, 1, 30, 20}, {0, 0, 29, 17}},  // destination smaller than the quad
  };
  const std::array<float, 3> zero{0, 0, 0}, one{1, 1, 1};
  struct Colours {
    std::array<float, 3> add, mul;
  };
  const Colours colours[] = {{zero, one}, {{0.2f, -0.1f, 0.5f}, {1, 0.5f, 0.8f}}};
  // Filter 7 has no rule of its own, so the blits must leave the target as it was.
  for (uint32_t filter : {0u, 1u, 2u, 3u, 7u}) {
    for (float rate : {1.0f, 0.6f, 0.0f, 1.7f}) {
      for (const Colours& col : colours) {
        for (bool rgb : {false, true}) {
          for (const Texture* src : {&source, &opaque_source}) {
            for (const Placement& pl : placements) {
              QuadPaint p;
              p.draw_filter = filter, p.blend_rate = rate, p.add = col.add, p.multiply = col.mul;
              p.colour_identity = gfx::quad::is_colour_identity(col.add, col.mul);
              // The blits write in place, so each run starts from a fresh copy; rgb_storage is set
              // before got and got_m are taken from it.
              Texture target = base;
              target.rgb_storage = rgb;
              const std::string what = "filter " + std::to_string(filter) + " rate " + std::to_string(rate) +
                                       " colours " + std::to_string(!p.colour_identity) + " rgb " +
                                       std::to_string(rgb) + " alpha " + std::to_string(src->has_alpha) + " at " +
                                       std::to_string(pl.tx);
              const Texture want = expected_blit(target, *src, pl, p, nullptr, 0, 0);
              Texture got = target;
              gfx::quad::blit_translated(got, *src, pl.tx, pl.ty, pl.dest, pl.src, p);
              ASSERT_EQ(gfx_test::first_difference(got, want), "") << what;
              // With its origin at (6, 3) the 21 x 19 clipper covers columns 6 to 26 and rows 3 to
              // 21, so each placement has pixels both inside and outside it.
              const Texture want_m = expected_blit(target, *src, pl, p, &clipper, 6, 3);
              Texture got_m = target;
              gfx::quad::blit_translated_masked(got_m, *src, pl.tx, pl.ty, pl.dest, pl.src, p, clipper, 6, 3);
              ASSERT_EQ(gfx_test::first_difference(got_m, want_m), "") << what << " masked";
            }
          }
        }
      }
    }
  }
}

// The rate row walks groups of eight pixels with a per-alpha weight word and
// the rest one by one: every alpha byte against every kind of destination,
// at rates whose weights fall on both sides of 32768, saturate at 65536 or
// round to 0, and rows whose lengths leave every tail.
TEST(QuadBlit, RateRowsMatchTheRuleForEveryAlphaAndRowLength) {
  Texture source = gfx_test::random_texture(300, 4, 31, gfx_test::AlphaMix::Any);
  for (std::size_t i = 0; i < 256; ++i) source.pixels[i * 4 + 3] = static_cast<uint8_t>(i);  // row 0: alphas 0..255
  for (std::size_t i = 0; i < 300; ++i) {
    const std::size_t p = (300 + i) * 4;  // row 1: extremes of colour under every alpha
    source.pixels[p] = 0, source.pixels[p + 1] = 255, source.pixels[p + 2] = static_cast<uint8_t>(i & 1 ? 255 : 0);
    source.pixels[p + 3] = static_cast<uint8_t>(255 - i % 256);
  }
  Texture base = gfx_test::random_texture(310, 6, 32, gfx_test::AlphaMix::Any);
  // The blit uses ty = 1, so source row 1 falls on target row 2. Red is then 0 over 255 and green
  // 255 over 0, the widest spans a weight can act on.
  for (std::size_t i = 0; i < 310; ++i) {
    const std::size_t p = (310 * 2 + i) * 4;  // row 2 under source row 1: the opposite extremes
    base.pixels[p] = 255, base.pixels[p + 1] = 0, base.pixels[p + 2] = static_cast<uint8_t>(i & 1 ? 0 : 255);
  }
  // 0.9999 gives alpha 255 a weight of 65529, which still blends although its alpha byte rounds to
  // 255. 0.999999 falls just outside the rate-one tolerance, yet its weight rounds to 65536. At
  // 1e-6 every weight rounds to 0, and at 255 alpha 1 already saturates.
  const float rates[] = {0.6f, 0.3f, 0.5f, 0.9999f, 0.999999f, 1e-6f, 0.0f, 1.7f, 255.0f, -0.5f, std::nanf("")};
  const int32_t widths[] = {1, 3, 7, 8, 9, 15, 16, 17, 31, 255, 256, 300};
  for (float rate : rates) {
    for (bool rgb : {false, true}) {
      for (int32_t w : widths) {
        for (int32_t tx : {1, 5}) {
          QuadPaint p;
          p.blend_rate = rate;
          Texture target = base;
          target.rgb_storage = rgb;
          // The width limits the source rectangle, not the target, so columns right of tx + w must
          // survive; the comparison covers the whole target and catches a group of eight that runs
          // over.
          const Placement pl{tx, 1, {0, 0, 310, 6}, {0, 0, w, 4}};
          const Texture want = expected_blit(target, source, pl, p, nullptr, 0, 0);
          gfx::quad::blit_translated(target, source, pl.tx, pl.ty, pl.dest, pl.src, p);
          ASSERT_EQ(gfx_test::first_difference(target, want), "")
              << "rate " << rate << " rgb " << rgb << " width " << w << " at " << tx;
        }
      }
    }
  }
}

// has_alpha is set apart from the alpha byte, because a blit chooses the plain copy by the flag
// and not by the pixels.
Texture solid(int32_t w, int32_t h, std::array<uint8_t, 4> px, bool has_alpha) {
  Texture t = gfx::texture::new_transparent(w, h);
  for (std::size_t i = 0; i < t.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 4; ++c) t.pixels[i + c] = px[c];
  t.has_alpha = has_alpha;
  return t;
}

TEST(QuadBlit, CasesOfTheRules) {
  // An opaque picture over a target of the same width arrives whole, alpha
  // bytes included; at x = 3 the three left columns stay.
  const Texture opaque = gfx_test::random_texture(100, 50, 3, gfx_test::AlphaMix::Opaque);
  Texture src = opaque;
  src.has_alpha = false;
  Texture target = gfx_test::random_texture(100, 60, 4);
  gfx::quad::blit_translated(target, src, 0, 0, {0, 0, 100, 60}, {0, 0, 100, 50}, {});
  EXPECT_TRUE(std::equal(src.pixels.begin(), src.pixels.end(), target.pixels.begin()));
  Texture shifted = gfx_test::random_texture(100, 60, 4);
  const Texture before = shifted;
  gfx::quad::blit_translated(shifted, src, 3, 0, {0, 0, 100, 60}, {0, 0, 100, 50}, {});
  for (int32_t y = 0; y < 50; ++y) {
    EXPECT_TRUE(std::equal(shifted.row(y), shifted.row(y) + 12, before.row(y)));
    // 12 bytes are the three untouched pixels and 400 the whole row, so 97 source columns arrive
    // and the last three fall off the right edge.
    EXPECT_TRUE(std::equal(shifted.row(y) + 12, shifted.row(y) + 400, src.row(y)));
  }

  // Red 200 at alpha 128 over red 100: 150, alpha 128 unless rgb_storage.
  for (bool rgb : {false, true}) {
    Texture t = solid(1, 1, {100, 0, 0, 255}, true);
    t.rgb_storage = rgb;
    gfx::quad::blit_translated(t, solid(1, 1, {200, 0, 0, 128}, true), 0, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, {});
    EXPECT_EQ(t.pixels, (std::vector<uint8_t>{150, 0, 0, static_cast<uint8_t>(rgb ? 255 : 128)}));
  }
  // Rate 0.5: opaque red 200 over red 100 gives 150 and alpha 128.
  QuadPaint half;
  half.blend_rate = 0.5f;
  Texture t = solid(1, 1, {100, 0, 0, 255}, true);
  gfx::quad::blit_translated(t, solid(1, 1, {200, 0, 0, 255}, true), 0, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, half);
  EXPECT_EQ(t.pixels, (std::vector<uint8_t>{150, 0, 0, 128}));

  // A clipper alpha of 0 clears the alpha under source-over, not under add.
  const Texture clip = solid(1, 1, {9, 9, 9, 0}, true);
  for (uint32_t filter : {0u, 1u, 2u, 3u}) {
    QuadPaint p;
    p.draw_filter = filter;
    Texture c = solid(1, 1, {10, 20, 30, 200}, true);
    gfx::quad::blit_translated_masked(c, solid(1, 1, {200, 0, 0, 255}, true), 0, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, p, clip,
                                      0, 0);
    EXPECT_EQ(c.pixels, (std::vector<uint8_t>{10, 20, 30, static_cast<uint8_t>(filter == 0 ? 0 : 200)})) << filter;
  }
  // Multiply leaves the target under a clear and under an opaque white source.
  QuadPaint mul;
  mul.draw_filter = 2;
  // The two sources reach the same result by different routes: zero alpha is skipped, while opaque
  // white multiplies by 255 and divides by 255.
  for (auto px : {std::array<uint8_t, 4>{0, 0, 0, 0}, std::array<uint8_t, 4>{255, 255, 255, 255}}) {
    Texture m = solid(1, 1, {10, 20, 30, 40}, true);
    gfx::quad::blit_translated(m, solid(1, 1, px, true), 0, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, mul);
    EXPECT_EQ(m.pixels, (std::vector<uint8_t>{10, 20, 30, 40}));
  }
}

TEST(QuadBlit, SourceOverAgreesWithImageMagick) {
  if (!testing_support::convert_available()) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const Texture back = gfx_test::random_texture(40, 30, 11, gfx_test::AlphaMix::Opaque);
  const Texture over = gfx_test::random_texture(24, 18, 12, gfx_test::AlphaMix::Any);
  Texture ours = back;
  // The backdrop is opaque, so the composite is opaque too. With rgb_storage the blit keeps the
  // backdrop's 255; without it the alpha bytes would hold the overlay's alpha and the comparison
  // would fail.
  ours.rgb_storage = true;
  gfx::quad::blit_translated(ours, over, 9, 7, {0, 0, 40, 30}, {0, 0, 24, 18}, {});

  testing_support::TempDir dir;
  const auto back_png = dir.write("back.png", testing_support::convert_from_rgba(40, 30, back.pixels, "png"));
  const auto over_png = dir.write("over.png", testing_support::convert_from_rgba(24, 18, over.pixels, "png"));
  const auto out = dir.path() / "out.rgba";
  const std::string cmd = "convert '" + back_png.string() + "' '" + over_png.string() +
                          "' -geometry +9+7 -compose over -composite -depth 8 rgba:'" + out.string() + "' 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const auto theirs = testing_support::read_file(out);
  // The sizes must agree before the loop, which indexes both buffers by the length of the file.
  ASSERT_EQ(theirs.size(), ours.pixels.size());
  int worst = 0;
  for (std::size_t i = 0; i < theirs.size(); ++i) worst = std::max(worst, std::abs(theirs[i] - ours.pixels[i]));
  EXPECT_LE(worst, 1);
}

TEST(QuadBlit, EveryRowFormKeepsAlphaUnlessTheSourceIsOpaque) {
  const Texture s = gfx_test::random_texture(67, 3, 21, gfx_test::AlphaMix::Sprite);
  const Texture d = gfx_test::random_texture(67, 3, 22);
  std::vector<uint8_t> want = d.pixels;
  // The first form serves as the reference, so it is checked pixel by pixel against over before
  // the others are compared with it. The three rows run together as 201 pixels, one more than a
  // multiple of eight.
  gfx::rows::forms()[0].over_keep_unless_opaque(want.data(), s.pixels.data(), 67 * 3);
  for (std::size_t i = 0; i < want.size(); i += 4) {
    std::vector<uint8_t> one(d.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                             d.pixels.begin() + static_cast<std::ptrdiff_t>(i) + 4);
    gfx::rows::over(one.data(), s.pixels.data() + i, 1, true);
    if (s.pixels[i + 3] == 255) one[3] = 255;
    ASSERT_TRUE(std::equal(one.begin(), one.end(), want.begin() + static_cast<std::ptrdiff_t>(i))) << i;
  }
  for (const gfx::rows::RowForm& f : gfx::rows::forms()) {
    std::vector<uint8_t> got = d.pixels;
    // A form may stop short and report how many pixels it did; the first form finishes the rest
    // from that offset, so a wrong count shows up as a pixel skipped or blended twice.
    const int64_t done = f.over_keep_unless_opaque(got.data(), s.pixels.data(), 67 * 3);
    gfx::rows::forms()[0].over_keep_unless_opaque(got.data() + done * 4, s.pixels.data() + done * 4, 67 * 3 - done);
    EXPECT_EQ(got, want) << f.name;
  }
  std::vector<uint8_t> got = d.pixels;
  gfx::rows::over_keep_unless_opaque(got.data(), s.pixels.data(), 67 * 3);
  EXPECT_EQ(got, want);
}

}  // namespace

}  // namespace quad_blit_test
