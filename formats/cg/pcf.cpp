// PCF: header, placement section and the placed QNT image on its canvas.
#include "formats/cg/pcf.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "formats/cg/cg.h"
#include "core/try.h"

namespace cg::pcf {

namespace {

// Walks tagged sections in file order with one cursor: "pcf " gives the canvas size, "ptdl" the
// placement offset and "pcgd" the embedded QNT image, which is copied onto a zeroed RGBA canvas.
// Each step leaves the cursor where the next tag must begin, so the reads cannot be reordered, and
// a failed tag check does not move it. read_metadata stops after the first section; decode goes
// through all three.
core::CoreResult<void> expect_tag(core::Buffer& c, const char* tag) {
  if (c.remaining() < 4 || std::memcmp(c.data().data() + c.pos(), tag, 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic(tag, {}));
  c.seek(c.pos() + 4);
  return {};
}

}  // namespace

bool matches(core::Bytes b) { return b.size() >= 4 && std::memcmp(b.data(), "pcf ", 4) == 0; }

// The cursor must stand at the start of the file, because the section end is computed as an
// absolute position: tag and size word take 8 bytes, so a size of 20 ends the section at byte 28.
core::CoreResult<PcfHeader> read_header(core::Buffer& c) {
  TRY(expect_tag(c, "pcf "));
  uint32_t h = TRY(c.read_u32());
  if (h & 0x80000000u)
    return std::unexpected(
        core::CoreError::format("PCF", fmt::format("negative pcf section size {}", static_cast<int32_t>(h))));
  const std::size_t len = c.size();
  if (len < 8 + uint64_t{h}) return std::unexpected(core::CoreError::unexpected_eof(8, h, c.remaining()));
  if (len < 12) return std::unexpected(core::CoreError::unexpected_eof(8, 4, c.remaining()));
  PcfHeader out;
  out.version = TRY(c.read_i32());
  if (out.version != 1)
    return std::unexpected(core::CoreError::format("PCF", fmt::format("unsupported PCF version {}", out.version)));
  out.width = TRY(c.read_i32());
  out.height = TRY(c.read_i32());
  out.bpp = TRY(c.read_i32());
  core::Bytes name = TRY(c.read_pascal_bytes());
  out.name.assign(name.begin(), name.end());
  // Moves by the declared size, not by what was read, so extra bytes after the name are skipped.
  c.seek(std::min<uint64_t>(8 + uint64_t{h}, len));
  if (out.width < 1 || out.height < 1)
    return std::unexpected(
        core::CoreError::format("PCF", fmt::format("invalid PCF dimensions {}x{}", out.width, out.height)));
  return out;
}

core::CoreResult<CgMetrics> read_metadata(core::Bytes b) {
  core::Buffer c(b);
  PcfHeader h = TRY(read_header(c));
  // The two closing flags are set without looking at the inner image.
  return CgMetrics{0, 0, h.width, h.height, h.bpp, h.width * (h.bpp / 8), 1, true, true};
}

core::CoreResult<CgImage> decode(core::Bytes b, uint32_t depth) {
  core::Buffer c(b);
  PcfHeader h = TRY(read_header(c));
  TRY(cg::check_image_size("PCF", h.width, h.height));
  TRY(expect_tag(c, "ptdl"));
  uint32_t p = TRY(c.read_u32());
  if (p & 0x80000000u)
    return std::unexpected(core::CoreError::format("PCF", fmt::format("negative ptdl size {}", static_cast<int32_t>(p))));
  const uint64_t section_end = uint64_t{c.pos()} + p;
  if (b.size() < section_end) return std::unexpected(core::CoreError::unexpected_eof(c.pos(), p, c.remaining()));
  if (c.remaining() < 4) return std::unexpected(core::CoreError::unexpected_eof(c.pos(), 4, c.remaining()));
  int32_t x = TRY(c.read_i32());
  int32_t y = TRY(c.read_i32());
  TRY(c.read_i32());
  TRY(c.read_i32());
  c.seek(std::min<uint64_t>(section_end, b.size()));
  TRY(expect_tag(c, "pcgd"));
  if (c.remaining() < 4) return std::unexpected(core::CoreError::unexpected_eof(c.pos(), 4, c.remaining()));
  int32_t g = TRY(c.read_i32());
  if (g < 4) return std::unexpected(core::CoreError::format("PCF", fmt::format("invalid pcgd size {}", g)));
  // The inner image runs from here to the end of the buffer; g does not set its end.
  core::Bytes inner = b.subspan(c.pos());
  if (inner.size() < 4 || std::memcmp(inner.data(), "QNT", 3) != 0)
    return std::unexpected(core::CoreError::format("PCF", "PCF inner CG is not QNT format"));
  CgImage placed = TRY(cg::decode_with_base(inner, nullptr, depth + 1));

  const int64_t cw = h.width, ch = h.height;
  std::vector<uint8_t> canvas(static_cast<std::size_t>(cw * ch * 4), 0);
  // Only the overlap of the placed image and the canvas is copied; offsets are
  // kept in 64 bits so that no header value can wrap.
  const int64_t x0 = std::max<int64_t>(0, x), x1 = std::min<int64_t>(cw, int64_t{x} + placed.width);
  const int64_t y0 = std::max<int64_t>(0, y), y1 = std::min<int64_t>(ch, int64_t{y} + placed.height);
  // An image wholly left or right of the canvas gives x0 >= x1 and would make the copy length
  // negative. One wholly above or below needs no test, since the row loop then does not run.
  if (x0 < x1) {
    for (int64_t cy = y0; cy < y1; ++cy) {
      // With x = -10, a placed width of 50 and a canvas 100 wide, x0 is 0 and x1 is 40: the copy
      // starts at source column 10 and takes 160 bytes.
      const uint8_t* src = placed.pixels->data() + ((cy - y) * placed.width + (x0 - x)) * 4;
      std::memcpy(&canvas[(cy * cw + x0) * 4], src, static_cast<std::size_t>((x1 - x0) * 4));
    }
  }
  CgMetrics m{0, 0, h.width, h.height, h.bpp, h.width * (h.bpp / 8), 1, true, true};
  return CgImage::from(m, std::move(canvas), CgType::Pcf);
}

}  // namespace cg::pcf
