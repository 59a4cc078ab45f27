// AFA archives of versions 1, 2 and 3: opening errors and lookups over fixtures.
#include <gtest/gtest.h>

#include <functional>

#include "formats/archive/afa.h"
#include "formats/archive/afa3.h"
#include "formats/archive/names.h"
#include "testing/archive_test_util.h"

namespace afa_test {

namespace {

using namespace archive_test;
using testing_support::Afa3Options;
using testing_support::AfaEntrySpec;
using testing_support::AfaOptions;

// Sizes 3, 1 and 2 all differ, so a listing or fetch that mixes up two entries shows in the
// result. The names mix a backslash, a forward slash, upper case and a plain file name, which the
// case-insensitive lookups in the version 3 test depend on.
std::vector<AfaEntrySpec> three_entries() {
  return {{bytes_of("a.txt"), bytes_of("AAA")},
          {bytes_of("CG\\Title.qnt"), bytes_of("T")},
          {bytes_of("snd/voice.ogg"), bytes_of("VV")}};
}

// One way to break an archive, with the exact error text expected from opening it. An empty
// message means the loop checks only that opening fails.
struct ErrorCase {
  const char* label;
  std::function<ByteVec()> build;
  std::string message;
};

// Most cases break a single rule. Where two are broken, the expected text shows which check comes
// first, so reordering the checks in the opener can change these results.
TEST(AfaArchive, OpenErrorsNameTheFirstBrokenRule) {
  // Returns a builder instead of bytes: change is copied into the inner lambda and runs only when
  // the loop calls build(). Each call starts from default options, so no case affects another.
  auto with = [](auto change) {
    return [change] {
      AfaOptions o;
      change(o);
      return testing_support::write_afa(three_entries(), o);
    };
  };
  // Overwrites bytes in a finished archive, for fields changed here without a writer option. The
  // length stays the same, so at plus the patch length must fit inside the file. The string_view
  // is captured without copying its text, so callers must pass something that outlives the case
  // list, such as a string literal.
  auto patched = [](std::size_t at, std::string_view bytes) {
    return [at, bytes] {
      ByteVec b = testing_support::write_afa(three_entries());
      std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
      return b;
    };
  };
  std::vector<ErrorCase> cases = {
      {"43 bytes",
       [] {
         // One byte short of the 44 the opener asks for. The tag is correct and byte 8, the low
         // byte of the version, is 2, so the length is the only thing left to complain about.
         ByteVec b = bytes_of("AFAH");
         b.resize(43, 0);
         b[8] = 2;
         return b;
       },
       "Unexpected EOF at offset 0 (needed 44 bytes, remaining 43)"},
      {"bad magic", patched(0, "AFAX"), "Invalid magic: expected \"AFAH\", got [65, 70, 65, 88]"},
      {"bad marker", with([](AfaOptions& o) { o.marker = "TovaArcX"; }),
       "Invalid magic: expected \"TovaArch\", got [84, 111, 118, 97, 65, 114, 99, 88]"},
      {"header size 27", with([](AfaOptions& o) { o.header_size = 27; }),
       "Invalid format (AFA): invalid AFAH/INFO header markers"},
      {"INFO tag", with([](AfaOptions& o) { o.info_tag = "INFX"; }),
       "Invalid format (AFA): invalid AFAH/INFO header markers"},
      {"INFO size 15", with([](AfaOptions& o) {
         // The DATA tag is broken as well, yet the expected error is about the INFO size, so the
         // size check has to come before the tag check.
         o.info_size = 15;
         o.data_tag = "XXXX";
       }),
       "Invalid format (AFA): INFO size 15 smaller than 16"},
      {"DATA tag", with([](AfaOptions& o) { o.data_tag = "DATX"; }),
       "Invalid magic: expected \"DATA\", got [68, 65, 84, 88]"},
      {"DATA size", with([](AfaOptions& o) { o.data_size = 100000; }), ""},
      {"count beyond table", with([](AfaOptions& o) { o.count = 4; }), ""},
      {"negative padded length", with([](AfaOptions& o) {
         // The fourth record exists only as the suffix: a name length of 1, then FF FF FF FF as
         // the padded length. That field is read as signed, giving -1, and must be refused before
         // it is used as a byte count.
         o.count = 4;
         o.table_suffix = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
       }),
       "Invalid format (buffer): negative pascal string length -1"},
      {"unpacked size wrong", with([](AfaOptions& o) { o.unpacked_size = 5; }), "Zlib decompression failed"},
  };
  // The label goes into every failure message because the loop itself doesn't say which case was
  // running. ASSERT_FALSE ends the whole test if a case opens, since there would be no error to
  // read.
  for (const auto& c : cases) {
    auto r = archive::AfaArchive::create(shared(c.build()));
    ASSERT_FALSE(r) << c.label;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error().message(), c.message) << c.label;
    }
  }
  // The two cases above without fixed texts: their kinds and numbers.
  auto big = archive::AfaArchive::create(shared(with([](AfaOptions& o) { o.data_size = 100000; })()));
  // Both builds below already failed to open in the loop, so error() can be read without checking
  // again. Only the start of this text is compared, up to the opening bracket.
  EXPECT_TRUE(big.error().message().starts_with("Invalid format (AFA): DATA chunk (")) << big.error().message();
  auto short_table = archive::AfaArchive::create(shared(with([](AfaOptions& o) { o.count = 4; })()));
  EXPECT_EQ(short_table.error().kind, core::CoreError::Kind::UnexpectedEof);
  // Three records satisfy a count of 3, but with 4 the reader looks for another record at the end
  // of the table and stops at its first four-byte field.
  EXPECT_EQ(short_table.error().needed, 4u);
}

TEST(AfaArchive, InfoSizeBeyondFileIsUnexpectedEofAt44) {
  ByteVec b = testing_support::write_afa(three_entries());
  AfaOptions o;
  // The first archive is built only for its length. The INFO size counts 16 bytes of header, and
  // the packed table starts at offset 44, so a size equal to the whole file reaches past its end.
  o.info_size = static_cast<uint32_t>(b.size());
  auto r = archive::AfaArchive::create(shared(testing_support::write_afa(three_entries(), o)));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, core::CoreError::Kind::UnexpectedEof);
  EXPECT_EQ(r.error().offset, 44u);
}

TEST(AfaArchive, TooShortInfoSizeIsRescuedByTheStreamBeforeData) {
  ByteVec good = testing_support::write_afa(three_entries());
  AfaOptions o;
  o.info_size = 16 + 6;  // far shorter than the real stream
  auto r = archive::AfaArchive::create(shared(testing_support::write_afa(three_entries(), o)));
  ASSERT_TRUE(r) << r.error().message();
  // A size of 22 leaves 6 bytes for the packed table. Getting all three records and the last
  // entry's data shows that the full stream was unpacked, not only those 6 bytes.
  EXPECT_EQ((*r)->count(), 3u);
  EXPECT_EQ(data_of(**r, 2), "VV");
}

// One archive described by the numbers stored in its records. A missing value in stored writes an
// entry without a number, and a negative value in numbers means the entry is listed but can't be
// reached by number.
struct NumberCase {
  const char* label;
  uint32_t version;
  std::optional<bool> number_field;
  std::vector<std::optional<int32_t>> stored;
  std::vector<int32_t> numbers;  // the entry numbers read back
};

// A stored number is one-based, so 10 reads back as 9. Repeated numbers, as in 5,5,5, are replaced
// by positions 0,1,2, while a single 5 is kept and becomes 4. A stored 0 or INT32_MIN becomes
// minus the entry's position: -1 at position 1, -2 at position 2. Subtracting 1 from INT32_MIN
// would overflow.
TEST(AfaArchive, EntryNumbersFromStoredNumbersOrPositions) {
  std::vector<NumberCase> cases = {
      {"v1 1,2,3", 1, std::nullopt, {1, 2, 3}, {0, 1, 2}},
      {"v1 5,5,5 renumbered", 1, std::nullopt, {5, 5, 5}, {0, 1, 2}},
      {"v1 single 5 kept", 1, std::nullopt, {5}, {4}},
      {"v2 tiles with numbers", 2, true, {10, 20}, {9, 19}},
      {"v2 without numbers", 2, false, {std::nullopt, std::nullopt}, {0, 1}},
      {"stored 0 gives minus position", 1, std::nullopt, {2, 0}, {1, -1}},
      {"stored INT32_MIN does not wrap", 1, std::nullopt, {2, 3, INT32_MIN}, {1, 2, -2}},
  };
  for (const auto& c : cases) {
    // Names and data carry the position (e0 with d0, e1 with d1), so the fetch below proves that a
    // number leads to the right record and not merely to some record.
    std::vector<AfaEntrySpec> entries;
    for (std::size_t i = 0; i < c.stored.size(); ++i)
      entries.push_back({bytes_of("e" + std::to_string(i)), bytes_of("d" + std::to_string(i)), c.stored[i]});
    AfaOptions o;
    o.version = c.version;
    o.number_field = c.number_field;
    auto r = archive::AfaArchive::create(shared(testing_support::write_afa(entries, o)));
    ASSERT_TRUE(r) << c.label << ": " << r.error().message();
    std::vector<int32_t> got;
    for (std::size_t i = 0; i < (*r)->records().size(); ++i) got.push_back((*r)->records()[i].number);
    EXPECT_EQ(got, c.numbers) << c.label;
    // Entries with a negative number still count: the stored 2, 0 case has two entries although
    // only number 1 can be looked up.
    EXPECT_EQ((*r)->count(), c.stored.size()) << c.label;
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      if (c.numbers[i] < 0) {
        EXPECT_FALSE((*r)->exists(c.numbers[i])) << c.label;
        continue;
      }
      EXPECT_TRUE((*r)->exists(c.numbers[i])) << c.label;
      EXPECT_EQ(data_of(**r, c.numbers[i]), "d" + std::to_string(i)) << c.label;
    }
  }
}

// Stored 10 and 20 become 9 and 19. Positions 0 and 1 must not work as a fallback, or a caller
// asking for a number that is absent would get the wrong entry.
TEST(AfaArchive, NumberedArchiveAnswersOnlyItsNumbers) {
  AfaOptions o;
  o.version = 1;
  auto r = archive::AfaArchive::create(
      shared(testing_support::write_afa({{bytes_of("a"), bytes_of("x"), 10}, {bytes_of("b"), bytes_of("y"), 20}}, o)));
  ASSERT_TRUE(r);
  const auto& a = **r;
  for (auto [n, expect] :
       std::vector<std::pair<int32_t, bool>>{{0, false}, {1, false}, {9, true}, {19, true}, {-1, false}})
    EXPECT_EQ(a.exists(n), expect) << n;
  EXPECT_EQ(a.find_number(name("b")), 19);
  EXPECT_EQ(data_of(a, 19), "y");
  EXPECT_EQ(a.count(), 2u);
}

// A name is limited by both its stated length and the bytes stored for it, then ends at the first
// NUL. Length 10 over "ab" gives "ab", length 3 over "abcdef" gives "abc", and the padding after
// "pad" doesn't become part of the name.
TEST(AfaArchive, NamesFromLengthAndPaddingAndNul) {
  std::vector<AfaEntrySpec> entries = {
      {bytes_of("ab"), bytes_of("1"), std::nullopt, 10, 0},             // length longer than stored bytes
      {bytes_of("abcdef"), bytes_of("2"), std::nullopt, 3, 0},          // length shorter: "abc"
      {ByteVec{'x', 0, 'y'}, bytes_of("3")},                            // NUL cuts
      {bytes_of("pad"), bytes_of("4"), std::nullopt, std::nullopt, 5},  // padded storage
  };
  auto r = archive::AfaArchive::create(shared(testing_support::write_afa(entries)));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(iter_text(**r), "ab:1:0;abc:1:1;x:1:2;pad:1:3;");
}

TEST(AfaArchive, RecordBeyondFileIsListedButNotFetched) {
  auto entries = three_entries();
  // An offset just under 2 GiB, far past the end of this small file. Opening doesn't reject the
  // archive for it: the entry keeps its name, number and recorded size of 1, and only fetching it,
  // by number or by name, fails.
  entries[1].offset = 0x7FFFFFF0;
  auto r = archive::AfaArchive::create(shared(testing_support::write_afa(entries)));
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)->exists(1));
  EXPECT_FALSE((*r)->get(1));
  EXPECT_FALSE((*r)->get_by_name(name("CG\\Title.qnt")));
  EXPECT_EQ((*r)->count(), 3u);
  EXPECT_EQ(iter_text(**r), "a.txt:3:0;CG\\Title.qnt:1:1;snd/voice.ogg:2:2;");
}

TEST(AfaArchive, TableHasNumbersOnlyWhenRecordsTileExactly) {
  // One record: 4 + 4 + 8 + 20 bytes with the number field.
  ByteVec table(36, 0);
  // The low byte of the padded name length, so the name field takes 8 bytes. The record is then 4
  // + 4 + 8 = 16 bytes plus five 32-bit fields, 36 in all, which fills the table exactly. One
  // extra byte makes 37 and the version 2 answer turns false.
  table[4] = 8;
  EXPECT_TRUE(archive::afa::entries_have_number_field(2, 1, table));
  table.push_back(0);
  EXPECT_FALSE(archive::afa::entries_have_number_field(2, 1, table));
  // The table is now 37 bytes and no longer fits, yet version 1 still answers true: its records
  // have the number field whatever the table length.
  EXPECT_TRUE(archive::afa::entries_have_number_field(1, 1, table));
  EXPECT_TRUE(archive::afa::entries_have_number_field(2, 0, {}));
  // Zero records cover zero bytes, so an empty table fits and one with bytes left over does not.
  EXPECT_FALSE(archive::afa::entries_have_number_field(2, 0, table));
  ByteVec huge(8, 0xFF);  // a padded length that runs past the end
  EXPECT_FALSE(archive::afa::entries_have_number_field(2, 1, huge));
}

// A record cut short anywhere reports the field it stopped in, with what that
// field needed and what was left of it.
TEST(AfaArchive, RecordReaderReportsTheFieldItStopsIn) {
  core::BufferWriter w;
  w.write_u32(3);                                          // name length, at 0
  w.write_pascal(name("abc"));                             // name field, at 4 (its bytes at 8)
  for (uint32_t v : {7u, 1u, 2u, 3u, 4u}) w.write_u32(v);  // number, values, offset, size: at 11, 15, ...
  const ByteVec record = w.take();
  struct Field {
    std::size_t start, needed;
  };
  // The fields follow one another without gaps from 0 to 31, so the loops try every length from 0
  // to 30 once. A cut at 9 stops in the name bytes: offset 8, 3 needed, 1 remaining. The reader
  // must report the whole field's need, not just the missing part.
  const Field fields[] = {{0, 4}, {4, 4}, {8, 3}, {11, 4}, {15, 4}, {19, 4}, {23, 4}, {27, 4}};
  for (const Field& f : fields) {
    for (std::size_t cut = f.start; cut < f.start + f.needed; ++cut) {
      core::Buffer r(core::Bytes(record).first(cut));
      archive::afa::IndexRecord entry;
      auto got = archive::afa::read_index_entry(r, true, entry);
      ASSERT_FALSE(got) << cut;
      EXPECT_EQ(got.error(), core::CoreError::unexpected_eof(f.start, f.needed, cut - f.start)) << cut;
    }
  }
  core::Buffer whole(record);
  archive::afa::IndexRecord entry;
  // A value that differs from the expected 6, so the check below fails unless the reader replaces
  // it with the stored 7 minus 1.
  entry.number = 4;
  ASSERT_TRUE(archive::afa::read_index_entry(whole, true, entry));
  EXPECT_EQ(text(entry.name), "abc");
  EXPECT_EQ(entry.number, 6);
  EXPECT_EQ(entry.size, 4u);
  // The reader must stop exactly at the end of the record, because the next record in a table
  // starts there.
  EXPECT_EQ(whole.pos(), record.size());
}

// ---------------------------------------------------------------------------

TEST(Afa3Archive, ReadsNamesOffsetsAndSizes) {
  auto bytes = testing_support::write_afa3(three_entries());
  auto r = archive::Afa3Archive::create(shared(bytes));
  ASSERT_TRUE(r) << r.error().message();
  const auto& a = **r;
  EXPECT_EQ(iter_text(a), "a.txt:3:0;CG\\Title.qnt:1:1;snd/voice.ogg:2:2;");
  EXPECT_EQ(data_of(a, 0), "AAA");
  EXPECT_EQ(data_of(a, 2), "VV");
  EXPECT_FALSE(a.exists(3));
  EXPECT_EQ(a.find_number(name("snd/voice.ogg")), 2);
  // The case-insensitive lookup treats both slashes alike and accepts a name without its
  // extension. The next check finds "CG\Title.qnt" from "title.png", so a different extension and
  // a missing folder also match.
  EXPECT_EQ(a.find_number_ci(name("SND\\VOICE")), 2);
  EXPECT_EQ(a.find_number_ci(name("title.png")), 1);
  // Through the version 1/2 opener the same file answers alike.
  auto v = archive::AfaArchive::create(shared(bytes));
  // The general opener accepts version 3 too, so callers need not look at the version first. Its
  // entries go by position, which is why numbered() is false.
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)->version(), 3u);
  EXPECT_FALSE((*v)->numbered());
  EXPECT_EQ(iter_text(**v), iter_text(a));
  EXPECT_EQ(data_of(**v, 1), "T");
}

TEST(Afa3Archive, OpenErrors) {
  // Unlike the builder helper in the version 1 and 2 test, this one writes the archive at once,
  // and the cases hold finished bytes.
  auto build = [](auto change) {
    Afa3Options o;
    change(o);
    return testing_support::write_afa3(three_entries(), o);
  };
  struct Case {
    const char* label;
    ByteVec bytes;
    std::string message;  // exact, or a prefix ending in "*"
  };
  ByteVec twelve = bytes_of("AFAH");
  twelve.resize(12, 0);
  twelve[8] = 3;
  ByteVec v2 = twelve;
  // Nothing follows the 12-byte header here either, but the version error is expected instead of
  // the truncated bitstream, so the version is checked before the index is read.
  v2[8] = 2;
  std::vector<Case> cases = {
      {"11 bytes", ByteVec(twelve.begin(), twelve.begin() + 11),
       "Unexpected EOF at offset 0 (needed 12 bytes, remaining 11)"},
      {"12 bytes", twelve, "Invalid format (AFA3): truncated outer bitstream"},
      {"version 2", v2, "Invalid format (AFA3): expected AFA version 3, got 2"},
      {"dictionary 1000001", build([](Afa3Options& o) { o.dict_size = 1000001; }),
       "Invalid format (AFA3): unreasonable dictionary size 1000001"},
      // At the limit the size is accepted and the reader runs out of bytes instead.
      {"dictionary 1000000", build([](Afa3Options& o) { o.dict_size = 1000000; }),
       "Invalid format (AFA3): truncated dictionary*"},
      {"name length 65537", build([](Afa3Options& o) { o.name_length = 65537; }),
       "Invalid format (AFA3): unreasonable filename length 65537"},
      {"cut inside a record", build([](Afa3Options& o) { o.cut_last_record = true; }),
       "Invalid format (AFA3): truncated filename*"},
      {"packed size beyond file", build([](Afa3Options& o) { o.packed_size = 100000; }),
       "Invalid format (AFA3): packed_size 100000 exceeds file size*"},
      {"data start overflow", build([](Afa3Options& o) { o.index_size = 0xFFFFFFF8u; }),
       "Invalid format (AFA3): AFA3 data_start overflow"},
      // The header's index size is checked last, after the index has been read.
      {"data start overflow and a bad dictionary", build([](Afa3Options& o) {
         o.index_size = 0xFFFFFFF8u;
         o.dict_size = 1000001;
       }),
       "Invalid format (AFA3): unreasonable dictionary size 1000001"},
  };
  for (const auto& c : cases) {
    auto r = archive::Afa3Archive::create(shared(c.bytes));
    ASSERT_FALSE(r) << c.label;
    std::string got = r.error().message();
    // The trailing star is dropped before comparing, so "truncated dictionary*" accepts any text
    // after that phrase. Messages without a star must match in full.
    if (c.message.ends_with("*"))
      EXPECT_TRUE(got.starts_with(c.message.substr(0, c.message.size() - 1))) << c.label << ": " << got;
    else
      EXPECT_EQ(got, c.message) << c.label;
  }
}

TEST(Afa3Archive, LongestNameIsAccepted) {
  Afa3Options o;
  // The limit is inclusive: 65536 opens, while 65537 is refused in the error cases above.
  o.name_length = 65536;
  auto r = archive::Afa3Archive::create(shared(testing_support::write_afa3({{bytes_of("n"), bytes_of("x")}}, o)));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)->records().name(0).size(), 65536u);
}

TEST(Afa3Archive, CleanEndBeforeARecordKeepsTheRecordsRead) {
  Afa3Options o;
  // The header promises seven files but the index holds three. Running out exactly between records
  // ends the list without an error, whereas a cut inside a record fails as a truncated filename.
  // Versions 1 and 2 differ: there a count beyond the table is an error.
  o.file_count = 7;
  auto r = archive::Afa3Archive::create(shared(testing_support::write_afa3(three_entries(), o)));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)->count(), 3u);
}

TEST(Afa3Archive, LargestIndexSizeGivesDataStartAtTheTop) {
  Afa3Options o;
  // Data starts 8 bytes after the index size, and 0xFFFFFFF7 + 8 is 0xFFFFFFFF, the largest 32-bit
  // value. One more would wrap to 0, which is the overflow case above. The archive opens, but its
  // entries point past the end of the file, so get fails.
  o.index_size = 0xFFFFFFF7u;
  auto r = archive::Afa3Archive::create(shared(testing_support::write_afa3(three_entries(), o)));
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->data_start(), 0xFFFFFFFFu);
  EXPECT_TRUE((*r)->exists(0));
  EXPECT_FALSE((*r)->get(0));
}

// All five name bytes are stored, but the name read back is "ab". The entry after it keeps its
// size and number, so the cut affects the name alone.
TEST(Afa3Archive, NulInsideANameEndsIt) {
  auto r =
      archive::Afa3Archive::create(shared(testing_support::write_afa3({{ByteVec{'a', 'b', 0, 'c', 'd'}, bytes_of("x")}})));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(iter_text(**r), "ab:1:0;");
}

}  // namespace

}  // namespace afa_test
