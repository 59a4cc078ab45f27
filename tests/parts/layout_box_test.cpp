// Layout-box arrangement and the layout-box, margin and link setters.
#include <gtest/gtest.h>

#include "parts/compose.h"
#include "parts/layout_box.h"

namespace layout_box_test {

using namespace parts;

namespace {

// The margins go in the order top, bottom, left, right: {1, 2, 3, 4} around a 10 x 10 child takes
// 3 + 10 + 4 = 17 across and 1 + 10 + 2 = 13 down.
LayoutBoxItem item(int32_t part, int32_t w, int32_t h, std::array<int32_t, 4> margins = {}) {
  return {margins[0], margins[1], margins[2], margins[3], part, w, h};
}

// The padding takes the same order as the margins of item(). The float wrap size and its switch
// keep their defaults, so a case that needs them sets them afterwards.
LayoutBoxSettings settings(int32_t type, int32_t align, bool wrap = false, int32_t wrap_size = 0,
                           std::array<int32_t, 4> padding = {}) {
  LayoutBoxSettings s;
  s.layout_type = type;
  s.align = align;
  s.return_flag = wrap;
  s.return_size = wrap_size;
  s.padding_top = padding[0];
  s.padding_bottom = padding[1];
  s.padding_left = padding[2];
  s.padding_right = padding[3];
  return s;
}

TEST(LayoutBox, Arrangement) {
  struct Row {
    const char* what;
    LayoutBoxSettings settings;
    int32_t box_mode;
    std::vector<LayoutBoxItem> items;
    int32_t w, h;
    // Expected positions in item order. A position is the child's anchor point for the box's align
    // value, not its top left corner, so with align 3 the first child of a 40 wide row stands at x
    // 40.
    std::vector<std::pair<int32_t, int32_t>> at;
  };
  // The two sizes differ in both directions, so that each arrangement has its own total: a row
  // takes 10 + 30 = 40 by 20, a column 30 by 20 + 5 = 25.
  const std::vector<LayoutBoxItem> two{item(1, 10, 20), item(2, 30, 5)};
  // The integer size of 1000 would leave both children on one row, so the wrapped result of 30 x
  // 25 can only come from the float size.
  LayoutBoxSettings float_wrap = settings(2, 1, true, 1000);
  float_wrap.return_size_as_rate = true;
  float_wrap.return_size_float = 34.5f;  // rounds to 35
  // Worked numbers: a row wraps at 35 because 10 + 30 passes it. A column wraps at 22 because 20 +
  // 5 does, and the second column starts at x 10. In the centre case the width is 10 + 6 + 10 =
  // 26, and 26 / 2 - 10 gives x 3. Origin mode 5 moves the positions back by half the size, mode 9
  // by all of it.
  const Row rows[] = {
      {"row, top left", settings(2, 1), 1, two, 40, 20, {{0, 0}, {10, 0}}},
      {"row, top right runs leftwards", settings(2, 3), 1, two, 40, 20, {{40, 0}, {30, 0}}},
      {"row wraps at 35", settings(2, 1, true, 35), 1, two, 30, 25, {{0, 0}, {0, 20}}},
      {"row, bottom left", settings(2, 7), 1, two, 40, 20, {{0, 20}, {10, 20}}},
      {"right-aligned row wraps", settings(2, 3, true, 35), 1, two, 30, 25, {{30, 0}, {30, 20}}},
      {"float wrap size", float_wrap, 1, two, 30, 25, {{0, 0}, {0, 20}}},
      {"wrap off keeps one row", settings(2, 1, false, 35), 1, two, 40, 20, {{0, 0}, {10, 0}}},
      {"a lone child wider than the wrap stays", settings(2, 1, true, 5), 1, {item(1, 10, 10)}, 10, 10, {{0, 0}}},
      {"column, top left", settings(1, 1), 1, two, 30, 25, {{0, 0}, {0, 20}}},
      {"column wraps into a second column", settings(1, 1, true, 22), 1, two, 40, 20, {{0, 0}, {10, 0}}},
      {"column, bottom right runs upwards", settings(1, 9), 1, two, 30, 25, {{30, 25}, {30, 5}}},
      {"centre uses the width's half minus the right padding", settings(2, 5, false, 0, {2, 4, 6, 10}), 1,
       {item(1, 10, 10)}, 26, 16, {{3, 4}}},
      {"box origin mode 5 moves the start", settings(2, 1), 5, two, 40, 20, {{-20, -10}, {-10, -10}}},
      {"box origin mode 9", settings(2, 1), 9, two, 40, 20, {{-40, -20}, {-30, -20}}},
      {"margins on the left and top", settings(2, 1), 1, {item(1, 10, 10, {1, 2, 3, 4}), item(2, 5, 5)}, 22, 13,
       {{3, 1}, {17, 0}}},
      {"margins on the right and bottom", settings(2, 9), 1, {item(1, 10, 10, {1, 2, 3, 4}), item(2, 5, 5)}, 22, 13,
       {{18, 11}, {5, 13}}},
      {"padding adds to the size", settings(1, 1, false, 0, {1, 2, 3, 4}), 1, {item(1, 10, 10)}, 17, 13, {{3, 1}}},
      {"align 12 places as 1", settings(2, 12), 1, two, 40, 20, {{0, 0}, {10, 0}}},
      // The size wraps when the row holds width; the placement only when it
      // holds height. A first child with width and no height shows both.
      {"a flat first child wraps the size but not the placement", settings(2, 1, true, 35), 1,
       {item(1, 10, 0), item(2, 30, 5)}, 30, 5, {{0, 0}, {10, 0}}},
      {"empty box", settings(2, 1, false, 0, {1, 1, 1, 1}), 1, {}, 2, 2, {}},
  };
  for (const Row& r : rows) {
    const auto got = arrange_layout_box(r.settings, r.box_mode, r.items);
    // The result is dereferenced below, so a missing one has to end the test here.
    ASSERT_TRUE(got) << r.what;
    EXPECT_EQ(got->width, r.w) << r.what;
    EXPECT_EQ(got->height, r.h) << r.what;
    // This also guards the loop, which indexes the placements by the expected positions.
    ASSERT_EQ(got->placements.size(), r.at.size()) << r.what;
    for (std::size_t i = 0; i < r.at.size(); ++i) {
      EXPECT_EQ(got->placements[i].x, r.at[i].first) << r.what << " #" << i;
      EXPECT_EQ(got->placements[i].y, r.at[i].second) << r.what << " #" << i;
      // The align value is handed on unchanged, even the 12 that is placed as if it were 1.
      EXPECT_EQ(got->placements[i].origin_mode, r.settings.align) << r.what;
      EXPECT_EQ(got->placements[i].part, r.items[i].part);
    }
  }
  // No result at all, unlike a box without children, which still has the size of its padding.
  EXPECT_FALSE(arrange_layout_box(settings(0, 1), 1, two)) << "type 0 arranges nothing";
}

TEST(LayoutBox, SettersAndGetters) {
  PartsEngineState e = new_engine(640, 480);
  EXPECT_EQ(layout_box_align(e, 1), 0);
  EXPECT_EQ(e.find(1), nullptr) << "getters do not create";
  // Layout types 3 and -1 do not take effect and the getter still gives 0. The align value further
  // down has no such range check.
  set_layout_box_layout_type(e, 1, 3);
  EXPECT_EQ(layout_box_layout_type(e, 1), 0);
  set_layout_box_layout_type(e, 1, -1);
  EXPECT_EQ(layout_box_layout_type(e, 1), 0);
  set_layout_box_layout_type(e, 1, 2);
  EXPECT_EQ(layout_box_layout_type(e, 1), 2);
  set_layout_box_return(e, 1, true, 80);
  EXPECT_TRUE(is_layout_box_return(e, 1));
  EXPECT_EQ(layout_box_return_size(e, 1), 80);
  set_layout_box_align(e, 1, 11);
  EXPECT_EQ(layout_box_align(e, 1), 11) << "stored as given";
  // Padding on a CG part: an empty box with the defaults of a new one.
  reset_part_state(e, 2, 0, PartContentKind::Cg);
  e.find(2)->states[0].content_width = 50;
  set_layout_box_padding(e, 2, 1, 2, 3, 4);
  EXPECT_EQ(e.find(2)->states[0].kind, PartContentKind::LayoutBox);
  EXPECT_EQ(layout_box_padding(e, 2), (std::array<int32_t, 4>{1, 2, 3, 4}));
  // The box made by the padding setter starts with layout type 1 and align 1, whereas a part
  // without a box reads as 0 for both.
  EXPECT_EQ(layout_box_layout_type(e, 2), 1);
  EXPECT_EQ(layout_box_align(e, 2), 1);
  EXPECT_EQ(layout_box_return_size(e, 2), 0);
  EXPECT_FALSE(is_layout_box_return(e, 2));
  // Only state 0 counts.
  reset_part_state(e, 3, 1, PartContentKind::LayoutBox);
  EXPECT_EQ(layout_box_return_size(e, 3), 0);
  // A box in state 0 would read as type 1 here, so the 0 shows that the one in state 1 was passed
  // over.
  EXPECT_EQ(layout_box_layout_type(e, 3), 0);
  EXPECT_EQ(component_margin_top(e, 9), 0);
  EXPECT_NE(e.find(9), nullptr) << "margin getters create";
  set_component_margin(e, 9, 1, 2, 3, 4);
  EXPECT_EQ(component_margin_right(e, 9), 4);
  set_check_box_show_link(e, 9, 5);
  EXPECT_EQ(e.find(9)->checkbox_show_link, 5);
}

// No update call appears in this test: the setters themselves rearrange the children and compose
// the positions that are read back.
TEST(LayoutBox, TheBoxPlacesItsShownChildren) {
  PartsEngineState e = new_engine(640, 480);
  for (int32_t c : {11, 12, 13}) {
    set_parent(e, c, 10);
    reset_part_state(e, c, 0, PartContentKind::Cg);
    e.find(c)->states[0].content_width = 10;
    e.find(c)->states[0].content_height = 20;
  }
  // Hidden before the box gets its layout, so the middle child must leave no gap: 13 follows 11
  // directly at x 10.
  set_show(e, 12, false);
  set_pos(e, 10, 100, 50);
  set_layout_box_layout_type(e, 10, 2);
  set_layout_box_align(e, 10, 1);
  EXPECT_EQ(e.find(10)->states[0].content_width, 20) << "the hidden child takes no room";
  EXPECT_EQ(e.find(11)->own.x, 0);
  EXPECT_EQ(e.find(13)->own.x, 10);
  // The box stands at x 100 and the child at 10 inside it.
  EXPECT_EQ(e.find(13)->composed.x, 110);
  EXPECT_EQ(e.find(13)->composed.y, 50);
  // Align 3 runs leftwards from the right edge: 11 is anchored at x 20 and 13 at 10, and the
  // children take 3 as their own origin mode.
  set_layout_box_align(e, 10, 3);
  EXPECT_EQ(e.find(13)->origin_mode, 3);
  EXPECT_EQ(e.find(11)->own.x, 20);
  // The anchor at 20 less the width of 10 gives 10. The box's own position of 100 is not part of
  // this rectangle.
  EXPECT_EQ(e.find(11)->states[0].draw_rect, (Rect{10, 0, 10, 20}));
}

}  // namespace

}  // namespace layout_box_test
