// The widget, sound, tree and activity names as a script meets them, call
// after call: each step is one call with the answer it must give, so that
// an order of effects (what a failing argument leaves behind, what a getter
// does not create) reads as the sequence of a script.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "parts/compose.h"
#include "widget_fixture.h"

namespace parts_lib_test {
namespace widget_call_sequences_test {

// One scripted call: the library function's name, the arguments it is given, and the text its
// result must print as. Comparing printed text lets a value, a Void and a VM error share one
// field, so a step can expect a failure as easily as an answer.
struct Step {
  std::string name;
  // Arguments are positional from 0. In most widget calls argument 0 is the part number, so
  // "missing HLL argument 1" means the first value after it.
  std::vector<vm::HllValue> args;
  std::string want;
};

// Plays the steps in order on one fixture, so whatever a step creates, changes or leaves half done
// is what the next step meets. Reordering or removing a step can therefore change the answers that
// follow it.
void run(WidgetFixture& f, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    // EXPECT rather than ASSERT lets the sequence go on after a mismatch. When several steps are
    // reported, start with the lowest index, because the later ones may only follow from it.
    EXPECT_EQ(f.show(s.name, s.args), s.want) << "step " << i << ": " << s.name;
  }
}

// The error for a call that has its part number but lacks the value after it. It names the
// argument and not the function, so several families share this text.
const std::string kMissing1 = "VM error: missing HLL argument 1";

// A String result as the results print it, for names with non-ASCII bytes.
std::string shown(std::string_view bytes) {
  // The expected text goes through the same vm::debug printing as a real result, so the escaping
  // of non-ASCII bytes agrees without being spelled out here.
  return vm::debug(vm::HllRet{vm::ret::String{core::VexlonString::from_raw(bytes)}});
}
// Converts a UTF-8 literal to Shift-JIS bytes, the encoding in which the CG name suffixes are
// stored. The bytes are copied into a std::string before the temporary VexlonString behind the
// view goes away.
std::string sjis(std::string_view utf8) {
  return std::string(core::VexlonString::from_str_in(utf8, core::TextEncoding::ShiftJis).view());
}

// These functions answer with constants or do nothing, yet they differ in how much of their
// argument list they check. The sequence pins both the constant and the check.
TEST(PartsWidgetSequences, FixedAnswersAndStubsCheckOnlyWhatTheyRead) {
  WidgetFixture f;
  // The link number functions accept an empty or ill-typed list. The scroll show setters check the
  // count first, then the types from left to right: {I(7)} fails on the count, {F(7), B(true)} on
  // argument 0. A bool passes where an int is read and a raw 1 passes as a bool. Setting the
  // vertical scroll show to true is not remembered, since the getter still says false afterwards.
  // The colour getters give 150 or 100 without looking the part up.
  run(f, {
             {"GetHSliderViewSizeLinkNumber", {}, "Int(-1)"},
             {"GetVSliderTotalSizeLinkNumber", {S("x"), F(1)}, "Int(-1)"},
             {"SetVSliderTotalSizeLinkNumber", {S("x")}, "Void"},
             {"SetHSliderViewSizeLinkNumber", {}, "Void"},
             {"IsMultiTextBoxVScrollShow", {}, "VM error: missing HLL argument 0"},
             {"IsMultiTextBoxHScrollShow", {F(1)}, "VM error: expected int HLL arg, got Float(1.0)"},
             {"IsMultiTextBoxHScrollShow", {B(true)}, "Bool(false)"},
             {"SetMultiTextBoxVScrollShow", {I(7)}, "VM error: expected at least 2 HLL arguments"},
             {"SetMultiTextBoxVScrollShow", {F(7), B(true)}, "VM error: expected int HLL arg, got Float(7.0)"},
             {"SetMultiTextBoxVScrollShow", {I(7), F(1)}, "VM error: expected bool HLL arg, got Float(1.0)"},
             {"SetMultiTextBoxVScrollShow", {I(7), vm::cell::Raw{1}}, "Void"},
             {"IsMultiTextBoxVScrollShow", {I(7)}, "Bool(false)"},
             {"SetTextBoxFrameColor", {I(7), I(1), I(2)}, "VM error: expected at least 4 HLL arguments"},
             {"SetMultiTextBoxReadOnlyBGColor",
              {I(7), I(1), F(2), S("b")},
              "VM error: expected int HLL arg, got Float(2.0)"},
             {"GetTextBoxReadOnlyBGR", {}, "VM error: missing HLL argument 0"},
             {"GetTextBoxReadOnlyBGR", {I(12345)}, "Int(150)"},
             {"GetMultiTextBoxFrameB", {vm::cell::LongInt{0x100000007LL}}, "Int(100)"},
         });
  // 7 and 12345 were passed as part numbers above, by successful calls too, so their absence shows
  // that the fixed answers create no part.
  EXPECT_FALSE(f.exists(7));
  EXPECT_FALSE(f.exists(12345));
  // No name joins a direction word with the other direction's side words.
  for (const char* name : {"SetHScrollbarUpHeight", "GetHScrollbarDownHeight", "SetVScrollbarLeftWidth",
                           "GetVScrollbarOverrideRightCGName", "SetHScrollbarOverrideUpFlatName",
                           "SetVSliderBarTotalSizeLinkNumber", "GetHSliderBarViewSizeLinkNumber"})
    EXPECT_FALSE(f.lib.functions.contains(name)) << name;
}

// Follows part 1 from not existing, through creation by SetButtonEnable, to a button whose stored
// record is read directly at the end.
TEST(PartsWidgetSequences, ButtonCallsInScriptOrder) {
  WidgetFixture f;
  // For an absent part the getters answer 0 or false instead of an error. These zeros differ from
  // a real button's defaults, which is how later steps tell the two cases apart.
  run(f, {
             // Getters of a part that does not exist.
             {"GetButtonTextOriginPosMode", {I(1)}, "Int(0)"},
             {"GetButtonCharSpace", {I(1)}, "Int(0)"},
             {"GetButtonLineSpace", {I(1)}, "Int(0)"},
             {"IsButtonEnable", {I(1)}, "Bool(false)"},
             // Enable reads both arguments before it creates anything.
             {"SetButtonEnable", {I(1)}, kMissing1},
             {"SetButtonEnable", {I(1), F(0)}, "VM error: expected bool HLL arg, got Float(0.0)"},
         });
  // Four getters and two failed setters have named part 1 by now, and none of them may have
  // created it.
  EXPECT_FALSE(f.exists(1));
  // The same setter with a complete argument list creates the button. The text origin mode turns
  // from 0, the answer for an absent part, to 5, the default of a new button.
  run(f, {
             {"SetButtonEnable", {I(1), B(false)}, "Void"},
             {"IsButtonEnable", {I(1)}, "Bool(false)"},
             {"GetButtonTextOriginPosMode", {I(1)}, "Int(5)"},
         });
  // The call that creates the button disables the widget but leaves the part's first flag on.
  // Repeating the identical call, now that the button exists, turns that flag off, so the setter
  // is not idempotent on a new part.
  EXPECT_EQ(f.flags(1), std::pair(true, false));
  run(f, {{"SetButtonEnable", {I(1), B(false)}, "Void"}});
  EXPECT_EQ(f.flags(1), std::pair(false, false));
  // A failing setter may or may not leave something behind. SetButtonColor reads its three
  // channels before it writes, so red stays 64 and not 10. SetButtonSize stores the width before
  // it misses the height, which the record check below relies on. The character space is held as a
  // float: INT_MAX becomes 2147483648.0 and has to be clamped to 2147483647 on the way back. Modes
  // and line spaces keep negative values as given.
  run(f, {
             // A colour whose third channel is missing changes no channel.
             {"SetButtonColor", {I(1), I(10), I(20)}, "VM error: missing HLL argument 3"},
             {"GetButtonR", {I(1)}, "Int(64)"},
             {"GetButtonG", {I(1)}, "Int(68)"},
             {"GetButtonB", {I(1)}, "Int(82)"},
             {"SetButtonSize", {I(1), I(50)}, "VM error: missing HLL argument 2"},
             // The character space saturates on the way back.
             {"SetButtonCharSpace", {I(1), I(INT_MAX)}, "Void"},
             {"GetButtonCharSpace", {I(1)}, "Int(2147483647)"},
             {"SetButtonCharSpace", {I(1), I(INT_MIN)}, "Void"},
             {"GetButtonCharSpace", {I(1)}, "Int(-2147483648)"},
             {"SetButtonCharSpace", {I(1), I(-3)}, "Void"},
             {"GetButtonCharSpace", {I(1)}, "Int(-3)"},
             {"SetButtonTextOriginPosMode", {I(1), I(-9)}, "Void"},
             {"GetButtonTextOriginPosMode", {I(1)}, "Int(-9)"},
             {"SetButtonLineSpace", {I(1), I(-4)}, "Void"},
             {"GetButtonLineSpace", {I(1)}, "Int(-4)"},
             // A flat name is answered exactly as stored, suffix and all.
             {"SetButtonFlatName", {I(1), S("f／通常")}, "Void"},
             {"GetButtonFlatName", {I(1)}, shown("f／通常")},
             // A CG name loses only the one normal-state suffix the setter added.
             {"SetButtonCGName", {I(1), S(sjis("c／通常"))}, "Void"},
             {"GetButtonCGName", {I(1)}, shown(sjis("c／通常"))},
             {"SetButtonCGName", {I(1), S("")}, "Void"},
             {"GetButtonCGName", {I(1)}, "String(\"\")"},
             {"SetButtonText", {I(1), I(3)}, "VM error: expected string HLL arg, got Int(3)"},
         });
  // The last call above failed on its argument type; the part is still the button it was.
  EXPECT_EQ(f.kind(1), GuiWidgetKind::Button);
  // Reads the stored record, since some effects, such as the width and the separate state names,
  // have no button getter.
  const auto b = f.record<GuiWidgetKind::Button>(1);
  // 50 comes from the SetButtonSize call that failed on its missing height.
  EXPECT_EQ(b.width, 50);
  // No call managed to set a height, so this is still the one the button was created with.
  EXPECT_EQ(b.height, 28);
  // The last character space written, -3, as the float in the text style.
  EXPECT_EQ(b.ts.font_spacing, -3.0f);
  // Setting an empty CG name has to empty the name of each state. A setter that appended its
  // suffixes regardless would leave names such as "／通常" here.
  for (const auto& n : b.cg_names) EXPECT_TRUE(n.view().empty());
  // The flat name goes unchanged into each state's slot, unlike the CG name, which gets a suffix
  // per state.
  for (const auto& n : b.flat_names) EXPECT_EQ(n.view(), "f／通常");
}

// Both families must treat the ten font properties alike, so the same calls run for each with the
// function names built from the family.
TEST(PartsWidgetSequences, FontPropertiesOfAButtonAndACheckBox) {
  for (const std::string family : {"Button", "CheckBox"}) {
    SCOPED_TRACE(family);
    // A fresh fixture for each family, so that part 1 is absent again when the second round
    // starts.
    WidgetFixture f;
    // Without the component the default style is written.
    auto refs = font_refs(1);
    // The getter answers Void and delivers its values through the references in the vector. The
    // vector therefore has to be a named variable that outlives the call, and it is refilled
    // before another read so that old results cannot pass for new ones.
    ASSERT_EQ(testing_support::show(f.call_with("Get" + family + "FontProperty", refs)), "Void");
    // The text lists the ten values in argument order: size 16 stands second, followed by the
    // white text colour 255 255 255.
    EXPECT_EQ(font_refs_text(refs), "0 16 255 255 255 0 0 0 0 0");
    EXPECT_FALSE(f.exists(1));
    // A float where an int belongs: the part and its component exist, the
    // style stays the default.
    auto bad = font_args(1, 2, 20, 1, 2, 3, 1.5f, 4, 5, 6, 2.0f);
    // Counting the part number as index 0, index 6 is the value 1.5f. The five properties before
    // it are valid, so an unchanged style afterwards shows that the setter reads the whole list
    // before it stores any of it.
    bad[6] = I(1);
    EXPECT_EQ(f.show("Set" + family + "FontProperty", bad), "VM error: expected float HLL arg, got Int(1)");
    refs = font_refs(1);
    ASSERT_EQ(testing_support::show(f.call_with("Get" + family + "FontProperty", refs)), "Void");
    EXPECT_EQ(font_refs_text(refs), "0 16 255 255 255 0 0 0 0 0");
    // Sets a character space first, to show that the font setter, which has no argument for it,
    // does not reset it.
    ASSERT_EQ(f.show("Set" + family + "CharSpace", {I(1), I(3)}), "Void");
    // Out-of-range values are clamped, not refused: the type -1 is stored as 0, the size 0 as 1,
    // the red 300 as 255 and the green -5 as 0. The read below shows the clamped values, with the
    // others as given.
    ASSERT_EQ(f.show("Set" + family + "FontProperty", font_args(1, -1, 0, 300, -5, 128, 1.5f, 7, 8, 9, 2.5f)), "Void");
    EXPECT_EQ(f.show("Get" + family + "CharSpace", {I(1)}), "Int(3)");
    refs = font_refs(1);
    ASSERT_EQ(testing_support::show(f.call_with("Get" + family + "FontProperty", refs)), "Void");
    EXPECT_EQ(font_refs_text(refs), "0 1 255 0 128 1.5 7 8 9 2.5");
    // Writing stops at the first missing reference; those before it hold.
    std::vector<vm::HllValue> short_refs = {I(1), RI(), RI(), RI(), RI()};
    EXPECT_EQ(testing_support::show(f.call_with("Get" + family + "FontProperty", short_refs)),
              "VM error: missing mutable HLL argument 5");
    // The part number and four references were passed, so the first four properties arrive (0, 1,
    // 255, 0) before the call fails on argument 5. Unlike the setter, the getter does leave a
    // partial result.
    EXPECT_EQ(font_refs_text(short_refs), "0 1 255 0");
    // Argument 6 receives the float 1.5, so an int reference there is refused. The error prints
    // the reference with its starting value -99, which means it was not written.
    std::vector<vm::HllValue> wrong = {I(1), RI(), RI(), RI(), RI(), RI(), RI()};
    EXPECT_EQ(testing_support::show(f.call_with("Get" + family + "FontProperty", wrong)),
              "VM error: expected ref float HLL arg, got RefInt { pageno: 1, varno: 0, value: -99 }");
  }
}

// The check box counterpart of the button sequence, with its own defaults and its own rule for the
// CG names.
TEST(PartsWidgetSequences, CheckBoxCallsInScriptOrder) {
  WidgetFixture f;
  // The absent part answers false and 0. CheckBoxChecked and SetCheckBoxEnable both read their
  // second argument before they touch the part, so neither failure creates it.
  run(f,
      {
          {"IsCheckBoxChecked", {I(1)}, "Bool(false)"},
          {"IsCheckBoxEnable", {I(1)}, "Bool(false)"},
          {"IsCheckBoxButtonMode", {I(1)}, "Bool(false)"},
          {"GetCheckBoxButtonWidth", {I(1)}, "Int(0)"},
          {"GetCheckBoxTextOriginPosMode", {I(1)}, "Int(0)"},
          {"CheckBoxChecked", {I(1)}, kMissing1},
          {"CheckBoxChecked", {I(1), S("t")}, "VM error: expected bool HLL arg, got String { slot: 1, value: \"t\" }"},
          {"SetCheckBoxEnable", {I(1)}, kMissing1},
      });
  EXPECT_FALSE(f.exists(1));
  // A non-zero int such as 5 counts as true. A new check box is enabled, 24 by 24, with text
  // origin mode 4 where a button has 5. Channels are clamped, so 300, -5 and 128 read back as 255,
  // 0 and 128, and the later colour call without its third channel leaves red at 255. The button
  // and text box getters at the end see no widget of their own kind and answer as they do for an
  // absent part.
  run(f, {
             {"CheckBoxChecked", {I(1), I(5)}, "Void"},
             {"IsCheckBoxChecked", {I(1)}, "Bool(true)"},
             {"IsCheckBoxEnable", {I(1)}, "Bool(true)"},
             {"GetCheckBoxButtonWidth", {I(1)}, "Int(24)"},
             {"GetCheckBoxButtonHeight", {I(1)}, "Int(24)"},
             {"GetCheckBoxTextOriginPosMode", {I(1)}, "Int(4)"},
             {"CheckBoxChecked", {I(1), B(false)}, "Void"},
             {"IsCheckBoxChecked", {I(1)}, "Bool(false)"},
             {"SetCheckBoxColor", {I(1), I(300), I(-5), I(128)}, "Void"},
             {"GetCheckBoxR", {I(1)}, "Int(255)"},
             {"GetCheckBoxG", {I(1)}, "Int(0)"},
             {"GetCheckBoxB", {I(1)}, "Int(128)"},
             {"SetCheckBoxColor", {I(1), I(10), I(20)}, "VM error: missing HLL argument 3"},
             {"GetCheckBoxR", {I(1)}, "Int(255)"},
             {"SetCheckBoxButtonMode", {I(1), B(true)}, "Void"},
             {"IsCheckBoxButtonMode", {I(1)}, "Bool(true)"},
             {"SetCheckBoxFlatName", {I(1), S("f／通常")}, "Void"},
             {"GetCheckBoxFlatName", {I(1)}, shown("f／通常")},
             {"SetCheckBoxCGName", {I(1), S("c")}, "Void"},
             {"GetCheckBoxCGName", {I(1)}, "String(\"c\")"},
             // Getters of another family leave the check box alone.
             {"IsButtonEnable", {I(1)}, "Bool(false)"},
             {"GetButtonText", {I(1)}, "String(\"\")"},
             {"GetTextBoxMaxTextLength", {I(1)}, "Int(0)"},
         });
  // The getters of the other families must not have replaced the check box.
  EXPECT_EQ(f.kind(1), GuiWidgetKind::CheckBox);
  const auto c = f.record<GuiWidgetKind::CheckBox>(1);
  // From the one name "c" the setter derives a Shift-JIS name for each of four states: normal,
  // checked, on and disabled. The slot index is what identifies the state, so the order matters.
  // The getter gave back the plain "c", without a suffix.
  EXPECT_EQ(c.cg_names[0].view(), sjis("c／通常"));
  EXPECT_EQ(c.cg_names[1].view(), sjis("c／チェック／通常"));
  EXPECT_EQ(c.cg_names[2].view(), sjis("c／オン"));
  EXPECT_EQ(c.cg_names[3].view(), sjis("c／無効"));
  // No suffix is added for flat names; the slots hold the same text.
  for (const auto& n : c.flat_names) EXPECT_EQ(n.view(), "f／通常");
  // SetCheckBoxColor has no alpha argument, so the alpha is still opaque after the clamped colour
  // was written.
  EXPECT_EQ(c.color.a, 255);
  // Enable false on a part without a check box: still clickable; again: not.
  run(f, {{"SetCheckBoxEnable", {I(2), B(false)}, "Void"}});
  EXPECT_EQ(f.flags(2), std::pair(true, false));
  run(f, {{"SetCheckBoxEnable", {I(2), B(false)}, "Void"}, {"IsCheckBoxEnable", {I(2)}, "Bool(false)"}});
  EXPECT_EQ(f.flags(2), std::pair(false, false));
}

// Checking one member of a radio button box clears the others. The members here are a mix: 1 and 2
// become check boxes, 3 stays without a part and 4 is a button.
TEST(PartsWidgetSequences, RadioRuleSkipsMembersWithoutACheckBox) {
  WidgetFixture f;
  // The box and its member list are written straight into the state, so the list can name parts
  // that do not exist yet.
  f.with([](hll::HllState& hs) {
    auto& box = parts::get_or_create_part(hs.parts, 50);
    box.widget = parts::make_widget(GuiWidgetKind::RadioButtonBox);
    box.widget->get<GuiWidgetKind::RadioButtonBox>()->members = {1, 2, 3, 4};
  });
  f.put(4, GuiWidgetKind::Button);
  // Checking 2 and then 1 leaves just 1 checked, because the second call walks the member list and
  // clears 2. The reading of 2 at the end is the actual test of the rule.
  run(f, {
             {"CheckBoxChecked", {I(2), B(true)}, "Void"},
             {"CheckBoxChecked", {I(1), B(true)}, "Void"},
             {"IsCheckBoxChecked", {I(1)}, "Bool(true)"},
             {"IsCheckBoxChecked", {I(2)}, "Bool(false)"},
         });
  // Clearing the other members must not create the missing part 3 or turn the button 4 into a
  // check box.
  EXPECT_FALSE(f.exists(3));
  EXPECT_EQ(f.kind(4), GuiWidgetKind::Button);
  // The box records the number of the member that was checked last.
  EXPECT_EQ(f.widget(50).get<GuiWidgetKind::RadioButtonBox>()->selected_part_no, 1);
  // Unchecking the selected member clears its own mark but leaves selected_part_no at 1, so that
  // field can name a part that is no longer checked.
  run(f, {{"CheckBoxChecked", {I(1), B(false)}, "Void"}, {"IsCheckBoxChecked", {I(1)}, "Bool(false)"}});
  EXPECT_EQ(f.widget(50).get<GuiWidgetKind::RadioButtonBox>()->selected_part_no, 1);
}

// Covers failed setters on a scrollbar, the reading of a rate from raw bits, and the replacement
// of another widget by a scrollbar.
TEST(PartsWidgetSequences, ScrollbarCallsInScriptOrder) {
  WidgetFixture f;
  // The last block looks at the queue of component updates, so queuing is switched on before the
  // first call.
  f.enable_updates();
  // The size call keeps the width 30 although its height is missing. The scrollbar's CG name
  // getter checks a second argument when one is given and refuses an int there, while the slider
  // bar's getter ignores it. The rate is accepted as a raw cell: the bits 0x3f000000 are the float
  // 0.5, and with the total of 100 the bar then stands at position 40. A plain int 1 is refused as
  // a rate, so an int is not converted.
  run(f, {
             {"SetVScrollbarScrollRate", {I(1), I(1)}, "VM error: expected float HLL arg, got Int(1)"},
             {"GetVScrollbarTotalSize", {I(1)}, "Int(100)"},
             {"SetVScrollbarSize", {I(1), I(30)}, "VM error: missing HLL argument 2"},
             {"SetVScrollbarTotalSize", {I(1), F(3)}, "VM error: expected int HLL arg, got Float(3.0)"},
             {"SetVScrollbarCGName", {I(1), I(3)}, "VM error: expected string HLL arg, got Int(3)"},
             {"GetVScrollbarCGName", {I(1), I(5)}, "VM error: expected ref string HLL arg, got Int(5)"},
             {"GetVSliderBarCGName", {I(1), I(5)}, "String(\"\")"},
             {"SetVScrollbarScrollRate", {I(1), vm::cell::Raw{0x3f000000}}, "Void"},
             {"GetVScrollbarScrollPos", {I(1)}, "Int(40)"},
         });
  // Takes a copy of the scrollbar data for the two size checks.
  const auto s = *f.widget(1).scrollbar();
  // Left by the size call that failed on its second value; the height keeps its default of 120.
  EXPECT_EQ(s.width, 30);
  EXPECT_EQ(s.height, 120);
  // A new scrollbar takes the wheel; dragging stays the script's choice.
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.find(1)->scrollable != 0; }));
  // A position setter on a button replaces it and queues even an unchanged position.
  f.put(2, GuiWidgetKind::Button);
  // Empties the queue, so that the entry found afterwards can only come from the setter under
  // test.
  f.with([](hll::HllState& hs) { hs.parts.pending_component_updates.clear(); });
  run(f, {{"SetHScrollbarScrollPos", {I(2), I(0)}, "Void"}});
  EXPECT_EQ(f.kind(2), GuiWidgetKind::HScrollbar);
  // Position 0 is where a new bar stands anyway, yet part 2 is queued, exactly once.
  EXPECT_EQ(f.pending_updates(), std::vector<int32_t>{2});
  EXPECT_EQ(f.flags(2), std::pair(true, false));
  EXPECT_TRUE(f.with([](hll::HllState& hs) { return hs.parts.find(2)->scrollable != 0; }));
}

// Unlike the enable setters, some text box setters create their widget before they check the
// remaining arguments. Values that clamp stand here beside values stored as given.
TEST(PartsWidgetSequences, TextBoxCallsInScriptOrder) {
  WidgetFixture f;
  // The failed SetOpenTextBoxIME still leaves a text box behind: the maximum length reads 256,
  // where a part without one answers 0. Selection channels are clamped to 0..255. A background
  // colour with a bad third channel changes nothing, so red stays 32. The character space is a
  // float, and 16777217 (2^24 + 1) does not fit one exactly, hence 16777216. The maximum length
  // takes -7 unclamped. OpenTextBoxIME and SetOpenTextBoxIME work on the same flag, and the CG
  // name getter ignores its extra int.
  run(f, {
             {"IsOpenTextBoxIME", {I(1)}, "Bool(false)"},
             {"GetTextBoxSelectR", {I(1)}, "Int(0)"},
             {"GetTextBoxCharSpace", {I(1)}, "Int(0)"},
             {"SetOpenTextBoxIME", {I(1)}, kMissing1},
             {"GetTextBoxMaxTextLength", {I(1)}, "Int(256)"},
             {"SetTextBoxSelectColor", {I(1), I(-5), I(300), I(128)}, "Void"},
             {"GetTextBoxSelectR", {I(1)}, "Int(0)"},
             {"GetTextBoxSelectG", {I(1)}, "Int(255)"},
             {"GetTextBoxSelectB", {I(1)}, "Int(128)"},
             {"SetTextBoxBGColor",
              {I(1), I(1), I(2), S("x")},
              "VM error: expected int HLL arg, got String { slot: 1, value: \"x\" }"},
             {"GetTextBoxBGR", {I(1)}, "Int(32)"},
             {"SetTextBoxCharSpace", {I(1), I(16777217)}, "Void"},
             {"GetTextBoxCharSpace", {I(1)}, "Int(16777216)"},
             {"SetTextBoxMaxTextLength", {I(1), I(-7)}, "Void"},
             {"GetTextBoxMaxTextLength", {I(1)}, "Int(-7)"},
             {"OpenTextBoxIME", {I(1)}, "Void"},
             {"IsOpenTextBoxIME", {I(1)}, "Bool(true)"},
             {"SetOpenTextBoxIME", {I(1), I(0)}, "Void"},
             {"IsOpenTextBoxIME", {I(1)}, "Bool(false)"},
             {"SetTextBoxCGName", {I(1), S("bg")}, "Void"},
             {"GetTextBoxCGName", {I(1), I(2)}, "String(\"bg\")"},
         });
  // The colour setter has three channels and no alpha, so the selection keeps its default
  // translucency of 180.
  EXPECT_EQ(f.record<GuiWidgetKind::TextBox>(1).select_color.a, 180);
  // The read-only flag on a button replaces it.
  f.put(2, GuiWidgetKind::Button);
  // The getter answers false for a button and leaves it in place; the setter is the call that
  // swaps it for a text box.
  run(f, {{"IsTextBoxReadOnly", {I(2)}, "Bool(false)"},
          {"SetTextBoxReadOnly", {I(2), B(true)}, "Void"},
          {"IsTextBoxReadOnly", {I(2)}, "Bool(true)"}});
  EXPECT_EQ(f.kind(2), GuiWidgetKind::TextBox);
  // The replacement is a new text box with the default width, not one that takes over the button's
  // size.
  EXPECT_EQ(f.record<GuiWidgetKind::TextBox>(2).width, 160);
}

// The four paddings are passed as bottom, right, top, left but read as arguments 3, 1, 4, 2. Which
// error a bad list gives depends on that order, so it is pinned pair by pair.
TEST(PartsWidgetSequences, MultiTextBoxPaddingChecksInItsOwnOrder) {
  WidgetFixture f;
  // With "a" and "c" both wrong, argument 3 is reported, so it comes first. With "a" wrong and
  // argument 4 missing, "a" is reported, so 1 comes before 4. With "b" and "d" both wrong, "d" is
  // reported, so 4 comes before 2. None of the failures stores anything, as the top and right are
  // still 4. The values -1 to -4 are then kept unclamped, and part 2, which does not exist, reads
  // as 0.
  run(f, {
             {"SetMultiTextBoxPadding", {I(1), I(9)}, "VM error: missing HLL argument 3"},
             {"SetMultiTextBoxPadding",
              {I(1), S("a"), I(2), S("c")},
              "VM error: expected int HLL arg, got String { slot: 1, value: \"c\" }"},
             {"SetMultiTextBoxPadding",
              {I(1), S("a"), I(2), I(3)},
              "VM error: expected int HLL arg, got String { slot: 1, value: \"a\" }"},
             {"SetMultiTextBoxPadding",
              {I(1), I(1), S("b"), I(3), I(4)},
              "VM error: expected int HLL arg, got String { slot: 1, value: \"b\" }"},
             {"SetMultiTextBoxPadding",
              {I(1), I(1), S("b"), I(3), S("d")},
              "VM error: expected int HLL arg, got String { slot: 1, value: \"d\" }"},
             {"SetMultiTextBoxPadding", {I(1), I(1), I(2), I(3)}, "VM error: missing HLL argument 4"},
             {"GetMultiTextBoxPaddingTop", {I(1)}, "Int(4)"},
             {"GetMultiTextBoxPaddingRight", {I(1)}, "Int(4)"},
             {"SetMultiTextBoxPadding", {I(1), I(-1), I(-2), I(-3), I(-4)}, "Void"},
             {"GetMultiTextBoxPaddingBottom", {I(1)}, "Int(-1)"},
             {"GetMultiTextBoxPaddingRight", {I(1)}, "Int(-2)"},
             {"GetMultiTextBoxPaddingTop", {I(1)}, "Int(-3)"},
             {"GetMultiTextBoxPaddingLeft", {I(1)}, "Int(-4)"},
             {"GetMultiTextBoxLineSpace", {I(1)}, "Int(2)"},
             {"SetMultiTextBoxLineSpace", {I(1), I(-6)}, "Void"},
             {"GetMultiTextBoxLineSpace", {I(1)}, "Int(-6)"},
             {"GetMultiTextBoxMaxTextLength", {I(1)}, "Int(4096)"},
             {"GetMultiTextBoxBGG", {I(1)}, "Int(30)"},
             {"GetMultiTextBoxPaddingTop", {I(2)}, "Int(0)"},
             {"GetMultiTextBoxLineSpace", {I(2)}, "Int(0)"},
             {"SetMultiTextBoxSelectColor", {I(1), I(1), I(2), I(3)}, "Void"},
             {"GetMultiTextBoxSelectB", {I(1)}, "Int(3)"},
         });
  // Part 2 was only named by getters.
  EXPECT_FALSE(f.exists(2));
  EXPECT_EQ(f.record<GuiWidgetKind::MultiTextBox>(1).select_color.a, 180);
}

// The sound calls check their argument list before they touch the part or the sound, so the first
// block of failures leaves no part behind.
TEST(PartsWidgetSequences, SoundCallsCheckTheirArgumentsFirst) {
  WidgetFixture f;
  // In Parts_GetSoundName the name goes out through argument 1, which must be a string reference,
  // and the state is argument 2. With a good list the call succeeds even for an absent part and
  // does not create it. The click miss getter delivers through argument 0 in the same way. Without
  // a click miss sound its number is -1.
  run(f, {
             {"Parts_SetSoundName", {I(1), I(5), I(2)}, "VM error: expected string HLL arg, got Int(5)"},
             {"Parts_SetSoundName", {I(1), S("x")}, "VM error: missing HLL argument 2"},
             {"Parts_SetSoundName", {I(1), S("x"), F(2)}, "VM error: expected int HLL arg, got Float(2.0)"},
             {"Parts_PlaySound", {I(1)}, kMissing1},
             {"Parts_GetSoundName", {I(1)}, kMissing1},
             {"Parts_GetSoundName", {I(1), I(2), I(2)}, "VM error: expected ref string HLL arg, got Int(2)"},
             {"Parts_GetSoundName", {I(1), RS("old"), I(2)}, "Void"},
             {"GetClickMissSoundName", {}, "VM error: missing mutable HLL argument 0"},
             {"GetClickMissSoundName", {I(0)}, "VM error: expected ref string HLL arg, got Int(0)"},
             {"SetClickMissSoundName", {I(0)}, "VM error: expected string HLL arg, got Int(0)"},
             {"GetClickMissSoundNumber", {}, "Int(-1)"},
         });
  EXPECT_FALSE(f.exists(1));
  // A name given by reference is read like any other; with no archive it
  // clears the sound, and a state of 2 creates the part.
  run(f, {{"Parts_SetSoundName", {I(1), RS("x"), I(3)}, "Void"}, {"Parts_PlaySound", {I(1), I(3)}, "Void"}});
  EXPECT_TRUE(f.exists(1));
  // -1 stands for no sound, the same value the click miss number had above.
  EXPECT_EQ(f.with([](hll::HllState& hs) { return hs.parts.find(1)->click_sound; }), -1);
  // Starts with "old" in the reference, so that an empty string afterwards proves a write and not
  // an untouched argument.
  std::vector<vm::HllValue> out = {RS("old")};
  ASSERT_EQ(testing_support::show(f.call_with("GetClickMissSoundName", out)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(out[0]).value.view(), "");
}

// Covers focus, input lock, motion and child lists, mostly with numbers that have no part, to show
// which calls create one.
TEST(PartsWidgetSequences, TreeCallsInScriptOrder) {
  WidgetFixture f;
  // The focus is just a number: it starts at 0 and can be 777 without such a part. InsertChild
  // takes parent, index, child. Index 1 in the empty list of part 10 puts child 1 at place 0;
  // child 2 then goes to place 1; child 4, also at 1, pushes 2 back, giving 1, 4, 2. GetChild past
  // the end and GetChildIndex for a part that is not a child both answer -1. The absolute X is a
  // float and the maximum Z an int, also for the absent part 99.
  run(f, {
             {"IsFocus", {I(0)}, "Bool(true)"},
             {"GetActiveParts", {}, "Int(0)"},
             {"SetFocus", {I(777)}, "Void"},
             {"IsFocus", {I(777)}, "Bool(true)"},
             {"IsFocus", {I(0)}, "Bool(false)"},
             {"SetLockInputState", {I(3)}, kMissing1},
             {"SetLockInputState", {I(3), F(1)}, "VM error: expected bool HLL arg, got Float(1.0)"},
             {"PauseMotion", {F(1)}, "VM error: expected bool HLL arg, got Float(1.0)"},
             {"UpdateMatrix", {}, "VM error: missing HLL argument 0"},
             {"AddChild", {I(10)}, kMissing1},
             {"InsertChild", {I(10), I(0)}, "VM error: missing HLL argument 2"},
             {"IsLockInputState", {I(4)}, "Bool(false)"},
             {"SetLockInputState", {I(4), I(2)}, "Void"},
             {"IsLockInputState", {I(4)}, "Bool(true)"},
             {"PauseMotion", {B(true)}, "Void"},
             {"GetComponentAbsolutePosX", {I(99)}, "Float(0.0)"},
             {"GetComponentAbsoluteMaxPosZ", {I(99)}, "Int(0)"},
             {"AddChild", {I(-3), I(20)}, "Void"},
             {"AddChild", {I(0), I(20)}, "Void"},
             {"InsertChild", {I(10), I(1), I(1)}, "Void"},
             {"InsertChild", {I(10), I(1), I(2)}, "Void"},
             {"InsertChild", {I(10), I(1), I(4)}, "Void"},
             {"GetChild", {I(10), I(0)}, "Int(1)"},
             {"GetChild", {I(10), I(1)}, "Int(4)"},
             {"GetChild", {I(10), I(2)}, "Int(2)"},
             {"GetChild", {I(10), I(3)}, "Int(-1)"},
             {"GetChildIndex", {I(10), I(20)}, "Int(-1)"},
         });
  // Locking part 3 failed on its second argument both times, before a part was created.
  EXPECT_FALSE(f.exists(3));
  // AddChild with parent 0 succeeds without creating a part 0.
  EXPECT_FALSE(f.exists(0));
  EXPECT_FALSE(f.exists(99));
  // Only the two AddChild calls with parents -3 and 0 could have created part 20, so the child is
  // created even when the parent number is not a usable one.
  EXPECT_TRUE(f.exists(20));
  // PauseMotion(true) was accepted with Void, but the state's flag is unchanged.
  EXPECT_FALSE(f.with([](hll::HllState& hs) { return hs.parts.motion_paused; }));
}

// The maximum Z of a part is the largest composed Z in its subtree, the part itself included.
TEST(PartsWidgetSequences, MaxZCountsAChildNumberWithoutAPartAsZero) {
  WidgetFixture f;
  // AddChild creates both parts, which the direct accesses below depend on.
  ASSERT_EQ(f.show("AddChild", {I(10), I(11)}), "Void");
  // Z values add up along the parent chain: part 10 lies at -5 and part 11 at -5 + 3 = -2. All
  // values are kept negative so that a stray 0 in the maximum would show.
  f.with([](hll::HllState& hs) {
    parts::set_z(hs.parts, 10, -5);
    parts::set_z(hs.parts, 11, 3);
    parts::update_matrix(hs.parts);
  });
  // Child 11 composes to -2.
  EXPECT_EQ(f.show("GetComponentAbsolutePosZ", {I(11)}), "Int(-2)");
  // The larger of -5 for the part and -2 for its child.
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(10)}), "Int(-2)");
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(11)}), "Int(-2)");
  // The number is pushed into the list directly, because AddChild would create the part and so
  // remove the case under test.
  f.with([](hll::HllState& hs) { hs.parts.find(10)->children.push_back(12345); });
  // The unknown child adds a 0 to -5 and -2, and 0 is the largest.
  EXPECT_EQ(f.show("GetComponentAbsoluteMaxPosZ", {I(10)}), "Int(0)");
}

// Activities are addressed by name, and several getters take their values in an order other than
// that of the list, or accept an extra leading argument. When more than one argument is wrong, the
// error shows which is read first.
TEST(PartsWidgetSequences, ActivityCallsReadTheirArgumentsInTheirOwnOrder) {
  WidgetFixture f;
  // GetActivityParts settles the index before it looks at its references: -1 and 1 give false
  // without any, while the valid 0 demands them. The name and destination getters accept a leading
  // extra argument and then find their values one place later, as with {I(9), S("a"), I(5)}.
  // Setting an intent's data starts its list with "d1", and adding gives "d2" index 1. End key 7
  // set twice counts once. Creating an existing activity gives false and keeps its parts; setting
  // a text on an unknown one does not create it.
  run(f,
      {
          {"CreateActivity", {S("a")}, "Bool(true)"},
          {"AddActivityParts", {S("a"), S("p"), I(5)}, "Bool(true)"},
          {"GetActivityParts", {I(0)}, kMissing1},
          // Argument 1 is read before argument 0.
          {"GetActivityParts", {S("a"), I(0)}, "VM error: expected string HLL arg, got Int(0)"},
          {"GetActivityParts", {I(-1), S("a")}, "Bool(false)"},
          {"GetActivityParts", {I(1), S("a")}, "Bool(false)"},
          {"GetActivityParts", {I(0), S("a")}, "VM error: missing mutable HLL argument 2"},
          {"GetActivityParts", {I(0), S("a"), I(1), RI()}, "VM error: expected ref string HLL arg, got Int(1)"},
          {"GetActivityParts", {I(0), S("a"), RS()}, "VM error: missing mutable HLL argument 3"},
          {"GetActivityParts",
           {I(0), S("a"), RS(), RF()},
           "VM error: expected ref int HLL arg, got RefFloat { pageno: 1, varno: 0, value: -99.0 }"},
          {"GetActivityParts", {I(0), S("a"), RS(), vm::cell::RefFuncType{1, 0, 0}}, "Bool(true)"},
          {"GetActivityIntentDataDestination", {I(0), S("a")}, "VM error: missing HLL argument 2"},
          // The activity is read first, then the intent, then the index.
          {"GetActivityIntentDataDestination", {S("i"), I(0), I(1)}, "VM error: expected string HLL arg, got Int(0)"},
          {"GetActivityIntentDataDestination",
           {RS(), I(0), S("a"), I(3)},
           "VM error: expected string HLL arg, got Int(3)"},
          {"SetActivityIntentData", {S("a"), S("i"), S("d1"), I(4)}, "Void"},
          {"AddActivityIntentDataDestination", {S("a"), S("i"), S("d2")}, "Void"},
          {"GetActivityIntentDataDestination", {I(1), S("a"), S("i")}, "String(\"d2\")"},
          {"GetActivityIntentDataDestination", {I(2), S("a"), S("i")}, "String(\"\")"},
          {"GetActivityIntentDataDestination", {I(0), I(0), S("a"), S("i")}, "String(\"d1\")"},
          {"GetActivityIntentDataType", {S("a"), S("i")}, "Int(4)"},
          {"GetActivityPartsName", {S("a"), I(5)}, "String(\"p\")"},
          {"GetActivityPartsName", {I(9), S("a"), I(5)}, "String(\"p\")"},
          {"GetActivityPartsName", {S("a"), I(6)}, "String(\"\")"},
          {"SetActivityEXText", {S("nope"), S("t")}, "Void"},
          {"IsExistActivity", {S("nope")}, "Bool(false)"},
          {"GetActivityEXID", {S("a")}, "Int(0)"},
          {"GetActivityEXText", {S("a"), I(3)}, "String(\"\")"},
          {"SetActivityEndKey", {S("a"), I(7)}, "Void"},
          {"SetActivityEndKey", {S("a"), I(7)}, "Void"},
          {"NumofActivityEndKey", {S("a")}, "Int(1)"},
          {"GetActivityEndKey", {S("a"), I(-1)}, "Int(0)"},
          {"GetActivityEndKey", {S("a"), I(0)}, "Int(7)"},
          {"EraseActivityEndKey", {S("a"), I(8)}, "Void"},
          {"IsExistActivityEndKey", {S("a"), I(7)}, "Bool(true)"},
          {"CreateActivity", {S("a")}, "Bool(false)"},
          {"NumofActivityParts", {S("a")}, "Int(1)"},
          {"RemoveAllActivityParts", {S("nope")}, "Bool(false)"},
          {"RemoveAllActivityParts", {S("a")}, "Bool(true)"},
          {"NumofActivityParts", {S("a")}, "Int(0)"},
      });
  // The name is written into a reference at argument 0 in place of what it held.
  std::vector<vm::HllValue> two = {RS("a"), I(5)};
  // The activity already exists, so only the absence of an error matters here, not the answer.
  ASSERT_EQ(f.call_with("CreateActivity", two).has_value(), true);
  // The part list was emptied above, so this gives the activity a part again. The assignment
  // inside the call reuses the vector, whose reference is therefore gone and has to be put back
  // before the next read.
  ASSERT_EQ(testing_support::show(f.call_with("AddActivityParts", two = {S("a"), S("q"), I(6)})), "Bool(true)");
  two = {RS("a"), I(6)};
  ASSERT_EQ(testing_support::show(f.call_with("GetActivityPartsName", two)), "Void");
  // The one reference served twice: its "a" named the activity, and the part name "q" then
  // replaced it.
  EXPECT_EQ(std::get<vm::cell::RefString>(two[0]).value.view(), "q");
  // With three arguments the leading reference is output alone. Part 99 is not in the activity, so
  // "old" must be overwritten with an empty string instead of being left as it was.
  std::vector<vm::HllValue> three = {RS("old"), S("a"), I(99)};
  ASSERT_EQ(testing_support::show(f.call_with("GetActivityPartsName", three)), "Void");
  EXPECT_EQ(std::get<vm::cell::RefString>(three[0]).value.view(), "");
}

// After a fault left the shared state's lock poisoned, every call that locks
// stops before it reads anything, while the fixed answers, which take no
// lock, still answer.
TEST(PartsWidgetSequences, FixedAnswersStillAnswerOverAPoisonedState) {
  // The fixture is ruined for locking calls from here on, so this case needs one of its own.
  WidgetFixture f;
  try {
    // An exception that leaves the callback while the lock is held is what poisons the state. It
    // passes on to the caller, hence the catch.
    f.state->with([](hll::HllState&) -> int { throw std::runtime_error("failed half way"); });
  } catch (const std::runtime_error&) {
  }
  // The message is built from the library's own constant, so the test follows its wording.
  const std::string poisoned = "VM error: " + std::string(libs::parts_lib::kPoisonedState);
  // Some of these lists are also too short, such as IsCheckBoxChecked with none and the padding
  // call with just a part number. They must report the poisoned state and not a missing argument,
  // which shows that the lock is taken before the arguments are read.
  run(f, {
             {"SetButtonText", {I(1), S("x")}, poisoned},
             {"GetVScrollbarCGName", {I(1)}, poisoned},
             {"GetHSliderBarScrollRate", {I(1)}, poisoned},
             {"IsCheckBoxChecked", {}, poisoned},
             {"SetMultiTextBoxPadding", {I(1)}, poisoned},
             {"SetFocus", {I(1)}, poisoned},
             {"GetTextBoxFrameR", {I(1)}, "Int(100)"},
             {"GetMultiTextBoxReadOnlyBGG", {I(1)}, "Int(150)"},
             {"SetTextBoxReadOnlyBGColor", {I(1), I(2), I(3), I(4)}, "Void"},
             {"SetMultiTextBoxHScrollShow", {I(1), B(true)}, "Void"},
             {"IsMultiTextBoxVScrollShow", {I(1)}, "Bool(false)"},
             {"GetVSliderViewSizeLinkNumber", {}, "Int(-1)"},
             {"SetHSliderTotalSizeLinkNumber", {}, "Void"},
         });
  // Reads the state without taking the lock, which is poisoned by now. No part may have been
  // created by the calls above, neither the refused ones nor the fixed answers.
  EXPECT_EQ(f.state->unlocked().parts.parts.size(), 0u);
}

// The widget names in the order the library registers them, family by family.
const char* const kWidgetNamesInOrder[] = {
    "SetButtonSize",
    "SetButtonEnable",
    "IsButtonEnable",
    "SetButtonColor",
    "GetButtonR",
    "GetButtonG",
    "GetButtonB",
    "SetButtonFontProperty",
    "GetButtonFontProperty",
    "SetButtonCGName",
    "GetButtonCGName",
    "SetButtonFlatName",
    "GetButtonFlatName",
    "SetButtonText",
    "GetButtonText",
    "SetButtonTextOriginPosMode",
    "GetButtonTextOriginPosMode",
    "SetButtonCharSpace",
    "GetButtonCharSpace",
    "SetButtonLineSpace",
    "GetButtonLineSpace",
    "SetCheckBoxSize",
    "GetCheckBoxButtonWidth",
    "GetCheckBoxButtonHeight",
    "SetCheckBoxEnable",
    "IsCheckBoxEnable",
    "IsCheckBoxChecked",
    "CheckBoxChecked",
    "SetCheckBoxColor",
    "GetCheckBoxR",
    "GetCheckBoxG",
    "GetCheckBoxB",
    "SetCheckBoxFontProperty",
    "GetCheckBoxFontProperty",
    "SetCheckBoxCGName",
    "GetCheckBoxCGName",
    "SetCheckBoxFlatName",
    "GetCheckBoxFlatName",
    "SetCheckBoxText",
    "GetCheckBoxText",
    "SetCheckBoxTextOriginPosMode",
    "GetCheckBoxTextOriginPosMode",
    "SetCheckBoxButtonMode",
    "IsCheckBoxButtonMode",
    "SetCheckBoxCharSpace",
    "GetCheckBoxCharSpace",
    "SetCheckBoxLineSpace",
    "GetCheckBoxLineSpace",
    "SetVScrollbarSize",
    "SetVScrollbarUpHeight",
    "SetVScrollbarDownHeight",
    "SetVScrollbarTotalSize",
    "SetVScrollbarViewSize",
    "SetVScrollbarScrollPos",
    "SetVScrollbarScrollRate",
    "SetVScrollbarMoveSizeByButton",
    "SetVScrollbarCGName",
    "SetVScrollbarFlatName",
    "SetVScrollbarOverrideUpCGName",
    "SetVScrollbarOverrideDownCGName",
    "SetVScrollbarOverrideBarCGName",
    "SetVScrollbarOverrideBGCGName",
    "SetVScrollbarOverrideUpFlatName",
    "SetVScrollbarOverrideDownFlatName",
    "SetVScrollbarOverrideBarFlatName",
    "SetVScrollbarOverrideBGFlatName",
    "GetVScrollbarUpHeight",
    "GetVScrollbarDownHeight",
    "GetVScrollbarTotalSize",
    "GetVScrollbarViewSize",
    "GetVScrollbarScrollPos",
    "GetVScrollbarMoveSizeByButton",
    "GetVScrollbarScrollRate",
    "GetVScrollbarCGName",
    "GetVScrollbarFlatName",
    "GetVScrollbarOverrideUpCGName",
    "GetVScrollbarOverrideDownCGName",
    "GetVScrollbarOverrideBarCGName",
    "GetVScrollbarOverrideBGCGName",
    "GetVScrollbarOverrideUpFlatName",
    "GetVScrollbarOverrideDownFlatName",
    "GetVScrollbarOverrideBarFlatName",
    "GetVScrollbarOverrideBGFlatName",
    "SetHScrollbarSize",
    "SetHScrollbarLeftWidth",
    "SetHScrollbarRightWidth",
    "SetHScrollbarTotalSize",
    "SetHScrollbarViewSize",
    "SetHScrollbarScrollPos",
    "SetHScrollbarScrollRate",
    "SetHScrollbarMoveSizeByButton",
    "SetHScrollbarCGName",
    "SetHScrollbarFlatName",
    "SetHScrollbarOverrideLeftCGName",
    "SetHScrollbarOverrideRightCGName",
    "SetHScrollbarOverrideBarCGName",
    "SetHScrollbarOverrideBGCGName",
    "SetHScrollbarOverrideLeftFlatName",
    "SetHScrollbarOverrideRightFlatName",
    "SetHScrollbarOverrideBarFlatName",
    "SetHScrollbarOverrideBGFlatName",
    "GetHScrollbarLeftWidth",
    "GetHScrollbarRightWidth",
    "GetHScrollbarTotalSize",
    "GetHScrollbarViewSize",
    "GetHScrollbarScrollPos",
    "GetHScrollbarMoveSizeByButton",
    "GetHScrollbarScrollRate",
    "GetHScrollbarCGName",
    "GetHScrollbarFlatName",
    "GetHScrollbarOverrideLeftCGName",
    "GetHScrollbarOverrideRightCGName",
    "GetHScrollbarOverrideBarCGName",
    "GetHScrollbarOverrideBGCGName",
    "GetHScrollbarOverrideLeftFlatName",
    "GetHScrollbarOverrideRightFlatName",
    "GetHScrollbarOverrideBarFlatName",
    "GetHScrollbarOverrideBGFlatName",
    "SetVSliderBarSize",
    "SetVSliderBarTotalSize",
    "SetVSliderBarViewSize",
    "SetVSliderBarScrollPos",
    "SetVSliderBarScrollRate",
    "SetVSliderBarCGName",
    "SetVSliderBarFlatName",
    "SetVSliderBarOverrideBarCGName",
    "SetVSliderBarOverrideBGCGName",
    "SetVSliderBarOverrideBarFlatName",
    "SetVSliderBarOverrideBGFlatName",
    "GetVSliderBarTotalSize",
    "GetVSliderBarViewSize",
    "GetVSliderBarScrollPos",
    "GetVSliderBarScrollRate",
    "GetVSliderBarCGName",
    "GetVSliderBarFlatName",
    "GetVSliderBarOverrideBarCGName",
    "GetVSliderBarOverrideBGCGName",
    "GetVSliderBarOverrideBarFlatName",
    "GetVSliderBarOverrideBGFlatName",
    "SetVSliderTotalSizeLinkNumber",
    "GetVSliderTotalSizeLinkNumber",
    "SetVSliderViewSizeLinkNumber",
    "GetVSliderViewSizeLinkNumber",
    "SetHSliderBarSize",
    "SetHSliderBarTotalSize",
    "SetHSliderBarViewSize",
    "SetHSliderBarScrollPos",
    "SetHSliderBarScrollRate",
    "SetHSliderBarCGName",
    "SetHSliderBarFlatName",
    "SetHSliderBarOverrideBarCGName",
    "SetHSliderBarOverrideBGCGName",
    "SetHSliderBarOverrideBarFlatName",
    "SetHSliderBarOverrideBGFlatName",
    "GetHSliderBarTotalSize",
    "GetHSliderBarViewSize",
    "GetHSliderBarScrollPos",
    "GetHSliderBarScrollRate",
    "GetHSliderBarCGName",
    "GetHSliderBarFlatName",
    "GetHSliderBarOverrideBarCGName",
    "GetHSliderBarOverrideBGCGName",
    "GetHSliderBarOverrideBarFlatName",
    "GetHSliderBarOverrideBGFlatName",
    "SetHSliderTotalSizeLinkNumber",
    "GetHSliderTotalSizeLinkNumber",
    "SetHSliderViewSizeLinkNumber",
    "GetHSliderViewSizeLinkNumber",
    "Parts_SetSoundName",
    "Parts_PlaySound",
    "SetClickMissSoundName",
    "GetClickMissSoundName",
    "GetClickMissSoundNumber",
    "Parts_GetSoundName",
    "Parts_GetParentPartsNumber",
    "AddChild",
    "InsertChild",
    "RemoveChild",
    "ClearChild",
    "IsExistChild",
    "NumofChild",
    "GetChildIndex",
    "GetChild",
    "SetLockInputState",
    "IsLockInputState",
    "SetFocus",
    "IsFocus",
    "PauseMotion",
    "GetActiveParts",
    "UpdateMatrix",
    "GetComponentAbsolutePosX",
    "GetComponentAbsolutePosY",
    "GetComponentAbsolutePosZ",
    "GetComponentAbsoluteMaxPosZ",
    "SetTextBoxSize",
    "SetTextBoxFontProperty",
    "GetTextBoxFontProperty",
    "SetTextBoxReadOnly",
    "IsTextBoxReadOnly",
    "SetTextBoxText",
    "GetTextBoxText",
    "SetTextBoxMaxTextLength",
    "GetTextBoxMaxTextLength",
    "SetTextBoxBGColor",
    "GetTextBoxBGR",
    "GetTextBoxBGG",
    "GetTextBoxBGB",
    "SetTextBoxReadOnlyBGColor",
    "GetTextBoxReadOnlyBGR",
    "GetTextBoxReadOnlyBGG",
    "GetTextBoxReadOnlyBGB",
    "SetTextBoxFrameColor",
    "GetTextBoxFrameR",
    "GetTextBoxFrameG",
    "GetTextBoxFrameB",
    "SetTextBoxSelectColor",
    "GetTextBoxSelectR",
    "GetTextBoxSelectG",
    "GetTextBoxSelectB",
    "SetTextBoxCGName",
    "GetTextBoxCGName",
    "SetTextBoxCharSpace",
    "GetTextBoxCharSpace",
    "OpenTextBoxIME",
    "CloseTextBoxIME",
    "SetOpenTextBoxIME",
    "IsOpenTextBoxIME",
    "SelectTextBoxAll",
    "SetMultiTextBoxSize",
    "SetMultiTextBoxFontProperty",
    "GetMultiTextBoxFontProperty",
    "SetMultiTextBoxReadOnly",
    "IsMultiTextBoxReadOnly",
    "SetMultiTextBoxText",
    "GetMultiTextBoxText",
    "SetMultiTextBoxMaxTextLength",
    "GetMultiTextBoxMaxTextLength",
    "SetMultiTextBoxBGColor",
    "GetMultiTextBoxBGR",
    "GetMultiTextBoxBGG",
    "GetMultiTextBoxBGB",
    "SetMultiTextBoxReadOnlyBGColor",
    "GetMultiTextBoxReadOnlyBGR",
    "GetMultiTextBoxReadOnlyBGG",
    "GetMultiTextBoxReadOnlyBGB",
    "SetMultiTextBoxFrameColor",
    "GetMultiTextBoxFrameR",
    "GetMultiTextBoxFrameG",
    "GetMultiTextBoxFrameB",
    "SetMultiTextBoxSelectColor",
    "GetMultiTextBoxSelectR",
    "GetMultiTextBoxSelectG",
    "GetMultiTextBoxSelectB",
    "SetMultiTextBoxVScrollShow",
    "SetMultiTextBoxHScrollShow",
    "IsMultiTextBoxVScrollShow",
    "IsMultiTextBoxHScrollShow",
    "SetMultiTextBoxCGName",
    "GetMultiTextBoxCGName",
    "SetMultiTextBoxCharSpace",
    "GetMultiTextBoxCharSpace",
    "SetMultiTextBoxLineSpace",
    "GetMultiTextBoxLineSpace",
    "SetMultiTextBoxPadding",
    "GetMultiTextBoxPaddingTop",
    "GetMultiTextBoxPaddingBottom",
    "GetMultiTextBoxPaddingLeft",
    "GetMultiTextBoxPaddingRight",
};

// The activity names are checked for presence and for being registered once; unlike the widget
// names, their order here is not compared.
const char* const kActivityNames[] = {
    "IsExistActivity",
    "CreateActivity",
    "ReadActivityFile",
    "LoadActivityEXText",
    "IsExistActivityFile",
    "AddActivityParts",
    "RemoveActivityParts",
    "RemoveAllActivityParts",
    "NumofActivityParts",
    "GetActivityParts",
    "IsExistActivityPartsByName",
    "IsExistActivityPartsByNumber",
    "GetActivityPartsNumber",
    "GetActivityPartsName",
    "GetActivityEXID",
    "SetActivityEXText",
    "GetActivityEXText",
    "AddActivityCloseParts",
    "RemoveActivityCloseParts",
    "RemoveAllActivityCloseParts",
    "IsExistActivityCloseParts",
    "SetActivityIntentData",
    "AddActivityIntentDataDestination",
    "IsExistActivityIntentData",
    "NumofActivityIntentDataDestination",
    "GetActivityIntentDataDestination",
    "GetActivityIntentDataType",
    "SetActivityEndKey",
    "EraseActivityEndKey",
    "IsExistActivityEndKey",
    "NumofActivityEndKey",
    "GetActivityEndKey",
};

// Guards the registration table: the widget names must form one unbroken run in the listed order.
// Inserting a name in the middle shifts the ones after it, so a new function has to go into the
// list at the same place.
TEST(PartsWidgetSequences, WidgetNamesAreRegisteredInFamilyOrderAndOnlyOnce) {
  // The registered names in registration order, duplicates included, which is what makes the count
  // checks below meaningful.
  std::vector<std::string> members;
  for (const libs::parts_lib::Member& m : libs::parts_lib::parts_engine_members())
    members.push_back(libs::parts_lib::member_name(m));
  // The run may start anywhere in the table; its first name is the anchor.
  const auto first = std::find(members.begin(), members.end(), "SetButtonSize");
  // Must stop the test here, since the offset computed next would mean nothing without a match.
  ASSERT_NE(first, members.end());
  const std::size_t at = static_cast<std::size_t>(first - members.begin());
  // Ensures that the whole run fits behind the anchor, so that indexing members[at + i] stays in
  // bounds.
  ASSERT_GE(members.size(), at + std::size(kWidgetNamesInOrder));
  for (std::size_t i = 0; i < std::size(kWidgetNamesInOrder); ++i)
    EXPECT_EQ(members[at + i], kWidgetNamesInOrder[i]) << "place " << i;
  // No other registration of the library takes one of these names, and the
  // activity names stand once each.
  for (const char* name : kWidgetNamesInOrder) EXPECT_EQ(std::ranges::count(members, name), 1) << name;
  // A count of 1 rules out both a missing name and a second registration.
  for (const char* name : kActivityNames) EXPECT_EQ(std::ranges::count(members, name), 1) << name;
  // The member table is one thing and the function map a script calls through another, so the
  // names are looked up there as well.
  WidgetFixture f;
  for (const char* name : kActivityNames) EXPECT_TRUE(f.lib.functions.contains(name)) << name;
}

// Builds a chain of parts and checks both ends of each link: the parent's child list and the
// child's parent field.
TEST(PartsWidgetSequences, LinksCarryTheControllerAndRefuseCycles) {
  WidgetFixture f;
  // These helpers return copies taken under the lock. They dereference the result of find
  // unchecked, so a number may be passed only once its part exists.
  const auto children = [&](int32_t n) {
    return f.with([n](hll::HllState& hs) { return hs.parts.find(n)->children.to_vector(); });
  };
  const auto parent = [&](int32_t n) { return f.with([n](hll::HllState& hs) { return hs.parts.find(n)->parent; }); };
  const auto controller = [&](int32_t n) {
    return f.with([n](hll::HllState& hs) { return hs.parts.find(n)->controller_index; });
  };
  // Builds the chain 20, 21, 22, each the parent of the next.
  run(f, {{"AddChild", {I(20), I(21)}, "Void"}, {"AddChild", {I(21), I(22)}, "Void"}});
  // Gives the future parent a controller that differs from the one the chain has, so that the
  // change can be seen.
  f.with([](hll::HllState& hs) { parts::get_or_create_part(hs.parts, 10).controller_index = 2; });
  // The new parent's controller goes to the whole subtree.
  run(f, {{"AddChild", {I(10), I(20)}, "Void"}});
  // Parts 21 and 22 were not named in the call; they change because they hang below 20.
  EXPECT_EQ(std::tuple(controller(20), controller(21), controller(22)), std::tuple(2, 2, 2));
  // Detaching keeps the controller.
  run(f, {{"RemoveChild", {I(10), I(20)}, "Void"}});
  // -1 in the parent field marks a root part.
  EXPECT_EQ(parent(20), -1);
  EXPECT_EQ(controller(21), 2);
  // A link that closes a cycle changes nothing, also through InsertChild.
  run(f, {{"InsertChild", {I(22), I(0), I(20)}, "Void"}, {"AddChild", {I(21), I(20)}, "Void"}});
  // Part 20 is an ancestor of both 21 and 22, so putting it under either would close a loop. Both
  // calls still answer Void, so a script gets no sign of the refusal.
  EXPECT_EQ(parent(20), -1);
  EXPECT_EQ(children(22), std::vector<int32_t>{});
  // The refused calls must not have cut the existing link from 20 to 21 either.
  EXPECT_EQ(children(20), std::vector<int32_t>{21});
  // RemoveChild goes by the child's parent field, not by the parent's list.
  f.with([](hll::HllState& hs) { hs.parts.find(10)->children.push_back(22); });
  // The number 22 stands in the list of part 10 while its parent field says 21. RemoveChild sees
  // that 10 is not the parent and does nothing, whereas IsExistChild looks at the list and answers
  // true.
  run(f, {{"RemoveChild", {I(10), I(22)}, "Void"}, {"IsExistChild", {I(10), I(22)}, "Bool(true)"}});
  EXPECT_EQ(parent(22), 21);
  // With the true parent the removal works on both ends: the field becomes -1 and the list of 21
  // is emptied.
  run(f, {{"RemoveChild", {I(21), I(22)}, "Void"}});
  EXPECT_EQ(parent(22), -1);
  EXPECT_EQ(children(21), std::vector<int32_t>{});
  // The self link leaves the part where it was.
  run(f, {{"AddChild", {I(20), I(21)}, "Void"},
          {"AddChild", {I(21), I(21)}, "Void"},
          {"InsertChild", {I(21), I(0), I(21)}, "Void"}});
  // A refused self link must not detach the part from 20 first.
  EXPECT_EQ(parent(21), 20);
  EXPECT_EQ(children(21), std::vector<int32_t>{});
  // ClearChild makes every child a root part.
  run(f, {{"AddChild", {I(20), I(22)}, "Void"}, {"ClearChild", {I(20)}, "Void"}, {"NumofChild", {I(20)}, "Int(0)"}});
  // Emptying the list is not enough; the parent field of both former children has to be reset as
  // well.
  EXPECT_EQ(std::pair(parent(21), parent(22)), std::pair(-1, -1));
}

// A part number may arrive in several integer cell kinds. The calls all address part 5, so each
// one sees what an earlier one did through another kind.
TEST(PartsWidgetSequences, EveryIntKindReadsAsAPartNumber) {
  WidgetFixture f;
  // The function cell creates button 5, and the raw cell then finds it enabled. A raw 0 reads as
  // false. The long integer has all upper bits set and 5 in its low 32 bits, and it still finds
  // the disabled button, so the low half is what counts. A string reference is read for its value,
  // but an int reference is not accepted as an int, and neither is a float.
  run(f,
      {
          {"SetButtonSize", {vm::cell::FuncType{5}, I(1), I(2)}, "Void"},
          {"IsButtonEnable", {vm::cell::Raw{5}}, "Bool(true)"},
          {"SetButtonEnable", {I(5), vm::cell::Raw{0}}, "Void"},
          {"IsButtonEnable", {vm::cell::LongInt{(int64_t{-1} << 32) | 5}}, "Bool(false)"},
          {"SetButtonText", {I(5), RS("by reference")}, "Void"},
          {"GetButtonText", {I(5)}, "String(\"by reference\")"},
          {"IsButtonEnable", {F(5)}, "VM error: expected int HLL arg, got Float(5.0)"},
          {"IsButtonEnable", {RI()}, "VM error: expected int HLL arg, got RefInt { pageno: 1, varno: 0, value: -99 }"},
      });
  // The width 1 from the first call is still there, so the later calls worked on that button and
  // did not replace it.
  EXPECT_EQ(f.record<GuiWidgetKind::Button>(5).width, 1);
}

}  // namespace widget_call_sequences_test
}  // namespace parts_lib_test
