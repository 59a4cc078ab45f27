// AJP: a scrambled JPEG stream with a separate alpha mask.
#pragma once

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::ajp {

bool matches(Bytes bytes);
CoreResult<CgMetrics> read_metadata(Bytes bytes);
CoreResult<CgImage> decode(Bytes bytes);

}  // namespace core::ajp
