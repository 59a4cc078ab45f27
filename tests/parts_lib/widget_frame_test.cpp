// The widget names and their accessor frame, family by family: the names by
// direction, getters that create nothing, setters that replace another kind
// with their defaults, values kept before a failing argument, colours and
// font properties stored only whole, the two string answer forms, the part
// number's cell kinds, the functions that answer without the lock, and the
// poisoned lock.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "widget_fixture.h"

namespace parts_lib_test {
namespace widget_frame_test {

// The widget members of the record, from the first button name to the last
// multi-line text box name.
std::vector<std::string> widget_names() {
  // Both ends belong to the range: the first name switches collecting on before it is stored, and
  // the last one is stored before the loop breaks. The record's order therefore decides what
  // counts as a widget name.
  std::vector<std::string> out;
  bool in = false;
  for (const libs::parts_lib::Member& m : libs::parts_lib::parts_engine_members()) {
    const std::string name = libs::parts_lib::member_name(m);
    if (name == "SetButtonSize") in = true;
    if (in) out.push_back(name);
    if (name == "GetMultiTextBoxPaddingRight") break;
  }
  return out;
}

// Matches anywhere in the name and minds the case. "Button" is thus also found in
// GetCheckBoxButtonWidth, and "Up" in GetVScrollbarUpHeight.
bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// Checks the spelling of the names against the library's function table. No widget function is
// called here.
TEST(PartsWidgetNames, DirectionWordsSideWordsAndBodies) {
  const std::vector<std::string> names = widget_names();
  ASSERT_EQ(names.size(), 268u);
  WidgetFixture f;
  int directional = 0, link_numbers = 0;
  for (const std::string& name : names) {
    const std::string_view n = name;
    // Every name is there; those of the component families with their
    // bodies (the link numbers as stubs).
    auto it = f.lib.functions.find(name);
    ASSERT_NE(it, f.lib.functions.end()) << name;
    // The range also holds names of sounds, child lists and focus, which match none of these words
    // and only have to be present in the table. "Slider" without "Bar" is used so that the
    // link-number names are covered too.
    if (has(n, "Button") || has(n, "CheckBox") || has(n, "Scrollbar") || has(n, "Slider") || has(n, "TextBox")) {
      EXPECT_TRUE(it->second) << name;
    }
    if (!has(n, "Scrollbar") && !has(n, "Slider")) continue;
    ++directional;
    // The direction letter follows a three-letter "Set" or "Get", as in SetVScrollbarSize. This
    // holds because neither family has a name that starts with "Is".
    const char direction = n[3];
    ASSERT_TRUE(direction == 'V' || direction == 'H') << name;
    if (direction == 'H') {
      EXPECT_FALSE(has(n, "Up") || has(n, "Down")) << name;
    }
    if (direction == 'V') {
      EXPECT_FALSE(has(n, "Left") || has(n, "Right")) << name;
    }
    // The link-number names say "Slider" where the others say "SliderBar". The filters further
    // down rely on that difference to tell them apart.
    if (n.ends_with("LinkNumber")) {
      ++link_numbers;
      EXPECT_TRUE(has(n, "Slider") && !has(n, "SliderBar")) << name;
    }
  }
  // Each direction has 35 scrollbar and 21 slider bar names, so 2 * 56 = 112, and the 8 link
  // numbers make 120.
  EXPECT_EQ(directional, 120);
  EXPECT_EQ(link_numbers, 8);
}

// Getters of the component families, each with its answer where the part or
// the component of its kind is missing.
std::string default_answer(std::string_view name) {
  // Works out the answer from the spelling alone. Only the end of the name decides about a string:
  // GetButtonText gives an empty string, but GetButtonTextOriginPosMode falls through to Int(0).
  if (name.starts_with("Is")) return "Bool(false)";
  if (name.ends_with("ScrollRate")) return "Float(0.0)";
  if (name.ends_with("Name") || name.ends_with("Text")) return "String(\"\")";
  return "Int(0)";
}

// Selects the getters that return their answer and depend on the part's component, so that one
// loop can test them with the part number alone.
std::vector<std::string> plain_getters() {
  std::vector<std::string> out;
  for (const std::string& name : widget_names()) {
    const std::string_view n = name;
    if (!(n.starts_with("Get") || n.starts_with("Is"))) continue;
    if (!(has(n, "Button") || has(n, "CheckBox") || has(n, "Scrollbar") || has(n, "SliderBar") || has(n, "TextBox")))
      continue;
    // These don't follow the default rule: the first three groups give fixed answers, the font
    // getters write into reference cells, and the link numbers answer -1. The test is for
    // "ReadOnlyBG" because "ReadOnly" would also drop IsTextBoxReadOnly.
    if (has(n, "ReadOnlyBG") || has(n, "Frame") || has(n, "ScrollShow") || has(n, "FontProperty") ||
        n.ends_with("LinkNumber"))
      continue;
    out.push_back(name);
  }
  return out;
}

// Reads from a part that doesn't exist (7) and from two parts with components of other kinds (8
// and 9), and expects the same default from each.
TEST(PartsWidgetFrame, GettersCreateNothingAndAnswerTheirDefaults) {
  const std::vector<std::string> getters = plain_getters();
  // By family: button, check box, two scrollbars, two slider bars, text box with IsOpenTextBoxIME,
  // multi-line text box; 106 in all.
  EXPECT_EQ(getters.size(), 10u + 14u + 2 * 17u + 2 * 10u + 12u + 16u);
  WidgetFixture f;
  f.put(8, GuiWidgetKind::Panel);
  f.put(9, GuiWidgetKind::MessageWindow);
  for (const std::string& name : getters) {
    EXPECT_EQ(f.show(name, {I(7)}), default_answer(name)) << name;
    // Checked after each getter, so that the message names the one that created the part.
    EXPECT_FALSE(f.exists(7)) << name;
    EXPECT_EQ(f.show(name, {I(8)}), default_answer(name)) << name;
    EXPECT_EQ(f.kind(8), GuiWidgetKind::Panel) << name;
    EXPECT_EQ(f.show(name, {I(9)}), default_answer(name)) << name;
    EXPECT_EQ(f.show(name), "VM error: missing HLL argument 0") << name;
    EXPECT_EQ(f.show(name, {F(1.5f)}), "VM error: expected int HLL arg, got Float(1.5)") << name;
  }
  // The font getters write the default style.
  for (const char* name :
       {"GetButtonFontProperty", "GetCheckBoxFontProperty", "GetTextBoxFontProperty", "GetMultiTextBoxFontProperty"}) {
    // The cells start at -99, so a cell the getter skipped would show up in the text.
    std::vector<vm::HllValue> cells = font_refs(7);
    ASSERT_EQ(testing_support::show(f.call_with(name, cells)), "Void") << name;
    EXPECT_EQ(font_refs_text(cells), "0 16 255 255 255 0 0 0 0 0") << name;
    EXPECT_FALSE(f.exists(7));
  }
}

// A setter on a part with another kind of component, and what the new
// component answers: the family's defaults with the one field changed.
struct Replace {
  const char* setter;
  // The first argument has to be part 5. The second is used again for part 6, so a row works only
  // with a setter that takes exactly one value.
  std::vector<vm::HllValue> args;
  // The two kinds must differ, otherwise the component would be kept and its flags would not be
  // reset.
  GuiWidgetKind before, after;
  // Getters of the new family show its defaults and the changed field; getters of the old family
  // show that its component is gone.
  std::vector<std::pair<const char*, const char*>> reads;
};

// Each row runs on a fixture of its own and goes through three cases: another kind is replaced, a
// missing part is created, and a component of the right kind is kept.
TEST(PartsWidgetFrame, SettersReplaceAnotherKindWithTheirDefaults) {
  // The slider bar names work on the scrollbar component. SetHSliderBarTotalSize therefore leaves
  // an HScrollbar, and GetHScrollbarLeftWidth answers that component's default of 16.
  const Replace rows[] = {
      {"SetButtonText",
       {I(5), S("go")},
       GuiWidgetKind::CheckBox,
       GuiWidgetKind::Button,
       {{"GetButtonText", "String(\"go\")"},
        {"GetButtonTextOriginPosMode", "Int(5)"},
        {"IsButtonEnable", "Bool(true)"},
        {"GetButtonR", "Int(64)"},
        {"IsCheckBoxChecked", "Bool(false)"}}},
      {"SetCheckBoxText",
       {I(5), S("ok")},
       GuiWidgetKind::Button,
       GuiWidgetKind::CheckBox,
       {{"GetCheckBoxTextOriginPosMode", "Int(4)"},
        {"GetCheckBoxButtonWidth", "Int(24)"},
        {"IsCheckBoxEnable", "Bool(true)"},
        {"IsCheckBoxChecked", "Bool(false)"},
        {"GetButtonText", "String(\"\")"}}},
      {"SetVScrollbarCGName",
       {I(5), S("v")},
       GuiWidgetKind::HScrollbar,
       GuiWidgetKind::VScrollbar,
       {{"GetVScrollbarCGName", "String(\"v\")"},
        {"GetVScrollbarTotalSize", "Int(100)"},
        {"GetVScrollbarUpHeight", "Int(16)"},
        {"GetHScrollbarCGName", "String(\"\")"}}},
      {"SetHSliderBarTotalSize",
       {I(5), I(50)},
       GuiWidgetKind::VScrollbar,
       GuiWidgetKind::HScrollbar,
       {{"GetHSliderBarTotalSize", "Int(50)"},
        {"GetHScrollbarLeftWidth", "Int(16)"},
        {"GetVScrollbarTotalSize", "Int(0)"}}},
      {"SetTextBoxReadOnly",
       {I(5), B(true)},
       GuiWidgetKind::Button,
       GuiWidgetKind::TextBox,
       {{"IsTextBoxReadOnly", "Bool(true)"},
        {"GetTextBoxMaxTextLength", "Int(256)"},
        {"GetTextBoxBGR", "Int(32)"},
        {"GetTextBoxSelectB", "Int(190)"}}},
      {"SetMultiTextBoxText",
       {I(5), S("a\nb")},
       GuiWidgetKind::TextBox,
       GuiWidgetKind::MultiTextBox,
       {{"GetMultiTextBoxMaxTextLength", "Int(4096)"},
        {"GetMultiTextBoxLineSpace", "Int(2)"},
        {"GetMultiTextBoxBGG", "Int(30)"},
        {"GetTextBoxText", "String(\"\")"},
        {"GetMultiTextBoxPaddingLeft", "Int(4)"}}},
  };
  for (const Replace& r : rows) {
    SCOPED_TRACE(r.setter);
    WidgetFixture f;
    f.put(5, r.before);
    // Set beforehand so that the reset shows: the replacement has to bring pass-cursor back to 0
    // as well as make the part clickable.
    f.with([](hll::HllState& hs) { hs.parts.find(5)->pass_cursor = 1; });
    ASSERT_EQ(f.show(r.setter, r.args), "Void");
    EXPECT_EQ(f.kind(5), r.after);
    EXPECT_EQ(f.flags(5), std::pair(true, false));
    for (const auto& [getter, want] : r.reads) EXPECT_EQ(f.show(getter, {I(5)}), want) << getter;
    // On a part that does not exist: created, with the same component.
    ASSERT_EQ(f.show(r.setter, {I(6), r.args[1]}), "Void");
    EXPECT_EQ(f.kind(6), r.after);
    EXPECT_EQ(f.flags(6), std::pair(true, false));
    // A component of the kind keeps its flags.
    f.with([](hll::HllState& hs) { hs.parts.find(6)->clickable = 0; });
    ASSERT_EQ(f.show(r.setter, {I(6), r.args[1]}), "Void");
    // A setter that built a new component here would have made the part clickable again, as it did
    // in the two cases above.
    EXPECT_EQ(f.flags(6), std::pair(false, false));
  }
}

// A setter that fails on an argument: what it read before stays stored, the
// part and its component exist, and the images show what is stored.
struct Failing {
  const char* setter;
  std::vector<vm::HllValue> args;
  // Given without the "VM error: " prefix, which the loop adds. "Void" marks a row whose call is
  // expected to succeed.
  const char* error;
  // Read after the call on part 3. Depending on the row it shows the value stored before the
  // failure, or a default that proves the component was created and the rest left alone.
  const char* getter;
  const char* want;
};

TEST(PartsWidgetFrame, ValuesReadBeforeAFailingArgumentStay) {
  // Sizes are stored one value at a time, so the 50 of SetCheckBoxSize survives its bad height.
  // Colours wait for all three: after 10, 20 and nothing, GetButtonG is still 68 and not 20. A
  // bool passes as an int, which is why B(true) is stored as blue 1, but an int does not pass as a
  // float, nor a float as a bool.
  const Failing rows[] = {
      {"SetButtonSize", {I(3), I(50)}, "missing HLL argument 2", "GetButtonR", "Int(64)"},
      {"SetCheckBoxSize",
       {I(3), I(50), F(2)},
       "expected int HLL arg, got Float(2.0)",
       "GetCheckBoxButtonWidth",
       "Int(50)"},
      {"SetTextBoxSize",
       {I(3), I(50), S("x")},
       "expected int HLL arg, got String { slot: 1, value: \"x\" }",
       "GetTextBoxBGR",
       "Int(32)"},
      {"SetMultiTextBoxSize", {I(3), I(50)}, "missing HLL argument 2", "GetMultiTextBoxLineSpace", "Int(2)"},
      {"SetVScrollbarSize", {I(3), I(7)}, "missing HLL argument 2", "GetVScrollbarTotalSize", "Int(100)"},
      // Colours are stored only whole.
      {"SetButtonColor", {I(3), I(10), I(20)}, "missing HLL argument 3", "GetButtonG", "Int(68)"},
      {"SetCheckBoxColor", {I(3), I(10), I(20)}, "missing HLL argument 3", "GetCheckBoxR", "Int(64)"},
      {"SetTextBoxBGColor", {I(3), I(1), I(2), B(true)}, "Void", "GetTextBoxBGB", "Int(1)"},
      {"SetTextBoxSelectColor",
       {I(3), I(1), F(2), I(3)},
       "expected int HLL arg, got Float(2.0)",
       "GetTextBoxSelectR",
       "Int(60)"},
      {"SetMultiTextBoxBGColor", {I(3), I(1)}, "missing HLL argument 2", "GetMultiTextBoxBGR", "Int(28)"},
      // A setter with the part number alone.
      {"SetTextBoxText", {I(3)}, "missing HLL argument 1", "GetTextBoxMaxTextLength", "Int(256)"},
      {"SetButtonCGName", {I(3), I(4)}, "expected string HLL arg, got Int(4)", "GetButtonCGName", "String(\"\")"},
      {"SetCheckBoxButtonMode",
       {I(3), F(1)},
       "expected bool HLL arg, got Float(1.0)",
       "IsCheckBoxButtonMode",
       "Bool(false)"},
      {"SetVScrollbarScrollRate",
       {I(3), I(1)},
       "expected float HLL arg, got Int(1)",
       "GetVScrollbarScrollPos",
       "Int(0)"},
  };
  for (const Failing& r : rows) {
    SCOPED_TRACE(r.setter);
    WidgetFixture f;
    const std::string want = std::string_view(r.error) == "Void" ? "Void" : fmt::format("VM error: {}", r.error);
    EXPECT_EQ(f.show(r.setter, r.args), want);
    // The part number was good, so the part is there even though a later argument failed.
    EXPECT_TRUE(f.exists(3));
    EXPECT_EQ(f.show(r.getter, {I(3)}), r.want);
  }
  // The stored width is what the images show, although the height was missing.
  WidgetFixture f;
  EXPECT_EQ(f.show("SetButtonSize", {I(3), I(50)}), "VM error: missing HLL argument 2");
  // The pictures are drawn again although the call reports an error: the width is the new 50, and
  // the height of 28 is what the component had before.
  EXPECT_EQ(f.image(3, 0).width, 50);
  EXPECT_EQ(f.image(3, 0).height, 28);
  // A failing part number touches nothing.
  EXPECT_EQ(f.show("SetButtonText", {S("x"), S("y")}),
            "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }");
  // Without any argument there is no part number either, so this call must not create a part.
  EXPECT_EQ(f.show("SetButtonText"), "VM error: missing HLL argument 0");
  // The one part is number 3 from the size call above.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.parts.size(); }), 1u);
}

// Runs the same steps for the four families that have a font, each on a fresh fixture.
TEST(PartsWidgetFrame, FontPropertiesAreStoredWholeAndKeepTheCharacterSpace) {
  for (const std::string family : {"Button", "CheckBox", "TextBox", "MultiTextBox"}) {
    SCOPED_TRACE(family);
    WidgetFixture f;
    const std::string set = "Set" + family + "FontProperty", get = "Get" + family + "FontProperty";
    const std::string set_space = "Set" + family + "CharSpace", get_space = "Get" + family + "CharSpace";
    // The character space is set first, so that a font setter which rebuilt the whole style would
    // lose it and fail the check below.
    ASSERT_EQ(f.show(set_space, {I(4), I(3)}), "Void");
    ASSERT_EQ(f.show(set, font_args(4, -1, 0, 300, -5, 128, 1.5f, 1, 2, 3, 2.5f)), "Void");
    std::vector<vm::HllValue> cells = font_refs(4);
    ASSERT_EQ(testing_support::show(f.call_with(get, cells)), "Void");
    // The values are brought into range on the way in: face -1 becomes 0, size 0 becomes 1, red
    // 300 becomes 255 and green -5 becomes 0. The 128, the edge colour and both floats come back
    // as given.
    EXPECT_EQ(font_refs_text(cells), "0 1 255 0 128 1.5 1 2 3 2.5");
    EXPECT_EQ(f.show(get_space, {I(4)}), "Int(3)");
    // Nine values: nothing of the style changes.
    auto nine = font_args(4, 2, 30, 1, 1, 1, 0, 0, 0, 0, 0);
    // Drops the edge width. The part number and nine values remain at indexes 0 to 9, so index 10
    // is the one reported missing. The other values differ from the stored ones, so a partial
    // store would be noticed.
    nine.pop_back();
    EXPECT_EQ(f.show(set, nine), "VM error: missing HLL argument 10");
    cells = font_refs(4);
    ASSERT_EQ(testing_support::show(f.call_with(get, cells)), "Void");
    EXPECT_EQ(font_refs_text(cells), "0 1 255 0 128 1.5 1 2 3 2.5");
    // A write that fails leaves the cells before it written.
    cells = {I(4), RI(), I(9)};
    // The second cell is a plain int and can't be written to, so the getter fails after its first
    // write. The cell before it then holds the face 0 in place of its initial -99.
    EXPECT_EQ(testing_support::show(f.call_with(get, cells)), "VM error: expected ref int HLL arg, got Int(9)");
    EXPECT_EQ(std::get<cell::RefInt>(cells[1]).value, 0);
    // A character space beyond a float's whole numbers reads back as the float.
    ASSERT_EQ(f.show(set_space, {I(4), I(16777217)}), "Void");
    // 16777217 is 2^24 + 1, the first whole number a 32-bit float can't hold, and it rounds to
    // 2^24.
    EXPECT_EQ(f.show(get_space, {I(4)}), "Int(16777216)");
    // Written as a subtraction because 2147483648 doesn't fit an int before the minus is applied.
    // The value is -2^31, which a float holds exactly.
    ASSERT_EQ(f.show(set_space, {I(4), I(-2147483647 - 1)}), "Void");
    EXPECT_EQ(f.show(get_space, {I(4)}), "Int(-2147483648)");
    ASSERT_EQ(f.show(set_space, {I(4), I(2147483647)}), "Void");
    // As a float this value rounds up to 2147483648, one above the largest int32, so the way back
    // has to stop at the limit. A plain cast out of range is undefined in C++.
    EXPECT_EQ(f.show(get_space, {I(4)}), "Int(2147483647)");
  }
}

// A string getter returns its string, or writes it into the second argument and answers Void if
// that argument is a string reference.
TEST(PartsWidgetFrame, StringGettersAnswerInTwoForms) {
  WidgetFixture f;
  // Each family has a part number of its own. Two families on one part would replace each other's
  // component and lose the first string.
  for (const auto& [part, setter] : std::vector<std::pair<int32_t, const char*>>{{1, "SetButtonText"},
                                                                                 {1, "SetButtonFlatName"},
                                                                                 {2, "SetCheckBoxText"},
                                                                                 {3, "SetTextBoxText"},
                                                                                 {3, "SetTextBoxCGName"},
                                                                                 {4, "SetMultiTextBoxText"},
                                                                                 {4, "SetMultiTextBoxCGName"}})
    ASSERT_EQ(f.show(setter, {I(part), S("s")}), "Void") << setter;
  for (const auto& [part, getter] : std::vector<std::pair<int32_t, const char*>>{{1, "GetButtonText"},
                                                                                 {1, "GetButtonFlatName"},
                                                                                 {2, "GetCheckBoxText"},
                                                                                 {3, "GetTextBoxText"},
                                                                                 {3, "GetTextBoxCGName"},
                                                                                 {4, "GetMultiTextBoxText"},
                                                                                 {4, "GetMultiTextBoxCGName"}}) {
    SCOPED_TRACE(getter);
    EXPECT_EQ(f.show(getter, {I(part)}), "String(\"s\")");
    // A second argument that is not a reference is ignored, and the string is returned as usual.
    EXPECT_EQ(f.show(getter, {I(part), I(0)}), "String(\"s\")");
    std::vector<vm::HllValue> cells{I(part), RS("old")};
    // The cells start as "old", so that a getter which writes nothing can't pass.
    EXPECT_EQ(testing_support::show(f.call_with(getter, cells)), "Void");
    EXPECT_EQ(std::get<cell::RefString>(cells[1]).value.view(), "s");
    // Without the component the empty string goes into the reference.
    cells = {I(99), RS("old")};
    EXPECT_EQ(testing_support::show(f.call_with(getter, cells)), "Void");
    // The reference is overwritten even though part 99 doesn't exist; keeping "old" would be
    // wrong.
    EXPECT_EQ(std::get<cell::RefString>(cells[1]).value.view(), "");
  }
}

TEST(PartsWidgetFrame, PartNumbersFromBoolAndLongIntCells) {
  WidgetFixture f;
  // A bool cell is read as its number, so true addresses part 1.
  ASSERT_EQ(f.show("SetButtonLineSpace", {B(true), I(3)}), "Void");
  EXPECT_EQ(f.kind(1), GuiWidgetKind::Button);
  // Only the low 32 bits of a long int count: 2^32 + 5 addresses part 5. The shift starts from an
  // int64_t because shifting a 32-bit int by 32 is undefined.
  ASSERT_EQ(f.show("SetButtonLineSpace", {cell::LongInt{(int64_t{1} << 32) + 5}, I(4)}), "Void");
  EXPECT_EQ(f.show("GetButtonLineSpace", {I(5)}), "Int(4)");
  EXPECT_EQ(f.show("GetButtonLineSpace", {B(true)}), "Int(3)");
}

// The fixed colours and the setters that keep nothing take no lock: they
// answer while the lock is poisoned, where every other widget name refuses.
TEST(PartsWidgetFrame, FixedAnswersTakeNoLockAndCheckTheirArguments) {
  WidgetFixture f;
  // An exception that leaves the callback poisons the lock. It is caught here because only the
  // state it leaves behind matters to the test.
  try {
    f.state->with([](hll::HllState&) -> int { throw std::runtime_error("failed half way"); });
  } catch (const std::runtime_error&) {
  }
  const std::string poisoned = "VM error: " + std::string(libs::parts_lib::kPoisonedState);
  for (const char* name : {"GetTextBoxReadOnlyBGR", "GetTextBoxReadOnlyBGG", "GetTextBoxReadOnlyBGB",
                           "GetMultiTextBoxReadOnlyBGR", "GetMultiTextBoxReadOnlyBGG", "GetMultiTextBoxReadOnlyBGB"}) {
    // The part doesn't exist, and the answer is the same 150 for the three channels in both
    // families.
    EXPECT_EQ(f.show(name, {I(12345)}), "Int(150)") << name;
    EXPECT_EQ(f.show(name), "VM error: missing HLL argument 0") << name;
  }
  for (const char* name : {"GetTextBoxFrameR", "GetTextBoxFrameG", "GetTextBoxFrameB", "GetMultiTextBoxFrameR",
                           "GetMultiTextBoxFrameG", "GetMultiTextBoxFrameB"}) {
    // A bool is accepted as the part number here as well, while the float below is refused.
    EXPECT_EQ(f.show(name, {B(false)}), "Int(100)") << name;
    EXPECT_EQ(f.show(name, {F(0)}), "VM error: expected int HLL arg, got Float(0.0)") << name;
  }
  for (const char* name : {"SetTextBoxReadOnlyBGColor", "SetTextBoxFrameColor", "SetMultiTextBoxReadOnlyBGColor",
                           "SetMultiTextBoxFrameColor"}) {
    EXPECT_EQ(f.show(name, {I(1), I(2), I(3), I(4)}), "Void") << name;
    // These setters check the number of arguments first, so the message names the count and not
    // the missing index that other setters report.
    EXPECT_EQ(f.show(name, {I(1), I(2), I(3)}), "VM error: expected at least 4 HLL arguments") << name;
    EXPECT_EQ(f.show(name, {I(1), I(2), I(3), S("b")}),
              "VM error: expected int HLL arg, got String { slot: 1, value: \"b\" }")
        << name;
  }
  for (const char* name : {"SetMultiTextBoxVScrollShow", "SetMultiTextBoxHScrollShow"}) {
    EXPECT_EQ(f.show(name, {I(1), B(true)}), "Void") << name;
    // A raw cell is accepted where a bool is expected, unlike the float further down.
    EXPECT_EQ(f.show(name, {I(1), cell::Raw{0}}), "Void") << name;
    EXPECT_EQ(f.show(name, {I(1)}), "VM error: expected at least 2 HLL arguments") << name;
    EXPECT_EQ(f.show(name, {F(1), B(true)}), "VM error: expected int HLL arg, got Float(1.0)") << name;
    EXPECT_EQ(f.show(name, {I(1), F(1)}), "VM error: expected bool HLL arg, got Float(1.0)") << name;
  }
  for (const char* name : {"IsMultiTextBoxVScrollShow", "IsMultiTextBoxHScrollShow"}) {
    // Still false after the setters above were given true for the same part, which shows that they
    // keep nothing.
    EXPECT_EQ(f.show(name, {I(1)}), "Bool(false)") << name;
    EXPECT_EQ(f.show(name), "VM error: missing HLL argument 0") << name;
    EXPECT_EQ(f.show(name, {F(1)}), "VM error: expected int HLL arg, got Float(1.0)") << name;
  }
  for (const char* name : {"GetHSliderViewSizeLinkNumber", "GetVSliderTotalSizeLinkNumber"})
    EXPECT_EQ(f.show(name, {S("any")}), "Int(-1)") << name;
  // The setter stub accepts a call without any arguments, just as the getters above take a string
  // for the part number.
  EXPECT_EQ(f.show("SetVSliderTotalSizeLinkNumber"), "Void");
  // Everything else refuses the poisoned lock before touching the engine.
  for (const std::string& name : widget_names()) {
    const std::string_view n = name;
    // The same exceptions as in plain_getters, but the font names stay in because they need the
    // lock too.
    if (has(n, "ReadOnlyBG") || has(n, "Frame") || has(n, "ScrollShow") || n.ends_with("LinkNumber")) continue;
    if (!(has(n, "Button") || has(n, "CheckBox") || has(n, "Scrollbar") || has(n, "SliderBar") || has(n, "TextBox")))
      continue;
    // The three ints are wrong for many of these names; SetButtonText, for example, wants a
    // string. The poisoned answer must come all the same, so the lock is tried before the
    // arguments are judged.
    EXPECT_EQ(f.show(name, {I(1), I(2), I(3)}), poisoned) << name;
  }
  // Read through unlocked() because the lock is still poisoned. None of the calls above may have
  // created a part.
  EXPECT_EQ(f.state->unlocked().parts.parts.size(), 0u);
}

}  // namespace widget_frame_test
}  // namespace parts_lib_test
