// vmArray's grids: ring searches around a cell, step-distance maps, block
// copies between grids and transposes, on rectangular and hexagonal grids
// kept row by row in flat int arrays.
//
// Sizes and indices are 64-bit and every index is held to the array's
// length, so a width times height that wraps in 32 bits cannot reach past an
// array. The distance maps grow level by level from a frontier and stop at
// the first level that paints nothing; the ring searches skip rings that lie
// wholly before the nearest cell and stop after the farthest: the results are
// those of testing every position, without the hang of a count or a number of
// steps near 2^31.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/try.h"
#include "hll/args.h"
#include "libs/legacy/legacy_lib.h"
#include "vm/heap.h"
#include "vm/vm.h"

namespace libs::legacy {

namespace arg = hll::hll_arg;
using vm::HllValue;
using vm::VmResult;
namespace ret = vm::ret;
using array_detail::flat_required;

namespace {

struct Grid {
  int64_t w = 0, h = 0;
  bool hex = false;
  // A cell of the grid: inside it and, on a hexagonal grid, not the missing
  // last row of an odd column.
  bool is_cell(int64_t x, int64_t y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    return !(hex && (x & 1) != 0 && y == h - 1);
  }
};

// The bounding box of the cells that have an element: columns [0, cols) and
// rows [0, rows) of a grid over n elements.
struct Box {
  int64_t cols = 0, rows = 0;
};

Box cell_box(int64_t w, int64_t h, int64_t n) {
  if (w <= 0 || h <= 0 || n <= 0) return {};
  return {std::min(w, n), std::min(h, (n + w - 1) / w)};
}

int64_t gap(int64_t v, int64_t size) { return v < 0 ? -v : (v >= size ? v - size + 1 : 0); }
int64_t reach(int64_t v, int64_t size) { return std::max(std::llabs(v), std::llabs(v - (size - 1))); }

// The hexagonal step from column x: direction 0 north, then clockwise.
void hex_step(int64_t& x, int64_t& y, int dir) {
  const bool odd = (x & 1) != 0;
  switch (dir) {
    case 0: --y; break;  // north
    case 1:
      y += odd ? 0 : -1;
      ++x;
      break;  // north-east
    case 2:
      y += odd ? 1 : 0;
      ++x;
      break;             // south-east
    case 3: ++y; break;  // south
    case 4:
      y += odd ? 1 : 0;
      --x;
      break;  // south-west
    case 5:
      y += odd ? 0 : -1;
      --x;
      break;  // north-west
  }
}

vm::HllFunction around_fn(bool hex) {
  return vm::make_hll_function([hex](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t w = TRY(arg::int_at(args, 1));
    const int32_t h = TRY(arg::int_at(args, 2));
    const int32_t x = TRY(arg::int_at(args, 3));
    const int32_t y = TRY(arg::int_at(args, 4));
    const int32_t count = TRY(arg::int_at(args, 5));
    const int32_t value = TRY(arg::int_at(args, 6));
    const vm::Page* p = TRY(vm::heap::page_at(ctx.vm.heap, slot));
    const auto& e = p->values;
    const Grid g{w, h, hex};
    const Box box = cell_box(w, h, static_cast<int64_t>(e.size()));
    if (count <= 0 || box.cols == 0) return ret::Int{0};
    const int64_t dx = gap(x, box.cols), dy = gap(y, box.rows);
    const int64_t far = reach(x, box.cols) + reach(y, box.rows);
    // On the hexagonal grid |dx| <= d and |dy| <= d + (d + 1) / 2 for a cell
    // at ring distance d: loose bounds of the same kind.
    const int64_t d_min = hex ? std::max<int64_t>(dx, (2 * dy - 1) / 3) : dx + dy;
    const int64_t d_max = hex ? 2 * far + 1 : far;
    const int64_t per_ring = hex ? 6 : 4;

    int64_t left = count;
    int64_t fx = 0, fy = 0;
    bool found = false;
    auto test = [&](int64_t px, int64_t py) {
      if (left == 0) return true;
      --left;
      if (!g.is_cell(px, py)) return false;
      const int64_t i = py * w + px;
      if (i >= static_cast<int64_t>(e.size()) || e[static_cast<std::size_t>(i)] != value) return false;
      fx = px, fy = py, found = true;
      return true;
    };
    for (int64_t d = 1; d <= d_max && left > 0; ++d) {
      if (d < d_min) {  // no cell on this ring: its positions only use up the count
        left -= std::min(left, per_ring * d);
        continue;
      }
      int64_t px = x, py = int64_t{y} - d;
      if (test(px, py)) break;
      bool done = false;
      if (!hex) {
        constexpr int kSteps[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int side = 0; side < 4 && !done; ++side)
          for (int64_t k = 0; k < (side == 3 ? d - 1 : d) && !done; ++k) {
            px += kSteps[side][0], py += kSteps[side][1];
            done = test(px, py);
          }
      } else {
        constexpr int kDirs[6] = {2, 3, 4, 5, 0, 1};  // SE, S, SW, NW, N, NE
        for (int side = 0; side < 6 && !done; ++side)
          for (int64_t k = 0; k < (side == 5 ? d - 1 : d) && !done; ++k) {
            hex_step(px, py, kDirs[side]);
            done = test(px, py);
          }
      }
      if (done) break;
    }
    if (!found) return ret::Int{0};
    TRY(arg::set_ref_int_at(args, 7, static_cast<int32_t>(fx)));
    TRY(arg::set_ref_int_at(args, 8, static_cast<int32_t>(fy)));
    return ret::Int{1};
  });
}

vm::HllFunction paint_fn(bool hex) {
  return vm::make_hll_function([hex](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t w = TRY(arg::int_at(args, 1));
    const int32_t h = TRY(arg::int_at(args, 2));
    const int32_t x = TRY(arg::int_at(args, 3));
    const int32_t y = TRY(arg::int_at(args, 4));
    const int32_t steps = TRY(arg::int_at(args, 5));
    vm::Page* p = TRY(flat_required(ctx, slot));
    auto& e = p->values;
    const int64_t cells = int64_t{w} * h;
    if (w <= 0 || h <= 0 || cells > static_cast<int64_t>(e.size()) || x < 0 || x >= w || y < 0 || y >= h || steps < 0)
      return ret::Int{0};
    const Grid g{w, h, hex};
    for (int64_t i = 0; i < cells; ++i) {
      int32_t& c = e[static_cast<std::size_t>(i)];
      c = c >= 0 ? -1 : -2;
      if (hex && !g.is_cell(i % w, i / w)) c = -2;
    }
    const int64_t start = int64_t{y} * w + x;
    e[static_cast<std::size_t>(start)] = 0;
    // The cells reached, in the order they were reached: each level's are
    // the ones after the last level's. Every cell joins at most once, and
    // its index fits 32 bits, as the grid is inside the page.
    const auto queue = std::make_unique_for_overwrite<uint32_t[]>(static_cast<std::size_t>(cells));
    std::size_t head = 0, tail = 0;
    queue[tail++] = static_cast<uint32_t>(start);
    const auto width = static_cast<uint32_t>(w);
    for (int32_t level = 0; level < steps && head < tail; ++level) {
      const std::size_t level_end = tail;
      auto visit = [&](uint32_t i) {
        int32_t& c = e[i];
        if (c != -1) return;
        c = level + 1;
        queue[tail++] = i;
      };
      for (; head < level_end; ++head) {
        const uint32_t i = queue[head];
        const uint32_t cx = i % width, cy = i / width;
        const bool top = cy == 0, bottom = cy == static_cast<uint32_t>(h) - 1, leftmost = cx == 0,
                   rightmost = cx == width - 1;
        if (!top) visit(i - width);
        if (!bottom) visit(i + width);
        if (!leftmost) visit(i - 1);
        if (!rightmost) visit(i + 1);
        if (!hex) continue;
        if ((cx & 1) != 0) {
          if (!bottom && !leftmost) visit(i + width - 1);
          if (!bottom && !rightmost) visit(i + width + 1);
        } else {
          if (!top && !leftmost) visit(i - width - 1);
          if (!top && !rightmost) visit(i - width + 1);
        }
      }
    }
    const auto painted = static_cast<int32_t>(tail - 1);
    return ret::Int{painted};
  });
}

struct CopyArgs {
  int32_t dst, dw, dh, dx, dy, src, sw, sh, sx, sy, cw, ch;
};

VmResult<CopyArgs> read_copy_args(std::span<const HllValue> args) {
  CopyArgs c{};
  c.dst = TRY(arg::heap_slot_at(args, 0));
  c.dw = TRY(arg::int_at(args, 1));
  c.dh = TRY(arg::int_at(args, 2));
  c.dx = TRY(arg::int_at(args, 3));
  c.dy = TRY(arg::int_at(args, 4));
  c.src = TRY(arg::heap_slot_at(args, 5));
  c.sw = TRY(arg::int_at(args, 6));
  c.sh = TRY(arg::int_at(args, 7));
  c.sx = TRY(arg::int_at(args, 8));
  c.sy = TRY(arg::int_at(args, 9));
  c.cw = TRY(arg::int_at(args, 10));
  c.ch = TRY(arg::int_at(args, 11));
  return c;
}

// The offsets k in [0, n) that keep both a + k in [0, size_a) and b + k in [0, size_b).
std::pair<int64_t, int64_t> clip(int64_t n, int64_t a, int64_t size_a, int64_t b, int64_t size_b) {
  return {std::max<int64_t>({0, -a, -b}), std::min<int64_t>({n, size_a - a, size_b - b})};
}

vm::HllFunction copy_rect_fn() {
  return vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const CopyArgs c = TRY(read_copy_args(args));
    const vm::Page* src = TRY(flat_required(ctx, c.src));
    const std::vector<int32_t> s = src->values;
    vm::Page* dst = TRY(flat_required(ctx, c.dst));
    auto& d = dst->values;
    if (c.dw < 0 || c.dh < 0 || c.sw < 0 || c.sh < 0 || int64_t{c.sw} * c.sh > static_cast<int64_t>(s.size()) ||
        int64_t{c.dw} * c.dh > static_cast<int64_t>(d.size()))
      return ret::Int{0};
    const auto [i0, i1] = clip(c.ch, c.sy, c.sh, c.dy, c.dh);
    const auto [j0, j1] = clip(c.cw, c.sx, c.sw, c.dx, c.dw);
    for (int64_t i = i0; i < i1; ++i)
      for (int64_t j = j0; j < j1; ++j)
        d[static_cast<std::size_t>((c.dy + i) * c.dw + c.dx + j)] =
            s[static_cast<std::size_t>((c.sy + i) * c.sw + c.sx + j)];
    return ret::Int{1};
  });
}

vm::HllFunction copy_hex_fn() {
  return vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const CopyArgs c = TRY(read_copy_args(args));
    const vm::Page* src = TRY(flat_required(ctx, c.src));
    const std::vector<int32_t> s = src->values;
    vm::Page* dst = TRY(flat_required(ctx, c.dst));
    auto& d = dst->values;
    if (c.cw <= 0 || c.ch <= 0) return ret::Int{1};
    const Grid sg{c.sw, c.sh, true}, dg{c.dw, c.dh, true};
    const bool s_odd = (c.sx & 1) != 0, d_odd = (c.dx & 1) != 0;
    const auto [j0, j1] = clip(c.cw, c.sx, c.sw, c.dx, c.dw);
    // Rows shift by at most one between the grids: a loose clip, each pair tested.
    const auto [i0, i1] = clip(c.ch, int64_t{c.sy} + 1, int64_t{c.sh} + 1, int64_t{c.dy} + 1, int64_t{c.dh} + 1);
    for (int64_t j = j0; j < j1; ++j) {
      const int64_t scol = int64_t{c.sx} + j, dcol = int64_t{c.dx} + j;
      const bool scol_odd = (scol & 1) != 0;
      const int64_t sshift = (!d_odd && s_odd && !scol_odd) ? 1 : 0;
      const int64_t dshift = (d_odd && !s_odd && scol_odd) ? 1 : 0;
      for (int64_t i = i0; i < i1; ++i) {
        const int64_t srow = c.sy + i + sshift, drow = c.dy + i + dshift;
        if (!sg.is_cell(scol, srow) || !dg.is_cell(dcol, drow)) continue;
        const int64_t si = srow * c.sw + scol, di = drow * c.dw + dcol;
        if (si >= static_cast<int64_t>(s.size()) || di >= static_cast<int64_t>(d.size())) continue;
        d[static_cast<std::size_t>(di)] = s[static_cast<std::size_t>(si)];
      }
    }
    return ret::Int{1};
  });
}

vm::HllFunction convert_fn() {
  return vm::make_hll_function([](vm::HllContext& ctx, std::span<HllValue> args) -> VmResult<vm::HllRet> {
    const int32_t dst_slot = TRY(arg::heap_slot_at(args, 0));
    const int32_t src_slot = TRY(arg::heap_slot_at(args, 1));
    const int32_t w = TRY(arg::int_at(args, 2));
    const int32_t h = TRY(arg::int_at(args, 3));
    const int32_t direction = TRY(arg::int_at(args, 4));
    const vm::Page* src = TRY(flat_required(ctx, src_slot));
    const std::vector<int32_t> s = src->values;
    vm::Page* dst = TRY(flat_required(ctx, dst_slot));
    auto& d = dst->values;
    const int64_t cells = int64_t{w} * h;
    if (w < 0 || h < 0 || cells > static_cast<int64_t>(s.size()) || cells > static_cast<int64_t>(d.size()))
      return ret::Int{0};
    const int64_t src_w = direction != 0 ? w : h, src_h = direction != 0 ? h : w, dst_w = src_h;
    for (int64_t r = 0; r < src_h; ++r)
      for (int64_t c = 0; c < src_w; ++c)
        d[static_cast<std::size_t>(c * dst_w + r)] = s[static_cast<std::size_t>(r * src_w + c)];
    return ret::Int{1};
  });
}

}  // namespace

void add_grid_bodies(Bodies& b) {
  b["AroundRect"] = around_fn(false);
  b["AroundHexa"] = around_fn(true);
  b["PaintRect"] = paint_fn(false);
  b["PaintHexa"] = paint_fn(true);
  b["CopyRectToRect"] = copy_rect_fn();
  b["CopyHexaToHexa"] = copy_hex_fn();
  b["ConvertRectSide"] = convert_fn();
}

}  // namespace libs::legacy
