// PCF: a QNT image placed at an offset on a transparent canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::pcf {

struct PcfHeader {
  std::vector<uint8_t> name;
  int32_t version = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
};

bool matches(Bytes bytes);
CoreResult<PcfHeader> read_header(Buffer& cursor);
CoreResult<CgImage> decode(Bytes bytes, uint32_t depth);
CoreResult<CgMetrics> read_metadata(Bytes bytes);

}  // namespace core::pcf
