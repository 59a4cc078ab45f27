// PMS: the family's run-length images, 8-bit alpha maps and 16-bit 5-6-5 colour.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg::pms {

// "PM", at least 44 bytes and the four position and size fields not negative.
bool header_ok(core::Bytes bytes);
bool is_pms8(core::Bytes bytes);
bool is_pms16(core::Bytes bytes);
core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes);
core::CoreResult<CgImage> decode(core::Bytes bytes);
core::CoreResult<std::vector<uint8_t>> decode_8bit(int32_t width, int32_t height, core::Bytes stream);
core::CoreResult<std::vector<uint16_t>> decode_16bit(int32_t width, int32_t height, core::Bytes stream);
// The 8-bit plane of a whole PMS8 file, as the AJP mask reader wants it.
core::CoreResult<std::vector<uint8_t>> decode_mask(core::Bytes bytes);

}  // namespace cg::pms
