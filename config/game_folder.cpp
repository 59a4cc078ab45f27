// Game folder check: confined to the game root, names matched case-insensitively.
#include "config/game_folder.h"

#include <sys/stat.h>

#include <vector>

#include "config/game_config.h"
#include "core/hostpath.h"

namespace config::gamedir {

namespace {

bool is_kind(const std::string& path, mode_t kind) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

}  // namespace

std::optional<std::string> check_game_folder(std::string_view game_root, std::string_view requested) {
  std::string root = core::hostpath::utf8_lossy(game_root);
  while (!root.empty() && root.back() == '/') root.pop_back();
  if (requested.substr(0, root.size()) != root) return std::nullopt;
  std::string_view rest = requested.substr(root.size());
  if (!rest.empty() && rest[0] != '/') return std::nullopt;
  while (!rest.empty() && rest[0] == '/') rest.remove_prefix(1);
  // Separators at the end end no component: "Other/" names the folder alone,
  // with no file of a game in it.
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);

  std::size_t last = rest.rfind('/');
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view folder = rest.substr(0, last);
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  bool first = true;
  while (i <= folder.size()) {
    std::size_t j = folder.find('/', i);
    if (j == std::string_view::npos) j = folder.size();
    std::string_view c = folder.substr(i, j - i);
    i = j + 1;
    if (c.empty()) continue;
    if (c == "..") return std::nullopt;
    if (c == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    parts.push_back(c);
  }
  if (parts.empty()) return std::nullopt;

  std::string path = root.empty() ? "" : root;
  for (auto c : parts) path += "/" + std::string(c);
  auto found = core::hostpath::find_existing_ci(path);
  if (!found || !is_kind(*found, S_IFDIR)) return std::nullopt;
  // The folder must really lie inside the root: a symbolic link inside the
  // root that points elsewhere does not make a game folder of its target.
  std::string root_text = root.empty() ? "/" : root;
  auto canonical_root = core::hostpath::canonicalize_lenient(root_text);
  auto canonical = core::hostpath::canonicalize_lenient(*found);
  if (!canonical_root || !canonical || !core::hostpath::lies_under(*canonical, *canonical_root) ||
      *canonical == *canonical_root)
    return std::nullopt;
  if (find_game_ini(*found)) return found;
  return std::nullopt;
}

}  // namespace config::gamedir
