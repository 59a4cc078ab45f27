// FLAT files: round trips of every version, header form and section layout,
// header and section errors, lenient damage inside the lists, the quick
// header reader and the name lookups.
#include <gtest/gtest.h>

#include <cstring>

#include "core/format_constants.h"
#include "core/zlib.h"
#include "formats/data/flat.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"
#include "tests/formats/data/data_test_util.h"

namespace flat_test {

namespace {

using namespace testing_support;
using data::flat::FlatFile;
using data::flat::FlatItem;
using data::flat::FlatTimeline;
using data_test::msg;
using data_test::vs;

// Each frame record comes from flat_element(i, v), so the expected content follows the version
// under test. The timeline declares exactly as many frames as it holds; the damage test raises
// frame_count afterwards to break that match.
FlatTimeline keyframes(std::string_view name, int32_t frames, int32_t v) {
  FlatTimeline t;
  t.name = vs(name);
  t.second_name = vs("second");
  t.kind = 3;
  t.start_frame = 2;
  t.frame_count = frames;
  for (int32_t i = 0; i < frames; ++i) {
    // Versions up to 14 store one element per frame in frames. Later versions store a list per
    // frame in frame_lists, here with i % 3 copies: five frames get lists of 0, 1, 2, 0 and 1
    // elements, so empty lists are covered too.
    if (v <= 14)
      t.frames.push_back(flat_element(i, v));
    else
      t.frame_lists.push_back(
          std::vector<data::flat::FlatElement>(static_cast<std::size_t>(i % 3), flat_element(i, v)));
  }
  return t;
}

// The first key must stay a stop at frame 12: the damage test finds key lists by the bytes of
// frame 12 followed by operation code 2. The last key is left at its defaults, which covers a key
// without any operation.
FlatTimeline script_keys() {
  FlatTimeline t;
  t.name = vs("keys");
  t.kind = 5;
  t.frame_count = 30;
  data::flat::FlatScriptKey stop;
  stop.frame = 12;
  stop.stop = true;
  stop.label = vs("end");
  data::flat::FlatScriptKey jump;
  jump.frame = 20;
  jump.has_jump = true;
  jump.jump_frame = 3;
  t.keys = {stop, jump, data::flat::FlatScriptKey{}};
  return t;
}

// Rows that a version does not store keep their default values, because the round trip compares
// this model with what the reader returns for that version. Setting such a row regardless of v
// would make the comparison fail.
data::flat::FlatEmitter emitter(int32_t v) {
  data::flat::FlatEmitter e;
  e.image_name = vs("spark");
  e.second_name = vs("trail");
  if (v >= 1) e.row2 = 9;
  e.row3 = {1, 2, 3};
  e.row4 = {-4, 5};
  e.row5 = 0.5f;
  for (int i = 0; i < 11; ++i) {
    // Below version 1 just the odd positions of row6 and row20 are filled: for v = 0, row6[1] is
    // 0.25 and row6[2] keeps its default. From version 1 on all eleven positions are set.
    if (v >= 1 || i % 2 == 1) e.row6[i] = i * 0.25f;
    if (v >= 1 || i % 2 == 1) e.row20[i] = -i * 1.5f;
  }
  e.row7 = v >= 6;
  e.row8 = 8;
  e.row9 = {9, 9.5f, 10, 10.5f};
  e.row10 = -10;
  if (v >= 3) e.row11 = 11;
  if (v >= 10) e.row12 = 12;
  if (v >= 2) e.row13 = {1, 3, 5, 7, 9, 11, 13, 15};
  e.row14 = {14, 14.25f, 14.5f, 14.75f};
  if (v >= 2) e.row15 = 15.5f;
  e.row16 = true;
  e.row17 = {17, -17};
  e.row18 = v >= 2;
  e.row19 = 19;
  e.row21 = v >= 6;
  e.row22 = {22, 23, 24, 25, 26};
  e.row23 = {0.1f, 0.2f, 0.3f};
  return e;
}

// Builds the same content for any version, with one item for each payload type used here, and
// leaves out what that version cannot store.
FlatFile model(int32_t v) {
  FlatFile f;
  f.header.version = v;
  f.header.values = {30, 800, 600, 3, 4, 1024, 768};
  f.timelines = {keyframes("walk", 5, v), script_keys()};
  // The order of the items matters: tests below reach the CG item as items[0], the sequence as
  // items[3] and the emitter as items[4].
  f.items.push_back(flat_item("bg", data::flat::FlatCg{{'Q', 'N', 'T', 0, 1, 2, 3}, v >= 1}));
  f.items.push_back(flat_item("raw", data::flat::FlatData{{1, 2, 3, 4, 5}}));
  f.items.push_back(flat_item("nested", data::flat::FlatTimelines{{keyframes("inner", 2, v)}}));
  f.items.push_back(flat_item("seq", data::flat::FlatSequence{vs("bg"), 4, 2}));
  f.items.push_back(flat_item("emit", emitter(v)));
  data::flat::FlatRegionGroup g;
  g.name = {'g', 'r', 'p'};
  data::flat::FlatRegion r;
  // The zero byte inside this name checks that region names are kept as raw bytes of the full
  // length 5, not cut at the first zero as strings are.
  r.name = {'h', 'i', 't', 0, 'x'};
  r.values = {1, 2, 3, 0xFFFFFFFF};
  g.regions = {r, r};
  f.regions = {g, data::flat::FlatRegionGroup{{'e'}, 0, 0, {}}};
  return f;
}

// Compares parsed content with the model and checks the recorded offsets against the bytes in
// read.data. Pass regions as false when the file was written without a TALT section. A failed
// ASSERT leaves just this helper, and the calling test goes on.
void expect_same_content(const FlatFile& read, const FlatFile& want, bool regions) {
  EXPECT_EQ(read.timelines, want.timelines);
  ASSERT_EQ(read.items.size(), want.items.size());
  for (std::size_t i = 0; i < want.items.size(); ++i) {
    SCOPED_TRACE(want.items[i].name.view());
    EXPECT_EQ(read.items[i].name, want.items[i].name);
    EXPECT_EQ(read.items[i].kind, want.items[i].kind);
    EXPECT_EQ(read.items[i].data, want.items[i].data);
    // The offsets point at the entry's name length and at the payload.
    const auto& item = read.items[i];
    EXPECT_EQ(core::u32_at(read.data, item.entry_offset), item.name.size());
    // The payload's size is the 32-bit word directly in front of the payload, hence the 4
    // subtracted.
    EXPECT_EQ(core::u32_at(read.data, item.payload_offset - 4), item.size);
  }
  if (!regions) return;
  ASSERT_EQ(read.regions.size(), want.regions.size());
  for (std::size_t i = 0; i < want.regions.size(); ++i) {
    EXPECT_EQ(read.regions[i].name, want.regions[i].name);
    EXPECT_EQ(read.regions[i].name_length, want.regions[i].name.size());
    // The stored name is compared through name_offset, which counts from the start of read.data
    // and not from the start of the region section.
    EXPECT_EQ(0, std::memcmp(read.data.data() + read.regions[i].name_offset, want.regions[i].name.data(),
                             want.regions[i].name.size()));
    ASSERT_EQ(read.regions[i].regions.size(), want.regions[i].regions.size());
    for (std::size_t k = 0; k < want.regions[i].regions.size(); ++k) {
      EXPECT_EQ(read.regions[i].regions[k].name, want.regions[i].regions[k].name);
      EXPECT_EQ(read.regions[i].regions[k].values, want.regions[i].regions[k].values);
    }
  }
}

TEST(FlatFile, RoundTripsEveryVersionAndLayout) {
  struct Layout {
    const char* name;
    FlatWriteOptions options;
  };
  // After the section name and header size, the flags are inner ELNA, outer ELNA and ZLIB, then
  // the TMNL bytes and whether TALT is written. The six layouts run with 14 versions, giving 84
  // round trips.
  std::vector<Layout> layouts = {
      {"plain form 1", {}},
      {"FLHD form 2 with TMNL and TALT", {"FLHD", 64, false, false, false, ByteVec{9, 9, 9}, true}},
      {"HEDR, scrambled", {"HEDR", 32, true, false, false, std::nullopt, true}},
      {"compressed", {"FLAT", 64, false, false, true, std::nullopt, true}},
      {"compressed, scrambled outside only", {"FLAT", 32, false, true, true, std::nullopt, false}},
      {"compressed, scrambled inside", {"FLAT", 32, true, false, true, ByteVec{}, true}},
  };
  for (int32_t v : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}) {
    for (const auto& layout : layouts) {
      SCOPED_TRACE(testing::Message() << "version " << v << ", " << layout.name);
      FlatFile want = model(v);
      // The extra word exists just in the 64-byte header. Setting it for all layouts also shows
      // that a file with a 32-byte header reads back 0 instead of 77.
      want.header.extra = 77;
      auto read = data::flat::parse(flat_file(want, layout.options));
      ASSERT_TRUE(read) << read.error().message();
      const auto& o = layout.options;
      EXPECT_EQ(read->header.version, v);
      EXPECT_EQ(read->header.values, want.header.values);
      EXPECT_EQ(read->header.form, o.header_size == 32 ? 1 : 2);
      EXPECT_EQ(read->header.extra, o.header_size == 64 ? 77 : 0);
      EXPECT_TRUE(read->header.valid);
      // One scramble marker is enough, whether it lies outside or inside the compressed data.
      EXPECT_EQ(read->scrambled(), o.inner_elna || o.outer_elna);
      EXPECT_EQ(read->zlib.has_value(), o.zlib);
      // An empty TMNL section counts as present: the last layout writes zero bytes and still
      // expects a value.
      EXPECT_EQ(read->tmnl.has_value(), o.tmnl.has_value());
      EXPECT_EQ(read->talt.has_value(), o.talt);
      expect_same_content(*read, want, o.talt);
    }
  }
}

TEST(FlatFile, ScrambledModeCoversNamesAndSequencePayloadsOnly) {
  // Version 3 keeps the timeline list uncompressed, so its names show in the file.
  FlatFile want = model(3);
  ByteVec file = flat_file(want, {"FLAT", 32, true});
  const uint8_t key = core::format_constants::kFlatScrambleBytePlaceholder;
  auto contains = [&](std::string_view s) {
    // std::search returns the end of the file when there is no match, so comparing with end()
    // turns it into a yes or no.
    return std::search(file.begin(), file.end(), s.begin(), s.end()) != file.end();
  };
  std::string scrambled_name = "nested";
  // XOR with the same byte both scrambles and restores, so this yields the bytes expected in the
  // file. Finding them while the plain name is absent proves that the name was stored scrambled.
  for (auto& c : scrambled_name) c = static_cast<char>(c ^ key);
  EXPECT_TRUE(contains(scrambled_name));
  EXPECT_FALSE(contains("nested"));
  // The image bytes of a CG item and the timeline names stay plain.
  EXPECT_TRUE(contains(std::string_view("QNT\0\1\2\3", 7)));
  EXPECT_TRUE(contains("walk"));
  auto read = data::flat::parse(file);
  ASSERT_TRUE(read);
  // The parser has already undone the scrambling of the sequence payload, so the image name reads
  // as plain text.
  EXPECT_EQ(std::get<data::flat::FlatSequence>(read->items[3].data).image_name.view(), "bg");
  // Region names stay raw; the player unscrambles them.
  ByteVec name = {'a' ^ key, 'b' ^ key, key, 'c' ^ key};
  // A byte equal to the key turns into zero and ends the string, so the 'c' after it is dropped. A
  // name that starts with such a byte gives the shared empty string.
  EXPECT_EQ(data::flat::unscramble_string(name).view(), "ab");
  EXPECT_TRUE(data::flat::unscramble_string(ByteVec{key}).is_shared_empty());
}

TEST(FlatFile, HeaderForms) {
  FlatFile want = model(10);
  // A header of 48 bytes is not understood: no timelines, library at version 0.
  FlatFile v0 = model(0);
  // The header claims version 10 over content built for version 0. The reader must report 0 and
  // decode the library by it, not by the claimed number.
  v0.header.version = 10;
  auto odd = data::flat::parse(flat_file(v0, {"FLAT", 48}));
  ASSERT_TRUE(odd);
  EXPECT_EQ(std::tuple(odd->header.form, odd->header.valid, odd->header.version), std::tuple(0, false, 0));
  EXPECT_TRUE(odd->timelines.empty());
  EXPECT_EQ(odd->items.size(), v0.items.size());
  EXPECT_FALSE(std::get<data::flat::FlatCg>(odd->items[0].data).flag);
  EXPECT_EQ(std::get<data::flat::FlatEmitter>(odd->items[4].data), emitter(0));

  // A 32-byte header cut to 20 bytes by the end of the data: the quick reader
  // gives nothing, and the full reader finds no sections after it.
  ByteVec cut = flat_section("FLAT", flat_header(want.header, 32));
  // Keeps the 8 bytes of section name and length plus 20 bytes of payload, while the length field
  // still says 32.
  cut.resize(8 + 20);
  EXPECT_FALSE(data::flat::read_header(cut));
  EXPECT_EQ(msg(data::flat::parse(cut)), "Invalid format (flat): missing MTLC section");

  // Byte positions of the version in each form.
  ByteVec form1 = flat_header(want.header, 32), form2 = flat_header(want.header, 64);
  // In the 32-byte form the seven 4-byte values come first, so the version lies at 7 * 4 = 28. The
  // 64-byte form starts with it.
  EXPECT_EQ(core::u32_at(form1, 28), 10u);
  EXPECT_EQ(core::u32_at(form2, 0), 10u);
  want.header.extra = -5;
  auto read2 = data::flat::parse(flat_file(want, {"FLAT", 64}));
  ASSERT_TRUE(read2);
  EXPECT_EQ(read2->header.extra, -5);
}

TEST(FlatFile, SectionErrors) {
  FlatFile want = model(3);
  const ByteVec header = flat_section("FLAT", flat_header(want.header, 32));
  const ByteVec mtlc = flat_section("MTLC", flat_timelines(want.timelines, 3));
  const ByteVec libl = flat_section("LIBL", flat_library(want.items, 3, false));
  auto cat = [](std::initializer_list<ByteVec> parts) {
    ByteVec o;
    for (const auto& p : parts) o.insert(o.end(), p.begin(), p.end());
    return o;
  };
  // The payload must begin with a 4-byte inflated size, which 3 bytes cannot hold.
  ByteVec zlib_payload(3, 0);
  // The first four bytes declare an inflated size of 255. The stream after them starts with 1, 2,
  // which is no valid zlib header.
  ByteVec bad_stream = {0xFF, 0, 0, 0, 1, 2, 3, 4};
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  // Sections are expected in the order header, MTLC, LIBL. With the library first, the error names
  // MTLC as missing although the section is in the file. The complete case shows that the same
  // parts parse when they are in order.
  std::vector<Case> cases = {
      {"ZLIB payload of 3 bytes", cat({flat_section("ELNA", {}), flat_section("ZLIB", zlib_payload)}),
       "Invalid format (flat): ZLIB section too small"},
      {"ZLIB stream that does not inflate", flat_section("ZLIB", bad_stream), "Zlib decompression failed"},
      {"no header", cat({mtlc, libl}), "Invalid format (flat): missing FLAT header section"},
      {"library before timelines", cat({header, libl, mtlc}), "Invalid format (flat): missing MTLC section"},
      {"no library", cat({header, mtlc}), "Invalid format (flat): missing LIBL section"},
      {"empty", {}, "Invalid format (flat): missing FLAT header section"},
      {"complete", cat({header, mtlc, libl}), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(data::flat::parse(c.file)), c.message);
  }
}

TEST(FlatFile, DamageEndsTheListItOccursIn) {
  // A keyframe timeline of 10 frames with only 3 records before the next
  // timeline, which is shorter than a record: 3 elements, and the list goes on.
  const int32_t v = 14;
  FlatTimeline partial = keyframes("partial", 3, v);
  FlatTimeline declared = partial;
  declared.frame_count = 10;
  // One key and short names keep this timeline smaller than an element record. If it were larger,
  // its bytes would be taken as the fourth element of the timeline before it.
  FlatTimeline keys = script_keys();
  keys.keys.resize(1);
  keys.name = vs("k");
  keys.second_name = vs("");
  auto [read, complete] = data::flat::read_timeline_list(core::Buffer(flat_timeline_list({declared, keys}, v)), v);
  // Running out of records inside a keyframe timeline does not mark the list as incomplete, unlike
  // the unknown operation tested next.
  EXPECT_TRUE(complete);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].frames, partial.frames);
  EXPECT_EQ(read[1].keys, keys.keys);

  // An unknown script-key operation ends the timeline list; earlier timelines stay.
  FlatFile f = model(3);
  FlatTimeline bad = script_keys();
  f.timelines.push_back(bad);
  f.timelines.push_back(keyframes("after", 1, 3));
  ByteVec timelines = flat_timelines(f.timelines, 3);
  // Find the third timeline's first key: frame 12, then operation code 2.
  ByteVec pattern = {12, 0, 0, 0, 2, 0, 0, 0};
  auto first = std::search(timelines.begin(), timelines.end(), pattern.begin(), pattern.end());
  // Starting one byte after the first match skips the intact key list of the second timeline and
  // finds the one in the timeline added last but one.
  auto third = std::search(first + 1, timelines.end(), pattern.begin(), pattern.end());
  ASSERT_NE(third, timelines.end());
  // Byte 4 of the match is the low byte of the operation code, after the 4-byte frame number. This
  // turns the stop code 2 into 4. The intact timeline behind it is lost as well, which leaves two.
  third[4] = 4;
  auto [cut, whole] = data::flat::read_timeline_list(core::Buffer(timelines), 3);
  EXPECT_FALSE(whole);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[1], script_keys());

  // A library entry of kind 3 ends the library; the entries before it stay.
  std::vector<FlatItem> items = model(5).items;
  items.insert(items.begin() + 2, flat_item("bad", data::flat::FlatData{{7}}));
  // The kind is overwritten after the item is built, so the entry has an ordinary payload and its
  // kind alone stops the reader. It sits at index 2, so "bg" and "raw" survive.
  items[2].kind = 3;
  auto lib = data::flat::read_library(flat_library(items, 5, false), 0, 5, false);
  ASSERT_EQ(lib.size(), 2u);
  EXPECT_EQ(lib[1].name.view(), "raw");

  // A kind-5 item whose nested list is incomplete is dropped with what follows.
  std::vector<FlatItem> nested = {flat_item("a", data::flat::FlatData{{1}}),
                                  flat_item("n", data::flat::FlatTimelines{{script_keys()}})};
  ByteVec nested_lib = flat_library(nested, 3, false);
  auto op = std::search(nested_lib.begin(), nested_lib.end(), pattern.begin(), pattern.end());
  // Damages the operation code inside the nested timeline. The library reader then drops the whole
  // item instead of keeping it with a shortened list, so just "a" remains.
  op[4] = 9;
  EXPECT_EQ(data::flat::read_library(nested_lib, 0, 3, false).size(), 1u);

  // Oversized counts end at the data.
  ByteVec huge = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(data::flat::read_library(huge, 0, 5, false).empty());
  // The timeline reader also reports the shortfall through its second result; the library and
  // region readers return an empty list without such a flag.
  EXPECT_FALSE(data::flat::read_timeline_list(core::Buffer(huge), 3).second);
  EXPECT_TRUE(data::flat::read_regions(huge, 0).empty());
}

TEST(FlatFile, StringsAndScriptKeys) {
  // The length 5 counts the zero and the bytes after it, yet the string ends at that zero. Three
  // padding bytes bring 5 up to 8, so reading stops at 4 + 8 = 12, in front of the next word.
  ByteVec b = {5, 0, 0, 0, 'a', 'b', 0, 'c', 'd', 0, 0, 0, 0x2A, 0, 0, 0};
  core::Buffer buf(b);
  auto s = data::flat::read_string(buf);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->view(), "ab");
  EXPECT_EQ(buf.pos(), 12u);
  // Padding stops at the end of the data.
  ByteVec end = {1, 0, 0, 0, 'z'};
  core::Buffer end_buf(end);
  EXPECT_EQ(data::flat::read_string(end_buf)->view(), "z");
  EXPECT_EQ(end_buf.pos(), 5u);
  // The length word is 0x80000000, negative as a signed 32-bit number, and the read fails instead
  // of giving an empty string.
  ByteVec negative = {0, 0, 0, 0x80};
  core::Buffer neg_buf(negative);
  EXPECT_FALSE(data::flat::read_string(neg_buf));

  // Frame 12: stop, a label, end.
  ByteVec keys = {1, 0, 0, 0, 12, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'g', 'o', 0, 0, 0, 0, 0, 0};
  // The words are a count of 1, frame 12, code 2 for stop, code 3 for a label with length 2 and
  // padded text, and code 0, which ends the key.
  core::Buffer key_buf(keys);
  auto k = data::flat::read_script_keys(key_buf);
  ASSERT_TRUE(k);
  ASSERT_EQ(k->size(), 1u);
  EXPECT_EQ((*k)[0].frame, 12);
  EXPECT_TRUE((*k)[0].stop);
  EXPECT_EQ((*k)[0].label->view(), "go");
  EXPECT_FALSE((*k)[0].has_jump);
  // Without a jump operation the target frame stays at -1.
  EXPECT_EQ((*k)[0].jump_frame, -1);
  // A key whose frame ends the data cannot be read.
  ByteVec cut = {1, 0, 0, 0, 12, 0, 0, 0};
  core::Buffer cut_buf(cut);
  EXPECT_FALSE(data::flat::read_script_keys(cut_buf));
}

TEST(FlatFile, ElementRecordsByVersion) {
  for (auto [v, size] :
       std::initializer_list<std::pair<int32_t, std::size_t>>{{4, 92}, {5, 92}, {7, 92}, {8, 96}, {9, 100}}) {
    SCOPED_TRACE(v);
    FlatTimeline t = keyframes("t", 1, v);
    ByteVec list = flat_timeline_list({t}, v);
    // Count, two 4-byte-padded names, kind, start, frames, one record.
    EXPECT_EQ(data::flat::element_size(v), size);
    // For the name "t" this is 4 + 4 bytes and for "second" 4 + 8. With the count and three words,
    // version 8 gives 4 + 8 + 12 + 12 + 96 = 132 bytes.
    EXPECT_EQ(list.size(), 4 + 8 + 12 + 12 + size);
    auto [read, complete] = data::flat::read_timeline_list(core::Buffer(list), v);
    ASSERT_TRUE(complete);
    // Versions 8 and 9 each add one 4-byte field to the record. Older files get the defaults 1 and
    // 0 for them.
    EXPECT_EQ(read[0].frames[0].value_v8, v >= 8 ? 8 : 1);
    EXPECT_EQ(read[0].frames[0].value_v9, v >= 9 ? 9 : 0);
  }
}

TEST(FlatFile, RegionListDamage) {
  data::flat::FlatRegionGroup a{{'a'}, 0, 0, {}}, b{{'b', 'b'}, 0, 0, {}};
  data::flat::FlatRegion r{{'r'}, 0, 0, {1, 2, 3, 4}};
  a.regions = {r, r};
  b.regions = {r};
  ByteVec payload = flat_regions({a, b, a});
  // Cut inside the second region of the third group: that group keeps one.
  auto groups = data::flat::read_regions(core::Bytes(payload).first(payload.size() - 4), 100);
  ASSERT_EQ(groups.size(), 3u);
  // The cut removes the last of the region's four values, and a region that is not whole is
  // dropped entirely.
  EXPECT_EQ(groups[2].regions.size(), 1u);
  // The second argument is added to recorded offsets: 100, then 4 bytes of group count and 4 of
  // name length.
  EXPECT_EQ(groups[0].name_offset, 100u + 8);
  // A group whose name runs past the payload ends the list.
  ByteVec bad = flat_regions({a, b});
  // Offset of group b: 4 for the count, 8 for the padded name "a", 4 for its region count and two
  // regions of 24 bytes, together 64. Its first word is the name length, which is overwritten
  // next.
  const std::size_t second = 4 + 8 + 4 + 2 * 24;
  put_u32(bad, second, 1000);
  groups = data::flat::read_regions(bad, 0);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].regions.size(), 2u);
}

TEST(FlatFile, QuickHeaderReader) {
  FlatFile want = model(12);
  for (bool compressed : {false, true}) {
    for (bool elna : {false, true}) {
      FlatWriteOptions o{"HEDR", 64, elna, false, compressed};
      auto h = data::flat::read_header(flat_file(want, o));
      ASSERT_TRUE(h);
      EXPECT_EQ(std::tuple(h->form, h->valid, h->version, h->values), std::tuple(2, true, 12, want.header.values));
    }
  }
  // A stored stream cut after 50 inflated bytes still gives the header; after 30 it does not.
  ByteVec inner = flat_file(want);
  // Compression level 0 stores the bytes unchanged, so keep is exactly the number of inflated
  // bytes available. The plain file needs 8 bytes of section head and 32 of header, 40 in all: 50
  // suffices and 30 does not.
  auto stored = [&](std::size_t keep) {
    ByteVec z = core::zlib::compress(inner, 0).value();
    // A stored block: 2 bytes of zlib header and 5 of block header before the data.
    z.resize(2 + 5 + keep);
    ByteVec payload;
    // The inflated size, low byte first, still names the full length although the stream is cut.
    for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(inner.size() >> (8 * i)));
    payload.insert(payload.end(), z.begin(), z.end());
    return flat_section("ZLIB", payload);
  };
  EXPECT_TRUE(data::flat::read_header(stored(50)));
  EXPECT_FALSE(data::flat::read_header(stored(30)));
  // The full parser needs the complete stream, so the data that satisfies the quick reader fails
  // here.
  EXPECT_FALSE(data::flat::parse(stored(50)));
  ByteVec other = flat_section("XXXX", ByteVec(32));
  EXPECT_FALSE(data::flat::read_header(other));
  // The quick reader rejects a 48-byte header outright, whereas parse accepts such a file and
  // marks its header as not valid.
  ByteVec odd = flat_section("FLAT", ByteVec(48));
  EXPECT_FALSE(data::flat::read_header(odd));
}

TEST(FlatFile, NameLookups) {
  std::vector<FlatItem> items = {flat_item("button", data::flat::FlatData{}), flat_item("but", data::flat::FlatData{}),
                                 flat_item("but", data::flat::FlatData{{1}})};
  // Names must match in full, so "button" at index 0 is passed over, and the first of two equal
  // names wins.
  EXPECT_EQ(data::flat::find_by_name(items, vs("but")), 1u);
  EXPECT_EQ(data::flat::find_by_name(items, vs("butt")), std::nullopt);
  EXPECT_EQ(data::flat::find_by_name(items, vs("button")), 0u);
  EXPECT_EQ(data::flat::find_by_raw_name(items, ByteVec{'b', 'u'}), std::nullopt);
}

TEST(FlatFile, EveryTruncationReadsOrFailsCleanly) {
  FlatFile want = model(15);
  for (bool compressed : {false, true}) {
    ByteVec file = flat_file(want, {"FLAT", 32, false, false, compressed, ByteVec{1, 2, 3, 4}, true});
    std::size_t last_items = 0;
    for (std::size_t n = 0; n <= file.size(); ++n) {
      auto r = data::flat::parse(core::Bytes(file.data(), n));
      if (compressed) {
        // A compressed file parses at its full length alone, since any cut leaves the section or
        // its stream incomplete.
        EXPECT_EQ(r.has_value(), n == file.size()) << n;
        continue;
      }
      if (!r) continue;
      // Short prefixes may fail, but once parsing succeeds, a longer prefix must not yield fewer
      // items. At the full length all items must be there.
      EXPECT_GE(r->items.size(), last_items) << n;
      last_items = r->items.size();
    }
    if (!compressed) {
      EXPECT_EQ(last_items, want.items.size());
    }
  }
}

}  // namespace

}  // namespace flat_test
