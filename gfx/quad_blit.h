// The part compositor's 8-bit arithmetic: the exact division by 255, the
// per-draw lookup tables for blend rate and colours, and the two blits of a
// quad placed unscaled at a whole-pixel offset.
//
// Every quad the parts renderer draws on the CPU blends with one of four
// draw filters (0 source-over, 1 add, 2 multiply, 3 screen). The blits here,
// the row kernel (quad_kernel.h) and the general float path (quad.h) give the
// same bytes where their cases meet; the blits and the kernel work on bytes
// only, with the tables built once per draw.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/texture.h"

namespace gfx::quad {

// round(v / 255) for 0 <= v <= 65025, exactly, without a division.
constexpr uint32_t div255(uint32_t v) { return (v + 128 + ((v + 128) >> 8)) >> 8; }

// Marks the target drawn into. Bands of rows of one target drawn at the same
// time all mark it: the flag is written only while it is clear, so once it
// is set the bands merely read it.
inline void mark_drawn(Texture& target) {
  if (!target.pixels.dirty) target.pixels.dirty = true;
}

// A half-open rectangle of pixels: [x0, x1) x [y0, y1).
struct PixelRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool operator==(const PixelRect&) const = default;
};

// What a draw does to the texel colours: the add colour, then the multiply
// colour (channels as floats, 1.0 = 255), the blend rate applied to the
// alpha, and the draw filter (0 source-over, 1 add, 2 multiply, 3 screen;
// any other value changes nothing). colour_identity says the colours are
// exactly (0, 0, 0) and (1, 1, 1), which lets the draw skip the colour tables.
struct QuadPaint {
  std::array<float, 3> add{0, 0, 0};
  std::array<float, 3> multiply{1, 1, 1};
  float blend_rate = 1;
  uint32_t draw_filter = 0;
  bool colour_identity = true;
};

// Whether the colours are exactly those that change nothing.
bool is_colour_identity(const std::array<float, 3>& add, const std::array<float, 3>& multiply);

// The lookup tables of one draw. Tables that are not ready hold zeros and
// are not read.
struct BlendTables {
  bool alpha16_ready = false;
  std::array<uint32_t, 256> alpha16{};  // alpha byte times the rate, 65536 = opaque
  bool colour_ready = false;
  std::array<uint8_t, 256> red{}, green{}, blue{};  // channel byte after add and multiply
  bool alpha8_ready = false;
  std::array<uint8_t, 256> alpha8{};  // alpha byte times the rate
  bool rate_is_one = false;           // |rate - 1| < 1e-6: no alpha tables
};

// A NaN rate or colour counts as 0 where it is clamped, like every value
// outside 0..1.
BlendTables build_blend_tables(const QuadPaint& paint);

// Draws source texel (x - tx, y - ty) into target pixel (x, y) for every
// pixel of `dest` (already cut to the target) whose texel lies in `source_rect`
// (already cut to the source). Nothing is drawn where the rectangles reach
// outside the pixel buffers. The caller sets the target's dirty flag.
void blit_translated(Texture& target, const Texture& source, int32_t tx, int32_t ty, PixelRect dest,
                     PixelRect source_rect, const QuadPaint& paint);

// The same, further limited to the clipper texture placed with its first
// texel at (ox, oy); each pixel's alpha is multiplied by the clipper's alpha
// there.
void blit_translated_masked(Texture& target, const Texture& source, int32_t tx, int32_t ty, PixelRect dest,
                            PixelRect source_rect, const QuadPaint& paint, const Texture& clipper, int32_t ox,
                            int32_t oy);

// One destination pixel d receiving a source pixel with colour bytes c (after
// the colour tables) and effective alpha e > 0 under a draw filter. The
// blits, the row kernel and the tests share this definition.
inline void blend_bytes(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t e, uint32_t filter, bool rgb_storage) {
  switch (filter) {
    case 0:
      if (e == 255) {
        d[0] = static_cast<uint8_t>(r), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(b), d[3] = 255;
      } else {
        const uint32_t ne = 255 - e;
        d[0] = static_cast<uint8_t>(div255(r * e + d[0] * ne));
        d[1] = static_cast<uint8_t>(div255(g * e + d[1] * ne));
        d[2] = static_cast<uint8_t>(div255(b * e + d[2] * ne));
        if (!rgb_storage) d[3] = static_cast<uint8_t>(e);
      }
      return;
    case 1: {
      const uint32_t c[3] = {r, g, b};
      for (int i = 0; i < 3; ++i) {
        const uint32_t v = d[i] + div255(c[i] * e);
        d[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
      return;
    }
    case 2: {
      const uint32_t c[3] = {r, g, b};
      for (int i = 0; i < 3; ++i) d[i] = static_cast<uint8_t>(div255((div255(c[i] * e) + 255 - e) * d[i]));
      return;
    }
    case 3: {
      const uint32_t c[3] = {r, g, b};
      for (int i = 0; i < 3; ++i) {
        const uint32_t t = div255(c[i] * e);
        const uint32_t v = t + div255(d[i] * (255 - t));
        d[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
      }
      return;
    }
    default: return;
  }
}

}  // namespace gfx::quad
