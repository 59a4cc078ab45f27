// BMP: header facts, decoding of palette, RGB and bit-field files, and the
// engine's 32-bit writer.
#include "formats/cg/bmp.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/try.h"

namespace cg {

namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// Shows the first two bytes found, or fewer when the input is shorter.
core::CoreError bad_magic(core::Bytes b) {
  return core::CoreError::invalid_magic("BM", {b.begin(), b.begin() + std::min<std::size_t>(2, b.size())});
}

core::CoreError bmp_error(std::string text) { return core::CoreError::format("BMP", std::move(text)); }

bool header_size_ok(uint32_t n) { return n == 12 || n == 40 || n == 52 || n == 56 || n == 108 || n == 124; }

// Heights are signed in the file, a negative one meaning rows stored from the top down.
int32_t i32_at(core::Bytes b, std::size_t i) { return static_cast<int32_t>(core::u32_at(b, i)); }

// One channel of a bit-field pixel, widened to 8 bits by repeating its bits
// (5 bits v give v * 8 + v / 4), or cut to its top 8 bits when wider.
struct Field {
  // A zero mask leaves shift and bits at 0, and get then answers 0 without using them. Mask 0x7C00
  // gives shift 10 and bits 5.
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
  explicit Field(uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = std::bit_width(m >> shift);
    }
  }
  // The value is first moved down to bit 0, then cut or widened. A 10-bit channel loses its low 2
  // bits.
  uint8_t get(uint32_t v) const {
    if (!mask) return 0;
    const uint32_t x = (v & mask) >> shift;
    if (bits >= 8) return static_cast<uint8_t>(x >> (bits - 8));
    uint32_t r = 0;
    // Each round places another copy of the value bits places lower, until 8 bits are filled. For
    // 5 bits s runs 3, -2, so 31 gives 248 | 7 = 255; for 1 bit s runs 7 down to 0, so 1 also
    // gives 255.
    for (int s = 8 - bits; s > -bits; s -= bits) r |= s >= 0 ? x << s : x >> -s;
    return static_cast<uint8_t>(r);
  }
};

// The header fields the decoder needs, with the height still signed. Compression stays kBiRgb for
// the 12-byte header, which has no such field.
struct Info {
  uint32_t header_size;
  int32_t width, height;
  uint16_t bpp;
  uint32_t compression = kBiRgb;
};

core::CoreResult<Info> read_info(core::Bytes b) {
  // 26 bytes are the 14-byte file header plus the smallest info header of 12, enough for the reads
  // at 14 and in the 12-byte branch.
  if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::unexpected(bad_magic(b));
  Info in{};
  in.header_size = core::u32_at(b, 14);
  if (!header_size_ok(in.header_size)) return std::unexpected(bad_magic(b));
  // The 12-byte header stores 16-bit sizes; the height goes through int16_t so that a negative one
  // keeps its sign.
  if (in.header_size == 12) {
    in.width = core::u16_at(b, 18);
    in.height = static_cast<int16_t>(core::u16_at(b, 20));
    in.bpp = core::u16_at(b, 24);
  } else {
    // Longer headers begin with the same 40 bytes. Checking them here also covers the later
    // palette count read at offset 46.
    if (b.size() < 14 + 40) return std::unexpected(bmp_error("BMP header truncated"));
    in.width = i32_at(b, 18);
    in.height = i32_at(b, 22);
    in.bpp = core::u16_at(b, 28);
    in.compression = core::u32_at(b, 30);
  }
  // INT32_MIN is refused because its negation, taken in facts, does not fit in 32 bits.
  if (in.width <= 0 || in.height == 0 || in.height == INT32_MIN)
    return std::unexpected(bmp_error(fmt::format("invalid BMP dimensions {}x{}", in.width, in.height)));
  return in;
}

// The header facts report 24 bits per pixel when the file says 0.
CgMetrics facts(const Info& in, uint16_t file_bpp) {
  // The row size counts 4 bytes a pixel for 32-bit files and 3 for all others, so it describes RGB
  // rows and not the stored stride: an 8-bit file 10 pixels wide reports 30.
  int32_t bpp = file_bpp == 0 ? 24 : file_bpp;
  int32_t h = in.height < 0 ? -in.height : in.height;
  return CgMetrics{0, 0, in.width, h, bpp, bpp == 32 ? in.width * 4 : in.width * 3, 1, true, bpp == 32};
}

// Call it after read_info, which has made sure that the bytes at 14 and 24 are there.
uint16_t facts_bpp(core::Bytes b) {
  if (core::u32_at(b, 14) == 12) return core::u16_at(b, 24);
  return b.size() >= 30 ? core::u16_at(b, 28) : 24;
}

// Run-length palette indexes (RLE8, or RLE4 with two indexes a byte), rows from
// the bottom up, into a top-down index plane; pixels the stream skips keep index 0.
core::CoreResult<std::vector<uint8_t>> decode_rle(core::Bytes s, int64_t w, int64_t h, bool four) {
  // Expects w and h already checked against the image limit, as the index plane is allocated at
  // once. Throughout the loop pos stays at or below s.size(), so the subtractions in the length
  // tests cannot wrap.
  std::vector<uint8_t> index(std::size_t(w * h), 0);
  std::size_t pos = 0;
  int64_t x = 0, row = 0;
  auto truncated = [] { return std::unexpected(bmp_error("BMP run-length data truncated")); };
  auto put = [&](uint8_t v) {
    // Pixels outside the picture are dropped but still move x on, so an overlong run neither wraps
    // to the next row nor fails the file. Row 0 of the stream lands in the last row of the plane.
    if (x < w && row < h) index[std::size_t((h - 1 - row) * w + x)] = v;
    ++x;
  };
  // Ends when the rows are used up or at an end-of-bitmap code; data that stops before either is
  // an error.
  while (row < h) {
    if (s.size() - pos < 2) return truncated();
    const uint8_t count = s[pos], value = s[pos + 1];
    pos += 2;
    if (count > 0) {
      // RLE4 runs alternate the two halves of the value byte, high half first: count 3 with value
      // 0x15 gives 1, 5, 1.
      for (unsigned i = 0; i < count; ++i) put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
    } else if (value == 0) {
      x = 0;
      ++row;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      // A delta code moves the position right and up by two unsigned bytes. It may leave the
      // picture; put and the loop condition handle that.
      if (s.size() - pos < 2) return truncated();
      x += s[pos];
      row += s[pos + 1];
      pos += 2;
    } else {
      // An absolute run of value indexes: 5 of them take 3 bytes in RLE4, then 1 byte of padding,
      // so pos moves on by 4.
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (s.size() - pos < bytes) return truncated();
      for (unsigned i = 0; i < value; ++i)
        put(four ? (i % 2 ? s[pos + i / 2] & 0x0F : s[pos + i / 2] >> 4) : s[pos + i]);
      pos += bytes + (bytes & 1);  // absolute runs end on a 16-bit boundary
      // The padding byte may be absent at the very end of the data, which would leave pos one past
      // the size.
      pos = std::min(pos, s.size());
    }
  }
  return index;
}

}  // namespace

bool is_bmp(core::Bytes b) { return b.size() >= 26 && b[0] == 'B' && b[1] == 'M' && header_size_ok(core::u32_at(b, 14)); }

core::CoreResult<CgMetrics> read_bmp_info(core::Bytes b) {
  Info in = TRY(read_info(b));
  return facts(in, facts_bpp(b));
}

core::CoreResult<CgImage> decode_bmp(core::Bytes b) {
  Info in = TRY(read_info(b));
  const bool top_down = in.height < 0;
  // The height is widened before it is negated, and from here on h is positive while top_down
  // keeps the direction.
  const int64_t w = in.width, h = top_down ? -int64_t{in.height} : in.height;
  TRY(cg::check_image_size("BMP", w, h));
  const uint32_t bpp = in.bpp;
  // A run-length code counts only with its own depth; RLE8 in a 4-bit file is refused as
  // unsupported.
  const bool rle = (in.compression == kBiRle8 && bpp == 8) || (in.compression == kBiRle4 && bpp == 4);
  if (in.compression != kBiRgb && in.compression != kBiBitfields && in.compression != kBiAlphaBitfields && !rle)
    return std::unexpected(bmp_error(fmt::format("unsupported BMP compression {}", in.compression)));
  // decode_rle writes from the bottom up and has no other direction.
  if (rle && top_down) return std::unexpected(bmp_error("top-down run-length BMP"));
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    return std::unexpected(bmp_error(fmt::format("unsupported BMP bits per pixel {}", bpp)));

  // Channel masks: from the header (52 bytes and up), after a 40-byte header
  // for bit-field files, or the defaults of uncompressed 16 and 32-bit files.
  uint32_t masks[4] = {0, 0, 0, 0};
  const std::size_t after_header = 14 + std::size_t{in.header_size};
  if (bpp == 16 || bpp == 32) {
    if (in.compression == kBiRgb) {
      if (bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
      } else {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
      }
    } else {
      std::size_t at = in.header_size >= 52 ? 54 : after_header;
      // The fourth mask is alpha. Where it is not read it stays 0, and the pixel loop then sets
      // alpha to 255.
      std::size_t count = in.header_size >= 56 || in.compression == kBiAlphaBitfields ? 4 : 3;
      if (b.size() < at + 4 * count) return std::unexpected(bmp_error("BMP bit masks truncated"));
      for (std::size_t i = 0; i < count; ++i) masks[i] = core::u32_at(b, at + 4 * i);
    }
  }
  // Palette for 1, 4 and 8 bits.
  std::vector<uint8_t> palette;  // RGB triples
  if (bpp <= 8) {
    const std::size_t entry = in.header_size == 12 ? 3 : 4;
    std::size_t count = in.header_size == 12 ? 0 : core::u32_at(b, 46);
    // A count of 0 means a full palette, and a larger count than the depth can index is cut: 8
    // bits give 256 entries, 4 bits give 16.
    if (count == 0 || count > (1u << bpp)) count = std::size_t{1} << bpp;
    // With a 40-byte header the three bit-field masks lie between header and palette and take 12
    // bytes.
    const std::size_t at = after_header + (in.compression == kBiBitfields && in.header_size == 40 ? 12 : 0);
    if (b.size() < at || (b.size() - at) / entry < count) return std::unexpected(bmp_error("BMP palette truncated"));
    // All 256 entries exist whatever the count, so an index past the stored colours reads black
    // instead of running off the vector.
    palette.assign(256 * 3, 0);
    for (std::size_t i = 0; i < count; ++i) {
      // Entries are stored blue, green, red; the fourth byte of the longer entry is skipped.
      palette[i * 3] = b[at + i * entry + 2];
      palette[i * 3 + 1] = b[at + i * entry + 1];
      palette[i * 3 + 2] = b[at + i * entry];
    }
  }
  const uint64_t offset = core::u32_at(b, 10);
  if (rle) {
    if (offset > b.size()) return std::unexpected(bmp_error("BMP pixel data truncated"));
    std::vector<uint8_t> index = TRY(decode_rle(b.subspan(offset), w, h, bpp == 4));
    std::vector<uint8_t> rgba(std::size_t(w * h * 4));
    for (std::size_t i = 0; i < index.size(); ++i) {
      std::memcpy(&rgba[i * 4], &palette[index[i] * 3], 3);
      rgba[i * 4 + 3] = 255;
    }
    return CgImage::from(facts(in, facts_bpp(b)), std::move(rgba), CgType::Bmp);
  }
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes. The stride is at least 4, so the division below is by a nonzero number.
  const uint64_t stride = ((uint64_t(w) * bpp + 31) / 32) * 4;
  // Dividing the bytes left by the stride avoids multiplying stride by height. The last row must
  // be present with its padding.
  if (offset > b.size() || (b.size() - offset) / stride < uint64_t(h))
    return std::unexpected(bmp_error("BMP pixel data truncated"));

  const Field fr(masks[0]), fg(masks[1]), fb(masks[2]), fa(masks[3]);
  std::vector<uint8_t> rgba(std::size_t(w * h * 4));
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* s = b.data() + offset + stride * uint64_t(row);
    const int64_t y = top_down ? row : h - 1 - row;
    uint8_t* d = &rgba[std::size_t(y * w * 4)];
    for (int64_t x = 0; x < w; ++x, d += 4) {
      if (bpp <= 8) {
        const uint64_t bit = uint64_t(x) * bpp;
        // The leftmost pixel sits in the highest bits. With 4 bits, x = 1 starts at bit 4, so the
        // shift is 8 - 4 - 4 = 0 and the low half is taken.
        const unsigned idx = (s[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        std::memcpy(d, &palette[idx * 3], 3);
        d[3] = 255;
      } else if (bpp == 24) {
        d[0] = s[x * 3 + 2], d[1] = s[x * 3 + 1], d[2] = s[x * 3], d[3] = 255;
      } else {
        uint32_t v = bpp == 16 ? core::u16_at(core::Bytes(s, stride), x * 2) : core::u32_at(core::Bytes(s, stride), x * 4);
        d[0] = fr.get(v), d[1] = fg.get(v), d[2] = fb.get(v);
        d[3] = masks[3] ? fa.get(v) : 255;
      }
    }
  }
  CgMetrics m = facts(in, facts_bpp(b));
  return CgImage::from(m, std::move(rgba), CgType::Bmp);
}

// Writes a 14-byte file header, a 108-byte info header and then the pixels, which explains the 122
// used throughout. Rows need no padding because each pixel takes 4 bytes.
core::CoreResult<std::vector<uint8_t>> encode_bmp(const CgImage& img) {
  if (img.width <= 0 || img.height <= 0)
    return std::unexpected(bmp_error(fmt::format("invalid CG dimensions {}x{}", img.width, img.height)));
  const uint64_t w = img.width, h = img.height;
  const uint64_t image_size = w * h * 4;
  // The file size field is the first to overflow; when it fits, every other field does.
  if (122 + image_size > UINT32_MAX) return std::unexpected(bmp_error("calculated BMP header size larger than 2^32"));
  if (!img.pixels || img.pixels->size() < image_size)
    return std::unexpected(bmp_error("Cg pixel buffer shorter than w * h * 4"));
  std::vector<uint8_t> out;
  out.reserve(122 + image_size);
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto put32 = [&put16](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  out.push_back('B');
  out.push_back('M');
  put32(static_cast<uint32_t>(122 + image_size));
  put16(0);
  put16(0);
  put32(122);
  put32(108);
  put32(static_cast<uint32_t>(w));
  put32(static_cast<uint32_t>(h));
  put16(1);
  put16(32);
  put32(3);
  put32(static_cast<uint32_t>(image_size));
  // Resolution and palette counts, left at 0. The four channel masks follow at offset 54, where
  // decode_bmp looks for them, so alpha survives writing and reading back.
  for (int i = 0; i < 4; ++i) put32(0);
  put32(0x00FF0000);
  put32(0x0000FF00);
  put32(0x000000FF);
  put32(0xFF000000);
  // The Windows sRGB colour space code, stored with its low byte first.
  for (char c : {'B', 'G', 'R', 's'}) out.push_back(static_cast<uint8_t>(c));
  // Fills the 48 bytes from 74 to 122, the endpoints and gamma values, with zeros.
  out.resize(122, 0);
  const uint8_t* px = img.pixels->data();
  // The positive height in the header promises rows from the bottom up. Testing before the
  // decrement lets the unsigned y reach 0 and stop.
  for (uint64_t y = h; y-- > 0;) {
    const uint8_t* s = px + y * w * 4;
    for (uint64_t x = 0; x < w; ++x, s += 4) {
      out.push_back(s[2]);
      out.push_back(s[1]);
      out.push_back(s[0]);
      out.push_back(s[3]);
    }
  }
  return out;
}

}  // namespace cg
