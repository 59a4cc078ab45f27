// Comparing a picture drawn by GL with the CPU's: the largest channel
// difference over the pixels that a mask keeps (those away from primitive
// edges, where the two rasterisers may pick different pixels) and the PSNR
// over the whole picture.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace testing_support {

struct PictureDiff {
  int max_interior = 0;  // largest channel difference on kept pixels
  int32_t worst_x = -1, worst_y = -1;
  double psnr = std::numeric_limits<double>::infinity();  // over every byte of every pixel
  int64_t kept = 0;                                       // pixels the mask kept

  std::string describe() const {
    return fmt::format("max interior difference {} at ({}, {}) over {} pixels, PSNR {:.2f} dB", max_interior, worst_x,
                       worst_y, kept, psnr);
  }
};

// `region(x, y)` names the primitive that covers the pixel centre (any value;
// equal values are one primitive). A pixel is kept when all nine pixels of
// its 3 x 3 neighbourhood (inside the picture) lie in one region. `channels`
// is 3 to leave alpha out, 4 to compare it.
inline PictureDiff compare_pictures(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width,
                                    int32_t height, const std::function<int64_t(int32_t, int32_t)>& region,
                                    int channels = 4) {
  PictureDiff d;
  std::vector<int64_t> ids(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) ids[static_cast<std::size_t>(y) * width + x] = region(x, y);
  double squared = 0;
  int64_t bytes = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
      int worst = 0;
      for (int c = 0; c < channels; ++c) {
        const int diff = std::abs(int{a[i + c]} - int{b[i + c]});
        worst = std::max(worst, diff);
        squared += double(diff) * diff;
        ++bytes;
      }
      bool one = true;
      const int64_t id = ids[static_cast<std::size_t>(y) * width + x];
      for (int32_t dy = -1; dy <= 1 && one; ++dy)
        for (int32_t dx = -1; dx <= 1 && one; ++dx) {
          const int32_t nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
          one = ids[static_cast<std::size_t>(ny) * width + nx] == id;
        }
      if (!one) continue;
      ++d.kept;
      if (worst > d.max_interior) {
        d.max_interior = worst;
        d.worst_x = x;
        d.worst_y = y;
      }
    }
  }
  const double mse = bytes ? squared / double(bytes) : 0;
  if (mse > 0) d.psnr = 10.0 * std::log10(255.0 * 255.0 / mse);
  return d;
}

}  // namespace testing_support
