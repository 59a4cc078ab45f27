// Component types by script image version (10, 12 and 14) through every code
// of the tables: widgets made and read back, content kinds given to a state,
// the refused codes, the dropped component; layout boxes, margins, component
// positions and link numbers.
#include <gtest/gtest.h>

#include <climits>

#include <fmt/format.h>

#include "parts/engine.h"
#include "parts/widget.h"
#include "parts_fixture.h"

namespace parts_lib_test {
namespace component_test {

using parts::PartContentKind;

// One row of a script session. A table's rows run in order on one fixture, so a row can depend on
// what earlier rows created or changed, and moving or removing one can alter later answers. `want`
// is the exact text that show() returns, a value such as "Int(3)" or a VM error. The loops use
// EXPECT_EQ, so a failed row is reported with `what` and `name` and the rows after it still run.
struct Step {
  const char* what;
  const char* name;
  std::vector<vm::HllValue> args;
  const char* want;
};

// Runs the script calls under a chosen image version. Only the version number of the machine that
// PartsFixture supplies is changed, and this happens in the constructor, before a test can make
// its first call, because the meaning of a component code depends on it.
struct ComponentFixture : PartsFixture {
  explicit ComponentFixture(int32_t version) { machine->image.version = version; }
  // Script calls count states from 1 while the array counts from 0, so state 2 is read from
  // states[1]. The part must already exist and `state` must be at least 1, since neither is
  // checked here.
  PartContentKind kind(int32_t n, int32_t state = 1) {
    return with([&](hll::HllState& hs) { return hs.parts.find(n)->states[static_cast<std::size_t>(state - 1)].kind; });
  }
  // False both for a part without a widget and for a number that has no part, so a false answer
  // alone does not prove that the part exists.
  bool has_widget(int32_t n) {
    return with([&](hll::HllState& hs) {
      const parts::Part* p = hs.parts.find(n);
      return p && p->widget.has_value();
    });
  }
};

// The content kinds in their order, with their code before version 11.
const std::pair<PartContentKind, int32_t> kKinds[] = {
    {PartContentKind::Cg, 11},           {PartContentKind::Animation, 12},
    {PartContentKind::Text, 13},         {PartContentKind::HGauge, 14},
    {PartContentKind::VGauge, 15},       {PartContentKind::Numeral, 16},
    {PartContentKind::RectDetection, 17}, {PartContentKind::ConstructionProcess, 18},
    {PartContentKind::AlphaDetection, 19}, {PartContentKind::Flat, 20},
    {PartContentKind::Layer3d, 21},      {PartContentKind::Movie, 22},
};

TEST(PartsComponentType, ContentCodesFollowTheVersion) {
  // Content codes move up as a block: the Text code is 13 in version 10, 13 + 6 = 19 in version 12
  // and 13 + 8 = 21 in version 14. The first kind, Cg, therefore starts at 11, 17 and 19.
  for (const auto& [version, offset] : std::vector<std::pair<int32_t, int32_t>>{{10, 0}, {12, 6}, {14, 8}}) {
    ComponentFixture f(version);
    int32_t n = 100;
    for (const auto& [kind, code10] : kKinds) {
      const int32_t code = code10 + offset;
      // Each kind gets a new part number, so state 1 is still untouched when it is read below.
      // ASSERT stops the test if the call fails, because kind() would then dereference a part that
      // may not exist.
      ASSERT_EQ(f.show("SetComponentType", {I(++n), I(code), I(2)}), "Void") << version << " " << code;
      EXPECT_EQ(f.kind(n, 2), kind) << version << " " << code;
      // Reading adds the same offset that setting took off, so the script gets back the code it
      // passed in.
      EXPECT_EQ(f.show("GetComponentType", {I(n), I(2)}), fmt::format("Int({})", code)) << version;
      // An untouched state reads as a CG.
      EXPECT_EQ(f.show("GetComponentType", {I(n), I(1)}), fmt::format("Int({})", 11 + offset)) << version;
    }
    // The layout box stands outside the shifted block: its code is 8 in all three versions, with
    // no offset added.
    ASSERT_EQ(f.show("SetComponentType", {I(++n), I(8), I(3)}), "Void");
    EXPECT_EQ(f.kind(n, 3), PartContentKind::LayoutBox);
    EXPECT_EQ(f.show("GetComponentType", {I(n), I(3)}), "Int(8)");
    // State 0 of an existing part and any state of a missing part both answer -1 instead of
    // raising an error.
    EXPECT_EQ(f.show("GetComponentType", {I(n), I(0)}), "Int(-1)");
    EXPECT_EQ(f.show("GetComponentType", {I(99999), I(1)}), "Int(-1)");
    EXPECT_EQ(f.show("GetComponentType", {I(n)}), "VM error: missing HLL argument 1");
    // Past the last content code: the component is dropped, then the code refused.
    ASSERT_EQ(f.show("SetComponentType", {I(++n), I(0)}), "Void");
    EXPECT_TRUE(f.has_widget(n));
    // The message carries the code after the offset is taken off. Codes 23, 29 and 31 in versions
    // 10, 12 and 14 are all reported as 23.
    EXPECT_EQ(f.show("SetComponentType", {I(n), I(23 + offset), I(1)}),
              fmt::format("VM error: unknown component type {}", 23));
    EXPECT_FALSE(f.has_widget(n)) << version;
    // State 4 drops the component and changes no state.
    ASSERT_EQ(f.show("SetComponentType", {I(n), I(0)}), "Void");
    EXPECT_EQ(f.show("SetComponentType", {I(n), I(8), I(4)}), "Void");
    EXPECT_FALSE(f.has_widget(n));
  }
}

TEST(PartsComponentType, WidgetCodesByVersion) {
  // `code` is what the script passes and `answer` is what it reads back; they differ for the 1012
  // and 1013 forms. `slider` is compared only when the widget made is a scrollbar.
  struct Case {
    int32_t version;
    int32_t code;
    parts::GuiWidgetKind kind;
    bool slider;
    int32_t answer;
  };
  using K = parts::GuiWidgetKind;
  // Codes 1012 and 1013 make slider scrollbars and read back as 12 and 13. In version 12 the
  // answer 12 is therefore ambiguous: both a panel and a vertical slider give it, and passing 12
  // back in would make a panel. Version 14 has moved the panel to 14, so there 12 and 1012 both
  // make the slider.
  const Case cases[] = {
      {10, 0, K::Button, false, 0},        {10, 1, K::CheckBox, false, 1},      {10, 2, K::VScrollbar, false, 2},
      {10, 3, K::HScrollbar, false, 3},    {10, 4, K::TextBox, false, 4},       {10, 5, K::ListBox, false, 5},
      {10, 6, K::ComboBox, false, 6},      {10, 7, K::MultiTextBox, false, 7},  {10, 9, K::RadioButtonBox, false, 9},
      {10, 1012, K::VScrollbar, true, 12}, {10, 1013, K::HScrollbar, true, 13}, {12, 12, K::Panel, false, 12},
      {12, 1012, K::VScrollbar, true, 12}, {12, 0, K::Button, false, 0},        {14, 10, K::MessageWindow, false, 10},
      {14, 12, K::VScrollbar, true, 12},   {14, 13, K::HScrollbar, true, 13},   {14, 14, K::Panel, false, 14},
      {14, 1012, K::VScrollbar, true, 12}, {14, 1013, K::HScrollbar, true, 13}, {14, 9, K::RadioButtonBox, false, 9},
      {14, 2, K::VScrollbar, false, 2},
  };
  for (const Case& c : cases) {
    ComponentFixture f(c.version);
    // A CG in state 1 goes with the new widget.
    f.add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
    // Gives state 1 something to lose, so that the empty CG name read further down shows the
    // content was cleared and not merely never set.
    ASSERT_EQ(f.show("SetPartsCG", {I(5), S("bg"), I(0), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("SetComponentType", {I(5), I(c.code)}), "Void") << c.version << " " << c.code;
    f.with([&](hll::HllState& hs) {
      const parts::Part& p = *hs.parts.find(5);
      // Inside a lambda a failed ASSERT returns from the lambda only. That is enough to protect
      // the dereferences below it, but the checks after the with() call still run.
      ASSERT_TRUE(p.widget);
      EXPECT_EQ(p.widget->kind(), c.kind) << c.version << " " << c.code;
      if (p.widget->is_scrollbar()) {
        // The scrollbars are fetched by position, index 3 for the vertical one and index 4 for the
        // horizontal one. Reordering the alternatives of the widget's value means changing these
        // numbers too.
        const auto& s = c.kind == K::VScrollbar ? std::get<3>(p.widget->value) : std::get<4>(p.widget->value);
        EXPECT_EQ(s.slider, c.slider) << c.version << " " << c.code;
      }
    });
    EXPECT_EQ(f.show("GetPartsCGName", {I(5), I(1)}), "String(\"\")") << "the CG went with the new widget";
    EXPECT_EQ(f.show("GetComponentType", {I(5)}), fmt::format("Int({})", c.answer)) << c.version << " " << c.code;
  }
  // The same code twice keeps the first widget and what was set on it.
  ComponentFixture f(14);
  ASSERT_EQ(f.show("SetComponentType", {I(6), I(14)}), "Void");
  // The size is changed away from the default 200 by 200, so a panel rebuilt by the second call
  // could not pass for the first one.
  f.with([](hll::HllState& hs) { std::get<parts::PanelWidget>(hs.parts.find(6)->widget->value).size = {7, 8}; });
  ASSERT_EQ(f.show("SetComponentType", {I(6), I(14)}), "Void");
  EXPECT_EQ(f.with([](hll::HllState& hs) { return std::get<parts::PanelWidget>(hs.parts.find(6)->widget->value).size; }),
            (std::array<int32_t, 2>{7, 8}));
  // Version 10: code 12 is an animation, not a panel.
  ComponentFixture old(10);
  ASSERT_EQ(old.show("SetComponentType", {I(7), I(12), I(1)}), "Void");
  EXPECT_FALSE(old.has_widget(7));
  EXPECT_EQ(old.kind(7), PartContentKind::Animation);
}

TEST(PartsComponentType, RefusedCodesAndUserComponents) {
  ComponentFixture f(14);
  // The button is here to be lost: the "kept" row reads 0 after the refused codes, which shows
  // that they left it in place.
  ASSERT_EQ(f.show("SetComponentType", {I(1), I(0)}), "Void");
  // With no arguments at all the error names argument 1, not 0, so the code is read before the
  // part number. Codes 11, 15 and 16 are refused with a message of their own for version 14, while
  // 18 and negative codes get the general one. Code 19 is valid content, so it goes further than
  // these and drops the button before the missing state argument stops it.
  const Step steps[] = {
      {"", "SetComponentType", {I(1), I(11), I(1)}, "VM error: unsupported v14 widget component 11"},
      {"", "SetComponentType", {I(1), I(15), I(1)}, "VM error: unsupported v14 widget component 15"},
      {"", "SetComponentType", {I(1), I(16), I(1)}, "VM error: unsupported v14 widget component 16"},
      {"", "SetComponentType", {I(1), I(18), I(1)}, "VM error: unsupported widget component 18"},
      {"", "SetComponentType", {I(1), I(-1), I(1)}, "VM error: unsupported widget component -1"},
      {"", "SetComponentType", {I(1), I(INT_MIN), I(1)}, "VM error: unsupported widget component -2147483648"},
      {"", "SetComponentType", {I(1)}, "VM error: missing HLL argument 1"},
      {"no arguments at all", "SetComponentType", {}, "VM error: missing HLL argument 1"},
      {"kept", "GetComponentType", {I(1)}, "Int(0)"},
      {"a content code without a state", "SetComponentType", {I(1), I(19)}, "VM error: missing HLL argument 2"},
      {"user component", "SetComponentType", {I(2), I(17)}, "Void"},
      {"", "GetComponentType", {I(2)}, "Int(17)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  EXPECT_FALSE(f.has_widget(1)) << "a content code drops the component before it reads the state";
  // A name given before is kept.
  ASSERT_EQ(f.show("SetUserComponentName", {I(3), S("slot")}), "Void");
  // The name is set first and the code second, because the reverse order could not show whether
  // code 17 overwrites an existing name.
  ASSERT_EQ(f.show("SetComponentType", {I(3), I(17)}), "Void");
  EXPECT_EQ(f.show("GetUserComponentName", {I(3)}), "String(\"slot\")");
  // Version 12 answers 15 for a user component; version 10 does not look.
  ComponentFixture v12(12);
  ASSERT_EQ(v12.show("SetUserComponentName", {I(3), S("slot")}), "Void");
  EXPECT_EQ(v12.show("GetComponentType", {I(3)}), "Int(15)");
  EXPECT_EQ(v12.show("SetComponentType", {I(3), I(16), I(1)}), "VM error: unsupported widget component 16");
  ComponentFixture v10(10);
  ASSERT_EQ(v10.show("SetUserComponentName", {I(3), S("slot")}), "Void");
  // Version 10 passes over the user component name and reads the state, and an untouched state 1
  // answers as a CG, code 11.
  EXPECT_EQ(v10.show("GetComponentType", {I(3), I(1)}), "Int(11)");
  EXPECT_EQ(v10.show("SetComponentType", {I(3), I(10), I(1)}), "VM error: unknown component type 10");
}

TEST(PartsComponentType, LayoutBoxMarginPositionAndLinks) {
  ComponentFixture f(14);
  // The padding and margin arguments run top, bottom, left, right. An unknown layout type is
  // stored as 0, so 3 reads back as 0, while an alignment is kept as given, even -7. Positions are
  // cut toward zero to whole numbers: 10.9 gives 10 and -10.9 gives -10. NaN becomes 0, and 3e9 is
  // held at the largest 32-bit value, 2147483647. An int is not accepted where a float is
  // expected.
  const Step steps[] = {
      {"no part", "GetLayoutBoxPaddingTop", {I(4)}, "Int(0)"},
      {"", "IsLayoutBoxReturn", {I(4)}, "Bool(false)"},
      {"", "SetLayoutBoxPadding", {I(4), I(1), I(2), I(3), I(4)}, "Void"},
      {"", "GetLayoutBoxPaddingTop", {I(4)}, "Int(1)"},
      {"", "GetLayoutBoxPaddingBottom", {I(4)}, "Int(2)"},
      {"", "GetLayoutBoxPaddingLeft", {I(4)}, "Int(3)"},
      {"", "GetLayoutBoxPaddingRight", {I(4)}, "Int(4)"},
      {"", "SetLayoutBoxLayoutType", {I(4), I(3)}, "Void"},
      {"", "GetLayoutBoxLayoutType", {I(4)}, "Int(0)"},
      {"", "SetLayoutBoxLayoutType", {I(4), I(2)}, "Void"},
      {"", "GetLayoutBoxLayoutType", {I(4)}, "Int(2)"},
      {"", "SetLayoutBoxReturn", {I(4), B(true), I(40)}, "Void"},
      {"", "IsLayoutBoxReturn", {I(4)}, "Bool(true)"},
      {"", "GetLayoutBoxReturnSize", {I(4)}, "Int(40)"},
      {"", "SetLayoutBoxAlign", {I(4), I(-7)}, "Void"},
      {"", "GetLayoutBoxAlign", {I(4)}, "Int(-7)"},
      {"", "SetComponentMargin", {I(5), I(-1), I(2), I(3), I(4)}, "Void"},
      {"", "GetComponentMarginTop", {I(5)}, "Int(-1)"},
      {"", "GetComponentMarginRight", {I(5)}, "Int(4)"},
      {"creates the part", "GetComponentMarginBottom", {I(6)}, "Int(0)"},
      {"", "SetComponentPos", {I(7), F(10.9f), F(-10.9f)}, "Void"},
      {"", "GetPartsX", {I(7)}, "Int(10)"},
      {"", "GetComponentPosY", {I(7)}, "Float(-10.0)"},
      {"", "SetComponentPos", {I(7), F(NAN), F(3e9f)}, "Void"},
      {"", "GetComponentPosX", {I(7)}, "Float(0.0)"},
      {"", "GetPartsY", {I(7)}, "Int(2147483647)"},
      {"", "SetComponentPos", {I(7), I(1), F(1)}, "VM error: expected float HLL arg, got Int(1)"},
      {"", "SetComponentScrollPosXLinkNumber", {I(8), I(9)}, "Void"},
      {"", "SetComponentCheckBoxShowLinkNumber", {I(8), I(10)}, "Void"},
      {"", "SetLayoutBoxReturn", {I(4), F(1), I(40)}, "VM error: expected bool HLL arg, got Float(1.0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  EXPECT_EQ(f.kind(4), PartContentKind::LayoutBox);
  // The link numbers are read from the part itself, and the padding from states[0], which is the
  // script's state 1.
  f.with([](hll::HllState& hs) {
    EXPECT_EQ(hs.parts.find(8)->scroll_link_x, 9);
    EXPECT_EQ(hs.parts.find(8)->checkbox_show_link, 10);
    EXPECT_EQ(hs.parts.find(4)->states[0].as<parts::LayoutBoxSettings>()->padding_left, 3);
  });
  // A text in state 1 is replaced by the layout box.
  ASSERT_EQ(f.show("SetText", {I(9), S("a"), I(1)}), "Bool(true)");
  ASSERT_EQ(f.show("SetLayoutBoxLayoutType", {I(9), I(1)}), "Void");
  EXPECT_EQ(f.kind(9), PartContentKind::LayoutBox);
}


// The codes version 12 refuses, content codes that keep a state of their
// kind, negative codes before version 11, the panel's defaults and a flash
// state that has no code.
TEST(PartsComponentType, EdgesOfTheCodeTables) {
  ComponentFixture v12(12);
  // The same number changes meaning between versions: 17 is a CG here, 11 + 6, but a user
  // component in version 14. The codes refused at the top are turned away before the part is made,
  // so IsExist still answers false. Code 29 gets further and is reported as 29 - 6 = 23.
  const Step steps12[] = {
      {"", "SetComponentType", {I(1), I(10), I(1)}, "VM error: unsupported widget component 10"},
      {"", "SetComponentType", {I(1), I(11), I(1)}, "VM error: unsupported widget component 11"},
      {"", "SetComponentType", {I(1), I(13), I(1)}, "VM error: unsupported widget component 13"},
      {"", "SetComponentType", {I(1), I(16), I(1)}, "VM error: unsupported widget component 16"},
      {"refused before any change", "IsExist", {I(1)}, "Bool(false)"},
      {"", "SetComponentType", {I(1), I(17), I(1)}, "Void"},
      {"", "GetComponentType", {I(1), I(1)}, "Int(17)"},
      {"", "SetComponentType", {I(1), I(29), I(1)}, "VM error: unknown component type 23"},
      {"no component, state 2 untouched", "GetComponentType", {I(1), I(2)}, "Int(17)"},
  };
  for (const Step& s : steps12) EXPECT_EQ(v12.show(s.name, s.args), s.want) << s.what << " " << s.name;

  ComponentFixture v10(10);
  ASSERT_EQ(v10.show("SetComponentType", {I(2), I(0)}), "Void");
  // Before version 11 a negative code is not refused up front as in version 14. It takes the
  // content path, which drops the button first and only then reports the code.
  EXPECT_EQ(v10.show("SetComponentType", {I(2), I(-1), I(1)}), "VM error: unknown component type -1");
  EXPECT_FALSE(v10.has_widget(2));
  ASSERT_EQ(v10.show("SetComponentType", {I(2), I(0)}), "Void");
  // A state outside the valid range ends the call before the code is looked up, so even -1 raises
  // no error here. The component is still dropped.
  EXPECT_EQ(v10.show("SetComponentType", {I(2), I(-1), I(0)}), "Void");
  EXPECT_FALSE(v10.has_widget(2));

  // A state that already shows a CG keeps it.
  ComponentFixture f(14);
  f.add_cg("bg", solid_cg(4, 4, 0xFF0000FFu));
  ASSERT_EQ(f.show("SetPartsCG", {I(3), S("bg"), I(0), I(1)}), "Bool(true)");
  // Code 19 is the CG code in version 14, 11 + 8. Asking for the kind that the state already has
  // leaves its content alone, so the name "bg" survives; the Text code 21 below does replace it.
  ASSERT_EQ(f.show("SetComponentType", {I(3), I(19), I(1)}), "Void");
  EXPECT_EQ(f.show("GetPartsCGName", {I(3), I(1)}), "String(\"bg\")");
  ASSERT_EQ(f.show("SetComponentType", {I(3), I(21), I(1)}), "Void");
  EXPECT_EQ(f.kind(3), PartContentKind::Text);
  EXPECT_EQ(f.show("GetComponentType", {I(3), I(1)}), "Int(21)");

  ASSERT_EQ(f.show("SetComponentType", {I(4), I(14)}), "Void");
  f.with([](hll::HllState& hs) {
    const auto& panel = std::get<parts::PanelWidget>(hs.parts.find(4)->widget->value);
    EXPECT_EQ(panel.rgba, (std::array<int32_t, 4>{220, 220, 220, 255}));
    EXPECT_EQ(panel.gradient, (std::array<int32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(panel.size, (std::array<int32_t, 2>{200, 200}));
  });
  // A widget code reads no state argument, whatever it holds.
  EXPECT_EQ(f.show("SetComponentType", {I(4), I(0), S("x")}), "Void");
  EXPECT_EQ(f.show("GetComponentType", {I(4), S("x")}), "Int(0)");

  // The state is set directly because no component code leads to this kind. states[1] is the
  // script's state 2; state 1 stays untouched and still answers 19, so the error comes only from
  // the state that is asked for.
  f.with([](hll::HllState& hs) {
    parts::reset_state_content(parts::get_or_create_part(hs.parts, 5).states[1], PartContentKind::Flash);
  });
  EXPECT_EQ(f.show("GetComponentType", {I(5), I(2)}), "VM error: unsupported component type 8");
  EXPECT_EQ(f.show("GetComponentType", {I(5), I(1)}), "Int(19)");
}

// Layout-box getters answer 0 for a state that is no box and leave it; the
// return setter clears the rate flag; link setters store what they are given.
TEST(PartsComponentType, LayoutBoxGettersLinksAndPositions) {
  ComponentFixture f(14);
  ASSERT_EQ(f.show("SetText", {I(1), S("a"), I(1)}), "Bool(true)");
  // A fresh box has layout type 1, yet a missing box answers 0, so the two can be told apart. Type
  // -1 is stored as 0, whereas a link number of -1 is stored unchanged. Positions are held at the
  // lower end as well: -3e9 gives -2147483648, and -0.5 is cut to 0.
  const Step steps[] = {
      {"", "GetLayoutBoxPaddingLeft", {I(1)}, "Int(0)"},
      {"", "GetLayoutBoxLayoutType", {I(1)}, "Int(0)"},
      {"", "GetLayoutBoxAlign", {I(1)}, "Int(0)"},
      {"", "GetLayoutBoxReturnSize", {I(1)}, "Int(0)"},
      {"", "IsLayoutBoxReturn", {I(1)}, "Bool(false)"},
      {"no part", "GetLayoutBoxReturnSize", {I(2)}, "Int(0)"},
      {"", "GetLayoutBoxAlign", {I(2)}, "Int(0)"},
      {"", "GetLayoutBoxLayoutType", {I(2)}, "Int(0)"},
      {"fresh box", "SetLayoutBoxAlign", {I(3), I(5)}, "Void"},
      {"", "GetLayoutBoxLayoutType", {I(3)}, "Int(1)"},
      {"", "SetLayoutBoxLayoutType", {I(3), I(1)}, "Void"},
      {"", "GetLayoutBoxLayoutType", {I(3)}, "Int(1)"},
      {"", "SetLayoutBoxLayoutType", {I(3), I(-1)}, "Void"},
      {"", "GetLayoutBoxLayoutType", {I(3)}, "Int(0)"},
      {"", "SetComponentScrollPosYLinkNumber", {I(6), I(7)}, "Void"},
      {"", "SetComponentScrollAlphaLinkNumber", {I(6), I(8)}, "Void"},
      {"", "SetComponentScrollPosXLinkNumber", {I(6), I(-1)}, "Void"},
      {"creates", "GetComponentPosX", {I(9)}, "Float(0.0)"},
      {"", "SetComponentPos", {I(9), F(-3e9f), F(-0.5f)}, "Void"},
      {"", "GetPartsX", {I(9)}, "Int(-2147483648)"},
      {"", "GetPartsY", {I(9)}, "Int(0)"},
      {"", "SetComponentMargin", {I(10), I(1), I(2), I(3)}, "VM error: missing HLL argument 4"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
  EXPECT_EQ(f.kind(1), PartContentKind::Text);
  f.with([](hll::HllState& hs) {
    // Reading a layout box setting leaves a missing part missing, but reading a component position
    // creates the part. The margin call that lacks its last argument fails before it creates part
    // 10.
    EXPECT_EQ(hs.parts.find(2), nullptr);
    EXPECT_NE(hs.parts.find(9), nullptr);
    EXPECT_EQ(hs.parts.find(10), nullptr);
    const parts::Part& p = *hs.parts.find(6);
    EXPECT_EQ(std::tuple(p.scroll_link_x, p.scroll_link_y, p.scroll_link_alpha), std::tuple(-1, 7, 8));
    // The flag is raised by hand so that the SetLayoutBoxReturn call below has something to clear.
    // The alignment 5 set in the table must survive that same call.
    hs.parts.find(3)->states[0].layout_box()->return_size_as_rate = true;
  });
  ASSERT_EQ(f.show("SetLayoutBoxReturn", {I(3), B(true), I(12)}), "Void");
  f.with([](hll::HllState& hs) {
    const parts::LayoutBoxSettings& b = *hs.parts.find(3)->states[0].layout_box();
    EXPECT_FALSE(b.return_size_as_rate);
    EXPECT_TRUE(b.return_flag);
    EXPECT_EQ(b.return_size, 12);
    EXPECT_EQ(b.align, 5);
  });
}

// Scroll links set by the script take effect: the linked part follows its
// scrollbar at once and at every later recomposition, also after the
// scrollbar moved.
TEST(PartsComponentType, ScrollLinksFollowTheirScrollbar) {
  ComponentFixture f(14);
  // A linked coordinate is the scroll position negated, so position 40 gives -40. Alpha is the
  // share of the scroll range, 100 - 20 = 80: at 40 it is 127.5, rounded to 128, and at 80 the
  // full 255. Parts 1 and 2 get no SetComponentType call, since setting the scroll position is
  // enough to give them a scrollbar.
  const Step steps[] = {
      {"total 100, view 20", "SetVScrollbarScrollPos", {I(1), I(40)}, "Void"},
      {"", "SetHScrollbarScrollPos", {I(2), I(30)}, "Void"},
      {"", "SetComponentScrollPosYLinkNumber", {I(3), I(1)}, "Void"},
      {"at once", "GetPartsY", {I(3)}, "Int(-40)"},
      {"", "SetComponentScrollPosXLinkNumber", {I(3), I(2)}, "Void"},
      {"", "GetPartsX", {I(3)}, "Int(-30)"},
      {"40 / 80 x 255 rounds up", "SetComponentScrollAlphaLinkNumber", {I(4), I(1)}, "Void"},
      {"", "GetPartsAlpha", {I(4)}, "Int(128)"},
      {"the bar moves", "SetVScrollbarScrollPos", {I(1), I(80)}, "Void"},
      {"", "UpdateMatrix", {B(true)}, "Void"},
      {"", "GetPartsY", {I(3)}, "Int(-80)"},
      {"", "GetPartsAlpha", {I(4)}, "Int(255)"},
      {"a link to a part without a scrollbar", "SetComponentScrollPosYLinkNumber", {I(5), I(4)}, "Void"},
      {"leaves the coordinate", "GetPartsY", {I(5)}, "Int(0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
}

// A content code that makes the normal state a layout box lays the part's
// children out at once, without waiting for the next update.
TEST(PartsComponentType, AContentCodeLaysTheChildrenOutAtOnce) {
  ComponentFixture f(14);
  // The rectangles give each child a size of 30 by 10, which the box needs in order to stack them.
  // The children are added while the parent is still no box, so both stay at Y 0 until the code is
  // set.
  for (int32_t child : {2, 3}) {
    ASSERT_EQ(f.show("SetPos", {I(child), I(0), I(0)}), "Void");
    ASSERT_EQ(f.show("SetPartsRectangleDetectionSize", {I(child), I(30), I(10), I(1)}), "Bool(true)");
    ASSERT_EQ(f.show("AddChild", {I(1), I(child)}), "Void");
  }
  // Child 2 stays at 0 and child 3 moves to 0 + 10 = 10, below it. Setting the code again must
  // leave it at 10 and not add the height a second time.
  const Step steps[] = {
      {"", "GetComponentAbsolutePosY", {I(3)}, "Float(0.0)"},
      {"a box, one above the other", "SetComponentType", {I(1), I(8), I(1)}, "Void"},
      {"", "GetComponentAbsolutePosY", {I(2)}, "Float(0.0)"},
      {"", "GetComponentAbsolutePosY", {I(3)}, "Float(10.0)"},
      {"a box again: nothing to lay out anew", "SetComponentType", {I(1), I(8), I(1)}, "Void"},
      {"", "GetComponentAbsolutePosY", {I(3)}, "Float(10.0)"},
  };
  for (const Step& s : steps) EXPECT_EQ(f.show(s.name, s.args), s.want) << s.what << " " << s.name;
}

// A user component name answers before the component from version 11 on.
TEST(PartsComponentType, AUserComponentNameAnswersBeforeTheWidget) {
  // The button is made first and the name given afterwards, so both are present when the type is
  // read. Version 10 answers with the button's code 0, while 12 and 14 answer with their user
  // component codes, 15 and 17.
  for (const auto& [version, want] : std::vector<std::pair<int32_t, const char*>>{{10, "Int(0)"}, {12, "Int(15)"}, {14, "Int(17)"}}) {
    ComponentFixture f(version);
    ASSERT_EQ(f.show("SetComponentType", {I(1), I(0)}), "Void");
    ASSERT_EQ(f.show("SetUserComponentName", {I(1), S("u")}), "Void");
    EXPECT_EQ(f.show("GetComponentType", {I(1)}), want) << version;
  }
}

}  // namespace component_test
}  // namespace parts_lib_test
