// Screen size recognition in game executables, over PE32 images from the
// fixture writer and one built by a real compiler and linker.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "config/engine_exe.h"
#include "testing/archive_writers.h"
#include "testing/data_writers.h"
#include "testing/pe_writer.h"
#include "testing/sanitizers.h"
#include "testing/temp_dir.h"

namespace engine_exe_test {

using config::engine_exe::ScreenSize;
using testing_support::PeBuilder;

namespace {

// A bad image and a good one without a recognisable size both give nullopt, so a test that must
// tell them apart calls parse_pe instead.
std::optional<ScreenSize> scan(const std::vector<uint8_t>& bytes) { return config::engine_exe::scan_image(bytes); }

TEST(EngineExe, CompilerBuiltExecutable) {
  auto bytes =
      testing_support::read_file(std::filesystem::path(VEXLON_SOURCE_DIR) / "tests/data/engine_exe/getter_game.exe");
  // An empty buffer would make the steps below fail for a reason that has nothing to do with the
  // scanner.
  ASSERT_FALSE(bytes.empty());
  auto pe = config::engine_exe::parse_pe(bytes);
  ASSERT_TRUE(pe);
  // Pointers stored in a 32-bit image are virtual addresses that include this base, so reading it
  // wrongly would break every lookup through them. 0x400000 is the usual base of a 32-bit
  // executable.
  EXPECT_EQ(pe->image_base, 0x400000u);
  EXPECT_EQ(scan(bytes), (ScreenSize{1024, 768}));
}

// The rows follow the order of the search: class getters, then setup calls, then constructor
// stores. A later source is reached when the earlier ones found nothing; if one source finds two
// different sizes, the search ends without a size.
TEST(EngineExe, PatternTable) {
  struct Case {
    const char* name;
    // A function rather than a pair of numbers, so that a row can plant several patterns, or none,
    // in one image.
    std::function<void(PeBuilder&)> plant;
    std::optional<ScreenSize> expected;
  };
  // The accepted range is 320 to 8192 for the width and 200 to 8192 for the height, both ends
  // included. 300 x 600 fails on its width alone and 640 x 199 on its height alone. For setup
  // calls, offset 31 is the last one accepted and 32 is refused.
  const std::vector<Case> cases = {
      {"nothing planted", [](PeBuilder&) {}, std::nullopt},
      {"class found by its type descriptor", [](PeBuilder& b) { b.add_getter_class(1024, 768); },
       ScreenSize{1024, 768}},
      {"two classes agree",
       [](PeBuilder& b) {
         b.add_getter_class(1280, 720);
         b.add_getter_class(1280, 720);
       },
       ScreenSize{1280, 720}},
      {"two classes disagree and no fallback is tried",
       [](PeBuilder& b) {
         // The setup call planted last would give 640 x 480 if the disagreement between the
         // classes let the search go on.
         b.add_getter_class(1280, 720);
         b.add_getter_class(1024, 768);
         b.add_setup_call(640, 480);
       },
       std::nullopt},
      {"width below range is refused", [](PeBuilder& b) { b.add_getter_class(300, 600); }, std::nullopt},
      {"height below range is refused", [](PeBuilder& b) { b.add_getter_class(640, 199); }, std::nullopt},
      {"largest side accepted", [](PeBuilder& b) { b.add_getter_class(8192, 8192); }, ScreenSize{8192, 8192}},
      {"one past the largest side refused", [](PeBuilder& b) { b.add_getter_class(8193, 600); }, std::nullopt},
      {"smallest sides accepted", [](PeBuilder& b) { b.add_getter_class(320, 200); }, ScreenSize{320, 200}},
      {"table named by a constructor without type info",
       [](PeBuilder& b) {
         // Passing false leaves out the type descriptor, so the table can be found only through
         // the constructor that stores its address. The returned address is handed to that
         // constructor below.
         uint32_t table = b.add_getter_class(1600, 900, false);
         // The stored size is a decoy: the table's getters win over the stores.
         b.add_constructor_stores(0x06, table, 640, 480);
       },
       ScreenSize{1600, 900}},
      {"table results win over setup calls",
       [](PeBuilder& b) {
         b.add_getter_class(1024, 576);
         b.add_setup_call(640, 480);
       },
       ScreenSize{1024, 576}},
      {"setup call fallback", [](PeBuilder& b) { b.add_setup_call(640, 480); }, ScreenSize{640, 480}},
      {"setup call with the call at the farthest offset", [](PeBuilder& b) { b.add_setup_call(640, 480, 31); },
       ScreenSize{640, 480}},
      {"setup call too far from its pushes", [](PeBuilder& b) { b.add_setup_call(640, 480, 32); }, std::nullopt},
      {"setup routine without all four pushes", [](PeBuilder& b) { b.add_setup_call(640, 480, 0, false); },
       std::nullopt},
      {"setup calls that disagree",
       [](PeBuilder& b) {
         // The constructor stores planted after these calls would give 1024 x 768, so an empty
         // answer shows that a disagreement among setup calls also ends the search.
         b.add_setup_call(640, 480);
         b.add_setup_call(800, 600);
         b.add_constructor_stores(0x01, 0, 1024, 768);
       },
       std::nullopt},
      {"constructor stores as the last fallback",
       [](PeBuilder& b) { b.add_constructor_stores(0x07, 0x1234, 1024, 768); }, ScreenSize{1024, 768}},
      {"constructor stores through ESP are not the pattern",
       [](PeBuilder& b) { b.add_constructor_stores(0x04, 0x1234, 1024, 768); }, std::nullopt},
  };
  for (const Case& c : cases) {
    // A new builder for each row keeps the patterns of earlier rows out of the image.
    PeBuilder b;
    c.plant(b);
    EXPECT_EQ(scan(b.build()), c.expected) << c.name;
  }
}

// The damaged images are copies of one working image with a single change each, so a refusal can
// be put down to that change.
TEST(EngineExe, ImagesThatAreNotPe32GiveNothing) {
  PeBuilder b;
  b.add_getter_class(1024, 768);
  auto good = b.build();
  // Proves that the undamaged image is recognised; without it the refusals below would mean
  // nothing.
  ASSERT_TRUE(scan(good));

  EXPECT_FALSE(scan(b.build(0x20B))) << "64-bit image";
  auto no_mz = good;
  no_mz[0] = 'X';
  EXPECT_FALSE(scan(no_mz));
  auto far_header = good;
  // These four bytes are a little-endian offset, here 0xFFFFFFF0. Adding 0x10 or more to it in 32
  // bits would wrap round to the start of the file and pass a careless bounds check.
  far_header[0x3C] = 0xF0, far_header[0x3D] = 0xFF, far_header[0x3E] = 0xFF, far_header[0x3F] = 0xFF;
  EXPECT_FALSE(scan(far_header)) << "e_lfanew past the end";
  auto many_sections = good;
  // The PE header of these images starts at 0x40, and its section count lies six bytes in. 65535
  // sections of 40 bytes each need about 2.6 million bytes, far more than the file has.
  many_sections[0x46] = 0xFF, many_sections[0x47] = 0xFF;
  EXPECT_FALSE(config::engine_exe::parse_pe(many_sections)) << "section table past the end";
  // The DOS header is 64 bytes long and ends with the offset of the PE header. At 63 bytes the
  // last byte of that offset is cut off.
  EXPECT_FALSE(scan(std::vector<uint8_t>(good.begin(), good.begin() + 63)));

  // A section whose raw data runs past the file is skipped, not read.
  auto truncated = good;
  truncated.resize(good.size() - 0x100);
  EXPECT_FALSE(scan(truncated));
}

// GoogleTest makes a new fixture object for each test, so every test starts with an empty folder
// of its own.
class ReadSettings : public ::testing::Test {
 protected:
  // The zero bytes of pad come after the finished image, so they make the file larger without
  // changing the size found in it. Tests use this to control which executable is tried first.
  static std::vector<uint8_t> exe(uint32_t w, uint32_t h, std::size_t pad = 0) {
    PeBuilder b;
    b.add_getter_class(w, h);
    auto bytes = b.build();
    bytes.resize(bytes.size() + pad, 0);
    return bytes;
  }
  testing_support::TempDir dir;
};

TEST_F(ReadSettings, BootNameChoosesTheExecutableFirst) {
  // The padding makes this the larger file. It is tried first unless the boot name points to the
  // other one.
  dir.write("Launcher.exe", exe(640, 480, 4096));
  dir.write("Game.EXE", exe(1280, 720));
  using config::engine_exe::read_settings;
  EXPECT_EQ(read_settings(dir.path(), "game"), (ScreenSize{1280, 720}));
  // The ending is removed as often as it occurs: GAME.exe.exe becomes GAME, which matches Game.EXE
  // because letter case is ignored.
  EXPECT_EQ(read_settings(dir.path(), "GAME.exe.exe"), (ScreenSize{1280, 720}));
  EXPECT_EQ(read_settings(dir.path(), "Game.EXE"), (ScreenSize{640, 480})) << "only a lower-case .exe is removed";
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), (ScreenSize{640, 480})) << "larger file first";
  EXPECT_EQ(read_settings(dir.path(), "other"), (ScreenSize{640, 480}));
}

TEST_F(ReadSettings, WeakDefaultSizeAndSkippedFiles) {
  using config::engine_exe::read_settings;
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), std::nullopt) << "empty folder";
  // The contents are a complete image, so finding no size here shows that the name alone rules the
  // file out.
  dir.write("notes.exe.txt", exe(1024, 768));
  dir.write("broken.exe", "MZ not really");
  std::filesystem::create_directories(dir.path() / "folder.exe");
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), std::nullopt);
  // The link has a fitting name and leads to a valid image; what rules it out is being a link.
  std::filesystem::create_symlink(dir.path() / "notes.exe.txt", dir.path() / "link.exe");
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), std::nullopt) << "links are not followed";
  dir.write("game.exe", exe(800, 600));
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), (ScreenSize{800, 600}));
}

// Only the headers and the sections are read: data appended after them (an
// installer's payload) neither hides the size nor takes memory, and a file that
// holds less than its sections claim gives what a scan of its whole bytes gives.
TEST_F(ReadSettings, ReadsOnlyTheHeadersAndTheSections) {
  using config::engine_exe::read_settings;
  const auto bytes = exe(1024, 768);
  dir.write("Setup.exe", bytes);
  // Adds 1 GiB of zeros after the image. Reading the whole file would show in the memory measured
  // below.
  std::filesystem::resize_file(dir.path() / "Setup.exe", bytes.size() + (std::uintmax_t{1} << 30));
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), (ScreenSize{1024, 768}));
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
#if !VEXLON_ASAN
  // ru_maxrss is a peak that does not fall again, so the difference shows growth beyond the
  // earlier peak. The limit is 64 MiB, a sixteenth of the data appended.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64L * 1024) << "KiB";
#endif
  // Removed so that this executable cannot supply the size in place of the truncated ones.
  std::filesystem::remove(dir.path() / "Setup.exe");

  // One cut takes 256 bytes off the end, the other half of the file. The expected value comes from
  // scanning the same truncated bytes in memory, so both ways of reading must agree whatever the
  // size found.
  for (std::size_t cut : {std::size_t{0x100}, bytes.size() / 2}) {
    auto truncated = bytes;
    truncated.resize(bytes.size() - cut);
    dir.write("Cut.exe", truncated);
    EXPECT_EQ(read_settings(dir.path(), std::nullopt), config::engine_exe::scan_image(truncated)) << cut;
  }
}

TEST_F(ReadSettings, FullHdTitleByItsScriptImage) {
  using config::engine_exe::read_settings;
  EXPECT_EQ(read_settings(dir.path(), "BRANNOK10"), std::nullopt);
  // The file holds a single letter, so its presence is what counts. Its name matches the boot name
  // without regard to case.
  dir.write("brannok10.AIN", "x");
  EXPECT_EQ(read_settings(dir.path(), "BRANNOK10"), (ScreenSize{1920, 1080}));
  // Unlike in the search for executables, the ending .exe is not taken off the boot name here, so
  // nothing matches.
  EXPECT_EQ(read_settings(dir.path(), "Brannok10.exe"), std::nullopt);
  dir.write("b.exe", exe(800, 600));
  EXPECT_EQ(read_settings(dir.path(), "brannok10"), (ScreenSize{1920, 1080})) << "wins over a weak 800 x 600";
}

// Sizes of FLAT animations, in archive order.
using FlatSizes = std::vector<std::pair<int32_t, int32_t>>;

FlatSizes repeat(std::size_t count, int32_t width, int32_t height) { return FlatSizes(count, {width, height}); }
// FlatSizes is an alias for a standard vector of pairs, so argument-dependent lookup does not
// search this namespace. The operator is found because the code using it sits in the same
// namespace.
FlatSizes operator+(FlatSizes a, const FlatSizes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An AFA archive of one-frame FLAT animations of the given sizes; an entry of
// size 0 x 0 is no FLAT file at all, and `broken` entries point past the data.
testing_support::ByteVec flat_archive(const FlatSizes& sizes, std::size_t broken = 0) {
  std::vector<testing_support::AfaEntrySpec> entries;
  // The broken entries come first, which is why the index into sizes is reduced by broken.
  for (std::size_t i = 0; i < broken + sizes.size(); ++i) {
    testing_support::AfaEntrySpec e;
    const std::string name = "anime" + std::to_string(i) + ".flat";
    e.name.assign(name.begin(), name.end());
    if (i < broken) {
      // The data is a valid 1024 x 768 animation but the entry claims 1 GiB, more than the archive
      // holds. If such an entry were sampled after all, its size would show in the result.
      e.data = testing_support::simple_flat_file(1, 1024, 768);
      e.size = 1u << 30;
    } else if (const auto [w, h] = sizes[i - broken]; w > 0) {
      e.data = testing_support::simple_flat_file(1, w, h);
    } else {
      e.data = testing_support::bytes_of("not an animation");
    }
    entries.push_back(std::move(e));
  }
  return testing_support::write_afa(entries);
}

// Without a size from an executable, the game's FLAT archives decide: the
// first archive (the boot name's own first, then by lower-case name) on whose
// size at least three quarters of its first 32 sampled animations agree.
TEST_F(ReadSettings, FlatArchivesDecideWhenTheExecutablesDoNot) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, FlatSizes>> archives;
    std::optional<std::string> boot_name;
    std::optional<ScreenSize> expected;
    std::size_t broken = 0;  // entries of the first archive whose data lies past its end
  };
  // 24 of 32 is exactly three quarters and 23 falls one short. In the row of 32 and 100
  // animations, counting all 132 would leave the first size with about 24 percent. In the row of
  // 256 unusable entries, the four good ones start at entry 257 and are not reached.
  const Case cases[] = {
      {"one archive", {{"flat.afa", repeat(3, 1024, 768)}}, {}, ScreenSize{1024, 768}},
      {"in the Data folder, found ignoring case",
       {{"DATA/GameFlat.AFA", repeat(2, 1280, 720)}},
       {},
       ScreenSize{1280, 720}},
      {"24 of 32 samples decide",
       {{"flat.afa", repeat(24, 1024, 768) + repeat(8, 640, 480)}},
       {},
       ScreenSize{1024, 768}},
      {"23 of 32 do not", {{"flat.afa", repeat(23, 1024, 768) + repeat(9, 640, 480)}}, {}, std::nullopt},
      {"an undecided archive passes to the next",
       {{"aflat.afa", repeat(1, 1024, 768) + repeat(1, 640, 480)}, {"bflat.afa", repeat(1, 1600, 900)}},
       {},
       ScreenSize{1600, 900}},
      {"archives in order of their lower-case names",
       {{"Bflat.afa", repeat(1, 1600, 900)}, {"aflat.afa", repeat(1, 1024, 768)}},
       {},
       ScreenSize{1024, 768}},
      {"the boot name's archive first",
       {{"aflat.afa", repeat(1, 1024, 768)}, {"gameflat.afa", repeat(1, 1280, 720)}},
       "Game.exe",
       ScreenSize{1280, 720}},
      {"only the first 32 samples count",
       {{"flat.afa", repeat(32, 1024, 768) + repeat(100, 640, 480)}},
       {},
       ScreenSize{1024, 768}},
      {"only the first 256 entries are read",
       {{"flat.afa", repeat(256, 0, 0) + repeat(4, 1024, 768)}},
       {},
       std::nullopt},
      {"sizes outside the screen ranges and other files are no samples",
       {{"flat.afa", repeat(3, 100, 100) + repeat(2, 0, 0) + repeat(1, 1024, 768)}},
       {},
       ScreenSize{1024, 768}},
      {"entries whose data is not in the archive are passed over",
       {{"flat.afa", repeat(1, 1280, 720)}},
       {},
       ScreenSize{1280, 720},
       3},
      {"names without flat or not ending in .afa",
       {{"anime.afa", repeat(2, 1024, 768)}, {"flat.afa.bak", repeat(2, 1024, 768)}},
       {},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own folder, because archives left from another row would take part in the
    // choice.
    testing_support::TempDir game;
    bool first = true;
    for (const auto& [name, sizes] : c.archives) {
      // The broken entries go into the first archive of the row alone.
      game.write(name, flat_archive(sizes, first ? c.broken : 0));
      first = false;
    }
    EXPECT_EQ(config::engine_exe::read_settings(game.path(), c.boot_name), c.expected);
  }
}

TEST_F(ReadSettings, FlatArchivesOutvoteAWeakDefaultSize) {
  using config::engine_exe::read_settings;
  dir.write("game.exe", exe(800, 600));
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), (ScreenSize{800, 600}));
  // Two of four samples are one half, below the three quarters needed, so this archive decides
  // nothing.
  dir.write("flat.afa", flat_archive(repeat(2, 1024, 768) + repeat(2, 640, 480)));
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), (ScreenSize{800, 600})) << "no decision keeps the weak size";
  dir.write("flat.afa", flat_archive(repeat(3, 1024, 768)));
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), (ScreenSize{1024, 768}));
  dir.write("game.exe", exe(1280, 720));
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), (ScreenSize{1280, 720})) << "an executable's other size wins";
  std::filesystem::remove(dir.path() / "game.exe");
  // The renamed file no longer has flat in its name, so the link made next is the one candidate
  // left, and it is not followed.
  std::filesystem::rename(dir.path() / "flat.afa", dir.path() / "real.afa");
  std::filesystem::create_symlink(dir.path() / "real.afa", dir.path() / "flat.afa");
  EXPECT_EQ(read_settings(dir.path(), std::nullopt), std::nullopt) << "links are not followed";
}

}  // namespace

}  // namespace engine_exe_test
