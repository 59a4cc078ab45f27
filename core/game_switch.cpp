// The process-wide game switch record and the game folder check.
#include "core/game_switch.h"

#include <mutex>
#include <string>
#include <vector>

#include "core/config_paths.h"

namespace core {

namespace fs = std::filesystem;

namespace gamedir {

// Checks a launcher's request for another game folder and keeps the accepted folder in one
// process-wide record until take collects it. The record starts closed, and only reset(true) opens
// it; while closed, requests are refused and a waiting folder is not reported. The check runs with
// the record's lock held, so a reset cannot fall between the check and the store.
std::optional<fs::path> check_game_folder(const fs::path& game_root, std::string_view requested) {
  std::string root = config_paths::lossy_utf8(game_root.string());
  while (root.ends_with('/')) root.pop_back();
  if (!requested.starts_with(root)) return std::nullopt;
  std::string_view rest = requested.substr(root.size());
  // Without this, a root of "/games" would also accept "/games2/a/b", whose text starts the same
  // way.
  if (!rest.empty() && rest.front() != '/') return std::nullopt;
  while (rest.starts_with('/')) rest.remove_prefix(1);

  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view part = rest.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
  // The last component names a file of the game; the folder is what precedes it.
  if (parts.size() < 2) return std::nullopt;
  // With root "/games", the request "/games/Title/run.exe" leaves "Title" here, while
  // "/games/run.exe" was refused above for naming no folder below the root.
  parts.pop_back();
  fs::path folder = game_root;
  if (parts.front() == ".") return std::nullopt;
  for (std::string_view part : parts) {
    if (part == "..") return std::nullopt;
    if (part == ".") continue;
    folder /= std::string(part);
  }
  auto found = config_paths::find_existing_ci(folder);
  std::error_code ec;
  if (!found || !fs::is_directory(*found, ec)) return std::nullopt;
  // An existing folder is not enough: one of these files has to lie directly in it.
  for (const char* ini : {"TovanaStart.ini", "Vexlon0.ini"}) {
    auto hit = config_paths::find_existing_ci(*found / ini);
    if (hit && fs::is_regular_file(*hit, ec)) return found;
  }
  return std::nullopt;
}

}  // namespace gamedir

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
  auto folder = gamedir::check_game_folder(game_root, requested);
  if (!folder) return false;
  r.waiting = std::move(folder);
  return true;
}

std::optional<fs::path> take() {
  Record& r = record();
  std::lock_guard guard(r.lock);
  if (!r.open) return std::nullopt;
  auto folder = std::move(r.waiting);
  // The moved-from optional still counts as filled; clearing it makes a second take answer
  // nothing.
  r.waiting.reset();
  return folder;
}

bool is_pending() {
  Record& r = record();
  std::lock_guard guard(r.lock);
  return r.open && r.waiting.has_value();
}

}  // namespace game_switch
}  // namespace core
