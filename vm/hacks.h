// Per-game workarounds applied to the loaded script image before its code is
// pre-decoded: the game profile (with code rewrites for a few titles), the
// quirk bytes of the native libraries, the sort-operand form of version-8
// images, and the message-skip delay.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace script {
class Ain;
}  // namespace script

namespace vm {

struct VmOptions;

// The nine quirk bytes of a run (each 0 or 1): derived from the script image
// when the machine is built, kept in it, and handed to the native libraries'
// state when the engine builds it. Who reads them:
//   0  Gpx2Plus.CopyStretchReduceAMap halves the source width
//   1  character sprites draw "}" as a dash; fonts draw "^" as e-acute
//   2  fonts draw half-width kana "no" as e-acute
//   3  VadeDorid.FillAMap drops the sprite's text; a font library leaves the
//      fonts' edge padding off
//   4  the fonts never pad for edges
//   5  TrelloqGUIEngine takes CG names as numbers
// Only 3 (the image declares the library HadruneBrannokFont) and 4 (it
// declares PartsEngine.Parts_SetTextCharSpaceFloat) are derived; the others
// belong to single titles not recognised here and stay 0.
using GameQuirks = std::array<uint8_t, 9>;
inline constexpr std::size_t kQuirkFillAmapClearsText = 3;
inline constexpr std::size_t kQuirkNoEdgePadding = 4;

namespace hacks {

// The quirk bytes the image's declarations call for.
GameQuirks compute_quirks(const script::Ain& image);
// Recognises the game by its name; may rewrite script functions and the
// font scale. Answers the eight profile bytes.
std::array<uint8_t, 8> compute_game_profile(script::Ain& image, VmOptions& options);
// Whether A_SORT and A_FIND take an object page word before their comparison
// operand (version-8 images whose compiler emitted it).
bool sort_operand_scan(const script::Ain& image);
// Makes function "A" sleep `delay_ms` after each call while the host reports
// the skip key held. Only a function without arguments is wrapped: the
// wrapper calls the old body with none.
bool apply_msgskip_delay(script::Ain& image, uint32_t delay_ms);

}  // namespace hacks
}  // namespace vm
