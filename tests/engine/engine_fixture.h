// Test helpers of the engine thread: a game folder around a script written in
// the assembler's text form, and a host that runs it on its own thread.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime.h"
#include "engine/thread.h"
#include "testing/assembler.h"
#include "testing/gothic_fonts.h"
#include "testing/temp_dir.h"

namespace engine_test {

using namespace std::chrono_literals;

// Writes `<folder>/Vexlon0.ini` and the script image of `main_body` (the
// code of an Int function "main") into the temporary folder.
// `header` goes before the function (library declarations); `ini` lines are
// added to the engine ini. The game's name is the folder's.
inline std::filesystem::path write_game(const testing_support::TempDir& dir, const std::string& folder,
                                        const std::string& main_body, const std::string& header = "",
                                        const std::string& ini = "") {
  auto image =
      testing_support::assemble(".version 11\n" + header + ".function main Int\n" + main_body + "\n.end\n.main main\n");
  EXPECT_TRUE(image.has_value()) << image.error();
  dir.write(folder + "/Vexlon0.ini",
            "GameName = \"" + folder + "\"\nCodeName = \"game.ain\"\nViewWidth = 64\nViewHeight = 48\n" + ini);
  dir.write(folder + "/game.ain", image ? *image : std::vector<uint8_t>{});
  return dir.path() / folder;
}

// Every line the runtime logs, as its host's log function receives them.
struct LogCollector {
  std::mutex lock;
  std::vector<std::pair<uint32_t, std::string>> lines;

  static void receive(void* self, uint32_t level, const char* text) {
    auto* c = static_cast<LogCollector*>(self);
    std::lock_guard guard(c->lock);
    c->lines.emplace_back(level, text);
  }
  std::size_t count(const std::string& text) {
    std::lock_guard guard(lock);
    std::size_t n = 0;
    for (const auto& l : lines) n += l.second == text;
    return n;
  }
  bool contains_prefix(const std::string& prefix) {
    std::lock_guard guard(lock);
    for (const auto& l : lines)
      if (l.second.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

// One runtime with its engine thread over a game folder. The destructor
// stops and joins, so a failing test never leaves the thread behind.
struct RunningGame {
  LogCollector log;
  testing_support::GothicFonts gothic;
  std::shared_ptr<engine::Runtime> runtime;
  engine::EngineThread thread;

  // `setup` changes the runtime's state before the thread starts.
  RunningGame(const testing_support::TempDir& dir, const std::filesystem::path& game, bool with_screen = false,
              const std::function<void(engine::RuntimeState&)>& setup = nullptr) {
    runtime = engine::Runtime::create(false, false, &LogCollector::receive, &log);
    // A screen needs a default Gothic face.
    runtime->fonts_root.set_system(gfx::font::SystemFonts(gothic.folder()));
    if (setup) setup(runtime->state);
    engine::EngineConfig c;
    c.game_root = game;
    c.save_root = dir.path() / ("save-" + game.filename().string());
    c.cache_root = dir.path() / "cache";
    c.with_screen = with_screen;
    EXPECT_TRUE(thread.start(runtime, std::move(c)));
  }
  ~RunningGame() { engine::stop_and_join(*runtime, thread); }

  // Waits until `pred` holds under the runtime lock, or 10 s pass.
  template <typename Pred>
  bool wait_for(Pred pred) {
    std::unique_lock guard(runtime->lock);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!pred(runtime->state)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      guard.unlock();
      std::this_thread::sleep_for(2ms);
      guard.lock();
    }
    return true;
  }
  engine::EngineStatus finish() {
    auto s = runtime->wait_finished(10s);
    EXPECT_TRUE(s.has_value()) << "the engine thread did not end";
    return s ? *s : engine::EngineStatus{};
  }
};

}  // namespace engine_test
