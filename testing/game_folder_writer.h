// Writes a game folder fixture: engine ini, a script image stub and archives.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "testing/archive_writers.h"

namespace testing_support {

struct GameFolderSpec {
  std::string ini_name = "Vexlon0.ini";
  std::string code_name = "Game.ain";
  std::vector<std::pair<std::string, ByteVec>> files;  // relative name, bytes
};

// Creates the folder (and its parents) and returns its path.
std::filesystem::path write_game_folder(const std::filesystem::path& folder, const GameFolderSpec& spec);

}  // namespace testing_support
