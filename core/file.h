// Whole files: the one whole-file read, the one prefix read and the one atomic
// write every area uses, so that size checks and error texts live in one place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace core::file {

// No limit on what read_all takes in; callers reading outside files pass their own.
inline constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// The whole file. A file larger than max_bytes is refused before anything is
// allocated. Errors are Io with the system's text for the failure.
CoreResult<std::vector<uint8_t>> read_all(const std::filesystem::path& path, uint64_t max_bytes = kNoLimit);

// The first `count` bytes of the file, or all of it when it is shorter.
CoreResult<std::vector<uint8_t>> read_prefix(const std::filesystem::path& path, uint64_t count);

// Writes the whole file through a temporary file in the target's folder that is
// synced and renamed over the target, so a reader sees the old or the new file,
// never half of one. Folders on the way are created.
CoreResult<void> write_atomic(std::string_view path, std::span<const uint8_t> bytes);

// Creates a folder and every missing folder above it (0777 before the umask).
CoreResult<void> create_folders(const std::string& path);

// base + "/" + name, without doubling a separator; a bare name when base is empty.
std::string join(std::string_view base, std::string_view name);

// The folder part of a '/'-separated path: "" for a bare name, "/" at the root.
std::string parent_of(std::string_view path);

}  // namespace core::file
