// The CG entry layer: format sniffing, decoding with or without a base source,
// header facts, encoding and wrapping raw RGBA.
//
// Every format is one reader pair in this folder (qnt, ajp, pms, dcf, pcf, rou
// and the standard png, jpeg, webp, bmp, tga) registered on one line of the
// table in cg.cpp; callers use only the functions below. All of them are pure
// functions of their input and may run on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg {

// Nested images and fetched bases decode one level deeper; a request that
// reaches this depth fails, so a chain of bases cannot loop forever.
constexpr uint32_t kMaxBaseDepth = 8;

CgType sniff(core::Bytes bytes);
core::CoreResult<CgImage> decode(core::Bytes bytes);
core::CoreResult<CgImage> decode_with_base(core::Bytes bytes, const CgBaseSource* base_source, uint32_t depth);
core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes);
// read_metadata for an image nested `depth` levels deep; fails like decoding
// once the depth reaches kMaxBaseDepth.
core::CoreResult<CgMetrics> read_metadata_at(core::Bytes bytes, uint32_t depth);
core::CoreResult<std::vector<uint8_t>> encode(const CgImage& image, CgType type);
core::CoreResult<CgImage> image_from_rgba(int32_t width, int32_t height, std::vector<uint8_t> pixels);

}  // namespace cg
