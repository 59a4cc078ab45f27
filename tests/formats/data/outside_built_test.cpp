// Member archives, Kelvaro3 map files and MAD animations built by Python's
// struct and zlib modules, and a monster text written by printf (the seed
// files of the fuzz corpus): the readers agree with writers that are not ours.
#include <gtest/gtest.h>

#include <string>

#include "core/file.h"
#include "formats/data/kelvaro3.h"
#include "formats/data/mad.h"
#include "formats/data/member_archive.h"
#include "formats/data/monster_info.h"

namespace outside_built_test {

namespace {

// Finds the corpus through the source directory set at build time. A file that cannot be read is
// recorded as a failure and yields no bytes, so the caller goes on without touching a missing
// result.
std::vector<uint8_t> seed(std::string_view name) {
  auto bytes = core::file::read_all(std::string(VEXLON_SOURCE_DIR) + "/fuzz/corpus/" + std::string(name));
  EXPECT_TRUE(bytes) << name;
  return bytes ? *bytes : std::vector<uint8_t>{};
}

core::Bytes bytes_of(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }
std::string text(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

TEST(OutsideBuiltFiles, MemberArchive) {
  const auto file = seed("member_archive/seed0");
  auto list = data::member_archive::list_members(file);
  ASSERT_TRUE(list);
  // Three members are listed, and two of them are read back below.
  EXPECT_EQ(list->size(), 3u);
  auto map = data::member_archive::read_member(file, bytes_of("map01.dat"));
  ASSERT_TRUE(map);
  EXPECT_EQ(text(*map), "first map");
  auto big = data::member_archive::read_member(file, bytes_of("Big"));
  ASSERT_TRUE(big);
  EXPECT_EQ(text(*big), std::string(300, 'x'));
}

TEST(OutsideBuiltFiles, Kelvaro3) {
  using namespace data::kelvaro3;
  const auto file = seed("kelvaro3/seed0");
  auto billboard = load_section(file, Kelvaro3Section::BillboardInfo);
  ASSERT_TRUE(billboard);
  // All 56 bytes are compared, so a section that starts or ends at the wrong place shows up.
  EXPECT_EQ(billboard->records, std::vector<uint8_t>(56, 3));
  auto map = load_section(file, Kelvaro3Section::MapInfo);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->records.size(), 25u);
  auto blob = load_map_blob(file, Kelvaro3Table::MapSound, 2);
  // Two separate questions: whether the load succeeded, and whether the table has a blob for
  // number 2. Hence the double dereference below.
  ASSERT_TRUE(blob && *blob);
  EXPECT_EQ(text(**blob), "blob bytes");
}

TEST(OutsideBuiltFiles, Mad) {
  const auto file = seed("mad/seed0");
  auto h = data::mad::read_header(file);
  ASSERT_TRUE(h);
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(*h, (data::mad::MadHeader{64, 32, 1000, 2, 1, 1, 1}));
  auto frames = data::mad::frame_records(file, *h);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 2u);
  EXPECT_EQ(std::string((*frames)[0].begin(), (*frames)[0].end()), "frame one");
}

TEST(OutsideBuiltFiles, MonsterInfo) {
  using namespace data::monster_info;
  const auto file = seed("monster_info/seed0");
  auto records = parse_monster_info(text(file), core::TextEncoding::Utf8);
  ASSERT_TRUE(records);
  ASSERT_EQ(records->size(), 2u);
  // Both records must exist before this index is used, which the size assertion above guarantees.
  const MonsterRecord& r = (*records)[1];
  EXPECT_EQ(r.view_name, core::VexlonString::from_str_in("スライム", core::TextEncoding::Utf8));
  // Comparing tuples checks all six values in one step. The y and z positions differ in sign and
  // size, so swapped fields would be noticed.
  EXPECT_EQ(std::tuple(r.scale, r.pos_x, r.pos_y, r.pos_z, r.make_shadow, r.draw_shadow),
            std::tuple(1.5f, 1.0f, -2.0f, 5.0f, true, false));
  ASSERT_EQ(r.motions.size(), 1u);
  EXPECT_EQ(std::tuple(r.motions[0].motion_type, r.motions[0].end_frame, r.motions[0].begin_loop_frame),
            std::tuple(2, 30, 5));
}

}  // namespace

}  // namespace outside_built_test
