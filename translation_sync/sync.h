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
#include <vector>

#include "gfx/text_box.h"
#include "gfx/texture.h"
#include "translation/sprite_text_state.h"
#include "translation/text_layout.h"

namespace hll {
struct HllState;
class SurfaceTable;
}
namespace parts {
struct PartsEngineState;
}

namespace translation_sync {

void sync_frame(hll::HllState& hs);

// Sprites that carry a text layer: their overlays, kept while the text and
// the revision stay.
void sync_sprite_layers(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                        const std::optional<std::string>& target_language, int32_t screen_width, int32_t screen_height);

// Where a sprite's translated text goes inside its W x H overlay: the box
// follows the text's top-left corner within the sprite and the screen, and a
// small picture in the right third of a wide sprite ends it 6 pixels early.
struct SmallSprite {
  int32_t number, z, x, y, w, h;
};
struct SpriteGeometry {
  int32_t number = 0, x = 0, y = 0, width = 0, height = 0, z = 0;
  // The text's top-left corner inside the sprite, its style size, lines and
  // the layer's line spacing; whether a speaker plate comes first.
  int32_t text_x = 0, text_y = 0;
  float size = 0;
  size_t lines = 0;
  int32_t line_space = 0;
  bool plate = false;
};
struct SpriteBoxes {
  gfx::shaping::BoxRect plate;  // empty without a plate
  gfx::shaping::BoxRect body;
  bool single_line = false;
};
SpriteBoxes sprite_boxes(const SpriteGeometry& geometry, const std::vector<SmallSprite>& smalls, int32_t screen_width,
                         int32_t screen_height);

// Message windows: the translation of the window's text, kept in state 0
// of the window's text part.
void sync_message_windows(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                          const std::optional<std::string>& target_language, int32_t screen_width,
                          int32_t screen_height);
// Parts showing a text of two characters or more: the translation kept in
// the slot of the part's current state.
void sync_text_parts(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                     const std::optional<std::string>& target_language, int32_t screen_width, int32_t screen_height);
// Construction processes with text commands: run again with the string
// translations of their texts when at least one has one.
void sync_construction_processes(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                                 const std::optional<std::string>& target_language);
// Legacy surfaces with captured message text: looked up every frame, drawn
// when the translation or the text changed, and the surfaces of the text's
// shadow and edge hidden while it is translated.
void sync_surfaces(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                   const std::optional<std::string>& target_language);
// The clean-up when the overlay switches off.
void clear_part_overlays(parts::PartsEngineState& engine);
void clear_surface_overlays(hll::SurfaceTable& surfaces);

// Texts written one character per object: grouped into lines and
// paragraphs, looked up, and drawn as overlays that hide their characters.
void sync_sprite_texts(hll::HllState& hs, uint64_t revision, uint8_t display_mode,
                       const std::optional<std::string>& target_language, int32_t screen_width, int32_t screen_height);

// The smallest rectangle of the texture outside which every byte is 0
// (empty when there is none): what drawing the overlay can change.
struct InkRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
InkRect ink_rect(const gfx::Texture& texture);
// Moves the inked part of a texture that was transparent before drawing
// into a texture of its own (empty when nothing was drawn) and makes the
// texture transparent again, so the next overlay of its size can be drawn
// into it without clearing it whole.
struct Inked {
  gfx::Texture texture;
  int32_t x = 0, y = 0;
};
Inked take_ink(gfx::Texture& scratch);

// True for a text that reads as a speaker's name plate.
bool guess_speaker(std::string_view text, float width, float height);
translation::TextLayoutSnapshot build_text_layout(hll::HllState& hs, uint32_t canvas_width, uint32_t canvas_height);
// Builds the snapshot of the screen and stores it in the slot; a screen
// without size clears the slot.
void publish_text_layout(hll::HllState& hs, translation::TextLayoutSlot& slot);

}  // namespace translation_sync
