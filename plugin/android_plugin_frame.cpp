// The frame copy of the plug-in table: the runtime handle's frame into a host
// buffer as tight RGBA rows.
#include <cstring>

#include "plugin/android_plugin.h"

namespace android_plugin {

int32_t copy_frame(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride, uint8_t* dst, std::size_t cap,
                   int32_t* width_out, int32_t* height_out) {
  if (pixels == nullptr || width <= 0 || height <= 0) return 0;
  if (width_out != nullptr) *width_out = width;
  if (height_out != nullptr) *height_out = height;
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  const std::size_t need = row * static_cast<std::size_t>(height);
  if (dst == nullptr || cap < need) return -2;
  if (static_cast<std::size_t>(stride) == row) {
    std::memcpy(dst, pixels, need);
  } else {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(dst + row * static_cast<std::size_t>(y), pixels + static_cast<std::size_t>(stride) * y, row);
  }
  return 1;
}

}  // namespace android_plugin
