// The Vexlon3VM library: the script image's function names as a string
// array, and the free-text comments kept beside group saves.
#include <algorithm>
#include <filesystem>

#include "core/encoding.h"
#include "core/file.h"
#include "core/try.h"
#include "core/utf8.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/script_arrays.h"
#include "libs/core/system_libs.h"
#include "vm/heap.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

// Turns a save file and a group name into the path of a comment file; the write and read calls
// both use it, so the same pair leads back to the same comment. Comments are UTF-8 on disk and are
// converted from and to the script's encoding on the way. File trouble reaches the script as
// false, while bad arguments fail the call. The function name list is independent of this and only
// reads the script image.
std::string group_save_comment(const vm::Vm& machine, const core::VexlonString& save_file,
                               const core::VexlonString& group) {
  const std::string base = vm::resolve_save_path(machine.options, save_file);
  if (base.empty()) return {};
  // Converted before the separators are replaced: in UTF-8 no byte of a multi-byte character
  // equals a slash or backslash, while in an encoding such as Shift-JIS a second byte can. Group
  // "a/b" on base "s" gives "s.a_b.comment".
  std::string name = group.to_utf8_in(machine.options.encoding());
  std::replace(name.begin(), name.end(), '/', '_');
  std::replace(name.begin(), name.end(), '\\', '_');
  return base + "." + name + ".comment";
}

namespace {

VmResult<HllRet> function_name_list(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() != 1) return std::unexpected(VmError::message("Expected function name array"));
  const int32_t slot = TRY(arg::to_heap_slot(args[0]));
  std::vector<core::VexlonString> names;
  names.reserve(ctx.vm.image.functions.size());
  // The names keep the image's order, so element k is the name of function k.
  for (const auto& f : ctx.vm.image.functions) names.push_back(f.name);
  TRY(store_string_array(ctx, slot, std::move(names)));
  return vm::ret::Bool{true};
}

VmResult<HllRet> write_comment(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(too_few_arguments("Vexlon3VM.WriteGroupSaveComment", 3, args.size()));
  const core::VexlonString file = *TRY(arg::to_string(args[0]));
  const core::VexlonString group = *TRY(arg::to_string(args[1]));
  const std::string comment = TRY(arg::to_string(args[2]))->to_utf8_in(ctx.vm.options.encoding());
  const std::string path = group_save_comment(ctx.vm, file, group);
  // An empty path means the save path did not resolve; nothing is written.
  if (path.empty()) return vm::ret::Bool{false};
  const auto* bytes = reinterpret_cast<const uint8_t*>(comment.data());
  return vm::ret::Bool{core::file::write_atomic(path, {bytes, comment.size()}).has_value()};
}

bool valid_utf8(std::span<const uint8_t> b) {
  return core::utf8::is_valid(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

VmResult<HllRet> read_comment(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 3) return std::unexpected(too_few_arguments("Vexlon3VM.ReadGroupSaveComment", 3, args.size()));
  const core::VexlonString file = *TRY(arg::to_string(args[0]));
  const core::VexlonString group = *TRY(arg::to_string(args[1]));
  const std::string path = group_save_comment(ctx.vm, file, group);
  if (path.empty()) return vm::ret::Bool{false};
  // A comment is a line or two; a file far beyond that is not one.
  constexpr uint64_t kMaxComment = 1 << 20;
  auto bytes = core::file::read_all(path, kMaxComment);
  // A failed read and bytes that are not UTF-8 look the same to the script.
  if (!bytes || !valid_utf8(*bytes)) return vm::ret::Bool{false};
  // Resolved only once valid text is in hand, so a false result leaves the script's string as it
  // was.
  core::VexlonString* out = TRY(arg::to_ref_string(args[2]));
  *out = core::VexlonString::from_str_in(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                                         ctx.vm.options.encoding());
  return vm::ret::Bool{true};
}

}  // namespace

vm::HllLibrary register_vexlon3vm_library() {
  auto lib = vm::HllLibrary::create("Vexlon3VM");
  lib.add("GetFunctionNameList", vm::make_hll_function(function_name_list));
  lib.add("WriteGroupSaveComment", vm::make_hll_function(write_comment));
  lib.add("ReadGroupSaveComment", vm::make_hll_function(read_comment));
  return lib;
}

}  // namespace libs::core_lib
