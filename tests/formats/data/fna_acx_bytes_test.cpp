// FNA font libraries and ACX tables assembled byte by byte in the test
// itself, so that the readers are checked against the file layouts and not
// against the shared test writers.
#include <gtest/gtest.h>

#include <string>

#include "core/zlib.h"
#include "formats/data/acx.h"
#include "formats/data/fna.h"
#include "tests/formats/data/data_test_util.h"

namespace fna_acx_bytes_test {

namespace {

using ByteVec = std::vector<uint8_t>;
using data_test::msg;
using data_test::vs;

void put(ByteVec& b, uint32_t v, int n = 4) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

TEST(FnaBytes, IndexRecordsAndGlyphBitmap) {
  // A 3 x 2 glyph: rows of 32 bits, bottom row first, leftmost pixel in the top bit.
  const ByteVec bitmap = core::zlib::compress(ByteVec{0xA0, 0, 0, 0, 0x40, 0, 0, 0}, 6).value();
  ByteVec index;
  put(index, 2);                                         // fonts
  put(index, 1);                                         // font 0: one face
  put(index, 2), put(index, 0x99), put(index, 3);        // size 2, face word, three glyphs
  const uint32_t glyph_at = 16 + 4 + 4 + 12 + 30 + 4;    // right after the index
  put(index, 3, 2), put(index, glyph_at), put(index, static_cast<uint32_t>(bitmap.size()));
  put(index, 5, 2), put(index, 0), put(index, 7);        // offset 0: an empty slot
  put(index, 0, 2), put(index, 1), put(index, 1);
  put(index, 0);                                         // font 1: no faces
  ByteVec file = {'F', 'N', 'A', 0};
  put(file, 0x11), put(file, 0x22), put(file, static_cast<uint32_t>(index.size()));
  file.insert(file.end(), index.begin(), index.end());
  ASSERT_EQ(file.size(), glyph_at);
  file.insert(file.end(), bitmap.begin(), bitmap.end());

  auto lib = data::fna::FnaLibrary::parse(data::fna::SharedData::owned(file));
  ASSERT_TRUE(lib) << lib.error().message();
  EXPECT_EQ(std::tuple(lib->header_word1, lib->header_word2, lib->index_size),
            std::tuple(0x11u, 0x22u, static_cast<uint32_t>(index.size())));
  ASSERT_EQ(lib->fonts.size(), 2u);
  EXPECT_TRUE(lib->fonts[1].faces.empty());
  ASSERT_EQ(lib->fonts[0].faces.size(), 1u);
  const auto& face = lib->fonts[0].faces[0];
  EXPECT_EQ(std::tuple(face.size, face.face_word), std::tuple(2u, 0x99u));
  EXPECT_EQ(face.glyphs, (std::vector<data::fna::FnaGlyph>{{2, glyph_at, static_cast<uint32_t>(bitmap.size()), 3},
                                                            {2, 0, 7, 5},
                                                            {2, 1, 1, 0}}));
  EXPECT_EQ(lib->data.bytes.size(), file.size());

  auto g = data::fna::decode_glyph(*lib, face.glyphs[0]);
  ASSERT_TRUE(g);
  EXPECT_EQ(std::tuple(g->width, g->height), std::tuple(3u, 2u));
  EXPECT_EQ(g->coverage, (ByteVec{0, 255, 0, 255, 0, 255}));
  // Slot 1 (the code '!') has offset 0: no glyph, whatever its length says.
  EXPECT_FALSE(data::fna::find_glyph(face, '!'));
  EXPECT_TRUE(data::fna::find_glyph(face, ' '));
  EXPECT_FALSE(data::fna::find_glyph(face, '$'));  // slot 4 lies beyond the three glyphs

  // Reading stays inside the index even where the file goes on after it.
  ByteVec confined = {'F', 'N', 'A', 0};
  put(confined, 0), put(confined, 0), put(confined, 4), put(confined, 1);
  put(confined, 1), put(confined, 0);
  EXPECT_EQ(msg(data::fna::FnaLibrary::parse(data::fna::SharedData::owned(confined))),
            "Invalid format (fnl): nr_fonts 1 exceeds index buffer");
}

TEST(FnaBytes, SlotsOutsideTheTwoByteRanges) {
  struct Case {
    uint32_t code, slot;
  };
  for (const Case& c : std::initializer_list<Case>{{0x9FFC, 158 + 188 * 30 + 187},
                                                   {0x9F40, 158 + 188 * 30},
                                                   {0xE0FC, 158 + 188 * 31 + 187},
                                                   {224, 0},
                                                   {255, 0},
                                                   {0x0141, 0},
                                                   {0x8040, 0},
                                                   {0xA0FF, 0},
                                                   {0xE07F, 0},
                                                   {0xFCFD, 0}}) {
    EXPECT_EQ(data::fna::glyph_slot(c.code), c.slot) << std::hex << c.code;
  }
}

ByteVec acx_of(const ByteVec& table) {
  ByteVec z = core::zlib::compress(table, 6).value();
  ByteVec b = {'A', 'C', 'X', 0};
  put(b, 0xDEAD), put(b, static_cast<uint32_t>(z.size())), put(b, static_cast<uint32_t>(table.size()));
  b.insert(b.end(), z.begin(), z.end());
  b.insert(b.end(), {9, 9, 9});  // ignored
  return b;
}

TEST(AcxBytes, OtherColumnsAreIntegerKeys) {
  // Columns: code 5 (other, read as integers), string, integer; trailing bytes ignored.
  ByteVec t;
  put(t, 3), put(t, 5), put(t, 2), put(t, 0), put(t, 3);
  for (auto [key, text, value] : {std::tuple{4, "x", 40}, std::tuple{-1, "", 50}, std::tuple{4, "y", 60}}) {
    put(t, static_cast<uint32_t>(key));
    for (const char* p = text; *p; ++p) t.push_back(static_cast<uint8_t>(*p));
    t.push_back(0);
    put(t, static_cast<uint32_t>(value));
  }
  t.insert(t.end(), {1, 2, 3});
  auto a = data::acx::Acx::parse(acx_of(t));
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->column_types, (std::vector<data::acx::AcxColumnType>{{data::acx::AcxColumnKind::Other, 5},
                                                                    {data::acx::AcxColumnKind::String, 2},
                                                                    {data::acx::AcxColumnKind::Int, 0}}));
  EXPECT_EQ(std::tuple(a->column_count, a->line_count, a->cells.size()), std::tuple(3, 3, 9u));
  EXPECT_EQ(a->find_int_by_key(4, 2), 40);  // the first of two lines with key 4
  EXPECT_EQ(a->find_string_by_key(4, 1), vs("x"));
  EXPECT_EQ(a->find_int_by_key(-1, 0), -1);
  EXPECT_TRUE(a->find_string_by_key(-1, 1)->is_shared_empty());
  EXPECT_EQ(a->find_string_by_key(4, 2), std::nullopt);
  EXPECT_EQ(a->find_int_by_key(5, 2), std::nullopt);
}


// Counts whose byte sizes pass 2^32 are still compared with the bytes that remain.
TEST(FnaBytes, CountsTooLargeForTheIndex) {
  auto index_of = [](std::initializer_list<uint32_t> words) {
    ByteVec b = {'F', 'N', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put(b, static_cast<uint32_t>(words.size() * 4));
    for (uint32_t w : words) put(b, w);
    return b;
  };
  auto parse = [](const ByteVec& b) { return data::fna::FnaLibrary::parse(data::fna::SharedData::owned(b)); };
  EXPECT_EQ(msg(parse(index_of({0x40000000u}))), "Invalid format (fnl): nr_fonts 1073741824 exceeds index buffer");
  EXPECT_EQ(msg(parse(index_of({0xC0000001u, 0}))), "Invalid format (fnl): nr_fonts 3221225473 exceeds index buffer");
  EXPECT_EQ(msg(parse(index_of({1, 0x40000000u, 0, 0, 0}))),
            "Invalid format (fnl): nr_faces 1073741824 exceeds index buffer");
  EXPECT_EQ(msg(parse(index_of({1, 1, 8, 0, 0x20000000u}))),
            "Unexpected EOF at offset 20 (needed 5368709120 bytes, remaining 0)");
}

TEST(AcxBytes, CountsTooLargeForTheData) {
  ByteVec huge_stream = {'A', 'C', 'X', 0, 0, 0, 0, 0};
  put(huge_stream, 0xFFFFFFFFu), put(huge_stream, 4), put(huge_stream, 0);
  EXPECT_EQ(msg(data::acx::Acx::parse(huge_stream)), "Unexpected EOF at offset 16 (needed 4294967295 bytes, remaining 4)");
  // A declared table size far beyond what the stream can hold.
  ByteVec t;
  put(t, 0);
  ByteVec z = core::zlib::compress(t, 6).value();
  ByteVec big = {'A', 'C', 'X', 0, 0, 0, 0, 0};
  put(big, static_cast<uint32_t>(z.size())), put(big, 0xFFFFFFF0u);
  big.insert(big.end(), z.begin(), z.end());
  EXPECT_EQ(msg(data::acx::Acx::parse(big)), "Zlib decompression failed");
  ByteVec types;
  put(types, 0x7FFFFFFF), put(types, 2);
  EXPECT_EQ(msg(data::acx::Acx::parse_table(types)), "Unexpected EOF at offset 8 (needed 4 bytes, remaining 0)");
}

}  // namespace

}  // namespace fna_acx_bytes_test
