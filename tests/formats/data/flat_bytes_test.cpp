// FLAT payloads assembled field by field in the test itself: element records,
// timeline lists, script keys, library entries, emitters and region lists, so
// that the reader is checked against the file layout and not against the
// shared test writers.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "core/buffer.h"
#include "core/zlib.h"
#include "formats/data/flat.h"
#include "tests/formats/data/data_test_util.h"

namespace flat_bytes_test {

namespace {

using ByteVec = std::vector<uint8_t>;
using data_test::vs;
using namespace data::flat;

class Out {
 public:
  // Writes the lowest byte first by shifting, so the result does not depend on the byte order of
  // the machine. The other number writers go through here, and each writer returns the object so
  // that calls can be chained.
  Out& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Out& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  Out& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
  // Adds no padding. A caller that writes a string afterwards must first bring the length back to
  // a multiple of 4 itself.
  Out& raw(const ByteVec& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  // A FLAT string written at a position that is a multiple of 4.
  Out& str(std::string_view s) {
    // The stored length excludes the padding, and an empty string is just its length of 0. The
    // fill depends on the total length of the buffer, which is why the start must be aligned:
    // "img" takes 4 + 3 + 1 = 8 bytes. The filler 0xCC would be visible if a reader took it for
    // text.
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    while (b.size() % 4) b.push_back(0xCC);
    return *this;
  }
  ByteVec b;
};

// One element record whose fields all differ, and the element it must give.
std::pair<ByteVec, FlatElement> element(int32_t v, int32_t seed) {
  // The bytes and the expected element are built side by side, so their order here is the file
  // layout. A record takes 92 bytes below version 8, 96 at version 8 and 100 from version 9 on.
  Out o;
  FlatElement e;
  e.x = static_cast<float>(seed + 1);
  e.y = static_cast<float>(-(seed + 2));
  // From version 5 the position is stored as floats, and the added half shows that they are not
  // read as integers. With seed 3, x is 4.5 there and 4 below version 5, where only whole numbers
  // can be stored.
  if (v >= 5) {
    e.x += 0.5f;
    o.f32(e.x).f32(e.y);
  } else {
    o.i32(static_cast<int32_t>(e.x)).i32(static_cast<int32_t>(e.y));
  }
  e.scale_x = 1.25f;
  e.scale_y = 0.75f;
  e.rotate_x = 10;
  e.rotate_y = 20;
  e.rotate_z = 30;
  o.f32(e.scale_x).f32(e.scale_y).f32(e.rotate_x).f32(e.rotate_y).f32(e.rotate_z);
  // The seed goes into these values, so records of different seeds differ and a list read in the
  // wrong order is noticed.
  for (int i = 0; i < 12; ++i) {
    e.values[static_cast<std::size_t>(i)] = seed * 100 + i;
    o.i32(e.values[static_cast<std::size_t>(i)]);
  }
  // Below version 9 the number is not stored and must read as 0. It stands before the origin,
  // while the number added in version 8 stands after it, so the order in the file is not the order
  // of the versions.
  e.value_v9 = 0;
  if (v >= 9) {
    e.value_v9 = 909;
    o.i32(909);
  }
  e.origin_x = -7;
  e.origin_y = 8;
  o.i32(-7).i32(8);
  // Unlike the number of version 9, this one must read as 1 when the version does not store it.
  e.value_v8 = 1;
  if (v >= 8) {
    e.value_v8 = 808;
    o.i32(808);
  }
  e.flip_y = true;
  e.flip_x = false;
  // The vertical flip comes first. It is stored as 2 to show that any nonzero number counts as
  // true, not only 1.
  o.i32(2).i32(0);
  return {o.b, e};
}

TEST(FlatBytes, ElementRecordFieldsByVersion) {
  // The versions stand on both sides of each change in the layout: 4 and 5 for the position, 7 and
  // 8 for the first added number, and 8 and 9 for the second.
  for (int32_t v : {0, 4, 5, 7, 8, 9, 15}) {
    SCOPED_TRACE(v);
    auto [bytes, want] = element(v, 3);
    EXPECT_EQ(bytes.size(), element_size(v));
    // One byte more than the record needs is supplied, so the position check can tell a reader
    // that stops at the end of the record from one that takes all the data.
    bytes.push_back(0xEE);
    core::Buffer buf(bytes);
    auto e = read_element(buf, v);
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(*e, want);
    EXPECT_EQ(buf.pos(), bytes.size() - 1);
  }
}

TEST(FlatBytes, TimelineListsAndKeyframes) {
  // v = 14: three of ten records fit; the list goes on with the bytes after them.
  {
    Out o;
    // The timeline announces 10 frames but only three records follow. After them come the 36 bytes
    // of the second timeline, 336 bytes in all, and at 100 bytes per record three whole ones fit.
    // The reader must then continue right behind the third record.
    o.u32(2).str("a").str("").u32(3).i32(5).i32(10);
    std::vector<FlatElement> want;
    for (int i = 0; i < 3; ++i) {
      auto [b, e] = element(14, i);
      o.raw(b);
      want.push_back(e);
    }
    o.str("keys").str("second").u32(5).i32(1).i32(2).u32(0);
    auto [list, complete] = read_timeline_list(core::Buffer(o.b), 14);
    EXPECT_TRUE(complete);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::tuple(list[0].name, list[0].second_name, list[0].kind, list[0].start_frame, list[0].frame_count),
              std::tuple(vs("a"), vs(""), 3u, 5, 10));
    EXPECT_EQ(list[0].frames, want);
    EXPECT_EQ(std::tuple(list[1].name, list[1].second_name, list[1].kind), std::tuple(vs("keys"), vs("second"), 5u));
    EXPECT_TRUE(list[1].keys.empty());
  }
  // v = 15: a frame's count is cut to the records that remain.
  {
    auto [b0, e0] = element(15, 0);
    auto [b1, e1] = element(15, 1);
    Out o;
    // In version 15 each frame has its own element count. The second frame claims 5 elements while
    // one record is left, so it gets that one and the timeline still counts as complete.
    o.u32(1).str("t").str("s").u32(3).i32(0).i32(2).u32(1).raw(b0).u32(5).raw(b1);
    auto [list, complete] = read_timeline_list(core::Buffer(o.b), 15);
    EXPECT_TRUE(complete);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].frame_lists, (std::vector<std::vector<FlatElement>>{{e0}, {e1}}));
    EXPECT_TRUE(list[0].frames.empty());
  }
  // v = 15 with a frame whose element count is missing drops the timeline.
  {
    auto [b0, e0] = element(15, 0);
    Out o;
    // Two frames are announced, and the data ends after the first one. A missing count, unlike a
    // count that is too large, makes the list incomplete and drops the whole timeline, including
    // the frame already read.
    o.u32(2).str("ok").str("").u32(3).i32(0).i32(0).str("cut").str("").u32(3).i32(0).i32(2).u32(1).raw(b0);
    auto [list, complete] = read_timeline_list(core::Buffer(o.b), 15);
    EXPECT_FALSE(complete);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, vs("ok"));
  }
  // A negative frame count reads no records; a script-key timeline whose data
  // ends before its key count has no keys.
  {
    Out o;
    o.u32(2).str("n").str("").u32(3).i32(0).i32(-4).str("k").str("").u32(5).i32(0).i32(1);
    auto [list, complete] = read_timeline_list(core::Buffer(o.b), 3);
    EXPECT_TRUE(complete);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].frames.empty());
    EXPECT_TRUE(list[1].keys.empty());
  }
  // Another kind ends the list, keeping what came before it.
  {
    Out o;
    // The kind 4 of the second timeline ends the list before the third one that the count promises
    // is looked for. The first timeline remains, and the flag reports that the list is incomplete.
    o.u32(3).str("k").str("").u32(5).i32(0).i32(1).u32(0).str("bad").str("").u32(4).i32(0).i32(0);
    auto [list, complete] = read_timeline_list(core::Buffer(o.b), 3);
    EXPECT_FALSE(complete);
    ASSERT_EQ(list.size(), 1u);
  }
  // From version 4 the list is one zlib stream after its inflated size.
  {
    Out inner;
    inner.u32(1).str("z").str("").u32(5).i32(0).i32(1).u32(0);
    Out o;
    o.u32(static_cast<uint32_t>(inner.b.size())).raw(core::zlib::compress(inner.b, 6).value());
    auto [list, complete] = read_timelines(core::Buffer(o.b), 4);
    EXPECT_TRUE(complete);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, vs("z"));
    // Version 3 reads the same bytes without compression. Comparing both results shows that the
    // version changes only the wrapping, not the list inside.
    auto [plain, plain_complete] = read_timelines(core::Buffer(inner.b), 3);
    EXPECT_TRUE(plain_complete);
    EXPECT_EQ(plain, list);
    Out wrong_size;
    // An inflated size that is one too large leaves nothing to read, so the result is an empty
    // list marked as incomplete.
    wrong_size.u32(static_cast<uint32_t>(inner.b.size() + 1)).raw(core::zlib::compress(inner.b, 6).value());
    auto [none, none_complete] = read_timelines(core::Buffer(wrong_size.b), 4);
    EXPECT_FALSE(none_complete);
    EXPECT_TRUE(none.empty());
  }
}

TEST(FlatBytes, ScriptKeyOperations) {
  Out o;
  // Each key is a frame followed by operations up to a 0: 1 is a jump with its target, 2 a stop
  // and 3 a label. Frame 12 has two labels and the later one, "bb", stays. Frame 3 has only the
  // closing 0, so it has no label and its target is -1.
  o.u32(2).i32(12).u32(3).str("a").u32(1).i32(40).u32(3).str("bb").u32(2).u32(0).i32(3).u32(0);
  core::Buffer buf(o.b);
  auto keys = read_script_keys(buf);
  ASSERT_TRUE(keys) << keys.error().message();
  ASSERT_EQ(keys->size(), 2u);
  EXPECT_EQ((*keys)[0], (FlatScriptKey{vs("bb"), 12, 40, true, true}));
  EXPECT_EQ((*keys)[1], (FlatScriptKey{std::nullopt, 3, -1, false, false}));

  struct Bad {
    const char* name;
    ByteVec bytes;
  };
  // A key whose operations do not reach their closing 0 is an error for the whole call, with no
  // partial list. The jump and the stop are complete in themselves here, but the next operation
  // code is missing after them.
  const Bad bad[] = {
      {"frame without operations", Out().u32(1).i32(5).b},
      {"jump without the code after it", Out().u32(1).i32(5).u32(1).i32(9).b},
      {"stop at the end of the data", Out().u32(1).i32(5).u32(2).b},
      {"operation 4", Out().u32(1).i32(5).u32(4).u32(0).b},
      {"label of negative length", Out().u32(1).i32(5).u32(3).u32(0x80000001u).u32(0).b},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    core::Buffer b(c.bytes);
    EXPECT_FALSE(read_script_keys(b));
  }
  // Two bytes are too few for the key count. That gives an empty list and not an error, unlike
  // data that ends inside a key.
  core::Buffer short_count(Out().raw({1, 0}).b);
  auto none = read_script_keys(short_count);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(FlatBytes, LibraryEntriesAndPadding) {
  constexpr uint64_t kAt = 100;  // position of the payload in the inner data
  Out seq;
  // The payload of a sequence is its image name and two numbers, 8 + 4 + 4 = 16 bytes, so it needs
  // no padding in the library.
  seq.str("img").u32(3).u32(2);
  Out o;
  o.u32(5);
  o.str("cg").u32(2).u32(7).i32(1).raw({1, 2, 3}).raw({0xCC});  // payload of 7, padded to 8
  o.str("data").u32(4).u32(5).raw({9, 8, 7, 6, 5}).raw({0xCC, 0xCC, 0xCC});
  o.str("seq").u32(6).u32(static_cast<uint32_t>(seq.b.size())).raw(seq.b);
  // The size 0x80000004 is far beyond the data and would be negative as a signed number. It ends
  // the library without an error, so the well-formed entry "never" is not reached and three of the
  // five announced entries remain.
  o.str("big").u32(4).u32(0x80000004u).u32(0);
  o.str("never").u32(4).u32(0);
  auto items = read_library(o.b, kAt, 1, false);
  ASSERT_EQ(items.size(), 3u);
  // From version 1 the payload starts with a four-byte number, here 1, which becomes the flag.
  // Only the remaining 3 of the 7 bytes are the image.
  EXPECT_EQ(std::get<FlatCg>(items[0].data), (FlatCg{{1, 2, 3}, true}));
  // The offsets count from kAt. The first entry follows the 4-byte count, at 104, and its payload
  // comes after the name (8), the kind (4) and the size (4), at 120. The next entry starts at 128,
  // because the 7 bytes are padded to 8.
  EXPECT_EQ(std::tuple(items[0].name, items[0].kind, items[0].size, items[0].entry_offset, items[0].payload_offset),
            std::tuple(vs("cg"), 2u, 7u, 104u, 120u));
  EXPECT_EQ(std::get<FlatData>(items[1].data).bytes, (ByteVec{9, 8, 7, 6, 5}));
  EXPECT_EQ(std::tuple(items[1].entry_offset, items[1].payload_offset), std::tuple(128u, 144u));
  EXPECT_EQ(std::get<FlatSequence>(items[2].data), (FlatSequence{vs("img"), 3, 2}));

  // Below version 1 (a negative version included) the whole payload is the image.
  for (int32_t v : {0, -1}) {
    SCOPED_TRACE(v);
    Out cg;
    // The four bytes would be the flag in version 1. Here they have to come back unchanged as
    // image bytes, with the flag left false.
    cg.u32(1).str("cg").u32(2).u32(4).raw({1, 0, 0, 0});
    auto old = read_library(cg.b, 0, v, false);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(std::get<FlatCg>(old[0].data), (FlatCg{{1, 0, 0, 0}, false}));
  }
  // A size beyond the payload, an unknown kind, and an incomplete nested list
  // each end the library.
  Out nested;
  // The list announces two timelines and contains one. The bytes are written without compression,
  // which suits version 3, the version passed to the reader below.
  nested.u32(2).str("t").str("").u32(5).i32(0).i32(1).u32(0);
  struct End {
    const char* name;
    ByteVec entry;
  };
  const End ends[] = {
      {"size beyond the payload", Out().str("x").u32(4).u32(9).raw({1, 2, 3, 4}).b},
      {"kind 3", Out().str("x").u32(3).u32(0).b},
      {"nested list short of its count", Out().str("x").u32(5).u32(static_cast<uint32_t>(nested.b.size())).raw(nested.b).b},
  };
  for (const auto& e : ends) {
    SCOPED_TRACE(e.name);
    Out lib;
    // A good entry with an empty payload comes first, so the test can tell a library that ends at
    // the bad entry from one that is thrown away as a whole.
    lib.u32(2).str("ok").u32(4).u32(0).raw(e.entry);
    auto r = read_library(lib.b, 0, 3, false);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].name, vs("ok"));
  }
}

TEST(FlatBytes, EmitterRowsByVersion) {
  // Version 0: rows 2, 7, 11, 12, 13, 15, 18 and 21 absent, five values per block.
  Out o0;
  // Version 0 stores no second row, so the name is followed directly by the three numbers of row
  // 3, then rows 4 and 5. The reader has to fill in 5 for the missing row.
  o0.str("spark").u32(11).u32(12).u32(13).i32(-4).i32(-5).f32(0.5f);
  for (int i = 0; i < 5; ++i) o0.f32(static_cast<float>(i + 1));
  // In order these are rows 8, 9, 10, 14, 16, 17 and 19. The absent rows between them leave no gap
  // in the data, so a reader that expected one of them would shift everything after it.
  o0.i32(21).f32(1).f32(2).f32(3).f32(4).i32(22).f32(5).f32(6).f32(7).f32(8).i32(1).f32(9).f32(10).f32(11);
  for (int i = 0; i < 5; ++i) o0.f32(static_cast<float>(-(i + 1)));
  o0.i32(1).i32(2).i32(3).i32(4).i32(5).f32(12).f32(13).f32(14).str("tail");
  core::Buffer b0(o0.b);
  auto e0 = read_emitter(b0, 0);
  ASSERT_TRUE(e0) << e0.error().message();
  FlatEmitter w0;
  w0.image_name = vs("spark");
  w0.row2 = 5;
  w0.row3 = {11, 12, 13};
  w0.row4 = {-4, -5};
  w0.row5 = 0.5f;
  // The five stored values go to the odd positions of the eleven, and the even positions become 0.
  // Row 20 is expanded in the same way.
  w0.row6 = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0};
  w0.row7 = false;
  w0.row8 = 21;
  w0.row9 = {1, 2, 3, 4};
  w0.row10 = 22;
  // The absent rows do not all fall back to 0: row 11 becomes 2, just as row 2 became 5.
  w0.row11 = 2;
  w0.row12 = 0;
  w0.row13 = {};
  w0.row14 = {5, 6, 7, 8};
  w0.row15 = 0;
  w0.row16 = true;
  w0.row17 = {9, 10};
  w0.row18 = false;
  w0.row19 = 11;
  w0.row20 = {0, -1, 0, -2, 0, -3, 0, -4, 0, -5, 0};
  w0.row21 = false;
  w0.row22 = {1, 2, 3, 4, 5};
  w0.row23 = {12, 13, 14};
  w0.second_name = vs("tail");
  EXPECT_EQ(*e0, w0);
  EXPECT_EQ(b0.pos(), o0.b.size());

  // Version 10: every row present.
  Out o;
  o.str("spark").u32(77).u32(11).u32(12).u32(13).i32(-4).i32(-5).f32(0.5f);
  for (int i = 0; i < 11; ++i) o.f32(static_cast<float>(i + 1));
  // Row 7 is stored as 3 and row 18 further down as 7. Both must read as true, so any nonzero
  // number sets these flags.
  o.i32(3).i32(21).f32(1).f32(2).f32(3).f32(4).i32(22).i32(33).i32(44);
  for (int i = 0; i < 8; ++i) o.i32(100 + i);
  o.f32(5).f32(6).f32(7).f32(8).f32(55).i32(1).f32(9).f32(10).i32(7).f32(11);
  for (int i = 0; i < 11; ++i) o.f32(static_cast<float>(-(i + 1)));
  o.i32(1).i32(1).i32(2).i32(3).i32(4).i32(5).f32(12).f32(13).f32(14).str("tail");
  core::Buffer b(o.b);
  auto e = read_emitter(b, 10);
  ASSERT_TRUE(e) << e.error().message();
  // Starting from the version 0 result, only the rows that version 10 adds or stores in full are
  // replaced. The other rows must read the same in both versions.
  FlatEmitter w = w0;
  w.row2 = 77;
  w.row6 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  w.row7 = true;
  w.row11 = 33;
  w.row12 = 44;
  w.row13 = {100, 101, 102, 103, 104, 105, 106, 107};
  w.row15 = 55;
  w.row18 = true;
  w.row20 = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11};
  w.row21 = true;
  EXPECT_EQ(*e, w);
  EXPECT_EQ(b.pos(), o.b.size());
}

TEST(FlatBytes, RegionNamesStayRawAndPadFromThePayload) {
  Out o;
  o.u32(3);
  // The name holds a zero byte inside its three bytes. It has to come back whole, so these names
  // are not cut at the first zero as other strings are.
  o.u32(3).raw({'a', 0, 'b', 0xCC}).u32(2);
  o.u32(5).raw({'r', '1', '2', '3', '4', 0xCC, 0xCC, 0xCC}).u32(1).u32(2).u32(3).u32(4);
  o.u32(0).u32(5).u32(6).u32(7).u32(8);
  // Nine bytes follow the name "z", including those of the next line, while the four values of a
  // region need 16. The region is dropped, but its group "g" stays with an empty list, and two of
  // the three announced groups come back.
  o.u32(1).raw({'g', 0xCC, 0xCC, 0xCC}).u32(1).u32(1).raw({'z', 0xCC, 0xCC, 0xCC}).u32(9);  // a region cut short
  o.u32(100).raw({'x'});
  auto groups = read_regions(o.b, 1000);
  ASSERT_EQ(groups.size(), 2u);
  // The name offset points at the first character, not at the length: 1000 + 4 for the group count
  // + 4 for the length. The first region's length stands at 1016, after the padded name and the
  // region count, so its name is at 1020.
  EXPECT_EQ(std::tuple(groups[0].name, groups[0].name_length, groups[0].name_offset),
            std::tuple(ByteVec{'a', 0, 'b'}, 3u, 1008u));
  ASSERT_EQ(groups[0].regions.size(), 2u);
  EXPECT_EQ(std::tuple(groups[0].regions[0].name, groups[0].regions[0].name_offset, groups[0].regions[0].values),
            std::tuple(ByteVec{'r', '1', '2', '3', '4'}, 1020u, std::array<uint32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(std::tuple(groups[0].regions[1].name.size(), groups[0].regions[1].values),
            std::tuple(0u, std::array<uint32_t, 4>{5, 6, 7, 8}));
  EXPECT_EQ(groups[1].name, (ByteVec{'g'}));
  EXPECT_TRUE(groups[1].regions.empty());
}


// Sections are joined without padding, so a payload of odd length makes the next section start at
// an odd position.
ByteVec section(std::string_view tag, const ByteVec& payload) {
  Out o;
  o.raw(ByteVec(tag.begin(), tag.end())).u32(static_cast<uint32_t>(payload.size())).raw(payload);
  return o.b;
}

TEST(FlatBytes, TopLevelSectionsAndTheQuickHeader) {
  Out header;
  header.i32(3);
  for (int i = 1; i <= 7; ++i) header.i32(i * 10);
  header.i32(99);
  header.b.resize(64, 0xAB);
  Out file;
  // The five bytes of TMNL are not a readable timeline list, and the parse still succeeds. They
  // also move the following sections to unaligned offsets.
  file.raw(section("HEDR", header.b)).raw(section("TMNL", {1, 2, 3, 4, 5})).raw(section("MTLC", Out().u32(0).b));
  file.raw(section("LIBL", Out().u32(0).b)).raw(section("TALT", Out().u32(0).b));
  auto f = parse(file.b);
  ASSERT_TRUE(f) << f.error().message();
  const FlatHeader want{99, {10, 20, 30, 40, 50, 60, 70}, 3, 2, true};
  EXPECT_EQ(f->header, want);
  // A section's offset is that of its tag, while its size covers the payload alone. TMNL therefore
  // starts at 8 + 64 = 72, and MTLC at 72 + 8 + 5 = 85.
  EXPECT_EQ(f->header_section, (FlatSection{0, 64}));
  EXPECT_EQ(f->tmnl, (FlatSection{72, 5}));
  EXPECT_EQ(f->mtlc, (FlatSection{85, 4}));
  EXPECT_EQ(f->libl, (FlatSection{97, 4}));
  EXPECT_EQ(f->talt, (FlatSection{109, 4}));
  EXPECT_FALSE(f->elna);
  EXPECT_FALSE(f->zlib);
  EXPECT_EQ(f->data, file.b);
  EXPECT_EQ(read_header(file.b), want);

  // The quick reader needs 36 bytes of a 64-byte header; the full one all of them.
  ByteVec cut = section("FLHD", header.b);
  // Nine numbers of 4 bytes make the 36 that are needed. The section still declares 64 bytes, so
  // the quick reader must accept a declared size beyond the data it was given.
  cut.resize(8 + 36);
  EXPECT_EQ(read_header(cut), want);
  cut.resize(8 + 35);
  EXPECT_FALSE(read_header(cut));
  // A section before the header hides it from both readers.
  Out hidden;
  hidden.raw(section("TMNL", {})).raw(file.b);
  EXPECT_FALSE(read_header(hidden.b));
  EXPECT_EQ(data_test::msg(parse(hidden.b)), "Invalid format (flat): missing FLAT header section");
  // Without its TALT section the region list is empty and nothing fails.
  ByteVec no_talt(file.b.begin(), file.b.begin() + 109);
  auto g = parse(no_talt);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->talt);
}


// The short header has 32 bytes: seven numbers and then the version. The version decides how the
// library entries behind it are read.
ByteVec header32(int32_t version) {
  Out h;
  for (int i = 1; i <= 7; ++i) h.i32(i);
  h.i32(version);
  return section("FLAT", h.b);
}

TEST(FlatBytes, ScrambledEntriesByTheLayout) {
  // The scramble byte shows through the region-name helper: a zero byte comes back as it.
  const VexlonString probe = unscramble_string(ByteVec{0});
  ASSERT_EQ(probe.view().size(), 1u) << "the scramble byte is not zero";
  const uint8_t key = static_cast<uint8_t>(probe.view()[0]);
  // XOR undoes itself, so this one function produces the bytes that the reader turns back into the
  // plain ones.
  auto scramble = [&](ByteVec b) {
    for (auto& c : b) c ^= key;
    return b;
  };
  // The string ends at the first zero found after unscrambling. A zero in front therefore gives
  // the empty string, and in the next line the "x" behind the zero is lost.
  EXPECT_TRUE(unscramble_string(scramble({0, 'x'})).is_shared_empty());
  EXPECT_EQ(unscramble_string(scramble({'r', 'g', 0, 'x'})), vs("rg"));

  Out seq;
  seq.str("pic").u32(4).u32(1);
  Out lib;
  lib.u32(4);
  // The name is stored with 4 bytes but ends at its zero, so it reads as "sq". The whole payload
  // of a sequence is scrambled, including its numbers.
  lib.u32(4).raw(scramble({'s', 'q', 0, 'z'})).u32(6).u32(static_cast<uint32_t>(seq.b.size())).raw(scramble(seq.b));
  // Only the name is scrambled here, without its padding byte. The flag in front of the image is
  // stored plain as well, and so is the payload of the data entry that follows.
  lib.u32(3).raw(scramble({'c', 'g', '1'})).raw({0xCC}).u32(2).u32(6).i32(0).raw({5, 6}).raw({0xCC, 0xCC});
  lib.u32(0).u32(4).u32(2).raw({7, 8}).raw({0xCC, 0xCC});
  // The name length has its top bit set and cannot be satisfied, which ends the library with the
  // three entries before it.
  lib.u32(0x80000000u).u32(4).u32(0);
  Out file;
  // The ELNA section has no payload. That it is there is enough for the names and the sequence to
  // be unscrambled.
  file.raw(section("ELNA", {})).raw(header32(1)).raw(section("MTLC", Out().u32(0).b)).raw(section("LIBL", lib.b));
  auto f = parse(file.b);
  ASSERT_TRUE(f) << f.error().message();
  EXPECT_EQ(f->elna, (FlatSection{0, 0}));
  ASSERT_EQ(f->items.size(), 3u);
  EXPECT_EQ(f->items[0].name, vs("sq"));
  EXPECT_EQ(std::get<FlatSequence>(f->items[0].data), (FlatSequence{vs("pic"), 4, 1}));
  EXPECT_EQ(f->items[1].name, vs("cg1"));
  EXPECT_EQ(std::get<FlatCg>(f->items[1].data), (FlatCg{{5, 6}, false}));  // image bytes stay as stored
  EXPECT_TRUE(f->items[2].name.is_shared_empty());
  EXPECT_EQ(std::get<FlatData>(f->items[2].data).bytes, (ByteVec{7, 8}));
  EXPECT_EQ(find_by_name(f->items, vs("cg1")), 1u);
  // The raw lookup compares whole names too, so "cg" does not find "cg1".
  EXPECT_EQ(find_by_raw_name(f->items, ByteVec{'c', 'g'}), std::nullopt);

  // The same library in a compressed file whose ELNA stands only outside.
  Out inner;
  inner.raw(header32(1)).raw(section("MTLC", Out().u32(0).b)).raw(section("LIBL", lib.b));
  Out zpayload;
  zpayload.u32(static_cast<uint32_t>(inner.b.size())).raw(core::zlib::compress(inner.b, 6).value());
  Out packed;
  // ZLIB starts at 10, after the 8 bytes and the 2-byte payload of ELNA. The bytes behind it
  // belong to no section and must not disturb the parse.
  packed.raw(section("ELNA", {1, 2})).raw(section("ZLIB", zpayload.b)).raw({'j', 'u', 'n', 'k'});
  auto z = parse(packed.b);
  ASSERT_TRUE(z) << z.error().message();
  EXPECT_EQ(z->elna, (FlatSection{0, 2}));
  EXPECT_EQ(z->zlib, (FlatSection{10, static_cast<uint32_t>(zpayload.b.size())}));
  EXPECT_EQ(z->data, inner.b);
  // The scrambling announced outside has to reach the entries inside the compressed data, so names
  // and contents must equal those of the uncompressed file.
  ASSERT_EQ(z->items.size(), f->items.size());
  for (std::size_t i = 0; i < z->items.size(); ++i) {
    EXPECT_EQ(std::tuple(z->items[i].name, z->items[i].data), std::tuple(f->items[i].name, f->items[i].data));
    // Offsets count in the inner data, which here lacks the 8-byte ELNA section.
    EXPECT_EQ(z->items[i].payload_offset + 8, f->items[i].payload_offset);
  }
  EXPECT_EQ(read_header(packed.b), f->header);
  // The quick reader skips an ELNA section inside the stream too, and gives
  // nothing for a ZLIB payload without room for its size.
  Out with_elna;
  with_elna.raw(section("ELNA", {})).raw(inner.b);
  Out zp2;
  zp2.u32(static_cast<uint32_t>(with_elna.b.size())).raw(core::zlib::compress(with_elna.b, 6).value());
  EXPECT_EQ(read_header(section("ZLIB", zp2.b)), f->header);
  EXPECT_FALSE(read_header(section("ZLIB", {1, 2, 3})));
  EXPECT_EQ(data_test::msg(parse(section("ZLIB", {1, 2, 3}))), "Invalid format (flat): ZLIB section too small");
  // An inflated size one too large is the zlib error.
  Out wrong = zpayload;
  // The inner data is 148 bytes long, so raising the lowest byte of the size gives 149 with no
  // carry into the next byte.
  wrong.b[0] += 1;
  Out bad;
  bad.raw(section("ZLIB", wrong.b));
  EXPECT_EQ(data_test::msg(parse(bad.b)), "Zlib decompression failed");
}

}  // namespace

}  // namespace flat_bytes_test
