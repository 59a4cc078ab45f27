// The PartsEngine record against the function tables, typed by hand: each
// name's body, captured constants and how it is added; the registration
// order; the names that stay without a body; the hooks; and what a call of a
// name without a body does.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include "parts_fixture.h"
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
  std::map<std::string, const Member*> last;
  std::map<std::string, std::size_t> first;
  std::size_t size = 0;
};
Index index_members() {
  Index ix;
  const auto members = libs::parts_lib::parts_engine_members();
  ix.size = members.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string name = libs::parts_lib::member_name(members[i]);
    ix.last[name] = &members[i];
    ix.first.emplace(name, i);
  }
  return ix;
}

struct Row {
  const char* name;
  const char* body;
  Op op;
  int32_t c0 = kNone;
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

TEST(PartsEngineRecord, MembersMatchTheTables) {
  const Index ix = index_members();
  std::vector<Row> rows(std::begin(kRows), std::end(kRows));
  rows.insert(rows.end(), std::begin(kStartRows), std::end(kStartRows));
  rows.insert(rows.end(), std::begin(kContentRows), std::end(kContentRows));
  rows.insert(rows.end(), std::begin(kConstructionRows), std::end(kConstructionRows));
  for (const Row& r : rows) {
    auto it = ix.last.find(r.name);
    ASSERT_NE(it, ix.last.end()) << r.name;
    const Member& m = *it->second;
    EXPECT_EQ(m.body, r.body) << r.name;
    EXPECT_EQ(m.op, r.op) << r.name;
    EXPECT_EQ(m.c0, r.c0) << r.name;
    EXPECT_EQ(m.c1, r.c1) << r.name;
  }
  for (const char* absent : {"IsNumeralFullPitch", "SetPartsFlatSurfaceArea", "GetPanel", "GetPanelAlphaGradation",
                             "GetKeyWaitFlatNameX", "SetHScrollbarUpHeight", "SetVScrollbarLeftWidth",
                             "SetVSliderBarTotalSizeLinkNumber", "Parts_SetPartsFlash", "CreateActivityBinary"})
    EXPECT_EQ(ix.last.count(absent), 0u) << absent;
}

// Sizes from the tables: 695 names of the function tables (the 108 without a
// body among them), 268 widget names and the three hooks; the four gauge
// reverse-flag names come twice.
TEST(PartsEngineRecord, CountsAndOrderFollowTheTables) {
  const Index ix = index_members();
  EXPECT_EQ(ix.last.size(), 695u + 268u + 3u);
  EXPECT_EQ(ix.size, 695u + 268u + 3u + 4u);
  std::map<Op, int> ops;
  for (const auto& [name, m] : ix.last) ++ops[m->op];
  EXPECT_EQ(ops[Op::Unimplemented], 108);
  EXPECT_EQ(ops[Op::Hook], 3);
  EXPECT_EQ(ops[Op::NoOp], 5 + 4);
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
  std::size_t before = 0;
  for (std::size_t i = 0; i < std::size(order); ++i) {
    auto it = ix.first.find(order[i]);
    ASSERT_NE(it, ix.first.end()) << order[i];
    if (i > 0) EXPECT_GT(it->second, before) << order[i];
    before = it->second;
  }
  EXPECT_EQ(ix.first.at("Init"), 111u);
  EXPECT_EQ(std::size(kStartRows), 70u);
  for (std::size_t i = 0; i < std::size(kStartRows); ++i)
    EXPECT_EQ(ix.first.at(kStartRows[i].name), 111u + i) << kStartRows[i].name;
  EXPECT_EQ(std::size(kContentRows), 69u);
  for (std::size_t i = 0; i < std::size(kContentRows); ++i)
    EXPECT_EQ(ix.first.at(kContentRows[i].name), 181u + i) << kContentRows[i].name;
  EXPECT_EQ(std::size(kConstructionRows), 60u);
  for (std::size_t i = 0; i < std::size(kConstructionRows); ++i)
    EXPECT_EQ(ix.first.at(kConstructionRows[i].name), 250u + i) << kConstructionRows[i].name;
  EXPECT_EQ(ix.first.at("Parts_GetPartsCGName"), ix.size - 1);
  // The reverse-flag names come first from the flag rows, then again from the gauge templates.
  EXPECT_LT(ix.first.at("Parts_SetHGaugeReverse"), ix.first.at("IsExistActivity"));
}

// The finished record: bodies, known names, do-nothing names and hooks.
TEST(PartsEngineRecord, FinishedRecordHoldsHooksStubsAndKnownNames) {
  PartsFixture f;
  EXPECT_EQ(f.lib.name, "PartsEngine");
  EXPECT_TRUE(f.lib.pre_link);
  EXPECT_TRUE(f.lib.module_init);
  EXPECT_TRUE(f.lib.module_fini);
  for (const char* hook : {"_PreLink", "_ModuleInit", "_ModuleFini"}) EXPECT_EQ(f.lib.functions.count(hook), 0u);
  EXPECT_EQ(f.lib.functions.size(), 963u);
  for (const char* known : {"CrateActivityBinary", "SaveParts", "Parts_SetRubyFont"}) {
    auto it = f.lib.functions.find(known);
    ASSERT_NE(it, f.lib.functions.end()) << known;
    EXPECT_FALSE(it->second) << known;
  }
  EXPECT_EQ(f.show("UpdateGUIController", {I(1), I(2), F(3.5f)}), "Void");
  EXPECT_EQ(f.show("SuspendTexture"), "Void");
  EXPECT_EQ(f.show("GetHSliderViewSizeLinkNumber"), "Int(-1)");
  EXPECT_EQ(f.show("GetVSliderTotalSizeLinkNumber", {I(7)}), "Int(-1)");
  EXPECT_EQ(f.show("SetVSliderTotalSizeLinkNumber", {I(7), I(8)}), "Void");
  EXPECT_EQ(f.show("Init"), "Bool(true)");
}

// A script call of a name without a body ends the run with its name; in probe
// mode it answers its zero and says so.
TEST(PartsEngineRecord, NamesWithoutBodyStopTheRunOrAnswerZeroInProbeMode) {
  constexpr std::string_view script = R"(.version 11
.library PartsEngine
.hll CrateActivityBinary Int name:Int

.function main Int
PUSH 3
CALLHLL 0 0 -1
RETURN
.end
)";
  for (const bool probe : {false, true}) {
    PartsFixture f;
    vm::HllRegistry registry;
    registry.insert(libs::parts_lib::register_parts_engine(f.state));
    vm::VmOptions options;
    if (probe) options.missing_native_probe = vm::MissingNativeProbe::Probe;
    RecordingHost host;
    testing_support::LogCapture log;
    auto run = testing_support::run_text(script, "main", host, std::move(registry), options);
    if (!probe) {
      ASSERT_FALSE(run.result);
      EXPECT_NE(run.result.error().message_text().find("unimplemented HLL function: PartsEngine.CrateActivityBinary"),
                std::string::npos)
          << run.result.error().message_text();
    } else {
      ASSERT_TRUE(run.result) << run.result.error().message_text();
      ASSERT_FALSE(run.vm->stack.empty());
      EXPECT_EQ(run.vm->stack.back(), 0);
    }
  }
}

}  // namespace record_test
}  // namespace parts_lib_test
