// Block reconstruction: the integer inverse DCT and the placement of a decoded
// 8x8 block into the planes of the picture being decoded.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace movie::mpeg1 {

// Coefficients are stored dequantised and multiplied by this table (raster
// order): round(32 c(u) c(v)) with c(0) = 1, c(k) = sqrt(2) cos(k pi / 16).
extern const std::array<int32_t, 64> kPremultiplier;

// A destination plane: bytes row by row, `stride` apart.
struct PlaneView {
  uint8_t* data = nullptr;
  std::size_t size = 0;
  uint32_t stride = 0;
};

// In place; results are pixels or pixel differences, not yet clamped. Runs
// eight columns or rows at a time where the processor has the lanes for it.
void idct(int32_t* block);
// The same one column and one row at a time, as the transform is defined.
void idct_plain(int32_t* block);

// Writes (intra) or adds (non-intra) block `index` 0..5 of the macroblock at
// `row`, `column`; `count` is one past the last coefficient placed in scan order.
// Leaves the block zeroed in every path.
void reconstruct_block(int32_t* block, int count, bool intra, int index, int row, int column, PlaneView y, PlaneView cb,
                       PlaneView cr);

}  // namespace movie::mpeg1
