// FileOperation: queries, copies, folders, the sorted and unsorted listings
// into script arrays, and the family's registration.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include "hll/registry.h"
#include "libs/data/string_array.h"
#include "testing/headless_state.h"
#include "testing/log_capture.h"
#include "testing/member_archive_writer.h"
#include "tests/data_lib/file_fault.h"
#include "tests/data_lib/lib_fixture.h"

namespace data_lib_test {
namespace file_operation_test {

using Bytes = std::vector<uint8_t>;
using testing_support::StoppingHost;

struct OpFixture : LibFixture {
  OpFixture() : LibFixture(libs::data_lib::register_file_operation_library()) {}

  // The strings of the array in a slot.
  std::vector<std::string> strings(int32_t slot) {
    std::vector<std::string> out;
    auto page = heap::page_at(heap(), slot);
    if (!page) return {"<no page>"};
    for (int32_t s : (*page)->values) out.push_back(testing_support::string_at(*machine, s));
    return out;
  }
  std::vector<std::string> listing(const std::string& fn, std::string_view folder) {
    const std::string r = call(fn, {S(folder)});
    if (!r.starts_with("Raw(")) return {r};
    return strings(std::stoi(r.substr(4)));
  }
};

TEST(FileOperationLib, ListingsSortWalkAndSkipHiddenNames) {
  OpFixture f;
  f.dir.write("d/B.txt", "b");
  f.dir.write("d/a.txt", "a");
  f.dir.write("d/.hidden", "h");
  f.dir.write("d/sub/y", "y");
  f.dir.write("d/sub/deeper/z", "z");
  f.dir.write("d/\xE3\x81\x8B\xE3\x82\x99.txt", "ga");  // ka and a combining voiced mark
  std::filesystem::create_symlink(f.dir.path() / "d", f.dir.path() / "d/sub/loop");
  struct Case {
    const char* fn;
    const char* folder;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"GetFileList", "d", {"B.txt", "a.txt", "\x82\xAA.txt"}},
      {"GetFolderList", "d", {"sub"}},
      {"GetFileListWithSubFolder", "d", {"B.txt", "a.txt", "sub\\deeper\\z", "sub\\y", "\x82\xAA.txt"}},
      {"GetFileList", "missing", {}},
      {"GetFileList", "..", {}},  // outside the folders: nothing to list
  };
  for (const auto& c : cases) EXPECT_EQ(f.listing(c.fn, c.folder), c.names) << c.fn << " " << c.folder;
}

TEST(FileOperationLib, FillingFormsReplaceTheArrayInPlace) {
  OpFixture f;
  f.dir.write("d/x", "x");
  f.dir.write("d/sub/y", "y");
  const int32_t arr = libs::data_lib::new_string_array(*f.machine, {vs("old1"), vs("old2")});
  EXPECT_EQ(f.call("GetFolderList", {S("d"), cell::Array{arr}}), "Bool(true)");
  EXPECT_EQ(f.strings(arr), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(f.call("GetFileList", {S("d"), cell::Array{arr}, I(99)}), "Bool(true)");
  EXPECT_EQ(f.strings(arr), (std::vector<std::string>{"x"}));
  EXPECT_EQ(f.call("GetFileList", {S("missing"), cell::Array{arr}}), "Bool(false)");
  EXPECT_EQ(f.strings(arr), (std::vector<std::string>{"x"}));
  const int32_t str = heap::alloc_string(f.heap(), vs("s"));
  EXPECT_EQ(f.call("GetFileList", {S("d"), cell::Raw{str}}), vm::VmError::invalid_page_index(str).message_text());
  EXPECT_TRUE(libs::data_lib::fill_string_array(*f.machine, f.host, -1, {vs("dropped")}).has_value());
  EXPECT_TRUE(libs::data_lib::fill_string_array(*f.machine, f.host, arr, {}).has_value());
  EXPECT_TRUE(f.strings(arr).empty());
}

TEST(FileOperationLib, QueriesCopiesAndFolders) {
  OpFixture f;
  f.dir.write("five.bin", "12345");
  f.dir.write("dest.bin", "old");
  f.dir.write("tree/a/b", "b");
  const CallStep steps[] = {
      {"ExistFile", {S("FIVE.bin")}, "Bool(true)"},
      {"ExistFile", {S("tree")}, "Bool(false)"},
      {"ExistFolder", {S("tree")}, "Bool(true)"},
      {"ExistFolder", {S("five.bin")}, "Bool(false)"},
      {"GetFileSize", {S("tree"), I(0)}, "Bool(false)"},  // a folder: the reference is not looked at
      {"GetFileSize", {S("five.bin"), I(0)}, "VM error: expected ref int HLL arg, got Int(0)"},
      {"CopyFile", {S("dest.bin"), S("missing.bin")}, "Bool(false)"},
      {"CopyFile", {S("new\\copy.bin"), S("five.bin")}, "Bool(true)"},
      {"CopyFile", {S("..\\escape.bin"), S("five.bin")}, "Bool(false)"},
      {"CreateFolder", {S("made\\deep")}, "Bool(true)"},
      {"CreateFolder", {S("made\\deep")}, "Bool(true)"},
      {"CreateFolder", {S("five.bin\\x")}, "Bool(false)"},
      {"DeleteFolder", {S("five.bin")}, "Bool(false)"},
      {"DeleteFolder", {S("tree")}, "Bool(true)"},
      {"DeleteFolder", {S("tree")}, "Bool(false)"},
      {"DeleteFolder", {S("..")}, "Bool(false)"},
      {"DeleteFolder", {S("")}, "Bool(false)"},  // the save folder itself stays
      {"DeleteFolder", {S(".\\")}, "Bool(false)"},
      {"ExistFile", {}, "VM error: missing HLL argument 0"},
      {"CopyFile", {S("a")}, "VM error: expected at least 2 HLL arguments"},
      {"GetFileSize", {S("a")}, "VM error: FileOperation.GetFileSize: expected at least 2 arguments, got 1"},
      {"GetFileList", {}, "VM error: FileOperation.GetFileList: expected at least 2 arguments, got 0"},
      {"GetFolderList", {}, "VM error: FileOperation.GetFolderList: expected at least 2 arguments, got 0"},
      {"GetFileListWithSubFolder",
       {},
       "VM error: FileOperation.GetFileListWithSubFolder: expected at least 1 arguments, got 0"},
  };
  run_steps(f, steps);
  EXPECT_EQ(file_bytes(f.dir.path() / "dest.bin"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(file_bytes(f.dir.path() / "new/copy.bin"), (Bytes{'1', '2', '3', '4', '5'}));
  EXPECT_TRUE(std::filesystem::is_directory(f.dir.path() / "made/deep"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "tree"));

  std::vector<HllValue> args = {S("five.bin"), cell::RefInt{0, 0, -1}};
  EXPECT_EQ(f.call_ref("GetFileSize", args), "Bool(true)");
  EXPECT_EQ(std::get<cell::RefInt>(args[1]).value, 5);
  for (const char* none : {"DeleteFile", "GetFileCreationTime", "GetFileLastAccessTime", "GetFileLastWriteTime"}) {
    ASSERT_TRUE(f.lib.functions.contains(none)) << none;
    EXPECT_EQ(f.lib.functions.at(none), nullptr) << none;
  }
}

TEST(FileOperationLib, GetFileSizeKeepsTheLowThirtyTwoBits) {
  OpFixture f;
  struct Case {
    const char* name;
    uint64_t size;
    int32_t stored;
  };
  const Case cases[] = {
      {"empty.bin", 0, 0},
      {"two_gib.bin", uint64_t{1} << 31, INT32_MIN},
      {"five_gb.bin", 5'000'000'000, 705032704},
  };
  for (const auto& c : cases) {
    // Sparse files: the sizes cost no disk.
    const auto path = f.dir.write(c.name, "");
    std::filesystem::resize_file(path, c.size);
    std::vector<HllValue> args = {S(c.name), cell::RefInt{0, 0, -1}};
    EXPECT_EQ(f.call_ref("GetFileSize", args), "Bool(true)") << c.name;
    EXPECT_EQ(std::get<cell::RefInt>(args[1]).value, c.stored) << c.name;
  }
}

// Queries and listings follow links; DeleteFolder removes a link to a folder,
// not what it leads to; a slot holding no array yet takes the listing.
TEST(FileOperationLib, LinksAndSlotsWithoutAnArray) {
  OpFixture f;
  f.dir.write("d/x", "x");
  f.dir.write("d/.h", "h");
  f.dir.write("d/sub/y", "y");
  f.dir.write("t/file", "abc");
  f.dir.write("target/inner/keep", "k");
  std::filesystem::create_symlink(f.dir.path() / "t/file", f.dir.path() / "link");
  std::filesystem::create_directory_symlink(f.dir.path() / "target", f.dir.path() / "dlink");
  std::filesystem::create_directory_symlink(f.dir.path() / "target", f.dir.path() / "d/zlink");
  const int32_t arr = f.new_array(AinDataType::ArrayString, 1);
  const int32_t no_array = heap::alloc_page(f.heap(), nullptr);
  const CallStep steps[] = {
      {"ExistFile", {S("link")}, "Bool(true)"},
      {"ExistFolder", {S("dlink")}, "Bool(true)"},
      {"CopyFile", {S("c.bin"), S("d")}, "Bool(false)"},  // a folder is no file to copy
      {"GetFileSize", {I(0), I(0)}, "VM error: expected string HLL arg, got Int(0)"},
      {"GetFileList", {S("d"), I(3)}, "VM error: expected heap-slot HLL arg, got Int(3)"},
      {"GetFileList", {S("d"), cell::Array{arr}}, "Bool(true)"},
      {"GetFolderList", {S("d"), cell::Array{no_array}}, "Bool(true)"},
      {"GetFileList", {S("d"), cell::Array{99999}}, "invalid page index: 99999"},
      {"DeleteFolder", {S("dlink")}, "Bool(true)"},
      {"CreateFolder", {}, "VM error: missing HLL argument 0"},
      {"DeleteFolder", {}, "VM error: missing HLL argument 0"},
      {"ExistFolder", {}, "VM error: missing HLL argument 0"},
  };
  run_steps(f, steps);
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "c.bin"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "dlink"));
  EXPECT_TRUE(std::filesystem::exists(f.dir.path() / "target/inner/keep"));
  EXPECT_EQ(f.strings(arr), (std::vector<std::string>{"x"}));
  auto folders = f.strings(no_array);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"sub", "zlink"}));
  EXPECT_EQ(f.listing("GetFolderList", "d"), (std::vector<std::string>{"sub", "zlink"}));
}

// The names a filling form left in its array, in order: the platform's
// order, so tests that do not care about it sort them.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Under the host's folders a listing holds what it finds as reads hold it: a
// link, to a file or a folder, whose target lies outside the folder the
// listed folder lies in is passed over, and a link that stays inside is
// followed. Reads through the same links agree.
TEST(FileOperationLib, ListingsPassOverLinksThatLeaveTheHostFolders) {
  namespace fs = std::filesystem;
  OpFixture f;
  const fs::path save = f.use_host_folders();
  const fs::path game = f.dir.path() / "game";
  testing_support::TempDir outside;
  outside.write("o1.txt", "o");
  outside.write("sub/o2.txt", "o");
  f.dir.write("game/d/top.txt", "t");
  f.dir.write("game/d/real/file.txt", "r");
  f.dir.write("game/e/e.txt", "e");
  f.dir.write("save/s/s.txt", "s");
  f.dir.write("save/sv/mine.txt", "m");
  fs::create_directory_symlink(outside.path(), game / "d/out");
  fs::create_symlink(outside.path() / "o1.txt", game / "d/outfile");
  fs::create_directory_symlink(game / "e", game / "d/in");
  fs::create_symlink(game / "e/e.txt", game / "d/infile");
  // The save folder is the host's too, but a read that finds a file in the
  // game folder holds it to the game folder, and the other way round.
  fs::create_directory_symlink(save / "s", game / "d/tosave");
  fs::create_directory_symlink(game / "e", save / "sv/togame");
  struct Case {
    const char* fn;
    const char* folder;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"GetFileList", "d", {"infile", "top.txt"}},
      {"GetFileListWithSubFolder", "d", {"in\\e.txt", "infile", "real\\file.txt", "top.txt"}},
      {"GetFolderList", "d", {"in", "real"}},
      {"GetFileListWithSubFolder", "sv", {"mine.txt"}},
      {"GetFolderList", "sv", {}},
      {"GetFileListWithSubFolder", "d\\out", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(f.listing(c.fn, c.folder), c.names) << c.fn << " " << c.folder;
    if (std::string_view(c.fn) == "GetFileListWithSubFolder") continue;
    const int32_t arr = libs::data_lib::new_string_array(*f.machine, {vs("old")});
    const bool readable = std::string_view(c.folder) != "d\\out";
    EXPECT_EQ(f.call(c.fn, {S(c.folder), cell::Array{arr}}), readable ? "Bool(true)" : "Bool(false)") << c.fn;
    EXPECT_EQ(sorted(f.strings(arr)), readable ? c.names : std::vector<std::string>{"old"}) << c.fn << " " << c.folder;
  }
  const CallStep reads[] = {
      {"ExistFile", {S("d\\outfile")}, "Bool(false)"},       {"ExistFile", {S("d\\out\\o1.txt")}, "Bool(false)"},
      {"ExistFile", {S("d\\tosave\\s.txt")}, "Bool(false)"}, {"ExistFile", {S("sv\\togame\\e.txt")}, "Bool(false)"},
      {"ExistFile", {S("d\\infile")}, "Bool(true)"},         {"ExistFile", {S("d\\in\\e.txt")}, "Bool(true)"},
  };
  run_steps(f, reads);
}

// A deep listing follows every link to a folder and lists what it finds
// under the path that reached it, however many paths reach one folder; only
// a link back into a folder the walk is inside, and a link that leaves the
// host's folders, are passed over.
TEST(FileOperationLib, DeepListingFollowsEveryPathOfLinks) {
  namespace fs = std::filesystem;
  OpFixture f;
  f.use_host_folders();
  const fs::path game = f.dir.path() / "game";
  testing_support::TempDir outside;
  outside.write("secret.txt", "o");
  for (const char* name : {"data/a.txt", "data/sub/b.txt", "zz/inner/c.txt", "readme.txt", "start.txt"})
    f.dir.write(std::string("game/") + name, "x");
  fs::create_directory_symlink("data", game / "Alias");
  fs::create_directory_symlink("../zz/inner", game / "data/link_to_inner");
  fs::create_directory_symlink("..", game / "data/sub/up");
  fs::create_directory_symlink(outside.path(), game / "data/out");
  const std::vector<std::string> whole = {"Alias\\a.txt",
                                          "Alias\\link_to_inner\\c.txt",
                                          "Alias\\sub\\b.txt",
                                          "data\\a.txt",
                                          "data\\link_to_inner\\c.txt",
                                          "data\\sub\\b.txt",
                                          "readme.txt",
                                          "start.txt",
                                          "zz\\inner\\c.txt"};
  EXPECT_EQ(f.listing("GetFileListWithSubFolder", ""), whole);

  // Folders with two links each to the next and a link back up to the
  // listed folder: every path is listed, the link back only from where the
  // listed folder is not on the path.
  const fs::path d = game / "d";
  for (const char* c : {"c0", "c1", "c2"}) f.dir.write(std::string("game/d/") + c + "/x", "x");
  for (const auto& [from, to] : {std::pair{"c0", "c1"}, std::pair{"c1", "c2"}}) {
    fs::create_directory_symlink(d / to, d / from / "a");
    fs::create_directory_symlink(d / to, d / from / "b");
  }
  fs::create_directory_symlink(d, d / "c2/back");
  struct Case {
    const char* folder;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"d",
       {"c0\\a\\a\\x", "c0\\a\\b\\x", "c0\\a\\x", "c0\\b\\a\\x", "c0\\b\\b\\x", "c0\\b\\x", "c0\\x", "c1\\a\\x",
        "c1\\b\\x", "c1\\x", "c2\\x"}},
      {"d\\c1", {"a\\back\\c0\\x", "a\\x", "b\\back\\c0\\x", "b\\x", "x"}},
      {"d\\c2", {"back\\c0\\a\\x", "back\\c0\\b\\x", "back\\c0\\x", "back\\c1\\x", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(f.listing("GetFileListWithSubFolder", c.folder), c.names) << c.folder;
}

// Links whose paths no list can hold: 24 levels of folders with two links
// each to the next, and twelve folders each linked to all the others. What
// the listing would hold is known before it is walked, so it is refused at
// once as too many names, or as a walk of too many steps when no path that
// it could follow holds a name, with a warning and an empty list; a listing
// that truly holds nothing is no refusal. The game goes on listing.
TEST(FileOperationLib, ADeepListingOfTooManyPathsEndsAtOnce) {
  namespace fs = std::filesystem;
  OpFixture f;
  f.use_host_folders();
  const fs::path game = f.dir.path() / "game";
  const auto level = [&](const char* top, int i) { return game / top / ("l" + std::to_string(i)); };
  for (const char* top : {"dag", "bare"}) {
    constexpr int kLevels = 24;
    for (int i = 0; i < kLevels; ++i) fs::create_directories(level(top, i));
    for (int i = 0; i + 1 < kLevels; ++i) {
      fs::create_directory_symlink(level(top, i + 1), level(top, i) / "a");
      fs::create_directory_symlink(level(top, i + 1), level(top, i) / "b");
    }
  }
  for (int i = 0; i < 24; ++i) f.dir.write("game/dag/l" + std::to_string(i) + "/x", "x");
  constexpr int kMesh = 12;
  for (const char* top : {"mesh", "bare_mesh"}) {
    for (int i = 0; i < kMesh; ++i) fs::create_directories(game / top / ("m" + std::to_string(i)));
    for (int i = 0; i < kMesh; ++i)
      for (int j = 0; j < kMesh; ++j)
        if (i != j)
          fs::create_directory_symlink(game / top / ("m" + std::to_string(j)),
                                       game / top / ("m" + std::to_string(i)) / ("to" + std::to_string(j)));
  }
  // Enough names in each folder that the names pass what a list holds before
  // the walk passes its steps.
  for (int i = 0; i < kMesh; ++i)
    for (int k = 0; k < 400; ++k) f.dir.write("game/mesh/m" + std::to_string(i) + "/x" + std::to_string(k), "x");
  f.dir.write("game/small/s/y", "y");
  const auto refused = [](const char* folder, const char* why) {
    return fmt::format("FileOperation.GetFileListWithSubFolder: the listing of {} is refused: {}; the list is empty",
                       folder, why);
  };
  struct Case {
    const char* folder;
    std::vector<std::string> names;
    std::vector<std::string> told;
  };
  const Case cases[] = {
      {"dag", {}, {refused("dag", "it would list more than 262144 names")}},
      {"bare", {}, {}},  // no name on any path
      {"mesh", {}, {refused("mesh", "it would list more than 262144 names")}},
      // More paths than a walk follows, none of them with a name so far.
      {"bare_mesh", {}, {refused("bare_mesh", "its walk would take more than 1048576 steps")}},
      {"small", {"s\\y"}, {}},
  };
  for (const auto& c : cases) {
    testing_support::LogCapture log;
    const std::size_t live = testing_support::live_slots(*f.machine);
    EXPECT_EQ(f.listing("GetFileListWithSubFolder", c.folder), c.names) << c.folder;
    EXPECT_EQ(log.lines(), c.told) << c.folder;
    EXPECT_EQ(testing_support::live_slots(*f.machine), live + 1 + c.names.size()) << "only the list was made";
  }
}

// The name of the path through `levels` links "a" to the file at the end of a fan.
std::string a_path(int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += "a\\";
  return out + "x";
}

// A fan of links: folders with two
// links each to the next, k levels of them and one file at the end, so that
// 2^k paths lead to it. Sixteen levels list every path; from nineteen on the
// listing is refused with a warning, told once however often the game asks,
// the call answers an empty list and the next call of the game is answered
// as ever.
TEST(FileOperationLib, AFanOfLinksListsEveryPathOrIsRefused) {
  namespace fs = std::filesystem;
  OpFixture f;
  f.use_host_folders();
  const fs::path game = f.dir.path() / "game";
  for (const int levels : {16, 19, 21, 24}) {
    const std::string top = fmt::format("fan{}", levels);
    const auto level = [&](int i) { return game / top / fmt::format("l{:02}", i); };
    for (int i = 0; i <= levels; ++i) fs::create_directories(level(i));
    for (int i = 0; i < levels; ++i) {
      fs::create_directory_symlink(level(i + 1), level(i) / "a");
      fs::create_directory_symlink(level(i + 1), level(i) / "b");
    }
    f.dir.write(fmt::format("game/{}/l{:02}/x", top, levels), "x");
  }
  f.dir.write("game/after/y", "y");
  for (const int levels : {16, 19, 21, 24}) {
    SCOPED_TRACE(levels);
    testing_support::LogCapture log;
    const std::string top = fmt::format("fan{}\\l00", levels);
    const std::string r = f.call("GetFileListWithSubFolder", {S(top)});
    ASSERT_TRUE(r.starts_with("Raw(")) << r;
    const auto page = heap::page_at(f.heap(), std::stoi(r.substr(4)));
    ASSERT_TRUE(page.has_value());
    if (levels == 16) {
      ASSERT_EQ((*page)->values.size(), std::size_t{1} << 16);
      EXPECT_EQ(testing_support::string_at(*f.machine, (*page)->values.front()), a_path(16));
      EXPECT_EQ(log.lines(), std::vector<std::string>{});
    } else {
      EXPECT_TRUE((*page)->values.empty());
      EXPECT_EQ(log.lines(),
                std::vector<std::string>{fmt::format("FileOperation.GetFileListWithSubFolder: the listing of {} is "
                                                     "refused: it would list more than 262144 names; the list is empty",
                                                     top)});
    }
    EXPECT_EQ(f.listing("GetFileListWithSubFolder", "after"), std::vector<std::string>{"y"});
    // Asked again, the same answer, told once.
    EXPECT_EQ(f.listing("GetFileListWithSubFolder", top).size(), levels == 16 ? std::size_t{1} << 16 : 0);
    EXPECT_EQ(log.lines().size(), levels == 16 ? 0u : 1u);
  }
}

// Every form of listing gives the host a chance to stop the game between
// entries; an unwind from there stores nothing.
TEST(FileOperationLib, TheHostCanStopAListingBetweenEntries) {
  OpFixture f;
  f.use_host_folders();
  for (const char* name : {"a", "b", "c", "sub/d", "sub/e"}) f.dir.write(std::string("game/l/") + name, "x");
  const int32_t arr = libs::data_lib::new_string_array(*f.machine, {vs("kept")});
  struct Case {
    const char* fn;
    std::vector<HllValue> args;
  };
  const Case cases[] = {
      {"GetFileListWithSubFolder", {S("l")}},
      {"GetFileList", {S("l")}},
      {"GetFolderList", {S("l")}},
      {"GetFileList", {S("l"), cell::Array{arr}}},
      {"GetFolderList", {S("l"), cell::Array{arr}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fn << " " << c.args.size());
    StoppingHost host;
    std::vector<HllValue> args = c.args;
    (void)testing_support::call_library(*f.machine, host, f.lib, c.fn, args);
    // One check at least for each of the four entries of the folder.
    const int checks = host.checks;
    EXPECT_GE(checks, 4);
    ASSERT_TRUE(libs::data_lib::fill_string_array(*f.machine, host, arr, {vs("kept")}).has_value());
    const std::size_t slots = f.heap().free_pos();
    for (int at = 1; at <= checks; ++at) {
      host.checks = 0;
      host.stop_at = at;
      args = c.args;
      EXPECT_THROW((void)testing_support::call_library(*f.machine, host, f.lib, c.fn, args), StoppingHost::Stop);
    }
    EXPECT_EQ(f.heap().free_pos(), slots) << "nothing of the list was made";
    EXPECT_EQ(f.strings(arr), (std::vector<std::string>{"kept"}));
  }
}

// The names of a listing count as the array they are stored in will count
// them; a list the heap has no room for is refused before a string of it is
// made, as the call's failure told once by a warning: the sorted forms
// answer an empty list, the filling forms false with the array kept as it
// was, and the game goes on. With the room, each form lists the names.
TEST(FileOperationLib, AListingTheHeapCannotHoldIsRefusedBeforeItIsMade) {
  OpFixture f;
  f.use_host_folders();
  const std::string long_name(200, 'n');
  for (const char* k : {"1", "2", "3"}) f.dir.write("game/l/" + long_name + k, "x");
  f.dir.write("game/l/sub/" + long_name + "4", "x");
  const int32_t arr = libs::data_lib::new_string_array(*f.machine, {vs("kept")});
  // What a list takes: a page, and each name's text, overhead and word.
  const auto list_bytes = [](std::initializer_list<std::size_t> names) {
    std::size_t bytes = Heap::kPageOverhead;
    for (std::size_t n : names) bytes += n + Heap::kTextOverhead + 4;
    return bytes;
  };
  const std::size_t three = list_bytes({201, 201, 201});
  struct Case {
    const char* fn;
    std::vector<HllValue> args;
    std::size_t names, bytes;
    const char* answer;  // the refusal's answer, as the warning ends
  };
  const Case cases[] = {
      {"GetFileList", {S("l")}, 3, three, "the list is empty"},
      {"GetFolderList", {S("l")}, 1, list_bytes({3}), "the list is empty"},
      {"GetFileListWithSubFolder", {S("l")}, 4, list_bytes({201, 201, 201, 205}), "the list is empty"},
      {"GetFileList", {S("l"), cell::Array{arr}}, 3, three, "the array is kept"},
      {"GetFolderList", {S("l"), cell::Array{arr}}, 1, list_bytes({3}), "the array is kept"},
  };
  // A page whose reserved words leave the heap just too little room for the
  // list, or just enough; reserved words cost no memory until they are used.
  const int32_t fill = heap::alloc_page(f.heap(), std::make_unique<Page>());
  for (const auto& c : cases) {
    const bool fills = c.args.size() == 2;
    for (const bool room : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.fn << " " << c.args.size() << (room ? " with room" : " without"));
      std::vector<int32_t>& words = f.heap().live_page(fill)->values;
      std::vector<int32_t>().swap(words);
      f.heap().recount();
      const std::size_t left = Heap::kMaxBytes - f.heap().counted_bytes();
      words.reserve((left - c.bytes + (room ? 0 : 8)) / sizeof(int32_t));
      f.heap().recount();
      const std::size_t slots = f.heap().free_pos();
      testing_support::LogCapture log;
      const std::string r = f.call(c.fn, c.args);
      if (room) {
        EXPECT_EQ(log.lines(), std::vector<std::string>{});
        if (fills) {
          EXPECT_EQ(r, "Bool(true)");
          EXPECT_EQ(f.strings(arr).size(), c.names);
          ASSERT_TRUE(libs::data_lib::fill_string_array(*f.machine, f.host, arr, {vs("kept")}).has_value());
        } else {
          ASSERT_TRUE(r.starts_with("Raw(")) << r;
          EXPECT_EQ(f.strings(std::stoi(r.substr(4))).size(), c.names);
        }
        continue;
      }
      if (fills) {
        EXPECT_EQ(r, "Bool(false)");
        EXPECT_EQ(f.heap().free_pos(), slots) << "no string of the list was made";
        EXPECT_EQ(f.strings(arr), (std::vector<std::string>{"kept"}));
      } else {
        ASSERT_TRUE(r.starts_with("Raw(")) << r;
        EXPECT_EQ(f.strings(std::stoi(r.substr(4))), std::vector<std::string>{});
        EXPECT_LE(f.heap().free_pos(), slots + 1) << "no string of the list was made, only the empty array";
      }
      ASSERT_EQ(log.lines().size(), 1u);
      EXPECT_TRUE(log.lines()[0].starts_with(fmt::format(
          "FileOperation.{}: the listing of l is refused: the script heap has no room for its names (VM error: "
          "heap too large: ",
          c.fn)))
          << log.lines()[0];
      EXPECT_TRUE(log.lines()[0].ends_with(std::string("; ") + c.answer)) << log.lines()[0];
      // Asked again: the same answer, not told again.
      EXPECT_TRUE(f.call(c.fn, c.args).starts_with(fills ? "Bool(false)" : "Raw(")) << c.fn;
      EXPECT_EQ(log.lines().size(), 1u);
    }
  }
}

// Reads that would leave the host's folders find nothing, with the host's
// folders registered and without, by a relative or an absolute path.
TEST(DataLibraries, ReadsStayInsideTheHostFolders) {
  const std::vector<uint8_t> vsf = {'V', 'S', 'F', 0, 0, 0, 0, 0, 1, 5, 0, 0, 0};
  struct Case {
    std::function<vm::HllLibrary()> make;
    const char* fn;
    std::string result;
  };
  const Case cases[] = {
      {[] { return libs::data_lib::register_file2_library(core::TableBudget::create()); }, "OpenForRead",
       "Bool(false)"},
      {[] { return libs::data_lib::register_vs_file_library(core::TableBudget::create()); }, "OpenForRead",
       "Bool(false)"},
      {[] { return libs::data_lib::register_text_file_library(core::TableBudget::create()); }, "OpenReader", "Int(-1)"},
      {libs::data_lib::register_file_operation_library, "ExistFile", "Bool(false)"},
      {[] { return libs::data_lib::register_acx_loaders()[0]; }, "Load", "Bool(false)"},
      {[] { return libs::data_lib::register_mad_loader_library(testing_support::headless_shared(1, 1)); }, "Open",
       "Int(-1)"},
      {[] { return libs::data_lib::register_mad_loader_library(testing_support::headless_shared(1, 1)); },
       "GetNumofFromFile", "Int(-1)"},
  };
  for (const bool roots : {true, false}) {
    for (const auto& c : cases) {
      LibFixture f(c.make());
      if (roots) f.use_host_folders();
      // Beside the game and save folders, or beside the one game folder.
      const auto outside = roots ? f.dir.path() : f.dir.path().parent_path();
      const std::string name = "outside-" + f.dir.path().filename().string();
      std::ofstream(outside / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(vsf.data()), static_cast<std::streamsize>(vsf.size()));
      for (const std::string& path : {"..\\" + name, "../" + name, (outside / name).string()})
        EXPECT_EQ(f.call(c.fn, {S(path)}), c.result) << f.lib.name << "." << c.fn << " " << path << " " << roots;
      std::filesystem::remove(outside / name);
    }
  }
  LibFixture time(libs::data_lib::register_file_library(core::TableBudget::create()));
  time.use_host_folders();
  time.dir.write("t.dat", "x");
  EXPECT_EQ(time.call("GetTime", {S("..\\t.dat"), cell::Array{time.new_array(AinDataType::ArrayInt, 7)}}), "Int(0)");
  EXPECT_EQ(time.call("Open", {S("..\\t.dat"), I(1)}), "Int(0)");
  LibFixture file2(libs::data_lib::register_file2_library(core::TableBudget::create()));
  file2.use_host_folders();
  file2.dir.write("Pack.rea", testing_support::member_archive_file({{"m", {1}}}));
  EXPECT_EQ(file2.call("OpenArchiveForRead", {S("..\\Pack"), S("m")}), "Bool(false)");
  OpFixture op;
  op.use_host_folders();
  op.dir.write("src.bin", "x");
  std::vector<HllValue> args = {S("..\\src.bin"), cell::RefInt{0, 0, -1}};
  EXPECT_EQ(op.call_ref("GetFileSize", args), "Bool(false)");
  EXPECT_EQ(op.call("CopyFile", {S("copy.bin"), S("..\\src.bin")}), "Bool(false)");
  EXPECT_EQ(op.call("ExistFolder", {S("..\\save")}), "Bool(false)");
}

// Under the host's folders the write mapping makes the folders above a path;
// a call that then writes or removes nothing takes them away again.
TEST(FileOperationLib, CallsThatChangeNothingLeaveNoFolders) {
  struct Case {
    vm::HllLibrary (*make)();
    const char* fn;
    std::vector<HllValue> args;
    std::string result;
  };
  const Case cases[] = {
      {[] { return libs::data_lib::register_file_library(core::TableBudget::create()); },
       "Delete",
       {S("gone\\deeper\\x.dat")},
       "Int(0)"},
      {libs::data_lib::register_file_operation_library,
       "CopyFile",
       {S("new\\deeper\\c.bin"), S("missing.bin")},
       "Bool(false)"},
      {libs::data_lib::register_file_operation_library, "DeleteFolder", {S("new\\deeper\\sub")}, "Bool(false)"},
  };
  for (const auto& c : cases) {
    LibFixture f(c.make());
    f.use_host_folders();
    const std::size_t before = folders_under(f.dir.path());
    EXPECT_EQ(f.call(c.fn, c.args), c.result) << c.fn;
    EXPECT_EQ(folders_under(f.dir.path()), before) << c.fn;
  }
}

TEST(DataLibraries, RegisterInTheFamilyOrderWithFreshStateEachBuild) {
  auto state = testing_support::headless_shared(1, 1);
  std::vector<std::string> names;
  for (const auto& lib : libs::data_lib::register_data_libraries(state)) names.push_back(lib.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ACXLoader", "ACXLoaderQ6", "AFAFactory", "Data", "DataFile", "File",
                                             "File2", "FileOperation", "TextFile", "MADLoader", "MainEXFile",
                                             "MonsterInfo", "Kelvaro3Loader", "VSFile"}));
  auto reg = hll::registry::new_registry(state, nullptr, nullptr, libs::data_lib::register_data_libraries);
  EXPECT_NE(reg.get("File2"), nullptr);

  // A writer open in one build is gone in the next: each build has its own state.
  auto first = libs::data_lib::register_data_libraries(state);
  auto second = libs::data_lib::register_data_libraries(state);
  auto file = [](std::vector<vm::HllLibrary>& libs) {
    return *std::find_if(libs.begin(), libs.end(), [](const auto& l) { return l.name == "File2"; });
  };
  LibFixture a(file(first)), b(file(second));
  EXPECT_EQ(a.call("OpenForWrite", {S("w.bin")}), "Bool(true)");
  EXPECT_EQ(b.call("Close", {}), "VM error: File2.Close called, but no open file");
}

}  // namespace file_operation_test
}  // namespace data_lib_test
