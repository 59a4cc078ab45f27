// The AFAFactory library: the titles of the CG, FLAT and sound archives (entry
// names without their extension), counted, indexed and searched, the last
// search of each archive type kept for indexed reads, and further AFA
// archives mounted in front of a kind's list while the game runs.
//
// Titles are rebuilt from the asset manager at every call, so a mount shows at
// once; kept search results are copies and change only with the next search
// of their type. The shared state lock and the search lock are never held
// together.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_manager.h"
#include "core/log.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "libs/data/string_array.h"

namespace libs::data_lib {

using core::VexlonString;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

enum class Match : uint8_t { Exact = 0, Prefix = 1, Suffix = 2 };

// The asset kind behind an archive type number as scripts give it.
std::optional<uint8_t> kind_of_type(int32_t type) {
  // These are the scripts' numbers, not AssetKind values. A number without a case has no kind,
  // which gives an empty title list in the searches and false in LoadArchive.
  switch (type) {
    case 2: return static_cast<uint8_t>(assets::AssetKind::Cg);
    case 3: return static_cast<uint8_t>(assets::AssetKind::Flat);
    case 5: return static_cast<uint8_t>(assets::AssetKind::Sound);
    default: return std::nullopt;
  }
}

// The entry name up to the last '.' of its base name; the folder part stays.
VexlonString title_of(core::Bytes name) {
  // The start of the base name is found first, so that a dot in a folder name is not taken for an
  // extension. "bg/v1.2/cave.png" has its base at 8 and its last dot at 12, which gives
  // "bg/v1.2/cave".
  std::size_t base = 0;
  for (std::size_t i = name.size(); i-- > 0;)
    if (name[i] == '/' || name[i] == '\\') {
      base = i + 1;
      break;
    }
  std::size_t end = name.size();
  // The scan stops at base: "bg/v1.2/cave" keeps its full length, since its dot at 5 lies before
  // 8. A base name such as ".cfg" leaves an empty title.
  for (std::size_t i = name.size(); i-- > base;)
    if (name[i] == '.') {
      end = i;
      break;
    }
  return VexlonString::from_slice(name.first(end));
}

std::vector<VexlonString> archive_titles(const hll::StateHandle& shared, int32_t type) {
  std::vector<VexlonString> titles;
  const auto kind = kind_of_type(type);
  if (!kind) return titles;
  // The entries belong to the shared state, so the titles are copied out while the lock is held.
  // It is given back on return, and callers work on their own list.
  std::lock_guard lock(shared->mutex());
  const hll::HllState& st = shared->unlocked();
  if (!st.assets) return titles;
  for (const auto& entry : st.assets->list(*kind)) titles.push_back(title_of(entry.name));
  return titles;
}

// ASCII capitals count as their small letters on both sides, wherever they
// stand (also as the second byte of a double-byte character).
uint8_t fold(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 0x20) : b; }

// b must be at least as long as a, as the loop runs over a's length alone; matches passes slices
// of equal length.
bool same_folded(core::Bytes a, core::Bytes b) {
  for (std::size_t i = 0; i < a.size(); ++i)
    if (fold(a[i]) != fold(b[i])) return false;
  return true;
}

bool matches(core::Bytes title, core::Bytes text, Match mode) {
  // This test has to come first, because first() and last() below need a title at least as long as
  // the text. An empty text passes it for any title, so prefix and suffix searches then return the
  // whole list, while an exact search finds just empty titles.
  if (title.size() < text.size()) return false;
  switch (mode) {
    case Match::Exact: return title.size() == text.size() && same_folded(title, text);
    // For the text "cave", the title "Cave01" matches as a prefix, but not exactly (6 bytes
    // against 4) and not as a suffix, where "ve01" is compared.
    case Match::Prefix: return same_folded(title.first(text.size()), text);
    case Match::Suffix: return same_folded(title.last(text.size()), text);
  }
  return false;
}

std::vector<VexlonString> search_titles(const hll::StateHandle& shared, int32_t type, const VexlonString& text,
                                        Match mode) {
  std::vector<VexlonString> kept;
  // The list is a temporary that lives until the loop ends and belongs to this function, so a
  // match can be moved out instead of copied. The matches keep the order of the list.
  for (auto& title : archive_titles(shared, type))
    if (matches(title.bytes(), text.bytes(), mode)) kept.push_back(std::move(title));
  return kept;
}

// The last search of each archive type, by the type number as given.
struct AfaSearchState {
  std::mutex mutex;
  // The three search modes write to the same entry: after SearchTitle and then PrefixSearchTitle
  // with type 2, the prefix result is what remains.
  std::map<int32_t, std::vector<VexlonString>> kept;
};

VmResult<HllRet> title_or_empty(const std::vector<VexlonString>& titles, int32_t index) {
  // For a kept list the caller must hold the search lock until this returns, since titles then
  // refers to the stored list itself.
  if (index < 0 || static_cast<std::size_t>(index) >= titles.size()) return vm::ret::String{};
  return vm::ret::String{titles[static_cast<std::size_t>(index)]};
}

using Fn = vm::HllFn;

Fn is_exist_archive(hll::StateHandle shared) {
  return [shared](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const VexlonString name = TRY(arg::string_at(args, 0));
    std::lock_guard lock(shared->mutex());
    // assets is a reference into the shared state, so it is used under the lock. Without an asset
    // manager the && stops early and the answer is false.
    const auto& assets = shared->unlocked().assets;
    return vm::ret::Bool{assets && assets->archive_exists(name.bytes())};
  };
}

Fn load_archive(hll::StateHandle shared) {
  return [shared](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few(2));
    const int32_t type = TRY(arg::to_int(args[0]));
    const VexlonString name = *TRY(arg::to_string(args[1]));
    const auto kind = kind_of_type(type);
    if (!kind) {
      core::logging::warn("WARNING: Unknown asset type: {}", type);
      return vm::ret::Bool{false};
    }
    std::lock_guard lock(shared->mutex());
    const auto& assets = shared->unlocked().assets;
    return vm::ret::Bool{assets && assets->mount_archive(*kind, name.bytes())};
  };
}

Fn count_of_data(hll::StateHandle shared) {
  return [shared](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const int32_t type = TRY(arg::int_at(args, 0));
    return vm::ret::Int{static_cast<int32_t>(archive_titles(shared, type).size())};
  };
}

Fn title_by_index(hll::StateHandle shared) {
  return [shared](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few(2));
    const int32_t type = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    // A negative index is answered here to spare rebuilding the titles; title_or_empty would give
    // the same answer afterwards.
    if (index < 0) return vm::ret::String{};
    return title_or_empty(archive_titles(shared, type), index);
  };
}

Fn search(hll::StateHandle shared, std::shared_ptr<AfaSearchState> s, Match mode) {
  return [shared, s, mode](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few(2));
    const int32_t type = TRY(arg::to_int(args[0]));
    const VexlonString text = *TRY(arg::to_string(args[1]));
    // The search runs before the search lock is taken, because archive_titles takes the shared
    // lock inside it; the other order would hold both at once.
    std::vector<VexlonString> kept = search_titles(shared, type, text, mode);
    // The count is read now because kept is moved away below. An empty result is stored as well
    // and replaces the earlier one.
    const auto count = static_cast<int32_t>(kept.size());
    std::lock_guard lock(s->mutex);
    s->kept[type] = std::move(kept);
    return vm::ret::Int{count};
  };
}

Fn count_of_search(std::shared_ptr<AfaSearchState> s) {
  return [s](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    const int32_t type = TRY(arg::int_at(args, 0));
    std::lock_guard lock(s->mutex);
    // find is used instead of [], so asking about a type that was never searched does not add an
    // entry.
    auto it = s->kept.find(type);
    return vm::ret::Int{it == s->kept.end() ? 0 : static_cast<int32_t>(it->second.size())};
  };
}

Fn search_title_by_index(std::shared_ptr<AfaSearchState> s) {
  return [s](HllContext&, std::span<HllValue> args) -> VmResult<HllRet> {
    if (args.size() < 2) return std::unexpected(too_few(2));
    const int32_t type = TRY(arg::to_int(args[0]));
    const int32_t index = TRY(arg::to_int(args[1]));
    if (index < 0) return vm::ret::String{};
    std::lock_guard lock(s->mutex);
    auto it = s->kept.find(type);
    if (it == s->kept.end()) return vm::ret::String{};
    return title_or_empty(it->second, index);
  };
}

Fn search_list(hll::StateHandle shared, std::string name, Match mode) {
  return [shared, name, mode](HllContext& ctx, std::span<HllValue> args) -> VmResult<HllRet> {
    TRY(need(name, args, 3));
    const int32_t type = TRY(arg::to_int(args[0]));
    const VexlonString text = *TRY(arg::to_string(args[1]));
    const int32_t slot = TRY(arg::to_heap_slot(args[2]));
    // The matches go straight into the script's array and the kept searches stay as they are, so
    // GetCountOfSearchData still tells of the last search made by the other functions.
    TRY(fill_string_array(ctx.vm, ctx.host, slot, search_titles(shared, type, text, mode)));
    return vm::ret::Void{};
  };
}

}  // namespace

vm::HllLibrary register_afa_factory_library(const hll::StateHandle& shared) {
  // One search state serves the three searches that fill it and the two readers; their closures
  // keep it alive through the shared pointer.
  auto s = std::make_shared<AfaSearchState>();
  auto lib = vm::HllLibrary::create("AFAFactory");
  lib.add("IsExistArchive", vm::make_hll_function(is_exist_archive(shared)));
  lib.add("LoadArchive", vm::make_hll_function(load_archive(shared)));
  lib.add("GetCountOfData", vm::make_hll_function(count_of_data(shared)));
  lib.add("GetTitleByIndex", vm::make_hll_function(title_by_index(shared)));
  lib.add("SearchTitle", vm::make_hll_function(search(shared, s, Match::Exact)));
  lib.add("PrefixSearchTitle", vm::make_hll_function(search(shared, s, Match::Prefix)));
  lib.add("SuffixSearchTitle", vm::make_hll_function(search(shared, s, Match::Suffix)));
  lib.add("GetCountOfSearchData", vm::make_hll_function(count_of_search(s)));
  lib.add("GetSearchTitleByIndex", vm::make_hll_function(search_title_by_index(s)));
  constexpr std::pair<const char*, Match> kLists[] = {{"GetSearchTitleList", Match::Exact},
                                                      {"GetPrefixSearchTitleList", Match::Prefix},
                                                      {"GetSuffixSearchTitleList", Match::Suffix}};
  for (const auto& [name, mode] : kLists) lib.add(name, vm::make_hll_function(search_list(shared, name, mode)));
  return lib;
}

}  // namespace libs::data_lib
