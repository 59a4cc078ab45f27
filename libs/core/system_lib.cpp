// The "system" library's functions that are no system calls: copying a save
// file, struct save files and their comments, and writing one line of script
// output.
#include <filesystem>

#include "core/file.h"
#include "core/try.h"
#include "hll/args.h"
#include "libs/core/core_lib.h"
#include "libs/core/system_libs.h"
#include "save/store.h"
#include "save/struct_save.h"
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

// The first argument is the destination and the second the source, so a call reads as "copy to,
// from". The source is read whole into memory, up to the size limit, before the destination is
// touched, and the write is atomic, so a failed copy does not leave a half-written backup. Path,
// read and write failures come back to the script as false; bad arguments alone raise a VM error.
VmResult<HllRet> backup_save_file(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few_arguments("system.BackupSaveFile", 2, args.size()));
  const core::VexlonString to = *TRY(arg::to_string(args[0]));
  const core::VexlonString from = *TRY(arg::to_string(args[1]));
  const std::string dst = vm::resolve_save_path(ctx.vm.options, to);
  const std::string src = vm::resolve_save_path(ctx.vm.options, from);
  if (dst.empty() || src.empty()) return vm::ret::Bool{false};
  std::error_code ec;
  // A source that is plainly missing counts as success. When the existence check itself fails, ec
  // is set and control falls through to the read, whose failure gives false.
  if (!std::filesystem::exists(src, ec) && !ec) return vm::ret::Bool{true};  // nothing to back up yet
  auto bytes = core::file::read_all(src, save::kMaxSaveFileBytes);
  if (!bytes) return vm::ret::Bool{false};
  return vm::ret::Bool{core::file::write_atomic(dst, *bytes).has_value()};
}

// The structs a script object lists: the value words of its page (none for
// a negative slot or a null page).
VmResult<std::vector<int32_t>> struct_list(const vm::Vm& vm, int32_t slot) {
  // A negative slot must be sorted out before the heap is asked about it. It means an empty list,
  // not an error.
  if (slot < 0) return std::vector<int32_t>{};
  const vm::Heap& h = vm.heap;
  // Liveness is tested first because the other two questions look into the slot. A slot that is
  // dead, empty or holds a string is a VM error, while a live slot with a null page passes and
  // gives an empty list below.
  if (!h.is_live(slot) || h.slot(slot).is_string || h.slot(slot).is_empty())
    return std::unexpected(vm::VmError::invalid_page_index(slot));
  if (const vm::Page* p = h.slot(slot).page()) return p->values;
  return std::vector<int32_t>{};
}

// One body serves both directions: the flag picks the label for errors and the store call, so the
// argument checks of the two script functions cannot drift apart.
template <bool kSave>
VmResult<HllRet> struct_file_call(HllContext& ctx, std::span<HllValue> args) {
  const char* label = kSave ? "system.SerializeStruct" : "system.DeserializeStruct";
  if (args.size() < 2) return std::unexpected(too_few_arguments(label, 2, args.size()));
  const core::VexlonString file = *TRY(arg::to_string(args[0]));
  // The slot numbers are copied out of the page, so the list stays valid whatever the store call
  // does to the heap while it runs.
  const std::vector<int32_t> slots = TRY(struct_list(ctx.vm, TRY(arg::to_heap_slot(args[1]))));
  const bool done =
      kSave ? TRY(save::serialize_struct(ctx.vm, file, slots)) : TRY(save::deserialize_struct(ctx.vm, file, slots));
  return vm::ret::Bool{done};
}

VmResult<HllRet> write_struct_comment(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few_arguments("system.WriteSerializeStructComment", 2, args.size()));
  const core::VexlonString file = *TRY(arg::to_string(args[0]));
  const core::VexlonString comment = *TRY(arg::to_string(args[1]));
  // The result goes straight into the Bool: a comment that could not be written is false to the
  // script, not a VM error.
  return vm::ret::Bool{save::write_struct_comment(ctx.vm, file, comment)};
}

VmResult<HllRet> read_struct_comment(HllContext& ctx, std::span<HllValue> args) {
  if (args.size() < 2) return std::unexpected(too_few_arguments("system.ReadSerializeStructComment", 2, args.size()));
  const core::VexlonString file = *TRY(arg::to_string(args[0]));
  auto comment = save::read_struct_comment(ctx.vm, file);
  // The output is looked at only when there is a comment to give.
  if (!comment) return vm::ret::Bool{false};
  *TRY(arg::to_ref_string(args[1])) = std::move(*comment);
  return vm::ret::Bool{true};
}

VmResult<HllRet> output_line(HllContext& ctx, std::span<HllValue> args) {
  if (args.empty()) return std::unexpected(too_few_arguments("system.OutputLine", 1, 0));
  const core::VexlonString text = *TRY(arg::to_string(args[0]));
  // The newline is added to the host's copy alone; the script gets its own text back unchanged.
  ctx.host.output(text.to_utf8_in(ctx.vm.options.encoding()) + "\n");
  return vm::ret::String{text};
}

}  // namespace

vm::HllLibrary register_system_library() {
  auto lib = vm::HllLibrary::create("system");
  lib.add("BackupSaveFile", vm::make_hll_function(backup_save_file));
  lib.add("OutputLine", vm::make_hll_function(output_line));
  lib.add("SerializeStruct", vm::make_hll_function(struct_file_call<true>));
  lib.add("DeserializeStruct", vm::make_hll_function(struct_file_call<false>));
  lib.add("WriteSerializeStructComment", vm::make_hll_function(write_struct_comment));
  lib.add("ReadSerializeStructComment", vm::make_hll_function(read_struct_comment));
  return lib;
}

}  // namespace libs::core_lib
