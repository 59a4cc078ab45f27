// The shared library routines: folder listings, folder names, array element
// collection and the wall slide.
#include "hll/support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>

#include <fmt/format.h>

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

// What a walk may still take before it is refused: steps (a folder entry
// read or looked at, a folder path entered) and bytes of the records it
// keeps of the folders it reads.
class Allowance {
 public:
  explicit Allowance(const Walk& walk) : m_steps(walk.max_steps), m_bytes(walk.max_walk_bytes) {}
  // False, and the walk refused for the limit it passed, when `steps` more
  // steps and `bytes` more bytes do not fit.
  bool take(uint64_t steps, uint64_t bytes) {
    if (m_over != Outcome::Made) return false;
    if (steps > m_steps)
      m_over = Outcome::TooLongWalk;
    else if (bytes > m_bytes)
      m_over = Outcome::TooLargeWalk;
    if (m_over != Outcome::Made) return false;
    m_steps -= steps;
    m_bytes -= bytes;
    return true;
  }
  bool passed() const { return m_over != Outcome::Made; }
  Outcome over() const { return m_over; }

 private:
  uint64_t m_steps, m_bytes;
  Outcome m_over = Outcome::Made;
};

// The raw names of a folder's entries in the platform's order, those that
// start with '.' ("." and ".." among them) left out: no listing gives them,
// and a listed name starts with '.' exactly when its raw name does. Nothing
// when the folder cannot be opened; reading stops at the first entry that
// fails to read, and at the first that the walk's allowance has no room for
// (the allowance then tells why).
std::optional<std::vector<std::string>> read_names(const std::string& folder, const Walk& walk, Allowance& allowance) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir.get())) {
    check_stop(walk);
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    const bool kept = name[0] != '.';
    if (!allowance.take(1, kept ? name.size() + sizeof(std::string) : 0)) break;
    if (kept) names.emplace_back(name);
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

// What one real folder holds for a listing, read once however many paths
// lead to it: its kept entries in the sorted order, each name in the game's
// encoding, and for a descending walk the real folder each folder entry
// leads to.
struct Listed {
  core::VexlonString name;
  bool folder = false;
  uint32_t node = 0;
};
struct Folder {
  std::string path;  // the first path that reached it, through which it is read
  std::vector<Listed> entries;
  std::vector<uint32_t> links;  // where among the entries its folders are, for a descending walk
  uint64_t files = 0;           // the entries it lists by their own names
  uint64_t file_bytes = 0;      // those names' bytes
};

// The counts of a walk grow with the paths, and a few levels of links make
// more paths than any integer holds: past kUncountable only "too many"
// matters, and the sums stay there.
constexpr uint64_t kUncountable = uint64_t{1} << 62;
uint64_t sum(uint64_t a, uint64_t b) { return std::min(a + b, kUncountable); }
uint64_t product(uint64_t a, uint64_t b) { return b != 0 && a > kUncountable / b ? kUncountable : a * b; }

// The real folders below a listed folder, each examined once: known by
// device and inode, read through the first path that reaches it.
class Folders {
 public:
  Folders(bool folder_mode, bool descend, core::TextEncoding enc, const Walk& walk, Allowance& allowance)
      : m_folder_mode(folder_mode),
        m_descend(descend && !folder_mode),
        m_enc(enc),
        m_walk(walk),
        m_allowance(allowance) {}

  // Reads the top folder and, for a descending walk, every real folder below
  // it, links followed; stops once the allowance has no room for more.
  void read_from(const std::string& top, const Examined& id) {
    node_of(top, id);
    for (std::size_t i = 0; i < m_folders.size() && !m_allowance.passed(); ++i) read(i);
  }
  std::vector<Folder>& folders() { return m_folders; }

 private:
  uint32_t node_of(std::string path, const Examined& id) {
    const auto [it, added] = m_ids.try_emplace({id.device, id.inode}, static_cast<uint32_t>(m_folders.size()));
    // A real folder's record, with its path, counts in the allowance.
    if (added && m_allowance.take(1, path.size() + sizeof(Folder)))
      m_folders.push_back({std::move(path), {}, {}, 0, 0});
    return it->second;
  }

  void read(std::size_t at) {
    check_stop(m_walk);
    const std::string path = m_folders[at].path;
    auto names = read_names(path, m_walk, m_allowance);
    if (!names || m_allowance.passed()) return;
    std::stable_sort(names->begin(), names->end());
    std::vector<Listed> entries;
    std::vector<uint32_t> links;
    uint64_t files = 0, file_bytes = 0;
    for (const std::string& raw : *names) {
      check_stop(m_walk);
      std::string entry = join(path, raw);
      const Examined e = examine(entry, m_walk);
      const bool folder = e.kind == Kind::Folder;
      if (folder ? !m_folder_mode && !m_descend : e.kind != Kind::File || m_folder_mode) continue;
      Listed listed{core::VexlonString::from_str_in(listed_name(raw), m_enc), folder, 0};
      // The entry's record counts with its name as it is kept.
      if (!m_allowance.take(0, sizeof(Listed) + listed.name.size())) return;
      if (folder && m_descend) {
        listed.node = node_of(std::move(entry), e);
        if (m_allowance.passed()) return;
        links.push_back(static_cast<uint32_t>(entries.size()));
      } else {
        ++files;
        file_bytes += listed.name.size();
      }
      entries.push_back(std::move(listed));
    }
    Folder& f = m_folders[at];
    f.entries = std::move(entries);
    f.links = std::move(links);
    f.files = files;
    f.file_bytes = file_bytes;
  }

  bool m_folder_mode;
  bool m_descend;
  core::TextEncoding m_enc;
  const Walk& m_walk;
  Allowance& m_allowance;
  std::vector<Folder> m_folders;
  std::map<std::pair<dev_t, ino_t>, uint32_t> m_ids;
};

constexpr uint32_t kUnseen = UINT32_MAX;

// The groups of real folders that links join in a cycle (strongly connected
// components, Tarjan's method on an explicit stack), each folder's group,
// the groups in the order they close: a group closes after every group it
// leads to.
struct Cycles {
  std::vector<uint32_t> group;
  std::vector<std::vector<uint32_t>> closed;
};

Cycles find_cycles(const std::vector<Folder>& folders) {
  const std::size_t n = folders.size();
  Cycles c;
  c.group.assign(n, kUnseen);
  std::vector<uint32_t> index(n, kUnseen), low(n, 0), open;
  std::vector<bool> is_open(n, false);
  struct Visit {
    uint32_t node;
    std::size_t next;
  };
  std::vector<Visit> visits;
  uint32_t counter = 0;
  auto start = [&](uint32_t v) {
    index[v] = low[v] = counter++;
    open.push_back(v);
    is_open[v] = true;
    visits.push_back({v, 0});
  };
  if (n != 0) start(0);
  while (!visits.empty()) {
    Visit& visit = visits.back();
    const uint32_t v = visit.node;
    const Folder& folder = folders[v];
    bool descended = false;
    while (visit.next < folder.links.size()) {
      const Listed& e = folder.entries[folder.links[visit.next++]];
      if (index[e.node] == kUnseen) {
        start(e.node);  // `visit` may move: nothing of it is used after
        descended = true;
        break;
      }
      if (is_open[e.node]) low[v] = std::min(low[v], index[e.node]);
    }
    if (descended) continue;
    if (low[v] == index[v]) {
      std::vector<uint32_t> members;
      uint32_t w = 0;
      do {
        w = open.back();
        open.pop_back();
        is_open[w] = false;
        c.group[w] = static_cast<uint32_t>(c.closed.size());
        members.push_back(w);
      } while (w != v);
      c.closed.push_back(std::move(members));
    }
    visits.pop_back();
    if (!visits.empty()) low[visits.back().node] = std::min(low[visits.back().node], low[v]);
  }
  return c;
}

// What the listing of one folder's path gives: its names, their bytes
// without the prefix the path was reached by, and the steps the walk that
// makes them takes (a folder path entered, a folder entry looked at).
struct Tally {
  uint64_t names = 0;
  uint64_t bytes = 0;
  uint64_t steps = 0;
};

// The tallies of a descending walk for each real folder, entered with no
// folder of its cycle group above it: the only way the walk enters a group
// from outside it, so that each folder's tally is worked out once and used
// for every path that reaches it. A folder in no cycle lists the same
// whatever lies above it (nothing below it leads back up). Inside a group
// what a path lists depends on the group's folders above it, and the paths
// within the group are followed one by one, each step counted; false once
// they pass `max_steps`. Once the names of such paths pass `max_names`, the
// listed folder's tally is uncountably many names and nothing more is
// followed.
bool tally_walk(const std::vector<Folder>& folders, const Cycles& cycles, const Walk& walk, uint64_t max_names,
                uint64_t max_steps, std::vector<Tally>& tally) {
  tally.assign(folders.size(), {});
  std::vector<bool> on_path(folders.size(), false);
  uint64_t cycle_steps = 0;
  // A folder entry of `at_bytes` prefix bytes, leading out of the group.
  auto leave = [&](Tally& t, const Tally& sub, uint64_t at_bytes, std::size_t name_bytes) {
    if (sub.names == 0) return;  // the walk does not enter a path that lists nothing
    t.names = sum(t.names, sub.names);
    t.bytes = sum(t.bytes, sum(product(sub.names, sum(at_bytes, name_bytes + 1)), sub.bytes));
    t.steps = sum(t.steps, sub.steps);
  };
  // The folders a walk enters a group by: the listed folder and those a
  // folder outside the group leads to. The other folders of a group are
  // entered only from inside it.
  std::vector<bool> entered_by(folders.size(), false);
  entered_by[0] = true;
  for (uint32_t v = 0; v < folders.size(); ++v)
    for (const uint32_t link : folders[v].links)
      if (const uint32_t w = folders[v].entries[link].node; cycles.group[w] != cycles.group[v]) entered_by[w] = true;
  for (const auto& group : cycles.closed) {
    for (const uint32_t top : group) {
      if (!entered_by[top]) continue;
      Tally t;
      struct Step {
        uint32_t node;
        std::size_t next;
        uint64_t at_bytes;
      };
      std::vector<Step> path{{top, 0, 0}};
      on_path[top] = true;
      t.steps = 1;
      t.names = folders[top].files;
      t.bytes = folders[top].file_bytes;
      while (!path.empty()) {
        Step& s = path.back();
        const Folder& at = folders[s.node];
        if (s.next >= at.links.size()) {
          on_path[s.node] = false;
          path.pop_back();
          continue;
        }
        const Listed& e = at.entries[at.links[s.next++]];
        t.steps = sum(t.steps, 1);
        if (on_path[e.node]) continue;  // a link back into a folder the path is inside
        if (cycles.group[e.node] != cycles.group[s.node]) {
          leave(t, tally[e.node], s.at_bytes, e.name.size());
          continue;
        }
        // A path further into the group.
        check_stop(walk);
        if (t.names > max_names) {
          // More names than any list may hold already, and the listing holds
          // at least these: it is too large, whatever else it holds.
          tally[0].names = kUncountable;
          return true;
        }
        cycle_steps += folders[e.node].links.size() + 1;
        if (cycle_steps > max_steps) return false;
        const uint64_t at_bytes = sum(s.at_bytes, e.name.size() + 1);
        t.steps = sum(t.steps, 1);
        t.names = sum(t.names, folders[e.node].files);
        t.bytes = sum(t.bytes, sum(product(folders[e.node].files, at_bytes), folders[e.node].file_bytes));
        on_path[e.node] = true;
        path.push_back({e.node, 0, at_bytes});  // `s` may move: nothing of it is used after
      }
      tally[top] = t;
    }
  }
  return true;
}

}  // namespace

bool refused(Outcome o) { return o != Outcome::Made && o != Outcome::Unreadable; }

std::string refusal_reason(Outcome o, const Walk& walk) {
  switch (o) {
    case Outcome::TooManyNames: return fmt::format("it would list more than {} names", walk.max_names);
    case Outcome::TooManyBytes: return fmt::format("its names would take more than {} bytes", walk.max_bytes);
    case Outcome::TooLongWalk: return fmt::format("its walk would take more than {} steps", walk.max_steps);
    case Outcome::TooLargeWalk:
      return fmt::format("its walk would keep more than {} bytes of the folders it reads", walk.max_walk_bytes);
    case Outcome::Made:
    case Outcome::Unreadable: break;
  }
  return {};
}

Outcome list_folder(const fs::path& folder, std::string_view prefix, bool folder_mode, bool descend,
                    core::TextEncoding enc, const Walk& walk, std::vector<core::VexlonString>& out) {
  const std::string top = folder.string();
  const auto id = examine_top(top, walk);
  if (!id) return Outcome::Made;  // a folder that cannot be read lists nothing
  Allowance allowance(walk);
  Folders found(folder_mode, descend, enc, walk, allowance);
  found.read_from(top, *id);
  if (allowance.passed()) return allowance.over();
  const std::vector<Folder>& folders = found.folders();
  descend = descend && !folder_mode;

  // What the listing holds is known before a name of it is made.
  const Cycles cycles = descend ? find_cycles(folders) : Cycles{std::vector<uint32_t>(1, 0), {}};
  std::vector<Tally> tally;
  if (descend) {
    if (!tally_walk(folders, cycles, walk, walk.max_names, walk.max_steps, tally)) return Outcome::TooLongWalk;
  } else {
    tally.push_back({folders[0].entries.size(), 0, 1});
    for (const Listed& e : folders[0].entries) tally[0].bytes += e.name.size();
  }
  const core::VexlonString first = core::VexlonString::from_str_in(prefix, enc);
  const uint64_t names = tally[0].names;
  const uint64_t bytes = sum(product(names, first.size()), tally[0].bytes);
  if (names > walk.max_names) return Outcome::TooManyNames;
  if (bytes > walk.max_bytes) return Outcome::TooManyBytes;
  if (tally[0].steps > walk.max_steps) return Outcome::TooLongWalk;
  // Within the listing's own limits, the heap may still have no room for it.
  if (walk.budget) {
    walk.budget->add_list(names, bytes);
    if (!walk.budget->check()) return Outcome::Made;
  }

  // The names, depth first along every path, on an explicit stack. A folder
  // entry whose folder is on the path already (a link back into a folder the
  // walk is inside) is passed over, and so is one whose path lists nothing.
  const core::VexlonString separator = core::VexlonString::from_str_in("\\", enc);
  struct Frame {
    uint32_t node;
    std::size_t next;
    core::VexlonString prefix;
  };
  std::vector<bool> on_path(folders.size(), false);
  std::vector<Frame> stack{{0, 0, first}};
  on_path[0] = true;
  out.reserve(out.size() + static_cast<std::size_t>(names));
  while (!stack.empty()) {
    Frame& f = stack.back();
    const auto& entries = folders[f.node].entries;
    if (f.next >= entries.size()) {
      on_path[f.node] = false;
      stack.pop_back();
      continue;
    }
    const Listed& e = entries[f.next++];
    check_stop(walk);
    if (!e.folder || !descend) {
      out.push_back(core::VexlonString::concat(f.prefix, e.name));
      continue;
    }
    if (on_path[e.node]) continue;
    if (cycles.group[e.node] != cycles.group[f.node] && tally[e.node].names == 0) continue;
    on_path[e.node] = true;
    core::VexlonString sub = core::VexlonString::concat(core::VexlonString::concat(f.prefix, e.name), separator);
    stack.push_back({e.node, 0, std::move(sub)});  // `f` may move: nothing of it is used after
  }
  return Outcome::Made;
}

Outcome list_entries(const fs::path& folder, bool folder_mode, core::TextEncoding enc, const Walk& walk,
                     std::vector<core::VexlonString>& out) {
  const std::string top = folder.string();
  if (!examine_top(top, walk)) return Outcome::Unreadable;
  Allowance allowance(walk);
  const auto names = read_names(top, walk, allowance);
  if (!names) return Outcome::Unreadable;
  if (allowance.passed()) return allowance.over();
  const std::size_t first = out.size();
  uint64_t count = 0, bytes = 0;
  for (const std::string& raw : *names) {
    check_stop(walk);
    const Kind kind = examine(join(top, raw), walk).kind;
    if (kind != (folder_mode ? Kind::Folder : Kind::File)) continue;
    const std::string name = listed_name(raw);
    const Outcome over = ++count > walk.max_names                  ? Outcome::TooManyNames
                         : (bytes += name.size()) > walk.max_bytes ? Outcome::TooManyBytes
                                                                   : Outcome::Made;
    if (over != Outcome::Made) {
      if (out.size() > first) out.erase(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
      return over;
    }
    if (!append(name, enc, walk, out)) break;
  }
  return Outcome::Made;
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
