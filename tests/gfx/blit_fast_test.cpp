// The fast loops of draw::blit for glyph coverage, screen-blended pictures,
// weighted saturating adds and key-colour copies against the general path:
// random sizes, clips, odd widths, aliasing and every blend state the loops
// take, and the byte facts the loops rest on checked on every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "gfx/draw.h"
#include "gfx/font.h"
#include "gfx/named_ops.h"
#include "gfx_test_util.h"

namespace blit_fast_test {

using gfx::BlendEquation;
using gfx::BlendFactor;
using gfx::BlendState;
using gfx::Rect;
using gfx::ShaderKind;
using gfx::ShaderParams;
using gfx::Texture;
namespace draw = gfx::draw;
using F = BlendFactor;

// Both paths from the same start; the first differing byte, or "".
std::string compare(const Texture& start, Rect d, const Texture& src, Rect s, bool flip_x, bool flip_y, ShaderKind kind,
                    const ShaderParams& p, const BlendState& b) {
  Texture fast = start, ref = start;
  fast.pixels.dirty = ref.pixels.dirty = false;
  draw::blit(fast, d, &src, s, flip_x, flip_y, kind, p, b);
  draw::reference::blit(ref, d, &src, s, flip_x, flip_y, kind, p, b);
  if (fast.pixels.dirty != ref.pixels.dirty) return "dirty flags differ";
  return gfx_test::first_difference(fast, ref);
}

BlendState with_max_alpha(BlendState b) {
  b.eq_alpha = BlendEquation::Max;
  return b;
}

// The glyph loop's states (colour replaced or blended over; alpha raised,
// kept or replaced) and neighbours it must hand back to the general path.
const BlendState kGlyphBlends[] = {
    with_max_alpha(gfx::blend::make(F::One, F::Zero, F::One, F::Zero)),
    with_max_alpha(gfx::blend::make(F::One, F::Zero, F::Zero, F::One)),
    gfx::blend::make(F::One, F::Zero, F::Zero, F::One),
    gfx::blend::make(F::One, F::Zero, F::One, F::Zero),
    gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One),
    gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero),
    with_max_alpha(gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero)),
    gfx::blend::make(F::Zero, F::One, F::One, F::Zero),
    gfx::blend::make(F::SrcAlpha, F::OneMinusSrcColor, F::Zero, F::One),
    gfx::blend::make(F::One, F::Zero, F::One, F::One),
    gfx::blend::make(F::One, F::One, F::One, F::Zero),
};

// The screen loop's state and neighbours.
const BlendState kScreenBlends[] = {
    gfx::blend::make(F::One, F::OneMinusSrcColor, F::Zero, F::One),
    gfx::blend::make(F::One, F::OneMinusSrcColor, F::One, F::Zero),
    gfx::blend::make(F::One, F::OneMinusSrcAlpha, F::Zero, F::One),
    gfx::blend::make(F::SrcAlpha, F::OneMinusSrcColor, F::Zero, F::One),
};

// A glyph mask as the rasteriser leaves it: coverage in red (and the other
// bytes, which the loop must not read), mostly empty or full.
Texture random_glyph(int32_t w, int32_t h, uint32_t seed) {
  Texture t = gfx_test::random_texture(w, h, seed, gfx_test::AlphaMix::Sprite);
  for (std::size_t i = 0; i < t.pixels.size(); i += 4) t.pixels[i] = t.pixels[i + 3];
  return t;
}

TEST(BlitFast, GlyphCoverageMatchesTheGeneralPath) {
  std::mt19937 rng(58);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const float kThresholds[] = {0.01f, 0.0f, 0.5f, 1.0f, 1.5f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (int iter = 0; iter < 2000; ++iter) {
    const int gw = pick(1, 37), gh = pick(1, 37), dw = pick(1, 60), dh = pick(1, 60);
    const Texture glyph = random_glyph(gw, gh, static_cast<uint32_t>(iter * 2));
    Texture dst = gfx_test::random_texture(dw, dh, static_cast<uint32_t>(iter * 2 + 1));
    dst.rgb_storage = pick(0, 4) == 0;
    ShaderParams p;
    for (int c = 0; c < 3; ++c) p.param[static_cast<std::size_t>(c)] = static_cast<float>(pick(-30, 285)) / 255.0f;
    if (pick(0, 9) == 0) p.param[0] = std::numeric_limits<float>::quiet_NaN();
    p.param[3] = pick(0, 1) ? 0.01f : kThresholds[pick(0, std::size(kThresholds) - 1)];
    // Mostly the whole glyph somewhere over the target, often cut by its
    // edges; sometimes a part of the glyph, sometimes reading past it.
    Rect s{0, 0, gw, gh};
    if (pick(0, 3) == 0) s = {pick(-3, gw - 1), pick(-3, gh - 1), pick(1, gw + 3), pick(1, gh + 3)};
    const Rect d{pick(-gw, dw), pick(-gh, dh), s.w, s.h};
    const BlendState& b = kGlyphBlends[pick(0, std::size(kGlyphBlends) - 1)];
    ASSERT_EQ(compare(dst, d, glyph, s, false, false, ShaderKind::Glyph, p, b), "")
        << "iteration " << iter << ", glyph " << gw << "x" << gh << " at " << d.x << "," << d.y;
  }
}

// Every coverage byte against every destination alpha byte and colour under
// each alpha rule, at the default threshold and at none.
TEST(BlitFast, GlyphCoverageIsExactOnEveryByte) {
  Texture glyph = gfx::texture::new_transparent(256, 256);
  Texture dst = gfx::texture::new_transparent(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      glyph.row(y)[x * 4] = static_cast<uint8_t>(x);
      uint8_t* d = dst.row(y) + x * 4;
      d[0] = static_cast<uint8_t>(y);
      d[1] = static_cast<uint8_t>(255 - x);
      d[2] = static_cast<uint8_t>(x ^ y);
      d[3] = static_cast<uint8_t>(y);
    }
  }
  for (const BlendState& b : kGlyphBlends) {
    for (float threshold : {0.01f, 0.0f}) {
      ShaderParams p;
      p.param = {0.3f, 1.0f, 0.0f, threshold};
      EXPECT_EQ(compare(dst, {0, 0, 256, 256}, glyph, {0, 0, 256, 256}, false, false, ShaderKind::Glyph, p, b), "")
          << "threshold " << threshold;
    }
  }
}

// The byte facts the glyph loop rests on: a byte's float is stored as that
// byte, and the floats rise with the bytes.
TEST(BlitFast, ByteFloatsStoreAsTheirBytesAndRise) {
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(draw::to_byte(gfx::texture::kByteToFloat[static_cast<std::size_t>(v)]), v);
    if (v > 0) {
      EXPECT_LT(gfx::texture::kByteToFloat[static_cast<std::size_t>(v - 1)], gfx::texture::kByteToFloat[v]);
    }
  }
}

// Text drawn through the font layer's own call reaches the glyph loop with
// both of its blend states.
TEST(BlitFast, DrawnCharactersMatchTheGeneralPath) {
  const Texture glyph = random_glyph(23, 29, 7);
  for (bool over : {false, true}) {
    Texture fast = gfx_test::random_texture(64, 48, 8), ref = fast;
    for (int k = 0; k < 5; ++k) draw::draw_char(fast, glyph, -5.0f + 17.0f * k, -4 + 9 * k, 1.0f, 0x3080FF, over, 0);
    // The general path with the same rectangles and the draw's blend states.
    for (int k = 0; k < 5; ++k) {
      ShaderParams p;
      p.param = {1.0f, 128 / 255.0f, 48 / 255.0f, 0.01f};
      BlendState b = over ? gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One)
                          : with_max_alpha(gfx::blend::make(F::One, F::Zero, F::One, F::Zero));
      draw::reference::blit(ref, {-5 + 17 * k, -4 + 9 * k, 23, 29}, &glyph, {0, 0, 23, 29}, false, false,
                            ShaderKind::Glyph, p, b);
    }
    EXPECT_EQ(gfx_test::first_difference(fast, ref), "") << (over ? "over" : "replace");
  }
}

TEST(BlitFast, ScreenBlendMatchesTheGeneralPath) {
  std::mt19937 rng(85);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0; iter < 2000; ++iter) {
    const int sw = pick(1, 33), sh = pick(1, 33), dw = pick(1, 70), dh = pick(1, 70);
    const Texture src = gfx_test::random_texture(sw, sh, static_cast<uint32_t>(iter * 2),
                                                 pick(0, 1) ? gfx_test::AlphaMix::Sprite : gfx_test::AlphaMix::Any);
    Texture dst = gfx_test::random_texture(dw, dh, static_cast<uint32_t>(iter * 2 + 1));
    dst.rgb_storage = pick(0, 4) == 0;
    // Enlarged, reduced, at the same size, a part of the source, past its
    // edges or backwards; the destination often cut by the target's edges.
    Rect s{0, 0, sw, sh};
    switch (pick(0, 3)) {
      case 0: s = {pick(-4, sw), pick(-4, sh), pick(1, sw + 6), pick(1, sh + 6)}; break;
      case 1: s = {pick(0, sw), pick(0, sh), -pick(1, sw + 2), -pick(1, sh + 2)}; break;
      default: break;
    }
    const int w = pick(0, 3) == 0 ? std::abs(s.w) : pick(1, 45), h = pick(0, 3) == 0 ? std::abs(s.h) : pick(1, 45);
    const Rect d{pick(-w, dw), pick(-h, dh), w, h};
    const bool flip_x = pick(0, 4) == 0, flip_y = pick(0, 4) == 0;
    const BlendState& b = kScreenBlends[pick(0, std::size(kScreenBlends) - 1)];
    ASSERT_EQ(compare(dst, d, src, s, flip_x, flip_y, ShaderKind::Sample, {}, b), "")
        << "iteration " << iter << ", source " << sw << "x" << sh << " rect " << s.x << "," << s.y << " " << s.w << "x"
        << s.h << " to " << d.x << "," << d.y << " " << d.w << "x" << d.h;
  }
}

// Every source byte over every destination byte at the source's own size, and
// the same picture enlarged by a third so that every sample mixes four pixels.
TEST(BlitFast, ScreenBlendIsExactOnEveryByte) {
  Texture src = gfx::texture::new_transparent(256, 256);
  Texture dst = gfx::texture::new_transparent(256, 256);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      uint8_t* s = src.row(y) + x * 4;
      s[0] = static_cast<uint8_t>(x);
      s[1] = static_cast<uint8_t>(255 - x);
      s[2] = static_cast<uint8_t>(x * 7);
      s[3] = static_cast<uint8_t>(y);
      uint8_t* d = dst.row(y) + x * 4;
      d[0] = static_cast<uint8_t>(y);
      d[1] = static_cast<uint8_t>(y);
      d[2] = static_cast<uint8_t>(255 - y);
      d[3] = static_cast<uint8_t>(x);
    }
  }
  const BlendState b = kScreenBlends[0];
  EXPECT_EQ(compare(dst, {0, 0, 256, 256}, src, {0, 0, 256, 256}, false, false, ShaderKind::Sample, {}, b), "");
  EXPECT_EQ(compare(dst, {0, 0, 256, 256}, src, {0, 0, 192, 192}, false, false, ShaderKind::Sample, {}, b), "");
}

// The weighted adds (colour + source colour times the source's or the
// destination's alpha, saturated) and the key-colour copies, with neighbour
// states that must take the general path.
const BlendState kAddBlends[] = {
    gfx::blend::make(F::SrcAlpha, F::One, F::Zero, F::One),
    gfx::blend::make(F::DstAlpha, F::One, F::Zero, F::One),
    gfx::blend::make(F::SrcAlpha, F::One, F::One, F::Zero),
    gfx::blend::make(F::DstAlpha, F::One, F::One, F::One),
    gfx::blend::make(F::OneMinusSrcAlpha, F::One, F::Zero, F::One),
};
const BlendState kKeyBlends[] = {
    gfx::blend::make(F::One, F::Zero, F::Zero, F::One),
    gfx::blend::make(F::One, F::Zero, F::One, F::Zero),
    gfx::blend::make(F::One, F::Zero, F::One, F::One),
    gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::Zero, F::One),
};

// A picture whose pixels often carry the key colour exactly, and sometimes
// one byte off it.
Texture keyed_picture(int32_t w, int32_t h, uint32_t seed, uint32_t key) {
  Texture t = gfx_test::random_texture(w, h, seed, gfx_test::AlphaMix::Sprite);
  std::mt19937 rng(seed + 7);
  for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
    const uint32_t r = rng() % 8;
    if (r >= 3) continue;
    for (std::size_t c = 0; c < 3; ++c) t.pixels[i + c] = static_cast<uint8_t>(key >> (8 * c));
    if (r == 2) t.pixels[i + rng() % 3] ^= 1;
  }
  return t;
}

TEST(BlitFast, WeightedAddsAndKeyedCopiesMatchTheGeneralPath) {
  std::mt19937 rng(91);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Key colours as copy_sprite passes them, between two bytes, and none.
  const float kBetween = (200.5f / 255.0f);
  const float kNan = std::numeric_limits<float>::quiet_NaN();
  for (int iter = 0; iter < 3000; ++iter) {
    const int sw = pick(1, 37), sh = pick(1, 29), dw = pick(1, 61), dh = pick(1, 43);
    const bool add = iter % 2 == 0;
    const uint32_t key = pick(0, 1) ? 0xFF00FFu : static_cast<uint32_t>(pick(0, 0xFFFFFF));
    const Texture src =
        add ? gfx_test::random_texture(sw, sh, static_cast<uint32_t>(iter * 2),
                                       pick(0, 1) ? gfx_test::AlphaMix::Sprite : gfx_test::AlphaMix::Any)
            : keyed_picture(sw, sh, static_cast<uint32_t>(iter * 2), key);
    Texture dst = gfx_test::random_texture(dw, dh, static_cast<uint32_t>(iter * 2 + 1));
    dst.rgb_storage = pick(0, 4) == 0;
    // The whole picture or a part of it, now and then reaching past its edges;
    // the destination often cut by the target's edges.
    Rect s{0, 0, sw, sh};
    if (pick(0, 2) == 0) s = {pick(-3, sw - 1), pick(-3, sh - 1), pick(1, sw + 3), pick(1, sh + 3)};
    const Rect d{pick(-s.w, dw), pick(-s.h, dh), s.w, s.h};
    ShaderParams p;
    for (std::size_t c = 0; c < 3; ++c) p.param[c] = gfx::texture::kByteToFloat[(key >> (8 * c)) & 0xFF];
    if (pick(0, 19) == 0) p.param[static_cast<std::size_t>(pick(0, 2))] = pick(0, 1) ? kBetween : kNan;
    const BlendState& b =
        add ? kAddBlends[pick(0, std::size(kAddBlends) - 1)] : kKeyBlends[pick(0, std::size(kKeyBlends) - 1)];
    const ShaderKind kind = add ? ShaderKind::Sample : ShaderKind::ColorKey;
    ASSERT_EQ(compare(dst, d, src, s, false, false, kind, p, b), "")
        << "iteration " << iter << ", source " << sw << "x" << sh << " rect " << s.x << "," << s.y << " " << s.w << "x"
        << s.h << " to " << d.x << "," << d.y;
  }
}

// The key colour as floats anywhere near every byte, exactly on it, a
// little off, half a step off (the margin's edge), and far outside 0..1:
// over a source holding every byte in each channel, the keyed copy skips
// exactly the pixels the general path skips.
TEST(BlitFast, KeyedCopyFindsTheKeyBytesOfEveryKeyFloat) {
  Texture src = gfx::texture::new_filled(256, 3, 0);
  for (int32_t ch = 0; ch < 3; ++ch)
    for (int32_t v = 0; v < 256; ++v) {
      uint8_t* p = src.row(ch) + v * 4;
      p[0] = p[1] = p[2] = 40;
      p[ch] = static_cast<uint8_t>(v);
      p[3] = static_cast<uint8_t>(v ^ 0x5A);
    }
  const Texture dst = gfx_test::random_texture(256, 3, 77);
  std::vector<float> keys = {-1.5f, -0.01f, -0.0019f, 1.0019f, 1.01f, 3.0f, std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (int32_t v = 0; v < 256; v += 3)
    for (const float off : {0.0f, 0.3f, -0.3f, 0.49f, -0.49f, 0.5f, -0.5f, 0.51f, 1.0f})
      keys.push_back((static_cast<float>(v) + off) / 255.0f);
  for (const float k : keys) {
    for (int32_t ch = 0; ch < 3; ++ch) {
      ShaderParams p;
      p.param = {40 / 255.0f, 40 / 255.0f, 40 / 255.0f, 0};
      p.param[static_cast<std::size_t>(ch)] = k;
      for (const BlendState& b : kKeyBlends)
        ASSERT_EQ(compare(dst, {0, 0, 256, 3}, src, {0, 0, 256, 3}, false, false, ShaderKind::ColorKey, p, b), "")
            << "key " << k << " in channel " << ch;
    }
  }
}

// A texture drawn into itself, the rectangles overlapping: the general path
// reads what it has already written, and so must the result.
TEST(BlitFast, WeightedAddsAndKeyedCopiesWithinOneTexture) {
  const Rect cases[][2] = {
      {{3, 2, 20, 10}, {0, 0, 20, 10}}, {{0, 0, 20, 10}, {3, 2, 20, 10}}, {{1, 0, 31, 4}, {0, 0, 31, 4}}};
  for (const auto& c : cases) {
    for (const auto& [kind, b] :
         {std::pair{ShaderKind::Sample, kAddBlends[0]}, std::pair{ShaderKind::Sample, kAddBlends[1]},
          std::pair{ShaderKind::ColorKey, kKeyBlends[0]}}) {
      Texture fast = keyed_picture(33, 17, 5, 0xFF00FF), ref = fast;
      ShaderParams p;
      p.param = {1.0f, 0.0f, 1.0f, 0.0f};
      draw::blit(fast, c[0], &fast, c[1], false, false, kind, p, b);
      draw::reference::blit(ref, c[0], &ref, c[1], false, false, kind, p, b);
      EXPECT_EQ(gfx_test::first_difference(fast, ref), "") << gfx::name(kind) << " to " << c[0].x << "," << c[0].y;
    }
  }
}

// The integer form of the weighted-add rows, min(255, d + round(s * a / 255)),
// against the general path's float operations (s * a + d * 1, clamped,
// stored) on every colour and alpha byte with every seventh destination
// byte, and against its blend stage itself on a coarser grid.
// The row forms are held to the integer form on every input elsewhere.
TEST(BlitFast, WeightedAddIsExactAcrossTheBytes) {
  const auto& k = gfx::texture::kByteToFloat;
  const auto want = [](int s, int a, int d) { return std::min(255, d + (s * a + 127) / 255); };
  int wrong = 0;
  for (int a = 0; a < 256; ++a)
    for (int s = 0; s < 256; ++s) {
      const float weighted = k[s] * k[a];
      for (int d = 0; d < 256; d += 7) {
        const float o = weighted + k[d] * 1.0f;
        wrong += draw::to_byte(o > 1.0f ? 1.0f : o) != want(s, a, d);
      }
    }
  EXPECT_EQ(wrong, 0);
  for (int a = 0; a < 256; ++a) {
    for (int d = 0; d < 256; d += 15) {
      for (int s = 0; s < 256; s += 3) {
        const int s1 = std::min(s + 1, 255), s2 = std::min(s + 2, 255);
        const gfx::Rgba frag{k[s], k[s1], k[s2], k[a]}, dest{k[d], k[d], k[d], k[a]};
        const gfx::Rgba o = draw::apply_blend(frag, dest, kAddBlends[0]);
        wrong += draw::to_byte(o[0]) != want(s, a, d);
        wrong += draw::to_byte(o[1]) != want(s1, a, d);
        wrong += draw::to_byte(o[2]) != want(s2, a, d);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Source over with the destination alpha as its own factor (Sa * Da + Da *
// (1 - Sa)), the blend of blend_amap: the alpha rounds back to Da on every
// pair of bytes, so the row loop that keeps the alpha gives the general path's
// bytes; pictures of random sizes and placements agree with it whole.
TEST(BlitFast, SourceOverWithDestAlphaFactorsMatchesTheGeneralPath) {
  const auto& k = gfx::texture::kByteToFloat;
  const BlendState over_da = gfx::blend::make(F::SrcAlpha, F::OneMinusSrcAlpha, F::DstAlpha, F::OneMinusSrcAlpha);
  int wrong = 0;
  for (int a = 0; a < 256; ++a)
    for (int d = 0; d < 256; ++d) {
      const gfx::Rgba o = draw::apply_blend({k[d], k[a], k[0], k[a]}, {k[a], k[d], k[255], k[d]}, over_da);
      wrong += draw::to_byte(o[3]) != d;
    }
  EXPECT_EQ(wrong, 0);
  std::mt19937 rng(17);
  const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0; iter < 500; ++iter) {
    const int sw = pick(1, 37), sh = pick(1, 29), dw = pick(1, 61), dh = pick(1, 43);
    const Texture src = gfx_test::random_texture(sw, sh, static_cast<uint32_t>(iter * 2));
    Texture dst = gfx_test::random_texture(dw, dh, static_cast<uint32_t>(iter * 2 + 1));
    dst.rgb_storage = pick(0, 4) == 0;
    const Rect s{pick(0, sw - 1), pick(0, sh - 1), 0, 0};
    const Rect part{s.x, s.y, pick(1, sw - s.x), pick(1, sh - s.y)};
    const Rect d{pick(-part.w, dw), pick(-part.h, dh), part.w, part.h};
    ASSERT_EQ(compare(dst, d, src, part, false, false, ShaderKind::Sample, {}, over_da), "") << "iteration " << iter;
  }
}

// copy_sprite's magenta: every pixel of that colour is left out whatever its
// alpha, pixels one byte away are copied.
TEST(BlitFast, KeyColourCopyLeavesOutExactlyTheKey) {
  Texture src = gfx::texture::new_transparent(4, 1);
  const uint8_t px[16] = {255, 0, 255, 9, 254, 0, 255, 255, 255, 1, 255, 255, 255, 0, 255, 255};
  std::copy(std::begin(px), std::end(px), src.pixels.begin());
  Texture dst = gfx::texture::new_filled(4, 1, 0x80102030u);
  gfx::draw::copy_sprite(dst, src, {0, 0, 0, 0, 4, 1}, 0xFF00FF);
  const std::vector<uint8_t> want = {0x30, 0x20, 0x10, 0x80, 254,  0,    255,  0x80,
                                     255,  1,    255,  0x80, 0x30, 0x20, 0x10, 0x80};
  EXPECT_EQ(dst.pixels, want);
}

}  // namespace blit_fast_test
