// Tests for the row kernel: its cases, and every form of its loop against a
// slow per-pixel reference written here from the rules, on random setups.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "gfx/quad_bands.h"
#include "gfx/quad_columns.h"
#include "gfx/quad_kernel.h"
#include "gfx_test_util.h"

namespace quad_kernel_test {

namespace {

using gfx::Texture;
using gfx::quad::AffineDraw;
using gfx::quad::ClipperKind;
using gfx::quad::PartClipper;
using gfx::quad::RowBlendSetup;

// ---- The reference: one pixel at a time, one channel at a time. ----

struct Axis {
  // The two neighbouring texel indices along one axis, both already clamped into the texture, so
  // outside it they name the same edge texel.
  int32_t i0, i1;
  // Weight of i1 in 256ths, 0 to 255; i0 gets 256 - f, so the pair sums to 256.
  uint32_t f;
};
// Splits a position with 16 fraction bits into neighbours and weight. The shift floors, so
// negative positions keep a forward-running fraction: p = -16384 (a quarter texel before the first
// centre) gives k = -1 and f = 192, and both indices clamp to 0.
Axis axis_of(int64_t p, int32_t n) {
  const int32_t k = static_cast<int32_t>(p >> 16);
  const auto clamp = [n](int64_t i) { return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(i, 0), n - 1)); };
  // The + 1 is done in 64 bits so that the largest k cannot overflow before the clamp. The
  // fraction keeps only the top 8 of its 16 bits.
  return {clamp(k), clamp(int64_t{k} + 1), static_cast<uint32_t>((p >> 8) & 255)};
}

// Channel c of the bilinear sample of RGBA bytes (w x h) at (sx, sy).
uint32_t bilinear(const uint8_t* px, int32_t w, int32_t h, int64_t sx, int64_t sy, int c) {
  const Axis ax = axis_of(sx, w), ay = axis_of(sy, h);
  const auto at = [&](int32_t i, int32_t j) { return uint32_t{px[(static_cast<std::size_t>(j) * w + i) * 4 + c]}; };
  // The four weights sum to 65536, so the sum stays below 2^24 and fits 32 bits; adding 32768
  // rounds to nearest. Between 0 and 255 with ax.f = 64 and ay.f = 0: (64 * 256 * 255 + 32768) >>
  // 16 = 64.
  return ((256 - ax.f) * (256 - ay.f) * at(ax.i0, ay.i0) + ax.f * (256 - ay.f) * at(ax.i1, ay.i0) +
          (256 - ax.f) * ay.f * at(ax.i0, ay.i1) + ax.f * ay.f * at(ax.i1, ay.i1) + 32768) >>
         16;
}

// Looks at the raw alphas of all four neighbours, also one whose weight is 0 at this position. It
// is a separate test from a sampled alpha of 0, because it is made before the alpha table is
// consulted.
bool four_alphas_zero(const uint8_t* px, int32_t w, int32_t h, int64_t sx, int64_t sy) {
  const Axis ax = axis_of(sx, w), ay = axis_of(sy, h);
  const auto a = [&](int32_t i, int32_t j) { return px[(static_cast<std::size_t>(j) * w + i) * 4 + 3]; };
  return a(ax.i0, ay.i0) == 0 && a(ax.i1, ay.i0) == 0 && a(ax.i0, ay.i1) == 0 && a(ax.i1, ay.i1) == 0;
}

// NaN needs its own case, since converting it to an integer is undefined. Halves round away from
// zero.
int64_t round_pos(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::round(v));
}

// Blends one pixel d with coverage m (0 to 255) at source position (sx, sy). The order of the
// exits is part of the rule: coverage, the opaque copy, four clear texels, the alpha after its
// table, then the effective alpha e.
void reference_pixel(const RowBlendSetup& s, uint8_t* d, uint32_t m, int64_t sx, int64_t sy) {
  using gfx::quad::div255;
  // A pixel that contributes nothing is still not always left alone: filter 0 on a target that
  // keeps alpha sets its alpha to 0 and leaves its colour. Other filters and rgb_storage targets
  // change nothing.
  const auto skipped = [&] {
    if (s.draw_filter == 0 && !s.rgb_storage) d[3] = 0;
  };
  if (m == 0) return skipped();
  // The opaque copy uses neither tables nor filter, and coverage only matters as zero or not. It
  // writes alpha 255 on either kind of target.
  if (s.opaque_fast) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(bilinear(s.source, s.w, s.h, sx, sy, c));
    d[3] = 255;
    return;
  }
  if (four_alphas_zero(s.source, s.w, s.h, sx, sy)) return skipped();
  uint32_t a = bilinear(s.source, s.w, s.h, sx, sy, 3);
  if (s.tables.alpha8_ready) a = s.tables.alpha8[a];
  if (a == 0) return skipped();
  // Two nonzero factors can still give 0: m = 1 and a = 100 make 100 / 255, which comes to 0.
  // Hence the second test after the one on a.
  const uint32_t e = div255(m * a);
  if (e == 0) return skipped();
  uint32_t c[3];
  for (int i = 0; i < 3; ++i) c[i] = bilinear(s.source, s.w, s.h, sx, sy, i);
  // The tables are indexed by the sampled byte, so colour adjustment comes after filtering, not on
  // each texel.
  if (s.tables.colour_ready) c[0] = s.tables.red[c[0]], c[1] = s.tables.green[c[1]], c[2] = s.tables.blue[c[2]];
  switch (s.draw_filter) {
    case 0:
      // Full effective alpha replaces the pixel and writes alpha 255 even on an rgb_storage
      // target, unlike the branch below, which leaves that target's alpha alone.
      if (e == 255) {
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(c[i]);
        d[3] = 255;
      } else {
        // Both products are summed before the one division, so there is a single rounding and the
        // result cannot pass 255. With c = 200, d = 100, e = 128: (25600 + 12700) / 255 gives 150.
        for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(div255(c[i] * e + d[i] * (255 - e)));
        if (!s.rgb_storage) d[3] = static_cast<uint8_t>(e);
      }
      break;
    case 1:
      // The sum can exceed a byte, so it saturates. Filters 1 to 3 never touch d[3].
      for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, d[i] + div255(c[i] * e)));
      break;
    case 2:
      // Multiply by a colour faded towards white: the factor is c at e = 255 and nears 255, which
      // keeps d, as e falls. The inner product is rounded on its own before the outer one.
      for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(div255(d[i] * (div255(c[i] * e) + 255 - e)));
      break;
    case 3:
      for (int i = 0; i < 3; ++i) {
        // Screen: the weighted colour t is added to what remains of d after t has been taken out,
        // so two whites stay at 255.
        const uint32_t t = div255(c[i] * e);
        d[i] = static_cast<uint8_t>(std::min<uint32_t>(255, t + div255(d[i] * (255 - t))));
      }
      break;
    // A filter number above 3 leaves the pixel as it is; the random setups include 4 to hold the
    // kernel to that.
    default: break;
  }
}

// One row by the rules: every pixel tested on its own, the positions of the
// first covered pixel computed as the rules say and stepped from there.
void reference_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row) {
  // row_index counts from the top of the destination rectangle, while the matrices and the clipper
  // offset work in target coordinates.
  const int32_t y = s.y0 + row_index;
  const float yc = static_cast<float>(y) + 0.5f;
  // u at the centre of column 0, so that column x lies at x * m[0] + u_base. The grouping is
  // deliberate to keep: float sums depend on their order, and a last-bit change can move a run's
  // end by a pixel.
  const float u_base = s.m[0] * 0.5f + (s.m[3] * yc + s.m[6]);
  const float v_base = s.m[1] * 0.5f + (s.m[4] * yc + s.m[7]);
  const gfx::quad::RowClipper& c = s.clipper;
  const float cu_base = c.c[0] * 0.5f + (c.c[4] * yc + c.c[12]);
  const float cv_base = c.c[1] * 0.5f + (c.c[5] * yc + c.c[13]);
  // A slope below 1e-12 counts as none, so the base decides for the whole row. The range is
  // half-open, and a NaN fails both comparisons and covers nothing.
  const auto in = [](float slope, float base, int32_t x, float lo, float hi) {
    const float v = std::fabs(slope) < 1e-12f ? base : static_cast<float>(x) * slope + base;
    return lo <= v && v < hi;
  };
  std::vector<int32_t> covered;
  for (int32_t x = s.x0; x < s.x1; ++x) {
    if (!in(s.m[0], u_base, x, s.u_min, s.u_max) || !in(s.m[1], v_base, x, s.v_min, s.v_max)) continue;
    if (c.kind == ClipperKind::Transformed &&
        (!in(c.c[0], cu_base, x, 0.0f, 1.0f) || !in(c.c[1], cv_base, x, 0.0f, 1.0f)))
      continue;
    // The clipper occupies columns off_x to off_x + cw - 1 and rows off_y to off_y + ch - 1;
    // nothing outside is covered, so those pixels do not even get the alpha 0 of a skipped pixel.
    if (c.kind == ClipperKind::Offset && (y - c.off_y < 0 || y - c.off_y >= c.ch || x < c.off_x || x - c.off_x >= c.cw))
      continue;
    covered.push_back(x);
  }
  if (covered.empty()) return;
  // Each condition is a range of a linear function of x, so the covered pixels form one run and
  // the first and last are enough to describe it.
  const int32_t xs = covered.front(), xe = covered.back() + 1;
  const double xd = xs;
  // The start is worked out in double from the float base: texels, less half a texel to count from
  // texel centres, then 16 fraction bits. With width 2, slope 0.25, base 0.125 and xs = 0: (2 *
  // 0.125 - 0.5) * 65536 = -16384.
  const int64_t sx0 = round_pos((double{s.w_f} * (double{s.m[0]} * xd + double{u_base}) - 0.5) * 65536.0);
  const int64_t sy0 = round_pos((double{s.h_f} * (double{s.m[1]} * xd + double{v_base}) - 0.5) * 65536.0);
  // Unlike sx0, this does not reuse the float base: the half pixel is added to x in double and the
  // constant terms are summed in double. The two forms can round differently, so they are not
  // interchangeable.
  const int64_t cx0 = round_pos(
      (c.cw * (double{c.c[0]} * (xd + 0.5) + (double{c.c[12]} + double{c.c[4]} * double{yc})) - 0.5) * 65536.0);
  const int64_t cy0 = round_pos(
      (c.ch * (double{c.c[1]} * (xd + 0.5) + (double{c.c[13]} + double{c.c[5]} * double{yc})) - 0.5) * 65536.0);
  // Positions are stepped from the first pixel by the setup's whole-number steps, not recomputed,
  // because the rounding of the step builds up along the row and is part of the expected bytes.
  for (int32_t x = xs; x < xe; ++x) {
    const int64_t k = x - xs;
    uint32_t m = 255;
    if (c.kind == ClipperKind::Offset) {
      // An offset clipper lies on whole pixels, so its alpha byte is read directly; the
      // transformed one below is filtered.
      m = c.bytes[(static_cast<std::size_t>(y - c.off_y) * c.cw + (x - c.off_x)) * 4 + 3];
    } else if (c.kind == ClipperKind::Transformed) {
      m = bilinear(c.bytes, c.cw, c.ch, cx0 + k * c.step_cx, cy0 + k * c.step_cy, 3);
    }
    reference_pixel(s, row + static_cast<std::size_t>(x) * 4, m, sx0 + k * s.step_x, sy0 + k * s.step_y);
  }
}

// ---- Setups. ----

gfx::Mat4 placement(float x, float y, float angle_deg, float sx, float sy, int32_t w, int32_t h) {
  using namespace gfx::mat4;
  // Applied right to left: the unit square is scaled to the picture's size, turned about its
  // corner, then moved. The factor turns degrees into radians.
  return multiply(multiply(translate(x, y), rotate_z(angle_deg * 0.017453292f)),
                  scale(sx * static_cast<float>(w), sy * static_cast<float>(h)));
}

// Draws all rows of s on a copy of base. The reference and the kernel forms share one signature,
// so both go through the same loop and start from the same bytes.
Texture render(const Texture& base, const RowBlendSetup& s, void (*row_fn)(const RowBlendSetup&, int32_t, uint8_t*)) {
  Texture t = base;
  for (int32_t y = s.y0; y < s.y1; ++y) row_fn(s, y - s.y0, t.row(y));
  return t;
}

TEST(QuadKernel, EveryFormMatchesThePerPixelRuleOnRandomSetups) {
  std::mt19937 rng(1234);
  const auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
  const auto forms = gfx::quad::kernel_forms();
  // With fewer than two forms there would be no alternative loop to compare, so that fails
  // outright.
  ASSERT_GE(forms.size(), 2u);
  int setups = 0;
  for (int round = 0; round < 400; ++round) {
    const int32_t w = 1 + pick(19), h = 1 + pick(15);
    const int mix = pick(3);
    Texture src = gfx_test::random_texture(w, h, rng(),
                                           mix == 0   ? gfx_test::AlphaMix::Any
                                           : mix == 1 ? gfx_test::AlphaMix::Sprite
                                                      : gfx_test::AlphaMix::Opaque);
    src.has_alpha = mix != 2;
    Texture base = gfx_test::random_texture(64, 48, rng());
    base.rgb_storage = pick(2) == 0;
    // About a third of the quads are left unturned, so that rows with a constant v are met as well
    // as slanted ones.
    const float angle = pick(3) == 0 ? 0.0f : uni(-180, 180);
    const float scale_x = uni(0.3f, 3.0f), scale_y = pick(2) ? scale_x : uni(0.3f, 3.0f);
    const gfx::Mat4 m = placement(uni(-10, 60), uni(-10, 40), angle, scale_x, scale_y, w, h);
    const auto n = gfx::quad::invert_placement(m);
    ASSERT_TRUE(n);
    const auto bounds = gfx::quad::screen_bounds(m, 64, 48);
    // A quad wholly off the target has nothing to draw. The count checked after the loop makes
    // sure such rounds stay few.
    if (!bounds) continue;

    AffineDraw draw;
    draw.source = &src;
    draw.n = *n;
    draw.dest = *bounds;
    const int32_t rx = pick(w), ry = pick(h);
    // The right and bottom edges are drawn from what is left past rx and ry, so the rectangle is
    // never empty and never leaves the texture: w = 10 and rx = 7 give a right edge of 8, 9 or 10.
    draw.uv = {static_cast<float>(rx) / static_cast<float>(w), static_cast<float>(ry) / static_cast<float>(h),
               static_cast<float>(rx + 1 + pick(w - rx)) / static_cast<float>(w),
               static_cast<float>(ry + 1 + pick(h - ry)) / static_cast<float>(h)};
    const float rates[] = {1.0f, 0.5f, 0.0f, 1.6f};
    draw.paint.blend_rate = rates[pick(4)];
    draw.paint.draw_filter = static_cast<uint32_t>(pick(5));
    if (pick(2)) {
      draw.paint.add = {uni(-0.3f, 0.3f), uni(-0.3f, 0.3f), uni(-0.3f, 0.3f)};
      draw.paint.multiply = {uni(0, 1.5f), uni(0, 1.5f), uni(0, 1.5f)};
      // The draw is built by hand here, so the flag has to be cleared together with setting the
      // colours.
      draw.paint.colour_identity = false;
    }

    Texture clip_tex = gfx_test::random_texture(1 + pick(30), 1 + pick(30), rng(), gfx_test::AlphaMix::Sprite);
    PartClipper clipper;
    clipper.texture = &clip_tex;
    const int clip_kind = pick(3);
    if (clip_kind == 1) {
      clipper.kind = ClipperKind::Offset;
      // Offsets start at -5, so the clipper can hang over the left and top edges. The matrix
      // repeats the same position.
      clipper.offset_x = pick(50) - 5, clipper.offset_y = pick(40) - 5;
      clipper.matrix = placement(static_cast<float>(clipper.offset_x), static_cast<float>(clipper.offset_y), 0, 1, 1,
                                 clip_tex.width, clip_tex.height);
    } else if (clip_kind == 2) {
      clipper.kind = ClipperKind::Transformed;
      clipper.matrix = placement(uni(0, 50), uni(0, 30), uni(-90, 90), uni(0.5f, 2.5f), uni(0.5f, 2.5f), clip_tex.width,
                                 clip_tex.height);
    }
    if (clip_kind != 0) {
      const auto ci = gfx::quad::invert_placement(clipper.matrix);
      ASSERT_TRUE(ci);
      const auto& e = *ci;
      // Spreads the nine elements of the 3x3 inverse over a 4x4 matrix stored by columns, with z
      // passed through unchanged. This is why the reference reads elements 0, 4, 12 for u and 1,
      // 5, 13 for v.
      clipper.inverse = {e[0], e[1], 0, e[2], e[3], e[4], 0, e[5], 0, 0, 1, 0, e[6], e[7], 0, e[8]};
    }
    const auto setup = gfx::quad::row_blend_setup(base.rgb_storage, draw, clip_kind ? &clipper : nullptr);
    ASSERT_TRUE(setup);
    ++setups;
    const Texture want = render(base, *setup, reference_row);
    for (const gfx::quad::KernelForm& f : forms) {
      const Texture got = render(base, *setup, f.blend_row);
      ASSERT_EQ(gfx_test::first_difference(got, want), "")
          << f.name << " round " << round << " clipper " << clip_kind << " filter " << draw.paint.draw_filter
          << " rate " << draw.paint.blend_rate << " opaque_fast " << setup->opaque_fast;
    }
    Texture via_rows = base;
    // The same draw through the entry point that runs the rows itself must give the bytes of the
    // row-by-row reference.
    gfx::quad::draw_affine(via_rows, draw, clip_kind ? &clipper : nullptr, nullptr);
    ASSERT_EQ(gfx_test::first_difference(via_rows, want), "") << "round " << round;
  }
  EXPECT_GT(setups, 300);
}

// Quads scaled without turning, wide enough for every loop of the row forms
// to run long (interior, both edges, chunks after the first), against the
// rule: magnified, shrunk up to and past the column buffer's largest step,
// mirrored, cut to a source rectangle, at edges of the target.
TEST(QuadKernel, EveryFormMatchesThePerPixelRuleOnWideUnturnedQuads) {
  struct Case {
    const char* what;
    float x, y, scale_x, scale_y;
    std::array<float, 4> uv;
  };
  const Case cases[] = {
      {"magnified 1.3", 7.5f, 3.25f, 1.3f, 1.3f, {0, 0, 1, 1}},
      {"magnified 2.7 past the left edge", -40.3f, -5.1f, 2.7f, 2.0f, {0, 0, 1, 1}},
      {"unscaled at a fraction", 11.37f, 2.5f, 1.0f, 1.0f, {0, 0, 1, 1}},
      {"shrunk 0.75", 3.0f, 1.0f, 0.75f, 0.8f, {0, 0, 1, 1}},
      {"shrunk to half", 20.2f, 4.4f, 0.5f, 0.5f, {0, 0, 1, 1}},
      {"shrunk past the column step", 5.0f, 0.0f, 0.45f, 0.6f, {0, 0, 1, 1}},
      {"mirrored", 260.0f, 2.0f, -1.7f, 1.2f, {0, 0, 1, 1}},
      {"mirrored and shrunk", 200.0f, 2.0f, -0.55f, 1.0f, {0, 0, 1, 1}},
      {"source rectangle", -3.0f, 0.5f, 1.9f, 1.4f, {0.1f, 0.2f, 0.83f, 0.9f}},
      {"past the right edge", 240.6f, 8.0f, 1.6f, 1.1f, {0, 0, 1, 1}},
  };
  Texture sprite = gfx_test::random_texture(150, 40, 41, gfx_test::AlphaMix::Sprite);
  Texture opaque = gfx_test::random_texture(150, 40, 42, gfx_test::AlphaMix::Opaque);
  opaque.has_alpha = false;
  Texture narrow = gfx_test::random_texture(5, 40, 43, gfx_test::AlphaMix::Any);  // fewer columns than one vector
  const Texture base = gfx_test::random_texture(300, 64, 44);
  for (const Case& c : cases) {
    for (const Texture* src : {&sprite, &opaque, &narrow}) {
      for (float rate : {1.0f, 0.7f}) {
        AffineDraw draw;
        draw.source = src;
        // The x scale is corrected by the source width, so the five-column texture covers as much
        // of the target as the wide ones: at 1.3, 150 / 5 * 1.3 = 39 per texel, and 5 * 39 = 195
        // pixels.
        const gfx::Mat4 m = placement(c.x, c.y, 0, c.scale_x * 150.0f / static_cast<float>(src->width), c.scale_y,
                                      src->width, src->height);
        const auto n = gfx::quad::invert_placement(m);
        ASSERT_TRUE(n);
        const auto bounds = gfx::quad::screen_bounds(m, base.width, base.height);
        ASSERT_TRUE(bounds) << c.what;
        draw.n = *n;
        draw.dest = *bounds;
        draw.uv = c.uv;
        draw.paint.blend_rate = rate;
        const auto setup = gfx::quad::row_blend_setup(false, draw, nullptr);
        ASSERT_TRUE(setup);
        // Without this the bytes could still match while the case for a constant v along the row
        // went untested.
        ASSERT_TRUE(setup->const_row) << c.what;
        const Texture want = render(base, *setup, reference_row);
        for (const gfx::quad::KernelForm& f : gfx::quad::kernel_forms()) {
          const Texture got = render(base, *setup, f.blend_row);
          ASSERT_EQ(gfx_test::first_difference(got, want), "")
              << f.name << ": " << c.what << ", width " << src->width << ", rate " << rate;
        }
      }
    }
  }
}

// The column sampler alone: every position of a call, in the texture, on
// its edges and beyond them, against the bilinear rule; a call it cannot
// take writes nothing.
TEST(QuadKernel, ColumnSamplesAreTheBilinearRule) {
  const Texture src = gfx_test::random_texture(70, 2, 51, gfx_test::AlphaMix::Any);
  // One call: texture width, position of the first pixel and step per pixel, both with 16 fraction
  // bits, and the pixel count.
  struct Call {
    int32_t w;
    int64_t sx, step;
    int32_t n;
  };
  const Call calls[] = {
      {70, 0, 65536, 64},                 // texel centres
      {70, 12345, 50411, 64},             // magnified
      {70, -98304, 40000, 64},            // starting before the first texel
      {70, -65536 - 1, 30000, 40},        // one position past the buffer's left end
      {70, 60 * 65536 + 777, 45000, 64},  // running past the last texel
      {70, 69 * 65536 + 500, 65536, 10},  // starting on the last texel
      {70, 80 * 65536, 3000, 20},         // wholly past the end
      {70, 3 * 65536 + 9, 131072, 33},    // the largest step
      {70, 69 * 65536, -131072, 35},      // the largest step backwards
      {70, 50 * 65536 + 3, -70001, 64},   // mirrored, into the left edge
      {70, 5 * 65536 + 200, 0, 64},       // one position throughout
      {70, -200000, 0, 13},               // one position, outside
      {7, 100, 20000, 64},                // a texture narrower than one vector
      {1, -30000, 9000, 64},              // a single column
      {70, 1000, 65536, 1},               // one pixel
  };
#if defined(__x86_64__) || defined(__i386__)
  // The sampler is expected to take these calls exactly when the processor has AVX2, and to refuse
  // all of them elsewhere.
  const bool wide = __builtin_cpu_supports("avx2");
#else
  const bool wide = false;
#endif
  for (const Call& c : calls) {
    // Rows 0 and 1 of the picture cut to the call's width.
    std::vector<uint8_t> rows(src.row(0), src.row(0) + c.w * 4);
    // The second row follows directly on the first, so the reference can read the buffer as a
    // picture c.w wide and 2 high.
    rows.insert(rows.end(), src.row(1), src.row(1) + c.w * 4);
    for (uint32_t fy : {0u, 1u, 128u, 255u}) {
      std::vector<uint8_t> got(static_cast<std::size_t>(c.n) * 4, 0xA5);
      const bool took =
          gfx::quad::sample_fixed_rows(rows.data(), rows.data() + c.w * 4, fy, c.w, c.sx, c.step, c.n, got.data());
      ASSERT_EQ(took, wide) << "sx " << c.sx << " step " << c.step;
      if (!took) {
        // A refusal must leave the buffer untouched, so that the caller can fall back without
        // cleaning up.
        EXPECT_EQ(got, std::vector<uint8_t>(got.size(), 0xA5));
        continue;
      }
      for (int32_t k = 0; k < c.n; ++k) {
        for (int ch = 0; ch < 4; ++ch) {
          // fy is in 256ths and the reference takes 65536ths, hence the factor 256; sy stays below
          // 65536, so rows 0 and 1 are the ones mixed.
          const uint32_t want = bilinear(rows.data(), c.w, 2, c.sx + k * c.step, int64_t{fy} * 256, ch);
          ASSERT_EQ(got[static_cast<std::size_t>(k) * 4 + ch], want)
              << "sx " << c.sx << " step " << c.step << " w " << c.w << " fy " << fy << " pixel " << k << " channel "
              << ch;
        }
      }
    }
  }
  // Calls it leaves to the caller: too long a step, too many pixels, none.
  std::vector<uint8_t> out(65 * 4, 1);
  // One past the largest step of two texels, 131072, in each direction; the calls below try 65
  // pixels against the limit of 64, an empty call, and a start whose texel index, 2^34, does not
  // fit 32 bits.
  EXPECT_FALSE(gfx::quad::sample_fixed_rows(src.row(0), src.row(1), 9, 70, 0, 131073, 8, out.data()));
  EXPECT_FALSE(gfx::quad::sample_fixed_rows(src.row(0), src.row(1), 9, 70, 0, -131073, 8, out.data()));
  EXPECT_FALSE(gfx::quad::sample_fixed_rows(src.row(0), src.row(1), 9, 70, 0, 65536, 65, out.data()));
  EXPECT_FALSE(gfx::quad::sample_fixed_rows(src.row(0), src.row(1), 9, 70, 0, 65536, 0, out.data()));
  EXPECT_FALSE(gfx::quad::sample_fixed_rows(src.row(0), src.row(1), 9, 70, int64_t{1} << 50, 65536, 8, out.data()));
  // All the refused calls share this buffer, so one comparison shows that none of them wrote.
  EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 1));
}

// Setup of a whole-texture draw with default paint. The result is dereferenced unchecked, so pass
// only arguments that give a setup, and keep src alive while it is used.
RowBlendSetup unclipped(const Texture& src, std::array<float, 9> n, gfx::quad::PixelRect dest, bool rgb = false) {
  AffineDraw draw;
  draw.source = &src;
  draw.n = n;
  draw.dest = dest;
  draw.uv = {0, 0, 1, 1};
  return *gfx::quad::row_blend_setup(rgb, draw, nullptr);
}

TEST(QuadKernel, CasesOfTheRules) {
  // A 4x4 texture unscaled at (10, 20): x 10..13 of rows 20..23, every
  // position on a texel centre, an opaque texture copied exactly.
  Texture src = gfx_test::random_texture(4, 4, 5, gfx_test::AlphaMix::Opaque);
  src.has_alpha = false;
  // At the centre of column 10, u = 0.25 * 10.5 - 2.5 = 0.125, which is texel 4 * 0.125 - 0.5 = 0.
  // The destination is wider than the quad, so the run's ends come from u and not from the
  // rectangle.
  const RowBlendSetup s = unclipped(src, {0.25f, 0, 0, 0, 0.25f, 0, -2.5f, -5.0f, 1}, {0, 20, 32, 24});
  EXPECT_TRUE(s.opaque_fast);
  EXPECT_EQ(s.step_x, 65536);
  for (const auto& f : gfx::quad::kernel_forms()) {
    Texture t = gfx_test::random_texture(32, 30, 6);
    const Texture before = t;
    for (int32_t k = 0; k < 4; ++k) {
      const gfx::quad::RowRun run = gfx::quad::row_run(s, k);
      EXPECT_EQ(run.xs, 10);
      EXPECT_EQ(run.xe, 14);
      EXPECT_EQ(run.sx, 0);
      EXPECT_EQ(run.sy, int64_t{k} * 65536);
      f.blend_row(s, k, t.row(20 + k));
    }
    for (int32_t y = 0; y < 30; ++y) {
      for (int32_t x = 0; x < 32; ++x) {
        const bool inside = x >= 10 && x < 14 && y >= 20 && y < 24;
        const uint8_t* want = inside ? src.row(y - 20) + (x - 10) * 4 : before.row(y) + x * 4;
        ASSERT_TRUE(std::equal(want, want + 4, t.row(y) + x * 4)) << f.name << " " << x << "," << y;
      }
    }
  }

  // Black and white magnified twice: 0, 64, 191, 255.
  const Texture bw = *gfx::texture::from_rgba(2, 1, {0, 0, 0, 255, 255, 255, 255, 255}, false);
  const RowBlendSetup twice = unclipped(bw, {0.25f, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 4, 1});
  EXPECT_EQ(twice.step_x, 32768);
  // The four positions are -0.25, 0.25, 0.75 and 1.25 texels. The outer two clamp to one texel,
  // the inner two weigh white by 64 and 192 of 256.
  EXPECT_EQ(gfx::quad::row_run(twice, 0).sx, -16384);
  for (const auto& f : gfx::quad::kernel_forms()) {
    std::vector<uint8_t> row(16, 7);
    f.blend_row(twice, 0, row.data());
    EXPECT_EQ(row, (std::vector<uint8_t>{0, 0, 0, 255, 64, 64, 64, 255, 191, 191, 191, 255, 255, 255, 255, 255}))
        << f.name;
  }

  // Run ends: u(x) = x / 8 over [0.25, 0.75) draws the pixel whose centre is
  // at u_min and not the one at u_max. Centres: x + 0.5 -> (x + 0.5) / 8.
  AffineDraw ends;
  const Texture wide = gfx_test::random_texture(8, 1, 9, gfx_test::AlphaMix::Opaque);
  ends.source = &wide;
  ends.n = {0.125f, 0, 0, 0, 1, 0, -0.0625f, 0, 1};  // centre of pixel x maps to x / 8
  ends.dest = {0, 0, 8, 1};
  ends.uv = {0.25f, 0, 0.75f, 1};
  const auto e = gfx::quad::row_blend_setup(false, ends, nullptr);
  const gfx::quad::RowRun run = gfx::quad::row_run(*e, 0);
  // Pixel 2 lies at 2 / 8 = 0.25 and is drawn; pixel 6 lies at 0.75 and is not. All these values
  // are exact in floats, so the ends are tested without rounding.
  EXPECT_EQ(run.xs, 2);
  EXPECT_EQ(run.xe, 6);
  // A vanishing slope: the whole row or nothing.
  const RowBlendSetup flat = unclipped(wide, {0, 0, 0, 0, 1, 0, 0.5f, 0, 1}, {3, 0, 7, 1});
  EXPECT_EQ(gfx::quad::row_run(flat, 0).xs, 3);
  EXPECT_EQ(gfx::quad::row_run(flat, 0).xe, 7);
  const RowBlendSetup outside = unclipped(wide, {0, 0, 0, 0, 1, 0, 1.5f, 0, 1}, {3, 0, 7, 1});
  // An empty run is any with xs >= xe; its exact ends are not fixed.
  EXPECT_GE(gfx::quad::row_run(outside, 0).xs, gfx::quad::row_run(outside, 0).xe);
  // An empty destination rectangle leaves the row alone.
  const RowBlendSetup none = unclipped(wide, {0.125f, 0, 0, 0, 1, 0, 0, 0, 1}, {5, 0, 5, 1});
  std::vector<uint8_t> row(32, 9);
  for (const auto& f : gfx::quad::kernel_forms()) f.blend_row(none, 0, row.data());
  EXPECT_EQ(row, std::vector<uint8_t>(32, 9));
}

TEST(QuadKernel, OffsetClipperLimitsRowsAndColumns) {
  const Texture src = gfx_test::random_texture(16, 16, 3, gfx_test::AlphaMix::Opaque);
  const Texture clip = gfx_test::random_texture(4, 3, 4, gfx_test::AlphaMix::Opaque);
  PartClipper c;
  c.texture = &clip;
  c.kind = ClipperKind::Offset;
  // Only the offset and the texture are set: the matrices stay at their defaults, so this also
  // holds the offset kind to working without them.
  c.offset_x = 6, c.offset_y = 5;
  AffineDraw d;
  d.source = &src;
  d.n = {1.0f / 16, 0, 0, 0, 1.0f / 16, 0, 0, 0, 1};
  d.dest = {0, 0, 16, 16};
  d.uv = {0, 0, 1, 1};
  const auto s = gfx::quad::row_blend_setup(false, d, &c);
  for (const auto& f : gfx::quad::kernel_forms()) {
    Texture t = gfx_test::random_texture(16, 16, 8);
    const Texture before = t;
    // Rows above and below the clipper are passed in too, and the kernel itself has to leave them
    // alone.
    for (int32_t y = 0; y < 16; ++y) f.blend_row(*s, y, t.row(y));
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 16; ++x) {
        const bool inside = x >= 6 && x < 10 && y >= 5 && y < 8;
        // Source and clipper are both opaque, so inside the 4 x 3 window the source bytes arrive
        // unchanged; outside it even the target's alpha must survive.
        const uint8_t* want = inside ? src.row(y) + x * 4 : before.row(y) + x * 4;
        ASSERT_TRUE(std::equal(want, want + 4, t.row(y) + x * 4)) << f.name << " " << x << "," << y;
      }
    }
  }
}

}  // namespace

}  // namespace quad_kernel_test
