// Widget records: builder defaults, type codes, state-name localisation,
// scrollbar geometry in wide arithmetic, and radio groups.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/widget.h"

namespace widget_test {

using namespace parts;
using namespace parts::gui_api;

namespace {

// The largest 32-bit value, used to show that sums and products are taken in 64 bits and clamped
// before they are stored.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

void expect_default_style(const TextStyle& ts) {
  EXPECT_EQ(ts.face, 0u);
  EXPECT_EQ(ts.size, 16.0f);
  EXPECT_EQ(ts.bold_width, 0.0f);
  EXPECT_EQ(ts.weight, 400);
  EXPECT_EQ(ts.edge_left + ts.edge_up + ts.edge_right + ts.edge_down, 0.0f);
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so the
  // commas in the colour would otherwise split the macro's arguments.
  EXPECT_EQ(ts.color.packed(), (WidgetColor{255, 255, 255, 255}.packed()));
  EXPECT_EQ(ts.edge_color.packed(), (WidgetColor{0, 0, 0, 255}.packed()));
  EXPECT_EQ(ts.scale_x, 1.0f);
  EXPECT_EQ(ts.space_scale_x, 1.0f);
  EXPECT_EQ(ts.font_spacing, 0.0f);
  EXPECT_FALSE(ts.sr_fallback);
}

TEST(Widget, BuilderDefaults) {
  const ButtonWidget b = new_button_widget();
  EXPECT_TRUE(b.enable);
  EXPECT_EQ(b.width, 100);
  EXPECT_EQ(b.height, 28);
  EXPECT_TRUE(b.text.is_empty());
  expect_default_style(b.ts);
  EXPECT_EQ(b.line_space, 0);
  // Origin modes count row by row: 3 is top right, 4 middle left and 7 bottom left. Mode 5 thus
  // centres a button's caption, while the check box below starts at the left.
  EXPECT_EQ(b.text_origin_mode, 5);
  for (const auto& n : b.cg_names) EXPECT_TRUE(n.is_empty());
  for (const auto& n : b.flat_names) EXPECT_TRUE(n.is_empty());
  EXPECT_EQ(b.alpha, 255);
  EXPECT_EQ(b.color.packed(), (WidgetColor{64, 68, 82, 255}.packed()));

  const CheckBoxWidget c = new_check_box_widget();
  EXPECT_TRUE(c.enable);
  EXPECT_FALSE(c.checked);
  EXPECT_FALSE(c.button_mode);
  EXPECT_EQ(c.width, 24);
  EXPECT_EQ(c.height, 24);
  expect_default_style(c.ts);
  EXPECT_EQ(c.text_origin_mode, 4);
  // A check box has one name more than a button: index 1 is the checked look and index 3 the
  // disabled one.
  EXPECT_EQ(c.cg_names.size(), 4u);
  EXPECT_EQ(c.color.packed(), (WidgetColor{64, 68, 82, 255}.packed()));

  const TextBoxWidget t = new_text_box_widget();
  EXPECT_TRUE(t.enable);
  EXPECT_FALSE(t.read_only);
  EXPECT_EQ(t.width, 160);
  EXPECT_EQ(t.height, 24);
  EXPECT_EQ(t.max_length, 256);
  expect_default_style(t.ts);
  EXPECT_EQ(t.bg_color.packed(), (WidgetColor{32, 34, 42, 255}.packed()));
  EXPECT_EQ(t.select_color.packed(), (WidgetColor{60, 110, 190, 180}.packed()));
  EXPECT_EQ(t.width_margin, 4);
  EXPECT_EQ(t.height_margin, 2);
  EXPECT_FALSE(t.selected_all);
  EXPECT_FALSE(t.ime_open);

  const ListBoxWidget l = new_list_box_widget();
  EXPECT_TRUE(l.enable);
  EXPECT_EQ(l.width, 160);
  EXPECT_EQ(l.height, 120);
  EXPECT_EQ(l.line_height, 20);
  EXPECT_EQ(l.width_margin, 4);
  EXPECT_EQ(l.height_margin, 2);
  EXPECT_TRUE(l.items.empty());
  // -1 stands for no item, since 0 is already the first one.
  EXPECT_EQ(l.select_index, -1);
  EXPECT_EQ(l.on_cursor_index, -1);
  EXPECT_EQ(l.scroll_pos, 0);
  EXPECT_EQ(l.bg_color.packed(), (WidgetColor{28, 30, 38, 255}.packed()));
  EXPECT_EQ(l.select_color.packed(), (WidgetColor{70, 120, 200, 200}.packed()));

  const ComboBoxWidget o = new_combo_box_widget();
  EXPECT_TRUE(o.enable);
  EXPECT_FALSE(o.open);
  EXPECT_EQ(o.width, 160);
  EXPECT_EQ(o.height, 24);
  EXPECT_EQ(o.width_margin, 4);
  EXPECT_EQ(o.height_margin, 2);
  EXPECT_EQ(o.select_index, -1);

  const MultiTextBoxWidget m = new_multi_text_box_widget();
  EXPECT_TRUE(m.enable);
  EXPECT_FALSE(m.read_only);
  EXPECT_EQ(m.width, 240);
  EXPECT_EQ(m.height, 120);
  EXPECT_EQ(m.max_length, 4096);
  EXPECT_EQ(m.line_space, 2);
  EXPECT_EQ(m.padding, (BoxEdges{4, 4, 4, 4}));
  EXPECT_EQ(m.bg_color.packed(), (WidgetColor{28, 30, 38, 255}.packed()));
  EXPECT_EQ(m.select_color.packed(), (WidgetColor{60, 110, 190, 180}.packed()));
  EXPECT_EQ(m.scroll_x, 0);
  EXPECT_EQ(m.scroll_y, 0);

  const ScrollbarWidget v = new_scrollbar_widget(true), h = new_scrollbar_widget(false);
  EXPECT_TRUE(v.vertical);
  EXPECT_FALSE(h.vertical);
  EXPECT_EQ(v.width, 16);
  EXPECT_EQ(v.height, 120);
  EXPECT_EQ(h.width, 120);
  EXPECT_EQ(h.height, 16);
  EXPECT_EQ(v.up_size, 16);
  EXPECT_EQ(v.down_size, 16);
  // The geometry tests below build on these defaults: the track is 120 - 16 - 16 = 88 pixels and
  // the scroll range 100 - 20 = 80.
  EXPECT_EQ(v.total_size, 100);
  EXPECT_EQ(v.view_size, 20);
  EXPECT_EQ(v.notified_scroll_pos, std::nullopt);
  EXPECT_EQ(v.move_size_by_button, 10);
  EXPECT_EQ(v.move_size_by_wheel, 20);
  EXPECT_EQ(v.color.packed(), (WidgetColor{72, 76, 92, 255}.packed()));
  // 0 means that the thumb's length is worked out from view and total; a positive value fixes it.
  EXPECT_EQ(v.thumb_length, 0);
  EXPECT_EQ(v.state_names, StateNames::Japanese);
  EXPECT_FALSE(v.slider);
  // A slider is a scrollbar record without end buttons, so its track takes up the full length of
  // 120.
  const ScrollbarWidget s = new_slider_widget(false);
  EXPECT_EQ(s.up_size, 0);
  EXPECT_EQ(s.down_size, 0);
  EXPECT_TRUE(s.slider);
  EXPECT_EQ(s.width, 120);

  const PanelWidget p = new_panel_widget();
  EXPECT_EQ(p.size, (std::array<int32_t, 2>{200, 200}));
  EXPECT_EQ(p.rgba, (std::array<int32_t, 4>{220, 220, 220, 255}));
  EXPECT_EQ(p.gradient, (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST(Widget, KindsFollowTheSavedOrder) {
  const GuiWidgetKind order[] = {GuiWidgetKind::Panel,        GuiWidgetKind::Button,     GuiWidgetKind::CheckBox,
                                 GuiWidgetKind::VScrollbar,   GuiWidgetKind::HScrollbar, GuiWidgetKind::TextBox,
                                 GuiWidgetKind::ListBox,      GuiWidgetKind::ComboBox,   GuiWidgetKind::MultiTextBox,
                                 GuiWidgetKind::CgBox,        GuiWidgetKind::Label,      GuiWidgetKind::RadioButtonBox,
                                 GuiWidgetKind::MessageWindow};
  // The position in the value must equal the position in this list. Code that names an alternative
  // by index, such as 2 for a check box or 6 for a list box, breaks if a kind is inserted before
  // it.
  for (std::size_t i = 0; i < std::size(order); ++i) {
    const GuiWidget w = make_widget(order[i]);
    EXPECT_EQ(w.value.index(), i);
    EXPECT_EQ(w.kind(), order[i]);
  }
  // Access by kind tells the two scrollbars apart although they share a record type; scrollbar()
  // accepts either one.
  EXPECT_FALSE(make_widget(GuiWidgetKind::VScrollbar).get<GuiWidgetKind::HScrollbar>());
  EXPECT_FALSE(make_widget(GuiWidgetKind::HScrollbar).scrollbar()->vertical);
}

TEST(Widget, TypeCodes) {
  struct Row {
    int32_t code;
    GuiWidgetKind kind;
    bool slider;
  };
  // Codes 1012 and 1013 make the same kinds as 2 and 3 and differ in the slider flag. The way back
  // from widget to code must therefore read that flag as well as the kind.
  const Row rows[] = {
      {0, GuiWidgetKind::Button, false},         {1, GuiWidgetKind::CheckBox, false},
      {2, GuiWidgetKind::VScrollbar, false},     {3, GuiWidgetKind::HScrollbar, false},
      {4, GuiWidgetKind::TextBox, false},        {5, GuiWidgetKind::ListBox, false},
      {6, GuiWidgetKind::ComboBox, false},       {7, GuiWidgetKind::MultiTextBox, false},
      {9, GuiWidgetKind::RadioButtonBox, false}, {10, GuiWidgetKind::MessageWindow, false},
      {12, GuiWidgetKind::Panel, false},         {1012, GuiWidgetKind::VScrollbar, true},
      {1013, GuiWidgetKind::HScrollbar, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    const WidgetForCode made = widget_for_type_code(r.code);
    ASSERT_TRUE(made.known);
    ASSERT_TRUE(made.widget);
    EXPECT_EQ(made.widget->kind(), r.kind);
    if (const ScrollbarWidget* s = made.widget->scrollbar()) {
      EXPECT_EQ(s->slider, r.slider);
      EXPECT_EQ(s->vertical, r.kind == GuiWidgetKind::VScrollbar);
      EXPECT_EQ(s->up_size, r.slider ? 0 : 16);
    }
    EXPECT_EQ(type_code_of(*made.widget), r.code);
  }
  // Code 8 is known but makes no widget, so known and widget have to be tested separately before
  // the widget is used.
  const WidgetForCode user = widget_for_type_code(8);
  EXPECT_TRUE(user.known);
  EXPECT_FALSE(user.widget);
  // These are neighbours of valid codes, so a range check in place of the exact list would let
  // some of them through.
  for (int32_t unknown : {-1, 11, 13, 1011, 1014}) EXPECT_FALSE(widget_for_type_code(unknown).known) << unknown;
  // These kinds can be made but have no code, so a caller must be ready for an empty answer.
  EXPECT_EQ(type_code_of(make_widget(GuiWidgetKind::CgBox)), std::nullopt);
  EXPECT_EQ(type_code_of(make_widget(GuiWidgetKind::Label)), std::nullopt);
}

TEST(Widget, ChineseStateNames) {
  struct Row {
    const char* in;
    const char* chinese;
  };
  // Words are replaced only as whole parts between the full-width slashes. The up and down button
  // words change, but the plain button word and a doubled on word stay. Empty parts survive, so a
  // leading or trailing slash is kept.
  const Row rows[] = {
      {"チェック／オン", "Check／开"},
      {"ボタン／ダウン", "ボタン／击倒"},
      {"無効", "无效"},
      {"通常", "通常"},
      {"bar／バー／上ボタン／下ボタン", "bar／条／上按钮／下按钮"},
      {"／オン／", "／开／"},
      {"オンオン", "オンオン"},
      {"", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(localize_cg_name(true, r.in), r.chinese) << r.in;
    EXPECT_EQ(localize_cg_name(false, r.in), r.in);
  }
}

struct ThumbRow {
  const char* name;
  bool vertical;
  // length is the size along the bar's own axis; the other side keeps its default of 16. A
  // thumb_length of 0 asks for the computed length.
  int32_t length, up, down, total, view, pos, thumb_length;
  ThumbRect expected;
};

TEST(Widget, ThumbRectangle) {
  // First row: the track is 88, the thumb 88 x 20 / 100 = 17.6, cut to 17, which leaves 71 pixels
  // to move in. Position 40 of 80 gives 35.5, and with the up button's 16 the top rounds to 52. A
  // computed thumb is at least 8, and 4 where the buttons leave no track.
  const ThumbRow rows[] = {
      {"16 x 120 at 40", true, 120, 16, 16, 100, 20, 40, 0, {0, 52, 16, 17}},
      {"at the start", true, 120, 16, 16, 100, 20, 0, 0, {0, 16, 16, 17}},
      {"past the end stays at the end", true, 120, 16, 16, 100, 20, 500, 0, {0, 87, 16, 17}},
      {"total equal to view", true, 120, 16, 16, 100, 100, 60, 0, {0, 16, 16, 88}},
      {"horizontal", false, 120, 16, 16, 100, 20, 40, 0, {52, 0, 17, 16}},
      {"fixed thumb length", true, 120, 16, 16, 100, 20, 80, 30, {0, 74, 16, 30}},
      {"thumb at least 8", true, 120, 16, 16, 100000, 1, 0, 0, {0, 16, 16, 8}},
      {"short track gets 4", true, 10, 16, 16, 100, 20, 0, 0, {0, 16, 16, 4}},
      {"wide product does not wrap", true, 100032, 16, 16, 200000, 100000, 0, 0, {0, 16, 16, 50000}},
      {"negative view counts as 1", true, 120, 16, 16, kMax, -5, kMax, 0, {0, 96, 16, 8}},
      {"a thumb longer than the track is cut", true, 120, 16, 16, 100, 20, 0, 1000, {0, 16, 16, 88}},
  };
  for (const ThumbRow& r : rows) {
    SCOPED_TRACE(r.name);
    ScrollbarWidget s = new_scrollbar_widget(r.vertical);
    (r.vertical ? s.height : s.width) = r.length;
    s.up_size = r.up;
    s.down_size = r.down;
    s.total_size = r.total;
    s.view_size = r.view;
    // The position is written straight into the field, past the clamp in set_scroll_pos. The
    // geometry must therefore cope with values such as 500 by itself, treating them as the end of
    // the range.
    s.scroll_pos = r.pos;
    s.thumb_length = r.thumb_length;
    EXPECT_EQ(scrollbar_thumb_rect(s), r.expected);
  }
}

TEST(Widget, ScrollFromThumbAndRate) {
  ScrollbarWidget s = new_scrollbar_widget(true);  // track 88, thumb 17, range 80
  // The argument is the thumb's start within the whole widget, so the up button's 16 pixels are
  // taken off first: 16 + 35 = 51 leaves 35.
  EXPECT_EQ(scroll_pos_from_thumb(s, 16 + 71 / 2), 39) << "35 / 71 x 80 = 39.4";
  EXPECT_EQ(scroll_pos_from_thumb(s, 0), 0);
  EXPECT_EQ(scroll_pos_from_thumb(s, 10000), 80);
  // Taking 16 from the smallest 32-bit value would overflow, so the subtraction needs a wider type
  // before the result is clamped to 0.
  EXPECT_EQ(scroll_pos_from_thumb(s, std::numeric_limits<int32_t>::min()), 0);
  s.view_size = 100;
  s.scroll_pos = 7;
  EXPECT_EQ(scroll_pos_from_thumb(s, 60), 0) << "no range: the position goes to 0";

  struct Row {
    float rate;
    int32_t expected;
  };
  // With a range of 80, 0.5 gives 40, and rates outside 0..1 stop at the ends. NaN needs a case of
  // its own: it compares false with everything, so a clamp made of comparisons can let it through
  // to the integer conversion.
  for (const Row r : {Row{0.5f, 40}, Row{1.7f, 80}, Row{-1.0f, 0}, Row{std::nanf(""), 0}}) {
    ScrollbarWidget b = new_scrollbar_widget(true);
    set_scroll_rate(b, r.rate);
    EXPECT_EQ(b.scroll_pos, r.expected) << r.rate;
  }
  ScrollbarWidget odd = new_scrollbar_widget(true);
  // The range becomes 101 - 20 = 81, so a rate of one half falls exactly between two positions.
  odd.total_size = 101;
  set_scroll_rate(odd, 0.5f);
  EXPECT_EQ(odd.scroll_pos, 41) << "40.5 rounds away from zero";
  ScrollbarWidget wide = new_scrollbar_widget(true);
  wide.total_size = kMax;
  wide.view_size = -5;
  // The negative view is subtracted as it is. Counting it as 1, as the thumb's length does, would
  // give one less than kMax.
  EXPECT_EQ(scroll_range(wide), kMax) << "total - view is taken in 64 bits, then clamped";
  set_scroll_pos(wide, kMax);
  EXPECT_EQ(wide.scroll_pos, kMax);
  // A float cannot hold kMax and rounds it up to 2^31, which no longer fits the position. The end
  // of the range must be reached without that overflow.
  set_scroll_rate(wide, 1.0f);
  EXPECT_EQ(wide.scroll_pos, kMax);

  ScrollbarWidget c = new_scrollbar_widget(true);
  set_scroll_pos(c, 500);
  EXPECT_EQ(c.scroll_pos, 80);
  set_scroll_pos(c, -5);
  EXPECT_EQ(c.scroll_pos, 0);
  // A view larger than the total would make the range -50; it counts as 0, so position 0 is the
  // only one left.
  c.view_size = 150;
  set_scroll_pos(c, 30);
  EXPECT_EQ(c.scroll_pos, 0);
}

TEST(Widget, ListScrollLimitInWideArithmetic) {
  ListBoxWidget l = new_list_box_widget();
  l.items.resize(5);
  l.height = 60;
  // Five lines of 20 make 100, less the height of 60. The default margin of 2 does not enter into
  // the limit.
  EXPECT_EQ(list_box_scroll_max(l), 40);
  l.line_height = 1 << 20;
  l.items.resize(5000);
  EXPECT_EQ(list_box_scroll_max(l), kMax) << "2^20 x 5000 lines exceed 32 bits";
  l.line_height = -3;
  l.items.resize(5);
  l.height = 2;
  // Five lines counted as 1 pixel each, less the height of 2, leave 3.
  EXPECT_EQ(list_box_scroll_max(l), 3) << "a line height below 1 counts as 1";
}

TEST(Widget, CreateOnFirstUse) {
  PartsEngineState e = new_engine(640, 480);
  get_or_create_part(e, 1).widget = make_widget(GuiWidgetKind::Button);
  // Part 1 holds a button at this point. Asking for a panel replaces it with one at its defaults,
  // so the call discards any other kind of widget.
  PanelWidget& panel = panel_mut(e, 1);
  EXPECT_EQ(panel.rgba, (std::array<int32_t, 4>{220, 220, 220, 255}));
  panel.size = {5, 6};
  EXPECT_EQ(panel_mut(e, 1).size, (std::array<int32_t, 2>{5, 6})) << "a panel stays as it is";
  EXPECT_EQ(component_of(e, 2), nullptr);
  EXPECT_EQ(e.find(2), nullptr) << "reading creates nothing";

  e.controller_mode = true;
  // On first use the bar is created, its position is clamped from 500 to 80, and the part is made
  // to take the cursor, clicks and scrolling.
  ScrollbarWidget& bar = *ensure_scrollbar(e, 3, true, 500);
  EXPECT_EQ(bar.scroll_pos, 80);
  bar.cg_name = core::VexlonString::from_raw("bar");
  bar.width = 30;
  EXPECT_EQ(e.find(3)->clickable, 1);
  EXPECT_EQ(e.find(3)->pass_cursor, 0);
  EXPECT_EQ(e.find(3)->scrollable, 1);
  // The same orientation keeps the existing record with its width and CG name; only the position
  // is set again, here from -5 to 0.
  const ScrollbarWidget& again = *ensure_scrollbar(e, 3, true, -5);
  EXPECT_EQ(again.scroll_pos, 0);
  EXPECT_EQ(again.width, 30);
  EXPECT_EQ(again.cg_name.view(), "bar");
  // A change of orientation builds a new bar, so the width of 30 and the CG name are lost.
  const ScrollbarWidget& h = *ensure_scrollbar(e, 3, false, 10);
  EXPECT_EQ(h.width, 120);
  EXPECT_EQ(h.height, 16);
  EXPECT_TRUE(h.cg_name.is_empty());
  // Three calls touched part 3 but each queue holds it once, so a part already waiting must not be
  // queued again.
  EXPECT_EQ(e.pending_component_updates, (std::vector<int32_t>{3}));
  EXPECT_EQ(e.deferred_refreshes, (std::vector<int32_t>{3}));

  e.controller_mode = false;
  ensure_scrollbar(e, 4, true, 0);
  EXPECT_EQ(e.pending_component_updates, (std::vector<int32_t>{3})) << "nothing is queued outside controller mode";
}

TEST(Widget, RadioGroups) {
  PartsEngineState e = new_engine(640, 480);
  // Part 2 is added twice to box 20, which keeps it once, and then also to box 10. A part can
  // belong to several boxes.
  add_radio_member(e, 20, 1);
  add_radio_member(e, 20, 2);
  add_radio_member(e, 20, 2);
  add_radio_member(e, 10, 2);
  EXPECT_EQ(component_of(e, 20)->get<GuiWidgetKind::RadioButtonBox>()->members, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(find_radio_box_of(e, 2), 10) << "the lowest-numbered box";
  EXPECT_EQ(find_radio_box_of(e, 1), 20);
  EXPECT_EQ(find_radio_box_of(e, 3), std::nullopt);
  EXPECT_FALSE(is_radio_member_check_box(e, 1)) << "not a check box yet";

  // Setting the state creates the check box on first use, so the membership recorded earlier takes
  // effect from here on.
  set_check_box_checked(e, 1, true);
  EXPECT_TRUE(is_radio_member_check_box(e, 1));
  EXPECT_EQ(e.find(1)->clickable, 1);
  EXPECT_EQ(e.find(1)->pass_cursor, 0);
  set_check_box_checked(e, 2, true);
  EXPECT_FALSE(is_check_box_checked(e, 1)) << "checking the second member unchecks the first";
  EXPECT_TRUE(is_check_box_checked(e, 2));
  // Part 2 belongs to both boxes and both record it as selected, not only the lowest-numbered one
  // that find_radio_box_of returns.
  EXPECT_EQ(component_of(e, 20)->get<GuiWidgetKind::RadioButtonBox>()->selected_part_no, 2);
  EXPECT_EQ(component_of(e, 10)->get<GuiWidgetKind::RadioButtonBox>()->selected_part_no, 2);

  // Checking 1 first unchecks 2, so when 1 is then unchecked the group is left with no checked
  // member.
  set_check_box_checked(e, 1, true);
  set_check_box_checked(e, 1, false);
  EXPECT_FALSE(is_check_box_checked(e, 1));
  EXPECT_FALSE(is_check_box_checked(e, 2)) << "unchecking changes no other member";
  // The box still names part 1 although it is unchecked: the field holds the member checked last
  // and does not prove that it is checked now.
  EXPECT_EQ(component_of(e, 20)->get<GuiWidgetKind::RadioButtonBox>()->selected_part_no, 1);

  // A member that names a released part, or a part that is no check box, is passed over.
  add_radio_member(e, 20, 99);
  get_or_create_part(e, 5).widget = make_widget(GuiWidgetKind::Button);
  add_radio_member(e, 20, 5);
  // This goes through box 20's members 1, 2, 99 and 5 to uncheck the others. It must neither
  // create part 99 nor turn the button in part 5 into a check box.
  set_check_box_checked(e, 2, true);
  EXPECT_TRUE(is_check_box_checked(e, 2));
  EXPECT_EQ(e.find(99), nullptr);
  EXPECT_TRUE(e.find(5)->widget->is(GuiWidgetKind::Button));

  // A box replaced by another component loses its members.
  get_or_create_part(e, 20).widget = make_widget(GuiWidgetKind::Panel);
  // The panel is replaced by a new, empty box, so the earlier members 1, 2, 99 and 5 are gone and
  // only 7 remains.
  add_radio_member(e, 20, 7);
  EXPECT_EQ(component_of(e, 20)->get<GuiWidgetKind::RadioButtonBox>()->members, (std::vector<int32_t>{7}));
  // A set drops duplicates, so equal sizes mean that no part was queued twice over all the calls
  // above.
  EXPECT_EQ(e.deferred_refreshes.size(),
            std::set<int32_t>(e.deferred_refreshes.begin(), e.deferred_refreshes.end()).size());
}

}  // namespace
}  // namespace widget_test
