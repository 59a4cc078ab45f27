// AJP: a scrambled JPEG stream with a separate alpha mask.
#pragma once

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg::ajp {

bool matches(core::Bytes bytes);
core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes);
core::CoreResult<CgImage> decode(core::Bytes bytes);

}  // namespace cg::ajp
