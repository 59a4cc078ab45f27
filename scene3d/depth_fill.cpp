// The depth-triangle fill.
#include "scene3d/depth_fill.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/numeric.h"

namespace scene3d::renderer {
namespace {

struct ScreenVertex {
  float x, y, depth;
};

ScreenVertex to_screen(const math::Vec4& v) {
  return {(v[0] / v[3] + 1.0f) * 0.5f * kDepthMapSide, (v[1] / v[3] + 1.0f) * 0.5f * kDepthMapSide,
          (v[2] / v[3] + 1.0f) * 0.5f};
}

float edge(const ScreenVertex& a, const ScreenVertex& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

int clamp_pixel(float v) { return std::clamp(core::saturating_i32(v), 0, kDepthMapSide - 1); }

void fill_screen_triangle(std::span<float> depth, std::span<uint16_t> depth16, const ScreenVertex& a,
                          const ScreenVertex& b, const ScreenVertex& c) {
  // A corner off every finite position makes the area and every weight NaN
  // or infinite: no pixel centre can pass, so the box is not walked at all.
  for (const ScreenVertex* v : {&a, &b, &c})
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->depth)) return;
  float area = edge(a, b, c.x, c.y);
  if (!(std::fabs(area) >= 1e-8f) || !std::isfinite(area)) return;
  int x0 = clamp_pixel(std::floor(std::min({a.x, b.x, c.x})));
  int x1 = clamp_pixel(std::ceil(std::max({a.x, b.x, c.x})));
  int y0 = clamp_pixel(std::floor(std::min({a.y, b.y, c.y})));
  int y1 = clamp_pixel(std::ceil(std::max({a.y, b.y, c.y})));
  for (int r = y0; r <= y1; ++r) {
    for (int col = x0; col <= x1; ++col) {
      float px = col + 0.5f, py = r + 0.5f;
      // Barycentric weights of the pixel centre; dividing by the signed area
      // makes them positive inside whichever way the triangle winds.
      float wa = edge(b, c, px, py) / area;
      float wb = edge(c, a, px, py) / area;
      float wc = edge(a, b, px, py) / area;
      if (wa < 0 || wb < 0 || wc < 0) continue;
      float d = wa * a.depth + wb * b.depth + wc * c.depth;
      std::size_t at = static_cast<std::size_t>(r) * kDepthMapSide + col;
      if (d >= 0.0f && d <= 1.0f && d < depth[at]) {
        depth[at] = d;
        if (!depth16.empty()) {
          depth16[at] = static_cast<uint16_t>(std::clamp(core::saturating_i32(d * 65535.0f), 0, 65535));
        }
      }
    }
  }
}

}  // namespace

void fill_depth_triangle(std::span<float> depth, std::span<uint16_t> depth16, const math::Vec4& a, const math::Vec4& b,
                         const math::Vec4& c) {
  if (depth.size() != kDepthMapSize || (!depth16.empty() && depth16.size() != kDepthMapSize)) return;
  // Clip against z + w >= 0: a triangle loses at most one corner region, so
  // at most four vertices remain.
  std::array<math::Vec4, 4> poly{};
  std::size_t count = 0;
  const math::Vec4* in[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    const math::Vec4& p = *in[i];
    const math::Vec4& q = *in[(i + 1) % 3];
    float d1 = p[2] + p[3], d2 = q[2] + q[3];
    if (d1 >= 0 && count < poly.size()) poly[count++] = p;
    if ((d1 >= 0) != (d2 >= 0) && count < poly.size()) {
      float t = std::fabs(d1 - d2) > 1e-8f ? d1 / (d1 - d2) : 0.0f;
      math::Vec4 x{};
      for (int k = 0; k < 4; ++k) x[k] = p[k] + t * (q[k] - p[k]);
      poly[count++] = x;
    }
  }
  if (count < 3) return;
  if (std::fabs(poly[0][3]) < 1e-6f) return;
  auto usable = [](const math::Vec4& v) { return std::fabs(v[3]) >= 1e-6f; };
  if (usable(poly[1]) && usable(poly[2])) {
    fill_screen_triangle(depth, depth16, to_screen(poly[0]), to_screen(poly[1]), to_screen(poly[2]));
  }
  if (count == 4 && usable(poly[2]) && usable(poly[3])) {
    fill_screen_triangle(depth, depth16, to_screen(poly[0]), to_screen(poly[2]), to_screen(poly[3]));
  }
}

}  // namespace scene3d::renderer
