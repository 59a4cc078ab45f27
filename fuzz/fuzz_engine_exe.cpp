// Fuzzes the PE32 parser and the screen size scan of game executables, and
// checks that reading an executable from a folder (headers and sections only)
// finds what a scan of the whole file finds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "config/engine_exe.h"
#include "core/file.h"

namespace {

// One folder per fuzzing process, holding the input as its only executable;
// it is kept alive past static destruction so the exit handler can remove it.
const std::filesystem::path& folder() {
  static const std::filesystem::path* path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlon-fuzz-exe-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder(), ec);
    });
    return made;
  }();
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  const bool pe = config::engine_exe::parse_pe(bytes).has_value();
  const auto whole = config::engine_exe::scan_image(bytes);

  // Writing the file is slow, so only PE32 images are written, and of those one
  // in sixteen, chosen by their bytes so that a failing input fails again.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!pe || std::hash<std::string_view>{}(text) % 16 != 0) return 0;
  if (!core::file::write_atomic((folder() / "game.exe").string(), bytes)) return 0;
  const auto from_folder = config::engine_exe::read_settings(folder(), std::nullopt);
  if (from_folder != whole) __builtin_trap();
  return 0;
}
