// Confining a game switch request to the folders the game folder check allows.
#include "config/game_switch.h"

#include "config/game_folder.h"

namespace config {

namespace game_switch {

bool request(core::GameSwitchRequest& slot, const std::filesystem::path& game_root, std::string_view requested) {
  if (!slot.is_open()) return false;  // closed: refuse before touching the disk
  auto folder = gamedir::check_game_folder(game_root.string(), requested);
  if (!folder) return false;
  return slot.offer(std::move(*folder));
}

}  // namespace game_switch
}  // namespace config
