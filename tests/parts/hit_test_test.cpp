// Hit testing: which points lie on a part, by its placement, its ancestors
// and its pixels.
#include <gtest/gtest.h>

#include <functional>

#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/input.h"
#include "parts/widget.h"

namespace hit_test_test {

using namespace parts;

namespace {

// Part n at (x, y) showing a w x h CG in state 0, placed from its top-left corner.
Part& cg_part(PartsEngineState& e, int32_t n, int32_t x, int32_t y, int32_t w, int32_t h) {
  // On a new engine the part exists only once these first two calls have run, which is why find()
  // below is dereferenced without a check.
  reset_part_state(e, n, 0, PartContentKind::Cg);
  set_pos(e, n, x, y);
  Part& p = *e.find(n);
  // The size call takes the origin mode and position, so it must follow set_pos. A 30 x 40 part at
  // (10, 20) covers x 10 to 39 and y 20 to 59.
  set_content_size(p.states[0], w, h, p.origin_mode, p.own.x, p.own.y);
  mark_changed(e, n);
  // Placement is derived state: a setup that changes scale, rotation, origin or visibility later
  // has to call update_matrix again before the hit test.
  update_matrix(e);
  return *e.find(n);
}

// A 4 x 1 texture whose alpha is 255 in the first pixel only.
gfx::Texture left_pixel_opaque() {
  gfx::Texture t = gfx::texture::new_transparent(4, 1);
  // A pixel takes four bytes with alpha last, so index 3 is the alpha of column 0. Columns 1 to 3
  // stay at alpha 0.
  t.pixels[3] = 255;
  return t;
}

// One case of a table: setup builds the scene on a new engine, then the point (x, y) is tested
// against part 1. The name shows up in the failure trace.
struct Row {
  const char* name;
  std::function<void(PartsEngineState&)> setup;  // part 1 is the part tested
  int32_t x, y;
  bool hit;
};

// Edges are half-open in these cases: with x 10 and width 30, column 39 is inside and column 40 is
// outside.
TEST(HitTest, Placement) {
  const auto plain = [](PartsEngineState& e) { cg_part(e, 1, 10, 20, 30, 40); };
  // Returns a setup that holds m by value, because it runs after this call has ended. With the
  // rectangle emptied, a hit proves that the transformed rule was taken and a miss at 1.000005
  // that it was not.
  const auto magnified = [](float m) {
    return [m](PartsEngineState& e) {
      // The hit rectangle is empty: only the transformed rule, which reads
      // the content size, can hit.
      cg_part(e, 1, 10, 20, 30, 40).states[0].draw_rect.width = 0;
      // Just the x axis is scaled, from the left edge at 10: magnification 2 reaches 10 + 30 x 2 =
      // 70, so 65 hits and 70 misses.
      set_mag_x(e, 1, m);
      update_matrix(e);
    };
  };
  // The quarter turn maps a local point (lx, ly) to (100 - ly, 100 + lx). Screen point (95, 120)
  // is thus local (20, 5), inside 30 x 10, while (105, 105) gives ly = -5 and misses.
  const auto rotated = [](PartsEngineState& e) {
    cg_part(e, 1, 100, 100, 30, 10);
    set_rotate_z(e, 1, 90);
    update_matrix(e);
  };
  const Row rows[] = {
      {"top-left corner is inside", plain, 10, 20, true},
      {"bottom-right pixel is inside", plain, 39, 59, true},
      {"right edge is outside", plain, 40, 20, false},
      {"bottom edge is outside", plain, 10, 60, false},
      {"left of the part", plain, 9, 30, false},
      {"hidden part",
       [&](PartsEngineState& e) {
         plain(e);
         set_show(e, 1, false);
         update_matrix(e);
       },
       15, 25, false},
      {"centred origin moves the rectangle",
       [](PartsEngineState& e) {
         cg_part(e, 1, 100, 100, 20, 20);
         // Mode 5 centres the 20 x 20 part on (100, 100), so it covers 90 to 109. The point (115,
         // 115) of the second case would lie inside with a top-left origin.
         set_origin_pos_mode(e, 1, 5);
         update_matrix(e);
       },
       90, 90, true},
      {"centred origin: old corner is outside",
       [](PartsEngineState& e) {
         cg_part(e, 1, 100, 100, 20, 20);
         set_origin_pos_mode(e, 1, 5);
         update_matrix(e);
       },
       115, 115, false},
      {"magnification 1.000005 takes the rectangle rule", magnified(1.000005f), 15, 25, false},
      {"magnification 1.00001 is above the threshold in single precision", magnified(1.00001f), 15, 25, true},
      {"magnification 2 doubles the reach", magnified(2.0f), 65, 25, true},
      {"magnification 2: past twice the width", magnified(2.0f), 70, 25, false},
      {"rotation 90 turns the part onto the left", rotated, 95, 120, true},
      {"rotation 90: the unrotated place is empty", rotated, 105, 105, false},
      {"singular scale is never hit", magnified(0.0f), 10, 20, false},
      {"surface area limits the transformed rule",
       [&](PartsEngineState& e) {
         magnified(2.0f)(e);
         // The area is in unscaled part coordinates. Screen x 40 maps back to (40 - 10) / 2 = 15,
         // inside the 30 wide content but past the area's width of 10.
         e.find(1)->states[0].surface_area = {0, 0, 10, 40};
       },
       40, 25, false},
      {"a surface area of width 0 needs height 0",
       [&](PartsEngineState& e) {
         magnified(2.0f)(e);
         // An area counts as unset only when both sizes are 0. Height 5 keeps this one in force,
         // and with no width it admits no point.
         e.find(1)->states[0].surface_area = {0, 0, 0, 5};
       },
       15, 25, false},
      {"layout box is never hit",
       [&](PartsEngineState& e) {
         plain(e);
         // Kind and content are changed together so that they agree. The size and rectangle from
         // the CG stay, so the miss is due to the kind alone.
         e.find(1)->states[0].kind = PartContentKind::LayoutBox;
         e.find(1)->states[0].content = LayoutBoxSettings{};
       },
       15, 25, false},
      {"rectangle detection without the flag is a rectangle",
       [&](PartsEngineState& e) {
         plain(e);
         e.find(1)->states[0].kind = PartContentKind::RectDetection;
         e.find(1)->states[0].content = RectDetectionContent{};
       },
       15, 25, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PartsEngineState e = new_engine(640, 480);
    r.setup(e);
    EXPECT_EQ(input::hit_test(*e.find(1), e, 0, r.x, r.y), r.hit);
  }
}

TEST(HitTest, AncestorsAndShapes) {
  // The parent covers 0 to 4 and the child 10 to 59, so a hit at (15, 15) also shows that a
  // parent's own size does not limit its children.
  const auto child_of = [](PartsEngineState& e) {
    cg_part(e, 1, 10, 10, 50, 50);
    cg_part(e, 2, 0, 0, 5, 5);
    link_parent(e, 1, 2);
    update_matrix(e);
  };
  const auto linked = [&](GuiWidgetKind kind, bool checked) {
    return [=](PartsEngineState& e) {
      child_of(e);
      Part& box = get_or_create_part(e, 3);
      box.widget = make_widget(kind);
      // check_box() gives null for the button, whose row therefore ignores the checked argument.
      if (CheckBoxWidget* c = box.widget->check_box()) c->checked = checked;
      // The link sits on the parent, not on the tested part, so the result depends on the walk up
      // the ancestors.
      e.find(2)->checkbox_show_link = 3;
    };
  };
  const auto quad = [](PartsEngineState& e) {
    cg_part(e, 1, 100, 100, 1, 1);
    PartState& s = e.find(1)->states[0];
    s.kind = PartContentKind::RectDetection;
    // The flag 1 selects the four points, which are offsets from the part's position: (10, 10) is
    // (110, 110) on screen. The CG is just 1 x 1, so hits further out come from the points. Unlike
    // a rectangle's right and bottom edges, the far corner counts as inside.
    s.content = RectDetectionContent{1, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}};
  };
  // Deform 1 mirrors the columns, so screen column 3 reads texture column 3 - 3 = 0, the opaque
  // one. Deform 2 flips rows, which changes nothing in a texture one row high.
  const auto pixels = [](int32_t deform, bool decide) {
    return [=](PartsEngineState& e) {
      Part& p = cg_part(e, 1, 0, 0, 4, 1);
      p.states[0].texture = left_pixel_opaque();
      p.deform = deform;
      p.pixel_decide = decide ? 1 : 0;
    };
  };
  const Row rows[] = {
      {"ancestor clip cuts the part",
       [&](PartsEngineState& e) {
         child_of(e);
         e.find(2)->clip_enabled = 1;
         e.find(2)->clip_area = {0, 0, 20, 20};
       },
       25, 25, false},
      {"inside the ancestor clip",
       [&](PartsEngineState& e) {
         child_of(e);
         e.find(2)->clip_enabled = 1;
         e.find(2)->clip_area = {0, 0, 20, 20};
       },
       15, 15, true},
      {"parent linked to an unchecked check box", linked(GuiWidgetKind::CheckBox, false), 15, 15, false},
      {"parent linked to a checked check box", linked(GuiWidgetKind::CheckBox, true), 15, 15, true},
      {"link to a part that is no check box", linked(GuiWidgetKind::Button, false), 15, 15, true},
      {"link to a missing part",
       [&](PartsEngineState& e) {
         child_of(e);
         e.find(2)->checkbox_show_link = 77;
       },
       15, 15, true},
      {"quadrilateral: the shared diagonal is inside", quad, 105, 105, true},
      {"quadrilateral: a corner is inside", quad, 110, 110, true},
      {"quadrilateral: outside", quad, 111, 105, false},
      {"pixel decide: opaque pixel", pixels(0, true), 0, 0, true},
      {"pixel decide: transparent pixel", pixels(0, true), 3, 0, false},
      {"without pixel decide the transparent pixel hits", pixels(0, false), 3, 0, true},
      {"mirrored deform reads the mirrored pixel", pixels(1, true), 3, 0, true},
      {"mirrored deform: the opaque side is now clear", pixels(1, true), 0, 0, false},
      {"top-to-bottom deform leaves the columns alone", pixels(2, true), 0, 0, true},
      {"top-to-bottom deform: the clear column stays clear", pixels(2, true), 3, 0, false},
      {"a quadrilateral takes no pixel test",
       [&](PartsEngineState& e) {
         quad(e);
         e.find(1)->pixel_decide = 1;
         // The point (108, 108) is local (8, 8), beyond the 4 x 1 texture, and still hits because
         // the shape alone decides.
         e.find(1)->states[0].texture = left_pixel_opaque();
       },
       108, 108, true},
      {"pixel decide without pixels hits", [](PartsEngineState& e) { cg_part(e, 1, 0, 0, 4, 1).pixel_decide = 1; }, 3,
       0, true},
      {"alpha detection state tests pixels",
       [&](PartsEngineState& e) {
         pixels(0, false)(e);
         // The pixel_decide flag is 0 here, so the kind by itself turns the pixel test on. Column
         // 2 is transparent.
         e.find(1)->states[0].kind = PartContentKind::AlphaDetection;
       },
       2, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PartsEngineState e = new_engine(640, 480);
    r.setup(e);
    EXPECT_EQ(input::hit_test(*e.find(1), e, 0, r.x, r.y), r.hit);
  }
}

TEST(HitTest, ShowLinkCycleEnds) {
  PartsEngineState e = new_engine(640, 480);
  cg_part(e, 1, 0, 0, 10, 10);
  // A parent number that loops back is walked at most 256 parts deep.
  e.find(1)->parent = 1;
  // The part is its own parent, written directly rather than through link_parent. The test passes
  // if the walk ends and the loop does not count as hiding the part.
  EXPECT_TRUE(input::hit_test(*e.find(1), e, 0, 5, 5));
}

TEST(HitTest, CursorInNamesAState) {
  PartsEngineState e = new_engine(640, 480);
  cg_part(e, 1, 0, 0, 10, 10);
  // States are numbered from 1 here, unlike the states array: 1 is states[0]. The numbers 0 and 4
  // lie outside the three states, and part 9 does not exist; both give false rather than an error.
  EXPECT_TRUE(input::is_cursor_in(e, 1, 1, 5, 5));
  EXPECT_FALSE(input::is_cursor_in(e, 1, 2, 5, 5)) << "state 2 shows nothing";
  EXPECT_FALSE(input::is_cursor_in(e, 1, 0, 5, 5));
  EXPECT_FALSE(input::is_cursor_in(e, 1, 4, 5, 5));
  EXPECT_FALSE(input::is_cursor_in(e, 9, 1, 5, 5));
}

}  // namespace
}  // namespace hit_test_test
