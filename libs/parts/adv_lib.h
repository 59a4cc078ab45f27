// The sprite-engine and message-log members of the parts family:
// PlimskSpriteEngine, VarduADVEngine, VarduADVLogList and NimshoLogViewer.
//
// All four work on the one shared library state: the message log, the scene
// keeper, the multi-sprites and the character sprites live there, so a game
// that declares several of these libraries sees one log and one set of kept
// scenes. PlimskSpriteEngine shares its numbered sprites, text, sound, input
// and character-sprite bodies with the sprite family (libs/sprite); it builds
// them over a family state of its own, which keeps its settings flags and its
// text-sprite style for the whole run, and codes only what it does
// differently. Every body locks the shared state for the length of its call.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "hll/state.h"
#include "libs/sprite/sprite_lib.h"
#include "vm/native_call.h"

namespace libs::parts_lib {

inline constexpr std::string_view kPlimskLibrary = "PlimskSpriteEngine";
inline constexpr std::string_view kVarduLibrary = "VarduADVEngine";
inline constexpr std::string_view kVarduLogListLibrary = "VarduADVLogList";
inline constexpr std::string_view kNimshoLibrary = "NimshoLogViewer";

// The eighteen scene-keeper and log functions both ADV-capable records carry.
void register_adv_functions(vm::HllLibrary& lib, const hll::StateHandle& state);

vm::HllLibrary register_plimsk_sprite_engine(const hll::StateHandle& state);
vm::HllLibrary register_vardu_adv_engine(const hll::StateHandle& state);
vm::HllLibrary register_vardu_adv_log_list(const hll::StateHandle& state);
vm::HllLibrary register_nimsho_log_viewer(const hll::StateHandle& state);

// The multi-sprite bodies of PlimskSpriteEngine, by name.
void add_multi_sprite_bodies(libs::sprite::Bodies& b, const hll::StateHandle& state);
// PlimskSpriteEngine's own forms of sprite-family bodies: sprite setters that
// make their sprite before reading the rest, pen text and text sprites held
// to its ranges, key and pad queries, CG metrics, pixel reads of sprite -1,
// the alpha-threshold copy and the character-sprite release.
void add_plimsk_sprite_bodies(libs::sprite::Bodies& b, const libs::sprite::Handles& h);

// Reads a heap-slot argument for a load: the words of the array it holds, or
// none for the null page; a slot that is not a live, non-string slot fails
// with "invalid page index: {}".
vm::VmResult<std::optional<std::vector<int32_t>>> array_words(const vm::Heap& heap, int32_t slot);

// Puts `fn` under `name` in the registry's record of `library` and, when the
// game's functions are linked already (a reset), into every linked slot of that
// name together with the run loop's plain entry of the slot.
vm::VmResult<void> rebind_function(vm::HllContext& ctx, std::string_view library, int32_t lib_index,
                                   std::string_view name, const vm::HllFunction& fn);

}  // namespace libs::parts_lib
