// WebP through libwebp: decoding (with the "OVER" base-CG overlay) and lossless encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg {

// A base CG named by number (1-based) or by name bytes.
using WebpOverlay = std::variant<int32_t, std::vector<uint8_t>>;

bool is_webp(core::Bytes bytes);
std::optional<WebpOverlay> find_webp_overlay(core::Bytes bytes);
core::CoreResult<CgImage> decode_webp(core::Bytes bytes, const CgBaseSource* base_source, uint32_t depth);
core::CoreResult<CgMetrics> read_webp_info(core::Bytes bytes);
core::CoreResult<std::vector<uint8_t>> encode_webp(const CgImage& image);

}  // namespace cg
