// The check of a game folder that a running launcher game asks to run next.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace config::gamedir {

// The game folder (spelled as on disk) that holds the requested file, when it
// lies inside the game root and holds an engine ini file; else nothing.
std::optional<std::string> check_game_folder(std::string_view game_root, std::string_view requested);

}  // namespace config::gamedir
