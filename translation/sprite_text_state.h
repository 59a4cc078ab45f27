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

struct SpriteTextOverlay {
  gfx::Texture texture;
  int32_t z = 0;
  int32_t x = 0;
  int32_t y = 0;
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
