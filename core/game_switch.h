// Game switch requests: a launcher game's request to run another game folder
// once the current run is over, held in one process-wide record, and the check
// that confines such a request to a game folder inside the host's game root.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace core {

namespace gamedir {

// The game folder that a requested path (UTF-8, '/' separators) designates
// inside the game root, as spelled on disk; nothing when the request is refused.
std::optional<std::filesystem::path> check_game_folder(const std::filesystem::path& game_root,
                                                       std::string_view requested);

}  // namespace gamedir

namespace game_switch {

// Drops any waiting folder; open accepts requests, closed refuses them.
void reset(bool open);
// Records the requested game folder when the record is open and the check
// accepts it; answers whether it did.
bool request(const std::filesystem::path& game_root, std::string_view requested);
// The waiting folder, leaving the record open; nothing when none waits or the
// record is closed.
std::optional<std::filesystem::path> take();
bool is_pending();

}  // namespace game_switch
}  // namespace core
