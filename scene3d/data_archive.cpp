// Opening a plugin's data archive under the game folder.
#include "scene3d/data_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/encoding.h"
#include "core/hostpath.h"
#include "formats/archive/aar.h"
#include "formats/archive/afa3d.h"

namespace scene3d::crestor {
namespace {

// Turns a plugin's root folder into an opened archive. open_data_archive joins the root with the
// variant's fixed name, looks it up and reads it as AAR; from version 2 on, a lookup that finds
// nothing leads to find_game_3d_archive, which scans the folder instead. Both take their bytes
// from file_bytes. data_archive sits on top: it prefers an archive that a plugin already holds,
// then the table's cached one, and opens one itself last. A failed open is reported as a null
// pointer.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file's bytes: mapped read-only when asked and possible, else read whole.
std::optional<archive::SharedBytes> file_bytes(const std::string& path, bool use_mmap) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  auto size = static_cast<std::size_t>(st.st_size);
  // Mapping a length of zero fails, so an empty file is answered here with an empty buffer and
  // still counts as read.
  if (size == 0) return archive::SharedBytes::from_vector({});
  if (use_mmap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // A mapping outlives its descriptor, so fd is closed right away whether or not mapping
      // worked; a failure falls through to the plain read below.
      auto mapped = archive::SharedBytes::map_fd(fd, size);
      ::close(fd);
      if (mapped) return mapped;
    }
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes(size);
  // A file that shrank since the stat gives a short read, which rejects it as a whole.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
  return archive::SharedBytes::from_vector(std::move(bytes));
}

// An absolute or drive-prefixed name replaces the root. Otherwise a slash is added only where it
// is missing: "/game" and "/game/" both lead to "/game/Data/3DData.red". An empty root gets none,
// so the name stays relative.
std::string join_root(std::string_view root, std::string_view name) {
  if (core::hostpath::is_absolute(name) || core::hostpath::has_drive_prefix(name)) return std::string(name);
  std::string out(root);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<uint8_t>(s[i]);
    std::size_t n;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      // n counts the continuation bytes. C0 and C1 could only start overlong forms, so with the
      // range starting at C2 this length needs no check of cp later.
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The sequence takes n + 1 bytes. With E2 82 at the end, n is 2 and two bytes remain, so it is
    // refused before s[i + k] would read past the end.
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto d = static_cast<uint8_t>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and code points past the last plane.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

}  // namespace

std::optional<std::string> resolve_path_ci(std::string_view path) { return core::hostpath::find_existing_ci(path); }

bool is_3d_archive_name(std::string_view file_name) {
  if (!valid_utf8(file_name)) return false;
  constexpr std::string_view kSuffix = "3d.afa";
  if (file_name.size() < kSuffix.size()) return false;
  std::string_view tail = file_name.substr(file_name.size() - kSuffix.size());
  for (std::size_t i = 0; i < kSuffix.size(); ++i) {
    // Only ASCII letters are folded, so the locale has no say: "Game3D.AFA" matches,
    // "game3d.afa.bak" does not.
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

std::shared_ptr<const archive::Archive> find_game_3d_archive(std::string_view root, bool use_mmap,
                                                             core::TextEncoding encoding) {
  std::error_code ec;
  std::filesystem::directory_iterator it(std::filesystem::path(std::string(root)), ec);
  if (ec) return nullptr;
  // A link that leads out of the root is passed over: the root is the game
  // folder (or a folder in it), and what the game reads stays there.
  const std::string bound = core::hostpath::canonicalize_lenient(root).value_or(std::string(root));
  std::vector<std::string> paths;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!is_3d_archive_name(it->path().filename().string())) continue;
    if (!core::hostpath::resolves_under(it->path().string(), bound)) continue;
    paths.push_back(it->path().string());
  }
  // Directory order is unspecified; sorting makes the same archive win each time when several
  // qualify.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    auto bytes = file_bytes(path, use_mmap);
    if (!bytes) continue;
    auto opened = archive::open_by_magic(std::move(*bytes), encoding);
    // An archive that does not open or has no such models is passed over, and the search goes on
    // with the next path.
    if (!opened || !archive::afa3d::has_zlb_models(**opened)) continue;
    return archive::ZlbArchive::create(*opened);
  }
  return nullptr;
}

std::shared_ptr<const archive::Archive> open_data_archive(uint32_t version, const CrPluginTable& table, bool use_mmap) {
  if (!table.data_root) return nullptr;
  std::string_view name = version < 2 ? kArchiveName01 : kArchiveName2;
  auto path = resolve_path_ci(join_root(*table.data_root, name));
  if (!path) {
    // Only a failed lookup starts the folder scan. A file that is found but cannot be read or
    // parsed gives null below, without trying other archives.
    if (version < 2) return nullptr;
    return find_game_3d_archive(*table.data_root, use_mmap, table.encoding);
  }
  if (!is_regular_file(*path)) return nullptr;
  auto bytes = file_bytes(*path, use_mmap);
  if (!bytes) return nullptr;
  auto opened = archive::AarArchive::create(std::move(*bytes), table.encoding);
  if (!opened) return nullptr;
  return *opened;
}

std::shared_ptr<const archive::Archive> data_archive(CrPluginTable& table) {
  for (const auto& slot : table.slots) {
    if (!slot) continue;
    std::lock_guard lock(slot->mutex);
    if (slot->plugin.archive) return slot->plugin.archive;
  }
  if (table.cached_archive) return table.cached_archive;
  if (!table.data_root) return nullptr;
  auto opened = open_data_archive(static_cast<uint32_t>(EngineVariant::kOrvick), table, table.use_mmap);
  // Only a success is cached, so after a failure the next call tries again.
  if (opened) table.cached_archive = opened;
  return opened;
}

}  // namespace scene3d::crestor
