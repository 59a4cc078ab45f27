// Whole-file reads and the atomic write.
#include "core/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace core::file {

namespace {

// Tells apart the temporary files of writes running at once in one process.
std::atomic<uint64_t> g_temp_counter{0};

CoreError errno_error(std::string_view what, int err) {
  return CoreError::io(fmt::format("{}: {}", what, std::strerror(err)));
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

// Up to `limit` bytes from the start of the file; with `refuse_longer`, a file
// longer than the limit is an error instead of being cut.
CoreResult<std::vector<uint8_t>> read_up_to(const std::filesystem::path& path, uint64_t limit, bool refuse_longer) {
  Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return std::unexpected(read_error(errno));
  struct stat st;
  if (::fstat(f.fd, &st) != 0) return std::unexpected(read_error(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(read_error(EISDIR));
  const uint64_t size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (refuse_longer && size > limit) return std::unexpected(read_error(EFBIG));
  std::vector<uint8_t> out;
  // The size is a hint only (special files report 0, files may grow): the loop
  // reads until the end or the limit.
  out.reserve(static_cast<std::size_t>(std::min(size, limit)));
  uint8_t chunk[65536];
  while (out.size() < limit) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(sizeof chunk, limit - out.size()));
    ssize_t r = ::read(f.fd, chunk, want);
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
    do r = ::read(f.fd, &extra, 1);
    while (r < 0 && errno == EINTR);
    if (r > 0) return std::unexpected(read_error(EFBIG));
  }
  return out;
}

}  // namespace

CoreResult<std::vector<uint8_t>> read_all(const std::filesystem::path& path, uint64_t max_bytes) {
  return read_up_to(path, max_bytes, true);
}

CoreResult<std::vector<uint8_t>> read_prefix(const std::filesystem::path& path, uint64_t count) {
  return read_up_to(path, count, false);
}

CoreResult<void> create_folders(const std::string& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(errno_error(path, EEXIST));
  }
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
      if (::mkdir(current.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(errno_error(current, errno));
      if (::stat(current.c_str(), &st) != 0) return std::unexpected(errno_error(current, errno));
      if (!S_ISDIR(st.st_mode)) return std::unexpected(errno_error(current, ENOTDIR));
    }
    i = j + 1;
  }
  return {};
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

CoreResult<void> write_atomic(std::string_view path_in, std::span<const uint8_t> bytes) {
  if (path_in.empty()) return std::unexpected(CoreError::io("refusing to write to empty or disallowed path"));
  std::string path(path_in);
  std::string parent = parent_of(path);
  if (parent.empty()) parent = ".";
  if (auto made = create_folders(parent); !made) return made;

  const long pid = static_cast<long>(::getpid());
  std::string temp;
  int fd = -1;
  for (;;) {
    uint64_t n = g_temp_counter.fetch_add(1);
    temp = join(parent, fmt::format(".pd-vexlon-{}-{}.tmp", pid, n));
    fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    if (errno == EEXIST) continue;
    return std::unexpected(errno_error(temp, errno));
  }

  auto fail = [&](CoreError e) -> CoreResult<void> {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };

  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(temp, errno));
    }
    if (w == 0) return fail(CoreError::io("failed to write whole buffer"));
    done += static_cast<std::size_t>(w);
  }
  if (::fsync(fd) != 0) return fail(errno_error(temp, errno));
  int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return fail(errno_error(temp, errno));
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

}  // namespace core::file
