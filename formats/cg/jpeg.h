// JPEG: 8-bit frames through libjpeg, with an error handler that returns
// instead of exiting; deeper and lossless frames through jpeg_deep.h.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg {

struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

bool is_jpeg(core::Bytes bytes);
core::CoreResult<RgbImage> decode_jpeg_rgb(core::Bytes bytes);
core::CoreResult<CgImage> decode_jpeg(core::Bytes bytes);
core::CoreResult<CgMetrics> read_jpeg_info(core::Bytes bytes);

}  // namespace cg
