// Fixture writers for JPEG frames of more than 8 bits a sample, which the
// system's encoders do not write: lossless frames (2 to 16 bits, predictor 1)
// and 12-bit frames of the extended DCT process.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

using ByteVec = std::vector<uint8_t>;

// What a deep JPEG holds: one plane of samples per component, each at the
// full image size, row-major, every sample below 2^precision.
struct DeepJpeg {
  int32_t width = 0;
  int32_t height = 0;
  int precision = 12;
  std::vector<std::vector<uint16_t>> planes;  // 1 (grey), 3 or 4 components
  // Three planes stored as R, G, B (component ids 'R', 'G', 'B' and an Adobe
  // marker with transform 0) instead of the JFIF's Y, Cb, Cr. Four planes
  // always carry the Adobe marker: transform 0, CMYK, or with `ycck`
  // transform 2, Y, Cb, Cr and K.
  bool rgb = false;
  bool ycck = false;
  // The first component's sampling factors in a DCT frame of three or more
  // components (the others are 1 x 1): 2 x 2 is 4:2:0. The writer averages
  // the other planes down to the sampled size.
  int luma_h = 1;
  int luma_v = 1;
  // A JFIF marker first, which says three components are YCbCr.
  bool jfif = false;
};

// A lossless frame (SOF3, predictor 1, no point transform, one interleaved scan).
ByteVec lossless_jpeg(const DeepJpeg& image);
// An extended DCT frame (SOF1, one interleaved scan) quantised by ones, so
// that a decode is within a step of the samples.
ByteVec extended_jpeg(const DeepJpeg& image);

// The start of a progressive DCT frame (SOF2) of `components` components at
// full sampling whose first scan, the DC coefficients of every component, is
// cut off: zero bytes of coded data (each block's difference 0) fill the file
// to `file_size` bytes, with no end marker. Far fewer bits than the frame has
// blocks, however large the frame declares itself.
ByteVec cut_progressive_jpeg(int32_t width, int32_t height, int precision, int components, std::size_t file_size);

// A smooth test plane: gradients across the full sample range with a little
// noise, so that every high byte occurs and a DCT keeps it within a step.
std::vector<uint16_t> deep_plane(int32_t width, int32_t height, int precision, uint32_t seed);

}  // namespace testing_support
