// CgImage: a decoded CG with its header facts, and the decoder seam through
// which archive code reaches the image decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/error.h"

namespace core {

class Archive;

// Header facts of a CG, readable without decoding its pixels.
struct CgMetadata {
  int32_t type = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  bool has_alpha = false;
};

// RGBA8 pixels row by row; copying an image shares its pixels.
struct CgImage {
  int32_t width = 0;
  int32_t height = 0;
  std::shared_ptr<const std::vector<uint8_t>> pixels;
  CgMetadata metadata;

  std::size_t byte_size() const { return pixels ? pixels->size() : 0; }
};

// Decodes CG bytes; DCF and PCF images fetch their base CG from the loader.
using CgDecodeFn = std::function<CoreResult<CgImage>(std::span<const uint8_t> bytes, const Archive& base_loader)>;
using CgMetadataFn = std::function<CoreResult<CgMetadata>(std::span<const uint8_t> bytes)>;

struct CgCodec {
  CgDecodeFn decode;
  CgMetadataFn metadata;
};

}  // namespace core
