// SWF lossless bitmaps, rectangle shapes, sound tags and the WAV export.
#include <fmt/format.h>

#include "core/file.h"
#include "core/numeric.h"
#include "core/try.h"
#include "core/zlib.h"
#include "formats/data/swf.h"

namespace data::swf {

using core::CoreError;

namespace {

// Values outside these three are refused by parse_bits_lossless, which also refuses kRgb15 in a
// DefineBitsLossless2 tag.
enum BitmapFormat : uint8_t { kColorMapped = 3, kRgb15 = 4, kRgb32 = 5 };

enum FillType : uint8_t {
  kFillSolid = 0x00,
  kFillRepeating = 0x40,
  kFillClipped = 0x41,
  kFillRepeatingHard = 0x42,
  kFillClippedHard = 0x43,
};

// Bits of the first shape record's flags.
enum ShapeFlag : uint32_t { kMoveTo = 1, kFillStyle0 = 2, kFillStyle1 = 4 };

CoreError swf_error(std::string message) { return CoreError::format("swf", std::move(message)); }

// A style count: one byte, which DefineShape2 and 3 extend with a u16 after 0xFF.
CoreResult<uint16_t> read_style_count(Buffer& buf, uint16_t code) {
  const uint8_t n = TRY(buf.read_u8());
  // The bytes FF 2C 01 mean 300 styles in the later shape tags, while in DefineShape a byte of FF
  // is simply 255.
  if (n == 0xFF && code != kDefineShape) return TRY(buf.read_u16());
  return n;
}

CoreResult<SwfFillStyle> read_fill_style(Buffer& buf, uint16_t code) {
  const uint8_t type = TRY(buf.read_u8());
  SwfFillStyle fill;
  switch (type) {
    // A solid colour is stepped over, not stored: four bytes with alpha in DefineShape3, three
    // otherwise. The returned style keeps its defaults.
    case kFillSolid: TRY(buf.skip(code == kDefineShape3 ? 4 : 3)); return fill;
    case kFillRepeating:
    case kFillClipped:
    case kFillRepeatingHard:
    case kFillClippedHard:
      fill.bitmap_id = TRY(buf.read_u16());
      fill.matrix = TRY(read_matrix(buf));
      // Both "hard" types switch smoothing off. Repeating and clipped are otherwise not told apart
      // in the result.
      fill.smoothed = type == kFillRepeating || type == kFillClipped;
      return fill;
    default: return std::unexpected(swf_error(fmt::format("unsupported fill style 0x{:x}", type)));
  }
}

// Widens 5 bits to 8 by repeating the top bits at the bottom, so the ends of the range are exact:
// 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132 and 0 stays 0. The argument must already be
// masked to 5 bits.
uint8_t expand5(uint32_t c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

}  // namespace

// Turns each of the three pixel formats into tightly packed RGBA rows, top row of the data first.
// The fixed header fields are read through `buf`, and what follows them is one zlib stream.
CoreResult<SwfBitmap> parse_bits_lossless(Bytes body, uint16_t code) {
  Buffer buf(body);
  SwfBitmap bm;
  bm.tag_code = code;
  bm.character_id = TRY(buf.read_u16());
  bm.format = TRY(buf.read_u8());
  bm.width = TRY(buf.read_u16());
  bm.height = TRY(buf.read_u16());
  const bool lossless2 = code == kDefineBitsLossless2;
  if ((bm.format != kColorMapped && bm.format != kRgb15 && bm.format != kRgb32) || (bm.format == kRgb15 && lossless2))
    return std::unexpected(swf_error(fmt::format("DefineBitsLossless: unsupported format {}", bm.format)));
  const uint64_t w = bm.width, h = bm.height;
  // This runs before any buffer size is computed from the dimensions. Both are at most 65535 and
  // held in 64 bits, so the products below cannot wrap.
  if (!core::image_size_ok(static_cast<int64_t>(w), static_cast<int64_t>(h)))
    return std::unexpected(swf_error(fmt::format("DefineBitsLossless: bitmap {}x{} is too large", w, h)));
  // The pixels are reserved only once the inflated data shows they exist.
  std::vector<uint8_t> rgba;
  if (bm.format == kColorMapped) {
    // The byte holds the last palette index, not the count: 0 means one colour and 255 means 256.
    const uint32_t last = TRY(buf.read_u8());
    const uint64_t entry = lossless2 ? 4 : 3;
    // The palette comes first in the inflated data, then one index byte per pixel, with rows
    // padded to a multiple of 4. A width of 5 gives rows of 8 bytes.
    const uint64_t table = (last + 1) * entry, row = (w + 3) & ~uint64_t{3};
    auto raw = TRY(core::zlib::inflate_exact(body.subspan(buf.pos()), table + row * h));
    rgba.assign(w * h * 4, 0);
    for (uint64_t y = 0; y < h; ++y) {
      for (uint64_t x = 0; x < w; ++x) {
        const uint32_t i = raw[table + y * row + x];
        // An index past the palette would read pixel data as a colour. Such a pixel stays at the
        // zeros set by assign, which is transparent black.
        if (i > last) continue;
        uint8_t* d = &rgba[(y * w + x) * 4];
        const uint8_t* s = &raw[i * entry];
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = lossless2 ? s[3] : 255;
      }
    }
  } else if (bm.format == kRgb15) {
    // Two bytes per pixel, rounded up to a multiple of 4: a width of 3 gives (6 + 2) & ~3 = 8, a
    // width of 2 gives 6 & ~3 = 4.
    const uint64_t row = (2 * w + 2) & ~uint64_t{3};
    auto raw = TRY(core::zlib::inflate_exact(body.subspan(buf.pos()), row * h));
    rgba.assign(w * h * 4, 0);
    for (uint64_t y = 0; y < h; ++y) {
      for (uint64_t x = 0; x < w; ++x) {
        // The pixel is stored high byte first, with red in bits 10 to 14. The bytes 7C 00 give red
        // 31 and come out as 255, 0, 0.
        const uint32_t v = (raw[y * row + x * 2] << 8) | raw[y * row + x * 2 + 1];
        uint8_t* d = &rgba[(y * w + x) * 4];
        d[0] = expand5((v >> 10) & 31);
        d[1] = expand5((v >> 5) & 31);
        d[2] = expand5(v & 31);
        d[3] = 255;
      }
    }
  } else {
    // At four bytes per pixel the rows need no padding, so the image can be walked as one run.
    auto raw = TRY(core::zlib::inflate_exact(body.subspan(buf.pos()), w * h * 4));
    rgba.assign(w * h * 4, 0);
    for (uint64_t i = 0; i < w * h; ++i) {
      const uint8_t* s = &raw[i * 4];
      uint8_t* d = &rgba[i * 4];
      // The source order is alpha, red, green, blue. In a plain DefineBitsLossless the first byte
      // is not an alpha value, so the pixel is made opaque.
      d[0] = s[1];
      d[1] = s[2];
      d[2] = s[3];
      d[3] = lossless2 ? s[0] : 255;
    }
  }
  bm.rgba = std::move(rgba);
  return bm;
}

// Accepts one narrow shape: a single fill, no line styles and a path of four straight edges. The
// edges are checked for their form but their lengths are dropped, so `bounds` is what carries the
// geometry to the caller. Whether the path closes or matches the bounds is not checked.
CoreResult<SwfShape> parse_define_shape(Bytes body, uint16_t code) {
  Buffer buf(body);
  SwfShape shape;
  shape.tag_code = code;
  shape.shape_id = TRY(buf.read_u16());
  shape.bounds = TRY(read_rect(buf));
  const uint16_t fill_count = TRY(read_style_count(buf, code));
  std::vector<SwfFillStyle> fills;
  // A fill style takes at least its type and three colour bytes.
  fills.reserve(std::min<std::size_t>(fill_count, buf.remaining() / 4));
  for (uint16_t i = 0; i < fill_count; ++i) fills.push_back(TRY(read_fill_style(buf, code)));
  if (TRY(read_style_count(buf, code)) != 0)
    return std::unexpected(swf_error("DefineShape: line styles are not supported"));
  // The high four bits give the width of a fill index, the low four that of a line index, which is
  // not needed without line styles. A byte of 0x10 means one-bit fill indices.
  const uint8_t widths = TRY(buf.read_u8());
  BitReader bits(buf);
  const uint32_t flags = TRY(bits.read_bits(6));
  // The first record must be a style change. Zero would be the end record, 8 and 16 select a line
  // style or new styles, and 32 marks an edge.
  if (flags == 0 || flags >= 8) return std::unexpected(swf_error("DefineShape: unexpected shape structure"));
  // Exactly one side of the path may carry the fill: flags 3 (move and fill 0) pass, while 6 (both
  // fills) and 1 (none) fail.
  if (((flags & kFillStyle0) != 0) == ((flags & kFillStyle1) != 0))
    return std::unexpected(swf_error("DefineShape: unexpected fill style flags"));
  if (flags & kMoveTo) {
    // The start point is read just to advance the bits: a five-bit width, then x and y of that
    // width.
    const uint32_t m = TRY(bits.read_bits(5));
    TRY(bits.read_signed_bits(m));
    TRY(bits.read_signed_bits(m));
  }
  const uint32_t index = TRY(bits.read_bits(widths >> 4));
  // Style indices count from 1, and 0 means no fill. The check keeps the lookup below in range,
  // and with an empty style list it refuses every index.
  if (index == 0 || index > fill_count)
    return std::unexpected(swf_error(fmt::format("DefineShape: invalid fill style index {}", index)));
  shape.fill = fills[index - 1];
  for (int edge = 0; edge < 4; ++edge) {
    // The two bits are the edge marker and the straight marker. A curved edge gives 2 and is
    // refused.
    if (TRY(bits.read_bits(2)) != 3) return std::unexpected(swf_error("DefineShape: expected straight edge record"));
    // The stored width is two less than the real one, hence the k + 2 below.
    const uint32_t k = TRY(bits.read_bits(4));
    if (TRY(bits.read_bits(1))) {
      TRY(bits.read_signed_bits(k + 2));
      TRY(bits.read_signed_bits(k + 2));
    } else {
      // A horizontal or vertical line has one direction bit and a single delta of k + 2 bits, read
      // here as one run of k + 3.
      TRY(bits.read_bits(k + 3));
    }
  }
  if (TRY(bits.read_bits(6)) != 0) return std::unexpected(swf_error("DefineShape: expected EndShapeRecord"));
  return shape;
}

// Takes four bits: two for the rate, one for the sample size and one for stereo. The bits 1110
// mean 44100 Hz, 16 bits, mono. The sound and stream tags share it because they pack these fields
// alike.
CoreResult<SwfSoundFormat> read_sound_format(BitReader& bits) {
  static constexpr uint16_t kRates[4] = {5512, 11025, 22050, 44100};
  SwfSoundFormat f;
  f.sample_rate = kRates[TRY(bits.read_bits(2))];
  f.bits_per_sample = TRY(bits.read_bits(1)) ? 16 : 8;
  f.channels = TRY(bits.read_bits(1)) ? 2 : 1;
  return f;
}

CoreResult<SwfSound> parse_define_sound(Bytes body) {
  Buffer buf(body);
  SwfSound s;
  s.sound_id = TRY(buf.read_u16());
  BitReader bits(buf);
  // Four bits here and four in read_sound_format make one whole byte, so `buf` can go on with byte
  // reads afterwards.
  s.format = static_cast<uint8_t>(TRY(bits.read_bits(4)));
  s.sound_format = TRY(read_sound_format(bits));
  s.sample_count = TRY(buf.read_u32());
  s.data.assign(body.begin() + buf.pos(), body.end());
  return s;
}

CoreResult<SwfStartSound> parse_start_sound(Bytes body) {
  Buffer buf(body);
  SwfStartSound s;
  s.sound_id = TRY(buf.read_u16());
  s.flags = TRY(buf.read_u8());
  // Six flags are known, bits 0 to 5. A higher bit is refused, since it might announce fields that
  // this reader would not step over.
  if (s.flags > 63) return std::unexpected(swf_error(fmt::format("StartSound: unsupported flag 0x{:x}", s.flags)));
  // The optional fields stand in this fixed order, and an absent one keeps its default.
  if (s.flags & kHasInPoint) s.in_point = TRY(buf.read_u32());
  if (s.flags & kHasOutPoint) s.out_point = TRY(buf.read_u32());
  if (s.flags & kHasLoops) s.loop_count = TRY(buf.read_u16());
  if (s.flags & kHasEnvelope) {
    const uint8_t count = TRY(buf.read_u8());
    for (uint8_t i = 0; i < count; ++i) {
      SwfEnvelopePoint p;
      p.position = TRY(buf.read_u32());
      p.left_level = TRY(buf.read_u16());
      p.right_level = TRY(buf.read_u16());
      s.envelope.push_back(p);
    }
  }
  return s;
}

CoreResult<SwfStreamHead> parse_sound_stream_head(Bytes body, uint16_t code) {
  Buffer buf(body);
  SwfStreamHead h;
  h.tag_code = code;
  BitReader bits(buf);
  // These four bits are reserved. They still have to be consumed to line up the playback format
  // behind them.
  TRY(bits.read_bits(4));
  h.playback_format = TRY(read_sound_format(bits));
  h.compression = static_cast<uint8_t>(TRY(bits.read_bits(4)));
  h.stream_format = TRY(read_sound_format(bits));
  h.sample_count = TRY(buf.read_u16());
  // The latency exists just for MP3 streams, and a tag that ends without it is accepted with the
  // default kept. The cast restores the sign: 0xFFFF becomes -1.
  if (h.compression == kSoundMp3 && buf.remaining() >= 2) h.latency_seek = static_cast<int16_t>(TRY(buf.read_u16()));
  return h;
}

CoreResult<std::vector<uint8_t>> sound_to_wav(const SwfSound& sound) {
  // The samples are copied into the WAV unchanged, so they must already be uncompressed and
  // little-endian, as WAV stores them.
  if (sound.format != kSoundUncompressedLe)
    return std::unexpected(swf_error(fmt::format("unsupported SWF sound format {} for WAV export", sound.format)));
  const SwfSoundFormat& f = sound.sound_format;
  const uint32_t bytes_per_sample = f.bits_per_sample / 8u;
  const uint32_t length = static_cast<uint32_t>(sound.data.size());
  core::BufferWriter w;
  w.write_bytes_at("RIFF", 4);
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk and 8 for the
  // data header make 36.
  w.write_u32(length + 36);
  w.write_bytes_at("WAVEfmt ", 8);
  w.write_u32(16);
  w.write_u16(1);  // PCM
  w.write_u16(f.channels);
  w.write_u32(f.sample_rate);
  // Bytes per second: 44100 Hz in 16-bit stereo gives 176400, which no longer fits 16 bits, hence
  // the widening first.
  w.write_u32(uint32_t{f.sample_rate} * f.channels * bytes_per_sample);
  w.write_u16(static_cast<uint16_t>(f.channels * bytes_per_sample));
  w.write_u16(f.bits_per_sample);
  w.write_bytes_at("data", 4);
  w.write_u32(length);
  w.write_bytes_at(sound.data.data(), sound.data.size());
  return w.take();
}

CoreResult<void> save_wav(const SwfSound& sound, std::string_view path) {
  // The conversion comes before the write, so an unsupported format leaves `path` untouched.
  const std::vector<uint8_t> wav = TRY(sound_to_wav(sound));
  return core::file::write_atomic(path, wav);
}

}  // namespace data::swf
