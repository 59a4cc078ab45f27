// The glyph strokes (the emboldened glyph and the edge of four widths): the
// map of settled points against a search of the whole disc, the fast loops
// against the general path byte for byte over glyphs of the installed fonts
// and made-up coverage, strokes kept on a shelf against strokes drawn
// straight, and a stroke far wider than its glyph.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "font_util.h"
#include "gfx/coverage_sum.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "gfx/stroke_bounds.h"
#include "gfx_test_util.h"

namespace stroke_test {

using gfx::BlendEquation;
using gfx::BlendFactor;
using gfx::BlendState;
using gfx::Rect;
using gfx::ShaderKind;
using gfx::ShaderParams;
using gfx::Texture;
using gfx::draw::StrokeSum;
namespace draw = gfx::draw;
using F = BlendFactor;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The squared distance from the point (x, y) to the nearest place of the
// plane whose sample reads pixel (px, py) of a w x h image: the pixel itself,
// or for an edge pixel everything beyond it, as reads outside the image are
// clamped onto its edge.
int64_t distance_to_reads(int64_t x, int64_t y, int64_t px, int64_t py, int64_t w, int64_t h) {
  auto axis = [](int64_t q, int64_t p, int64_t size) {
    const int64_t lo = p == 0 ? std::numeric_limits<int32_t>::min() : p;
    const int64_t hi = p == size - 1 ? std::numeric_limits<int32_t>::max() : p;
    return q < lo ? lo - q : (q > hi ? q - hi : 0);
  };
  const int64_t dx = axis(x, px, w), dy = axis(y, py, h);
  return dx * dx + dy * dy;
}

// Coverage in red as the rasteriser leaves it: empty, full, or a soft rim,
// in blobs; with `inked_border` the image's edge holds coverage too, which
// samples outside it repeat.
Texture blobs(int32_t w, int32_t h, uint32_t seed, bool inked_border, bool faint = false) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> map(static_cast<std::size_t>(w * h), 0);
  const int count = 1 + static_cast<int>(rng() % 3);
  for (int b = 0; b < count; ++b) {
    const double cx = rng() % static_cast<uint32_t>(w), cy = rng() % static_cast<uint32_t>(h);
    const double r = 0.5 + (rng() % 100) / 100.0 * std::min(w, h) / 3.0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        const double c = std::clamp(r - d + 0.5, 0.0, 1.0) * (faint ? 0.02 : 1.0);
        uint8_t& v = map[static_cast<std::size_t>(y * w + x)];
        v = std::max(v, static_cast<uint8_t>(c * 255.0 + 0.5));
      }
  }
  if (!inked_border) {
    for (int32_t x = 0; x < w; ++x)
      map[static_cast<std::size_t>(x)] = map[static_cast<std::size_t>((h - 1) * w + x)] = 0;
    for (int32_t y = 0; y < h; ++y)
      map[static_cast<std::size_t>(y * w)] = map[static_cast<std::size_t>(y * w + w - 1)] = 0;
  } else {
    map[static_cast<std::size_t>(rng() % static_cast<uint32_t>(w))] = static_cast<uint8_t>(rng());
    map[static_cast<std::size_t>((rng() % static_cast<uint32_t>(h)) * w)] = 255;
  }
  return *gfx::texture::from_alpha_map(w, h, map);
}

TEST(StrokeBounds, SettlesExactlyThePointsAWholeDiscSearchSettles) {
  // Each point of the map against every pixel of the image and the places
  // that read it.
  auto expect_exact = [](const Texture& t, int64_t reach, int64_t full_reach, const std::string& what) {
    const int32_t w = t.width, h = t.height;
    const draw::StrokeBounds bounds(t, reach, full_reach);
    EXPECT_EQ(bounds.size_in_bytes(), static_cast<std::size_t>((w + 2) * (h + 2))) << what;
    struct Inked {
      int64_t x, y;
      bool full;
    };
    std::vector<Inked> inked_pixels;
    for (int64_t py = 0; py < h; ++py)
      for (int64_t px = 0; px < w; ++px)
        if (const int v = t.pixels[static_cast<std::size_t>((py * w + px) * 4)]; v != 0)
          inked_pixels.push_back({px, py, v == 255});
    for (int64_t y = -1; y <= h; ++y)
      for (int64_t x = -1; x <= w; ++x) {
        bool inked = false, full = false;
        for (const Inked& p : inked_pixels) {
          const int64_t d = distance_to_reads(x, y, p.x, p.y, w, h);
          inked |= d <= reach * reach;
          full |= p.full && full_reach >= 0 && d <= full_reach * full_reach;
        }
        const StrokeSum want = !inked ? StrokeSum::Zero : (full ? StrokeSum::Full : StrokeSum::Partial);
        ASSERT_EQ(bounds.at(draw::SamplePoint{x, y, 0, 0}), want)
            << what << " " << w << "x" << h << " reach " << reach << "/" << full_reach << " at " << x << "," << y;
      }
  };
  // One full pixel: the map's blocks settle whole rows of blocks around it,
  // up to a rim at the reach.
  for (const auto& [px, py] : {std::pair{4, 9}, {0, 0}, {31, 12}, {63, 19}})
    for (int64_t reach : {0, 1, 5, 7, 8, 9, 12, 16, 17, 25, 40})
      for (int64_t less : {int64_t{0}, int64_t{1}, reach + 1}) {
        std::vector<uint8_t> map(64 * 20, 0);
        map[static_cast<std::size_t>(py * 64 + px)] = 255;
        expect_exact(*gfx::texture::from_alpha_map(64, 20, map), reach, reach - less,
                     "pixel " + std::to_string(px) + "," + std::to_string(py));
      }
  // Blobs on images of several blocks, some with an inked edge, at reaches
  // within and past a block and past what a byte of distance holds.
  const int64_t kWideReaches[] = {255, 300, 1000};
  for (uint32_t seed = 1; seed <= 48; ++seed) {
    std::mt19937 rng(seed);
    const int32_t w = 1 + static_cast<int32_t>(rng() % 44), h = 1 + static_cast<int32_t>(rng() % 44);
    const Texture t = blobs(w, h, seed, seed % 3 == 0);
    const int64_t reach = seed % 8 == 0 ? kWideReaches[seed / 8 % 3] : rng() % 31;
    const int64_t full_reach = static_cast<int64_t>(rng() % static_cast<uint32_t>(reach + 3)) - 2;
    expect_exact(t, reach, full_reach, "seed " + std::to_string(seed));
    const draw::StrokeBounds bounds(t, reach, full_reach);
    // A sample between points is settled only where all the points it reads agree.
    const draw::SamplePoint between{w / 2, h / 2, 0.25, 0.5};
    const StrokeSum corner = bounds.at(draw::SamplePoint{w / 2, h / 2, 0, 0});
    const bool agree = bounds.at(draw::SamplePoint{w / 2 + 1, h / 2, 0, 0}) == corner &&
                       bounds.at(draw::SamplePoint{w / 2, h / 2 + 1, 0, 0}) == corner &&
                       bounds.at(draw::SamplePoint{w / 2 + 1, h / 2 + 1, 0, 0}) == corner;
    EXPECT_EQ(bounds.at(between), agree ? corner : StrokeSum::Partial) << "seed " << seed;
  }
  // Points beyond the border are never settled.
  const Texture t = blobs(6, 6, 3, false);
  const draw::StrokeBounds bounds(t, 2, 1);
  EXPECT_EQ(bounds.at(draw::SamplePoint{-2, 0, 0, 0}), StrokeSum::Partial);
  EXPECT_EQ(bounds.at(draw::SamplePoint{6, 6, 0.5, 0}), StrokeSum::Partial);
}

// The blend states text draws with (colour replaced with the larger alpha,
// colour laid over with the alpha kept) and a few others, some that leave
// the destination out and some that read it.
BlendState with_max_alpha(BlendState b) {
  b.eq_alpha = BlendEquation::Max;
  return b;
}
const BlendState kBlends[] = {
    with_max_alpha(gfx::blend::make(F::One, F::Zero, F::One, F::Zero)),
    gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One),
    gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::DstAlpha, F::OneMinusSrcAlpha),
    gfx::blend::make(F::One, F::One, F::One, F::One),
    gfx::blend::kReplace,
    gfx::blend::make(F::SrcAlpha, F::Zero, F::ConstantAlpha, F::Zero),
    gfx::blend::make(F::DstColor, F::Zero, F::One, F::Zero),
};

// Glyphs of the installed fonts at the sizes text uses, in each weight class.
std::vector<Texture> font_glyphs() {
  std::vector<Texture> out;
  gfx::font::FontFace gothic = font_test::load(font_test::kGothicFile);
  gfx::font::FontFace mincho = font_test::load(font_test::kMinchoFile);
  struct Ask {
    gfx::font::FontFace* face;
    uint32_t code;
    int32_t weight_class;
    float size;
  };
  for (const Ask& a : {Ask{&gothic, 'A', 0, 16}, Ask{&gothic, 'g', 1, 24}, Ask{&mincho, 0x6F22, 0, 20},
                       Ask{&gothic, 0x3042, 2, 32}, Ask{&mincho, 'W', 0, 9}, Ask{&gothic, 0x5B57, 0, 48}}) {
    const gfx::font::GlyphRef g = gfx::font::face_glyph(*a.face, a.code, a.weight_class, false, a.size);
    if (g.image) out.push_back(*g.image);
  }
  EXPECT_EQ(out.size(), 6u);
  return out;
}

TEST(Stroke, EmboldenedGlyphsMatchTheGeneralPath) {
  std::vector<Texture> sources = font_glyphs();
  for (uint32_t seed = 1; seed <= 6; ++seed) sources.push_back(blobs(20 + seed * 3, 16 + seed, seed, seed % 2 == 0));
  sources.push_back(blobs(30, 24, 9, false, true));  // faint everywhere: no pixel of full coverage
  const float kRadii[] = {0.005f, 0.3f, 1, 1.5f, 2, 2.25f, 3.7f, 5, 8.5f, 16.25f, 33.5f, 1e30f, 0, -1, kNaN};
  const float kScales[] = {1, 1, 0.75f, 1.3f};
  const float kThresholds[] = {0.01f, 0.01f, 0, 0.5f, kNaN};
  std::mt19937 rng(21);
  int cases = 0;
  for (const Texture& src : sources) {
    for (float radius : kRadii) {
      // Wide strokes over large glyphs cost the general path most: one of
      // each, the rest on the small ones.
      if (src.width * src.height > 2500 && std::fabs(radius) > 10 && rng() % 3 != 0) continue;
      const float scale = kScales[rng() % std::size(kScales)];
      const float sub_x = (rng() % 100) / 100.0f - 0.5f;  // sub-pixel pen positions round to the box column
      const int32_t dw = static_cast<int32_t>(std::lround(scale * src.width));
      const int32_t dx = static_cast<int32_t>(std::lround(sub_x + static_cast<float>(rng() % 7) - 3));
      const int32_t dy = static_cast<int32_t>(rng() % 7) - 3;
      const bool flip = rng() % 8 == 0;
      const int32_t dh = rng() % 5 == 0 ? src.height + 3 : src.height;
      Texture start = gfx_test::random_texture(dw + 4, src.height + 2, static_cast<uint32_t>(cases + 100),
                                               gfx_test::AlphaMix::Sprite);
      if (rng() % 2) start = gfx::texture::new_transparent(dw + 4, src.height + 2);
      ShaderParams p;
      p.param = {0.9f, 0.25f, 0.5f, kThresholds[rng() % std::size(kThresholds)]};
      p.level = radius;
      const BlendState& b = kBlends[rng() % std::size(kBlends)];
      Texture fast = start, ref = start;
      fast.pixels.dirty = ref.pixels.dirty = false;
      const Rect d{dx, dy, dw, dh}, s{0, 0, src.width, src.height};
      draw::blit(fast, d, &src, s, flip, false, ShaderKind::GlyphBold, p, b);
      draw::reference::blit(ref, d, &src, s, flip, false, ShaderKind::GlyphBold, p, b);
      EXPECT_EQ(fast.pixels.dirty, ref.pixels.dirty);
      EXPECT_EQ(gfx_test::first_difference(fast, ref), "")
          << src.width << "x" << src.height << " radius " << radius << " box " << dx << "," << dy << " " << dw << "x"
          << dh << (flip ? " flipped" : "");
      ++cases;
    }
  }
  // The glyph drawn into itself reads its coverage as it was before the draw.
  Texture self = blobs(24, 20, 4, false), self_ref = self;
  ShaderParams p;
  p.param = {1, 1, 1, 0.01f};
  p.level = 2.5f;
  draw::blit(self, {0, 0, 24, 20}, &self, {0, 0, 24, 20}, false, false, ShaderKind::GlyphBold, p, kBlends[0]);
  draw::reference::blit(self_ref, {0, 0, 24, 20}, &self_ref, {0, 0, 24, 20}, false, false, ShaderKind::GlyphBold, p,
                        kBlends[0]);
  EXPECT_EQ(gfx_test::first_difference(self, self_ref), "");
  EXPECT_GT(cases, 60);
}

TEST(Stroke, EdgesOfFourWidthsMatchTheGeneralPath) {
  std::vector<Texture> sources = font_glyphs();
  for (uint32_t seed = 11; seed <= 15; ++seed) sources.push_back(blobs(18 + seed, 22, seed, seed % 2 == 1));
  sources.push_back(blobs(26, 26, 19, false, true));
  const float kWidths[] = {0, 0, 0.5f, 1, 1.5f, 2, 2.25f, 3, 4.75f, 7, 12.5f, 40.5f, -1, -0.5f, kNaN, 1e30f};
  const float kScales[] = {1, 1, 0.8f, 1.25f};
  std::mt19937 rng(5);
  int cases = 0;
  for (const Texture& glyph : sources) {
    for (int k = 0; k < 12; ++k) {
      std::array<float, 4> e;
      for (float& v : e) v = kWidths[rng() % std::size(kWidths)];
      if (glyph.width * glyph.height > 2500 && std::max({e[0], e[1], e[2], e[3]}) > 10 && k % 4 != 0) continue;
      const float scale = kScales[rng() % std::size(kScales)];
      const float x = static_cast<float>(rng() % 900) / 100.0f - 3.0f;  // sub-pixel and left of the target
      const int32_t y = static_cast<int32_t>(rng() % 7) - 3;
      const bool over = rng() % 2 == 0;
      const int32_t tw = static_cast<int32_t>(glyph.width * scale) + 5, th = glyph.height + 2;
      const Texture start = rng() % 2 ? gfx::texture::new_transparent(tw, th)
                                      : gfx_test::random_texture(tw, th, rng(), gfx_test::AlphaMix::Sprite);
      Texture fast = start, ref = start;
      fast.pixels.dirty = ref.pixels.dirty = false;
      draw::draw_glyph_edge(fast, glyph, x, y, scale, 0x20C0F0, over, e[0], e[1], e[2], e[3]);
      draw::reference::draw_glyph_edge(ref, glyph, x, y, scale, 0x20C0F0, over, e[0], e[1], e[2], e[3]);
      EXPECT_EQ(fast.pixels.dirty, ref.pixels.dirty);
      EXPECT_EQ(gfx_test::first_difference(fast, ref), "")
          << glyph.width << "x" << glyph.height << " widths " << e[0] << " " << e[1] << " " << e[2] << " " << e[3]
          << " x " << x << " scale " << scale;
      ++cases;
    }
  }
  EXPECT_GT(cases, 80);
}

// A glyph image at text sizes (and a made-up one), with strokes of the kinds
// text draws: a bold radius or equal edges (ShaderKind::GlyphBold) and edges
// of four widths. Each is drawn with a shelf twice, at two places on two
// targets (the first draw records the whole box, the second lays it from
// the shelf), and each time held to the stroke drawn straight at the same
// place: boxes cut by every side of the target, stretched boxes, the blends
// text draws with, blends that read the destination and a target that keeps
// its alpha.
TEST(Stroke, KeptStrokesLayTheBytesOfTheStrokeDrawnStraightWhereverTheyLand) {
  gfx::font::FontFace gothic = font_test::load(font_test::kGothicFile);
  gfx::font::FontFace mincho = font_test::load(font_test::kMinchoFile);
  std::vector<Texture> glyphs;
  for (const float size : {13.0f, 26.0f})
    for (const uint32_t code : {0x6F22u, uint32_t{'g'}, 0x3042u}) {
      const gfx::font::GlyphRef g =
          gfx::font::face_glyph(code == 'g' ? mincho : gothic, code, static_cast<int32_t>(size) % 3, false, size);
      ASSERT_TRUE(g.image) << code << " " << size;
      glyphs.push_back(*g.image);
    }
  glyphs.push_back(blobs(30, 24, 9, false, true));  // faint: every stroke pixel summed
  glyphs.push_back(blobs(26, 30, 12, true));        // coverage on the image's edge
  struct Kind {
    bool bold;  // else edges of four widths
    std::array<float, 4> w;
    float threshold;
  };
  const Kind kKinds[] = {
      {true, {8}, 0.01f},
      {true, {2.5f}, 0.01f},
      {true, {1}, 0},
      {true, {16.25f}, 0.01f},
      {true, {0.3f}, 0.01f},
      {true, {40}, 0.01f},
      {false, {3, 1.5f, 2, 0}, 0.01f},
      {false, {8, 8, 8, 7.5f}, 0.01f},
      {false, {2, -1, 1, 2.5f}, 0.01f},
      {false, {20, 0, 0, 18}, 0.01f},
  };
  std::mt19937 rng(77);
  int cases = 0;
  for (const Texture& glyph : glyphs) {
    for (const Kind& kind : kKinds) {
      if (glyph.width * glyph.height > 4000 && std::max({kind.w[0], kind.w[1], kind.w[2], kind.w[3]}) > 10 && rng() % 2)
        continue;
      const float scale = rng() % 3 ? 1.0f : 1.25f;
      const uint32_t colour = rng() | 0xFF000000u;
      const std::size_t blend_index = rng() % 3 ? rng() % 2 : rng() % std::size(kBlends);
      draw::StrokeShelf shelf;
      for (int round = 0; round < 2; ++round) {
        const int32_t tw = static_cast<int32_t>(static_cast<float>(glyph.width) * scale) + 6 - 9 * round;
        const int32_t th = glyph.height + 4 - 7 * round;
        // The first round lands inside the target, the second over its edges.
        const float x = round == 0 ? 2.4f : static_cast<float>(static_cast<int32_t>(rng() % 9) - 5);
        const int32_t y = round == 0 ? 1 : static_cast<int32_t>(rng() % 7) - 3;
        Texture start = rng() % 2 ? gfx::texture::new_transparent(tw, th)
                                  : gfx_test::random_texture(tw, th, rng(), gfx_test::AlphaMix::Sprite);
        start.rgb_storage = rng() % 5 == 0;
        Texture kept = start, straight = start;
        kept.pixels.dirty = straight.pixels.dirty = false;
        if (kind.bold) {
          ShaderParams p;
          p.param = {(colour & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, ((colour >> 16) & 0xFF) / 255.0f,
                     kind.threshold};
          p.level = kind.w[0];
          const Rect d{static_cast<int32_t>(std::lround(x)), y,
                       static_cast<int32_t>(std::lround(scale * static_cast<float>(glyph.width))), glyph.height};
          draw::blit_glyph_bold(kept, d, glyph, p, kBlends[blend_index], &shelf);
          draw::blit(straight, d, &glyph, {0, 0, glyph.width, glyph.height}, false, false, ShaderKind::GlyphBold, p,
                     kBlends[blend_index]);
        } else {
          const bool over = blend_index == 1;
          draw::draw_glyph_edge(kept, glyph, x, y, scale, colour, over, kind.w[0], kind.w[1], kind.w[2], kind.w[3],
                                &shelf);
          draw::draw_glyph_edge(straight, glyph, x, y, scale, colour, over, kind.w[0], kind.w[1], kind.w[2], kind.w[3]);
        }
        EXPECT_EQ(kept.pixels.dirty, straight.pixels.dirty);
        EXPECT_EQ(gfx_test::first_difference(kept, straight), "")
            << glyph.width << "x" << glyph.height << (kind.bold ? " bold " : " edges ") << kind.w[0] << " " << kind.w[1]
            << " " << kind.w[2] << " " << kind.w[3] << " scale " << scale << " round " << round << " blend "
            << blend_index << (start.rgb_storage ? " rgb storage" : "");
        ++cases;
      }
      // One record for the stroke, laid the second time.
      EXPECT_EQ(shelf.size(), 1u);
    }
  }
  EXPECT_GT(cases, 120);

  // At a text size the kept stroke is held to the general path itself too.
  const gfx::font::GlyphRef g = gfx::font::face_glyph(gothic, 0x5B57, 0, false, 48);
  ASSERT_TRUE(g.image);
  draw::StrokeShelf shelf;
  for (const int32_t x : {3, -20}) {
    Texture kept = gfx::texture::new_transparent(g.image->width + 4, g.image->height);
    Texture ref = kept;
    ShaderParams p;
    p.param = {0.1f, 0.2f, 0.9f, 0.01f};
    p.level = 8;
    const Rect d{x, 0, g.image->width, g.image->height};
    draw::blit_glyph_bold(kept, d, *g.image, p, kBlends[0], &shelf);
    draw::reference::blit(ref, d, g.image.get(), {0, 0, g.image->width, g.image->height}, false, false,
                          ShaderKind::GlyphBold, p, kBlends[0]);
    EXPECT_EQ(gfx_test::first_difference(kept, ref), "") << x;
    kept = ref = gfx::texture::new_filled(g.image->width + 4, g.image->height, 0x80402010u);
    draw::draw_glyph_edge(kept, *g.image, static_cast<float>(x), 0, 1, 0xFF00FF80u, true, 8, 6, 8, 7, &shelf);
    draw::reference::draw_glyph_edge(ref, *g.image, static_cast<float>(x), 0, 1, 0xFF00FF80u, true, 8, 6, 8, 7);
    EXPECT_EQ(gfx_test::first_difference(kept, ref), "") << x;
  }
  EXPECT_EQ(shelf.size(), 2u);
}

TEST(Stroke, AStrokeFarWiderThanItsGlyphSettlesEveryPixel) {
  // "A" at size 2000, with an edge and a bold weight past any text style's:
  // the map of settled points costs one byte per glyph pixel whatever the
  // width, and the sums left to add lie on a rim a few pixels wide, if
  // anywhere.
  gfx::font::FontFace gothic = font_test::load(font_test::kGothicFile);
  const gfx::font::GlyphRef g = gfx::font::face_glyph(gothic, 'A', 0, false, 2000);
  ASSERT_TRUE(g.image);
  const Texture& glyph = *g.image;
  // A half-width cell of 1000 x 3000 with its margin.
  ASSERT_EQ(glyph.width, 1008);
  ASSERT_EQ(glyph.height, 3008);
  for (const auto& [reach, full_reach] : {std::pair<int64_t, int64_t>{2000, 2000}, {1000, 1000}, {30000, 30000}}) {
    const draw::StrokeBounds bounds(glyph, reach, full_reach);
    EXPECT_EQ(bounds.size_in_bytes(), static_cast<std::size_t>((glyph.width + 2) * (glyph.height + 2)));
    int64_t partial = 0, clear = 0;
    for (int64_t y = -1; y <= glyph.height; ++y)
      for (int64_t x = -1; x <= glyph.width; ++x) {
        const StrokeSum s = bounds.at(draw::SamplePoint{x, y, 0, 0});
        partial += s == StrokeSum::Partial;
        clear += s == StrokeSum::Zero;
      }
    EXPECT_LE(partial, 4 * (glyph.width + glyph.height)) << "reach " << reach;
    if (reach >= 2000) {
      EXPECT_EQ(partial + clear, 0) << "reach " << reach;
    }
  }

  // Drawn as text: the edge fills the whole glyph box in the edge colour and
  // the glyph lies over it in its own; the bold glyph covers its box.
  gfx::font::FontManager m = font_test::manager();
  for (const bool edge : {true, false}) {
    gfx::font::TextStyle style;
    style.size = 2000;
    style.color = {250, 20, 10, 255};
    style.edge_color = {0, 0, 200, 255};
    if (edge)
      style.edge_left = style.edge_up = style.edge_right = style.edge_down = 2000;
    else
      style.bold_width = 2000;
    Texture t = gfx::texture::new_transparent(glyph.width, glyph.height);
    gfx::font::draw_text(m, t, g.origin_y - g.baseline_shift, font_test::sjis("A"), style, 4, 0);
    const uint32_t ink = edge ? 0xFFC80000u : 0xFF0A14FAu;  // alpha, blue, green, red
    EXPECT_EQ(gfx::texture::get_pixel(t, 0, 0), ink) << edge;
    EXPECT_EQ(gfx::texture::get_pixel(t, glyph.width - 1, glyph.height - 1), ink) << edge;
    // Where the glyph itself is full, its own colour.
    int32_t text_pixels = 0;
    for (std::size_t i = 0; i < t.pixels.size(); i += 4) text_pixels += t.pixels[i] == 250 && t.pixels[i + 3] == 255;
    if (edge) {
      EXPECT_GT(text_pixels, glyph.width * glyph.height / 20);
    } else {
      EXPECT_EQ(text_pixels, glyph.width * glyph.height);
    }
  }
}

}  // namespace stroke_test
