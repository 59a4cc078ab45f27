// The process-wide game switch record.
#include "config/game_switch.h"

#include <mutex>
#include <string>
#include <vector>

#include "config/game_folder.h"

namespace config {

namespace fs = std::filesystem;

namespace game_switch {

namespace {

struct Record {
  std::mutex lock;
  bool open = false;
  std::optional<fs::path> waiting;
};

Record& record() {
  static Record r;
  return r;
}

}  // namespace

void reset(bool open) {
  Record& r = record();
  std::lock_guard guard(r.lock);
  r.open = open;
  r.waiting.reset();
}

bool request(const fs::path& game_root, std::string_view requested) {
  Record& r = record();
  std::lock_guard guard(r.lock);
  if (!r.open) return false;
  auto folder = gamedir::check_game_folder(game_root.string(), requested);
  if (!folder) return false;
  r.waiting = std::move(folder);
  return true;
}

std::optional<fs::path> take() {
  Record& r = record();
  std::lock_guard guard(r.lock);
  if (!r.open) return std::nullopt;
  auto folder = std::move(r.waiting);
  r.waiting.reset();
  return folder;
}

bool is_pending() {
  Record& r = record();
  std::lock_guard guard(r.lock);
  return r.open && r.waiting.has_value();
}

}  // namespace game_switch
}  // namespace config
