// SWF records, tags, bitmaps, shapes and sounds assembled bit by bit in the
// test itself, so that the reader is checked against the file layout and not
// against the shared test writers (which could repeat a reader's mistake).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/buffer.h"
#include "core/zlib.h"
#include "formats/data/swf.h"
#include "testing/command.h"
#include "testing/temp_dir.h"
#include "tests/formats/data/data_test_util.h"

namespace swf_bytes_test {

namespace {

using ByteVec = std::vector<uint8_t>;
using data_test::msg;
using data_test::vs;
using namespace data::swf;

// Most significant bit first, the last byte padded with zero bits.
class Bits {
 public:
  // Appends the low n bits of value, highest first. Negative numbers go out in two's complement:
  // put(-3, 4) writes 1101. Calls run on without byte alignment, so put(1, 1).put(18, 5) gives
  // 110010 and the byte 0xC8.
  Bits& put(int64_t value, uint32_t n) {
    for (uint32_t i = n; i-- > 0;) {
      // A new zero byte is added when the first bit for it arrives. The padding therefore needs no
      // step of its own, and a record that fills its last byte gets no extra one.
      if (m_used == 0) m_out.push_back(0);
      if ((static_cast<uint64_t>(value) >> i) & 1) m_out.back() |= static_cast<uint8_t>(0x80 >> m_used);
      m_used = (m_used + 1) % 8;
    }
    return *this;
  }
  ByteVec bytes() const { return m_out; }

 private:
  ByteVec m_out;
  // Bits already taken in the last byte, 0 to 7. Zero means that the next bit starts a new byte.
  uint32_t m_used = 0;
};

ByteVec cat(std::initializer_list<ByteVec> parts) {
  ByteVec out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Little-endian, as are all whole-byte numbers in these tests. Bits above the lowest 16 are
// dropped.
ByteVec u16(uint32_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
ByteVec u32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
ByteVec cstr(std::string_view s) {
  ByteVec b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
ByteVec deflate(const ByteVec& raw) { return core::zlib::compress(raw, 6).value(); }

// A tag with the short length form (bodies under 63 bytes).
ByteVec tag(uint16_t code, const ByteVec& body) {
  // The code takes the upper ten bits and the length the lower six: tag(4, {1, 2}) starts with 4
  // << 6 | 2 = 0x0102, stored as 02 01. A length of 63 would mark the long form, hence the limit
  // on the body.
  return cat({u16(static_cast<uint32_t>(code) << 6 | static_cast<uint32_t>(body.size())), body});
}
// An uncompressed file: a zero-bit frame rectangle (one byte), rate, count, tags.
ByteVec fws(const ByteVec& tags) {
  // The zero byte holds a five-bit field width of 0, so the four rectangle fields take no bits.
  // The rate is 8.8 fixed point, 12 * 256 for 12 frames a second.
  ByteVec rest = cat({{0x00}, u16(12 * 256), u16(1), tags});
  // The declared length covers the whole file, including the 8 bytes of signature, version and
  // length.
  return cat({{'F', 'W', 'S', 9}, u32(static_cast<uint32_t>(8 + rest.size())), rest});
}
// Errors in tag framing are reported at file offsets, so the expected messages add to this value.
constexpr std::size_t kTagStart = 13;  // 8-byte header, 1-byte rectangle, rate and count

TEST(SwfBytes, BitRecordsByTheLayout) {
  // Rectangle: 15 bits per field, the count in the top bits of the first byte.
  ByteVec rect = Bits().put(15, 5).put(0, 15).put(12800, 15).put(-20, 15).put(9600, 15).bytes();
  // A byte beyond the record, to show that the reader stops at the record's end and does not take
  // what follows.
  rect.push_back(0xEE);
  core::Buffer rb(rect);
  EXPECT_EQ(read_rect(rb).value(), (SwfRect{0, 12800, -20, 9600}));
  // 5 + 4 * 15 = 65 bits, which round up to 9 bytes.
  EXPECT_EQ(rb.pos(), 9u);

  struct MatrixCase {
    const char* name;
    ByteVec bytes;
    SwfMatrix want;
    std::size_t length;
  };
  // A scale left out means 65536, which is 1.0 in 16.16 fixed point, but a scale present with zero
  // bits means 0. The lengths are the bits rounded up to bytes: the first matrix has 1 + 5 + 36 +
  // 1 + 5 + 6 + 5 + 12 = 71 bits, so 9 bytes.
  const MatrixCase matrices[] = {
      {"scale, rotation and translation",
       Bits().put(1, 1).put(18, 5).put(65536, 18).put(-65536, 18).put(1, 1).put(3, 5).put(-2, 3).put(1, 3)
           .put(6, 5).put(-20, 6).put(31, 6).bytes(),
       {65536, -65536, -2, 1, -20, 31}, 9},
      {"scale present with zero bits", Bits().put(1, 1).put(0, 5).put(0, 1).put(0, 5).bytes(), {0, 0, 0, 0, 0, 0}, 2},
      {"translation only", Bits().put(0, 1).put(0, 1).put(4, 5).put(-8, 4).put(7, 4).bytes(),
       {65536, 65536, 0, 0, -8, 7}, 2},
  };
  for (const auto& c : matrices) {
    SCOPED_TRACE(c.name);
    ByteVec b = c.bytes;
    b.push_back(0xEE);
    core::Buffer buf(b);
    EXPECT_EQ(read_matrix(buf).value(), c.want);
    // The position must be on the byte boundary after the matrix, leaving the 0xEE unread.
    EXPECT_EQ(buf.pos(), c.length);
  }

  struct TransformCase {
    const char* name;
    ByteVec bytes;
    SwfColorTransform want;
  };
  // In the expected values the added terms stand first and the multipliers second, the reverse of
  // the stored order. Missing multipliers default to 256, which is 1.0, while multipliers stored
  // with zero bits are 0.
  const TransformCase transforms[] = {
      // The add flag comes first, but the multipliers are stored first.
      {"both", Bits().put(1, 1).put(1, 1).put(10, 4).put(256, 10).put(-256, 10).put(128, 10).put(0, 10)
                   .put(-1, 10).put(2, 10).put(-3, 10).put(4, 10).bytes(),
       {{-1, 2, -3, 4}, {256, -256, 128, 0}}},
      {"add only", Bits().put(1, 1).put(0, 1).put(9, 4).put(-255, 9).put(255, 9).put(1, 9).put(-1, 9).bytes(),
       {{-255, 255, 1, -1}, {256, 256, 256, 256}}},
      {"multipliers of zero bits", Bits().put(0, 1).put(1, 1).put(0, 4).bytes(), {{0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  for (const auto& c : transforms) {
    SCOPED_TRACE(c.name);
    core::Buffer buf(c.bytes);
    EXPECT_EQ(read_color_transform(buf).value(), c.want);
    EXPECT_EQ(buf.pos(), c.bytes.size());
  }
}

TEST(SwfBytes, TagFramingAndSimpleTags) {
  // A compressed file keeps its version and declared length.
  ByteVec plain = fws(tag(kShowFrame, {}));
  // The first 8 bytes stay uncompressed and the rest is one zlib stream. The length field gives
  // the size of the uncompressed file, not of these bytes.
  ByteVec cws = cat({{'C', 'W', 'S', 6}, u32(static_cast<uint32_t>(plain.size())),
                     deflate(ByteVec(plain.begin() + 8, plain.end()))});
  auto c = parse(cws);
  ASSERT_TRUE(c) << c.error().message();
  // Version 6 comes from the new header, not the 9 in plain. The frame rate stays in its raw
  // fixed-point form.
  EXPECT_EQ(std::tuple(c->version, c->file_length, c->frame_rate, c->frame_count, c->tags.size()),
            std::tuple(6, static_cast<uint32_t>(plain.size()), 12 * 256, 1, 1u));

  // Six set length bits announce a 32-bit length. Here it is just 3, which the short form could
  // hold, and the reader must accept that too.
  ByteVec long_form = cat({u16(kSetBackgroundColor << 6 | 0x3F), u32(3), {7, 8, 9}});
  // The End tag at the front checks that reading goes on to the end of the data. The sprite
  // carries its own tag list after its id and frame count.
  ByteVec tags = cat({tag(kEnd, {}), tag(4, {1, 2}), tag(5, {3}), tag(19, {4}), tag(71, {}), tag(1023, {5, 6}),
                      long_form, tag(kEnd, {}), tag(kFileAttributes, {1, 2}),
                      tag(kFileAttributes, {1, 0, 0, 0x80, 9}), tag(kRemoveObject2, {5, 1}),
                      tag(kFrameLabel, cat({cstr("ab"), {2}})), tag(kFrameLabel, cat({cstr("ab"), cstr("cd")})),
                      tag(kFrameLabel, cat({cstr("xy"), {1, 7}})),
                      tag(kDefineSprite, cat({u16(7), u16(2), tag(kShowFrame, {}), tag(kEnd, {})}))});
  auto r = parse(fws(tags));
  ASSERT_TRUE(r) << r.error().message();
  // File attributes need four bytes: two give 0, and a fifth is ignored. After a label's zero
  // byte, a following 1 sets the flag; a 2 or the start of another string does not.
  const std::vector<SwfTag> want = {
      {SwfEnd{}},
      {SwfUnknown{4, {1, 2}}},
      {SwfUnknown{5, {3}}},
      {SwfUnknown{19, {4}}},
      {SwfUnknown{71, {}}},
      {SwfUnknown{1023, {5, 6}}},
      {SwfSetBackgroundColor{7, 8, 9}},
      {SwfEnd{}},
      {SwfFileAttributes{0}},
      {SwfFileAttributes{0x80000001u}},
      {SwfRemoveObject{0x105}},
      {SwfFrameLabel{vs("ab"), false}},
      {SwfFrameLabel{vs("ab"), false}},
      {SwfFrameLabel{vs("xy"), true}},
      {SwfSprite{7, 2, {{SwfShowFrame{}}, {SwfEnd{}}}}},
  };
  ASSERT_EQ(r->tags.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r->tags[i], want[i]) << i;

  // A file that ends right after its header is valid; no End tag is demanded.
  EXPECT_TRUE(parse(fws({}))->tags.empty());
  struct Case {
    const char* name;
    ByteVec tags;
    std::string message;
  };
  // Builds the text through the error type itself, so these cases check the three numbers and do
  // not depend on the wording.
  const auto at = [](std::size_t offset, std::size_t needed, std::size_t remaining) {
    return core::CoreError::unexpected_eof(offset, needed, remaining).message();
  };
  // Two origins are in play. A cut length or body counts from the file start: the tag header is at
  // 13, so its length field is at 15. A fault inside a complete body counts from that body's
  // start. In the sprite case, id and count take 4 bytes and the nested header at 4 has 1 of its 2
  // bytes.
  const Case cases[] = {
      {"long length cut", cat({u16(kSetBackgroundColor << 6 | 0x3F), {3, 0}}), at(kTagStart + 2, 4, 2)},
      {"body cut", cat({u16(kSetBackgroundColor << 6 | 3), {1, 2}}), at(kTagStart + 2, 3, 2)},
      {"colour byte missing, offset in the body", tag(kSetBackgroundColor, {1, 2}), at(2, 1, 0)},
      // A string without its zero byte reports the position where it starts.
      {"label without its zero byte", tag(kFrameLabel, {'a', 'b'}), at(0, 1, 0)},
      {"empty label", tag(kFrameLabel, {}), at(0, 1, 0)},
      {"removal cut", tag(kRemoveObject2, {1}), at(0, 2, 1)},
      {"broken tag inside a sprite", tag(kDefineSprite, cat({u16(1), u16(1), {0x40}})), at(4, 2, 1)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(msg(parse(fws(k.tags))), k.message);
  }
}

TEST(SwfBytes, PlaceObjectFieldsInOrder) {
  // 17 bits, so 3 bytes. The next field starts on a new byte, and a reader that failed to align
  // there would misread the colour transform.
  const ByteVec matrix = Bits().put(0, 1).put(0, 1).put(5, 5).put(-3, 5).put(9, 5).bytes();
  const SwfMatrix want_matrix{65536, 65536, 0, 0, -3, 9};
  const ByteVec transform = Bits().put(0, 1).put(1, 1).put(9, 4).put(1, 9).put(2, 9).put(3, 9).put(4, 9).bytes();
  const SwfColorTransform want_transform{{0, 0, 0, 0}, {1, 2, 3, 4}};

  // PlaceObject3 with every readable field: the class name comes before the character.
  auto p3 = parse_place_object(cat({u16(0x0E7E), u16(3), cstr("Cl"), u16(9), matrix, transform, u16(0x0102),
                                    cstr("nm"), u16(4), {5, 1}, {0xAA}}),
                               kPlaceObject3);
  ASSERT_TRUE(p3) << p3.error().message();
  SwfPlaceObject w3;
  w3.tag_code = 70;
  // Stored low byte first. Bits 1 to 6 announce character, matrix, colour transform, ratio, name
  // and clip depth; bits 9 to 11 announce blend mode, bitmap caching and class name. The 0xAA
  // after the last field is left unread.
  w3.flags = 0x0E7E;
  w3.depth = 3;
  w3.character_id = 9;
  w3.matrix = want_matrix;
  w3.color_transform = want_transform;
  w3.ratio = 0x0102;
  w3.name = vs("nm");
  w3.clip_depth = 4;
  w3.blend_mode = 5;
  w3.cache_as_bitmap = 1;
  w3.class_name = vs("Cl");
  EXPECT_EQ(*p3, w3);

  // PlaceObject2 reads one flag byte; its fields stop at the clip depth.
  auto p2 = parse_place_object(cat({{0x7F}, u16(2), u16(8), matrix, transform, u16(6), cstr("q"), u16(1), {9, 9}}),
                               kPlaceObject2);
  ASSERT_TRUE(p2) << p2.error().message();
  // Starts from w3 because matrix and colour transform are the same. Fields that PlaceObject2
  // lacks must be put back to their defaults below, or the comparison would ask for them.
  SwfPlaceObject w2 = w3;
  w2.tag_code = 26;
  w2.flags = 0x7F;
  w2.depth = 2;
  w2.character_id = 8;
  w2.ratio = 6;
  w2.name = vs("q");
  w2.clip_depth = 1;
  // The two 9 bytes at the end of the body are in the place of blend mode and caching, and must
  // not be taken for them.
  w2.blend_mode = 0;
  w2.cache_as_bitmap = 0;
  w2.class_name.reset();
  EXPECT_EQ(*p2, w2);

  // 0xFF is the accepted 0x7F plus bit 0x80. The message shows the whole flag value, not just the
  // refused bit.
  EXPECT_EQ(msg(parse_place_object(ByteVec{0xFF, 1, 0}, kPlaceObject2)),
            "Invalid format (swf): PlaceObject: unsupported flag 0xff");
  EXPECT_EQ(msg(parse_place_object(cat({u16(0x2180), u16(1)}), kPlaceObject3)),
            "Invalid format (swf): PlaceObject: unsupported flag 0x2180");
  // Flags and depth take 4 bytes, so the class name starts at 4. With its zero byte missing, the
  // error points to that start.
  EXPECT_EQ(msg(parse_place_object(cat({u16(0x0800), u16(1), {'a'}}), kPlaceObject3)),
            "Unexpected EOF at offset 4 (needed 1 bytes, remaining 0)");
}

TEST(SwfBytes, EveryPushValueAndAction) {
  // Each value is a type byte, 0 to 9 in order, followed by its data. Types 2 and 3 have none. The
  // boolean is stored as 2 to check that it reads as 1.
  const ByteVec values = cat({{0}, cstr("ab"), {1, 0x00, 0x00, 0xC0, 0x3F}, {2}, {3}, {4, 3}, {5, 2},
                              {6, 0x00, 0x00, 0xF0, 0x3F, 0x01, 0x00, 0x00, 0x00}, {7}, u32(static_cast<uint32_t>(-5)),
                              {8, 7}, {9, 0x34, 0x12}});
  const ByteVec pool = cat({u16(2), cstr("a"), cstr("bc")});
  const ByteVec body =
      cat({{0x00, 0x06, 0x07, 0x17, 0x3D, 0x0A}, {0x88}, u16(static_cast<uint32_t>(pool.size())), pool, {0x96},
           u16(static_cast<uint32_t>(values.size())), values, {0x81, 2, 0, 0xFE, 0xFF}, {0x00}});
  // Action codes below 0x80 are a single byte; from 0x80 on, a 16-bit length and that many bytes
  // follow. The leading 0x00 is an End action that must not stop the parser, so ten actions are
  // expected.
  auto acts = parse_actions(body);
  ASSERT_TRUE(acts) << acts.error().message();
  ASSERT_EQ(acts->size(), 10u);
  const SwfActionKind kinds[] = {SwfActionKind::End,         SwfActionKind::Play,  SwfActionKind::Stop,
                                 SwfActionKind::Pop,         SwfActionKind::CallFunction, SwfActionKind::Other,
                                 SwfActionKind::ConstantPool, SwfActionKind::Push, SwfActionKind::GotoFrame,
                                 SwfActionKind::End};
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ((*acts)[i].kind, kinds[i]) << i;
  // An action without a kind of its own keeps its code, so that it can still be told apart.
  EXPECT_EQ((*acts)[5].code, 0x0A);
  EXPECT_EQ((*acts)[6].constants, (std::vector<core::VexlonString>{vs("a"), vs("bc")}));
  // Frame numbers are unsigned: FE FF is 65534, not -2.
  EXPECT_EQ((*acts)[8].frame, 0xFFFE);
  const auto& v = (*acts)[7].values;
  ASSERT_EQ(v.size(), 10u);
  // The enumerators must keep the numeric values of the type bytes, as this cast relies on it.
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(v[i].kind, static_cast<SwfPushKind>(i)) << i;
  EXPECT_EQ(v[0].string, vs("ab"));
  EXPECT_EQ(v[1].number, 1.5);
  EXPECT_EQ(v[4].integer, 3);
  EXPECT_EQ(v[5].integer, 1);
  // High word first: 0x3FF00000'00000001 is the double just above 1.
  uint64_t bits = 0;
  // Compares the bit pattern, which shows at once whether the two 32-bit halves were swapped.
  std::memcpy(&bits, &v[6].number, 8);
  EXPECT_EQ(bits, 0x3FF0000000000001ull);
  EXPECT_EQ(v[7].integer, -5);
  EXPECT_EQ(v[8].integer, 7);
  EXPECT_EQ(v[9].integer, 0x1234);

  // The offset of a value cut short counts from the start of the tag body.
  EXPECT_EQ(msg(parse_actions(ByteVec{0x96, 3, 0, 7, 1, 2})),
            "Unexpected EOF at offset 4 (needed 4 bytes, remaining 2)");
  // A length follows this code and would allow a skip, yet the whole list is refused. The 0x0A
  // above was accepted as Other.
  EXPECT_EQ(msg(parse_actions(ByteVec{0x99, 2, 0, 0, 0})), "Invalid format (swf): unknown action 0x99");
  EXPECT_EQ(msg(parse_actions(ByteVec{0x96})), "Unexpected EOF at offset 1 (needed 2 bytes, remaining 0)");
}

TEST(SwfBytes, LosslessBitmapsByTheLayout) {
  // Writes the plain fields and then the zlib stream. The optional n is the colour table size
  // minus one, which belongs to format 3; the other formats go straight from the height to the
  // stream.
  auto bitmap = [](uint16_t code, uint8_t format, uint16_t w, uint16_t h, std::optional<uint8_t> n,
                   const ByteVec& raw) {
    ByteVec body = cat({u16(1), {format}, u16(w), u16(h)});
    if (n) body.push_back(*n);
    return parse_bits_lossless(cat({body, deflate(raw)}), code);
  };
  // Format 3, 3 x 2: index rows padded to 4 bytes; index 2 lies beyond the table.
  auto mapped = bitmap(kDefineBitsLossless, 3, 3, 2, 1, {10, 20, 30, 40, 50, 60, 0, 1, 2, 9, 1, 0, 0, 9});
  ASSERT_TRUE(mapped) << mapped.error().message();
  EXPECT_EQ(std::tuple(mapped->tag_code, mapped->character_id, mapped->width, mapped->height, mapped->format),
            std::tuple(20, 1, 3, 2, 3));
  // With n = 1 the first six bytes are two RGB colours. The rows are then 0 1 2 and 1 0 0, each
  // with a padding 9 that must not become a pixel. Index 2 has no colour and gives transparent
  // black instead of an error.
  EXPECT_EQ(mapped->rgba, (ByteVec{10, 20, 30, 255, 40, 50, 60, 255, 0,  0,  0,  0,
                                   40, 50, 60, 255, 10, 20, 30, 255, 10, 20, 30, 255}));
  // Five pixels wide: rows of 8 index bytes.
  auto wide = bitmap(kDefineBitsLossless2, 3, 5, 1, 0, {1, 2, 3, 4, 0, 0, 0, 0, 0, 7, 7, 7});
  // Code kDefineBitsLossless2 has four-byte colours. The three 7s pad the row from 5 to 8 bytes;
  // read as indices they would lie beyond the one-entry table.
  ASSERT_TRUE(wide) << wide.error().message();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(ByteVec(wide->rgba.begin() + 4 * i, wide->rgba.begin() + 4 * i + 4), (ByteVec{1, 2, 3, 4})) << i;
  // One index byte short of the padded rows.
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless2, 3, 5, 1, 0, {1, 2, 3, 4, 0, 0, 0, 0, 0, 7, 7})),
            "Zlib decompression failed");
  // Format 4, 1 x 2: rows of 4 bytes, big-endian 5-5-5 pixels.
  auto rgb15 = bitmap(kDefineBitsLossless, 4, 1, 2, std::nullopt, {0x00, 0x1F, 0xAA, 0xAA, 0x42, 0x10, 0xAA, 0xAA});
  ASSERT_TRUE(rgb15) << rgb15.error().message();
  // 5-bit values are spread over the full byte range: 31 becomes 255 and 16 becomes 132. A bare
  // shift by three would give 248 and 128. The AA bytes are row padding.
  EXPECT_EQ(rgb15->rgba, (ByteVec{0, 0, 255, 255, 132, 132, 132, 255}));
  // Format 5 of code 20: the first byte of each pixel is ignored and alpha is opaque.
  auto rgb32 = bitmap(kDefineBitsLossless, 5, 2, 1, std::nullopt, {9, 1, 2, 3, 0, 4, 5, 6});
  ASSERT_TRUE(rgb32) << rgb32.error().message();
  // The ignored bytes are 9 and 0. If the second were taken as alpha, that pixel would be
  // transparent.
  EXPECT_EQ(rgb32->rgba, (ByteVec{1, 2, 3, 255, 4, 5, 6, 255}));
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless2, 2, 1, 1, std::nullopt, {})),
            "Invalid format (swf): DefineBitsLossless: unsupported format 2");
}

TEST(SwfBytes, ShapesByTheLayout) {
  // Move-to, fill style 1, and the four straight edge forms, then stray bits.
  const auto records = [](uint32_t flags, uint32_t fill_bits, uint32_t index) {
    // Six bits open the style change: a type bit 0 and five flags, where 0x05 is move-to with fill
    // style 1 and 0x03 move-to with fill style 0. Each edge stores its bit width minus 2, so a
    // stored 1 means 3-bit deltas. The forms are diagonal, vertical, horizontal and diagonal
    // again; six zero bits then end the shape.
    return Bits()
        .put(flags, 6)
        .put(4, 5).put(-3, 4).put(2, 4)
        .put(index, fill_bits)
        .put(3, 2).put(1, 4).put(1, 1).put(3, 3).put(-2, 3)
        .put(3, 2).put(0, 4).put(0, 1).put(1, 1).put(-1, 2)
        .put(3, 2).put(2, 4).put(0, 1).put(0, 1).put(5, 4)
        .put(3, 2).put(0, 4).put(1, 1).put(1, 2).put(-2, 2)
        .put(0, 6)
        .put(0x7F, 7)
        .bytes();
  };
  const ByteVec bounds = Bits().put(8, 5).put(0, 8).put(100, 8).put(-10, 8).put(50, 8).bytes();
  // No scale, no rotation and a translation of zero bits take 7 bits, padded to one byte.
  const ByteVec no_matrix = {0x00};
  const SwfRect want_bounds{0, 100, -10, 50};

  // DefineShape2: 0xFF then a 16-bit count; a smoothed repeating bitmap.
  auto s2 = parse_define_shape(cat({u16(11), bounds, {0xFF}, u16(1), {0x40}, u16(7), no_matrix, {0x00}, {0x10},
                                    records(0x05, 1, 1), {0xFF}}),
                               kDefineShape2);
  ASSERT_TRUE(s2) << s2.error().message();
  // After the fill styles come a line style count of 0 and the byte 0x10, which gives one bit to
  // fill indices and none to line indices. Type 0x40 repeats and smooths, hence the true.
  EXPECT_EQ(std::tuple(s2->tag_code, s2->shape_id, s2->bounds, s2->fill), std::tuple(22, 11, want_bounds,
                                                                                      SwfFillStyle{{}, 7, true}));
  // DefineShape3: a four-byte solid colour first, then a clipped smoothed bitmap
  // chosen through fill style 0 with a two-bit index.
  auto s3 = parse_define_shape(cat({u16(12), bounds, {0xFF}, u16(2), {0x00, 1, 2, 3, 4}, {0x41}, u16(8), no_matrix,
                                    {0x00}, {0x20}, records(0x03, 2, 2)}),
                               kDefineShape3);
  ASSERT_TRUE(s3) << s3.error().message();
  // Indices count from 1, so 2 selects the bitmap after the solid colour. Its id 8 is found only
  // if the colour is read as four bytes; with three, all later fields would shift by one.
  EXPECT_EQ(s3->fill, (SwfFillStyle{{}, 8, true}));
  // DefineShape: a three-byte solid colour, then an unsmoothed repeating bitmap.
  auto s1 = parse_define_shape(cat({u16(13), bounds, {2}, {0x00, 1, 2, 3}, {0x42}, u16(9), no_matrix, {0x00},
                                    {0x20}, records(0x03, 2, 2)}),
                               kDefineShape);
  ASSERT_TRUE(s1) << s1.error().message();
  // Here the same place holds a three-byte colour, and type 0x42 differs from 0x40 in being
  // unsmoothed.
  EXPECT_EQ(s1->fill, (SwfFillStyle{{}, 9, false}));
  // The solid fill alone is the fill style with the reserved bitmap id.
  auto solid = parse_define_shape(cat({u16(14), bounds, {1}, {0x00, 1, 2, 3}, {0x00}, {0x10}, records(0x05, 1, 1)}),
                                  kDefineShape);
  ASSERT_TRUE(solid) << solid.error().message();
  EXPECT_EQ(solid->fill, (SwfFillStyle{{}, kSolidFill, false}));
  // The line style count has the same extended form: 0xFF, then a 16-bit 0.
  auto ext_lines = parse_define_shape(
      cat({u16(15), bounds, {1}, {0x00, 1, 2, 3}, {0xFF}, u16(0), {0x10}, records(0x05, 1, 1)}), kDefineShape2);
  ASSERT_TRUE(ext_lines) << ext_lines.error().message();
  EXPECT_EQ(ext_lines->fill, (SwfFillStyle{{}, kSolidFill, false}));
  // The same bytes under the older tag code: there 0xFF is a plain count of 255 line styles, which
  // is refused, as no extended form exists.
  EXPECT_EQ(msg(parse_define_shape(cat({u16(15), bounds, {1}, {0x00, 1, 2, 3}, {0xFF}, u16(0), {0x10},
                                        records(0x05, 1, 1)}),
                                   kDefineShape)),
            "Invalid format (swf): DefineShape: line styles are not supported");
  EXPECT_EQ(msg(parse_define_shape(cat({u16(1), bounds, {1}, {0x13}}), kDefineShape)),
            "Invalid format (swf): unsupported fill style 0x13");
  // Flag 0x08 selects a line style and has no move-to or fill style, so the record does not match
  // the one outline form that is read.
  EXPECT_EQ(msg(parse_define_shape(cat({u16(1), bounds, {1}, {0x00, 1, 2, 3}, {0x00}, {0x10}, records(0x08, 1, 1)}),
                                   kDefineShape)),
            "Invalid format (swf): DefineShape: unexpected shape structure");
}

TEST(SwfBytes, SoundTagsByTheLayout) {
  // 0x3A splits into format 3 (four bits), rate index 2 for 22050 Hz (two bits), 16-bit samples
  // and mono (one bit each).
  auto sound = parse_define_sound(cat({u16(3), {0x3A}, u32(2), {1, 2, 3, 4}}));
  ASSERT_TRUE(sound);
  EXPECT_EQ(std::tuple(sound->sound_id, sound->format, sound->sound_format, sound->sample_count, sound->data),
            std::tuple(3, 3, SwfSoundFormat{22050, 16, 1}, 2u, ByteVec{1, 2, 3, 4}));
  // 0x21 is format 2, rate index 0 for 5512 Hz, 8-bit samples and stereo. No data behind the
  // sample count is valid.
  auto stereo8 = parse_define_sound(cat({u16(3), {0x21}, u32(0)}));
  ASSERT_TRUE(stereo8);
  EXPECT_EQ(std::tuple(stereo8->format, stereo8->sound_format), std::tuple(2, SwfSoundFormat{5512, 8, 2}));
  EXPECT_EQ(msg(parse_define_sound(ByteVec{3, 0})), "Unexpected EOF at offset 2 (needed 1 bytes, remaining 0)");

  // Flag bits 0 to 3 announce the in point, out point, loop count and envelope, stored in that
  // order. The envelope starts with a one-byte count, and each point has a 32-bit position and two
  // 16-bit levels.
  auto start = parse_start_sound(
      cat({u16(4), {0x3F}, u32(0x11223344), u32(5), u16(7), {2}, u32(10), u16(1), u16(2), u32(20), u16(3), u16(4)}));
  ASSERT_TRUE(start) << start.error().message();
  EXPECT_EQ(*start, (SwfStartSound{4, 0x3F, 0x11223344, 5, 7, {{10, 1, 2}, {20, 3, 4}}}));
  auto out_only = parse_start_sound(cat({u16(4), {0x22}, u32(9)}));
  ASSERT_TRUE(out_only);
  // Fields whose flag bits are clear read as 0, and the out point follows the flags directly.
  EXPECT_EQ(*out_only, (SwfStartSound{4, 0x22, 0, 9, 0, {}}));
  EXPECT_EQ(msg(parse_start_sound(cat({u16(4), {0x80}}))), "Invalid format (swf): StartSound: unsupported flag 0x80");
  EXPECT_EQ(msg(parse_start_sound(cat({u16(4), {0x04}, {1}}))),
            "Unexpected EOF at offset 3 (needed 2 bytes, remaining 1)");

  struct HeadCase {
    ByteVec body;
    SwfStreamHead want;
  };
  // 0x06 means 11025 Hz, 16-bit, mono. 0x2F adds compression 2 in its high nibble to 44100 Hz,
  // 16-bit, stereo. The last, signed value is read for compression 2 when two bytes remain. One
  // byte left gives 0 and no error, and with compression 3 the bytes FD FF are not read at all.
  const HeadCase heads[] = {
      // The reserved high nibble of byte 0 is skipped.
      {cat({{0xF6, 0x2F}, u16(0x480), u16(static_cast<uint16_t>(-3))}),
       {kSoundStreamHead2, {11025, 16, 1}, 2, {44100, 16, 2}, 0x480, -3}},
      {cat({{0x06, 0x2F}, u16(1), {0xFD}}), {kSoundStreamHead2, {11025, 16, 1}, 2, {44100, 16, 2}, 1, 0}},
      {cat({{0x06, 0x3F}, u16(1), u16(0xFFFD)}), {kSoundStreamHead2, {11025, 16, 1}, 3, {44100, 16, 2}, 1, 0}},
  };
  for (const auto& h : heads) {
    auto r = parse_sound_stream_head(h.body, kSoundStreamHead2);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, h.want);
  }
}

TEST(SwfBytes, WavExportByteForByte) {
  SwfSound mono8{1, kSoundUncompressedLe, {22050, 8, 1}, 3, {0x80, 0x00, 0xFF}};
  // 39 is the 36 header bytes that follow the size field plus 3 sample bytes. The second 22050 is
  // the byte rate: one channel of one byte per sample.
  ByteVec want = cat({{'R', 'I', 'F', 'F'}, u32(39), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}, u32(16), u16(1), u16(1),
                      u32(22050), u32(22050), u16(1), u16(8), {'d', 'a', 't', 'a'}, u32(3), {0x80, 0x00, 0xFF}});
  EXPECT_EQ(sound_to_wav(mono8).value(), want);
  // The export takes uncompressed little-endian sound; each of these other formats must fail with
  // its number in the message and not produce a file of wrong samples.
  for (uint8_t format : {0, 1, 2, 6}) {
    SwfSound s = mono8;
    s.format = format;
    EXPECT_EQ(msg(sound_to_wav(s)),
              "Invalid format (swf): unsupported SWF sound format " + std::to_string(format) + " for WAV export");
  }
}

// ffmpeg decodes the written files back to exactly the samples stored.
TEST(SwfBytes, FfmpegDecodesTheWrittenSamples) {
  // A machine without ffmpeg skips the test instead of failing it.
  if (!testing_support::run_command("command -v ffmpeg >/dev/null 2>&1").ok()) GTEST_SKIP() << "ffmpeg is not installed";
  testing_support::TempDir dir;
  struct Case {
    SwfSoundFormat format;
    const char* raw;  // ffmpeg's raw sample format of the same layout
  };
  for (const Case& c : {Case{{44100, 16, 2}, "s16le"}, Case{{11025, 8, 1}, "u8"}, Case{{5512, 16, 1}, "s16le"}}) {
    SCOPED_TRACE(c.raw);
    // 1200 bytes hold whole frames in each case: 300 of 4 bytes, 1200 of 1 byte or 600 of 2 bytes.
    // A leftover partial frame could not come back unchanged.
    ByteVec samples(4 * 300);
    // The step 37 is odd, so any 256 bytes in a row contain each byte value once, and lost,
    // swapped or shifted bytes show up.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 37 + 11);
    // The sample count is 0 on purpose of the check: the WAV length has to come from the data
    // itself.
    SwfSound s{1, kSoundUncompressedLe, c.format, 0, samples};
    auto wav = dir.write("in.wav", sound_to_wav(s).value());
    auto out = dir.path() / "out.raw";
    // The directory serves all three cases, and ffmpeg does not overwrite an existing output
    // without being told to. A leftover file could also pass for a new result.
    std::filesystem::remove(out);
    auto run = testing_support::run_command("ffmpeg -v error -i '" + wav.string() + "' -f " + c.raw +
                                            " -acodec pcm_" + c.raw + " '" + out.string() + "' 2>&1");
    ASSERT_TRUE(run.ok()) << run.out;
    EXPECT_EQ(testing_support::read_file(out), samples);
    // Raw samples carry no rate or channel count, so a wrong header could still decode to the
    // right bytes. These two fields are therefore read back separately.
    auto probe = testing_support::run_command(
        "ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" + wav.string() + "'");
    EXPECT_EQ(probe.out, std::to_string(c.format.sample_rate) + "," + std::to_string(c.format.channels) + "\n");
  }
}

}  // namespace

}  // namespace swf_bytes_test
