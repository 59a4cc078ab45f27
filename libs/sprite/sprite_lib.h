// The sprite family of native script libraries: QLIM2, QLIMDX and
// ZorvathSpriteEngine with their companions ChrLoader, CGManager, LoadCG and
// MainSurface.
//
// Three layers, each building on the one below: the family state and its
// rules (qlim_state.h), the groups of function bodies, one file a group
// (bodies.h), and here the records. The records are put together from shared
// sets of functions in a fixed order, so that a later registration of a name
// replaces an earlier one (that is how ZorvathSpriteEngine gets its own
// versions of a few set members).
#pragma once

#include <string_view>
#include <vector>

#include "hll/state.h"
#include "libs/sprite/bodies.h"
#include "vm/native_call.h"

namespace libs::sprite {

// The seven library records in their order, with a new family state.
std::vector<vm::HllLibrary> register_qlim_libraries(const hll::StateHandle& state);
// The names of the seven libraries in registration order.
inline constexpr std::string_view kLibraryOrder[] = {"QLIM2",     "QLIMDX", "ZorvathSpriteEngine", "ChrLoader",
                                                     "CGManager", "LoadCG", "MainSurface"};

// Runs of names that the family's sets and PlimskSpriteEngine's record list
// alike and in the same order, each name registered with its body: the
// sprite properties, the music and the sound channels, and
// ZorvathSpriteEngine's character sprites.
inline constexpr std::string_view kSpritePropertyFunctions[] = {
    "SP_SetPos",        "SP_SetX",          "SP_SetY",    "SP_SetZ",         "SP_SetBlendRate", "SP_SetShow",
    "SP_SetDrawMethod", "SP_GetDrawMethod", "SP_IsUsing", "SP_ExistAlpha",   "SP_GetPosX",      "SP_GetPosY",
    "SP_GetWidth",      "SP_GetHeight",     "SP_GetZ",    "SP_GetBlendRate", "SP_GetShow"};
inline constexpr std::string_view kMusicFunctions[] = {"Music_IsExist",
                                                       "Music_Prepare",
                                                       "Music_Unprepare",
                                                       "Music_Play",
                                                       "Music_Stop",
                                                       "Music_IsPlay",
                                                       "Music_SetLoopCount",
                                                       "Music_GetLoopCount",
                                                       "Music_SetLoopStartPos",
                                                       "Music_SetLoopEndPos",
                                                       "Music_Fade",
                                                       "Music_StopFade",
                                                       "Music_IsFade",
                                                       "Music_Pause",
                                                       "Music_Restart",
                                                       "Music_IsPause",
                                                       "Music_GetPos",
                                                       "Music_GetLength",
                                                       "Music_GetSamplePos",
                                                       "Music_GetSampleLength",
                                                       "Music_Seek"};
inline constexpr std::string_view kSoundFunctions[] = {
    "Sound_IsExist",   "Sound_GetUnuseChannel", "Sound_Prepare",      "Sound_Unprepare",    "Sound_Play",
    "Sound_Stop",      "Sound_IsPlay",          "Sound_SetLoopCount", "Sound_GetLoopCount", "Sound_Fade",
    "Sound_StopFade",  "Sound_IsFade",          "Sound_GetPos",       "Sound_GetLength",    "Sound_ReverseLR",
    "Sound_GetVolume", "Sound_GetTimeLength"};
inline constexpr std::string_view kCharSpriteFunctions[] = {"CharSpriteManager_CreateHandle",
                                                            "CharSpriteManager_ReleaseHandle",
                                                            "CharSpriteManager_Clear",
                                                            "CharSpriteManager_Rebuild",
                                                            "CharSpriteManager_Save",
                                                            "CharSpriteManager_Load",
                                                            "CharSprite_Release",
                                                            "CharSprite_SetChar",
                                                            "CharSprite_SetPos",
                                                            "CharSprite_SetZ",
                                                            "CharSprite_SetAlphaRate",
                                                            "CharSprite_SetShow",
                                                            "CharSprite_GetChar",
                                                            "CharSprite_GetAlphaRate"};

// The family-wide bodies: screen size, main surface, timer, message count,
// Update, module end, MUSIC_ReloadParam and the link hook.
Bodies family_bodies(const Handles& h);
// Every body of the QLIM libraries' version, and of ZorvathSpriteEngine's,
// before each record adds its own Init and SP_DeleteAll (PlimskSpriteEngine
// takes from both).
Bodies qlim_bodies(const Handles& h);
Bodies zorvath_bodies(const Handles& h);

}  // namespace libs::sprite
