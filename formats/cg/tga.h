// TGA: 24- and 32-bit true-colour files, raw or run-length.
#pragma once

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::codecs {

bool is_tga(Bytes bytes);
CoreResult<CgMetrics> read_tga_info(Bytes bytes);
CoreResult<CgImage> decode_tga(Bytes bytes);

}  // namespace core::codecs
