// Two games in one process, each on its own thread: each machine sees only
// its own text encoding and its own folders.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <thread>

#include "config/start_options.h"
#include "engine/boot.h"
#include "engine/machine_options.h"
#include "testing/temp_dir.h"
#include "testing/vm_harness.h"

namespace two_games_test {

namespace {

namespace fs = std::filesystem;

// Returns 10 x the character count of the bytes E3 81 82 (one character in
// UTF-8; a pair and a lone lead byte in Shift-JIS) plus 1 when "probe.txt"
// exists in the game's folders.
constexpr std::string_view kScript =
    ".version 11\n"
    ".function main Int\n"
    "S_PUSH \"\xE3\x81\x82\"\n"
    "S_LENGTH2\n"
    "PUSH 10\n"
    "MUL\n"
    "S_PUSH \"probe.txt\"\n"
    "CALLSYS 10\n"
    "ADD\n"
    "RETURN\n"
    ".end\n";

struct Game {
  core::TextEncoding encoding;
  std::string folder;
  bool has_probe;
  int32_t want;
};

// Every run builds its machine from the game's start options, the way the
// runner does, and answers the value main returned (or -1 for a failure).
int32_t run_once(const fs::path& root, const Game& g) {
  config::StartOptions start;
  start.encoding = g.encoding;
  start.game_dir = root / g.folder / "game";
  start.save_folder = root / g.folder / "save";
  testing_support::RecordingHost host;
  auto run = testing_support::run_text(kScript, "main", host, {}, engine::machine_options(start, false));
  if (!run.result || run.vm->stack.empty()) return -1;
  return run.vm->stack.back();
}

TEST(TwoGames, EachThreadSeesOnlyItsOwnEncodingAndFolders) {
  testing_support::TempDir dir;
  const std::array<Game, 2> games = {
      Game{core::TextEncoding::ShiftJis, "a", true, 21},
      Game{core::TextEncoding::Utf8, "b", false, 10},
  };
  for (const Game& g : games) {
    fs::create_directories(dir.path() / g.folder / "game");
    fs::create_directories(dir.path() / g.folder / "save");
    if (g.has_probe) dir.write(g.folder + "/game/probe.txt", "x");
  }
  // Alone first, so a failure names the game rather than the threads.
  for (const Game& g : games) ASSERT_EQ(run_once(dir.path(), g), g.want) << g.folder;

  constexpr int kRounds = 40;
  std::array<int, 2> wrong{};
  std::array<std::thread, 2> threads;
  for (std::size_t i = 0; i < games.size(); ++i)
    threads[i] = std::thread([&, i] {
      for (int r = 0; r < kRounds; ++r)
        if (run_once(dir.path(), games[i]) != games[i].want) ++wrong[i];
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong[0], 0) << "the Shift-JIS game";
  EXPECT_EQ(wrong[1], 0) << "the UTF-8 game";
}

}  // namespace

}  // namespace two_games_test
