// ROU: uncompressed blue-green-red pixels with a raw alpha plane.
#pragma once

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg::rou {

bool matches(core::Bytes bytes);
core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes);
core::CoreResult<CgImage> decode(core::Bytes bytes);

}  // namespace cg::rou
