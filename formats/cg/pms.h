// PMS: the family's run-length images, 8-bit alpha maps and 16-bit 5-6-5 colour.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace core::pms {

// "PM", at least 44 bytes and the four position and size fields not negative.
bool header_ok(Bytes bytes);
bool is_pms8(Bytes bytes);
bool is_pms16(Bytes bytes);
CoreResult<CgMetrics> read_metadata(Bytes bytes);
CoreResult<CgImage> decode(Bytes bytes);
CoreResult<std::vector<uint8_t>> decode_8bit(int32_t width, int32_t height, Bytes stream);
CoreResult<std::vector<uint16_t>> decode_16bit(int32_t width, int32_t height, Bytes stream);
// The 8-bit plane of a whole PMS8 file, as the AJP mask reader wants it.
CoreResult<std::vector<uint8_t>> decode_mask(Bytes bytes);

}  // namespace core::pms
