// The "system" library's functions that are no system calls: copying a save
// file and writing one line of script output.
#include <filesystem>

#include "core/file.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/system_libs.h"
#include "vm/host.h"
#include "vm/script_paths.h"
#include "vm/vm.h"

namespace libs::core_lib {

using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmResult;
namespace arg = hll::hll_arg;

namespace {

VmResult<HllRet> backup_save_file(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few_arguments("system.BackupSaveFile", 2, args.size()));
  const core::VexlonString to = *TRY(arg::to_string(args[0]));
  const core::VexlonString from = *TRY(arg::to_string(args[1]));
  const std::string dst = vm::resolve_save_path(ctx.vm.options, to);
  const std::string src = vm::resolve_save_path(ctx.vm.options, from);
  if (dst.empty() || src.empty()) return vm::ret::Bool{false};
  std::error_code ec;
  if (!std::filesystem::exists(src, ec) && !ec) return vm::ret::Bool{true};  // nothing to back up yet
  auto bytes = core::file::read_all(src);
  if (!bytes) return vm::ret::Bool{false};
  return vm::ret::Bool{core::file::write_atomic(dst, *bytes).has_value()};
}

VmResult<HllRet> output_line(HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(too_few_arguments("system.OutputLine", 1, 0));
  const core::VexlonString text = *TRY(arg::to_string(args[0]));
  ctx.host.output(text.to_utf8() + "\n");
  return vm::ret::String{text};
}

}  // namespace

vm::HllLibrary register_system_library() {
  auto lib = vm::HllLibrary::create("system");
  lib.add("BackupSaveFile", vm::make_hll_function(backup_save_file));
  lib.add("OutputLine", vm::make_hll_function(output_line));
  // SerializeStruct, DeserializeStruct and the struct-save comments wait for
  // the struct save file; until then a game calling them is reported by the
  // missing-function probe.
  return lib;
}

}  // namespace libs::core_lib
