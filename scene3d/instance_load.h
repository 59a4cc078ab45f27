// Loading what an instance shows by name from its plugin's data archive,
// chosen by the instance's type and the plugin's variant, through the
// plugin's caches so that instances of one name share one resource.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "scene3d/plugin.h"

namespace scene3d::crestor {

// A light parameter file: "LITP", a zero word, 40 floats and one raw word.
constexpr std::size_t kLightFileSize = 172;

// Drops what the instance loaded; a type-3 instance keeps its current track.
void unload_instance(CrInstance& instance);
// Gives the instance the model and its own copy of the model's floor;
// answers the number of bones.
std::size_t attach_model(CrInstance& instance, std::shared_ptr<const CrModel> model);
// Unloads the instance, names it and loads its resource; an empty name only
// unloads. The name and the unloading stay whatever the result.
bool load_instance(CrPlugin& plugin, int64_t index, std::string_view name);
bool load_motion(CrPlugin& plugin, int64_t index, std::string_view name);
bool load_next_motion(CrPlugin& plugin, int64_t index, std::string_view name);
SharedTexture load_sequence_image(CrPlugin& plugin, std::string_view file_name);
// The 41 light parameters of a light file; none when the file is not one.
std::optional<CrLightParams> parse_light_file(std::span<const uint8_t> bytes);

}  // namespace scene3d::crestor
