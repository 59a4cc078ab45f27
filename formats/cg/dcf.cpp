// DCF: header with the scrambled base name, chunk map, difference image and
// the chunk-wise composition over the base.
#include "formats/cg/dcf.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "formats/cg/cg.h"
#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace cg::dcf {

namespace {

// Side of the square chunks, in pixels, that the chunk map switches between base and difference
// image.
constexpr std::size_t kChunk = 16;

// Steps over a four-byte tag at the current position. On a mismatch the position stays where it
// was.
core::CoreResult<void> expect_tag(core::Buffer& c, const char* tag) {
  if (c.remaining() < 4 || std::memcmp(c.data().data() + c.pos(), tag, 4) != 0)
    return std::unexpected(core::CoreError::invalid_magic(tag, {}));
  c.seek(c.pos() + 4);
  return {};
}

uint8_t rotate_right(uint8_t v, unsigned n) {
  n &= 7;
  // Bits pushed out on the right come back on the left: 0x81 rotated by 1 gives 0x40 | 0x80 =
  // 0xC0.
  return n == 0 ? v : static_cast<uint8_t>((v >> n) | (v << (8 - n)));
}

// The base image decoded through the source, or nothing when it is missing or
// does not decode (the difference image then stands alone).
std::optional<CgImage> fetch_base(const DcfHeader& h, const CgBaseSource& source, uint32_t depth) {
  if (!source.by_name) return std::nullopt;
  core::Bytes name(h.base_name);
  // The name ends at its first NUL byte, if it has one, and then loses what follows its last dot:
  // "a.b.qnt" is looked up as "a.b".
  auto nul = std::find(name.begin(), name.end(), uint8_t{0});
  name = name.first(static_cast<std::size_t>(nul - name.begin()));
  for (std::size_t i = name.size(); i-- > 0;)
    if (name[i] == '.') {
      name = name.first(i);
      break;
    }
  std::optional<CgBaseEntry> entry = source.by_name(name);
  if (!entry) return std::nullopt;
  // The same source is passed on, so a base that is itself a DCF can find its own base, one level
  // deeper each time.
  auto base = cg::decode_with_base(entry->bytes, &source, depth + 1);
  if (!base) return std::nullopt;
  return std::move(*base);
}

}  // namespace

bool matches(core::Bytes b) { return b.size() >= 4 && std::memcmp(b.data(), "dcf ", 4) == 0; }

// Reads from the start of the file and leaves the position at the first section, ready for decode
// to expect "dfdl".
core::CoreResult<DcfHeader> read_header(core::Buffer& c) {
  TRY(expect_tag(c, "dcf "));
  uint32_t h = TRY(c.read_u32());
  if (h > 4096) return std::unexpected(core::CoreError::format("DCF", fmt::format("invalid DCF header size {}", h)));
  const std::size_t len = c.size();
  if (len < 8 + std::size_t{h}) return std::unexpected(core::CoreError::unexpected_eof(8, h, c.remaining()));
  // A header size below 4 passes the test above even when the version field is not fully there.
  if (len < 12) return std::unexpected(core::CoreError::unexpected_eof(8, 4, c.remaining()));
  int32_t version = TRY(c.read_i32());
  if (version != 1)
    return std::unexpected(core::CoreError::format("DCF", fmt::format("unsupported DCF version {}", version)));
  DcfHeader out;
  out.width = TRY(c.read_i32());
  out.height = TRY(c.read_i32());
  out.bpp = TRY(c.read_i32());
  if (out.bpp != 32) return std::unexpected(core::CoreError::format("DCF", fmt::format("unsupported DCF bpp {}", out.bpp)));
  uint32_t l = TRY(c.read_u32());
  if (l > 2000) return std::unexpected(core::CoreError::format("DCF", fmt::format("invalid DCF base CG name length {}", l)));
  core::Bytes name = TRY(c.read_bytes(l));
  // The rotation depends on the length of the stored name, so it must be worked out from l before
  // the name is cut at a NUL.
  const unsigned rot = core::format_constants::dcf_base_name_rotation_placeholder(l);
  out.base_name.reserve(l);
  for (uint8_t v : name) out.base_name.push_back(rotate_right(v, rot));
  // The stated header size decides where the sections begin, not the end of the name, so extra
  // header bytes are skipped.
  c.seek(std::min<std::size_t>(8 + std::size_t{h}, len));
  return out;
}

// Writes the difference image's chunks into base in place. When the sizes differ or pixels are
// lacking, base stays unchanged.
void apply_chunks(CgImage& base, const CgImage& diff, core::Bytes map) {
  if (base.width != diff.width || base.height != diff.height) return;
  const std::size_t w = static_cast<std::size_t>(base.width), h = static_cast<std::size_t>(base.height);
  // An image without pixels has none to take: its pixel vectors may hold no
  // storage at all, which a copy must not be given even for no bytes.
  if (w == 0 || h == 0) return;
  if (!base.pixels || !diff.pixels || base.pixels->size() < w * h * 4 || diff.pixels->size() < w * h * 4) return;
  // Copy on write: the base's pixels may be shared with other holders.
  auto out = std::make_shared<std::vector<uint8_t>>(*base.pixels);
  uint8_t* dst = out->data();
  const uint8_t* src = diff.pixels->data();
  // Only whole chunks count: 40x20 pixels make cw = 2 and ch = 1, leaving a strip 8 wide on the
  // right and one 4 high at the bottom.
  const std::size_t cw = w / kChunk, ch = h / kChunk;
  if (w >= kChunk && !map.empty()) {
    const std::size_t n = std::min(map.size(), cw * ch);
    for (std::size_t i = 0; i < n; ++i) {
      // Zero takes the chunk from the difference image, and other values keep the base. Chunks
      // past the end of a short map keep the base too.
      if (map[i] != 0) continue;
      const std::size_t x = kChunk * (i % cw), y = kChunk * (i / cw);
      for (std::size_t r = 0; r < kChunk; ++r) {
        const std::size_t at = ((y + r) * w + x) * 4;
        std::memcpy(dst + at, src + at, kChunk * 4);
      }
    }
  }
  // The map does not cover the right strip, so it comes from the difference image in every row.
  // Below 16 pixels in width cw is 0 and the strip is the whole picture.
  if (w % kChunk != 0) {
    const std::size_t x = kChunk * cw;
    for (std::size_t y = 0; y < h; ++y) std::memcpy(dst + (y * w + x) * 4, src + (y * w + x) * 4, (w - x) * 4);
  }
  // Likewise for the rows under the last whole chunk, copied across the full width.
  if (h % kChunk != 0) {
    const std::size_t y = kChunk * ch;
    std::memcpy(dst + y * w * 4, src + y * w * 4, (h - y) * w * 4);
  }
  base.pixels = std::move(out);
}

core::CoreResult<CgImage> decode(core::Bytes b, const CgBaseSource* base_source, uint32_t depth) {
  core::Buffer c(b);
  DcfHeader h = TRY(read_header(c));
  TRY(expect_tag(c, "dfdl"));
  uint32_t s = TRY(c.read_u32());
  // The section begins with a 4-byte uncompressed size, so s below 4 would make s - 4 wrap in the
  // read below.
  if (s < 4 || s > 1000000) return std::unexpected(core::CoreError::format("DCF", fmt::format("invalid dfdl size {}", s)));
  const std::size_t section_start = c.pos();
  if (c.remaining() < s) return std::unexpected(core::CoreError::unexpected_eof(c.pos(), s, c.remaining()));
  uint32_t u = TRY(c.read_u32());
  // At least 4 bytes are needed for the length at the start of the map; the upper bound limits
  // what is inflated.
  if (u < 4 || u > 4000000)
    return std::unexpected(core::CoreError::format("DCF", fmt::format("invalid uncompressed chunk map size {}", u)));
  core::Bytes packed = TRY(c.read_bytes(s - 4));
  std::vector<uint8_t> map = TRY(core::zlib::inflate_exact(packed, u));
  // The inflated map begins with its own length, not counting those 4 bytes: u = 104 must hold 100
  // here. They are skipped again before apply_chunks.
  if (core::u32_at(map, 0) != u - 4) return std::unexpected(core::CoreError::format("DCF", "chunk map internal length mismatch"));
  c.seek(std::min<std::size_t>(section_start + s, b.size()));
  TRY(expect_tag(c, "dcgd"));
  int32_t d = TRY(c.read_i32());
  if (d < 0) return std::unexpected(core::CoreError::format("DCF", fmt::format("negative dcgd size {}", d)));
  core::Bytes diff_bytes = TRY(c.read_bytes(static_cast<std::size_t>(d)));

  std::optional<CgImage> base;
  if (base_source) base = fetch_base(h, *base_source, depth);
  // The embedded picture gets no base source, so it has to decode on its own. Its failure fails
  // the whole file, while a missing base does not.
  CgImage diff = TRY(cg::decode_with_base(diff_bytes, nullptr, depth + 1));
  if (!base) {
    diff.cg_type = CgType::Dcf;
    return diff;
  }
  // The result keeps the header facts of the base, such as its position; just the pixels and the
  // type change.
  apply_chunks(*base, diff, core::Bytes(map).subspan(4));
  base->cg_type = CgType::Dcf;
  return std::move(*base);
}

core::CoreResult<CgMetrics> read_metadata(core::Bytes b, uint32_t depth) {
  // Walks the section sizes without inflating the map or looking for a base, so a file with a bad
  // map can still give its facts.
  if (b.size() < 8 || std::memcmp(b.data(), "dcf ", 4) != 0)
    return std::unexpected(core::CoreError::format("DCF", "not a DCF file"));
  const uint64_t h = core::u32_at(b, 4);
  if (b.size() >= h + 16 && std::memcmp(b.data() + h + 8, "dfdl", 4) == 0) {
    // Tag and size take 8 bytes before each section's data. With h = 40, "dfdl" is at 48 and its
    // data at 56; a size of 100 puts "dcgd" at 156 and the picture at 164. The sums are in 64
    // bits, so large sizes do not wrap.
    const uint64_t g = h + 16 + core::u32_at(b, h + 12);
    if (b.size() >= g + 12 && std::memcmp(b.data() + g, "dcgd", 4) == 0)
      return cg::read_metadata_at(b.subspan(g + 8), depth + 1);
    return std::unexpected(core::CoreError::format("DCF", "missing dcgd section in DCF"));
  }
  return std::unexpected(core::CoreError::format("DCF", "missing dfdl section in DCF"));
}

}  // namespace cg::dcf
