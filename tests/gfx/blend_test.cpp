// Tests for the blend stage: every factor pair under every equation, the
// presets of the draw methods and the GL values of the codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "gfx/blend.h"
#include "gfx/draw.h"
#include "gfx_test_util.h"

namespace blend_test {

namespace {

using gfx::BlendEquation;
using gfx::BlendFactor;
using gfx::BlendState;
using gfx::Rgba;

// The factor table as the blend stage defines it, per channel c (0..2 colour,
// 3 alpha): for alpha, every colour factor reads the alpha.
float factor_of(int code, int c, const Rgba& s, const Rgba& d, const Rgba& k) {
  // Index of alpha in an Rgba. For the alpha channel c is 3 as well, so the per-channel entries
  // and the alpha entries then read the same value.
  const int a = 3;
  const int ch = c;
  const std::array<std::function<float()>, 14> table = {
      [] { return 0.0f; },   [] { return 1.0f; },          [&] { return s[ch]; }, [&] { return 1.0f - s[ch]; },
      [&] { return d[ch]; }, [&] { return 1.0f - d[ch]; }, [&] { return s[a]; },  [&] { return 1.0f - s[a]; },
      [&] { return d[a]; },  [&] { return 1.0f - d[a]; },  [&] { return k[ch]; }, [&] { return 1.0f - k[ch]; },
      [&] { return k[a]; },  [&] { return 1.0f - k[a]; },
  };
  // The entries stand in the order of the BlendFactor codes, so the code is the index and must be
  // 0 to 13. Inserting a factor means moving the entries after it as well.
  return table[static_cast<std::size_t>(code)]();
}

// The cases follow the BlendEquation codes. Minimum and maximum compare the bare values and ignore
// both factors.
float combine(int eq, float s, float fs, float d, float fd) {
  switch (eq) {
    case 0: return s * fs + d * fd;
    case 1: return s * fs - d * fd;
    case 2: return d * fd - s * fs;
    case 3: return std::min(s, d);
    default: return std::max(s, d);
  }
}

// Worked case: with source code 6, destination code 7 and equation 0, red is 0.8 * 0.4 + 0.3 * (1
// - 0.4) = 0.5.
TEST(Blend, EveryFactorPairUnderEveryEquation) {
  // Inputs already inside 0..1; the constant is taken as it is.
  const Rgba s{0.8f, 0.25f, 0.6f, 0.4f}, d{0.3f, 0.9f, 0.5f, 0.7f}, k{0.2f, 0.45f, 0.65f, 0.35f};
  for (int src = 0; src < gfx::kBlendFactorCount; ++src) {
    for (int dst = 0; dst < gfx::kBlendFactorCount; ++dst) {
      for (int eq = 0; eq < gfx::kBlendEquationCount; ++eq) {
        BlendState b;
        b.constant = k;
        // Colour and alpha get the same codes, so one pass covers both halves of the state.
        b.src_rgb = b.src_alpha = static_cast<BlendFactor>(src);
        b.dst_rgb = b.dst_alpha = static_cast<BlendFactor>(dst);
        b.eq_rgb = b.eq_alpha = static_cast<BlendEquation>(eq);
        const Rgba got = gfx::draw::apply_blend(s, d, b);
        for (int c = 0; c < 4; ++c) {
          // Compared for exact equality, so the terms here must be computed in the same order as
          // in the blend stage, or rounding alone could fail the test.
          const float want =
              std::clamp(combine(eq, s[c], factor_of(src, c, s, d, k), d[c], factor_of(dst, c, s, d, k)), 0.0f, 1.0f);
          ASSERT_EQ(got[static_cast<std::size_t>(c)], want)
              << gfx::name(b.src_rgb) << "/" << gfx::name(b.dst_rgb) << " " << gfx::name(b.eq_rgb) << " channel " << c;
        }
      }
    }
  }
}

TEST(Blend, InputsAndResultsAreClamped) {
  // With every factor at One, the results show only the equation and the clamping.
  BlendState b = gfx::blend::make(BlendFactor::One, BlendFactor::One, BlendFactor::One, BlendFactor::One);
  // Only the colour equation changes. Red gives 0.2 - 0.5, which is clamped to 0, while alpha
  // still adds up to 1.7 and is clamped to 1.
  b.eq_rgb = BlendEquation::Subtract;
  // A negative result becomes 0, a sum over 1 becomes 1, NaN and negative inputs read as 0.
  EXPECT_EQ(gfx::draw::apply_blend({0.2f, NAN, -3.0f, 0.9f}, {0.5f, 0.1f, 0.0f, 0.8f}, b),
            (Rgba{0.0f, 0.0f, 0.0f, 1.0f}));
  // Inputs are clamped before the comparison: the blue source of 2 reads as 1, and the minimum
  // with 0.4 is 0.4.
  b.eq_rgb = BlendEquation::Min;
  b.eq_alpha = BlendEquation::Max;
  EXPECT_EQ(gfx::draw::apply_blend({0.2f, 0.7f, 2.0f, 0.3f}, {0.5f, 0.1f, 0.4f, 0.8f}, b),
            (Rgba{0.2f, 0.1f, 0.4f, 0.8f}));
}

TEST(Blend, PresetsAndGlValues) {
  using F = BlendFactor;
  struct Row {
    gfx::DrawMethod method;
    F src_rgb, dst_rgb, src_alpha, dst_alpha;
  };
  // The last row casts the plain number 9 and expects the same factors as Normal.
  const Row rows[] = {
      {gfx::DrawMethod::Normal, F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero},
      {gfx::DrawMethod::Screen, F::One, F::OneMinusSrcColor, F::Zero, F::One},
      {gfx::DrawMethod::Multiply, F::DstColor, F::Zero, F::Zero, F::One},
      {gfx::DrawMethod::Additive, F::SrcAlpha, F::One, F::Zero, F::One},
      {static_cast<gfx::DrawMethod>(9), F::SrcAlpha, F::OneMinusSrcAlpha, F::One, F::Zero},
  };
  for (const Row& r : rows) {
    const BlendState b = gfx::blend::for_draw_method(r.method);
    // Compares the whole state, so the equations and the constant must also be those that make
    // sets.
    EXPECT_EQ(b, gfx::blend::make(r.src_rgb, r.dst_rgb, r.src_alpha, r.dst_alpha));
  }
  EXPECT_EQ(gfx::blend::kDefault, gfx::blend::for_draw_method(gfx::DrawMethod::Normal));
  // The enum codes are consecutive but the GL constants are not, so gl_value has to map them
  // rather than cast.
  EXPECT_EQ(gfx::gl_value(F::OneMinusDstColor), 0x0307u);
  EXPECT_EQ(gfx::gl_value(F::OneMinusConstantAlpha), 0x8004u);
  EXPECT_EQ(gfx::gl_value(BlendEquation::ReverseSubtract), 0x800Bu);
  EXPECT_EQ(gfx::gl_value(BlendEquation::Min), 0x8007u);
}

}  // namespace

}  // namespace blend_test
