// ALD volume sets, ALK, DLF, AAR archives, ZLB blobs and the 3-D data name view.
#include <gtest/gtest.h>

#include "core/format_constants.h"
#include "formats/archive/aar.h"
#include "formats/archive/afa.h"
#include "formats/archive/afa3d.h"
#include "formats/archive/ald.h"
#include "formats/archive/alk.h"
#include "formats/archive/dlf.h"
#include "formats/archive/names.h"
#include "testing/archive_test_util.h"

namespace formats_test {

namespace {

using namespace archive_test;
using namespace std::literals;
using testing_support::AarEntrySpec;
using testing_support::AarOptions;
using testing_support::AldEntrySpec;
using testing_support::AldOptions;
using testing_support::SlotSpec;

// Turns the writer's byte vectors into the form AldArchive::create takes. An absent volume becomes
// an empty optional instead of being dropped, because a slot's position in the list is its volume
// index.
std::vector<std::optional<archive::SharedBytes>> volumes_of(const std::vector<std::optional<ByteVec>>& v) {
  std::vector<std::optional<archive::SharedBytes>> out;
  for (const auto& b : v) {
    if (b)
      out.emplace_back(shared(*b));
    else
      out.emplace_back();
  }
  return out;
}

// Each spec gives entry number, zero-based volume, stored name and data. Number 2 is left out on
// purpose, so the tests have a gap between 1 and 3, and the names mix letter case and a folder for
// the lookup checks.
std::vector<AldEntrySpec> ald_entries() {
  return {{0, 0, bytes_of("a.dat"), bytes_of("AAAA")},
          {1, 1, bytes_of("B.DAT"), bytes_of("BB")},
          {3, 0, bytes_of("cg\\c.qnt"), bytes_of("C")}};
}

struct AldCase {
  const char* label;
  AldOptions options;
  std::vector<AldEntrySpec> entries;
};

// Builds the same three members in three layouts and expects the same answers from each, so
// neither the altered size fields nor a missing volume may show through the lookups.
TEST(AldArchive, VolumeSetsAnswerAlike) {
  AldOptions obfuscated;
  obfuscated.volumes = 2;
  obfuscated.obfuscate_high = 0x12;
  obfuscated.obfuscate_low = 0x34;
  AldOptions a_absent;
  a_absent.volumes = 3;
  // Volume index 0 is left out of the set. The entries are therefore moved up by one below, which
  // puts them in volumes 1 and 2 of the three; otherwise entries 0 and 3 would have no volume to
  // be read from.
  a_absent.absent = {0};
  auto shifted = ald_entries();
  for (auto& e : shifted) e.volume = static_cast<uint8_t>(e.volume + 1);
  std::vector<AldCase> cases = {
      {"plain", {}, ald_entries()},
      {"obfuscated size field", obfuscated, ald_entries()},
      {"volume A absent", a_absent, shifted},
  };
  for (const auto& c : cases) {
    auto r = archive::AldArchive::create(volumes_of(testing_support::write_ald(c.entries, c.options)));
    ASSERT_TRUE(r) << c.label << ": " << r.error().message();
    const auto& a = **r;
    EXPECT_EQ(a.count(), 3u) << c.label;
    // Number 2 is the gap in the numbering and 4 lies just past the highest number used. A count
    // of 3 therefore does not mean that the numbers run from 0 to 2.
    EXPECT_FALSE(a.exists(2)) << c.label;
    EXPECT_FALSE(a.exists(4)) << c.label;
    EXPECT_EQ(data_of(a, 0), "AAAA") << c.label;
    EXPECT_EQ(data_of(a, 1), "BB") << c.label;
    EXPECT_EQ(a.find_number(name("B.DAT")), 1) << c.label;
    // The exact lookup is case-sensitive, while the case-insensitive one also ignores the
    // extension and treats both slashes alike: CG/C.png finds cg\c.qnt.
    EXPECT_EQ(a.find_number(name("b.dat")), std::nullopt) << c.label;
    EXPECT_EQ(a.find_number_ci(name("CG/C.png")), 3) << c.label;
    EXPECT_EQ(iter_text(a), "a.dat:4:0;B.DAT:2:1;cg\\c.qnt:1:3;") << c.label;
  }
  auto r = archive::AldArchive::create(volumes_of(testing_support::write_ald(ald_entries(), obfuscated)));
  // The three offsets follow the little-endian order of a size field's bytes: the low byte's 0x34
  // comes first, the middle byte has none, and the high byte's 0x12 comes last.
  EXPECT_EQ((*r)->size_field_offsets(), (std::array<uint8_t, 3>{0x34, 0, 0x12}));
}

// Feeds create() inputs that must be refused and compares the whole message, which also pins down
// which check fires first.
TEST(AldArchive, OpenErrors) {
  ByteVec five(5, 0);
  // One sector is 256 bytes and a table field is three bytes, low byte first. Field 0 says 16 and
  // field 1 says 17, so the map size is 17 - 16 = 1, and 16 + 1 sectors cannot fit in the single
  // block there is.
  ByteVec oversized(256, 0);
  oversized[0] = 0x10;  // a table of 16 sectors in a one-sector file
  oversized[3] = 0x11;
  ByteVec no_stop(256, 0);  // obfuscated, and every field grows until the map's end
  no_stop[2] = 1;
  // 85 fields of three bytes take 255 of the 256 bytes, so i stops at 84. The bytes i, 1, 0 read
  // as 256 + i, which keeps the fields rising from 257 to 340 and gives the walk no place to stop.
  for (std::size_t i = 1; i < 85; ++i) {  // fields 257, 258, ...: the walk runs out of volume first
    no_stop[3 * i] = static_cast<uint8_t>(i);
    no_stop[3 * i + 1] = 1;
  }
  struct Case {
    const char* label;
    std::vector<std::optional<ByteVec>> volumes;
    std::string message;
  };
  std::vector<Case> cases = {
      {"no slots", {}, "Invalid format (ALD): invalid ALD volume count 0"},
      {"256 slots", std::vector<std::optional<ByteVec>>(256), "Invalid format (ALD): invalid ALD volume count 256"},
      {"all absent", std::vector<std::optional<ByteVec>>(3), "Invalid format (ALD): no non-empty ALD volumes provided"},
      {"5 bytes", {five}, "Unexpected EOF at offset 0 (needed 6 bytes, remaining 5)"},
      {"table beyond file",
       {oversized},
       "Invalid format (ALD): invalid ALD table sizes (ptrsize=16, mapsize=1, blocks=1)"},
      {"detection runs out", {no_stop}, "Invalid format (ALD): truncated ALD pointer table while detecting magic"},
  };
  for (const auto& c : cases) {
    auto r = archive::AldArchive::create(volumes_of(c.volumes));
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message(), c.message) << c.label;
  }
  // 255 slots is the largest accepted count, one below the refused 256. Slot 1 stays empty
  // although entry 1 is stored in that volume, so opening does not depend on the volumes that the
  // map refers to being present.
  std::vector<std::optional<ByteVec>> many(255);
  many[0] = testing_support::write_ald(ald_entries(), {})[0];
  EXPECT_TRUE(archive::AldArchive::create(volumes_of(many)));
}

// Separates the three views of an entry: exists() and count() go by the map, while get() and the
// iteration also need a readable entry header.
TEST(AldArchive, DamagedEntriesExistButCannotBeFetched) {
  auto entries = ald_entries();
  // A header size of 15 is one less than the 16 fixed bytes, and the data size set on the next
  // line is far larger than the volume. Both entries keep valid map records.
  entries[0].header_size = 15;
  entries[2].data_size = 0x80000000u;
  AldOptions o;
  o.volumes = 2;
  // Eight records make numbers 4 to 7 part of the map, so the raw records below are really looked
  // up and not refused for being out of range.
  o.map_records = 8;
  // Volume byte 0, pointer 0, a missing volume, and volume A's last pointer
  // field, which can only end a member.
  o.raw_map = {{5, {0, 1}}, {6, {1, 0}}, {7, {9, 1}}, {4, {1, 3}}};
  auto r = archive::AldArchive::create(volumes_of(testing_support::write_ald(entries, o)));
  ASSERT_TRUE(r) << r.error().message();
  const auto& a = **r;
  EXPECT_TRUE(a.exists(0));
  EXPECT_FALSE(a.get(0));
  EXPECT_TRUE(a.exists(3));
  EXPECT_FALSE(a.get(3));
  // Numbers 4 to 7 are inside the map but have unusable records; -1 and 8 fall just outside it on
  // either side.
  for (int32_t n : {4, 5, 6, 7, -1, 8}) EXPECT_FALSE(a.exists(n)) << n;
  // The count still includes entries 0 and 3, which cannot be read, whereas the iteration passes
  // over them and yields B.DAT alone. A caller must not expect the two to agree on a damaged set.
  EXPECT_EQ(a.count(), 3u);
  EXPECT_EQ(iter_text(a), "B.DAT:2:1;");
}

// Calls the header reader directly with hand-made headers, so its bounds can be tried one byte at
// a time without a map or pointer table in the way.
TEST(AldArchive, EntryHeaderReader) {
  // header size, data size, then the name area; a 64-byte volume.
  auto volume = [](int32_t h, uint32_t s) {
    // The header size goes to bytes 0 to 3 and the data size to bytes 4 to 7, both little-endian.
    // The name begins at byte 16 with a single 'n'; the remaining bytes are zero.
    ByteVec v(64, 0);
    for (int k = 0; k < 4; ++k) v[k] = static_cast<uint8_t>(static_cast<uint32_t>(h) >> (8 * k));
    for (int k = 0; k < 4; ++k) v[4 + k] = static_cast<uint8_t>(s >> (8 * k));
    v[16] = 'n';
    return v;
  };
  struct Case {
    int32_t h;
    uint32_t s;
    uint64_t offset;
    std::optional<std::string> name;
  };
  // The name takes the header size less 16 bytes, so 16 gives an empty name and 17 gives "n". With
  // 64 bytes in the volume, 16 + 48 just fits and 16 + 49 does not; a header at offset 49 would
  // end at 65. The last offset would wrap round to a small number if 16 were simply added to it.
  std::vector<Case> cases = {
      {16, 0, 0, ""},  {17, 0, 0, "n"},           {15, 0, 0, std::nullopt},  {16, 0x80000000u, 0, std::nullopt},
      {16, 48, 0, ""}, {16, 49, 0, std::nullopt}, {16, 0, 49, std::nullopt}, {16, 0, UINT64_MAX - 3, std::nullopt},
  };
  for (const auto& c : cases) {
    ByteVec v = volume(c.h, c.s);
    // Slot 0 views the volume and slot 1 is empty. The vector v has to outlive this list, since
    // the views point into it.
    std::vector<std::optional<core::Bytes>> vols = {core::Bytes(v), std::nullopt};
    auto h = archive::ald::read_entry_header(vols, 0, c.offset);
    EXPECT_EQ(h.has_value(), c.name.has_value()) << c.h << "/" << c.s << "/" << c.offset;
    if (h && c.name) {
      EXPECT_EQ(text(h->name), *c.name);
    }
  }
  ByteVec v = volume(16, 0);
  std::vector<std::optional<core::Bytes>> vols = {core::Bytes(v), std::nullopt};
  // The same bytes are readable through slot 0, as the first case showed, so these two failures
  // come from the volume index alone: 1 is an empty slot and 2 is past the end of the list.
  EXPECT_FALSE(archive::ald::read_entry_header(vols, 1, 0));
  EXPECT_FALSE(archive::ald::read_entry_header(vols, 2, 0));
}

// ---------------------------------------------------------------------------

TEST(AlkArchive, SlotsAndMadeUpNames) {
  std::vector<SlotSpec> slots(13);
  slots[0].data = bytes_of("zero");
  slots[1].offset = 0;  // offset 0 with a size: present, the file's first bytes
  slots[1].size = 4;
  slots[2].offset = 100;  // size 0: absent
  slots[2].size = 0;
  slots[7].data = bytes_of("seven");
  slots[12].data = bytes_of("twelve");
  slots[11].offset = 1 << 30;  // beyond the file
  slots[11].size = 3;
  auto r = archive::AlkArchive::create(shared(testing_support::write_alk(slots)));
  ASSERT_TRUE(r) << r.error().message();
  const auto& a = **r;
  // The five are slots 0, 1, 7, 11 and 12. Slot 2 is left out for its zero size, and slot 11 is
  // counted although its data lies beyond the end of the file.
  EXPECT_EQ(a.count(), 5u);
  // Offset 0 points at the file's own header, so the slot's four bytes are the magic.
  EXPECT_EQ(data_of(a, 1), "ALK0");
  EXPECT_FALSE(a.exists(2));
  EXPECT_TRUE(a.exists(11));
  EXPECT_FALSE(a.get(11));
  EXPECT_EQ(a.find_number(name("12")), 12);
  // The exact form compares the made-up name as text, so a leading zero or an extension makes it
  // miss. Dropping the extension belongs to the case-insensitive form.
  EXPECT_EQ(a.find_number(name("012")), std::nullopt);
  EXPECT_EQ(a.find_number(name("12.ogg")), std::nullopt);
  EXPECT_EQ(a.find_number_ci(name("12.ogg")), 12);
  EXPECT_EQ(text(a.get(7)->name), "7");
  // The iteration reports sizes from the table without checking the range, which is why slot 11
  // appears with its 3 bytes although get(11) fails.
  EXPECT_EQ(iter_text(a), "0:4:0;1:4:1;7:5:7;11:3:11;12:6:12;");
}

TEST(AlkArchive, OpenErrors) {
  // An empty table is just the 4-byte magic and the 4-byte count, and it opens as a valid archive
  // with no entries.
  ByteVec empty_table = testing_support::write_alk({});
  EXPECT_EQ(empty_table.size(), 8u);
  EXPECT_EQ((*archive::AlkArchive::create(shared(empty_table)))->count(), 0u);
  struct Case {
    ByteVec bytes;
    std::string message;
  };
  ByteVec bad = empty_table;
  bad[3] = '1';
  // The second argument of write_alk overrides the stored count while no slots are written. Each
  // slot needs 8 bytes, so a count of 2 asks for 16, and INT32_MAX asks for 2147483647 * 8 =
  // 17179869176, which would not fit in 32 bits.
  std::vector<Case> cases = {
      {ByteVec(7, 0), "Unexpected EOF at offset 0 (needed 8 bytes, remaining 7)"},
      {bad, "Invalid magic: expected \"ALK0\", got [65, 76, 75, 49]"},
      {testing_support::write_alk({}, -1), "Invalid format (ALK): negative nr_files -1"},
      {testing_support::write_alk({}, 2), "Unexpected EOF at offset 8 (needed 16 bytes, remaining 0)"},
      // The table's length is taken in 64 bits.
      {testing_support::write_alk({}, INT32_MAX), "Unexpected EOF at offset 8 (needed 17179869176 bytes, remaining 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(archive::AlkArchive::create(shared(c.bytes)).error().message(), c.message);
}

// A slot number divided by 3 gives the dungeon number, and the remainder gives the kind: 0 is dgn,
// 1 is dtx, 2 is tes. Slot 17 is 5 * 3 + 2, hence map05.tes, and slot 4 is 1 * 3 + 1, hence
// map01.dtx.
TEST(DlfArchive, SlotsNamedAfterDungeonAndKind) {
  std::vector<SlotSpec> slots(18);
  slots[15].data = bytes_of("dgn5");
  slots[17].data = bytes_of("tes5");
  // The rule for absence is the reverse of the ALK one: here the offset decides and a zero size is
  // allowed.
  slots[3].offset = 0;  // offset 0: absent even with a size
  slots[3].size = 9;
  slots[4].offset = 10;  // size 0: present, an empty view
  slots[4].size = 0;
  auto r = archive::DlfArchive::create(shared(testing_support::write_dlf(slots)));
  ASSERT_TRUE(r);
  const auto& a = **r;
  EXPECT_EQ(a.count(), 3u);
  EXPECT_EQ(a.find_number(name("map05.tes")), 17);
  EXPECT_EQ(a.find_number(name("MAP05.TES")), std::nullopt);
  // The case-insensitive key drops the extension, so the kinds of one dungeon share the key MAP05.
  // The lowest present slot wins, which is 15, the dgn slot, even though the tes name was asked
  // for.
  EXPECT_EQ(a.find_number_ci(name("MAP05.TES")), 15);
  EXPECT_FALSE(a.exists(3));
  EXPECT_EQ(data_of(a, 4), "");
  // The table has a fixed 300 slots, so 300 is the first number past its end.
  for (int32_t n : {300, -1}) {
    EXPECT_FALSE(a.exists(n));
    EXPECT_FALSE(a.get(n));
  }
  EXPECT_EQ(iter_text(a), "map01.dtx:0:4;map05.dgn:4:15;map05.tes:4:17;");
  ByteVec blank = testing_support::write_dlf({});
  // 8 bytes of magic and 300 slots of 8 bytes make 2408. The table is stored in full even when no
  // slot is used, so a file one byte shorter is refused.
  EXPECT_EQ(blank.size(), 2408u);
  EXPECT_EQ((*archive::DlfArchive::create(shared(blank)))->count(), 0u);
  blank.pop_back();
  EXPECT_EQ(archive::DlfArchive::create(shared(blank)).error().message(),
            "Unexpected EOF at offset 0 (needed 2408 bytes, remaining 2407)");
  ByteVec bad = testing_support::write_dlf({});
  // The last of the eight magic bytes is changed while the letters DLF stay, so the zero bytes
  // must be part of the comparison.
  bad[7] = 1;
  auto e = archive::DlfArchive::create(shared(bad)).error();
  EXPECT_EQ(std::string(e.context), "DLF\\0\\0\\0\\0\\0");
}

// ---------------------------------------------------------------------------

TEST(ZlbBlob, InflateChecksInOrder) {
  ByteVec good = testing_support::write_zlb(bytes_of("hello"));
  ByteVec trailing = good;
  // One byte after the packed data must do no harm, whereas one byte too few below must be caught
  // by the stored compressed size.
  trailing.push_back(7);
  ByteVec bad_magic = good;
  bad_magic[2] = 'X';
  ByteVec short_packed = good;
  short_packed.resize(good.size() - 1);
  struct Case {
    ByteVec bytes;
    std::string result;  // the bytes, or the error text
  };
  // The third argument of write_zlb overrides the stored unpacked size. "hello" has 5 bytes, and
  // both 4 and 6 must fail, so that size has to match exactly and is not just an upper limit.
  std::vector<Case> cases = {
      {good, "hello"},
      {trailing, "hello"},
      {ByteVec(15, 0), "Unexpected EOF at offset 0 (needed 16 bytes, remaining 15)"},
      {bad_magic, "Invalid magic: expected \"ZLB\\\\0\", got [90, 76, 88, 0]"},
      {testing_support::write_zlb(bytes_of("x"), 1), "Invalid format (ZLB): unknown ZLB version 1"},
      {short_packed, "Invalid format (ZLB): bad ZLB compressed size"},
      {testing_support::write_zlb(bytes_of("hello"), 0, 4), "Zlib decompression failed"},
      {testing_support::write_zlb(bytes_of("hello"), 0, 6), "Zlib decompression failed"},
  };
  for (const auto& c : cases) {
    auto r = archive::zlb::inflate(c.bytes);
    // One string holds either the bytes or the error text, so an unexpected success or failure
    // shows up as a plain mismatch.
    EXPECT_EQ(r ? text(*r) : r.error().message(), c.result);
  }
}

// Type 1 is stored as is and type 0 is a ZLB blob. The third name equals the first once
// normalised. The last two hold "LN", two NULs and a target name ended by a NUL; what follows that
// NUL, such as "junk", is not part of the name. The sv suffix keeps the embedded NULs in the
// literals.
std::vector<AarEntrySpec> aar_entries() {
  return {{bytes_of("Tex/Wall.png"), 1, bytes_of("WALL")},
          {bytes_of("model.pol"), 0, testing_support::write_zlb(bytes_of("MODEL"))},
          {bytes_of("tex/wall.PNG"), 1, bytes_of("SECOND")},
          {bytes_of("alias.png"), 1, bytes_of("LN\0\0tex\\wall.png\0junk"sv)},
          {bytes_of("dangling.png"), 1, bytes_of("LN\0\0nowhere\0"sv)}};
}

TEST(AarArchive, VersionsStoreNamesAndLinks) {
  for (uint32_t version : {0u, 1u, 2u}) {
    auto entries = aar_entries();
    // A record of type -1 is a link by its separate link name, which is stored in version 2, so it
    // is added for that version alone.
    if (version == 2) entries.push_back({bytes_of("link.png"), -1, {}, bytes_of("MODEL.POL")});
    AarOptions o;
    o.version = version;
    auto r = archive::AarArchive::create(shared(testing_support::write_aar(entries, o)));
    ASSERT_TRUE(r) << version << ": " << r.error().message();
    const auto& a = **r;
    EXPECT_EQ(a.count(), entries.size());
    EXPECT_EQ(data_of(a, 0), "WALL") << version;
    EXPECT_EQ(data_of(a, 1), "MODEL") << version;
    // Names are compared normalised even by the exact lookup: the first wins.
    EXPECT_EQ(a.find_number(name("TEX\\WALL.PNG")), 0) << version;
    EXPECT_EQ(a.find_number(name("tex/wall.png")), 0) << version;
    EXPECT_EQ(a.find_number(name("tex/wall.bmp")), std::nullopt) << version;
    // A name without its folder does not match: the case-insensitive key is the whole stem, here
    // TEX\WALL, and not its last part.
    EXPECT_EQ(a.find_number_ci(name("wall")), std::nullopt) << version;
    EXPECT_EQ(a.find_number_ci(name("TEX/WALL.bmp")), 0) << version;
    // An "LN" member redirects to its target but keeps its own name and number.
    auto alias = a.get_by_name(name("alias.png"));
    ASSERT_TRUE(alias) << version;
    EXPECT_EQ(text(alias->bytes()), "WALL");
    EXPECT_EQ(text(alias->name), "alias.png");
    EXPECT_EQ(alias->number, 3);
    // When an "LN" target is not found, the member's own 12 bytes come back unchanged: 4 for the
    // prefix, 7 for "nowhere" and 1 for the NUL.
    EXPECT_EQ(data_of(a, 4), std::string("LN\0\0nowhere\0", 12)) << version;
    // The iteration gives the stored size, so model.pol shows the 29 bytes of its ZLB blob and not
    // the 5 bytes that get() returns. The names keep their stored spelling.
    EXPECT_EQ(iter_text(a).substr(0, 33), "Tex/Wall.png:4:0;model.pol:29:1;t") << version;
    if (version == 2) {
      auto link = a.get(5);
      ASSERT_TRUE(link);
      // The link leads to a packed member, so following it has to unpack the target as well.
      EXPECT_EQ(text(link->bytes()), "MODEL");
      EXPECT_EQ(text(link->name), "link.png");
      EXPECT_EQ(link->number, 5);
    }
  }
}

// A version-2 file stores every byte of both names, the name and the link
// name, raised by the shift; the entry holds them as they are, and a link
// finds its target by the unshifted link name. The file is laid out byte by
// byte here, and the test writer must lay it out the same way.
TEST(AarArchive, VersionTwoStoresBothNamesShifted) {
  const uint8_t shift = core::format_constants::kAarV2NameShift;
  ByteVec file;
  auto u32 = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  auto shifted = [&](std::string_view text) {
    // The sum is cut back to one byte, so a large character value wraps round. The terminator
    // pushed after the loop is not shifted; it stays a plain zero.
    for (char c : text) file.push_back(static_cast<uint8_t>(static_cast<uint8_t>(c) + shift));
    file.push_back(0);
  };
  // Header 12, the link's record 12 + 9 + 14, the member's 12 + 14 + 1: the
  // index ends, and the member's bytes start, at 74.
  file.insert(file.end(), {'A', 'A', 'R', 0});
  u32(2);
  u32(2);
  // A record is offset, size and type, then the two names. The link has no data of its own, so it
  // has size 0 and shares offset 74 with the member that follows; its type -1 is stored as
  // 0xFFFFFFFF.
  u32(74), u32(0), u32(static_cast<uint32_t>(-1));
  shifted("link.png");
  shifted("Data\\File.BIN");
  u32(74), u32(4), u32(1);
  shifted("data/file.bin");
  // A member that is no link still stores an empty link name, which costs its one terminator byte
  // and is the + 1 in the sum above.
  shifted("");
  ASSERT_EQ(file.size(), 74u);
  file.insert(file.end(), {'F', 'I', 'L', 'E'});
  AarOptions o;
  o.version = 2;
  // Comparing the writer with bytes laid out by hand matters because the other tests read back
  // what the writer made; a mistake shared by writer and reader would go unseen there.
  EXPECT_EQ(testing_support::write_aar({{bytes_of("link.png"), -1, {}, bytes_of("Data\\File.BIN")},
                                        {bytes_of("data/file.bin"), 1, bytes_of("FILE")}},
                                       o),
            file);
  auto r = archive::AarArchive::create(shared(file));
  ASSERT_TRUE(r) << r.error().message();
  const auto& a = **r;
  ASSERT_EQ(a.entries().size(), 2u);
  EXPECT_EQ(text(a.entries()[0].name), "link.png");
  EXPECT_EQ(text(a.entries()[0].link_name), "Data\\File.BIN");
  EXPECT_EQ(text(a.entries()[1].name), "data/file.bin");
  EXPECT_TRUE(a.entries()[1].link_name.empty());
  // Both steps depend on normalised names: LINK.PNG finds link.png, and its target Data\File.BIN
  // finds data/file.bin.
  auto link = a.get_by_name(name("LINK.PNG"));
  ASSERT_TRUE(link);
  EXPECT_EQ(text(link->bytes()), "FILE");
  EXPECT_EQ(text(link->name), "link.png");
  EXPECT_EQ(link->number, 0);
}

TEST(AarArchive, LinkChainsStopAtSixtyFourRedirections) {
  // Makes members l0, l1 and so on, each linking to the next, with the data in the last one.
  // chain(2) is l0 to l1 to l2, where l2 holds "END", so the argument is the number of
  // redirections needed from l0.
  auto chain = [](int links) {
    std::vector<AarEntrySpec> entries;
    for (int i = 0; i < links; ++i)
      entries.push_back({bytes_of("l" + std::to_string(i)), -1, {}, bytes_of("l" + std::to_string(i + 1))});
    entries.push_back({bytes_of("l" + std::to_string(links)), 1, bytes_of("END")});
    AarOptions o;
    o.version = 2;
    return archive::AarArchive::create(shared(testing_support::write_aar(entries, o)));
  };
  EXPECT_EQ(data_of(**chain(63), 0), "END");
  EXPECT_EQ(data_of(**chain(64), 0), "<none>");
  AarOptions o;
  o.version = 2;
  auto loop = archive::AarArchive::create(shared(testing_support::write_aar({{bytes_of("a"), -1, {}, bytes_of("b")},
                                                                        {bytes_of("b"), -1, {}, bytes_of("a")},
                                                                        {bytes_of("c"), -1, {}, bytes_of("zz")}},
                                                                       o)));
  // Members a and b point at each other, so the limit is what ends this lookup. Member c names a
  // target that does not exist and yields nothing, unlike an "LN" member, which falls back to its
  // own bytes.
  EXPECT_FALSE((*loop)->get(0));
  EXPECT_FALSE((*loop)->get(2));
}

TEST(AarArchive, OpenErrorsAndRanges) {
  auto build = [](std::vector<AarEntrySpec> entries, AarOptions o) { return testing_support::write_aar(entries, o); };
  // The header alone is 12 bytes: magic, version and count. With a count of 0 nothing more is
  // read; setting byte 8 to 1 makes the reader want the first record's offset at byte 12.
  ByteVec twelve = build({}, {});
  EXPECT_EQ(twelve.size(), 12u);
  EXPECT_EQ((*archive::AarArchive::create(shared(twelve)))->count(), 0u);
  ByteVec twelve_one = twelve;
  twelve_one[8] = 1;
  AarOptions bad_first;
  bad_first.first_entry_offset = 15;
  AarOptions first16;
  first16.first_entry_offset = 16;
  AarOptions v3;
  v3.version = 3;
  AarEntrySpec unterminated{bytes_of("abc"), 1, bytes_of("x")};
  unterminated.unterminated_name = true;
  struct Case {
    const char* label;
    ByteVec bytes;
    std::string message;
  };
  // The first record's offset also marks where the index ends. 15 cannot even cover the header and
  // that 4-byte offset, so it is refused outright; 16 passes that check but leaves no room for the
  // rest of the record. The file length 27 is 12 for the header, 12 + 2 for the record and 1 for
  // the data.
  std::vector<Case> cases = {
      {"11 bytes", ByteVec(twelve.begin(), twelve.end() - 1),
       "Unexpected EOF at offset 0 (needed 12 bytes, remaining 11)"},
      {"12 bytes count 1", twelve_one, "Unexpected EOF at offset 12 (needed 4 bytes, remaining 0)"},
      {"version 3", build({}, v3), "Invalid format (AAR): unsupported AAR version 3"},
      {"first offset 15", build({{bytes_of("a"), 1, bytes_of("x")}}, bad_first),
       "Invalid format (AAR): invalid first_entry_offset 15 (file len 27)"},
      {"first offset 16", build({{bytes_of("a"), 1, bytes_of("x")}}, first16),
       "Invalid format (AAR): truncated AAR index entry"},
      {"type 2", build({{bytes_of("a"), 2, bytes_of("x")}}, {}), "Invalid format (AAR): unknown AAR entry type 2"},
      {"unterminated", build({unterminated}, {}), "Invalid format (AAR): unterminated string in AAR index"},
  };
  for (const auto& c : cases) {
    auto r = archive::AarArchive::create(shared(c.bytes));
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error().message(), c.message) << c.label;
  }
  AarOptions one;
  // Two records are written but the header claims one. Each takes 12 + 2 bytes, so reading stops
  // at 12 + 14 = 26 while the data starts at 12 + 28 = 40, and the two have to agree.
  one.count = 1;
  auto extra = archive::AarArchive::create(
      shared(build({{bytes_of("a"), 1, bytes_of("x")}, {bytes_of("b"), 1, bytes_of("y")}}, one)));
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().message(), "Invalid format (AAR): unexpected AAR index end 26 (expected 40)");

  AarEntrySpec far{bytes_of("far"), 1, bytes_of("x")};
  // An offset outside the file does not stop the archive from opening. The entry exists and is
  // listed, and the range is refused when the data is fetched.
  far.offset = 1u << 30;
  auto r = archive::AarArchive::create(shared(build({{bytes_of("a"), 1, bytes_of("x")}, far}, {})));
  ASSERT_TRUE(r);
  EXPECT_TRUE((*r)->exists(1));
  EXPECT_FALSE((*r)->get(1));
  EXPECT_EQ(iter_text(**r), "a:1:0;far:1:1;");
  // The blob claims 9 unpacked bytes but holds 3. Opening does not unpack members, so the mismatch
  // comes out in get().
  auto broken = archive::AarArchive::create(
      shared(build({{bytes_of("z"), 0, testing_support::write_zlb(bytes_of("abc"), 0, 9)}}, {})));
  EXPECT_FALSE((*broken)->get(0));
}

// ---------------------------------------------------------------------------

TEST(ZlbArchive, LogicalNamesAndUnpacking) {
  std::vector<AarEntrySpec> entries = {
      {bytes_of("Model.POL.ZLB"), 1, testing_support::write_zlb(bytes_of("M1"))},
      {bytes_of("model.pol.zlb"), 1, testing_support::write_zlb(bytes_of("M2"))},
      {bytes_of("Tex/Wall.PNG.QNT"), 1, bytes_of("QNT")},
      {bytes_of("a.txtex.ex"), 1, bytes_of("TX")},
      {bytes_of("b.ex"), 1, bytes_of("EX")},
      {bytes_of(".zlb"), 1, bytes_of("Z")},
      {bytes_of("snd.wav.ogg"), 1, bytes_of("OGG")},
      {bytes_of("broken.zlb"), 1, bytes_of("nope")},
  };
  auto inner = archive::AarArchive::create(shared(testing_support::write_aar(entries, {})));
  ASSERT_TRUE(inner);
  EXPECT_TRUE(archive::afa3d::has_zlb_models(**inner));
  auto view = archive::ZlbArchive::create(*inner);
  // The view lists 0 for the sizes here and turns slashes into backslashes, while entry numbers
  // remain those of the inner archive.
  EXPECT_EQ(iter_text(*view),
            "Model.POL:0:0;model.pol:0:1;Tex\\Wall.PNG:0:2;a.txtex:0:3;b.ex:0:4;.zlb:0:5;snd.wav:0:6;broken:0:7;");
  EXPECT_EQ(view->find_number(name("MODEL.pol")), 0);
  // The first of two equal logical names wins a lookup by name, but the second can still be
  // fetched by number. The blob is unpacked because of its name, though the inner record is stored
  // as type 1.
  EXPECT_EQ(data_of(*view, 1), "M2");
  EXPECT_EQ(text(view->get_by_name(name("tex/wall.png"))->bytes()), "QNT");
  EXPECT_EQ(view->find_number_ci(name("cg/title.png")), std::nullopt);
  EXPECT_EQ(view->find_number_ci(name("TEX\\WALL")), 2);
  EXPECT_EQ(view->get_by_name_ci(name("snd.mp3"))->number, 6);
  // Entry 7 is listed as "broken", but its bytes are no ZLB blob, so fetching it fails. Number 8
  // is past the last entry.
  EXPECT_FALSE(view->get(7));
  EXPECT_FALSE(view->get(8));

  auto textures =
      archive::AarArchive::create(shared(testing_support::write_aar({{bytes_of("wall.png.zlb"), 1, bytes_of("x")}}, {})));
  // A .zlb ending is not enough: the name left under it must be a model's, as with Model.POL.ZLB
  // above, and wall.png is not.
  EXPECT_FALSE(archive::afa3d::has_zlb_models(**textures));
  EXPECT_EQ(archive::afa3d::name_key(name("CG/Title.QNT"), core::TextEncoding::ShiftJis), "cg\\title.qnt");
  // The key lower-cases every byte, trail bytes of double-byte characters too.
  EXPECT_EQ(archive::afa3d::name_key(name("\x83\x41/B"), core::TextEncoding::ShiftJis), "\x83\x61\\b");
}

}  // namespace

}  // namespace formats_test
