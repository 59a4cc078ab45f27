// Version-14 construction records: blits, gradients, blurs and shapes.
#include "parts/construction_v14.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "core/log.h"
#include "core/numeric.h"

namespace parts::construction_v14 {

namespace {

using gfx::Texture;

// Draws one record onto a surface, with the first int picking the operation. draw_record sends the
// CG types to draw_cg and the ramps and blurs to their own loops; for any other type it asks
// decode_shape, fills a ShapeContext and samples the shape. Each pixel gets a 4 by 4 grid of
// samples at these offsets, the number of samples inside becomes a coverage of 0..255, and
// write_pixel blends by it. The inside tests work in the shape's unturned coordinates, so a sample
// is turned back before it is tested. The work is counted before the first shape pixel is written,
// so a shape over the limit leaves the surface as it was.
constexpr double kSampleOffsets[4] = {0.125, 0.375, 0.625, 0.875};

// Scripts may send short lists, so an index past the end reads as 0.
int32_t at(std::span<const int32_t> ints, std::size_t i) { return i < ints.size() ? ints[i] : 0; }
int32_t clamp255(int32_t v) { return std::clamp(v, 0, 255); }
// Rounded blend from d (c = 0) to s (c = 255). c has to be within 0..255 for the result to fit a
// byte; d = 0, s = 255, c = 128 gives (128 * 255 + 127) / 255 = 128.
uint8_t mix(int32_t d, int32_t s, int32_t c) { return static_cast<uint8_t>(((255 - c) * d + c * s + 127) / 255); }

// Compares squared distances, so h2 is the half width squared. The nearest point is held between
// the ends by clamping t, which gives round caps; a segment of no length keeps t = 0 and becomes a
// disc around its point.
bool near_segment(double x, double y, double ax, double ay, double bx, double by, double h2) {
  const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
  double t = 0;
  if (len > 0) t = std::clamp(((x - ax) * dx + (y - ay) * dy) / len, 0.0, 1.0);
  const double px = ax + t * dx - x, py = ay + t * dy - y;
  return px * px + py * py <= h2;
}

// Divides by both radii: callers check that they are above 0 first.
bool in_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  const double u = (x - cx) / rx, v = (y - cy) / ry;
  return u * u + v * v <= 1.0;
}

// The band between the ellipse and one with radii smaller by the line width. Once the line width
// reaches either radius there is no hole left and the whole ellipse counts.
bool in_ring(const ShapeContext& s, double x, double y) {
  if (!(s.rx > 0 && s.ry > 0) || !in_ellipse(x, y, s.cx, s.cy, s.rx, s.ry)) return false;
  const double irx = s.rx - s.lw, iry = s.ry - s.lw;
  return !(irx > 0 && iry > 0 && in_ellipse(x, y, s.cx, s.cy, irx, iry));
}

// The y offset is scaled by rx / ry, so the angle is the ellipse's parameter, the same one the Pie
// edges use with cos and sin. A negative sweep starts from its far end: start 30 and sweep -90
// give s0 = -60, so a sample at -45 has v = 15 and passes, while one at 40 has v = 100 and fails.
bool angle_passes(const ShapeContext& s, double x, double y) {
  if (std::abs(s.sweep) >= 360) return true;
  const double a = std::atan2(s.rx * (y - s.cy) / std::max(s.ry, 0.000001), x - s.cx) * 180.0 / std::numbers::pi;
  const double s0 = s.sweep < 0 ? s.start + s.sweep : s.start;
  double v = std::fmod(a - s0, 360.0);
  if (v < 0) v += 360.0;
  return std::abs(s.sweep) >= v;
}

std::size_t point_count(const ShapeContext& s) { return s.points.size() / 2; }

// Even-odd rule: each edge crossed to the right of the sample flips the answer. The division
// cannot be by zero, as the two y comparisons differ only when yi and yj do.
bool polygon_contains(const ShapeContext& s, double x, double y) {
  const std::size_t n = point_count(s);
  bool inside = false;
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = s.points[2 * i], yi = s.points[2 * i + 1], xj = s.points[2 * j], yj = s.points[2 * j + 1];
    if ((y < yi) != (y < yj) && x < (y - yi) * (xj - xi) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// The inverse of the turn draw_record applies to segment ends: it takes a screen position back to
// where the shape is not turned. cos_t and sin_t must be set whenever angle is not 0.
void turn_back(const ShapeContext& s, double& x, double& y) {
  if (s.angle == 0) return;
  const double dx = x - s.rot_cx, dy = y - s.rot_cy;
  x = s.rot_cx + dx * s.cos_t + dy * s.sin_t;
  y = s.rot_cy - dx * s.sin_t + dy * s.cos_t;
}

}  // namespace

// Takes a screen position and answers in the shape's own coordinates. Polylines and outlined
// polygons of two or more points do not come here from draw_record, which has a faster loop for
// them, and neither do filled polygons without an angle; the inside rule must stay the same in
// both places.
bool hit_test(const ShapeContext& s, double x, double y) {
  turn_back(s, x, y);
  const double h2 = s.half_lw * s.half_lw;
  switch (s.kind) {
    case ShapeKind::Polyline:
    case ShapeKind::Polygon: {
      const std::size_t n = point_count(s);
      // polygon_contains starts from index n - 1 and the code below reads the first point, so an
      // empty list has to end here.
      if (n == 0) return false;
      if (s.kind == ShapeKind::Polygon && s.fill) return polygon_contains(s, x, y);
      if (n == 1) return near_segment(x, y, s.points[0], s.points[1], s.points[0], s.points[1], h2);
      for (std::size_t i = 0; i + 1 < n; ++i)
        if (near_segment(x, y, s.points[2 * i], s.points[2 * i + 1], s.points[2 * i + 2], s.points[2 * i + 3], h2))
          return true;
      // Only a polygon is closed, by the segment from its last point to its first.
      return s.kind == ShapeKind::Polygon &&
             near_segment(x, y, s.points[2 * n - 2], s.points[2 * n - 1], s.points[0], s.points[1], h2);
    }
    case ShapeKind::Rectangle: {
      // Half-open, so rectangles sharing an edge do not both claim the samples on it.
      const bool in = s.box_x0 <= x && x < s.box_x1 && s.box_y0 <= y && y < s.box_y1;
      if (s.fill || !in) return in;
      return !(s.box_x0 + s.lw <= x && x < s.box_x1 - s.lw && s.box_y0 + s.lw <= y && y < s.box_y1 - s.lw);
    }
    case ShapeKind::Ellipse:
      if (!(s.rx > 0 && s.ry > 0)) return false;
      return s.fill ? in_ellipse(x, y, s.cx, s.cy, s.rx, s.ry) : in_ring(s, x, y);
    case ShapeKind::Arc: return in_ring(s, x, y) && angle_passes(s, x, y);
    case ShapeKind::Pie: {
      if (!(s.rx > 0 && s.ry > 0)) return false;
      if (s.fill) return in_ellipse(x, y, s.cx, s.cy, s.rx, s.ry) && angle_passes(s, x, y);
      if (in_ring(s, x, y) && angle_passes(s, x, y)) return true;
      // The outline of a pie also has the two straight edges, from the centre to the ellipse at
      // the start and end angles.
      for (double deg : {s.start, s.start + s.sweep}) {
        const double r = deg * std::numbers::pi / 180.0;
        if (near_segment(x, y, s.cx, s.cy, s.cx + s.rx * std::cos(r), s.cy + s.ry * std::sin(r), h2)) return true;
      }
      return false;
    }
  }
  return false;
}

// Copies src of the CG into dst, repeated when tile is set and otherwise scaled by nearest pixel.
// Modes: 0 blends colour by the CG's alpha, 1 copies colour and alpha, 2 blends colour and moves
// alpha towards 255, 3 copies alpha only. A surface with rgb_storage keeps its fourth byte in all
// of them.
void draw_cg(Texture& surface, const cg::CgImage& cg, CgRect src, CgRect dst, int32_t mode, bool tile) {
  if (surface.empty() || surface.pixels.empty() || src.width <= 0 || src.height <= 0 || dst.width <= 0 ||
      dst.height <= 0)
    return;
  // The loops index the CG by its stated size at four bytes a pixel, so a buffer shorter than that
  // is refused.
  if (!cg.pixels || cg.pixels->size() < static_cast<std::size_t>(std::max(cg.width, 0)) * std::max(cg.height, 0) * 4)
    return;
  // Clipped in 64 bits, since position plus size can pass the int32 range with script values.
  const int64_t row0 = std::max<int64_t>(dst.y, 0),
                row1 = std::min<int64_t>(surface.height, int64_t{dst.y} + dst.height);
  const int64_t col0 = std::max<int64_t>(dst.x, 0), col1 = std::min<int64_t>(surface.width, int64_t{dst.x} + dst.width);
  const bool keep_alpha = surface.rgb_storage;
  for (int64_t row = row0; row < row1; ++row) {
    const int64_t dr = row - dst.y;
    // Offsets count from the unclipped dst, so clipping does not shift the picture. Scaling a
    // height of 2 to 4 maps rows 0, 1, 2, 3 to source rows 0, 0, 1, 1.
    const int64_t sy =
        tile ? src.y + ((dr % src.height) + src.height) % src.height : src.y + dr * src.height / dst.height;
    // src may reach outside the CG; those rows, and the columns below, leave the surface
    // untouched.
    if (sy < 0 || sy >= cg.height) continue;
    uint8_t* out = surface.row(static_cast<int32_t>(row));
    const uint8_t* in = cg.pixels->data() + static_cast<std::size_t>(sy) * static_cast<std::size_t>(cg.width) * 4;
    for (int64_t col = col0; col < col1; ++col) {
      const int64_t dc = col - dst.x;
      const int64_t sx = tile ? src.x + ((dc % src.width) + src.width) % src.width : src.x + dc * src.width / dst.width;
      if (sx < 0 || sx >= cg.width) continue;
      const uint8_t* s = in + sx * 4;
      uint8_t* d = out + col * 4;
      const int32_t sa = s[3];
      switch (mode) {
        case 0:
        case 2:
          for (int k = 0; k < 3; ++k) d[k] = mix(d[k], s[k], sa);
          if (mode == 2 && !keep_alpha) d[3] = mix(d[3], 255, sa);
          break;
        case 1:
          d[0] = s[0];
          d[1] = s[1];
          d[2] = s[2];
          if (!keep_alpha) d[3] = s[3];
          break;
        case 3:
          if (!keep_alpha) d[3] = s[3];
          break;
        default: break;
      }
    }
  }
  surface.pixels.dirty = true;
}

namespace {

struct RectI {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// Position in ints 6 and 7, size in 10 and 11; a value the list is too short for is 0, which
// leaves an empty rectangle when it is a size.
RectI record_rect(std::span<const int32_t> I) {
  const std::size_t n = I.size();
  return {n >= 7 ? I[6] : 0, n >= 8 ? I[7] : 0, n >= 11 ? I[10] : 0, n >= 12 ? I[11] : 0};
}

RectI effective_rect(const Texture& t, std::span<const int32_t> I) {
  // A nonzero int 30 replaces the record's rectangle by the whole surface.
  if (I.size() >= 31 && I[30] != 0) return {0, 0, t.width, t.height};
  return record_rect(I);
}

// The rectangle clipped to the surface: x0, y0, x1, y1.
std::optional<std::array<int32_t, 4>> clipped(const Texture& t, RectI r) {
  // The sums are made in 64 bits and narrowed only after clipping to the surface, when they must
  // fit.
  const int64_t x0 = std::max<int64_t>(r.x, 0), y0 = std::max<int64_t>(r.y, 0);
  const int64_t x1 = std::min<int64_t>(t.width, int64_t{r.x} + r.width);
  const int64_t y1 = std::min<int64_t>(t.height, int64_t{r.y} + r.height);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  return std::array<int32_t, 4>{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                                static_cast<int32_t>(y1)};
}

// Multiplies the existing alpha by a ramp from int 15 to int 19 and leaves colour alone; a surface
// with rgb_storage is skipped as a whole.
void alpha_gradient(Texture& t, std::span<const int32_t> I, bool horizontal) {
  if (t.rgb_storage || t.empty() || t.pixels.empty()) return;
  const RectI r = effective_rect(t, I);
  if (r.width <= 0 || r.height <= 0) return;
  const auto c = clipped(t, r);
  if (!c) return;
  // The ramp spans the unclipped rectangle, so a part hanging off the surface still uses up its
  // share of it.
  const int64_t len = horizontal ? r.width : r.height;
  const int32_t from = at(I, 15), to = at(I, 19);
  for (int32_t y = (*c)[1]; y < (*c)[3]; ++y) {
    uint8_t* row = t.row(y);
    for (int32_t x = (*c)[0]; x < (*c)[2]; ++x) {
      int64_t value;
      // A single pixel has no slope, and len - 1 would divide by zero.
      if (len < 2) {
        value = clamp255(from);
      } else {
        const int64_t p = horizontal ? int64_t{x} - r.x : int64_t{y} - r.y;
        // The last pixel gets exactly `to`: with len 5, from 0 and to 255, p = 2 gives 127 and p =
        // 4 gives 255. The ends are not clamped beforehand, so a ramp may stay flat at 0 or 255
        // for part of its way.
        value = std::clamp<int64_t>(from + p * (int64_t{to} - from) / (len - 1), 0, 255);
      }
      uint8_t& a = row[static_cast<std::size_t>(x) * 4 + 3];
      a = static_cast<uint8_t>((a * value + 127) / 255);
    }
  }
  t.pixels.dirty = true;
}

// One-directional average with radius int 31, kept as a running sum so the cost per pixel does not
// grow with the radius. The window is cut at the clipped rectangle, so pixels outside it are not
// mixed in. With radius 1, the values 10, 20, 60 become 15, 30, 40.
void box_blur(Texture& t, std::span<const int32_t> I, bool horizontal) {
  if (I.size() < 32 || I[31] <= 0 || t.empty() || t.pixels.empty()) return;
  const auto c = clipped(t, effective_rect(t, I));
  if (!c) return;
  const int64_t r = I[31];
  // The sums must read unblurred pixels; reading from the surface would feed finished results back
  // into the window.
  const std::vector<uint8_t> copy = t.pixels;
  const auto [x0, y0, x1, y1] = *c;
  const int64_t lines = horizontal ? y1 - y0 : x1 - x0;
  const int64_t len = horizontal ? x1 - x0 : y1 - y0;
  for (int64_t line = 0; line < lines; ++line) {
    // Byte offset of the i-th pixel along the blur direction in the current line, so one loop
    // serves rows and columns.
    const auto index = [&](int64_t i) {
      const int64_t x = horizontal ? x0 + i : x0 + line, y = horizontal ? y0 + line : y0 + i;
      return (static_cast<std::size_t>(y) * static_cast<std::size_t>(t.width) + static_cast<std::size_t>(x)) * 4;
    };
    std::array<int64_t, 4> sum{};
    int64_t count = 0;
    // The window of the first pixel: itself and up to r pixels after it, as nothing lies before
    // it.
    for (int64_t i = 0; i <= std::min(r, len - 1); ++i) {
      for (int k = 0; k < 4; ++k) sum[k] += copy[index(i) + k];
      ++count;
    }
    for (int64_t i = 0; i < len; ++i) {
      for (int k = 0; k < 4; ++k) t.pixels[index(i) + k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
      // Moves the window on to pixel i + 1, after the result for i is written. count follows the
      // pixels really held, so the edges are not darkened.
      if (i + r + 1 < len) {
        for (int k = 0; k < 4; ++k) sum[k] += copy[index(i + r + 1) + k];
        ++count;
      }
      if (i >= r) {
        for (int k = 0; k < 4; ++k) sum[k] -= copy[index(i - r) + k];
        --count;
      }
    }
  }
  t.pixels.dirty = true;
}

// What a shape type number stands for. mode is write_pixel's mode; from_rect says an ellipse, arc
// or pie takes its centre and radii from the rectangle instead of from its own ints.
struct ShapeType {
  ShapeKind kind;
  bool fill;
  int32_t mode;
  bool from_rect;
};

// Each group covers a run of type numbers. In a paired group two neighbours share a mode and the
// odd one is from_rect: type 51 is k = 3 in the group from 48, so mode 1 from the rectangle. The
// outlined rectangles begin at mode 1, so type 39 is mode 1.
std::optional<ShapeType> decode_shape(int32_t type) {
  struct Group {
    int32_t first, last;
    ShapeKind kind;
    bool fill;
    bool pairs;
    int32_t mode_base;
  };
  static constexpr Group kGroups[] = {
      {34, 38, ShapeKind::Polyline, false, false, 0}, {39, 42, ShapeKind::Rectangle, false, false, 1},
      {43, 47, ShapeKind::Polygon, false, false, 0},  {48, 57, ShapeKind::Ellipse, false, true, 0},
      {58, 67, ShapeKind::Ellipse, false, true, 0},   {68, 77, ShapeKind::Arc, false, true, 0},
      {78, 87, ShapeKind::Pie, false, true, 0},       {88, 92, ShapeKind::Rectangle, true, false, 0},
      {93, 97, ShapeKind::Polygon, true, false, 0},   {98, 107, ShapeKind::Ellipse, true, true, 0},
      {108, 117, ShapeKind::Ellipse, true, true, 0},  {118, 127, ShapeKind::Pie, true, true, 0},
  };
  for (const Group& g : kGroups) {
    if (type < g.first || type > g.last) continue;
    const int32_t k = type - g.first;
    if (g.pairs) return ShapeType{g.kind, g.fill, k / 2, k % 2 == 1};
    return ShapeType{g.kind, g.fill, g.mode_base + k, false};
  }
  return std::nullopt;
}

// Blends one pixel by coverage c (0..255). Mode 0 blends colour and moves alpha towards 255; 1
// blends colour and moves alpha towards a; 2 moves only alpha towards a; 3 and 4 weaken the
// coverage by a first, 3 leaving alpha alone and 4 moving it towards 255.
void write_pixel(Texture& t, int32_t i, int32_t j, int32_t c, int32_t mode, const std::array<int32_t, 3>& rgb,
                 int32_t a) {
  uint8_t* p = t.row(j) + static_cast<std::size_t>(i) * 4;
  const bool alpha_ok = !t.rgb_storage;
  if (mode == 3 || mode == 4) {
    // Below 128 the rounded product is 0 and the pixel would not change.
    if (c * a < 128) return;
    c = (c * a + 127) / 255;
  }
  if (mode != 2)
    for (int k = 0; k < 3; ++k) p[k] = mix(p[k], rgb[static_cast<std::size_t>(k)], c);
  if (!alpha_ok) return;
  if (mode == 0 || mode == 4) p[3] = mix(p[3], 255, c);
  if (mode == 1 || mode == 2) p[3] = mix(p[3], a, c);
}

// Maps 0..16 samples to 0..255 with rounding: 1 gives 16, 8 gives 128, 16 gives 255.
int32_t coverage(int32_t k) { return (k * 255 + 8) / 16; }

// One segment's reach: the pixels its samples can be inside of.
struct Reach {
  // Rows r0..r1 and columns c0..c1 on the surface, the ends not included.
  int32_t r0, r1, c0, c1;
  // The segment's ends before turning, as the inside test wants them.
  double ax, ay, bx, by;
};

}  // namespace

// cg may be null: the types that need one then draw nothing, and the others ignore it. A type in
// no group also does nothing.
void draw_record(Texture& surface, std::span<const int32_t> I, std::span<const float> F, const cg::CgImage* cg) {
  if (I.empty() || surface.empty() || surface.pixels.empty()) return;
  const int32_t type = I[0];
  const std::size_t n = I.size();
  const RectI rect = record_rect(I);
  switch (type) {
    // 19 and 21 take a source as large as the target, so they do not scale; 20 and 22 carry their
    // own source size in ints 4 and 5 and do.
    case 19:
    case 21:
      if (cg)
        draw_cg(surface, *cg, {at(I, 2), at(I, 3), rect.width, rect.height}, {rect.x, rect.y, rect.width, rect.height},
                type == 19 ? 2 : 3, false);
      return;
    case 20:
    case 22:
      if (cg)
        draw_cg(surface, *cg, {at(I, 2), at(I, 3), at(I, 4), at(I, 5)}, {rect.x, rect.y, rect.width, rect.height},
                type == 20 ? 2 : 3, false);
      return;
    case 25:
    case 26: alpha_gradient(surface, I, type == 26); return;
    case 27:
    case 28: box_blur(surface, I, type == 27); return;
    case 29:
      if (cg) draw_cg(surface, *cg, {0, 0, cg->width, cg->height}, {rect.x, rect.y, cg->width, cg->height}, 0, false);
      return;
    default: break;
  }
  // Tiles the whole CG over the rectangle, the type's offset from 128 being draw_cg's mode.
  if (type >= 128 && type <= 131) {
    if (!cg) return;
    const RectI e = effective_rect(surface, I);
    draw_cg(surface, *cg, {0, 0, cg->width, cg->height}, {e.x, e.y, e.width, e.height}, type - 128, true);
    return;
  }
  const auto decoded = decode_shape(type);
  if (!decoded) return;

  ShapeContext s;
  s.kind = decoded->kind;
  s.fill = decoded->fill;
  const int32_t mode = decoded->mode;
  // mix needs values within a byte, so the colour and alpha are clamped once here.
  const std::array<int32_t, 3> rgb{clamp255(at(I, 12)), clamp255(at(I, 13)), clamp255(at(I, 14))};
  const int32_t alpha = clamp255(at(I, 15));
  // A missing or smaller line width counts as 1.
  s.lw = (n >= 35 && I[34] >= 2) ? I[34] : 1;
  s.half_lw = s.lw / 2;
  s.angle = n >= 38 ? I[37] : 0;
  s.start = at(I, 38);
  s.sweep = at(I, 39);
  // Floats are x, y pairs; an odd one left at the end is dropped.
  for (std::size_t k = 0; k + 1 < F.size(); k += 2) {
    s.points.push_back(F[k]);
    s.points.push_back(F[k + 1]);
  }
  if (s.kind == ShapeKind::Ellipse || s.kind == ShapeKind::Arc || s.kind == ShapeKind::Pie) {
    if (decoded->from_rect) {
      const RectI e = effective_rect(surface, I);
      s.cx = e.x + e.width / 2.0;
      s.cy = e.y + e.height / 2.0;
      s.rx = e.width / 2.0;
      s.ry = e.height / 2.0;
    } else {
      // Here ints 6 and 7 are the centre, not a corner.
      s.cx = at(I, 6);
      s.cy = at(I, 7);
      s.rx = at(I, 32);
      s.ry = at(I, 33);
    }
    s.box_x0 = s.cx - s.rx;
    s.box_x1 = s.cx + s.rx;
    s.box_y0 = s.cy - s.ry;
    s.box_y1 = s.cy + s.ry;
  } else if (s.kind == ShapeKind::Rectangle) {
    s.box_x0 = rect.x;
    s.box_y0 = rect.y;
    s.box_x1 = static_cast<double>(rect.x) + rect.width;
    s.box_y1 = static_cast<double>(rect.y) + rect.height;
  } else {
    // Without points there is no box to start from, and the loops below rely on at least one.
    if (s.points.empty()) return;
    s.box_x0 = s.box_x1 = s.points[0];
    s.box_y0 = s.box_y1 = s.points[1];
    for (std::size_t k = 0; k < s.points.size(); k += 2) {
      s.box_x0 = std::min(s.box_x0, s.points[k]);
      s.box_x1 = std::max(s.box_x1, s.points[k]);
      s.box_y0 = std::min(s.box_y0, s.points[k + 1]);
      s.box_y1 = std::max(s.box_y1, s.points[k + 1]);
    }
  }
  // The shape turns around the middle of its unturned box, so the box has to be complete by now.
  s.rot_cx = (s.box_x0 + s.box_x1) / 2;
  s.rot_cy = (s.box_y0 + s.box_y1) / 2;
  if (s.angle != 0) {
    const double t = s.angle * std::numbers::pi / 180.0;
    s.cos_t = std::cos(t);
    s.sin_t = std::sin(t);
  }
  double lo_x, lo_y, hi_x, hi_y;
  if (s.angle != 0) {
    // A turned box stays within the circle through its corners, so half the diagonal bounds it at
    // any angle. The line width is added because strokes reach beyond the points.
    const double half_diag =
        std::sqrt((s.box_x1 - s.box_x0) * (s.box_x1 - s.box_x0) + (s.box_y1 - s.box_y0) * (s.box_y1 - s.box_y0)) / 2;
    lo_x = s.rot_cx - (half_diag + s.lw);
    hi_x = s.rot_cx + (half_diag + s.lw);
    lo_y = s.rot_cy - (half_diag + s.lw);
    hi_y = s.rot_cy + (half_diag + s.lw);
  } else {
    lo_x = s.box_x0 - s.lw;
    hi_x = s.box_x1 + s.lw;
    lo_y = s.box_y0 - s.lw;
    hi_y = s.box_y1 + s.lw;
  }
  // Script coordinates can be far outside int32, so the conversion saturates before clipping to
  // the surface. The range is half-open, and an empty one ends the drawing.
  const int32_t px0 = std::max(core::saturating_i32(std::floor(lo_x)), 0);
  const int32_t px1 = std::min(core::saturating_i32(std::ceil(hi_x)), surface.width);
  const int32_t py0 = std::max(core::saturating_i32(std::floor(lo_y)), 0);
  const int32_t py1 = std::min(core::saturating_i32(std::ceil(hi_y)), surface.height);
  if (px1 <= px0 || py1 <= py0) return;
  const int64_t width = px1 - px0;
  const int64_t area = width * (py1 - py0);
  const std::size_t points = point_count(s);

  const auto refuse = [&](int64_t tests) {
    core::logging::warn("construction shape {}: {} inside tests are over the limit of {}; nothing is drawn", type,
                        tests, kMaxInsideTests);
  };
  // One 16-bit mask per pixel of the current row, a bit per sample. Segments that overlap set the
  // same bits, so a joint is blended once and not darker than the rest of the line.
  std::vector<uint16_t> masks(static_cast<std::size_t>(width));
  const auto flush_row = [&](int32_t j) {
    for (int64_t i = 0; i < width; ++i) {
      const int32_t k = std::popcount(masks[static_cast<std::size_t>(i)]);
      if (k) write_pixel(surface, px0 + static_cast<int32_t>(i), j, coverage(k), mode, rgb, alpha);
    }
    // The masks are shared by all rows, so each row has to leave them clear for the next.
    std::fill(masks.begin(), masks.end(), uint16_t{0});
  };

  // A single point has no segment and goes to the general loop, where hit_test draws it as a dot.
  const bool segments = (s.kind == ShapeKind::Polyline || (s.kind == ShapeKind::Polygon && !s.fill)) && points >= 2;
  if (segments) {
    // Each segment visits only the pixels of its box (turned onto the
    // screen) grown by half the line width and one pixel for rounding.
    std::vector<Reach> reaches;
    // An outlined polygon has one segment more, the closing one, which the modulo below leads back
    // to point 0.
    const std::size_t count = s.kind == ShapeKind::Polygon ? points : points - 1;
    int64_t tests = 0;
    const double grow = s.half_lw + 1;
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t b = (k + 1) % points;
      Reach r{0, 0, 0, 0, s.points[2 * k], s.points[2 * k + 1], s.points[2 * b], s.points[2 * b + 1]};
      double xs[2] = {r.ax, r.bx}, ys[2] = {r.ay, r.by};
      if (s.angle != 0) {
        for (int q = 0; q < 2; ++q) {
          const double dx = xs[q] - s.rot_cx, dy = ys[q] - s.rot_cy;
          // Turns the ends forward onto the screen, the opposite of turn_back, since the reach is
          // in surface pixels.
          xs[q] = s.rot_cx + dx * s.cos_t - dy * s.sin_t;
          ys[q] = s.rot_cy + dx * s.sin_t + dy * s.cos_t;
        }
      }
      r.c0 = std::max(core::saturating_i32(std::floor(std::min(xs[0], xs[1]) - grow)), px0);
      r.c1 = std::min(core::saturating_i32(std::ceil(std::max(xs[0], xs[1]) + grow)), px1);
      r.r0 = std::max(core::saturating_i32(std::floor(std::min(ys[0], ys[1]) - grow)), py0);
      r.r1 = std::min(core::saturating_i32(std::ceil(std::max(ys[0], ys[1]) + grow)), py1);
      if (r.c1 <= r.c0 || r.r1 <= r.r0) continue;
      // Counted after clipping, 16 samples a pixel, and checked at each segment so that a long
      // list stops early.
      tests += (int64_t{r.c1} - r.c0) * (int64_t{r.r1} - r.r0) * 16;
      if (tests > kMaxInsideTests) return refuse(tests);
      reaches.push_back(r);
    }
    // Sorted by first row so that the sweep below can admit segments with a single index. active
    // points into this vector, so it must not change from here on.
    std::ranges::sort(reaches, {}, &Reach::r0);
    std::vector<const Reach*> active;
    std::size_t next = 0;
    const double h2 = s.half_lw * s.half_lw;
    for (int32_t j = py0; j < py1; ++j) {
      while (next < reaches.size() && reaches[next].r0 <= j) active.push_back(&reaches[next++]);
      std::erase_if(active, [j](const Reach* r) { return r->r1 <= j; });
      // Nothing has been marked in this row, so the masks are still clear and need no flush.
      if (active.empty()) continue;
      for (const Reach* r : active) {
        for (int32_t i = r->c0; i < r->c1; ++i) {
          uint16_t& m = masks[static_cast<std::size_t>(i - px0)];
          int bit = 0;
          for (double v : kSampleOffsets) {
            for (double u : kSampleOffsets) {
              double x = i + u, y = j + v;
              // A sample already inside another segment needs no second test.
              if (!(m >> bit & 1)) {
                turn_back(s, x, y);
                if (near_segment(x, y, r->ax, r->ay, r->bx, r->by, h2)) m |= uint16_t(1u << bit);
              }
              ++bit;
            }
          }
        }
      }
      flush_row(j);
    }
    return;
  }

  if (s.kind == ShapeKind::Polygon && s.fill && s.angle == 0) {
    // Sample rows: the edges a row crosses, with their crossing points,
    // found once; each sample counts the crossings to its right.
    struct Edge {
      double lo, hi, xi, yi, xj, yj;
    };
    std::vector<Edge> edges;
    for (std::size_t i = 0, j = points - 1; i < points; j = i++) {
      const double xi = s.points[2 * i], yi = s.points[2 * i + 1], xj = s.points[2 * j], yj = s.points[2 * j + 1];
      // A level edge, or one with a NaN end, never flips a sample: the
      // comparisons with NaN are false.
      if (yi == yj || std::isnan(yi) || std::isnan(yj)) continue;
      edges.push_back({std::min(yi, yj), std::max(yi, yj), xi, yi, xj, yj});
    }
    int64_t tests = area * 16;
    for (const Edge& e : edges) {
      // An estimate of the sample rows the edge is active in, four to a pixel row, held to the
      // visible range so that huge coordinates do not inflate it.
      const double rows = std::clamp(std::ceil(e.hi) - std::floor(e.lo) + 1, 0.0, double(py1 - py0 + 1)) * 4;
      tests += core::saturating_i64(rows);
    }
    if (tests > kMaxInsideTests) return refuse(tests);
    std::ranges::sort(edges, {}, &Edge::lo);
    std::vector<const Edge*> active;
    std::size_t next = 0;
    std::vector<double> crossings;
    for (int32_t j = py0; j < py1; ++j) {
      int vbit = 0;
      for (double v : kSampleOffsets) {
        const double y = j + v;
        while (next < edges.size() && edges[next].lo <= y) active.push_back(&edges[next++]);
        // An edge counts for lo <= y < hi, the same half-open range as the crossing test below, so
        // a corner shared by two edges is not counted twice when the outline passes through it.
        std::erase_if(active, [y](const Edge* e) { return e->hi <= y; });
        crossings.clear();
        for (const Edge* e : active)
          if ((y < e->yi) != (y < e->yj)) {
            // No sample is left of a NaN crossing.
            const double cross = (y - e->yi) * (e->xj - e->xi) / (e->yj - e->yi) + e->xi;
            if (!std::isnan(cross)) crossings.push_back(cross);
          }
        std::ranges::sort(crossings);
        if (!crossings.empty()) {
          for (int64_t i = 0; i < width; ++i) {
            int ubit = 0;
            for (double u : kSampleOffsets) {
              const double x = double(px0 + i) + u;
              // Crossings strictly to the right of the sample; an odd number means inside, as in
              // polygon_contains. With crossings at 2 and 6, x = 3.125 has one and is inside, x =
              // 1.125 has two and is outside.
              const auto right = crossings.end() - std::upper_bound(crossings.begin(), crossings.end(), x);
              if (right % 2) masks[static_cast<std::size_t>(i)] |= uint16_t(1u << (vbit * 4 + ubit));
              ++ubit;
            }
          }
        }
        ++vbit;
      }
      flush_row(j);
    }
    return;
  }

  // The other shapes: every sample of the range against the inside test.
  int64_t per_test = 1;
  // hit_test walks the whole point list for these kinds, so each sample costs as many tests as
  // there are points.
  if (s.kind == ShapeKind::Polygon || s.kind == ShapeKind::Polyline) per_test = std::max<int64_t>(int64_t(points), 1);
  // Compared by division first, as the full product could overflow; limit + 1 just marks it as too
  // many.
  const int64_t tests = area * 16 > kMaxInsideTests / per_test ? kMaxInsideTests + 1 : area * 16 * per_test;
  if (tests > kMaxInsideTests) return refuse(area * 16);
  for (int32_t j = py0; j < py1; ++j) {
    for (int64_t i = 0; i < width; ++i) {
      // k counts the samples inside, 0 to 16; a pixel with none is left untouched.
      int k = 0;
      for (double v : kSampleOffsets)
        for (double u : kSampleOffsets) k += hit_test(s, double(px0 + i) + u, j + v);
      if (k) write_pixel(surface, px0 + static_cast<int32_t>(i), j, coverage(k), mode, rgb, alpha);
    }
  }
}

}  // namespace parts::construction_v14
