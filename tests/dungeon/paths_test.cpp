// The path join, case-insensitive resolution, numbered map names and the
// confinement of game files to the game folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "dungeon/paths.h"
#include "testing/temp_dir.h"

namespace paths_test {

namespace {

namespace fs = std::filesystem;

// Backslashes become slashes. A leading slash, or a drive letter followed by a slash, makes the
// relative path replace the base; "C:x" has no slash after the colon and is joined like any other
// name. A slash already ending the base is not doubled.
TEST(DungeonPaths, JoinKeepsItsTextRules) {
  struct Row {
    const char* base;
    const char* relative;
    std::string joined;
  } rows[] = {
      {"/g", "Data\\map01.dgn", "/g/Data/map01.dgn"},
      {"/g/", "Data/x", "/g/Data/x"},
      {"/g", "//Data/x", "//Data/x"},
      {"/g", "C:\\Data\\x.dtx", "C:/Data/x.dtx"},
      {"/g", "\\Data\\x", "/Data/x"},
      {"/g", "C:x", "/g/C:x"},
      {"/g", "", "/g/"},
  };
  for (const Row& row : rows) EXPECT_EQ(dungeon::join_path(row.base, row.relative), row.joined) << row.relative;
}

// Map files pad to four characters and the minus sign counts as one of them, so -5 gives -005.
// Data names pad to two. Longer numbers are kept whole.
TEST(DungeonPaths, MapNamesPadTheirNumbers) {
  EXPECT_EQ(dungeon::map_file_path("/nowhere", 1), "/nowhere/Map/0001.map");
  EXPECT_EQ(dungeon::map_file_path("/nowhere", 12345), "/nowhere/Map/12345.map");
  EXPECT_EQ(dungeon::map_file_path("/nowhere", -5), "/nowhere/Map/-005.map");
  EXPECT_EQ(dungeon::data_map_name(3, ".dgn"), "Data/map03.dgn");
  EXPECT_EQ(dungeon::data_map_name(123, ".tes"), "Data/map123.tes");
}

TEST(DungeonPaths, ResolutionIgnoresCase) {
  testing_support::TempDir dir;
  dir.write("MAP/0001.MAP", "x");
  const std::string base = dir.path().string();
  EXPECT_EQ(dungeon::map_file_path(base, 1), base + "/MAP/0001.MAP");
  // With no such file on disk the default spelling comes back, Map and not the MAP that exists.
  EXPECT_EQ(dungeon::map_file_path(base, 2), base + "/Map/0002.map");
  EXPECT_EQ(dungeon::resolve_case_insensitive(base + "/MAP/0001.MAP"), base + "/MAP/0001.MAP");
  EXPECT_FALSE(dungeon::resolve_case_insensitive(base + "/map/none"));
  // A relative path resolved through the listing starts with "./".
  const fs::path old = fs::current_path();
  // The working directory belongs to the whole process, so it is put back below. The check between
  // is an EXPECT, which lets the restore run even when it fails.
  fs::current_path(dir.path());
  EXPECT_EQ(dungeon::resolve_case_insensitive("map/0001.map"), "./MAP/0001.MAP");
  fs::current_path(old);
}

// A game folder holding both Map and map: each map file is found in
// whichever of them holds it, by every spelling of the folder.
TEST(DungeonPaths, MapFilesInEitherOfTwoSpellingsOfTheFolder) {
  // Map, map and MAP are three separate folders here, which takes a file system that tells case
  // apart.
  testing_support::TempDir dir;
  dir.write("game/Map/0001.map", "1");
  dir.write("game/map/0002.map", "2");
  dir.write("game/MAP/sub/0003.map", "3");
  const std::string game = (dir.path() / "game").string();
  // Map/0002.map is the telling row: a folder spelled exactly Map exists but lacks the file, so
  // the search must go on to map instead of stopping at the first folder that matches.
  struct Row {
    std::string relative;
    std::string found;  // under the game folder; empty: none
  } rows[] = {
      {"Map/0001.map", "Map/0001.map"}, {"Map/0002.map", "map/0002.map"}, {"map/0001.map", "Map/0001.map"},
      {"MAP/0002.MAP", "map/0002.map"}, {"Map/Sub/0003.map", "MAP/sub/0003.map"}, {"Map/0004.map", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.relative);
    const auto found = dungeon::find_game_file(game, row.relative);
    if (row.found.empty()) {
      EXPECT_FALSE(found);
      continue;
    }
    EXPECT_EQ(found, game + "/" + row.found);
  }
  EXPECT_EQ(dungeon::map_file_path(game, 2), game + "/map/0002.map");
}

TEST(DungeonPaths, GameFilesStayUnderTheGameFolder) {
  testing_support::TempDir dir;
  dir.write("game/Data/Map01.DGN", "g");
  dir.write("secret.txt", "s");
  // The link leads from inside the game folder back to its parent, so Link/secret.txt names an
  // existing file through a path whose text stays inside. Refusing it requires looking at where
  // the link leads.
  fs::create_directory_symlink(dir.path(), dir.path() / "game" / "Link");
  const std::string game = (dir.path() / "game").string();
  EXPECT_EQ(dungeon::find_game_file(game, "data\\map01.dgn"), game + "/Data/Map01.DGN");
  // The file secret.txt does exist, so an empty result here and in the next two checks means
  // refusal, not a missing file.
  EXPECT_FALSE(dungeon::find_game_file(game, "..\\secret.txt"));
  EXPECT_FALSE(dungeon::find_game_file(game, (dir.path() / "secret.txt").string()));
  EXPECT_FALSE(dungeon::find_game_file(game, "Link/secret.txt"));
  EXPECT_FALSE(dungeon::find_game_file(game, "Data/none.dgn"));
}

}  // namespace

}  // namespace paths_test
