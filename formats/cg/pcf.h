// PCF: a QNT image placed at an offset on a transparent canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg::pcf {

struct PcfHeader {
  std::vector<uint8_t> name;
  int32_t version = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
};

bool matches(core::Bytes bytes);
core::CoreResult<PcfHeader> read_header(core::Buffer& cursor);
core::CoreResult<CgImage> decode(core::Bytes bytes, uint32_t depth);
core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes);

}  // namespace cg::pcf
