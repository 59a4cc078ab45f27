// QNT: the family's lossless image format (predicted planes, zlib), read and written.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::qnt {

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

bool matches(Bytes bytes);
CoreResult<QntHeader> read_header(Bytes bytes);
CoreResult<CgMetrics> read_metadata(Bytes bytes);
CoreResult<CgImage> decode(Bytes bytes);
// Fills `alpha` (width * height bytes, pre-filled with 255) from a compressed alpha section.
CoreResult<void> decode_alpha(int32_t width, int32_t height, std::span<uint8_t> alpha, Bytes compressed);
CoreResult<std::vector<uint8_t>> encode(const CgImage& image);

}  // namespace core::qnt
