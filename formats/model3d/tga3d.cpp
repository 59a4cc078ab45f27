// The 3-D TGA reader.
#include "formats/model3d/tga3d.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/numeric.h"

namespace model3d::math {

namespace {

// Turns TGA bytes into an RGBA image whose first row is the top and whose rows run left to right.
// The header is checked first, then raw or run-length pixels are expanded in file order, and a
// last pass reorders them by the descriptor bits. A failure carries its kind and a byte position,
// which decode_tga drops for callers that need only an image or nothing.
enum TgaImageType : uint8_t { kTrueColor = 2, kTrueColorRle = 10 };
constexpr std::size_t kHeaderBytes = 18;

}  // namespace

ReadResult<cg::CgImage> read_tga(std::span<const uint8_t> bytes) {
  using Kind = ReadError::Kind;
  auto fail = [](Kind kind, std::size_t at) { return std::unexpected(ReadError{kind, at}); };
  if (bytes.size() < kHeaderBytes) return fail(Kind::Truncated, bytes.size());
  const uint8_t id_length = bytes[0];
  if (bytes[1] != 0) return fail(Kind::BadHeader, 1);
  const uint8_t type = bytes[2];
  if (type != kTrueColor && type != kTrueColorRle) return fail(Kind::BadHeader, 2);
  // Sizes are little-endian: bytes 0x80, 0x02 give 640.
  const uint32_t width = bytes[12] | (bytes[13] << 8);
  const uint32_t height = bytes[14] | (bytes[15] << 8);
  if (width == 0 || height == 0) return fail(Kind::BadHeader, 12);
  const uint8_t bpp = bytes[16];
  if (bpp != 24 && bpp != 32) return fail(Kind::BadHeader, 16);
  const uint8_t descriptor = bytes[17];
  std::size_t pos = kHeaderBytes + id_length;
  if (pos > bytes.size()) return fail(Kind::Truncated, bytes.size());
  // The engine's one image limit, before anything is allocated.
  if (!core::image_size_ok(width, height)) return fail(Kind::ImageTooLarge, 12);
  const std::size_t pixel_bytes = bpp / 8;
  const std::size_t count = std::size_t{width} * height;
  // This one check covers all raw pixels, so the raw loop reads without bounds tests. pos is at
  // most the size here, so the subtraction cannot wrap.
  if (type == kTrueColor && bytes.size() - pos < count * pixel_bytes) return fail(Kind::Truncated, bytes.size());

  std::vector<uint8_t> src(count * 4, 0);
  auto put = [&](std::size_t i, const uint8_t* p) {
    uint8_t* o = &src[i * 4];
    // Pixels are stored blue, green, red; 24-bit ones become opaque.
    o[0] = p[2];
    o[1] = p[1];
    o[2] = p[0];
    o[3] = pixel_bytes == 4 ? p[3] : 255;
  };
  if (type == kTrueColor) {
    for (std::size_t i = 0; i < count; ++i) put(i, &bytes[pos + i * pixel_bytes]);
  } else {
    std::size_t i = 0;
    while (i < count) {
      if (pos >= bytes.size()) return fail(Kind::Truncated, pos);
      const uint8_t h = bytes[pos++];
      // The low seven bits hold the count less one: 0x82 repeats one pixel three times, 0x02
      // precedes three separate pixels.
      const std::size_t n = (h & 0x7F) + 1u;
      if (h & 0x80) {
        if (bytes.size() - pos < pixel_bytes) return fail(Kind::Truncated, pos);
        // Packets may cross row ends, as i counts through the whole image; a run going past the
        // last pixel is cut off.
        for (std::size_t k = 0; k < n && i < count; ++k) put(i++, &bytes[pos]);
        pos += pixel_bytes;
      } else {
        for (std::size_t k = 0; k < n && i < count; ++k) {
          if (bytes.size() - pos < pixel_bytes) return fail(Kind::Truncated, pos);
          put(i++, &bytes[pos]);
          pos += pixel_bytes;
        }
      }
    }
  }

  std::vector<uint8_t> out(count * 4);
  const std::size_t row_bytes = std::size_t{width} * 4;
  for (uint32_t y = 0; y < height; ++y) {
    // Without the top-first bit the file starts at the bottom: with height 4, output row 0 comes
    // from row 3.
    const uint32_t from = (descriptor & kTgaTopFirst) ? y : height - 1 - y;
    const uint8_t* s = &src[from * row_bytes];
    uint8_t* d = &out[y * row_bytes];
    if (descriptor & kTgaRightToLeft) {
      // Mirroring moves whole four-byte pixels, so the channel order within each stays.
      for (uint32_t x = 0; x < width; ++x) std::copy_n(s + (width - 1 - x) * 4, 4, d + x * 4);
    } else {
      std::copy_n(s, row_bytes, d);
    }
  }
  cg::CgMetrics m;
  m.width = static_cast<int32_t>(width);
  m.height = static_cast<int32_t>(height);
  // This keeps the file's depth, although the pixels handed over take four bytes even for 24.
  m.bpp = bpp;
  m.has_pixel = true;
  m.has_alpha = bpp == 32;
  return cg::CgImage::from(m, std::move(out), cg::CgType::Tga);
}

std::optional<cg::CgImage> decode_tga(std::span<const uint8_t> bytes) {
  auto img = read_tga(bytes);
  if (!img) return std::nullopt;
  return std::move(*img);
}

}  // namespace model3d::math
