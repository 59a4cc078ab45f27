// The scan-line kernel of the part compositor: one destination row of an
// affinely placed quad, sampled bilinearly in 16.16 fixed point and blended
// with 8-bit integer arithmetic.
//
// A draw is described once by a RowBlendSetup (built by quad_bands.h) and
// read by every row, possibly on several threads at once; a row call writes
// only the run of its own row and never allocates or locks. The per-pixel rule
// is the one written out in blend_pixel and blend_pixel_clipped below; the
// row loops are faster arrangements of it, listed by kernel_forms() so the
// tests can hold each to that rule.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gfx/quad_blit.h"
#include "gfx/texture.h"

namespace gfx::quad {

enum class ClipperKind : uint32_t { Transformed = 0, Offset = 1, None = 2 };

// The alpha clipper of a draw as the kernel reads it.
struct RowClipper {
  ClipperKind kind = ClipperKind::None;
  const uint8_t* bytes = nullptr;  // RGBA, at least cw * ch * 4 bytes; only alpha is read
  int32_t cw = 0, ch = 0;
  uint64_t cstride = 0;
  // Transformed: destination pixel to normalised clipper coordinates,
  // column-major; cu = c[0] x + c[4] y + c[12], cv = c[1] x + c[5] y + c[13].
  std::array<float, 16> c{};
  int64_t step_cx = 0, step_cy = 0;
  int32_t off_x = 0, off_y = 0;  // offset: where the clipper's first texel lies
};

// The constants of one draw.
struct RowBlendSetup {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // destination rectangle, rows numbered from y0
  // Destination pixel to normalised source coordinates, column-major 3x3:
  // u = m[0] x + m[3] y + m[6], v = m[1] x + m[4] y + m[7].
  std::array<float, 9> m{};
  float u_min = 0, v_min = 0, u_max = 0, v_max = 0;  // half-open source rectangle
  const uint8_t* source = nullptr;                   // RGBA, at least w * h * 4 bytes
  int32_t w = 0, h = 0;
  bool source_has_alpha = false;
  float w_f = 0, h_f = 0;
  uint64_t stride = 0;
  int64_t step_x = 0, step_y = 0;  // 16.16 source step per destination column
  int64_t max_x = 0;               // (w - 1) * 65536
  bool const_row = false;          // the source row does not change along a row
  uint32_t draw_filter = 0;
  bool rgb_storage = false;
  bool colour_identity = true;
  bool opaque_fast = false;  // no clipper, no colours, rate 1, source without alpha, source-over
  BlendTables tables;
  RowClipper clipper;
};

// One axis of a 16.16 sample position: the two texels and the weight of the
// second. Positions before the first texel or past the last clamp to the edge.
struct SampleAxis {
  int32_t i0 = 0, i1 = 0;
  uint32_t f = 0;
};
inline SampleAxis sample_axis(int64_t p, int32_t n) {
  const int64_t k = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 16)));
  const auto clamp = [n](int64_t i) { return static_cast<int32_t>(i < 0 ? 0 : (i >= n ? n - 1 : i)); };
  return {clamp(k), clamp(k + 1), static_cast<uint32_t>((p >> 8) & 255)};
}

// Blends one pixel from the draw's source at (sx, sy): the full rule,
// clamped rows computed from sy.
void blend_pixel(const RowBlendSetup& s, uint8_t* d, int64_t sx, int64_t sy);
// The same with the two source rows fixed for the row (j0, j1 and weight fy).
void blend_pixel_in_rows(const RowBlendSetup& s, uint8_t* d, const uint8_t* row0, const uint8_t* row1, uint32_t fy,
                         int64_t sx);
// The same with the transformed clipper's rows fixed too (its weight fcy).
void blend_pixel_clipped(const RowBlendSetup& s, uint8_t* d, const uint8_t* row0, const uint8_t* row1, uint32_t fy,
                         const uint8_t* crow0, const uint8_t* crow1, uint32_t fcy, int64_t cx, int64_t sx);

// The run of a row and its start positions: the first covered pixel xs, one
// past the last xe, and the 16.16 source and clipper positions at xs. Empty
// (xe <= xs) when the row draws nothing.
struct RowRun {
  int32_t xs = 0, xe = 0;
  int64_t sx = 0, sy = 0, cx = 0, cy = 0;
};
RowRun row_run(const RowBlendSetup& s, int32_t row_index);

// Narrows the run [xs, xe) to the x with lo <= base + x * slope < hi,
// computed in single precision: the bounds analytically, then an exact scan
// inward from the ends of the window they give. Infinite or NaN bounds
// leave nothing.
void restrict_run(int32_t& xs, int32_t& xe, float slope, float base, float lo, float hi);

// Blends the row y0 + row_index; `row` is that whole destination row (at
// least 4 * x1 bytes).
void blend_row(const RowBlendSetup& s, int32_t row_index, uint8_t* row);

// The arrangements of the row loop this build has, the first the plain walk
// that calls blend_pixel for every pixel; blend_row uses the last.
struct KernelForm {
  const char* name;
  void (*blend_row)(const RowBlendSetup& s, int32_t row_index, uint8_t* row);
};
std::span<const KernelForm> kernel_forms();

}  // namespace gfx::quad
