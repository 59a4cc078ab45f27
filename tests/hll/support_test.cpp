// Tests for the shared library routines: folder listings in their three modes,
// folder names, array element collection and the wall slide.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "hll/script_array.h"
#include "hll/support.h"
#include "testing/temp_dir.h"
#include "vm/heap.h"

namespace support_test {

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

std::vector<std::string> listing(const fs::path& dir, bool folder_mode, bool descend) {
  std::vector<core::VexlonString> out;
  hll::file_list::list_folder(dir, "", folder_mode, descend, core::TextEncoding::ShiftJis, {}, out);
  std::vector<std::string> names;
  for (const auto& s : out) names.emplace_back(s.view());
  return names;
}

TEST(Support, FolderListings) {
  TempDir dir;
  dir.write("g/b.txt", "");
  dir.write("g/A.txt", "");
  dir.write("g/.hidden", "");
  dir.write("g/sub/x.dat", "");
  dir.write("g/sub/deeper/y.dat", "");
  fs::create_symlink(dir.path() / "g/A.txt", dir.path() / "g/link.txt");
  fs::create_symlink(dir.path() / "g/nowhere", dir.path() / "g/dangling");
  fs::create_symlink(dir.path() / "g", dir.path() / "g/sub/up");  // a cycle of links

  EXPECT_EQ(listing(dir.path() / "g", false, false), (std::vector<std::string>{"A.txt", "b.txt", "link.txt"}));
  EXPECT_EQ(listing(dir.path() / "g", false, true),
            (std::vector<std::string>{"A.txt", "b.txt", "link.txt", "sub\\deeper\\y.dat", "sub\\x.dat"}));
  EXPECT_EQ(listing(dir.path() / "g", true, false), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(listing(dir.path() / "g/sub", true, true), (std::vector<std::string>{"deeper", "up"}));
  EXPECT_TRUE(listing(dir.path() / "missing", false, true).empty());

  // A prefix is put in front of every name.
  std::vector<core::VexlonString> out;
  hll::file_list::list_folder(dir.path() / "g/sub", "p\\", false, false, core::TextEncoding::ShiftJis, {}, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].view(), "p\\x.dat");
}

// A listing is held to its limits: at a limit it lists whole, one below it
// it is refused with nothing added, for each limit, in the sorted walk with
// and without descent and in the unsorted one.
TEST(Support, FolderListingsStopAtEachLimit) {
  using hll::file_list::Outcome;
  using hll::file_list::Walk;
  TempDir dir;
  // A fan of three levels of two links each: eight paths to the one file,
  // each name seven bytes ("a\a\b\x").
  const auto level = [&](int i) { return dir.path() / "fan" / ("l" + std::to_string(i)); };
  for (int i = 0; i <= 3; ++i) fs::create_directories(level(i));
  for (int i = 0; i < 3; ++i) {
    fs::create_directory_symlink(level(i + 1), level(i) / "a");
    fs::create_directory_symlink(level(i + 1), level(i) / "b");
  }
  dir.write("fan/l3/x", "");
  for (const char* name : {"flat/a", "flat/bb", "flat/ccc", "flat/sub/d"}) dir.write(name, "");
  const auto run = [&](const fs::path& folder, bool descend, bool sorted, const Walk& walk) {
    std::vector<core::VexlonString> out{core::VexlonString::from_raw("kept")};
    const Outcome o =
        sorted ? hll::file_list::list_folder(folder, "", false, descend, core::TextEncoding::ShiftJis, walk, out)
               : hll::file_list::list_entries(folder, false, core::TextEncoding::ShiftJis, walk, out);
    return std::pair{o, out.size() - 1};
  };
  struct Listing {
    const char* what;
    fs::path folder;
    bool descend, sorted;
    uint64_t names, bytes;
  };
  const Listing listings[] = {
      {"deep", level(0), true, true, 8, 56},
      {"flat", dir.path() / "flat", false, true, 3, 6},
      {"unsorted", dir.path() / "flat", false, false, 3, 6},
  };
  for (const Listing& l : listings) {
    SCOPED_TRACE(l.what);
    ASSERT_EQ(run(l.folder, l.descend, l.sorted, {}), std::pair(Outcome::Made, l.names));
    // The least steps and walk bytes each listing lists whole with.
    const auto least = [&](uint64_t Walk::*limit) {
      uint64_t n = 0;
      while (true) {
        Walk w;
        w.*limit = n;
        if (run(l.folder, l.descend, l.sorted, w).first == Outcome::Made) return n;
        ++n;
      }
    };
    const uint64_t steps = least(&Walk::max_steps), walk_bytes = least(&Walk::max_walk_bytes);
    EXPECT_GE(steps, l.names);
    EXPECT_GT(walk_bytes, l.bytes);
    struct Limit {
      uint64_t Walk::*field;
      uint64_t at;
      Outcome past;
    };
    const Limit limits[] = {
        {&Walk::max_names, l.names, Outcome::TooManyNames},
        {&Walk::max_bytes, l.bytes, Outcome::TooManyBytes},
        {&Walk::max_steps, steps, Outcome::TooLongWalk},
        {&Walk::max_walk_bytes, walk_bytes, Outcome::TooLargeWalk},
    };
    for (const Limit& limit : limits) {
      Walk at, below;
      at.*limit.field = limit.at;
      below.*limit.field = limit.at - 1;
      EXPECT_EQ(run(l.folder, l.descend, l.sorted, at), std::pair(Outcome::Made, l.names)) << limit.at;
      EXPECT_EQ(run(l.folder, l.descend, l.sorted, below), std::pair(limit.past, std::size_t{0})) << limit.at;
      EXPECT_TRUE(hll::file_list::refused(limit.past));
    }
  }
  EXPECT_EQ(run(dir.path() / "missing", true, true, {}), std::pair(Outcome::Made, std::size_t{0}));
  EXPECT_EQ(run(dir.path() / "missing", false, false, {}), std::pair(Outcome::Unreadable, std::size_t{0}));
  EXPECT_FALSE(hll::file_list::refused(Outcome::Made));
  EXPECT_FALSE(hll::file_list::refused(Outcome::Unreadable));
}

// A list of strings for one array is held to what one store can add: past
// the heap's byte budget it is no longer held, only counted, and the count
// decides the error, the slot limit's first as the heap reports it.
TEST(Support, StringListBudgetEndsWhereTheListCouldNotBeStored) {
  vm::Heap heap(nullptr);
  hll::script_array::StringListBudget few(heap);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(few.add(core::VexlonString()));
  EXPECT_TRUE(few.holding());
  EXPECT_TRUE(few.check().has_value());

  // Texts whose bytes pass the budget long before their count passes the slots.
  const core::VexlonString text = core::VexlonString::from_raw(std::string(4096, 'x'));
  hll::script_array::StringListBudget large(heap);
  std::size_t held = 0;
  while (large.add(text) && large.holding()) ++held;
  EXPECT_EQ(held, (vm::Heap::kMaxBytes - vm::Heap::kPageOverhead) / (4096 + vm::Heap::kTextOverhead + 4));
  const std::string message = large.check().error().message_text();
  EXPECT_TRUE(message.starts_with("VM error: heap too large: ")) << message;

  // Every string a slot of its own: gathering stops one past the slots a
  // store can add, whose bytes the budget still holds.
  hll::script_array::StringListBudget many(heap);
  std::size_t added = 0;
  while (many.add(core::VexlonString())) ++added;
  EXPECT_EQ(added, hll::script_array::kMaxStoredStrings);
  EXPECT_TRUE(many.holding());
  EXPECT_EQ(many.check().error().message_text(), "VM error: too many heap objects (max 16777216)");
}

TEST(Support, FolderNamesSkipInvalidUtf8) {
  TempDir dir;
  dir.write("ok.txt", "");
  dir.write(std::string("bad\xff.txt"), "");
  hll::file_find::FolderNames names(dir.path());
  std::vector<std::string> got;
  while (auto n = names.next_name()) got.push_back(*n);
  EXPECT_EQ(got, std::vector<std::string>{"ok.txt"});
  EXPECT_EQ(names.next_name(), std::nullopt);
  hll::file_find::FolderNames none(dir.path() / "missing");
  EXPECT_EQ(none.next_name(), std::nullopt);
}

TEST(Support, WallSlide) {
  using hll::geometry::Vec2;
  Vec2 b{3, 4};
  EXPECT_TRUE(hll::geometry::slide_along_wall({1, 1}, b, {0, 0}, {10, 0}));
  EXPECT_FLOAT_EQ(b.x, 3);
  EXPECT_FLOAT_EQ(b.y, 1);
  b = {5, 5};
  EXPECT_FALSE(hll::geometry::slide_along_wall({1, 2}, b, {2, 2}, {2, 2}));
  EXPECT_FLOAT_EQ(b.x, 1);
  EXPECT_FLOAT_EQ(b.y, 2);
  b = {5, 5};
  EXPECT_FALSE(hll::geometry::slide_along_wall({1, 2}, b, {0, 0}, {INFINITY, 0}));
  EXPECT_FLOAT_EQ(b.x, 1);
}

}  // namespace

}  // namespace support_test
