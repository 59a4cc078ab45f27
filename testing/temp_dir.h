// TempDir: a fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // Writes a file below the folder, creating its parent folders.
  std::filesystem::path write(std::string_view relative, std::span<const uint8_t> bytes) const;
  std::filesystem::path write(std::string_view relative, std::string_view text) const;

 private:
  std::filesystem::path m_path;
};

std::vector<uint8_t> read_file(const std::filesystem::path& path);

}  // namespace testing_support
