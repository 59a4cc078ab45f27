// Sums of a coverage image over runs of whole-pixel offsets, for the emboldening
// and edge strokes of glyphs. A stroke adds up the bilinear samples of a glyph at
// every whole-pixel offset inside a disc; with each row's red bytes kept as
// running totals, a row of the disc costs a few look-ups, so a disc of radius r
// costs O(r) per pixel instead of O(r²), and no radius has to be cut short.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/texture.h"

namespace gfx::draw {

// Running totals of one image's red bytes, row by row.
class CoverageRows {
 public:
  explicit CoverageRows(const Texture& t);

  int64_t width() const { return m_width; }
  int64_t height() const { return m_height; }
  // The red values (0..1) of row y, columns a to b, added up. Rows and columns
  // outside the image read the nearest edge pixel, as the bilinear sampler does.
  double run(int64_t y, int64_t a, int64_t b) const;

 private:
  // Whole bytes: a row of 16384 pixels sums to at most 4177920, so the totals
  // are exact and a run is the difference of two of them.
  uint32_t total(int64_t y, int64_t k) const { return m_totals[static_cast<std::size_t>(y * (m_width + 1) + k)]; }
  uint8_t red(int64_t y, int64_t x) const { return static_cast<uint8_t>(total(y, x + 1) - total(y, x)); }

  int64_t m_width = 0;
  int64_t m_height = 0;
  std::vector<uint32_t> m_totals;  // per row, width + 1 totals of the first k pixels
};

// Where the bilinear sample at a position in source pixels lands: its first
// pixel and the weights of the second in each direction. Whole-pixel offsets of
// the position move the first pixel and keep the weights.
struct SamplePoint {
  int64_t x0 = 0;
  int64_t y0 = 0;
  double fx = 0;
  double fy = 0;
};
SamplePoint sample_point(float x, float y);

// The red values of the bilinear samples at the offsets (i, j), i from lo to hi,
// added up.
double sample_run(const CoverageRows& rows, const SamplePoint& p, int64_t j, int64_t lo, int64_t hi);

// The emboldened coverage at p: the samples at whole-pixel offsets within a disc
// of radius `radius`, those farther than its whole part weighted by a quarter
// of its fraction, added up and capped at 1. Radii past what the image can show
// answer as the largest one that can.
float disc_coverage(const CoverageRows& rows, const SamplePoint& p, float radius);

// The largest radius whose disc can still change a sum around p: past it every
// further sample reads an edge pixel, and either those are all zero or the sum
// has already reached 1.
int64_t widest_useful_radius(const CoverageRows& rows, const SamplePoint& p);

// The whole square root of n (n >= 0).
int64_t isqrt(int64_t n);

}  // namespace gfx::draw
