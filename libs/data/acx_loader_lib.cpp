// The ACXLoader and ACXLoaderQ6 libraries: one ACX table shared by both, read
// cell by cell, by key in its first column, or a whole line into a struct.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/file.h"
#include "core/try.h"
#include "formats/data/acx.h"
#include "hll/args.h"
#include "hll/registry.h"
#include "libs/data/data_lib.h"
#include "libs/data/lib_support.h"
#include "vm/heap.h"

namespace libs::data_lib {

using data::acx::Acx;
using data::acx::AcxColumnKind;
using vm::HllContext;
using vm::HllRet;
using vm::HllValue;
using vm::VmError;
using vm::VmResult;
namespace arg = hll::hll_arg;

// The mutex guards table, and an empty table means nothing is loaded. Both libraries hold the same
// AcxState, so a call through one sees what the other has loaded or released.
struct AcxState {
  std::mutex mutex;
  std::optional<Acx> table;
};

namespace {

VmResult<HllRet> truth(bool v) { return vm::ret::Bool{v}; }

// Whether every string cell fits the machine's string limit: a table holding
// a longer text is taken as a malformed file, so that no string past the
// limit reaches the script through any of the readers.
bool strings_fit(const Acx& t) {
  return std::ranges::all_of(t.cells, [](const data::acx::AcxCell& c) {
    const auto* text = std::get_if<core::VexlonString>(&c);
    return !text || vm::heap::check_string_size(text->size()).has_value();
  });
}

// Reading and parsing run before the lock is taken, so other calls can go on using the old table
// until the swap at the end.
VmResult<HllRet> load(AcxState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("ACXLoader.Load", args, 1));
  const core::VexlonString name = *TRY(arg::to_string(args[0]));
  const std::string path = read_path(ctx.vm, name);
  std::optional<Acx> table;
  if (!path.empty()) {
    if (auto bytes = core::file::read_all(path, kMaxDataFileBytes)) {
      if (auto parsed = Acx::parse(*bytes); parsed && strings_fit(*parsed)) table = std::move(*parsed);
    }
  }
  const bool stored = table.has_value();
  std::lock_guard lock(s.mutex);
  // The result is stored even when it is empty: a missing, unreadable or malformed file drops the
  // table loaded before, and the getters then answer as with nothing loaded.
  s.table = std::move(table);
  return truth(stored);
}

VmResult<HllRet> release(AcxState& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  s.table.reset();
  return vm::ret::Void{};
}

VmResult<HllRet> line_count(AcxState& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  return vm::ret::Int{s.table ? s.table->line_count : 0};
}

VmResult<HllRet> column_count(AcxState& s, HllContext&, std::span<HllValue>) {
  std::lock_guard lock(s.mutex);
  return vm::ret::Int{s.table ? s.table->column_count : 0};
}

// The cell at (line, column) under the lock, or nothing outside the table.
std::optional<data::acx::AcxCell> cell_at(AcxState& s, int32_t line, int32_t column) {
  std::lock_guard lock(s.mutex);
  if (!s.table || line < 0 || column < 0 || line >= s.table->line_count || column >= s.table->column_count)
    return std::nullopt;
  return s.table->cell(line, column);
}

VmResult<HllRet> get_int(AcxState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("ACXLoader.GetDataInt", args, 3));
  const int32_t line = TRY(arg::to_int(args[0])), column = TRY(arg::to_int(args[1]));
  const auto cell = cell_at(s, line, column);
  if (!cell) return truth(false);
  const int32_t* v = std::get_if<int32_t>(&*cell);
  // A string cell gives 0 and the call still answers true; text is not converted, so "12" reads as
  // 0 too. False is kept for a position outside the table, and the script's variable is then left
  // as it was.
  TRY(arg::set_ref_int_at(args, 2, v ? *v : 0));
  return truth(true);
}

VmResult<HllRet> get_string(AcxState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("ACXLoader.GetDataString", args, 3));
  const int32_t line = TRY(arg::to_int(args[0])), column = TRY(arg::to_int(args[1]));
  const auto cell = cell_at(s, line, column);
  if (!cell) return truth(false);
  const auto* v = std::get_if<core::VexlonString>(&*cell);
  // The mirror case of get_int: an integer cell gives the empty string, not its digits.
  TRY(arg::set_ref_string_at(args, 2, v ? *v : core::VexlonString::empty()));
  return truth(true);
}

VmResult<HllRet> get_int_by_key(AcxState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("ACXLoaderQ6.GetDataIntByKey", args, 3));
  const int32_t key = TRY(arg::to_int(args[0])), column = TRY(arg::to_int(args[1]));
  if (column < 0) return truth(false);
  std::optional<int32_t> found;
  {
    // The lock covers the lookup and ends before the script's variable is written; found holds its
    // own value and no longer depends on the table.
    std::lock_guard lock(s.mutex);
    if (s.table) found = s.table->find_int_by_key(key, column);
  }
  if (!found) return truth(false);
  TRY(arg::set_ref_int_at(args, 2, *found));
  return truth(true);
}

VmResult<HllRet> get_string_by_key(AcxState& s, HllContext&, std::span<HllValue> args) {
  TRY(need("ACXLoaderQ6.GetDataStringByKey", args, 3));
  const int32_t key = TRY(arg::to_int(args[0])), column = TRY(arg::to_int(args[1]));
  if (column < 0) return truth(false);
  std::optional<core::VexlonString> found;
  {
    std::lock_guard lock(s.mutex);
    if (s.table) found = s.table->find_string_by_key(key, column);
  }
  // No match and no table both answer false and leave the script's variable alone.
  if (!found) return truth(false);
  TRY(arg::set_ref_string_at(args, 2, *found));
  return truth(true);
}

// A line's value for one member: an integer, or a string.
using LineValue = std::variant<int32_t, core::VexlonString>;

VmResult<HllRet> get_struct(AcxState& s, HllContext& ctx, std::span<HllValue> args) {
  TRY(need("ACXLoader.GetDataStruct", args, 2));
  const int32_t line = TRY(arg::to_int(args[0]));
  const int32_t slot = TRY(arg::to_heap_slot(args[1]));
  // The work has two stages: the line is copied under the table lock, then written to the struct
  // with the lock released, so no heap write or string allocation runs while the table is held.
  std::vector<LineValue> values;
  {
    std::lock_guard lock(s.mutex);
    if (!s.table || line < 0 || line >= s.table->line_count) return truth(false);
    const Acx& t = *s.table;
    for (int32_t c = 0; c < t.column_count; ++c) {
      const auto& cell = t.cell(line, c);
      // The column's declared type decides, not the cell's content, and each column adds exactly
      // one value, a 0 or an empty string where the cell does not fit. That keeps values[i] in
      // step with column i.
      if (t.column_types[static_cast<std::size_t>(c)].kind == AcxColumnKind::String) {
        const auto* str = std::get_if<core::VexlonString>(&cell);
        values.emplace_back(str ? *str : core::VexlonString::empty());
      } else {
        const auto* v = std::get_if<int32_t>(&cell);
        values.emplace_back(v ? *v : 0);
      }
    }
  }
  vm::Heap& heap = ctx.vm.heap;
  TRY(vm::heap::page_at(heap, slot));
  for (std::size_t i = 0;; ++i) {
    // The page is looked up again on each pass, so no page pointer is carried across the string
    // writes and allocations of the pass before.
    const vm::Page* page = TRY(vm::heap::page_at(heap, slot));
    // The shorter side ends the loop: with 5 columns and 3 members three values are used, and with
    // 3 columns and 5 members the last two members keep what they held.
    if (i >= page->values.size() || i >= values.size()) break;
    const auto var = static_cast<int32_t>(i);
    // Values go to members by position; a member whose declared kind does not
    // take the column's kind is left alone, so no integer ever lands on a
    // string's slot reference and no integer is taken for a string slot.
    const int32_t declared = vm::page::var_decl(*page, ctx.vm.image, var).data;
    const bool string_member = declared == script::ain::code_of(script::AinDataType::String);
    if (const auto* v = std::get_if<int32_t>(&values[i])) {
      if (!string_member && !script::ain::is_heap_ref_type(declared)) TRY(vm::heap::write_var(heap, slot, var, *v));
      continue;
    }
    if (!string_member) continue;
    const auto& text = std::get<core::VexlonString>(values[i]);
    // A string member holds the number of a heap slot. If that slot is live and a string, its text
    // is replaced in place and the member keeps its number; otherwise a new string is allocated
    // and its number is written to the member. The number is read before either branch changes the
    // heap.
    const int32_t held = page->values[i];
    if (heap.is_live(held) && heap.slot(held).is_string) {
      TRY(vm::heap::set_string(heap, held, text));
    } else {
      TRY(vm::heap::write_var(heap, slot, var, vm::heap::alloc_string(heap, text)));
    }
  }
  return truth(true);
}

}  // namespace

vm::HllLibrary register_acx_loader(std::shared_ptr<AcxState> state, int variant) {
  auto lib = vm::HllLibrary::create(variant == 0 ? "ACXLoader" : "ACXLoaderQ6");
  lib.add("Load", bind<AcxState>(state, load));
  lib.add("Release", bind<AcxState>(state, release));
  lib.add("GetNumofLine", bind<AcxState>(state, line_count));
  lib.add("GetNumofColumn", bind<AcxState>(state, column_count));
  lib.add("GetDataInt", bind<AcxState>(state, get_int));
  lib.add("GetDataString", bind<AcxState>(state, get_string));
  lib.add("GetDataStruct", bind<AcxState>(state, get_struct));
  if (variant != 0) {
    hll::registry::add_warn_noop(lib, "GetError");
    lib.add("GetDataIntByKey", bind<AcxState>(state, get_int_by_key));
    lib.add("GetDataStringByKey", bind<AcxState>(state, get_string_by_key));
  }
  return lib;
}

std::vector<vm::HllLibrary> register_acx_loaders() {
  auto state = std::make_shared<AcxState>();
  std::vector<vm::HllLibrary> out;
  out.push_back(register_acx_loader(state, 0));
  out.push_back(register_acx_loader(state, 1));
  return out;
}

}  // namespace libs::data_lib
