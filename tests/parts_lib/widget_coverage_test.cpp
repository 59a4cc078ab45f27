// Every button, check box, scrollbar, slider bar and text box name, and the
// names of sounds, child lists, focus, input lock and geometry, called with
// valid arguments, and once with the last argument missing.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "widget_fixture.h"

namespace parts_lib_test {
namespace widget_coverage_test {

// The arguments after the part number: i int, b bool, f float, s string,
// R a by-reference int, F a by-reference float, S a by-reference string. A
// leading "-" marks a name that takes no part number.
using Signatures = std::map<std::string, std::string>;

// Builds the table the test looks each name up in. Names with irregular signatures are listed one
// by one, and the regular families are generated below: 90 listed here, 58 from the text box loop
// and 112 from the direction loop, which gives the 260 the test expects.
Signatures signatures() {
  // An empty signature still means one argument, the part number. Only a leading "-" removes it,
  // so "-" alone stands for a call without arguments.
  Signatures s = {
      {"SetButtonSize", "ii"},
      {"SetButtonEnable", "b"},
      {"IsButtonEnable", ""},
      {"SetButtonColor", "iii"},
      {"GetButtonR", ""},
      {"GetButtonG", ""},
      {"GetButtonB", ""},
      {"SetButtonFontProperty", "iiiiifiiif"},
      {"GetButtonFontProperty", "RRRRRFRRRF"},
      {"SetButtonCGName", "s"},
      {"GetButtonCGName", ""},
      {"SetButtonFlatName", "s"},
      {"GetButtonFlatName", ""},
      {"SetButtonText", "s"},
      {"GetButtonText", ""},
      {"SetButtonTextOriginPosMode", "i"},
      {"GetButtonTextOriginPosMode", ""},
      {"SetButtonCharSpace", "i"},
      {"GetButtonCharSpace", ""},
      {"SetButtonLineSpace", "i"},
      {"GetButtonLineSpace", ""},
      {"SetCheckBoxSize", "ii"},
      {"GetCheckBoxButtonWidth", ""},
      {"GetCheckBoxButtonHeight", ""},
      {"SetCheckBoxEnable", "b"},
      {"IsCheckBoxEnable", ""},
      {"IsCheckBoxChecked", ""},
      {"CheckBoxChecked", "b"},
      {"SetCheckBoxColor", "iii"},
      {"GetCheckBoxR", ""},
      {"GetCheckBoxG", ""},
      {"GetCheckBoxB", ""},
      {"SetCheckBoxFontProperty", "iiiiifiiif"},
      {"GetCheckBoxFontProperty", "RRRRRFRRRF"},
      {"SetCheckBoxCGName", "s"},
      {"GetCheckBoxCGName", ""},
      {"SetCheckBoxFlatName", "s"},
      {"GetCheckBoxFlatName", ""},
      {"SetCheckBoxText", "s"},
      {"GetCheckBoxText", ""},
      {"SetCheckBoxTextOriginPosMode", "i"},
      {"GetCheckBoxTextOriginPosMode", ""},
      {"SetCheckBoxButtonMode", "b"},
      {"IsCheckBoxButtonMode", ""},
      {"SetCheckBoxCharSpace", "i"},
      {"GetCheckBoxCharSpace", ""},
      {"SetCheckBoxLineSpace", "i"},
      {"GetCheckBoxLineSpace", ""},
      {"OpenTextBoxIME", ""},
      {"CloseTextBoxIME", ""},
      {"SetOpenTextBoxIME", "b"},
      {"IsOpenTextBoxIME", ""},
      {"SelectTextBoxAll", ""},
      {"SetMultiTextBoxVScrollShow", "b"},
      {"SetMultiTextBoxHScrollShow", "b"},
      {"IsMultiTextBoxVScrollShow", ""},
      {"IsMultiTextBoxHScrollShow", ""},
      {"SetMultiTextBoxLineSpace", "i"},
      {"GetMultiTextBoxLineSpace", ""},
      {"SetMultiTextBoxPadding", "iiii"},
      {"GetMultiTextBoxPaddingTop", ""},
      {"GetMultiTextBoxPaddingBottom", ""},
      {"GetMultiTextBoxPaddingLeft", ""},
      {"GetMultiTextBoxPaddingRight", ""},
      {"Parts_SetSoundName", "si"},
      {"Parts_PlaySound", "i"},
      {"SetClickMissSoundName", "-s"},
      {"GetClickMissSoundName", "-S"},
      {"GetClickMissSoundNumber", "-"},
      {"Parts_GetSoundName", "i"},
      {"Parts_GetParentPartsNumber", ""},
      {"AddChild", "i"},
      {"InsertChild", "ii"},
      {"RemoveChild", "i"},
      {"ClearChild", ""},
      {"IsExistChild", "i"},
      {"NumofChild", ""},
      {"GetChildIndex", "i"},
      {"GetChild", "i"},
      {"SetLockInputState", "b"},
      {"IsLockInputState", ""},
      {"SetFocus", ""},
      {"IsFocus", ""},
      {"PauseMotion", "-b"},
      {"GetActiveParts", "-"},
      {"UpdateMatrix", "-b"},
      {"GetComponentAbsolutePosX", ""},
      {"GetComponentAbsolutePosY", ""},
      {"GetComponentAbsolutePosZ", ""},
      {"GetComponentAbsoluteMaxPosZ", ""},
  };
  // The single-line and multi-line boxes share these 29 names each. What only one of them has,
  // such as the padding or the IME names, is in the list above.
  for (const std::string box : {"TextBox", "MultiTextBox"}) {
    for (const auto& [suffix, sig] : std::vector<std::pair<std::string, std::string>>{{"Size", "ii"},
                                                                                      {"FontProperty", "iiiiifiiif"},
                                                                                      {"ReadOnly", "b"},
                                                                                      {"Text", "s"},
                                                                                      {"MaxTextLength", "i"},
                                                                                      {"BGColor", "iii"},
                                                                                      {"ReadOnlyBGColor", "iii"},
                                                                                      {"FrameColor", "iii"},
                                                                                      {"SelectColor", "iii"},
                                                                                      {"CGName", "s"},
                                                                                      {"CharSpace", "i"}})
      s["Set" + box + suffix] = sig;
    // The font getter answers through ten reference cells, so it stays out of the list of getters
    // with an empty signature further down.
    s["Get" + box + "FontProperty"] = "RRRRRFRRRF";
    s["Is" + box + "ReadOnly"] = "";
    // A colour is set with one call but read back one channel at a time, so "BGColor" above is
    // matched by "BGR", "BGG" and "BGB" here.
    for (const char* suffix :
         {"Text", "MaxTextLength", "BGR", "BGG", "BGB", "ReadOnlyBGR", "ReadOnlyBGG", "ReadOnlyBGB", "FrameR", "FrameG",
          "FrameB", "SelectR", "SelectG", "SelectB", "CGName", "CharSpace"})
      s["Get" + box + suffix] = "";
  }
  // Each direction has its own words for the two end buttons and for their sizes: the vertical
  // names say UpHeight and DownHeight, the horizontal ones LeftWidth and RightWidth. Each
  // direction adds 56 names, 35 for the scrollbar and 21 for the slider bar.
  for (const auto& [direction, up, down, up_size, down_size] :
       {std::tuple<std::string, std::string, std::string, std::string, std::string>{"V", "Up", "Down", "UpHeight",
                                                                                    "DownHeight"},
        {"H", "Left", "Right", "LeftWidth", "RightWidth"}}) {
    const std::vector<std::string> names = {"CGName",
                                            "FlatName",
                                            "Override" + up + "CGName",
                                            "Override" + down + "CGName",
                                            "OverrideBarCGName",
                                            "OverrideBGCGName",
                                            "Override" + up + "FlatName",
                                            "Override" + down + "FlatName",
                                            "OverrideBarFlatName",
                                            "OverrideBGFlatName"};
    const std::string bar = direction + "Scrollbar", slider = direction + "SliderBar";
    // The size, the scroll values and the scroll rate exist under both family names. For "V" this
    // gives, for example, SetVScrollbarTotalSize and SetVSliderBarTotalSize.
    for (const std::string& family : {bar, slider}) {
      s["Set" + family + "Size"] = "ii";
      for (const char* n : {"TotalSize", "ViewSize", "ScrollPos"}) {
        s["Set" + family + n] = "i";
        s["Get" + family + n] = "";
      }
      s["Set" + family + "ScrollRate"] = "f";
      s["Get" + family + "ScrollRate"] = "";
    }
    // Only the scrollbar has end buttons, so their sizes and the step they move by get no slider
    // bar name.
    for (const std::string& n : {up_size, down_size, std::string("MoveSizeByButton")}) {
      s["Set" + bar + n] = "i";
      s["Get" + bar + n] = "";
    }
    for (const std::string& n : names) {
      s["Set" + bar + n] = "s";
      s["Get" + bar + n] = "";
      // The four names that contain a side word belong to the end buttons and are left out for the
      // slider bar, which keeps six of the ten. An entry too many here would never be called and
      // would break the size check at the end of the test.
      if (n.find(up) == std::string::npos && n.find(down) == std::string::npos) {
        s["Set" + slider + n] = "s";
        s["Get" + slider + n] = "";
      }
    }
  }
  return s;
}

// The arguments for part n.
std::vector<vm::HllValue> arguments(int32_t n, const std::string& sig) {
  std::vector<vm::HllValue> out;
  // The part number always comes first. With n = 1, "ii" becomes the three ints 1, 2, 2, while
  // "-s" becomes the string alone.
  if (!sig.starts_with("-")) out.push_back(I(n));
  for (const char c : sig) {
    switch (c) {
      // The marker was dealt with before the loop and adds no argument.
      case '-': break;
      case 'i': out.push_back(I(2)); break;
      case 'b': out.push_back(B(true)); break;
      case 'f': out.push_back(F(0.5f)); break;
      case 's': out.push_back(S("n")); break;
      case 'R': out.push_back(RI()); break;
      case 'F': out.push_back(RF()); break;
      case 'S': out.push_back(RS()); break;
      // An unknown letter is recorded as a failure but the loop goes on, so the list then comes
      // out one argument short.
      default: ADD_FAILURE() << c;
    }
  }
  return out;
}

// Walks the engine's member record in its own order and calls the names between two fixed ones,
// both included. One fixture serves the whole walk, so state left by one call is still there for
// the next.
TEST(PartsWidgetCoverage, EveryNameAnswersValidArgumentsAndRefusesAMissingOne) {
  const Signatures sigs = signatures();
  WidgetFixture f;
  std::size_t called = 0;
  bool in = false;
  for (const libs::parts_lib::Member& m : libs::parts_lib::parts_engine_members()) {
    const std::string name = libs::parts_lib::member_name(m);
    if (name == "SetButtonSize") in = true;
    // Decided before the window is closed below, so that GetMultiTextBoxPaddingRight is still
    // called. The link-number stubs are left out because they don't check their arguments and
    // would not refuse a missing one.
    const bool skip = !in || name.ends_with("LinkNumber");
    if (name == "GetMultiTextBoxPaddingRight") in = false;
    if (skip) continue;
    SCOPED_TRACE(name);
    auto it = sigs.find(name);
    // A name added to the record inside the window needs a signature here, otherwise the test
    // stops at it.
    ASSERT_NE(it, sigs.end());
    // Each name on a part of its own.
    std::vector<vm::HllValue> args = arguments(static_cast<int32_t>(called) + 1, it->second);
    // The arguments go in as a named vector because the getters with reference cells write their
    // results into it.
    const std::string answer = testing_support::show(f.call_with(name, args));
    // With position 0, rfind only tests the prefix: npos means the answer does not begin with "VM
    // error".
    EXPECT_EQ(answer.rfind("VM error", 0), std::string::npos) << answer;
    // GetClickMissSoundNumber and GetActiveParts take nothing, so there is no argument to drop,
    // and pop_back on an empty vector is undefined. They still count towards the total.
    if (args.empty()) {
      ++called;
      continue;
    }
    // For a name with an empty signature this removes the part number itself.
    args.pop_back();
    EXPECT_EQ(f.show(name, args).rfind("VM error", 0), 0u);
    ++called;
  }
  // The 268 names without the 8 link-number stubs.
  EXPECT_EQ(called, 260u);
  // Together with the lookup and the count above, this catches a table entry that the record
  // doesn't have.
  EXPECT_EQ(sigs.size(), 260u);
}

}  // namespace widget_coverage_test
}  // namespace parts_lib_test
