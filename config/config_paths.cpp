// Path helpers of the start-up configuration.
#include "config/config_paths.h"

#include <system_error>

namespace config::paths {

bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path) {
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts don't exist yet, so a file still to be
  // created can be tested. A path that can't be resolved counts as outside.
  auto base = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) return false;
  auto target = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec) return false;
  auto b = base.begin(), t = target.begin();
  // Compares whole components, not characters: "/games/ab" is not inside "/games/a", though the
  // text begins alike.
  for (; b != base.end(); ++b, ++t) {
    if (b->empty() && std::next(b) == base.end()) break;  // a trailing separator
    if (t == target.end() || *b != *t) return false;
  }
  return true;
}

std::filesystem::path join_game_path(const std::filesystem::path& folder, std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\\') c = '/';
  return folder / s;
}

std::string safe_component(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  // Tested after the replacement, so "/" has already become "_" here, while ".." has no separator
  // to replace and needs this check.
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

}  // namespace config::paths
