// The emboldened and edged glyph loops over the map of settled points.
//
// A settled pixel takes coverage 0 or 1 without a sum: the general path's sum
// there is exactly 0 (every sample reads a zero byte) or at least 1. For a
// wide stroke, whose sums are row sums in double precision, at least 1 up to
// their rounding, which is far below the half step of a float near 1, so its
// coverage is 1.0f all the same. A narrow stroke's sums are single-precision
// sums of samples, which can end a rounding step below 1 where the true sum
// is 1: a pixel settled full takes 1.0f only when its row sum is far enough
// above 1 to prove the other one reaches it, and is summed otherwise.
//
// The loops record what they find (gfx/stroke_coverage.h) before a pixel is
// written, so a glyph drawn into itself is read as it was before the draw.
// Settled pixels are laid by runs and blended once for each destination pixel
// value met in a run of them, which in a fresh text layer is nearly always
// the same one.
#include "gfx/stroke_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "gfx/stroke_bounds.h"

namespace gfx::draw::fast {

namespace {

// Whether a blend factor reads the destination.
bool reads_destination(BlendFactor f) {
  return f == BlendFactor::DstColor || f == BlendFactor::OneMinusDstColor || f == BlendFactor::DstAlpha ||
         f == BlendFactor::OneMinusDstAlpha;
}

// Whether the blend of a fragment with alpha `a` gives the same bytes over
// every destination: each channel adds the fragment through a factor that
// does not read the destination to the destination times Zero (a clamped
// destination times 0 is 0), or the alpha is the larger of 1 and the
// destination's.
bool ignores_destination(const BlendState& b, float a) {
  const bool colour = b.eq_rgb == BlendEquation::Add && b.dst_rgb == BlendFactor::Zero && !reads_destination(b.src_rgb);
  const bool alpha =
      (b.eq_alpha == BlendEquation::Add && b.dst_alpha == BlendFactor::Zero && !reads_destination(b.src_alpha)) ||
      (b.eq_alpha == BlendEquation::Max && a == 1.0f);
  return colour && alpha;
}

// The bytes one coverage value gives over destination pixels, remembered for
// the last pixel value met; one word for all when the blend leaves the
// destination out.
class SettledInk {
 public:
  SettledInk(const std::array<float, 3>& colour, std::optional<float> alpha, const BlendState& blend)
      : m_colour(colour), m_alpha(alpha), m_blend(blend) {
    if (m_alpha && ignores_destination(blend, *m_alpha)) {
      const uint8_t none[4] = {0, 0, 0, 0};
      m_out = blended(none);
      m_constant = true;
    }
  }

  void put(uint8_t* px) {
    if (!m_alpha) return;
    uint32_t d;
    std::memcpy(&d, px, 4);
    if (!m_constant && (!m_known || d != m_in)) {
      m_in = d;
      m_out = blended(px);
      m_known = true;
    }
    std::memcpy(px, &m_out, 4);
  }
  // The same for n pixels from px on.
  void put_run(uint8_t* px, std::size_t n) {
    if (!m_alpha) return;
    if (m_constant) {
      for (std::size_t i = 0; i < n; ++i) std::memcpy(px + i * 4, &m_out, 4);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) put(px + i * 4);
  }

 private:
  uint32_t blended(const uint8_t* px) const {
    const Rgba dest{texture::kByteToFloat[px[0]], texture::kByteToFloat[px[1]], texture::kByteToFloat[px[2]],
                    texture::kByteToFloat[px[3]]};
    const Rgba o = apply_blend(Rgba{m_colour[0], m_colour[1], m_colour[2], *m_alpha}, dest, m_blend);
    const uint8_t b[4] = {to_byte(o[0]), to_byte(o[1]), to_byte(o[2]), to_byte(o[3])};
    uint32_t w;
    std::memcpy(&w, b, 4);
    return w;
  }

  std::array<float, 3> m_colour;
  std::optional<float> m_alpha;
  BlendState m_blend;
  bool m_known = false, m_constant = false;
  uint32_t m_in = 0, m_out = 0;
};

// The bytes a pixel of its own coverage takes. The blends text draws with
// (glyph_rule) are worked out with the blend stage's own operations in its
// order; any other goes through the blend stage.
class CoverageInk {
 public:
  CoverageInk(const std::array<float, 3>& colour, const BlendState& b)
      : m_colour(colour), m_blend(b), m_rule(glyph_rule(b)) {
    for (std::size_t c = 0; c < 3; ++c) {
      m_rgb[c] = clamp_unit(colour[c]);
      m_rgb_byte[c] = to_byte(m_rgb[c]);
    }
  }

  void put(uint8_t* px, float v) const {
    const auto& k = texture::kByteToFloat;
    if (!m_rule) {
      const Rgba dest{k[px[0]], k[px[1]], k[px[2]], k[px[3]]};
      const Rgba o = apply_blend(Rgba{m_colour[0], m_colour[1], m_colour[2], v}, dest, m_blend);
      for (std::size_t j = 0; j < 4; ++j) px[j] = to_byte(o[j]);
      return;
    }
    // One times a clamped value plus the destination times zero is that
    // value; the larger of two clamped values is stored as the larger byte,
    // and a byte's float as that byte.
    const float cov = clamp_unit(v);
    if (m_rule->colour == GlyphColour::Replace) {
      for (std::size_t c = 0; c < 3; ++c) px[c] = m_rgb_byte[c];
    } else {
      for (std::size_t c = 0; c < 3; ++c) px[c] = to_byte(m_rgb[c] * cov + k[px[c]] * (1.0f - cov));
    }
    if (m_rule->alpha == GlyphAlpha::Replace) px[3] = to_byte(cov);
    if (m_rule->alpha == GlyphAlpha::Max) px[3] = std::max(px[3], to_byte(cov));
  }

 private:
  static float clamp_unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
  std::array<float, 3> m_colour;
  BlendState m_blend;
  std::optional<GlyphRule> m_rule;
  std::array<float, 3> m_rgb{};
  std::array<uint8_t, 3> m_rgb_byte{};
};

// The whole points of the map that one axis of a pixel's sample reads: the
// first, and whether the second has a weight; none (first -1) when they
// lie outside the map, whose points then are not settled.
struct MapTap {
  int64_t first = -1;
  bool second = false;
};

MapTap map_tap(const SampleAxis& a, int64_t points) {
  const int64_t first = a.i0 + 1;  // the map starts one point before the image
  const bool second = a.f != 0.0;
  if (first < 0 || first + (second ? 1 : 0) >= points) return {};
  return {first, second};
}

StrokeSum agree(StrokeSum a, StrokeSum b) { return a == b ? a : StrokeSum::Partial; }

// Records the area: each pixel's sample point from its column and row,
// settled pixels by their coverage (none: left alone), the rest by `exact`,
// which answers the coverage of a sample point (with the pixel's column and
// row in the area) or none to leave the pixel. With `sum_full` the points
// settled full go to `exact` too (a sum of single-precision samples that
// reaches 1 in exact arithmetic may end a rounding step below it), and with
// `sum_clear` those settled clear (a single-precision sample position may
// land a pixel farther out, which adds a trace that only a threshold near 0
// tells from none). The record's pixel (0, 0) is the area's top-left one.
template <class Exact>
StrokeCoverage record_stroke(const Area& a, const std::vector<SampleAxis>& cols, const std::vector<SampleAxis>& rows,
                             const StrokeBounds& bounds, std::optional<float> clear, std::optional<float> full,
                             bool sum_full, bool sum_clear, Exact exact) {
  StrokeCoverage out(a.x1 - a.x0, a.y1 - a.y0, clear, full);
  std::vector<MapTap> col_taps;
  for (const SampleAxis& c : cols) col_taps.push_back(map_tap(c, bounds.columns()));
  // Columns that read one whole point each, one after another (a glyph at
  // its own width): a row of the map is the row of sums.
  bool whole_points = !col_taps.empty() && col_taps[0].first >= 0;
  for (std::size_t k = 0; whole_points && k < col_taps.size(); ++k)
    whole_points = !col_taps[k].second && col_taps[k].first == col_taps[0].first + static_cast<int64_t>(k);
  const std::size_t n = cols.size();
  std::vector<StrokeSum> sums(n);
  for (int32_t y = a.y0; y < a.y1; ++y) {
    const SampleAxis& ry = rows[static_cast<std::size_t>(y - a.y0)];
    const StrokeSum* above = bounds.row(ry.i0);
    const StrokeSum* below = ry.f != 0.0 ? bounds.row(ry.i0 + 1) : nullptr;
    if (above == nullptr || (ry.f != 0.0 && below == nullptr)) {
      std::fill(sums.begin(), sums.end(), StrokeSum::Partial);
    } else if (whole_points && below == nullptr) {
      std::copy(above + col_taps[0].first, above + col_taps[0].first + static_cast<int64_t>(n), sums.begin());
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        const MapTap& t = col_taps[k];
        StrokeSum s = StrokeSum::Partial;
        if (t.first >= 0) {
          const auto i = static_cast<std::size_t>(t.first);
          s = above[i];
          if (t.second) s = agree(s, above[i + 1]);
          if (below) {
            s = agree(s, below[i]);
            if (t.second) s = agree(s, below[i + 1]);
          }
        }
        sums[k] = s;
      }
    }
    for (std::size_t k = 0; k < n;) {
      const StrokeSum s = sums[k];
      std::size_t end = k + 1;
      while (end < n && sums[end] == s) ++end;
      if ((s == StrokeSum::Zero && !sum_clear) || (s == StrokeSum::Full && !sum_full)) {
        out.settled(static_cast<int32_t>(k), static_cast<int32_t>(end - k), s == StrokeSum::Full);
      } else {
        for (std::size_t i = k; i < end; ++i) {
          const std::optional<float> c =
              exact(SamplePoint{cols[i].i0, ry.i0, cols[i].f, ry.f}, i, static_cast<std::size_t>(y - a.y0));
          if (c) out.pixel(static_cast<int32_t>(i), *c);
        }
      }
      k = end;
    }
    out.end_row();
  }
  out.shrink();
  return out;
}

// The reach of a stroke and the radius within which it counts every sample
// in full, as whole pixels (-1: not even the point's own).
struct Radii {
  int64_t reach = -1, full = -1;
};

}  // namespace

void draw_coverage(Texture& dst, const Area& a, const StrokeCoverage& c, int64_t x, int64_t y,
                   const std::array<float, 3>& colour, const BlendState& blend) {
  SettledInk clear_ink(colour, c.clear(), blend), full_ink(colour, c.full(), blend);
  const CoverageInk ink(colour, blend);
  const int64_t r0 = std::max<int64_t>(a.y0, y), r1 = std::min<int64_t>(a.y1, y + c.height());
  for (int64_t r = r0; r < r1; ++r) {
    uint8_t* row = dst.row(static_cast<int32_t>(r));
    for (const StrokeCoverage::Run& run : c.row(static_cast<int32_t>(r - y))) {
      const int64_t from = x + run.x;
      const int64_t c0 = std::max<int64_t>(from, a.x0), c1 = std::min<int64_t>(from + run.length, a.x1);
      if (c0 >= c1) continue;
      uint8_t* px = row + c0 * 4;
      if (run.first < 0) {
        (run.first == StrokeCoverage::kFull ? full_ink : clear_ink).put_run(px, static_cast<std::size_t>(c1 - c0));
        continue;
      }
      for (int64_t col = c0; col < c1; ++col, px += 4)
        ink.put(px, c.value(run.first + static_cast<int32_t>(col - from)));
    }
  }
}

std::optional<StrokeCoverage> bold_coverage(const Area& a, const Texture& src, Rect dr, Rect sr, bool flip_x,
                                            bool flip_y, const ShaderParams& p) {
  // No radius (or less): the general path's sum is the pixel's own sample at most.
  const float level = p.level;
  if (!(level > 0.0f)) return std::nullopt;
  // The general path's sample positions, a column's and a row's worked out once.
  std::vector<float> xs, ys;
  std::vector<SampleAxis> cols, lines;
  for (int32_t x = a.x0; x < a.x1; ++x) {
    const float ox =
        (static_cast<float>(int64_t{x} - dr.x) + 0.5f) * static_cast<float>(sr.w) / static_cast<float>(dr.w);
    xs.push_back(flip_x ? static_cast<float>(int64_t{sr.x} + sr.w) - ox : static_cast<float>(sr.x) + ox);
    cols.push_back(sample_axis(xs.back()));
  }
  for (int32_t y = a.y0; y < a.y1; ++y) {
    const float oy =
        (static_cast<float>(int64_t{y} - dr.y) + 0.5f) * static_cast<float>(sr.h) / static_cast<float>(dr.h);
    ys.push_back(flip_y ? static_cast<float>(int64_t{sr.y} + sr.h) - oy : static_cast<float>(sr.y) + oy);
    lines.push_back(sample_axis(ys.back()));
  }
  auto alpha = [&](float c) -> std::optional<float> {
    if (c < p.param[3]) return std::nullopt;
    return std::min(c, 1.0f);
  };
  // The disc's radius by the rule of the sum: past the widest useful radius
  // the disc is that one, which around the image is at most 2 more than at
  // its corner.
  const int64_t widest = widest_useful_radius(src.width, src.height, SamplePoint{});
  Radii r{widest + 2, widest};
  if (level < static_cast<float>(widest)) {
    r.reach = std::min(static_cast<int64_t>(std::ceil(level)), widest + 2);
    r.full = static_cast<int64_t>(std::floor(level));
  }
  const StrokeBounds bounds(src, r.reach, r.full);
  // The row totals only once a sum is needed (a stroke far wider than its
  // glyph settles every pixel).
  // A narrow stroke is summed sample by sample, unless its row sum proves
  // that sum reaches 1: past the larger of 1 and the threshold a sum draws as
  // full coverage.
  const bool exact = !(level > kExactStrokeRadius);
  const float stop = std::max(1.0f, p.param[3]);
  double enough = std::numeric_limits<double>::infinity();
  if (exact && !(p.param[3] > 1.0f)) {
    float extent = 0;
    for (float v : xs) extent = std::max(extent, std::fabs(v));
    for (float v : ys) extent = std::max(extent, std::fabs(v));
    const int64_t terms = (2 * r.reach + 1) * (2 * r.reach + 1);
    enough = exact_sum_reaches_one(terms, static_cast<int64_t>(std::ceil(extent)) + r.reach + 1);
  }
  std::optional<CoverageRows> rows;
  DiscRows disc;
  const bool faint_threshold = p.param[3] > 0.0f && p.param[3] < 0.001f;
  return record_stroke(a, cols, lines, bounds, alpha(0.0f), alpha(1.0f), exact, exact && faint_threshold,
                       [&](const SamplePoint& sp, std::size_t col, std::size_t row) {
                         if (!rows) rows.emplace(src);
                         if (!exact) return alpha(disc_coverage_sparse(*rows, sp, level, disc));
                         if (disc_sum_sparse(*rows, sp, level, disc, enough) >= enough) return alpha(1.0f);
                         return alpha(disc_coverage_exact(src, xs[col], ys[row], level, stop));
                       });
}

bool glyph_bold(Texture& dst, const Area& a, const Texture& src, Rect dr, Rect sr, bool flip_x, bool flip_y,
                const ShaderParams& p, const BlendState& blend) {
  const std::optional<StrokeCoverage> c = bold_coverage(a, src, dr, sr, flip_x, flip_y, p);
  if (!c) return false;
  draw_coverage(dst, a, *c, a.x0, a.y0, {p.param[0], p.param[1], p.param[2]}, blend);
  return true;
}

StrokeCoverage edge_coverage(const Area& a, const Texture& glyph, int32_t k, int32_t y, int32_t bw, float e_left,
                             float e_up, float e_right, float e_down) {
  const EdgeWalk w = edge_walk(glyph, e_left, e_up, e_right, e_down);
  const float gw = static_cast<float>(glyph.width), gh = static_cast<float>(glyph.height);
  std::vector<float> us, vs;
  std::vector<SampleAxis> cols, lines;
  for (int64_t col = a.x0; col < a.x1; ++col) {
    us.push_back((static_cast<float>(col - k) + 0.5f) / static_cast<float>(bw));
    cols.push_back(sample_axis(us.back() * gw));
  }
  for (int64_t row = a.y0; row < a.y1; ++row) {
    vs.push_back((static_cast<float>(row - y) + 0.5f) / gh);
    lines.push_back(sample_axis(vs.back() * gh));
  }
  // Every offset the stroke reads lies within its largest width; every one
  // within the smallest counts in full when the walk takes in that disc.
  Radii r;
  r.reach = static_cast<int64_t>(std::ceil(w.widest));
  const auto smallest = static_cast<int64_t>(std::floor(std::min({w.left, w.up, w.right, w.down})));
  if (w.i_lo <= -smallest && w.i_hi >= smallest && w.j_lo <= -smallest && w.j_hi >= smallest) r.full = smallest;
  const StrokeBounds bounds(glyph, r.reach, r.full);
  auto alpha = [](double s) -> std::optional<float> {
    if (s < 0.01) return std::nullopt;
    return static_cast<float>(std::min(s, 1.0));
  };
  // A narrow stroke is summed sample by sample, as the bold one is.
  const bool exact = !(w.widest > kExactStrokeRadius);
  const double enough = exact_sum_reaches_one((w.i_hi - w.i_lo + 1) * (w.j_hi - w.j_lo + 1),
                                              std::max<int64_t>(glyph.width, glyph.height) + r.reach + 1);
  std::optional<CoverageRows> rows;
  return record_stroke(a, cols, lines, bounds, alpha(0.0), alpha(1.0), exact, false,
                       [&](const SamplePoint& sp, std::size_t col, std::size_t row) {
                         if (!rows) rows.emplace(glyph);
                         if (!exact) return alpha(edge_coverage_sparse(*rows, sp, w));
                         if (edge_sum_sparse(*rows, sp, w, enough) >= enough) return std::optional<float>(1.0f);
                         const float s = edge_coverage_exact(glyph, us[col], vs[row], e_left, e_up, e_right, e_down);
                         return s >= 0.01f ? std::optional<float>(std::min(s, 1.0f)) : std::nullopt;
                       });
}

void glyph_edge(Texture& dst, const Area& a, const Texture& glyph, int32_t k, int32_t y, int32_t bw,
                const std::array<float, 3>& colour, const BlendState& blend, float e_left, float e_up, float e_right,
                float e_down) {
  draw_coverage(dst, a, edge_coverage(a, glyph, k, y, bw, e_left, e_up, e_right, e_down), a.x0, a.y0, colour, blend);
}

}  // namespace gfx::draw::fast
