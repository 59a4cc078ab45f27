// Packed GDAT data tables: round trips, container and image rejections,
// truncation and bit flips, and the cell queries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/mt19937.h"
#include "formats/data/gdat.h"
#include "testing/gdat_writer.h"
#include "tests/formats/data/data_test_util.h"

namespace gdat_test {

namespace {

using namespace testing_support;
using data::gdat::GdatTable;
using data_test::msg;
using data_test::vs;
using ByteVec = std::vector<uint8_t>;

// Exercises the GDAT reader at two levels: GdatTable::parse takes a packed file, parse_image the
// plain image inside it. sample() gives a table value that gdat_image turns into an image and
// gdat_pack wraps; rejected images are put together by hand from bytes_of, le32 and cat. The
// truncation and query tests lean on the exact rows and pools of sample(), so changing a cell
// there changes expected results further down. bytes_of returns a view, so the text behind it must
// outlive its use.
core::Bytes bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Two blocks with ragged rows, all three pools and cells of every kind,
// including an Other cell (code 1), a high code (7) and pooled indices past the
// end of their pools.
GdatTable sample() {
  GdatTable t;
  t.labels = {vs("name"), vs("hp"), vs("")};
  // Indexed by block, row, then cell. The first argument of gdat_cell is the kind, with 0 for int,
  // 2 for string and 3 for float, and the second is an index into that pool: gdat_cell(0, 1) reads
  // ints[1], which is -5. Index 9 lies past the end of each pool. Block 1 has no rows, and block 2
  // starts with a row that has no cells.
  t.blocks = {
      {
          {gdat_cell(0, 0), gdat_cell(2, 0), gdat_cell(3, 0)},
          {gdat_cell(0, 1), gdat_cell(2, 1)},
          {gdat_cell(1, 0), gdat_cell(2, 2), gdat_cell(3, 1)},
          {gdat_cell(0, 9), gdat_cell(2, 9), gdat_cell(3, 9)},
          {gdat_cell(0, 2), gdat_cell(2, 3), gdat_cell(7, 0)},
      },
      {},
      {{}, {gdat_cell(0, 2)}},
  };
  // The value 100 sits at indices 0 and 2, so a search must compare the pooled values and not the
  // indices.
  t.ints = {100, -5, 100};
  t.floats = {1.5f, -0.25f};
  // The pool holds "abc" twice, a longer string with the same start and one that differs in case,
  // so that searches have to match whole strings exactly.
  t.strings = {vs("abc"), vs("abcd"), vs("ABC"), vs("abc")};
  return t;
}

// Copies the parts, so the le32 temporaries passed in need to live no longer than the call
// expression.
ByteVec cat(std::initializer_list<core::Bytes> parts) {
  ByteVec out;
  for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// memcpy keeps the byte order of the host, which makes this little-endian on a little-endian host.
ByteVec le32(int32_t v) {
  ByteVec b(4);
  std::memcpy(b.data(), &v, 4);
  return b;
}

TEST(Gdat, PackedRoundTripKeepsEveryList) {
  const GdatTable t = sample();
  // Either setting of the writer's flag must parse back to the same table.
  for (bool all_pools : {false, true}) {
    auto parsed = GdatTable::parse(gdat_pack(gdat_image(t, all_pools)));
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(*parsed, t);
  }
  // Without any pool section the pools are empty.
  GdatTable bare = t;
  // The cells keep their indices although the pools are now empty. Parsing must accept that, and
  // the query below finds index 0 past the end and gives no value.
  bare.ints.clear(), bare.floats.clear(), bare.strings.clear();
  auto parsed = GdatTable::parse(gdat_pack(gdat_image(bare)));
  ASSERT_TRUE(parsed) << parsed.error().message();
  EXPECT_EQ(*parsed, bare);
  EXPECT_EQ(parsed->get_int(0, 0, 0), std::nullopt);
}

TEST(Gdat, PackedContainerRejections) {
  const ByteVec image = gdat_image(sample());
  const ByteVec good = gdat_pack(image);
  ByteVec wrong_magic = good;
  wrong_magic[3] = 2;
  ByteVec flipped_stream = good;
  // The stream starts after 8 header bytes, so this is its third byte; magic and stated size stay
  // as they were.
  flipped_stream[10] ^= 0x01;
  // The 8 header bytes are left alone, so the magic and the stated size still match and the
  // failure has to come from the stream.
  const ByteVec other_seed = [&] {
    ByteVec b = good;
    // The same stream scrambled twice over: it no longer inflates.
    core::mt19937::xor_keystream(std::span(b).subspan(8), 1);
    return b;
  }();
  struct Case {
    const char* what;
    ByteVec bytes;
    std::string error;
  };
  // An empty error here means that any failure will do, while in the image test below it means
  // success. The stated size must be exact: one less and one more than the image both fail, and -1
  // is taken as 0, which the image exceeds.
  const Case cases[] = {
      {"seven bytes", ByteVec(good.begin(), good.begin() + 7),
       "Unexpected EOF at offset 0 (needed 8 bytes, remaining 7)"},
      {"DD 1 2", wrong_magic, ""},
      {"stream inflates to more than stated", gdat_pack(image, int32_t(image.size()) - 1), ""},
      {"stream inflates to less than stated", gdat_pack(image, int32_t(image.size()) + 1), ""},
      {"negative size counts as zero", gdat_pack(image, -1), ""},
      {"flipped stream byte", flipped_stream, ""},
      {"another scramble", other_seed, ""},
  };
  for (const auto& c : cases) {
    auto r = GdatTable::parse(c.bytes);
    EXPECT_FALSE(r) << c.what;
    // EXPECT_FALSE does not stop the test, so r may still hold a table here; its error is read
    // only when there is one.
    if (!c.error.empty() && !r) {
      EXPECT_EQ(r.error().message(), c.error) << c.what;
    }
  }
  EXPECT_TRUE(data::gdat::matches(good));
  EXPECT_FALSE(data::gdat::matches(wrong_magic));
}

TEST(Gdat, ImageRejections) {
  // The smallest complete image: six words, 24 bytes. The offsets in the messages below build on
  // that, as in 24 + 12 = 36 after the ints section and 24 + 10 = 34 after the strings.
  const ByteVec head = cat({bytes_of("GDAT"), le32(1), bytes_of("LABL"), le32(0), bytes_of("DATA"), le32(0)});
  const ByteVec ints = cat({bytes_of("INT_"), le32(1), le32(7)});
  const ByteVec strs = cat({bytes_of("STRG"), le32(1), bytes_of(std::string_view("x\0", 2))});
  struct Case {
    const char* what;
    ByteVec image;
    std::string error;  // empty: accepted
  };
  // A "?" asks for a failure without fixing its text. Pool sections are optional but ordered: once
  // STRG has been read, a following INT_ counts as 12 unread bytes. With the huge block count, the
  // one block present takes bytes 24 to 27 and the next read fails at 28, so the count is not
  // refused up front.
  const Case cases[] = {
      {"ends after DATA", head, ""},
      {"all pools in order", cat({head, ints, strs}), ""},
      {"version 2", cat({bytes_of("GDAT"), le32(2), bytes_of("LABL"), le32(0), bytes_of("DATA"), le32(0)}),
       "Invalid format (gdat): unsupported version 2"},
      {"bytes after the last section", cat({head, ints, bytes_of("z")}), "Invalid format (gdat): 1 unread bytes at offset 36"},
      {"STRG ahead of INT_", cat({head, strs, ints}), "Invalid format (gdat): 12 unread bytes at offset 34"},
      {"unknown section", cat({head, bytes_of("XTRA"), le32(0)}), "Invalid format (gdat): 8 unread bytes at offset 24"},
      {"wrong first tag", cat({bytes_of("GDAX"), le32(1)}), "Invalid format (gdat): expected tag GDAT at offset 0"},
      {"negative counts mean none",
       cat({bytes_of("GDAT"), le32(1), bytes_of("LABL"), le32(-3), bytes_of("DATA"), le32(-1)}), ""},
      {"block count far beyond the bytes",
       cat({bytes_of("GDAT"), le32(1), bytes_of("LABL"), le32(0), bytes_of("DATA"), le32(0x7FFFFFFF), le32(0)}),
       "Unexpected EOF at offset 28 (needed 4 bytes, remaining 0)"},
      {"label without its NUL", cat({bytes_of("GDAT"), le32(1), bytes_of("LABL"), le32(1), bytes_of("abc")}), "?"},
  };
  for (const auto& c : cases) {
    auto r = GdatTable::parse_image(c.image);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.what << ": " << msg(r);
    } else {
      ASSERT_FALSE(r) << c.what;
      if (c.error != "?") {
        EXPECT_EQ(r.error().message(), c.error) << c.what;
      }
    }
    // Packed around the same image, the answer is the same.
    EXPECT_EQ(bool(GdatTable::parse(gdat_pack(c.image))), bool(r)) << c.what;
  }
}

// Cutting an image short parses only where a whole optional section ends; the
// sections after the cut are then empty.
TEST(Gdat, TruncatedImagesParseOnlyAtSectionEnds) {
  GdatTable t = sample();
  const ByteVec image = gdat_image(t);
  GdatTable no_pools = t;
  no_pools.ints.clear(), no_pools.floats.clear(), no_pools.strings.clear();
  GdatTable ints_only = no_pools;
  ints_only.ints = t.ints;
  GdatTable no_strings = ints_only;
  no_strings.floats = t.floats;
  // The image of a table with fewer pools is a prefix of the full image, because the writer leaves
  // empty pools out and keeps the order ints, floats, strings. Its size is therefore the offset at
  // which a section of the full image ends.
  const std::size_t data_end = gdat_image(no_pools).size(), ints_end = gdat_image(ints_only).size(),
                    floats_end = gdat_image(no_strings).size();
  for (std::size_t n = 0; n < image.size(); ++n) {
    auto r = GdatTable::parse_image(std::span(image).first(n));
    if (n == data_end || n == ints_end || n == floats_end) {
      ASSERT_TRUE(r) << n;
      // The result must also equal the matching smaller table, so a cut cannot leave part of a
      // pool behind.
      EXPECT_EQ(*r, n == data_end ? no_pools : n == ints_end ? ints_only : no_strings);
    } else {
      EXPECT_FALSE(r) << "prefix of " << n << " bytes parsed";
    }
  }
}

// Every single-bit flip of a packed file gives an error or a table; a flip in
// the header's magic or in the scrambled stream is caught by the container.
TEST(Gdat, BitFlipsOfPackedFileNeverPassUnnoticed) {
  const GdatTable t = sample();
  const ByteVec good = gdat_pack(gdat_image(t));
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      ByteVec b = good;
      b[i] ^= uint8_t(1u << bit);
      auto r = GdatTable::parse(b);
      // Bytes 4 to 7 hold the stated size. The stream inflates to one exact length, so a changed
      // size must fail, including a flip of the top bit, which makes it negative.
      if (i >= 4 && i < 8) {
        EXPECT_FALSE(r) << "size byte " << i << " bit " << bit;
      } else {
        // Elsewhere a flip may fail or may still decode to the same table; what must not happen is
        // a parse that succeeds with different contents.
        EXPECT_FALSE(r && *r != t) << "byte " << i << " bit " << bit;
      }
    }
  }
}

TEST(Gdat, CellQueries) {
  const GdatTable t = sample();
  struct Case {
    const char* what;
    std::optional<int32_t> got, want;
  };
  // These calls run while the array is built, before the first comparison. Text arguments end at
  // their first NUL, so "hp\0zz" finds "hp", but a mere prefix finds nothing. In block 2 the
  // search passes the empty row 0 and matches row 1, whose index 2 leads to the second 100.
  // Negative and too large positions give no value, whereas an empty block or row gives a count of
  // 0.
  const Case cases[] = {
      {"label found", t.find_label(bytes_of("hp")), 1},
      {"empty label", t.find_label(bytes_of("")), 2},
      {"label cut at NUL", t.find_label(bytes_of(std::string_view("hp\0zz", 5))), 1},
      {"label prefix only", t.find_label(bytes_of("h")), std::nullopt},
      {"rows of block 0", t.row_count(0), 5},
      {"rows of empty block", t.row_count(1), 0},
      {"rows of block -1", t.row_count(-1), std::nullopt},
      {"rows of block 3", t.row_count(3), std::nullopt},
      {"cells of a short row", t.cell_count(0, 1), 2},
      {"cells of an empty row", t.cell_count(2, 0), 0},
      {"cells of row -1", t.cell_count(0, -1), std::nullopt},
      {"cells of row 5", t.cell_count(0, 5), std::nullopt},
      {"int cell", t.get_int(0, 1, 0), -5},
      {"other cell code 1 as int", t.get_int(0, 2, 0), std::nullopt},
      {"string cell as int", t.get_int(0, 0, 1), std::nullopt},
      {"int pool index past the end", t.get_int(0, 3, 0), std::nullopt},
      {"column past the row", t.get_int(0, 1, 2), std::nullopt},
      {"column -1", t.get_int(0, 0, -1), std::nullopt},
      {"search int: first row", t.search_int(0, 0, 100), 0},
      {"search int: skips the short and bad rows", t.search_int(2, 0, 100), 1},
      {"search int: not the other cell", t.search_int(0, 0, 0), std::nullopt},
      {"search int: column past every row", t.search_int(0, 5, 100), std::nullopt},
      {"search int: column -1", t.search_int(0, -1, 100), std::nullopt},
      {"search string abc", t.search_string(0, 1, bytes_of("abc")), 0},
      {"search string abcd", t.search_string(0, 1, bytes_of("abcd")), 1},
      {"search string with NUL and more", t.search_string(0, 1, bytes_of(std::string_view("abc\0d", 5))), 0},
      {"search string ABC", t.search_string(0, 1, bytes_of("ABC")), 2},
      {"search string ab", t.search_string(0, 1, bytes_of("ab")), std::nullopt},
      {"search string in an int column", t.search_string(0, 0, bytes_of("abc")), std::nullopt},
      {"search string block 9", t.search_string(9, 1, bytes_of("abc")), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

  // Both floats have exact binary forms, so plain equality holds.
  EXPECT_EQ(t.get_float(0, 0, 2), 1.5f);
  EXPECT_EQ(t.get_float(0, 2, 2), -0.25f);
  EXPECT_EQ(t.get_float(0, 3, 2), std::nullopt);  // pool index 9
  EXPECT_EQ(t.get_float(0, 4, 2), std::nullopt);  // code 7
  EXPECT_EQ(t.get_float(0, 0, 0), std::nullopt);  // an int cell
  EXPECT_EQ(t.get_string(0, 2, 1), vs("ABC"));
  // Index 3 is the second "abc" in the pool, which is reachable by position although a search for
  // that text stops at row 0.
  EXPECT_EQ(t.get_string(0, 4, 1), vs("abc"));
  EXPECT_EQ(t.get_string(0, 3, 1), std::nullopt);
  EXPECT_EQ(t.get_string(0, 2, 0), std::nullopt);
}

}  // namespace

}  // namespace gdat_test
