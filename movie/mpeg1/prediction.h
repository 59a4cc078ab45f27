// Motion-compensated prediction of one square block: the interpolation of the
// source samples by the vector's half-sample bits, written into the
// destination or averaged with what it holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace movie::mpeg1 {

// `size` x `size` samples from `source` to `destination`, both `stride` bytes a
// row. `mode` is 2 x odd horizontal + odd vertical: 0 copies, 1 and 2 average
// each sample with the one below or to the right ((a + b + 1) >> 1), 3 with
// all three neighbours ((a + b + c + d + 2) >> 2). With `average` the result
// is averaged into the destination the same way. The caller has checked that
// every sample read and written lies inside its plane.
void predict_block(const uint8_t* source, uint8_t* destination, std::size_t stride, int size, int mode, bool average);
// The same a sample at a time, as the prediction is defined.
void predict_block_plain(const uint8_t* source, uint8_t* destination, std::size_t stride, int size, int mode,
                         bool average);

}  // namespace movie::mpeg1
