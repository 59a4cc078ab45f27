// The GUIEngine and TrelloqGUIEngine records against their name lists, typed
// from the tables: which names have a body, which have none, the hooks, the
// fixed answers and what a call of a name without a body does.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "gui_fixture.h"
#include "testing/headless_state.h"
#include "testing/library_calls.h"

namespace parts_lib_test {
namespace gui_record_test {

// Splits a list at whitespace into a set, so order is lost and a repeated name is kept once. The
// count checks in expect_record rely on this: a name typed twice makes the set smaller than the
// expected count.
std::set<std::string> words(std::string_view text) {
  // The stream needs a std::string of its own, so the view is copied first.
  std::istringstream in{std::string(text)};
  std::set<std::string> out;
  // Extraction skips runs of blanks and fails at the end of the text, which ends the loop. An
  // empty or blank list therefore gives an empty set.
  for (std::string w; in >> w;) out.insert(w);
  return out;
}

// Names that must be in the GUIEngine record with a null function, 331 of them. Adjacent literals
// are joined with nothing between them, so each line but the last keeps its trailing space;
// without it the last name of one line and the first of the next would merge into one word and the
// count would fall by one. Some names here have a close relative in the bound list:
// Parts_GetPartsRotateX has no body while Parts_SetPartsRotateX has one.
constexpr std::string_view kGuiWithoutBody =
    "PushController PopController SetFocus IsFocus PopMessage GetMessagePartsNumber "
    "GetMessageDelegateIndex GetMessageVariableCount GetMessageVariableType GetMessageVariableInt "
    "GetMessageVariableFloat GetMessageVariableBool GetMessageVariableString SetButtonPos SetButtonZ GetButtonX "
    "GetButtonY GetButtonZ SetButtonWidth SetButtonHeight GetButtonWidth GetButtonHeight SetButtonShow IsButtonShow "
    "SetButtonDrag IsButtonDrag SetButtonEnable IsButtonEnable SetButtonPixelDecide IsButtonPixelDecide SetButtonR "
    "SetButtonG SetButtonB GetButtonR GetButtonG GetButtonB SetButtonFontProperty GetButtonFontProperty "
    "SetButtonOnCursorSoundNumber SetButtonClickSoundNumber GetButtonOnCursorSoundNumber GetButtonClickSoundNumber "
    "SetButtonCGName GetButtonCGName SetButtonText GetButtonText SetCGBoxPos SetCGBoxZ GetCGBoxX GetCGBoxY "
    "GetCGBoxZ SetCGBoxWidth SetCGBoxHeight GetCGBoxWidth GetCGBoxHeight SetCGBoxAlpha GetCGBoxAlpha "
    "SetCGBoxViewMode GetCGBoxViewMode SetCGBoxShow IsCGBoxShow SetCGBoxDrag IsCGBoxDrag SetCGBoxCGName "
    "GetCGBoxCGName SetCGBoxAddR SetCGBoxAddG SetCGBoxAddB GetCGBoxAddR GetCGBoxAddG GetCGBoxAddB SetCGBoxMulR "
    "SetCGBoxMulG SetCGBoxMulB GetCGBoxMulR GetCGBoxMulG GetCGBoxMulB SetCheckBoxPos SetCheckBoxZ GetCheckBoxX "
    "GetCheckBoxY GetCheckBoxZ SetCheckBoxWidth SetCheckBoxHeight GetCheckBoxWidth GetCheckBoxHeight "
    "SetCheckBoxShow IsCheckBoxShow SetCheckBoxDrag IsCheckBoxDrag CheckBoxChecked IsCheckBoxChecked SetCheckBoxR "
    "SetCheckBoxG SetCheckBoxB GetCheckBoxR GetCheckBoxG GetCheckBoxB SetCheckBoxFontProperty "
    "GetCheckBoxFontProperty SetCheckBoxOnCursorSoundNumber SetCheckBoxClickSoundNumber "
    "GetCheckBoxOnCursorSoundNumber GetCheckBoxClickSoundNumber SetCheckBoxCGName GetCheckBoxCGName SetCheckBoxText "
    "GetCheckBoxText SetLabelPos SetLabelZ GetLabelX GetLabelY GetLabelZ SetLabelWidth SetLabelHeight GetLabelWidth "
    "GetLabelHeight SetLabelAlpha GetLabelAlpha SetLabelShow IsLabelShow SetLabelDrag IsLabelDrag SetLabelClip "
    "IsLabelClip SetLabelText GetLabelText SetLabelFontProperty GetLabelFontProperty SetVScrollbarPos "
    "SetVScrollbarZ GetVScrollbarX GetVScrollbarY GetVScrollbarZ SetVScrollbarShow IsVScrollbarShow "
    "SetVScrollbarOnCursorSoundNumber SetVScrollbarClickSoundNumber GetVScrollbarOnCursorSoundNumber "
    "GetVScrollbarClickSoundNumber SetVScrollbarWidth SetVScrollbarHeight SetVScrollbarUpHeight "
    "SetVScrollbarDownHeight GetVScrollbarWidth GetVScrollbarHeight GetVScrollbarUpHeight GetVScrollbarDownHeight "
    "SetVScrollbarTotalSize SetVScrollbarViewSize SetVScrollbarScrollPos SetVScrollbarMoveSizeByButton "
    "GetVScrollbarTotalSize GetVScrollbarViewSize GetVScrollbarScrollPos GetVScrollbarMoveSizeByButton "
    "SetVScrollbarCGName GetVScrollbarCGName SetHScrollbarPos SetHScrollbarZ GetHScrollbarX GetHScrollbarY "
    "GetHScrollbarZ SetHScrollbarShow IsHScrollbarShow SetHScrollbarOnCursorSoundNumber "
    "SetHScrollbarClickSoundNumber GetHScrollbarOnCursorSoundNumber GetHScrollbarClickSoundNumber "
    "SetHScrollbarWidth SetHScrollbarHeight SetHScrollbarLeftWidth SetHScrollbarRightWidth GetHScrollbarWidth "
    "GetHScrollbarHeight GetHScrollbarLeftWidth GetHScrollbarRightWidth SetHScrollbarTotalSize "
    "SetHScrollbarViewSize SetHScrollbarScrollPos SetHScrollbarMoveSizeByButton GetHScrollbarTotalSize "
    "GetHScrollbarViewSize GetHScrollbarScrollPos GetHScrollbarMoveSizeByButton SetHScrollbarCGName "
    "GetHScrollbarCGName SetTextBoxPos SetTextBoxZ GetTextBoxX GetTextBoxY GetTextBoxZ SetTextBoxWidth "
    "SetTextBoxHeight GetTextBoxWidth GetTextBoxHeight SetTextBoxShow IsTextBoxShow SetTextBoxFontProperty "
    "GetTextBoxFontProperty SetTextBoxText GetTextBoxText SetTextBoxMaxTextLength GetTextBoxMaxTextLength "
    "SetTextBoxSelectR SetTextBoxSelectG SetTextBoxSelectB GetTextBoxSelectR GetTextBoxSelectG GetTextBoxSelectB "
    "SetTextBoxCGName GetTextBoxCGName SetListBoxPos SetListBoxZ GetListBoxX GetListBoxY GetListBoxZ "
    "SetListBoxWidth SetListBoxLineHeight SetListBoxHeight GetListBoxWidth GetListBoxLineHeight GetListBoxHeight "
    "SetListBoxWidthMargin SetListBoxHeightMargin GetListBoxWidthMargin GetListBoxHeightMargin SetListBoxShow "
    "IsListBoxShow SetListBoxCGName GetListBoxCGName SetListBoxScrollPos GetListBoxScrollPos AddListBoxItem "
    "SetListBoxItem GetListBoxItemCount GetListBoxItem EraseListBoxItem ClearListBoxItem SetListBoxFontProperty "
    "GetListBoxFontProperty SetListBoxSelectIndex GetListBoxSelectIndex SetComboBoxPos SetComboBoxZ GetComboBoxX "
    "GetComboBoxY GetComboBoxZ SetComboBoxWidth SetComboBoxHeight GetComboBoxWidth GetComboBoxHeight "
    "SetComboBoxTextWidthMargin SetComboBoxTextHeightMargin GetComboBoxTextWidthMargin GetComboBoxTextHeightMargin "
    "SetComboBoxShow IsComboBoxShow SetComboBoxCGName GetComboBoxCGName SetComboBoxText GetComboBoxText "
    "SetComboBoxFontProperty GetComboBoxFontProperty SetMultiTextBoxPos SetMultiTextBoxZ GetMultiTextBoxX "
    "GetMultiTextBoxY GetMultiTextBoxZ SetMultiTextBoxWidth SetMultiTextBoxHeight GetMultiTextBoxWidth "
    "GetMultiTextBoxHeight SetMultiTextBoxShow IsMultiTextBoxShow SetMultiTextBoxFontProperty "
    "GetMultiTextBoxFontProperty SetMultiTextBoxText GetMultiTextBoxText SetMultiTextBoxMaxTextLength "
    "GetMultiTextBoxMaxTextLength SetMultiTextBoxSelectR SetMultiTextBoxSelectG SetMultiTextBoxSelectB "
    "GetMultiTextBoxSelectR GetMultiTextBoxSelectG GetMultiTextBoxSelectB SetMultiTextBoxCGName "
    "GetMultiTextBoxCGName Parts_DeletePartsTopTextLine Parts_SetPartsTextHighlight "
    "Parts_AddPartsTextHighlight Parts_ClearPartsTextHighlight Parts_SetPartsTextCountReturn "
    "Parts_GetPartsTextCountReturn Parts_SetNumeralCG Parts_SetNumeralFont Parts_SetPartsRectangleDetectionSize "
    "Parts_SetPartsRectangleDetectionSurfaceArea Parts_SetPartsCGDetectionSize Parts_SetPartsCGDetectionSurfaceArea "
    "Parts_SetPartsFlat Parts_IsPartsFlatEnd Parts_GetPartsFlatCurrentFrameNumber Parts_BackPartsFlatBeginFrame "
    "Parts_StepPartsFlatFinalFrame Parts_SetPartsFlatSurfaceArea Parts_SetPartsFlatAndStop Parts_StopPartsFlat "
    "Parts_StartPartsFlat Parts_GoFramePartsFlat Parts_GetPartsFlatEndFrame Parts_ExistsFlatFile "
    "Parts_ClearPartsConstructionProcess Parts_AddDrawLineToPartsConstructionProcess "
    "Parts_SetResetTimerByChangeInputStatus Parts_SetDrag Parts_SetInputState Parts_SetSoundNumber "
    "Parts_GetPartsSpeedupRateByMessageSkip Parts_GetResetTimerByChangeInputStatus Parts_GetPartsDrag "
    "Parts_GetInputState Parts_GetSoundNumber Parts_GetClickMissSoundNumber Parts_GetPartsRotateX "
    "Parts_GetPartsRotateY Parts_GetPartsAlphaClipperPartsNumber Parts_IsPartsPixelDecide "
    "Parts_AddWholeMotionVibrationSize GetClickNumber";

// The 138 names that must be in the GUIEngine record with a function. A name belongs in just one
// of the two GUIEngine lists: in both, it would be expected to be null and not null at once, and
// one of the two checks would fail. Moving a name here when it gains a body means changing both
// counts in the test below, while their sum stays the same.
constexpr std::string_view kGuiBound =
    "Init Save SaveWithoutHideParts Load Release ReleaseAll ReleaseAllWithoutSystem GetFreeNumber IsExist "
    "SetDelegateIndex GetDelegateIndex BeginInput EndInput UpdateComponent UpdateInputState UpdateParts UpdateModel "
    "UpdateView StopSoundWithoutSystemSound Parts_SetClickMissSoundNumber Parts_SetPos Parts_SetZ Parts_SetShow "
    "Parts_SetAlpha Parts_SetPartsDrawFilter Parts_SetPassCursor Parts_SetClickable "
    "Parts_SetSpeedupRateByMessageSkip Parts_SetAddColor Parts_SetMultiplyColor Parts_SetPartsOriginPosMode "
    "Parts_SetParentPartsNumber Parts_SetOnCursorShowLinkPartsNumber Parts_SetPartsMessageWindowShowLink "
    "Parts_SetPartsMagX Parts_SetPartsMagY Parts_SetPartsRotateX Parts_SetPartsRotateY Parts_SetPartsRotateZ "
    "Parts_SetPartsAlphaClipperPartsNumber Parts_SetPartsPixelDecide Parts_SetThumbnailReductionSize "
    "Parts_SetThumbnailMode Parts_GetPartsX Parts_GetPartsY Parts_GetPartsZ Parts_GetPartsShow Parts_GetPartsAlpha "
    "Parts_GetPartsDrawFilter Parts_GetPartsPassCursor Parts_GetPartsClickable Parts_GetAddColor "
    "Parts_GetMultiplyColor Parts_GetPartsOriginPosMode Parts_GetParentPartsNumber "
    "Parts_GetOnCursorShowLinkPartsNumber Parts_GetPartsMessageWindowShowLink Parts_GetPartsMagX Parts_GetPartsMagY "
    "Parts_GetPartsRotateZ Parts_GetPartsUpperLeftPosX Parts_GetPartsUpperLeftPosY Parts_GetPartsWidth "
    "Parts_GetPartsHeight Parts_IsCursorIn Parts_SetPartsCG Parts_GetPartsCGName Parts_SetLoopCG Parts_SetText "
    "Parts_AddPartsText Parts_SetFont Parts_SetPartsFontType Parts_SetPartsFontSize Parts_SetPartsFontColor "
    "Parts_SetPartsFontBoldWeight Parts_SetPartsFontEdgeColor Parts_SetPartsFontEdgeWeight Parts_SetTextCharSpace "
    "Parts_SetTextLineSpace Parts_SetPartsCGSurfaceArea Parts_SetLoopCGSurfaceArea Parts_SetPartsTextSurfaceArea "
    "Parts_SetHGaugeSurfaceArea Parts_SetVGaugeSurfaceArea Parts_SetNumeralSurfaceArea "
    "Parts_SetPartsConstructionSurfaceArea Parts_SetHGaugeCG Parts_SetHGaugeRate Parts_SetVGaugeCG "
    "Parts_SetVGaugeRate Parts_SetNumeralLinkedCGNumberWidthWidthList Parts_SetNumeralNumber "
    "Parts_SetNumeralShowComma Parts_SetNumeralSpace Parts_SetNumeralLength "
    "Parts_AddCreateToPartsConstructionProcess Parts_AddCreatePixelOnlyToPartsConstructionProcess "
    "Parts_AddCreateCGToProcess Parts_AddFillToPartsConstructionProcess "
    "Parts_AddFillAlphaColorToPartsConstructionProcess Parts_AddFillAMapToPartsConstructionProcess "
    "Parts_AddFillWithAlphaToPartsConstructionProcess Parts_AddDrawRectToPartsConstructionProcess "
    "Parts_AddDrawCutCGToPartsConstructionProcess Parts_AddCopyCutCGToPartsConstructionProcess "
    "Parts_AddGrayFilterToPartsConstructionProcess Parts_AddAddFilterToPartsConstructionProcess "
    "Parts_AddMulFilterToPartsConstructionProcess Parts_AddFillGradationHorizonToPartsConstructionProcess "
    "Parts_BuildPartsConstructionProcess Parts_AddDrawTextToPartsConstructionProcess "
    "Parts_AddCopyTextToPartsConstructionProcess Parts_AddAlphaBlendTextToPartsConstructionProcess "
    "Parts_AddOnlyAlphaTextToPartsConstructionProcess Parts_CreateParts3DLayerPluginID "
    "Parts_GetParts3DLayerPluginID Parts_ReleaseParts3DLayerPluginID Parts_AddMotionPos Parts_AddMotionAlpha "
    "Parts_AddMotionHGaugeRate Parts_AddMotionVGaugeRate Parts_AddMotionNumeralNumber Parts_AddMotionMagX "
    "Parts_AddMotionMagY Parts_AddMotionRotateX Parts_AddMotionRotateY Parts_AddMotionRotateZ "
    "Parts_AddMotionVibrationSize Parts_AddMotionSound Parts_AddMotionCG Parts_AddMotionCGTermination "
    "Parts_BeginMotion Parts_EndMotion Parts_IsMotion Parts_SeekEndMotion Parts_UpdateMotionTime ReleaseMessage "
    "GetMessageType";

// Each of these four also stands in kGuiWithoutBody with a Parts_ prefix, so neither record has a
// body for them. The records are still checked apart, since a name is looked up only in the
// library passed in.
constexpr std::string_view kTrelloqWithoutBody =
    "DeletePartsTopTextLine SetNumeralCG SetPartsRectangleDetectionSize ClearPartsConstructionProcess";

// The 116 names expected besides the four above. Three of them, the ones in
// kAwaitingPartsEngineBodies, are checked for presence only, so 113 must have a function. The
// names carry no Parts_ prefix, and a body here says nothing about the GUIEngine name:
// AddWholeMotionVibrationSize is bound here, while Parts_AddWholeMotionVibrationSize is listed
// without a body.
constexpr std::string_view kTrelloqBound =
    "Init Update Save Load ReleaseParts ReleaseAllParts ReleaseAllPartsWithoutSystem SetPos SetZ SetShow SetAlpha "
    "SetPartsDrawFilter SetAddColor SetMultiplyColor SetClickable GetPartsX GetPartsY GetPartsZ GetPartsShow "
    "GetPartsAlpha GetAddColor GetMultiplyColor GetPartsClickable SetPartsOriginPosMode GetPartsOriginPosMode "
    "SetParentPartsNumber SetPartsGroupNumber SetPartsGroupDecideOnCursor SetPartsMagX SetPartsMagY SetPartsRotateX "
    "SetPartsRotateY SetPartsRotateZ SetPartsAlphaClipperPartsNumber SetPartsPixelDecide SetPartsCG "
    "GetPartsCGNumber GetPartsCGName SetLoopCG SetText AddPartsText SetFont SetPartsFontType SetPartsFontSize "
    "SetPartsFontColor SetPartsFontBoldWeight SetPartsFontEdgeColor SetPartsFontEdgeWeight SetTextCharSpace "
    "SetTextLineSpace SetPartsGroupDecideClick SetOnCursorShowLinkPartsNumber SetPartsMessageWindowShowLink "
    "GetPartsMessageWindowShowLink SetPartsOnCursorSoundNumber SetPartsClickSoundNumber SetClickMissSoundNumber "
    "BeginClick EndClick GetClickPartsNumber SetThumbnailReductionSize SetThumbnailMode AddMotionPos AddMotionAlpha "
    "AddMotionHGaugeRate AddMotionVGaugeRate AddMotionCG AddMotionNumeralNumber AddMotionMagX AddMotionMagY "
    "AddMotionRotateX AddMotionRotateY AddMotionRotateZ AddMotionVibrationSize AddWholeMotionVibrationSize "
    "AddMotionSound BeginMotion EndMotion SetMotionTime IsMotion GetMotionEndTime "
    "AddCreateToPartsConstructionProcess AddCreatePixelOnlyToPartsConstructionProcess "
    "AddFillToPartsConstructionProcess AddFillAlphaColorToPartsConstructionProcess "
    "AddFillAMapToPartsConstructionProcess AddFillWithAlphaToPartsConstructionProcess "
    "AddAddFilterToPartsConstructionProcess AddMulFilterToPartsConstructionProcess "
    "AddFillGradationHorizonToPartsConstructionProcess AddDrawRectToPartsConstructionProcess "
    "BuildPartsConstructionProcess AddDrawTextToPartsConstructionProcess "
    "AddAlphaBlendTextToPartsConstructionProcess AddOnlyAlphaTextToPartsConstructionProcess GoFramePartsFlash "
    "GetPartsFlashEndFrame SetHGaugeCG SetHGaugeRate SetVGaugeCG SetVGaugeRate "
    "SetNumeralLinkedCGNumberWidthWidthList SetNumeralNumber SetNumeralShowComma SetNumeralSpace SetPartsFlash "
    "IsPartsFlashEnd GetPartsFlashCurrentFrameNumber BackPartsFlashBeginFrame StepPartsFlashFinalFrame "
    "SetPartsFlashAndStop StopPartsFlash StartPartsFlash GetMotionBeginFrame GetMotionEndFrame SetMotionData";

// Names whose PartsEngine bodies this build does not have yet: they are in
// the record and link, without a body for now.
const std::set<std::string> kAwaitingPartsEngineBodies = {"GetMotionBeginFrame", "GetMotionEndFrame", "SetMotionData"};

// Checks one record in both directions. The loops show that every listed name is present, and the
// size check shows that the record holds nothing beyond the lists. The counts are passed in as
// numbers rather than taken from the lists, so a slip in a list shows up as a wrong count. An
// ASSERT that fails here returns from this function only, and the calling test goes on to its next
// check.
void expect_record(const vm::HllLibrary& lib, std::string_view without_body, std::string_view bound,
                   std::size_t without_count, std::size_t bound_count) {
  const auto none = words(without_body);
  const auto some = words(bound);
  // These run before the record is looked at, because the later checks mean little with a wrong
  // list. Typing Init twice in place of Save in kGuiBound, for example, gives 137 distinct names
  // instead of 138 and stops here.
  ASSERT_EQ(none.size(), without_count);
  ASSERT_EQ(some.size(), bound_count);
  // Catches a name added to the record but to neither list: the loops below would not notice it,
  // as they walk the lists and not the record. For GUIEngine the sum is 331 + 138 = 469, for
  // TrelloqGUIEngine 4 + 116 = 120.
  EXPECT_EQ(lib.functions.size(), without_count + bound_count);
  for (const auto& n : none) {
    auto it = lib.functions.find(n);
    // Has to be an ASSERT, since the next line reads through the iterator and the end iterator may
    // not be dereferenced. The first missing name therefore ends the check, while a wrong body is
    // only recorded and the loop goes on.
    ASSERT_NE(it, lib.functions.end()) << n;
    // Present with a null function is the expected state, which differs from a name that is absent
    // altogether.
    EXPECT_EQ(it->second, nullptr) << n;
  }
  for (const auto& n : some) {
    auto it = lib.functions.find(n);
    ASSERT_NE(it, lib.functions.end()) << n;
    // The exempt names have already passed the presence check above. For them a null function and
    // a real one are both accepted, so this test does not report when one of them gains a body.
    if (!kAwaitingPartsEngineBodies.contains(n)) {
      EXPECT_NE(it->second, nullptr) << n;
    }
  }
}

TEST(GuiEngineRecord, HoldsEveryListedNameWithOrWithoutItsBody) {
  GuiFixture f;
  EXPECT_EQ(f.gui.name, "GUIEngine");
  // The two counts are the distinct names in the two lists. Adding a name to the record means
  // adding it to a list and raising the matching count.
  expect_record(f.gui, kGuiWithoutBody, kGuiBound, 331, 138);
  EXPECT_TRUE(f.gui.pre_link);
  EXPECT_TRUE(f.gui.module_init);
  EXPECT_TRUE(f.gui.module_fini);
  EXPECT_EQ(f.trelloq.name, "TrelloqGUIEngine");
  expect_record(f.trelloq, kTrelloqWithoutBody, kTrelloqBound, 4, 116);
  EXPECT_TRUE(f.trelloq.pre_link);
  // The one difference in hooks between the two records: TrelloqGUIEngine has no module_init. The
  // function named Init, which is in both bound lists, is an ordinary library function and is
  // separate from this hook.
  EXPECT_FALSE(f.trelloq.module_init);
  EXPECT_TRUE(f.trelloq.module_fini);
}

// Arguments of the wrong kind or number must not change these answers. GetMessageType gives Int(0)
// both with no arguments and with a string and a float, and the thumbnail calls give Bool(true)
// for none, for a string and for two integers.
TEST(GuiEngineRecord, FixedAnswersTakeAnyArguments) {
  GuiFixture f;
  EXPECT_EQ(f.gui_show("GetMessageType"), "Int(0)");
  EXPECT_EQ(f.gui_show("GetMessageType", {S("x"), F(1.5f)}), "Int(0)");
  EXPECT_EQ(f.gui_show("ReleaseMessage", {I(3)}), "Void");
  EXPECT_EQ(f.gui_show("Parts_SetThumbnailMode"), "Bool(true)");
  EXPECT_EQ(f.gui_show("Parts_SetThumbnailReductionSize", {S("a")}), "Bool(true)");
  EXPECT_EQ(f.tq_show("SetThumbnailMode", {I(1), I(2)}), "Bool(true)");
  // The fixture is new and no call above may add a part, so the engine's part list must still be
  // empty. This shows that an integer such as the 3 given to ReleaseMessage did not create a part
  // as a side effect.
  f.with([](hll::HllState& hs) { EXPECT_TRUE(hs.parts.parts.empty()); });
}

// The family builder gives the three records one library state: the mode
// flag set through one library is seen by the others.
TEST(GuiEngineRecord, TheFamilyHoldsTheRecordsInOrderOverOneLibraryState) {
  // The one state is handed to the builder, which returns the records of the whole family from it.
  auto state = testing_support::headless_shared(8, 8);
  const auto family = libs::parts_lib::register_parts_libraries(state);
  // Stops the test on a wrong size, because the loop below runs over the family and indexes a
  // plain array of seven names. An eighth record would otherwise read past its end.
  ASSERT_EQ(family.size(), 7u);
  // The position in this array is the expected position in the family, so a reordering fails even
  // when the same seven names are present.
  const char* names[] = {"PartsEngine",    "GUIEngine",       "PlimskSpriteEngine", "TrelloqGUIEngine",
                         "VarduADVEngine", "VarduADVLogList", "NimshoLogViewer"};
  for (std::size_t i = 0; i < family.size(); ++i) EXPECT_EQ(family[i].name, names[i]);
}

// A game calls names the family's records know without a body, declared with
// results and arguments of several kinds, twice: every call does nothing and
// answers the zero of its declared type, and the game goes on. The
// TrelloqGUIEngine SetNumeralCG declared with a string CG gets no variant at
// link time, and PartsEngine's SetLayoutBoxReturn declared with a float is
// left without a body by the link hook: both do nothing too.
TEST(GuiEngineRecord, NamesWithoutBodyDoNothingWhenAGameCallsThem) {
  // Ten functions are declared and each is called once in the code text. Seven of them return a
  // value and three are Void, which is why the answer list is shorter than the name list.
  testing_support::expect_bodiless_calls_do_nothing(
      R"(.version 14
.library PartsEngine
.hll CrateActivityBinary Bool name:String
.hll GetListBoxItemCount Int part:Int
.hll SetLayoutBoxReturn Void part:Int rate:Float state:Int
.library GUIEngine
.hll PushController Void a:Int
.hll GetButtonText String part:Int
.hll GetClickNumber Int
.library TrelloqGUIEngine
.hll SetNumeralCG Bool part:Int cg:String state:Int
.hll DeletePartsTopTextLine Void part:Int n:LongInt
.library PlimskSpriteEngine
.hll Music_AnalyzeSampleData Float ch:Int on:Bool
.hll CSV_GetInt Int row:Int column:Int)",
      "S_PUSH \"act\"\nCALLHLL 0 0 -1\nPUSH 4\nCALLHLL 0 1 -1\nPUSH 4\nPUSH 1.5\nPUSH 1\nCALLHLL 0 2 -1\nPUSH 3\n"
      "CALLHLL 1 0 -1\nPUSH 7\nCALLHLL 1 1 -1\nCALLHLL 1 2 -1\nPUSH 5\nS_PUSH \"dg%d\"\nPUSH 1\nCALLHLL 2 0 -1\n"
      "PUSH 5\nPUSH -2\nCALLHLL 2 1 -1\nPUSH 1\nPUSH 1\nCALLHLL 3 0 -1\nPUSH 2\nPUSH 3\nCALLHLL 3 1 -1",
      libs::parts_lib::register_parts_libraries(testing_support::headless_shared(64, 48)),
      {"0", "0", "''", "0", "0", "0", "0"},
      {"PartsEngine.CrateActivityBinary", "PartsEngine.GetListBoxItemCount", "PartsEngine.SetLayoutBoxReturn",
       "GUIEngine.PushController", "GUIEngine.GetButtonText", "GUIEngine.GetClickNumber",
       "TrelloqGUIEngine.SetNumeralCG", "TrelloqGUIEngine.DeletePartsTopTextLine",
       "PlimskSpriteEngine.Music_AnalyzeSampleData", "PlimskSpriteEngine.CSV_GetInt"});
}

}  // namespace gui_record_test
}  // namespace parts_lib_test
