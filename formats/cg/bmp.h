// BMP: decoding of uncompressed and bit-field files, and the 32-bit writer.
#pragma once

#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::codecs {

bool is_bmp(Bytes bytes);
CoreResult<CgMetrics> read_bmp_info(Bytes bytes);
CoreResult<CgImage> decode_bmp(Bytes bytes);
CoreResult<std::vector<uint8_t>> encode_bmp(const CgImage& image);

}  // namespace core::codecs
