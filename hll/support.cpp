// The shared library routines: folder listing, folder names, array element
// collection and the wall slide.
#include "hll/support.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/hostpath.h"
#include "vm/page.h"

namespace hll {

namespace fs = std::filesystem;

namespace file_list {

void list_folder(const fs::path& folder, std::string_view prefix, bool folder_mode, bool descend,
                 core::TextEncoding enc, std::vector<core::VexlonString>& out) {
  // An explicit stack keeps the depth-first order without native recursion;
  // a link back to a folder that is being listed is not entered, so a cycle
  // of links cannot make the listing endless.
  struct Frame {
    std::vector<fs::path> entries;
    std::size_t next = 0;
    std::string prefix;
    fs::path canonical;
  };
  std::vector<Frame> stack;
  auto open = [&](const fs::path& dir, std::string pre) -> std::optional<Frame> {
    std::error_code ec;
    fs::path canonical = fs::canonical(dir, ec);
    if (!ec && std::any_of(stack.begin(), stack.end(), [&](const Frame& f) { return f.canonical == canonical; }))
      return std::nullopt;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    Frame f;
    f.canonical = std::move(canonical);
    f.prefix = std::move(pre);
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      f.entries.push_back(it->path());
    }
    std::stable_sort(f.entries.begin(), f.entries.end(), [](const fs::path& a, const fs::path& b) {
      return a.filename().native() < b.filename().native();
    });
    return f;
  };
  if (auto f = open(folder, std::string(prefix))) stack.push_back(std::move(*f));
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const fs::path entry = top.entries[top.next++];
    const std::string name = core::hostpath::compose_kana(core::hostpath::utf8_lossy(entry.filename().native()));
    if (!name.empty() && name[0] == '.') continue;
    std::error_code ec;
    const fs::file_status st = fs::status(entry, ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      if (folder_mode) {
        out.push_back(core::VexlonString::from_str_in(top.prefix + name, enc));
      } else if (descend) {
        std::string sub_prefix = top.prefix + name + "\\";
        if (auto f = open(entry, std::move(sub_prefix))) stack.push_back(std::move(*f));
      }
    } else if (fs::is_regular_file(st)) {
      if (!folder_mode) out.push_back(core::VexlonString::from_str_in(top.prefix + name, enc));
    }
  }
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
