// Shared helpers of the graphics tests: random textures and byte comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "gfx/texture.h"

namespace gfx_test {

// Which alpha bytes a random texture holds: any value, or the mix a sprite
// has (mostly 0 or 255 with soft edges).
enum class AlphaMix { Any, Sprite, Opaque };

inline gfx::Texture random_texture(int32_t w, int32_t h, uint32_t seed, AlphaMix mix = AlphaMix::Any) {
  std::mt19937 rng(seed);
  gfx::Texture t = gfx::texture::new_transparent(w, h);
  for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) t.pixels[i + c] = static_cast<uint8_t>(rng());
    const uint32_t r = rng();
    switch (mix) {
      case AlphaMix::Any: t.pixels[i + 3] = static_cast<uint8_t>(r); break;
      case AlphaMix::Opaque: t.pixels[i + 3] = 255; break;
      case AlphaMix::Sprite:
        t.pixels[i + 3] = r % 4 == 0 ? 0 : (r % 4 == 1 ? static_cast<uint8_t>(r >> 8) : 255);
        break;
    }
  }
  return t;
}

// The first differing pixel, or an empty text when both hold the same bytes.
inline std::string first_difference(const gfx::Texture& a, const gfx::Texture& b) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  // The byte vectors once: the exhaustive tests compare millions of bytes.
  const std::vector<uint8_t>& pa = a.pixels.bytes();
  const std::vector<uint8_t>& pb = b.pixels.bytes();
  for (std::size_t i = 0; i < pa.size(); ++i) {
    if (pa[i] == pb[i]) continue;
    const std::size_t px = i / 4;
    return "pixel (" + std::to_string(px % static_cast<std::size_t>(a.width)) + ", " +
           std::to_string(px / static_cast<std::size_t>(a.width)) + ") channel " + std::to_string(i % 4) + ": " +
           std::to_string(pa[i]) + " vs " + std::to_string(pb[i]);
  }
  return "";
}

// The byte a channel value is stored as: floor(clamp(v, 0, 1) * 255 + 0.5).
inline uint8_t stored(double v) {
  v = v < 0 ? 0 : (v > 1 ? 1 : v);
  return static_cast<uint8_t>(v * 255.0 + 0.5);
}

}  // namespace gfx_test
