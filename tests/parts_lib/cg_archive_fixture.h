// Game folders with archives, and the asset manager over them: one CG
// archive of QNT pictures of the given names and sizes, or archives of any
// entries named by their files.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "assets/asset_manager.h"
#include "parts_fixture.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"

namespace parts_lib_test {

struct ArchiveCg {
  std::string name;
  int32_t width = 2, height = 2;
};

struct ArchiveEntry {
  std::string name;
  std::vector<uint8_t> data;
};

inline core::CoreResult<assets::AssetManager> archive_game(
    const std::filesystem::path& dir, const std::vector<std::pair<std::string, std::vector<ArchiveEntry>>>& archives) {
  testing_support::GameFolderSpec spec;
  for (const auto& [file, entries] : archives) {
    std::vector<testing_support::AfaEntrySpec> specs;
    for (const ArchiveEntry& entry : entries) {
      testing_support::AfaEntrySpec e;
      e.name = testing_support::bytes_of(entry.name);
      e.data = entry.data;
      specs.push_back(std::move(e));
    }
    spec.files.push_back({file, testing_support::write_afa(specs)});
  }
  testing_support::write_game_folder(dir, spec);
  return assets::AssetManager::create(dir.string(), testing_support::bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
}

inline core::CoreResult<assets::AssetManager> cg_archive_game(const std::filesystem::path& dir,
                                                              const std::vector<ArchiveCg>& cgs) {
  std::vector<ArchiveEntry> entries;
  for (const ArchiveCg& cg : cgs)
    entries.push_back({cg.name, testing_support::qnt_file(cg.width, cg.height,
                                                          testing_support::rgba_pattern(cg.width, cg.height, 1))});
  return archive_game(dir, {{"GameCG.afa", std::move(entries)}});
}

// Hands the run the asset manager over such a folder.
inline ::testing::AssertionResult use_assets(PartsFixture& f, core::CoreResult<assets::AssetManager> m) {
  if (!m) return ::testing::AssertionFailure() << m.error().message();
  f.with([&](hll::HllState& hs) { hs.assets = std::make_shared<const assets::AssetManager>(std::move(*m)); });
  return ::testing::AssertionSuccess();
}

}  // namespace parts_lib_test
