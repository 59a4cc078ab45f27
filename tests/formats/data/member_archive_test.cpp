// Member archives: round trip, exact-name lookup, container damage, member
// lists that end early, truncation and bit flips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/zlib.h"
#include "formats/data/member_archive.h"
#include "testing/member_archive_writer.h"

namespace member_archive_test {

namespace {

using namespace data::member_archive;
using testing_support::member_archive_container;
using testing_support::member_archive_file;
using testing_support::ReaMember;
using ByteVec = std::vector<uint8_t>;

ByteVec text(std::string_view s) { return {s.begin(), s.end()}; }
// Passes pointer and length, so a NUL inside a name reaches the reader instead of ending the name
// here.
core::Bytes bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Gives the content or "error: " and the message as one string, so a table can hold both outcomes.
// This needs test members whose content does not itself start with "error".
std::string read(core::Bytes file, std::string_view name) {
  auto r = read_member(file, bytes_of(name));
  return r ? std::string(r->begin(), r->end()) : "error: " + r.error().message();
}

// Writes in host byte order and without a bounds check: at + 4 must not exceed b.size().
void put32(ByteVec& b, std::size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Tests pick entries by index, so the order matters: 0 is the first of two equal names, 1 has a
// NUL in its name, 2 is empty and 4 is the large one. The explicit length 7 keeps the bytes after
// the NUL, which a plain literal would lose.
const std::vector<ReaMember> kMembers = {
    {"map01.dat", text("first map")},
    {std::string("pad\0ded", 7), text("name cut at NUL")},
    {"empty", {}},
    {"map01.dat", text("second with the same name")},
    {"Big", ByteVec(5000, 'x')},
};

TEST(MemberArchive, RoundTripAndExactNames) {
  const ByteVec file = member_archive_file(kMembers);
  ASSERT_TRUE(matches(file));
  auto list = list_members(file);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), kMembers.size());
  // The stored name "pad\0ded" is listed as its part before the NUL.
  EXPECT_EQ((*list)[1].name, text("pad"));
  struct Case {
    std::string_view name;
    std::string want;
  };
  // The requested name is cut at its NUL too, so "pad\0xyz" finds the same member as "pad". A
  // prefix such as "map01" and the empty name find nothing.
  const Case cases[] = {
      {"map01.dat", "first map"},  // the first of two
      {"pad", "name cut at NUL"},
      {std::string_view("pad\0xyz", 7), "name cut at NUL"},
      {"empty", ""},
      {"big", "error: Invalid format (member archive): no such member"},  // letter case counts
      {"map01", "error: Invalid format (member archive): no such member"},
      {"", "error: Invalid format (member archive): no such member"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(file, c.name), c.want) << c.name;
  EXPECT_EQ(read(file, "Big"), std::string(5000, 'x'));
}

TEST(MemberArchive, MemberListEndsAtADamagedEntry) {
  core::BufferWriter bad_length, short_entry, huge_length;
  // An entry is a four-byte name length, the name, a four-byte offset and a four-byte size. Each
  // tail breaks this differently: a length of 256 with nothing behind it, a missing size, a length
  // of -1, and less than a whole length field.
  bad_length.write_i32(256);
  short_entry.write_i32(3), short_entry.write_bytes_at("abc", 3), short_entry.write_u32(0);  // size missing
  huge_length.write_i32(-1);
  for (const auto& tail : {bad_length.bytes(), short_entry.bytes(), huge_length.bytes(), text("\1\0")}) {
    const ByteVec file = member_archive_file({kMembers[0], kMembers[2]}, tail);
    auto list = list_members(file);
    ASSERT_TRUE(list);
    // A broken entry ends the list without an error, and the two entries before it stay listed and
    // readable.
    EXPECT_EQ(list->size(), 2u);
    EXPECT_EQ(read(file, "empty"), "");
  }
}

TEST(MemberArchive, DamagedContainers) {
  const ByteVec good = member_archive_file(kMembers);
  // The list magic stands at 24, the list length at 28 and the list itself at 32. The data magic
  // follows at 32 + list_length and the data length at 36 + list_length. With an empty list that
  // makes the 40 bytes the reader asks for first.
  const uint32_t list_length = core::u32_at(good, 28);
  const std::size_t data_length_at = 36 + list_length;
  // Changes four bytes in a copy, so each case carries one fault and good stays as it was.
  auto patched = [&](std::size_t at, uint32_t v) {
    ByteVec b = good;
    put32(b, at, v);
    return b;
  };
  // A member whose stream reaches past the file end, and one that is not zlib.
  core::BufferWriter list;
  // Both entries start at offset 0 of a four-byte data block. Member a claims 10 bytes and runs
  // out of the file; member b claims 4, which fits, but "zzzz" is no zlib stream.
  list.write_i32(1), list.write_bytes_at("a", 1), list.write_u32(0), list.write_u32(10);
  list.write_i32(1), list.write_bytes_at("b", 1), list.write_u32(0), list.write_u32(4);
  const ByteVec past_end = member_archive_container(list.bytes(), text("zzzz"));
  struct Case {
    const char* what;
    ByteVec file;
    std::string error;
  };
  // The list length 0xFFFFFFF0 checks for overflow: adding 36 in 32 bits would give 20 and pass a
  // bounds check.
  const Case cases[] = {
      {"39 bytes", ByteVec(good.begin(), good.begin() + 39), "Unexpected EOF at offset 0 (needed 40 bytes, remaining 39)"},
      {"wrong first magic", patched(0, 0x46483852u ^ 1), "Invalid magic"},
      {"wrong list magic", patched(24, 0), "Invalid format (member archive): no member list magic"},
      {"list beyond the file", patched(28, uint32_t(good.size())), "Invalid format (member archive): member list of"},
      {"list length near 2^32", patched(28, 0xFFFFFFF0u), "Invalid format (member archive): member list of"},
      {"wrong data magic", patched(32 + list_length, 0), "Invalid format (member archive): no data block magic"},
      {"data block beyond the file", patched(data_length_at, 0xFFFFFFFFu),
       "Invalid format (member archive): data block of 4294967295 bytes beyond the file"},
  };
  for (const auto& c : cases) {
    auto r = read_member(c.file, bytes_of("map01.dat"));
    ASSERT_FALSE(r) << c.what;
    // Compared as a prefix, because the messages about the member list go on with numbers that the
    // table leaves out.
    EXPECT_TRUE(r.error().message().starts_with(c.error)) << c.what << ": " << r.error().message();
  }
  EXPECT_EQ(read(past_end, "a"), "error: Invalid format (member archive): member at 0 of 10 bytes beyond the file");
  EXPECT_TRUE(read(past_end, "b").starts_with("error")) << read(past_end, "b");
}

// Cut short or with one bit flipped, an archive reads each member whole or fails.
TEST(MemberArchive, TruncationAndBitFlipsReadWholeOrFail) {
  const ByteVec good = member_archive_file({kMembers[0], kMembers[4]});
  // An error is accepted for any damage, but content that does come back must equal the undamaged
  // member. A zlib stream ends in a checksum of its inflated data, which is what exposes a changed
  // byte there.
  auto check = [&](const ByteVec& b, const std::string& where) {
    for (std::string_view name : {"map01.dat", "Big"}) {
      const std::string got = read(b, name);
      if (!got.starts_with("error")) {
        EXPECT_EQ(got, read(good, name)) << where;
      }
    }
  };
  for (std::size_t n = 0; n < good.size(); ++n) check(ByteVec(good.begin(), good.begin() + n), "cut " + std::to_string(n));
  for (std::size_t i = 0; i < good.size(); ++i) {
    ByteVec b = good;
    // Flips one bit per byte, in a fresh copy each time, so faults do not add up.
    b[i] ^= 0x10;
    // Bytes 4 to 23 are not read; a flip there changes nothing.
    if (i >= 4 && i < 24) {
      EXPECT_EQ(read(b, "Big"), read(good, "Big"));
    }
    check(b, "flip " + std::to_string(i));
  }
}

}  // namespace

}  // namespace member_archive_test
