// PMS header, the 8- and 16-bit run-length plane decoders and the AJP mask reader.
#include "formats/cg/pms.h"

#include <fmt/format.h>

#include "core/try.h"

namespace cg::pms {

namespace {

// Checks a fixed-offset header, then expands byte-coded runs into a plane of pixels and turns that
// plane into RGBA. The 8-bit decoder serves three uses: the picture of an 8-bit file, the optional
// alpha plane of a 16-bit file and the bare mask of decode_mask. Both decoders share Stream for
// bounded input and Plane for bounded output, so the code loops need no range checks of their own.
// header_ok has to pass before other header fields are read, and check_offsets before a stream is
// cut from the file.
int32_t i32_at(core::Bytes b, std::size_t i) { return static_cast<int32_t>(core::u32_at(b, i)); }

core::CoreError invalid_header() { return core::CoreError::format("PMS", "invalid PMS header"); }

// Reads the stream byte by byte; running off its end is UnexpectedEof at the
// index of the missing byte.
struct Stream {
  core::Bytes s;
  std::size_t i = 0;
  core::CoreResult<uint8_t> next() {
    if (i >= s.size()) return std::unexpected(core::CoreError::unexpected_eof(i, 1, 0));
    return s[i++];
  }
};

// The plane is decoded into a buffer of exactly its pixels: runs cross row
// ends as the stream lays them out, and what a run would put past the last
// pixel is dropped.
template <typename T>
struct Plane {
  std::vector<T> px;
  std::size_t width;
  void put(std::size_t& p, T v) {
    if (p < px.size()) px[p] = v;
    ++p;
  }
  // Copies one pixel at a time from `back` positions behind, reading 0 before
  // the first pixel; a copy may read what it has just written.
  void copy(std::size_t& p, std::size_t back, std::size_t n) {
    // The order matters when n is larger than back: with back = 2 and n = 6, the last four pixels
    // come from the ones this same call wrote.
    for (std::size_t k = 0; k < n; ++k) {
      T v = p >= back && p - back < px.size() ? px[p - back] : T{0};
      put(p, v);
    }
  }
};

// Every row takes at least one byte of the stream, so a stream shorter than the
// height must run out; it fails the way the decoder would, at the stream's end,
// before the plane is allocated.
template <typename T>
core::CoreResult<Plane<T>> make_plane(int32_t width, int32_t height, core::Bytes stream) {
  TRY(cg::check_image_size("PMS", width, height));
  // A zero width is let through because the decoders then return an empty plane without reading
  // the stream.
  if (width > 0 && static_cast<std::size_t>(height) > stream.size())
    return std::unexpected(core::CoreError::unexpected_eof(stream.size(), 1, 0));
  Plane<T> plane;
  plane.width = static_cast<std::size_t>(width);
  plane.px.assign(plane.width * static_cast<std::size_t>(height), T{0});
  return plane;
}

// Needs the 44 bytes that header_ok guarantees. An offset equal to the file size passes and gives
// an empty stream, which make_plane then refuses for any image that has pixels.
core::CoreResult<void> check_offsets(core::Bytes b, const char* pixel_msg, const char* extra_msg) {
  int32_t pix = i32_at(b, 32);
  if (pix < 0 || static_cast<std::size_t>(pix) > b.size()) return std::unexpected(core::CoreError::format("PMS", pixel_msg));
  int32_t extra = i32_at(b, 36);
  if (extra < 0 || static_cast<std::size_t>(extra) > b.size())
    return std::unexpected(core::CoreError::format("PMS", extra_msg));
  return {};
}

// Repeats the top bits in the low ones so that the full range is reached: 31 gives 248 + 7 = 255
// and 16 gives 128 + 4 = 132. widen6 does the same for six bits, 63 giving 252 + 3 = 255.
uint8_t widen5(unsigned v) { return static_cast<uint8_t>(v * 8 + v / 4); }
uint8_t widen6(unsigned v) { return static_cast<uint8_t>(v * 4 + v / 16); }

}  // namespace

// The offsets at 32 and 36 are not judged here; check_offsets does that for the callers that
// follow them.
bool header_ok(core::Bytes b) {
  if (b.size() < 44 || b[0] != 'P' || b[1] != 'M') return false;
  for (std::size_t off : {16, 20, 24, 28})
    if (i32_at(b, off) < 0) return false;
  return true;
}

bool is_pms8(core::Bytes b) { return header_ok(b) && b[6] == 8; }
bool is_pms16(core::Bytes b) { return header_ok(b) && b[6] == 16; }

core::CoreResult<CgMetrics> read_metadata(core::Bytes b) {
  if (!header_ok(b)) return std::unexpected(invalid_header());
  int32_t bpp = b[6];
  int32_t width = i32_at(b, 24);
  return CgMetrics{i32_at(b, 16),
                   i32_at(b, 20),
                   width,
                   i32_at(b, 28),
                   bpp,
                   width * (bpp / 8),
                   1,
                   bpp != 8,
                   bpp == 8 || i32_at(b, 36) != 0};
}

core::CoreResult<std::vector<uint8_t>> decode_8bit(int32_t width, int32_t height, core::Bytes stream) {
  Plane<uint8_t> plane = TRY(make_plane<uint8_t>(width, height, stream));
  if (width == 0 || height == 0) return std::vector<uint8_t>{};
  const std::size_t w = plane.width;
  Stream in{stream};
  for (int32_t y = 0; y < height; ++y) {
    // The position is set afresh for each row, so pixels that a run wrote past row_end are
    // overwritten by the codes of the next row.
    std::size_t p = y * w;
    const std::size_t row_end = p + w;
    while (p < row_end) {
      uint8_t code = TRY(in.next());
      if (code <= 0xF7) {
        // Codes up to 0xF7 are the pixel value itself. Values from 0xF8 up would collide with the
        // commands, so they come as an escape code followed by the value.
        plane.put(p, code);
      } else if (code <= 0xFB) {
        plane.put(p, TRY(in.next()));
      } else if (code == 0xFC) {
        // Counts are stored less their minimum. A stored 0 means three pairs here, so six pixels,
        // and four pixels in the single-value run below.
        std::size_t n = TRY(in.next()) + 3u;
        uint8_t a = TRY(in.next());
        uint8_t bb = TRY(in.next());
        for (std::size_t k = 0; k < n; ++k) {
          plane.put(p, a);
          plane.put(p, bb);
        }
      } else if (code == 0xFD) {
        std::size_t n = TRY(in.next()) + 4u;
        uint8_t v = TRY(in.next());
        for (std::size_t k = 0; k < n; ++k) plane.put(p, v);
      } else if (code == 0xFE) {
        // Takes pixels from two rows up, and the last branch from one row up. In the first rows,
        // where there is nothing that far back, the copy yields 0.
        plane.copy(p, 2 * w, TRY(in.next()) + 3u);
      } else {
        plane.copy(p, w, TRY(in.next()) + 3u);
      }
    }
  }
  return std::move(plane.px);
}

core::CoreResult<std::vector<uint16_t>> decode_16bit(int32_t width, int32_t height, core::Bytes stream) {
  Plane<uint16_t> plane = TRY(make_plane<uint16_t>(width, height, stream));
  if (width == 0 || height == 0) return std::vector<uint16_t>{};
  const std::size_t w = plane.width;
  Stream in{stream};
  auto pixel = [&in]() -> core::CoreResult<uint16_t> {
    uint8_t lo = TRY(in.next());
    uint8_t hi = TRY(in.next());
    return static_cast<uint16_t>(lo | (hi << 8));
  };
  for (int32_t y = 0; y < height; ++y) {
    std::size_t p = y * w;
    const std::size_t row_end = p + w;
    while (p < row_end) {
      uint8_t code = TRY(in.next());
      if (code <= 0xF7) {
        // The code byte doubles as the low byte of the pixel. A pixel whose low byte is 0xF8 or
        // more needs the 0xF8 escape, which carries both bytes.
        uint8_t hi = TRY(in.next());
        plane.put(p, static_cast<uint16_t>(code | (hi << 8)));
      } else if (code == 0xF8) {
        plane.put(p, TRY(pixel()));
      } else if (code == 0xF9) {
        std::size_t n = TRY(in.next()) + 1u;
        // One byte holds the upper bits shared by the whole run, 3 red, 2 green and 3 blue; each
        // pixel then adds a byte with its lower 2, 4 and 2 bits. With hb = 0xFF, l = 0x00 gives
        // 0xE61C and l = 0xFF gives 0xFFFF.
        unsigned hb = TRY(in.next());
        for (std::size_t k = 0; k < n; ++k) {
          unsigned l = TRY(in.next());
          unsigned v = ((hb & 0xE0) << 8) | ((l & 0xC0) << 5) | ((hb & 0x18) << 6) | ((l & 0x3C) << 3) |
                       ((hb & 0x07) << 2) | (l & 0x03);
          plane.put(p, static_cast<uint16_t>(v));
        }
      } else if (code == 0xFA) {
        // One pixel from the row above, one column to the right; 0xFB takes the one to the left.
        plane.copy(p, w - 1, 1);
      } else if (code == 0xFB) {
        plane.copy(p, w + 1, 1);
      } else if (code == 0xFC) {
        // The minimums differ from those of the 8-bit decoder: two pairs here, three pixels for a
        // single value and two for the row copies.
        std::size_t n = TRY(in.next()) + 2u;
        uint16_t a = TRY(pixel());
        uint16_t bb = TRY(pixel());
        for (std::size_t k = 0; k < n; ++k) {
          plane.put(p, a);
          plane.put(p, bb);
        }
      } else if (code == 0xFD) {
        std::size_t n = TRY(in.next()) + 3u;
        uint16_t v = TRY(pixel());
        for (std::size_t k = 0; k < n; ++k) plane.put(p, v);
      } else if (code == 0xFE) {
        plane.copy(p, 2 * w, TRY(in.next()) + 2u);
      } else {
        plane.copy(p, w, TRY(in.next()) + 2u);
      }
    }
  }
  return std::move(plane.px);
}

core::CoreResult<CgImage> decode(core::Bytes b) {
  if (!header_ok(b)) return std::unexpected(invalid_header());
  TRY(check_offsets(b, "PMS pixel offset out of bounds", "PMS palette/alpha offset out of bounds"));
  CgMetrics m = TRY(read_metadata(b));
  core::Bytes data = b.subspan(static_cast<std::size_t>(i32_at(b, 32)));
  const std::size_t n = static_cast<std::size_t>(m.width) * static_cast<std::size_t>(m.height);
  if (m.bpp == 8) {
    std::vector<uint8_t> plane = TRY(decode_8bit(m.width, m.height, data));
    std::vector<uint8_t> rgba(n * 4, 0);
    // The plane becomes the alpha channel and the colour stays black.
    for (std::size_t i = 0; i < n; ++i) rgba[i * 4 + 3] = plane[i];
    m.row_bytes = m.width;
    return CgImage::from(m, std::move(rgba), CgType::Pms8);
  }
  if (m.bpp == 16) {
    std::vector<uint16_t> plane = TRY(decode_16bit(m.width, m.height, data));
    // Zero means there is no alpha plane, and the pixels are then opaque. Otherwise the offset
    // leads to a second stream in the 8-bit coding, with the same width and height.
    int32_t alpha_offset = i32_at(b, 36);
    std::vector<uint8_t> alpha;
    if (alpha_offset != 0)
      alpha = TRY(decode_8bit(m.width, m.height, b.subspan(static_cast<std::size_t>(alpha_offset))));
    std::vector<uint8_t> rgba(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
      unsigned v = plane[i];
      rgba[i * 4] = widen5(v >> 11);
      rgba[i * 4 + 1] = widen6((v >> 5) & 0x3F);
      rgba[i * 4 + 2] = widen5(v & 0x1F);
      rgba[i * 4 + 3] = alpha_offset != 0 ? alpha[i] : 255;
    }
    return CgImage::from(m, std::move(rgba), CgType::Pms16);
  }
  return std::unexpected(core::CoreError::format("PMS", fmt::format("unsupported PMS bpp {}", m.bpp)));
}

core::CoreResult<std::vector<uint8_t>> decode_mask(core::Bytes b) {
  if (!header_ok(b)) return std::unexpected(invalid_header());
  // Both offsets must lie inside the file, although only the one at 32 is used for the mask.
  TRY(check_offsets(b, "PMS mask offset out of bounds", "PMS mask offset out of bounds"));
  if (b[6] != 8) return std::unexpected(core::CoreError::format("PMS", fmt::format("PMS mask is not 8bpp (got {})", b[6])));
  return decode_8bit(i32_at(b, 24), i32_at(b, 28), b.subspan(static_cast<std::size_t>(i32_at(b, 32))));
}

}  // namespace cg::pms
