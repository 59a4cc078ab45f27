// Where a glyph stroke's sum is settled before it is added up. A stroke adds
// the samples of a coverage image over a disc around each sample point and
// keeps at most 1; far from the glyph every sample reads zero, and deep
// inside a wide stroke the disc takes in a pixel of full coverage at weight
// one, so only a rim about a pixel wide needs the sum itself.
//
// The map is made from the image's distance field: for every column the
// distance to the nearest inked pixel above or below, then along each row
// the reach of the disc that each such pixel widens to. That is two passes
// over the image whatever the radius, and it answers exactly: a point is
// called clear only when no inked pixel lies within the reach, and full only
// when a pixel of full coverage lies within the full reach.
#pragma once

#include <cstdint>
#include <memory>

#include "gfx/coverage_sum.h"
#include "gfx/texture.h"

namespace gfx::draw {

enum class StrokeSum : uint8_t { Zero, Partial, Full };

class StrokeBounds {
 public:
  // `reach`: no sample farther than this (in whole pixels) is read;
  // `full_reach`: every sample within this counts at weight one (negative when
  // not even the point's own sample does), held to `reach`.
  StrokeBounds(const Texture& t, int64_t reach, int64_t full_reach);

  // The stroke's sum at p: Zero when every sample it reads is zero, Full when
  // it is at least 1, Partial when it has to be added up. Bilinear samples
  // between pixels weigh the sums at up to four whole points, so p is settled
  // only when those all agree. Points farther out than one pixel around the
  // image are never settled.
  StrokeSum at(const SamplePoint& p) const {
    // The sum at p weighs the sums at the whole points that its sample reads
    // with a weight above zero; the weights add up to 1.
    StrokeSum s = whole(p.x0, p.y0);
    auto with = [&](int64_t x, int64_t y) {
      if (s != StrokeSum::Partial && whole(x, y) != s) s = StrokeSum::Partial;
    };
    if (p.fx != 0.0) with(p.x0 + 1, p.y0);
    if (p.fy != 0.0) {
      with(p.x0, p.y0 + 1);
      if (p.fx != 0.0) with(p.x0 + 1, p.y0 + 1);
    }
    return s;
  }

  // The bytes the map holds (one per whole sample point).
  std::size_t size_in_bytes() const { return m_sums ? static_cast<std::size_t>(m_w * m_h) : 0; }
  // Row y of the map (from -1), m_w points from column -1; none outside.
  const StrokeSum* row(int64_t y) const {
    return m_sums && y >= -1 && y + 1 < m_h ? m_sums.get() + (y + 1) * m_w : nullptr;
  }
  int64_t columns() const { return m_w; }

 private:
  StrokeSum whole(int64_t x, int64_t y) const {
    const int64_t gx = x + 1, gy = y + 1;
    if (gx < 0 || gy < 0 || gx >= m_w || gy >= m_h) return StrokeSum::Partial;
    return m_sums[static_cast<std::size_t>(gy * m_w + gx)];
  }

  int64_t m_w = 0, m_h = 0;  // the grid: one pixel around the image, from (-1, -1)
  std::unique_ptr<StrokeSum[]> m_sums;
};

}  // namespace gfx::draw
