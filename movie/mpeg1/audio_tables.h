// Constant tables of MPEG-1 audio Layer II.
#pragma once

#include <array>
#include <cstdint>

namespace movie::mpeg1 {

// The synthesis window's first 257 coefficients times 65536 (the coefficients
// are exact multiples of 1/65536); the rest follow by the window's symmetry.
extern const std::array<int32_t, 257> kSynthesisWindowHalf;

}  // namespace movie::mpeg1
