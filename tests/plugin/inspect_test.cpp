// Inspection without a handle: game folders made by the writers, and the
// thread's error slot it reports to.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/plugin/plugin_fixture.h"

namespace {

TEST(InspectGame, FoldersFilesAndBuffers) {
  testing_support::TempDir dir;
  const std::string game = engine_test::write_game(dir, "Quest", "PUSH 0\nRETURN").string();
  const std::string plain = dir.write("plain.txt", "x").string();
  const std::string empty = (dir.path() / "empty").string();
  std::filesystem::create_directories(empty);
  const std::string missing_code = dir.write("broken/Vexlon0.ini", "CodeName = \"gone.ain\"\n").parent_path().string();

  std::vector<char> out(4096);
  ASSERT_EQ(pdvexlon_inspect_game(game.c_str(), out.data(), out.size()), 1) << pdvexlon_last_error(nullptr);
  const std::string json = out.data();
  const auto doc = nlohmann::json::parse(json);
  EXPECT_EQ(doc["title"], "Quest");
  EXPECT_EQ(doc["ini_name"], "Vexlon0.ini");
  EXPECT_EQ(doc["ain_name"], "game.ain");
  EXPECT_EQ(doc["ain_version"], 11);
  EXPECT_EQ(doc["view_width"], 64);
  EXPECT_EQ(doc["view_height"], 48);
  EXPECT_EQ(json, doc.dump()) << "compact, keys in order";
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");

  // One byte short of the text and its NUL: nothing but a NUL; one more: all.
  std::vector<char> exact(json.size() + 1, 'x');
  EXPECT_EQ(pdvexlon_inspect_game(game.c_str(), exact.data(), json.size()), -2);
  EXPECT_EQ(exact[0], '\0');
  EXPECT_EQ(pdvexlon_inspect_game(game.c_str(), exact.data(), exact.size()), 1);
  EXPECT_EQ(std::string(exact.data()), json);

  struct Case {
    const char* name;
    const char* folder;
    int32_t result;
    std::string error;
  };
  const Case cases[] = {
      {"NULL folder", nullptr, 0, ""},
      {"empty text", "", 0, ""},
      {"a regular file", plain.c_str(), 0, ""},
      {"a folder without an engine ini", empty.c_str(), 0, ""},
      {"a game that cannot start", missing_code.c_str(), -1,
       "The game code file gone.ain is missing from the game folder."},
      {"invalid UTF-8", "\xfe/x", -1, "Invalid UTF-8 in C string argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pdvexlon::set_last_error("stale");
    out[0] = 'x';
    EXPECT_EQ(pdvexlon_inspect_game(c.folder, out.data(), out.size()), c.result);
    EXPECT_EQ(std::string(pdvexlon_last_error(nullptr)), c.error);
    if (c.result == 0) {
      EXPECT_EQ(out[0], 'x') << "nothing written";
    }
  }
}

TEST(InspectFile, NothingToReportAndBadArguments) {
  char out[64] = "x";
  pdvexlon::set_last_error("stale");
  EXPECT_EQ(pdvexlon_inspect_file(nullptr, 4, "save.dat", out, sizeof out), 0);
  EXPECT_STREQ(pdvexlon_last_error(nullptr), "");
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(pdvexlon_inspect_file(bytes, sizeof bytes, "\xff", out, sizeof out), 0);
  EXPECT_EQ(pdvexlon_inspect_file(nullptr, 0, nullptr, out, sizeof out), 0);
  EXPECT_STREQ(out, "x");
}

}  // namespace
