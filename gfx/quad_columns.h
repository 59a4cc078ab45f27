// Bilinear samples of a destination row whose two source rows are fixed,
// through a buffer of blended columns.
//
// When a quad is scaled without turning, every pixel of a destination row
// reads the same two source rows j0, j1 with the same weight fy. The bilinear
// sum regrouped by columns, (256 - fx) V(i0) + fx V(i1) + 32768 >> 16 with
// V(i) = (256 - fy) row0[i] + fy row1[i], is the same integer as the sum of
// the four weighted texels; V fits 16 bits (at most 256 * 255), so the
// columns a run of pixels reads are blended once, eight at a time, and each
// pixel then costs one multiply-add of its two columns. The columns are kept
// offset by 32768 so that they fit the signed lanes of that multiply-add.
//
// Positions from one texel before the first column to the end of the last
// read the columns, with the columns past each end standing for the clamped
// edge texel; positions further out are sampled one by one by the rule.
#pragma once

#include <cstdint>

namespace gfx::quad {

// The most pixels one call samples, and the largest step (in 16.16 texels per
// pixel, either way) it takes: the columns of a call then stay a small
// buffer on the stack, at most twice as many as its pixels.
constexpr int32_t kColumnSamplePixels = 64;
constexpr int64_t kColumnSampleMaxStep = 2 * 65536;

// Writes the RGBA bilinear samples at 16.16 positions sx + k * step, for k in
// [0, n), of the rows r0 and r1 (width w >= 1, weight fy of r1) to out.
// Returns false, having written nothing, where the CPU has no AVX2, n is not
// in 1..kColumnSamplePixels, |step| exceeds kColumnSampleMaxStep or sx lies
// too far out for the positions to stay exact.
bool sample_fixed_rows(const uint8_t* r0, const uint8_t* r1, uint32_t fy, int32_t w, int64_t sx, int64_t step,
                       int32_t n, uint8_t* out);

}  // namespace gfx::quad
