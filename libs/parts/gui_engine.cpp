// The GUIEngine record: an older script interface over the one parts engine
// and library state of the PartsEngine record. Most names bind a PartsEngine
// body; the bodies here are the ones that act differently: Release and
// ReleaseAll keep the parts movies, Load reads the image and nothing more,
// the update steps split the frame in their own way, the click-miss sound
// answers nothing, the colour getters write through references and the
// parent getter follows the script's version.
#include <algorithm>
#include <array>
#include <string>

#include "audio/system.h"
#include "hll/args.h"
#include "libs/parts/adv_lib.h"
#include "libs/parts/parts_lib.h"
#include "libs/parts/update_lib.h"
#include "parts/compose.h"
#include "parts/engine.h"
#include "parts/gui_api.h"
#include "parts/input.h"
#include "parts/picture.h"
#include "parts/refresh.h"
#include "parts/save_image.h"
#include "render/frame.h"
#include "script/ain.h"
#include "vm/host.h"

namespace libs::parts_lib {

namespace {

// Ties the script names of the GUIEngine record to bodies and answers the calls that need a body
// of their own. The table below gives a script name, the key of its body and how it is bound;
// register_gui_engine puts the local bodies beside the PartsEngine ones and builds the record from
// both. Once linked, the bodies work on the same engine and library state as PartsEngine, so a
// part made through one record is visible through the other. The update bodies share two halves,
// input_step and view_step, which scripts reach as UpdateInputState with UpdateParts, or as
// UpdateModel with UpdateView. The pre-link hook can swap the save bodies before the script runs.
constexpr std::string_view kLibrary = "GUIEngine";

// Names without a body come first, then the hooks, then the bound names.
constexpr Member kMembers[] = {
    // Controllers, focus and messages.
    {"PushController", "", Op::Unimplemented},
    {"PopController", "", Op::Unimplemented},
    {"SetFocus", "", Op::Unimplemented},
    {"IsFocus", "", Op::Unimplemented},
    {"PopMessage", "", Op::Unimplemented},
    {"GetMessagePartsNumber", "", Op::Unimplemented},
    {"GetMessageDelegateIndex", "", Op::Unimplemented},
    {"GetMessageVariableCount", "", Op::Unimplemented},
    {"GetMessageVariableType", "", Op::Unimplemented},
    {"GetMessageVariableInt", "", Op::Unimplemented},
    {"GetMessageVariableFloat", "", Op::Unimplemented},
    {"GetMessageVariableBool", "", Op::Unimplemented},
    {"GetMessageVariableString", "", Op::Unimplemented},
    // Buttons.
    {"SetButtonPos", "", Op::Unimplemented},
    {"SetButtonZ", "", Op::Unimplemented},
    {"GetButtonX", "", Op::Unimplemented},
    {"GetButtonY", "", Op::Unimplemented},
    {"GetButtonZ", "", Op::Unimplemented},
    {"SetButtonWidth", "", Op::Unimplemented},
    {"SetButtonHeight", "", Op::Unimplemented},
    {"GetButtonWidth", "", Op::Unimplemented},
    {"GetButtonHeight", "", Op::Unimplemented},
    {"SetButtonShow", "", Op::Unimplemented},
    {"IsButtonShow", "", Op::Unimplemented},
    {"SetButtonDrag", "", Op::Unimplemented},
    {"IsButtonDrag", "", Op::Unimplemented},
    {"SetButtonEnable", "", Op::Unimplemented},
    {"IsButtonEnable", "", Op::Unimplemented},
    {"SetButtonPixelDecide", "", Op::Unimplemented},
    {"IsButtonPixelDecide", "", Op::Unimplemented},
    {"SetButtonR", "", Op::Unimplemented},
    {"SetButtonG", "", Op::Unimplemented},
    {"SetButtonB", "", Op::Unimplemented},
    {"GetButtonR", "", Op::Unimplemented},
    {"GetButtonG", "", Op::Unimplemented},
    {"GetButtonB", "", Op::Unimplemented},
    {"SetButtonFontProperty", "", Op::Unimplemented},
    {"GetButtonFontProperty", "", Op::Unimplemented},
    {"SetButtonOnCursorSoundNumber", "", Op::Unimplemented},
    {"SetButtonClickSoundNumber", "", Op::Unimplemented},
    {"GetButtonOnCursorSoundNumber", "", Op::Unimplemented},
    {"GetButtonClickSoundNumber", "", Op::Unimplemented},
    {"SetButtonCGName", "", Op::Unimplemented},
    {"GetButtonCGName", "", Op::Unimplemented},
    {"SetButtonText", "", Op::Unimplemented},
    {"GetButtonText", "", Op::Unimplemented},
    // Cg boxes.
    {"SetCGBoxPos", "", Op::Unimplemented},
    {"SetCGBoxZ", "", Op::Unimplemented},
    {"GetCGBoxX", "", Op::Unimplemented},
    {"GetCGBoxY", "", Op::Unimplemented},
    {"GetCGBoxZ", "", Op::Unimplemented},
    {"SetCGBoxWidth", "", Op::Unimplemented},
    {"SetCGBoxHeight", "", Op::Unimplemented},
    {"GetCGBoxWidth", "", Op::Unimplemented},
    {"GetCGBoxHeight", "", Op::Unimplemented},
    {"SetCGBoxAlpha", "", Op::Unimplemented},
    {"GetCGBoxAlpha", "", Op::Unimplemented},
    {"SetCGBoxViewMode", "", Op::Unimplemented},
    {"GetCGBoxViewMode", "", Op::Unimplemented},
    {"SetCGBoxShow", "", Op::Unimplemented},
    {"IsCGBoxShow", "", Op::Unimplemented},
    {"SetCGBoxDrag", "", Op::Unimplemented},
    {"IsCGBoxDrag", "", Op::Unimplemented},
    {"SetCGBoxCGName", "", Op::Unimplemented},
    {"GetCGBoxCGName", "", Op::Unimplemented},
    {"SetCGBoxAddR", "", Op::Unimplemented},
    {"SetCGBoxAddG", "", Op::Unimplemented},
    {"SetCGBoxAddB", "", Op::Unimplemented},
    {"GetCGBoxAddR", "", Op::Unimplemented},
    {"GetCGBoxAddG", "", Op::Unimplemented},
    {"GetCGBoxAddB", "", Op::Unimplemented},
    {"SetCGBoxMulR", "", Op::Unimplemented},
    {"SetCGBoxMulG", "", Op::Unimplemented},
    {"SetCGBoxMulB", "", Op::Unimplemented},
    {"GetCGBoxMulR", "", Op::Unimplemented},
    {"GetCGBoxMulG", "", Op::Unimplemented},
    {"GetCGBoxMulB", "", Op::Unimplemented},
    // Check boxes.
    {"SetCheckBoxPos", "", Op::Unimplemented},
    {"SetCheckBoxZ", "", Op::Unimplemented},
    {"GetCheckBoxX", "", Op::Unimplemented},
    {"GetCheckBoxY", "", Op::Unimplemented},
    {"GetCheckBoxZ", "", Op::Unimplemented},
    {"SetCheckBoxWidth", "", Op::Unimplemented},
    {"SetCheckBoxHeight", "", Op::Unimplemented},
    {"GetCheckBoxWidth", "", Op::Unimplemented},
    {"GetCheckBoxHeight", "", Op::Unimplemented},
    {"SetCheckBoxShow", "", Op::Unimplemented},
    {"IsCheckBoxShow", "", Op::Unimplemented},
    {"SetCheckBoxDrag", "", Op::Unimplemented},
    {"IsCheckBoxDrag", "", Op::Unimplemented},
    {"CheckBoxChecked", "", Op::Unimplemented},
    {"IsCheckBoxChecked", "", Op::Unimplemented},
    {"SetCheckBoxR", "", Op::Unimplemented},
    {"SetCheckBoxG", "", Op::Unimplemented},
    {"SetCheckBoxB", "", Op::Unimplemented},
    {"GetCheckBoxR", "", Op::Unimplemented},
    {"GetCheckBoxG", "", Op::Unimplemented},
    {"GetCheckBoxB", "", Op::Unimplemented},
    {"SetCheckBoxFontProperty", "", Op::Unimplemented},
    {"GetCheckBoxFontProperty", "", Op::Unimplemented},
    {"SetCheckBoxOnCursorSoundNumber", "", Op::Unimplemented},
    {"SetCheckBoxClickSoundNumber", "", Op::Unimplemented},
    {"GetCheckBoxOnCursorSoundNumber", "", Op::Unimplemented},
    {"GetCheckBoxClickSoundNumber", "", Op::Unimplemented},
    {"SetCheckBoxCGName", "", Op::Unimplemented},
    {"GetCheckBoxCGName", "", Op::Unimplemented},
    {"SetCheckBoxText", "", Op::Unimplemented},
    {"GetCheckBoxText", "", Op::Unimplemented},
    // Labels.
    {"SetLabelPos", "", Op::Unimplemented},
    {"SetLabelZ", "", Op::Unimplemented},
    {"GetLabelX", "", Op::Unimplemented},
    {"GetLabelY", "", Op::Unimplemented},
    {"GetLabelZ", "", Op::Unimplemented},
    {"SetLabelWidth", "", Op::Unimplemented},
    {"SetLabelHeight", "", Op::Unimplemented},
    {"GetLabelWidth", "", Op::Unimplemented},
    {"GetLabelHeight", "", Op::Unimplemented},
    {"SetLabelAlpha", "", Op::Unimplemented},
    {"GetLabelAlpha", "", Op::Unimplemented},
    {"SetLabelShow", "", Op::Unimplemented},
    {"IsLabelShow", "", Op::Unimplemented},
    {"SetLabelDrag", "", Op::Unimplemented},
    {"IsLabelDrag", "", Op::Unimplemented},
    {"SetLabelClip", "", Op::Unimplemented},
    {"IsLabelClip", "", Op::Unimplemented},
    {"SetLabelText", "", Op::Unimplemented},
    {"GetLabelText", "", Op::Unimplemented},
    {"SetLabelFontProperty", "", Op::Unimplemented},
    {"GetLabelFontProperty", "", Op::Unimplemented},
    // Vertical scroll bars.
    {"SetVScrollbarPos", "", Op::Unimplemented},
    {"SetVScrollbarZ", "", Op::Unimplemented},
    {"GetVScrollbarX", "", Op::Unimplemented},
    {"GetVScrollbarY", "", Op::Unimplemented},
    {"GetVScrollbarZ", "", Op::Unimplemented},
    {"SetVScrollbarShow", "", Op::Unimplemented},
    {"IsVScrollbarShow", "", Op::Unimplemented},
    {"SetVScrollbarOnCursorSoundNumber", "", Op::Unimplemented},
    {"SetVScrollbarClickSoundNumber", "", Op::Unimplemented},
    {"GetVScrollbarOnCursorSoundNumber", "", Op::Unimplemented},
    {"GetVScrollbarClickSoundNumber", "", Op::Unimplemented},
    {"SetVScrollbarWidth", "", Op::Unimplemented},
    {"SetVScrollbarHeight", "", Op::Unimplemented},
    {"SetVScrollbarUpHeight", "", Op::Unimplemented},
    {"SetVScrollbarDownHeight", "", Op::Unimplemented},
    {"GetVScrollbarWidth", "", Op::Unimplemented},
    {"GetVScrollbarHeight", "", Op::Unimplemented},
    {"GetVScrollbarUpHeight", "", Op::Unimplemented},
    {"GetVScrollbarDownHeight", "", Op::Unimplemented},
    {"SetVScrollbarTotalSize", "", Op::Unimplemented},
    {"SetVScrollbarViewSize", "", Op::Unimplemented},
    {"SetVScrollbarScrollPos", "", Op::Unimplemented},
    {"SetVScrollbarMoveSizeByButton", "", Op::Unimplemented},
    {"GetVScrollbarTotalSize", "", Op::Unimplemented},
    {"GetVScrollbarViewSize", "", Op::Unimplemented},
    {"GetVScrollbarScrollPos", "", Op::Unimplemented},
    {"GetVScrollbarMoveSizeByButton", "", Op::Unimplemented},
    {"SetVScrollbarCGName", "", Op::Unimplemented},
    {"GetVScrollbarCGName", "", Op::Unimplemented},
    // Horizontal scroll bars.
    {"SetHScrollbarPos", "", Op::Unimplemented},
    {"SetHScrollbarZ", "", Op::Unimplemented},
    {"GetHScrollbarX", "", Op::Unimplemented},
    {"GetHScrollbarY", "", Op::Unimplemented},
    {"GetHScrollbarZ", "", Op::Unimplemented},
    {"SetHScrollbarShow", "", Op::Unimplemented},
    {"IsHScrollbarShow", "", Op::Unimplemented},
    {"SetHScrollbarOnCursorSoundNumber", "", Op::Unimplemented},
    {"SetHScrollbarClickSoundNumber", "", Op::Unimplemented},
    {"GetHScrollbarOnCursorSoundNumber", "", Op::Unimplemented},
    {"GetHScrollbarClickSoundNumber", "", Op::Unimplemented},
    {"SetHScrollbarWidth", "", Op::Unimplemented},
    {"SetHScrollbarHeight", "", Op::Unimplemented},
    {"SetHScrollbarLeftWidth", "", Op::Unimplemented},
    {"SetHScrollbarRightWidth", "", Op::Unimplemented},
    {"GetHScrollbarWidth", "", Op::Unimplemented},
    {"GetHScrollbarHeight", "", Op::Unimplemented},
    {"GetHScrollbarLeftWidth", "", Op::Unimplemented},
    {"GetHScrollbarRightWidth", "", Op::Unimplemented},
    {"SetHScrollbarTotalSize", "", Op::Unimplemented},
    {"SetHScrollbarViewSize", "", Op::Unimplemented},
    {"SetHScrollbarScrollPos", "", Op::Unimplemented},
    {"SetHScrollbarMoveSizeByButton", "", Op::Unimplemented},
    {"GetHScrollbarTotalSize", "", Op::Unimplemented},
    {"GetHScrollbarViewSize", "", Op::Unimplemented},
    {"GetHScrollbarScrollPos", "", Op::Unimplemented},
    {"GetHScrollbarMoveSizeByButton", "", Op::Unimplemented},
    {"SetHScrollbarCGName", "", Op::Unimplemented},
    {"GetHScrollbarCGName", "", Op::Unimplemented},
    // Text boxes.
    {"SetTextBoxPos", "", Op::Unimplemented},
    {"SetTextBoxZ", "", Op::Unimplemented},
    {"GetTextBoxX", "", Op::Unimplemented},
    {"GetTextBoxY", "", Op::Unimplemented},
    {"GetTextBoxZ", "", Op::Unimplemented},
    {"SetTextBoxWidth", "", Op::Unimplemented},
    {"SetTextBoxHeight", "", Op::Unimplemented},
    {"GetTextBoxWidth", "", Op::Unimplemented},
    {"GetTextBoxHeight", "", Op::Unimplemented},
    {"SetTextBoxShow", "", Op::Unimplemented},
    {"IsTextBoxShow", "", Op::Unimplemented},
    {"SetTextBoxFontProperty", "", Op::Unimplemented},
    {"GetTextBoxFontProperty", "", Op::Unimplemented},
    {"SetTextBoxText", "", Op::Unimplemented},
    {"GetTextBoxText", "", Op::Unimplemented},
    {"SetTextBoxMaxTextLength", "", Op::Unimplemented},
    {"GetTextBoxMaxTextLength", "", Op::Unimplemented},
    {"SetTextBoxSelectR", "", Op::Unimplemented},
    {"SetTextBoxSelectG", "", Op::Unimplemented},
    {"SetTextBoxSelectB", "", Op::Unimplemented},
    {"GetTextBoxSelectR", "", Op::Unimplemented},
    {"GetTextBoxSelectG", "", Op::Unimplemented},
    {"GetTextBoxSelectB", "", Op::Unimplemented},
    {"SetTextBoxCGName", "", Op::Unimplemented},
    {"GetTextBoxCGName", "", Op::Unimplemented},
    // List boxes.
    {"SetListBoxPos", "", Op::Unimplemented},
    {"SetListBoxZ", "", Op::Unimplemented},
    {"GetListBoxX", "", Op::Unimplemented},
    {"GetListBoxY", "", Op::Unimplemented},
    {"GetListBoxZ", "", Op::Unimplemented},
    {"SetListBoxWidth", "", Op::Unimplemented},
    {"SetListBoxLineHeight", "", Op::Unimplemented},
    {"SetListBoxHeight", "", Op::Unimplemented},
    {"GetListBoxWidth", "", Op::Unimplemented},
    {"GetListBoxLineHeight", "", Op::Unimplemented},
    {"GetListBoxHeight", "", Op::Unimplemented},
    {"SetListBoxWidthMargin", "", Op::Unimplemented},
    {"SetListBoxHeightMargin", "", Op::Unimplemented},
    {"GetListBoxWidthMargin", "", Op::Unimplemented},
    {"GetListBoxHeightMargin", "", Op::Unimplemented},
    {"SetListBoxShow", "", Op::Unimplemented},
    {"IsListBoxShow", "", Op::Unimplemented},
    {"SetListBoxCGName", "", Op::Unimplemented},
    {"GetListBoxCGName", "", Op::Unimplemented},
    {"SetListBoxScrollPos", "", Op::Unimplemented},
    {"GetListBoxScrollPos", "", Op::Unimplemented},
    {"AddListBoxItem", "", Op::Unimplemented},
    {"SetListBoxItem", "", Op::Unimplemented},
    {"GetListBoxItemCount", "", Op::Unimplemented},
    {"GetListBoxItem", "", Op::Unimplemented},
    {"EraseListBoxItem", "", Op::Unimplemented},
    {"ClearListBoxItem", "", Op::Unimplemented},
    {"SetListBoxFontProperty", "", Op::Unimplemented},
    {"GetListBoxFontProperty", "", Op::Unimplemented},
    {"SetListBoxSelectIndex", "", Op::Unimplemented},
    {"GetListBoxSelectIndex", "", Op::Unimplemented},
    // Combo boxes.
    {"SetComboBoxPos", "", Op::Unimplemented},
    {"SetComboBoxZ", "", Op::Unimplemented},
    {"GetComboBoxX", "", Op::Unimplemented},
    {"GetComboBoxY", "", Op::Unimplemented},
    {"GetComboBoxZ", "", Op::Unimplemented},
    {"SetComboBoxWidth", "", Op::Unimplemented},
    {"SetComboBoxHeight", "", Op::Unimplemented},
    {"GetComboBoxWidth", "", Op::Unimplemented},
    {"GetComboBoxHeight", "", Op::Unimplemented},
    {"SetComboBoxTextWidthMargin", "", Op::Unimplemented},
    {"SetComboBoxTextHeightMargin", "", Op::Unimplemented},
    {"GetComboBoxTextWidthMargin", "", Op::Unimplemented},
    {"GetComboBoxTextHeightMargin", "", Op::Unimplemented},
    {"SetComboBoxShow", "", Op::Unimplemented},
    {"IsComboBoxShow", "", Op::Unimplemented},
    {"SetComboBoxCGName", "", Op::Unimplemented},
    {"GetComboBoxCGName", "", Op::Unimplemented},
    {"SetComboBoxText", "", Op::Unimplemented},
    {"GetComboBoxText", "", Op::Unimplemented},
    {"SetComboBoxFontProperty", "", Op::Unimplemented},
    {"GetComboBoxFontProperty", "", Op::Unimplemented},
    // Multi-line text boxes.
    {"SetMultiTextBoxPos", "", Op::Unimplemented},
    {"SetMultiTextBoxZ", "", Op::Unimplemented},
    {"GetMultiTextBoxX", "", Op::Unimplemented},
    {"GetMultiTextBoxY", "", Op::Unimplemented},
    {"GetMultiTextBoxZ", "", Op::Unimplemented},
    {"SetMultiTextBoxWidth", "", Op::Unimplemented},
    {"SetMultiTextBoxHeight", "", Op::Unimplemented},
    {"GetMultiTextBoxWidth", "", Op::Unimplemented},
    {"GetMultiTextBoxHeight", "", Op::Unimplemented},
    {"SetMultiTextBoxShow", "", Op::Unimplemented},
    {"IsMultiTextBoxShow", "", Op::Unimplemented},
    {"SetMultiTextBoxFontProperty", "", Op::Unimplemented},
    {"GetMultiTextBoxFontProperty", "", Op::Unimplemented},
    {"SetMultiTextBoxText", "", Op::Unimplemented},
    {"GetMultiTextBoxText", "", Op::Unimplemented},
    {"SetMultiTextBoxMaxTextLength", "", Op::Unimplemented},
    {"GetMultiTextBoxMaxTextLength", "", Op::Unimplemented},
    {"SetMultiTextBoxSelectR", "", Op::Unimplemented},
    {"SetMultiTextBoxSelectG", "", Op::Unimplemented},
    {"SetMultiTextBoxSelectB", "", Op::Unimplemented},
    {"GetMultiTextBoxSelectR", "", Op::Unimplemented},
    {"GetMultiTextBoxSelectG", "", Op::Unimplemented},
    {"GetMultiTextBoxSelectB", "", Op::Unimplemented},
    {"SetMultiTextBoxCGName", "", Op::Unimplemented},
    {"GetMultiTextBoxCGName", "", Op::Unimplemented},
    // Names with the prefix "parts_".
    {"Parts_DeletePartsTopTextLine", "", Op::Unimplemented},
    {"Parts_SetPartsTextHighlight", "", Op::Unimplemented},
    {"Parts_AddPartsTextHighlight", "", Op::Unimplemented},
    {"Parts_ClearPartsTextHighlight", "", Op::Unimplemented},
    {"Parts_SetPartsTextCountReturn", "", Op::Unimplemented},
    {"Parts_GetPartsTextCountReturn", "", Op::Unimplemented},
    {"Parts_SetNumeralCG", "", Op::Unimplemented},
    {"Parts_SetNumeralFont", "", Op::Unimplemented},
    {"Parts_SetPartsRectangleDetectionSize", "", Op::Unimplemented},
    {"Parts_SetPartsRectangleDetectionSurfaceArea", "", Op::Unimplemented},
    {"Parts_SetPartsCGDetectionSize", "", Op::Unimplemented},
    {"Parts_SetPartsCGDetectionSurfaceArea", "", Op::Unimplemented},
    {"Parts_SetPartsFlat", "", Op::Unimplemented},
    {"Parts_IsPartsFlatEnd", "", Op::Unimplemented},
    {"Parts_GetPartsFlatCurrentFrameNumber", "", Op::Unimplemented},
    {"Parts_BackPartsFlatBeginFrame", "", Op::Unimplemented},
    {"Parts_StepPartsFlatFinalFrame", "", Op::Unimplemented},
    {"Parts_SetPartsFlatSurfaceArea", "", Op::Unimplemented},
    {"Parts_SetPartsFlatAndStop", "", Op::Unimplemented},
    {"Parts_StopPartsFlat", "", Op::Unimplemented},
    {"Parts_StartPartsFlat", "", Op::Unimplemented},
    {"Parts_GoFramePartsFlat", "", Op::Unimplemented},
    {"Parts_GetPartsFlatEndFrame", "", Op::Unimplemented},
    {"Parts_ExistsFlatFile", "", Op::Unimplemented},
    {"Parts_ClearPartsConstructionProcess", "", Op::Unimplemented},
    {"Parts_AddDrawLineToPartsConstructionProcess", "", Op::Unimplemented},
    {"Parts_SetResetTimerByChangeInputStatus", "", Op::Unimplemented},
    {"Parts_SetDrag", "", Op::Unimplemented},
    {"Parts_SetInputState", "", Op::Unimplemented},
    {"Parts_SetSoundNumber", "", Op::Unimplemented},
    {"Parts_GetPartsSpeedupRateByMessageSkip", "", Op::Unimplemented},
    {"Parts_GetResetTimerByChangeInputStatus", "", Op::Unimplemented},
    {"Parts_GetPartsDrag", "", Op::Unimplemented},
    {"Parts_GetInputState", "", Op::Unimplemented},
    {"Parts_GetSoundNumber", "", Op::Unimplemented},
    {"Parts_GetClickMissSoundNumber", "", Op::Unimplemented},
    {"Parts_GetPartsRotateX", "", Op::Unimplemented},
    {"Parts_GetPartsRotateY", "", Op::Unimplemented},
    {"Parts_GetPartsAlphaClipperPartsNumber", "", Op::Unimplemented},
    {"Parts_IsPartsPixelDecide", "", Op::Unimplemented},
    {"Parts_AddWholeMotionVibrationSize", "", Op::Unimplemented},
    {"GetClickNumber", "", Op::Unimplemented},
    // The hooks.
    {"_PreLink", "GUIEngine._PreLink", Op::Hook},
    {"_ModuleInit", "_ModuleInit", Op::Hook},
    {"_ModuleFini", "_ModuleFini", Op::Hook},
    // Library life, part numbers and release.
    {"Init", "Init", Op::Insert},
    {"Save", "Save", Op::Insert},
    {"SaveWithoutHideParts", "SaveWithoutHideParts", Op::Insert},
    {"Load", "GUIEngine.Load", Op::Insert},
    {"Release", "GUIEngine.Release", Op::Insert},
    {"ReleaseAll", "GUIEngine.ReleaseAll", Op::Insert},
    {"ReleaseAllWithoutSystem", "ReleaseAllPartsWithoutSystem", Op::Insert},
    {"GetFreeNumber", "GetFreeNumber", Op::Insert},
    {"IsExist", "IsExist", Op::Insert},
    {"SetDelegateIndex", "SetDelegateIndex", Op::Insert},
    {"GetDelegateIndex", "GetDelegateIndex", Op::Insert},
    // Input and update.
    {"BeginInput", "BeginInput", Op::Insert},
    {"EndInput", "EndInput", Op::Insert},
    {"UpdateComponent", "GUIEngine.UpdateComponent", Op::Insert},
    {"UpdateInputState", "GUIEngine.UpdateInputState", Op::Insert},
    {"UpdateParts", "GUIEngine.UpdateParts", Op::Insert},
    {"UpdateModel", "GUIEngine.UpdateModel", Op::Insert},
    {"UpdateView", "GUIEngine.UpdateView", Op::Insert},
    // Sound.
    {"StopSoundWithoutSystemSound", "StopSoundWithoutSystemSound", Op::Insert},
    {"Parts_SetClickMissSoundNumber", "GUIEngine.Parts_SetClickMissSoundNumber", Op::Insert},
    // Part properties.
    {"Parts_SetPos", "SetPos", Op::Insert},
    {"Parts_SetZ", "SetZ", Op::Insert},
    {"Parts_SetShow", "SetShow", Op::Insert},
    {"Parts_SetAlpha", "SetAlpha", Op::Insert},
    {"Parts_SetPartsDrawFilter", "SetPartsDrawFilter", Op::Insert},
    {"Parts_SetPassCursor", "SetPassCursor", Op::Insert},
    {"Parts_SetClickable", "SetClickable", Op::Insert},
    {"Parts_SetSpeedupRateByMessageSkip", "SetSpeedupRateByMessageSkip", Op::Insert},
    {"Parts_SetAddColor", "SetAddColor", Op::Insert},
    {"Parts_SetMultiplyColor", "SetMultiplyColor", Op::Insert},
    {"Parts_SetPartsOriginPosMode", "SetPartsOriginPosMode", Op::Insert},
    {"Parts_SetParentPartsNumber", "SetParentPartsNumber", Op::Insert},
    {"Parts_SetOnCursorShowLinkPartsNumber", "SetOnCursorShowLinkPartsNumber", Op::Insert},
    {"Parts_SetPartsMessageWindowShowLink", "SetPartsMessageWindowShowLink", Op::Insert},
    {"Parts_SetPartsMagX", "SetPartsMagX", Op::Insert},
    {"Parts_SetPartsMagY", "SetPartsMagY", Op::Insert},
    {"Parts_SetPartsRotateX", "SetPartsRotateX", Op::Insert},
    {"Parts_SetPartsRotateY", "SetPartsRotateY", Op::Insert},
    {"Parts_SetPartsRotateZ", "SetPartsRotateZ", Op::Insert},
    {"Parts_SetPartsAlphaClipperPartsNumber", "SetPartsAlphaClipperPartsNumber", Op::Insert},
    {"Parts_SetPartsPixelDecide", "SetPartsPixelDecide", Op::Insert},
    {"Parts_SetThumbnailReductionSize", "SetThumbnailReductionSize", Op::Insert},
    {"Parts_SetThumbnailMode", "SetThumbnailMode", Op::Insert},
    {"Parts_GetPartsX", "GetPartsX", Op::Insert},
    {"Parts_GetPartsY", "GetPartsY", Op::Insert},
    {"Parts_GetPartsZ", "GetPartsZ", Op::Insert},
    {"Parts_GetPartsShow", "GetPartsShow", Op::Insert},
    {"Parts_GetPartsAlpha", "GetPartsAlpha", Op::Insert},
    {"Parts_GetPartsDrawFilter", "GetComponentDrawFilter", Op::Insert},
    {"Parts_GetPartsPassCursor", "GetPartsPassCursor", Op::Insert},
    {"Parts_GetPartsClickable", "GetPartsClickable", Op::Insert},
    {"Parts_GetAddColor", "GUIEngine.Parts_GetAddColor", Op::Insert},
    {"Parts_GetMultiplyColor", "GUIEngine.Parts_GetMultiplyColor", Op::Insert},
    {"Parts_GetPartsOriginPosMode", "GetPartsOriginPosMode", Op::Insert},
    {"Parts_GetParentPartsNumber", "GUIEngine.Parts_GetParentPartsNumber", Op::Insert},
    {"Parts_GetOnCursorShowLinkPartsNumber", "Parts_GetOnCursorShowLinkPartsNumber", Op::Insert},
    {"Parts_GetPartsMessageWindowShowLink", "GetPartsMessageWindowShowLink", Op::Insert},
    {"Parts_GetPartsMagX", "GetComponentMagX", Op::Insert},
    {"Parts_GetPartsMagY", "GetComponentMagY", Op::Insert},
    {"Parts_GetPartsRotateZ", "GetComponentRotateZ", Op::Insert},
    {"Parts_GetPartsUpperLeftPosX", "GetPartsUpperLeftPosX", Op::Insert},
    {"Parts_GetPartsUpperLeftPosY", "GetPartsUpperLeftPosY", Op::Insert},
    {"Parts_GetPartsWidth", "GetPartsWidth", Op::Insert},
    {"Parts_GetPartsHeight", "GetPartsHeight", Op::Insert},
    {"Parts_IsCursorIn", "IsCursorIn", Op::Insert},
    // CG, text and fonts.
    {"Parts_SetPartsCG", "Parts_SetPartsCG", Op::Insert},
    {"Parts_GetPartsCGName", "Parts_GetPartsCGName", Op::Insert},
    {"Parts_SetLoopCG", "SetLoopCG", Op::Insert},
    {"Parts_SetText", "SetText", Op::Insert},
    {"Parts_AddPartsText", "AddPartsText", Op::Insert},
    {"Parts_SetFont", "SetFont", Op::Insert},
    {"Parts_SetPartsFontType", "SetPartsFontType", Op::Insert},
    {"Parts_SetPartsFontSize", "SetPartsFontSize", Op::Insert},
    {"Parts_SetPartsFontColor", "SetPartsFontColor", Op::Insert},
    {"Parts_SetPartsFontBoldWeight", "SetPartsFontBoldWeight", Op::Insert},
    {"Parts_SetPartsFontEdgeColor", "SetPartsFontEdgeColor", Op::Insert},
    {"Parts_SetPartsFontEdgeWeight", "SetPartsFontEdgeWeight", Op::Insert},
    {"Parts_SetTextCharSpace", "SetTextCharSpace", Op::Insert},
    {"Parts_SetTextLineSpace", "SetTextLineSpace", Op::Insert},
    // Surface areas: one body under seven names.
    {"Parts_SetPartsCGSurfaceArea", "SetPartsCGSurfaceArea", Op::Insert},
    {"Parts_SetLoopCGSurfaceArea", "SetPartsCGSurfaceArea", Op::Insert},
    {"Parts_SetPartsTextSurfaceArea", "SetPartsCGSurfaceArea", Op::Insert},
    {"Parts_SetHGaugeSurfaceArea", "SetPartsCGSurfaceArea", Op::Insert},
    {"Parts_SetVGaugeSurfaceArea", "SetPartsCGSurfaceArea", Op::Insert},
    {"Parts_SetNumeralSurfaceArea", "SetPartsCGSurfaceArea", Op::Insert},
    {"Parts_SetPartsConstructionSurfaceArea", "SetPartsCGSurfaceArea", Op::Insert},
    // Gauges and numerals.
    {"Parts_SetHGaugeCG", "SetHGaugeCG", Op::Insert},
    {"Parts_SetHGaugeRate", "Parts_SetHGaugeRate", Op::Insert},
    {"Parts_SetVGaugeCG", "SetVGaugeCG", Op::Insert},
    {"Parts_SetVGaugeRate", "Parts_SetVGaugeRate", Op::Insert},
    {"Parts_SetNumeralLinkedCGNumberWidthWidthList", "SetNumeralLinkedCGNumberWidthWidthList", Op::Insert},
    {"Parts_SetNumeralNumber", "SetNumeralNumber", Op::Insert},
    {"Parts_SetNumeralShowComma", "SetNumeralShowComma", Op::Insert},
    {"Parts_SetNumeralSpace", "SetNumeralSpace", Op::Insert},
    {"Parts_SetNumeralLength", "SetNumeralLength", Op::Insert},
    // Construction process.
    {"Parts_AddCreateToPartsConstructionProcess", "AddCreateToPartsConstructionProcess", Op::Insert},
    {"Parts_AddCreatePixelOnlyToPartsConstructionProcess", "AddCreatePixelOnlyToPartsConstructionProcess", Op::Insert},
    {"Parts_AddCreateCGToProcess", "AddCreateCGToProcess", Op::Insert},
    {"Parts_AddFillToPartsConstructionProcess", "AddFillToPartsConstructionProcess", Op::Insert},
    {"Parts_AddFillAlphaColorToPartsConstructionProcess", "AddFillAlphaColorToPartsConstructionProcess", Op::Insert},
    {"Parts_AddFillAMapToPartsConstructionProcess", "AddFillAMapToPartsConstructionProcess", Op::Insert},
    {"Parts_AddFillWithAlphaToPartsConstructionProcess", "AddFillWithAlphaToPartsConstructionProcess", Op::Insert},
    {"Parts_AddDrawRectToPartsConstructionProcess", "AddDrawRectToPartsConstructionProcess", Op::Insert},
    {"Parts_AddDrawCutCGToPartsConstructionProcess", "Parts_AddDrawCutCGToPartsConstructionProcess", Op::Insert},
    {"Parts_AddCopyCutCGToPartsConstructionProcess", "Parts_AddCopyCutCGToPartsConstructionProcess", Op::Insert},
    {"Parts_AddGrayFilterToPartsConstructionProcess", "AddGrayFilterToPartsConstructionProcess", Op::Insert},
    {"Parts_AddAddFilterToPartsConstructionProcess", "AddAddFilterToPartsConstructionProcess", Op::Insert},
    {"Parts_AddMulFilterToPartsConstructionProcess", "AddMulFilterToPartsConstructionProcess", Op::Insert},
    {"Parts_AddFillGradationHorizonToPartsConstructionProcess", "AddFillGradationHorizonToPartsConstructionProcess",
     Op::Insert},
    {"Parts_BuildPartsConstructionProcess", "BuildPartsConstructionProcess", Op::Insert},
    {"Parts_AddDrawTextToPartsConstructionProcess", "AddDrawTextToPartsConstructionProcess", Op::Insert},
    {"Parts_AddCopyTextToPartsConstructionProcess", "AddCopyTextToPartsConstructionProcess", Op::Insert},
    {"Parts_AddAlphaBlendTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::Insert},
    {"Parts_AddOnlyAlphaTextToPartsConstructionProcess", "AddAlphaBlendTextToPartsConstructionProcess", Op::Insert},
    // 3-D layer plug-ins.
    {"Parts_CreateParts3DLayerPluginID", "Parts_CreateParts3DLayerPluginID", Op::Insert},
    {"Parts_GetParts3DLayerPluginID", "Parts_GetParts3DLayerPluginID", Op::Insert},
    {"Parts_ReleaseParts3DLayerPluginID", "Parts_ReleaseParts3DLayerPluginID", Op::Insert},
    // Motions.
    {"Parts_AddMotionPos", "AddMotionPos", Op::Insert},
    {"Parts_AddMotionAlpha", "AddMotionAlpha", Op::Insert},
    {"Parts_AddMotionHGaugeRate", "AddMotionHGaugeRate", Op::Insert},
    {"Parts_AddMotionVGaugeRate", "AddMotionVGaugeRate", Op::Insert},
    {"Parts_AddMotionNumeralNumber", "AddMotionNumeralNumber", Op::Insert},
    {"Parts_AddMotionMagX", "AddMotionMagX", Op::Insert},
    {"Parts_AddMotionMagY", "AddMotionMagY", Op::Insert},
    {"Parts_AddMotionRotateX", "AddMotionRotateX", Op::Insert},
    {"Parts_AddMotionRotateY", "AddMotionRotateY", Op::Insert},
    {"Parts_AddMotionRotateZ", "AddMotionRotateZ", Op::Insert},
    {"Parts_AddMotionVibrationSize", "AddMotionVibrationSize", Op::Insert},
    {"Parts_AddMotionSound", "AddMotionSound", Op::Insert},
    {"Parts_AddMotionCG", "AddMotionCG", Op::Insert},
    {"Parts_AddMotionCGTermination", "AddComponentMotionCGTermination", Op::Insert},
    {"Parts_BeginMotion", "BeginMotion", Op::Insert},
    {"Parts_EndMotion", "EndMotion", Op::Insert},
    {"Parts_IsMotion", "IsMotion", Op::Insert},
    {"Parts_SeekEndMotion", "SeekEndMotion", Op::Insert},
    {"Parts_UpdateMotionTime", "UpdateMotionTime", Op::Insert},
    // Fixed answers.
    {"ReleaseMessage", "", Op::NoOp},
    {"GetMessageType", "", Op::ConstInt, 0},
};

// The names that a game declaring PartsEngine as well saves through that
// library: here they answer true and touch nothing.
constexpr std::array<std::string_view, 3> kSaveNames = {"Save", "SaveWithoutHideParts", "Load"};

// Changes something only when the image declares both libraries; in the other cases the hook
// succeeds and the record stays as built. Take a game that declares PartsEngine, and GUIEngine
// with Save and Load: those two names are rebound to the fixed true answer, and
// SaveWithoutHideParts is passed over because it is not declared.
VmResult<HllRet> pre_link(HllContext& ctx) {
  const script::Ain& image = ctx.vm.image;
  // A game without PartsEngine has only this record to save through, so its save names must keep
  // their real bodies. Dropping this test would make such a game's saves report success while
  // nothing is stored.
  if (!image.library_index_str("PartsEngine")) return ret::Void{};
  // The index serves twice: it picks the declaration out of the image and tells rebind_function
  // which linked library to change.
  const auto lib_index = image.library_index_str(kLibrary);
  if (!lib_index) return ret::Void{};
  // A reference into the image, not a copy. The cast is sound because the index comes from a
  // successful lookup in this same image.
  const script::AinLibrary& decl = image.libraries[static_cast<std::size_t>(*lib_index)];
  for (std::string_view name : kSaveNames) {
    // Declared names are held in the game's own text encoding, so they are turned into UTF-8
    // before being compared with the literals. The search stops at the first match, so a name
    // declared twice is still rebound once.
    const bool declared = std::any_of(decl.functions.begin(), decl.functions.end(), [&](const auto& f) {
      return f.name.to_utf8_in(image.text_encoding) == name;
    });
    // A failing rebind ends the hook with its error, and names handled earlier in the loop stay
    // rebound. The new body ignores its arguments and takes no lock, so the script reads true
    // whatever it passed in.
    if (declared) TRY(rebind_function(ctx, kLibrary, *lib_index, name, answer_true()));
  }
  // The hook has no value for the script; success is an empty answer, also when no save name was
  // declared.
  return ret::Void{};
}

// The passed time of an update: argument 0, 0 when the call has none (only
// where the argument may be left out), a negative time counting as 0.
VmResult<int32_t> passed_time(Args a, bool optional) {
  // The emptiness test has to come before argument 0 is read. When the argument is not optional,
  // an empty list goes on to the reader below, and what that reports becomes the result.
  if (optional && a.empty()) return 0;
  // A reading error leaves through TRY before the clamp is applied. Otherwise -5 becomes 0 and 16
  // stays 16, so the steps that take this value can count on a time that does not run backwards.
  return std::max(TRY(arg::int_at(a, 0)), 0);
}

// A body that lets the host run once before it takes the lock.
template <typename Fn>
BodyMaker pumped(Fn fn) {
  // Works in two stages: this outer function runs when a body is made for a record member, the
  // inner one on each script call. fn is captured by value and called as const, so a step passed
  // in here cannot be a mutable lambda.
  return [fn](const Frame& frame, const Member&) {
    // The frame arrives by reference but is captured by copy, because the inner function goes on
    // being called after the maker has returned.
    return vm::make_hll_function([frame, fn](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
      // Must stay outside the lock: whatever the host does here runs while this body does not hold
      // the state, and fn then sees the state as it stands afterwards. Moved inside, the host
      // would run with the state locked.
      ctx.host.peek();
      // Capturing by reference is enough here, since the result of the locked call is returned
      // before ctx and args go out of scope. An error from fn passes through unchanged.
      return frame.locked(
          [&](hll::HllState& hs, PartsLibState& ls) -> VmResult<HllRet> { return fn(hs, ls, ctx, args); });
    });
  };
}

// Input processing and the components it touched.
void input_step(hll::HllState& hs, PartsLibState& ls, int32_t elapsed) {
  // Comes first so that the options and the input update below work from this step's snapshot and
  // not from the one left by the step before.
  refresh_input_snapshot(hs);
  // Lives on the stack and is lent to update_input by address, so the pointer is good only until
  // this function returns and must not be kept.
  EngineSounds sounds(hs, ls);
  // Brought up to date before the input is handled, so that input meets the parts where the script
  // has put them since the last update. After update_input it would be too late for this step.
  parts::update_matrix(hs.parts);
  // The elapsed time is already clamped, as both callers get it from passed_time; 0 is a valid
  // value and means that no time has passed.
  parts::update_input(hs.parts, input_options(hs, ls), &sounds, elapsed);
  // Has to follow the input update, because it works on the components that update touched. Run
  // earlier, it would miss this step's changes and leave them for the next one.
  parts::gui_api::refresh_touched_components(hs.parts, hs.assets.get());
}

// The animated contents of every part, then one composed frame.
void view_step(hll::HllState& hs, PartsLibState& ls, int32_t elapsed) {
  // Audio upkeep belongs to the view half, so it runs once for each UpdateParts or UpdateView
  // call. UpdateComponent goes without it, although it shares the movie and animation steps.
  audio::update_frame(hs.audio);
  // Movies move on before the frame is composed, so the picture below shows them at the new time
  // and not one step behind.
  update_parts_movies(hs, ls, elapsed);
  // A sound sink of its own for this half; the one in input_step ended with that function, and the
  // two halves are separate script calls.
  EngineSounds sounds(hs, ls);
  // The same time goes in for both time parameters, as in UpdateComponent. A change that treats
  // them differently has to be made in both places to keep the two update paths in step.
  parts::step_animations(hs.parts, elapsed, elapsed, &sounds);
  // Comes last so that the frame holds the movie and animation changes made above. This half does
  // not call update_matrix itself; in the UpdateModel and UpdateView pair, UpdateModel ends with
  // that call.
  render::compose_state_frame(hs);
}

// One body for both colour getters, told apart by the function handed in. Argument 0 is the part
// number and arguments 1 to 3 are references that receive the components: a colour of 10, 20, 30
// puts 10 in argument 1, 20 in argument 2 and 30 in argument 3.
BodyMaker colour_getter(std::array<int32_t, 3> (*op)(parts::PartsEngineState&, int32_t)) {
  // Only a plain function pointer is captured, so the body holds nothing whose lifetime must be
  // watched. A getter with state of its own would not fit this parameter type.
  return maker([op](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // Read before anything is written, so a bad part number leaves the script's three variables as
    // they were.
    const int32_t n = TRY(arg::int_at(a, 0));
    // The whole colour is fetched in one call, so the three numbers written below belong to the
    // same moment.
    const std::array<int32_t, 3> c = op(hs.parts, n);
    // The offset of 1 steps over the part number: component 0 goes to argument 1, component 2 to
    // argument 3. A write that fails ends the call at once, and the components before it have
    // already reached the script.
    for (std::size_t i = 0; i < c.size(); ++i) TRY(arg::set_ref_int_at(a, i + 1, c[i]));
    // The colour has gone out through the references, so there is no return value.
    return ret::Void{};
  });
}

}  // namespace

// The keys carry the record's name as a prefix because the table already holds PartsEngine bodies
// under plain ones. Assigning to plain "Load" or "_PreLink" here would replace the shared body in
// this table. A key must match the second column of the member table letter for letter.
void add_gui_engine_bodies(BodyTable& t) {
  // Frame and member are both left unused: this hook reads the script image and changes bindings,
  // and does not touch the engine state. The PartsEngine hook differs here, since it also sets
  // flags under the lock.
  t["GUIEngine._PreLink"] = [](const Frame&, const Member&) {
    // Needs no explicit result type, because pre_link already returns the type a body must have
    // and its error is handed on as it is.
    return vm::make_hll_function([](HllContext& ctx, std::span<HllValue>) { return pre_link(ctx); });
  };
  // The part and its children go; movies shown in them stay in the movie
  // table (as with ReleaseAll) until the script releases them itself or the
  // module ends, and a movie that reaches its end stops by itself.
  t["GUIEngine.Release"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
    // The number is read before anything is released, so a call with a bad argument leaves the
    // parts alone.
    const int32_t n = TRY(arg::int_at(a, 0));
    // The PartsEngineState is the one the other record uses, so the part is gone for PartsEngine
    // calls as well.
    parts::release_part(hs.parts, n);
    // Has to follow the release: removing a 3-D layer only queues its plugin, and this call is
    // what frees the slot. Plugins still queued from an earlier release go with it.
    release_queued_plugins(hs);
    // The script gets no sign of whether there was a part to release.
    return ret::Void{};
  });
  // The parts movies stay; the clicked part goes with the parts.
  t["GUIEngine.ReleaseAll"] = maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args) -> VmResult<HllRet> {
    // Far narrower than the module-end reset: this body does not itself clear sprites, sounds,
    // messages, controllers or the user part numbers. Scripts can call it in the middle of a run
    // and go on using those.
    parts::release_all_parts(hs.parts);
    // 0 stands for no clicked part. Without this the input state could go on naming a part that
    // has just been removed, and a later part with the same number could be taken for the clicked
    // one.
    hs.parts.input.click_part = 0;
    // Same order as in Release: first the parts go, then the plugins their layers have queued.
    release_queued_plugins(hs);
    return ret::Void{};
  });
  // Takes the heap slot of an array holding the saved image and answers whether it was loaded.
  // Unlike most bodies here, it reports unusable input as false and not as an error, so the script
  // can carry on.
  t["GUIEngine.Load"] = maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
    // A value that cannot be read as a slot at all is still an error; the false answer below
    // covers slots that are readable but lead to no data.
    const int32_t slot = TRY(arg::heap_slot_at(a, 0));
    // A negative slot, such as -1, skips the heap lookup and counts as no page. The pointer is
    // borrowed from the heap and serves this call only.
    const vm::Page* page = slot >= 0 ? ctx.vm.heap.live_page(slot) : nullptr;
    // The null test must stand first, as the second half reads through the pointer. A slot without
    // a live page and a page with no values both answer false before the engine is touched.
    if (!page || page->values.empty()) return ret::Bool{false};
    // The engine's own verdict becomes the answer. Assets and layer host are lent as plain
    // pointers and stay owned by the state; the text encoding comes from the running context,
    // since saved strings depend on it.
    return ret::Bool{parts::load_image(hs.parts, page->values, hs.assets.get(), hs.context->encoding(),
                                       hs.parts_layer_host.get())};
  });
  // The input half alone: no movie moves on and no frame is composed. A script using this split
  // needs UpdateParts as well before its changes show on screen.
  t["GUIEngine.UpdateInputState"] =
      pumped([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
        // The time is required here, unlike in UpdateModel, so a call without arguments does not
        // quietly count as 0.
        const int32_t elapsed = TRY(passed_time(a, false));
        // Runs under the lock that pumped has taken, after the host has had its turn, so input the
        // host has just gathered can count in this same step.
        input_step(hs, ls, elapsed);
        return ret::Void{};
      });
  // The view half of the split that starts with UpdateInputState. It takes three arguments: the
  // time and two flags, of which the second flag decides whether message windows are shown.
  t["GUIEngine.UpdateParts"] =
      pumped([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
        const int32_t elapsed = TRY(passed_time(a, false));
        // Read for its error only: an argument that is not a usable flag ends the call, while its
        // value has no effect on the update.
        TRY(arg::bool_at(a, 1));
        // Kept in a local first, so that all three arguments have been read before the state
        // changes. If this one fails, the earlier setting stays and no frame is composed.
        const bool shown = TRY(arg::bool_at(a, 2));
        // Must be set before view_step, so the frame composed in this call already follows the new
        // setting. The value stays in the engine state and also counts for later updates that do
        // not pass one.
        hs.parts.message_window_shown = shown;
        // Goes last, after the arguments and the flag, because it ends by composing the frame.
        view_step(hs, ls, elapsed);
        return ret::Void{};
      });
  // The input half for scripts that use the model and view names. It is built without the host
  // pump, so in this pair the host gets its turn in UpdateView, not here.
  t["GUIEngine.UpdateModel"] = maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    // A call without arguments is valid and counts as time 0: input is still handled, but for a
    // step in which no time passes.
    const int32_t elapsed = TRY(passed_time(a, true));
    // The same step as in UpdateInputState, so both script styles treat input alike; a change made
    // there reaches both.
    input_step(hs, ls, elapsed);
    // A second pass on purpose: input_step updates the matrices before it handles input, so what
    // input and the component refresh changed afterwards is not in them yet. UpdateView does not
    // update them itself and relies on this.
    parts::update_matrix(hs.parts);
    return ret::Void{};
  });
  // The drawing half of the pair. Unlike UpdateParts it takes no flags, so the message window
  // setting stays as it was last stored.
  t["GUIEngine.UpdateView"] = pumped([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
    // Passed separately from the time given to UpdateModel; nothing ties the two together, so the
    // script has to hand the same time to both.
    const int32_t elapsed = TRY(passed_time(a, true));
    // Composes a frame even when the time is 0, so a call without arguments redraws the current
    // state.
    view_step(hs, ls, elapsed);
    return ret::Void{};
  });
  // No pump, no input, no audio upkeep and no drawing: the message windows,
  // the movies, the matrices and the animated contents.
  t["GUIEngine.UpdateComponent"] =
      maker([](hll::HllState& hs, PartsLibState& ls, HllContext&, Args a) -> VmResult<HllRet> {
        // Gets the full argument list, not just the time, and picks out what it needs itself. It
        // runs first, and an error in it ends the call before movies or animations move on.
        TRY(update_message_windows(hs, a));
        // Read from argument 0 and required, as in UpdateInputState and UpdateParts.
        const int32_t elapsed = TRY(passed_time(a, false));
        // Called directly and not through view_step, because that would bring in the audio upkeep
        // and the drawing as well.
        update_parts_movies(hs, ls, elapsed);
        // Placed after the message windows so that changes made to them in this call are in the
        // matrices when it ends. Input is not handled here, so one pass is enough.
        parts::update_matrix(hs.parts);
        // Needed even without input, as the animated contents can ask for sounds while they are
        // stepped.
        EngineSounds sounds(hs, ls);
        // The last step of this body. Since no frame is composed, the new contents show only when
        // a later call draws.
        parts::step_animations(hs.parts, elapsed, elapsed, &sounds);
        return ret::Void{};
      });
  // Acts on the setting alone and gives no result. The matching getter is bound as unimplemented
  // in the member table, so a script cannot read the number back through this record.
  t["GUIEngine.Parts_SetClickMissSoundNumber"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext&, Args a) -> VmResult<HllRet> {
        // The assignment happens only after the argument has been read, so a failed call keeps the
        // earlier number. The number is stored as given, with no check here that such a sound
        // exists.
        hs.parts.input.click_miss_sound = TRY(arg::int_at(a, 0));
        return ret::Void{};
      });
  // Both colour getters take the part number and three references; only the engine function they
  // ask differs. The script must therefore declare them with four arguments.
  t["GUIEngine.Parts_GetAddColor"] = colour_getter(parts::get_add_color);
  t["GUIEngine.Parts_GetMultiplyColor"] = colour_getter(parts::get_multiply_color);
  // Scripts from version 8 on look the part up and see 0 for no parent; older
  // ones create it and see the stored number.
  t["GUIEngine.Parts_GetParentPartsNumber"] =
      maker([](hll::HllState& hs, PartsLibState&, HllContext& ctx, Args a) -> VmResult<HllRet> {
        // Read in the same way for old and new scripts; only what happens with the number
        // afterwards depends on the version.
        const int32_t n = TRY(arg::int_at(a, 0));
        // Greater than 7 is the same limit as the "8 plus" flag that the PartsEngine hook sets.
        // The version is taken from the image here because that hook returns early when
        // PartsEngine is not declared, and the flag would then not follow this game's version.
        if (ctx.vm.image.version > 7) {
          // The lookup has to come before get_parent, which would create a missing part; with it,
          // a question about an unknown number leaves the engine unchanged.
          const parts::Part* p = hs.parts.find(n);
          // An unknown part gives 0, a stored -1 is raised to 0, and a stored 12 comes back as 12.
          // The script thus cannot tell a missing part from one without a parent.
          return ret::Int{p ? std::max(parts::get_parent(hs.parts, n), 0) : 0};
        }
        // No lookup and no clamp, so a stored -1 reaches the script as -1. Older scripts may
        // depend on both the raw number and the part being created, so the two branches must not
        // be merged.
        return ret::Int{parts::get_parent(hs.parts, n)};
      });
}

// Makes the finished record for the caller to keep. The frame given here is handed to the body
// makers, which is how the bodies reach the shared state later.
vm::HllLibrary register_gui_engine(const Frame& frame) {
  // A table of its own in this function, so the entries added next do not turn up in the record
  // built for PartsEngine.
  BodyTable bodies = parts_engine_bodies();
  // Must run before build_record, or the member names whose keys start with "GUIEngine." would
  // find no body.
  add_gui_engine_bodies(bodies);
  // Joins the two tables by body key. The script name Parts_SetPos leads to the shared body
  // "SetPos", while Load leads to "GUIEngine.Load" and so passes by the PartsEngine body of the
  // same name. Members marked unimplemented, and the fixed answers at the end of the list, have an
  // empty key and need no entry.
  return build_record(kLibrary, kMembers, bodies, frame);
}

}  // namespace libs::parts_lib
