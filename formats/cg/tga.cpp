// TGA: recognition of 24- and 32-bit true-colour files and their decoding,
// uncompressed or run-length.
#include "formats/cg/tga.h"

#include <cstring>

#include <fmt/format.h>

#include "core/try.h"

namespace cg {

namespace {

constexpr char kFooter[] = "TRUEVISION-XFILE.";  // with its zero byte: 18 bytes

core::CoreError not_true_colour() { return core::CoreError::format("TGA", "not a 24 or 32 bit true-color TGA"); }

}  // namespace

bool is_tga(core::Bytes b) {
  if (b.size() < 18 || b[1] != 0 || (b[2] != 2 && b[2] != 10)) return false;
  const uint64_t w = core::u16_at(b, 12), h = core::u16_at(b, 14), depth = b[16];
  if (w == 0 || h == 0 || (depth != 24 && depth != 32)) return false;
  if (std::memcmp(b.data() + b.size() - 18, kFooter, 18) == 0) return true;
  return b[2] == 2 && b.size() >= 18 + uint64_t{b[0]} + w * h * depth / 8;
}

core::CoreResult<CgMetrics> read_tga_info(core::Bytes b) {
  if (!is_tga(b)) return std::unexpected(not_true_colour());
  const int32_t w = core::u16_at(b, 12), h = core::u16_at(b, 14), depth = b[16];
  return CgMetrics{0, 0, w, h, depth, depth == 32 ? w * 4 : w * 3, 1, true, depth == 32};
}

core::CoreResult<CgImage> decode_tga(core::Bytes b) {
  CgMetrics m = TRY(read_tga_info(b));
  const std::size_t w = m.width, h = m.height, bytes_pp = m.bpp / 8, n = w * h;
  // Sides are 16-bit, so the image is at most 65535 a side; the shared limit
  // still applies before anything is allocated.
  TRY(cg::check_image_size("TGA", m.width, m.height));
  const uint8_t descriptor = b[17];
  std::size_t pos = 18 + std::size_t{b[0]};
  // Pixels in file order, converted to RGBA; rows are put right side up after.
  std::vector<uint8_t> file_order(n * 4);
  auto put = [&](std::size_t i, const uint8_t* s) {
    uint8_t* d = &file_order[i * 4];
    d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = bytes_pp == 4 ? s[3] : 255;
  };
  auto truncated = [] { return core::CoreError::format("TGA", "TGA pixel data truncated"); };
  if (b[2] == 2) {
    if (pos > b.size() || (b.size() - pos) / bytes_pp < n) return std::unexpected(truncated());
    for (std::size_t i = 0; i < n; ++i) put(i, b.data() + pos + i * bytes_pp);
  } else {
    std::size_t i = 0;
    while (i < n) {
      if (pos >= b.size()) return std::unexpected(truncated());
      const uint8_t head = b[pos++];
      const std::size_t count = std::min<std::size_t>((head & 0x7F) + 1u, n - i);
      if (head & 0x80) {
        if (b.size() - pos < bytes_pp) return std::unexpected(truncated());
        for (std::size_t k = 0; k < count; ++k) put(i++, b.data() + pos);
        pos += bytes_pp;
      } else {
        if ((b.size() - pos) / bytes_pp < count) return std::unexpected(truncated());
        for (std::size_t k = 0; k < count; ++k, pos += bytes_pp) put(i++, b.data() + pos);
      }
    }
  }
  // Descriptor bit 5: rows stored top first; bit 4: pixels stored right to left.
  const bool top_first = descriptor & 0x20, right_first = descriptor & 0x10;
  std::vector<uint8_t> rgba(n * 4);
  for (std::size_t row = 0; row < h; ++row) {
    const std::size_t y = top_first ? row : h - 1 - row;
    for (std::size_t col = 0; col < w; ++col) {
      const std::size_t x = right_first ? w - 1 - col : col;
      std::memcpy(&rgba[(y * w + x) * 4], &file_order[(row * w + col) * 4], 4);
    }
  }
  return CgImage::from(m, std::move(rgba), CgType::Tga);
}

}  // namespace cg
