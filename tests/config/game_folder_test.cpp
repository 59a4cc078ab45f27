// The game folder check: requests confined to the games root, by whole components.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/game_folder.h"
#include "testing/temp_dir.h"

namespace game_folder_test {

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Builds a small tree on disk and runs a table of requests against it. The last component of a
// request is dropped and the folder left over must lie below the root and hold a marker ini. So
// /Other/Start.exe gives /other, while /Other/ leaves just the root and is refused.
TEST(GameFolderConfinement, ConfinesRequestsToTheRoot) {
  TempDir tmp;
  std::string root = tmp.path().string() + "/games";
  tmp.write("games/other/vexlon0.ini", "");
  // Writing x below it makes Vexlon0.ini a directory, so the name is present but there is no
  // marker file.
  tmp.write("games/dirini/Vexlon0.ini/x", "");
  tmp.write("games/Nested/Deep/TovanaStart.ini", "");
  tmp.write("games/noini/readme", "");
  tmp.write("elsewhere/Vexlon0.ini", "");
  // The relative target resolves from the games folder, and elsewhere holds a real marker, so the
  // refusal of /linked/x.exe can't come from a missing ini.
  fs::create_directory_symlink("../elsewhere", root + "/linked");
  struct Case {
    std::string game_root;
    std::string request;
    // Compared as an exact string, so an accepted folder must carry its on-disk case; nullopt
    // means refused.
    std::optional<std::string> result;
  };
  std::vector<Case> cases = {
      {root + "/", root + "/Other/Start.exe", root + "/other"},
      {root, root + "//Other//Start.exe", root + "/other"},
      {root, root + "/Start.exe", std::nullopt},
      {root, root, std::nullopt},
      {root, root + "/Other/", std::nullopt},
      {root, root + "/Other//", std::nullopt},
      {root, root + "/Other/Start.exe/", root + "/other"},
      {root, root + "/../elsewhere/x", std::nullopt},
      {root, root + "/./Other/x", std::nullopt},
      {root, root + "Other/x/Start.exe", std::nullopt},
      {root, root + "/dirini/x.exe", std::nullopt},
      {root, root + "/noini/x.exe", std::nullopt},
      {root, root + "/linked/x.exe", std::nullopt},
      {root, root + "/nested/./DEEP/x.exe", root + "/Nested/Deep"},
      {root, root + "/missing/x.exe", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(config::gamedir::check_game_folder(c.game_root, c.request), c.result) << c.request;
}

}  // namespace

}  // namespace game_folder_test
