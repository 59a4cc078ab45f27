// Sums of a coverage image over runs of whole-pixel offsets, for the emboldening
// and edge strokes of glyphs. A stroke adds up the bilinear samples of a glyph at
// every whole-pixel offset inside a disc (or, for an edge, inside four quarter
// discs of their own widths); with each row's red bytes kept as running totals,
// a row of the disc costs a few look-ups, so a disc of radius r costs O(r) per
// pixel instead of O(r²), and no radius has to be cut short.
//
// Each sum comes in two forms that give the same value bit for bit: the plain
// one adds every row of the disc, the sparse one passes over the rows whose
// samples all read zero bytes (adding 0.0 changes no sum), which is what makes
// a wide stroke cheap where only the rim of its disc touches the glyph.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "gfx/texture.h"

namespace gfx::draw {

// Running totals of one image's red bytes, row by row.
class CoverageRows {
 public:
  explicit CoverageRows(const Texture& t);

  int64_t width() const { return m_width; }
  int64_t height() const { return m_height; }
  // The red bytes of row y, columns a to b, added up. Rows and columns outside
  // the image read the nearest edge pixel, as the bilinear sampler does.
  int64_t bytes(int64_t y, int64_t a, int64_t b) const;
  // The same as red values (0..1).
  double run(int64_t y, int64_t a, int64_t b) const { return static_cast<double>(bytes(y, a, b)) / 255.0; }
  // The first row from y on that, read by the same edge rule, holds a byte
  // other than zero; kNoRow when none does.
  static constexpr int64_t kNoRow = std::numeric_limits<int64_t>::max();
  int64_t next_inked_row(int64_t y) const;

 private:
  // Whole bytes: a row of 16384 pixels sums to at most 4177920, so the totals
  // are exact and a run is the difference of two of them.
  uint32_t total(int64_t y, int64_t k) const { return m_totals[static_cast<std::size_t>(y * (m_width + 1) + k)]; }
  uint8_t red(int64_t y, int64_t x) const { return static_cast<uint8_t>(total(y, x + 1) - total(y, x)); }

  int64_t m_width = 0;
  int64_t m_height = 0;
  std::unique_ptr<uint32_t[]> m_totals;  // per row, width + 1 totals of the first k pixels
  std::vector<int32_t> m_next_inked;     // per row, the first inked row from it on (height when none)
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
// One axis of it: the first pixel and the weight of the second.
struct SampleAxis {
  int64_t i0 = 0;
  double f = 0;
};
SampleAxis sample_axis(float pos);

// The red values of the bilinear samples at the offsets (i, j), i from lo to hi,
// added up.
double sample_run(const CoverageRows& rows, const SamplePoint& p, int64_t j, int64_t lo, int64_t hi);

// The emboldened coverage at p: the samples at whole-pixel offsets within a disc
// of radius `radius`, those farther than its whole part weighted by a quarter
// of its fraction, added up and capped at 1. Radii past what the image can show
// answer as the largest one that can.
float disc_coverage(const CoverageRows& rows, const SamplePoint& p, float radius);
// The half widths of a disc's rows, whole parts of sqrt(r² - j²) for the
// radius's whole part and the next whole number, kept from the first sum of
// a draw for the others (which share its disc).
struct DiscRows {
  int64_t inner = -1, reach = -1;
  std::vector<int64_t> inner_widths, reach_widths;  // by |j|
};
float disc_coverage_sparse(const CoverageRows& rows, const SamplePoint& p, float radius, DiscRows& disc);

// The four widths of an edge stroke as it walks them: each held to 0..the
// widest useful radius (a width that is not a number counts as 0), the largest
// of them, and the offsets walked from the raw widths (a negative width pulls
// its end of the walk past the glyph's own column or row).
struct EdgeWalk {
  float left = 0, up = 0, right = 0, down = 0, widest = 0;
  int64_t i_lo = 0, i_hi = 0, j_lo = 0, j_hi = 0;
};
EdgeWalk edge_walk(const Texture& glyph, float e_left, float e_up, float e_right, float e_down);

// The edge coverage at `at`: every quarter of the stroke sums the samples
// within its own radius (the smaller of its horizontal and vertical widths;
// the axes take their own width, the sample point itself the largest), those
// past the radius's whole part by a quarter of its fraction. The sum stops
// growing once it reaches 1.
double edge_coverage(const CoverageRows& rows, const SamplePoint& at, const EdgeWalk& w);
double edge_coverage_sparse(const CoverageRows& rows, const SamplePoint& at, const EdgeWalk& w);

// The largest radius whose disc can still change a sum around p: past it every
// further sample reads an edge pixel, and either those are all zero or the sum
// has already reached 1.
int64_t widest_useful_radius(int64_t width, int64_t height, const SamplePoint& p);
inline int64_t widest_useful_radius(const CoverageRows& rows, const SamplePoint& p) {
  return widest_useful_radius(rows.width(), rows.height(), p);
}

// Strokes up to this radius (the bold width, or the largest edge width) are
// summed as they are defined: sample by sample in single precision, in the
// walk's order. Text styles stay well inside it. A wider stroke costs the
// square of its radius per pixel that way, so it is summed row by row from
// the running totals above, in double precision: its bytes may then differ
// from the sample-by-sample sum's by one.
constexpr float kExactStrokeRadius = 16.0f;

// The emboldened coverage at the source position (x, y) summed sample by
// sample: for each whole-pixel offset i (outer) and j (inner) from -R - 1 to
// R + 1, R the radius's whole part, within the radius rounded up, the red of
// the bilinear sample at (x / width + i / width, y / height + j / height), in
// full within R and by a quarter of the radius's fraction beyond. Not capped,
// but the sum stops once it reaches `stop` (a radius of 0 or more adds no
// negative term, so later terms could not bring it below). Any radius (also
// 0 or below) by that rule; meant for radii up to kExactStrokeRadius.
float disc_coverage_exact(const Texture& src, float x, float y, float radius,
                          float stop = std::numeric_limits<float>::infinity());
// The edge coverage at (u, v), 0..1 across the glyph, summed sample by sample
// over the offsets i from -ceil(e_right) to ceil(e_left) (outer) and j from
// -ceil(e_down) to ceil(e_up) (inner), each with the reach of its quarter.
// The sum stops once it reaches 1. Meant for widths up to kExactStrokeRadius.
float edge_coverage_exact(const Texture& glyph, float u, float v, float e_left, float e_up, float e_right,
                          float e_down);

// The sample-by-sample sums cost the square of their radius, the row sums
// above its first power. Adding up nonnegative terms in single precision, in
// any order, cannot fall much below the true sum: this is the least
// double-precision sum that proves a single-precision one of `terms` samples
// reaches 1, for sample positions no farther than `extent` pixels from the
// image's origin. Every pixel whose row sum is at least this draws as full
// coverage without its sample-by-sample sum.
double exact_sum_reaches_one(int64_t terms, int64_t extent);
// The row sums themselves, uncapped, stopping once they reach `stop`.
double disc_sum_sparse(const CoverageRows& rows, const SamplePoint& p, float radius, DiscRows& disc, double stop);
double edge_sum_sparse(const CoverageRows& rows, const SamplePoint& at, const EdgeWalk& w, double stop);

// The whole square root of n (n >= 0).
int64_t isqrt(int64_t n);

}  // namespace gfx::draw
