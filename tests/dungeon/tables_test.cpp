// DTX and DTL texture tables, the four-word generator, TES tables and the
// PolyObj archive, read from fixture-written files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <random>
#include <sstream>

#include "dungeon/dtx.h"
#include "dungeon/polyobj.h"
#include "dungeon/tes.h"
#include "testing/cg_writers.h"
#include "testing/dungeon_writers.h"
#include "tests/dungeon/dungeon_test_util.h"

namespace tables_test {

namespace {

using dungeon::Dtx;
using dungeon::MiniMt;
using dungeon_test::error_text;
using testing_support::DtlSet;

// Overwrites four bytes at the given offset with a little-endian value; -2 becomes FE FF FF FF.
// The vector is taken by value, so the caller's bytes stay intact and calls can be nested to patch
// several fields. The offset is not checked: at + 4 must not exceed the size.
std::vector<uint8_t> patched(std::vector<uint8_t> bytes, std::size_t at, int32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * k));
  return bytes;
}

// Entries are stored row by row, so entry (1, 2) is at index 1 * 3 + 2 = 5. The entries differ in
// length and two are empty, which covers cells without data.
Dtx sample_dtx() {
  Dtx t;
  t.version = 3;
  t.nr_rows = 2;
  t.nr_columns = 3;
  t.entries = {{1, 2, 3}, {}, {4}, {}, {5, 6}, {7, 7, 7, 7}};
  return t;
}

TEST(DtxRead, RoundTripAndEveryCut) {
  const auto file = testing_support::write_dtx(sample_dtx());
  auto t = dungeon::dtx::read(file.bytes);
  ASSERT_TRUE(t) << error_text(t);
  EXPECT_EQ(t->version, 3u);
  EXPECT_EQ(t->entries, sample_dtx().entries);
  ASSERT_TRUE(t->entry(1, 2));
  EXPECT_EQ(*t->entry(1, 2), (std::vector<uint8_t>{7, 7, 7, 7}));
  // An empty cell and a row outside the table both give no value.
  EXPECT_FALSE(t->entry(0, 1));
  EXPECT_FALSE(t->entry(2, 0));
  // Every proper prefix that still holds the four-byte magic must fail as a short read, with the
  // exact offset that short_read_text derives from the written file. Shorter prefixes would fail
  // on the magic instead.
  for (std::size_t cut = 4; cut < file.bytes.size(); ++cut) {
    auto r = dungeon::dtx::read(std::span(file.bytes).first(cut));
    ASSERT_FALSE(r) << cut;
    ASSERT_EQ(r.error().message(), "core error: " + testing_support::short_read_text(file, cut)) << cut;
  }
}

TEST(DtxRead, Errors) {
  const auto good = testing_support::write_dtx(sample_dtx()).bytes;
  Dtx empty_rows;
  empty_rows.nr_columns = 1000;
  Dtx zero_columns;
  zero_columns.nr_rows = 3;
  zero_columns.nr_columns = 0;
  // The patch offsets follow the file layout: the row count is at 8, the column count at 12 and
  // the item count of row 0 at 16. With both dimensions at 0x7FFFFFFF the reader must stop at row
  // 0, whose count of 3 does not match; with 1000 rows it reads the two real ones and then meets
  // the end of the file. The text "ok" stands for a successful read.
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;
  } rows[] = {
      {"magic", {'D', 'T', 'E'}, "invalid DTX magic: expected DTEX"},
      {"negative rows", patched(good, 8, -2), "DTX format error: negative dimensions -2x3"},
      {"negative columns", patched(good, 12, -1), "DTX format error: negative dimensions 2x-1"},
      {"row count larger", patched(good, 16, 4), "DTX format error: row 0: expected 3 items, got 4"},
      {"hostile table", patched(patched(good, 8, 0x7FFFFFFF), 12, 0x7FFFFFFF),
       "DTX format error: row 0: expected 2147483647 items, got 3"},
      {"more rows than bytes", patched(good, 8, 1000),
       fmt::format("core error: Unexpected EOF at offset {} (needed 4 bytes, remaining 0)", good.size())},
      {"rows 0", testing_support::write_dtx(empty_rows).bytes, "ok"},
      {"columns 0", testing_support::write_dtx(zero_columns).bytes, "ok"},
  };
  for (const Row& row : rows) EXPECT_EQ(error_text(dungeon::dtx::read(row.bytes)), row.text) << row.what;
}

// The generator against the standard library's Mersenne Twister with a
// state of four words and a middle offset of 3, its state loaded as text.
TEST(MiniMt, MatchesTheStandardEngineWithFourWords) {
  using Oracle = std::mersenne_twister_engine<uint32_t, 32, 4, 3, 31, 0x9908B0DF, 11, 0xFFFFFFFF, 7, 0x9D2C5680, 15,
                                              0xEFC60000, 18, 1812433253>;
  for (uint32_t seed : {1u, 2u, 12345u, 0x80000000u, 0xFFFFFFFFu}) {
    Oracle oracle;
    std::stringstream state;
    // The state words are the seed multiplied by 69069 again and again, modulo 2^32: seed 1 gives
    // 1, 69069, 475559465 and so on.
    uint32_t s = seed;
    for (int i = 0; i < 4; ++i, s *= 69069u) state << s << ' ';
    // In libstdc++'s text form the state words are followed by the read position. A position of 4
    // means all four words are used up, so the first draw generates a new block.
    state << 4;
    state >> oracle;
    MiniMt mine(seed);
    // A thousand draws renew the four-word state 250 times, so a slip in the wrap-around of the
    // indices would show.
    for (int k = 0; k < 1000; ++k) ASSERT_EQ(mine.next(), oracle()) << seed << " draw " << k;
  }
}

// The tag tells sets apart and the second byte tells the four groups apart, so a mix-up of either
// changes the entries. The empty middle item checks that gaps keep their place.
DtlSet set_of(uint8_t tag) {
  DtlSet set;
  for (int g = 0; g < 4; ++g) set[g] = {{tag, static_cast<uint8_t>(g)}, {}, {tag}};
  return set;
}

// The slot the generator picks for a seed, by the test's own walk.
uint32_t expected_slot(const std::vector<uint32_t>& nonzero, uint32_t n, uint32_t seed) {
  // Starting from the same seed replays the draws that the reader makes.
  MiniMt rng(seed);
  for (;;) {
    // The result lies in 1 to n - 1, so slot 0 is not drawn: for n = 7 a draw of 10 gives 1 + 10 %
    // 6 = 5. n must be at least 2, or the modulus would be zero.
    const uint32_t slot = 1 + rng.next() % (n - 1);
    // A draw that lands on an unused slot is thrown away and the next one is taken. The loop ends
    // only if the list holds a slot that the generator reaches.
    if (std::find(nonzero.begin(), nonzero.end(), slot) != nonzero.end()) return slot;
  }
}

// Slots 2 and 5 of 7 are filled, and for each seed the reader must return the set that the test's
// own walk arrives at.
TEST(DtlRead, PicksASetOverZeroSlots) {
  const uint32_t n = 7;
  std::map<uint32_t, DtlSet> sets{{2, set_of(2)}, {5, set_of(5)}};
  const auto bytes = testing_support::write_dtl(n, sets);
  std::set<uint32_t> seen;
  for (uint32_t seed = 1; seed < 60; ++seed) {
    const uint32_t slot = expected_slot({2, 5}, n, seed);
    seen.insert(slot);
    auto t = dungeon::dtx::read_dtl(bytes, seed);
    ASSERT_TRUE(t) << error_text(t);
    EXPECT_EQ(t->entries, testing_support::dtl_set_table(sets[slot]).entries) << seed;
    EXPECT_EQ(t->version, 0xFFFFFFFFu);
    // A set becomes a table of four rows, one for each group, with a fixed width of 46 columns.
    EXPECT_EQ(std::tie(t->nr_rows, t->nr_columns), std::make_tuple(4, 46));
  }
  // Both sets must have come up over the 59 seeds; otherwise the loop would have tested one
  // outcome only.
  EXPECT_EQ(seen, (std::set<uint32_t>{2, 5}));
  // With two slots the pick always takes slot 1.
  EXPECT_TRUE(dungeon::dtx::read_dtl(testing_support::write_dtl(2, {{1, set_of(1)}}), 99));
  // Seed 0 keeps the generator at zero: only slot 1 is ever drawn, and an
  // empty slot 1 ends in an error instead of drawing forever.
  EXPECT_EQ(error_text(dungeon::dtx::read_dtl(testing_support::write_dtl(4, {{3, set_of(3)}}), 0)),
            "DTL format error: DTL pick found no texture set in 100000 draws");
}

// Group 1 gets 50 items with the values 1 to 50, four more than a row holds.
TEST(DtlRead, GroupsKeepTheirFirst46Items) {
  DtlSet set;
  for (int j = 0; j < 50; ++j) set[1].push_back({static_cast<uint8_t>(j + 1)});
  set[3] = {{9}};
  auto t = dungeon::dtx::read_dtl(testing_support::write_dtl(2, {{1, set}}), 5);
  ASSERT_TRUE(t) << error_text(t);
  // Row 1 starts at 46, so this is its last column, holding the 46th item. The next checks show
  // that items 47 to 50 do not spill over: row 3 still starts at 3 * 46 = 138 with its own item,
  // and unfilled columns are empty.
  EXPECT_EQ(t->entries[46 + 45], (std::vector<uint8_t>{46}));
  EXPECT_EQ(t->entries[3 * 46], (std::vector<uint8_t>{9}));
  EXPECT_TRUE(t->entries[3 * 46 + 1].empty());
  EXPECT_TRUE(t->entries[0].empty());
}

TEST(DtlRead, Errors) {
  const auto good = testing_support::write_dtl(3, {{1, set_of(1)}});
  // The header takes 12 bytes and the index three offsets of four bytes, so the one set starts at
  // byte 24.
  const std::size_t set_at = 12 + 12;
  // Offset 4 holds the version, 8 the index size, and 12, 16 and 20 the slots. Eleven bytes are
  // less than a header and count as a bad magic even though the letters are right. A valid offset
  // in slot 0 does not help, since that slot is not part of the pick. The cut set reports offset 4
  // and not 28, because positions there count from the start of the set.
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    std::string text;
  } rows[] = {
      {"short", {'D', 'T', 'L', 0, 0, 0, 0, 0, 3, 0, 0}, "invalid DTL magic: expected DTL\\0"},
      {"magic", patched(good, 0, 0x004C5444 + 1), "invalid DTL magic: expected DTL\\0"},
      {"version", patched(good, 4, 1), "DTL format error: invalid DTL header: version=1, index_size=3"},
      {"index size 1", patched(good, 8, 1), "DTL format error: invalid DTL header: version=0, index_size=1"},
      {"index size 1001", patched(good, 8, 1001), "DTL format error: invalid DTL header: version=0, index_size=1001"},
      {"truncated index", std::vector<uint8_t>(good.begin(), good.begin() + 20),
       "DTL format error: truncated DTL index table"},
      {"only slot 0", patched(patched(good, 12, 24), 16, 0),
       "DTL format error: DTL index table has no non-zero entries"},
      {"offset past the end", patched(good, 16, 5000),
       fmt::format("DTL format error: DTL entry offset 5000 exceeds file size {}", good.size())},
      {"set cut", std::vector<uint8_t>(good.begin(), good.begin() + set_at + 6),
       "core error: Unexpected EOF at offset 4 (needed 4 bytes, remaining 2)"},
  };
  for (const Row& row : rows) EXPECT_EQ(error_text(dungeon::dtx::read_dtl(row.bytes, 1)), row.text) << row.what;
}

// TES stores the column count at 8 and the row count at 12, the reverse of DTX, while its messages
// still print rows x columns. The entries run row by row, so value(1, 2) is entry 5.
TEST(TesRead, RoundTripCutsAndErrors) {
  dungeon::Tes t;
  t.nr_columns = 3;
  t.nr_rows = 2;
  t.entries = {1, 2, 3, 4, 5, -6};
  const auto file = testing_support::write_tes(t);
  auto r = dungeon::tes::read(file.bytes);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->entries, t.entries);
  EXPECT_EQ(r->value(1, 2), -6);
  EXPECT_FALSE(r->value(2, 0));
  EXPECT_FALSE(r->value(0, 3));
  // The magic is eight bytes long, so the cuts start at 8; from there on each one must end as a
  // short read.
  for (std::size_t cut = 8; cut < file.bytes.size(); ++cut) {
    ASSERT_EQ(error_text(dungeon::tes::read(std::span(file.bytes).first(cut))),
              "core error: " + testing_support::short_read_text(file, cut))
        << cut;
  }
  dungeon::Tes empty;
  empty.nr_columns = 5;
  auto e = dungeon::tes::read(testing_support::write_tes(empty).bytes);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->value(0, 0));
  EXPECT_EQ(error_text(dungeon::tes::read(patched(file.bytes, 8, -1))), "TES format error: negative dimensions 2x-1");
  EXPECT_EQ(error_text(dungeon::tes::read(patched(file.bytes, 12, -4))), "TES format error: negative dimensions -4x3");
  EXPECT_EQ(error_text(dungeon::tes::read(std::vector<uint8_t>{'T', 'E', 'S', 0, 0, 0, 0})),
            "invalid TES magic: expected TES\\0\\0\\0\\0\\0");
  // The product of these dimensions does not fit in 32 bits. The expected error is at the end of
  // the file, after the six real entries, so the size claimed by the header must not be trusted up
  // front.
  EXPECT_EQ(error_text(dungeon::tes::read(patched(patched(file.bytes, 8, 0x7FFFFFFF), 12, 0x7FFFFFFF))),
            fmt::format("core error: Unexpected EOF at offset {} (needed 4 bytes, remaining 0)", file.bytes.size()));
}

dungeon::PolyObjObject sample_object() {
  dungeon::PolyObjObject o;
  o.materials = {3, -1};
  dungeon::PolyObjPart a;
  a.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.5f}};
  // Corner index 9 lies beyond the part's three vertices. The reader is expected to pass it
  // through unchanged, which the byte comparison in the read-back test confirms.
  a.triangles = {{1, {0, 1, 2}, {{{0, 0}, {1, 0}, {0, 1}}}}, {0, {2, 1, 9}, {{{0.5f, 0}, {1, 1}, {0, 0.25f}}}}};
  o.parts = {a, dungeon::PolyObjPart{}};
  return o;
}

TEST(PolyObj, ObjectsAndTexturesReadBack) {
  const auto png = testing_support::qnt_file(2, 1, {255, 0, 0, 255, 0, 255, 0, 128});
  const auto poo = testing_support::write_poo("crate", sample_object());
  const auto empty_name = testing_support::write_poo("", dungeon::PolyObjObject{});
  auto archive =
      dungeon::PolyObj::read(testing_support::write_polyobj({png, {1, 2, 3}}, {poo.bytes, empty_name.bytes}));
  ASSERT_TRUE(archive) << error_text(archive);
  auto o = archive->object(0, core::TextEncoding::ShiftJis);
  ASSERT_TRUE(o) << error_text(o);
  EXPECT_EQ(o->name, "crate");
  // Writing the object again and comparing bytes checks all of its stored fields at once.
  EXPECT_EQ(testing_support::write_poo("crate", *o).bytes, poo.bytes);
  auto unnamed = archive->object(1, core::TextEncoding::ShiftJis);
  ASSERT_TRUE(unnamed) << error_text(unnamed);
  EXPECT_EQ(unnamed->name, "");
  // A bad object index is an error with a text, whereas a texture that is out of range or not an
  // image simply gives no value.
  EXPECT_EQ(error_text(archive->object(2, core::TextEncoding::ShiftJis)),
            "PolyObj format error: object index 2 out of bounds (2)");
  auto tex = archive->texture(0);
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width, 2);
  EXPECT_FALSE(archive->texture(1));  // not an image
  EXPECT_FALSE(archive->texture(-1));
  EXPECT_FALSE(archive->texture(2));
  // An empty archive is 16 bytes.
  const auto empty = testing_support::write_polyobj({}, {});
  EXPECT_EQ(empty.size(), 16u);
  EXPECT_TRUE(dungeon::PolyObj::read(empty));
}

TEST(PolyObj, RangesEndingAtTheDataEndAreAcceptedAndNoFurther) {
  const auto png = testing_support::qnt_file(1, 1, {1, 2, 3, 4});
  auto bytes = testing_support::write_polyobj({png}, {});
  ASSERT_TRUE(dungeon::PolyObj::read(bytes)->texture(0));
  // With one texture, its offset is at 12 and its size at 16. Its range ended exactly at the end
  // of the data, so one byte more must be refused.
  bytes = patched(bytes, 16, static_cast<int32_t>(png.size() + 1));
  EXPECT_FALSE(dungeon::PolyObj::read(bytes)->texture(0));
  auto objects = testing_support::write_polyobj({}, {{'a', 0}});
  // Without textures the object's offset is at 16, its size at 20 and its data at 24. The archive
  // is 26 bytes long, so a size of 3 ends at 27, one past the end.
  objects = patched(objects, 20, 3);
  EXPECT_EQ(error_text(dungeon::PolyObj::read(objects)->object(0, core::TextEncoding::Utf8)),
            fmt::format("PolyObj format error: object chunk (24..27) exceeds archive size {}", objects.size()));
  // An end past 2^32 stays past the data rather than wrapping back into it.
  objects = patched(patched(objects, 16, static_cast<int32_t>(0xFFFFFFF0u)), 20, 0x20);
  EXPECT_EQ(error_text(dungeon::PolyObj::read(objects)->object(0, core::TextEncoding::Utf8)),
            fmt::format("PolyObj format error: object chunk (4294967280..4294967312) exceeds archive size {}",
                        objects.size()));
  bytes = patched(patched(bytes, 12, static_cast<int32_t>(0xFFFFFFF0u)), 16, 0x20);
  EXPECT_FALSE(dungeon::PolyObj::read(bytes)->texture(0));
}

TEST(PolyObj, ObjectCutsAndErrors) {
  const auto poo = testing_support::write_poo("crate", sample_object());
  // Wraps the chunk as the sole object of a new archive, so each cut or patch concerns the object
  // alone and offsets in the messages count from the start of the chunk.
  auto object_of = [](const std::vector<uint8_t>& chunk) {
    auto archive = dungeon::PolyObj::read(testing_support::write_polyobj({}, {chunk}));
    return archive->object(0, core::TextEncoding::Utf8);
  };
  // The name "crate" and its zero byte take 6 bytes and the magic 8, which puts the material count
  // at 14. Two materials follow, so the part count is at 14 + 12, the first vertex count at 14 +
  // 16 and, after three vertices of 12 bytes, the first triangle count at 14 + 20 + 36 = 70.
  const std::size_t magic_at = 6, counts_at = 14;
  const std::string end_of_chunk =
      fmt::format("core error: Unexpected EOF at offset {} (needed 4 bytes, remaining 0)", poo.bytes.size());
  for (std::size_t cut = 0; cut < poo.bytes.size(); ++cut) {
    const auto r = object_of(std::vector<uint8_t>(poo.bytes.begin(), poo.bytes.begin() + cut));
    std::string expected;
    // A cut inside the magic reports a bad magic; a cut in the name before it or in the fields
    // after it reports a short read.
    if (cut >= magic_at && cut < counts_at)
      expected = "invalid PolyObjObject magic: expected POO\\0\\0\\0\\0\\0";
    else
      expected = "core error: " + testing_support::short_read_text(poo, cut);
    ASSERT_EQ(error_text(r), expected) << cut;
  }
  struct Row {
    const char* what;
    std::size_t at;
    int32_t value;
    std::string text;
  } rows[] = {
      {"materials", counts_at, -1, "PolyObjObject format error: negative nr_materials -1"},
      {"parts", counts_at + 12, -2, "PolyObjObject format error: negative nr_parts -2"},
      {"vertices", counts_at + 16, -3, "PolyObjObject format error: negative nr_vertices -3"},
      {"triangles", counts_at + 20 + 36, -4, "PolyObjObject format error: negative nr_triangles -4"},
      // Counts beyond the bytes left make no list: the short read comes
      // where reading them one by one would meet the end.
      {"hostile materials", counts_at, 0x7FFFFFFF, end_of_chunk},
      {"hostile parts", counts_at + 12, 0x7FFFFFFF, end_of_chunk},
      {"hostile vertices", counts_at + 16, 1000000, end_of_chunk},
      {"hostile triangles", counts_at + 20 + 36, 5, end_of_chunk},
  };
  // The oversized counts all fail at the exact end of the chunk, because the fields after the
  // magic are four bytes wide. Even a triangle count of 5 is too many: 88 bytes remain after it,
  // and five triangles of 40 bytes need 200.
  for (const Row& row : rows)
    EXPECT_EQ(error_text(object_of(patched(poo.bytes, row.at, row.value))), row.text) << row.what;
  // A name without its closing zero byte is a short read too, even though there are bytes in the
  // chunk.
  EXPECT_EQ(error_text(object_of({'n', 'o', 'n', 'u', 'l'})),
            "core error: Unexpected EOF at offset 0 (needed 1 bytes, remaining 0)");
}

TEST(PolyObj, ArchiveErrors) {
  // The layout is magic 0, texture count 8, texture range 12, object count 20, object range 24 and
  // data from 32, 35 bytes in all. A huge texture count therefore reads ranges at 12, 20 and 28
  // and runs out at offset 32 with three bytes left.
  const auto good = testing_support::write_polyobj({{1}}, {{2, 0}});
  EXPECT_EQ(error_text(dungeon::PolyObj::read({'P', 'O', 'L', 0})),
            "invalid PolyObj magic: expected POL\\0\\0\\0\\0\\0");
  EXPECT_EQ(error_text(dungeon::PolyObj::read(patched(good, 8, -1))), "PolyObj format error: negative nr_textures -1");
  EXPECT_EQ(error_text(dungeon::PolyObj::read(patched(good, 20, -7))), "PolyObj format error: negative nr_objects -7");
  EXPECT_EQ(error_text(dungeon::PolyObj::read(patched(good, 8, 0x7FFFFFFF))),
            "core error: Unexpected EOF at offset 32 (needed 4 bytes, remaining 3)");
  // Cutting at 22 leaves two of the four bytes of the object count at 20.
  EXPECT_EQ(error_text(dungeon::PolyObj::read(std::vector<uint8_t>(good.begin(), good.begin() + 22))),
            "core error: Unexpected EOF at offset 20 (needed 4 bytes, remaining 2)");
}

}  // namespace

}  // namespace tables_test
