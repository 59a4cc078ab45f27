// FNA font libraries and ACX tables: round trips, index and table errors,
// glyph slots and bitmaps, keyed lookups; and the sniffing table over every
// data format.
#include <gtest/gtest.h>

#include "core/zlib.h"
#include "formats/data/data.h"
#include "testing/cg_writers.h"
#include "testing/data_writers.h"
#include "tests/formats/data/data_test_util.h"

namespace fna_acx_test {

namespace {

using namespace testing_support;
using data::acx::Acx;
using data::fna::FnaLibrary;
using data_test::msg;
using data_test::vs;

// Checks the font and table readers by writing files from in-memory specs, parsing them back and
// comparing, then by damaging bytes and expecting a stated error text. Fonts go through parse_fna,
// which hands the parser an owned buffer that the parsed library goes on sharing; decode_glyph
// inflates a bitmap later, from that buffer. Tables go through Acx::parse for the packed file or
// Acx::parse_table for the inflated bytes. The last tests sniff and load samples of the other data
// formats too, and cut the font and table files at every shorter length.
core::CoreResult<FnaLibrary> parse_fna(const ByteVec& b) { return FnaLibrary::parse(data::fna::SharedData::owned(b)); }

// A glyph of a diagonal line, width w and height h.
FnaGlyphSpec diagonal(uint16_t w, uint32_t h) {
  // Coverage holds one byte a pixel, row by row. Widening w to size_t first keeps the product from
  // being taken in 32 bits.
  FnaGlyphSpec g{w, ByteVec(std::size_t(w) * h, 0)};
  // One pixel a row is set, and y % w wraps the line when the glyph is taller than it is wide:
  // with w = 6, row 7 sets column 1, at index 43. w must not be 0.
  for (uint32_t y = 0; y < h; ++y) g.coverage[y * w + (y % w)] = 255;
  return g;
}

TEST(FnaLibrary, RoundTripAndGlyphs) {
  // Three slots for three outcomes: a drawn glyph, one with a width but no coverage, which is
  // stored with offset 0, and a wide one that is decoded below.
  FnaFaceSpec small{12, 0xAB, {diagonal(6, 12), FnaGlyphSpec{7, {}}, diagonal(40, 12)}};
  FnaFaceSpec empty{24, 1, {}};
  std::vector<FnaFontSpec> fonts = {{small, empty}, {FnaFaceSpec{16, 2, {diagonal(16, 16)}}}};
  ByteVec file = fna_file(fonts, 0x1234, 0x5678);
  auto lib = parse_fna(file);
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_EQ(std::tuple(lib->header_word1, lib->header_word2), std::tuple(0x1234u, 0x5678u));
  ASSERT_EQ(lib->fonts.size(), 2u);
  ASSERT_EQ(lib->fonts[0].faces.size(), 2u);
  const auto& face = lib->fonts[0].faces[0];
  EXPECT_EQ(std::tuple(face.size, face.face_word, face.glyphs.size()), std::tuple(12u, 0xABu, 3u));
  EXPECT_EQ(face.glyphs[1].offset, 0u);
  EXPECT_TRUE(lib->fonts[0].faces[1].glyphs.empty());
  // Slot 0 is the space; ' ' + 2 is slot 2.
  auto g = data::fna::find_glyph(face, ' ' + 2);
  ASSERT_TRUE(g);
  // FnaGlyphSpec carries no height of its own; the 12 matches the size of the face.
  EXPECT_EQ(std::tuple(g->width, g->height), std::tuple(40, 12u));
  auto bitmap = data::fna::decode_glyph(*lib, *g);
  ASSERT_TRUE(bitmap);
  EXPECT_EQ(bitmap->coverage, small.glyphs[2].coverage);
  EXPECT_FALSE(data::fna::find_glyph(face, ' ' + 1));  // offset 0: empty slot
  EXPECT_FALSE(data::fna::find_glyph(face, ' ' + 3));  // beyond the glyph count
  // A bitmap outside the file or not inflating to its size draws as nothing.
  auto broken = *g;
  // The start of the range is still inside the file and just its end leaves it, so a check of the
  // offset alone would let this through.
  broken.length += 1000000;
  EXPECT_FALSE(data::fna::decode_glyph(*lib, broken));
  broken = *g;
  // With one bit a pixel and rows padded to four bytes, 40 pixels take 8 bytes and 70 take 12.
  // Twelve rows then need 144 bytes, while the stored stream was made for 96.
  broken.width = 70;  // rows of 12 bytes instead of 8
  EXPECT_FALSE(data::fna::decode_glyph(*lib, broken));
  // The library keeps the bytes it was given.
  auto shared = data::fna::SharedData::owned(file);
  auto kept = FnaLibrary::parse(shared);
  // Comparing addresses, not contents, shows that parsing shares the buffer instead of copying it.
  EXPECT_EQ(kept->data.bytes.data(), shared.bytes.data());
}

// The expected slots follow from three runs. Codes 32 to 126 take slots 0 to 94, and 161 to 223
// take 95 to 157. Two-byte codes start at 158 with 188 slots to a lead byte: trail bytes 0x40 to
// 0x7E, then 0x80 to 0xFC, skipping 0x7F. Lead bytes 0x81 to 0x9F are rows 0 to 30 and 0xE0
// carries on as row 31, so 0xE040 is 158 + 188 * 31 = 5986. Codes outside the runs give 0, the
// same slot as the space.
TEST(FnaLibrary, GlyphSlots) {
  struct Case {
    uint32_t code, slot;
  };
  for (const Case& c : std::initializer_list<Case>{{' ', 0},
                                                   {'~', 94},
                                                   {161, 95},
                                                   {223, 157},
                                                   {0x8140, 158},
                                                   {0x817E, 158 + 62},
                                                   {0x8180, 158 + 63},
                                                   {0x81FC, 158 + 187},
                                                   {0x8240, 158 + 188},
                                                   {0xE040, 5986},
                                                   {0xFCFC, 158 + 188 * (0xFC - 0xE0 + 31) + 187},
                                                   {0x817F, 0},
                                                   {0x813F, 0},
                                                   {0x81FD, 0},
                                                   {0xA040, 0},
                                                   {0xDFFF, 0},
                                                   {0xFD40, 0},
                                                   {31, 0},
                                                   {127, 0},
                                                   {160, 0},
                                                   {0x10040, 0}}) {
    // The code is printed in hex on failure, to match the way the two-byte codes are written in
    // the table.
    EXPECT_EQ(data::fna::glyph_slot(c.code), c.slot) << std::hex << c.code;
  }
}

TEST(FnaLibrary, IndexErrors) {
  ByteVec good = fna_file({{FnaFaceSpec{8, 0, {diagonal(4, 8), diagonal(4, 8)}}}});
  // Builds a file that ends with its index: the magic, two zero header words, the index size at
  // byte 12, then the index. The size counts the zero padding of extra bytes as well, so a case
  // can state exactly how much room is left after its words.
  auto index_of = [](std::initializer_list<uint32_t> words, std::size_t extra = 0) {
    ByteVec b = {'F', 'N', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    append_u32(b, static_cast<uint32_t>(words.size() * 4 + extra));
    for (uint32_t w : words) append_u32(b, w);
    b.resize(b.size() + extra, 0);
    return b;
  };
  ByteVec wrong = good;
  wrong[2] = 'B';
  ByteVec long_index = good;
  // The index size now equals the size of the whole file, but the 16 header bytes come first, so
  // the index runs 16 bytes too far.
  put_u32(long_index, 12, static_cast<uint32_t>(good.size()));
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  // Offsets in the messages count from the file start until the index has been cut out, and from
  // the index start after that. Counts are checked against the bytes left before the entries are
  // read: {2, 0} leaves 4 bytes for two fonts, and {1, 2, 0, 0, 0} leaves 12 bytes for two faces
  // of 12 each. In the last case the glyph table starts after five words, at 20, and three glyphs
  // of 10 bytes need 30.
  std::vector<Case> cases = {
      {"15 bytes", ByteVec(good.begin(), good.begin() + 15),
       "Unexpected EOF at offset 0 (needed 16 bytes, remaining 15)"},
      {"empty index", index_of({}), "Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)"},
      {"magic", wrong, "Invalid magic: expected \"FNA\\\\0\", got [70, 78, 66, 0]"},
      {"index past the end", long_index,
       "Unexpected EOF at offset 16 (needed " + std::to_string(good.size()) + " bytes, remaining " +
           std::to_string(good.size() - 16) + ")"},
      {"one font more than the index holds", index_of({2, 0}), "Invalid format (fnl): nr_fonts 2 exceeds index buffer"},
      {"a billion fonts", index_of({1000000000}), "Invalid format (fnl): nr_fonts 1000000000 exceeds index buffer"},
      {"faces", index_of({1, 2, 0, 0, 0}), "Invalid format (fnl): nr_faces 2 exceeds index buffer"},
      {"glyphs", index_of({1, 1, 8, 0, 3}, 20), "Unexpected EOF at offset 20 (needed 30 bytes, remaining 20)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(parse_fna(c.file)), c.message);
  }
  // A font count of zero is a valid library, unlike an index too short to hold the count.
  auto none = parse_fna(index_of({0}));
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->fonts.empty());
}

// Three lines of three columns, stored line after line. Key 7 appears twice so that lookups show
// which line wins, and the Other column holds plain integers.
Acx sample_acx() {
  Acx a;
  a.column_count = 3;
  a.line_count = 3;
  a.column_types = {
      {data::acx::AcxColumnKind::Int, 0}, {data::acx::AcxColumnKind::String, 2}, {data::acx::AcxColumnKind::Other, 1}};
  auto s = [](std::string_view v) { return data::acx::AcxCell{core::VexlonString::from_raw(v)}; };
  a.cells = {7, s("first"), -1, 7, s("second"), -2, 8, s(""), 3};
  return a;
}

TEST(AcxTable, RoundTripAndLookups) {
  Acx want = sample_acx();
  auto read = Acx::parse(acx_file(want));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, want);
  // cell takes the line first, then the column. An empty string is expected to be the shared empty
  // value, not merely one of length zero.
  EXPECT_TRUE(std::get<core::VexlonString>(read->cell(2, 1)).is_shared_empty());
  // Both of the first two lines have key 7; the earlier one answers, so "second" and -2 are not
  // reached.
  EXPECT_EQ(read->find_string_by_key(7, 1)->view(), "first");
  EXPECT_EQ(read->find_int_by_key(7, 2), -1);
  EXPECT_EQ(read->find_int_by_key(8, 2), 3);
  // Column 0 is the key itself and can be read back like the others.
  EXPECT_EQ(read->find_int_by_key(8, 0), 8);
  EXPECT_EQ(read->find_int_by_key(7, 1), std::nullopt);  // a string column
  EXPECT_EQ(read->find_string_by_key(7, 2), std::nullopt);
  EXPECT_EQ(read->find_string_by_key(7, 3), std::nullopt);
  EXPECT_EQ(read->find_string_by_key(7, -1), std::nullopt);
  EXPECT_EQ(read->find_int_by_key(9, 0), std::nullopt);
  // Lines whose first cell is a string are passed over.
  Acx strings = want;
  strings.column_types[0] = {data::acx::AcxColumnKind::String, 2};
  strings.cells[0] = core::VexlonString::from_raw("7");
  auto passed = Acx::parse(acx_file(strings));
  ASSERT_TRUE(passed);
  // The text "7" is not converted to match the integer key 7; if it were, the first line would
  // answer -1.
  EXPECT_EQ(passed->find_int_by_key(7, 2), std::nullopt);
  // No columns, five lines: no cells.
  Acx empty;
  empty.line_count = 5;
  auto e = Acx::parse(acx_file(empty));
  ASSERT_TRUE(e);
  EXPECT_EQ(std::tuple(e->line_count, e->cells.size()), std::tuple(5, 0u));
  // The lines exist but have no first cell, so the search must not index into cells by line number
  // alone.
  EXPECT_EQ(e->find_int_by_key(0, 0), std::nullopt);
}

TEST(AcxTable, Errors) {
  // A bare container header: the word at byte 8 promises one stream byte and the file stops at 16.
  // The variant below lacks that byte too, yet its expected error is the magic, which fixes the
  // order of the checks.
  ByteVec header = {'A', 'C', 'X', 0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 0, 0, 0};
  ByteVec other = {'A', 'C', 'Y', 0, 1, 2, 3, 4, 1, 0, 0, 0, 9, 0, 0, 0};
  // Packs a hand-written table into a container, so the offsets in its error messages count inside
  // the inflated table.
  auto table = [](std::initializer_list<uint32_t> words, ByteVec tail = {}) {
    ByteVec b;
    for (uint32_t w : words) append_u32(b, w);
    b.insert(b.end(), tail.begin(), tail.end());
    return acx_container(b);
  };
  ByteVec bad_stream = acx_file(sample_acx());
  // The stream starts at byte 16. Byte 17 is the second byte of the zlib header, which takes part
  // in that header's own check.
  bad_stream[17] ^= 0xFF;
  struct Case {
    const char* name;
    ByteVec file;
    std::string message;
  };
  // A table is a column count, one type word a column, a line count, then the cells. The
  // unterminated string is reported at its start, 12, not where the bytes run out. The huge table
  // has 2 * 2147483647 cells, more than 32 signed bits hold; its first cell fills bytes 16 to 19
  // and the read must stop at 20, on the second.
  std::vector<Case> cases = {
      {"15 bytes", ByteVec(15, 0), "Unexpected EOF at offset 0 (needed 16 bytes, remaining 15)"},
      {"stream past the end", header, "Unexpected EOF at offset 16 (needed 1 bytes, remaining 0)"},
      {"magic", other, "Invalid magic: expected \"ACX\\\\0\", got [65, 67, 89, 0, 1, 2, 3, 4]"},
      {"damaged stream", bad_stream, "Zlib decompression failed"},
      {"negative columns", table({0xFFFFFFFF}), "Invalid format (acx): negative column count -1"},
      {"negative lines", table({1, 0, 0x80000000}), "Invalid format (acx): negative line count -2147483648"},
      {"no column count", table({}), "Unexpected EOF at offset 0 (needed 4 bytes, remaining 0)"},
      {"type cut", table({2, 0}), "Unexpected EOF at offset 8 (needed 4 bytes, remaining 0)"},
      {"line count cut", table({1, 0}), "Unexpected EOF at offset 8 (needed 4 bytes, remaining 0)"},
      {"unterminated string", table({1, 2, 1}, {'a', 'b'}),
       "Unexpected EOF at offset 12 (needed 1 bytes, remaining 0)"},
      {"huge table", table({2, 0, 0, 0x7FFFFFFF}, {1, 0, 0, 0}),
       "Unexpected EOF at offset 20 (needed 4 bytes, remaining 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(msg(Acx::parse(c.file)), c.message);
  }
}

TEST(DataFormats, SniffAndLoadEveryFormat) {
  data::ex::ExFile ex;
  ex.blocks.push_back(ex_block("a", ex_int(1)));
  data::flat::FlatFile flat;
  flat.header.version = 3;
  const ByteVec swf = swf_file(swf_tags({{data::swf::SwfShowFrame{}}}));
  // The index is the position of the loaded type in the result variant. It is kept apart from the
  // kind because Swf and Aff differ in kind but load as the same type.
  struct Case {
    const char* name;
    ByteVec file;
    data::DataKind kind;
    std::size_t index;
  };
  std::vector<Case> cases = {
      {"ex", ex_file(ex), data::DataKind::Ex, 0},
      {"flat", flat_file(flat), data::DataKind::Flat, 1},
      {"flat, compressed", flat_file(flat, {"FLAT", 32, false, true, true}), data::DataKind::Flat, 1},
      {"swf", swf, data::DataKind::Swf, 2},
      {"cws", swf_file(swf_tags({}), true), data::DataKind::Swf, 2},
      {"aff", aff_file(swf), data::DataKind::Aff, 2},
      {"fnl", fna_file({}), data::DataKind::Fna, 3},
      {"acx", acx_file(sample_acx()), data::DataKind::Acx, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(data::sniff(c.file), c.kind);
    auto loaded = data::load(c.file);
    ASSERT_TRUE(loaded) << loaded.error().message();
    EXPECT_EQ(loaded->index(), c.index);
  }
  EXPECT_EQ(data::sniff(ByteVec{'Q', 'N', 'T', 0}), data::DataKind::Unknown);
  // Empty input has no magic bytes to look at and must give the unknown format error.
  EXPECT_EQ(msg(data::load(ByteVec{})), "Invalid format (data): unknown data file format");
  EXPECT_STREQ(data::kind_name(data::DataKind::Fna), "fnl");
}

}  // namespace

namespace {

TEST(DataFormats, EveryTruncationOfFontsAndTablesFailsCleanly) {
  const ByteVec fna = fna_file({{FnaFaceSpec{8, 0, {diagonal(4, 8), FnaGlyphSpec{3, {}}}}}, {FnaFaceSpec{8, 1, {}}}});
  // The index ends 16 + index_size bytes in; the glyph bitmaps after it are not read.
  const std::size_t index_end = 16 + core::u32_at(fna, 12);
  // Success is expected exactly from index_end on, so a prefix that cuts into the bitmaps still
  // parses. The bitmaps are looked at when a glyph is decoded.
  for (std::size_t n = 0; n < fna.size(); ++n)
    EXPECT_EQ(parse_fna(ByteVec(fna.begin(), fna.begin() + n)).has_value(), n >= index_end) << n;
  const ByteVec table = acx_table(sample_acx());
  for (std::size_t n = 0; n < table.size(); ++n) {
    // The unpacked table has no optional tail: its last cell is needed, so each shorter prefix
    // must run out of bytes and not fail in another way.
    auto r = Acx::parse_table(core::Bytes(table.data(), n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().kind, core::CoreError::Kind::UnexpectedEof) << n;
  }
  const ByteVec acx = acx_file(sample_acx());
  // No error kind is checked here, since a cut may fall in the header or in the stream.
  for (std::size_t n = 0; n < acx.size(); ++n) EXPECT_FALSE(Acx::parse(core::Bytes(acx.data(), n))) << n;
}

}  // namespace

}  // namespace fna_acx_test
