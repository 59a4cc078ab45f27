// A pixel of an RGBA byte texture handled as one 32-bit word in memory order,
// with the mask of its alpha byte, on a little- or big-endian machine alike.
#pragma once

#include <cstdint>
#include <cstring>

namespace gfx::pixel_word {

inline uint32_t load_u32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void store_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline const uint32_t kAlphaMask = [] {
  const uint8_t b[4] = {0, 0, 0, 0xFF};
  return load_u32(b);
}();

}  // namespace gfx::pixel_word
