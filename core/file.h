// Whole files: the one whole-file read, the one prefix read and the one atomic
// write every area uses, so that size checks and error texts live in one place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <shared_mutex>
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

// Bytes that stay valid for as long as any holder keeps their owner: a
// read-only mapping of a file (map_all) or bytes in memory.
struct HeldBytes {
  std::shared_ptr<const void> owner;
  std::span<const uint8_t> bytes;

  HeldBytes() = default;
  HeldBytes(std::shared_ptr<const void> held_by, std::span<const uint8_t> span)
      : owner(std::move(held_by)), bytes(span) {}
  // Bytes in memory, held by their vector.
  HeldBytes(std::shared_ptr<const std::vector<uint8_t>> vector)  // NOLINT(google-explicit-constructor)
      : owner(vector), bytes(vector ? std::span<const uint8_t>(*vector) : std::span<const uint8_t>()) {}

  const uint8_t* data() const { return bytes.data(); }
  std::size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
};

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
  // The whole file mapped read-only (see map_all).
  CoreResult<HeldBytes> map(uint64_t max_bytes) const;
  // The whole file read into memory or mapped (see hold_all).
  CoreResult<HeldBytes> hold(uint64_t read_whole_bytes, uint64_t max_bytes) const;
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

// The whole file mapped read-only, by its size when it is opened: only the
// pages read are ever loaded, so a large file costs address space rather than
// memory. A file larger than max_bytes is refused before it is mapped, and so
// is anything that is not a regular file (ReadFile); an empty file gives no
// bytes. A file that the system shortens while it is mapped can no longer be
// read past its new end: the mapping is for files the system does not write.
CoreResult<HeldBytes> map_all(const std::filesystem::path& path, uint64_t max_bytes);

// The whole file as held bytes: read into memory when it is at most
// `read_whole_bytes` long, mapped (map_all) when it is longer, up to
// max_bytes. Bytes read are the file as it was: a writer that rewrites or
// cuts it in place afterwards changes nothing held, where a mapping cut short
// ends the process at the first read past the new end. Only a file too large
// to hold in memory is mapped, and such a file has to be replaced by a rename
// (the old bytes stay with their mapping), never rewritten in place, while
// its bytes are held.
CoreResult<HeldBytes> hold_all(const std::filesystem::path& path, uint64_t read_whole_bytes, uint64_t max_bytes);

// WriteGate: whether one run may still write. A host that has to leave a
// run's engine thread behind (stuck in a system call at free) closes the
// run's gate, and from then on the thread makes no folder, file or rename:
// the host may hand the same folders to another run at once.
//
// The gate belongs to the run, not to the process: the run's engine thread
// binds it to itself with a WriteGateScope for as long as it runs, and every
// write step below asks the gate bound to the calling thread (a thread with
// none writes freely). A step holds the gate shared while it changes the
// disk, so a close that returns in time has no step under way behind it.
class WriteGate {
 public:
  // Refuses every later step; waits up to `bound` for a step under way.
  // Answers whether none was left under way.
  bool close(std::chrono::milliseconds bound);
  bool is_closed() const { return m_closed.load(std::memory_order_acquire); }

 private:
  friend class GateHold;
  std::atomic<bool> m_closed{false};
  std::shared_timed_mutex m_steps;
};

// Binds a gate to the current thread until the scope ends; scopes nest, the
// innermost winning. Installed and removed on the same thread.
class WriteGateScope {
 public:
  explicit WriteGateScope(std::shared_ptr<WriteGate> gate);
  ~WriteGateScope();
  WriteGateScope(const WriteGateScope&) = delete;
  WriteGateScope& operator=(const WriteGateScope&) = delete;

 private:
  std::shared_ptr<WriteGate> m_previous;
};

// Holds the current thread's gate for one write step, which asks `open()`
// before each change it makes and changes nothing more once it is false. A
// close waits for the hold to end; one that gave up waiting is seen at the
// step's next question.
class GateHold {
 public:
  GateHold();
  ~GateHold();
  GateHold(const GateHold&) = delete;
  GateHold& operator=(const GateHold&) = delete;
  bool open() const { return !m_gate || !m_gate->is_closed(); }

 private:
  std::shared_ptr<WriteGate> m_gate;
};

// The error of a step the closed gate refused.
CoreError closed_gate_error(std::string_view path);

// Removes one file or link (never a folder) through the current thread's
// gate; false when nothing was removed.
bool remove_file(const std::filesystem::path& path);

// Writes the whole file through a temporary file in the target's folder that is
// synced and renamed over the target, so a reader sees the old or the new file,
// never half of one. Folders on the way are created. Every folder made and
// the rename pass the current thread's WriteGate: once it is closed the
// write is refused and leaves nothing behind.
CoreResult<void> write_atomic(std::string_view path, std::span<const uint8_t> bytes);
// The same for a file given in pieces, written one after the other into the
// temporary file, so that a writer that makes its file in parts never joins
// them in memory first.
CoreResult<void> write_atomic(std::string_view path, std::span<const std::span<const uint8_t>> pieces);

// The temporary file of write_atomic_streamed, which its fill writes into;
// each write asks the write's gate hold first, so a gate closed while the
// file is filled stops it.
class StreamedFile {
 public:
  StreamedFile(int fd, const std::string& temp, const GateHold& hold) : m_fd(fd), m_temp(temp), m_hold(hold) {}
  // Appends the bytes at the end of what is written so far.
  CoreResult<void> append(std::span<const uint8_t> bytes);
  // Overwrites bytes already written, from `offset` on (a header whose
  // fields are known only once the rest is written).
  CoreResult<void> write_at(uint64_t offset, std::span<const uint8_t> bytes);
  uint64_t size() const { return m_size; }

 private:
  int m_fd;
  const std::string& m_temp;
  const GateHold& m_hold;
  uint64_t m_size = 0;
};

// Writes the file as write_atomic does, its contents made by `fill` piece by
// piece into the temporary file, so that a file of any size is written
// without being held whole. An error of `fill` is the answer, with the
// temporary file removed and the target as it was.
CoreResult<void> write_atomic_streamed(std::string_view path,
                                       const std::function<CoreResult<void>(StreamedFile&)>& fill);

// Copies the plain file at source to target as write_atomic writes it (through
// a temporary file renamed over the target, every step passing the current
// thread's WriteGate), in blocks, so a file of any size is kept whole.
CoreResult<void> copy_atomic(const std::string& source, std::string_view target);

// True when the path is within kMaxPathBytes, each of its names within
// kMaxNameBytes and its components no more than kMaxFolderDepth.
bool fits_host_limits(std::string_view path);

// Creates a folder and every missing folder above it (0777 before the umask).
// A path past the host limits is refused before anything is made; a failure
// halfway removes the folders this call made, and so does a closed WriteGate
// (nothing is made once it is). With `made`, the folders made are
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
