// The clear and full points of a stroke, from the image's distance field.
//
// The map is settled first for blocks of 8 x 8 points, from which blocks hold
// an inked or a full pixel: a block is clear when every inked block lies
// farther than the reach from all of it, full when some full block lies
// within the full reach of all of it. Only the rows of the grid that cross a
// block left open get the exact row passes; the others copy their blocks.
#include "gfx/stroke_bounds.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace gfx::draw {

namespace {

constexpr int64_t kBlock = 8;
// A reach along a row that covers nothing from anywhere on it.
constexpr int64_t kNowhere = std::numeric_limits<int32_t>::min();

// How far along a row a disc of radius r reaches from a pixel d rows off its
// centre, the whole part of sqrt(r² - d²), for d = 0 up to r or `last`,
// whichever is smaller; the one entry after them reaches nowhere, for pixels
// farther off.
std::vector<int64_t> half_widths(int64_t r, int64_t last) {
  const int64_t top = std::min(r, last);
  std::vector<int64_t> out(static_cast<std::size_t>(std::max<int64_t>(top, -1) + 2), kNowhere);
  for (int64_t d = 0; d <= top; ++d) out[static_cast<std::size_t>(d)] = isqrt(r * r - d * d);
  return out;
}

// Marks with `bit` every place of a row that some place x reaches, x
// reaching reach[x] places to either side (kNowhere: none).
void reached_along(const std::vector<int64_t>& reach, uint8_t bit, std::vector<uint8_t>& marks) {
  const auto n = static_cast<int64_t>(reach.size());
  int64_t right = -1, left = n;
  for (int64_t x = 0; x < n; ++x) {
    right = std::max(right, x + reach[static_cast<std::size_t>(x)]);
    if (right >= x) marks[static_cast<std::size_t>(x)] |= bit;
  }
  for (int64_t x = n - 1; x >= 0; --x) {
    left = std::min(left, x - reach[static_cast<std::size_t>(x)]);
    if (left <= x) marks[static_cast<std::size_t>(x)] |= bit;
  }
}

// The blocks' sums: Zero when no inked pixel lies within `reach` of any point
// of the block, Full when one full pixel lies within `full_reach` of all of
// them, else Partial. `flags` holds per block bit 1 for an inked pixel, bit 2
// for a full one.
std::vector<StrokeSum> block_sums(const std::vector<uint8_t>& flags, int64_t bw, int64_t bh, int64_t reach,
                                  int64_t full_reach) {
  // Across d blocks (d rows or columns of blocks apart) two points lie at
  // least (d - 1) * 8 + 1 apart (0 in the same block), at most (d + 1) * 8 - 1.
  auto nearest = [](int64_t d) { return d == 0 ? 0 : (d - 1) * kBlock + 1; };
  auto farthest = [](int64_t d) { return (d + 1) * kBlock - 1; };
  // For blocks d block rows apart: the most block columns apart that can
  // still lie within the reach (ink), or lie wholly within the full reach.
  // The entry after the last real distance stands for a column with no such
  // block.
  std::vector<int64_t> ink_cols(static_cast<std::size_t>(bh + 1), kNowhere), full_cols(ink_cols);
  for (int64_t d = 0; d < bh; ++d) {
    if (nearest(d) <= reach) {
      const int64_t s = isqrt(reach * reach - nearest(d) * nearest(d));
      ink_cols[static_cast<std::size_t>(d)] = s >= 1 ? (s - 1) / kBlock + 1 : 0;
    }
    if (full_reach >= 0 && farthest(d) <= full_reach) {
      const int64_t s = isqrt(full_reach * full_reach - farthest(d) * farthest(d));
      if ((s + 1) / kBlock >= 1) full_cols[static_cast<std::size_t>(d)] = (s + 1) / kBlock - 1;
    }
  }
  // Per block column, the block rows to the nearest block with each bit, then
  // along each block row the columns those reach.
  const auto cols = static_cast<std::size_t>(bw);
  auto column_pass = [&](int64_t by, std::vector<int64_t>& last_ink, std::vector<int64_t>& last_full) {
    for (std::size_t x = 0; x < cols; ++x) {
      const uint8_t f = flags[static_cast<std::size_t>(by) * cols + x];
      last_ink[x] = (f & 1) ? by : last_ink[x];
      last_full[x] = (f & 2) ? by : last_full[x];
    }
  };
  constexpr int64_t kNever = std::numeric_limits<int32_t>::max() / 2;
  std::vector<int64_t> above_ink(cols, -kNever), above_full(cols, -kNever);
  std::vector<int64_t> below_ink(cols, kNever), below_full(cols, kNever);
  std::vector<int64_t> ink_first(flags.size()), full_first(flags.size());
  for (int64_t by = 0; by < bh; ++by) {
    column_pass(by, above_ink, above_full);
    for (std::size_t x = 0; x < cols; ++x) {
      ink_first[static_cast<std::size_t>(by) * cols + x] = by - above_ink[x];
      full_first[static_cast<std::size_t>(by) * cols + x] = by - above_full[x];
    }
  }
  std::vector<StrokeSum> out(flags.size());
  std::vector<int64_t> ink_reach(cols), full_reach_cols(cols);
  std::vector<uint8_t> marks(cols);
  auto clamp_rows = [&](int64_t d) { return static_cast<std::size_t>(std::min(d, bh)); };
  for (int64_t by = bh - 1; by >= 0; --by) {
    column_pass(by, below_ink, below_full);
    for (std::size_t x = 0; x < cols; ++x) {
      const std::size_t i = static_cast<std::size_t>(by) * cols + x;
      ink_reach[x] = ink_cols[clamp_rows(std::min(ink_first[i], below_ink[x] - by))];
      full_reach_cols[x] = full_cols[clamp_rows(std::min(full_first[i], below_full[x] - by))];
    }
    std::fill(marks.begin(), marks.end(), 0);
    reached_along(ink_reach, 1, marks);
    reached_along(full_reach_cols, 2, marks);
    for (std::size_t x = 0; x < cols; ++x)
      out[static_cast<std::size_t>(by) * cols + x] =
          (marks[x] & 1) == 0 ? StrokeSum::Zero : ((marks[x] & 2) != 0 ? StrokeSum::Full : StrokeSum::Partial);
  }
  return out;
}

// Column distances in whole pixels, saturating at the type's largest value,
// which then stands for "farther than any reach": a byte when both reaches
// are below 255, else 16 bits (the grid's sides stay below 65535).
template <class D>
void build(const Texture& t, int64_t reach, int64_t full_reach, StrokeSum* sums) {
  constexpr D kFar = std::numeric_limits<D>::max();
  const int64_t w = t.width, W = w + 2, H = int64_t{t.height} + 2;
  const auto row_len = static_cast<std::size_t>(W), n = static_cast<std::size_t>(W * H);
  const int64_t bw = (W + kBlock - 1) / kBlock, bh = (H + kBlock - 1) / kBlock;
  // The grid's bytes: each image row with its first and last pixel repeated
  // once on either side, the first and last row once above and below, as
  // samples outside the image read them; and per block whether it holds an
  // inked or a full pixel.
  auto bytes = std::make_unique_for_overwrite<uint8_t[]>(n);
  std::vector<uint8_t> flags(static_cast<std::size_t>(bw * bh), 0);
  for (int64_t gy = 0; gy < H; ++gy) {
    const uint8_t* p = t.row(static_cast<int32_t>(std::clamp<int64_t>(gy - 1, 0, t.height - 1)));
    uint8_t* out = &bytes[static_cast<std::size_t>(gy) * row_len];
    out[0] = p[0];
    for (int64_t x = 0; x < w; ++x) out[x + 1] = p[x * 4];
    out[w + 1] = p[(w - 1) * 4];
    uint8_t* f = &flags[static_cast<std::size_t>(gy / kBlock * bw)];
    for (int64_t bx = 0; bx < bw; ++bx) {
      // Eight bytes at once (the last block padded with zeros): any byte
      // set, and any byte 255, which is a zero byte of the complement.
      uint64_t v = 0;
      std::memcpy(&v, out + bx * kBlock, static_cast<std::size_t>(std::min(kBlock, W - bx * kBlock)));
      const uint64_t c = ~v;
      const bool full = ((c - 0x0101010101010101u) & ~c & 0x8080808080808080u) != 0;
      f[bx] |= static_cast<uint8_t>((v != 0 ? 1 : 0) | (full ? 2 : 0));
    }
  }
  const std::vector<StrokeSum> blocks = block_sums(flags, bw, bh, reach, full_reach);

  // The rows that cross a block left open get the exact passes below; the
  // column distances are kept for those rows alone.
  std::vector<int64_t> kept(static_cast<std::size_t>(H), -1);
  std::size_t kept_rows = 0;
  for (int64_t gy = 0; gy < H; ++gy) {
    const StrokeSum* block_row = &blocks[static_cast<std::size_t>(gy / kBlock * bw)];
    if (std::find(block_row, block_row + bw, StrokeSum::Partial) != block_row + bw)
      kept[static_cast<std::size_t>(gy)] = static_cast<int64_t>(kept_rows++ * row_len);
  }

  // Down the grid: each point's distance to the nearest inked (and full)
  // pixel at or above it in its column.
  auto ink_d = std::make_unique_for_overwrite<D[]>(kept_rows * row_len);
  auto full_d = std::make_unique_for_overwrite<D[]>(kept_rows * row_len);
  std::vector<D> ink_col(row_len, kFar), full_col(row_len, kFar);
  // One step farther along a column from the pixel with byte b: 0 on a pixel
  // of the set, else one more than the distance so far.
  const auto step = [&](std::size_t base) {
    const uint8_t* b = &bytes[base];
    for (std::size_t x = 0; x < row_len; ++x) {
      const D c = ink_col[x];
      ink_col[x] = b[x] != 0 ? D{0} : static_cast<D>(c + (c != kFar ? 1 : 0));
    }
    for (std::size_t x = 0; x < row_len; ++x) {
      const D c = full_col[x];
      full_col[x] = b[x] == 255 ? D{0} : static_cast<D>(c + (c != kFar ? 1 : 0));
    }
  };
  for (int64_t gy = 0; gy < H; ++gy) {
    step(static_cast<std::size_t>(gy) * row_len);
    if (const int64_t at = kept[static_cast<std::size_t>(gy)]; at >= 0) {
      std::copy(ink_col.begin(), ink_col.end(), &ink_d[static_cast<std::size_t>(at)]);
      std::copy(full_col.begin(), full_col.end(), &full_d[static_cast<std::size_t>(at)]);
    }
  }

  // Up the grid: the distance to the nearest one above or below, then along
  // the row whether the disc around any such pixel reaches the point, from
  // the left and from the right. A grid's real distances stay below its
  // height, so kFar - 1 is past them all.
  const std::vector<int64_t> ink_w = half_widths(reach, kFar - 1), full_w = half_widths(full_reach, kFar - 1);
  const auto ink_last = static_cast<D>(ink_w.size() - 1), full_last = static_cast<D>(full_w.size() - 1);
  std::fill(ink_col.begin(), ink_col.end(), kFar);
  std::fill(full_col.begin(), full_col.end(), kFar);
  std::vector<uint8_t> reached(row_len);
  for (int64_t gy = H - 1; gy >= 0; --gy) {
    const std::size_t base = static_cast<std::size_t>(gy) * row_len;
    step(base);
    StrokeSum* out = sums + base;
    const int64_t at = kept[static_cast<std::size_t>(gy)];
    if (at < 0) {
      const StrokeSum* block_row = &blocks[static_cast<std::size_t>(gy / kBlock * bw)];
      for (int64_t bx = 0; bx < bw; ++bx)
        std::fill(out + bx * kBlock, out + std::min(W, (bx + 1) * kBlock), block_row[bx]);
      continue;
    }
    D* di = &ink_d[static_cast<std::size_t>(at)];
    D* df = &full_d[static_cast<std::size_t>(at)];
    for (std::size_t x = 0; x < row_len; ++x) di[x] = std::min({di[x], ink_col[x], ink_last});
    for (std::size_t x = 0; x < row_len; ++x) df[x] = std::min({df[x], full_col[x], full_last});
    int64_t ink_right = -1, full_right = -1;
    for (std::size_t x = 0; x < row_len; ++x) {
      const auto gx = static_cast<int64_t>(x);
      ink_right = std::max(ink_right, gx + ink_w[di[x]]);
      full_right = std::max(full_right, gx + full_w[df[x]]);
      reached[x] = static_cast<uint8_t>((ink_right >= gx ? 1 : 0) | (full_right >= gx ? 2 : 0));
    }
    int64_t ink_left = W, full_left = W;
    for (std::size_t x = row_len; x-- > 0;) {
      const auto gx = static_cast<int64_t>(x);
      ink_left = std::min(ink_left, gx - ink_w[di[x]]);
      full_left = std::min(full_left, gx - full_w[df[x]]);
      const int r = reached[x] | (ink_left <= gx ? 1 : 0) | (full_left <= gx ? 2 : 0);
      out[x] = (r & 1) == 0 ? StrokeSum::Zero : ((r & 2) != 0 ? StrokeSum::Full : StrokeSum::Partial);
    }
  }
}

}  // namespace

StrokeBounds::StrokeBounds(const Texture& t, int64_t reach, int64_t full_reach) {
  if (t.empty() || reach < 0) return;
  const int64_t W = int64_t{t.width} + 2, H = int64_t{t.height} + 2;
  // Column distances are whole pixels up to the grid's height.
  if (W >= 0xFFFF || H >= 0xFFFF) return;
  m_w = W;
  m_h = H;
  m_sums = std::make_unique_for_overwrite<StrokeSum[]>(static_cast<std::size_t>(W * H));
  // A full pixel within the full reach is an inked one within the reach.
  full_reach = std::min(full_reach, reach);
  // An inked pixel of the plane outside the grid reads the same edge pixel
  // as the nearest grid pixel, which lies no farther from any grid point: the
  // grid alone decides whether a point has one within a reach.
  if (std::max(reach, full_reach) < 0xFF)
    build<uint8_t>(t, reach, full_reach, m_sums.get());
  else
    build<uint16_t>(t, reach, full_reach, m_sums.get());
}

}  // namespace gfx::draw
