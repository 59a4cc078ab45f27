// QNT header, decoder, alpha-plane decoder and encoder.
//
// Each plane stores pixel (0, 0) as is and every other pixel as its prediction
// minus its value, modulo 256; colour planes are laid out in 2 x 2 blocks of the
// image padded to even sides.
#include "formats/cg/qnt.h"

#include <cstring>

#include <fmt/format.h>

#include "core/try.h"
#include "core/zlib.h"

namespace cg::qnt {

namespace {

// Converts between QNT files and RGBA pixels. Decoding parses one of two header layouts, inflates
// the colour section, scatters its blocks into the RGBA buffer and only then undoes the
// prediction; alpha is a separate section with its own padded plane, handled by decode_alpha.
// Encoding runs the same steps in reverse: predict, split into planes, compress, write the header.
// The rounding of the prediction, the block order and the padding must stay the same on both
// sides, or files no longer come back as they were written.
core::CoreError invalid_header(const QntHeader& h) {
  return core::CoreError::format("QNT", fmt::format("invalid QNT header: {}", h.text()));
}

int32_t i32_at(core::Bytes b, std::size_t i) { return static_cast<int32_t>(core::u32_at(b, i)); }

// Undoes the prediction of one channel in place: `p` points at the channel's
// first byte, `step` is the distance between pixels, `stride` between rows.
void unpredict(uint8_t* p, int32_t width, int32_t height, std::size_t step, std::size_t stride) {
  // The top row has only a left neighbour. With 100 restored on the left and 5 stored, the pixel
  // is 95, and that value predicts the next one, so the walk must go left to right.
  for (int32_t x = 1; x < width; ++x) p[x * step] = static_cast<uint8_t>(p[(x - 1) * step] - p[x * step]);
  for (int32_t y = 1; y < height; ++y) {
    // Rows go from top to bottom because `up` must already hold restored values.
    uint8_t* row = p + y * stride;
    const uint8_t* up = row - stride;
    row[0] = static_cast<uint8_t>(up[0] - row[0]);
    for (int32_t x = 1; x < width; ++x) {
      std::size_t i = x * step;
      // The average is taken in int, so the sum cannot wrap, and it rounds down. With up = 100 and
      // left = 51 the prediction is 75; a stored 250 gives -175, which is 81 modulo 256.
      row[i] = static_cast<uint8_t>(((up[i] + row[i - step]) >> 1) - row[i]);
    }
  }
}

// The colour variant: all three channels of each pixel at once, which keeps the
// row walk in cache and lets the compiler interleave the three dependency chains.
void unpredict_rgb(uint8_t* p, int32_t width, int32_t height, std::size_t stride) {
  for (int32_t x = 1; x < width; ++x)
    for (int c = 0; c < 3; ++c) p[x * 4 + c] = static_cast<uint8_t>(p[(x - 1) * 4 + c] - p[x * 4 + c]);
  for (int32_t y = 1; y < height; ++y) {
    uint8_t* row = p + y * stride;
    const uint8_t* up = row - stride;
    for (int c = 0; c < 3; ++c) row[c] = static_cast<uint8_t>(up[c] - row[c]);
    // These hold the restored left neighbour from one pixel to the next. The fourth byte of each
    // pixel is left untouched.
    uint8_t r = row[0], g = row[1], b = row[2];
    for (int32_t x = 1; x < width; ++x) {
      uint8_t* px = row + x * 4;
      const uint8_t* upx = up + x * 4;
      r = static_cast<uint8_t>(((upx[0] + r) >> 1) - px[0]);
      g = static_cast<uint8_t>(((upx[1] + g) >> 1) - px[1]);
      b = static_cast<uint8_t>(((upx[2] + b) >> 1) - px[2]);
      px[0] = r;
      px[1] = g;
      px[2] = b;
    }
  }
}

}  // namespace

std::string QntHeader::text() const {
  return fmt::format(
      "QntHeader {{ version: {}, hdr_size: {}, x0: {}, y0: {}, width: {}, height: {}, bpp: {}, rsv: {}, "
      "pixel_size: {}, alpha_size: {} }}",
      version, hdr_size, x0, y0, width, height, bpp, rsv, pixel_size, alpha_size);
}

bool matches(core::Bytes b) { return b.size() >= 4 && b[0] == 'Q' && b[1] == 'N' && b[2] == 'T'; }

core::CoreResult<QntHeader> read_header(core::Bytes b) {
  if (!matches(b))
    return std::unexpected(
        core::CoreError::invalid_magic("QNT", {b.begin(), b.begin() + std::min<std::size_t>(4, b.size())}));
  if (b.size() < 40) return std::unexpected(core::CoreError::unexpected_eof(0, 40, b.size()));
  QntHeader h;
  h.version = i32_at(b, 4);
  // Version 0 stores no header size and its header is taken as 48 bytes. Other versions keep the
  // size at offset 8, which moves the later fields by 4 bytes.
  if (h.version == 0) {
    if (b.size() < 48) return std::unexpected(core::CoreError::unexpected_eof(0, 48, b.size()));
    h.hdr_size = 48;
    h.x0 = i32_at(b, 8);
    h.y0 = i32_at(b, 12);
    h.width = i32_at(b, 16);
    h.height = i32_at(b, 20);
    h.bpp = i32_at(b, 24);
    h.rsv = i32_at(b, 28);
    h.pixel_size = i32_at(b, 32);
    h.alpha_size = i32_at(b, 36);
  } else {
    if (b.size() < 44) return std::unexpected(core::CoreError::unexpected_eof(0, 44, b.size()));
    h.hdr_size = i32_at(b, 8);
    h.x0 = i32_at(b, 12);
    h.y0 = i32_at(b, 16);
    h.width = i32_at(b, 20);
    h.height = i32_at(b, 24);
    h.bpp = i32_at(b, 28);
    h.rsv = i32_at(b, 32);
    h.pixel_size = i32_at(b, 36);
    h.alpha_size = i32_at(b, 40);
    // The fields themselves reach to byte 44 and the data starts at hdr_size, so a smaller or
    // negative value would place the data inside the header.
    if (h.hdr_size < 44) return std::unexpected(invalid_header(h));
  }
  // The offsets x0 and y0 are not tested and may be negative. Later code relies on the signs
  // checked here when it turns the sizes into unsigned values.
  if (h.width <= 0 || h.height <= 0 || h.pixel_size < 0 || h.alpha_size < 0) return std::unexpected(invalid_header(h));
  return h;
}

core::CoreResult<CgMetrics> read_metadata(core::Bytes b) {
  QntHeader h = TRY(read_header(b));
  return CgMetrics{h.x0, h.y0, h.width, h.height, h.bpp, h.width * (h.bpp / 8), 1, h.pixel_size > 0, h.alpha_size > 0};
}

core::CoreResult<void> decode_alpha(int32_t width, int32_t height, std::span<uint8_t> alpha, core::Bytes compressed) {
  // Rounds up to the next even number: 5 becomes 6, and 6 stays 6.
  const std::size_t pw = (static_cast<std::size_t>(width) + 1) & ~std::size_t{1};
  const std::size_t ph = (static_cast<std::size_t>(height) + 1) & ~std::size_t{1};
  if (alpha.size() < static_cast<std::size_t>(width) * height) return std::unexpected(core::CoreError::zlib_decompress());
  std::vector<uint8_t> plane = TRY(core::zlib::inflate_to_end(compressed, pw * ph));
  // The padding row at the bottom may be missing. For a 5 x 3 image, anything from 6 * 3 = 18 to 6
  // * 4 = 24 bytes is accepted.
  if (plane.size() < pw * height || plane.size() > pw * ph) return std::unexpected(core::CoreError::zlib_decompress());
  // The prediction runs on the padded rows in place, then the image part is kept.
  unpredict(plane.data(), width, height, 1, pw);
  for (int32_t y = 0; y < height; ++y) std::memcpy(&alpha[y * std::size_t(width)], &plane[y * pw], width);
  return {};
}

core::CoreResult<CgImage> decode(core::Bytes b) {
  QntHeader h = TRY(read_header(b));
  TRY(cg::check_image_size("QNT", h.width, h.height));
  // Summed in 64 bits, as three 32-bit fields can exceed the int range. Passing this check keeps
  // the subspan calls below inside the file.
  int64_t end = int64_t{h.hdr_size} + h.pixel_size + h.alpha_size;
  if (static_cast<int64_t>(b.size()) < end) {
    int64_t rem = static_cast<int64_t>(b.size()) - h.hdr_size;
    return std::unexpected(core::CoreError::unexpected_eof(h.hdr_size, std::size_t(int64_t{h.pixel_size} + h.alpha_size),
                                                     rem < 0 ? 0 : std::size_t(rem)));
  }
  const std::size_t w = h.width, hh = h.height;
  const std::size_t pw = (w + 1) & ~std::size_t{1}, ph = (hh + 1) & ~std::size_t{1};
  // Sections too small to hold their planes would fail to inflate; they fail
  // here, before a large image is allocated for a few bytes of data.
  if ((h.pixel_size > 0 && pw * ph * 3 > core::zlib::max_inflated_size(h.pixel_size)) ||
      (h.alpha_size > 0 && pw * hh > core::zlib::max_inflated_size(h.alpha_size)))
    return std::unexpected(core::CoreError::zlib_decompress());
  std::vector<uint8_t> rgba(w * hh * 4, 0);
  if (h.pixel_size > 0) {
    std::vector<uint8_t> planes = TRY(core::zlib::inflate_exact(b.subspan(h.hdr_size, h.pixel_size), pw * ph * 3));
    // Blue, green, red planes in 2 x 2 blocks; bytes of the padding are skipped.
    const uint8_t* s = planes.data();
    // The planes come blue first, so c runs from 2 down to 0 to reach the matching RGBA byte. s
    // keeps advancing across all three planes.
    for (int c = 2; c >= 0; --c) {
      for (std::size_t y = 0; y < ph; y += 2) {
        uint8_t* row0 = rgba.data() + y * w * 4 + c;
        bool second_row = y + 1 < hh;
        for (std::size_t x = 0; x < pw; x += 2, s += 4) {
          // A block is stored by columns: top left, bottom left, top right, bottom right. With w =
          // 3 the block at x = 2 has no right column, so s[2] and s[3] are dropped, yet s still
          // moves on by 4.
          if (x + 1 < w) {
            row0[x * 4] = s[0];
            row0[x * 4 + 4] = s[2];
            if (second_row) {
              row0[(w + x) * 4] = s[1];
              row0[(w + x) * 4 + 4] = s[3];
            }
          } else {
            row0[x * 4] = s[0];
            if (second_row) row0[(w + x) * 4] = s[1];
          }
        }
      }
    }
    // Must wait until all three planes are in place, as it restores the channels together. It
    // works on the real image size, so padding takes no part in the prediction.
    unpredict_rgb(rgba.data(), h.width, h.height, w * 4);
  }
  if (h.alpha_size > 0) {
    std::vector<uint8_t> alpha(w * hh, 255);
    // Alpha follows directly after the colour section, so its start depends on pixel_size even
    // when that is 0 and the colours stay black.
    TRY(decode_alpha(h.width, h.height, alpha, b.subspan(std::size_t(h.hdr_size) + h.pixel_size, h.alpha_size)));
    for (std::size_t i = 0; i < w * hh; ++i) rgba[i * 4 + 3] = alpha[i];
  } else {
    // Without an alpha section the image is fully opaque.
    for (std::size_t i = 0; i < w * hh; ++i) rgba[i * 4 + 3] = 255;
  }
  CgMetrics m = TRY(read_metadata(b));
  return CgImage::from(m, std::move(rgba), CgType::Qnt);
}

core::CoreResult<std::vector<uint8_t>> encode(const CgImage& img) {
  if (img.width <= 0 || img.height <= 0)
    return std::unexpected(core::CoreError::format("QNT", fmt::format("invalid CG dimensions {}x{}", img.width, img.height)));
  const std::size_t w = img.width, h = img.height;
  if (!img.pixels || img.pixels->size() < w * 4 * h)
    return std::unexpected(core::CoreError::format("QNT", "Cg pixel buffer shorter than w * h * 4"));
  const std::size_t pw = (w + 1) & ~std::size_t{1}, ph = (h + 1) & ~std::size_t{1};
  // The padding column and row stay 0, since the copy and the prediction loops below cover just
  // the real w x h pixels.
  std::vector<uint8_t> work(pw * ph * 4, 0);
  const uint8_t* src = img.pixels->data();
  for (std::size_t y = 0; y < h; ++y) std::memcpy(&work[y * pw * 4], src + y * w * 4, w * 4);
  // Backwards, so every prediction still sees actual values.
  for (std::size_t y = h; y-- > 0;) {
    for (std::size_t x = w; x-- > 0;) {
      // The first pixel has no neighbour and is stored as it is.
      if (x == 0 && y == 0) continue;
      uint8_t* px = &work[(y * pw + x) * 4];
      for (int c = 0; c < 4; ++c) {
        int pred;
        if (y == 0)
          pred = px[c - 4];
        else if (x == 0)
          pred = px[c - pw * 4];
        else
          pred = (px[c - pw * 4] + px[c - 4]) >> 1;
        // The inverse of unpredict: a left value of 100 and an actual 95 store 5, which decoding
        // turns back into 100 - 5 = 95. Alpha is predicted here along with the colours.
        px[c] = static_cast<uint8_t>(pred - px[c]);
      }
    }
  }
  std::vector<uint8_t> colour;
  colour.reserve(pw * ph * 3);
  for (int c = 2; c >= 0; --c)
    for (std::size_t y = 0; y < ph; y += 2)
      for (std::size_t x = 0; x < pw; x += 2) {
        // The four pushes follow the column order that decode reads, s[0] to s[3]. Row y + 1 and
        // column x + 1 exist even for odd sizes because work is padded.
        colour.push_back(work[(y * pw + x) * 4 + c]);
        colour.push_back(work[((y + 1) * pw + x) * 4 + c]);
        colour.push_back(work[(y * pw + x + 1) * 4 + c]);
        colour.push_back(work[((y + 1) * pw + x + 1) * 4 + c]);
      }
  std::vector<uint8_t> zc = TRY(core::zlib::compress(colour, 9));
  std::vector<uint8_t> za;
  // Without alpha, za stays empty and the header gets an alpha size of 0, which decode reads as
  // opaque.
  if (img.has_alpha) {
    std::vector<uint8_t> alpha(pw * ph);
    // The alpha plane is stored row by row, not in blocks, and includes its padding.
    for (std::size_t i = 0; i < pw * ph; ++i) alpha[i] = work[i * 4 + 3];
    za = TRY(core::zlib::compress(alpha, 9));
  }
  // Both sizes go into signed 32-bit header fields, and a larger value would come out negative.
  if (zc.size() > INT32_MAX || za.size() > INT32_MAX) return std::unexpected(core::CoreError::zlib_compress());
  // The output is reserved at its final size and written once.
  std::vector<uint8_t> out;
  out.reserve(52 + zc.size() + za.size());
  auto put = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  for (char c : {'Q', 'N', 'T', '\0'}) out.push_back(static_cast<uint8_t>(c));
  // Twelve words after the 4-byte magic make the 52 bytes announced as the header size. The order
  // is that of the layout for non-zero versions in read_header, with two zero words after the
  // alpha size.
  for (int32_t v : {1, 52, img.x, img.y, img.width, img.height, 24, 1, static_cast<int32_t>(zc.size()),
                    static_cast<int32_t>(za.size()), 0, 0})
    put(static_cast<uint32_t>(v));
  out.insert(out.end(), zc.begin(), zc.end());
  out.insert(out.end(), za.begin(), za.end());
  return out;
}

}  // namespace cg::qnt
