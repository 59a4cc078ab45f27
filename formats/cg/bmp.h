// BMP: decoding of uncompressed and bit-field files, and the 32-bit writer.
#pragma once

#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg {

bool is_bmp(core::Bytes bytes);
core::CoreResult<CgMetrics> read_bmp_info(core::Bytes bytes);
core::CoreResult<CgImage> decode_bmp(core::Bytes bytes);
core::CoreResult<std::vector<uint8_t>> encode_bmp(const CgImage& image);

}  // namespace cg
