// The seed files of the dungeon fuzz targets are what the fixture writers
// make today (VEXLON_WRITE_SEEDS=1 writes them again), and each one reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/buffer.h"
#include "dungeon/dgn.h"
#include "dungeon/dsd.h"
#include "dungeon/dtx.h"
#include "dungeon/map_file.h"
#include "dungeon/polyobj.h"
#include "dungeon/tes.h"
#include "testing/dungeon_writers.h"
#include "testing/temp_dir.h"

namespace fuzz_seeds_test {

namespace {

TEST(DungeonFuzzSeeds, MatchTheWritersAndRead) {
  const std::filesystem::path corpus = std::filesystem::path(VEXLON_SOURCE_DIR) / "fuzz" / "corpus";
  const bool write = std::getenv("VEXLON_WRITE_SEEDS") != nullptr;
  // The comparison reads the file on disk, while the readers below get the writers' bytes, so the
  // two checks fail separately: a stale file fails the first, a reader that refuses a fixture
  // fails the second.
  for (const auto& [name, bytes] : testing_support::dungeon_fuzz_seeds()) {
    const auto path = corpus / name;
    if (write) {
      std::filesystem::create_directories(path.parent_path());
      // The stream is a temporary that dies at the end of this statement, which flushes and closes
      // the file before read_file opens it below.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_EQ(testing_support::read_file(path), bytes) << name;
    const std::string folder = path.parent_path().filename().string();
    // Starts false, so a seed in a folder that no branch below names fails the last check; a new
    // target needs its own branch.
    bool reads = false;
    if (folder == "dungeon_dgn") reads = dungeon::dgn::read(bytes, name.find("field") != std::string::npos).has_value();
    if (folder == "dungeon_dsd") {
      // The first three bytes go to the reader as separate arguments and the buffer starts at byte
      // 3, so a seed must hold at least three bytes.
      core::Buffer b((std::span(bytes).subspan(3)));
      reads = dungeon::field::read_dsd_cells(b, bytes[0], bytes[1], bytes[2]).has_value();
    }
    if (folder == "dungeon_dtx")
      reads = name.find("dtl") != std::string::npos ? dungeon::dtx::read_dtl(bytes, 1).has_value()
                                                    : dungeon::dtx::read(bytes).has_value();
    if (folder == "dungeon_tes") reads = dungeon::tes::read(bytes).has_value();
    if (folder == "dungeon_polyobj") reads = dungeon::PolyObj::read(bytes).has_value();
    if (folder == "dungeon_map") {
      dungeon::MapLoaderMap a;
      dungeon::LegacyMap b;
      // Either map format will do; the second loader runs only when the first refuses the bytes.
      reads = a.load(bytes).has_value() || b.load(bytes).has_value();
    }
    // A byte unpacks to at most 255.
    if (folder == "dungeon_zero_runs") reads = dungeon::field::unpack_zero_runs(bytes, bytes.size() * 255).has_value();
    EXPECT_TRUE(reads) << name;
  }
}

}  // namespace

}  // namespace fuzz_seeds_test
