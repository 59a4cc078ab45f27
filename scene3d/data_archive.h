// Finding and opening a plugin's data archive under the game folder: a fixed
// AAR file per variant, found whatever the letter case on disk, and for
// variant 2 the game folder's 3-D AFA archives when that file is missing.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/archive/archive.h"
#include "scene3d/plugin.h"

namespace scene3d::crestor {

inline constexpr std::string_view kArchiveName01 = "Data/CrestorData.red";
inline constexpr std::string_view kArchiveName2 = "Data/3DData.red";

std::shared_ptr<const archive::Archive> open_data_archive(uint32_t version, const CrPluginTable& table, bool use_mmap);
// Entry names are read in `encoding`, the game's.
std::shared_ptr<const archive::Archive> find_game_3d_archive(std::string_view root, bool use_mmap,
                                                             core::TextEncoding encoding);
std::optional<std::string> resolve_path_ci(std::string_view path);
// The archive other readers use: a plugin's, else the table's variant-2 one,
// opened on first use and kept.
std::shared_ptr<const archive::Archive> data_archive(CrPluginTable& table);
// Whether a file name (UTF-8, any letter case) names a game-folder 3-D archive.
bool is_3d_archive_name(std::string_view file_name);

}  // namespace scene3d::crestor
