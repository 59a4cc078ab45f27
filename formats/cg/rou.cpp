// ROU: header checks, metadata and the raw pixel and alpha planes.
#include "formats/cg/rou.h"

#include <cstring>

#include <fmt/format.h>

#include "core/try.h"

namespace cg::rou {

namespace {

// Turns a ROU file into an RGBA image. check_header vets the magic, a minimum of 68 bytes and
// positive dimensions, and builds the metrics that read_metadata returns as they are. decode
// starts from the same metrics, then takes three lengths from the header, which place the pixel
// plane and, right after it, the alpha plane. Nothing is kept between calls.
int32_t i32_at(core::Bytes b, std::size_t i) { return static_cast<int32_t>(core::u32_at(b, i)); }

core::CoreResult<CgMetrics> check_header(core::Bytes b) {
  if (!matches(b))
    return std::unexpected(
        core::CoreError::invalid_magic("ROU\\0", {b.begin(), b.begin() + std::min<std::size_t>(4, b.size())}));
  if (b.size() < 68) return std::unexpected(core::CoreError::unexpected_eof(0, 68, b.size()));
  int32_t w = i32_at(b, 20), h = i32_at(b, 24);
  if (w <= 0 || h <= 0)
    return std::unexpected(core::CoreError::format("ROU", fmt::format("invalid ROU dimensions {}x{}", w, h)));
  // A nonzero alpha section length is what marks the image as having alpha, so the reported stride
  // is 4 or 3 bytes per pixel.
  bool alpha = core::u32_at(b, 40) != 0;
  return CgMetrics{0, 0, w, h, i32_at(b, 28), alpha ? w * 4 : w * 3, 1, true, alpha};
}

}  // namespace

bool matches(core::Bytes b) { return b.size() >= 4 && std::memcmp(b.data(), "ROU\0", 4) == 0; }

core::CoreResult<CgMetrics> read_metadata(core::Bytes b) { return check_header(b); }

core::CoreResult<CgImage> decode(core::Bytes b) {
  CgMetrics m = TRY(check_header(b));
  const uint64_t p = core::u32_at(b, 8), o = core::u32_at(b, 36), a = core::u32_at(b, 40);
  // The lengths are widened to 64 bits, so adding three 32-bit values cannot wrap and match a
  // small file by accident.
  if (p + o + a != b.size())
    return std::unexpected(core::CoreError::format("ROU", fmt::format("ROU size {} != expected {}", b.size(), p + o + a)));
  const uint64_t n = static_cast<uint64_t>(m.width) * static_cast<uint64_t>(m.height);
  if (o != 0 && o != n * 3) return std::unexpected(core::CoreError::format("ROU", "unexpected ROU pixel section size"));
  if (a != 0 && a != n) return std::unexpected(core::CoreError::format("ROU", "unexpected ROU alpha section size"));
  if (o == 0 && a == 0) return std::unexpected(core::CoreError::format("ROU", "no pixel or alpha data in ROU"));
  // The sections lie inside the file, so the image is no larger than the file;
  // the shared limit still applies.
  TRY(cg::check_image_size("ROU", m.width, m.height));
  std::vector<uint8_t> rgba(n * 4, 0);
  const uint8_t* px = b.data() + p;
  const uint8_t* al = b.data() + p + o;
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t* d = &rgba[i * 4];
    // With no pixel section the colours keep their zero fill, giving a black image shaped by its
    // alpha.
    if (o != 0) {
      d[0] = px[i * 3 + 2];
      d[1] = px[i * 3 + 1];
      d[2] = px[i * 3];
    }
    d[3] = a != 0 ? al[i] : 255;
  }
  return CgImage::from(m, std::move(rgba), CgType::Rou);
}

}  // namespace cg::rou
