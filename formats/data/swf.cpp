// SWF files: the AFF container, the file header, bit-packed records and the
// tag stream with the timeline tags.
#include "formats/data/swf.h"

#include <cstring>

#include <fmt/format.h>

#include "core/format_constants.h"
#include "core/try.h"
#include "core/zlib.h"

namespace data::swf {

using core::CoreError;

namespace {

// The AFF header: magic, version, file size and a second magic.
constexpr std::size_t kAffHeader = 16;
constexpr uint32_t kAffVersion = 1;
constexpr uint32_t kAffMagic2 = 1234;
// Only the start of the payload is scrambled.
constexpr std::size_t kAffScrambled = 64;

// Every failure raised directly by the SWF code carries the "swf" label; the AFF header check in
// parse_aff uses "aff" instead, so a message shows which layer refused the file.
CoreError swf_error(std::string message) { return CoreError::format("swf", std::move(message)); }

// The name is required, but the anchor byte after it is optional: a body that ends at the name's
// terminator leaves `anchor` false, and so does a byte other than 1.
CoreResult<SwfFrameLabel> parse_frame_label(Bytes body) {
  Buffer buf(body);
  SwfFrameLabel label;
  label.name = TRY(buf.read_cstring());
  if (auto anchor = buf.read_u8()) label.anchor = *anchor == 1;
  return label;
}

CoreResult<SwfSprite> parse_sprite(Bytes body, uint32_t depth) {
  // parse_sprite, parse_tags and decode_tag call each other in a cycle, so this test bounds the
  // recursion. Top-level tags have depth 0: the 64th nested sprite arrives with depth 63 and is
  // read, and a sprite inside it arrives with 64 and is refused.
  if (depth >= kMaxSpriteNesting)
    return std::unexpected(swf_error(fmt::format("DefineSprite nested deeper than {} levels", kMaxSpriteNesting)));
  Buffer buf(body);
  SwfSprite sprite;
  sprite.sprite_id = TRY(buf.read_u16());
  sprite.frame_count = TRY(buf.read_u16());
  sprite.tags = TRY(parse_tags(buf, depth + 1));
  return sprite;
}

CoreResult<SwfTag> decode_tag(uint16_t code, Bytes body, uint32_t depth) {
  switch (code) {
    case kEnd: return SwfTag{SwfEnd{}};
    case kShowFrame: return SwfTag{SwfShowFrame{}};
    // A body shorter than four bytes is not an error here; it gives flags of 0.
    case kFileAttributes: return SwfTag{SwfFileAttributes{body.size() >= 4 ? core::u32_at(body, 0) : 0}};
    case kSetBackgroundColor: {
      Buffer buf(body);
      SwfSetBackgroundColor c;
      c.r = TRY(buf.read_u8());
      c.g = TRY(buf.read_u8());
      c.b = TRY(buf.read_u8());
      return SwfTag{c};
    }
    case kDefineBitsLossless:
    case kDefineBitsLossless2: return SwfTag{TRY(parse_bits_lossless(body, code))};
    case kDefineShape:
    case kDefineShape2:
    case kDefineShape3: return SwfTag{TRY(parse_define_shape(body, code))};
    case kDefineSound: return SwfTag{TRY(parse_define_sound(body))};
    case kDefineSprite: return SwfTag{TRY(parse_sprite(body, depth))};
    case kDoAction: return SwfTag{SwfDoAction{TRY(parse_actions(body))}};
    case kPlaceObject2:
    case kPlaceObject3: return SwfTag{TRY(parse_place_object(body, code))};
    case kRemoveObject2: {
      Buffer buf(body);
      return SwfTag{SwfRemoveObject{TRY(buf.read_u16())}};
    }
    case kSoundStreamHead:
    case kSoundStreamHead2: return SwfTag{TRY(parse_sound_stream_head(body, code))};
    case kStartSound: return SwfTag{TRY(parse_start_sound(body))};
    case kFrameLabel: return SwfTag{TRY(parse_frame_label(body))};
    // The body is copied because `body` is only a view, and after a CWS or AFF file the buffer
    // behind it is gone once parsing returns.
    default: return SwfTag{SwfUnknown{code, {body.begin(), body.end()}}};
  }
}

}  // namespace

CoreResult<uint32_t> BitReader::read_bits(uint32_t n) {
  if (n == 0) return 0u;
  if (n > 32) return std::unexpected(swf_error(fmt::format("bit read width {} exceeds 32", n)));
  // The buffered byte alone can serve the request. With 5 bits left and n = 2, m_bits_left drops
  // to 3 and the shift by 3 brings the two wanted bits to the bottom, where the mask cuts off bits
  // already read.
  if (n <= m_bits_left) {
    m_bits_left -= n;
    return static_cast<uint32_t>((m_partial >> m_bits_left) & ((1u << n) - 1));
  }
  // The leftover bits become the top of the result, then whole bytes follow, then the high bits of
  // one last byte. With 3 bits left and n = 15, 12 are still wanted: one full byte, then the upper
  // 4 bits of the next, whose lower 4 stay buffered.
  uint64_t value = m_partial & ((1u << m_bits_left) - 1);
  uint32_t wanted = n - m_bits_left;
  m_bits_left = 0;
  while (wanted >= 8) {
    value = (value << 8) | TRY(m_cursor.read_u8());
    wanted -= 8;
  }
  if (wanted > 0) {
    const uint8_t byte = TRY(m_cursor.read_u8());
    value = (value << wanted) | (byte >> (8 - wanted));
    m_partial = byte;
    m_bits_left = 8 - wanted;
  }
  return static_cast<uint32_t>(value);
}

CoreResult<int32_t> BitReader::read_signed_bits(uint32_t n) {
  const uint32_t v = TRY(read_bits(n));
  // Width 0 has no sign bit to shift to, and a 32-bit value already has its sign in place.
  if (n == 0 || n >= 32) return static_cast<int32_t>(v);
  const uint32_t sign = 1u << (n - 1);
  // Extends the sign by flipping the sign bit and subtracting its weight: for n = 5, 31 becomes 15
  // and then -1, while 7 becomes 23 and then 7 again.
  return static_cast<int32_t>((v ^ sign) - sign);
}

CoreResult<SwfRect> read_rect(Buffer& cursor) {
  const uint8_t first = TRY(cursor.read_u8());
  // The first byte holds the 5-bit field width and the first 3 bits of x_min, so the reader starts
  // with those 3 bits pending. A first byte of 0x78 gives a width of 15.
  BitReader bits(cursor, 3, first);
  const uint32_t n = first >> 3;
  SwfRect r;
  r.x_min = TRY(bits.read_signed_bits(n));
  r.x_max = TRY(bits.read_signed_bits(n));
  r.y_min = TRY(bits.read_signed_bits(n));
  r.y_max = TRY(bits.read_signed_bits(n));
  return r;
}

// Scale and rotation are each preceded by a presence bit and keep their defaults when it is 0;
// translation is always read. Unused bits of the last byte vanish with the local BitReader, so the
// cursor is left on a whole byte for the next record.
CoreResult<SwfMatrix> read_matrix(Buffer& cursor) {
  BitReader bits(cursor);
  SwfMatrix m;
  if (TRY(bits.read_bits(1))) {
    const uint32_t n = TRY(bits.read_bits(5));
    m.scale_x = TRY(bits.read_signed_bits(n));
    m.scale_y = TRY(bits.read_signed_bits(n));
  }
  if (TRY(bits.read_bits(1))) {
    const uint32_t n = TRY(bits.read_bits(5));
    m.rotate_skew0 = TRY(bits.read_signed_bits(n));
    m.rotate_skew1 = TRY(bits.read_signed_bits(n));
  }
  const uint32_t n = TRY(bits.read_bits(5));
  m.translate_x = TRY(bits.read_signed_bits(n));
  m.translate_y = TRY(bits.read_signed_bits(n));
  return m;
}

CoreResult<SwfColorTransform> read_color_transform(Buffer& cursor) {
  BitReader bits(cursor);
  SwfColorTransform c;
  const bool has_add = TRY(bits.read_bits(1)) != 0;
  const bool has_mult = TRY(bits.read_bits(1)) != 0;
  const uint32_t n = TRY(bits.read_bits(4));
  // The add flag comes first in the record, but the multipliers are stored before the addends, so
  // these two blocks must keep this order. The 4-bit width is at most 15, so each value fits an
  // int16_t.
  if (has_mult)
    for (auto& v : c.mult) v = static_cast<int16_t>(TRY(bits.read_signed_bits(n)));
  if (has_add)
    for (auto& v : c.add) v = static_cast<int16_t>(TRY(bits.read_signed_bits(n)));
  return c;
}

bool is_aff(Bytes b) { return b.size() > 3 && std::memcmp(b.data(), "AFF\0", 4) == 0; }

bool matches(Bytes b) {
  return b.size() >= 3 && (std::memcmp(b.data(), "FWS", 3) == 0 || std::memcmp(b.data(), "CWS", 3) == 0);
}

CoreResult<SwfFile> parse_aff(Bytes b) {
  if (b.size() < kAffHeader || !is_aff(b))
    return std::unexpected(
        CoreError::invalid_magic("AFF\\0", {b.begin(), b.begin() + std::min<std::size_t>(b.size(), 4)}));
  const uint32_t version = core::u32_at(b, 4), size = core::u32_at(b, 8), magic2 = core::u32_at(b, 12);
  // The stored size counts the whole container, its 16 header bytes included.
  if (version != kAffVersion || size != b.size() || magic2 != kAffMagic2)
    return std::unexpected(CoreError::format(
        "aff",
        fmt::format("invalid AFF header (version={}, size={}/{}, magic2=0x{:x})", version, size, b.size(), magic2)));
  std::vector<uint8_t> payload(b.begin() + kAffHeader, b.end());
  const auto& key = core::format_constants::kAffPayloadKeyPlaceholder;
  // XOR with the repeating 16-byte key works in place, which is why the payload was copied out of
  // the read-only input first. A payload shorter than 64 bytes is processed to its end.
  for (std::size_t i = 0; i < std::min(kAffScrambled, payload.size()); ++i) payload[i] ^= key[i % 16];
  return parse(payload);
}

CoreResult<SwfFile> parse(Bytes b) {
  if (b.size() < 8) return std::unexpected(CoreError::unexpected_eof(0, 8, b.size()));
  std::vector<uint8_t> expanded;
  if (std::memcmp(b.data(), "CWS", 3) == 0) {
    const uint32_t length = core::u32_at(b, 4);
    // The declared length includes the 8 header bytes, which are not compressed; a smaller value
    // would wrap around in the subtraction below.
    if (length < 8) return std::unexpected(swf_error(fmt::format("invalid CWS uncompressed size {}", length)));
    // The inflate rule bounds the declared length before anything is reserved.
    std::vector<uint8_t> body = TRY(core::zlib::inflate_exact(b.subspan(8), length - 8));
    expanded.reserve(length);
    // Rebuilds the file as its uncompressed form: "F", then the original bytes 1 to 7 with the
    // rest of the signature, version and length. From here both kinds share one path, and
    // `expanded` must outlive `b`, which now views it.
    expanded.push_back('F');
    expanded.insert(expanded.end(), b.begin() + 1, b.begin() + 8);
    expanded.insert(expanded.end(), body.begin(), body.end());
    b = expanded;
  } else if (std::memcmp(b.data(), "FWS", 3) != 0) {
    return std::unexpected(CoreError::invalid_magic("FWS or CWS", {b.begin(), b.begin() + 3}));
  }
  SwfFile file;
  file.version = b[3];
  file.file_length = core::u32_at(b, 4);
  if (file.file_length != b.size())
    return std::unexpected(
        swf_error(fmt::format("SWF file_length mismatch: header={}, actual={}", file.file_length, b.size())));
  Buffer buf(b);
  buf.seek(8);
  file.frame_size = TRY(read_rect(buf));
  file.frame_rate = TRY(buf.read_u16());
  file.frame_count = TRY(buf.read_u16());
  file.tags = TRY(parse_tags(buf, 0));
  return file;
}

CoreResult<std::vector<SwfTag>> parse_tags(Buffer& cursor, uint32_t depth) {
  std::vector<SwfTag> tags;
  while (!cursor.at_end()) {
    if (cursor.remaining() == 1) return std::unexpected(CoreError::unexpected_eof(cursor.pos(), 2, 1));
    const uint16_t head = TRY(cursor.read_u16());
    // The upper 10 bits are the tag code and the lower 6 the body length: 0x0243 is code 9 with 3
    // bytes. A length field of 0x3F means that the real length follows as 32 bits.
    const uint16_t code = head >> 6;
    uint32_t length = head & 0x3F;
    if (length == 0x3F) length = TRY(cursor.read_u32());
    // Taking the whole body here moves the cursor to the next tag even when the decoder leaves
    // part of the body unread. An End tag is stored like the others and does not stop the loop.
    Bytes body = TRY(cursor.read_bytes(length));
    tags.push_back(TRY(decode_tag(code, body, depth)));
  }
  return tags;
}

}  // namespace data::swf
