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

// The most a listing gives: names, and bytes of their text. A real game's
// folders list a few thousand names of some tens of bytes, its save folder
// fewer; links that fan out or join folders in cycles make paths without
// end. A listing past either is refused whole before a name of it is made,
// far below what the script heap could hold (kMaxStoredStrings), so that
// the game hears of it as the call's failure and goes on.
inline constexpr uint64_t kMaxListedNames = uint64_t{1} << 18;
inline constexpr uint64_t kMaxListedBytes = uint64_t{32} << 20;

// The most steps a listing takes, a step being a real folder it reads, an
// entry of one it looks at, or a folder path it enters: links that join
// folders in cycles can make more paths than any walk can follow. A real
// game's listing takes a step or two for each of its folders and files,
// thousands of them; a walk that would take more is refused.
inline constexpr uint64_t kMaxWalkSteps = uint64_t{1} << 20;
// The most bytes the records of the real folders a walk reads may take
// (each folder's record and path, each entry's record and name): a real
// game's folders take a few megabytes.
inline constexpr uint64_t kMaxWalkBytes = uint64_t{64} << 20;

// How a listing ended: made (a folder that cannot be read makes an empty
// list in the sorted forms), the folder unreadable (the array-filling
// forms), or refused past one of its limits, with no name made.
enum class Outcome : uint8_t { Made, Unreadable, TooManyNames, TooManyBytes, TooLongWalk, TooLargeWalk };
bool refused(Outcome o);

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
  // Counts every name listed, and the budget's check then fails for a list
  // it cannot hold: list_folder counts them all before it makes any;
  // list_entries counts as it goes, and past what the list may hold drops
  // the names already gathered and only counts on.
  script_array::StringListBudget* budget = nullptr;
  // The limits above (tests set them lower).
  uint64_t max_names = kMaxListedNames;
  uint64_t max_bytes = kMaxListedBytes;
  uint64_t max_steps = kMaxWalkSteps;
  uint64_t max_walk_bytes = kMaxWalkBytes;
};

// Why a refused listing was refused, as a warning tells it ("it would list
// more than 262144 names").
std::string refusal_reason(Outcome o, const Walk& walk);

// Appends the names below `folder`, sorted by their raw bytes, depth first;
// names in sub-folders carry the sub-folder path with '\' separators. Folder
// mode lists folders only and never descends. Entries starting with '.' are
// left out. Links to folders are followed and their names listed under the
// path that reached them, except a link back into a folder the walk is
// inside (on the path from the listed folder down), which would list
// without end.
// Each real folder is read once however many paths lead to it, and what the
// listing will hold is known before a name of it is made: a list past the
// walk's limits is refused (its Outcome says why), and so is one the budget
// refuses (the budget's check then says why); neither makes a name. A folder
// that cannot be read appends nothing and is Made. Names are stored in
// `enc`, the game's encoding.
Outcome list_folder(const std::filesystem::path& folder, std::string_view prefix, bool folder_mode, bool descend,
                    core::TextEncoding enc, const Walk& walk, std::vector<core::VexlonString>& out);

// The folder's own entries in the order the platform reads them, with no sort
// and no descent: its folders in folder mode, else its regular files, each
// name alone, filtered and held as above. Unreadable when the folder cannot
// be read; refused past the walk's limits, with `out` left as it was.
Outcome list_entries(const std::filesystem::path& folder, bool folder_mode, core::TextEncoding enc, const Walk& walk,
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
