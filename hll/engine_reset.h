// The run's reset and the resume side file: what a script reset empties in the
// library state, and the file beside a resume save that carries the main parts
// engine's image (the machine's resume save holds the script's state only).
//
// The three steps themselves are members of HllState (state.h) and run with the
// state's lock held by the caller, the engine pump. Every failure here is
// swallowed: a reset or a resume save never fails because of its side file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hll {

// The key-table entries a reset releases: the keys the scripts query (0 to
// 145). Codes above them are the host's own and stay as they are.
inline constexpr std::size_t kResetReleasedKeys = 146;

// A side file larger than this is no image of ours: parts images of real
// screens are a few megabytes, and a read that big is refused before anything
// is allocated (the same bound as a save file).
inline constexpr uint64_t kMaxSideFileBytes = uint64_t{256} << 20;

// The side file of a resume save: the save's host path with ".xpe" appended
// (nothing is removed: ".../save1" has ".../save1.xpe").
std::string resume_side_file_path(std::string_view save_path);

namespace side_file {

// The words of a side file: at least one, each 4 bytes little-endian, nothing
// before or after. None for a file that cannot be read, is too large, or whose
// length is 0 or not a multiple of 4.
std::optional<std::vector<int32_t>> read_image(const std::string& path);
// The words as the whole new content of the file, through the atomic write
// (folders on the way are created). False on any failure; the old file then
// stays as it was.
bool write_image(const std::string& path, std::span<const int32_t> words);
// Removes the file when it is there; a failure leaves it.
void remove(const std::string& path);

}  // namespace side_file
}  // namespace hll
