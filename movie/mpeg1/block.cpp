// The integer inverse DCT and block placement.
#include "movie/mpeg1/block.h"

#include <cstring>

namespace movie::mpeg1 {

const std::array<int32_t, 64> kPremultiplier = {
    32, 44, 42, 38, 32, 25, 17, 9,  44, 62, 58, 52, 44, 35, 24, 12,  //
    42, 58, 55, 49, 42, 33, 23, 12, 38, 52, 49, 44, 38, 30, 20, 10,  //
    32, 44, 42, 38, 32, 25, 17, 9,  25, 35, 33, 30, 25, 20, 14, 7,   //
    17, 24, 23, 20, 17, 14, 9,  5,  9,  12, 12, 10, 9,  7,  5,  2,
};

namespace {

inline uint8_t clamp_pixel(int32_t v) { return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : v); }

// One 1-D pass over eight values `step` apart. The arithmetic wraps like the
// 32-bit integers it is defined on (the build wraps signed overflow).
template <bool kRowPass>
inline void idct_pass(int32_t* p, int step) {
  const int32_t in0 = p[0], in1 = p[step], in2 = p[2 * step], in3 = p[3 * step];
  const int32_t in4 = p[4 * step], in5 = p[5 * step], in6 = p[6 * step], in7 = p[7 * step];
  const int32_t b1 = in4;
  const int32_t b3 = in2 + in6;
  const int32_t b4 = in5 - in3;
  const int32_t t1 = in1 + in7;
  const int32_t t2 = in3 + in5;
  const int32_t b6 = in1 - in7;
  const int32_t b7 = t1 + t2;
  const int32_t m0 = in0;
  const int32_t e4 = ((b6 * 473 - b4 * 196 + 128) >> 8) - b7;
  const int32_t e0 = e4 - (((t1 - t2) * 362 + 128) >> 8);
  const int32_t e1 = m0 - b1;
  const int32_t e2 = (((in2 - in6) * 362 + 128) >> 8) - b3;
  const int32_t e3 = m0 + b1;
  const int32_t y3 = e1 + e2;
  const int32_t y4 = e3 + b3;
  const int32_t y5 = e1 - e2;
  const int32_t y6 = e3 - b3;
  const int32_t y7 = -e0 - ((b4 * 473 + b6 * 196 + 128) >> 8);
  int32_t o[8] = {b7 + y4, e4 + y3, y5 - e0, y6 - y7, y6 + y7, e0 + y5, y3 - e4, y4 - b7};
  for (int k = 0; k < 8; ++k) p[k * step] = kRowPass ? (o[k] + 128) >> 8 : o[k];
}

}  // namespace

void idct(int32_t* block) {
  for (int c = 0; c < 8; ++c) idct_pass<false>(block + c, 8);
  for (int r = 0; r < 8; ++r) idct_pass<true>(block + 8 * r, 1);
}

void reconstruct_block(int32_t* block, int count, bool intra, int index, int row, int column, PlaneView y, PlaneView cb,
                       PlaneView cr) {
  PlaneView plane;
  std::size_t first;
  if (index < 4) {
    plane = y;
    first = 16 * (static_cast<std::size_t>(row) * plane.stride + static_cast<std::size_t>(column)) +
            (index >= 2 ? 8 * static_cast<std::size_t>(plane.stride) : 0) + ((index & 1) ? 8 : 0);
  } else {
    plane = index == 4 ? cb : cr;
    first = 8 * static_cast<std::size_t>(row) * plane.stride + 8 * static_cast<std::size_t>(column);
  }
  const std::size_t stride = plane.stride;
  if (first + 7 * stride + 7 >= plane.size) {
    std::memset(block, 0, 64 * sizeof(int32_t));
    return;
  }
  uint8_t* d = plane.data + first;
  if (count == 1) {
    if (intra) {
      const uint8_t v = clamp_pixel((block[0] + 128) >> 8);
      for (int r = 0; r < 8; ++r) std::memset(d + r * stride, v, 8);
    } else {
      const int32_t delta = (block[0] + 128) >> 8;
      for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) d[r * stride + c] = clamp_pixel(d[r * stride + c] + delta);
    }
    block[0] = 0;
    return;
  }
  idct(block);
  if (intra) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) d[r * stride + c] = clamp_pixel(block[8 * r + c]);
  } else {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) d[r * stride + c] = clamp_pixel(d[r * stride + c] + block[8 * r + c]);
  }
  std::memset(block, 0, 64 * sizeof(int32_t));
}

}  // namespace movie::mpeg1
