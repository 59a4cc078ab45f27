// Whole-file reads and the atomic write.
#include "core/file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "core/short_quote.h"
#include "core/try.h"

namespace core::file {

namespace {

// The write gate of the run whose thread this is (WriteGateScope); it holds
// no game facts of its own and is never shared between threads through here.
thread_local std::shared_ptr<WriteGate> t_gate;

// Tells apart the temporary files of writes running at once in one process.
std::atomic<uint64_t> g_temp_counter{0};

// A path past the host limits is named by its start: the error of a path
// refused for its length must not carry all of it.
CoreError errno_error(std::string_view what, int err) {
  return CoreError::io(fmt::format("{}: {}", short_quote(what, kQuotedPathBytes), std::strerror(err)));
}

// Reads are reported with the system's text alone, as the readers above show it
// next to their own context.
CoreError read_error(int err) { return CoreError::io(std::strerror(err)); }

struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// The text for a file that is there but is no regular file.
constexpr int kNotRegular = ENOENT;

// Up to `limit` bytes from the start of the file; with `refuse_longer`, a file
// longer than the limit is an error instead of being cut.
CoreResult<std::vector<uint8_t>> read_up_to(const ReadFile& file, uint64_t limit, bool refuse_longer) {
  const uint64_t size = file.size();
  if (refuse_longer && size > limit) return std::unexpected(read_error(EFBIG));
  std::vector<uint8_t> out;
  // The size is a hint only (files may grow or shrink while they are read):
  // the loop reads until the end or the limit.
  out.reserve(static_cast<std::size_t>(std::min(size, limit)));
  uint8_t chunk[65536];
  while (out.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(sizeof chunk, limit - out.size()));
    ssize_t r = ::read(file.fd(), chunk, want);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(errno));
    }
    if (r == 0) return out;
    out.insert(out.end(), chunk, chunk + r);
  }
  if (refuse_longer) {
    uint8_t extra;
    ssize_t r;
    do r = ::read(file.fd(), &extra, 1);
    while (r < 0 && errno == EINTR);
    if (r > 0) return std::unexpected(read_error(EFBIG));
  }
  return out;
}

// The names in a '/'-separated path; repeated separators count as one.
std::size_t component_count(std::string_view path) {
  std::size_t n = 0;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = std::min(path.find('/', i), path.size());
    if (j > i) ++n;
    i = j + 1;
  }
  return n;
}

}  // namespace

CoreResult<ReadFile> ReadFile::open(const std::filesystem::path& path) {
  // A named pipe blocks an ordinary open until a writer comes, and opening a
  // device can act on it: the type is looked at first, without opening.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(read_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(read_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_error(kNotRegular));
  // The name may be swapped for a pipe between the look and the open: the
  // open does not wait, and the open file is looked at again.
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
  if (f.fd < 0) return std::unexpected(read_error(errno));
  if (::fstat(f.fd, &st) != 0) return std::unexpected(read_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(read_error(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(read_error(kNotRegular));
  const int flags = ::fcntl(f.fd, F_GETFL);
  if (flags < 0 || ::fcntl(f.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return std::unexpected(read_error(errno));
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  ReadFile out(f.fd, size);
  f.fd = -1;
  return out;
}

ReadFile::ReadFile(ReadFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)), m_size(other.m_size) {}

ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_size = other.m_size;
  }
  return *this;
}

ReadFile::~ReadFile() {
  if (m_fd >= 0) ::close(m_fd);
}

std::FILE* ReadFile::into_stdio() && {
  const int fd = std::exchange(m_fd, -1);
  if (fd < 0) return nullptr;
  std::FILE* f = ::fdopen(fd, "rb");
  if (f == nullptr) ::close(fd);
  return f;
}

CoreResult<std::vector<uint8_t>> ReadFile::read_rest(uint64_t max_bytes) const {
  return read_up_to(*this, max_bytes, true);
}

CoreResult<std::vector<uint8_t>> read_all(const std::filesystem::path& path, uint64_t max_bytes) {
  auto file = ReadFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_up_to(*file, max_bytes, true);
}

CoreResult<std::vector<uint8_t>> read_prefix(const std::filesystem::path& path, uint64_t count) {
  auto file = ReadFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return read_up_to(*file, count, false);
}

CoreResult<HeldBytes> map_all(const std::filesystem::path& path, uint64_t max_bytes) {
  auto file = ReadFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return file->map(max_bytes);
}

CoreResult<HeldBytes> ReadFile::map(uint64_t max_bytes) const {
  if (m_size > max_bytes || m_size > std::numeric_limits<std::size_t>::max()) return std::unexpected(read_error(EFBIG));
  if (m_size == 0) return HeldBytes{};
  const auto length = static_cast<std::size_t>(m_size);
  void* addr = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, m_fd, 0);
  if (addr == MAP_FAILED) return std::unexpected(read_error(errno));
  // The mapping outlives the descriptor.
  std::shared_ptr<const void> owner(addr, [length](const void* p) { ::munmap(const_cast<void*>(p), length); });
  return HeldBytes{std::move(owner), {static_cast<const uint8_t*>(addr), length}};
}

namespace {

// A private anonymous mapping the bytes are read into, unmapped with the
// last holder.
struct ReadMapping {
  void* addr = MAP_FAILED;
  std::size_t length = 0;
  ~ReadMapping() {
    if (addr != MAP_FAILED) ::munmap(addr, length);
  }
  std::shared_ptr<const void> release() {
    const std::size_t n = length;
    return std::shared_ptr<const void>(std::exchange(addr, MAP_FAILED),
                                       [n](const void* p) { ::munmap(const_cast<void*>(p), n); });
  }
};

// The rest of the file read straight into pages of its own, up to `limit`
// bytes (a longer file is refused as too large). The pages sit outside the C
// library's heap, so bytes held for the whole run (a font of megabytes) do
// not shift where the heap's later blocks go or when it gives pages back,
// and they are read once, not through a buffer.
CoreResult<HeldBytes> read_into_mapping(int fd, uint64_t size_at_open, uint64_t limit) {
  ReadMapping m;
  m.length = static_cast<std::size_t>(std::min(size_at_open, limit));
  m.addr = ::mmap(nullptr, m.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m.addr == MAP_FAILED) return std::unexpected(read_error(errno));
  std::size_t got = 0;
  while (true) {
    if (got == m.length) {
      // The size is a hint only: a file grown since it was opened goes on
      // being read, in a mapping made larger, up to the limit.
      if (m.length >= limit) {
        uint8_t extra;
        ssize_t r;
        do r = ::read(fd, &extra, 1);
        while (r < 0 && errno == EINTR);
        if (r < 0) return std::unexpected(read_error(errno));
        if (r > 0) return std::unexpected(read_error(EFBIG));
        break;
      }
      const std::size_t grown = static_cast<std::size_t>(std::min<uint64_t>(limit, uint64_t{m.length} * 2));
      void* moved = ::mremap(m.addr, m.length, grown, MREMAP_MAYMOVE);
      if (moved == MAP_FAILED) return std::unexpected(read_error(errno));
      m.addr = moved;
      m.length = grown;
    }
    const ssize_t r = ::read(fd, static_cast<uint8_t*>(m.addr) + got, m.length - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error(errno));
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::mprotect(m.addr, m.length, PROT_READ);
  const auto* data = static_cast<const uint8_t*>(m.addr);
  return HeldBytes{m.release(), {data, got}};
}

}  // namespace

CoreResult<HeldBytes> ReadFile::hold(uint64_t read_whole_bytes, uint64_t max_bytes) const {
  if (m_size > max_bytes) return std::unexpected(read_error(EFBIG));
  if (m_size > read_whole_bytes) return map(max_bytes);
  // The size at opening chose the read; a file grown past the bound since is
  // refused as one too large.
  const uint64_t limit = std::min(read_whole_bytes, max_bytes);
  if (m_size > 0) return read_into_mapping(m_fd, m_size, limit);
  auto bytes = read_up_to(*this, limit, true);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return HeldBytes(std::make_shared<const std::vector<uint8_t>>(std::move(*bytes)));
}

CoreResult<HeldBytes> hold_all(const std::filesystem::path& path, uint64_t read_whole_bytes, uint64_t max_bytes) {
  auto file = ReadFile::open(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return file->hold(read_whole_bytes, max_bytes);
}

bool fits_host_limits(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t j = std::min(path.find('/', i), path.size());
    if (j - i > kMaxNameBytes) return false;
    i = j + 1;
  }
  return component_count(path) <= kMaxFolderDepth;
}

bool WriteGate::close(std::chrono::milliseconds bound) {
  m_closed.store(true, std::memory_order_release);
  // A step that saw the gate open holds it shared until it is over.
  if (!m_steps.try_lock_for(bound)) return false;
  m_steps.unlock();
  return true;
}

WriteGateScope::WriteGateScope(std::shared_ptr<WriteGate> gate) : m_previous(std::exchange(t_gate, std::move(gate))) {}

WriteGateScope::~WriteGateScope() { t_gate = std::move(m_previous); }

GateHold::GateHold() : m_gate(t_gate) {
  if (m_gate) m_gate->m_steps.lock_shared();
}

GateHold::~GateHold() {
  if (m_gate) m_gate->m_steps.unlock_shared();
}

CoreError closed_gate_error(std::string_view path) {
  return CoreError::io(fmt::format("{}: the run has been stopped; nothing more is written", path));
}

bool remove_file(const std::filesystem::path& path) {
  const GateHold hold;
  if (!hold.open()) return false;
  std::error_code ec;
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec || std::filesystem::is_directory(status)) return false;
  return std::filesystem::remove(path, ec) && !ec;
}

void remove_made_folders(const std::vector<std::string>& made) {
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::rmdir(it->c_str());
}

namespace {

// create_folders with the gate already held by the caller.
CoreResult<void> create_folders_held(const GateHold& hold, const std::string& path,
                                     std::vector<std::string>* made_out) {
  if (path.empty()) return {};
  if (!fits_host_limits(path)) return std::unexpected(errno_error(path, ENAMETOOLONG));
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(errno_error(path, EEXIST));
  }
  std::vector<std::string> made;
  auto fail = [&](CoreError e) -> CoreResult<void> {
    remove_made_folders(made);
    return std::unexpected(std::move(e));
  };
  std::string current = path[0] == '/' ? "/" : "";
  std::size_t i = 0;
  bool first = true;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string_view c(path.data() + i, j - i);
    // Repeated separators count as one; "." after the first component adds nothing.
    if (!c.empty() && (c != "." || (first && path[0] != '/'))) {
      first = false;
      current = join(current, c);
      if (!hold.open()) return fail(closed_gate_error(current));
      if (::mkdir(current.c_str(), 0777) == 0) {
        made.push_back(current);
      } else if (errno != EEXIST) {
        return fail(errno_error(current, errno));
      }
      if (::stat(current.c_str(), &st) != 0) return fail(errno_error(current, errno));
      if (!S_ISDIR(st.st_mode)) return fail(errno_error(current, ENOTDIR));
    }
    i = j + 1;
  }
  if (made_out) made_out->insert(made_out->end(), made.begin(), made.end());
  return {};
}

}  // namespace

CoreResult<void> create_folders(const std::string& path, std::vector<std::string>* made_out) {
  const GateHold hold;
  return create_folders_held(hold, path, made_out);
}

std::string join(std::string_view base, std::string_view name) {
  if (base.empty()) return std::string(name);
  std::string out(base);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string parent_of(std::string_view path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

namespace {

// Writes every byte of `bytes` to fd.
CoreResult<void> write_whole(int fd, const std::string& temp, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(temp, errno));
    }
    if (w == 0) return std::unexpected(CoreError::io("failed to write whole buffer"));
    done += static_cast<std::size_t>(w);
  }
  return {};
}

// The steps of an atomic write around `fill`, which writes the new contents
// into the temporary file's descriptor.
template <typename Fill>
CoreResult<void> write_through_temp(std::string_view path_in, Fill&& fill) {
  if (path_in.empty()) return std::unexpected(CoreError::io("refusing to write to empty or disallowed path"));
  std::string path(path_in);
  std::string parent = parent_of(path);
  if (parent.empty()) parent = ".";
  if (!fits_host_limits(path)) return std::unexpected(errno_error(path, ENAMETOOLONG));
  // The gate stays held for the whole write, so a close waits for it.
  const GateHold hold;
  if (!hold.open()) return std::unexpected(closed_gate_error(path));
  // Folders this write makes are taken away again when the write fails.
  std::vector<std::string> made;
  if (auto r = create_folders_held(hold, parent, &made); !r) return r;

  const long pid = static_cast<long>(::getpid());
  std::string temp;
  int fd = -1;
  for (;;) {
    uint64_t n = g_temp_counter.fetch_add(1);
    temp = join(parent, fmt::format(".pd-vexlon-{}-{}.tmp", pid, n));
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno == EEXIST) continue;
    const int err = errno;
    remove_made_folders(made);
    return std::unexpected(errno_error(temp, err));
  }

  auto fail = [&](CoreError e) -> CoreResult<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    remove_made_folders(made);
    return std::unexpected(std::move(e));
  };

  if (auto filled = fill(fd, temp, hold); !filled) return fail(std::move(filled).error());
  if (::fsync(fd) != 0) return fail(errno_error(temp, errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno_error(temp, errno));
  // A close that gave up waiting for this write still keeps the rename out.
  if (!hold.open()) return fail(closed_gate_error(path));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(errno_error(path, errno));

  // The rename is durable only once the folder itself is synced; a failure here
  // leaves a complete file either way, so it is not reported.
  int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

CoreResult<void> write_atomic(std::string_view path, std::span<const uint8_t> bytes) {
  return write_through_temp(
      path, [&](int fd, const std::string& temp, const GateHold&) { return write_whole(fd, temp, bytes); });
}

CoreResult<void> StreamedFile::append(std::span<const uint8_t> bytes) {
  // A gate closed while the file is filled stops the filling at once.
  if (!m_hold.open()) return std::unexpected(closed_gate_error(m_temp));
  TRY(write_whole(m_fd, m_temp, bytes));
  m_size += bytes.size();
  return {};
}

CoreResult<void> StreamedFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!m_hold.open()) return std::unexpected(closed_gate_error(m_temp));
  if (offset > m_size || bytes.size() > m_size - offset)
    return std::unexpected(CoreError::io("write past the end of a streamed file"));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (w < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_error(m_temp, errno));
    }
    if (w == 0) return std::unexpected(CoreError::io("failed to write whole buffer"));
    done += static_cast<std::size_t>(w);
  }
  return {};
}

CoreResult<void> write_atomic_streamed(std::string_view path,
                                       const std::function<CoreResult<void>(StreamedFile&)>& fill) {
  return write_through_temp(path, [&](int fd, const std::string& temp, const GateHold& hold) {
    StreamedFile file(fd, temp, hold);
    return fill(file);
  });
}

CoreResult<void> write_atomic(std::string_view path, std::span<const std::span<const uint8_t>> pieces) {
  return write_atomic_streamed(path, [&](StreamedFile& file) -> CoreResult<void> {
    for (std::span<const uint8_t> piece : pieces) TRY(file.append(piece));
    return {};
  });
}

CoreResult<void> copy_atomic(const std::string& source, std::string_view target) {
  // Opened without waiting, so a pipe at the path is refused rather than read.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (in < 0) return std::unexpected(errno_error(source, errno));
  // Only a plain file is kept: a folder, a pipe or a device is refused.
  struct stat st;
  const int err = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    ::close(in);
    return std::unexpected(errno_error(source, err));
  }
  // The copy goes in blocks, so a file of any size is kept whole.
  auto copied = write_through_temp(target, [&](int fd, const std::string& temp, const GateHold&) -> CoreResult<void> {
    std::vector<uint8_t> block(uint64_t{1} << 16);
    for (;;) {
      const ssize_t got = ::read(in, block.data(), block.size());
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(errno_error(source, errno));
      }
      if (got == 0) return {};
      TRY(write_whole(fd, temp, std::span(block.data(), static_cast<std::size_t>(got))));
    }
  });
  ::close(in);
  return copied;
}

}  // namespace core::file
