// Fuzzes version-14 construction records: the bytes give the int list (a
// few values from a small table so that types and rectangles hit), the
// float list and whether the surface keeps an alpha channel.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parts/construction_v14.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool rgb_storage = data[0] & 1;
  const std::size_t int_count = data[1] % 48;
  std::size_t at = 2;
  std::vector<int32_t> ints;
  for (std::size_t k = 0; k < int_count && at + 4 <= size; ++k, at += 4) {
    int32_t v;
    std::memcpy(&v, data + at, 4);
    // Small values most of the time: they reach the record types and the surface.
    if ((v & 0x3000) != 0x3000) v = static_cast<int8_t>(v & 0xFF) + ((v >> 8) & 0x7F);
    ints.push_back(v);
  }
  std::vector<float> floats;
  for (; at + 4 <= size && floats.size() < 4096; at += 4) {
    float f;
    std::memcpy(&f, data + at, 4);
    floats.push_back(f);
  }
  std::vector<uint8_t> cg_pixels(5 * 3 * 4, 0x80);
  cg::CgImage cg;
  cg.width = 5;
  cg.height = 3;
  cg.has_alpha = cg.has_pixel = true;
  cg.pixels = std::make_shared<const std::vector<uint8_t>>(cg_pixels);
  gfx::Texture t =
      rgb_storage ? gfx::texture::new_opaque(24, 20, 0x123456) : gfx::texture::new_filled(24, 20, 0x7F123456);
  const std::vector<uint8_t> before = t.pixels;
  parts::construction_v14::draw_record(t, ints, floats, (data[0] & 2) ? &cg : nullptr);
  if (t.pixels.size() != before.size() || t.width != 24 || t.height != 20) __builtin_trap();
  // A surface without an alpha channel never has its alpha written.
  if (rgb_storage)
    for (std::size_t i = 3; i < before.size(); i += 4)
      if (t.pixels[i] != before[i]) __builtin_trap();
  return 0;
}
