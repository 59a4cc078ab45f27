// Game switch requests and the game folder check that confines them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/game_folder.h"
#include "config/game_switch.h"
#include "testing/temp_dir.h"

namespace game_switch_test {

namespace {

// Gives each test its own temporary tree and a root path without a trailing slash. The cases rely
// on that missing slash: root + "Other/x/Start.exe" names a sibling, gamesOther, which shares the
// root's text but not its last component.
class GameSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("games/other/vexlon0.ini", "CodeName = \"o.ain\"");
    // Only deep holds this marker, not sub, so a request for /other/SUB/deep/game.exe has to
    // resolve to the full depth, matching both folder and ini names without regard to case.
    dir.write("games/other/sub/deep/TOVANASTART.INI", "");
    dir.write("games/plain/readme.txt", "");
    std::filesystem::create_directories(dir.path() / "games/fake/Vexlon0.ini");
    // A valid marker outside the root, so requests that reach this folder are refused for where it
    // lies and not for what it lacks.
    dir.write("outside/Vexlon0.ini", "");
    root = (dir.path() / "games").string();
  }
  testing_support::TempDir dir;
  std::string root;
};

TEST_F(GameSwitch, AcceptsAndRefuses) {
  struct Case {
    std::string root;
    std::string request;
    // Includes the games/ prefix; nullopt marks a request that must be refused.
    std::optional<std::string> folder;  // below the test folder
  };
  const std::string r = root;
  const std::vector<Case> cases = {
      {r + "/", r + "/Other/Start.exe", "games/other"},
      {r, r + "//Other//Start.exe", "games/other"},
      {r, r + "/other/SUB/deep/game.exe", "games/other/sub/deep"},
      {r, r + "/other/./sub/deep/x", "games/other/sub/deep"},
      {r, r + "/Start.exe", std::nullopt},
      {r, r, std::nullopt},
      {r, r + "/", std::nullopt},
      {r, r + "/../outside/x.exe", std::nullopt},
      {r, r + "/other/../other/x.exe", std::nullopt},
      {r, r + "/./other/x", std::nullopt},
      {r, r + "Other/x/Start.exe", std::nullopt},
      {r, r + "/plain/x.exe", std::nullopt},
      {r, r + "/fake/x.exe", std::nullopt},
      {r, r + "/missing/x.exe", std::nullopt},
      {r, (dir.path() / "outside/x.exe").string(), std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = config::gamedir::check_game_folder(c.root, c.request);
    if (!c.folder) {
      // value_or keeps the message valid when got is empty and prints the folder if one was
      // wrongly accepted.
      EXPECT_FALSE(got) << c.request << " -> " << got.value_or("");
    } else {
      // ASSERT ends the test here on an empty result, before the lines below dereference it.
      ASSERT_TRUE(got) << c.request;
      // canonical compares locations, whatever form the temporary path takes, and throws if either
      // folder doesn't exist. Case is left to the next check, which compares the last component as
      // text.
      EXPECT_EQ(std::filesystem::canonical(*got), std::filesystem::canonical(dir.path() / *c.folder)) << c.request;
      EXPECT_EQ(std::filesystem::path(*got).filename(), std::filesystem::path(*c.folder).filename()) << "spelled as on disk";
    }
  }
}

// Follows one slot through closed, open and closed again. reset(true) lets requests in, a newer
// accepted one replaces the waiting one, and take hands it over once and leaves the slot empty.
TEST_F(GameSwitch, RecordLifecycle) {
  core::GameSwitchRequest slot;
  auto request = [&](const std::string& text) { return config::game_switch::request(slot, root, text); };
  slot.reset(false);
  EXPECT_FALSE(request(root + "/other/a.exe")) << "closed before any engine thread";
  EXPECT_FALSE(slot.take());

  slot.reset(true);
  EXPECT_FALSE(slot.is_pending());
  EXPECT_FALSE(slot.take());
  EXPECT_TRUE(request(root + "/other/a.exe"));
  EXPECT_TRUE(request(root + "/other/sub/deep/b.exe"));
  // The plain folder has no marker, so the check fails and the slot still holds deep from the
  // request before.
  EXPECT_FALSE(request(root + "/plain/c.exe")) << "refused";
  EXPECT_TRUE(slot.is_pending()) << "a refusal keeps the waiting folder";
  auto taken = slot.take();
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->filename(), "deep") << "the later request wins";
  EXPECT_FALSE(slot.take());
  EXPECT_FALSE(slot.is_pending());

  EXPECT_TRUE(request(root + "/other/a.exe"));
  // Closing also drops the request accepted just above, so nothing is left to take.
  slot.reset(false);
  EXPECT_FALSE(slot.is_pending());
  EXPECT_FALSE(slot.take());
  EXPECT_FALSE(request(root + "/other/a.exe"));
}

}  // namespace

}  // namespace game_switch_test
