// Game folder fixtures.
#include "testing/game_folder_writer.h"

#include <fstream>

namespace testing_support {

namespace {

void write_file(const std::filesystem::path& path, const ByteVec& bytes) {
  // File names may contain subfolders, which have to exist before the stream can open the file.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::filesystem::path write_game_folder(const std::filesystem::path& folder, const GameFolderSpec& spec) {
  std::filesystem::create_directories(folder);
  // An empty ini name skips the ini. An empty code name skips only the script file; the ini still
  // states it.
  if (!spec.ini_name.empty())
    write_file(folder / spec.ini_name, bytes_of("CodeName = \"" + spec.code_name + "\"\nGameName = \"Fixture\"\n"));
  if (!spec.code_name.empty()) write_file(folder / spec.code_name, bytes_of("AI2\0"));
  // Written last, so an entry with the ini's or script's name replaces that file.
  for (const auto& [name, bytes] : spec.files) write_file(folder / name, bytes);
  return folder;
}

}  // namespace testing_support
