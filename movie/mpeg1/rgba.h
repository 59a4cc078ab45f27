// Conversion of a decoded picture to 8-bit RGBA (studio-range BT.601), pixel for
// pixel at the picture's own even size, or bilinearly resampled otherwise.
#pragma once

#include <cstdint>
#include <span>

#include "movie/mpeg1/frame.h"

namespace movie::mpeg1 {

// Writes out_width x out_height pixels, rows top to bottom, alpha 255. Does
// nothing when a side is 0 or the destination is too small.
void frame_to_rgba(const Frame& frame, uint32_t out_width, uint32_t out_height, std::span<uint8_t> destination);

}  // namespace movie::mpeg1
