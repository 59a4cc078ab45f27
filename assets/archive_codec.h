// The engine's CG codec for archive assets: the format dispatcher, with the
// archive that holds a CG as the source of its base images.
#pragma once

#include <functional>
#include <span>

#include "formats/archive/archive.h"
#include "formats/cg/cg_image.h"

namespace assets {

// Decodes CG bytes; difference images fetch their base from the archive that
// holds the CG. Tests inject fakes; the engine uses archive_codec().
using CgDecodeFn =
    std::function<core::CoreResult<cg::CgImage>(std::span<const uint8_t> bytes, const archive::Archive& base_loader)>;
// The header facts of an archive CG as its format reader gives them (size,
// offsets, bits per pixel, pixel and alpha pitch, has-pixel and has-alpha),
// read without decoding the pixels, and the format that read them.
struct CgHeader : cg::CgMetrics {
  cg::CgType type = cg::CgType::Unknown;
};
using CgMetadataFn = std::function<core::CoreResult<CgHeader>(std::span<const uint8_t> bytes)>;

struct CgCodec {
  CgDecodeFn decode;
  CgMetadataFn metadata;
};

CgCodec archive_codec();

}  // namespace assets
