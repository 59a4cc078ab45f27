// SpriteTextState: what the frame pass leaves for texts written one character
// per object (character sprites, one-string text sprites, one-character text
// parts). It lives in the library state between frames: the frame composer
// does not draw the objects named in the hidden sets and draws each overlay
// at its place in z order instead.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "gfx/texture.h"

namespace translation {

// One translated paragraph. The overlay's box reaches far beyond its text
// (to the panel's or the screen's edge), so the texture keeps only the part
// of the box that drawing changed: it is drawn at (x + ink_x, y + ink_y), and
// the rest of the box is transparent.
struct SpriteTextOverlay {
  gfx::Texture texture;
  int32_t z = 0;
  // The box's top-left corner on screen.
  int32_t x = 0;
  int32_t y = 0;
  // Where the texture lies inside the box, and the box's size.
  int32_t ink_x = 0;
  int32_t ink_y = 0;
  int32_t box_width = 0;
  int32_t box_height = 0;
};

struct SpriteTextState {
  std::vector<SpriteTextOverlay> overlays;
  std::unordered_set<uint32_t> hidden_char_sprites;
  std::unordered_set<uint32_t> hidden_sprites;
  std::unordered_set<uint32_t> hidden_parts;
  // Content key of the characters the record was made for; 0 after a clear.
  uint64_t last_key = 0;

  // Empties the overlays and the sets (which keep their buckets).
  void clear() {
    overlays.clear();
    hidden_char_sprites.clear();
    hidden_sprites.clear();
    hidden_parts.clear();
    last_key = 0;
  }
};

}  // namespace translation
