// Path helpers of the start-up configuration: containment of one path in a
// folder. Case-insensitive lookup and lossy UTF-8 are core::hostpath's, UTF-8
// checks core::utf8's.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace config::paths {

// Whether a path, with links and "." and ".." resolved as far as it exists,
// lies inside a folder (or is the folder itself).
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// A game-relative path text joined onto a folder, backslashes read as
// separators.
std::filesystem::path join_game_path(const std::filesystem::path& folder, std::string_view text);

// One folder name made safe to join under another folder: separators and NUL
// become '_', and a name that is empty, "." or ".." becomes "_".
std::string safe_component(std::string_view name);

}  // namespace config::paths
