// The pixels of a surface: an RGBA image in memory. The 2-D graphics layer
// will own this type; until it exists the surface tables use this small form.
#pragma once

#include <cstdint>
#include <vector>

namespace hll {

struct Texture {
  int32_t width = 0;
  int32_t height = 0;
  bool has_alpha = true;
  // Row-major, four bytes per pixel: R, G, B, A.
  std::vector<uint8_t> rgba;

  // The caller has checked the size against the image caps.
  static Texture filled(int32_t width, int32_t height, uint8_t r, uint8_t g, uint8_t b, uint8_t a, bool has_alpha) {
    Texture t;
    t.width = width;
    t.height = height;
    t.has_alpha = has_alpha;
    t.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < t.rgba.size(); i += 4) {
      t.rgba[i] = r;
      t.rgba[i + 1] = g;
      t.rgba[i + 2] = b;
      t.rgba[i + 3] = a;
    }
    return t;
  }
};

}  // namespace hll
