// Running totals of coverage rows and the disc sums of the glyph strokes.
#include "gfx/coverage_sum.h"

#include <algorithm>
#include <cmath>

#include "core/numeric.h"

namespace gfx::draw {

CoverageRows::CoverageRows(const Texture& t) : m_width(t.width), m_height(t.height) {
  if (t.empty()) return;
  // Every total is written below.
  m_totals = std::make_unique_for_overwrite<uint32_t[]>(static_cast<std::size_t>((m_width + 1) * m_height));
  for (int64_t y = 0; y < m_height; ++y) {
    const uint8_t* p = t.row(static_cast<int32_t>(y));
    uint32_t* out = &m_totals[static_cast<std::size_t>(y * (m_width + 1))];
    uint32_t sum = 0;
    out[0] = 0;
    for (int64_t x = 0; x < m_width; ++x) out[x + 1] = sum += p[x * 4];
  }
  m_next_inked.resize(static_cast<std::size_t>(m_height));
  auto next = static_cast<int32_t>(m_height);
  for (int64_t y = m_height - 1; y >= 0; --y) {
    if (total(y, m_width) != 0) next = static_cast<int32_t>(y);
    m_next_inked[static_cast<std::size_t>(y)] = next;
  }
}

int64_t CoverageRows::bytes(int64_t y, int64_t a, int64_t b) const {
  if (a > b || !m_totals) return 0;
  y = std::clamp<int64_t>(y, 0, m_height - 1);
  int64_t bytes = 0;
  if (a < 0) bytes += (std::min<int64_t>(b, -1) - a + 1) * red(y, 0);
  if (b >= m_width) bytes += (b - std::max<int64_t>(a, m_width) + 1) * red(y, m_width - 1);
  const int64_t lo = std::max<int64_t>(a, 0), hi = std::min<int64_t>(b, m_width - 1);
  if (lo <= hi) bytes += total(y, hi + 1) - total(y, lo);
  return bytes;
}

int64_t CoverageRows::next_inked_row(int64_t y) const {
  if (!m_totals) return kNoRow;
  const int64_t last = m_height - 1;
  // Rows above the image read its first row, rows below it its last.
  if (y < 0) {
    if (m_next_inked[0] == 0) return y;
    y = 0;
  }
  if (y > last) return m_next_inked[static_cast<std::size_t>(last)] == last ? y : kNoRow;
  const int64_t n = m_next_inked[static_cast<std::size_t>(y)];
  return n <= last ? n : kNoRow;
}

SampleAxis sample_axis(float pos) {
  // The sampler's pixel centres sit at half steps.
  const double p = static_cast<double>(pos) - 0.5;
  SampleAxis a;
  a.i0 = core::saturating_i32(std::floor(p));
  a.f = std::isfinite(p) ? p - static_cast<double>(a.i0) : 0.0;
  return a;
}

SamplePoint sample_point(float x, float y) {
  const SampleAxis ax = sample_axis(x), ay = sample_axis(y);
  return SamplePoint{ax.i0, ay.i0, ax.f, ay.f};
}

double sample_run(const CoverageRows& rows, const SamplePoint& p, int64_t j, int64_t lo, int64_t hi) {
  if (lo > hi) return 0.0;
  const int64_t a = p.x0 + lo, b = p.x0 + hi;
  auto row = [&](int64_t y) {
    return (1.0 - p.fx) * rows.run(y, a, b) + (p.fx != 0.0 ? p.fx * rows.run(y, a + 1, b + 1) : 0.0);
  };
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

int64_t widest_useful_radius(int64_t w, int64_t h, const SamplePoint& p) {
  const int64_t dx = std::max<int64_t>({0, -p.x0, p.x0 - w}), dy = std::max<int64_t>({0, -p.y0, p.y0 - h});
  // Within this radius the disc holds, at weight one, every sample that reads
  // a pixel inside the image and more than 255 columns or rows of samples that
  // read only an edge pixel: an edge pixel of at least 1/255 then brings the
  // sum to 1 by itself, and edges that are all zero add nothing farther out.
  return 2 * (w + h) + 600 + dx + dy;
}

namespace {

// Where the rows of a sum that read only zeros can be passed over: a row j
// reads image rows y0 + j and, with a vertical weight, the one below, in the
// columns x0 + lo .. x0 + hi and, with a horizontal weight, one more.
class ClearRows {
 public:
  ClearRows(const CoverageRows& rows, const SamplePoint& p)
      : m_rows(rows), m_p(p), m_dx(p.fx != 0.0 ? 1 : 0), m_dy(p.fy != 0.0 ? 1 : 0) {}

  enum class Step { Stop, Skip, Sum };
  // What to do with row j, whose samples lie between the offsets lo and hi:
  // stop when no later row holds coverage; skip it when its samples all read
  // zeros, moving j to the row before the next one whose image rows hold any
  // coverage; else add it up.
  Step step(int64_t& j, int64_t lo, int64_t hi) const {
    const int64_t next = m_rows.next_inked_row(m_p.y0 + j);
    if (next == CoverageRows::kNoRow) return Step::Stop;
    if (const int64_t first = next - m_dy - m_p.y0; first > j) {
      j = first - 1;
      return Step::Skip;
    }
    return clear(j, lo, hi) ? Step::Skip : Step::Sum;
  }

 private:
  bool clear(int64_t j, int64_t lo, int64_t hi) const {
    if (lo > hi) return true;
    const int64_t y = m_p.y0 + j, a = m_p.x0 + lo, b = m_p.x0 + hi + m_dx;
    return m_rows.bytes(y, a, b) == 0 && (m_dy == 0 || m_rows.bytes(y + 1, a, b) == 0);
  }

  const CoverageRows& m_rows;
  const SamplePoint& m_p;
  int64_t m_dx, m_dy;
};

template <bool Sparse>
double disc_sum(const CoverageRows& rows, const SamplePoint& p, float radius, DiscRows* disc, double stop) {
  if (!(radius > 0.0f) || rows.width() <= 0 || rows.height() <= 0) return 0.0;
  const int64_t widest = widest_useful_radius(rows, p);
  int64_t inner = widest, reach = widest;
  double ring = 0.0;
  if (radius < static_cast<float>(widest)) {
    inner = static_cast<int64_t>(std::floor(radius));
    reach = static_cast<int64_t>(std::ceil(radius));
    ring = (static_cast<double>(radius) - std::trunc(static_cast<double>(radius))) * 0.25;
  }
  // The first disc of a draw is kept; another (only past the widest useful
  // radius, at the image's border) is worked out row by row.
  if (disc && disc->reach >= 0 && (disc->inner != inner || disc->reach != reach)) disc = nullptr;
  if (disc && disc->reach < 0) {
    disc->inner = inner;
    disc->reach = reach;
    disc->inner_widths.resize(static_cast<std::size_t>(inner + 1));
    disc->reach_widths.resize(static_cast<std::size_t>(reach + 1));
    for (int64_t j = 0; j <= inner; ++j) disc->inner_widths[static_cast<std::size_t>(j)] = isqrt(inner * inner - j * j);
    for (int64_t j = 0; j <= reach; ++j) disc->reach_widths[static_cast<std::size_t>(j)] = isqrt(reach * reach - j * j);
  }
  auto half_width = [&](int64_t r, int64_t j) {
    if (disc) return (r == inner ? disc->inner_widths : disc->reach_widths)[static_cast<std::size_t>(std::abs(j))];
    return isqrt(r * r - j * j);
  };
  const ClearRows clear(rows, p);
  double sum = 0.0;
  for (int64_t j = -reach; j <= reach; ++j) {
    const int64_t outer = half_width(reach, j);
    if constexpr (Sparse) {
      const ClearRows::Step step = clear.step(j, -outer, outer);
      if (step == ClearRows::Step::Stop) break;
      if (step == ClearRows::Step::Skip) continue;
    }
    if (inner * inner >= j * j) {
      const int64_t full = half_width(inner, j);
      sum += sample_run(rows, p, j, -full, full);
      if (outer > full && ring > 0.0)
        sum += ring * (sample_run(rows, p, j, -outer, -full - 1) + sample_run(rows, p, j, full + 1, outer));
    } else if (ring > 0.0) {
      sum += ring * sample_run(rows, p, j, -outer, outer);
    }
    // Samples are never negative, so a sum that reached `stop` stays there.
    if (sum >= stop) return sum;
  }
  return sum;
}

// The offsets a stroke walks on one axis: from minus the whole width of the
// far side up to that of the near side. A negative width pulls its end of
// the walk past the glyph's own column or row, which then is not sampled; a
// width that is not a number walks no further than 0.
int64_t walk_end(float width) {
  if (std::isnan(width)) return 0;
  return static_cast<int64_t>(std::clamp(std::ceil(width), -2147483648.0f, 2147483647.0f));
}

// One row j of an edge stroke of radius t, on one side of the column through
// the sample point (side 1: offsets 1, 2, ...; -1: -1, -2, ...; 0: the column
// itself), limited to the horizontal offsets i_lo..i_hi: the samples within the
// radius's whole part count fully, those out to its next whole number by a
// quarter of its fraction.
double stroke_row(const CoverageRows& rows, const SamplePoint& at, int64_t j, float t, int side, int64_t i_lo,
                  int64_t i_hi) {
  if (!(t >= 0.01f)) return 0.0;
  const auto inner = static_cast<int64_t>(std::floor(t)), reach = static_cast<int64_t>(std::ceil(t));
  const double ring = (static_cast<double>(t) - std::trunc(static_cast<double>(t))) * 0.25;
  if (reach * reach < j * j) return 0.0;
  const int64_t outer = side == 0 ? 0 : isqrt(reach * reach - j * j);
  const int64_t full = inner * inner < j * j ? -1 : (side == 0 ? 0 : isqrt(inner * inner - j * j));
  // Distances from..to from the column, on this side, inside the walk.
  auto run = [&](int64_t from, int64_t to) {
    const int64_t lo = side < 0 ? -to : from, hi = side < 0 ? -from : to;
    return sample_run(rows, at, j, std::max(lo, i_lo), std::min(hi, i_hi));
  };
  const int64_t first = side == 0 ? 0 : 1;
  return run(first, full) + ring * run(std::max(full + 1, first), outer);
}

template <bool Sparse>
double edge_sum(const CoverageRows& rows, const SamplePoint& at, const EdgeWalk& w, double stop) {
  const ClearRows clear(rows, at);
  const auto reach = static_cast<int64_t>(std::ceil(w.widest));
  double s = 0;
  for (int64_t j = w.j_lo; j <= w.j_hi && s < stop; ++j) {
    if constexpr (Sparse) {
      const ClearRows::Step step = clear.step(j, std::max(w.i_lo, -reach), std::min(w.i_hi, reach));
      if (step == ClearRows::Step::Stop) break;
      if (step == ClearRows::Step::Skip) continue;
    }
    // Each side of the column through the pixel has its own radius: the
    // horizontal width of that side, held to the vertical one of the row's
    // side; the column itself takes the vertical width (the largest of
    // all on the pixel's own row).
    const float vr = j > 0 ? w.up : w.down;
    const float t_mid = j == 0 ? w.widest : vr;
    const float t_right = j == 0 ? w.left : std::min(w.left, vr);
    const float t_left = j == 0 ? w.right : std::min(w.right, vr);
    s += stroke_row(rows, at, j, t_mid, 0, w.i_lo, w.i_hi) + stroke_row(rows, at, j, t_right, 1, w.i_lo, w.i_hi) +
         stroke_row(rows, at, j, t_left, -1, w.i_lo, w.i_hi);
  }
  return s;
}

}  // namespace

float disc_coverage(const CoverageRows& rows, const SamplePoint& p, float radius) {
  const double s = disc_sum<false>(rows, p, radius, nullptr, 1.0);
  return s >= 1.0 ? 1.0f : static_cast<float>(s);
}

float disc_coverage_sparse(const CoverageRows& rows, const SamplePoint& p, float radius, DiscRows& disc) {
  const double s = disc_sum<true>(rows, p, radius, &disc, 1.0);
  return s >= 1.0 ? 1.0f : static_cast<float>(s);
}

double disc_sum_sparse(const CoverageRows& rows, const SamplePoint& p, float radius, DiscRows& disc, double stop) {
  return disc_sum<true>(rows, p, radius, &disc, stop);
}

EdgeWalk edge_walk(const Texture& glyph, float e_left, float e_up, float e_right, float e_down) {
  EdgeWalk w;
  float m = 0;
  for (float v : {e_left, e_up, e_right, e_down})
    if (!std::isnan(v)) m = std::max(m, v);
  // Widths are glyph pixels. Every sample point lies inside the glyph, where a
  // stroke wider than this reads only its edge pixels farther out: it is drawn
  // as this one.
  const auto widest = static_cast<float>(widest_useful_radius(glyph.width, glyph.height, SamplePoint{}));
  auto held = [&](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, widest); };
  w.i_lo = -walk_end(e_right);
  w.i_hi = walk_end(e_left);
  w.left = held(e_left), w.up = held(e_up), w.right = held(e_right), w.down = held(e_down);
  w.widest = std::min(m, widest);
  w.j_lo = std::max(-walk_end(e_down), -static_cast<int64_t>(std::ceil(w.down)));
  w.j_hi = std::min(walk_end(e_up), static_cast<int64_t>(std::ceil(w.up)));
  return w;
}

namespace {

// The red of the bilinear sample at two axes, in the sampler's own
// arithmetic (texture::sample_bilinear_at) for that one channel.
float red_at(const Texture& t, const texture::BilinearAxis& x, const texture::BilinearAxis& y) {
  auto red = [&](int32_t px, int32_t py) {
    px = std::clamp(px, 0, t.width - 1);
    py = std::clamp(py, 0, t.height - 1);
    return texture::kByteToFloat[t.row(py)[static_cast<std::size_t>(px) * 4]];
  };
  const float w00 = (1.0f - x.f) * (1.0f - y.f);
  const float w10 = x.f * (1.0f - y.f);
  const float w01 = (1.0f - x.f) * y.f;
  const float w11 = x.f * y.f;
  return ((red(x.i0, y.i0) * w00 + red(x.i0 + 1, y.i0) * w10) + red(x.i0, y.i0 + 1) * w01) +
         red(x.i0 + 1, y.i0 + 1) * w11;
}

// The axes of the samples at the offsets lo..hi from the normalised position
// `at` of an image `size` pixels long: at + offset / size, as the sampler
// takes it.
std::vector<texture::BilinearAxis> offset_axes(float at, int64_t lo, int64_t hi, int32_t size) {
  std::vector<texture::BilinearAxis> out;
  const float s = static_cast<float>(size);
  for (int64_t k = lo; k <= hi; ++k) out.push_back(texture::bilinear_axis(at + static_cast<float>(k) / s, size));
  return out;
}

}  // namespace

float disc_coverage_exact(const Texture& src, float x, float y, float radius, float stop) {
  if (src.empty()) return 0.0f;
  const int64_t r = core::saturating_i32(std::floor(radius));
  const int64_t lo = -r - 1, hi = r + 1;
  if (lo > hi) return 0.0f;
  const float sw = static_cast<float>(src.width), sh = static_cast<float>(src.height);
  const std::vector<texture::BilinearAxis> xs = offset_axes(x / sw, lo, hi, src.width);
  const std::vector<texture::BilinearAxis> ys = offset_axes(y / sh, lo, hi, src.height);
  const float reach = std::ceil(radius), whole = static_cast<float>(r);
  if (!(radius >= 0.0f)) stop = std::numeric_limits<float>::infinity();
  float c = 0.0f;
  for (int64_t i = lo; i <= hi; ++i) {
    for (int64_t j = lo; j <= hi; ++j) {
      const float d = std::sqrt(static_cast<float>(i * i + j * j));
      if (!(d <= reach)) continue;
      const float red = red_at(src, xs[static_cast<std::size_t>(i - lo)], ys[static_cast<std::size_t>(j - lo)]);
      if (d <= whole)
        c += red;
      else
        c += red * (radius - std::trunc(radius)) * 0.25f;
      if (c >= stop) return c;
    }
  }
  return c;
}

float edge_coverage_exact(const Texture& glyph, float u, float v, float e_left, float e_up, float e_right,
                          float e_down) {
  if (glyph.empty()) return 0.0f;
  float m = 0.0f;
  for (float e : {e_left, e_up, e_right, e_down})
    if (!std::isnan(e)) m = std::max(m, e);
  const int64_t i_lo = -walk_end(e_right), i_hi = walk_end(e_left);
  const int64_t j_lo = -walk_end(e_down), j_hi = walk_end(e_up);
  if (i_lo > i_hi || j_lo > j_hi) return 0.0f;
  const std::vector<texture::BilinearAxis> xs = offset_axes(u, i_lo, i_hi, glyph.width);
  const std::vector<texture::BilinearAxis> ys = offset_axes(v, j_lo, j_hi, glyph.height);
  float s = 0.0f;
  for (int64_t i = i_lo; i <= i_hi; ++i) {
    for (int64_t j = j_lo; j <= j_hi; ++j) {
      const float h = i > 0 ? e_left : e_right, vr = j > 0 ? e_up : e_down;
      const float t = i != 0 && j != 0 ? std::min(h, vr) : (i != 0 ? h : (j != 0 ? vr : m));
      const float d = std::sqrt(static_cast<float>(i * i + j * j));
      if (!(t >= 0.01f) || !(d <= std::ceil(t))) continue;
      const float c = red_at(glyph, xs[static_cast<std::size_t>(i - i_lo)], ys[static_cast<std::size_t>(j - j_lo)]);
      if (d <= std::floor(t))
        s += c;
      else
        s += c * (t - std::trunc(t)) * 0.25f;
      // Every term is at least 0: a sum that reached 1 draws full coverage.
      if (s >= 1.0f) return s;
    }
  }
  return s;
}

double edge_coverage(const CoverageRows& rows, const SamplePoint& at, const EdgeWalk& w) {
  return edge_sum<false>(rows, at, w, 1.0);
}

double edge_coverage_sparse(const CoverageRows& rows, const SamplePoint& at, const EdgeWalk& w) {
  return edge_sum<true>(rows, at, w, 1.0);
}

double edge_sum_sparse(const CoverageRows& rows, const SamplePoint& at, const EdgeWalk& w, double stop) {
  return edge_sum<true>(rows, at, w, stop);
}

double exact_sum_reaches_one(int64_t terms, int64_t extent) {
  // The unit roundoff of single precision.
  constexpr double u = 1.0 / 16777216.0;
  const auto n = static_cast<double>(terms);
  // A sample's position in the image, (p / size + k / size) * size - 0.5 in
  // single precision, lies within 5u of the position's magnitude of the true
  // one; the bilinear surface changes by at most 1 per pixel along each axis.
  const double shift = 2.0 * 5.0 * u * (static_cast<double>(extent) + 2.0);
  // Each sample's own products and sums are within 16u; the running sum of n
  // terms that are never negative loses at most (n + 1)u of itself.
  return 1.0 / (1.0 - (n + 1.0) * u) + n * (shift + 16.0 * u) + 1e-9;
}

}  // namespace gfx::draw
