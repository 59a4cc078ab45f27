// WebP: decoding through libwebp with the "OVER" base-CG overlay, and lossless encoding.
#include "formats/cg/webp.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <cstring>

#include <fmt/format.h>

#include "formats/cg/cg.h"
#include "core/numeric.h"
#include "core/try.h"

namespace cg {

namespace {

// Decodes WebP to RGBA through libwebp, fills marked pixels from a base image, and encodes RGBA
// losslessly. decode_webp drives the reading: decode_attempt makes the pixels, find_webp_overlay
// looks for a base reference in the file's bytes, and fetch_base resolves it through the caller's
// CgBaseSource. A missing or unusable base is not an error; the image is then returned as decoded.
// The two text functions turn libwebp's codes into messages for CoreError.
const char* status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
  }
  return "unknown error";
}

core::CoreError bad_magic(core::Bytes b) {
  return core::CoreError::invalid_magic("RIFF....WEBP", {b.begin(), b.begin() + std::min<std::size_t>(12, b.size())});
}

// One decoding attempt; the error is libwebp's status in words.
core::CoreResult<CgImage> decode_attempt(core::Bytes b) {
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return std::unexpected(core::CoreError::format("WEBP", "decoder version mismatch"));
  // The features come first because the size check and the output buffer both need the dimensions
  // before any pixel is decoded.
  VP8StatusCode st = WebPGetFeatures(b.data(), b.size(), &config.input);
  if (st != VP8_STATUS_OK) return std::unexpected(core::CoreError::format("WEBP", status_text(st)));
  const int w = config.input.width, h = config.input.height;
  TRY(cg::check_image_size("WEBP", w, h));
  std::vector<uint8_t> rgba(std::size_t(w) * std::size_t(h) * 4);
  config.output.colorspace = MODE_RGBA;
  // libwebp writes straight into rgba, so the vector must keep its size and address until
  // WebPDecode returns. Freeing the output buffer afterwards leaves external memory alone.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = rgba.data();
  config.output.u.RGBA.stride = w * 4;
  config.output.u.RGBA.size = rgba.size();
  st = WebPDecode(b.data(), b.size(), &config);
  WebPFreeDecBuffer(&config.output);
  if (st != VP8_STATUS_OK) return std::unexpected(core::CoreError::format("WEBP", status_text(st)));
  // The metrics say 24 bits and a stride of w * 3 although the buffer holds 4 bytes per pixel;
  // read_webp_info reports the same values.
  CgMetrics m{0, 0, w, h, 24, w * 3, 1, true, true};
  return CgImage::from(m, std::move(rgba), CgType::Webp);
}

// Resolves a reference to a decoded base. A number below 1, an absent callback, an unknown entry
// and a base that fails to decode all give nothing, and the decoding error is dropped. The depth
// passed on grows by one per base, so a chain of bases can be measured.
std::optional<CgImage> fetch_base(const WebpOverlay& ref, const CgBaseSource& source, uint32_t depth) {
  std::optional<CgBaseEntry> entry;
  if (const int32_t* n = std::get_if<int32_t>(&ref)) {
    // Stored numbers start at 1 and the callback's index at 0, so 1 asks for index 0. Rejecting
    // values below 1 first keeps the unsigned conversion from wrapping.
    if (*n < 1 || !source.by_index) return std::nullopt;
    entry = source.by_index(static_cast<uint32_t>(*n - 1));
  } else {
    if (!source.by_name) return std::nullopt;
    entry = source.by_name(std::get<std::vector<uint8_t>>(ref));
  }
  if (!entry) return std::nullopt;
  auto base = cg::decode_with_base(entry->bytes, &source, depth + 1);
  if (!base) return std::nullopt;
  return std::move(*base);
}

const char* encoder_error_text(WebPEncodingError e) {
  switch (e) {
    case VP8_ENC_OK: return "ok";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "bitstream out of memory";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "null parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "bad picture dimension";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "bad write";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "file too big";
    case VP8_ENC_ERROR_USER_ABORT: return "user abort";
    case VP8_ENC_ERROR_LAST: break;
  }
  return "unknown error";
}

int32_t i32_at(core::Bytes b, std::size_t i) { return static_cast<int32_t>(core::u32_at(b, i)); }

// The caller must make sure that four bytes exist at i; nothing is checked here.
bool over_at(core::Bytes b, std::size_t i) { return std::memcmp(b.data() + i, "OVER", 4) == 0; }

}  // namespace

// The four bytes between the two tags hold the RIFF size, which is not judged here.
bool is_webp(core::Bytes b) {
  return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
}

// Tries four places in turn and returns the first hit: the last 12 bytes, the record 24 bytes
// before the end, 12-byte steps from the end of the RIFF data, and finally the chunks inside it. A
// trailing record is the tag, four bytes that are skipped, and a 32-bit number.
std::optional<WebpOverlay> find_webp_overlay(core::Bytes b) {
  const uint64_t l = b.size();
  if (l < 12) return std::nullopt;
  if (l >= 20 && over_at(b, l - 12)) return WebpOverlay{i32_at(b, l - 4)};
  if (l > 31 && over_at(b, l - 24)) return WebpOverlay{i32_at(b, l - 16)};
  const uint64_t s = core::u32_at(b, 4);
  // e is the end of the candidate record. With a size field of 100 the RIFF data ends at 108, so
  // the first tag is tested at 108, its number is read at 116 and e is 120.
  for (uint64_t e = s + 20; e <= l; e += 12)
    if (over_at(b, e - 12)) return WebpOverlay{i32_at(b, e - 4)};
  // The chunks inside the RIFF data.
  uint64_t n = 12;
  while (n + 8 <= l) {
    const uint64_t size = core::u32_at(b, n + 4);
    if (over_at(b, n)) {
      const uint64_t payload = n + 8;
      // A payload of exactly four bytes is taken as a number, so a name of that length would be
      // read as one too. Other payloads are names that end at the first zero byte or at the end of
      // the data.
      if (size == 4 && payload + 4 <= l) return WebpOverlay{i32_at(b, payload)};
      core::Bytes p = b.subspan(payload, std::min(size, l - payload));
      auto nul = std::find(p.begin(), p.end(), uint8_t{0});
      // An empty name ends the search with no overlay; later chunks are not looked at.
      if (nul == p.begin()) return std::nullopt;
      return WebpOverlay{std::vector<uint8_t>(p.begin(), nul)};
    }
    // RIFF chunks are padded to an even length: a 5-byte payload advances n by 8 + 5 + 1 = 14. The
    // 64-bit sum cannot wrap on a huge size.
    n += 8 + size + (size & 1);
  }
  return std::nullopt;
}

core::CoreResult<CgImage> decode_webp(core::Bytes b, const CgBaseSource* base_source, uint32_t depth) {
  if (!is_webp(b)) return std::unexpected(bad_magic(b));
  const uint64_t s = core::u32_at(b, 4);
  // The size field counts from offset 8, so the RIFF data ends at s + 8. In a 120-byte file with s
  // = 100 the first attempt sees 108 bytes, without the 12 trailing ones. A size below 4 could not
  // even cover the WEBP tag, and then the whole file is used.
  core::Bytes first = s + 8 < b.size() && s >= 4 ? b.first(s + 8) : b;
  auto img = decode_attempt(first);
  if (!img) {
    // The second attempt takes every byte of the file. libwebp trusts the RIFF
    // size field, so a copy carries the size that matches the file.
    std::vector<uint8_t> whole(b.begin(), b.end());
    const uint64_t payload = whole.size() - 8;
    // The size is written least significant byte first, and is left as it was when it would not
    // fit 32 bits.
    if (payload <= UINT32_MAX)
      for (int i = 0; i < 4; ++i) whole[4 + i] = static_cast<uint8_t>(payload >> (8 * i));
    img = decode_attempt(whole);
  }
  // When both attempts fail, the caller gets the error of the second.
  if (!img) return img;
  if (!base_source) return img;
  // The search runs on all of b, because a trailing record lies outside the bytes given to the
  // first attempt.
  std::optional<WebpOverlay> ref = find_webp_overlay(b);
  if (!ref) return img;
  std::optional<CgImage> base = fetch_base(*ref, *base_source, depth);
  // The merge below uses one index for both buffers, so it needs equal dimensions.
  if (!base || base->width != img->width || base->height != img->height) return img;
  // The decoded pixels are shared and const, so a copy is edited and then swapped in.
  std::vector<uint8_t> px = *img->pixels;
  const std::vector<uint8_t>& bp = *base->pixels;
  // Pure magenta (255, 0, 255) marks a hole whatever its alpha. The base's four bytes replace it,
  // alpha included.
  for (std::size_t i = 0; i + 3 < px.size(); i += 4)
    if (px[i] == 255 && px[i + 1] == 0 && px[i + 2] == 255) std::memcpy(&px[i], &bp[i], 4);
  img->pixels = std::make_shared<const std::vector<uint8_t>>(std::move(px));
  return img;
}

// Reads only the bitstream features and decodes no pixels.
core::CoreResult<CgMetrics> read_webp_info(core::Bytes b) {
  if (!is_webp(b)) return std::unexpected(bad_magic(b));
  WebPBitstreamFeatures f;
  VP8StatusCode st = WebPGetFeatures(b.data(), b.size(), &f);
  if (st != VP8_STATUS_OK) return std::unexpected(core::CoreError::format("WEBP", status_text(st)));
  return CgMetrics{0, 0, f.width, f.height, 24, f.width * 3, 1, true, true};
}

core::CoreResult<std::vector<uint8_t>> encode_webp(const CgImage& img) {
  if (img.width <= 0 || img.height <= 0)
    return std::unexpected(
        core::CoreError::format("WEBP", fmt::format("invalid CG dimensions {}x{}", img.width, img.height)));
  const std::size_t stride = std::size_t(img.width) * 4;
  if (img.width > 16384 || img.height > 16384)
    return std::unexpected(core::CoreError::format("WEBP", encoder_error_text(VP8_ENC_ERROR_BAD_DIMENSION)));
  // libwebp gets a pointer and a stride but no length, so a short buffer would be read past its
  // end.
  if (!img.pixels || img.pixels->size() < stride * std::size_t(img.height))
    return std::unexpected(core::CoreError::format("WEBP", "Cg pixel buffer shorter than w * h * 4"));
  WebPConfig config;
  WebPPicture pic;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&pic))
    return std::unexpected(core::CoreError::format("WEBP", "encoder version mismatch"));
  config.lossless = 1;
  config.exact = 1;  // keep the colour of fully transparent pixels: every byte is stored
  // Lossless coding works on ARGB samples; the YUV form would already have lost colour detail.
  pic.use_argb = 1;
  pic.width = img.width;
  pic.height = img.height;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  // The dimension limit above keeps the stride at 65536 or less, so it fits an int. Encoding is
  // skipped if the import fails.
  bool ok = WebPPictureImportRGBA(&pic, img.pixels->data(), static_cast<int>(stride)) && WebPEncode(&config, &pic);
  WebPEncodingError code = pic.error_code;
  WebPPictureFree(&pic);
  if (!ok) {
    // The writer owns its memory even after a failed encode, so both paths clear it. On success
    // that happens only after the bytes are copied out.
    WebPMemoryWriterClear(&writer);
    return std::unexpected(core::CoreError::format("WEBP", encoder_error_text(code)));
  }
  std::vector<uint8_t> file(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  // libwebp clears the alpha-used bit of the VP8L header for opaque pictures;
  // the engine's files always mark alpha as used. The bit is bit 28 of the
  // 32-bit word after the one-byte VP8L signature at offset 20.
  if (file.size() > 25 && std::memcmp(file.data() + 12, "VP8L", 4) == 0) file[24] |= 0x10;
  return file;
}

}  // namespace cg
