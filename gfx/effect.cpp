// The transition kernel: one formula per effect kind, computed per pixel in
// single precision, rows in parallel.
#include "gfx/effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "gfx/draw.h"
#include "gfx/float_rows.h"

namespace gfx::effect {

namespace {

using Rgb = std::array<float, 3>;
// Renders one frame of a transition from one picture to another at progress p. pixel_kernel splits
// the target's rows over the pool: plain cross-fades run through float rows with column positions
// worked out once, and other kinds go through Kernel::pixel, which picks a formula by number.
// Tasks share the kernel and both pictures read-only and write only their own rows. Most motion
// and blur strengths hang on a value that is 0 at both ends and 1 halfway, so such effects start
// on the old picture and end on the new one.
constexpr float kPi = std::numbers::pi_v<float>;
// The band, in pixels, over which the blinds and soft wipes move in and out of view.
constexpr float kWipeBand = 210.0f;
// The height of one band of the blinds.
constexpr float kBlindBand = 15.0f;

// Negative input wraps round too: -0.25 gives 0.75. The wave formulas use this to tile a picture
// past its edges.
float frac(float s) { return s - std::floor(s); }
float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

Rgb rgb(const Rgba& c) { return {c[0], c[1], c[2]}; }
Rgb mix(const Rgb& a, const Rgb& b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}
Rgb add(const Rgb& a, const Rgb& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Rgb scale(const Rgb& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// A hash with no state: the same inputs give the same grain, so a frame drawn twice is identical,
// in whatever order the threads take the rows.
float noise(float a, float b, float c) {
  return frac(std::sin(12.9898f * a + 78.233f * b + 81.2463f * c) * 43758.5453f);
}

// Holds references, so both pictures must outlive it. It is filled by position in pixel_kernel, so
// the order of the fields matters: w and h are the target's size, and s is 1 - |2p - 1|, which at
// p 0.25 is 0.5.
struct Kernel {
  const Texture& from;
  const Texture& to;
  int32_t kind;
  float p, w, h, s;

  // Positions are fractions of the picture, so pictures of other sizes are stretched over the
  // target.
  Rgb a(float u, float v) const { return rgb(texture::sample_bilinear(from, u, v)); }
  Rgb b(float u, float v) const { return rgb(texture::sample_bilinear(to, u, v)); }
  Rgb fade(float u, float v, float t) const { return mix(a(u, v), b(u, v), t); }

  // Kinds 7 to 9: whether a pixel at position q of an axis of length n shows the new picture.
  bool blind_shows_new(float q, float n) const {
    // The edge runs from -210 at p 0 to n at p 1. Behind it (d <= 0) all is new and from 210
    // pixels ahead all is old. Between them each 15-pixel strip is partly open: at d 32 the test
    // is 2.13 <= 2, still old, and at d 33 it is 2.2 <= 3, new.
    const float d = q - ((n + kWipeBand) * p - kWipeBand);
    return d / kBlindBand <= d - std::floor(d / kBlindBand) * kBlindBand;
  }

  Rgb motion_blur(float px, float py, float u, float v, bool vertical) const {
    // Eases the fade out: p 0.5 already shows 0.75 of the new picture.
    const float e = 1.0f - (p - 1.0f) * (p - 1.0f);
    const float sn = std::sin(kPi * p);
    // The fourth power keeps the blur short near the ends. At width 800 the reach is 100 pixels at
    // p 0.25 and 400 at p 0.5.
    const float r = sn * sn * sn * sn * (vertical ? h : w) * 0.5f;
    Rgb sum = fade(u, v, e);
    float count = 1.0f;
    if (r >= 1.0f) {
      // Steps over odd offsets only, halving the work; a reach of 400 still takes 200 pairs, each
      // sample reading both pictures.
      for (int64_t k = 1; static_cast<float>(k) <= r; k += 2) {
        const float kf = static_cast<float>(k);
        if (vertical) {
          sum = add(sum, fade(u, (py + kf) / h, e));
          sum = add(sum, fade(u, (py - kf) / h, e));
        } else {
          sum = add(sum, fade((px + kf) / w, v, e));
          sum = add(sum, fade((px - kf) / w, v, e));
        }
        count += 2.0f;
      }
    }
    return {sum[0] / count, sum[1] / count, sum[2] / count};
  }

  Rgb soft_wipe(float q, float n, float u, float v, bool from_end) const {
    // t is the share of the old picture. With n 790 and p 0.5 the edge is at 290: position 290 is
    // all new, 395 is half and 500 is all old. from_end runs the same ramp from the far side.
    const float t = from_end ? 1.0f - clamp01((q - ((1.0f - p) * (n + kWipeBand) - kWipeBand)) / kWipeBand)
                             : clamp01((q - ((n + kWipeBand) * p - kWipeBand)) / kWipeBand);
    return mix(b(u, v), a(u, v), t);
  }

  Rgb star(float px, float py, float u, float v, float points, bool growing) const {
    const float dx = px - w / 2.0f, dy = py - h / 2.0f;
    const float r = std::hypot(w, h) * 0.65f;
    const float d = std::hypot(dx, dy);
    const float angle = std::atan2(dy, dx) + kPi / 2.0f;
    const float sector = 2.0f * kPi / points;
    // Folds the angle into one sector, so one point's outline serves them all. The shape is 1 at
    // the sector's middle, the tip, and 0.382 at its borders, the notches.
    const float m = angle - std::floor(angle / sector) * sector;
    const float shape = (1.0f - std::fabs(m - sector / 2.0f) / (sector / 2.0f)) * 0.618f + 0.382f;
    // Growing shows the new picture inside a widening star; otherwise the old picture stays inside
    // a shrinking one.
    const bool show_new = growing ? p * r * shape >= d : (1.0f - p) * r * shape < d;
    return show_new ? b(u, v) : a(u, v);
  }

  Rgb blur_out(float px, float py, float u, float v) const {
    const float strength = 50.0f * p;
    const float centre = 1.0f / (50.0f * std::sqrt(2.0f * kPi));
    Rgb sum = scale(a(u, v), centre);
    float total = centre;
    if (strength >= 1.0f) {
      // Gaussian weights by recurrence, without an exp per sample: exponents go 1, 4, 9 over 5000,
      // so each ratio is the last one times exp(-2 / 5000). Weight and ratio carry on into the
      // second direction, which therefore counts for less.
      float wk = 0.0079773f;
      float ratio = std::exp(-3.0f / 5000.0f);
      const float step = std::exp(-2.0f / 5000.0f);
      for (int run = 0; run < 2; ++run) {
        const float ox = run == 0 ? 0.25f : 0.75f, oy = run == 0 ? 0.75f : 0.25f;
        for (int64_t k = 1; static_cast<float>(k) <= strength; ++k) {
          const float kf = static_cast<float>(k);
          const Rgb pair = add(a((px - ox * kf) / w, (py - oy * kf) / h), a((px + ox * kf) / w, (py + oy * kf) / h));
          sum = add(sum, scale(pair, wk));
          total += 2.0f * wk;
          wk = wk * ratio;
          ratio = ratio * step;
        }
      }
    }
    // The cube holds the new picture back while the blur builds: at p 0.5 its share is 0.125.
    const float p3 = p * p * p;
    return mix({sum[0] / total, sum[1] / total, sum[2] / total}, b(u, v), p3);
  }

  Rgb double_wave(float px, float py, float v, float amplitude, bool scroll) const {
    const float am = amplitude * s, ph = 8.0f * kPi * p;
    const float da = am * std::sin(py * kPi / 180.0f - kPi + ph);
    const float db = am * std::sin(py * kPi / 360.0f + kPi / 2.0f + ph);
    const float row = scroll ? frac(v + p) : frac(v);
    const Rgb ca = a(frac((px + da) / w), row), cb = b(frac((px - db) / w), row);
    // The weights add up to 1 only at the ends; at p 0.5 they are 0.25 and 0.5, so the picture
    // dims midway.
    return add(scale(ca, (1.0f - p) * (1.0f - p)), scale(cb, p));
  }

  Rgb pixel(int32_t x, int32_t y) const {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const float u = px / w, v = py / h;
    switch (kind) {
      case 6: {
        const float n = std::floor(128.0f * s);
        // A block size of 0 would divide by zero below, so near both ends the mosaic gives way to
        // a plain fade.
        if (n < 1.0f) return fade(u, v, p);
        // Shifts the grid so that a block corner falls on the picture's centre: width 800 with
        // blocks of 128 gives 400 - 3 * 128 = 16.
        const float ox = w / 2.0f - std::floor((w / 2.0f) / n) * n, oy = h / 2.0f - std::floor((h / 2.0f) / n) * n;
        const float qx = px - ox, qy = py - oy;
        // Takes off the pixel's place within its block and adds half a block, so a whole block
        // samples one point, its centre.
        const float su = u - (qx - std::floor(qx / n) * n) / w + (n / 2.0f) / w;
        const float sv = v - (qy - std::floor(qy / n) * n) / h + (n / 2.0f) / h;
        return fade(su, sv, p);
      }
      case 7: return blind_shows_new(py, h) ? b(u, v) : a(u, v);
      case 8: return blind_shows_new(px, w) ? b(u, v) : a(u, v);
      case 9: return blind_shows_new(px, w) && blind_shows_new(py, h) ? b(u, v) : a(u, v);
      case 10:
      case 30:
      case 52: {
        const float z = 0.25f * s, rot = kind == 10 ? 0.0f : 0.35f * s;
        Rgb sum{0, 0, 0};
        // Nine samples with t from -0.5 to 0.5 smear the zoom, and for kinds 30 and 52 the turn,
        // evenly about the centre; hence the ninth at the end.
        for (int i = 0; i <= 8; ++i) {
          const float t = static_cast<float>(i) * 0.125f - 0.5f;
          const float sc = 1.0f - z * t, angle = t * rot;
          const float cs = std::cos(angle), sn = std::sin(angle);
          const float su = ((u - 0.5f) * cs - (v - 0.5f) * sn) * sc + 0.5f;
          const float sv = ((v - 0.5f) * cs + (u - 0.5f) * sn) * sc + 0.5f;
          sum = add(sum, fade(su, sv, p));
        }
        return scale(sum, 1.0f / 9.0f);
      }
      case 11:
      case 40: return motion_blur(px, py, u, v, false);
      case 19:
      case 41: return motion_blur(px, py, u, v, true);
      case 12: return soft_wipe(py, h, u, v, false);
      case 13: return soft_wipe(py, h, u, v, true);
      case 45: return soft_wipe(px, w, u, v, false);
      case 46: return soft_wipe(px, w, u, v, true);
      case 14: return star(px, py, u, v, 5.0f, true);
      case 15: return star(px, py, u, v, 5.0f, false);
      case 16: return star(px, py, u, v, 6.0f, true);
      case 17: return star(px, py, u, v, 6.0f, false);
      case 18:
      case 42: {
        const Rgba nb = texture::sample_bilinear(to, u, v);
        // The new picture's alpha sets the timing: where it is 1 the change is complete at p 0.83,
        // and where it is 0 it starts only at p 0.17.
        const float t = clamp01(1.2f * p - 0.2f * (1.0f - nb[3]));
        return mix(a(u, v), rgb(nb), t);
      }
      case 24: {
        const float bx = std::floor(px / 16.0f), by = std::floor(py / 16.0f);
        // The hash leaves p out, so a 16-pixel block keeps its threshold and stays new once it has
        // switched.
        return p > frac(std::sin(12.9898f * bx + 78.233f * by) * 43758.5453f) ? b(u, v) : a(u, v);
      }
      case 31: {
        const float sy = (py + 100.0f * s * std::sin(px / 10.0f - 24.0f * p)) / h;
        return fade(u, sy, p);
      }
      case 39: {
        const float sx = (px + 100.0f * s * std::sin(py / 10.0f - 24.0f * p)) / w;
        return fade(sx, v, p);
      }
      case 34:
      case 38:
      case 47:
      case 49:
      case 51: return blur_blend_sample(from, to, px, py, w, h, p);
      case 35:
      case 37: {
        const float n = noise(u, v, p);
        const Rgb tint = kind == 35 ? Rgb{n, n, n} : Rgb{n, 0.888f * n, 0.691f * n};
        // Both halves reach pure noise at p 0.5, so the switch of picture there is hidden.
        return p < 0.5f ? mix(a(u, v), tint, 2.0f * p) : mix(b(u, v), tint, 2.0f * (1.0f - p));
      }
      case 36: {
        // A corner fold whose line joins (k * w, h) and (w, k * h); at p 0.5 it runs between
        // opposite corners. The floor of 0.01 keeps k below 1, where both ends of the line would
        // meet in one point.
        const float q = std::max(p, 0.01f), k = 1.0f - 2.0f * q;
        const bool in_box = px > k * w && py > k * h;
        const float c = (w - k * w) * (py - h) - (k * h - h) * (px - k * w);
        // Weights of 0 or 1 pick one layer: the old picture outside the box, the new one beyond
        // the fold line, and between them the old picture mirrored on both axes.
        const float tc = c >= 0.0f ? 1.0f : 0.0f, ta = in_box ? 0.0f : 1.0f, tb = (1.0f - ta) * (1.0f - tc);
        const Rgb f = a((w - (px - k * w)) / w, (h - (py - k * h)) / h);
        return add(add(scale(a(u, v), ta), scale(f, tb)), scale(b(u, v), tc));
      }
      case 50: return blur_out(px, py, u, v);
      case 55: return double_wave(px, py, v, 160.0f, true);
      case 60: return double_wave(px, py, v, 80.0f, false);
      default: return fade(u, v, p);
    }
  }
};

// Kinds with a formula of their own; every other kind is a plain cross-fade,
// whose sample positions depend on the column or the row alone, so those are
// computed once per column and per row with the per-pixel operations.
constexpr int32_t kOwnFormula[] = {6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 24, 30, 31, 34,
                                   35, 36, 37, 38, 39, 40, 41, 42, 45, 46, 47, 49, 50, 51, 52, 55, 60};
bool is_cross_fade(int32_t kind) {
  // The list has to agree with the cases of Kernel::pixel: a kind with a case but no entry here
  // would be drawn as a plain fade without its formula ever running.
  return std::find(std::begin(kOwnFormula), std::end(kOwnFormula), kind) == std::end(kOwnFormula);
}

void write_rgb(uint8_t* d, const Rgb& c) {
  d[0] = draw::to_byte(c[0]);
  d[1] = draw::to_byte(c[1]);
  d[2] = draw::to_byte(c[2]);
  d[3] = 255;
}

}  // namespace

// Numbers without a kind become 0, which has no formula and so is drawn as the plain cross-fade.
int32_t transition_kind(int32_t number) {
  if (number < 1 || number > 60) return 0;
  if (number == 53 || number == 54 || (number >= 56 && number <= 59)) return 0;
  return number;
}

std::array<float, 3> blur_blend_sample(const Texture& from, const Texture& to, float x, float y, float w, float h,
                                       float p) {
  // The reach in pixels, 0 at both ends and 50 at p 0.5; below 1 just the centre sample counts.
  const float r = (1.0f - std::fabs(2.0f * p - 1.0f)) * 100.0f * 0.5f;
  const auto mixed = [&](float sx, float sy) {
    return mix(rgb(texture::sample_bilinear(from, sx / w, sy / h)), rgb(texture::sample_bilinear(to, sx / w, sy / h)),
               p);
  };
  // 1 / (50 sqrt(2 pi)): the centre weight of a Gaussian of standard deviation 50.
  constexpr float kCentre = 0.007978845f;
  Rgb acc = scale(mixed(x, y), kCentre);
  float wsum = kCentre;
  if (r >= 1.0f) {
    float wk = 0.00797725f, f = 0.9994002f;
    const float dirs[2][2] = {{0.25f, 0.75f}, {0.75f, 0.25f}};
    for (const auto& dir : dirs) {
      for (int64_t d = 1; static_cast<float>(d) <= r; d += 2) {
        const float df = static_cast<float>(d);
        acc =
            add(acc, scale(add(mixed(x - dir[0] * df, y - dir[1] * df), mixed(x + dir[0] * df, y + dir[1] * df)), wk));
        // Tracks the weights actually used, so the final division keeps an even colour unchanged
        // at every reach.
        wsum += 2.0f * wk;
        wk = wk * f;
        f = f * 0.9996001f;
      }
    }
  }
  return {acc[0] / wsum, acc[1] / wsum, acc[2] / wsum};
}

// Neither picture may be dst, because tasks read them while other rows are being written. The row
// tasks capture locals by reference, so for_rows must not return before the last row is done.
void pixel_kernel(Texture& dst, const Texture& from, const Texture& to, int32_t kind, float p, WorkerPool& pool) {
  if (dst.empty() || !texture::begin_write(dst)) return;
  const Kernel k{from,
                 to,
                 kind,
                 p,
                 static_cast<float>(dst.width),
                 static_cast<float>(dst.height),
                 1.0f - std::fabs(2.0f * p - 1.0f)};
  // An empty picture has no size to build column axes from, so it goes through the per-pixel path
  // instead.
  if (is_cross_fade(kind) && !from.empty() && !to.empty()) {
    // Column axes of both pictures, shared read-only by every row; each task
    // keeps its own float rows.
    std::vector<float_rows::Column> ca(static_cast<std::size_t>(dst.width)), cb(ca.size());
    for (int32_t x = 0; x < dst.width; ++x) {
      const float u = (static_cast<float>(x) + 0.5f) / k.w;
      ca[static_cast<std::size_t>(x)] = float_rows::column(texture::bilinear_axis(u, from.width), from.width);
      cb[static_cast<std::size_t>(x)] = float_rows::column(texture::bilinear_axis(u, to.width), to.width);
    }
    pool.for_rows(dst.height, [&](int32_t first, int32_t last) {
      float_rows::RowCache cache_a(from), cache_b(to);
      const float_rows::Vec4 t = float_rows::splat(p);
      for (int32_t y = first; y < last; ++y) {
        const float v = (static_cast<float>(y) + 0.5f) / k.h;
        const float_rows::RowPair ra =
            float_rows::row_pair(cache_a, texture::bilinear_axis(v, from.height), from.height);
        const float_rows::RowPair rb = float_rows::row_pair(cache_b, texture::bilinear_axis(v, to.height), to.height);
        uint8_t* d = dst.row(y);
        for (std::size_t x = 0; x < ca.size(); ++x, d += 4) {
          const float_rows::Vec4 a = float_rows::sample(ra, ca[x]), b = float_rows::sample(rb, cb[x]);
          const uint32_t px = float_rows::to_bytes(a + (b - a) * t);
          // Only the three colour bytes are taken from the packed pixel; alpha is then set to
          // opaque, as write_rgb does.
          std::memcpy(d, &px, 3);
          d[3] = 255;
        }
      }
    });
  } else {
    pool.for_rows(dst.height, [&](int32_t first, int32_t last) {
      for (int32_t y = first; y < last; ++y) {
        uint8_t* d = dst.row(y);
        for (int32_t x = 0; x < dst.width; ++x, d += 4) write_rgb(d, k.pixel(x, y));
      }
    });
  }
  dst.pixels.dirty = true;
}

}  // namespace gfx::effect
