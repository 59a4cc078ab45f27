// The drawn part of an overlay texture: the smallest rectangle outside which
// every byte is 0, as the transparent texture was made.
#include <cstring>

#include "translation_sync/sync.h"

namespace translation_sync {

namespace {

// ORs the row eight bytes at a time into one accumulator, then adds the tail bytes singly; a row
// of 3 pixels is 12 bytes, one word and four single bytes. The memcpy is what allows the 8-byte
// read at an address of any alignment.
bool row_has_ink(const uint8_t* row, size_t bytes) {
  uint64_t acc = 0;
  size_t i = 0;
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, row + i, 8);
    acc |= w;
  }
  for (; i < bytes; ++i) acc |= row[i];
  return acc != 0;
}

bool pixel_has_ink(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v != 0;
}

}  // namespace

InkRect ink_rect(const gfx::Texture& texture) {
  const int32_t w = texture.width, h = texture.height;
  if (w <= 0 || h <= 0 || texture.pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) return {};
  const size_t row_bytes = static_cast<size_t>(w) * 4;
  int32_t top = 0;
  while (top < h && !row_has_ink(texture.row(top), row_bytes)) ++top;
  if (top == h) return {};
  // The upward scan can stop at top without testing it, since that row is known to have ink.
  int32_t bottom = h - 1;
  while (bottom > top && !row_has_ink(texture.row(bottom), row_bytes)) --bottom;
  int32_t left = w, right = -1;
  for (int32_t y = top; y <= bottom; ++y) {
    const uint8_t* row = texture.row(y);
    // Later rows look only outside the span found so far: after ink at 10 and 50, a row is
    // searched below 10 and above 50.
    for (int32_t x = 0; x < left; ++x)
      if (pixel_has_ink(row + static_cast<size_t>(x) * 4)) {
        left = x;
        break;
      }
    for (int32_t x = w - 1; x > right; --x)
      if (pixel_has_ink(row + static_cast<size_t>(x) * 4)) {
        right = x;
        break;
      }
  }
  if (right < left) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

// Moves the ink out and leaves scratch fully zero, because everything outside the rectangle was 0
// already. The caller can then draw into the same scratch again.
Inked take_ink(gfx::Texture& scratch) {
  const InkRect ink = ink_rect(scratch);
  Inked out{gfx::texture::new_filled(ink.width, ink.height, 0), ink.x, ink.y};
  out.texture.has_alpha = scratch.has_alpha;
  if (ink.width <= 0 || ink.height <= 0) return out;
  const size_t bytes = static_cast<size_t>(ink.width) * 4;
  for (int32_t r = 0; r < ink.height; ++r) {
    uint8_t* src = scratch.row(ink.y + r) + static_cast<size_t>(ink.x) * 4;
    std::memcpy(out.texture.row(r), src, bytes);
    std::memset(src, 0, bytes);
  }
  return out;
}

}  // namespace translation_sync
