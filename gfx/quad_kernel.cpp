// The scan-line kernel: the covered run of a row, its 16.16 start positions
// and the row loops.
#include "gfx/quad_kernel.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"

namespace gfx::quad {

namespace {

// The four bytes of a pixel as two 64-bit words of two 32-bit lanes: red with
// blue, green with alpha. A bilinear sum of 8-bit values with weights summing
// to 65536 stays below 2^24 in each lane, so the lanes never carry into each
// other and one multiplication serves two channels.
inline uint64_t lanes_rb(const uint8_t* p) { return p[0] | static_cast<uint64_t>(p[2]) << 32; }
inline uint64_t lanes_ga(const uint8_t* p) { return p[1] | static_cast<uint64_t>(p[3]) << 32; }
constexpr uint64_t kHalfLanes = 32768ull | 32768ull << 32;

struct Weights {
  uint64_t w00, w10, w01, w11;
};
inline Weights weights(uint32_t fx, uint32_t fy) {
  return {static_cast<uint64_t>((256 - fx) * (256 - fy)), static_cast<uint64_t>(fx * (256 - fy)),
          static_cast<uint64_t>((256 - fx) * fy), static_cast<uint64_t>(fx * fy)};
}

// A skipped pixel: under source-over on a texture that keeps alpha, its
// alpha byte becomes 0.
inline void skip(const RowBlendSetup& s, uint8_t* d) {
  if (s.draw_filter == 0 && !s.rgb_storage) d[3] = 0;
}

// The bilinear alpha of one axis pair from alpha bytes.
inline uint32_t bilinear_alpha(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11,
                               uint32_t fx, uint32_t fy) {
  const uint32_t a00 = p00[3], a10 = p10[3], a01 = p01[3], a11 = p11[3];
  if ((a00 | a10 | a01 | a11) == 0) return 0;
  if ((a00 & a10 & a01 & a11) == 255) return 255;
  return ((256 - fx) * (256 - fy) * a00 + fx * (256 - fy) * a10 + (256 - fx) * fy * a01 + fx * fy * a11 + 32768) >> 16;
}

// Steps 2 to 6 of the pixel rule: the source sample from the rows r0 and r1
// at column axis ax, the mask m (1..255), the tables and the blend.
inline void blend_sample(const RowBlendSetup& s, uint8_t* d, const uint8_t* r0, const uint8_t* r1, uint32_t fy,
                         SampleAxis ax, uint32_t m) {
  const uint8_t* p00 = r0 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p10 = r0 + static_cast<std::size_t>(ax.i1) * 4;
  const uint8_t* p01 = r1 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p11 = r1 + static_cast<std::size_t>(ax.i1) * 4;
  if ((p00[3] | p10[3] | p01[3] | p11[3]) == 0) return skip(s, d);
  const Weights w = weights(ax.f, fy);
  const uint64_t ga =
      (lanes_ga(p00) * w.w00 + lanes_ga(p10) * w.w10 + lanes_ga(p01) * w.w01 + lanes_ga(p11) * w.w11 + kHalfLanes) >>
      16;
  uint32_t a = static_cast<uint32_t>(ga >> 32) & 255;
  if (s.tables.alpha8_ready) a = s.tables.alpha8[a];
  if (a == 0) return skip(s, d);
  const uint32_t e = m == 255 ? a : div255(m * a);
  if (e == 0) return skip(s, d);
  const uint64_t rb =
      (lanes_rb(p00) * w.w00 + lanes_rb(p10) * w.w10 + lanes_rb(p01) * w.w01 + lanes_rb(p11) * w.w11 + kHalfLanes) >>
      16;
  uint32_t r = static_cast<uint32_t>(rb) & 255, g = static_cast<uint32_t>(ga) & 255,
           b = static_cast<uint32_t>(rb >> 32) & 255;
  if (s.tables.colour_ready) r = s.tables.red[r], g = s.tables.green[g], b = s.tables.blue[b];
  blend_bytes(d, r, g, b, e, s.draw_filter, s.rgb_storage);
}

// The opaque copy: the bilinear colour with alpha 255, source alpha unread.
inline void copy_sample(uint8_t* d, const uint8_t* r0, const uint8_t* r1, uint32_t fy, SampleAxis ax) {
  const uint8_t* p00 = r0 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p10 = r0 + static_cast<std::size_t>(ax.i1) * 4;
  const uint8_t* p01 = r1 + static_cast<std::size_t>(ax.i0) * 4;
  const uint8_t* p11 = r1 + static_cast<std::size_t>(ax.i1) * 4;
  const Weights w = weights(ax.f, fy);
  const uint64_t rb =
      (lanes_rb(p00) * w.w00 + lanes_rb(p10) * w.w10 + lanes_rb(p01) * w.w01 + lanes_rb(p11) * w.w11 + kHalfLanes) >>
      16;
  const uint32_t g = (p00[1] * static_cast<uint32_t>(w.w00) + p10[1] * static_cast<uint32_t>(w.w10) +
                      p01[1] * static_cast<uint32_t>(w.w01) + p11[1] * static_cast<uint32_t>(w.w11) + 32768) >>
                     16;
  d[0] = static_cast<uint8_t>(rb), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(rb >> 32), d[3] = 255;
}

inline const uint8_t* source_row(const RowBlendSetup& s, int32_t j) {
  return s.source + static_cast<std::size_t>(j) * s.stride;
}
inline const uint8_t* clipper_row(const RowClipper& c, int32_t j) {
  return c.bytes + static_cast<std::size_t>(j) * c.cstride;
}

// round(v) half away from zero as i64, saturating, NaN 0.
int64_t round_i64(double v) { return core::saturating_i64(std::round(v)); }

// The pixel rule walked one pixel at a time through the entry points.
void plain_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row) {
  const RowRun run = row_run(s, row_index);
  const int32_t y = s.y0 + row_index;
  const RowClipper& c = s.clipper;
  int64_t sx = run.sx, sy = run.sy, cx = run.cx, cy = run.cy;
  for (int32_t x = run.xs; x < run.xe; ++x) {
    uint8_t* d = row + static_cast<std::size_t>(x) * 4;
    if (s.opaque_fast) {
      const SampleAxis ay = sample_axis(sy, s.h);
      copy_sample(d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, sample_axis(sx, s.w));
    } else if (c.kind == ClipperKind::Transformed) {
      const SampleAxis ay = sample_axis(sy, s.h), cay = sample_axis(cy, c.ch);
      blend_pixel_clipped(s, d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, clipper_row(c, cay.i0),
                          clipper_row(c, cay.i1), cay.f, cx, sx);
    } else if (c.kind == ClipperKind::Offset) {
      const uint32_t m = clipper_row(c, y - c.off_y)[static_cast<std::size_t>(x - c.off_x) * 4 + 3];
      if (m == 0) {
        skip(s, d);
      } else {
        const SampleAxis ay = sample_axis(sy, s.h);
        blend_sample(s, d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, sample_axis(sx, s.w), m);
      }
    } else {
      blend_pixel(s, d, sx, sy);
    }
    sx += s.step_x, sy += s.step_y, cx += c.step_cx, cy += c.step_cy;
  }
}

// The row loop specialised by clipper kind, fixed source rows and the opaque
// copy, with fixed clipper rows taken once when the clipper's row step is 0.
template <ClipperKind kClip, bool kConstRow, bool kOpaque>
void walk(const RowBlendSetup& s, int32_t y, uint8_t* row, const RowRun& run) {
  const RowClipper& c = s.clipper;
  int64_t sx = run.sx, sy = run.sy, cx = run.cx, cy = run.cy;
  const uint8_t* r0 = nullptr;
  const uint8_t* r1 = nullptr;
  uint32_t fy = 0;
  if (kConstRow) {
    const SampleAxis ay = sample_axis(sy, s.h);
    r0 = source_row(s, ay.i0), r1 = source_row(s, ay.i1), fy = ay.f;
  }
  const uint8_t* c0 = nullptr;
  const uint8_t* c1 = nullptr;
  uint32_t fcy = 0;
  const bool const_crow = kClip == ClipperKind::Transformed && c.step_cy == 0;
  if (const_crow) {
    const SampleAxis cay = sample_axis(cy, c.ch);
    c0 = clipper_row(c, cay.i0), c1 = clipper_row(c, cay.i1), fcy = cay.f;
  }
  const uint8_t* offset_row = kClip == ClipperKind::Offset ? clipper_row(c, y - c.off_y) : nullptr;
  uint8_t* d = row + static_cast<std::size_t>(run.xs) * 4;
  for (int32_t x = run.xs; x < run.xe; ++x, d += 4) {
    uint32_t m = 255;
    if constexpr (kClip == ClipperKind::Offset) {
      m = offset_row[static_cast<std::size_t>(x - c.off_x) * 4 + 3];
    } else if constexpr (kClip == ClipperKind::Transformed) {
      if (!const_crow) {
        const SampleAxis cay = sample_axis(cy, c.ch);
        c0 = clipper_row(c, cay.i0), c1 = clipper_row(c, cay.i1), fcy = cay.f;
      }
      const SampleAxis cax = sample_axis(cx, c.cw);
      m = bilinear_alpha(c0 + static_cast<std::size_t>(cax.i0) * 4, c0 + static_cast<std::size_t>(cax.i1) * 4,
                         c1 + static_cast<std::size_t>(cax.i0) * 4, c1 + static_cast<std::size_t>(cax.i1) * 4, cax.f,
                         fcy);
      cx += c.step_cx, cy += c.step_cy;
    }
    if (m == 0) {
      skip(s, d);
    } else {
      if constexpr (!kConstRow) {
        const SampleAxis ay = sample_axis(sy, s.h);
        r0 = source_row(s, ay.i0), r1 = source_row(s, ay.i1), fy = ay.f;
      }
      if constexpr (kOpaque) {
        copy_sample(d, r0, r1, fy, sample_axis(sx, s.w));
      } else {
        blend_sample(s, d, r0, r1, fy, sample_axis(sx, s.w), m);
      }
    }
    if constexpr (!kConstRow) sy += s.step_y;
    sx += s.step_x;
  }
}

template <ClipperKind kClip>
void walk_clip(const RowBlendSetup& s, int32_t y, uint8_t* row, const RowRun& run) {
  if (s.const_row) {
    walk<kClip, true, false>(s, y, row, run);
  } else {
    walk<kClip, false, false>(s, y, row, run);
  }
}

void split_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row) {
  const RowRun run = row_run(s, row_index);
  if (run.xe <= run.xs) return;
  const int32_t y = s.y0 + row_index;
  if (s.opaque_fast) {
    if (s.const_row) {
      walk<ClipperKind::None, true, true>(s, y, row, run);
    } else {
      walk<ClipperKind::None, false, true>(s, y, row, run);
    }
    return;
  }
  switch (s.clipper.kind) {
    case ClipperKind::Transformed: return walk_clip<ClipperKind::Transformed>(s, y, row, run);
    case ClipperKind::Offset: return walk_clip<ClipperKind::Offset>(s, y, row, run);
    case ClipperKind::None: return walk_clip<ClipperKind::None>(s, y, row, run);
  }
}

const KernelForm kForms[] = {{"per-pixel", plain_row}, {"specialised", split_row}};

}  // namespace

void restrict_run(int32_t& xs, int32_t& xe, float slope, float base, float lo, float hi) {
  if (xe <= xs) return;
  const auto in = [&](int32_t x) {
    const float v = static_cast<float>(x) * slope + base;
    return lo <= v && v < hi;
  };
  if (std::fabs(slope) < 1e-12f) {
    if (!(lo <= base && base < hi)) xe = xs;
    return;
  }
  float a = (lo - base) / slope, b = (hi - base) / slope;
  if (slope < 0) std::swap(a, b);
  if (!std::isfinite(a) || !std::isfinite(b)) {
    xe = xs;
    return;
  }
  const int32_t s =
      std::max(xs, core::saturating_i32(std::clamp(std::floor(a), static_cast<float>(xs), static_cast<float>(xe))));
  const int32_t e = std::min(
      xe, core::saturating_i32(std::clamp(std::ceil(b), static_cast<float>(xs) - 1.0f, static_cast<float>(xe))) + 1);
  int32_t first = s;
  while (first < e && !in(first)) ++first;
  if (first >= e) {
    xe = xs;
    return;
  }
  int32_t last = e - 1;
  while (last > first && !in(last)) --last;
  xs = first;
  xe = last + 1;
}

void blend_pixel(const RowBlendSetup& s, uint8_t* d, int64_t sx, int64_t sy) {
  const SampleAxis ay = sample_axis(sy, s.h);
  blend_pixel_in_rows(s, d, source_row(s, ay.i0), source_row(s, ay.i1), ay.f, sx);
}

void blend_pixel_in_rows(const RowBlendSetup& s, uint8_t* d, const uint8_t* row0, const uint8_t* row1, uint32_t fy,
                         int64_t sx) {
  blend_sample(s, d, row0, row1, fy, sample_axis(sx, s.w), 255);
}

void blend_pixel_clipped(const RowBlendSetup& s, uint8_t* d, const uint8_t* row0, const uint8_t* row1, uint32_t fy,
                         const uint8_t* crow0, const uint8_t* crow1, uint32_t fcy, int64_t cx, int64_t sx) {
  const SampleAxis cax = sample_axis(cx, s.clipper.cw);
  const uint32_t m = bilinear_alpha(
      crow0 + static_cast<std::size_t>(cax.i0) * 4, crow0 + static_cast<std::size_t>(cax.i1) * 4,
      crow1 + static_cast<std::size_t>(cax.i0) * 4, crow1 + static_cast<std::size_t>(cax.i1) * 4, cax.f, fcy);
  if (m == 0) return skip(s, d);
  blend_sample(s, d, row0, row1, fy, sample_axis(sx, s.w), m);
}

RowRun row_run(const RowBlendSetup& s, int32_t row_index) {
  RowRun run;
  const int32_t y = s.y0 + row_index;
  const float yc = static_cast<float>(y) + 0.5f;
  const float m00 = s.m[0], m10 = s.m[1], m01 = s.m[3], m11 = s.m[4], m02 = s.m[6], m12 = s.m[7];
  const float u_base = m00 * 0.5f + (m01 * yc + m02);
  const float v_base = m10 * 0.5f + (m11 * yc + m12);
  int32_t xs = s.x0, xe = s.x1;
  restrict_run(xs, xe, m00, u_base, s.u_min, s.u_max);
  restrict_run(xs, xe, m10, v_base, s.v_min, s.v_max);
  const RowClipper& c = s.clipper;
  if (c.kind == ClipperKind::Transformed) {
    restrict_run(xs, xe, c.c[0], c.c[0] * 0.5f + (c.c[4] * yc + c.c[12]), 0.0f, 1.0f);
    restrict_run(xs, xe, c.c[1], c.c[1] * 0.5f + (c.c[5] * yc + c.c[13]), 0.0f, 1.0f);
  } else if (c.kind == ClipperKind::Offset) {
    const int64_t cyi = int64_t{y} - c.off_y;
    if (cyi < 0 || cyi >= c.ch) return run;
    xs = static_cast<int32_t>(std::max<int64_t>(xs, c.off_x));
    xe = static_cast<int32_t>(std::min<int64_t>(xe, int64_t{c.off_x} + c.cw));
  }
  if (xe <= xs) return run;
  run.xs = xs, run.xe = xe;
  const double x = xs;
  run.sx = round_i64((double{s.w_f} * (double{m00} * x + double{u_base}) - 0.5) * 65536.0);
  run.sy = round_i64((double{s.h_f} * (double{m10} * x + double{v_base}) - 0.5) * 65536.0);
  if (c.kind == ClipperKind::Transformed) {
    const double ycd = yc;
    run.cx =
        round_i64((c.cw * (double{c.c[0]} * (x + 0.5) + (double{c.c[12]} + double{c.c[4]} * ycd)) - 0.5) * 65536.0);
    run.cy =
        round_i64((c.ch * (double{c.c[1]} * (x + 0.5) + (double{c.c[13]} + double{c.c[5]} * ycd)) - 0.5) * 65536.0);
  }
  return run;
}

void blend_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row) { split_row(s, row_index, row); }

std::span<const KernelForm> kernel_forms() { return kForms; }

}  // namespace gfx::quad
