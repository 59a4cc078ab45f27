// Lumewind2's array files (an int or string array as an ARY page packed by
// zero runs), its two file commands and its string edit.
//
// Every path is a script path held to the host's folders: writes and
// deletes go to the save folder only, loads look there first and then in the
// game folder. A load parses the whole file before it touches the variable,
// and takes it only when it holds the kind of array the variable does.
#include <filesystem>

#include "core/file.h"
#include "core/try.h"
#include "dungeon/dsd.h"
#include "dungeon/paths.h"
#include "hll/args.h"
#include "libs/dungeon/lumewind2.h"
#include "libs/dungeon/pages.h"
#include "script/ain_type.h"
#include "vm/array.h"
#include "vm/script_paths.h"

namespace libs::dungeon {

namespace {

using Result = vm::VmResult<vm::HllRet>;
using script::AinDataType;
using script::ain::code_of;
namespace arg = hll::hll_arg;
namespace fs = std::filesystem;

constexpr int32_t kArrayInt = code_of(AinDataType::ArrayInt);
constexpr int32_t kArrayString = code_of(AinDataType::ArrayString);
// The largest array file read, packed and unpacked (a zero run packs up to
// 255 bytes into two, so the unpacker stops at the second): far above any
// array the game keeps, and within what the heap may hold.
constexpr uint64_t kMaxArrayFileBytes = uint64_t{16} << 20;
constexpr std::size_t kMaxUnpackedArrayBytes = std::size_t{64} << 20;
// The one byte of a dummy file.
constexpr uint8_t kDummyByte = 0;

// The save-folder path of a script path; empty when it would leave it.
vm::VmResult<std::string> write_path(vm::HllContext& ctx, std::span<vm::HllValue> args) {
  const core::VexlonString path = TRY(arg::string_at(args, 0));
  return vm::resolve_save_path(ctx.vm.options, path);
}

// An existing regular file for a script path: in the save folder, else in
// the game folder, letter case ignored; empty when there is none.
vm::VmResult<std::string> read_path(vm::HllContext& ctx, std::span<vm::HllValue> args) {
  const core::VexlonString path = TRY(arg::string_at(args, 0));
  for (const std::string& found :
       {vm::resolve_save_path(ctx.vm.options, path), vm::find_game_file(ctx.vm.options, path)}) {
    if (found.empty()) continue;
    const std::string real = ::dungeon::resolve_case_insensitive(found).value_or(found);
    std::error_code ec;
    if (fs::is_regular_file(real, ec)) return real;
  }
  return std::string();
}

// The kind of array a variable holds: its array type and, for arrays of
// structs, the element struct type (-1 when not known).
struct ArrayKind {
  int32_t type = 0;
  int32_t struct_type = -1;
  bool admits(const vm::Page& p) const {
    return p.index == type &&
           (type != code_of(AinDataType::ArrayStruct) || struct_type < 0 || p.array_struct_type == struct_type);
  }
};

// The kind the variable of `slot` holds: its page's own, else the one the
// script declares for this argument; none when neither says.
std::optional<ArrayKind> variable_kind(const vm::HllContext& ctx, int32_t slot, std::size_t arg_index) {
  if (const vm::Page* p = ctx.vm.heap.live_page(slot); p && p->page_type == vm::PageType::ArrayPage)
    return ArrayKind{p->index, p->array_struct_type};
  const auto& libs = ctx.vm.image.libraries;
  if (ctx.library < 0 || static_cast<std::size_t>(ctx.library) >= libs.size()) return std::nullopt;
  const auto& fns = libs[static_cast<std::size_t>(ctx.library)].functions;
  if (ctx.function < 0 || static_cast<std::size_t>(ctx.function) >= fns.size()) return std::nullopt;
  const auto& params = fns[static_cast<std::size_t>(ctx.function)].arguments;
  if (arg_index >= params.size()) return std::nullopt;
  const script::AinType& t = params[arg_index].type;
  switch (t.data) {
    case AinDataType::ArrayInt:
    case AinDataType::ArrayFloat:
    case AinDataType::ArrayString:
    case AinDataType::ArrayStruct: return ArrayKind{code_of(t.data), t.struc};
    case AinDataType::RefArrayInt: return ArrayKind{kArrayInt};
    case AinDataType::RefArrayFloat: return ArrayKind{code_of(AinDataType::ArrayFloat)};
    case AinDataType::RefArrayString: return ArrayKind{kArrayString};
    case AinDataType::RefArrayStruct: return ArrayKind{code_of(AinDataType::ArrayStruct), t.struc};
    case AinDataType::Array:
    case AinDataType::RefArray:
      if (t.array_type)
        return ArrayKind{script::ain::array_for_element(code_of(t.array_type->data)), t.array_type->struc};
      return std::nullopt;
    default: return std::nullopt;
  }
}

Result save_array(vm::HllContext& ctx, std::span<vm::HllValue> args, const char* name, int32_t array_type) {
  TRY(need_args(args, name, 2));
  TRY(arg::string_at(args, 0));
  const int32_t slot = TRY(arg::heap_slot_at(args, 1));
  core::BufferWriter w;
  TRY(write_array(w, ctx.vm, slot, array_type, -1, false));
  const std::vector<uint8_t> packed = ::dungeon::field::pack_zero_runs(w.bytes());
  const std::string path = TRY(write_path(ctx, args));
  if (path.empty()) return vm::ret::Bool{false};
  return vm::ret::Bool{core::file::write_atomic(path, packed).has_value()};
}

Result load_array(vm::HllContext& ctx, std::span<vm::HllValue> args, const char* name) {
  TRY(need_args(args, name, 2));
  const std::string path = TRY(read_path(ctx, args));
  const int32_t slot = TRY(arg::heap_slot_at(args, 1));
  if (path.empty()) return vm::ret::Bool{false};
  auto file = core::file::read_all(path, kMaxArrayFileBytes);
  if (!file) return vm::ret::Bool{false};
  const auto bytes = ::dungeon::field::unpack_zero_runs(*file, kMaxUnpackedArrayBytes);
  if (!bytes) return vm::ret::Bool{false};
  vm::Heap& heap = ctx.vm.heap;
  const auto usable = [&] {
    return heap.is_live(slot) && !heap.slot(static_cast<std::size_t>(slot)).is_string &&
           !heap.slot(static_cast<std::size_t>(slot)).is_empty();
  };
  if (!usable()) return std::unexpected(vm::VmError::invalid_page_index(slot));
  core::Buffer r(bytes->data(), bytes->size());
  vm::OptPage fresh = TRY(read_array(r, ctx.vm));
  const std::optional<ArrayKind> want = variable_kind(ctx, slot, 1);
  if ((want && !want->admits(*fresh)) || !usable()) {
    // Not the variable's kind: what the read made goes again.
    TRY(vm::release_members(ctx.vm, *fresh, ctx.host));
    if (!usable()) return std::unexpected(vm::VmError::invalid_page_index(slot));
    return vm::ret::Bool{false};
  }
  vm::OptPage old;
  if (auto* p = std::get_if<std::unique_ptr<vm::Page>>(&heap.slot(static_cast<std::size_t>(slot)).payload))
    old = std::move(*p);
  heap.slot(static_cast<std::size_t>(slot)).payload = vm::HeapSlot::NullPage{};
  if (old) TRY(vm::release_members(ctx.vm, *old, ctx.host));
  TRY(vm::heap::replace_page(heap, slot, std::move(fresh)));
  return vm::ret::Bool{true};
}

// Every occurrence of the key cut out of the text, left to right without
// overlap; none when the key does not occur.
std::optional<std::string> erase_found(std::string_view text, std::string_view key) {
  const std::size_t n = text.size(), k = key.size();
  std::string out;
  bool found = false;
  std::size_t i = 0;
  while (i + k <= n) {
    if (text.substr(i, k) == key) {
      found = true;
      while (i + k <= n && text.substr(i, k) == key) i += k;
      if (n - i < k) {
        out.append(text.substr(i));
        return out;
      }
    }
    out.push_back(text[i++]);
  }
  if (!found) return std::nullopt;
  out.append(text.substr(i));
  return out;
}

}  // namespace

void add_lumewind2_file_bodies(Bodies& b) {
  b["SaveArray"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue> args) {
    return save_array(ctx, args, "Lumewind2.SaveArray", kArrayInt);
  });
  b["SaveStringArray"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue> args) {
    return save_array(ctx, args, "Lumewind2.SaveStringArray", kArrayString);
  });
  b["LoadArray"] = vm::make_hll_function(
      [](vm::HllContext& ctx, std::span<vm::HllValue> args) { return load_array(ctx, args, "Lumewind2.LoadArray"); });
  b["LoadStringArray"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue> args) {
    return load_array(ctx, args, "Lumewind2.LoadStringArray");
  });
  b["File_Delete"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.File_Delete", 1));
    const std::string path = TRY(write_path(ctx, args));
    return vm::ret::Bool{!path.empty() && core::file::remove_file(path)};
  });
  b["File_CreateDummy"] = vm::make_hll_function([](vm::HllContext& ctx, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.File_CreateDummy", 1));
    const std::string path = TRY(write_path(ctx, args));
    const uint8_t dummy[] = {kDummyByte};
    return vm::ret::Bool{!path.empty() && core::file::write_atomic(path, dummy).has_value()};
  });
  b["str_erase_found"] = vm::make_hll_function([](vm::HllContext&, std::span<vm::HllValue> args) -> Result {
    TRY(need_args(args, "Lumewind2.str_erase_found", 2));
    const core::VexlonString key = TRY(arg::string_at(args, 1));
    if (key.view().empty()) return vm::ret::Void{};
    const core::VexlonString text = TRY(arg::string_at(args, 0));
    if (text.view().size() < key.view().size()) return vm::ret::Void{};
    const auto out = erase_found(text.view(), key.view());
    if (!out) return vm::ret::Void{};
    TRY(arg::set_ref_string_at(args, 0, core::VexlonString::from_raw(*out)));
    return vm::ret::Void{};
  });
}

}  // namespace libs::dungeon
