// FNA font libraries: the index of fonts, faces and glyph slots, the slot of a
// character code and the 1-bit glyph bitmaps.
#include "formats/data/fna.h"

#include <cstring>

#include <fmt/format.h>

#include "core/numeric.h"
#include "core/try.h"
#include "core/zlib.h"

namespace data::fna {

using core::CoreError;

namespace {

// The four magic bytes and three 32-bit words at offsets 4, 8 and 12 fill these 16 bytes, so the
// index starts right behind them.
constexpr std::size_t kHeader = 16;
// Index records: a font is at least its face count, a face its size, word and
// glyph count, a glyph its width, offset and length.
constexpr std::size_t kMinFont = 4;
constexpr std::size_t kMinFace = 12;
constexpr std::size_t kGlyphRecord = 10;

// Slots of the double-byte rows: 188 trail bytes per lead byte, after the 158
// single-byte slots (95 printable ASCII and 63 half-width katakana).
constexpr uint32_t kFirstDoubleSlot = 158;
// Trail bytes 0x40 to 0x7E give 63 slots and 0x80 to 0xFC give 125, which makes 188; 0x7F has no
// slot.
constexpr uint32_t kTrailsPerLead = 188;

}  // namespace

// The vector moves to its shared heap place first and the view is taken from there, so the view
// stays valid for as long as a copy of the owner exists.
SharedData SharedData::owned(std::vector<uint8_t> block) {
  auto owner = std::make_shared<const std::vector<uint8_t>>(std::move(block));
  return {owner, Bytes(*owner)};
}

bool matches(Bytes b) { return b.size() >= 4 && std::memcmp(b.data(), "FNA\0", 4) == 0; }

CoreResult<FnaLibrary> FnaLibrary::parse(SharedData data) {
  const Bytes b = data.bytes;
  if (b.size() < kHeader) return std::unexpected(CoreError::unexpected_eof(0, kHeader, b.size()));
  if (!matches(b)) return std::unexpected(CoreError::invalid_magic("FNA\\0", {b.begin(), b.begin() + 4}));
  FnaLibrary lib;
  lib.header_word1 = core::u32_at(b, 4);
  lib.header_word2 = core::u32_at(b, 8);
  lib.index_size = core::u32_at(b, 12);
  // The size check above keeps this subtraction from wrapping, so a huge index_size is rejected
  // here.
  if (b.size() - kHeader < lib.index_size)
    return std::unexpected(CoreError::unexpected_eof(kHeader, lib.index_size, b.size() - kHeader));
  Buffer index(b.subspan(kHeader, lib.index_size));
  const uint32_t fonts = TRY(index.read_u32());
  // The product is taken in 64 bits: 0x40000000 fonts times 4 would wrap to 0 in 32 bits and pass.
  // Checking first also bounds the reserve below by the index size.
  if (index.remaining() < uint64_t(fonts) * kMinFont)
    return std::unexpected(CoreError::format("fnl", fmt::format("nr_fonts {} exceeds index buffer", fonts)));
  lib.fonts.reserve(fonts);
  for (uint32_t i = 0; i < fonts; ++i) lib.fonts.push_back(TRY(parse_font(index)));
  // The whole file is kept, not only the index, because glyph offsets count from the start of the
  // file and decode_glyph reads through them later.
  lib.data = std::move(data);
  return lib;
}

// Fonts have no stored offsets: each one starts where the previous one ended. This call must
// therefore consume exactly one font and leave the shared cursor at the next.
CoreResult<FnaFont> FnaLibrary::parse_font(Buffer& index) {
  const uint32_t faces = TRY(index.read_u32());
  if (index.remaining() < uint64_t(faces) * kMinFace)
    return std::unexpected(CoreError::format("fnl", fmt::format("nr_faces {} exceeds index buffer", faces)));
  FnaFont font;
  font.faces.reserve(faces);
  for (uint32_t f = 0; f < faces; ++f) {
    FnaFace face;
    face.size = TRY(index.read_u32());
    face.face_word = TRY(index.read_u32());
    const uint32_t glyphs = TRY(index.read_u32());
    const uint64_t needed = uint64_t(glyphs) * kGlyphRecord;
    if (index.remaining() < needed)
      return std::unexpected(
          CoreError::unexpected_eof(index.pos(), static_cast<std::size_t>(needed), index.remaining()));
    face.glyphs.reserve(glyphs);
    for (uint32_t g = 0; g < glyphs; ++g) {
      FnaGlyph glyph;
      // The index stores no height per glyph. Copying the face's size here lets decode_glyph work
      // from the glyph alone, without its face.
      glyph.height = face.size;
      glyph.width = TRY(index.read_u16());
      glyph.offset = TRY(index.read_u32());
      glyph.length = TRY(index.read_u32());
      face.glyphs.push_back(glyph);
    }
    font.faces.push_back(std::move(face));
  }
  return font;
}

uint32_t glyph_slot(uint32_t code) {
  if (code >= 32 && code <= 126) return code - 32;
  // Code 161 gives slot 95, directly after the ASCII slots 0 to 94, and 223 gives 157, the last
  // one before the double-byte rows.
  if (code >= 161 && code <= 223) return code - 66;
  const uint32_t lead = code >> 8, trail = code & 0xFF;
  if (code > 0xFFFF || trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
  // Closes the gap at 0x7F: trail 0x7E gives 62, 0x80 gives 63 and 0xFC gives 187.
  const uint32_t d = trail < 0x80 ? trail - 0x40 : trail - 0x41;
  // For 0x889F the lead is 7 rows after 0x81 and the trail gives 94, so the slot is 158 + 188 * 7
  // + 94 = 1568.
  if (lead >= 0x81 && lead <= 0x9F) return kFirstDoubleSlot + kTrailsPerLead * (lead - 0x81) + d;
  // Leads 0x81 to 0x9F take up 31 rows, so 0xE0 continues with row 31, whose first slot is 5986.
  if (lead >= 0xE0 && lead <= 0xFC) return kFirstDoubleSlot + kTrailsPerLead * (lead - 0xE0 + 31) + d;
  return 0;
}

// A code without a slot is looked up as slot 0, so it yields the space glyph if the face has one.
// Nothing is returned when the face's table is too short or the slot is empty.
std::optional<FnaGlyph> find_glyph(const FnaFace& face, uint32_t code) {
  const uint32_t slot = glyph_slot(code);
  if (slot >= face.glyphs.size() || face.glyphs[slot].offset == 0) return std::nullopt;
  return face.glyphs[slot];
}

std::optional<GlyphBitmap> decode_glyph(const FnaLibrary& library, const FnaGlyph& glyph) {
  const Bytes file = library.data.bytes;
  if (glyph.offset == 0 || uint64_t(glyph.offset) + glyph.length > file.size()) return std::nullopt;
  if (!core::image_size_ok(glyph.width, glyph.height)) return std::nullopt;
  // Stored rows are padded to whole 32-bit words: a width of 24 takes 4 bytes and a width of 33
  // takes 8.
  const uint64_t row = (uint64_t(glyph.width) + 31) / 32 * 4;
  auto bits = core::zlib::inflate_exact(file.subspan(glyph.offset, glyph.length), row * glyph.height);
  if (!bits) return std::nullopt;
  GlyphBitmap out{glyph.width, glyph.height, std::vector<uint8_t>(uint64_t(glyph.width) * glyph.height)};
  for (uint32_t y = 0; y < glyph.height; ++y) {
    // Rows are stored bottom row first.
    const uint8_t* src = bits->data() + (glyph.height - 1 - y) * row;
    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 shifted right by 5.
    // The output has one byte per pixel and no row padding.
    for (uint32_t x = 0; x < glyph.width; ++x)
      out.coverage[uint64_t(y) * glyph.width + x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
  }
  return out;
}

}  // namespace data::fna
