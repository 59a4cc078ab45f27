// PNG through libpng (decoding) and a one-IDAT RGBA writer (encoding).
#pragma once

#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::codecs {

bool is_png(Bytes bytes);
CoreResult<CgImage> decode_png(Bytes bytes);
CoreResult<CgMetrics> read_png_info(Bytes bytes);
CoreResult<std::vector<uint8_t>> encode_png(const CgImage& image);

}  // namespace core::codecs
