// SWF and AFF files: round trips of every decoded tag in plain, compressed and
// wrapped files, the container and bit-reader rules, the timeline tags,
// actions, bitmaps, shapes and the sprite nesting limit.
#include <gtest/gtest.h>

#include <cstring>

#include "core/zlib.h"
#include "formats/data/swf.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"
#include "tests/formats/data/data_test_util.h"

namespace swf_test {

namespace {

using namespace testing_support;
using data_test::msg;
using data_test::vs;
using namespace data::swf;

// Sets the kind and the code byte and leaves the operands at their defaults; callers fill in
// frame, constants or values afterwards.
SwfAction action(SwfActionKind kind, uint8_t code) {
  SwfAction a;
  a.kind = kind;
  a.code = code;
  return a;
}

// Float and Double use number. Integer, Register, Boolean and the two constant kinds share
// integer, as a value, a register number, 0 or 1, or a pool index.
SwfPushValue push(SwfPushKind kind, double number = 0, int32_t integer = 0, std::string_view s = {}) {
  SwfPushValue v;
  v.kind = kind;
  v.number = number;
  v.integer = integer;
  v.string = vs(s);
  return v;
}

// Every tag kind the reader decodes, with the optional parts present and absent.
std::vector<SwfTag> every_tag() {
  // The round trip compares this list as a whole and the truncation test cuts its encoding, so a
  // tag added here is covered by both. Values must be what the reader returns, not merely what the
  // writer accepts.
  std::vector<SwfTag> tags;
  tags.push_back({SwfFileAttributes{0x19}});
  tags.push_back({SwfSetBackgroundColor{10, 20, 30}});
  SwfBitmap argb{kDefineBitsLossless2, 1, 2, 2, 5, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  // The alpha bytes have to be 255: the reader ignores the stored first byte for this tag code and
  // fills in 255, so another value would not survive the round trip.
  SwfBitmap xrgb{kDefineBitsLossless, 2, 1, 2, 5, {1, 2, 3, 255, 5, 6, 7, 255}};
  tags.push_back({argb});
  tags.push_back({xrgb});
  // Scales are 16.16 fixed point, 65536 being 1.0, so these are 20 and -3. Negative values in
  // several members exercise the sign extension of the bit fields.
  SwfMatrix m{20 * 65536, -3 * 65536, 100, -200, 2000, -40};
  tags.push_back({SwfShape{kDefineShape, 3, {0, 400, 0, 300}, {m, 1, true}}});
  tags.push_back({SwfShape{kDefineShape2, 4, {-20, 20, -10, 10}, {SwfMatrix{}, 2, false}}});
  tags.push_back({SwfShape{kDefineShape3, 5, {0, 20, 0, 20}, {}}});
  tags.push_back({SwfSound{7, kSoundUncompressedLe, {44100, 16, 2}, 2, {1, 2, 3, 4, 5, 6, 7, 8}}});
  tags.push_back({SwfSound{8, kSoundMp3, {11025, 8, 1}, 100, {}}});
  SwfPlaceObject plain;
  plain.flags = kHasCharacter | kHasMatrix;
  plain.depth = 3;
  plain.character_id = 3;
  plain.matrix = m;
  SwfPlaceObject all;
  // Each flag raised here, apart from kMove, announces a member that is filled in below. A member
  // set without its flag would not be read back.
  all.tag_code = kPlaceObject3;
  all.flags = kMove | kHasCharacter | kHasMatrix | kHasColorTransform | kHasRatio | kHasName | kHasClipDepth |
              kHasBlendMode | kHasCacheAsBitmap | kHasClassName;
  all.depth = 9;
  all.character_id = 4;
  all.matrix = SwfMatrix{65536, 65536, 0, 0, -5, 5};
  all.color_transform = {{-10, 20, 0, 5}, {128, 256, 512, 256}};
  all.ratio = 77;
  all.name = vs("inst");
  all.clip_depth = 12;
  all.blend_mode = 3;
  all.cache_as_bitmap = 1;
  all.class_name = vs("Klass");
  // The frame counts match the tags: one SwfShowFrame in inner, two in outer. Placing inner inside
  // outer sends the reader through its nested path.
  SwfSprite inner{11, 1, {{plain}, {SwfShowFrame{}}, {SwfEnd{}}}};
  SwfSprite outer{12, 2, {{SwfSprite(inner)}, {SwfRemoveObject{3}}, {SwfShowFrame{}}, {SwfShowFrame{}}, {SwfEnd{}}}};
  tags.push_back({outer});
  tags.push_back({all});
  SwfAction pool = action(SwfActionKind::ConstantPool, 0x88);
  pool.constants = {vs("a"), vs(""), vs("gotoAndPlay")};
  SwfAction goto_frame = action(SwfActionKind::GotoFrame, 0x81);
  // 513 is 0x0201; with its two bytes swapped it would read as 258, so a byte order mistake cannot
  // pass.
  goto_frame.frame = 513;
  SwfAction pushes = action(SwfActionKind::Push, 0x96);
  // 1.5 and -2.25 are exact in binary, so they compare equal after the round trip. -70000 needs
  // more than 16 bits and 300 more than 8, which catches operands read too narrow.
  pushes.values = {
      push(SwfPushKind::String, 0, 0, "txt"), push(SwfPushKind::Float, 1.5),         push(SwfPushKind::Null),
      push(SwfPushKind::Undefined),           push(SwfPushKind::Register, 0, 3),     push(SwfPushKind::Boolean, 0, 1),
      push(SwfPushKind::Double, -2.25),       push(SwfPushKind::Integer, 0, -70000), push(SwfPushKind::Constant8, 0, 2),
      push(SwfPushKind::Constant16, 0, 300)};
  SwfAction other = action(SwfActionKind::Other, 0x0A);
  // The Stop after End must come back as well: an End action does not finish the list, the end of
  // the tag body does.
  tags.push_back(
      {SwfDoAction{{pool, goto_frame, pushes, action(SwfActionKind::Play, 0x06), action(SwfActionKind::Stop, 0x07),
                    action(SwfActionKind::Pop, 0x17), action(SwfActionKind::CallFunction, 0x3D), other,
                    action(SwfActionKind::End, 0x00), action(SwfActionKind::Stop, 0x07)}}});
  // This stream is not MP3, so its latency has to be 0; the MP3 one below it carries -12.
  tags.push_back({SwfStreamHead{kSoundStreamHead, {22050, 16, 2}, 3, {22050, 16, 2}, 1470, 0}});
  tags.push_back({SwfStreamHead{kSoundStreamHead2, {44100, 16, 1}, kSoundMp3, {11025, 8, 1}, 576, -12}});
  // 0x3F raises the six low flag bits, so the in point, out point, loop count and envelope are all
  // stored. The next tag has none of them.
  tags.push_back({SwfStartSound{7, 0x3F, 10, 2000, 3, {{0, 32768, 0}, {44100, 0, 32768}}}});
  tags.push_back({SwfStartSound{8, kSyncStop, 0, 0, 0, {}}});
  tags.push_back({SwfFrameLabel{vs("intro"), true}});
  tags.push_back({SwfFrameLabel{vs("loop"), false}});
  // Tags without a decoder keep their code and raw body; the second checks that an empty body is
  // kept too.
  tags.push_back({SwfUnknown{19, {1, 2, 3}}});
  tags.push_back({SwfUnknown{71, {}}});
  tags.push_back({SwfShowFrame{}});
  tags.push_back({SwfEnd{}});
  return tags;
}

TEST(SwfFile, RoundTripsEveryTagPlainCompressedAndWrapped) {
  SwfFile model;
  model.tags = every_tag();
  // The negative edge makes the rectangle's signed fields count.
  model.frame_size = {0, 16000, -20, 12000};
  // The rate is 8.8 fixed point, so 30 * 256 is 30 frames per second.
  model.frame_rate = 30 * 256;
  model.frame_count = 2;
  model.version = 8;
  for (bool compressed : {false, true}) {
    ByteVec file = swf_file(model, compressed);
    // The header states the uncompressed length even when the body is compressed. The compressed
    // pass therefore takes the size of the plain file, not that of the bytes it parses.
    model.file_length =
        compressed ? static_cast<uint32_t>(swf_file(model, false).size()) : static_cast<uint32_t>(file.size());
    auto read = parse(file);
    ASSERT_TRUE(read) << read.error().message();
    EXPECT_EQ(*read, model);
    // The wrapper must be transparent for both kinds of file: the same model comes out,
    // file_length included.
    auto wrapped = parse_aff(aff_file(file));
    ASSERT_TRUE(wrapped) << wrapped.error().message();
    EXPECT_EQ(*wrapped, model);
  }
}

TEST(SwfFile, AffContainer) {
  const ByteVec swf = swf_file(swf_tags({{SwfShowFrame{}}, {SwfEnd{}}}));
  ByteVec aff = aff_file(swf);
  // Only the first 64 payload bytes are scrambled.
  ByteVec big_tags = swf_tags({{SwfUnknown{77, ByteVec(200, 0xAB)}}});
  // The 200-byte tag pushes the file past 64 bytes, which leaves a tail to compare.
  ByteVec big = swf_file(big_tags);
  ByteVec big_aff = aff_file(big);
  // The payload starts after the 16-byte AFF header. A difference in the first 64 bytes and
  // equality after them pin down where the scrambling stops.
  EXPECT_NE(0, std::memcmp(big_aff.data() + 16, big.data(), 64));
  EXPECT_EQ(0, std::memcmp(big_aff.data() + 16 + 64, big.data() + 64, big.size() - 64));
  EXPECT_TRUE(parse_aff(big_aff));
  // This file is shorter than the scrambled range, so unscrambling has to stop at the end of the
  // payload. The assertion guards that premise should the writer's output grow.
  ASSERT_LT(swf.size(), 64u);
  EXPECT_TRUE(parse_aff(aff));

  // Writes the magic and three little-endian words, 16 bytes in all, then pads with zeros to
  // length. Size and length are separate so that a case can make them disagree.
  auto header = [](uint32_t version, uint32_t size, uint32_t magic2, std::size_t length) {
    ByteVec b = {'A', 'F', 'F', 0};
    for (uint32_t v : {version, size, magic2})
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    b.resize(length, 0);
    return b;
  };
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  // Four backslashes in these literals are two in the message. The 15-byte case has the right
  // magic but too short a header, and it gets the magic error. The first case passes the header
  // checks, so its offset 0 counts within the payload.
  std::vector<Case> cases = {
      {"16 bytes, empty payload", header(1, 16, 1234, 16), "Unexpected EOF at offset 0 (needed 8 bytes, remaining 0)"},
      {"3 bytes", {'A', 'F', 'F'}, "Invalid magic: expected \"AFF\\\\0\", got [65, 70, 70]"},
      {"15 bytes", ByteVec(aff.begin(), aff.begin() + 15), "Invalid magic: expected \"AFF\\\\0\", got [65, 70, 70, 0]"},
      {"wrong magic",
       [&] {
         ByteVec b = aff;
         b[3] = 1;
         return b;
       }(),
       "Invalid magic: expected \"AFF\\\\0\", got [65, 70, 70, 1]"},
      {"size one short", header(1, 99, 1234, 100),
       "Invalid format (aff): invalid AFF header (version=1, size=99/100, magic2=0x4d2)"},
      {"version 2", header(2, 100, 1234, 100),
       "Invalid format (aff): invalid AFF header (version=2, size=100/100, magic2=0x4d2)"},
      {"second magic", header(1, 100, 0xABC, 100),
       "Invalid format (aff): invalid AFF header (version=1, size=100/100, magic2=0xabc)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(parse_aff(c.file)), c.message);
  }
  // All four bytes count, the zero included; three are not enough.
  EXPECT_TRUE(is_aff(ByteVec{'A', 'F', 'F', 0}));
  EXPECT_FALSE(is_aff(ByteVec{'A', 'F', 'F'}));
}

TEST(SwfFile, HeaderAndTagStream) {
  // End comes first on purpose: the reader goes on to the end of the data and returns the tag
  // behind it.
  const ByteVec tags = swf_tags({{SwfEnd{}}, {SwfShowFrame{}}});
  const ByteVec fws = swf_file(tags);
  auto both = parse(fws);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->tags.size(), 2u);
  EXPECT_TRUE(both->tags[0].get<SwfEnd>());
  EXPECT_TRUE(both->tags[1].get<SwfShowFrame>());

  ByteVec longer = fws;
  longer.push_back(0);
  ByteVec stray = tags;
  stray.push_back(0);
  ByteVec cws = swf_file(tags, true);
  ByteVec cws_short = cws, cws_long = cws;
  // Bytes 4 to 7 hold the declared length, which sets how much the body must inflate to. One more
  // or one less than the real size fails, so the match is exact.
  put_u32(cws_short, 4, core::u32_at(cws, 4) + 1);
  put_u32(cws_long, 4, core::u32_at(cws, 4) - 1);
  ByteVec cws_huge = cws;
  // A huge declared size ends in the ordinary decompression error, as the small body cannot fill
  // it.
  put_u32(cws_huge, 4, 0xFFFFFFFF);
  ByteVec cws_tiny = cws;
  // 7 is less than the 8 header bytes the length includes, so no body size can be derived from it.
  // It gets a message of its own instead of wrapping around.
  put_u32(cws_tiny, 4, 7);
  ByteVec bad_sig = fws;
  bad_sig[0] = 'G';
  // Without tags the file ends in a 2-byte rate and a 2-byte frame count. Dropping 3 bytes leaves
  // half of the rate. The length is then patched, or the length check would fail before the rate
  // is reached.
  ByteVec cut_rate = swf_file(ByteVec{});
  cut_rate.resize(cut_rate.size() - 3);
  put_u32(cut_rate, 4, static_cast<uint32_t>(cut_rate.size()));
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  // The extra byte is appended after framing, so the header length disagrees. The stray byte is
  // framed with the tags, so the length agrees and the failure comes from reading a 2-byte tag
  // header.
  std::vector<Case> cases = {
      {"7 bytes", ByteVec(fws.begin(), fws.begin() + 7), "Unexpected EOF at offset 0 (needed 8 bytes, remaining 7)"},
      {"signature", bad_sig, "Invalid magic: expected \"FWS or CWS\", got [71, 87, 83]"},
      {"one extra byte", longer,
       "Invalid format (swf): SWF file_length mismatch: header=" + std::to_string(fws.size()) +
           ", actual=" + std::to_string(longer.size())},
      {"stray byte after the last tag", swf_file(stray),
       "Unexpected EOF at offset " + std::to_string(fws.size()) + " (needed 2 bytes, remaining 1)"},
      {"CWS inflating short", cws_short, "Zlib decompression failed"},
      {"CWS inflating long", cws_long, "Zlib decompression failed"},
      {"CWS declaring 4 GiB", cws_huge, "Zlib decompression failed"},
      {"CWS declaring 7 bytes", cws_tiny, "Invalid format (swf): invalid CWS uncompressed size 7"},
      {"cut in the frame rate", cut_rate, "Unexpected EOF at offset 17 (needed 2 bytes, remaining 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(parse(c.file)), c.message);
  }
  // A long length of 0 is an empty body.
  ByteVec empty_long = swf_tag(77, {}, true);
  auto r = parse(swf_file(empty_long));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tags[0], (SwfTag{SwfUnknown{77, {}}}));
}

TEST(SwfFile, BitReader) {
  // The top five bits of 0xF8 are all ones, which sign-extends to -1.
  ByteVec ones = {0xF8};
  core::Buffer b(ones);
  BitReader bits(b);
  EXPECT_EQ(bits.read_signed_bits(5).value(), -1);
  // 32 is the widest read allowed, the one where a shift by the full width would be undefined.
  ByteVec all = {0xFF, 0xFF, 0xFF, 0xFF};
  core::Buffer b32(all);
  BitReader bits32(b32);
  EXPECT_EQ(static_cast<uint32_t>(bits32.read_signed_bits(32).value()), 0xFFFFFFFFu);
  // The buffer is used up by now, so a zero-width read must succeed without touching it. The width
  // 33 is likewise refused before the end of the data is noticed.
  EXPECT_EQ(bits32.read_bits(0).value(), 0u);
  EXPECT_EQ(msg(bits32.read_bits(33)), "Invalid format (swf): bit read width 33 exceeds 32");
  EXPECT_EQ(msg(bits32.read_bits(1)), "Unexpected EOF at offset 4 (needed 1 bytes, remaining 0)");
  // Fields cross byte boundaries most significant bit first.
  ByteVec mixed = {0b10110011, 0b01011100};
  core::Buffer bm(mixed);
  BitReader r(bm);
  EXPECT_EQ(r.read_bits(3).value(), 0b101u);
  EXPECT_EQ(r.read_bits(7).value(), 0b1001101u);
  EXPECT_EQ(r.read_signed_bits(6).value(), 0b011100 - 0);
  // A rectangle with no bits per field is one byte.
  ByteVec zero = {0x00, 0xAA};
  core::Buffer bz(zero);
  EXPECT_EQ(read_rect(bz).value(), SwfRect{});
  EXPECT_EQ(bz.pos(), 1u);
}

TEST(SwfFile, PlacementAndTimelineTags) {
  // PlaceObject2 with a character and a matrix.
  SwfMatrix m{65536, 65536, 0, 0, 40, -60};
  // 0x06 is the character and matrix flags, followed by depth 3 and character 9 as 16-bit values.
  ByteVec body = {0x06, 3, 0, 9, 0};
  ByteVec mb = swf_matrix(m);
  body.insert(body.end(), mb.begin(), mb.end());
  auto p = parse_place_object(body, kPlaceObject2);
  ASSERT_TRUE(p);
  EXPECT_EQ(std::tuple(p->depth, p->character_id, p->matrix), std::tuple(3, 9, m));
  // A part whose flag is absent stays at its default.
  EXPECT_EQ(p->color_transform, SwfColorTransform{});
  // 0x86 adds the unsupported bit 0x80 to the valid 0x06; the message prints the whole flag value,
  // not the single bit. PlaceObject3 has two flag bytes, low first, so 0x00, 0x01 below is 0x100.
  EXPECT_EQ(msg(parse_place_object(ByteVec{0x86, 3, 0}, kPlaceObject2)),
            "Invalid format (swf): PlaceObject: unsupported flag 0x86");
  EXPECT_EQ(msg(parse_place_object(ByteVec{0x00, 0x01, 3, 0}, kPlaceObject3)),
            "Invalid format (swf): PlaceObject: unsupported flag 0x100");
  EXPECT_EQ(msg(parse_place_object(ByteVec{}, kPlaceObject2)),
            "Unexpected EOF at offset 0 (needed 1 bytes, remaining 0)");
  // PlaceObject3: image and character without the class-name flag still read a class name.
  ByteVec p3 = {0x02, 0x10, 1, 0, 'C', 0, 5, 0};
  auto placed = parse_place_object(p3, kPlaceObject3);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->class_name->view(), "C");
  EXPECT_EQ(placed->character_id, 5);
  // The visibility flag is not read and not an error.
  ByteVec visible = {0x00, 0x20, 1, 0, 1, 0xFF};
  EXPECT_TRUE(parse_place_object(visible, kPlaceObject3));

  // Sprites whose body is cut inside the frame count.
  EXPECT_EQ(msg(parse(swf_file(swf_tag(kDefineSprite, {1, 0, 2})))),
            "Unexpected EOF at offset 2 (needed 2 bytes, remaining 1)");
  // Frame labels and their anchor byte.
  for (auto [tail, anchor] :
       std::initializer_list<std::pair<ByteVec, bool>>{{{0, 1}, true}, {{0, 0}, false}, {{0}, false}}) {
    // The tail holds the string's zero byte and then perhaps an anchor byte. A missing anchor byte
    // means the same as 0.
    ByteVec label = {'h', 'e', 'l', 'l', 'o'};
    label.insert(label.end(), tail.begin(), tail.end());
    auto r = parse(swf_file(swf_tag(kFrameLabel, label)));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r->tags[0].get<SwfFrameLabel>(), (SwfFrameLabel{vs("hello"), anchor}));
  }
  EXPECT_EQ(msg(parse(swf_file(swf_tag(kFrameLabel, {'a'})))),
            "Unexpected EOF at offset 0 (needed 1 bytes, remaining 0)");
  // Background colour, file attributes and object removal with short bodies.
  EXPECT_EQ(msg(parse(swf_file(swf_tag(kSetBackgroundColor, {1, 2})))),
            "Unexpected EOF at offset 2 (needed 1 bytes, remaining 0)");
  // A FileAttributes body of 3 bytes instead of 4 gives flags 0 and no error, unlike the short
  // background colour above.
  auto attrs = parse(swf_file(swf_tag(kFileAttributes, {1, 2, 3})));
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->tags[0].get<SwfFileAttributes>()->flags, 0u);
}

TEST(SwfFile, Actions) {
  // Codes below 0x80 are a single byte. From 0x80 on a 16-bit length and that many data bytes
  // follow, as in the next case: code, length 2, frame 5.
  auto acts = parse_actions(ByteVec{0x07, 0x00});
  ASSERT_TRUE(acts);
  EXPECT_EQ(*acts, (std::vector<SwfAction>{action(SwfActionKind::Stop, 7), action(SwfActionKind::End, 0)}));
  auto go = parse_actions(ByteVec{0x81, 0x02, 0x00, 0x05, 0x00});
  ASSERT_TRUE(go);
  EXPECT_EQ((*go)[0].frame, 5);
  // Length 9 is the type byte 6 and a double. The double is stored high word first, each word
  // little-endian: 0x3FF00000 and then 0 make 1.0.
  auto d = parse_actions(ByteVec{0x96, 9, 0, 6, 0x00, 0x00, 0xF0, 0x3F, 0x00, 0x00, 0x00, 0x00});
  ASSERT_TRUE(d);
  EXPECT_EQ((*d)[0].values[0].number, 1.0);
  EXPECT_EQ(msg(parse_actions(ByteVec{0x96, 1, 0, 10})), "Invalid format (swf): ActionPush: unsupported value type 10");
  EXPECT_EQ(msg(parse_actions(ByteVec{0x8C, 0, 0})), "Invalid format (swf): unknown action 0x8c");
  // An unlisted code without data is kept as Other with its code, while the unknown 0x8C above is
  // an error.
  auto other = parse_actions(ByteVec{0x0A});
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)[0], action(SwfActionKind::Other, 0x0A));
  EXPECT_TRUE(parse_actions(ByteVec{})->empty());
  // Data cut short: the offset counts from the start of the tag body, the
  // bytes remaining up to the end of the action's own data.
  const struct {
    const char* what;
    ByteVec body;
    const char* message;
  } cut[] = {
      {"length cut", {0x81, 1}, "Unexpected EOF at offset 1 (needed 2 bytes, remaining 1)"},
      {"data longer than the body", {0x81, 4, 0, 1}, "Unexpected EOF at offset 3 (needed 4 bytes, remaining 1)"},
      {"frame of one byte", {0x81, 1, 0, 5}, "Unexpected EOF at offset 3 (needed 2 bytes, remaining 1)"},
      {"frame of one byte after another action",
       {0x07, 0x81, 1, 0, 5, 0x07},
       "Unexpected EOF at offset 4 (needed 2 bytes, remaining 1)"},
      {"string without its zero byte",
       {0x96, 2, 0, 0, 'a'},
       "Unexpected EOF at offset 4 (needed 1 bytes, remaining 0)"},
      {"double cut in its second word",
       {0x96, 8, 0, 6, 0, 0, 0xF0, 0x3F, 0, 0, 0},
       "Unexpected EOF at offset 8 (needed 4 bytes, remaining 3)"},
      // A constant pool declaring more strings than it holds ends at its data.
      {"pool shorter than its count",
       {0x88, 2, 0, 0xFF, 0xFF},
       "Unexpected EOF at offset 5 (needed 1 bytes, remaining 0)"},
      {"pool count cut", {0x88, 1, 0, 2, 0x07}, "Unexpected EOF at offset 3 (needed 2 bytes, remaining 1)"},
  };
  // In the case after another action, Stop is at 0, the code at 1, the length at 2 and the data at
  // 4. One byte remains, although a further Stop follows in the body. In the cut double, the type
  // is at 3 and the first word at 4, so the second fails at 8 with 3 bytes left.
  for (const auto& c : cut) EXPECT_EQ(msg(parse_actions(c.body)), c.message) << c.what;
}

TEST(SwfFile, SpritesNestWithinTheLimit) {
  // Builds from the inside out: a lone SwfShowFrame is wrapped depth times in a sprite with id 1
  // and one frame. depth therefore counts the sprites, not the innermost tag.
  auto nested = [](int depth) {
    ByteVec tags = swf_tags({{SwfShowFrame{}}});
    for (int i = 0; i < depth; ++i) {
      ByteVec body = {1, 0, 1, 0};
      body.insert(body.end(), tags.begin(), tags.end());
      tags = swf_tag(kDefineSprite, body);
    }
    return swf_file(tags);
  };
  auto ok = parse(nested(64));
  ASSERT_TRUE(ok) << ok.error().message();
  // Follows the first tag of each sprite down; get returns null at the SwfShowFrame, which ends
  // the walk.
  const SwfTag* t = &ok->tags[0];
  int depth = 0;
  while (auto* s = t->get<SwfSprite>()) {
    t = &s->tags[0];
    ++depth;
  }
  EXPECT_EQ(depth, 64);
  // 64 is accepted and 65 is the first refused. The 2000 levels below give the same message, so
  // the recursion ends at the limit and does not depend on the stack.
  EXPECT_EQ(msg(parse(nested(65))), "Invalid format (swf): DefineSprite nested deeper than 64 levels");
  EXPECT_EQ(msg(parse(nested(2000))), "Invalid format (swf): DefineSprite nested deeper than 64 levels");
}

TEST(SwfFile, LosslessBitmaps) {
  // raw is the pixel data before compression. last is the table size byte of format 3, holding the
  // number of colours minus one: 0 for one colour, 1 for two.
  auto bitmap = [](uint16_t code, uint8_t format, uint16_t w, uint16_t h, const ByteVec& raw,
                   std::optional<uint8_t> last = std::nullopt) {
    return parse_bits_lossless(swf_bitmap_body(1, format, w, h, raw, last), code);
  };
  // Format 3, one colour: index 0 takes the table, index 1 stays transparent.
  auto mapped = bitmap(kDefineBitsLossless, 3, 1, 1, {10, 20, 30, 0, 9, 9, 9}, 0);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->rgba, (ByteVec{10, 20, 30, 255}));
  auto outside = bitmap(kDefineBitsLossless, 3, 1, 1, {10, 20, 30, 1, 9, 9, 9}, 0);
  EXPECT_EQ(outside->rgba, (ByteVec{0, 0, 0, 0}));
  // Code 36 has four-byte table entries with their own alpha. The indices 1, 0 pick the second
  // colour and then the first.
  auto mapped2 = bitmap(kDefineBitsLossless2, 3, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0, 0}, 1);
  EXPECT_EQ(mapped2->rgba, (ByteVec{5, 6, 7, 8, 1, 2, 3, 4}));
  // The row lacks its padding: 4 bytes inflate where 3 + 4 are needed, which is an error even
  // though the index itself is there.
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless, 3, 1, 1, {10, 20, 30, 0}, 0)), "Zlib decompression failed");
  // Format 4, 3 x 2: rows of 8 bytes; 0x7FFF is white and 0x7C00 pure red.
  ByteVec rgb15 = {0x7F, 0xFF, 0x7C, 0x00, 0x00, 0x1F, 0, 0, 0x03, 0xE0, 0x00, 0x00, 0x42, 0x10, 0, 0};
  // Three pixels take 6 bytes and the row is padded to 8. Pixels are big-endian with five bits per
  // channel, widened so that 31 becomes 255; 0x4210 has 16 in each channel, which gives 132 and
  // not 128.
  auto rgb = bitmap(kDefineBitsLossless, 4, 3, 2, rgb15);
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->rgba, (ByteVec{255, 255, 255, 255, 255, 0, 0, 255, 0,   0,   255, 255,
                                0,   255, 0,   255, 0,   0, 0, 255, 132, 132, 132, 255}));
  // Format 4 exists for the code 20 tag only; the same data under code 36 is refused.
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless2, 4, 3, 2, rgb15)),
            "Invalid format (swf): DefineBitsLossless: unsupported format 4");
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless, 6, 1, 1, {})),
            "Invalid format (swf): DefineBitsLossless: unsupported format 6");
  // Format 5: A, R, G, B in code 36; the first byte is ignored in code 20.
  EXPECT_EQ(bitmap(kDefineBitsLossless2, 5, 1, 1, {0x80, 0x10, 0x20, 0x30})->rgba, (ByteVec{0x10, 0x20, 0x30, 0x80}));
  EXPECT_EQ(bitmap(kDefineBitsLossless, 5, 1, 1, {0x80, 0x10, 0x20, 0x30})->rgba, (ByteVec{0x10, 0x20, 0x30, 0xFF}));
  // Sizes beyond the image limit (64 Mpx in all) are refused before anything
  // is inflated; a side past 16384 alone is a bitmap like another.
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless2, 5, 65535, 1100, {})),
            "Invalid format (swf): DefineBitsLossless: bitmap 65535x1100 is too large");
  // The data is empty, so a decompression error shows that the size check was passed.
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless2, 5, 20000, 1, {})), "Zlib decompression failed");
  // 8192 x 8192 is 67108864 pixels, exactly the limit, and still allowed; 65535 x 1100 above is
  // 72088500 and is not.
  EXPECT_EQ(msg(bitmap(kDefineBitsLossless2, 5, 8192, 8192, {})), "Zlib decompression failed");
  EXPECT_EQ(msg(parse_bits_lossless(ByteVec{1, 0, 5, 1}, kDefineBitsLossless)),
            "Unexpected EOF at offset 3 (needed 2 bytes, remaining 1)");
}

TEST(SwfFile, Shapes) {
  const SwfRect bounds{0, 200, 0, 100};
  const ByteVec solid3 = {0x00, 1, 2, 3};
  // DefineShape3 colours have an alpha byte, the older tags' do not. The wrong length would shift
  // all that follows in the shape.
  const ByteVec solid4 = {0x00, 1, 2, 3, 4};
  // The defaults describe a shape the reader accepts: fill 1, four straight edges, no line styles.
  // Flags 0x03 are a move and the first fill slot. The failing cases below depart from this one
  // step at a time.
  auto shape = [&](uint16_t code, const ByteVec& fills, uint16_t count, uint32_t index = 1, int edges = 4,
                   uint32_t flags = 0x03, uint8_t lines = 0, bool curved = false) {
    return parse_define_shape(swf_shape_body(code, 9, bounds, fills, count, index, edges, flags, lines, curved), code);
  };
  auto s32 = shape(kDefineShape3, solid4, 1);
  ASSERT_TRUE(s32) << s32.error().message();
  // A solid fill reads back as the default style, so its colour is checked for length but not
  // kept.
  EXPECT_EQ(s32->fill, SwfFillStyle{});
  EXPECT_EQ(s32->bounds, bounds);
  // The second of two fills, a clipped bitmap that is not smoothed.
  ByteVec two = solid3;
  SwfMatrix m{65536 * 2, 65536 * 2, 0, 0, 10, 20};
  ByteVec bitmap_fill = swf_bitmap_fill(0x43, 6, m);
  two.insert(two.end(), bitmap_fill.begin(), bitmap_fill.end());
  // Flags 0x05 choose the other fill slot, which is accepted as well. Index 2 proves that the
  // solid style before the bitmap was stepped over correctly.
  auto second = shape(kDefineShape2, two, 2, 2, 4, 0x05);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->fill, (SwfFillStyle{m, 6, false}));
  // A count of 0xFF in DefineShape is 255 styles, not an extended count.
  ByteVec many;
  for (int i = 0; i < 255; ++i) many.insert(many.end(), solid3.begin(), solid3.end());
  // Index 255 names the last style, so the whole array has to be walked and the index field must
  // be 8 bits wide.
  auto s255 = shape(kDefineShape, many, 255, 255);
  ASSERT_TRUE(s255) << s255.error().message();
  struct Case {
    const char* name;
    core::CoreResult<SwfShape> result;
    std::string message;
  };
  // The shapes are parsed while this table is built; the loop below just compares messages. 0x07
  // sets both fill slots and 0x01 neither, and exactly one is required. Indices count from 1, so 0
  // and 2 are both outside a list of one.
  std::vector<Case> cases = {
      {"gradient fill", shape(kDefineShape, {0x10, 0}, 1), "Invalid format (swf): unsupported fill style 0x10"},
      {"line styles", shape(kDefineShape, solid3, 1, 1, 4, 0x03, 1),
       "Invalid format (swf): DefineShape: line styles are not supported"},
      {"curved edge", shape(kDefineShape, solid3, 1, 1, 4, 0x03, 0, true),
       "Invalid format (swf): DefineShape: expected straight edge record"},
      {"five edges", shape(kDefineShape, solid3, 1, 1, 5),
       "Invalid format (swf): DefineShape: expected EndShapeRecord"},
      {"three edges", shape(kDefineShape, solid3, 1, 1, 3),
       "Invalid format (swf): DefineShape: expected straight edge record"},
      {"no flags", shape(kDefineShape, solid3, 1, 1, 4, 0),
       "Invalid format (swf): DefineShape: unexpected shape structure"},
      {"new styles", shape(kDefineShape, solid3, 1, 1, 4, 0x13),
       "Invalid format (swf): DefineShape: unexpected shape structure"},
      {"both fills", shape(kDefineShape, solid3, 1, 1, 4, 0x07),
       "Invalid format (swf): DefineShape: unexpected fill style flags"},
      {"no fill", shape(kDefineShape, solid3, 1, 1, 4, 0x01),
       "Invalid format (swf): DefineShape: unexpected fill style flags"},
      {"fill index 0", shape(kDefineShape, solid3, 1, 0),
       "Invalid format (swf): DefineShape: invalid fill style index 0"},
      {"fill index 2 of 1", shape(kDefineShape, solid3, 1, 2),
       "Invalid format (swf): DefineShape: invalid fill style index 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(c.result), c.message);
  }
}

}  // namespace

namespace {

TEST(SwfFile, EveryTruncationOfTheTagStreamFailsCleanly) {
  // Each cut stream is framed as a whole file, so the reader meets the cut
  // inside a tag header or body rather than at the length check.
  const ByteVec tags = swf_tags(every_tag());
  // n stops short of the full size, since the complete stream would parse to all tags and fail the
  // check below.
  for (std::size_t n = 0; n < tags.size(); ++n) {
    auto r = parse(swf_file(ByteVec(tags.begin(), tags.begin() + n)));
    // A cut that falls between two top-level tags leaves a valid, shorter file, so success is
    // allowed with fewer tags. n = 0 is such a case, with no tags at all.
    if (r) {
      EXPECT_LT(r->tags.size(), every_tag().size()) << n;
    } else {
      // Any other cut has to be reported as an early end of data; a different error would mean
      // that the reader misread a partial field.
      EXPECT_EQ(r.error().kind, core::CoreError::Kind::UnexpectedEof) << n << ": " << r.error().message();
    }
  }
  // Here the finished file is cut and its header length is not adjusted, so no prefix may parse,
  // from the empty one to the one that lacks a single byte.
  const ByteVec file = swf_file(tags, true);
  for (std::size_t n = 0; n < file.size(); ++n) EXPECT_FALSE(parse(core::Bytes(file.data(), n))) << n;
}

}  // namespace

}  // namespace swf_test
