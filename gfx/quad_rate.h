// The whole-pixel blit's source-over at a blend rate, eight pixels at a time.
//
// Each colour byte becomes (s X + d (65536 - X) + 32768) >> 16 for the
// 16-bit weight X = alpha16[a] of the source alpha a, which is
// d + floor(((s - d) X + 32768) / 65536). The wide row computes that in
// 16-bit lanes: the product of the signed difference and X is split into its
// high half (a signed multiply-high, corrected for X of 32768 and above) and
// the carry that the 32768 lifts out of its low half. X = 65536 is taken as
// 65535, which gives the same byte for every difference of -255..255. The
// alpha byte comes from the same per-alpha word: alpha8[a] on a texture that
// keeps alpha, else 255 under an opaque weight and the destination's
// otherwise.
#pragma once

#include <array>
#include <cstdint>

#include "gfx/quad_blit.h"

namespace gfx::quad {

// Per source alpha byte, the four 16-bit lanes the wide row multiplies by:
// the weight in the colour lanes and the alpha byte's value in the last.
struct RateLanes {
  std::array<uint64_t, 256> lanes{};
};
RateLanes rate_lanes(const BlendTables& t, bool rgb_storage);

// Blends the longest prefix of the row that is a whole number of groups of
// eight pixels and returns its length; 0 where the CPU has no AVX2.
int64_t rate_row_wide(uint8_t* d, const uint8_t* s, int64_t n, const RateLanes& lanes, bool rgb_storage);

}  // namespace gfx::quad
