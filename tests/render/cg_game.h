// A game folder whose CG archive holds QNT files of a test's pictures, read
// back by the engine's own decoders, and its asset manager.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "assets/asset_manager.h"
#include "testing/archive_writers.h"
#include "testing/cg_writers.h"
#include "testing/game_folder_writer.h"
#include "testing/temp_dir.h"

namespace render_test {

// A picture of the archive: its name, width, height and RGBA pixels.
using CgPicture = std::tuple<std::string, int, int, testing_support::ByteVec>;

struct CgGame {
  testing_support::TempDir tmp;
  std::optional<assets::AssetManager> assets;

  explicit CgGame(const std::vector<CgPicture>& cgs) {
    std::vector<testing_support::AfaEntrySpec> entries;
    for (const auto& [name, w, h, rgba] : cgs) {
      testing_support::AfaEntrySpec entry;
      entry.name = testing_support::bytes_of(name);
      entry.data = testing_support::qnt_file(w, h, rgba, true);
      entries.push_back(std::move(entry));
    }
    testing_support::GameFolderSpec spec;
    spec.files = {{"GameCG.afa", testing_support::write_afa(entries)}};
    const auto dir = testing_support::write_game_folder(std::filesystem::path(tmp.path()) / "g", spec);
    auto m =
        assets::AssetManager::create(dir.string(), testing_support::bytes_of("Game.ain"), core::TextEncoding::ShiftJis);
    EXPECT_TRUE(m);
    if (m) assets.emplace(std::move(*m));
  }
};

}  // namespace render_test
