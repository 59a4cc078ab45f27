// ROU: uncompressed blue-green-red pixels with a raw alpha plane.
#pragma once

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::rou {

bool matches(Bytes bytes);
CoreResult<CgMetrics> read_metadata(Bytes bytes);
CoreResult<CgImage> decode(Bytes bytes);

}  // namespace core::rou
