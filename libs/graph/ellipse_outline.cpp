// The bounded midpoint ellipse walk of the ripple outlines.
#include "libs/graph/ellipse_outline.h"

#include <algorithm>
#include <array>

namespace libs::graph_lib {

namespace {

using i128 = __int128;

// An inclusive range of offsets from the centre.
struct Span {
  int64_t lo = 0, hi = -1;
};

// The offsets t in [0, most] for which c + t or c - t, wrapped to 32 bits,
// lies in [0, n): at most six ranges (two signs, three wraps), sorted and
// merged so no offset is walked twice.
struct Spans {
  std::array<Span, 6> at{};
  std::size_t count = 0;

  Spans(int64_t c, int64_t n, int64_t most) {
    constexpr int64_t kWrap = int64_t{1} << 32;
    std::array<Span, 6> raw{};
    std::size_t k = 0;
    for (int64_t j = -1; j <= 1; ++j) {
      raw[k++] = {j * kWrap - c, j * kWrap - c + n - 1};  // c + t
      raw[k++] = {c - j * kWrap - n + 1, c - j * kWrap};  // c - t
    }
    std::array<Span, 6> kept{};
    std::size_t m = 0;
    for (const Span& s : raw) {
      const Span clipped{std::max<int64_t>(s.lo, 0), std::min(s.hi, most)};
      if (clipped.lo <= clipped.hi) kept[m++] = clipped;
    }
    // Ordered by start with an insertion sort: there are at most six.
    for (std::size_t i = 1; i < m; ++i)
      for (std::size_t j = i; j > 0 && kept[j].lo < kept[j - 1].lo; --j) std::swap(kept[j], kept[j - 1]);
    for (std::size_t i = 0; i < m; ++i) {
      if (count > 0 && kept[i].lo <= at[count - 1].hi + 1)
        at[count - 1].hi = std::max(at[count - 1].hi, kept[i].hi);
      else
        at[count++] = kept[i];
    }
  }
};

// The decision values of the walk, as closed forms of its position. The
// walk's first decision value of each region is computed in double precision
// and truncated; every later one differs from it by an exact integer, which
// is what these add.
struct Walk {
  int64_t a, b;
  i128 a2, b2;
  i128 d1_start;  // at column 0, row b

  Walk(int64_t rx, int64_t ry) : a(rx), b(ry), a2(i128{rx} * rx), b2(i128{ry} * ry) {
    d1_start = static_cast<i128>(static_cast<double>(b2) - static_cast<double>(a2) * static_cast<double>(b) +
                                 0.25 * static_cast<double>(a2));
  }

  // The first region's decision at column k and row y: below 0 keeps the row.
  i128 d1(int64_t k, int64_t y) const {
    return d1_start + b2 * (i128{k} * k + 2 * i128{k}) + a2 * (i128{y} * y - y - i128{b} * b + b);
  }
  // The row the walk stands on at column k: b at column 0, and after that
  // the highest row whose decision at the previous column keeps it.
  int64_t row_at(int64_t k) const {
    if (k == 0) return b;
    int64_t lo = 0, hi = b;
    while (lo < hi) {
      const int64_t mid = lo + (hi - lo + 1) / 2;
      if (d1(k - 1, mid) < 0)
        lo = mid;
      else
        hi = mid - 1;
    }
    return lo;
  }
  // The first region goes on while the outline is flatter than 45 degrees.
  bool flat(int64_t k) const { return b2 * k < a2 * row_at(k); }
};

}  // namespace

void plot_ellipse_outline(gfx::Texture& layer, int32_t cx, int32_t cy, int32_t rx, int32_t ry) {
  if (rx <= 0 || ry <= 0 || layer.width <= 0 || layer.height <= 0) return;
  const auto put = [&](int64_t col, int64_t row) {
    const uint32_t px = static_cast<uint32_t>(col), py = static_cast<uint32_t>(row);
    if (px >= static_cast<uint32_t>(layer.width) || py >= static_cast<uint32_t>(layer.height)) return;
    const std::size_t at = (std::size_t{py} * static_cast<uint32_t>(layer.width) + px) * 4;
    std::fill_n(layer.pixels.begin() + static_cast<std::ptrdiff_t>(at), 4, uint8_t{255});
  };
  const auto plot4 = [&](int64_t x, int64_t y) {
    put(int64_t{cx} + x, int64_t{cy} + y);
    put(int64_t{cx} - x, int64_t{cy} + y);
    put(int64_t{cx} + x, int64_t{cy} - y);
    put(int64_t{cx} - x, int64_t{cy} - y);
  };
  const Walk w(rx, ry);

  // First region: columns 0 to end - 1, where end is the first column at
  // which the outline is no longer flat (the walk runs at least one step).
  int64_t lo = 1, hi = int64_t{rx} + 2;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (w.flat(mid))
      lo = mid + 1;
    else
      hi = mid;
  }
  const int64_t end = lo;
  const Spans columns(cx, layer.width, end - 1);
  for (std::size_t i = 0; i < columns.count; ++i) {
    int64_t y = w.row_at(columns.at[i].lo);
    for (int64_t k = columns.at[i].lo; k <= columns.at[i].hi; ++k) {
      plot4(k, y);
      if (w.d1(k, y) >= 0) --y;
    }
  }

  // Second region: rows y0 down to 1, one step each, from where the first
  // ended. The row there is one step of the walk from the last flat column:
  // where the outline turns steep the closed form of a flat column no longer holds.
  const int64_t last_row = w.row_at(end - 1);
  const int64_t x0 = end, y0 = w.d1(end - 1, last_row) >= 0 ? last_row - 1 : last_row;
  if (y0 > 0) {
    const double fx = static_cast<double>(x0) + 0.5, fy = static_cast<double>(y0) - 1;
    const i128 d2_start = static_cast<i128>(static_cast<double>(w.b2) * fx * fx + static_cast<double>(w.a2) * fy * fy -
                                            static_cast<double>(w.a2) * static_cast<double>(w.b2));
    const auto d2 = [&](int64_t x, int64_t y) {
      return d2_start + w.b2 * (i128{x} * x + x - i128{x0} * x0 - x0) +
             w.a2 * (i128{y - 1} * (y - 1) - i128{y0 - 1} * (y0 - 1));
    };
    // The column the walk stands on at row y: x0 on the first row, and below
    // it the first column whose decision one row up moves no further.
    const auto column_at = [&](int64_t y) {
      if (y == y0) return x0;
      int64_t l = x0, h = int64_t{rx} + 2;
      while (l < h) {
        const int64_t mid = l + (h - l) / 2;
        if (d2(mid, y + 1) > 0)
          h = mid;
        else
          l = mid + 1;
      }
      return l;
    };
    const Spans rows(cy, layer.height, y0);
    for (std::size_t i = rows.count; i-- > 0;) {
      const int64_t top = rows.at[i].hi, bottom = std::max<int64_t>(rows.at[i].lo, 1);
      if (top < bottom) continue;
      int64_t x = column_at(top);
      for (int64_t y = top; y >= bottom; --y) {
        plot4(x, y);
        if (d2(x, y) <= 0) ++x;
      }
    }
  }
  put(int64_t{cx} + rx, cy);
  put(int64_t{cx} - rx, cy);
}

}  // namespace libs::graph_lib
