// TempDir and small file helpers for tests.
#include "testing/temp_dir.h"

#include "core/file.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_support {

// mkdtemp writes the unique name over the six X's in place, which is why the pattern is a mutable
// string and is read back afterwards.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vexlon-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  m_path = pattern;
}

// The error_code form reports a failed removal without throwing, as an exception leaving a
// destructor would end the program.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

// `relative` must not be absolute, since joining an absolute path would discard the folder. An
// existing file is replaced.
std::filesystem::path TempDir::write(std::string_view relative, std::span<const uint8_t> bytes) const {
  auto p = m_path / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view text) const {
  return write(relative, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// A failed read gives an empty vector, just like an empty file.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  return core::file::read_all(path).value_or(std::vector<uint8_t>{});
}

}  // namespace testing_support
