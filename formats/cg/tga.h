// TGA: 24- and 32-bit true-colour files, raw or run-length.
#pragma once

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg {

bool is_tga(core::Bytes bytes);
core::CoreResult<CgMetrics> read_tga_info(core::Bytes bytes);
core::CoreResult<CgImage> decode_tga(core::Bytes bytes);

}  // namespace cg
