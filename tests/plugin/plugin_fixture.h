// Test helpers of the C layer: temporary game, save and cache folders, a
// handle that is freed whatever the test does, and a log collector.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "plugin/c_layer.h"
#include "plugin/pdvexlon.h"
#include "plugin/runtime_handle.h"
#include "testing/gothic_fonts.h"
#include "testing/temp_dir.h"
#include "tests/engine/engine_fixture.h"

namespace plugin_test {

using engine_test::LogCollector;
using namespace std::chrono_literals;

struct HandleDeleter {
  void operator()(RuntimeHandle* h) const { pdvexlon_free(h); }
};
using Handle = std::unique_ptr<RuntimeHandle, HandleDeleter>;

// A game folder "game" (a script whose main is `main_body`, or an empty
// folder when `main_body` is null) with save and cache folders beside it.
struct Folders {
  testing_support::TempDir dir;
  testing_support::GothicFonts gothic;
  std::string game;
  std::string save;
  std::string cache;

  explicit Folders(const char* main_body = nullptr, const std::string& header = "") {
    if (main_body)
      game = engine_test::write_game(dir, "game", main_body, header).string();
    else {
      game = (dir.path() / "game").string();
      std::filesystem::create_directories(game);
    }
    save = (dir.path() / "save").string();
    cache = (dir.path() / "cache").string();
  }

  RuntimeConfig config() const {
    RuntimeConfig c{};
    c.game_root = game.c_str();
    c.save_root = save.c_str();
    c.cache_root = cache.c_str();
    c.sample_rate = -1;
    return c;
  }

  Handle create(LogCollector* log = nullptr, int32_t sample_rate = -1) const {
    RuntimeConfig c = config();
    c.sample_rate = sample_rate;
    RuntimeHandle* h = pdvexlon_create(&c, log ? &LogCollector::receive : nullptr, log);
    EXPECT_NE(h, nullptr) << pdvexlon_last_error(nullptr);
    give_gothic(h);
    return Handle(h);
  }

  // Makes the folder's Gothic face the system's fonts of `h`, whose games
  // then start with a screen.
  void give_gothic(RuntimeHandle* h) const {
    if (h) h->runtime->fonts_root.set_system(gfx::font::SystemFonts(gothic.folder()));
  }
};

// Polls until `pred` holds, or 10 s pass.
template <typename Pred>
bool poll_until(RuntimeHandle* h, Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pdvexlon_poll(h);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

}  // namespace plugin_test
