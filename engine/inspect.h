// The game summary the host shows before a game runs, as one compact JSON
// object, and the slot number carried by a save file's name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

struct GameInfo;

// Keys in ascending byte order, no white space between tokens.
std::string game_title_json(const GameInfo& info);

namespace inspect {
// The run of 1 to 6 ASCII digits that ends the name before its first '.'.
std::optional<int32_t> slot_from_file_name(std::string_view file_name);
}  // namespace inspect

}  // namespace engine
