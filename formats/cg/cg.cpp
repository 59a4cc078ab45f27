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

namespace core::cg {

namespace {

using DecodeFn = CoreResult<CgImage> (*)(Bytes, const CgBaseSource*, uint32_t);
using MetadataFn = CoreResult<CgMetrics> (*)(Bytes, uint32_t);
using EncodeFn = CoreResult<std::vector<uint8_t>> (*)(const CgImage&);

struct Format {
  CgType type;
  bool (*matches)(Bytes);
  DecodeFn decode;
  MetadataFn metadata;
  EncodeFn encode;  // null: the format is read only
};

template <CoreResult<CgImage> (*F)(Bytes)>
CoreResult<CgImage> plain(Bytes b, const CgBaseSource*, uint32_t) {
  return F(b);
}
template <CoreResult<CgMetrics> (*F)(Bytes)>
CoreResult<CgMetrics> facts(Bytes b, uint32_t) {
  return F(b);
}
template <CoreResult<CgImage> (*F)(Bytes, uint32_t)>
CoreResult<CgImage> nested(Bytes b, const CgBaseSource*, uint32_t depth) {
  return F(b, depth);
}

// Sniffing tries the lines in this order; the first match decides. The order
// matters: a "PM" header with an unknown depth must fall through to JPEG and the
// later tests, and TGA, which has no magic, comes last.
constexpr Format kFormats[] = {
    {CgType::Qnt, qnt::matches, plain<qnt::decode>, facts<qnt::read_metadata>, qnt::encode},
    {CgType::Ajp, ajp::matches, plain<ajp::decode>, facts<ajp::read_metadata>, nullptr},
    {CgType::Png, codecs::is_png, plain<codecs::decode_png>, facts<codecs::read_png_info>, codecs::encode_png},
    {CgType::Webp, codecs::is_webp, codecs::decode_webp, facts<codecs::read_webp_info>, codecs::encode_webp},
    {CgType::Dcf, dcf::matches, dcf::decode, dcf::read_metadata, nullptr},
    {CgType::Pms8, pms::is_pms8, plain<pms::decode>, facts<pms::read_metadata>, nullptr},
    {CgType::Pms16, pms::is_pms16, plain<pms::decode>, facts<pms::read_metadata>, nullptr},
    {CgType::Jpeg, codecs::is_jpeg, plain<codecs::decode_jpeg>, facts<codecs::read_jpeg_info>, nullptr},
    {CgType::Pcf, pcf::matches, nested<pcf::decode>, facts<pcf::read_metadata>, nullptr},
    {CgType::Rou, rou::matches, plain<rou::decode>, facts<rou::read_metadata>, nullptr},
    {CgType::Bmp, codecs::is_bmp, plain<codecs::decode_bmp>, facts<codecs::read_bmp_info>, codecs::encode_bmp},
    {CgType::Tga, codecs::is_tga, plain<codecs::decode_tga>, facts<codecs::read_tga_info>, nullptr},
};

const Format* find_sniffed(Bytes bytes) {
  for (const Format& f : kFormats)
    if (f.matches(bytes)) return &f;
  return nullptr;
}

CoreError unknown_format() { return CoreError::format("CG", "unknown CG format"); }

}  // namespace

CgType sniff(Bytes bytes) {
  const Format* f = find_sniffed(bytes);
  return f ? f->type : CgType::Unknown;
}

CoreResult<CgImage> decode(Bytes bytes) { return decode_with_base(bytes, nullptr, 0); }

CoreResult<CgImage> decode_with_base(Bytes bytes, const CgBaseSource* base_source, uint32_t depth) {
  if (depth >= kMaxBaseDepth)
    return std::unexpected(CoreError::format("CG", "exceeded maximum base CG diff recursion depth"));
  const Format* f = find_sniffed(bytes);
  if (!f) return std::unexpected(unknown_format());
  return f->decode(bytes, base_source, depth);
}

CoreResult<CgMetrics> read_metadata(Bytes bytes) { return read_metadata_at(bytes, 0); }

CoreResult<CgMetrics> read_metadata_at(Bytes bytes, uint32_t depth) {
  if (depth >= kMaxBaseDepth)
    return std::unexpected(CoreError::format("CG", "exceeded maximum base CG diff recursion depth"));
  const Format* f = find_sniffed(bytes);
  if (!f) return std::unexpected(unknown_format());
  return f->metadata(bytes, depth);
}

CoreResult<std::vector<uint8_t>> encode(const CgImage& image, CgType type) {
  for (const Format& f : kFormats)
    if (f.type == type && f.encode) return f.encode(image);
  return std::unexpected(CoreError::format("CG", fmt::format("encoding not supported for {}", cg_type_name(type))));
}

CoreResult<CgImage> image_from_rgba(int32_t width, int32_t height, std::vector<uint8_t> pixels) {
  if (width <= 0 || height <= 0)
    return std::unexpected(CoreError::format("CG", fmt::format("invalid CG dimensions {}x{}", width, height)));
  uint64_t expected = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
  if (pixels.size() != expected)
    return std::unexpected(
        CoreError::format("CG", fmt::format("expected {} RGBA8 bytes, got {}", expected, pixels.size())));
  CgMetrics m{0, 0, width, height, 24, width * 3, 1, true, true};
  return CgImage::from(m, std::move(pixels), CgType::Unknown);
}

}  // namespace core::cg
