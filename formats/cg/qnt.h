// QNT: the family's lossless image format (predicted planes, zlib), read and written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg::qnt {

struct QntHeader {
  int32_t version = 0;
  int32_t hdr_size = 0;
  int32_t x0 = 0;
  int32_t y0 = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
  int32_t rsv = 0;
  int32_t pixel_size = 0;
  int32_t alpha_size = 0;

  // "QntHeader { version: 1, hdr_size: 52, ... }"
  std::string text() const;
};

bool matches(core::Bytes bytes);
core::CoreResult<QntHeader> read_header(core::Bytes bytes);
core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes);
core::CoreResult<CgImage> decode(core::Bytes bytes);
// Fills `alpha` (width * height bytes, pre-filled with 255) from a compressed alpha section.
core::CoreResult<void> decode_alpha(int32_t width, int32_t height, std::span<uint8_t> alpha, core::Bytes compressed);
core::CoreResult<std::vector<uint8_t>> encode(const CgImage& image);

}  // namespace cg::qnt
