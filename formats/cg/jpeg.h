// JPEG through libjpeg, with an error handler that returns instead of exiting.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::codecs {

struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

bool is_jpeg(Bytes bytes);
CoreResult<RgbImage> decode_jpeg_rgb(Bytes bytes);
CoreResult<CgImage> decode_jpeg(Bytes bytes);
CoreResult<CgMetrics> read_jpeg_info(Bytes bytes);

}  // namespace core::codecs
