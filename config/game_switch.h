// Game switch requests: a launcher game's request to run another game folder
// once the current run is over, held in one process-wide record; requests are
// confined by the game folder check (config/game_folder.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace config {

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
}  // namespace config
