// The arithmetic kernels of the Layer II decoder: the matrixing of 32 subband
// samples into 64 values of the synthesis ring, and the requantisation of one
// code. Both give the same bits as their plain definitions, whatever vector
// width runs them.
#pragma once

#include <cstdint>

namespace movie::mpeg1 {

// v[i] = sum over k = 0..31 of cos((16 + i)(2k + 1) pi / 64) x s[k], for i =
// 0..63, each coefficient rounded to float and each sum added in order of k
// from 0.0.
void matrix_subbands(const float* s, float* v);
// The same in the narrowest lanes (four, or none off x86), which the widest
// form the processor runs must match to the bit.
void matrix_subbands_narrow(const float* s, float* v);

// The windowed sums of one output block: with p = 512 - v_pos / 2 and q =
// (v_pos / 2) mod 64, u[j] = sum over t = 0..7 of d[p + 64t + j] x v[q + 128t
// + j] then d[p + 32 + 64t + j] x v[96 - q + 128t + j], added in that order
// from 0.0, for j = 0..31. d and v hold 1024 values each.
void window_block(const float* d, const float* v, uint32_t v_pos, float* u);

// out[2j] = left[j] x factor and out[2j + 1] = right[j] x factor for j =
// 0..31.
void interleave_scaled(const float* left, const float* right, float factor, float* out);

// The coefficient of the matrixing at (i, k), as matrix_subbands uses it.
float matrix_coefficient(int i, int k);

// Exact division of a magnitude below 2^42 by 3..65535 without a divide: with
// m = 2^58 / d + 1, m x d exceeds 2^58 by at most d <= 2^16 = 2^(58 - 42), so
// the bits of n x m from 58 up are n / d for every such n.
constexpr int kReciprocalShift = 58;
constexpr uint64_t requantize_reciprocal(uint32_t levels) { return (uint64_t{1} << kReciprocalShift) / levels + 1; }

// (2 code - (levels - 1)) x factor / levels, rounded half away from zero, where
// |2 code - (levels - 1)| < 2^16 and 0 <= factor <= 2^25; `reciprocal` is
// requantize_reciprocal(levels).
inline int32_t requantize(int32_t code, uint32_t levels, uint64_t reciprocal, int64_t factor) {
  const int64_t num = (2 * static_cast<int64_t>(code) - (static_cast<int64_t>(levels) - 1)) * factor;
  const uint64_t magnitude = static_cast<uint64_t>(num >= 0 ? num : -num) + levels / 2;
  const auto q = static_cast<int64_t>((static_cast<unsigned __int128>(magnitude) * reciprocal) >> kReciprocalShift);
  return static_cast<int32_t>(num >= 0 ? q : -q);
}

}  // namespace movie::mpeg1
