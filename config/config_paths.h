// Path helpers of the start-up configuration: case-insensitive lookup of an
// existing path, containment of one path in a folder, and UTF-8 checks of names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace config::paths {

bool is_valid_utf8(std::string_view text);
// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

// The path as it exists on disk: each component that does not exist as
// spelled is matched against its folder's entries ignoring ASCII case.
// Nothing when some component has no match.
std::optional<std::filesystem::path> find_existing_ci(const std::filesystem::path& path);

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
