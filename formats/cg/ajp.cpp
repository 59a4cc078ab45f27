// AJP: header, section unscrambling, the JPEG colour and the alpha mask kinds.
#include "formats/cg/ajp.h"

#include <algorithm>
#include <cstring>

#include "formats/cg/jpeg.h"
#include "formats/cg/pms.h"
#include "formats/cg/webp.h"
#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace cg::ajp {

namespace {

// The six 32-bit fields from offset 12 to 35 in file order. Both section offsets count from the
// start of the file.
struct Header {
  uint32_t width, height, jpeg_offset, jpeg_size, mask_offset, mask_size;
};

core::CoreResult<Header> check_header(core::Bytes b) {
  // The magic is tested before the length, so foreign input is reported as a wrong magic however
  // short it is. The error carries at most the four bytes that are present.
  if (!matches(b))
    return std::unexpected(
        core::CoreError::invalid_magic("AJP\\0", {b.begin(), b.begin() + std::min<std::size_t>(4, b.size())}));
  // The last field starts at 32 and takes 4 bytes, so this one test covers the reads below.
  if (b.size() < 36) return std::unexpected(core::CoreError::unexpected_eof(0, 36, b.size()));
  Header h{core::u32_at(b, 12), core::u32_at(b, 16), core::u32_at(b, 20), core::u32_at(b, 24), core::u32_at(b, 28), core::u32_at(b, 32)};
  if (h.width == 0 || h.height == 0) return std::unexpected(core::CoreError::format("AJP", "zero dimensions in AJP header"));
  return h;
}

// XORs the first 16 bytes with the key, or all of a shorter section, and keeps the rest as stored.
// The work is done on a copy, so the caller's bytes stay as they were.
std::vector<uint8_t> unscramble(core::Bytes section) {
  std::vector<uint8_t> out(section.begin(), section.end());
  const std::size_t n = std::min<std::size_t>(16, out.size());
  for (std::size_t i = 0; i < n; ++i) out[i] ^= core::format_constants::kAjpSectionKeyPlaceholder[i];
  return out;
}

// The alpha mask of width * height bytes; a mask that cannot be read leaves it
// fully opaque rather than failing the picture.
void read_mask(core::Bytes mask, uint32_t width, uint32_t height, std::vector<uint8_t>& alpha) {
  // The caller passes alpha with n bytes of 255. A branch that cannot use its mask writes nothing,
  // and that is what keeps the picture opaque.
  const std::size_t n = std::size_t{width} * height;
  if (pms::is_pms8(mask)) {
    auto plane = pms::decode_mask(mask);
    // A plane longer than the picture is cut to n bytes; a shorter one is ignored as a whole.
    if (plane && plane->size() >= n) std::copy_n(plane->begin(), n, alpha.begin());
  } else if (cg::is_webp(mask)) {
    auto img = cg::decode_webp(mask, nullptr, 0);
    // A WebP mask counts only at exactly the picture's size, and the fourth byte of each of its
    // pixels becomes the alpha.
    if (img && img->width == static_cast<int32_t>(width) && img->height == static_cast<int32_t>(height))
      for (std::size_t i = 0; i < n; ++i) alpha[i] = (*img->pixels)[i * 4 + 3];
  } else if (!mask.empty() && mask[0] == 0x78) {
    // 0x78 is the usual first byte of a zlib stream, here holding one alpha byte a pixel.
    auto plane = core::zlib::inflate_exact(mask, n);
    if (plane) alpha = std::move(*plane);
  }
}

}  // namespace

bool matches(core::Bytes b) { return b.size() >= 4 && std::memcmp(b.data(), "AJP\0", 4) == 0; }

core::CoreResult<CgMetrics> read_metadata(core::Bytes b) {
  Header h = TRY(check_header(b));
  int32_t w = static_cast<int32_t>(h.width), hh = static_cast<int32_t>(h.height);
  return CgMetrics{0, 0, w, hh, 24, w * 3, 1, h.jpeg_size != 0, h.mask_size != 0};
}

core::CoreResult<CgImage> decode(core::Bytes b) {
  Header h = TRY(check_header(b));
  // The sums are made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits
  // and pass the test.
  if (b.size() < uint64_t{h.jpeg_offset} + h.jpeg_size || b.size() < uint64_t{h.mask_offset} + h.mask_size)
    return std::unexpected(core::CoreError::format("AJP", "AJP section out of bounds"));
  // Must come before the alpha and RGBA buffers, whose sizes follow from the header's width and
  // height.
  TRY(cg::check_image_size("AJP", h.width, h.height));
  cg::RgbImage jpeg = TRY(cg::decode_jpeg_rgb(unscramble(b.subspan(h.jpeg_offset, h.jpeg_size))));
  const std::size_t w = h.width, hh = h.height;
  std::vector<uint8_t> alpha(w * hh, 255);
  if (h.mask_size != 0) read_mask(unscramble(b.subspan(h.mask_offset, h.mask_size)), h.width, h.height, alpha);
  std::vector<uint8_t> rgba(w * hh * 4, 0);
  const std::size_t jw = static_cast<std::size_t>(jpeg.width), jh = static_cast<std::size_t>(jpeg.height);
  for (std::size_t y = 0; y < hh; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      uint8_t* d = &rgba[(y * w + x) * 4];
      // The JPEG's own size may differ from the header's. A larger one is cropped; where a smaller
      // one has no pixel the colour stays black, but the alpha is still set.
      if (x < jw && y < jh) std::memcpy(d, &jpeg.rgb[(y * jw + x) * 3], 3);
      d[3] = alpha[y * w + x];
    }
  }
  CgMetrics m = TRY(read_metadata(b));
  return CgImage::from(m, std::move(rgba), CgType::Ajp);
}

}  // namespace cg::ajp
