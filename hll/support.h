// Routines several script libraries share: the folder listing behind the
// FileOperation list functions, the entry names vmFile.Find walks, and the
// collection of the values that leave an array when it shrinks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/vexlon_string.h"
#include "hll/script_array.h"

namespace script {
class Ain;
}  // namespace script
namespace vm {
struct Page;
class VmHost;
}  // namespace vm

namespace hll {

namespace file_list {

// What a listing keeps to besides the order and the filters of its names.
struct Walk {
  // The canonical folder nothing listed may lead out of: an entry whose
  // target, with every link followed, lies outside is passed over, as a read
  // through it is refused (core::hostpath::resolves_under). Nothing when the
  // listing keeps to no folder, as reads of a machine without registered
  // folders do.
  std::optional<std::string> bound;
  // Asked before every entry, so that a host's stop reaches a long listing.
  vm::VmHost* host = nullptr;
  // Counts every name listed; past what the list may hold, the names already
  // gathered are dropped and the rest only counted, and the budget's check
  // then fails.
  script_array::StringListBudget* budget = nullptr;
};

// Appends the names below `folder`, sorted by their raw bytes, depth first;
// names in sub-folders carry the sub-folder path with '\' separators. Folder
// mode lists folders only and never descends. Entries starting with '.' are
// left out. Links are followed, and each real folder is walked once per
// listing: a folder reached again, by a link or by another path (a link back
// to a folder being walked among them), lists nothing the second time, so its
// names stand once, under the first path that reached it.
// Names are stored in `enc`, the game's encoding.
void list_folder(const std::filesystem::path& folder, std::string_view prefix, bool folder_mode, bool descend,
                 core::TextEncoding enc, const Walk& walk, std::vector<core::VexlonString>& out);

// The folder's own entries in the order the platform reads them, with no sort
// and no descent: its folders in folder mode, else its regular files, each
// name alone, filtered and held as above. False when the folder cannot be read.
bool list_entries(const std::filesystem::path& folder, bool folder_mode, core::TextEncoding enc, const Walk& walk,
                  std::vector<core::VexlonString>& out);
}  // namespace file_list

namespace file_find {
// The names of one folder in the host's order, valid UTF-8 names only.
class FolderNames {
 public:
  explicit FolderNames(const std::filesystem::path& folder);
  std::optional<std::string> next_name();

 private:
  std::optional<std::filesystem::directory_iterator> m_it;
};
}  // namespace file_find

namespace array {
// (word, data type) of n elements from `first`, `words_per_element` apart.
std::vector<std::pair<int32_t, int32_t>> collect_elements(const vm::Page& page, const script::Ain& ain, int32_t first,
                                                          int32_t n, int32_t words_per_element);
}  // namespace array

namespace geometry {
struct Vec2 {
  float x = 0;
  float y = 0;
};
// Replaces b by a plus the part of (b - a) along the wall from p to q; a wall
// of no (or no finite) length leaves b at a and answers false.
bool slide_along_wall(Vec2 a, Vec2& b, Vec2 p, Vec2 q);
}  // namespace geometry

}  // namespace hll
