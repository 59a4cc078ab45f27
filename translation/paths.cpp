// Component-wise path comparison.
#include "translation/paths.h"

namespace translation {

namespace {

// The next non-empty component at or after pos, moving pos past it.
std::string_view next_component(std::string_view path, size_t& pos) {
  while (pos < path.size() && path[pos] == '/') ++pos;
  const size_t start = pos;
  while (pos < path.size() && path[pos] != '/') ++pos;
  return path.substr(start, pos - start);
}

}  // namespace

bool same_path(std::string_view a, std::string_view b) {
  const bool a_rooted = !a.empty() && a.front() == '/';
  const bool b_rooted = !b.empty() && b.front() == '/';
  if (a_rooted != b_rooted) return false;
  size_t pa = 0, pb = 0;
  while (true) {
    const std::string_view ca = next_component(a, pa);
    const std::string_view cb = next_component(b, pb);
    if (ca != cb) return false;
    if (ca.empty()) return true;
  }
}

}  // namespace translation
