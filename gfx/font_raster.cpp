// Signed-area accumulation of outline segments into coverage.
#include "gfx/font_raster.h"

#include <algorithm>
#include <cmath>

namespace gfx::font {

namespace {

// Flattening tolerance: a curve is cut into n lines with n growing with the
// square root of its bend, which keeps the error well below a quarter pixel
// for glyph-sized curves.
constexpr float kFlattenTolerance = 3.0f;
// No curve is cut into more lines than this, whatever its control points.
constexpr int32_t kMaxCurveSegments = 256;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t segments_for(float dev_sq) {
  const float n = std::floor(std::sqrt(std::sqrt(kFlattenTolerance * dev_sq)));
  if (!(n < static_cast<float>(kMaxCurveSegments))) return kMaxCurveSegments;
  return 1 + static_cast<int32_t>(n);
}

}  // namespace

CoverageRaster::CoverageRaster(int32_t width, int32_t height)
    : m_width(std::max(width, 1)),
      m_height(std::max(height, 1)),
      m_acc(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) + 4, 0.0f) {}

void CoverageRaster::line(Point p0, Point p1) {
  const float w = static_cast<float>(m_width), h = static_cast<float>(m_height);
  // Points outside the buffer are pulled onto its border: area left of the
  // buffer then lands in its first column, which keeps the row sums right.
  p0 = {clampf(p0.x, 0.0f, w), clampf(p0.y, 0.0f, h)};
  p1 = {clampf(p1.x, 0.0f, w), clampf(p1.y, 0.0f, h)};
  if (!(p0.y != p1.y)) return;
  float dir = 1.0f;
  if (p0.y > p1.y) {
    dir = -1.0f;
    std::swap(p0, p1);
  }
  const float dxdy = (p1.x - p0.x) / (p1.y - p0.y);
  float x = p0.x;
  const int32_t y0 = static_cast<int32_t>(p0.y);
  const int32_t y_end = std::min(m_height, static_cast<int32_t>(std::ceil(p1.y)));
  float* a = m_acc.data();
  const int64_t limit = static_cast<int64_t>(m_acc.size()) - 2;
  for (int32_t y = y0; y < y_end; ++y) {
    const int64_t line_start = static_cast<int64_t>(y) * m_width;
    const float dy = std::min(static_cast<float>(y + 1), p1.y) - std::max(static_cast<float>(y), p0.y);
    const float x_next = x + dxdy * dy;
    const float d = dy * dir;
    const float xa = std::min(x, x_next), xb = std::max(x, x_next);
    const float xa_floor = std::floor(xa);
    const int32_t xa_i = static_cast<int32_t>(xa_floor);
    const float xb_ceil = std::ceil(xb);
    const int32_t xb_i = static_cast<int32_t>(xb_ceil);
    const int64_t base = line_start + xa_i;
    if (base < 0 || line_start + xb_i > limit) {
      x = x_next;
      continue;
    }
    if (xb_i <= xa_i + 1) {
      // The segment stays in one pixel column: its area splits between that
      // pixel and the one to its right around the segment's mid x.
      const float xmf = 0.5f * (x + x_next) - xa_floor;
      a[base] += d - d * xmf;
      a[base + 1] += d * xmf;
    } else {
      const float s = 1.0f / (xb - xa);
      const float xa_f = xa - xa_floor;
      const float a0 = 0.5f * s * (1.0f - xa_f) * (1.0f - xa_f);
      const float xb_f = xb - xb_ceil + 1.0f;
      const float am = 0.5f * s * xb_f * xb_f;
      a[base] += d * a0;
      if (xb_i == xa_i + 2) {
        a[base + 1] += d * (1.0f - a0 - am);
      } else {
        const float a1 = s * (1.5f - xa_f);
        a[base + 1] += d * (a1 - a0);
        for (int32_t xi = xa_i + 2; xi < xb_i - 1; ++xi) a[line_start + xi] += d * s;
        const float a2 = a1 + static_cast<float>(xb_i - xa_i - 3) * s;
        a[line_start + xb_i - 1] += d * (1.0f - a2 - am);
      }
      a[line_start + xb_i] += d * am;
    }
    x = x_next;
  }
}

void CoverageRaster::quad(Point p0, Point p1, Point p2) {
  const float ddx = p0.x - 2.0f * p1.x + p2.x, ddy = p0.y - 2.0f * p1.y + p2.y;
  const int32_t n = segments_for(ddx * ddx + ddy * ddy);
  Point prev = p0;
  for (int32_t i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n), mt = 1.0f - t;
    const Point p = {mt * mt * p0.x + 2.0f * mt * t * p1.x + t * t * p2.x,
                     mt * mt * p0.y + 2.0f * mt * t * p1.y + t * t * p2.y};
    line(prev, i == n ? p2 : p);
    prev = p;
  }
}

void CoverageRaster::cubic(Point p0, Point p1, Point p2, Point p3) {
  const float ax = p0.x - 2.0f * p1.x + p2.x, ay = p0.y - 2.0f * p1.y + p2.y;
  const float bx = p1.x - 2.0f * p2.x + p3.x, by = p1.y - 2.0f * p2.y + p3.y;
  const float dev_sq = std::max(ax * ax + ay * ay, bx * bx + by * by) * 2.25f;
  const int32_t n = segments_for(dev_sq);
  Point prev = p0;
  for (int32_t i = 1; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n), mt = 1.0f - t;
    const float c0 = mt * mt * mt, c1 = 3.0f * mt * mt * t, c2 = 3.0f * mt * t * t, c3 = t * t * t;
    const Point p = {c0 * p0.x + c1 * p1.x + c2 * p2.x + c3 * p3.x, c0 * p0.y + c1 * p1.y + c2 * p2.y + c3 * p3.y};
    line(prev, i == n ? p3 : p);
    prev = p;
  }
}

std::vector<uint8_t> CoverageRaster::bytes() const {
  const std::size_t n = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
  std::vector<uint8_t> out(n);
  float acc = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    acc += m_acc[i];
    const float c = std::min(std::fabs(acc), 1.0f);
    out[i] = static_cast<uint8_t>(std::min(255.0f, std::floor(c * 255.0f + 0.5f)));
  }
  return out;
}

}  // namespace gfx::font
