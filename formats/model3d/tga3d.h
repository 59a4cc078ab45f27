// The 3-D engine's own TGA reader: 24- and 32-bit true-colour images, raw or
// run-length encoded, taken when the general image decoder refuses a file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "formats/cg/cg_image.h"
#include "formats/model3d/read_error.h"

namespace model3d::math {

// Descriptor bits: pixels of a row run right to left; the first row is the top.
constexpr uint8_t kTgaRightToLeft = 0x10;
constexpr uint8_t kTgaTopFirst = 0x20;

ReadResult<cg::CgImage> read_tga(std::span<const uint8_t> bytes);
std::optional<cg::CgImage> decode_tga(std::span<const uint8_t> bytes);

}  // namespace model3d::math
