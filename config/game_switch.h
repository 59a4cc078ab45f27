// Game switch requests: a launcher game's request to run another game folder
// once the current run is over. The request lives in the game's context
// (core/game_context.h); this confines what may be requested by the game
// folder check (config/game_folder.h).
#pragma once

#include <filesystem>
#include <string_view>

#include "core/game_context.h"

namespace config {

namespace game_switch {

// Records the requested game folder when the request is open and the check
// accepts it; answers whether it did.
bool request(core::GameSwitchRequest& slot, const std::filesystem::path& game_root, std::string_view requested);

}  // namespace game_switch
}  // namespace config
