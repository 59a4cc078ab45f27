// What the general path and the fast loops of the drawing routines share
// before the first pixel: the blend a target allows, the area a sprite draw
// covers and its colours as floats.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "gfx/blend.h"
#include "gfx/draw.h"
#include "gfx/texture.h"

namespace gfx::draw::area {

// A texture with rgb_storage keeps its alpha under every blend.
inline BlendState for_target(const Texture& dst, BlendState b) {
  if (dst.rgb_storage) {
    b.src_alpha = BlendFactor::Zero;
    b.dst_alpha = BlendFactor::One;
    b.eq_alpha = BlendEquation::Add;
  }
  return b;
}

// Source columns [c0, c1) and rows [r0, r1) of a sprite draw at (x, y): the
// rect's part of the source in sprite mode, else the whole source; columns
// cut to the target's width (rows are cut where they are walked).
struct Span {
  int64_t c0, c1, r0, r1;
};
inline Span sprite_span(const Texture& dst, int32_t src_width, int32_t src_height, int32_t x, Rect rect,
                        bool sprite_mode) {
  Span s{0, src_width, 0, src_height};
  if (sprite_mode && (rect.w != 0 || rect.h != 0)) {
    s.c0 = std::max<int64_t>(rect.x, 0);
    s.c1 = std::min<int64_t>(src_width, int64_t{rect.x} + rect.w);
    s.r0 = std::max<int64_t>(rect.y, 0);
    s.r1 = std::min<int64_t>(src_height, int64_t{rect.y} + rect.h);
  }
  s.c0 = std::max<int64_t>(s.c0, -int64_t{x});
  s.c1 = std::min<int64_t>(s.c1, int64_t{dst.width} - x);
  return s;
}

// The multiply colour with the blend rate as its alpha, and the add colour, each byte / 255.
struct Colours {
  Rgba m;
  std::array<float, 3> a;
};
inline Colours sprite_colours(uint8_t blend_rate, uint32_t multiply_color, uint32_t add_color) {
  const auto byte = [](uint32_t v, int shift) { return texture::kByteToFloat[(v >> shift) & 0xFF]; };
  return {
      {byte(multiply_color, 0), byte(multiply_color, 8), byte(multiply_color, 16), texture::kByteToFloat[blend_rate]},
      {byte(add_color, 0), byte(add_color, 8), byte(add_color, 16)}};
}

}  // namespace gfx::draw::area
