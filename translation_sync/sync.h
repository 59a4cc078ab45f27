// The translation overlay's frame pass and the text-layout publish, the two
// places where translation reads the whole library state.
//
// Once per composed frame, after the parts are synchronised and before
// anything is drawn, sync_frame finds the text on screen, looks it up in the
// translation state, reports what lacks a translation (so the host is asked)
// and leaves ready-drawn textures beside the sources; the renderers show them
// in place of the source text. A steady screen costs a content key per
// source and no lookup or drawing: every overlay records the revision and
// key it was made for. The pass runs with the library-state lock held and
// takes the translation lock after it, per source, never while drawing.
//
// After the frame is composed the pump publishes the text layout: a snapshot
// of the text on screen with one box per character, for the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "translation/text_layout.h"

namespace hll {
struct HllState;
}

namespace translation_sync {

void sync_frame(hll::HllState& hs);

// Sprites that carry a text layer: their overlays, kept while the text and
// the revision stay.
void sync_sprite_layers(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                        const std::optional<std::string>& target_language, int32_t screen_width, int32_t screen_height);

// Texts written one character per object: grouped into lines and
// paragraphs, looked up, and drawn as overlays that hide their characters.
void sync_sprite_texts(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                       const std::optional<std::string>& target_language, int32_t screen_width, int32_t screen_height);

// True for a text that reads as a speaker's name plate.
bool guess_speaker(std::string_view text, float width, float height);
translation::TextLayoutSnapshot build_text_layout(hll::HllState& hs, uint32_t canvas_width, uint32_t canvas_height);
// Builds the snapshot of the screen and stores it in the slot; a screen
// without size clears the slot.
void publish_text_layout(hll::HllState& hs, translation::TextLayoutSlot& slot);

}  // namespace translation_sync
