// Running totals of coverage rows and the disc sums of the glyph strokes.
#include "gfx/coverage_sum.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"

namespace gfx::draw {

CoverageRows::CoverageRows(const Texture& t) : m_width(t.width), m_height(t.height) {
  if (t.empty()) return;
  m_totals.resize(static_cast<std::size_t>((m_width + 1) * m_height));
  for (int64_t y = 0; y < m_height; ++y) {
    const uint8_t* p = t.row(static_cast<int32_t>(y));
    uint32_t* out = &m_totals[static_cast<std::size_t>(y * (m_width + 1))];
    uint32_t sum = 0;
    out[0] = 0;
    for (int64_t x = 0; x < m_width; ++x) out[x + 1] = sum += p[x * 4];
  }
}

double CoverageRows::run(int64_t y, int64_t a, int64_t b) const {
  if (a > b || m_totals.empty()) return 0.0;
  y = std::clamp<int64_t>(y, 0, m_height - 1);
  int64_t bytes = 0;
  if (a < 0) bytes += (std::min<int64_t>(b, -1) - a + 1) * red(y, 0);
  if (b >= m_width) bytes += (b - std::max<int64_t>(a, m_width) + 1) * red(y, m_width - 1);
  const int64_t lo = std::max<int64_t>(a, 0), hi = std::min<int64_t>(b, m_width - 1);
  if (lo <= hi) bytes += total(y, hi + 1) - total(y, lo);
  return static_cast<double>(bytes) / 255.0;
}

SamplePoint sample_point(float x, float y) {
  // The sampler's pixel centres sit at half steps.
  const double px = static_cast<double>(x) - 0.5, py = static_cast<double>(y) - 0.5;
  SamplePoint p;
  p.x0 = core::saturating_i32(std::floor(px));
  p.y0 = core::saturating_i32(std::floor(py));
  p.fx = std::isfinite(px) ? px - static_cast<double>(p.x0) : 0.0;
  p.fy = std::isfinite(py) ? py - static_cast<double>(p.y0) : 0.0;
  return p;
}

double sample_run(const CoverageRows& rows, const SamplePoint& p, int64_t j, int64_t lo, int64_t hi) {
  if (lo > hi) return 0.0;
  const int64_t a = p.x0 + lo, b = p.x0 + hi;
  auto row = [&](int64_t y) { return (1.0 - p.fx) * rows.run(y, a, b) + (p.fx != 0.0 ? p.fx * rows.run(y, a + 1, b + 1) : 0.0); };
  const int64_t y = p.y0 + j;
  return (1.0 - p.fy) * row(y) + (p.fy != 0.0 ? p.fy * row(y + 1) : 0.0);
}

int64_t isqrt(int64_t n) {
  if (n <= 0) return 0;
  auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

int64_t widest_useful_radius(const CoverageRows& rows, const SamplePoint& p) {
  const int64_t w = rows.width(), h = rows.height();
  const int64_t dx = std::max<int64_t>({0, -p.x0, p.x0 - w}), dy = std::max<int64_t>({0, -p.y0, p.y0 - h});
  // Within this radius the disc holds, at weight one, every sample that reads
  // a pixel inside the image and more than 255 columns or rows of samples that
  // read only an edge pixel: an edge pixel of at least 1/255 then brings the
  // sum to 1 by itself, and edges that are all zero add nothing farther out.
  return 2 * (w + h) + 600 + dx + dy;
}

float disc_coverage(const CoverageRows& rows, const SamplePoint& p, float radius) {
  if (!(radius > 0.0f) || rows.width() <= 0 || rows.height() <= 0) return 0.0f;
  const int64_t widest = widest_useful_radius(rows, p);
  int64_t inner = widest, reach = widest;
  double ring = 0.0;
  if (radius < static_cast<float>(widest)) {
    inner = static_cast<int64_t>(std::floor(radius));
    reach = static_cast<int64_t>(std::ceil(radius));
    ring = (static_cast<double>(radius) - std::trunc(static_cast<double>(radius))) * 0.25;
  }
  double sum = 0.0;
  for (int64_t j = -reach; j <= reach; ++j) {
    const int64_t outer = isqrt(reach * reach - j * j);
    if (inner * inner >= j * j) {
      const int64_t full = isqrt(inner * inner - j * j);
      sum += sample_run(rows, p, j, -full, full);
      if (outer > full && ring > 0.0)
        sum += ring * (sample_run(rows, p, j, -outer, -full - 1) + sample_run(rows, p, j, full + 1, outer));
    } else if (ring > 0.0) {
      sum += ring * sample_run(rows, p, j, -outer, outer);
    }
    // Samples are never negative, so a sum that reached the cap stays there.
    if (sum >= 1.0) return 1.0f;
  }
  return static_cast<float>(sum);
}

}  // namespace gfx::draw
