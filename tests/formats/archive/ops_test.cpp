// The twelve archive operations across every format, opening by magic, name
// keys and the UTF-8 lookups.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "formats/archive/aar.h"
#include "formats/archive/afa.h"
#include "formats/archive/afa3d.h"
#include "formats/archive/ald.h"
#include "testing/archive_test_util.h"
#include "testing/temp_dir.h"

namespace ops_test {

namespace {

using namespace archive_test;
using namespace std::literals;
using testing_support::AfaEntrySpec;
using testing_support::SlotSpec;

// One row of the table that the operation tests run over: how to open an archive and what its
// probe entry must answer. The opener is a function, so a test gets a newly opened archive each
// time it calls it.
struct FormatCase {
  const char* label;
  std::function<std::shared_ptr<const archive::Archive>()> open;
  int32_t number;       // the probe entry
  std::string name;     // its stored name
  std::string ci_name;  // a spelling only the case-insensitive forms find
  std::string data;
  uint32_t count;
  uint32_t iter_size;  // the probe's size in the iteration
};

// Opens bytes through the magic check. A failure is recorded here but does not end the calling
// test, so a caller that may get null has to check before using the result.
std::shared_ptr<const archive::Archive> by_magic(const ByteVec& bytes) {
  auto r = archive::open_by_magic(shared(bytes), core::TextEncoding::ShiftJis);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : nullptr;
}

// Builds a two-entry archive for each format, with the probe next to a second entry X. The lambdas
// that need local vectors capture them by value because they run after this function has returned.
std::vector<FormatCase> format_cases() {
  std::vector<AfaEntrySpec> afa = {{bytes_of("x.txt"), bytes_of("X")}, {bytes_of("bg\\Sky.qnt"), bytes_of("SKY")}};
  // The third field is the number stored with the record in version 1. The archive counts from one
  // less: the stored 9 is looked up as 8 in the table below.
  std::vector<AfaEntrySpec> afa_numbered = {{bytes_of("x.txt"), bytes_of("X"), 5},
                                            {bytes_of("bg\\Sky.qnt"), bytes_of("SKY"), 9}};
  testing_support::AfaOptions v1;
  v1.version = 1;
  std::vector<SlotSpec> alk(5);
  alk[3].data = bytes_of("SKY");
  alk[1].data = bytes_of("X");
  // Slot 4 is 1 * 3 + 1, so its made-up name is map01.dtx; the unused slots between 0 and 4 give
  // the iteration gaps to pass over.
  std::vector<SlotSpec> dlf(5);
  dlf[4].data = bytes_of("SKY");
  dlf[0].data = bytes_of("X");
  std::vector<testing_support::AarEntrySpec> aar = {
      {bytes_of("x.txt"), 1, bytes_of("X")}, {bytes_of("bg\\Sky.qnt"), 0, testing_support::write_zlb(bytes_of("SKY"))}};
  // The AAR iteration reports the packed size, so the expected value is taken from the blob itself
  // and not from the 3 bytes of "SKY".
  uint32_t aar_size = static_cast<uint32_t>(testing_support::write_zlb(bytes_of("SKY")).size());
  return {
      {"AFA v2", [=] { return by_magic(testing_support::write_afa(afa)); }, 1, "bg\\Sky.qnt", "BG/SKY.png", "SKY", 2,
       3},
      {"AFA v1", [=] { return by_magic(testing_support::write_afa(afa_numbered, v1)); }, 8, "bg\\Sky.qnt", "sky", "SKY",
       2, 3},
      {"AFA v3", [=] { return by_magic(testing_support::write_afa3(afa)); }, 1, "bg\\Sky.qnt", "bg/sky", "SKY", 2, 3},
      {"ALD",
       [] {
         // The probe is number 0 but is written second, so the order of writing and the entry
         // number differ. Both entries sit in volume 0, so one volume's bytes are a complete set.
         return by_magic(*testing_support::write_ald(
             {{2, 0, bytes_of("x.txt"), bytes_of("X")}, {0, 0, bytes_of("bg\\Sky.qnt"), bytes_of("SKY")}})[0]);
       },
       0, "bg\\Sky.qnt", "BG/SKY.png", "SKY", 2, 3},
      {"ALK", [=] { return by_magic(testing_support::write_alk(alk)); }, 3, "3", "3.ogg", "SKY", 2, 3},
      {"DLF", [=] { return by_magic(testing_support::write_dlf(dlf)); }, 4, "map01.dtx", "MAP01.x", "SKY", 2, 3},
      {"AAR", [=] { return by_magic(testing_support::write_aar(aar, {})); }, 1, "bg\\Sky.qnt", "BG/SKY.png", "SKY", 2,
       aar_size},
      {"ZLB view",
       [] {
         // The view has no magic of its own and is put over an opened AAR by hand. The probe is
         // not a ZLB blob, so it also shows that such a member passes through with its name and
         // bytes unchanged.
         auto inner = archive::AarArchive::create(
             shared(testing_support::write_aar({{bytes_of("x.pol.zlb"), 1, testing_support::write_zlb(bytes_of("X"))},
                                                {bytes_of("bg\\Sky.qnt"), 1, bytes_of("SKY")}},
                                               {})));
         return std::shared_ptr<const archive::Archive>(archive::ZlbArchive::create(*inner));
       },
       1, "bg\\Sky.qnt", "BG/SKY.png", "SKY", 2, 0},
  };
}

// Asks each format the same questions through the base class, so a reader that departs from the
// shared contract fails under its own label.
TEST(ArchiveOperations, EveryFormatAnswersTheTwelveOperations) {
  for (const auto& c : format_cases()) {
    SCOPED_TRACE(c.label);
    auto a = c.open();
    ASSERT_TRUE(a);
    // 0 exists
    EXPECT_TRUE(a->exists(c.number));
    EXPECT_FALSE(a->exists(-1));
    // 1 find_number: exact, cut at a NUL
    EXPECT_EQ(a->find_number(name(c.name)), c.number);
    // The s suffix keeps the NUL in the literal. The name then has bytes after the NUL, and these
    // must not take part in the comparison.
    EXPECT_EQ(a->find_number(name(c.name + "\0junk"s)), c.number);
    EXPECT_EQ(a->find_number(name("missing")), std::nullopt);
    // 2 find_number_ci
    EXPECT_EQ(a->find_number_ci(name(c.ci_name)), c.number);
    EXPECT_EQ(a->find_number_ci(name("missing")), std::nullopt);
    // 3 get
    auto e = a->get(c.number);
    ASSERT_TRUE(e);
    EXPECT_EQ(text(e->bytes()), c.data);
    EXPECT_EQ(text(e->name), c.name);
    EXPECT_EQ(e->number, c.number);
    EXPECT_FALSE(a->get(-1));
    // 4, 5 get_by_name, get_by_name_ci
    auto by_name = a->get_by_name(name(c.name));
    ASSERT_TRUE(by_name);
    EXPECT_EQ(by_name->number, c.number);
    EXPECT_EQ(text(by_name->bytes()), c.data);
    auto by_ci = a->get_by_name_ci(name(c.ci_name));
    ASSERT_TRUE(by_ci);
    EXPECT_EQ(text(by_ci->bytes()), c.data);
    EXPECT_FALSE(a->get_by_name(name("missing")));
    // 6 count, 7 iter
    EXPECT_EQ(a->count(), c.count);
    std::vector<archive::ArchiveEntryInfo> items;
    auto it = a->iter();
    while (auto item = it.next()) items.push_back(*item);
    EXPECT_EQ(items.size(), c.count);
    // The probe is searched for rather than expected at a position, because it comes first in the
    // ALD case and second in others.
    EXPECT_NE(std::find(items.begin(), items.end(), archive::ArchiveEntryInfo{bytes_of(c.name), c.iter_size, c.number}),
              items.end());
    // 8-11 the UTF-8 forms
    EXPECT_EQ(a->find_number_str(c.name), c.number);
    EXPECT_EQ(a->find_number_str_ci(c.ci_name), c.number);
    EXPECT_EQ(text(a->get_str(c.name)->bytes()), c.data);
    EXPECT_EQ(text(a->get_str_ci(c.ci_name)->bytes()), c.data);
    EXPECT_EQ(a->find_number_str("missing"), std::nullopt);
  }
}

TEST(ArchiveOperations, IteratorSkipsAndHints) {
  for (const auto& c : format_cases()) {
    SCOPED_TRACE(c.label);
    auto a = c.open();
    auto it = a->iter();
    // The hint is a pair of bounds and not a count. A table with unused slots, such as the ALK one
    // with 5 slots and 2 entries, cannot promise the exact number in advance.
    auto [low, high] = it.size_hint();
    EXPECT_LE(low, c.count);
    ASSERT_TRUE(high);
    EXPECT_GE(*high, c.count);
    // Each call to iter() starts again from the beginning, and nth() counts from 0, so these are
    // the first and second entries.
    auto first = a->iter().next();
    auto second = a->iter().nth(1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->number, second->number);
    // advance_by() returns the steps it could not make: with 2 entries, 5 steps leave 3. The
    // iterator is then used up, and next() must keep returning nothing.
    EXPECT_EQ(it.advance_by(5), 5u - c.count);
    EXPECT_FALSE(it.next());
    // With indexes counted from 0, the index equal to the count is the first one past the end.
    EXPECT_FALSE(a->iter().nth(c.count));
  }
}

// The inputs are broken on purpose: each message names a format or a length particular to one
// reader, which tells which reader was picked without needing a whole archive.
TEST(ArchiveOperations, OpenByMagicPicksTheReader) {
  // The version sits in bytes 8 to 11, so 12 bytes are needed to see it. With 11 the AFAH letters
  // do not count, even though byte 8 already holds a 3.
  ByteVec afah_short = bytes_of("AFAH");
  afah_short.resize(11, 0);
  afah_short[8] = 3;
  ByteVec afah3 = bytes_of("AFAH");
  afah3.resize(12, 0);
  afah3[8] = 3;
  // Seven of the eight DLF magic bytes match and the last is 1 instead of 0, so the file is not
  // taken for a DLF.
  ByteVec dlf_like = bytes_of("DLF\0\0\0\0\1"sv);
  struct Case {
    const char* label;
    ByteVec bytes;
    std::string message;
  };
  // ALD is the fallback for bytes that match no magic, which is why the empty file asks for the 6
  // bytes of an ALD header. An AFAH file with a version other than 3, here 0, goes to the reader
  // that wants 44 bytes.
  std::vector<Case> cases = {
      {"empty", {}, "Unexpected EOF at offset 0 (needed 6 bytes, remaining 0)"},
      {"short AFAH goes to ALD", afah_short, "Invalid format (ALD): truncated ALD pointer table while detecting magic"},
      {"AFAH 3 goes to version 3", afah3, "Invalid format (AFA3): truncated outer bitstream"},
      {"AFAH other version",
       [] {
         ByteVec b = bytes_of("AFAH");
         b.resize(12, 0);
         return b;
       }(),
       "Unexpected EOF at offset 0 (needed 44 bytes, remaining 12)"},
      {"AAR", bytes_of("AAR\0\3\0\0\0\0\0\0\0"sv), "Invalid format (AAR): unsupported AAR version 3"},
      {"ALK", bytes_of("ALK0\1\0\0\0"sv), "Unexpected EOF at offset 8 (needed 8 bytes, remaining 0)"},
      {"DLF", bytes_of("DLF\0\0\0\0\0"sv), "Unexpected EOF at offset 0 (needed 2408 bytes, remaining 8)"},
      {"not quite DLF", dlf_like, "Invalid format (ALD): failed to detect obfuscated ALD magic"},
  };
  for (const auto& c : cases) {
    auto r = archive::open_by_magic(shared(c.bytes), core::TextEncoding::ShiftJis);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message(), c.message) << c.label;
  }
}

// A stem key is the name cut at a NUL, without its last extension, in upper case and with
// backslashes.
TEST(ArchiveNames, StemKeysDropOneExtensionAndNormalise) {
  struct Case {
    std::string in;
    std::string key;
  };
  // The cut at the NUL has to come first: in x.png\0y.txt the last dot lies behind the NUL. The
  // last dot is looked for in the whole name, folders included, so dir.d/file becomes DIR and
  // loses its file part.
  std::vector<Case> cases = {
      {"CG\\Title.qnt", "CG\\TITLE"},
      {"cg\\title", "CG\\TITLE"},
      {"cg/TITLE.png", "CG\\TITLE"},
      {"a.b.c", "A.B"},
      {".png", ""},
      {"x.png\0y.txt"s, "X"},
      {"dir.d/file", "DIR"},
  };
  for (const auto& c : cases) EXPECT_EQ(archive::stem_key(name(c.in), core::TextEncoding::ShiftJis), c.key) << c.in;
}

// Raising letters and turning slashes must skip the trail bytes of double-byte characters, because
// these can have the same values as ASCII letters or the slash.
TEST(ArchiveNames, NormaliseLeavesDoubleByteCharactersAlone) {
  struct Case {
    core::TextEncoding enc;
    ByteVec in;
    ByteVec out;
  };
  using E = core::TextEncoding;
  // Which bytes lead a pair depends on the encoding. In GBK 0x81 takes the slash after it as its
  // trail byte, but 0x80 stands alone, so the 'a' behind it is raised. In CP949 0xFF stands alone
  // and 0xFE leads. Single bytes above ASCII, like 0xE0 in CP1251, are left as they are.
  std::vector<Case> cases = {
      {E::ShiftJis, bytes_of("cg/bg01"), bytes_of("CG\\BG01")},
      {E::ShiftJis, {0x83, 'a', '/', 'b'}, {0x83, 'a', '\\', 'B'}},  // 'a' is the trail byte
      {E::ShiftJis, {'a', 0x83}, {'A', 0x83}},                       // a lead byte cut by the end
      {E::Gbk, {0x81, '/', 0x80, 'a'}, {0x81, '/', 0x80, 'A'}},
      {E::Cp1251, {0xE0, 'a'}, {0xE0, 'A'}},
      {E::Utf8, {0xC3, 0xA9, 'e'}, {0xC3, 0xA9, 'E'}},
      {E::Utf8, {0xF0, 0x80, 0x80, 0x80, 0x80, 'a'}, {0xF0, 0x80, 0x80, 0x80, 0x80, 'A'}},  // four bytes at most
      {E::Cp949, {0xFF, 'a', 0xFE, 'a'}, {0xFF, 'A', 0xFE, 'a'}},
      {E::ShiftJis, {'a', 0, 'b'}, {'A', 0, 'b'}},  // stops at NUL
  };
  for (const auto& c : cases) {
    // The function changes the vector in place, so it works on a copy of the row's input.
    auto v = c.in;
    archive::normalize_name(v, c.enc);
    EXPECT_EQ(v, c.out);
  }
}

// Both records can answer to TITLE: one by its whole stem, the other by its base name without the
// folder CG. The whole stem must win.
TEST(ArchiveNames, FullStemKeyBeatsBaseNameKey) {
  for (bool title_first : {false, true}) {
    std::vector<AfaEntrySpec> entries = {{bytes_of("CG\\TITLE.QNT"), bytes_of("A")},
                                         {bytes_of("TITLE.PNG"), bytes_of("B")}};
    // Swapping the records shows that the kind of key decides and not the order in which the
    // records were stored.
    if (title_first) std::swap(entries[0], entries[1]);
    auto a = by_magic(testing_support::write_afa(entries));
    EXPECT_EQ(text(a->get_by_name_ci(name("title"))->bytes()), "B");
    EXPECT_EQ(text(a->get_by_name_ci(name("cg/title.x"))->bytes()), "A");
  }
  // A name without its folder finds the record by its base name.
  auto a = by_magic(testing_support::write_afa({{bytes_of("CG\\Title.qnt"), bytes_of("A")}}));
  EXPECT_EQ(a->find_number_ci(name("title.png")), 0);
  // The key of ".png" is empty, and an empty key must match no record.
  EXPECT_EQ(a->find_number_ci(name(".png")), std::nullopt);
  // Duplicate exact names: the first record wins.
  auto dup = by_magic(testing_support::write_afa({{bytes_of("d"), bytes_of("1")}, {bytes_of("d"), bytes_of("2")}}));
  EXPECT_EQ(dup->find_number(name("d")), 0);
  EXPECT_EQ(text(dup->get_by_name(name("d"))->bytes()), "1");
}

// Only the index formats key a record by its base name as well; the scan
// formats and the AAR stem index compare whole stem keys.
TEST(ArchiveNames, OnlyIndexFormatsFindANameWithoutItsFolder) {
  const ByteVec stored = bytes_of("CG\\Title.qnt");
  struct Case {
    const char* label;
    std::shared_ptr<const archive::Archive> archive;
    bool base_name_found;
  };
  // The archives are opened while this table is built, so a failed open leaves a null pointer that
  // the check in the loop catches.
  const Case cases[] = {
      {"AFA v2", by_magic(testing_support::write_afa({{stored, bytes_of("T")}})), true},
      {"AFA v3", by_magic(testing_support::write_afa3({{stored, bytes_of("T")}})), true},
      {"ALD", by_magic(*testing_support::write_ald({{0, 0, stored, bytes_of("T")}})[0]), false},
      {"AAR", by_magic(testing_support::write_aar({{stored, 1, bytes_of("T")}}, {})), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.archive);
    // The full name is looked up first, so a miss on the base name below comes from the missing
    // folder and not from an unreadable archive.
    EXPECT_EQ(c.archive->find_number_ci(name("cg/TITLE.png")), 0);
    EXPECT_EQ(c.archive->find_number_ci(name("title.png")).has_value(), c.base_name_found);
  }
  // In the packed index too a full stem key beats a base-name key, whichever comes first.
  for (bool title_first : {false, true}) {
    std::vector<AfaEntrySpec> entries = {{bytes_of("CG\\TITLE.QNT"), bytes_of("A")},
                                         {bytes_of("TITLE.PNG"), bytes_of("B")}};
    if (title_first) std::swap(entries[0], entries[1]);
    EXPECT_EQ(text(by_magic(testing_support::write_afa3(entries))->get_by_name_ci(name("title"))->bytes()), "B");
  }
}

// Counts the byte-name lookups the UTF-8 forms make.
class CountingArchive : public archive::Archive {
 public:
  explicit CountingArchive(ByteVec stored) : m_stored(std::move(stored)) {}
  bool exists(int32_t n) const override { return n == 0; }
  std::optional<int32_t> find_number(core::Bytes n) const override {
    ++calls;
    // The sizes are compared first because this form of std::equal takes no end for the second
    // range and would read past a shorter stored name.
    if (n.size() == m_stored.size() && std::equal(n.begin(), n.end(), m_stored.begin())) return 0;
    return std::nullopt;
  }
  std::optional<archive::ArchiveEntry> get(int32_t n) const override {
    if (n != 0) return std::nullopt;
    // The data is a temporary vector handed over as owned bytes, since there is no file behind
    // this archive for the entry to refer to.
    return archive::ArchiveEntry{archive::EntryData::owned(bytes_of("data")), m_stored, 0};
  }
  uint32_t count() const override { return 1; }
  // Mutable because find_number() is const. Only that method raises it, so fetching the entry
  // afterwards does not disturb the number.
  mutable int calls = 0;

 protected:
  std::size_t iter_slots() const override { return 1; }
  std::optional<archive::ArchiveEntryInfo> iter_item(std::size_t) const override {
    return archive::ArchiveEntryInfo{m_stored, 4, 0};
  }

 private:
  ByteVec m_stored;
};

TEST(ArchiveNames, Utf8LookupsTryTheRawBytesOnlyForNonAscii) {
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // two kanji, stored as UTF-8
  CountingArchive utf8_stored(bytes_of(japanese));
  // The lookup tries the name in the archive's encoding first and then the raw UTF-8 bytes. The
  // stored name is UTF-8, so the second try finds it.
  EXPECT_EQ(utf8_stored.find_number_str(japanese), 0);
  // Unless the game encoding is UTF-8 itself, the first try misses.
  const bool same_bytes = core::encoding::encode(japanese, utf8_stored.name_encoding()) == bytes_of(japanese);
  EXPECT_EQ(utf8_stored.calls, same_bytes ? 1 : 2);
  CountingArchive ascii(bytes_of("abc"));
  EXPECT_EQ(ascii.find_number_str("abd"), std::nullopt);
  // An ASCII name has the same bytes either way, so after a miss a second try could not succeed
  // and must not be made.
  EXPECT_EQ(ascii.calls, 1);
  EXPECT_EQ(ascii.find_number_str("abc"), 0);
  // Stored in the game encoding: found on the first try, whatever the tables.
  auto encoded = core::encoding::encode(japanese, utf8_stored.name_encoding());
  CountingArchive game_stored(encoded);
  EXPECT_EQ(game_stored.find_number_str(japanese), 0);
  EXPECT_EQ(game_stored.calls, 1);
  EXPECT_EQ(text(game_stored.get_str(japanese)->bytes()), "data");
}

// Four threads start looking names up in a new archive, so the first calls for both kinds of index
// can meet while those are still unbuilt. A half-built index would show up as misses.
TEST(ArchiveOperations, LazyIndexesBuildOnceUnderConcurrentLookups) {
  std::vector<AfaEntrySpec> entries;
  for (int i = 0; i < 2000; ++i) entries.push_back({bytes_of("dir\\e" + std::to_string(i) + ".x"), bytes_of("d")});
  auto a = by_magic(testing_support::write_afa(entries));
  std::vector<std::thread> threads;
  // Each thread writes to its own element and the vector is read after the joins, so the counters
  // need no lock.
  std::vector<int> misses(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Steps of 4 from t give each thread its own 500 numbers. E5, for example, has to find
      // dir\e5.x by its base name, and the full name has to find the same record by the exact
      // index.
      for (int i = t; i < 2000; i += 4) {
        if (a->find_number_ci(name("E" + std::to_string(i))) != i) ++misses[t];
        if (a->find_number(name("dir\\e" + std::to_string(i) + ".x")) != i) ++misses[t];
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(misses, std::vector<int>(4, 0));
}

TEST(SharedBytes, SliceChecksOverflowAndEnd) {
  auto s = shared(bytes_of("0123456789"));
  EXPECT_EQ(text(s.slice(2, 3)->bytes), "234");
  // A slice of length 0 right at the end is valid, so an offset equal to the size is not an error
  // in itself.
  EXPECT_EQ(text(s.slice(10, 0)->bytes), "");
  struct Case {
    uint64_t offset, length;
    std::string message;
  };
  // Past the end the remaining length is given as 0 and not as a negative number that has wrapped.
  // UINT64_MAX + 2 would wrap to 1 and look like a valid end, so the sum is checked before it is
  // compared with the size.
  std::vector<Case> cases = {
      {8, 3, "Unexpected EOF at offset 8 (needed 3 bytes, remaining 2)"},
      {20, 1, "Unexpected EOF at offset 20 (needed 1 bytes, remaining 0)"},
      {UINT64_MAX, 2, "Invalid format (archive): entry slice overflow (offset=18446744073709551615, len=2)"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.slice(c.offset, c.length).error().message(), c.message);
}

TEST(SharedBytes, OpenMappedReadsRegularFilesOnly) {
  testing_support::TempDir tmp;
  const std::string base = tmp.path().string();
  tmp.write("a.bin", "abc");
  tmp.write("empty.bin", "");
  std::filesystem::create_directory(tmp.path() / "folder");
  // Reading through a mapping and reading into memory must give the same bytes and errors;
  // is_mapped() alone tells them apart.
  for (bool map : {true, false}) {
    auto a = archive::open_mapped(base + "/a.bin", map);
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(text(a->bytes()), "abc");
    EXPECT_EQ(a->is_mapped(), map);
    auto empty = archive::open_mapped(base + "/empty.bin", map);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
    // An empty file is never reported as mapped, even when mapping was asked for.
    EXPECT_FALSE(empty->is_mapped());
    EXPECT_EQ(archive::open_mapped(base + "/folder", map).error().message(),
              "Invalid format (archive): '" + base + "/folder' is not a regular file");
    // For a missing file the test compares the kind of error and leaves the message open.
    EXPECT_EQ(archive::open_mapped(base + "/missing", map).error().kind, core::CoreError::Kind::Io);
  }
  // An empty file opens and then fails as an archive.
  EXPECT_FALSE(archive::AfaArchive::create(*archive::open_mapped(base + "/empty.bin", true)));
}

}  // namespace

}  // namespace ops_test
