// The FileOperation library: file and folder queries, copies, folder creation
// and removal, and folder listings stored into script arrays. Queries and
// listings read-map their paths, everything that changes a file write-maps it.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/file.h"
#include "core/hostpath.h"
#include "core/log.h"
#include "core/short_quote.h"
#include "core/try.h"
#include "hll/args.h"
#include "hll/script_array.h"
#include "hll/support.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "libs/data/string_array.h"
#include "vm/heap.h"

namespace libs::data_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;
namespace fs = std::filesystem;

namespace {

VmResult<HllRet> truth(bool v) { return vm::ret::Bool{v}; }

fs::file_status status_of(const std::string& path) {
  std::error_code ec;
  return path.empty() ? fs::file_status() : fs::status(path, ec);
}

VmResult<HllRet> exist_file(HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  return truth(fs::is_regular_file(status_of(read_path(ctx.vm, name))));
}

VmResult<HllRet> exist_folder(HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  return truth(fs::is_directory(status_of(read_path(ctx.vm, name))));
}

VmResult<HllRet> copy_file(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few(2));
  const core::VexlonString to = *TRY(arg::to_string(args[0]));
  const core::VexlonString from = *TRY(arg::to_string(args[1]));
  std::vector<std::string> made;
  const std::string dst = write_path(ctx.vm, to, &made);
  const std::string src = read_path(ctx.vm, from);
  // The copy replaces the destination whole, or leaves it as it was, without
  // the folders the mapping made for it.
  bool copied = false;
  if (!dst.empty() && fs::is_regular_file(status_of(src))) {
    auto bytes = core::file::read_all(src, kMaxDataFileBytes);
    copied = bytes && core::file::write_atomic(dst, *bytes).has_value();
  }
  if (!copied) core::file::remove_made_folders(made);
  return truth(copied);
}

VmResult<HllRet> file_size(HllContext& ctx, std::span<HllValue> args) {
  TRY(need("FileOperation.GetFileSize", args, 2));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  const std::string path = read_path(ctx.vm, name);
  if (!fs::is_regular_file(status_of(path))) return truth(false);
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) return truth(false);
  TRY(arg::set_ref_int_at(args, 1, static_cast<int32_t>(static_cast<uint32_t>(size))));
  return truth(true);
}

VmResult<HllRet> create_folder(HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  const std::string path = write_path(ctx.vm, name);
  if (path.empty()) return truth(false);
  (void)core::file::create_folders(path);
  return truth(fs::is_directory(status_of(path)));
}

// Removes the folder (or a link at the path) with all it holds; false when
// there was none or a removal failed.
bool remove_folder(HllContext& ctx, const std::string& path) {
  std::error_code ec;
  if (path.empty()) return false;
  // An empty or "." name maps to the save folder itself, which holds every
  // save of the game; a script may empty sub-folders, never remove it whole.
  const std::string root = write_path(ctx.vm, core::VexlonString());
  if (!root.empty() && fs::equivalent(path, root, ec)) return false;
  const auto link = fs::symlink_status(path, ec);
  if (ec || !(fs::is_directory(link) || fs::is_symlink(link))) return false;
  // remove_all removes a link itself and walks folders without following links.
  const core::file::GateHold hold;
  if (!hold.open()) return false;
  fs::remove_all(path, ec);
  return !ec;
}

VmResult<HllRet> delete_folder(HllContext& ctx, std::span<HllValue> args) {
  const core::VexlonString name = TRY(arg::string_at(args, 0));
  std::vector<std::string> made;
  const std::string path = write_path(ctx.vm, name, &made);
  const bool removed = remove_folder(ctx, path);
  // The folders the mapping made above a missing folder go again.
  if (!removed) core::file::remove_made_folders(made);
  return truth(removed);
}

enum class Listing : uint8_t { Files, FilesDeep, Folders };

std::string_view name_of(Listing mode) {
  switch (mode) {
    case Listing::Files: return "FileOperation.GetFileList";
    case Listing::FilesDeep: return "FileOperation.GetFileListWithSubFolder";
    case Listing::Folders: return "FileOperation.GetFolderList";
  }
  return {};
}

// The listings a run refused and told: a game that asks for the same one
// again (every frame, say) warns once. At most kMaxTold of them are kept, a
// few hundred bytes each; past that each refusal is told again.
struct Refusals {
  static constexpr std::size_t kMaxTold = 256;
  std::mutex mutex;
  std::set<std::string, std::less<>> told;
};

// A listing past its limits, or one the script heap has no room for, is
// the call's failure, told once for each form and folder: the sorted forms,
// which have no failure of their own, answer an empty list, the filling forms
// false with the array kept. `why` completes "the listing of ... is refused:".
void tell_refusal(HllContext& ctx, Refusals& refusals, Listing mode, const core::VexlonString& folder,
                  std::string_view why, std::string_view answer) {
  // The two forms of a name answer apart, and are told apart.
  std::string key(name_of(mode));
  key += '\0';
  key += answer;
  key += '\0';
  key += folder.view();
  {
    std::lock_guard lock(refusals.mutex);
    if (refusals.told.contains(key)) return;
    if (refusals.told.size() < Refusals::kMaxTold) refusals.told.insert(std::move(key));
  }
  core::logging::warn("{}: the listing of {} is refused: {}; {}", name_of(mode),
                      core::short_quote(folder, ctx.vm.options.encoding(), core::kQuotedPathBytes), why, answer);
}

// Why the heap cannot take a list its budget refused.
std::string no_room(const vm::VmError& e) {
  return fmt::format("the script heap has no room for its names ({})", e.message_text());
}

// What a listing of the read-mapped `path` keeps to: the folder reads of what
// it finds are held to, the host's stop and the budget of the array it fills.
// Nothing when the path lies outside the host's folders.
std::optional<hll::file_list::Walk> walk_for(HllContext& ctx, const std::string& path,
                                             hll::script_array::StringListBudget& budget) {
  hll::file_list::Walk walk;
  walk.host = &ctx.host;
  walk.budget = &budget;
  if (const auto& roots = ctx.vm.options.context->roots()) {
    walk.bound = core::hostpath::read_bound(*roots, path);
    if (!walk.bound) return std::nullopt;
  }
  return walk;
}

// The new-array forms: the sorted walk, into a new array.
VmResult<HllRet> new_array_listing(HllContext& ctx, Refusals& refusals, const core::VexlonString& folder,
                                   Listing mode) {
  const std::string path = read_path(ctx.vm, folder);
  hll::script_array::StringListBudget budget(ctx.vm.heap);
  std::vector<core::VexlonString> names;
  if (const auto walk = path.empty() ? std::nullopt : walk_for(ctx, path, budget)) {
    const auto listed = hll::file_list::list_folder(path, "", mode == Listing::Folders, mode == Listing::FilesDeep,
                                                    ctx.vm.options.encoding(), *walk, names);
    if (hll::file_list::refused(listed)) {
      tell_refusal(ctx, refusals, mode, folder, hll::file_list::refusal_reason(listed, *walk), "the list is empty");
      return vm::ret::Raw{new_string_array(ctx.vm, {})};
    }
  }
  // The heap's room is known before a name is made: a list it cannot take
  // is refused as one past the listing's limits is.
  if (const auto room = budget.check(); !room) {
    tell_refusal(ctx, refusals, mode, folder, no_room(room.error()), "the list is empty");
    return vm::ret::Raw{new_string_array(ctx.vm, {})};
  }
  return vm::ret::Raw{new_string_array(ctx.vm, names)};
}

// The array-filling forms: the folder's own entries in the platform's order.
VmResult<HllRet> fill_listing(HllContext& ctx, Refusals& refusals, std::span<HllValue> args, Listing mode) {
  const core::VexlonString folder = *TRY(arg::to_string(args[0]));
  const int32_t slot = TRY(arg::to_heap_slot(args[1]));
  const std::string path = read_path(ctx.vm, folder);
  hll::script_array::StringListBudget budget(ctx.vm.heap);
  const auto walk = path.empty() ? std::nullopt : walk_for(ctx, path, budget);
  std::vector<core::VexlonString> names;
  if (!walk) return truth(false);
  const auto listed =
      hll::file_list::list_entries(path, mode == Listing::Folders, ctx.vm.options.encoding(), *walk, names);
  if (hll::file_list::refused(listed))
    tell_refusal(ctx, refusals, mode, folder, hll::file_list::refusal_reason(listed, *walk), "the array is kept");
  if (listed != hll::file_list::Outcome::Made) return truth(false);
  if (const auto room = budget.check(); !room) {
    tell_refusal(ctx, refusals, mode, folder, no_room(room.error()), "the array is kept");
    return truth(false);
  }
  TRY(fill_string_array(ctx.vm, ctx.host, slot, names));
  return truth(true);
}

VmResult<HllRet> file_list(HllContext& ctx, Refusals& refusals, std::span<HllValue> args) {
  // One argument gives a new array, two fill the given one.
  TRY(need("FileOperation.GetFileList", args, args.empty() ? 2 : 1));
  if (args.size() >= 2) return fill_listing(ctx, refusals, args, Listing::Files);
  return new_array_listing(ctx, refusals, *TRY(arg::to_string(args[0])), Listing::Files);
}

VmResult<HllRet> folder_list(HllContext& ctx, Refusals& refusals, std::span<HllValue> args) {
  TRY(need("FileOperation.GetFolderList", args, args.empty() ? 2 : 1));
  if (args.size() >= 2) return fill_listing(ctx, refusals, args, Listing::Folders);
  return new_array_listing(ctx, refusals, *TRY(arg::to_string(args[0])), Listing::Folders);
}

VmResult<HllRet> file_list_deep(HllContext& ctx, Refusals& refusals, std::span<HllValue> args) {
  TRY(need("FileOperation.GetFileListWithSubFolder", args, 1));
  return new_array_listing(ctx, refusals, *TRY(arg::to_string(args[0])), Listing::FilesDeep);
}

using Lister = VmResult<HllRet> (*)(HllContext&, Refusals&, std::span<HllValue>);
vm::HllFunction lister(const std::shared_ptr<Refusals>& refusals, Lister body) {
  return vm::make_hll_function(
      [refusals, body](HllContext& ctx, std::span<HllValue> args) { return body(ctx, *refusals, args); });
}

}  // namespace

vm::HllLibrary register_file_operation_library() {
  auto lib = vm::HllLibrary::create("FileOperation");
  lib.add("ExistFile", vm::make_hll_function(exist_file));
  lib.add_unimplemented("DeleteFile");
  lib.add("CopyFile", vm::make_hll_function(copy_file));
  lib.add_unimplemented("GetFileCreationTime");
  lib.add_unimplemented("GetFileLastAccessTime");
  lib.add_unimplemented("GetFileLastWriteTime");
  lib.add("GetFileSize", vm::make_hll_function(file_size));
  lib.add("ExistFolder", vm::make_hll_function(exist_folder));
  lib.add("CreateFolder", vm::make_hll_function(create_folder));
  lib.add("DeleteFolder", vm::make_hll_function(delete_folder));
  // The listings' refusals told in this run, shared by the three of them.
  const auto refusals = std::make_shared<Refusals>();
  lib.add("GetFileList", lister(refusals, file_list));
  lib.add("GetFileListWithSubFolder", lister(refusals, file_list_deep));
  lib.add("GetFolderList", lister(refusals, folder_list));
  return lib;
}

}  // namespace libs::data_lib
