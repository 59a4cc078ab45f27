// Whole files: the one whole-file read, the one prefix read and the one atomic
// write every area uses, so that size checks and error texts live in one place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace core::file {

// No limit on what read_all takes in; only for files the system itself wrote
// or was handed by the host. Every file a game or script names is read with a
// limit fitting its format.
inline constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();

// The longest path (the platform's PATH_MAX less its NUL), the longest name of
// one component (NAME_MAX) and the deepest folder nesting the system creates.
// Games keep their files a few folders deep; a script path past these is
// refused before any folder is made, instead of failing halfway down.
inline constexpr std::size_t kMaxPathBytes = 4095;
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxFolderDepth = 128;

// A regular file opened for reading, with its size when it was opened. Opening
// never waits: the type is checked before the open and again on the open
// descriptor, and a folder, named pipe, device or socket is refused, so a pipe
// a game folder holds cannot stall the thread that reads it.
class ReadFile {
 public:
  static CoreResult<ReadFile> open(const std::filesystem::path& path);

  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&& other) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  int fd() const { return m_fd; }
  uint64_t size() const { return m_size; }
  // Everything from the current position to the end; more than max_bytes is
  // refused (by the size at opening before anything is allocated).
  CoreResult<std::vector<uint8_t>> read_rest(uint64_t max_bytes) const;
  // The descriptor as a stdio stream that owns it from then on; null (and the
  // descriptor closed) when the stream cannot be made.
  std::FILE* into_stdio() &&;

 private:
  ReadFile(int fd, uint64_t size) : m_fd(fd), m_size(size) {}
  int m_fd = -1;
  uint64_t m_size = 0;
};

// The whole file. A file larger than max_bytes is refused before anything is
// allocated, and so is anything that is not a regular file (ReadFile). Errors
// are Io with the system's text for the failure.
CoreResult<std::vector<uint8_t>> read_all(const std::filesystem::path& path, uint64_t max_bytes = kNoLimit);

// The first `count` bytes of the file, or all of it when it is shorter.
CoreResult<std::vector<uint8_t>> read_prefix(const std::filesystem::path& path, uint64_t count);

// Writes the whole file through a temporary file in the target's folder that is
// synced and renamed over the target, so a reader sees the old or the new file,
// never half of one. Folders on the way are created.
CoreResult<void> write_atomic(std::string_view path, std::span<const uint8_t> bytes);

// True when the path is within kMaxPathBytes, each of its names within
// kMaxNameBytes and its components no more than kMaxFolderDepth.
bool fits_host_limits(std::string_view path);

// Creates a folder and every missing folder above it (0777 before the umask).
// A path past the host limits is refused before anything is made; a failure
// halfway removes the folders this call made. With `made`, the folders made are
// appended to it (outermost first), for a caller whose later step may fail.
CoreResult<void> create_folders(const std::string& path, std::vector<std::string>* made = nullptr);

// Removes the folders create_folders reported, innermost first, each only
// when it is still empty.
void remove_made_folders(const std::vector<std::string>& made);

// base + "/" + name, without doubling a separator; a bare name when base is empty.
std::string join(std::string_view base, std::string_view name);

// The folder part of a '/'-separated path: "" for a bare name, "/" at the root.
std::string parent_of(std::string_view path);

}  // namespace core::file
