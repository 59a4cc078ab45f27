// The general quad path's blend of a run of whole-pixel texels, with a vector
// form chosen once per process by what the CPU offers.
//
// The general path computes each pixel in floats, step by step; the run
// here does the same float operations in the same order for eight pixels at
// a time (one pixel a lane), so its bytes are the per-pixel steps' bytes.
// Source-over, difference, overlay and hard light of texels as they are go
// on whole numbers instead, which give those bytes on every input.
#pragma once

#include <array>
#include <cstdint>

namespace gfx::quad {

// How the general path combines one pixel: one kind per blend state the
// selection gives, plus the blend modes with formulas of their own. Each
// kind is the blend stage written out for its factors and equation, in the
// stage's order of operations, so the floats are the stage's own.
enum class RowBlend : uint8_t {
  Over,
  Add,
  Multiply,
  Screen,
  Lighten,
  Darken,
  Subtract,
  Erase,
  Difference,
  Invert,
  Overlay,
  HardLight
};

// What a run needs besides its pixels: the quad's colours and blend rate,
// whether the colours change nothing, and whether source-over's shortcuts
// apply (an opaque texel copied as it is, under colours that change nothing).
struct RunPaint {
  std::array<float, 3> add{0, 0, 0};
  std::array<float, 3> multiply{1, 1, 1};
  float blend_rate = 1;
  bool colour_identity = true;
  bool shortcuts = false;
};

// Blends texels s[0..n) (RGBA bytes, one per target pixel, none skipped)
// onto target pixels d[0..n) by kind, giving the general path's bytes.
// Does a prefix of the run and returns how many pixels it did: all of them
// where the blend equals a whole-row loop of bytes, whole steps of eight on
// a CPU with the vector form, else none; the caller does the rest.
int64_t blend_run(RowBlend kind, uint8_t* d, const uint8_t* s, int64_t n, const RunPaint& paint);

// Difference of texels s[0..n) as they are (no colours, rate 1) onto d[0..n)
// in whole bytes, the general path's bytes for every input; returns n.
int64_t difference_row(uint8_t* d, const uint8_t* s, int64_t n);

// Overlay or hard light (kind) of one texel byte s with alpha a as it is onto
// target byte d, in whole-number floats as the vector row does it lane by
// lane: the float steps' byte, or -1 where the quotient lies too near a half
// to tell (the row then takes the float steps).
int32_t overlay_lane(RowBlend kind, uint8_t s, uint8_t d, uint8_t a);

// The vector form alone (0 where the CPU lacks it), for the tests.
int64_t blend_run_vector(RowBlend kind, uint8_t* d, const uint8_t* s, int64_t n, const RunPaint& paint);

}  // namespace gfx::quad
