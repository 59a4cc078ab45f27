// The letter "A" as a run's font manager draws it, measured so that a test can
// tell the solid block of a test font library (testing_support's
// fna_block_letters) from an outline face's letter.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>

#include "gfx/font.h"
#include "gfx/texture.h"

namespace engine_test {

struct LetterInk {
  int32_t width = 0, height = 0;  // the box around every inked pixel
  int64_t inked = 0;              // pixels with any ink
  bool solid = false;             // every pixel of the box fully inked
  bool operator==(const LetterInk&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const LetterInk& k) {
  return o << k.width << "x" << k.height << " (" << k.inked << " inked" << (k.solid ? ", solid)" : ")");
}

// The block a library's font draws "A" as: `width` wide, a whole face high.
inline LetterInk block_letter(int32_t width, int32_t height) { return {width, height, int64_t{width} * height, true}; }

// "A" drawn in white at `size` pixels from face `face` (256 and up: a bitmap
// slot) into a fresh transparent picture.
inline LetterInk letter_ink(gfx::font::FontManager& m, uint32_t face, float size = 16) {
  gfx::font::TextStyle style;
  style.face = face;
  style.size = size;
  style.color = {255, 255, 255, 255};
  constexpr int32_t kSide = 64;
  gfx::Texture t = gfx::texture::new_transparent(kSide, kSide);
  const uint8_t text[] = {'A'};
  gfx::font::draw_text(m, t, 8, text, style, 8, 0);
  int32_t left = kSide, top = kSide, right = -1, bottom = -1;
  LetterInk k;
  for (int32_t y = 0; y < kSide; ++y)
    for (int32_t x = 0; x < kSide; ++x) {
      if ((gfx::texture::get_pixel(t, x, y) >> 24) == 0) continue;
      ++k.inked;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  if (k.inked == 0) return k;
  k.width = right - left + 1;
  k.height = bottom - top + 1;
  k.solid = true;
  for (int32_t y = top; y <= bottom && k.solid; ++y)
    for (int32_t x = left; x <= right && k.solid; ++x) k.solid = (gfx::texture::get_pixel(t, x, y) >> 24) == 255;
  return k;
}

}  // namespace engine_test
