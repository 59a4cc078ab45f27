// The shared library routines: folder listings, folder names, array element
// collection and the wall slide.
#include "hll/support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <system_error>

#include "core/hostpath.h"
#include "vm/host.h"
#include "vm/page.h"

namespace hll {

namespace fs = std::filesystem;

namespace file_list {

namespace {

enum class Kind : uint8_t { Other, File, Folder };

// What the listings need to know of one entry: its kind with links followed
// and, for a folder, its identity on the host.
struct Examined {
  Kind kind = Kind::Other;
  dev_t device = 0;
  ino_t inode = 0;
};

// The entry at `path`, or an entry of no kind when it cannot be examined,
// dangles or is a link that leads out of the walk's bound. An entry that is
// no link lies where its folder lies, which the walk already holds inside.
Examined examine(const std::string& path, const Walk& walk) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  if (S_ISLNK(st.st_mode)) {
    if (walk.bound && !core::hostpath::resolves_under(path, *walk.bound)) return {};
    if (::stat(path.c_str(), &st) != 0) return {};
  }
  if (S_ISDIR(st.st_mode)) return {Kind::Folder, st.st_dev, st.st_ino};
  if (S_ISREG(st.st_mode)) return {Kind::File, 0, 0};
  return {};
}

// The walk's first folder: examined as its entries are, so that a folder the
// bound does not hold lists nothing.
std::optional<Examined> examine_top(const std::string& path, const Walk& walk) {
  if (walk.bound && !core::hostpath::resolves_under(path, *walk.bound)) return std::nullopt;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Examined{Kind::Folder, st.st_dev, st.st_ino};
}

void check_stop(const Walk& walk) {
  if (walk.host) walk.host->check_stop();
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The raw names of a folder's entries in the platform's order, those that
// start with '.' ("." and ".." among them) left out: no listing gives them,
// and a listed name starts with '.' exactly when its raw name does. Nothing
// when the folder cannot be opened; reading stops at the first entry that
// fails to read.
std::optional<std::vector<std::string>> read_names(const std::string& folder, const Walk& walk) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get())) {
    check_stop(walk);
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  return names;
}

// An entry's name as the listings give it: UTF-8 with bad sequences replaced
// and kana composed with their sound marks.
std::string listed_name(std::string_view raw) { return core::hostpath::compose_kana(core::hostpath::utf8_lossy(raw)); }

std::string join(const std::string& folder, std::string_view name) {
  std::string out = folder;
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

// Appends one listed name, or only counts it once the list is past what it
// may hold; false once the walk may stop.
bool append(const std::string& text, core::TextEncoding enc, const Walk& walk, std::vector<core::VexlonString>& out) {
  core::VexlonString name = core::VexlonString::from_str_in(text, enc);
  if (!walk.budget) {
    out.push_back(std::move(name));
    return true;
  }
  const bool go_on = walk.budget->add(name);
  if (walk.budget->holding()) {
    out.push_back(std::move(name));
  } else if (!out.empty()) {
    std::vector<core::VexlonString>().swap(out);
  }
  return go_on;
}

}  // namespace

void list_folder(const fs::path& folder, std::string_view prefix, bool folder_mode, bool descend,
                 core::TextEncoding enc, const Walk& walk, std::vector<core::VexlonString>& out) {
  // An explicit stack keeps the depth-first order without native recursion.
  // Every folder the walk enters is known by its device and inode: one that
  // is entered again (two links to one folder, a link back up the tree)
  // lists nothing more, so a walk costs the real folders it holds once each
  // however many paths lead to them, and a cycle of links cannot make it
  // endless.
  struct Frame {
    std::string path;
    std::vector<std::string> names;
    std::size_t next = 0;
    std::string prefix;
  };
  std::set<std::pair<dev_t, ino_t>> entered;
  std::vector<Frame> stack;
  auto enter = [&](std::string path, const Examined& id, std::string pre) {
    if (!entered.emplace(id.device, id.inode).second) return;
    check_stop(walk);
    auto names = read_names(path, walk);
    if (!names) return;
    std::stable_sort(names->begin(), names->end());
    stack.push_back({std::move(path), std::move(*names), 0, std::move(pre)});
  };
  const std::string top = folder.string();
  if (const auto id = examine_top(top, walk)) enter(top, *id, std::string(prefix));
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next >= f.names.size()) {
      stack.pop_back();
      continue;
    }
    check_stop(walk);
    const std::string& raw = f.names[f.next++];
    const std::string name = listed_name(raw);
    std::string path = join(f.path, raw);
    const Examined e = examine(path, walk);
    if (e.kind == Kind::Folder) {
      if (folder_mode) {
        if (!append(f.prefix + name, enc, walk, out)) return;
      } else if (descend) {
        // The new frame may move the stack: nothing of `f` is used after.
        enter(std::move(path), e, f.prefix + name + "\\");
      }
    } else if (e.kind == Kind::File && !folder_mode) {
      if (!append(f.prefix + name, enc, walk, out)) return;
    }
  }
}

bool list_entries(const fs::path& folder, bool folder_mode, core::TextEncoding enc, const Walk& walk,
                  std::vector<core::VexlonString>& out) {
  const std::string top = folder.string();
  if (!examine_top(top, walk)) return false;
  const auto names = read_names(top, walk);
  if (!names) return false;
  for (const std::string& raw : *names) {
    check_stop(walk);
    const Kind kind = examine(join(top, raw), walk).kind;
    if (kind != (folder_mode ? Kind::Folder : Kind::File)) continue;
    if (!append(listed_name(raw), enc, walk, out)) break;
  }
  return true;
}

}  // namespace file_list

namespace file_find {

FolderNames::FolderNames(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (!ec) m_it = std::move(it);
}

std::optional<std::string> FolderNames::next_name() {
  while (m_it && *m_it != fs::directory_iterator()) {
    std::string name = (*m_it)->path().filename().native();
    std::error_code ec;
    m_it->increment(ec);
    if (ec) m_it.reset();
    if (core::hostpath::utf8_lossy(name) == name) return name;
  }
  m_it.reset();
  return std::nullopt;
}

}  // namespace file_find

namespace array {

std::vector<std::pair<int32_t, int32_t>> collect_elements(const vm::Page& page, const script::Ain& ain, int32_t first,
                                                          int32_t n, int32_t words_per_element) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < n; ++i) {
    const int64_t at = static_cast<int64_t>(first) + static_cast<int64_t>(i) * words_per_element;
    if (at < 0 || static_cast<uint64_t>(at) >= page.values.size()) break;
    const auto idx = static_cast<int32_t>(at);
    out.emplace_back(page.values[static_cast<std::size_t>(idx)], vm::page::var_type(page, ain, idx));
  }
  return out;
}

}  // namespace array

namespace geometry {

bool slide_along_wall(Vec2 a, Vec2& b, Vec2 p, Vec2 q) {
  const float dx = q.x - p.x, dy = q.y - p.y;
  const float inv = 1.0f / std::sqrt(dx * dx + dy * dy);
  Vec2 d{};
  bool ok = false;
  if (std::isfinite(inv) && inv > 0.0f) {
    d = {dx * inv, dy * inv};
    ok = true;
  }
  const float t = (b.x - a.x) * d.x + (b.y - a.y) * d.y;
  b = {a.x + d.x * t, a.y + d.y * t};
  return ok;
}

}  // namespace geometry
}  // namespace hll
