// Frame: one decoded MPEG-1 picture as three planes (Y, Cr, Cb).
#pragma once

#include <cstdint>
#include <vector>

namespace movie::mpeg1 {

struct Plane {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> data;  // width x height, row-major
};

struct Frame {
  double time = 0.0;   // presentation time in seconds
  uint32_t width = 0;  // picture size from the sequence header
  uint32_t height = 0;
  Plane y;   // luma_width x luma_height, multiples of 16
  Plane cr;  // chroma planes: half the luma size each
  Plane cb;

  // Black: Y 16, both chroma planes 128.
  static Frame make(uint32_t width, uint32_t height, uint32_t luma_width, uint32_t luma_height, uint32_t chroma_width,
                    uint32_t chroma_height);
};

}  // namespace movie::mpeg1
