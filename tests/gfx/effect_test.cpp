// Tests for the transition kernel: kinds against a plain scalar evaluation of
// their formulas, the end points, the number map, and the same bytes at any
// number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "gfx/draw.h"
#include "gfx/effect.h"
#include "gfx_test_util.h"

namespace effect_test {

namespace {

using gfx::Texture;
namespace effect = gfx::effect;
using Rgb = std::array<float, 3>;
constexpr float kPi = std::numbers::pi_v<float>;

// A plain evaluation of a kind at one pixel, written from the formulas one
// sample at a time. A and B sample the two pictures at normalised (s, t).
struct Scalar {
  // The pictures are held by reference, so both textures must outlive the Scalar.
  const Texture& from;
  const Texture& to;
  // W and H are the target's size in pixels, not that of either picture; sampling in normalised
  // coordinates lets pictures of other sizes fill the same target.
  float p, W, H;
  Rgb A(float s, float t) const {
    const gfx::Rgba c = gfx::texture::sample_bilinear(from, s, t);
    return {c[0], c[1], c[2]};
  }
  Rgb B(float s, float t) const {
    const gfx::Rgba c = gfx::texture::sample_bilinear(to, s, t);
    return {c[0], c[1], c[2]};
  }
  // t is not clamped. The bytes are later compared exactly, so this stays in float and in this
  // order of operations.
  static Rgb mix(Rgb a, Rgb b, float t) {
    Rgb o;
    for (int i = 0; i < 3; ++i) o[i] = a[i] + (b[i] - a[i]) * t;
    return o;
  }
  // Flooring keeps the result non-negative for a negative s as well: -0.25 gives 0.75.
  static float frac(float s) { return s - std::floor(s); }
  // A triangle over the progress: 0 at p = 0 and p = 1, 1 at p = 0.5, and 0.4 at p = 0.2. Effects
  // scaled by it vanish at both ends.
  float sv() const { return 1.0f - std::fabs(2.0f * p - 1.0f); }

  Rgb eval(int kind, int x, int y) const {
    // Samples are taken at pixel centres: x = 0 on a 40 pixel wide target gives u = 0.0125.
    const float px = x + 0.5f, py = y + 0.5f, u = px / W, v = py / H;
    switch (kind) {
      case 6: {
        const float n = std::floor(128.0f * sv());
        // Below one pixel there is no block, and the divisions by n below would divide by zero.
        if (n < 1.0f) return mix(A(u, v), B(u, v), p);
        // Shifts the grid so that a block edge falls on the screen centre: for W = 40 and n = 51
        // the edge lies at x = 20.
        const float ox = W / 2.0f - std::floor((W / 2.0f) / n) * n, oy = H / 2.0f - std::floor((H / 2.0f) / n) * n;
        const float qx = px - ox, qy = py - oy;
        // Goes back to the block's left edge, then half a block in, so a whole block shares one
        // sample. With W = 256 and n = 128, px = 100.5 becomes 64. At the border the centre can
        // lie off the picture: with W = 40 and n = 51, px = 0.5 becomes -5.5.
        const float uu = u - (qx - std::floor(qx / n) * n) / W + (n / 2.0f) / W;
        const float vv = v - (qy - std::floor(qy / n) * n) / H + (n / 2.0f) / H;
        return mix(A(uu, vv), B(uu, vv), p);
      }
      case 7: {
        // d is the distance below a line that runs from -210 at p = 0 to H at p = 1. Above the
        // line the new picture shows; below it each strip of 15 rows shows less of it with
        // distance, and none from d = 210 on. At d = 33, 2.2 <= 3 picks B; at d = 30, 2 <= 0 fails
        // and picks A.
        const float d = py - ((H + 210.0f) * p - 210.0f);
        return d / 15.0f <= d - std::floor(d / 15.0f) * 15.0f ? B(u, v) : A(u, v);
      }
      case 12: {
        const float t = std::clamp((py - ((H + 210.0f) * p - 210.0f)) / 210.0f, 0.0f, 1.0f);
        return mix(B(u, v), A(u, v), t);
      }
      case 14: {
        const float dx = px - W / 2.0f, dy = py - H / 2.0f;
        // A 40 x 30 target has a diagonal of 50, so R is 32.5.
        const float R = std::hypot(W, H) * 0.65f, d = std::hypot(dx, dy);
        const float angle = std::atan2(dy, dx) + kPi / 2.0f, sector = 2.0f * kPi / 5.0f;
        const float m = angle - std::floor(angle / sector) * sector;
        // The radius factor is 1 in the middle of each fifth of the circle and 0.382 at its edges,
        // which makes a five-pointed star with one tip towards larger y.
        const float shape = (1.0f - std::fabs(m - sector / 2.0f) / (sector / 2.0f)) * 0.618f + 0.382f;
        return p * R * shape >= d ? B(u, v) : A(u, v);
      }
      case 24: {
        const float bx = std::floor(px / 16.0f), by = std::floor(py / 16.0f);
        // The hash depends on the block alone, so 16 pixel blocks switch whole. The large factor
        // magnifies the last bits of sin, so working in double would give other values.
        return p > frac(std::sin(12.9898f * bx + 78.233f * by) * 43758.5453f) ? B(u, v) : A(u, v);
      }
      case 31: {
        // The shift reaches 100 rows at p = 0.5, more than the 30 rows of the test target, so sy
        // often leaves 0..1 and the sampler's edge handling counts.
        const float sy = (py + 100.0f * sv() * std::sin(px / 10.0f - 24.0f * p)) / H;
        return mix(A(u, sy), B(u, sy), p);
      }
      case 35: {
        // p is part of the hash, so the noise differs at each step of the transition.
        const float n = frac(std::sin(12.9898f * u + 78.233f * v + 81.2463f * p) * 43758.5453f);
        return p < 0.5f ? mix(A(u, v), {n, n, n}, 2.0f * p) : mix(B(u, v), {n, n, n}, 2.0f * (1.0f - p));
      }
      case 36: {
        // The floor on q keeps the fold from collapsing: at q = 0, k would be 1 and c zero
        // everywhere, so ta and tc would both be 1 and the two pictures would add up.
        const float q = std::max(p, 0.01f), k = 1.0f - 2.0f * q;
        const bool box = px > k * W && py > k * H;
        // The sign of c tells the side of the fold, the line from (kW, H) to (W, kH). For p = 0.2
        // on 40 x 30 it runs from (24, 30) to (40, 18).
        const float c = (W - k * W) * (py - H) - (k * H - H) * (px - k * W);
        // On screen exactly one weight is 1: tc past the fold, tb for the turned corner, which
        // shows A mirrored both ways, and ta for the rest.
        const float tc = c >= 0 ? 1.0f : 0.0f, ta = box ? 0.0f : 1.0f, tb = (1 - ta) * (1 - tc);
        const Rgb f = A((W - (px - k * W)) / W, (H - (py - k * H)) / H), a = A(u, v), b = B(u, v);
        Rgb o;
        for (int i = 0; i < 3; ++i) o[i] = (ta * a[i] + tb * f[i]) + tc * b[i];
        return o;
      }
      case 51: {
        // The blurred cross-fade: pairs at odd steps along two slanted lines.
        const auto m = [&](float sx, float sy) { return mix(A(sx / W, sy / H), B(sx / W, sy / H), p); };
        const float R = sv() * 100.0f * 0.5f;
        Rgb acc = m(px, py);
        for (float& c : acc) c *= 0.007978845f;
        // w and f are set once for both lines: the second line goes on with the weights the first
        // ended on, so the order of the directions matters.
        float wsum = 0.007978845f, w = 0.00797725f, f = 0.9994002f;
        if (R >= 1.0f) {
          for (const auto& dir : {std::array<float, 2>{0.25f, 0.75f}, std::array<float, 2>{0.75f, 0.25f}}) {
            // At p = 0.2 R is 20, so d takes 1, 3, up to 19: ten pairs on each line.
            for (int d = 1; d <= R; d += 2) {
              const Rgb lo = m(px - dir[0] * d, py - dir[1] * d), hi = m(px + dir[0] * d, py + dir[1] * d);
              for (int i = 0; i < 3; ++i) acc[i] += (lo[i] + hi[i]) * w;
              wsum += 2.0f * w;
              w *= f;
              f *= 0.9996001f;
            }
          }
        }
        // Dividing by the weights actually used keeps the brightness steady whatever R is; with no
        // pairs it gives back the plain cross-fade.
        return {acc[0] / wsum, acc[1] / wsum, acc[2] / wsum};
      }
      case 50: {
        // Blur out: a Gaussian run along two slanted lines, weights by a running ratio.
        const float S = 50.0f * p;
        const float centre = 1.0f / (50.0f * std::sqrt(2.0f * kPi));
        Rgb sum = A(u, v);
        for (float& c : sum) c *= centre;
        // As in the blurred cross-fade, w and r run on from the first line into the second.
        float total = centre, w = 0.0079773f, r = std::exp(-3.0f / 5000.0f);
        if (S >= 1.0f) {
          for (const auto& o : {std::array<float, 2>{0.25f, 0.75f}, std::array<float, 2>{0.75f, 0.25f}}) {
            for (int k = 1; k <= S; ++k) {
              const Rgb lo = A((px - o[0] * k) / W, (py - o[1] * k) / H),
                        hi = A((px + o[0] * k) / W, (py + o[1] * k) / H);
              for (int i = 0; i < 3; ++i) sum[i] += (lo[i] + hi[i]) * w;
              total += 2.0f * w;
              w *= r;
              r *= std::exp(-2.0f / 5000.0f);
            }
          }
        }
        const Rgb blurred{sum[0] / total, sum[1] / total, sum[2] / total};
        // Only the old picture is blurred. The new one comes in late: at p = 0.5 its share is
        // 0.125.
        return mix(blurred, B(u, v), p * p * p);
      }
      case 55: {
        const float a = 160.0f * sv(), ph = 8.0f * kPi * p;
        const float da = a * std::sin(py * kPi / 180.0f - kPi + ph),
                    db = a * std::sin(py * kPi / 360.0f + kPi / 2.0f + ph);
        // Both pictures wrap round at the edges and scroll vertically together by p.
        const Rgb ca = A(frac((px + da) / W), frac(v + p)), cb = B(frac((px - db) / W), frac(v + p));
        Rgb o;
        // The weights need not sum to 1: at p = 0.5 they are 0.25 and 0.5, so the picture darkens
        // midway.
        for (int i = 0; i < 3; ++i) o[i] = ca[i] * ((1.0f - p) * (1.0f - p)) + cb[i] * p;
        return o;
      }
      // Kinds 1 and 70 of the list below end here, which pins the plain cross-fade for a number
      // without a formula of its own.
      default: return mix(A(u, v), B(u, v), p);
    }
  }
};

Texture run(int kind, float p, const Texture& from, const Texture& to, int threads, int w = 40, int h = 30) {
  gfx::WorkerPool pool(threads);
  // No byte of the fill is 0 or 255, so a pixel the kernel left unwritten fails the alpha check.
  Texture dst = gfx::texture::new_filled(w, h, 0x12345678);
  effect::pixel_kernel(dst, from, to, kind, p, pool);
  return dst;
}

TEST(Transition, KindsMatchAPlainEvaluation) {
  // The second picture differs in size from the target, so its samples fall between pixels.
  const Texture from = gfx_test::random_texture(40, 30, 1), to = gfx_test::random_texture(23, 17, 2);
  for (int kind : {1, 6, 7, 12, 14, 24, 31, 35, 36, 50, 51, 55, 70}) {
    // The values take in both ends, where the blurs and waves vanish, and both halves of the noise
    // kind.
    for (float p : {0.0f, 0.2f, 0.5f, 0.73f, 1.0f}) {
      const Texture got = run(kind, p, from, to, 2);
      const Scalar s{from, to, p, 40.0f, 30.0f};
      for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
          const Rgb c = s.eval(kind, x, y);
          const uint8_t* d = got.row(y) + x * 4;
          for (int i = 0; i < 3; ++i)
            ASSERT_EQ(d[i], gfx::draw::to_byte(c[static_cast<std::size_t>(i)]))
                << "kind " << kind << " p " << p << " at " << x << "," << y;
          ASSERT_EQ(d[3], 255);
        }
      }
    }
  }
}

TEST(Transition, EndPoints) {
  const Texture from = gfx_test::random_texture(40, 30, 5), to = gfx_test::random_texture(40, 30, 6);
  // Alpha is left out because the kernel writes 255 whatever the pictures hold.
  const auto same_colour = [](const Texture& a, const Texture& b) {
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
      if (i % 4 != 3 && a.pixels[i] != b.pixels[i]) return false;
    return true;
  };
  // Kind 14 is tested only at 0: at p = 1 the star's edge towards a corner pixel of 40 x 30 is
  // about 22 pixels out, while that pixel is about 24 away, so the old picture still shows there.
  for (int kind : {1, 2, 11, 19, 40, 41, 12, 45, 14, 16, 43, 0, 99}) {
    EXPECT_TRUE(same_colour(run(kind, 0, from, to, 1), from)) << "kind " << kind << " at 0";
  }
  for (int kind : {1, 2, 11, 19, 40, 41, 12, 45, 15, 17, 43, 0, 99}) {
    EXPECT_TRUE(same_colour(run(kind, 1, from, to, 1), to)) << "kind " << kind << " at 1";
  }
  // The peel at 0 is the peel at 0.01; the mosaic below 1/256 is a plain cross-fade.
  EXPECT_EQ(run(36, 0, from, to, 1).pixels, run(36, 0.01f, from, to, 1).pixels);
  // 128 * 0.006 = 0.768 floors to a block size of 0.
  EXPECT_EQ(run(6, 0.003f, from, to, 1).pixels, run(1, 0.003f, from, to, 1).pixels);
}

TEST(Transition, SoftWipeBandAndMosaicBlocks) {
  // 480 rows at p = 0.5: rows above 135 show the new picture, rows from 345 the old.
  const Texture from = gfx::texture::new_opaque(4, 480, 0x000000), to = gfx::texture::new_opaque(4, 480, 0xFFFFFF);
  const Texture wipe = run(12, 0.5f, from, to, 2, 4, 480);
  EXPECT_EQ(wipe.row(134)[0], 255);
  // The centre of row 136 is 1.5 rows into the 210 row ramp, which gives about 253.
  EXPECT_LT(wipe.row(136)[0], 255);
  EXPECT_GT(wipe.row(344)[0], 0);
  EXPECT_EQ(wipe.row(345)[0], 0);

  // At p = 0.5 the blocks are 128 pixels with a corner on the screen centre:
  // every pixel of a block shows the block's centre sample.
  const Texture a = gfx_test::random_texture(256, 256, 7), b = gfx_test::random_texture(256, 256, 8);
  const Texture mosaic = run(6, 0.5f, a, b, 2, 256, 256);
  for (int y : {0, 64, 127}) {
    for (int x : {0, 100, 127}) EXPECT_EQ(gfx::texture::get_pixel(mosaic, x, y), gfx::texture::get_pixel(mosaic, 0, 0));
    EXPECT_EQ(gfx::texture::get_pixel(mosaic, 128 + y, y), gfx::texture::get_pixel(mosaic, 255, 0));
  }
}

TEST(Transition, NumbersAndDegenerateTargets) {
  // Numbers inside the range can map to 0 too, as 53 and 58 do, not just those beyond its ends.
  EXPECT_EQ(effect::transition_kind(53), 0);
  EXPECT_EQ(effect::transition_kind(0), 0);
  EXPECT_EQ(effect::transition_kind(61), 0);
  EXPECT_EQ(effect::transition_kind(-4), 0);
  EXPECT_EQ(effect::transition_kind(55), 55);
  EXPECT_EQ(effect::transition_kind(52), 52);
  EXPECT_EQ(effect::transition_kind(58), 0);
  EXPECT_EQ(effect::transition_kind(60), 60);

  gfx::WorkerPool pool(2);
  Texture empty = gfx::texture::new_transparent(0, 5);
  // Cleared by hand so that the check below shows the kernel left the flag alone.
  empty.pixels.dirty = false;
  const Texture from = gfx_test::random_texture(3, 3, 1);
  effect::pixel_kernel(empty, from, from, 1, 0.5f, pool);
  EXPECT_TRUE(empty.pixels.empty());
  EXPECT_FALSE(empty.pixels.dirty);
  // Empty pictures sample as transparent black.
  Texture dst = gfx::texture::new_filled(2, 2, 0x55555555);
  // At p = 0 the whole weight is on the empty picture, yet the alpha written is still 255.
  effect::pixel_kernel(dst, gfx::texture::new_transparent(0, 0), from, 1, 0.0f, pool);
  EXPECT_EQ(dst.pixels, (std::vector<uint8_t>{0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
}

// Every kind gives the same bytes on one, two and eight threads.
TEST(Transition, SameBytesAtAnyThreadCount) {
  const Texture from = gfx_test::random_texture(48, 36, 11), to = gfx_test::random_texture(31, 40, 12);
  gfx::WorkerPool one(1), two(2), eight(8);
  EXPECT_EQ(one.threads(), 1);
  EXPECT_EQ(eight.threads(), 8);
  // The range includes numbers that map to 0, so their fallback is compared across thread counts
  // as well.
  for (int kind = 0; kind <= 61; ++kind) {
    Texture a = gfx::texture::new_opaque(64, 48, 0), b = a, c = a;
    effect::pixel_kernel(a, from, to, kind, 0.37f, one);
    effect::pixel_kernel(b, from, to, kind, 0.37f, two);
    effect::pixel_kernel(c, from, to, kind, 0.37f, eight);
    ASSERT_EQ(a.pixels, b.pixels) << "kind " << kind;
    ASSERT_EQ(a.pixels, c.pixels) << "kind " << kind;
  }
}

}  // namespace

}  // namespace effect_test
