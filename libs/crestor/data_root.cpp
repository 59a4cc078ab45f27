// Where the 3-D data archives are sought: the game folder, settled once per
// run from the machine's game directory.
#include <filesystem>
#include <system_error>

#include "libs/crestor/crestor_lib.h"
#include "scene3d/data_archive.h"

namespace libs::crestor {

void find_data_root(scene3d::crestor::CrPluginTable& table, std::string_view game_dir, core::TextEncoding encoding,
                    uint32_t variant) {
  table.encoding = encoding;
  // A root found once stays for the whole run.
  if (table.data_root) return;
  namespace fs = std::filesystem;
  const std::string_view name = variant < 2 ? scene3d::crestor::kArchiveName01 : scene3d::crestor::kArchiveName2;
  std::string joined(game_dir);
  if (!joined.empty() && joined.back() != '/') joined.push_back('/');
  joined.append(name);
  if (const auto found = scene3d::crestor::resolve_path_ci(joined)) {
    std::error_code ec;
    if (fs::is_regular_file(*found, ec)) {
      table.data_root = std::string(game_dir);
      return;
    }
  }
  // Without the data file a named folder is still the root (its 3-D AFA
  // archives may serve); the current folder or none leaves it unknown.
  if (game_dir.empty() || fs::path(game_dir) == fs::path(".")) return;
  table.data_root = std::string(game_dir);
}

}  // namespace libs::crestor
