// DCF: a difference image drawn over a base CG in 16 x 16 chunks.
#pragma once

#include <cstdint>
#include <vector>

#include "core/buffer.h"
#include "formats/cg/cg_image.h"

namespace cg::dcf {

struct DcfHeader {
  std::vector<uint8_t> base_name;  // unscrambled, as stored (may end in NUL)
  int32_t width = 0;
  int32_t height = 0;
  int32_t bpp = 0;
};

bool matches(core::Bytes bytes);
// Leaves the cursor at 8 + the header size (or the end of the file).
core::CoreResult<DcfHeader> read_header(core::Buffer& cursor);
core::CoreResult<CgImage> decode(core::Bytes bytes, const CgBaseSource* base_source, uint32_t depth);
// Copies the chunks the map marks 0, and the edge strips, from `diff` into `base`.
void apply_chunks(CgImage& base, const CgImage& diff, core::Bytes map);
// The header facts of the difference image. `depth` bounds DCFs nested in DCFs
// as decoding does, so a file cannot drive the reader through unbounded recursion.
core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes, uint32_t depth = 0);

}  // namespace cg::dcf
