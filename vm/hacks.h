// Per-game workarounds applied to the loaded script image before its code is
// pre-decoded: the game profile (with code rewrites for a few titles), the
// sort-operand form of version-8 images, and the message-skip delay.
#pragma once

#include <array>
#include <cstdint>

namespace script {
class Ain;
}  // namespace script

namespace vm {

struct VmOptions;

namespace hacks {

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
