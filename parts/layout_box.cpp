// Layout-box arrangement, the layout-box settings, component margins and links.
#include "parts/layout_box.h"

#include <algorithm>
#include <cstdlib>

#include "parts/compose.h"

namespace parts {
namespace {

// The arrangement sums sizes as 32-bit values that wrap, as positions do.
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
// Negating through unsigned keeps the smallest int32 defined: it wraps to itself instead of
// overflowing.
int32_t neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// Only the sign of `sign` counts, not its size; callers pass 1 or -1 as the direction in which a
// line or stack grows.
int32_t mul(int32_t a, int32_t sign) { return sign < 0 ? neg(a) : a; }

enum class Column { Left, Centre, Right };
enum class Row { Top, Middle, Bottom };

}  // namespace

// Works in two passes: the first measures the lines to get the box size, the second walks the
// items again to place them. The order matters, because the start point of centred, right and
// bottom layouts is taken from the finished width and height.
std::optional<LayoutBoxResult> arrange_layout_box(const LayoutBoxSettings& st, int32_t box_mode,
                                                  const std::vector<LayoutBoxItem>& items) {
  if (st.layout_type == 0) return std::nullopt;
  const bool horizontal = st.layout_type == 2;
  // The wrap size is compared with outer sizes, margins included but padding not.
  const int32_t wrap = st.return_size_as_rate ? round_i32(st.return_size_float) : st.return_size;
  const auto outer_w = [](const LayoutBoxItem& i) { return add(add(i.margin_left, i.width), i.margin_right); };
  const auto outer_h = [](const LayoutBoxItem& i) { return add(add(i.margin_top, i.height), i.margin_bottom); };

  // Size: rows (or columns) of summed outer extents, wrapping when the next
  // item would pass the wrap size on a line that already holds something.
  int32_t line = 0, cross = 0, done_cross = 0, longest = 0;
  for (const LayoutBoxItem& it : items) {
    const int32_t along = horizontal ? outer_w(it) : outer_h(it);
    const int32_t across = horizontal ? outer_h(it) : outer_w(it);
    // A line filled exactly to the wrap size still fits. With wrap 100 and items of 60, 40 and 10,
    // the first two share a line of 100 and the third starts a new one. The `line > 0` test lets
    // an item larger than the wrap size stand on its own line rather than break before itself.
    if (st.return_flag && line > 0 && add(line, along) > wrap) {
      longest = std::max(longest, line);
      done_cross = add(done_cross, cross);
      line = 0;
      cross = 0;
    }
    line = add(line, along);
    cross = std::max(cross, across);
  }
  LayoutBoxResult r;
  if (horizontal) {
    // `longest` and `done_cross` are updated only at a break, so the last line is still in `line`
    // and `cross` and has to be added here.
    r.width = add(add(std::max(longest, line), st.padding_left), st.padding_right);
    r.height = add(add(add(st.padding_top, done_cross), cross), st.padding_bottom);
  } else {
    r.width = add(add(add(st.padding_left, st.padding_right), done_cross), cross);
    r.height = add(add(st.padding_top, std::max(longest, line)), st.padding_bottom);
  }
  const int32_t w = r.width, h = r.height;

  int32_t box_x = 0, box_y = 0;
  // Shifts the box so that its origin falls on the chosen point of its own area. A width of 101 in
  // mode 5 gives -50, as the halving truncates; a mode outside 1..9 shifts nothing.
  if (box_mode == 2 || box_mode == 5 || box_mode == 8) box_x = neg(w / 2);
  if (box_mode == 3 || box_mode == 6 || box_mode == 9) box_x = neg(w);
  if (box_mode >= 4 && box_mode <= 6) box_y = neg(h / 2);
  if (box_mode >= 7 && box_mode <= 9) box_y = neg(h);
  // An align outside 1..9 places as 1 and is handed on as given.
  const int32_t t = st.align >= 1 && st.align <= 9 ? st.align : 1;
  const Column col = (t == 1 || t == 4 || t == 7) ? Column::Left : (t == 3 || t == 6 || t == 9) ? Column::Right
                                                                                                 : Column::Centre;
  const Row row = t <= 3 ? Row::Top : t >= 7 ? Row::Bottom : Row::Middle;
  const int32_t anchor_x = col == Column::Centre ? w / 2 : col == Column::Right ? w : 0;
  const int32_t anchor_y = row == Row::Middle ? h / 2 : row == Row::Bottom ? h : 0;
  // For example, a width of 200, box mode 5, align 3 and a right padding of 10 give 200 - 100 - 10
  // = 90, from where items run leftwards.
  const int32_t x0 = add(add(anchor_x, box_x), col == Column::Left ? st.padding_left : neg(st.padding_right));
  const int32_t y0 = add(add(anchor_y, box_y), row == Row::Top ? st.padding_top : neg(st.padding_bottom));
  const int32_t sx = col == Column::Right ? -1 : 1;
  const int32_t sy = row == Row::Bottom ? -1 : 1;

  int32_t px = x0, py = y0, extent = 0;
  r.placements.reserve(items.size());
  for (const LayoutBoxItem& it : items) {
    const int32_t ow = outer_w(it), oh = outer_h(it);
    // `extent` is the thickness of the current line and returns to zero at a break.
    if (st.return_flag && extent > 0) {
      // The distance is absolute because right-aligned lines run towards negative x, and 64-bit so
      // that the subtraction can't overflow. With x0 = 90, px = 30, an outer width of 50 and wrap
      // 100, the result is |-60 - 50| = 110, so the item moves to the next line.
      if (horizontal && std::llabs(int64_t{px} - x0 + int64_t{mul(ow, sx)}) > wrap) {
        py = add(py, mul(extent, sy));
        extent = 0;
        px = x0;
      } else if (!horizontal && std::llabs(int64_t{py} - y0 + int64_t{mul(oh, sy)}) > wrap) {
        px = add(px, mul(extent, sx));
        extent = 0;
        py = y0;
      }
    }
    // Only the margin on the side the line starts from moves the item; the opposite one takes
    // effect through the outer size when the position advances.
    const int32_t mx = col == Column::Left ? it.margin_left : col == Column::Right ? neg(it.margin_right) : 0;
    const int32_t my = row == Row::Top ? it.margin_top : row == Row::Bottom ? neg(it.margin_bottom) : 0;
    r.placements.push_back({add(px, mx), add(py, my), it.part, st.align});
    if (horizontal) {
      px = add(px, mul(ow, sx));
      extent = std::max(extent, oh);
    } else {
      py = add(py, mul(oh, sy));
      extent = std::max(extent, ow);
    }
  }
  return r;
}

namespace {

// Shared path of the box setters. State 0 must be made a layout box before `store` runs, since the
// pointer is dereferenced unchecked, and the matrix update comes last so that it sees the new
// settings.
template <typename Store>
void set_box(PartsEngineState& e, int32_t n, Store store) {
  if (!make_part(e, n)) return;
  ensure_part_state(e, n, 0, PartContentKind::LayoutBox);
  store(*e.find(n)->states[0].layout_box());
  note_part_shape(e, n);
  mark_dirty(e, n);
  update_matrix(e);
}

// The const engine means a query never creates a part; callers must handle null, which they turn
// into zero or false.
const LayoutBoxSettings* box_of(const PartsEngineState& e, int32_t n) {
  const Part* p = e.find(n);
  return p ? p->states[0].layout_box() : nullptr;
}

}  // namespace

// Unknown types are stored as 0, for which `arrange_layout_box` returns no result.
void set_layout_box_layout_type(PartsEngineState& e, int32_t n, int32_t type) {
  set_box(e, n, [&](LayoutBoxSettings& s) { s.layout_type = (type == 1 || type == 2) ? type : 0; });
}
// Clearing the rate flag makes the arrangement use this integer size instead of the stored float.
void set_layout_box_return(PartsEngineState& e, int32_t n, bool flag, int32_t size) {
  set_box(e, n, [&](LayoutBoxSettings& s) {
    s.return_flag = flag;
    s.return_size = size;
    s.return_size_as_rate = false;
  });
}
void set_layout_box_align(PartsEngineState& e, int32_t n, int32_t align) {
  set_box(e, n, [&](LayoutBoxSettings& s) { s.align = align; });
}
void set_layout_box_padding(PartsEngineState& e, int32_t n, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  set_box(e, n, [&](LayoutBoxSettings& s) {
    s.padding_top = top;
    s.padding_bottom = bottom;
    s.padding_left = left;
    s.padding_right = right;
  });
}
int32_t layout_box_layout_type(const PartsEngineState& e, int32_t n) {
  const auto* b = box_of(e, n);
  return b ? b->layout_type : 0;
}
// Gives the stored integer even while the rate flag makes the arrangement use the float.
int32_t layout_box_return_size(const PartsEngineState& e, int32_t n) {
  const auto* b = box_of(e, n);
  return b ? b->return_size : 0;
}
bool is_layout_box_return(const PartsEngineState& e, int32_t n) {
  const auto* b = box_of(e, n);
  return b && b->return_flag;
}
int32_t layout_box_align(const PartsEngineState& e, int32_t n) {
  const auto* b = box_of(e, n);
  return b ? b->align : 0;
}
std::array<int32_t, 4> layout_box_padding(const PartsEngineState& e, int32_t n) {
  const auto* b = box_of(e, n);
  if (!b) return {0, 0, 0, 0};
  return {b->padding_top, b->padding_bottom, b->padding_left, b->padding_right};
}

// Margins belong to the part itself, not to a box state, so no state is converted here. All four
// are set before the single matrix update.
void set_component_margin(PartsEngineState& e, int32_t n, int32_t top, int32_t bottom, int32_t left, int32_t right) {
  Part* const part = make_part(e, n);
  if (!part) return;
  Part& p = *part;
  p.margin_top = top;
  p.margin_bottom = bottom;
  p.margin_left = left;
  p.margin_right = right;
  mark_dirty(e, n);
  update_matrix(e);
}
int32_t component_margin_top(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).margin_top; }
int32_t component_margin_bottom(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).margin_bottom; }
int32_t component_margin_left(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).margin_left; }
int32_t component_margin_right(PartsEngineState& e, int32_t n) { return get_or_create_part(e, n).margin_right; }

namespace {
// The member pointer picks which link is stored, so the three scroll setters share the same
// notifications.
void set_scroll_link(PartsEngineState& e, int32_t n, int32_t Part::*field, int32_t link) {
  Part* const p = make_part(e, n);
  if (!p) return;
  p->*field = link;
  note_part_shape(e, n);
  mark_dirty(e, n);
  update_matrix(e);
}
}  // namespace
void set_scroll_pos_x_link(PartsEngineState& e, int32_t n, int32_t link) {
  set_scroll_link(e, n, &Part::scroll_link_x, link);
}
void set_scroll_pos_y_link(PartsEngineState& e, int32_t n, int32_t link) {
  set_scroll_link(e, n, &Part::scroll_link_y, link);
}
void set_scroll_alpha_link(PartsEngineState& e, int32_t n, int32_t link) {
  set_scroll_link(e, n, &Part::scroll_link_alpha, link);
}
void set_check_box_show_link(PartsEngineState& e, int32_t n, int32_t link) {
  get_or_create_part(e, n).checkbox_show_link = link;
}

}  // namespace parts
