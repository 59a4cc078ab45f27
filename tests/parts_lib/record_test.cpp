// The PartsEngine record against the function tables, typed by hand: each
// name's body, captured constants and how it is added; the registration
// order; the names that stay without a body; the hooks; and what a call of a
// name without a body does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "parts_fixture.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"

namespace parts_lib_test {
namespace record_test {

using libs::parts_lib::kNone;
using libs::parts_lib::kSlotFromArgument;
using libs::parts_lib::Member;
using libs::parts_lib::Op;

// The last member of each name (a later add replaces an earlier one) and
// every name's first position in registration order.
struct Index {
  // An add under a name already in the map moves its pointer to the newer member.
  // Parts_SetHGaugeReverse is added at positions 503 and 654, so the pointer ends on the member at
  // 654, the one bound to the template body with constant 0.
  std::map<std::string, const Member*> last;
  // Positions count from 0 and are not moved by a repeat: Parts_SetHGaugeReverse stays at 503
  // although 654 adds it again. The order checks compare these numbers directly, so a member
  // inserted anywhere in the builder shifts the later names by one.
  std::map<std::string, std::size_t> first;
  // Counts adds, not names, so a repeated name counts twice. With 966 distinct names and four
  // repeats it is 970, and the last add stands at size - 1, which is 969.
  std::size_t size = 0;
};
// Walks the members once and builds both maps together, so a test can ask for a name's final
// binding or for its place in the order. It forgets the binding of a member that was replaced
// later; a test that needs those must read the member sequence by position, as
// StretchesStandInTheirOrder does.
Index index_members() {
  Index ix;
  // Callers follow the element addresses taken below after this function has returned, so they
  // rely on the elements living outside this local variable.
  const auto members = libs::parts_lib::parts_engine_members();
  ix.size = members.size();
  // The walk has to go upwards: the overwriting store and the keeping store below mean "last" and
  // "first" only when the members come in registration order.
  for (std::size_t i = 0; i < members.size(); ++i) {
    // The key is the finished name, not the template. The member at position 122 has the body name
    // GetPanel{} with constant 0, but its key is GetPanelR, the name a script would declare.
    const std::string name = libs::parts_lib::member_name(members[i]);
    // Assigning through operator[] overwrites the pointer of an earlier member with the same name,
    // which is what makes this the binding that counts in the end.
    ix.last[name] = &members[i];
    // emplace does nothing when the key is already there, so a repeated name keeps its first
    // position. Written as an assignment, it would turn this map into the last positions and the
    // order checks would fail for the gauge reverse-flag names.
    ix.first.emplace(name, i);
  }
  return ix;
}

// One expected member, written so that it can be compared field by field with a Member. The
// constants may be left out at the end of a row, and they are then compared as kNone, so leaving
// one out is a statement that the member captures nothing there, not that the value is unchecked.
struct Row {
  // The full registered name, prefix and odd spelling included. IsNumerarlFullPitch is meant as it
  // stands, since the lookup is by exact match.
  const char* name;
  // Names that share an implementation repeat the same text here: SetZ and SetComponentPosZ both
  // say SetZ. Where names come from a template the braces stay in the text, so
  // GetVScrollbarUpHeight and GetHScrollbarLeftWidth both say Get{}Scrollbar{}:int and differ in
  // their constants alone. The endings :int and :name keep the two kinds of getter apart.
  const char* body;
  // How the member is added, checked apart from its body. SetHGaugeRate and Parts_SetHGaugeRate
  // have separate bodies and take Insert, while SetHGaugeCG and Parts_SetHGaugeCG share one and
  // take General; moving a name from one way to the other fails the comparison even if calls
  // behave the same.
  Op op;
  // The meaning depends on the body: the channel 0 to 3 for the panel colours R, G, B, A; the
  // direction for gauges, scrollbars and slider bars, 0 for H and 1 for V; the slot for the mark
  // names; and for Op::ConstInt the answer itself, such as -1.
  int32_t c0 = kNone;
  // The second constant, used where one is not enough. GetHScrollbarOverrideRightFlatName has
  // direction 0 and field 13; GetKeyWaitPosZ has slot 2 and axis 2; SetKeyWaitShow has slot 2 and
  // reads its value from argument 1. IsKeyWaitShow takes no value, so this stays kNone there.
  int32_t c1 = kNone;
};

// Typed from the tables. A body is named after the first name of the row
// that binds it, or after its template where names are formatted.
const Row kRows[] = {
    // Known without a body, with the two misspelt ones.
    {"DeletePartsTopTextLine", "", Op::Unimplemented},
    {"CrateActivityBinary", "", Op::Unimplemented},
    {"SetPartsFlashSurfaceArea", "", Op::Unimplemented},
    {"Parts_SetPartsCGDetectionSurfaceArea", "", Op::Unimplemented},
    {"ReleaseAll", "", Op::Unimplemented},
    {"GetComboBoxFontProperty", "", Op::Unimplemented},
    {"SaveParts", "", Op::Unimplemented},
    {"LoadParts", "", Op::Unimplemented},
    {"IsLayoutBoxReturnSizeForRate", "", Op::Unimplemented},
    {"Parts_GetRubyCharSpace", "", Op::Unimplemented},
    {"Parts_IsTextEnableTag", "", Op::Unimplemented},
    // Hooks.
    {"_PreLink", "_PreLink", Op::Hook},
    {"_ModuleInit", "_ModuleInit", Op::Hook},
    {"_ModuleFini", "_ModuleFini", Op::Hook},
    // Start-up, panel, part numbers, CG, surface areas.
    {"Init", "Init", Op::Insert},
    {"Update", "Update", Op::Insert},
    {"UpdateGUIController", "", Op::NoOp},
    {"GetPanelR", "GetPanel{}", Op::Insert, 0},
    {"GetPanelG", "GetPanel{}", Op::Insert, 1},
    {"GetPanelB", "GetPanel{}", Op::Insert, 2},
    {"GetPanelA", "GetPanel{}", Op::Insert, 3},
    {"GetPanelAlphaGradationTop", "GetPanelAlphaGradation{}", Op::Insert, 0},
    {"SetPanelAlphaGradationBottom", "SetPanelAlphaGradation{}", Op::Insert, 1},
    {"GetPanelAlphaGradationLeft", "GetPanelAlphaGradation{}", Op::Insert, 2},
    {"SetPanelAlphaGradationRight", "SetPanelAlphaGradation{}", Op::Insert, 3},
    {"CreateUserPartsNumber", "CreateUserPartsNumber", Op::Insert},
    {"GetFreeSystemPartsNumberNotSaved", "GetFreeSystemPartsNumberNotSaved", Op::Insert},
    {"SetPartsCG", "SetPartsCG", Op::Insert},
    {"GetPartsCGName", "GetPartsCGName", Op::Insert},
    {"SetPartsCGSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetPartsFlatSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetPartsConstructionSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetLoopCG", "SetLoopCG", Op::General},
    {"Parts_SetPartsFontEdgeWeight", "SetPartsFontEdgeWeight", Op::General},
    {"Parts_GetTextLineSpace", "Parts_GetTextLineSpace", Op::Insert},
    // Text spacing, gauges, numerals, flash, FLAT.
    {"Parts_SetTextCharSpace", "SetTextCharSpace", Op::General},
    {"SuspendTexture", "", Op::NoOp},
    {"ResumeTexture", "", Op::NoOp},
    {"Parts_SetTextUseFloatCoordinates", "", Op::NoOp},
    {"Parts_SetTextUseVerticalHinting", "", Op::NoOp},
    {"Parts_SetHGaugeCG", "SetHGaugeCG", Op::General},
    {"SetHGaugeRate", "SetHGaugeRate", Op::Insert},
    {"Parts_SetHGaugeRate", "Parts_SetHGaugeRate", Op::Insert},
    {"Parts_SetNumeralLength", "SetNumeralLength", Op::General},
    {"ExistsFlashFile", "ExistsFlashFile", Op::Insert},
    {"Parts_ExistsFlatFile", "Parts_ExistsFlatFile", Op::Insert},
    // Construction process, text commands, movies, release.
    {"AddDrawCutCGToPartsConstructionProcess", "AddDrawCutCGToPartsConstructionProcess", Op::Insert},
    {"Parts_AddDrawCutCGToPartsConstructionProcess", "Parts_AddDrawCutCGToPartsConstructionProcess", Op::Insert},
    {"Parts_AddDrawTextToPartsConstructionProcess", "AddDrawTextToPartsConstructionProcess", Op::General},
    {"Parts_AddOnlyAlphaTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::General},
    {"Parts_AddOnlyAlphaTextToPartsConstructionProcess2", "Parts_AddAlphaBlendTextToPartsConstructionProcess2",
     Op::General},
    {"CreatePartsMovie", "CreatePartsMovie", Op::Insert},
    {"GetPartsMovieCurrentTime", "GetPartsMovieCurrentTime", Op::Insert},
    {"Release", "ReleaseParts", Op::General},
    {"ReleaseAllWithoutSystem", "ReleaseAllWithoutSystem", Op::Insert},
    // Properties and their component twins.
    {"SetPos", "SetPos", Op::Insert},
    {"SetComponentPosZ", "SetZ", Op::General},
    {"SetComponentMulColor", "SetMultiplyColor", Op::General},
    {"GetComponentPosZ", "GetPartsZ", Op::General},
    {"SetComponentOriginPosMode", "SetPartsOriginPosMode", Op::General},
    {"AddComponentMotionAlpha", "AddMotionAlpha", Op::General},
    // Motions, input, transforms.
    {"AddMotionSound", "AddMotionSound", Op::Insert},
    {"BeginMotion", "BeginMotion", Op::General},
    {"IsMotion", "IsMotion", Op::General},
    {"EndInput", "EndInput", Op::General},
    {"EndMotion", "EndMotion", Op::Insert},
    {"GetClickNumber", "GetClickPartsNumber", Op::General},
    {"SetComponentRotateZ", "SetPartsRotateZ", Op::General},
    {"GetComponentReverseLR", "GetComponentReverseLR", Op::General, 0},
    {"GetComponentReverseTB", "GetComponentReverseLR", Op::General, 1},
    {"SetComponentReverseLR", "SetComponentReverseLR", Op::General, 0},
    {"SetComponentReverseTB", "SetComponentReverseLR", Op::General, 1},
    {"GetComponentRotateZ", "GetComponentRotateZ", Op::Insert},
    {"Parts_IsCursorIn", "IsCursorIn", Op::General},
    // Thumbnails, saving, controllers; flags and motion CG.
    {"Parts_SetThumbnailMode", "SetThumbnailMode", Op::General},
    {"SetEnableSpeedUp", "SetEnableSpeedUp", Op::Insert},
    {"IsEnableSpeedUp", "IsEnableSpeedUp", Op::Insert},
    {"AddMotionCG", "AddMotionCG", Op::General},
    {"ReleaseActivity", "ReleaseActivity", Op::Insert},
    // Activity and message window with the marks.
    {"CreateActivity", "CreateActivity", Op::Insert},
    {"GetActivityEndKey", "GetActivityEndKey", Op::Insert},
    {"GetMessageWindowInactiveMultipleColorR", "GetMessageWindowInactiveMultipleColorR", Op::General, 0},
    {"GetMessageWindowInactiveMultipleColorG", "GetMessageWindowInactiveMultipleColorR", Op::General, 1},
    {"GetMessageWindowInactiveMultipleColorB", "GetMessageWindowInactiveMultipleColorR", Op::General, 2},
    {"GetKeyWaitFlatName", "GetKeyWaitFlatName", Op::Insert},
    {"SetModeMarkCGName", "Set{}CGName", Op::General, kSlotFromArgument, 2},
    {"GetModeMarkFlatName", "Get{}FlatName", Op::General, kSlotFromArgument, 2},
    {"GetModeMarkPosY", "Get{}Pos{}", Op::General, kSlotFromArgument, 1},
    {"IsModeMarkShow", "Is{}Show", Op::General, kSlotFromArgument},
    {"SetKeyWaitCGName", "Set{}CGName", Op::General, 2, 1},
    {"GetKeyWaitPosZ", "Get{}Pos{}", Op::General, 2, 2},
    {"SetKeyWaitShow", "Set{}Show", Op::General, 2, 1},
    {"IsKeyWaitShow", "Is{}Show", Op::General, 2},
    {"GetMessageWindowRubyLineSpace", "GetMessageWindowRubyLineSpace", Op::Insert},
    // Numerals, user components, areas, gauges, clip areas.
    {"SetMotionData", "SetMotionData", Op::Insert},
    {"GetMotionEndFrame", "GetMotionBeginFrame", Op::Insert},
    {"GetConstructionSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetFlatSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"Parts_SetNumeralFont", "SetNumeralFont", Op::General},
    {"IsNumerarlFullPitch", "IsNumerarlFullPitch", Op::Insert},
    {"Parts_GetHGaugeCG", "Parts_Get{}GaugeCG", Op::General, 0},
    {"Parts_GetVGaugeDenominator", "Parts_Get{}GaugeDenominator", Op::General, 1},
    {"Parts_SetHGaugeReverse", "Parts_Set{}GaugeReverse", Op::General, 0},
    {"Parts_IsHGaugeReverse", "Parts_Is{}GaugeReverse", Op::General, 0},
    {"Parts_SetVGaugeReverse", "Parts_Set{}GaugeReverse", Op::General, 1},
    {"Parts_IsVGaugeReverse", "Parts_Is{}GaugeReverse", Op::General, 1},
    {"GetComponentClipAreaPosX", "GetComponentClipAreaPosX", Op::General, 0},
    {"GetComponentClipAreaPosY", "GetComponentClipAreaPosX", Op::General, 1},
    {"GetComponentClipAreaPosWidth", "GetComponentClipAreaPosX", Op::General, 2},
    {"GetComponentClipAreaPosHeight", "GetComponentClipAreaPosX", Op::General, 3},
    {"Parts_GetPartsSize", "Parts_GetPartsSize", Op::Insert},
    // Widgets: directions, fields and stubs.
    {"SetButtonSize", "SetButtonSize", Op::General},
    {"SetVScrollbarSize", "Set{}ScrollbarSize", Op::General, 1},
    {"SetHScrollbarLeftWidth", "Set{}ScrollbarUpHeight", Op::General, 0},
    {"GetVScrollbarUpHeight", "Get{}Scrollbar{}:int", Op::General, 1, 0},
    {"GetHScrollbarLeftWidth", "Get{}Scrollbar{}:int", Op::General, 0, 0},
    {"GetHScrollbarMoveSizeByButton", "Get{}Scrollbar{}:int", Op::General, 0, 5},
    {"GetVScrollbarScrollRate", "Get{}ScrollbarScrollRate", Op::General, 1},
    {"GetHScrollbarOverrideRightFlatName", "Get{}Scrollbar{}:name", Op::General, 0, 13},
    {"GetVSliderBarScrollPos", "Get{}SliderBar{}:int", Op::General, 1, 4},
    {"GetHSliderBarOverrideBGFlatName", "Get{}SliderBar{}:name", Op::General, 0, 15},
    {"SetVSliderTotalSizeLinkNumber", "", Op::NoOp},
    {"GetHSliderViewSizeLinkNumber", "", Op::ConstInt, -1},
    {"GetMultiTextBoxReadOnlyBGB", "GetTextBoxReadOnlyBGR", Op::General},
    {"GetMultiTextBoxFrameG", "GetTextBoxFrameR", Op::General},
    {"SetMultiTextBoxFrameColor", "SetTextBoxReadOnlyBGColor", Op::General},
    {"IsMultiTextBoxHScrollShow", "IsMultiTextBoxVScrollShow", Op::General},
    {"GetComponentAbsoluteMaxPosZ", "GetComponentAbsoluteMaxPosZ", Op::General},
    // The last rows.
    {"ReleaseMessage", "ReleaseMessage", Op::Insert},
    {"SetLayoutBoxReturn", "SetLayoutBoxReturn", Op::Insert},
    {"GetLayoutBoxReturnSize", "GetLayoutBoxReturnSize", Op::Insert},
    {"Parts_SetPartsCG", "Parts_SetPartsCG", Op::Insert},
    {"Parts_GetPartsCGName", "Parts_GetPartsCGName", Op::Insert},
};

// The first stretch of the function table whole, in its order: start-up and
// input, the panel, part numbers and CG, surface areas, text and fonts. None
// of these names comes anywhere else, so they stand one after another.
const Row kStartRows[] = {
    {"Init", "Init", Op::Insert},
    {"Update", "Update", Op::Insert},
    {"UpdateGUIController", "", Op::NoOp},
    {"Parts_GetPartsCGDeform", "Parts_GetPartsCGDeform", Op::Insert},
    {"SetEnableInput", "SetEnableInput", Op::Insert},
    {"IsEnableInput", "IsEnableInput", Op::Insert},
    {"Parts_GetPartsConstructionProcessCount", "Parts_GetPartsConstructionProcessCount", Op::Insert},
    {"SetEnableInputProcess", "SetEnableInputProcess", Op::Insert},
    {"IsEnableInputProcess", "IsEnableInputProcess", Op::Insert},
    {"SetPanelColor", "SetPanelColor", Op::Insert},
    {"SetPanelSize", "SetPanelSize", Op::Insert},
    {"GetPanelR", "GetPanel{}", Op::Insert, 0},
    {"GetPanelG", "GetPanel{}", Op::Insert, 1},
    {"GetPanelB", "GetPanel{}", Op::Insert, 2},
    {"GetPanelA", "GetPanel{}", Op::Insert, 3},
    {"GetPanelAlphaGradationTop", "GetPanelAlphaGradation{}", Op::Insert, 0},
    {"SetPanelAlphaGradationTop", "SetPanelAlphaGradation{}", Op::Insert, 0},
    {"GetPanelAlphaGradationBottom", "GetPanelAlphaGradation{}", Op::Insert, 1},
    {"SetPanelAlphaGradationBottom", "SetPanelAlphaGradation{}", Op::Insert, 1},
    {"GetPanelAlphaGradationLeft", "GetPanelAlphaGradation{}", Op::Insert, 2},
    {"SetPanelAlphaGradationLeft", "SetPanelAlphaGradation{}", Op::Insert, 2},
    {"GetPanelAlphaGradationRight", "GetPanelAlphaGradation{}", Op::Insert, 3},
    {"SetPanelAlphaGradationRight", "SetPanelAlphaGradation{}", Op::Insert, 3},
    {"Parts_SetWheelable", "Parts_SetWheelable", Op::Insert},
    {"CreateUserPartsNumber", "CreateUserPartsNumber", Op::Insert},
    {"ReleaseUserPartsNumber", "ReleaseUserPartsNumber", Op::Insert},
    {"GetFreeSystemPartsNumber", "GetFreeSystemPartsNumber", Op::Insert},
    {"GetFreeSystemPartsNumberNotSaved", "GetFreeSystemPartsNumberNotSaved", Op::Insert},
    {"IsExistParts", "IsExistParts", Op::Insert},
    {"SetPartsCG", "SetPartsCG", Op::Insert},
    {"GetPartsCGName", "GetPartsCGName", Op::Insert},
    {"SetPartsCGSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"SetLoopCGSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"SetPartsTextSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"SetHGaugeSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"SetVGaugeSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"SetNumeralSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"SetPartsConstructionSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetPartsCGSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetLoopCGSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetPartsTextSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetHGaugeSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetVGaugeSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetNumeralSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetPartsFlatSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"Parts_SetPartsConstructionSurfaceArea", "SetPartsCGSurfaceArea", Op::General},
    {"SetLoopCG", "SetLoopCG", Op::General},
    {"Parts_SetLoopCG", "SetLoopCG", Op::General},
    {"SetText", "SetText", Op::General},
    {"Parts_SetText", "SetText", Op::General},
    {"AddPartsText", "AddPartsText", Op::General},
    {"Parts_AddPartsText", "AddPartsText", Op::General},
    {"SetFont", "SetFont", Op::General},
    {"Parts_SetFont", "SetFont", Op::General},
    {"SetPartsFontType", "SetPartsFontType", Op::General},
    {"Parts_SetPartsFontType", "SetPartsFontType", Op::General},
    {"SetPartsFontSize", "SetPartsFontSize", Op::General},
    {"Parts_SetPartsFontSize", "SetPartsFontSize", Op::General},
    {"SetPartsFontColor", "SetPartsFontColor", Op::General},
    {"Parts_SetPartsFontColor", "SetPartsFontColor", Op::General},
    {"SetPartsFontBoldWeight", "SetPartsFontBoldWeight", Op::General},
    {"Parts_SetPartsFontBoldWeight", "SetPartsFontBoldWeight", Op::General},
    {"SetPartsFontEdgeColor", "SetPartsFontEdgeColor", Op::General},
    {"Parts_SetPartsFontEdgeColor", "SetPartsFontEdgeColor", Op::General},
    {"SetPartsFontEdgeWeight", "SetPartsFontEdgeWeight", Op::General},
    {"Parts_SetPartsFontEdgeWeight", "SetPartsFontEdgeWeight", Op::General},
    {"GetPartsTextFontProperty", "GetPartsTextFontProperty", Op::Insert},
    {"Parts_StopSwipe", "Parts_StopSwipe", Op::Insert},
    {"Parts_GetTextCharSpace", "Parts_GetTextCharSpace", Op::Insert},
    {"Parts_GetTextLineSpace", "Parts_GetTextLineSpace", Op::Insert},
};

// The next stretch whole: text spacing, gauges, numerals, detection sizes,
// flash and FLAT. Pairs share a body and take the routed add; single names
// take the plain insert.
const Row kContentRows[] = {
    {"SetTextCharSpace", "SetTextCharSpace", Op::General},
    {"Parts_SetTextCharSpace", "SetTextCharSpace", Op::General},
    {"SetTextLineSpace", "SetTextLineSpace", Op::General},
    {"Parts_SetTextLineSpace", "SetTextLineSpace", Op::General},
    {"Parts_SetTextCharSpaceFloat", "Parts_SetTextCharSpaceFloat", Op::Insert},
    {"Parts_SetTextScaleX", "Parts_SetTextScaleX", Op::Insert},
    {"Parts_SetTextSpaceScaleX", "Parts_SetTextSpaceScaleX", Op::Insert},
    {"SuspendTexture", "", Op::NoOp},
    {"ResumeTexture", "", Op::NoOp},
    {"Parts_SetTextUseFloatCoordinates", "", Op::NoOp},
    {"Parts_SetTextUseVerticalHinting", "", Op::NoOp},
    {"Parts_GetTextPos", "Parts_GetTextPos", Op::Insert},
    {"Parts_SetTextPos", "Parts_SetTextPos", Op::Insert},
    {"Parts_SetTextXOffset", "Parts_SetTextXOffset", Op::Insert},
    {"SetHGaugeCG", "SetHGaugeCG", Op::General},
    {"Parts_SetHGaugeCG", "SetHGaugeCG", Op::General},
    {"SetHGaugeRate", "SetHGaugeRate", Op::Insert},
    {"Parts_SetHGaugeRate", "Parts_SetHGaugeRate", Op::Insert},
    {"SetVGaugeCG", "SetVGaugeCG", Op::General},
    {"Parts_SetVGaugeCG", "SetVGaugeCG", Op::General},
    {"SetVGaugeRate", "SetVGaugeRate", Op::Insert},
    {"Parts_SetVGaugeRate", "Parts_SetVGaugeRate", Op::Insert},
    {"SetNumeralCG", "SetNumeralCG", Op::General},
    {"Parts_SetNumeralCG", "SetNumeralCG", Op::General},
    {"SetNumeralLinkedCGNumberWidthWidthList", "SetNumeralLinkedCGNumberWidthWidthList", Op::General},
    {"Parts_SetNumeralLinkedCGNumberWidthWidthList", "SetNumeralLinkedCGNumberWidthWidthList", Op::General},
    {"SetNumeralNumber", "SetNumeralNumber", Op::General},
    {"Parts_SetNumeralNumber", "SetNumeralNumber", Op::General},
    {"SetNumeralShowComma", "SetNumeralShowComma", Op::General},
    {"Parts_SetNumeralShowComma", "SetNumeralShowComma", Op::General},
    {"SetNumeralSpace", "SetNumeralSpace", Op::General},
    {"Parts_SetNumeralSpace", "SetNumeralSpace", Op::General},
    {"SetNumeralLength", "SetNumeralLength", Op::General},
    {"Parts_SetNumeralLength", "SetNumeralLength", Op::General},
    {"SetPartsRectangleDetectionSize", "SetPartsRectangleDetectionSize", Op::General},
    {"Parts_SetPartsRectangleDetectionSize", "SetPartsRectangleDetectionSize", Op::General},
    {"SetPartsCGDetectionSize", "SetPartsCGDetectionSize", Op::General},
    {"Parts_SetPartsCGDetectionSize", "SetPartsCGDetectionSize", Op::General},
    {"SetPartsFlash", "SetPartsFlash", Op::Insert},
    {"IsPartsFlashEnd", "IsPartsFlashEnd", Op::Insert},
    {"GetPartsFlashCurrentFrameNumber", "GetPartsFlashCurrentFrameNumber", Op::Insert},
    {"BackPartsFlashBeginFrame", "BackPartsFlashBeginFrame", Op::Insert},
    {"StepPartsFlashFinalFrame", "StepPartsFlashFinalFrame", Op::Insert},
    {"SetPartsFlashAndStop", "SetPartsFlashAndStop", Op::Insert},
    {"StopPartsFlash", "StopPartsFlash", Op::Insert},
    {"StartPartsFlash", "StartPartsFlash", Op::Insert},
    {"GoFramePartsFlash", "GoFramePartsFlash", Op::Insert},
    {"GetPartsFlashEndFrame", "GetPartsFlashEndFrame", Op::Insert},
    {"ExistsFlashFile", "ExistsFlashFile", Op::Insert},
    {"Parts_ChangeFlatCG", "Parts_ChangeFlatCG", Op::Insert},
    {"Parts_SetPartsFlat", "Parts_SetPartsFlat", Op::Insert},
    {"Parts_SetPartsFlatThread", "Parts_SetPartsFlatThread", Op::Insert},
    {"Parts_SetPartsCGThread", "Parts_SetPartsCGThread", Op::Insert},
    {"Parts_BuildPartsConstructionProcessThread", "Parts_BuildPartsConstructionProcessThread", Op::Insert},
    {"Parts_IsThreadLoading", "Parts_IsThreadLoading", Op::Insert},
    {"IsExistWorkerThread", "IsExistWorkerThread", Op::Insert},
    {"Parts_IsPartsFlatEnd", "Parts_IsPartsFlatEnd", Op::Insert},
    {"Parts_GetPartsFlatCurrentFrameNumber", "Parts_GetPartsFlatCurrentFrameNumber", Op::Insert},
    {"Parts_BackPartsFlatBeginFrame", "Parts_BackPartsFlatBeginFrame", Op::Insert},
    {"Parts_StepPartsFlatFinalFrame", "Parts_StepPartsFlatFinalFrame", Op::Insert},
    {"Parts_SetPartsFlatAndStop", "Parts_SetPartsFlatAndStop", Op::Insert},
    {"Parts_StopPartsFlat", "Parts_StopPartsFlat", Op::Insert},
    {"Parts_StartPartsFlat", "Parts_StartPartsFlat", Op::Insert},
    {"Parts_GoFramePartsFlat", "Parts_GoFramePartsFlat", Op::Insert},
    {"Parts_GetPartsFlatEndFrame", "Parts_GetPartsFlatEndFrame", Op::Insert},
    {"SetFlatFPSRate", "SetFlatFPSRate", Op::Insert},
    {"GetFlatFPSRate", "GetFlatFPSRate", Op::Insert},
    {"GetFlatFPS", "GetFlatFPS", Op::Insert},
    {"Parts_ExistsFlatFile", "Parts_ExistsFlatFile", Op::Insert},
};

// The construction-process stretch whole, then the text commands, 3-D layer
// ids, parts movies and releases that follow it.
const Row kConstructionRows[] = {
    {"ClearPartsConstructionProcess", "ClearPartsConstructionProcess", Op::General},
    {"Parts_ClearPartsConstructionProcess", "ClearPartsConstructionProcess", Op::General},
    {"AddCreateToPartsConstructionProcess", "AddCreateToPartsConstructionProcess", Op::General},
    {"Parts_AddCreateToPartsConstructionProcess", "AddCreateToPartsConstructionProcess", Op::General},
    {"AddCreatePixelOnlyToPartsConstructionProcess", "AddCreatePixelOnlyToPartsConstructionProcess", Op::General},
    {"Parts_AddCreatePixelOnlyToPartsConstructionProcess", "AddCreatePixelOnlyToPartsConstructionProcess", Op::General},
    {"AddCreateCGToProcess", "AddCreateCGToProcess", Op::General},
    {"Parts_AddCreateCGToProcess", "AddCreateCGToProcess", Op::General},
    {"AddFillToPartsConstructionProcess", "AddFillToPartsConstructionProcess", Op::General},
    {"Parts_AddFillToPartsConstructionProcess", "AddFillToPartsConstructionProcess", Op::General},
    {"AddFillAlphaColorToPartsConstructionProcess", "AddFillAlphaColorToPartsConstructionProcess", Op::General},
    {"Parts_AddFillAlphaColorToPartsConstructionProcess", "AddFillAlphaColorToPartsConstructionProcess", Op::General},
    {"AddFillAMapToPartsConstructionProcess", "AddFillAMapToPartsConstructionProcess", Op::General},
    {"Parts_AddFillAMapToPartsConstructionProcess", "AddFillAMapToPartsConstructionProcess", Op::General},
    {"AddFillWithAlphaToPartsConstructionProcess", "AddFillWithAlphaToPartsConstructionProcess", Op::General},
    {"Parts_AddFillWithAlphaToPartsConstructionProcess", "AddFillWithAlphaToPartsConstructionProcess", Op::General},
    {"AddDrawRectToPartsConstructionProcess", "AddDrawRectToPartsConstructionProcess", Op::General},
    {"Parts_AddDrawRectToPartsConstructionProcess", "AddDrawRectToPartsConstructionProcess", Op::General},
    {"Parts_AddDrawLineToPartsConstructionProcess", "Parts_AddDrawLineToPartsConstructionProcess", Op::Insert},
    {"AddDrawCutCGToPartsConstructionProcess", "AddDrawCutCGToPartsConstructionProcess", Op::Insert},
    {"AddCopyCutCGToPartsConstructionProcess", "AddCopyCutCGToPartsConstructionProcess", Op::Insert},
    {"Parts_AddDrawCutCGToPartsConstructionProcess", "Parts_AddDrawCutCGToPartsConstructionProcess", Op::Insert},
    {"Parts_AddCopyCutCGToPartsConstructionProcess", "Parts_AddCopyCutCGToPartsConstructionProcess", Op::Insert},
    {"AddGrayFilterToPartsConstructionProcess", "AddGrayFilterToPartsConstructionProcess", Op::General},
    {"Parts_AddGrayFilterToPartsConstructionProcess", "AddGrayFilterToPartsConstructionProcess", Op::General},
    {"AddAddFilterToPartsConstructionProcess", "AddAddFilterToPartsConstructionProcess", Op::General},
    {"Parts_AddAddFilterToPartsConstructionProcess", "AddAddFilterToPartsConstructionProcess", Op::General},
    {"AddMulFilterToPartsConstructionProcess", "AddMulFilterToPartsConstructionProcess", Op::General},
    {"Parts_AddMulFilterToPartsConstructionProcess", "AddMulFilterToPartsConstructionProcess", Op::General},
    {"AddFillGradationHorizonToPartsConstructionProcess", "AddFillGradationHorizonToPartsConstructionProcess",
     Op::General},
    {"Parts_AddFillGradationHorizonToPartsConstructionProcess", "AddFillGradationHorizonToPartsConstructionProcess",
     Op::General},
    {"BuildPartsConstructionProcess", "BuildPartsConstructionProcess", Op::General},
    {"Parts_BuildPartsConstructionProcess", "BuildPartsConstructionProcess", Op::General},
    {"AddDrawTextToPartsConstructionProcess", "AddDrawTextToPartsConstructionProcess", Op::General},
    {"Parts_AddDrawTextToPartsConstructionProcess", "AddDrawTextToPartsConstructionProcess", Op::General},
    {"Parts_AddDrawTextToPartsConstructionProcess2", "Parts_AddDrawTextToPartsConstructionProcess2", Op::Insert},
    {"Parts_AddCopyTextToPartsConstructionProcess2", "Parts_AddCopyTextToPartsConstructionProcess2", Op::Insert},
    {"AddCopyTextToPartsConstructionProcess", "AddCopyTextToPartsConstructionProcess", Op::General},
    {"Parts_AddCopyTextToPartsConstructionProcess", "AddCopyTextToPartsConstructionProcess", Op::General},
    {"AddAlphaBlendTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::General},
    {"Parts_AddAlphaBlendTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::General},
    {"AddOnlyAlphaTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::General},
    {"Parts_AddOnlyAlphaTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::General},
    {"Parts_AddAlphaBlendTextToPartsConstructionProcess2", "Parts_AddAlphaBlendTextToPartsConstructionProcess2",
     Op::General},
    {"Parts_AddOnlyAlphaTextToPartsConstructionProcess2", "Parts_AddAlphaBlendTextToPartsConstructionProcess2",
     Op::General},
    {"Parts_CreateParts3DLayerPluginID", "Parts_CreateParts3DLayerPluginID", Op::Insert},
    {"Parts_GetParts3DLayerPluginID", "Parts_GetParts3DLayerPluginID", Op::Insert},
    {"Parts_ReleaseParts3DLayerPluginID", "Parts_ReleaseParts3DLayerPluginID", Op::Insert},
    {"CreatePartsMovie", "CreatePartsMovie", Op::Insert},
    {"ReleasePartsMovie", "ReleasePartsMovie", Op::Insert},
    {"PlayPartsMovie", "PlayPartsMovie", Op::Insert},
    {"SetMovieTime", "SetMovieTime", Op::Insert},
    {"IsEndPartsMovie", "IsEndPartsMovie", Op::Insert},
    {"GetPartsMovieEndTime", "GetPartsMovieEndTime", Op::Insert},
    {"GetPartsMovieCurrentTime", "GetPartsMovieCurrentTime", Op::Insert},
    {"ReleaseParts", "ReleaseParts", Op::General},
    {"Release", "ReleaseParts", Op::General},
    {"ReleaseAllParts", "ReleaseAllParts", Op::Insert},
    {"ReleaseAllPartsWithoutSystem", "ReleaseAllPartsWithoutSystem", Op::Insert},
    {"ReleaseAllWithoutSystem", "ReleaseAllWithoutSystem", Op::Insert},
};

// Part properties with their component twins, getters, input state, parents,
// groups, links and the first motions.
const Row kPropertyRows[] = {
    {"SetPos", "SetPos", Op::Insert},
    {"SetZ", "SetZ", Op::General},
    {"SetComponentPosZ", "SetZ", Op::General},
    {"SetShow", "SetShow", Op::General},
    {"SetComponentShow", "SetShow", Op::General},
    {"SetAlpha", "SetAlpha", Op::General},
    {"SetComponentAlpha", "SetAlpha", Op::General},
    {"SetPartsDrawFilter", "SetPartsDrawFilter", Op::General},
    {"SetComponentDrawFilter", "SetPartsDrawFilter", Op::General},
    {"SetAddColor", "SetAddColor", Op::General},
    {"SetComponentAddColor", "SetAddColor", Op::General},
    {"SetComponentSubColorMode", "SetComponentSubColorMode", Op::Insert},
    {"IsComponentSubColorMode", "IsComponentSubColorMode", Op::Insert},
    {"SetMultiplyColor", "SetMultiplyColor", Op::General},
    {"SetComponentMulColor", "SetMultiplyColor", Op::General},
    {"Parts_SetComment", "Parts_SetComment", Op::Insert},
    {"Parts_GetComment", "Parts_GetComment", Op::Insert},
    {"SetEventID", "SetEventID", Op::Insert},
    {"GetMessageUniqueID", "GetMessageUniqueID", Op::Insert},
    {"Parts_SetUpdateLookAtPos", "Parts_SetUpdateLookAtPos", Op::Insert},
    {"Parts_IsUpdateLookAtPos", "Parts_IsUpdateLookAtPos", Op::Insert},
    {"SetPassCursor", "SetPassCursor", Op::General},
    {"Parts_SetPassCursor", "SetPassCursor", Op::General},
    {"SetClickable", "SetClickable", Op::General},
    {"Parts_SetClickable", "SetClickable", Op::General},
    {"Parts_SetDrag", "Parts_SetDrag", Op::Insert},
    {"SetSpeedupRateByMessageSkip", "SetSpeedupRateByMessageSkip", Op::General},
    {"SetComponentSpeedupRateByMessageSkip", "SetSpeedupRateByMessageSkip", Op::General},
    {"GetComponentSpeedupRateByMessageSkip", "GetComponentSpeedupRateByMessageSkip", Op::Insert},
    {"GetPartsX", "GetPartsX", Op::Insert},
    {"GetPartsY", "GetPartsY", Op::Insert},
    {"GetPartsZ", "GetPartsZ", Op::General},
    {"GetComponentPosZ", "GetPartsZ", Op::General},
    {"GetPartsShow", "GetPartsShow", Op::General},
    {"IsComponentShow", "GetPartsShow", Op::General},
    {"GetPartsAlpha", "GetPartsAlpha", Op::General},
    {"GetComponentAlpha", "GetPartsAlpha", Op::General},
    {"GetPartsPassCursor", "GetPartsPassCursor", Op::General},
    {"Parts_GetPartsPassCursor", "GetPartsPassCursor", Op::General},
    {"GetPartsClickable", "GetPartsClickable", Op::General},
    {"Parts_GetPartsClickable", "GetPartsClickable", Op::General},
    {"GetPartsUpperLeftPosX", "GetPartsUpperLeftPosX", Op::Insert},
    {"GetPartsUpperLeftPosY", "GetPartsUpperLeftPosY", Op::Insert},
    {"Parts_GetPartsUpperLeftPosX", "Parts_GetPartsUpperLeftPosX", Op::Insert},
    {"Parts_GetPartsUpperLeftPosY", "Parts_GetPartsUpperLeftPosY", Op::Insert},
    {"GetPartsWidth", "GetPartsWidth", Op::General},
    {"Parts_GetPartsWidth", "GetPartsWidth", Op::General},
    {"GetPartsHeight", "GetPartsHeight", Op::General},
    {"Parts_GetPartsHeight", "GetPartsHeight", Op::General},
    {"SetInputState", "SetInputState", Op::General},
    {"Parts_SetInputState", "SetInputState", Op::General},
    {"GetInputState", "GetInputState", Op::General},
    {"Parts_GetInputState", "GetInputState", Op::General},
    {"SetPartsOriginPosMode", "SetPartsOriginPosMode", Op::General},
    {"SetComponentOriginPosMode", "SetPartsOriginPosMode", Op::General},
    {"GetPartsOriginPosMode", "GetPartsOriginPosMode", Op::General},
    {"GetComponentOriginPosMode", "GetPartsOriginPosMode", Op::General},
    {"SetParentPartsNumber", "SetParentPartsNumber", Op::General},
    {"Parts_SetParentPartsNumber", "SetParentPartsNumber", Op::General},
    {"SetPartsGroupNumber", "SetPartsGroupNumber", Op::Insert},
    {"SetPartsGroupDecideOnCursor", "SetPartsGroupDecideOnCursor", Op::Insert},
    {"SetPartsGroupDecideClick", "SetPartsGroupDecideClick", Op::Insert},
    {"SetOnCursorShowLinkPartsNumber", "SetOnCursorShowLinkPartsNumber", Op::General},
    {"Parts_SetOnCursorShowLinkPartsNumber", "SetOnCursorShowLinkPartsNumber", Op::General},
    {"SetPartsMessageWindowShowLink", "SetPartsMessageWindowShowLink", Op::General},
    {"SetComponentMessageWindowShowLink", "SetPartsMessageWindowShowLink", Op::General},
    {"GetPartsMessageWindowShowLink", "GetPartsMessageWindowShowLink", Op::General},
    {"IsComponentMessageWindowShowLink", "GetPartsMessageWindowShowLink", Op::General},
    {"SetComponentMessageWindowEffectLink", "SetComponentMessageWindowEffectLink", Op::Insert},
    {"IsComponentMessageWindowEffectLink", "IsComponentMessageWindowEffectLink", Op::Insert},
    {"AddMotionPos", "AddMotionPos", Op::Insert},
    {"AddComponentMotionPos", "AddComponentMotionPos", Op::Insert},
    {"AddMotionAlpha", "AddMotionAlpha", Op::General},
    {"AddComponentMotionAlpha", "AddMotionAlpha", Op::General},
};

// Motions, input, transforms and component properties.
const Row kMotionRows[] = {
    {"AddMotionHGaugeRate", "AddMotionHGaugeRate", Op::General},
    {"AddComponentMotionHGaugeRate", "AddMotionHGaugeRate", Op::General},
    {"AddMotionVGaugeRate", "AddMotionVGaugeRate", Op::General},
    {"AddComponentMotionVGaugeRate", "AddMotionVGaugeRate", Op::General},
    {"AddMotionNumeralNumber", "AddMotionNumeralNumber", Op::General},
    {"AddComponentMotionNumeralNumber", "AddMotionNumeralNumber", Op::General},
    {"AddMotionMagX", "AddMotionMagX", Op::General},
    {"AddComponentMotionMagX", "AddMotionMagX", Op::General},
    {"AddMotionMagY", "AddMotionMagY", Op::General},
    {"AddComponentMotionMagY", "AddMotionMagY", Op::General},
    {"AddMotionRotateX", "AddMotionRotateX", Op::General},
    {"AddComponentMotionRotateX", "AddMotionRotateX", Op::General},
    {"AddMotionRotateY", "AddMotionRotateY", Op::General},
    {"AddComponentMotionRotateY", "AddMotionRotateY", Op::General},
    {"AddMotionRotateZ", "AddMotionRotateZ", Op::General},
    {"AddComponentMotionRotateZ", "AddMotionRotateZ", Op::General},
    {"AddMotionVibrationSize", "AddMotionVibrationSize", Op::General},
    {"AddComponentMotionVibrationSize", "AddMotionVibrationSize", Op::General},
    {"AddWholeMotionVibrationSize", "AddWholeMotionVibrationSize", Op::Insert},
    {"AddMotionSound", "AddMotionSound", Op::Insert},
    {"SetClickMissSoundNumber", "SetClickMissSoundNumber", Op::Insert},
    {"BeginMotion", "BeginMotion", Op::General},
    {"EndMotion", "EndMotion", Op::Insert},
    {"IsMotion", "IsMotion", Op::General},
    {"SeekEndMotion", "SeekEndMotion", Op::Insert},
    {"UpdateMotionTime", "UpdateMotionTime", Op::Insert},
    {"BeginInput", "BeginInput", Op::Insert},
    {"EndInput", "EndInput", Op::General},
    {"GetClickPartsNumber", "GetClickPartsNumber", Op::General},
    {"GetClickNumber", "GetClickPartsNumber", Op::General},
    {"SetPartsMagX", "SetPartsMagX", Op::General},
    {"SetComponentMagX", "SetPartsMagX", Op::General},
    {"SetPartsMagY", "SetPartsMagY", Op::General},
    {"SetComponentMagY", "SetPartsMagY", Op::General},
    {"SetPartsRotateX", "SetPartsRotateX", Op::General},
    {"SetComponentRotateX", "SetPartsRotateX", Op::General},
    {"SetPartsRotateY", "SetPartsRotateY", Op::General},
    {"SetComponentRotateY", "SetPartsRotateY", Op::General},
    {"SetPartsRotateZ", "SetPartsRotateZ", Op::General},
    {"SetComponentRotateZ", "SetPartsRotateZ", Op::General},
    {"Parts_GetOnCursorShowLinkPartsNumber", "Parts_GetOnCursorShowLinkPartsNumber", Op::Insert},
    {"Parts_GetPartsDrag", "Parts_GetPartsDrag", Op::Insert},
    {"SetComponentTextureFilterType", "SetComponentTextureFilterType", Op::Insert},
    {"GetComponentTextureFilterType", "GetComponentTextureFilterType", Op::Insert},
    {"SetComponentMipmap", "SetComponentMipmap", Op::Insert},
    {"IsComponentMipmap", "IsComponentMipmap", Op::Insert},
    {"Parts_SetPosForRate", "Parts_SetPosForRate", Op::Insert},
    {"Parts_IsPosForRate", "Parts_IsPosForRate", Op::Insert},
    {"Parts_SetResetTimerByChangeInputStatus", "Parts_SetResetTimerByChangeInputStatus", Op::Insert},
    {"Parts_GetResetTimerByChangeInputStatus", "Parts_GetResetTimerByChangeInputStatus", Op::Insert},
    {"GetTextPartsText", "GetTextPartsText", Op::Insert},
    {"GetComponentReverseLR", "GetComponentReverseLR", Op::General, 0},
    {"SetComponentReverseLR", "SetComponentReverseLR", Op::General, 0},
    {"GetComponentReverseTB", "GetComponentReverseLR", Op::General, 1},
    {"SetComponentReverseTB", "SetComponentReverseLR", Op::General, 1},
    {"GetComponentDrawFilter", "GetComponentDrawFilter", Op::Insert},
    {"GetComponentMagX", "GetComponentMagX", Op::Insert},
    {"GetComponentMagY", "GetComponentMagY", Op::Insert},
    {"GetComponentRotateX", "GetComponentRotateX", Op::Insert},
    {"GetComponentRotateY", "GetComponentRotateY", Op::Insert},
    {"GetComponentAlphaClipper", "GetComponentAlphaClipper", Op::Insert},
    {"GetComponentAddColorR", "GetComponentAddColorR", Op::Insert},
    {"GetComponentAddColorG", "GetComponentAddColorG", Op::Insert},
    {"GetComponentAddColorB", "GetComponentAddColorB", Op::Insert},
    {"GetComponentMulColorR", "GetComponentMulColorR", Op::Insert},
    {"GetComponentMulColorG", "GetComponentMulColorG", Op::Insert},
    {"GetComponentMulColorB", "GetComponentMulColorB", Op::Insert},
    {"GetComponentRotateZ", "GetComponentRotateZ", Op::Insert},
    {"SetPartsAlphaClipperPartsNumber", "SetPartsAlphaClipperPartsNumber", Op::General},
    {"SetComponentAlphaClipper", "SetPartsAlphaClipperPartsNumber", Op::General},
    {"Parts_IsPartsPixelDecide", "Parts_IsPartsPixelDecide", Op::Insert},
    {"SetPartsPixelDecide", "SetPartsPixelDecide", Op::General},
    {"Parts_SetPartsPixelDecide", "SetPartsPixelDecide", Op::General},
    {"IsCursorIn", "IsCursorIn", Op::General},
    {"Parts_IsCursorIn", "IsCursorIn", Op::General},
};

// Thumbnails, saving, the back scene, part numbers, controllers.
const Row kSavingRows[] = {
    {"SetThumbnailReductionSize", "SetThumbnailReductionSize", Op::General},
    {"Parts_SetThumbnailReductionSize", "SetThumbnailReductionSize", Op::General},
    {"SaveThumbnail", "SaveThumbnail", Op::Insert},
    {"SetThumbnailMode", "SetThumbnailMode", Op::General},
    {"Parts_SetThumbnailMode", "SetThumbnailMode", Op::General},
    {"Save", "Save", Op::Insert},
    {"SaveWithoutHideParts", "SaveWithoutHideParts", Op::Insert},
    {"Load", "Load", Op::Insert},
    {"GetPartsConstructionProcess", "GetPartsConstructionProcess", Op::Insert},
    {"AddPartsConstructionProcess", "AddPartsConstructionProcess", Op::Insert},
    {"SetWantSaveBackScene", "SetWantSaveBackScene", Op::Insert},
    {"IsWantSaveBackScene", "IsWantSaveBackScene", Op::Insert},
    {"SaveBackScene", "SaveBackScene", Op::Insert},
    {"LoadBackScene", "LoadBackScene", Op::Insert},
    {"ClearBackScene", "ClearBackScene", Op::Insert},
    {"SetShowForBackScene", "SetShowForBackScene", Op::Insert},
    {"SetAlphaForBackScene", "SetAlphaForBackScene", Op::Insert},
    {"SetMulColorForBackScene", "SetMulColorForBackScene", Op::Insert},
    {"SetFontColorForBackScene", "SetFontColorForBackScene", Op::Insert},
    {"PartsFunc", "PartsFunc", Op::Insert},
    {"GetFreeNumber", "GetFreeNumber", Op::Insert},
    {"IsExist", "IsExist", Op::Insert},
    {"AddController", "AddController", Op::Insert},
    {"RemoveController", "RemoveController", Op::Insert},
    {"SetActiveController", "SetActiveController", Op::Insert},
    {"GetActiveController", "GetActiveController", Op::Insert},
    {"MoveController", "MoveController", Op::Insert},
    {"GetControllerIndex", "GetControllerIndex", Op::Insert},
    {"GetControllerID", "GetControllerID", Op::Insert},
    {"GetControllerLength", "GetControllerLength", Op::Insert},
    {"GetSystemOverlayController", "GetSystemOverlayController", Op::Insert},
    {"UpdateComponent", "UpdateComponent", Op::Insert},
    {"SetEnableSpeedUp", "SetEnableSpeedUp", Op::Insert},
};

// Flags, anchors, FLAT queries, layout-box padding, link numbers, motion CG.
// Each name as these rows add it; the four gauge reverse-flag names are added
// again by the numeral sub-table (checked below).
const Row kFlagRows[] = {
    {"IsEnableSpeedUp", "IsEnableSpeedUp", Op::Insert},
    {"Parts_SetLockUpdate", "Parts_SetLockUpdate", Op::Insert},
    {"Parts_IsLockUpdate", "Parts_IsLockUpdate", Op::Insert},
    {"Parts_SetAnchor", "Parts_SetAnchor", Op::Insert},
    {"Parts_IsAnchorTop", "Parts_IsAnchorTop", Op::Insert},
    {"Parts_IsAnchorBottom", "Parts_IsAnchorBottom", Op::Insert},
    {"Parts_IsAnchorLeft", "Parts_IsAnchorLeft", Op::Insert},
    {"Parts_IsAnchorRight", "Parts_IsAnchorRight", Op::Insert},
    {"Parts_FixText", "Parts_FixText", Op::Insert},
    {"Parts_IsFixedText", "Parts_IsFixedText", Op::Insert},
    {"GetComponentAbsolutePos", "GetComponentAbsolutePos", Op::Insert},
    {"Parts_SetHGaugeReverse", "Parts_SetHGaugeReverse", Op::Insert},
    {"Parts_IsHGaugeReverse", "Parts_IsHGaugeReverse", Op::Insert},
    {"Parts_SetVGaugeReverse", "Parts_SetVGaugeReverse", Op::Insert},
    {"Parts_IsVGaugeReverse", "Parts_IsVGaugeReverse", Op::Insert},
    {"Parts_IsPartsFlatStop", "Parts_IsPartsFlatStop", Op::Insert},
    {"Parts_GetFlatFrame", "Parts_GetFlatFrame", Op::Insert},
    {"GetFlatGameViewWidth", "GetFlatGameViewWidth", Op::Insert},
    {"GetFlatGameViewHeight", "GetFlatGameViewHeight", Op::Insert},
    {"SetLayoutBoxPadding", "SetLayoutBoxPadding", Op::Insert},
    {"GetLayoutBoxPaddingTop", "GetLayoutBoxPaddingTop", Op::Insert},
    {"GetLayoutBoxPaddingBottom", "GetLayoutBoxPaddingBottom", Op::Insert},
    {"GetLayoutBoxPaddingLeft", "GetLayoutBoxPaddingLeft", Op::Insert},
    {"GetLayoutBoxPaddingRight", "GetLayoutBoxPaddingRight", Op::Insert},
    {"SetComponentScrollPosXLinkNumber", "SetComponentScrollPosXLinkNumber", Op::Insert},
    {"SetComponentScrollPosYLinkNumber", "SetComponentScrollPosYLinkNumber", Op::Insert},
    {"SetComponentScrollAlphaLinkNumber", "SetComponentScrollAlphaLinkNumber", Op::Insert},
    {"SetComponentCheckBoxShowLinkNumber", "SetComponentCheckBoxShowLinkNumber", Op::Insert},
    {"StopSoundWithoutSystemSound", "StopSoundWithoutSystemSound", Op::Insert},
    {"SetComponentVibrationPos", "SetComponentVibrationPos", Op::Insert},
    {"Parts_JumpFlatLabel", "Parts_JumpFlatLabel", Op::Insert},
    {"AddMotionCG", "AddMotionCG", Op::General},
    {"AddComponentMotionCG", "AddComponentMotionCG", Op::Insert},
    {"AddComponentMotionCGTermination", "AddComponentMotionCGTermination", Op::Insert},
    {"ReleaseActivity", "ReleaseActivity", Op::Insert},
};

// The widget sub-table: buttons, check boxes, the scrollbars and slider bars
// formatted per direction (the direction captured first, then the field a
// getter reads: up size, down size, total, view, scroll position, move size,
// then the ten names), sounds, child lists, text boxes and multi-line text boxes.
// The colour and scroll-bar visibility names without effect share their bodies.
const Row kWidgetRows[] = {
    // Buttons.
    {"SetButtonSize", "SetButtonSize", Op::General},
    {"SetButtonEnable", "SetButtonEnable", Op::General},
    {"IsButtonEnable", "IsButtonEnable", Op::General},
    {"SetButtonColor", "SetButtonColor", Op::General},
    {"GetButtonR", "GetButtonR", Op::General},
    {"GetButtonG", "GetButtonG", Op::General},
    {"GetButtonB", "GetButtonB", Op::General},
    {"SetButtonFontProperty", "SetButtonFontProperty", Op::General},
    {"GetButtonFontProperty", "GetButtonFontProperty", Op::General},
    {"SetButtonCGName", "SetButtonCGName", Op::General},
    {"GetButtonCGName", "GetButtonCGName", Op::General},
    {"SetButtonFlatName", "SetButtonFlatName", Op::General},
    {"GetButtonFlatName", "GetButtonFlatName", Op::General},
    {"SetButtonText", "SetButtonText", Op::General},
    {"GetButtonText", "GetButtonText", Op::General},
    {"SetButtonTextOriginPosMode", "SetButtonTextOriginPosMode", Op::General},
    {"GetButtonTextOriginPosMode", "GetButtonTextOriginPosMode", Op::General},
    {"SetButtonCharSpace", "SetButtonCharSpace", Op::General},
    {"GetButtonCharSpace", "GetButtonCharSpace", Op::General},
    {"SetButtonLineSpace", "SetButtonLineSpace", Op::General},
    {"GetButtonLineSpace", "GetButtonLineSpace", Op::General},
    // Check boxes.
    {"SetCheckBoxSize", "SetCheckBoxSize", Op::General},
    {"GetCheckBoxButtonWidth", "GetCheckBoxButtonWidth", Op::General},
    {"GetCheckBoxButtonHeight", "GetCheckBoxButtonHeight", Op::General},
    {"SetCheckBoxEnable", "SetCheckBoxEnable", Op::General},
    {"IsCheckBoxEnable", "IsCheckBoxEnable", Op::General},
    {"IsCheckBoxChecked", "IsCheckBoxChecked", Op::General},
    {"CheckBoxChecked", "CheckBoxChecked", Op::General},
    {"SetCheckBoxColor", "SetCheckBoxColor", Op::General},
    {"GetCheckBoxR", "GetCheckBoxR", Op::General},
    {"GetCheckBoxG", "GetCheckBoxG", Op::General},
    {"GetCheckBoxB", "GetCheckBoxB", Op::General},
    {"SetCheckBoxFontProperty", "SetCheckBoxFontProperty", Op::General},
    {"GetCheckBoxFontProperty", "GetCheckBoxFontProperty", Op::General},
    {"SetCheckBoxCGName", "SetCheckBoxCGName", Op::General},
    {"GetCheckBoxCGName", "GetCheckBoxCGName", Op::General},
    {"SetCheckBoxFlatName", "SetCheckBoxFlatName", Op::General},
    {"GetCheckBoxFlatName", "GetCheckBoxFlatName", Op::General},
    {"SetCheckBoxText", "SetCheckBoxText", Op::General},
    {"GetCheckBoxText", "GetCheckBoxText", Op::General},
    {"SetCheckBoxTextOriginPosMode", "SetCheckBoxTextOriginPosMode", Op::General},
    {"GetCheckBoxTextOriginPosMode", "GetCheckBoxTextOriginPosMode", Op::General},
    {"SetCheckBoxButtonMode", "SetCheckBoxButtonMode", Op::General},
    {"IsCheckBoxButtonMode", "IsCheckBoxButtonMode", Op::General},
    {"SetCheckBoxCharSpace", "SetCheckBoxCharSpace", Op::General},
    {"GetCheckBoxCharSpace", "GetCheckBoxCharSpace", Op::General},
    {"SetCheckBoxLineSpace", "SetCheckBoxLineSpace", Op::General},
    {"GetCheckBoxLineSpace", "GetCheckBoxLineSpace", Op::General},
    // The vertical scrollbar: setters, then getters.
    {"SetVScrollbarSize", "Set{}ScrollbarSize", Op::General, 1},
    {"SetVScrollbarUpHeight", "Set{}ScrollbarUpHeight", Op::General, 1},
    {"SetVScrollbarDownHeight", "Set{}ScrollbarDownHeight", Op::General, 1},
    {"SetVScrollbarTotalSize", "Set{}ScrollbarTotalSize", Op::General, 1},
    {"SetVScrollbarViewSize", "Set{}ScrollbarViewSize", Op::General, 1},
    {"SetVScrollbarScrollPos", "Set{}ScrollbarScrollPos", Op::General, 1},
    {"SetVScrollbarScrollRate", "Set{}ScrollbarScrollRate", Op::General, 1},
    {"SetVScrollbarMoveSizeByButton", "Set{}ScrollbarMoveSizeByButton", Op::General, 1},
    {"SetVScrollbarCGName", "Set{}ScrollbarCGName", Op::General, 1},
    {"SetVScrollbarFlatName", "Set{}ScrollbarFlatName", Op::General, 1},
    {"SetVScrollbarOverrideUpCGName", "Set{}ScrollbarOverrideUpCGName", Op::General, 1},
    {"SetVScrollbarOverrideDownCGName", "Set{}ScrollbarOverrideDownCGName", Op::General, 1},
    {"SetVScrollbarOverrideBarCGName", "Set{}ScrollbarOverrideBarCGName", Op::General, 1},
    {"SetVScrollbarOverrideBGCGName", "Set{}ScrollbarOverrideBGCGName", Op::General, 1},
    {"SetVScrollbarOverrideUpFlatName", "Set{}ScrollbarOverrideUpFlatName", Op::General, 1},
    {"SetVScrollbarOverrideDownFlatName", "Set{}ScrollbarOverrideDownFlatName", Op::General, 1},
    {"SetVScrollbarOverrideBarFlatName", "Set{}ScrollbarOverrideBarFlatName", Op::General, 1},
    {"SetVScrollbarOverrideBGFlatName", "Set{}ScrollbarOverrideBGFlatName", Op::General, 1},
    {"GetVScrollbarUpHeight", "Get{}Scrollbar{}:int", Op::General, 1, 0},
    {"GetVScrollbarDownHeight", "Get{}Scrollbar{}:int", Op::General, 1, 1},
    {"GetVScrollbarTotalSize", "Get{}Scrollbar{}:int", Op::General, 1, 2},
    {"GetVScrollbarViewSize", "Get{}Scrollbar{}:int", Op::General, 1, 3},
    {"GetVScrollbarScrollPos", "Get{}Scrollbar{}:int", Op::General, 1, 4},
    {"GetVScrollbarMoveSizeByButton", "Get{}Scrollbar{}:int", Op::General, 1, 5},
    {"GetVScrollbarScrollRate", "Get{}ScrollbarScrollRate", Op::General, 1},
    {"GetVScrollbarCGName", "Get{}Scrollbar{}:name", Op::General, 1, 6},
    {"GetVScrollbarFlatName", "Get{}Scrollbar{}:name", Op::General, 1, 7},
    {"GetVScrollbarOverrideUpCGName", "Get{}Scrollbar{}:name", Op::General, 1, 8},
    {"GetVScrollbarOverrideDownCGName", "Get{}Scrollbar{}:name", Op::General, 1, 9},
    {"GetVScrollbarOverrideBarCGName", "Get{}Scrollbar{}:name", Op::General, 1, 10},
    {"GetVScrollbarOverrideBGCGName", "Get{}Scrollbar{}:name", Op::General, 1, 11},
    {"GetVScrollbarOverrideUpFlatName", "Get{}Scrollbar{}:name", Op::General, 1, 12},
    {"GetVScrollbarOverrideDownFlatName", "Get{}Scrollbar{}:name", Op::General, 1, 13},
    {"GetVScrollbarOverrideBarFlatName", "Get{}Scrollbar{}:name", Op::General, 1, 14},
    {"GetVScrollbarOverrideBGFlatName", "Get{}Scrollbar{}:name", Op::General, 1, 15},
    // The horizontal scrollbar.
    {"SetHScrollbarSize", "Set{}ScrollbarSize", Op::General, 0},
    {"SetHScrollbarLeftWidth", "Set{}ScrollbarUpHeight", Op::General, 0},
    {"SetHScrollbarRightWidth", "Set{}ScrollbarDownHeight", Op::General, 0},
    {"SetHScrollbarTotalSize", "Set{}ScrollbarTotalSize", Op::General, 0},
    {"SetHScrollbarViewSize", "Set{}ScrollbarViewSize", Op::General, 0},
    {"SetHScrollbarScrollPos", "Set{}ScrollbarScrollPos", Op::General, 0},
    {"SetHScrollbarScrollRate", "Set{}ScrollbarScrollRate", Op::General, 0},
    {"SetHScrollbarMoveSizeByButton", "Set{}ScrollbarMoveSizeByButton", Op::General, 0},
    {"SetHScrollbarCGName", "Set{}ScrollbarCGName", Op::General, 0},
    {"SetHScrollbarFlatName", "Set{}ScrollbarFlatName", Op::General, 0},
    {"SetHScrollbarOverrideLeftCGName", "Set{}ScrollbarOverrideUpCGName", Op::General, 0},
    {"SetHScrollbarOverrideRightCGName", "Set{}ScrollbarOverrideDownCGName", Op::General, 0},
    {"SetHScrollbarOverrideBarCGName", "Set{}ScrollbarOverrideBarCGName", Op::General, 0},
    {"SetHScrollbarOverrideBGCGName", "Set{}ScrollbarOverrideBGCGName", Op::General, 0},
    {"SetHScrollbarOverrideLeftFlatName", "Set{}ScrollbarOverrideUpFlatName", Op::General, 0},
    {"SetHScrollbarOverrideRightFlatName", "Set{}ScrollbarOverrideDownFlatName", Op::General, 0},
    {"SetHScrollbarOverrideBarFlatName", "Set{}ScrollbarOverrideBarFlatName", Op::General, 0},
    {"SetHScrollbarOverrideBGFlatName", "Set{}ScrollbarOverrideBGFlatName", Op::General, 0},
    {"GetHScrollbarLeftWidth", "Get{}Scrollbar{}:int", Op::General, 0, 0},
    {"GetHScrollbarRightWidth", "Get{}Scrollbar{}:int", Op::General, 0, 1},
    {"GetHScrollbarTotalSize", "Get{}Scrollbar{}:int", Op::General, 0, 2},
    {"GetHScrollbarViewSize", "Get{}Scrollbar{}:int", Op::General, 0, 3},
    {"GetHScrollbarScrollPos", "Get{}Scrollbar{}:int", Op::General, 0, 4},
    {"GetHScrollbarMoveSizeByButton", "Get{}Scrollbar{}:int", Op::General, 0, 5},
    {"GetHScrollbarScrollRate", "Get{}ScrollbarScrollRate", Op::General, 0},
    {"GetHScrollbarCGName", "Get{}Scrollbar{}:name", Op::General, 0, 6},
    {"GetHScrollbarFlatName", "Get{}Scrollbar{}:name", Op::General, 0, 7},
    {"GetHScrollbarOverrideLeftCGName", "Get{}Scrollbar{}:name", Op::General, 0, 8},
    {"GetHScrollbarOverrideRightCGName", "Get{}Scrollbar{}:name", Op::General, 0, 9},
    {"GetHScrollbarOverrideBarCGName", "Get{}Scrollbar{}:name", Op::General, 0, 10},
    {"GetHScrollbarOverrideBGCGName", "Get{}Scrollbar{}:name", Op::General, 0, 11},
    {"GetHScrollbarOverrideLeftFlatName", "Get{}Scrollbar{}:name", Op::General, 0, 12},
    {"GetHScrollbarOverrideRightFlatName", "Get{}Scrollbar{}:name", Op::General, 0, 13},
    {"GetHScrollbarOverrideBarFlatName", "Get{}Scrollbar{}:name", Op::General, 0, 14},
    {"GetHScrollbarOverrideBGFlatName", "Get{}Scrollbar{}:name", Op::General, 0, 15},
    // The vertical slider bar, with its link-number stubs.
    {"SetVSliderBarSize", "Set{}SliderBarSize", Op::General, 1},
    {"SetVSliderBarTotalSize", "Set{}SliderBarTotalSize", Op::General, 1},
    {"SetVSliderBarViewSize", "Set{}SliderBarViewSize", Op::General, 1},
    {"SetVSliderBarScrollPos", "Set{}SliderBarScrollPos", Op::General, 1},
    {"SetVSliderBarScrollRate", "Set{}SliderBarScrollRate", Op::General, 1},
    {"SetVSliderBarCGName", "Set{}SliderBarCGName", Op::General, 1},
    {"SetVSliderBarFlatName", "Set{}SliderBarFlatName", Op::General, 1},
    {"SetVSliderBarOverrideBarCGName", "Set{}SliderBarOverrideBarCGName", Op::General, 1},
    {"SetVSliderBarOverrideBGCGName", "Set{}SliderBarOverrideBGCGName", Op::General, 1},
    {"SetVSliderBarOverrideBarFlatName", "Set{}SliderBarOverrideBarFlatName", Op::General, 1},
    {"SetVSliderBarOverrideBGFlatName", "Set{}SliderBarOverrideBGFlatName", Op::General, 1},
    {"GetVSliderBarTotalSize", "Get{}SliderBar{}:int", Op::General, 1, 2},
    {"GetVSliderBarViewSize", "Get{}SliderBar{}:int", Op::General, 1, 3},
    {"GetVSliderBarScrollPos", "Get{}SliderBar{}:int", Op::General, 1, 4},
    {"GetVSliderBarScrollRate", "Get{}SliderBarScrollRate", Op::General, 1},
    {"GetVSliderBarCGName", "Get{}SliderBar{}:name", Op::General, 1, 6},
    {"GetVSliderBarFlatName", "Get{}SliderBar{}:name", Op::General, 1, 7},
    {"GetVSliderBarOverrideBarCGName", "Get{}SliderBar{}:name", Op::General, 1, 10},
    {"GetVSliderBarOverrideBGCGName", "Get{}SliderBar{}:name", Op::General, 1, 11},
    {"GetVSliderBarOverrideBarFlatName", "Get{}SliderBar{}:name", Op::General, 1, 14},
    {"GetVSliderBarOverrideBGFlatName", "Get{}SliderBar{}:name", Op::General, 1, 15},
    {"SetVSliderTotalSizeLinkNumber", "", Op::NoOp},
    {"GetVSliderTotalSizeLinkNumber", "", Op::ConstInt, -1},
    {"SetVSliderViewSizeLinkNumber", "", Op::NoOp},
    {"GetVSliderViewSizeLinkNumber", "", Op::ConstInt, -1},
    // The horizontal slider bar.
    {"SetHSliderBarSize", "Set{}SliderBarSize", Op::General, 0},
    {"SetHSliderBarTotalSize", "Set{}SliderBarTotalSize", Op::General, 0},
    {"SetHSliderBarViewSize", "Set{}SliderBarViewSize", Op::General, 0},
    {"SetHSliderBarScrollPos", "Set{}SliderBarScrollPos", Op::General, 0},
    {"SetHSliderBarScrollRate", "Set{}SliderBarScrollRate", Op::General, 0},
    {"SetHSliderBarCGName", "Set{}SliderBarCGName", Op::General, 0},
    {"SetHSliderBarFlatName", "Set{}SliderBarFlatName", Op::General, 0},
    {"SetHSliderBarOverrideBarCGName", "Set{}SliderBarOverrideBarCGName", Op::General, 0},
    {"SetHSliderBarOverrideBGCGName", "Set{}SliderBarOverrideBGCGName", Op::General, 0},
    {"SetHSliderBarOverrideBarFlatName", "Set{}SliderBarOverrideBarFlatName", Op::General, 0},
    {"SetHSliderBarOverrideBGFlatName", "Set{}SliderBarOverrideBGFlatName", Op::General, 0},
    {"GetHSliderBarTotalSize", "Get{}SliderBar{}:int", Op::General, 0, 2},
    {"GetHSliderBarViewSize", "Get{}SliderBar{}:int", Op::General, 0, 3},
    {"GetHSliderBarScrollPos", "Get{}SliderBar{}:int", Op::General, 0, 4},
    {"GetHSliderBarScrollRate", "Get{}SliderBarScrollRate", Op::General, 0},
    {"GetHSliderBarCGName", "Get{}SliderBar{}:name", Op::General, 0, 6},
    {"GetHSliderBarFlatName", "Get{}SliderBar{}:name", Op::General, 0, 7},
    {"GetHSliderBarOverrideBarCGName", "Get{}SliderBar{}:name", Op::General, 0, 10},
    {"GetHSliderBarOverrideBGCGName", "Get{}SliderBar{}:name", Op::General, 0, 11},
    {"GetHSliderBarOverrideBarFlatName", "Get{}SliderBar{}:name", Op::General, 0, 14},
    {"GetHSliderBarOverrideBGFlatName", "Get{}SliderBar{}:name", Op::General, 0, 15},
    {"SetHSliderTotalSizeLinkNumber", "", Op::NoOp},
    {"GetHSliderTotalSizeLinkNumber", "", Op::ConstInt, -1},
    {"SetHSliderViewSizeLinkNumber", "", Op::NoOp},
    {"GetHSliderViewSizeLinkNumber", "", Op::ConstInt, -1},
    // Component sounds.
    {"Parts_SetSoundName", "Parts_SetSoundName", Op::General},
    {"Parts_PlaySound", "Parts_PlaySound", Op::General},
    {"SetClickMissSoundName", "SetClickMissSoundName", Op::General},
    {"GetClickMissSoundName", "GetClickMissSoundName", Op::General},
    {"GetClickMissSoundNumber", "GetClickMissSoundNumber", Op::General},
    {"Parts_GetSoundName", "Parts_GetSoundName", Op::General},
    // Parent, child list, input lock, focus and geometry.
    {"Parts_GetParentPartsNumber", "Parts_GetParentPartsNumber", Op::General},
    {"AddChild", "AddChild", Op::General},
    {"InsertChild", "InsertChild", Op::General},
    {"RemoveChild", "RemoveChild", Op::General},
    {"ClearChild", "ClearChild", Op::General},
    {"IsExistChild", "IsExistChild", Op::General},
    {"NumofChild", "NumofChild", Op::General},
    {"GetChildIndex", "GetChildIndex", Op::General},
    {"GetChild", "GetChild", Op::General},
    {"SetLockInputState", "SetLockInputState", Op::General},
    {"IsLockInputState", "IsLockInputState", Op::General},
    {"SetFocus", "SetFocus", Op::General},
    {"IsFocus", "IsFocus", Op::General},
    {"PauseMotion", "PauseMotion", Op::General},
    {"GetActiveParts", "GetActiveParts", Op::General},
    {"UpdateMatrix", "UpdateMatrix", Op::General},
    {"GetComponentAbsolutePosX", "GetComponentAbsolutePosX", Op::General},
    {"GetComponentAbsolutePosY", "GetComponentAbsolutePosY", Op::General},
    {"GetComponentAbsolutePosZ", "GetComponentAbsolutePosZ", Op::General},
    {"GetComponentAbsoluteMaxPosZ", "GetComponentAbsoluteMaxPosZ", Op::General},
    // Text boxes.
    {"SetTextBoxSize", "SetTextBoxSize", Op::General},
    {"SetTextBoxFontProperty", "SetTextBoxFontProperty", Op::General},
    {"GetTextBoxFontProperty", "GetTextBoxFontProperty", Op::General},
    {"SetTextBoxReadOnly", "SetTextBoxReadOnly", Op::General},
    {"IsTextBoxReadOnly", "IsTextBoxReadOnly", Op::General},
    {"SetTextBoxText", "SetTextBoxText", Op::General},
    {"GetTextBoxText", "GetTextBoxText", Op::General},
    {"SetTextBoxMaxTextLength", "SetTextBoxMaxTextLength", Op::General},
    {"GetTextBoxMaxTextLength", "GetTextBoxMaxTextLength", Op::General},
    {"SetTextBoxBGColor", "SetTextBoxBGColor", Op::General},
    {"GetTextBoxBGR", "GetTextBoxBGR", Op::General},
    {"GetTextBoxBGG", "GetTextBoxBGG", Op::General},
    {"GetTextBoxBGB", "GetTextBoxBGB", Op::General},
    {"SetTextBoxReadOnlyBGColor", "SetTextBoxReadOnlyBGColor", Op::General},
    {"GetTextBoxReadOnlyBGR", "GetTextBoxReadOnlyBGR", Op::General},
    {"GetTextBoxReadOnlyBGG", "GetTextBoxReadOnlyBGR", Op::General},
    {"GetTextBoxReadOnlyBGB", "GetTextBoxReadOnlyBGR", Op::General},
    {"SetTextBoxFrameColor", "SetTextBoxReadOnlyBGColor", Op::General},
    {"GetTextBoxFrameR", "GetTextBoxFrameR", Op::General},
    {"GetTextBoxFrameG", "GetTextBoxFrameR", Op::General},
    {"GetTextBoxFrameB", "GetTextBoxFrameR", Op::General},
    {"SetTextBoxSelectColor", "SetTextBoxSelectColor", Op::General},
    {"GetTextBoxSelectR", "GetTextBoxSelectR", Op::General},
    {"GetTextBoxSelectG", "GetTextBoxSelectG", Op::General},
    {"GetTextBoxSelectB", "GetTextBoxSelectB", Op::General},
    {"SetTextBoxCGName", "SetTextBoxCGName", Op::General},
    {"GetTextBoxCGName", "GetTextBoxCGName", Op::General},
    {"SetTextBoxCharSpace", "SetTextBoxCharSpace", Op::General},
    {"GetTextBoxCharSpace", "GetTextBoxCharSpace", Op::General},
    {"OpenTextBoxIME", "OpenTextBoxIME", Op::General},
    {"CloseTextBoxIME", "CloseTextBoxIME", Op::General},
    {"SetOpenTextBoxIME", "SetOpenTextBoxIME", Op::General},
    {"IsOpenTextBoxIME", "IsOpenTextBoxIME", Op::General},
    {"SelectTextBoxAll", "SelectTextBoxAll", Op::General},
    // Multi-line text boxes.
    {"SetMultiTextBoxSize", "SetMultiTextBoxSize", Op::General},
    {"SetMultiTextBoxFontProperty", "SetMultiTextBoxFontProperty", Op::General},
    {"GetMultiTextBoxFontProperty", "GetMultiTextBoxFontProperty", Op::General},
    {"SetMultiTextBoxReadOnly", "SetMultiTextBoxReadOnly", Op::General},
    {"IsMultiTextBoxReadOnly", "IsMultiTextBoxReadOnly", Op::General},
    {"SetMultiTextBoxText", "SetMultiTextBoxText", Op::General},
    {"GetMultiTextBoxText", "GetMultiTextBoxText", Op::General},
    {"SetMultiTextBoxMaxTextLength", "SetMultiTextBoxMaxTextLength", Op::General},
    {"GetMultiTextBoxMaxTextLength", "GetMultiTextBoxMaxTextLength", Op::General},
    {"SetMultiTextBoxBGColor", "SetMultiTextBoxBGColor", Op::General},
    {"GetMultiTextBoxBGR", "GetMultiTextBoxBGR", Op::General},
    {"GetMultiTextBoxBGG", "GetMultiTextBoxBGG", Op::General},
    {"GetMultiTextBoxBGB", "GetMultiTextBoxBGB", Op::General},
    {"SetMultiTextBoxReadOnlyBGColor", "SetTextBoxReadOnlyBGColor", Op::General},
    {"GetMultiTextBoxReadOnlyBGR", "GetTextBoxReadOnlyBGR", Op::General},
    {"GetMultiTextBoxReadOnlyBGG", "GetTextBoxReadOnlyBGR", Op::General},
    {"GetMultiTextBoxReadOnlyBGB", "GetTextBoxReadOnlyBGR", Op::General},
    {"SetMultiTextBoxFrameColor", "SetTextBoxReadOnlyBGColor", Op::General},
    {"GetMultiTextBoxFrameR", "GetTextBoxFrameR", Op::General},
    {"GetMultiTextBoxFrameG", "GetTextBoxFrameR", Op::General},
    {"GetMultiTextBoxFrameB", "GetTextBoxFrameR", Op::General},
    {"SetMultiTextBoxSelectColor", "SetMultiTextBoxSelectColor", Op::General},
    {"GetMultiTextBoxSelectR", "GetMultiTextBoxSelectR", Op::General},
    {"GetMultiTextBoxSelectG", "GetMultiTextBoxSelectG", Op::General},
    {"GetMultiTextBoxSelectB", "GetMultiTextBoxSelectB", Op::General},
    {"SetMultiTextBoxVScrollShow", "SetMultiTextBoxVScrollShow", Op::General},
    {"SetMultiTextBoxHScrollShow", "SetMultiTextBoxVScrollShow", Op::General},
    {"IsMultiTextBoxVScrollShow", "IsMultiTextBoxVScrollShow", Op::General},
    {"IsMultiTextBoxHScrollShow", "IsMultiTextBoxVScrollShow", Op::General},
    {"SetMultiTextBoxCGName", "SetMultiTextBoxCGName", Op::General},
    {"GetMultiTextBoxCGName", "GetMultiTextBoxCGName", Op::General},
    {"SetMultiTextBoxCharSpace", "SetMultiTextBoxCharSpace", Op::General},
    {"GetMultiTextBoxCharSpace", "GetMultiTextBoxCharSpace", Op::General},
    {"SetMultiTextBoxLineSpace", "SetMultiTextBoxLineSpace", Op::General},
    {"GetMultiTextBoxLineSpace", "GetMultiTextBoxLineSpace", Op::General},
    {"SetMultiTextBoxPadding", "SetMultiTextBoxPadding", Op::General},
    {"GetMultiTextBoxPaddingTop", "GetMultiTextBoxPaddingTop", Op::General},
    {"GetMultiTextBoxPaddingBottom", "GetMultiTextBoxPaddingBottom", Op::General},
    {"GetMultiTextBoxPaddingLeft", "GetMultiTextBoxPaddingLeft", Op::General},
    {"GetMultiTextBoxPaddingRight", "GetMultiTextBoxPaddingRight", Op::General},
};

// The last rows, after the sub-tables.
const Row kLastRows[] = {
    {"ReleaseMessage", "ReleaseMessage", Op::Insert},
    {"PopMessage", "PopMessage", Op::Insert},
    {"GetMessagePartsNumber", "GetMessagePartsNumber", Op::Insert},
    {"GetMessageDelegateIndex", "GetMessageDelegateIndex", Op::Insert},
    {"GetDelegateIndex", "GetDelegateIndex", Op::Insert},
    {"GetMessageType", "GetMessageType", Op::Insert},
    {"GetMessageVariableCount", "GetMessageVariableCount", Op::Insert},
    {"GetMessageVariableType", "GetMessageVariableType", Op::Insert},
    {"GetMessageVariableInt", "GetMessageVariableInt", Op::Insert},
    {"GetMessageVariableFloat", "GetMessageVariableFloat", Op::Insert},
    {"GetMessageVariableBool", "GetMessageVariableBool", Op::Insert},
    {"GetMessageVariableString", "GetMessageVariableString", Op::Insert},
    {"SetDelegateIndex", "SetDelegateIndex", Op::Insert},
    {"SetComponentType", "SetComponentType", Op::Insert},
    {"GetComponentType", "GetComponentType", Op::Insert},
    {"SetComponentPos", "SetComponentPos", Op::Insert},
    {"GetComponentPosX", "GetComponentPosX", Op::Insert},
    {"GetComponentPosY", "GetComponentPosY", Op::Insert},
    {"SetComponentMargin", "SetComponentMargin", Op::Insert},
    {"GetComponentMarginTop", "GetComponentMarginTop", Op::Insert},
    {"GetComponentMarginBottom", "GetComponentMarginBottom", Op::Insert},
    {"GetComponentMarginLeft", "GetComponentMarginLeft", Op::Insert},
    {"GetComponentMarginRight", "GetComponentMarginRight", Op::Insert},
    {"SetLayoutBoxLayoutType", "SetLayoutBoxLayoutType", Op::Insert},
    {"GetLayoutBoxLayoutType", "GetLayoutBoxLayoutType", Op::Insert},
    {"SetLayoutBoxReturn", "SetLayoutBoxReturn", Op::Insert},
    {"IsLayoutBoxReturn", "IsLayoutBoxReturn", Op::Insert},
    {"GetLayoutBoxReturnSize", "GetLayoutBoxReturnSize", Op::Insert},
    {"SetLayoutBoxAlign", "SetLayoutBoxAlign", Op::Insert},
    {"GetLayoutBoxAlign", "GetLayoutBoxAlign", Op::Insert},
    {"Parts_SetPartsCG", "Parts_SetPartsCG", Op::Insert},
    {"Parts_GetPartsFlatName", "Parts_GetPartsFlatName", Op::Insert},
    {"Parts_GetPartsCGName", "Parts_GetPartsCGName", Op::Insert},
};

// The activity sub-table.
const Row kActivityRows[] = {
    {"IsExistActivity", "IsExistActivity", Op::Insert},
    {"CreateActivity", "CreateActivity", Op::Insert},
    {"ReadActivityFile", "ReadActivityFile", Op::Insert},
    {"LoadActivityEXText", "LoadActivityEXText", Op::Insert},
    {"IsExistActivityFile", "IsExistActivityFile", Op::Insert},
    {"AddActivityParts", "AddActivityParts", Op::Insert},
    {"RemoveActivityParts", "RemoveActivityParts", Op::Insert},
    {"RemoveAllActivityParts", "RemoveAllActivityParts", Op::Insert},
    {"NumofActivityParts", "NumofActivityParts", Op::Insert},
    {"GetActivityParts", "GetActivityParts", Op::Insert},
    {"IsExistActivityPartsByName", "IsExistActivityPartsByName", Op::Insert},
    {"IsExistActivityPartsByNumber", "IsExistActivityPartsByNumber", Op::Insert},
    {"GetActivityPartsNumber", "GetActivityPartsNumber", Op::Insert},
    {"GetActivityPartsName", "GetActivityPartsName", Op::Insert},
    {"GetActivityEXID", "GetActivityEXID", Op::Insert},
    {"SetActivityEXText", "SetActivityEXText", Op::Insert},
    {"GetActivityEXText", "GetActivityEXText", Op::Insert},
    {"AddActivityCloseParts", "AddActivityCloseParts", Op::Insert},
    {"RemoveActivityCloseParts", "RemoveActivityCloseParts", Op::Insert},
    {"RemoveAllActivityCloseParts", "RemoveAllActivityCloseParts", Op::Insert},
    {"IsExistActivityCloseParts", "IsExistActivityCloseParts", Op::Insert},
    {"SetActivityIntentData", "SetActivityIntentData", Op::Insert},
    {"AddActivityIntentDataDestination", "AddActivityIntentDataDestination", Op::Insert},
    {"IsExistActivityIntentData", "IsExistActivityIntentData", Op::Insert},
    {"NumofActivityIntentDataDestination", "NumofActivityIntentDataDestination", Op::Insert},
    {"GetActivityIntentDataDestination", "GetActivityIntentDataDestination", Op::Insert},
    {"GetActivityIntentDataType", "GetActivityIntentDataType", Op::Insert},
    {"SetActivityEndKey", "SetActivityEndKey", Op::Insert},
    {"EraseActivityEndKey", "EraseActivityEndKey", Op::Insert},
    {"IsExistActivityEndKey", "IsExistActivityEndKey", Op::Insert},
    {"NumofActivityEndKey", "NumofActivityEndKey", Op::Insert},
    {"GetActivityEndKey", "GetActivityEndKey", Op::Insert},
};

// The numerals, user components and areas sub-table; the gauge names from
// their templates, H with direction 0 and V with 1.
const Row kNumeralRows[] = {
    {"Parts_SetSwipeType", "Parts_SetSwipeType", Op::Insert},
    {"Parts_GetSwipeType", "Parts_GetSwipeType", Op::Insert},
    {"SetUserComponentName", "SetUserComponentName", Op::Insert},
    {"GetUserComponentName", "GetUserComponentName", Op::Insert},
    {"SetUserComponentData", "SetUserComponentData", Op::Insert},
    {"GetUserComponentData", "GetUserComponentData", Op::Insert},
    {"Parts_SetTextEnableTag", "Parts_SetTextEnableTag", Op::Insert},
    {"SetMotionData", "SetMotionData", Op::Insert},
    {"GetMotionBeginFrame", "GetMotionBeginFrame", Op::Insert},
    {"GetMotionEndFrame", "GetMotionBeginFrame", Op::Insert},
    {"GetNumeralSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetHGaugeSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetVGaugeSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetPartsCGSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetPartsTextSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetCGDetectionSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetRectangleDetectionSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetLoopCGSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetFlatSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"GetConstructionSurfaceArea", "GetNumeralSurfaceArea", Op::General},
    {"Parts_GetNumeralNumber", "Parts_GetNumeralNumber", Op::Insert},
    {"Parts_IsNumeralShowComma", "Parts_IsNumeralShowComma", Op::Insert},
    {"Parts_GetNumeralSpace", "Parts_GetNumeralSpace", Op::Insert},
    {"GetNumeralLength", "GetNumeralLength", Op::Insert},
    {"IsNumeralShowPadding", "IsNumeralShowPadding", Op::Insert},
    {"SetNumeralShowPadding", "SetNumeralShowPadding", Op::Insert},
    {"SetNumeralShowType", "SetNumeralShowType", Op::Insert},
    {"SetNumeralFullPitch", "SetNumeralFullPitch", Op::Insert},
    {"SetNumeralFont", "SetNumeralFont", Op::General},
    {"Parts_SetNumeralFont", "SetNumeralFont", Op::General},
    {"GetNumeralFont", "GetNumeralFont", Op::Insert},
    {"IsNumerarlFullPitch", "IsNumerarlFullPitch", Op::Insert},
    {"Parts_GetNumeralCGType", "Parts_GetNumeralCGType", Op::Insert},
    {"Parts_GetNumeralCGName", "Parts_GetNumeralCGName", Op::Insert},
    {"GetNumeralCGNumberWidthList", "GetNumeralCGNumberWidthList", Op::Insert},
    {"Parts_GetHGaugeCG", "Parts_Get{}GaugeCG", Op::General, 0},
    {"Parts_GetHGaugeNumerator", "Parts_Get{}GaugeNumerator", Op::General, 0},
    {"Parts_GetHGaugeDenominator", "Parts_Get{}GaugeDenominator", Op::General, 0},
    {"Parts_IsHGaugeReverse", "Parts_Is{}GaugeReverse", Op::General, 0},
    {"Parts_SetHGaugeReverse", "Parts_Set{}GaugeReverse", Op::General, 0},
    {"Parts_GetVGaugeCG", "Parts_Get{}GaugeCG", Op::General, 1},
    {"Parts_GetVGaugeNumerator", "Parts_Get{}GaugeNumerator", Op::General, 1},
    {"Parts_GetVGaugeDenominator", "Parts_Get{}GaugeDenominator", Op::General, 1},
    {"Parts_IsVGaugeReverse", "Parts_Is{}GaugeReverse", Op::General, 1},
    {"Parts_SetVGaugeReverse", "Parts_Set{}GaugeReverse", Op::General, 1},
    {"Parts_GetPartsUpperLeftPos", "Parts_GetPartsUpperLeftPos", Op::Insert},
    {"SetComponentEnableClipArea", "SetComponentEnableClipArea", Op::Insert},
    {"IsComponentEnableClipArea", "IsComponentEnableClipArea", Op::Insert},
    {"SetComponentClipArea", "SetComponentClipArea", Op::Insert},
    {"GetComponentClipAreaPosX", "GetComponentClipAreaPosX", Op::General, 0},
    {"GetComponentClipAreaPosY", "GetComponentClipAreaPosX", Op::General, 1},
    {"GetComponentClipAreaPosWidth", "GetComponentClipAreaPosX", Op::General, 2},
    {"GetComponentClipAreaPosHeight", "GetComponentClipAreaPosX", Op::General, 3},
    {"Parts_GetPartsSize", "Parts_GetPartsSize", Op::Insert},
};

// The message-window sub-table with the mark step after its sixteenth row:
// a mode-mark name reads its slot from argument 1 and its values from 2, a
// key-wait name has slot 2 and reads its values from 1; the position getters
// capture the axis instead of the value position.
const Row kMessageWindowRows[] = {
    {"SetMessageWindowActive", "SetMessageWindowActive", Op::Insert},
    {"SetMessageWindowInactiveMultipleColor", "SetMessageWindowInactiveMultipleColor", Op::Insert},
    {"GetMessageWindowInactiveMultipleColorR", "GetMessageWindowInactiveMultipleColorR", Op::General, 0},
    {"GetMessageWindowInactiveMultipleColorG", "GetMessageWindowInactiveMultipleColorR", Op::General, 1},
    {"GetMessageWindowInactiveMultipleColorB", "GetMessageWindowInactiveMultipleColorR", Op::General, 2},
    {"SetMessageWindowCGName", "SetMessageWindowCGName", Op::Insert},
    {"SetMessageWindowFlatName", "SetMessageWindowFlatName", Op::Insert},
    {"GetMessageWindowCGName", "GetMessageWindowCGName", Op::Insert},
    {"GetMessageWindowFlatName", "GetMessageWindowFlatName", Op::Insert},
    {"GetMessageWindowText", "GetMessageWindowText", Op::Insert},
    {"GetKeyWaitFlatName", "GetKeyWaitFlatName", Op::Insert},
    {"SetMessageWindowFlatShowWaitFrameNumber", "SetMessageWindowFlatShowWaitFrameNumber", Op::Insert},
    {"GetMessageWindowFlatShowWaitFrameNumber", "GetMessageWindowFlatShowWaitFrameNumber", Op::Insert},
    {"IsOverMessageWindowFlatShowWaitFrame", "IsOverMessageWindowFlatShowWaitFrame", Op::Insert},
    {"BackMessageWindowFlatBeginFrame", "BackMessageWindowFlatBeginFrame", Op::Insert},
    {"StepMessageWindowFlatFinalFrame", "StepMessageWindowFlatFinalFrame", Op::Insert},
    {"SetModeMarkCGName", "Set{}CGName", Op::General, kSlotFromArgument, 2},
    {"GetModeMarkCGName", "Get{}CGName", Op::General, kSlotFromArgument, 2},
    {"SetModeMarkFlatName", "Set{}FlatName", Op::General, kSlotFromArgument, 2},
    {"GetModeMarkFlatName", "Get{}FlatName", Op::General, kSlotFromArgument, 2},
    {"SetModeMarkPos", "Set{}Pos", Op::General, kSlotFromArgument, 2},
    {"GetModeMarkPosX", "Get{}Pos{}", Op::General, kSlotFromArgument, 0},
    {"GetModeMarkPosY", "Get{}Pos{}", Op::General, kSlotFromArgument, 1},
    {"GetModeMarkPosZ", "Get{}Pos{}", Op::General, kSlotFromArgument, 2},
    {"SetModeMarkShow", "Set{}Show", Op::General, kSlotFromArgument, 2},
    {"IsModeMarkShow", "Is{}Show", Op::General, kSlotFromArgument},
    {"SetKeyWaitCGName", "Set{}CGName", Op::General, 2, 1},
    {"GetKeyWaitCGName", "Get{}CGName", Op::General, 2, 1},
    {"SetKeyWaitFlatName", "Set{}FlatName", Op::General, 2, 1},
    {"SetKeyWaitPos", "Set{}Pos", Op::General, 2, 1},
    {"GetKeyWaitPosX", "Get{}Pos{}", Op::General, 2, 0},
    {"GetKeyWaitPosY", "Get{}Pos{}", Op::General, 2, 1},
    {"GetKeyWaitPosZ", "Get{}Pos{}", Op::General, 2, 2},
    {"SetKeyWaitShow", "Set{}Show", Op::General, 2, 1},
    {"IsKeyWaitShow", "Is{}Show", Op::General, 2},
    {"SetMessageWindowText", "SetMessageWindowText", Op::Insert},
    {"FixMessageWindowText", "FixMessageWindowText", Op::Insert},
    {"IsFixedMessageWindowText", "IsFixedMessageWindowText", Op::Insert},
    {"SetMessageWindowTextArea", "SetMessageWindowTextArea", Op::Insert},
    {"GetMessageWindowTextArea", "GetMessageWindowTextArea", Op::Insert},
    {"SetMessageWindowTextOriginPosMode", "SetMessageWindowTextOriginPosMode", Op::Insert},
    {"GetMessageWindowTextOriginPosMode", "GetMessageWindowTextOriginPosMode", Op::Insert},
    {"SetMessageWindowTextFont", "SetMessageWindowTextFont", Op::Insert},
    {"GetMessageWindowTextFont", "GetMessageWindowTextFont", Op::Insert},
    {"SetMessageWindowTextSpeed", "SetMessageWindowTextSpeed", Op::Insert},
    {"GetMessageWindowTextSpeed", "GetMessageWindowTextSpeed", Op::Insert},
    {"SetMessageWindowTextSpace", "SetMessageWindowTextSpace", Op::Insert},
    {"GetMessageWindowTextSpace", "GetMessageWindowTextSpace", Op::Insert},
    {"SetEnableMessageWindowTextWrapping", "SetEnableMessageWindowTextWrapping", Op::Insert},
    {"IsEnableMessageWindowTextWrapping", "IsEnableMessageWindowTextWrapping", Op::Insert},
    {"SetMessageWindowRubyFont", "SetMessageWindowRubyFont", Op::Insert},
    {"GetMessageWindowRubyFont", "GetMessageWindowRubyFont", Op::Insert},
    {"SetMessageWindowRubyCharSpace", "SetMessageWindowRubyCharSpace", Op::Insert},
    {"GetMessageWindowRubyCharSpace", "GetMessageWindowRubyCharSpace", Op::Insert},
    {"SetMessageWindowRubyLineSpace", "SetMessageWindowRubyLineSpace", Op::Insert},
    {"GetMessageWindowRubyLineSpace", "GetMessageWindowRubyLineSpace", Op::Insert},
};

// Checks what each listed name is bound to once the whole builder has run. It gathers the
// hand-typed tables into one list and looks up each row's name in the map of last members, so
// order plays no part here. A binding that is replaced later must stay out of the list, or the row
// would be compared with its successor.
TEST(PartsEngineRecord, MembersMatchTheTables) {
  // The map of last members is the one used below, because a name that is added twice ends with
  // its later binding in the finished record.
  const Index ix = index_members();
  // A mutable copy to which the other tables are appended. The rows hold pointers to string
  // literals, so copying them costs little and the text stays valid however often the vector
  // grows. These first rows are a sample that also covers eleven names without a body and the
  // three hooks, which none of the later tables lists.
  std::vector<Row> rows(std::begin(kRows), std::end(kRows));
  // Names such as Init and GetPanelR are now in the list twice, once from the sample and once from
  // here. That only repeats a comparison, but the two rows have to agree: after a change to a
  // binding both must be edited.
  rows.insert(rows.end(), std::begin(kStartRows), std::end(kStartRows));
  // This table holds the four do-nothing names of the text and texture rows, so the comparison
  // below covers Op::NoOp as well as real bodies.
  rows.insert(rows.end(), std::begin(kContentRows), std::end(kContentRows));
  // Here several names lead to a body named after another one:
  // AddOnlyAlphaTextToPartsConstructionProcess and its prefixed twin are bound to
  // AddAlphaBlendTextToPartsConstructionProcess, and Release to ReleaseParts.
  rows.insert(rows.end(), std::begin(kConstructionRows), std::end(kConstructionRows));
  // The arrays have different lengths and so different types; a braced list needs one element
  // type, which is why each is wrapped in a span first. Together with the three tables above and
  // the 31 flag rows that pass the filter below, 855 rows join the sample. With the 108 names
  // without a body and the three hooks that makes the 966 distinct names.
  for (const auto& table :
       {std::span<const Row>(kPropertyRows), std::span<const Row>(kMotionRows), std::span<const Row>(kSavingRows),
        std::span<const Row>(kActivityRows), std::span<const Row>(kMessageWindowRows),
        std::span<const Row>(kNumeralRows), std::span<const Row>(kWidgetRows), std::span<const Row>(kLastRows)})
    rows.insert(rows.end(), table.begin(), table.end());
  // The flag rows keep their own binding except the four reverse-flag names.
  for (const Row& r : kFlagRows)
    if (!std::string_view(r.name).ends_with("GaugeReverse")) rows.push_back(r);
  // From here the source of a row no longer matters. The messages carry the name, because the same
  // few lines serve some hundreds of rows and the line alone would not tell which one differs.
  for (const Row& r : rows) {
    // The lookup uses find and not operator[], which would add the missing name with a null
    // pointer and lead to a null dereference below.
    auto it = ix.last.find(r.name);
    // An ASSERT, because the iterator is dereferenced next. A name that is not registered
    // therefore ends this test at once and hides the rows after it; mismatches in the fields below
    // use EXPECT and are reported for row after row.
    ASSERT_NE(it, ix.last.end()) << r.name;
    // The map holds a pointer, so this is the builder's own member and not a copy of it.
    const Member& m = *it->second;
    // Compares the label of the implementation, not its behaviour. A twin that is given its own
    // copy of a body fails here even when both do the same.
    EXPECT_EQ(m.body, r.body) << r.name;
    // The way of adding is part of the expected record: a do-nothing name that gains a real body,
    // or a name that moves from Insert to General, shows up here.
    EXPECT_EQ(m.op, r.op) << r.name;
    // For families that share a body this is what tells the names apart. GetComponentClipAreaPosX,
    // PosY, PosWidth and PosHeight have the same body and way of adding, with 0, 1, 2 and 3 here;
    // two swapped constants would make one getter answer for another.
    EXPECT_EQ(m.c0, r.c0) << r.name;
    // Also compared for rows that leave it out, so a member that captures a second constant where
    // the table has none fails too.
    EXPECT_EQ(m.c1, r.c1) << r.name;
  }
  // Near misses of registered names. The scrollbar names differ by direction: H has LeftWidth
  // where V has UpHeight, so SetHScrollbarUpHeight and SetVScrollbarLeftWidth must not come out of
  // the templates. The slider link-number stubs have no "Bar" in their names, CreateActivityBinary
  // is registered with the spelling CrateActivityBinary alone, and GetPanel without its letter
  // would be a template whose placeholder was left out.
  for (const char* absent : {"IsNumeralFullPitch", "SetPartsFlatSurfaceArea", "GetPanel", "GetPanelAlphaGradation",
                             "GetKeyWaitFlatNameX", "SetHScrollbarUpHeight", "SetVScrollbarLeftWidth",
                             "SetVSliderBarTotalSizeLinkNumber", "Parts_SetPartsFlash", "CreateActivityBinary"})
    EXPECT_EQ(ix.last.count(absent), 0u) << absent;
}

// Sizes from the tables: 695 names of the function tables (the 108 without a
// body among them), 268 widget names and the three hooks; the four gauge
// reverse-flag names come twice.
TEST(PartsEngineRecord, CountsAndOrderFollowTheTables) {
  // Both maps are needed in this test: the last members for counting names and kinds, the first
  // positions for the order.
  const Index ix = index_members();
  // Distinct names, 966 in all. A name added under two spellings raises this sum, while a name
  // added twice under one spelling does not; that case shows in the next line.
  EXPECT_EQ(ix.last.size(), 695u + 268u + 3u);
  // Adds, 970 in all. The difference of four to the line above leaves room for exactly the
  // repeated reverse-flag names, so an accidental second add of some other name is caught even
  // though the finished record would hide it.
  EXPECT_EQ(ix.size, 695u + 268u + 3u + 4u);
  // operator[] starts a missing kind at 0, so the increments below need no set-up, and a kind that
  // no member has is read as 0 in the checks.
  std::map<Op, int> ops;
  // Counts last members, one for each name. The four reverse-flag names therefore count once, as
  // the General members that the gauge templates add, and not also as the Insert members they
  // replace.
  for (const auto& [name, m] : ix.last) ++ops[m->op];
  // These names are known to the library but have no body. Giving one of them a body means
  // lowering this number, the same number in the two later tests that subtract it, and the start
  // positions if the name moves out of the leading stretch.
  EXPECT_EQ(ops[Op::Unimplemented], 108);
  // The hooks are members of the builder like the functions, which is why they count here,
  // although the finished record keeps them apart from its functions.
  EXPECT_EQ(ops[Op::Hook], 3);
  // Five come from the function tables: UpdateGUIController, SuspendTexture, ResumeTexture,
  // Parts_SetTextUseFloatCoordinates and Parts_SetTextUseVerticalHinting. The other four are the
  // slider link-number setters of the widget table, total and view size for V and for H. The sum
  // is left split because the two groups are counted apart when state references are checked.
  EXPECT_EQ(ops[Op::NoOp], 5 + 4);
  // The getters that pair with the four slider link-number setters; they answer -1 whatever was
  // set.
  EXPECT_EQ(ops[Op::ConstInt], 4);

  // Anchors in registration order, one or two per table.
  const char* const order[] = {"DeletePartsTopTextLine",
                               "Parts_GetRubyCharSpace",
                               "_PreLink",
                               "_ModuleInit",
                               "_ModuleFini",
                               "Init",
                               "GetPanelR",
                               "SetPanelAlphaGradationTop",
                               "GetPanelAlphaGradationBottom",
                               "Parts_GetTextLineSpace",
                               "SetTextCharSpace",
                               "Parts_ExistsFlatFile",
                               "ClearPartsConstructionProcess",
                               "Parts_AddDrawTextToPartsConstructionProcess",
                               "Parts_AddDrawTextToPartsConstructionProcess2",
                               "ReleaseAllWithoutSystem",
                               "SetPos",
                               "AddComponentMotionAlpha",
                               "AddMotionHGaugeRate",
                               "Parts_IsCursorIn",
                               "SetThumbnailReductionSize",
                               "SetEnableSpeedUp",
                               "IsEnableSpeedUp",
                               "ReleaseActivity",
                               "IsExistActivity",
                               "GetActivityEndKey",
                               "SetMessageWindowActive",
                               "StepMessageWindowFlatFinalFrame",
                               "SetModeMarkCGName",
                               "GetModeMarkFlatName",
                               "IsModeMarkShow",
                               "SetKeyWaitCGName",
                               "IsKeyWaitShow",
                               "SetMessageWindowText",
                               "GetMessageWindowRubyLineSpace",
                               "Parts_SetSwipeType",
                               "Parts_GetHGaugeCG",
                               "Parts_GetHGaugeDenominator",
                               "Parts_GetVGaugeCG",
                               "Parts_GetPartsSize",
                               "SetButtonSize",
                               "SetCheckBoxSize",
                               "SetVScrollbarSize",
                               "GetVScrollbarOverrideBGFlatName",
                               "SetHScrollbarSize",
                               "SetVSliderBarSize",
                               "GetVSliderViewSizeLinkNumber",
                               "SetHSliderBarSize",
                               "Parts_SetSoundName",
                               "Parts_GetParentPartsNumber",
                               "SetTextBoxSize",
                               "SetMultiTextBoxSize",
                               "ReleaseMessage",
                               "Parts_GetPartsCGName"};
  // Holds the position of the previous anchor. The anchors are chosen at the seams:
  // SetPanelAlphaGradationTop before GetPanelAlphaGradationBottom shows that getter and setter of
  // one side are added together before the next side, at positions 127 and 128.
  std::size_t before = 0;
  // Each anchor is compared with its neighbour alone; since "greater than" carries over, that puts
  // the whole list in order. Names between two anchors are not checked here but by the full
  // tables.
  for (std::size_t i = 0; i < std::size(order); ++i) {
    auto it = ix.first.find(order[i]);
    // Ends the test on an unknown anchor, since its position is read from the iterator right
    // after.
    ASSERT_NE(it, ix.first.end()) << order[i];
    // The first anchor has no predecessor. Compared with the starting value 0, it would fail if it
    // stood at position 0 itself.
    if (i > 0) {
      // Strictly greater: two different names cannot share a position, so an equal value would
      // mean that an anchor is listed twice.
      EXPECT_GT(it->second, before) << order[i];
    }
    // Moved on even after a failed comparison, so one misplaced anchor gives one or two messages
    // and the rest is still measured against its direct neighbour.
    before = it->second;
  }
  // The names without a body and the hooks come first, 108 + 3 = 111, so the positions 0 to 110
  // are taken and Init gets the next one. A new name without a body in that stretch moves this
  // number and every start position that follows.
  EXPECT_EQ(ix.first.at("Init"), 111u);
  // The size is checked apart from the positions: a row deleted from the end of the table would
  // otherwise just shorten the loop below and go unnoticed in it.
  EXPECT_EQ(std::size(kStartRows), 70u);
  // The row at index i must have been added at 111 + i. GetPanelR is at index 11 and so at 122;
  // the last row, Parts_GetTextLineSpace, is at index 69 and so at 180. Using first positions
  // works because none of these names is added a second time before its place here.
  for (std::size_t i = 0; i < std::size(kStartRows); ++i)
    EXPECT_EQ(ix.first.at(kStartRows[i].name), 111u + i) << kStartRows[i].name;
  // 111 + 70 gives the start 181 used in the next loop, and these 69 rows fill the positions up to
  // 249.
  EXPECT_EQ(std::size(kContentRows), 69u);
  // The same check for the second stretch: SetTextCharSpace at 181, Parts_ExistsFlatFile at 181 +
  // 68 = 249. A name inserted in the middle fails from its place onwards, so the first message
  // points at the change.
  for (std::size_t i = 0; i < std::size(kContentRows); ++i)
    EXPECT_EQ(ix.first.at(kContentRows[i].name), 181u + i) << kContentRows[i].name;
  // 181 + 69 = 250 is where this stretch begins, and its 60 rows end at 309, one before SetPos.
  EXPECT_EQ(std::size(kConstructionRows), 60u);
  // ClearPartsConstructionProcess stands at 250 and ReleaseAllWithoutSystem at 250 + 59 = 309.
  for (std::size_t i = 0; i < std::size(kConstructionRows); ++i)
    EXPECT_EQ(ix.first.at(kConstructionRows[i].name), 250u + i) << kConstructionRows[i].name;
  // The first position of this name is also the last position there is, 969. That says two things
  // at once: nothing is added after it, and it was not added earlier, because an earlier add would
  // be the position found here.
  EXPECT_EQ(ix.first.at("Parts_GetPartsCGName"), ix.size - 1);
  // The reverse-flag names come first from the flag rows, then again from the gauge templates.
  EXPECT_LT(ix.first.at("Parts_SetHGaugeReverse"), ix.first.at("IsExistActivity"));
}

// Every stretch of the tables as the builder adds it, member by member from
// its first position: the flag rows with the reverse-flag names they add
// before the numeral sub-table replaces them.
TEST(PartsEngineRecord, StretchesStandInTheirOrder) {
  // Reads the sequence itself instead of the index by name. A binding that a later add replaces is
  // still at its own position here, so both bindings of a reverse-flag name can be checked: for
  // Parts_SetHGaugeReverse the Insert at 503 and the General with constant 0 at 654.
  const auto members = libs::parts_lib::parts_engine_members();
  // One table together with the place where it must begin. The start is written out by hand
  // instead of being summed up from the sizes, so that a table which has grown or shrunk disagrees
  // with its successor.
  struct Stretch {
    // A view of one of the tables above. Those are constants of the namespace, so the view stays
    // good for the length of the test, and one element type fits tables of different length.
    std::span<const Row> rows;
    // Counts from the very first member, so the 111 leading names without a body and hooks are
    // included.
    std::size_t first;
  };
  // The entries have to stand in registration order, since the loop compares each start with the
  // end of the entry before. The chain runs 111 + 70 = 181, 181 + 69 = 250, 250 + 60 = 310, 310 +
  // 74 = 384, 384 + 75 = 459, 459 + 33 = 492, 492 + 35 = 527, 527 + 32 = 559, 559 + 56 = 615, 615
  // + 54 = 669, 669 + 268 = 937. A row added to one table moves the starts of the tables after it.
  const Stretch stretches[] = {
      {kStartRows, 111},         {kContentRows, 181}, {kConstructionRows, 250}, {kPropertyRows, 310},
      {kMotionRows, 384},        {kSavingRows, 459},  {kFlagRows, 492},         {kActivityRows, 527},
      {kMessageWindowRows, 559}, {kNumeralRows, 615}, {kWidgetRows, 669},       {kLastRows, 937},
  };
  // One past the last position covered so far. 0 stands for "no stretch seen yet", which cannot be
  // confused with a real end because the first stretch begins at 111 and is not empty.
  std::size_t end = 0;
  // The stretches are independent of each other below, so a wrong field in one is reported without
  // stopping the check of the next.
  for (const Stretch& st : stretches) {
    // Guards the indexing further down: the largest index used is first + size - 1, which must lie
    // within the sequence. It is an ASSERT because going on would read past the end.
    ASSERT_LE(st.first + st.rows.size(), members.size());
    // Each stretch follows the one before it.
    if (end != 0) {
      // Neither a gap nor an overlap is allowed. Without this line a member between two tables
      // would escape the test, as each table would still match at its own start. The message names
      // the first row of the stretch that does not fit.
      EXPECT_EQ(st.first, end) << st.rows.front().name;
    }
    // For the property rows this gives 310 + 74 = 384, the start expected of the motion rows in
    // the next round.
    end = st.first + st.rows.size();
    // Walks table and members in step, with the same offset into both, so one extra or missing
    // member makes the rows after it fail as well; the first failure is the one to look at.
    for (std::size_t i = 0; i < st.rows.size(); ++i) {
      // The expected side, including flag rows whose binding does not survive into the finished
      // record.
      const Row& r = st.rows[i];
      // The position was checked against the size above for the whole stretch, so it needs no
      // check of its own here.
      const Member& m = members[st.first + i];
      // The name is compared first and reported with its position, because after a shift the name
      // of the row says less than the place. For a formatted member this compares the finished
      // name: at 704 the row is GetVScrollbarMoveSizeByButton... with the placeholders filled in.
      EXPECT_EQ(libs::parts_lib::member_name(m), r.name) << st.first + i;
      // The body label at this very position. For Parts_SetHGaugeReverse at 503 that is its own
      // name, while the later member at 654 carries Parts_Set{}GaugeReverse.
      EXPECT_EQ(m.body, r.body) << r.name;
      // For the reverse-flag names the two adds differ here too, Insert in the flag rows and
      // General in the numeral rows.
      EXPECT_EQ(m.op, r.op) << r.name;
      // Within the widget rows this is the direction, so a scrollbar loop that ran H before V
      // would fail here as well as on the names.
      EXPECT_EQ(m.c0, r.c0) << r.name;
      // For scrollbar and slider getters this is the field. The slider rows skip some numbers,
      // going from 7 to 10 and from 11 to 14, because a slider bar has no names for the up and
      // down ends; it shares the numbering with the scrollbar.
      EXPECT_EQ(m.c1, r.c1) << r.name;
    }
  }
  // The differences between the starts above already fix these sizes. Stating them again names the
  // table at fault directly, where a broken chain would only show that some start does not fit.
  EXPECT_EQ(std::size(kPropertyRows), 74u);
  // Positions 384 to 458, from AddMotionHGaugeRate to Parts_IsCursorIn.
  EXPECT_EQ(std::size(kMotionRows), 75u);
  // Positions 459 to 491. SetEnableSpeedUp ends this table and its counterpart IsEnableSpeedUp
  // opens the next, so the pair is split across the seam.
  EXPECT_EQ(std::size(kSavingRows), 33u);
  // The four reverse-flag rows are included, since they are real adds at this point. Only 31 of
  // these 35 bindings remain in the finished record.
  EXPECT_EQ(std::size(kFlagRows), 35u);
  // Positions 527 to 558, taken in one piece between the flag rows and the message-window rows.
  EXPECT_EQ(std::size(kActivityRows), 32u);
  // Made up of 16 rows, then the 19 mark names, ten for the mode mark and nine for the key wait,
  // then 21 more. The key wait has one fewer because GetKeyWaitFlatName already stands among the
  // first 16 as a plain insert.
  EXPECT_EQ(std::size(kMessageWindowRows), 56u);
  // Ten of these are gauge names, five for each direction, and four of the ten are the second adds
  // of the reverse-flag names.
  EXPECT_EQ(std::size(kNumeralRows), 54u);
  // The same 268 that goes into the name count of the record. Eight of them are the slider
  // link-number stubs, which leaves 260 with a body of their own or a shared one.
  EXPECT_EQ(std::size(kWidgetRows), 268u);
  // Positions 937 to 969, from ReleaseMessage to Parts_GetPartsCGName.
  EXPECT_EQ(std::size(kLastRows), 33u);
  // 937 + 33 = 970, so the tables reach the end of the sequence and no member is left over behind
  // the last one. Together with the unbroken chain this leaves only the first 111 positions
  // outside this test.
  EXPECT_EQ(end, members.size());
}

// The finished record: bodies, known names, do-nothing names and hooks.
TEST(PartsEngineRecord, FinishedRecordHoldsHooksStubsAndKnownNames) {
  // Supplies the finished library record and a way to call its functions by name. This test looks
  // at what comes out of the builder, where the tests above look at the builder's own list.
  PartsFixture f;
  // The name by which a script's .library line finds the record, as the scripts in these tests do.
  EXPECT_EQ(f.lib.name, "PartsEngine");
  // Each hook has a field of its own in the record. The check asks merely whether it is set; what
  // the hooks do is not part of this test.
  EXPECT_TRUE(f.lib.pre_link);
  EXPECT_TRUE(f.lib.module_init);
  EXPECT_TRUE(f.lib.module_fini);
  // The hooks go to their fields and must not turn up among the functions as well, where a script
  // could declare and call them like ordinary names.
  for (const char* hook : {"_PreLink", "_ModuleInit", "_ModuleFini"}) EXPECT_EQ(f.lib.functions.count(hook), 0u);
  // 966 distinct names less the three hooks. The second adds of the reverse-flag names do not
  // count, because they replace an entry instead of adding one.
  EXPECT_EQ(f.lib.functions.size(), 963u);
  // A name without a body is still an entry of the map. That keeps "known but not implemented"
  // apart from "unknown", so code that reads the record has to test the entry itself and not just
  // whether the name is there.
  for (const char* known : {"CrateActivityBinary", "SaveParts", "Parts_SetRubyFont"}) {
    // find leaves the map as it is; operator[] would create the very entry whose presence is in
    // question.
    auto it = f.lib.functions.find(known);
    // Must end the test when the name is missing, since the next line reads through the iterator.
    ASSERT_NE(it, f.lib.functions.end()) << known;
    // Present, but holding nothing. A placeholder function put here would change what the virtual
    // machine sees, and the probe message checked in the next test would no longer have a cause.
    EXPECT_FALSE(it->second) << known;
  }
  // A do-nothing name has a real body that answers Void, unlike the names above. It is called with
  // three arguments here, and the next line calls another one with none: the stubs take what they
  // get.
  EXPECT_EQ(f.show("UpdateGUIController", {I(1), I(2), F(3.5f)}), "Void");
  EXPECT_EQ(f.show("SuspendTexture"), "Void");
  // The fixed answer comes from the constant of the member, -1, without a part number being
  // passed.
  EXPECT_EQ(f.show("GetHSliderViewSizeLinkNumber"), "Int(-1)");
  // With an argument the answer is the same, so the number given is not looked at. The matching
  // setter below answers Void and has nothing to store.
  EXPECT_EQ(f.show("GetVSliderTotalSizeLinkNumber", {I(7)}), "Int(-1)");
  EXPECT_EQ(f.show("SetVSliderTotalSizeLinkNumber", {I(7), I(8)}), "Void");
  // One name with an ordinary body is called as well, to show that the record's functions work
  // through the same helper as the stubs.
  EXPECT_EQ(f.show("Init"), "Bool(true)");
}

// A script call of a name without a body does nothing and answers its zero;
// in probe mode it answers the same and says so.
TEST(PartsEngineRecord, NamesWithoutBodyAnswerZeroAlsoInProbeMode) {
  // The declared name is one of those without a body. The script pushes 3 as its argument and
  // returns what the call leaves, so the 0 expected on the stack can be told apart from an
  // argument that was never taken off.
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll CrateActivityBinary Int name:Int

.function main Int
PUSH 3
CALLHLL 0 0 -1
RETURN
.end
)";
  // Both modes run the same script and expect the same answer; the one difference allowed is the
  // log line.
  for (const bool probe : {false, true}) {
    // Built anew in each round, so nothing the first run leaves in the state or the log can reach
    // the second.
    PartsFixture f;
    vm::HllRegistry registry;
    // The record is registered on the state of this round's fixture, and the registry is moved
    // into the run below, so it has to be built again for each mode.
    registry.insert(libs::parts_lib::register_parts_engine(f.state));
    // Left untouched in the first round, so the case without the probe is also a check of what the
    // default options do.
    vm::VmOptions options;
    // Set before the run, because the options are handed over when the script is started.
    if (probe) options.missing_native_probe = vm::MissingNativeProbe::Probe;
    RecordingHost host;
    // Has to exist before the script runs, as the probe line is written during the start or the
    // run and would otherwise be lost.
    testing_support::LogCapture log;
    auto run = testing_support::run_text(script, "main", host, std::move(registry), options);
    // The missing body must not end the run with an error in either mode. It is an ASSERT because
    // the stack is read next, and the message shows the error the machine gave.
    ASSERT_TRUE(run.result) << run.result.error().message_text();
    // back() on an empty stack is undefined, so the test stops here if the call left no value.
    ASSERT_FALSE(run.vm->stack.empty());
    // The function is declared as Int, and 0 is the zero of that type.
    EXPECT_EQ(run.vm->stack.back(), 0);
    // The whole log is compared, not searched: without the probe there must be no line at all, and
    // with it exactly one, which names the library and the function. A second message for the same
    // call would fail the test.
    EXPECT_EQ(log.take(), probe ? std::vector<std::string>{"PROBE missing HLL: PartsEngine.CrateActivityBinary"}
                                : std::vector<std::string>{});
  }
}

// Every name bound to a body has one in the finished record; the known names
// and the do-nothing names stay as they are.
TEST(PartsEngineRecord, EveryNameWithABodyHasOne) {
  // The record under test; the index below tells what each of its entries should be. Neither is
  // derived from the hand-typed tables, so this test still covers names those tables do not list,
  // such as most names without a body.
  PartsFixture f;
  const Index ix = index_members();
  // Counts the names with an ordinary body as they are met, so that the total at the end can show
  // whether the kinds are spread as expected.
  std::size_t bodies = 0;
  // Goes by last members, one round for each distinct name. Walking the raw sequence would meet
  // the four reverse-flag names twice and make the total too large by four.
  for (const auto& [name, m] : ix.last) {
    // The hooks are not among the record's functions, so the lookup below would fail for them and
    // end the test.
    if (m->op == Op::Hook) continue;
    auto it = f.lib.functions.find(name);
    // Every other member must have an entry, with or without a body. Stops the test, because the
    // entry is read right after.
    ASSERT_NE(it, f.lib.functions.end()) << name;
    // The conversion asks whether the entry holds a function. It is done once here, so the cases
    // below can treat the answer as a plain bool.
    const bool has_body = static_cast<bool>(it->second);
    // Sorts by the way the member was added, which decides whether an empty entry is right or
    // wrong.
    switch (m->op) {
      // A body found here means that a name was implemented without moving it out of the
      // unimplemented list.
      case Op::Unimplemented: EXPECT_FALSE(has_body) << name; break;
      // Shares the check of the fixed answers below: both kinds get a small real function, and
      // neither is counted as a body.
      case Op::NoOp:
      // Not counted, which is why the total subtracts these four along with the nine do-nothing
      // names.
      case Op::ConstInt: EXPECT_TRUE(has_body) << name; break;
      // Insert and General end up here. Any kind added to Op later would be treated as one with a
      // body as well, and would change the total below.
      default: EXPECT_TRUE(has_body) << name << " has no body"; ++bodies;
    }
  }
  // 963 functions less 108 without a body, 9 that do nothing and 4 with a fixed answer leaves 842.
  // The total guards against a name that changes its kind: it would pass the case for its new kind
  // but alter this sum.
  EXPECT_EQ(bodies, 963u - 108u - 9u - 4u);
}

// Names that the function tables leave out on purpose: twins that a family
// does not have, longer or shorter forms, and the prefixed or plain forms of
// names that exist only the other way.
TEST(PartsEngineRecord, FormsTheTablesLeaveOutAreNotRegistered) {
  // The finished record is asked and not the member list, so a name that reached the functions by
  // some other way than the members would be found too.
  PartsFixture f;
  // Collects names that a regular pattern would suggest but the tables do not have, such as
  // Parts_SetPos beside SetPos or GetKeyWaitPos beside its X, Y and Z getters. Two entries with
  // the braces missing or still in place guard the templates: Parts_GetGaugeCG and
  // Parts_Get{}GaugeCG would appear if a name were registered before its direction was filled in.
  // The loops below add more.
  std::vector<std::string> absent = {
      "SetPartsFlatSurfaceArea", "AddDrawLineToPartsConstructionProcess", "AddCreateCGToPartsConstructionProcess",
      "Parts_AddCreateCGToPartsConstructionProcess", "AddDrawTextToPartsConstructionProcess2",
      "AddCopyTextToPartsConstructionProcess2", "AddAlphaBlendTextToPartsConstructionProcess2",
      "AddOnlyAlphaTextToPartsConstructionProcess2", "CreateParts3DLayerPluginID", "GetParts3DLayerPluginID",
      "ReleaseParts3DLayerPluginID", "Parts_SetPos", "Parts_ReleaseAll", "Parts_ReleaseAllParts",
      "SetComponentPassCursor", "SetComponentClickable", "SetComponentGroupNumber", "GetPartsGroupNumber",
      "Parts_GetPartsGroupNumber", "SetDrag", "SetComment", "GetComment", "SetUpdateLookAtPos",
      "IsUpdateLookAtPos", "Parts_SetEventID", "Parts_GetMessageUniqueID", "GetKeyWaitPos",
      "GetModeMarkPos", "IsNumeralFullPitch", "Parts_IsNumerarlFullPitch", "GetMotionFrame",
      "Parts_Get{}GaugeCG", "Parts_GetGaugeCG", "SetPanelAlphaGradation", "GetPanelAlphaGradation"};
  // The panel colour getters exist for R, G, B and A alone.
  for (char c = 'A'; c <= 'Z'; ++c)
    if (c != 'R' && c != 'G' && c != 'B' && c != 'A') absent.push_back(std::string("GetPanel") + c);
  // Flash functions have no prefixed twins, parts movies none either.
  for (const char* n : {"SetPartsFlash", "IsPartsFlashEnd", "GetPartsFlashCurrentFrameNumber",
                        "BackPartsFlashBeginFrame", "StepPartsFlashFinalFrame", "SetPartsFlashAndStop",
                        "StopPartsFlash", "StartPartsFlash", "GoFramePartsFlash", "GetPartsFlashEndFrame",
                        "ExistsFlashFile", "CreatePartsMovie", "ReleasePartsMovie", "PlayPartsMovie", "SetMovieTime",
                        "IsEndPartsMovie", "GetPartsMovieEndTime", "GetPartsMovieCurrentTime"}) {
    // Makes sure the plain name exists before its twin is put on the list. With a misspelt name
    // here, the missing twin would prove nothing.
    ASSERT_EQ(f.lib.functions.count(n), 1u) << n;
    // The prefix alone makes the twin, for instance Parts_SetPartsFlash. The FLAT functions are
    // the other way round and exist with the prefix, as Parts_SetPartsFlat does.
    absent.push_back(std::string("Parts_") + n);
  }
  // Even an entry without a body counts as registered here, so adding one of these names as merely
  // known would fail as well. Each name is reported on its own.
  for (const std::string& n : absent) EXPECT_EQ(f.lib.functions.count(n), 0u) << n;
}

// Every function and hook of the function tables holds one reference to the
// shared state, released with it; the do-nothing names, the fixed answers and
// the three motion-data functions hold none, and the builder keeps none.
TEST(PartsEngineRecord, EachFunctionHoldsOneStateReferenceAndTheBuilderNone) {
  // Tells for each name how it was added, which decides below whether its function should hold a
  // reference.
  const Index ix = index_members();
  // Used to tell the widget functions from those of the function tables. The views point at string
  // literals in the table, so they stay valid and nothing is copied.
  std::set<std::string_view> widget_names;
  for (const Row& r : kWidgetRows) widget_names.insert(r.name);
  // Made here and not taken from a fixture, so that the test knows who else holds the state: this
  // handle, and whatever the builder adds. Another holder that came or went in between would spoil
  // the counts.
  const hll::StateHandle state = testing_support::headless_shared(8, 8);
  // The count before the record exists. The last line of the test compares with it, so nothing may
  // take or drop a reference between here and the inner scope.
  const long before = state.use_count();
  {
    // Lives in an inner scope so that its destruction, with the widget functions still in it,
    // happens before the final count is read.
    vm::HllLibrary lib = libs::parts_lib::register_parts_engine(state);
    // Two totals: the references given back and the functions looked at. The second shows that the
    // loop did not skip more than the widget names, which would make the first meaningless.
    long released = 0, tables = 0;
    // Bound by reference, because the loop empties each entry in place. The map keeps its entries
    // and only the values are reset, so the iteration is not disturbed.
    for (auto& [name, fn] : lib.functions) {
      // The widget sub-table keeps its own rules for its stubs.
      if (widget_names.count(name)) continue;
      // at() and not operator[]: the index is constant, and a function the builder's list does not
      // know would end the test with an exception instead of passing silently.
      const Member& m = *ix.last.at(name);
      // Insert and General stand for real bodies, which work on the shared state. The three
      // motion-data names are added by Insert as well but hold nothing, so they are named one by
      // one. GetMotionEndFrame shares the body of GetMotionBeginFrame and must be listed all the
      // same, as each name is checked by itself.
      const bool holds = (m.op == Op::Insert || m.op == Op::General) && name != "SetMotionData" &&
                         name != "GetMotionBeginFrame" && name != "GetMotionEndFrame";
      // Read again for each function, since every release lowers the count for the ones that
      // follow.
      const long b = state.use_count();
      // Drops the record's handle on the function. If the function was held here alone, it is
      // destroyed together with what it captured, and the change in the count shows how many
      // references it had.
      fn = nullptr;
      // Exactly one, not at least one. Names that share a body, such as SetZ and SetComponentPosZ,
      // must each give back their own reference; a single function object stored under both names
      // would give back none on the first reset and fail here.
      EXPECT_EQ(b - state.use_count(), holds ? 1 : 0) << name;
      // Summed from the measured differences rather than from the expectation, so the total below
      // is a check of its own.
      released += b - state.use_count();
      // Also counts the names without a body and the stubs, for which the difference was 0.
      ++tables;
    }
    // 963 functions less the 268 widget names. A widget name missing from the table above would
    // raise this number.
    EXPECT_EQ(tables, 695);
    // 695 less the 108 names without a body, the 5 do-nothing names of the function tables and the
    // 3 motion-data functions makes 579. The four slider setters and the four fixed answers are
    // not subtracted, because they belong to the widget names that the loop passes over.
    EXPECT_EQ(released, 695 - 108 - 5 - 3);
    // The hooks are fields of the record and not entries of its functions, so the loop above did
    // not reach them. Pointers to the fields allow each to be emptied in place.
    for (vm::HllHook* hook : {&lib.pre_link, &lib.module_init, &lib.module_fini}) {
      // Taken anew for each hook, after the references of the functions and of the hooks before it
      // are gone.
      const long b = state.use_count();
      *hook = nullptr;
      // A hook works on the shared state like an ordinary body and so holds one reference of its
      // own, the third kind of holder next to Insert and General members.
      EXPECT_EQ(b - state.use_count(), 1);
    }
  }
  // By now the record is destroyed and the widget functions with it. Equal counts mean that the
  // builder kept no handle behind, for example in a static table; one that stayed would keep the
  // state alive after the library is gone.
  EXPECT_EQ(state.use_count(), before);
}

}  // namespace record_test
}  // namespace parts_lib_test
