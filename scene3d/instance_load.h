// Loading what an instance shows by name from its plugin's data archive,
// chosen by the instance's type and the plugin's variant, through the
// plugin's caches so that instances of one name share one resource.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "assets/asset_manager.h"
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
// Makes the picture of an image-quad frame of variants 0 and 1 (a CG
// number) once; true when it is there.
bool prepare_cg_frame(CrPlugin& plugin, uint32_t cg_number, const assets::AssetManager* assets);
// Back CG layers: by an image name in the archive ("name.bmp"), by CG number
// with the image the caller looked up, or by CG number through the assets.
bool set_back_cg_name(CrBackCg& layer, std::string_view name, const archive::Archive* archive);
bool set_back_cg_num(CrBackCg& layer, int32_t number, const cg::CgImage* image);
bool restore_back_cg_num(CrBackCg& layer, int32_t number, const assets::AssetManager* assets);

// The 41 light parameters of a light file; none when the file is not one.
std::optional<CrLightParams> parse_light_file(std::span<const uint8_t> bytes);

}  // namespace scene3d::crestor
