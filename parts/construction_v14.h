// Version-14 construction records: CG blits (stretched or tiled), alpha
// gradients, box blurs, and anti-aliased shapes (polylines, rectangles,
// polygons, ellipses, arcs and pies, outlined or filled, optionally turned)
// in five pixel modes.
//
// Shapes are sampled 16 times a pixel against an exact inside test. Only
// what can reach a sample is tested: each segment of a polyline or polygon
// outline visits the pixels of its own box grown by half the line width, and
// a filled polygon is walked by sample rows, each row's edge crossings found
// once. A record whose work is still above kMaxInsideTests is refused with
// one warning and draws nothing, so no script can hold the engine thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "formats/cg/cg_image.h"
#include "gfx/texture.h"

namespace parts::construction_v14 {

// Inside tests one record may cost: about a second of work, far above any
// shape drawn on a screen (a full 4K ellipse takes 2^27).
inline constexpr int64_t kMaxInsideTests = int64_t{1} << 30;

enum class ShapeKind : uint8_t { Polyline = 0, Rectangle = 1, Polygon = 2, Ellipse = 3, Arc = 4, Pie = 5 };

struct ShapeContext {
  ShapeKind kind = ShapeKind::Polyline;
  bool fill = false;
  double angle = 0, rot_cx = 0, rot_cy = 0, cos_t = 1, sin_t = 0;
  double box_x0 = 0, box_y0 = 0, box_x1 = 0, box_y1 = 0;
  double lw = 1, half_lw = 0.5;
  std::vector<double> points;  // x, y pairs
  double cx = 0, cy = 0, rx = 0, ry = 0;
  double start = 0, sweep = 0;
};

// Whether the point is inside the shape, turned back first when the shape
// is rotated.
bool hit_test(const ShapeContext& shape, double x, double y);

struct CgRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
void draw_cg(gfx::Texture& surface, const cg::CgImage& cg, CgRect source, CgRect destination, int32_t mode, bool tile);

// Draws one record; records that need a CG do nothing without one.
void draw_record(gfx::Texture& surface, std::span<const int32_t> ints, std::span<const float> floats,
                 const cg::CgImage* cg);

}  // namespace parts::construction_v14
