// The depth-triangle fill.
#include "scene3d/depth_fill.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/numeric.h"

namespace scene3d::renderer {
namespace {

// Rasterizes one clip-space triangle into a depth map. fill_depth_triangle clips it to a polygon
// of up to four corners, splits that into a fan around corner 0 and sends each part through
// to_screen to fill_screen_triangle. That walks the bounding box, four columns at a time where
// SSE2 is available and singly for the rest, weighs each pixel centre with edge and keeps the
// smaller depth. No state is held besides the caller's buffers, and triangles may come in any
// order.
struct ScreenVertex {
  float x, y, depth;
};

// Divides by w, then maps -1..1 to 0..512 across the map and to 0..1 in depth: x = 0 with w = 1
// lands at 256. The caller must have ruled out a w near zero.
ScreenVertex to_screen(const math::Vec4& v) {
  return {(v[0] / v[3] + 1.0f) * 0.5f * kDepthMapSide, (v[1] / v[3] + 1.0f) * 0.5f * kDepthMapSide,
          (v[2] / v[3] + 1.0f) * 0.5f};
}

// Twice the signed area of the triangle a, b, (px, py): (0,0), (4,0) and (0,4) give 4 * 4 - 0 =
// 16. The three edge values of a point add up to the triangle's own value, so the weights made
// from them sum to 1.
float edge(const ScreenVertex& a, const ScreenVertex& b, float px, float py) {
  return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Saturating comes first because a plain cast of a float beyond the int range is undefined. A
// triangle wholly off the map still gets a box on the border, where the weights turn its pixels
// down.
int clamp_pixel(float v) { return std::clamp(core::saturating_i32(v), 0, kDepthMapSide - 1); }

void fill_screen_triangle(std::span<float> depth, std::span<uint16_t> depth16, const ScreenVertex& a,
                          const ScreenVertex& b, const ScreenVertex& c) {
  // A corner off every finite position makes the area and every weight NaN
  // or infinite: no pixel centre can pass, so the box is not walked at all.
  for (const ScreenVertex* v : {&a, &b, &c})
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->depth)) return;
  float area = edge(a, b, c.x, c.y);
  // Negating >= also catches NaN, and finite corners can still be far enough apart to overflow the
  // area.
  if (!(std::fabs(area) >= 1e-8f) || !std::isfinite(area)) return;
  int x0 = clamp_pixel(std::floor(std::min({a.x, b.x, c.x})));
  int x1 = clamp_pixel(std::ceil(std::max({a.x, b.x, c.x})));
  int y0 = clamp_pixel(std::floor(std::min({a.y, b.y, c.y})));
  int y1 = clamp_pixel(std::ceil(std::max({a.y, b.y, c.y})));
  for (int r = y0; r <= y1; ++r) {
    int col = x0;
#if defined(__SSE2__)
    // Four columns at once with the same arithmetic as the one-column loop
    // below, which finishes the row.
    const float py = r + 0.5f;
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), varea = _mm_set1_ps(area);
    // edge(p, q) at the pixel centre: (q.x - p.x)(py - p.y) - (q.y - p.y)(px - p.x).
    const auto edge4 = [&](const ScreenVertex& p, const ScreenVertex& q, __m128 px) {
      const __m128 first = _mm_set1_ps((q.x - p.x) * (py - p.y));
      return _mm_sub_ps(first, _mm_mul_ps(_mm_set1_ps(q.y - p.y), _mm_sub_ps(px, _mm_set1_ps(p.x))));
    };
    // Four columns must fit inside the box: from 10 to 16 this takes 10 to 13 and leaves 14 to 16
    // to the loop below.
    for (; col + 3 <= x1; col += 4) {
      // _mm_set_ps names the highest lane first, so lane 0 is the leftmost pixel: col = 8 gives
      // 8.5, 9.5, 10.5 and 11.5.
      const __m128 px =
          _mm_add_ps(_mm_add_ps(_mm_set1_ps(static_cast<float>(col)), _mm_set_ps(3, 2, 1, 0)), _mm_set1_ps(0.5f));
      const __m128 wa = _mm_div_ps(edge4(b, c, px), varea);
      const __m128 wb = _mm_div_ps(edge4(c, a, px), varea);
      const __m128 wc = _mm_div_ps(edge4(a, b, px), varea);
      const __m128 outside =
          _mm_or_ps(_mm_cmplt_ps(wa, zero), _mm_or_ps(_mm_cmplt_ps(wb, zero), _mm_cmplt_ps(wc, zero)));
      const __m128 d =
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(wa, _mm_set1_ps(a.depth)), _mm_mul_ps(wb, _mm_set1_ps(b.depth))),
                     _mm_mul_ps(wc, _mm_set1_ps(c.depth)));
      float* stored = depth.data() + static_cast<std::size_t>(r) * kDepthMapSide + col;
      const __m128 old = _mm_loadu_ps(stored);
      const __m128 nearer = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(d, zero), _mm_cmple_ps(d, one)), _mm_cmplt_ps(d, old));
      const __m128 write = _mm_andnot_ps(outside, nearer);
      const int lanes = _mm_movemask_ps(write);
      if (lanes == 0) continue;
      // Lanes outside the mask are stored back with their old value, so even untouched neighbours
      // are written; two threads must not fill the same map at once.
      _mm_storeu_ps(stored, _mm_or_ps(_mm_and_ps(write, d), _mm_andnot_ps(write, old)));
      if (!depth16.empty()) {
        alignas(16) float values[4];
        _mm_store_ps(values, d);
        for (int i = 0; i < 4; ++i)
          if (lanes & (1 << i))
            depth16[static_cast<std::size_t>(r) * kDepthMapSide + col + i] =
                static_cast<uint16_t>(std::clamp(core::saturating_i32(values[i] * 65535.0f), 0, 65535));
      }
    }
#endif
    for (; col <= x1; ++col) {
      float px = col + 0.5f, py = r + 0.5f;
      // Barycentric weights of the pixel centre; dividing by the signed area
      // makes them positive inside whichever way the triangle winds.
      float wa = edge(b, c, px, py) / area;
      float wb = edge(c, a, px, py) / area;
      float wc = edge(a, b, px, py) / area;
      // A weight of exactly zero counts as inside, so a centre on a shared edge is tried by both
      // triangles and leaves no gap.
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
    // Pushing the kept corner before the crossing preserves the winding. With z + w of 1, -1 and 1
    // the result is a, the crossing on ab, the crossing on bc, then c.
    if ((d1 >= 0) != (d2 >= 0) && count < poly.size()) {
      // The signs differ here, so t lies in 0..1: d1 = 3 and d2 = -1 give 0.75, where z + w is 0.
      float t = std::fabs(d1 - d2) > 1e-8f ? d1 / (d1 - d2) : 0.0f;
      math::Vec4 x{};
      for (int k = 0; k < 4; ++k) x[k] = p[k] + t * (q[k] - p[k]);
      poly[count++] = x;
    }
  }
  if (count < 3) return;
  // Corner 0 belongs to both fan triangles, so a w near zero there drops everything; at another
  // corner it costs only the triangles that use it.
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
