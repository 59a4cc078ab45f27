// Scrollbars and slider bars through their script names: position from a
// rate and back, the clamps after total and view changes, the update queued
// only when the position moved (always by the position setters), each name
// on the scrollbar of its own direction, slider bars keeping their slider,
// and the two forms of the name getters.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/game_context.h"
#include "widget_fixture.h"

namespace parts_lib_test {
namespace scrollbar_test {

// Goes through call rather than show, so the tests compare the float itself and not its printed
// text. A failed call is recorded and answers -1.0f, which no expected rate equals, so the
// caller's own comparison fails too instead of passing by chance.
float rate_of(WidgetFixture& f, const char* getter, int32_t n) {
  auto r = f.call(getter, {I(n)});
  EXPECT_TRUE(r);
  return r ? std::get<vm::ret::Float>(*r).value : -1.0f;
}

// The range is total minus view, never below 0, and the position is the rate times that range,
// rounded to nearest with halves going up and then held within 0 and the range. For 100, 20 and
// 0.999 that is 79.92, so 80; for 23, 20 and 0.5 it is 1.5, so 2.
TEST(PartsScrollbar, PositionFromARateAndBack) {
  struct Row {
    int32_t total, view;
    float rate;
    int32_t position;
  };
  // Rates outside 0 to 1 end at the nearer limit and NaN gives 0. A view larger than the total
  // leaves no range, so 10 and 20 give 0 at any rate. The largest int is there because as a float
  // it rounds up to 2147483648, which no longer fits an int32_t.
  const Row rows[] = {
      {100, 20, 0.5f, 40},
      {100, 20, 0.3f, 24},
      {100, 20, 0.999f, 80},
      {100, 20, 2.0f, 80},
      {100, 20, -1.0f, 0},
      {100, 20, 0.0f, 0},
      {100, 20, 1.0f, 80},
      {100, 20, std::nanf(""), 0},
      {23, 20, 0.5f, 2},
      {21, 20, 0.49f, 0},
      {21, 20, 0.5f, 1},
      {10, 20, 0.7f, 0},
      {2147483647, 0, 1.0f, 2147483647},
      // Single precision: the product is exactly 3.5 and 3.5 here, not just below.
      {15, 10, 0.7f, 4},
      {20, 10, 0.35f, 4},
      // A range a float cannot hold exactly still ends at the range.
      {16777219, 0, 1.0f, 16777219},
  };
  // Both families must give the same numbers, since a slider bar name works on the same scrollbar
  // record as the scrollbar name of its direction.
  for (const char* family : {"Scrollbar", "SliderBar"}) {
    for (const char direction : {'V', 'H'}) {
      const std::string prefix = fmt::format("{}{}", direction, family);
      WidgetFixture f;
      int32_t n = 100;
      for (const Row& r : rows) {
        SCOPED_TRACE(fmt::format("{} {} {} {}", prefix, r.total, r.view, r.rate));
        // A new part for each row, from 101 up, so that no row starts from sizes or a position
        // left by the one before. Part 1 stays untouched for the checks after the loop.
        ++n;
        ASSERT_EQ(f.show("Set" + prefix + "TotalSize", {I(n), I(r.total)}), "Void");
        ASSERT_EQ(f.show("Set" + prefix + "ViewSize", {I(n), I(r.view)}), "Void");
        // The rate must come after both sizes, because it is turned into a position at once and
        // not kept. Set first on a new part, 0.5 would give 40 from the default range of 80, and
        // the sizes 23 and 20 would then clamp that to 3 instead of the expected 2.
        ASSERT_EQ(f.show("Set" + prefix + "ScrollRate", {I(n), F(r.rate)}), "Void");
        EXPECT_EQ(f.show("Get" + prefix + "ScrollPos", {I(n)}), fmt::format("Int({})", r.position));
      }
      // The rate of a position: single precision, 0 without a range.
      ASSERT_EQ(f.show("Set" + prefix + "ScrollPos", {I(1), I(40)}), "Void");
      // Part 1 still has the default total of 100 and view of 20, so 40 of 80 reads back as 0.5
      // and 24 of 80 as exactly 0.3f. A quotient left in double precision would not equal that
      // float.
      EXPECT_EQ(rate_of(f, ("Get" + prefix + "ScrollRate").c_str(), 1), 0.5f);
      ASSERT_EQ(f.show("Set" + prefix + "ScrollPos", {I(1), I(24)}), "Void");
      EXPECT_EQ(rate_of(f, ("Get" + prefix + "ScrollRate").c_str(), 1), 0.3f);
      // With the view as large as the total the range is 0: the rate answers 0 rather than
      // dividing by it, and the position of 24 is pulled down to 0.
      ASSERT_EQ(f.show("Set" + prefix + "ViewSize", {I(1), I(100)}), "Void");
      EXPECT_EQ(rate_of(f, ("Get" + prefix + "ScrollRate").c_str(), 1), 0.0f);
      EXPECT_EQ(f.show("Get" + prefix + "ScrollPos", {I(1)}), "Int(0)");
    }
  }
}

TEST(PartsScrollbar, ClampsAfterPositionTotalAndViewChanges) {
  WidgetFixture f;
  f.enable_updates();
  EXPECT_EQ(f.show("SetVScrollbarScrollPos", {I(1)}), "VM error: missing HLL argument 1");
  EXPECT_EQ(f.show("SetVScrollbarScrollPos", {I(1), F(3)}), "VM error: expected int HLL arg, got Float(3.0)");
  // The arguments are read before the part is made, so a call that fails on them leaves no part
  // behind.
  EXPECT_FALSE(f.exists(1));
  ASSERT_EQ(f.show("SetVScrollbarScrollPos", {I(1), I(1000)}), "Void");
  // 1000 is held to the default range, 100 - 20 = 80.
  EXPECT_EQ(f.show("GetVScrollbarScrollPos", {I(1)}), "Int(80)");
  EXPECT_EQ(f.pending_updates(), std::vector<int32_t>{1});
  EXPECT_EQ(f.flags(1), std::pair(true, false));
  ASSERT_EQ(f.show("SetVScrollbarScrollPos", {I(1), I(-3)}), "Void");
  EXPECT_EQ(f.show("GetVScrollbarScrollPos", {I(1)}), "Int(0)");

  ASSERT_EQ(f.show("SetHScrollbarTotalSize", {I(2), I(-5)}), "Void");
  // A negative total is stored as 0, unlike the arrow and button sizes below, which keep their
  // sign.
  EXPECT_EQ(f.show("GetHScrollbarTotalSize", {I(2)}), "Int(0)");
  EXPECT_EQ(f.show("GetHScrollbarScrollPos", {I(2)}), "Int(0)");
  ASSERT_EQ(f.show("SetHScrollbarTotalSize", {I(2), I(100)}), "Void");
  ASSERT_EQ(f.show("SetHScrollbarScrollPos", {I(2), I(70)}), "Void");
  ASSERT_EQ(f.show("SetHScrollbarViewSize", {I(2), I(50)}), "Void");
  // The range shrinks from 80 to 50, so the position of 70 follows it down.
  EXPECT_EQ(f.show("GetHScrollbarScrollPos", {I(2)}), "Int(50)");
  ASSERT_EQ(f.show("SetHScrollbarViewSize", {I(2), I(-1)}), "Void");
  EXPECT_EQ(f.show("GetHScrollbarViewSize", {I(2)}), "Int(0)");
  // A view of 0 widens the range to 100, but the position stays at 50: the 70 it had before the
  // clamp is not remembered.
  EXPECT_EQ(f.show("GetHScrollbarScrollPos", {I(2)}), "Int(50)");
  // Sizes are stored as given.
  for (const auto& [setter, getter] : std::vector<std::pair<const char*, const char*>>{
           {"SetHScrollbarLeftWidth", "GetHScrollbarLeftWidth"},
           {"SetHScrollbarRightWidth", "GetHScrollbarRightWidth"},
           {"SetHScrollbarMoveSizeByButton", "GetHScrollbarMoveSizeByButton"},
           {"SetVScrollbarUpHeight", "GetVScrollbarUpHeight"},
           {"SetVScrollbarDownHeight", "GetVScrollbarDownHeight"},
           {"SetVScrollbarMoveSizeByButton", "GetVScrollbarMoveSizeByButton"}}) {
    ASSERT_EQ(f.show(setter, {I(2), I(-7)}), "Void") << setter;
    EXPECT_EQ(f.show(getter, {I(2)}), "Int(-7)") << getter;
  }
  ASSERT_EQ(f.show("SetHScrollbarSize", {I(2), I(-1), I(0)}), "Void");
  // The overall size is not clamped either; -1 and 0 arrive in the record unchanged.
  const parts::ScrollbarWidget s = f.record<GuiWidgetKind::HScrollbar>(2);
  EXPECT_EQ(std::tuple(s.width, s.height, s.vertical), std::tuple(-1, 0, false));
}

TEST(PartsScrollbar, AnUpdateIsQueuedOnlyWhenThePositionMoved) {
  // `queued` follows from the position of 70. A total of 90 leaves a range of 70, so nothing
  // moves; a total of 80 leaves 60 and moves it. Likewise a view of 30 keeps 70 and a view of 40
  // does not, and a rate of 0.875 gives 70 again. The position setters queue even for the same 70.
  struct Row {
    const char* setter;
    std::vector<vm::HllValue> args;
    bool queued;
  };
  // Each on a vertical scrollbar at position 70 of 100 with view 20.
  const Row rows[] = {
      {"SetVScrollbarTotalSize", {I(1), I(90)}, false},
      {"SetVScrollbarTotalSize", {I(1), I(80)}, true},
      {"SetVScrollbarViewSize", {I(1), I(40)}, true},
      {"SetVScrollbarViewSize", {I(1), I(30)}, false},
      {"SetVScrollbarScrollRate", {I(1), F(0.875f)}, false},
      {"SetVScrollbarScrollRate", {I(1), F(0.5f)}, true},
      {"SetVSliderBarScrollRate", {I(1), F(0.0f)}, true},
      {"SetVScrollbarScrollPos", {I(1), I(70)}, true},
      {"SetVSliderBarScrollPos", {I(1), I(70)}, true},
      {"SetVScrollbarSize", {I(1), I(5), I(5)}, false},
      {"SetVScrollbarCGName", {I(1), S("bar")}, false},
      {"SetVScrollbarUpHeight", {I(1), I(0)}, false},
      {"SetVScrollbarTotalSize", {I(1)}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.setter);
    WidgetFixture f;
    f.enable_updates();
    ASSERT_EQ(f.show("SetVScrollbarScrollPos", {I(1), I(70)}), "Void");
    // Placing the scrollbar at 70 queued an update of its own; without this clear every row would
    // look queued.
    f.with([](hll::HllState& hs) { hs.parts.pending_component_updates.clear(); });
    (void)f.show(r.setter, r.args);
    // The last row lacks its value, so its call fails, and it must not queue anything. This is why
    // the result of the call is not checked above.
    EXPECT_EQ(f.pending_updates(), r.queued ? std::vector<int32_t>{1} : std::vector<int32_t>{});
  }
}

TEST(PartsScrollbar, EachNameWorksOnTheScrollbarOfItsDirection) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetHScrollbarCGName", {I(1), S("h")}), "Void");
  ASSERT_EQ(f.show("SetHScrollbarLeftWidth", {I(1), I(5)}), "Void");
  // Getters of the other direction answer an empty name or 0 and must not convert the widget,
  // which the kind check below confirms.
  EXPECT_EQ(f.show("GetVScrollbarCGName", {I(1)}), "String(\"\")");
  EXPECT_EQ(f.show("GetVScrollbarUpHeight", {I(1)}), "Int(0)");
  EXPECT_EQ(f.show("GetHScrollbarLeftWidth", {I(1)}), "Int(5)");
  EXPECT_EQ(f.kind(1), GuiWidgetKind::HScrollbar);
  const parts::ScrollbarWidget h = f.record<GuiWidgetKind::HScrollbar>(1);
  // The left width lands in up_size, the field that the vertical names call the up height; the
  // other values are the horizontal defaults.
  EXPECT_EQ(std::tuple(h.width, h.height, h.up_size, h.down_size), std::tuple(120, 16, 5, 16));
  // The vertical setter replaces it with a vertical default carrying the name.
  ASSERT_EQ(f.show("SetVScrollbarCGName", {I(1), S("v")}), "Void");
  const parts::ScrollbarWidget v = f.record<GuiWidgetKind::VScrollbar>(1);
  EXPECT_EQ(std::tuple(v.width, v.height, v.up_size, v.vertical, v.cg_name.view()),
            std::tuple(16, 120, 16, true, std::string_view("v")));
  // The left width of 5 is not carried over: the replacement starts from the default of 16, and
  // from here on it is the horizontal getters that answer 0.
  EXPECT_EQ(f.show("GetVScrollbarUpHeight", {I(1)}), "Int(16)");
  EXPECT_EQ(f.show("GetHScrollbarLeftWidth", {I(1)}), "Int(0)");
  EXPECT_EQ(f.show("GetHSliderBarTotalSize", {I(1)}), "Int(0)");
  EXPECT_EQ(rate_of(f, "GetHScrollbarScrollRate", 1), 0.0f);
}

TEST(PartsScrollbar, NamesAreStoredAndAnsweredAsGiven) {
  // Each name setter with the getters that read its field.
  const std::pair<const char*, std::vector<const char*>> rows[] = {
      {"SetVScrollbarCGName", {"GetVScrollbarCGName", "GetVSliderBarCGName"}},
      {"SetVSliderBarFlatName", {"GetVScrollbarFlatName", "GetVSliderBarFlatName"}},
      {"SetVScrollbarOverrideUpCGName", {"GetVScrollbarOverrideUpCGName"}},
      {"SetVScrollbarOverrideDownCGName", {"GetVScrollbarOverrideDownCGName"}},
      {"SetVScrollbarOverrideBarCGName", {"GetVScrollbarOverrideBarCGName", "GetVSliderBarOverrideBarCGName"}},
      {"SetVSliderBarOverrideBGCGName", {"GetVScrollbarOverrideBGCGName", "GetVSliderBarOverrideBGCGName"}},
      {"SetVScrollbarOverrideUpFlatName", {"GetVScrollbarOverrideUpFlatName"}},
      {"SetVScrollbarOverrideDownFlatName", {"GetVScrollbarOverrideDownFlatName"}},
      {"SetVSliderBarOverrideBarFlatName", {"GetVScrollbarOverrideBarFlatName", "GetVSliderBarOverrideBarFlatName"}},
      {"SetVScrollbarOverrideBGFlatName", {"GetVScrollbarOverrideBGFlatName", "GetVSliderBarOverrideBGFlatName"}},
      {"SetHScrollbarOverrideLeftCGName", {"GetHScrollbarOverrideLeftCGName"}},
      {"SetHScrollbarOverrideRightFlatName", {"GetHScrollbarOverrideRightFlatName"}},
      {"SetHSliderBarCGName", {"GetHScrollbarCGName", "GetHSliderBarCGName"}},
  };
  // Several rows set through one family and read through the other, which shows that both use one
  // field.
  for (const auto& [setter, getters] : rows) {
    SCOPED_TRACE(setter);
    WidgetFixture f;
    // A GBK game, as the engine runs it: the machine and the libraries share
    // its context, and a result shows its text decoded in GBK.
    const auto gbk = core::GameContext::make(core::TextEncoding::Gbk);
    f.machine->options.context = gbk;
    f.with([&](hll::HllState& hs) { hs.context = gbk; });
    const auto name = core::VexlonString::from_str_in("name／通常", core::TextEncoding::Gbk);
    ASSERT_EQ(f.show(setter, {I(1), S(name.view())}), "Void");
    for (const char* getter : getters) EXPECT_EQ(f.show(getter, {I(1)}), "String(\"name／通常\")") << getter;
    // The fourth letter of the setter's name, after "Set", is its direction.
    const GuiWidgetKind kind = setter[3] == 'V' ? GuiWidgetKind::VScrollbar : GuiWidgetKind::HScrollbar;
    EXPECT_EQ(f.widget(1).scrollbar()->state_names, parts::StateNames::Japanese);
    EXPECT_EQ(f.kind(1), kind);
  }
}

TEST(PartsScrollbar, NameGettersInTheirTwoForms) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetVScrollbarCGName", {I(1), S("bar")}), "Void");
  std::vector<vm::HllValue> cells{I(1), RS("old"), I(5)};
  // With a second argument the scrollbar getter writes the name into that ref string and returns
  // nothing; the third cell is ignored.
  EXPECT_EQ(testing_support::show(f.call_with("GetVScrollbarCGName", cells)), "Void");
  EXPECT_EQ(std::get<cell::RefString>(cells[1]).value.view(), "bar");
  cells = {I(9), RS("old")};
  EXPECT_EQ(testing_support::show(f.call_with("GetVScrollbarCGName", cells)), "Void");
  // A part without a scrollbar still overwrites the ref string, with an empty name, so no old text
  // survives.
  EXPECT_EQ(std::get<cell::RefString>(cells[1]).value.view(), "");
  // A second argument of the wrong type is an error and does not fall back to the one-argument
  // form.
  EXPECT_EQ(f.show("GetVScrollbarCGName", {I(1), I(3)}), "VM error: expected ref string HLL arg, got Int(3)");
  EXPECT_EQ(f.show("GetVScrollbarCGName", {I(1), S("x")}),
            "VM error: expected ref string HLL arg, got String { slot: 1, value: \"x\" }");
  // The slider bar's getter answers the name whatever follows.
  cells = {I(1), RS("old")};
  EXPECT_EQ(testing_support::show(f.call_with("GetVSliderBarCGName", cells)), "String(\"bar\")");
  EXPECT_EQ(std::get<cell::RefString>(cells[1]).value.view(), "old");
  EXPECT_EQ(f.show("GetVSliderBarCGName", {I(1), I(3)}), "String(\"bar\")");
}

TEST(PartsScrollbar, SliderBarsKeepTheirSlider) {
  WidgetFixture f;
  ASSERT_EQ(f.show("SetVSliderBarSize", {I(1), I(10), I(90)}), "Void");
  parts::ScrollbarWidget s = f.record<GuiWidgetKind::VScrollbar>(1);
  // On a new part even a slider bar name makes a plain scrollbar, with slider false and 16-pixel
  // arrows.
  EXPECT_EQ(std::tuple(s.slider, s.up_size, s.down_size, s.width, s.height), std::tuple(false, 16, 16, 10, 90));
  f.with([](hll::HllState& hs) {
    // Puts a vertical slider in place directly, since the setter alone would create a plain
    // scrollbar, as part 1 has just shown.
    parts::get_or_create_part(hs.parts, 2).widget.emplace().value.emplace<3>(parts::gui_api::new_slider_widget(true));
  });
  ASSERT_EQ(f.show("SetVSliderBarSize", {I(2), I(10), I(90)}), "Void");
  // `s` is a copy, so it has to be read again after the call. The resize changes only width and
  // height; the slider flag and the zero arrow sizes stay.
  s = f.record<GuiWidgetKind::VScrollbar>(2);
  EXPECT_EQ(std::tuple(s.slider, s.up_size, s.down_size, s.width, s.height), std::tuple(true, 0, 0, 10, 90));
  // A scrollbar name of the same direction also works on the existing slider without replacing it.
  ASSERT_EQ(f.show("SetVScrollbarTotalSize", {I(2), I(300)}), "Void");
  EXPECT_TRUE(f.record<GuiWidgetKind::VScrollbar>(2).slider);
  // The other direction replaces it.
  ASSERT_EQ(f.show("SetHSliderBarSize", {I(2), I(10), I(90)}), "Void");
  EXPECT_FALSE(f.record<GuiWidgetKind::HScrollbar>(2).slider);
}

}  // namespace scrollbar_test
}  // namespace parts_lib_test
