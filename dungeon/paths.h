// The dungeon engine's loose files: the join of a game-style relative path to
// a base folder, case-insensitive resolution, and the numbered file names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dungeon {

// Backslashes become '/'; an absolute path ('/', '\' or a drive) comes back
// alone, anything else is joined to the base with one separator.
std::string join_path(std::string_view base, std::string_view relative);
// An existing entry matching the path component by component, ignoring case.
std::optional<std::string> resolve_case_insensitive(std::string_view path);
// "Map/" + the number padded to four characters + ".map" under the base,
// resolved when it can be, else the plain join.
std::string map_file_path(std::string_view base, int32_t number);
// "Data/map" + the number padded to two characters + the extension.
std::string data_map_name(int32_t number, std::string_view extension);

// A file the engine reads from the game folder: joined, resolved ignoring
// case, and kept only when it lies under the game folder once links are
// followed. An absolute name, or ".." that leaves the folder, reads as missing.
std::optional<std::string> find_game_file(std::string_view game_folder, std::string_view relative);

}  // namespace dungeon
