// The CG format table and the entry layer over it.
#include "formats/cg/cg.h"

#include <fmt/format.h>

#include "formats/cg/ajp.h"
#include "formats/cg/bmp.h"
#include "formats/cg/dcf.h"
#include "formats/cg/jpeg.h"
#include "formats/cg/pcf.h"
#include "formats/cg/pms.h"
#include "formats/cg/png.h"
#include "formats/cg/qnt.h"
#include "formats/cg/rou.h"
#include "formats/cg/tga.h"
#include "formats/cg/webp.h"

namespace cg {

namespace {

using DecodeFn = core::CoreResult<CgImage> (*)(core::Bytes, const CgBaseSource*, uint32_t);
using MetadataFn = core::CoreResult<CgMetrics> (*)(core::Bytes, uint32_t);
using EncodeFn = core::CoreResult<std::vector<uint8_t>> (*)(const CgImage&);

// One row of the table. The shared signatures let the entry functions call any format without
// knowing whether it uses a base source or the depth.
struct Format {
  CgType type;
  bool (*matches)(core::Bytes);
  DecodeFn decode;
  MetadataFn metadata;
  EncodeFn encode;  // null: the format is read only
};

template <core::CoreResult<CgImage> (*F)(core::Bytes)>
core::CoreResult<CgImage> plain(core::Bytes b, const CgBaseSource*, uint32_t) {
  // Fits a decoder that needs only the bytes into DecodeFn, dropping the base source and the
  // depth.
  return F(b);
}
template <core::CoreResult<CgMetrics> (*F)(core::Bytes)>
core::CoreResult<CgMetrics> facts(core::Bytes b, uint32_t) {
  // The same adapter for header readers; the depth is dropped because these read no nested image
  // through the table.
  return F(b);
}
template <core::CoreResult<CgImage> (*F)(core::Bytes, uint32_t)>
core::CoreResult<CgImage> nested(core::Bytes b, const CgBaseSource*, uint32_t depth) {
  // Hands the depth on, so that images inside the file count towards kMaxBaseDepth, but drops the
  // base source.
  return F(b, depth);
}

// Sniffing tries the lines in this order; the first match decides. The order
// matters: a "PM" header with an unknown depth must fall through to JPEG and the
// later tests, and TGA, which has no magic, comes last.
constexpr Format kFormats[] = {
    {CgType::Qnt, qnt::matches, plain<qnt::decode>, facts<qnt::read_metadata>, qnt::encode},
    {CgType::Ajp, ajp::matches, plain<ajp::decode>, facts<ajp::read_metadata>, nullptr},
    {CgType::Png, cg::is_png, plain<cg::decode_png>, facts<cg::read_png_info>, cg::encode_png},
    {CgType::Webp, cg::is_webp, cg::decode_webp, facts<cg::read_webp_info>, cg::encode_webp},
    {CgType::Dcf, dcf::matches, dcf::decode, dcf::read_metadata, nullptr},
    {CgType::Pms8, pms::is_pms8, plain<pms::decode>, facts<pms::read_metadata>, nullptr},
    {CgType::Pms16, pms::is_pms16, plain<pms::decode>, facts<pms::read_metadata>, nullptr},
    {CgType::Jpeg, cg::is_jpeg, plain<cg::decode_jpeg>, facts<cg::read_jpeg_info>, nullptr},
    {CgType::Pcf, pcf::matches, nested<pcf::decode>, facts<pcf::read_metadata>, nullptr},
    {CgType::Rou, rou::matches, plain<rou::decode>, facts<rou::read_metadata>, nullptr},
    {CgType::Bmp, cg::is_bmp, plain<cg::decode_bmp>, facts<cg::read_bmp_info>, cg::encode_bmp},
    {CgType::Tga, cg::is_tga, plain<cg::decode_tga>, facts<cg::read_tga_info>, nullptr},
};

// The pointer leads into the constant table, so it stays valid for the whole run; null means that
// no test matched.
const Format* find_sniffed(core::Bytes bytes) {
  for (const Format& f : kFormats)
    if (f.matches(bytes)) return &f;
  return nullptr;
}

core::CoreError unknown_format() { return core::CoreError::format("CG", "unknown CG format"); }

}  // namespace

// A match tells only that the format's header test passed; decoding the same bytes may still fail.
CgType sniff(core::Bytes bytes) {
  const Format* f = find_sniffed(bytes);
  return f ? f->type : CgType::Unknown;
}

// Starts at depth 0 with no base source, so a DCF decoded this way gives its difference image
// alone.
core::CoreResult<CgImage> decode(core::Bytes bytes) { return decode_with_base(bytes, nullptr, 0); }

core::CoreResult<CgImage> decode_with_base(core::Bytes bytes, const CgBaseSource* base_source, uint32_t depth) {
  // Tested before anything is read. With a limit of 8, depths 0 to 7 go on and 8 fails. A reader
  // that comes back here for a nested image or a base must pass its depth plus one, or the limit
  // would not stop a chain.
  if (depth >= kMaxBaseDepth)
    return std::unexpected(core::CoreError::format("CG", "exceeded maximum base CG diff recursion depth"));
  const Format* f = find_sniffed(bytes);
  if (!f) return std::unexpected(unknown_format());
  return f->decode(bytes, base_source, depth);
}

core::CoreResult<CgMetrics> read_metadata(core::Bytes bytes) { return read_metadata_at(bytes, 0); }

// DCF's header reader calls this for the picture inside it, so the same limit bounds files nested
// in each other when only the facts are wanted.
core::CoreResult<CgMetrics> read_metadata_at(core::Bytes bytes, uint32_t depth) {
  if (depth >= kMaxBaseDepth)
    return std::unexpected(core::CoreError::format("CG", "exceeded maximum base CG diff recursion depth"));
  const Format* f = find_sniffed(bytes);
  if (!f) return std::unexpected(unknown_format());
  return f->metadata(bytes, depth);
}

core::CoreResult<std::vector<uint8_t>> encode(const CgImage& image, CgType type) {
  // Each type has one row at most. A read-only format matches by type but has no encoder, and
  // Unknown has no row, so both reach the error below.
  for (const Format& f : kFormats)
    if (f.type == type && f.encode) return f.encode(image);
  return std::unexpected(core::CoreError::format("CG", fmt::format("encoding not supported for {}", cg_type_name(type))));
}

core::CoreResult<CgImage> image_from_rgba(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
  if (width <= 0 || height <= 0)
    return std::unexpected(core::CoreError::format("CG", fmt::format("invalid CG dimensions {}x{}", width, height)));
  // Widened before multiplying, as the product can pass 32 bits. The length must match exactly: a
  // 2x2 picture needs 16 bytes, and 15 or 17 are refused.
  uint64_t expected = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (pixels.size() != expected)
    return std::unexpected(
        core::CoreError::format("CG", fmt::format("expected {} RGBA8 bytes, got {}", expected, pixels.size())));
  // Raw pixels bring no header, so the facts are made up here: position 0,0, 24 bits with 3 bytes
  // a pixel in a row, and alpha marked present whatever values it holds.
  CgMetrics m{0, 0, width, height, 24, width * 3, 1, true, true};
  return CgImage::from(m, std::move(pixels), CgType::Unknown);
}

}  // namespace cg
