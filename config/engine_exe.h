// Game executable settings: the screen size compiled into a game's 32-bit
// Windows executable, found by parsing the PE32 layout and recognising fixed
// byte patterns in its code and data. The executable is only ever read as bytes.
// When no executable tells the size, the game's FLAT animation archives are
// sampled: their animations are drawn at the screen size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace config::engine_exe {

struct PeSection {
  uint64_t raw_offset = 0;
  uint64_t raw_size = 0;
  uint32_t virtual_address = 0;
  uint32_t characteristics = 0;
  bool executable() const { return (characteristics & 0x20000000u) != 0; }
};

struct PeImage {
  std::span<const uint8_t> bytes;
  uint32_t image_base = 0;
  std::vector<PeSection> sections;
};

struct ScreenSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ScreenSize&) const = default;
};

struct ExeCandidate {
  std::filesystem::path path;
  uint64_t size = 0;
};

// The PE32 layout of a file's bytes, or nothing when it is not a PE32 image or
// its section table runs past the end. The image refers to the given bytes.
std::optional<PeImage> parse_pe(std::span<const uint8_t> bytes);

// The screen size recognised in one executable's bytes.
std::optional<ScreenSize> scan_image(std::span<const uint8_t> bytes);

// The next executable of a folder listing: a regular file (links are not
// followed) whose extension is "exe" in any letter case. Nothing at the end of
// the listing or when it fails.
std::optional<ExeCandidate> next_exe_candidate(std::filesystem::directory_iterator& it);
// Every executable directly in a folder.
std::vector<ExeCandidate> exe_candidates(const std::filesystem::path& folder);

// The size most FLAT animations of the game's FLAT archives are drawn at (the
// game folder's and its Data folder's), trying one archive after another until
// one is decided; boot_name as for read_settings.
std::optional<ScreenSize> scan_flat_archives(const std::filesystem::path& game_dir,
                                             std::optional<std::string_view> boot_name);

// The screen size of the game in a folder, from its executables, else its FLAT
// archives; boot_name is the ini's BootName decoded to UTF-8, when it has one.
std::optional<ScreenSize> read_settings(const std::filesystem::path& game_dir,
                                        std::optional<std::string_view> boot_name);

}  // namespace config::engine_exe
