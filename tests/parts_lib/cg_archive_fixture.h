// A game folder whose one CG archive holds QNT pictures of the given names
// and sizes, and the asset manager over it.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "assets/asset_manager.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"

namespace parts_lib_test {

struct ArchiveCg {
  std::string name;
  int32_t width = 2, height = 2;
};

inline core::CoreResult<assets::AssetManager> cg_archive_game(const std::filesystem::path& dir,
                                                              const std::vector<ArchiveCg>& cgs) {
  std::vector<testing_support::AfaEntrySpec> entries;
  for (const ArchiveCg& cg : cgs) {
    testing_support::AfaEntrySpec e;
    e.name = testing_support::bytes_of(cg.name);
    e.data = testing_support::qnt_file(cg.width, cg.height, testing_support::rgba_pattern(cg.width, cg.height, 1));
    entries.push_back(std::move(e));
  }
  testing_support::GameFolderSpec spec;
  spec.files = {{"GameCG.afa", testing_support::write_afa(entries)}};
  testing_support::write_game_folder(dir, spec);
  return assets::AssetManager::create(dir.string(), testing_support::bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
}

}  // namespace parts_lib_test
