// PNG through libpng (decoding) and a one-IDAT RGBA writer (encoding).
#pragma once

#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg {

bool is_png(core::Bytes bytes);
core::CoreResult<CgImage> decode_png(core::Bytes bytes);
core::CoreResult<CgMetrics> read_png_info(core::Bytes bytes);
core::CoreResult<std::vector<uint8_t>> encode_png(const CgImage& image);

}  // namespace cg
